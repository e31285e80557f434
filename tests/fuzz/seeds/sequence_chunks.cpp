// seed_sequence_chunks DIR: writes a small data file holding "ACRV" and "SEQN" chunks for
// fuzz_sequence_chunks, made with the builder.
#include <cstdio>
#include <string>
#include <vector>

#include "game_data_builder.h"
#include "records.h"
#include "seed_files.h"
#include "sequence_seed_records.h"

using namespace gamedata;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: seed_sequence_chunks DIR\n");
        return 2;
    }
    GameDataBuilder builder;
    WriteHeader(builder, HeaderRecord{});
    WriteSeedCurvesAndSequences(builder);
    std::vector<uint8_t> bytes;
    std::string error;
    if (!builder.Build(&bytes, &error)) {
        std::fprintf(stderr, "seed_sequence_chunks: %s\n", error.c_str());
        return 1;
    }
    Seed_Save("seed_sequence_chunks", argv[1], "sequences.win", bytes);
    return Seed_Failed() ? 1 : 0;
}

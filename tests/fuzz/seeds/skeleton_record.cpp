// seed_skeleton_record DIR: skeleton record parts of the test arm for fuzz_skeleton_record, of
// versions 3 and 1, written by the builder.
#include <cstdio>
#include <vector>

#include "game_data_builder.h"
#include "seed_files.h"
#include "skeleton_records.h"

using namespace gamedata;

namespace {

// The part's bytes as the builder writes them into a sprite record.
std::vector<uint8_t> Part(const SkeletonRecord& record) {
    GameDataBuilder builder;
    ChunkWriter& w = builder.Chunk("SPRT");
    WriteSkeletonPart(w, record);
    return w.Bytes();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: seed_skeleton_record DIR\n");
        return 2;
    }
    SkeletonRecord record = SkeletonRecordFrom(ArmSkeleton());
    Seed_Save("seed_skeleton_record", argv[1], "version3", Part(record));
    record.version = 1;
    record.width = record.height = 64;
    Seed_Save("seed_skeleton_record", argv[1], "version1", Part(record));
    return Seed_Failed() ? 1 : 0;
}

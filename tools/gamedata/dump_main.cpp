// gamedata-dump FILE: prints a game data file's chunks, sizes and records on standard output.
// Exits with 1 when the file is malformed, naming the chunk and the offset on standard error.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dump.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: gamedata-dump FILE\n");
        return 2;
    }
    std::ifstream stream(argv[1], std::ios::binary);
    if (!stream) {
        std::fprintf(stderr, "gamedata-dump: %s: cannot open the file\n", argv[1]);
        return 1;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(stream)),
                                     std::istreambuf_iterator<char>());
    if (stream.bad()) {
        std::fprintf(stderr, "gamedata-dump: %s: cannot read the file\n", argv[1]);
        return 1;
    }
    std::string listing;
    std::string error;
    const bool ok = gamedata::DumpGameData(bytes.data(), bytes.size(), &listing, &error);
    std::fwrite(listing.data(), 1, listing.size(), stdout);
    std::fflush(stdout);
    if (!ok) {
        std::fprintf(stderr, "gamedata-dump: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    return 0;
}

// seed_path_chunk DIR: writes small data files holding a "PATH" chunk for fuzz_path_chunk, made with
// the builder: straight and smooth paths, open and closed, a free index, and a stored odd kind.
#include <cstdio>
#include <string>
#include <vector>

#include "game_data_builder.h"
#include "path_records.h"
#include "seed_files.h"

using namespace gamedata;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: seed_path_chunk DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    AssetTable<PathRecord> paths{"path"};
    std::string error;
    PathRecord line;
    line.points = {{0, 0, 100}, {64, 0, 50}};
    PathRecord loop;
    loop.kind = 1;
    loop.closed = true;
    loop.precision = 8;
    loop.points = {{0, 0, 100}, {64, 0, 100}, {64, 64, 200}, {0, 64, 100}};
    PathRecord odd;
    odd.kind = 9;
    odd.precision = 2;
    bool ok = paths.Add("pth_line", line, std::nullopt, &error) && paths.Add("pth_loop", loop, 3, &error) &&
              paths.Add("pth_odd", odd, std::nullopt, &error);
    GameDataBuilder builder;
    std::vector<uint8_t> bytes;
    ok = ok && WritePaths(builder, paths, &error) && builder.Build(&bytes, &error);
    if (!ok) {
        std::fprintf(stderr, "seed_path_chunk: %s\n", error.c_str());
        return 1;
    }
    Seed_Save("seed_path_chunk", dir, "paths.win", bytes);
    return Seed_Failed() ? 1 : 0;
}

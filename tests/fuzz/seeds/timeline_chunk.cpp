// seed_timeline_chunk DIR: writes small data files holding a "TMLN" chunk for fuzz_timeline_chunk,
// made with the builder: timelines with moments, one without, a free index, and moments without code.
#include <cstdio>
#include <string>
#include <vector>

#include "game_data_builder.h"
#include "seed_files.h"
#include "timeline_records.h"

using namespace gamedata;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: seed_timeline_chunk DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    CodeNameTable code;
    code.Add("cvx_Timeline_tl_intro_0");
    AssetTable<TimelineRecord> timelines{"timeline"};
    std::string error;
    TimelineRecord intro;
    intro.moments = {{0, "cvx_Timeline_tl_intro_0"}, {5, ""}, {30, "cvx_Timeline_tl_intro_0"}};
    TimelineRecord one;
    one.moments = {{7, ""}};
    GameDataBuilder builder;
    std::vector<uint8_t> bytes;
    const bool ok = timelines.Add("tl_intro", intro, 0, &error) && timelines.Add("tl_empty", {}, 1, &error) &&
                    timelines.Add("tl_one", one, 3, &error) && timelines.Resolve(&error) &&
                    WriteTimelines(builder, timelines, code, &error) && builder.Build(&bytes, &error);
    if (!ok) {
        std::fprintf(stderr, "seed_timeline_chunk: %s\n", error.c_str());
        return 1;
    }
    Seed_Save("seed_timeline_chunk", dir, "timelines.win", bytes);
    return Seed_Failed() ? 1 : 0;
}

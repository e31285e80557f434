// seed_tags_chunk DIR: writes small data files holding a "TAGS" chunk for fuzz_tags_chunk, made with
// the builder: tagged sprites and objects sharing tags, an asset without tags, and another version.
#include <cstdio>
#include <string>
#include <vector>

#include "game_data_builder.h"
#include "seed_files.h"
#include "system_records.h"

using namespace gamedata;

namespace {

void Save(const std::string& dir, const char* name, const TagsRecord& tags) {
    GameDataBuilder builder;
    WriteTags(builder, tags);
    std::vector<uint8_t> bytes;
    std::string error;
    if (!builder.Build(&bytes, &error)) {
        std::fprintf(stderr, "seed_tags_chunk: %s\n", error.c_str());
        Seed_Failed() = true;
        return;
    }
    Seed_Save("seed_tags_chunk", dir, name, bytes);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: seed_tags_chunk DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    TagsRecord tags;
    tags.tags = {"enemy", "boss", "ui"};
    tags.assets = {{1u << 24 | 0, {"enemy", "boss"}}, {0u << 24 | 2, {"enemy"}}, {1u << 24 | 3, {}}};
    Save(dir, "tagged.win", tags);
    tags.version = 2;
    Save(dir, "version2.win", tags);
    return Seed_Failed() ? 1 : 0;
}

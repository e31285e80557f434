// gamedata-asset-header TABLE OUTPUT: makes game_assets.h from content/asset_table.json. A table that
// does not exist gives a header with empty namespaces. The output is rewritten only when its text
// changes, so that the game's code is not rebuilt for nothing.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "asset_table_file.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: gamedata-asset-header TABLE OUTPUT\n");
        return 2;
    }
    gamedata::AssetTableFile table;
    std::error_code ec;
    if (std::filesystem::exists(argv[1], ec)) {
        std::ifstream stream(argv[1], std::ios::binary);
        std::stringstream text;
        text << stream.rdbuf();
        std::string error;
        if (!stream || !gamedata::AssetTableFile_Parse(text.str(), argv[1], &table, &error)) {
            std::fprintf(stderr, "gamedata-asset-header: %s\n", error.empty() ? argv[1] : error.c_str());
            return 1;
        }
    }
    const std::string header = gamedata::AssetTableFile_Header(table);
    std::ifstream old(argv[2], std::ios::binary);
    std::stringstream oldText;
    if (old) oldText << old.rdbuf();
    if (old && oldText.str() == header) return 0;
    old.close();
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out << header;
    if (!out) {
        std::fprintf(stderr, "gamedata-asset-header: %s: cannot write the file\n", argv[2]);
        return 1;
    }
    return 0;
}

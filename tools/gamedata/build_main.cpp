// gamedata-build [--first-room NAME] [--overlay DIR] SOURCE_DIR OUTPUT_FILE: builds a game data file
// from the builder's source tree. The code table's order comes from code.json when the tree has one,
// else from the game's module. Audio group files and streamed sounds are written beside the output.
//   --first-room NAME  moves room NAME to the front of game.json's room order (it starts the game)
//   --overlay DIR      merges a second tree over the first, file by file (test rooms and objects)
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "game/game_module.h"
#include "game_data_builder.h"
#include "source_tree.h"

int main(int argc, char** argv) {
    std::string firstRoom, overlay;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if ((argument == "--first-room" || argument == "--overlay") && i + 1 < argc) {
            (argument == "--first-room" ? firstRoom : overlay) = argv[++i];
        } else if (!argument.empty() && argument[0] == '-' && argument.size() > 1) {
            positional.clear();
            break;
        } else {
            positional.push_back(argument);
        }
    }
    if (positional.size() != 2) {
        std::fprintf(stderr, "usage: gamedata-build [--first-room NAME] [--overlay DIR] SOURCE_DIR OUTPUT_FILE\n");
        return 2;
    }
    gamedata::SourceTree tree;
    gamedata::GameDataBuilder builder;
    std::string error;
    bool ok = overlay.empty() ? gamedata::SourceTree_Read(positional[0], &tree, &error)
                              : gamedata::SourceTree_ReadWithOverlay(positional[0], overlay, &tree, &error);
    if (ok && !firstRoom.empty()) ok = gamedata::SourceTree_SetFirstRoom(&tree, firstRoom, &error);
    if (ok && !tree.codeListed) ok = gamedata::CodeNameTable::FromModule(Game_FillCompiledCode, &tree.code, &error);
    const std::filesystem::path output = std::filesystem::absolute(positional[1]);
    ok = ok && gamedata::SourceTree_Write(tree, builder, &error, output.parent_path().string()) &&
         builder.WriteFile(positional[1], &error);
    if (!ok) {
        std::fprintf(stderr, "gamedata-build: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

// gamedata-build SOURCE_DIR OUTPUT_FILE: builds a game data file from the builder's source tree.
// The code table's order comes from code.json when the tree has one, else from the game's module.
#include <cstdio>
#include <string>

#include "game/game_module.h"
#include "game_data_builder.h"
#include "source_tree.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: gamedata-build SOURCE_DIR OUTPUT_FILE\n");
        return 2;
    }
    gamedata::SourceTree tree;
    gamedata::GameDataBuilder builder;
    std::string error;
    bool ok = gamedata::SourceTree_Read(argv[1], &tree, &error);
    if (ok && !tree.codeListed) ok = gamedata::CodeNameTable::FromModule(Game_FillCompiledCode, &tree.code, &error);
    ok = ok && gamedata::SourceTree_Write(tree, builder, &error) && builder.WriteFile(argv[2], &error);
    if (!ok) {
        std::fprintf(stderr, "gamedata-build: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

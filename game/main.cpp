// The game executable: the engine runner with the game's compiled logic linked in.
#include "core/runtime/compiled_code.h"
#include "game/game_module.h"
#include "runner/runner_main.h"

int main(int argc, char** argv) {
    CompiledCode_SetModule(Game_FillCompiledCode);
    return Runner_Main(argc, argv);
}

#include "game/game_module.h"

int Game_FillCompiledCode(CompiledCodeDescriptor* descriptor) {
    // The game's code table: no compiled events or scripts yet.
    descriptor->codeCount = 0;
    descriptor->codeTable = nullptr;
    return 0;
}

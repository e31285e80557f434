#include "game/game_module.h"

#include "game/common/game_runtime.h"

int Game_FillCompiledCode(CompiledCodeDescriptor* descriptor) {
    // A game is being loaded: names are bound afresh to its variable, built-in and extension ids.
    game::ForgetNameIds();
    int32_t count = 0;
    descriptor->codeTable = game::CodeTable(&count);
    descriptor->codeCount = count;
    return 0;
}

#include "files/game_load_services.h"

void Game_ApplyPendingLoad() {
    // Save and load work: game_load's deferred part.
}

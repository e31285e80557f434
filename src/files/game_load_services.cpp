#include "files/game_load_services.h"

void Game_ApplyPendingLoad() {
    // Save and load work: game_load's deferred part.
}

const std::string& Game_PendingLoadFileName() {
    // Save and load work: game_load stores the name here.
    static const std::string none;
    return none;
}

void Game_QueueLoadFromFile(const std::string&) {
    // Save and load work: read the file into the pending-load buffer.
}

void Game_SaveToFile(const std::string&) {
    // Save and load work: the saved game written whole to the file.
}

void Game_SaveToBuffer(int32_t) {
    // Save and load work: the saved game written into the buffer.
}

void Game_QueueLoadFromBuffer(int32_t) {
    // Save and load work: the buffer's saved game queued for the next frame.
}

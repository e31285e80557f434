// What the frame needs from saving and loading.
//
// Game loading is not built yet; this is its entry point, placed where its code will go.
#pragma once

// Save and load work: applies a game load requested during the previous frame.
void Game_ApplyPendingLoad();

// ---- what room transitions need from saving and loading. Entry points placed where that code
// will go.
#include <string>
// Save and load work: the file name game_load left pending for the load request (empty: none).
const std::string& Game_PendingLoadFileName();
// Save and load work: queues the saved game for loading at the start of the next frame.
void Game_QueueLoadFromFile(const std::string& fileName);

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
#include <cstdint>
// Save and load work: game_save and game_save_buffer write the running game's state to a file of
// the save area, or into a buffer.
void Game_SaveToFile(const std::string& fileName);
void Game_SaveToBuffer(int32_t buffer);
// Save and load work: queues the saved game in a buffer for loading at the start of the next frame.
void Game_QueueLoadFromBuffer(int32_t buffer);

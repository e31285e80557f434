// What the frame needs from saving and loading.
//
// Game loading is not built yet; this is its entry point, placed where its code will go.
#pragma once

// Save and load work: applies a game load requested during the previous frame.
void Game_ApplyPendingLoad();

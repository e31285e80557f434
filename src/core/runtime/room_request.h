// The game's pending room request: -1 none, a room index, or one of the game-wide requests below.
// The frame loop acts on it; error reporting (an abort) and the global scripts (which stop at a game
// end) read and set it too, so it lives here, below them all.
#pragma once

#include <cstdint>

constexpr int32_t kRoomRequestNone = -1;
constexpr int32_t kRoomRequestEnd = -100;
constexpr int32_t kRoomRequestRestart = -200;
constexpr int32_t kRoomRequestLoad = -300;
constexpr int32_t kRoomRequestEndForGameChange = -400;

int32_t& Run_RoomRequest();
// Whether a room change is pending (the room request is not -1). Read by the dispatch guards.
bool Run_RoomChangePending();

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

namespace room_request_detail {
extern int32_t g_roomRequest;
}
inline int32_t& Run_RoomRequest() { return room_request_detail::g_roomRequest; }
// Whether a room change is pending (the room request is not -1). Read inline by the dispatch guards.
inline bool Run_RoomChangePending() { return room_request_detail::g_roomRequest != kRoomRequestNone; }

#include "core/runtime/room_request.h"

namespace {

int32_t g_roomRequest = kRoomRequestNone;

}  // namespace

int32_t& Run_RoomRequest() { return g_roomRequest; }
bool Run_RoomChangePending() { return g_roomRequest != kRoomRequestNone; }

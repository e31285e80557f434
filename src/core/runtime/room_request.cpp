/*
 * Defines the shared room request, which starts out as kRoomRequestNone.
 */
#include "core/runtime/room_request.h"

namespace room_request_detail {

int32_t g_roomRequest = kRoomRequestNone;

}  // namespace room_request_detail

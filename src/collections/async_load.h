// The id of the ds_map of the async event being delivered (async_load): -1 at start and after each
// delivery. The async layer sets it around the delivery of each event.
#pragma once

#include <cstdint>

int32_t AsyncEvent_CurrentMap();
void AsyncEvent_SetCurrentMap(int32_t map);

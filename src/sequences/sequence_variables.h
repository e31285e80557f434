// The id of the ds_map of the sequence event being delivered (event_data), -1 otherwise. The
// sequence code sets it around the delivery of each event.
#pragma once

#include <cstdint>

int32_t SequenceEvent_CurrentMap();
void SequenceEvent_SetCurrentMap(int32_t map);

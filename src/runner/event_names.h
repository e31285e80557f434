// Display names of events, keys and mouse-event subtypes, as script error texts show them.
#pragma once

#include <cstdint>

// The name of an event type and subtype. Composed names are written into one 512-byte buffer shared
// by all calls (each call overwrites the last result); fixed names are constants.
const char* Event_GetName(int32_t type, int32_t subtype);
// The name of a key code; composed names go into a 64-byte shared buffer.
const char* Key_GetName(int32_t key);
// Constant names; "<unknown>" for any value not listed.
const char* MouseEvent_GetName(int32_t subtype);
const char* OtherEvent_GetName(int32_t subtype);
const char* AsyncEvent_GetName(int32_t subtype);

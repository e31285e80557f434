// String values made from texts the caller already holds in memory-manager blocks or as views,
// without measuring them again or copying them twice (the long results of the string built-ins).
#pragma once

#include <cstddef>

#include "core/runtime/rvalue.h"

// A string value over a new record holding a copy of the `length` bytes at text (which hold no 0 byte).
void RValue_FromTextN(RValue& value, const char* text, size_t length);
// Releases the value's old content, then makes it a string over a new record that takes the text
// (a zero-terminated block of `length` bytes before its terminator, from the memory manager) as its
// own: no copy.
void RValue_AssignOwnedText(RValue& value, char* text, size_t length);

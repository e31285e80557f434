// The scratch arena: short-lived native results (values, texts) valid until the end of the frame.
//
// A main block settles at the largest per-frame need: when a frame needs more, extra blocks are
// chained, and the next reset grows the main block to the new target size.
#pragma once

#include <cstddef>

#include "core/runtime/rvalue.h"

// n bytes (rounded up to a multiple of 8 so values stay aligned), zero-filled when fresh.
void* Scratch_Alloc(size_t n);
// A value from the arena, undefined.
RValue* Scratch_NewValue();
// Frees the extra blocks and rewinds to the main block; called once per frame.
void Scratch_Reset();
// The main block's size and the size the next reset gives it.
size_t Scratch_MainSize();
size_t Scratch_TargetSize();
// Frees everything (shutdown).
void Scratch_FreeAll();

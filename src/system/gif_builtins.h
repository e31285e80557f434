// The GIF recording natives of the "Misc.." group.
#pragma once

#include "core/runtime/rvalue.h"

// Declares the natives that open a GIF recording, add surfaces to it and finish it into a file or
// a buffer.
class CInstance;

void F_GifOpen(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GifAddSurface(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GifSave(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_GifSaveBuffer(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

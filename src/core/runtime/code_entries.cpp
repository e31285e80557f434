/*
 * Creates code objects from code-table indexes, either handed to the caller or appended to the
 * global array, and answers whether the game has code.
 */
#include "core/runtime/code_entries.h"

#include "core/runtime/compiled_code.h"

namespace {
bool g_codeChunkLoaded = false;
}  // namespace

bool Code_GameHasCode() { return g_codeChunkLoaded || Code_CompiledMode(); }
void Code_SetChunkLoaded(bool loaded) { g_codeChunkLoaded = loaded; }

// The caller owns the object and releases it with Code_Free.
CCode* Code_NewForIndex(int32_t codeIndex) {
    if (codeIndex < 0) return nullptr;
    return new CCode(codeIndex, 0);
}

void Code_Free(CCode* code) { delete code; }

int32_t Code_AddForIndex(int32_t codeIndex) {
    if (codeIndex == -1) return -1;
    return Code_Add(codeIndex, 0);
}

CCode* Code_GetAt(int32_t position) { return position < 0 ? nullptr : Code_Get(position); }

#include "objects/event_code_services.h"

#include "core/compiled_code.h"
#include "core/instance.h"

namespace {
EventRunHook g_runHook = nullptr;
bool g_codeChunkLoaded = false;
bool g_argumentRelative = false;
}  // namespace

bool Code_GameHasCode() { return g_codeChunkLoaded || Code_CompiledMode(); }
void Code_SetChunkLoaded(bool loaded) { g_codeChunkLoaded = loaded; }

CCode* Code_NewForIndex(int32_t codeIndex) {
    if (codeIndex < 0) return nullptr;
    return new CCode(codeIndex, 0);
}

void Code_Free(CCode* code) { delete code; }

bool& Event_ArgumentRelative() { return g_argumentRelative; }

bool Code_RunEvent(CInstance* self, CInstance* other, CCode* code) {
    if (code == nullptr) return false;
    const bool saved = g_argumentRelative;
    g_argumentRelative = false;
    struct Restore {
        bool value;
        ~Restore() { g_argumentRelative = value; }
    } restore{saved};
    RValue result;
    RValue_InitUnset(result);
    const bool ran = Code_ExecuteOrReport(self, other, code, result, 0);
    RValue_Release(result);
    return ran;
}

int32_t Code_AddForIndex(int32_t codeIndex) {
    if (codeIndex == -1) return -1;
    return Code_Add(codeIndex, 0);
}

CCode* Code_GetAt(int32_t position) { return position < 0 ? nullptr : Code_Get(position); }

EventRunHook Event_SetRunHook(EventRunHook hook) {
    EventRunHook previous = g_runHook;
    g_runHook = hook;
    return previous;
}

EventRunHook Event_RunHook() { return g_runHook; }

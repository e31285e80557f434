#include "objects/event_code_services.h"

namespace {
EventRunHook g_runHook = nullptr;
}  // namespace

bool Code_GameHasCode() {
    // Code work: the compiled-mode switch or a loaded code chunk.
    return false;
}

CCode* Code_NewForIndex(int32_t) {
    // Code work: Code_Add and the code object of the entry.
    return nullptr;
}

void Code_Free(CCode*) {
    // Code work: delete the code object.
}

bool Code_RunEvent(CInstance*, CInstance*, CCode*) {
    // Code work: argument_relative save, Code_ExecuteOrReport, restore.
    return false;
}

EventRunHook Event_SetRunHook(EventRunHook hook) {
    EventRunHook previous = g_runHook;
    g_runHook = hook;
    return previous;
}

EventRunHook Event_RunHook() { return g_runHook; }

int32_t Code_AddForIndex(int32_t) {
    // Code work: Code_Add.
    return -1;
}

CCode* Code_GetAt(int32_t) {
    // Code work: Code_Get.
    return nullptr;
}

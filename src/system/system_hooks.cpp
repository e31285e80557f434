/*
 * Holds one process-wide hook table, replaced whole on install; the format query tests its hook
 * for null before calling it.
 */
#include "system/system_hooks.h"

namespace {
SystemHooks g_hooks;
}  // namespace

SystemHooks& System_Hooks() {
    return g_hooks;
}

void System_SetHooks(const SystemHooks& hooks) {
    g_hooks = hooks;
}

bool System_GameFormat2() {
    return g_hooks.gameFormat2 != nullptr && g_hooks.gameFormat2();
}

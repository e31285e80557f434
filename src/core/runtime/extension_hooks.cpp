/*
 * Keeps one process-wide copy of the hooks and forwards calls through it, testing each pointer on
 * its own, so a partly filled record works.
 */
#include "core/runtime/extension_hooks.h"

namespace {

ExtensionHooks g_hooks;

}  // namespace

// Replaces the whole record: a hook left null here becomes unset, even if an earlier call had set
// it.
void Extension_SetHooks(const ExtensionHooks& hooks) { g_hooks = hooks; }

int32_t ExtensionHooks_FindFunction(const char* name) {
    return g_hooks.findFunction != nullptr ? g_hooks.findFunction(name) : -1;
}

bool ExtensionHooks_CallByIndex(CInstance* self, CInstance* other, int32_t id, int32_t argc, RValue* args,
                                RValue& result) {
    return g_hooks.callByIndex != nullptr && g_hooks.callByIndex(self, other, id, argc, args, result);
}

void ExtensionHooks_CallById(CInstance* self, CInstance* other, int32_t id, int32_t argc, RValue* args,
                             RValue& result) {
    if (g_hooks.callById != nullptr) g_hooks.callById(self, other, id, argc, args, result);
}

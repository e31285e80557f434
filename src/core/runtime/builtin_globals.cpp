#include "core/runtime/builtin_globals.h"

#include "core/runtime/rvalue.h"
#include "core/runtime/script_string.h"

namespace {

BuiltinGameGlobals g_globals;

void ReleaseCaption(ScriptString*& caption) {
    if (caption != nullptr) ScriptString_Release(caption);
    caption = nullptr;
}

}  // namespace

BuiltinGameGlobals& BuiltinVars_Globals() {
    return g_globals;
}

void BuiltinVars_ResetGlobals() {
    ReleaseCaption(g_globals.captionScore);
    ReleaseCaption(g_globals.captionLives);
    ReleaseCaption(g_globals.captionHealth);
    g_globals = BuiltinGameGlobals{};
    // The health caption starts as "Health: "; the score and lives captions start empty.
    RValue health;
    RValue_FromText(health, "Health: ");
    g_globals.captionHealth = health.str;  // the value's reference becomes the caption's
}

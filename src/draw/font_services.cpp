/*
 * Gives fixed answers to the font-table calls: lookups find nothing, and adding, replacing or
 * deleting a font reports failure whatever the arguments. The only state is the anti-aliasing
 * flag, which starts on, is set and read by callers, and goes back to on with the reset.
 */
#include "draw/font_services.h"

namespace {
bool g_addAntialias = true;
}  // namespace

// Fonts work: the font table.
bool Font_Exists(int32_t) {
    return false;
}
const char* Font_GetName(int32_t) {
    return "<undefined>";
}
int32_t Font_Find(const char*) {
    return -1;
}
bool Font_GetFaceInfo(int32_t, FontFaceInfo*) {
    return false;
}
int32_t Font_Add(const char*, float, bool, bool, int32_t, int32_t) {
    return -1;
}
int32_t Font_AddSprite(int32_t, int32_t, bool, int32_t) {
    return -1;
}
int32_t Font_AddSpriteExt(int32_t, const char*, bool, int32_t) {
    return -1;
}
bool Font_ReplaceSprite(int32_t, int32_t, int32_t, bool, int32_t) {
    return false;
}
bool Font_ReplaceSpriteExt(int32_t, int32_t, const char*, bool, int32_t) {
    return false;
}
bool Font_Delete(int32_t) {
    return false;
}

void Font_SetAddAntialias(bool enabled) {
    g_addAntialias = enabled;
}
bool Font_AddAntialias() {
    return g_addAntialias;
}
void Font_ResetAddAntialias() {
    g_addAntialias = true;
}

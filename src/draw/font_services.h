// What the resource built-ins and the asset lookup need of the font table (font.cpp): lookups, the
// fields the font getters read, the run-time font operations and the anti-aliasing flag for fonts made
// from font files.
#pragma once

#include <cstdint>

bool Font_Exists(int32_t index);
// The name of an existing font ("<undefined>" otherwise).
const char* Font_GetName(int32_t index);
// The index of the first font with exactly that name; -1 when none.
int32_t Font_Find(const char* name);

// The fields of a font that scripts read.
struct FontFaceInfo {
    const char* faceName = "";
    float size = 0.0f;
    bool bold = false;
    bool italic = false;
    int32_t first = 0;
    int32_t last = 0;
};
// False when the index names no font.
bool Font_GetFaceInfo(int32_t index, FontFaceInfo* out);

// Run-time fonts: the new index (named "__newfont%d") or -1 when nothing was built.
int32_t Font_AddFile(const char* fileName, float size, bool bold, bool italic, int32_t first, int32_t last);
int32_t Font_AddSprite(int32_t sprite, int32_t first, bool proportional, int32_t separation);
int32_t Font_AddSpriteExt(int32_t sprite, const char* characterMap, bool proportional, int32_t separation);
// A new sprite font in place of the font in that slot; false when the font could not be built.
bool Font_ReplaceSprite(int32_t font, int32_t sprite, int32_t first, bool proportional, int32_t separation);
bool Font_ReplaceSpriteExt(int32_t font, int32_t sprite, const char* characterMap, bool proportional,
                           int32_t separation);
bool Font_Delete(int32_t index);

// Fonts made by Font_AddFile are anti-aliased (level 3) while the flag is on (at start), else level 0.
void Font_SetAddAntialias(bool enabled);
bool Font_AddAntialias();
// The flag back at its start value (game end).
void Font_ResetAddAntialias();

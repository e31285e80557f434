// Fonts the builder writes: a face rendered with FreeType onto a texture page (glyph rectangles,
// advances, offsets and kerning pairs, optionally as distance fields), the FONT chunk (the layout of
// bytecode version 17 and later, or the older one), and a helper that writes sprite frames and font
// pages together as TXTR, TPAG, SPRT and FONT.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "background_records.h"
#include "game_data_builder.h"
#include "sprite_records.h"
#include "texture_records.h"

namespace gamedata {

struct FontGlyphRecord {
    uint16_t codePoint = 0;
    int16_t x = 0, y = 0, w = 0, h = 0, shift = 0, offset = 0;
    std::vector<std::pair<uint16_t, int16_t>> kerning;  // (preceding character, amount), ascending
};

struct FontRecord {
    std::string name;      // the asset name
    std::string faceName;  // the name the font reports
    float size = 12.0f;
    bool bold = false, italic = false;
    uint32_t first = 32, last = 127;
    uint32_t charset = 0;
    int32_t antialias = 1;  // stored as level + 1
    Label entry;            // the TPAG entry of the font's page
    float xScale = 1.0f, yScale = 1.0f;
    int32_t ascenderOffset = 0, ascender = 0;
    int32_t sdfSpread = 0;  // above 0: the glyphs are distance fields
    std::vector<FontGlyphRecord> glyphs;  // ascending code points
};

// FONT: {u32 count, offsets (0: an empty slot)}, then the records and their glyphs. `legacyLayout`
// writes the records of bytecode versions before 17 (integer size, no ascender or spread fields).
void WriteFonts(GameDataBuilder& builder, const std::vector<std::optional<FontRecord>>& fonts,
                bool legacyLayout = false);

// A face to render: the font file's bytes at a size in points (96 dots per inch), the characters
// from first to last that the face has.
struct FontSource {
    std::string name;
    std::string faceName;
    std::vector<uint8_t> faceBytes;
    float size = 12.0f;
    bool bold = false, italic = false;
    uint32_t first = 32, last = 127;
    bool antialias = true;
    int32_t sdfSpread = 0;
    int pageWidth = 256;
};
struct RenderedFont {
    Image page;         // white, the glyph coverage (or distance) in alpha
    FontRecord record;  // everything but the page entry
};
// False with a message when FreeType cannot open or size the face.
bool RenderFont(const FontSource& source, RenderedFont* out, std::string* error);

// Packs the sprites' frames onto pages, gives every font page and every background (tile set) image a
// texture of its own with one entry covering it, and writes TXTR, TPAG, SPRT, FONT and, when there
// are backgrounds, BGND. Absent fonts and backgrounds are free indices (empty slots).
void WriteSpritesAndFonts(GameDataBuilder& builder, std::vector<SpriteSource> sprites,
                          const std::vector<std::optional<RenderedFont>>& fonts, TextureEncoding encoding,
                          int pageSize = 2048,
                          const std::vector<std::optional<BackgroundSource>>& backgrounds = {});

}  // namespace gamedata

// Where each glyph of the debug overlay's font lies on its 256 x 128 sheet (embedded image 15): one
// four-byte entry {x, y, width (also the advance), height} for each character code 0 to 136. The
// image tool draws the sheet from this table and the overlay reads the same table, so the two agree.
//
// Glyphs are 13 pixels tall in rows 15 pixels apart from y = 2, with one free column between
// neighbours. Codes 33 to 47 fill the first row; the digits start the second row and '@' the third;
// a row that runs out of width continues at the start of the next. Codes below 32 have no width; the
// space is not drawn and keeps its place past the sheet's right edge.
#pragma once

#include <cstdint>

struct DebugGlyph {
    uint8_t x, y, width, height;
};

constexpr int32_t kDebugGlyphCount = 137;
constexpr int32_t kDebugGlyphHeight = 13;
constexpr int32_t kDebugSheetWidth = 256, kDebugSheetHeight = 128;

// The advance of a code: digits, capitals and most signs 11, '@' and the symbols from 127 on 13,
// small letters 9, narrow punctuation 5, the space 7.
constexpr int32_t DebugGlyph_Width(int32_t code) {
    if (code < 32) return 0;
    if (code == ' ') return 7;
    if (code == '@' || code >= 127) return 13;
    if (code >= 'a' && code <= 'z') return 9;
    if (code == '!' || code == '\'' || code == ',' || code == '.' || code == ':' || code == ';' || code == '|' ||
        code == '`') {
        return 5;
    }
    return 11;
}

struct DebugGlyphTable {
    DebugGlyph glyphs[kDebugGlyphCount];
};

constexpr DebugGlyphTable DebugGlyph_BuildTable() {
    DebugGlyphTable table{};
    int32_t x = 0, row = 0;
    for (int32_t code = 0; code < kDebugGlyphCount; ++code) {
        const int32_t width = DebugGlyph_Width(code);
        if (code < 32) {
            table.glyphs[code] = DebugGlyph{0, 2, 0, uint8_t(kDebugGlyphHeight)};
            continue;
        }
        if (code == ' ') {
            table.glyphs[code] = DebugGlyph{255, 2, uint8_t(width), uint8_t(kDebugGlyphHeight)};
            continue;
        }
        if ((code == '0' || code == '@') && x > 0) x = 0, ++row;
        if (x + width > kDebugSheetWidth - 1) x = 0, ++row;
        table.glyphs[code] = DebugGlyph{uint8_t(x), uint8_t(2 + 15 * row), uint8_t(width), uint8_t(kDebugGlyphHeight)};
        x += width + 1;
    }
    return table;
}

inline constexpr DebugGlyphTable kDebugGlyphs = DebugGlyph_BuildTable();

static_assert(kDebugGlyphs.glyphs[32].x == 255 && kDebugGlyphs.glyphs[32].y == 2 &&
              kDebugGlyphs.glyphs[32].width == 7 && kDebugGlyphs.glyphs[32].height == 13);
static_assert(kDebugGlyphs.glyphs[48].x == 0 && kDebugGlyphs.glyphs[48].y == 17 &&
              kDebugGlyphs.glyphs[48].width == 11 && kDebugGlyphs.glyphs[48].height == 13);
static_assert(kDebugGlyphs.glyphs[64].x == 0 && kDebugGlyphs.glyphs[64].y == 32 &&
              kDebugGlyphs.glyphs[64].width == 13 && kDebugGlyphs.glyphs[64].height == 13);
static_assert(kDebugGlyphs.glyphs[65].x == 14 && kDebugGlyphs.glyphs[65].y == 32 &&
              kDebugGlyphs.glyphs[65].width == 11 && kDebugGlyphs.glyphs[65].height == 13);
static_assert(kDebugGlyphs.glyphs[136].y + kDebugGlyphHeight <= kDebugSheetHeight, "the glyphs fit on the sheet");

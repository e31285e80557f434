// Fuzzes the loading of font files: the bytes as a face opened at a size, its character map walked
// into glyphs with kerning pairs, and glyphs rasterised into a small glyph cache (so cells are taken
// and reused). Besides "no crash, no write outside the cache texture", it checks that a loaded font's
// glyphs are in ascending order, that every cell lies inside the texture and holds its glyph.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "draw/draw_entry.h"
#include "draw/draw_variables.h"
#include "draw/font.h"
#include "draw/font_freetype.h"
#include "gfx/texture_table.h"

namespace {

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_font_file: broken invariant: %s\n", what);
    std::abort();
}

void Exercise(const uint8_t* data, size_t size) {
    CFontCV font;
    font.name = "fuzzed.ttf";
    font.size = 10.0f + static_cast<float>(size % 7);
    font.first = 32;
    font.last = 126;
    font.antialias = size % 3 == 0 ? 0 : 3;
    font.LoadFreeTypeBytes(std::vector<uint8_t>(data, data + size));
    if (!font.valid) return;
    for (size_t i = 1; i < font.glyphs.size(); ++i) {
        Check(font.glyphs[i - 1]->codePoint <= font.glyphs[i]->codePoint, "glyphs out of order");
    }
    if (size % 5 == 0) font.EnableSDF(true);
    const uint32_t text[] = {'H', 'e', 'l', 'l', 'o', ' ', 'W', 0x25AF, 0x4E00, 'g', 'y', 0};
    (void)font.TextWidth(text, 1.0f);
    for (int pass = 0; pass < 2; ++pass) {
        for (const uint32_t* c = text; *c != 0; ++c) (void)font.GetGlyph(*c);
    }
    const FontGlyphCache& cache = font.cache;
    for (const FontGlyphCacheCell& cell : cache.cells) {
        Check(cell.x >= 0 && cell.y >= 0 && cell.x + cache.cellGlyphWidth <= cache.textureWidth &&
                  cell.y + cache.cellGlyphHeight <= cache.textureHeight,
              "a cache cell lies outside the texture");
        if (cell.glyph != nullptr) Check(cell.glyph->x == cell.x && cell.glyph->y == cell.y, "a glyph not in its cell");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Font_SetTexturePageSize(size % 2 == 0 ? 64 : 256);
    Exercise(data, size);
    // The cache textures go with the table, so nothing outlives the input.
    GR_Texture_FreeAll();
    return 0;
}

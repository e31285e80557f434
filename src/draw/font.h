// Fonts: CFontCV with its glyphs and kerning pairs, the font table (lookup, add, replace, delete), the
// FONT chunk loader, sprite fonts and the built-in font. Fonts made from font files keep a FreeType
// face and a glyph cache (font_freetype.h); the line drawers are in font_draw.cpp and the layout of
// whole texts in text.h. Main thread only.
#pragma once

#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "gfx/texture_page_entry.h"

struct FT_FaceRec_;

// Two 16-bit fields: the character before (unsigned) and the pen adjustment when it precedes.
struct FontKerningPair {
    uint16_t preceding;
    int16_t amount;
};

// Eight 16-bit fields followed in memory by `kerningCount` pairs.
struct FontGlyph {
    uint16_t codePoint;
    int16_t x, y;  // top-left on the font's texture; -1, -1 while a font file's glyph has no cache cell
    int16_t w, h;  // sprite fonts: w is the frame index, h the sprite height
    int16_t shift;
    int16_t offset;
    int16_t kerningCount;
    const FontKerningPair* Pairs() const { return reinterpret_cast<const FontKerningPair*>(this + 1); }
};
static_assert(sizeof(FontGlyph) == 16 && sizeof(FontKerningPair) == 4);

struct FontGlyphCacheCell {
    FontGlyph* glyph = nullptr;
    int x = 0, y = 0;          // the glyph area inside the texture
    int64_t lastUsed = -1;     // frame counter of its last use; -1 never used
};

// The cache texture of a font file: a grid of equal cells reused least recently used first.
class FontGlyphCache {
public:
    // Front: most recently used; back: least recently used.
    std::list<FontGlyphCacheCell> cells;
    FT_FaceRec_* face = nullptr;
    int texture = -1;
    int cellCount = 0;
    int cellGlyphWidth = -1, cellGlyphHeight = -1;
    int textureWidth = 0, textureHeight = 0;
    int padX = 2, padY = 2;
    bool sdf = false;
    int spread = 0;
    int ascender = 0;  // the face's ascender in whole pixels (rounded up)
    std::vector<FontGlyphCacheCell*>* owners = nullptr;  // the font's cell of each glyph, emptied by Reset

    // Null when the glyph could not be given a cell.
    FontGlyphCacheCell* Rasterise(FontGlyph* glyph, int64_t frame, bool antialias);
    void Reset();
    // Fills a texture rectangle of the CPU copy (clipped) with transparent white.
    void Clear(int x, int y, int width, int height);
};

class CFontCV {
public:
    CFontCV();
    virtual ~CFontCV();
    CFontCV(const CFontCV&) = delete;
    CFontCV& operator=(const CFontCV&) = delete;

    void Clear();
    // A FONT record at `record` of the data image; false (with *error) for a malformed record.
    bool LoadFromChunk(const uint8_t* image, size_t imageSize, uint32_t record, uint8_t version, std::string* error);
    // A sprite font of the sprite's frames, one per character of the UTF-8 map.
    void LoadFromSprite(int32_t sprite, const char* characterMap, bool proportional, int32_t separation);
    // Opens `name` (size, bold, italic, first and last set before) with FreeType; sets valid.
    void LoadFreeType();
    // As LoadFreeType, from bytes already in memory (taken over).
    void LoadFreeTypeBytes(std::vector<uint8_t> bytes);

    FontGlyph* GetGlyph(uint32_t codePoint);
    // Font files: the metrics of the glyph at that index of `glyphs` (all glyphs) read from the face,
    // for glyphs not yet looked up; GetGlyph does it for the glyph it returns.
    void LoadGlyphMetrics(size_t index);
    void LoadAllGlyphMetrics();
    const FontKerningPair* FindKerning(uint32_t preceding, const FontGlyph* glyph) const;
    int GetShift(uint32_t codePoint);
    int GetLineHeight() const { return static_cast<int>(static_cast<float>(lineHeight) * yScale); }
    int TextWidth(const uint32_t* text, float gap);
    float TextWidthN(const uint32_t* text, int count, float gap);

    bool IsBold() const { return bold; }
    bool IsItalic() const { return italic; }
    float GetSize() const { return size; }
    int GetLastChar() const { return last; }
    int GetSDFSpread() const { return sdfSpread; }
    bool IsSDFEnabled() const { return sdfEnabled; }
    bool IsFreeType() const { return freeType; }
    // The texture the glyphs lie on: the page entry's, else the own texture (-1: none).
    int TextureIndex() const { return entry != nullptr ? entry->texture : ownTexture; }
    void FreeTexture();
    // The registered page entry scripts get for the font's texture: its own entry, or one the font
    // makes over its own texture; null without a texture.
    const TexturePageEntry* GetTexture();
    void EnableSDF(bool on);
    void SetSDFSpread(int spread);

    // Line drawers: x, y the top-left of the line before the ascender offset.
    void DrawLine(float x, float y, const uint32_t* text, int32_t colour, float alpha);
    void DrawLineColour(float x, float y, const uint32_t* text, int32_t c1, int32_t c2, int32_t c3, int32_t c4,
                        float alpha);
    void DrawLineTransformed(float x, float y, const uint32_t* text, float xs, float ys, float angle,
                             int32_t colour, float alpha);
    void DrawLineTransformedColour(float x, float y, const uint32_t* text, float xs, float ys, float angle,
                                   int32_t c1, int32_t c2, int32_t c3, int32_t c4, float alpha);
    // A line of a sequence text block: x, y the line's top (the ascender placed below it); the pen
    // moves by characterSpacing after every character and by wordSpacing after every space.
    void DrawLineSpaced(float x, float y, const uint32_t* text, int32_t colour, float alpha, float characterSpacing,
                        float wordSpacing);

private:
    void DrawGlyphRun(float x, float y, const uint32_t* text, int32_t colour, float alpha, float characterSpacing,
                      float wordSpacing);

public:

    std::string name;
    TexturePageEntry* entry = nullptr;
    bool ownsEntry = false;
    TexturePageEntry* ownTextureEntry = nullptr;
    std::vector<FontGlyph*> glyphs;
    std::vector<uint16_t> glyphStore;  // every glyph with its pairs, 16-bit aligned
    std::vector<uint8_t> fileBytes;
    FontGlyphCache cache;
    std::vector<FontGlyphCacheCell*> cacheCells;  // one a glyph; font files only
    std::vector<uint8_t> metricsPending;          // one a glyph, 1 until its metrics are read; font files only
    bool freeType = false;
    float size = 12.0f;
    int32_t ascenderOffset = 0;
    int32_t ascender = 0;
    int32_t sdfSpread = 8;
    int32_t charset = 0;
    int32_t antialias = 0;
    int32_t first = 32;
    int32_t last = 128;
    int32_t sprite = -1;
    int32_t textureWidth = 0, textureHeight = 0;
    int32_t lineHeight = 0;
    int32_t ownTexture = -1;
    float xScale = 1.0f, yScale = 1.0f;
    float pad = 0.5f;
    bool bold = false, italic = false;
    bool valid = false;
    bool sdfEnabled = false;

    // Lays out glyph records (each with its pairs) in glyphStore and points `glyphs` at them.
    void SetGlyphs(const std::vector<FontGlyph>& records, const std::vector<std::vector<FontKerningPair>>& pairs);
    int GlyphIndex(uint32_t codePoint) const;
};

// Glyph order: code points as unsigned 16-bit values.
inline bool FontGlyph_Compare(const FontGlyph& a, const FontGlyph& b) {
    return a.codePoint < b.codePoint;
}

// What the fonts need of sprites (a layer above): installed at start-up; empty means no sprites.
struct FontSpriteInfo {
    const char* name = nullptr;
    int32_t frameCount = 0;
    int32_t width = 0, height = 0;
    int32_t xOrigin = 0, yOrigin = 0;
    bool hasEntries = false;  // page entries with a first entry
};
struct FontSpriteServices {
    bool (*describe)(int32_t sprite, FontSpriteInfo* out) = nullptr;
    // The visible columns of a frame: the cropped entry of a bitmap sprite, else the frame bounds.
    void (*frameExtent)(int32_t sprite, int32_t frame, float* left, float* right) = nullptr;
    void (*drawExt)(int32_t sprite, int32_t frame, float x, float y, float xScale, float yScale, float angle,
                    int32_t colour, float alpha) = nullptr;
    void (*drawGeneral)(int32_t sprite, int32_t frame, float left, float top, float width, float height, float x,
                        float y, float xScale, float yScale, float angle, int32_t c1, int32_t c2, int32_t c3,
                        int32_t c4, float alpha) = nullptr;
};
void Font_SetSpriteServices(const FontSpriteServices& services);
const FontSpriteServices& Font_SpriteServices();


CFontCV* Font_Get(int32_t index);
int32_t Font_Count();
// The engine's count of drawn frames, stamped on glyph cache cells.
int64_t Font_FrameCounter();

// The built-in font (made on first use) and its removal at shutdown.
CFontCV* GR_Text_CreateBuiltinFont();
CFontCV* Font_Builtin();
void Font_DeleteBuiltin();

// The built-in font's record, embedded in the program.
struct BuiltinFontGlyph {
    uint16_t codePoint;
    int16_t x, y, w, h, shift, offset;
};
struct BuiltinFontData {
    const char* faceName;
    int32_t size;
    bool bold;
    int32_t first, last;
    int32_t width, height;  // the page image
    const BuiltinFontGlyph* glyphs;
    int32_t glyphCount;
    const uint8_t* png;
    uint32_t pngSize;
};
const BuiltinFontData& Font_BuiltinData();

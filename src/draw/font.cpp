/*
 * Owns the font table and the ways a font gets into it: records of the FONT chunk, font files,
 * sprites and the embedded built-in font, which lives outside the table. Each loader fills a
 * CFontCV and sets its valid flag on success, and SetGlyphs packs the glyphs in ascending code
 * point order. Measuring then goes through GetGlyph, which finds a glyph by binary search and, for
 * font files, loads its metrics and cache image on demand. The bytecode version must be set before
 * Font_Load, since it decides the record layout.
 */
#include "draw/font.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/base/console.h"
#include "draw/draw_entry.h"
#include "draw/font_freetype.h"
#include "draw/font_services.h"
#include "draw/text.h"
#include "gfx/texture_table.h"
#include "gfx/vertex_batch.h"
#include "platform/text/utf8_text.h"

namespace {

// Fonts and names are parallel and owned by the table. The vectors may be longer than length,
// which counts the slots handed out, including emptied ones.
struct FontTable {
    std::vector<CFontCV*> fonts;
    std::vector<std::string*> names;
    int32_t length = 0;
};
FontTable g_table;
CFontCV* g_builtin = nullptr;
FontSpriteServices g_sprites;
// The FONT record layout to expect; versions from 17 on have three more words before the glyph
// count.
uint8_t g_bytecodeVersion = 17;
// Read when a font file is added; changing it does not alter fonts already made.
bool g_addAntialias = true;

// The code point drawn in place of one the font lacks, provided the font has this glyph itself.
constexpr uint32_t kMissingGlyph = 0x25AF;

// Makes sure slot number length exists, adding five empty slots when the vectors are full. After
// Font_Load they are exactly full, so the first added font grows them.
void Grow() {
    if (g_table.length < static_cast<int32_t>(g_table.fonts.size())) return;
    g_table.fonts.resize(static_cast<size_t>(g_table.length) + 5, nullptr);
    g_table.names.resize(static_cast<size_t>(g_table.length) + 5, nullptr);
}

// Slots may hold null, which delete accepts. Assigning a new table also brings length back to 0,
// so indices start again.
void EmptyTable() {
    for (int32_t i = 0; i < g_table.length; ++i) {
        delete g_table.fonts[static_cast<size_t>(i)];
        delete g_table.names[static_cast<size_t>(i)];
    }
    g_table = FontTable{};
}

bool InTable(int32_t index) {
    return index >= 0 && index < g_table.length;
}

// Appends a slot for `font`; the font keeps it only when valid.
int32_t AddFont(std::unique_ptr<CFontCV> owned) {
    // A font that failed to load is destroyed here by its unique_ptr, and no index is used up.
    if (!owned->valid) return -1;
    CFontCV* font = owned.release();
    Grow();
    // New fonts go at the end even if earlier slots were deleted, so an old index does not come to
    // mean a newly added font.
    const int32_t index = g_table.length++;
    g_table.fonts[static_cast<size_t>(index)] = font;
    char name[256];
    std::snprintf(name, sizeof name, "__newfont%d", index);
    g_table.names[static_cast<size_t>(index)] = new std::string(name);
    return index;
}

// One code point a frame, from `first`, as a UTF-8 map.
std::string FrameMap(int32_t sprite, int32_t first) {
    FontSpriteInfo info;
    if (g_sprites.describe == nullptr || !g_sprites.describe(sprite, &info)) return {};
    std::string map;
    for (int32_t i = 0; i < info.frameCount; ++i) {
        char buffer[8];
        char* cursor = buffer;
        UTF8_PutChar(&cursor, static_cast<uint32_t>(first + i));
        map.append(buffer, static_cast<size_t>(cursor - buffer));
    }
    return map;
}

// The new font is checked before the old one is deleted, so a failed load leaves the slot as it
// was. The slot's name is not changed.
bool ReplaceSlot(int32_t index, std::unique_ptr<CFontCV> owned) {
    if (!owned->valid) return false;
    CFontCV* font = owned.release();
    delete g_table.fonts[static_cast<size_t>(index)];
    g_table.fonts[static_cast<size_t>(index)] = font;
    return true;
}

}  // namespace

// ------------------------------------------------------------------ CFontCV

CFontCV::CFontCV() : sdfSpread(Font_LibrarySpread()) {}

CFontCV::~CFontCV() {
    Clear();
}

// Returns the object to an empty state and frees what it owns. A page entry that points into the
// data file's image is just dropped; one marked ownsEntry is unregistered before it is deleted, so
// that no registered pointer outlives it.
void CFontCV::Clear() {
    name.clear();
    fileBytes.clear();
    xScale = yScale = 1.0f;
    size = 12.0f;
    Font_CloseFace(*this);
    glyphs.clear();
    glyphStore.clear();
    cacheCells.clear();
    metricsPending.clear();
    FreeTexture();
    cache.cells.clear();
    if (ownsEntry) {
        TPE_Unregister(entry);
        delete entry;
    }
    entry = nullptr;
    ownsEntry = false;
}

// The page entry from the data file or the built-in font wins. For a font with its own texture, an
// entry covering the whole texture is made at the first request and kept until FreeTexture. The
// result is null when the font has neither.
const TexturePageEntry* CFontCV::GetTexture() {
    if (entry != nullptr) return entry;
    if (ownTexture < 0) return nullptr;
    if (ownTextureEntry == nullptr) {
        const TextureRecord* r = GR_Texture_Get(ownTexture);
        ownTextureEntry = new TexturePageEntry{};
        const int16_t w = r != nullptr ? r->width : 0, h = r != nullptr ? r->height : 0;
        ownTextureEntry->w = ownTextureEntry->crop_width = ownTextureEntry->original_width = w;
        ownTextureEntry->h = ownTextureEntry->crop_height = ownTextureEntry->original_height = h;
        ownTextureEntry->texture = static_cast<int16_t>(ownTexture);
        TPE_Register(ownTextureEntry);
    }
    return ownTextureEntry;
}

// Can be called repeatedly, because the entry and texture id are cleared as they are freed.
// Font_FreeAll relies on this: the destructor calls it a second time.
void CFontCV::FreeTexture() {
    if (ownTextureEntry != nullptr) {
        TPE_Unregister(ownTextureEntry);
        delete ownTextureEntry;
        ownTextureEntry = nullptr;
    }
    if (ownTexture >= 0) {
        if (TextureRecord* r = GR_Texture_Get(ownTexture); r != nullptr && r->gpu != nullptr) {
            // Must come before the texture is freed, so the vertex batch does not keep a pointer
            // to a GPU texture that is gone.
            VertexBatch_ForgetTexture(r->gpu);
        }
        GR_Texture_Free(ownTexture);
    }
    ownTexture = -1;
}

// Packs the glyphs and their kerning pairs into one block, each glyph directly followed by its
// pairs. The glyphs list holds pointers into that block, so the block is sized in full first;
// growing it later would leave them dangling.
void CFontCV::SetGlyphs(const std::vector<FontGlyph>& records, const std::vector<std::vector<FontKerningPair>>& pairs) {
    size_t units = 0;
    // Counted in 2-byte units: 8 for the 16-byte glyph and 2 for each 4-byte pair. A glyph with
    // three pairs takes 14 units, or 28 bytes.
    for (size_t i = 0; i < records.size(); ++i) units += 8 + 2 * (i < pairs.size() ? pairs[i].size() : 0);
    glyphStore.assign(units, 0);
    glyphs.clear();
    size_t at = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        auto* glyph = reinterpret_cast<FontGlyph*>(glyphStore.data() + at);
        *glyph = records[i];
        const size_t count = i < pairs.size() ? pairs[i].size() : 0;
        // The count is taken from the pairs passed in, not from the record, so it matches what is
        // stored behind the glyph.
        glyph->kerningCount = static_cast<int16_t>(count);
        if (count > 0) std::memcpy(glyphStore.data() + at + 8, pairs[i].data(), count * sizeof(FontKerningPair));
        glyphs.push_back(glyph);
        at += 8 + 2 * count;
    }
}

// Binary search, so glyphs must be in ascending code point order; LoadFromChunk rejects other
// orders and LoadFromSprite sorts. Code points are 16 bits wide, so anything above 0xFFFF cannot
// be present.
int CFontCV::GlyphIndex(uint32_t codePoint) const {
    if (codePoint > 0xFFFF || glyphs.empty()) return -1;
    int low = 0, high = static_cast<int>(glyphs.size()) - 1;
    while (low <= high) {
        const int middle = low + (high - low) / 2;
        const uint32_t c = glyphs[static_cast<size_t>(middle)]->codePoint;
        if (c == codePoint) return middle;
        if (codePoint < c) {
            high = middle - 1;
        } else {
            low = middle + 1;
        }
    }
    return -1;
}

// Returns the glyph or the missing-glyph box, and null if the font has neither. It is not const
// because a lookup may load metrics, rasterise into the cache and mark a cell as used, which means
// that measuring text does this too.
FontGlyph* CFontCV::GetGlyph(uint32_t codePoint) {
    int index = GlyphIndex(codePoint);
    if (index < 0) {
        if (codePoint == kMissingGlyph) return nullptr;
        index = GlyphIndex(kMissingGlyph);
        if (index < 0) return nullptr;
    }
    FontGlyph* glyph = glyphs[static_cast<size_t>(index)];
    // Metrics are loaded before the cache step below, so the glyph is filled in by the time it is
    // rasterised.
    if (static_cast<size_t>(index) < metricsPending.size() && metricsPending[static_cast<size_t>(index)] != 0) {
        LoadGlyphMetrics(static_cast<size_t>(index));
    }
    if (freeType && static_cast<size_t>(index) < cacheCells.size()) {
        const int64_t frame = Font_FrameCounter();
        // Both coordinates at -1 mark a glyph with no place in the cache texture.
        if (glyph->x == -1 && glyph->y == -1) {
            cacheCells[static_cast<size_t>(index)] = cache.Rasterise(glyph, frame, antialias != 0);
        }
        // Stamps the frame on each use, not just on rasterising, so the cell's age reflects its
        // last lookup. The cell may be null.
        if (FontGlyphCacheCell* cell = cacheCells[static_cast<size_t>(index)]) cell->lastUsed = frame;
    }
    return glyph;
}

// Looks for the pair whose preceding character is the given one, in the list stored behind the
// glyph. The binary search needs that list in ascending order of preceding.
const FontKerningPair* CFontCV::FindKerning(uint32_t preceding, const FontGlyph* glyph) const {
    if (glyph == nullptr || glyph->kerningCount <= 0) return nullptr;
    const FontKerningPair* pairs = glyph->Pairs();
    const uint16_t key = static_cast<uint16_t>(preceding);
    int low = 0, high = glyph->kerningCount - 1;
    while (low <= high) {
        const int middle = low + (high - low) / 2;
        if (pairs[middle].preceding == key) return &pairs[middle];
        if (key < pairs[middle].preceding) {
            high = middle - 1;
        } else {
            low = middle + 1;
        }
    }
    return nullptr;
}

// The advance in unscaled font units; xScale is left to the caller. A glyph that cannot be found
// counts as 0.
int CFontCV::GetShift(uint32_t codePoint) {
    const FontGlyph* glyph = GetGlyph(codePoint);
    return glyph != nullptr ? glyph->shift : 0;
}

// Cuts the running width to a whole number after each step, so fractions are lost along the way:
// two glyphs of shift 7 at scale 1.5 give 10, then 20, not 21. The gap goes between characters and
// not after the last.
int CFontCV::TextWidth(const uint32_t* text, float gap) {
    if (text == nullptr) return 0;
    int w = 0;
    for (const uint32_t* c = text; *c != 0; ++c) {
        const FontGlyph* glyph = GetGlyph(*c);
        const float shift = glyph != nullptr ? static_cast<float>(glyph->shift) : 0.0f;
        w = static_cast<int>(shift * xScale + static_cast<float>(w));
        if (c[1] != 0) w = static_cast<int>(static_cast<float>(w) + gap);
    }
    return w;
}

// Measures at most count characters, stopping early at the terminating zero. It keeps fractions,
// so its result can differ from TextWidth: the same two glyphs give 21 here.
float CFontCV::TextWidthN(const uint32_t* text, int count, float gap) {
    if (text == nullptr || count <= 0) return 0.0f;
    float w = 0.0f;
    for (int i = 0; i < count && text[i] != 0; ++i) {
        const FontGlyph* glyph = GetGlyph(text[i]);
        if (glyph != nullptr) w += static_cast<float>(glyph->shift) * xScale;
        if (i + 1 < count && text[i + 1] != 0) w += gap;
    }
    return w;
}

void CFontCV::EnableSDF(bool on) {
    if (!freeType) return;
    sdfEnabled = on;
    // Cached images made in the other mode can't be reused, so a change of mode resets the cache;
    // setting the same mode again costs nothing.
    if (cache.sdf != on) {
        cache.sdf = on;
        cache.Reset();
    }
}

void CFontCV::SetSDFSpread(int spread) {
    if (!freeType) return;
    sdfSpread = spread;
    if (cache.spread != spread) {
        cache.spread = spread;
        // The spread affects cached images just in SDF mode. Otherwise the new value is stored for
        // later, and EnableSDF resets the cache when the mode is switched on.
        if (cache.sdf) cache.Reset();
    }
}

// ------------------------------------------------------------------ FONT records

namespace {

// Bounds-checked access to the whole file image, as offsets in the records count from its start.
// The reading methods return false on failure and leave a message in error.
struct RecordReader {
    const uint8_t* image;
    size_t size;
    std::string* error;

    bool Fail(const std::string& what, uint64_t at) {
        // Keeps the first message, so a later failure does not hide the cause. Returning false
        // lets callers write "return in.Fail(...)".
        if (error != nullptr && error->empty()) *error = "FONT: " + what + " at " + std::to_string(at);
        return false;
    }
    // Compares length with the space left instead of adding it to at, which could overflow. With
    // size 12, at 10 and length 4 the test is 4 <= 2, so it fails.
    bool Has(uint64_t at, uint64_t length) const { return at <= size && length <= size - at; }
    bool U32(uint64_t at, uint32_t* out, const char* what) {
        if (!Has(at, 4)) return Fail(std::string(what) + " lies outside the file", at);
        std::memcpy(out, image + at, 4);
        return true;
    }
    bool Text(uint32_t at, std::string* out, const char* what) {
        // Offset 0 stands for no string and gives an empty one.
        if (at == 0) {
            out->clear();
            return true;
        }
        if (at >= size) return Fail(std::string(what) + " lies outside the file", at);
        // The terminator must lie inside the image, otherwise the copy would run past its end.
        const void* end = std::memchr(image + at, 0, size - at);
        if (end == nullptr) return Fail(std::string(what) + " has no end", at);
        out->assign(reinterpret_cast<const char*>(image + at), static_cast<const uint8_t*>(end) - (image + at));
        return true;
    }
};

}  // namespace

// Reads the fixed words, then the glyph list, checking each offset before use. On failure the font
// may be partly filled but valid is not set here, so the caller should discard it.
bool CFontCV::LoadFromChunk(const uint8_t* image, size_t imageSize, uint32_t record, uint8_t version,
                            std::string* error) {
    RecordReader in{image, imageSize, error};
    const bool v17 = version >= 17;
    // The byte offset of the glyph count, which is also the last fixed word: 52 gives 14 words,
    // exactly the size of the array, and 40 gives 11.
    const uint32_t countAt = v17 ? 52 : 40;
    uint32_t words[14] = {};
    for (uint32_t i = 0; i <= countAt / 4; ++i) {
        if (!in.U32(uint64_t(record) + i * 4, &words[i], "font record")) return false;
    }
    std::string faceName;
    if (!in.Text(words[1], &faceName, "font face name")) return false;
    name = faceName;
    if (v17) {
        float s;
        std::memcpy(&s, &words[2], 4);
        // The newer layout stores the size as a float whose sign is dropped, so -12.0 becomes 12;
        // the older one stores an integer.
        size = std::fabs(s);
    } else {
        size = static_cast<float>(static_cast<int32_t>(words[2]));
    }
    bold = words[3] != 0;
    italic = words[4] != 0;
    first = static_cast<int32_t>(words[5] & 0xFFFF);
    // Word 5 is packed: first character in the low 16 bits, then charset, then antialias plus one.
    // 0x04010020 gives first 32, charset 1 and antialias 3. A zero byte leaves the field's present
    // value alone.
    if (((words[5] >> 16) & 0xFF) != 0) charset = static_cast<int32_t>((words[5] >> 16) & 0xFF);
    if ((words[5] >> 24) != 0) antialias = static_cast<int32_t>(words[5] >> 24) - 1;
    last = static_cast<int32_t>(words[6]);
    if (words[7] != 0) {
        if (words[7] % 2 != 0 || !in.Has(words[7], sizeof(TexturePageEntry))) {
            return in.Fail("font page entry lies outside the file", words[7]);
        }
        // The font points straight into the image instead of copying the entry, so the image must
        // outlive the font. ownsEntry stays unset, which keeps Clear from deleting it. The
        // even-offset check above serves the entry's 16-bit fields.
        entry = reinterpret_cast<TexturePageEntry*>(const_cast<uint8_t*>(image) + words[7]);
        textureWidth = entry->w;
        textureHeight = entry->h;
    }
    std::memcpy(&xScale, &words[8], 4);
    std::memcpy(&yScale, &words[9], 4);
    if (v17) {
        ascenderOffset = static_cast<int32_t>(words[10]);
        ascender = static_cast<int32_t>(words[11]);
        sdfSpread = static_cast<int32_t>(words[12]);
        sdfEnabled = sdfSpread > 0;
    }
    const uint32_t count = words[countAt / 4];
    const uint64_t listAt = uint64_t(record) + countAt + 4;
    // Checked in 64 bits before the reserve below, so a damaged count can't ask for more glyphs
    // than the file has room to list.
    if (!in.Has(listAt, uint64_t(count) * 4)) return in.Fail("font glyph list lies outside the file", listAt);

    std::vector<FontGlyph> records;
    std::vector<std::vector<FontKerningPair>> pairs;
    records.reserve(count);
    lineHeight = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t at;
        std::memcpy(&at, image + listAt + uint64_t(i) * 4, 4);
        if (!in.Has(at, sizeof(FontGlyph))) return in.Fail("font glyph lies outside the file", at);
        FontGlyph glyph;
        std::memcpy(&glyph, image + at, sizeof glyph);
        // The pairs start right after the 16-byte glyph, 4 bytes each. A negative count is refused
        // first, since it would turn into a huge unsigned length.
        if (glyph.kerningCount < 0 || !in.Has(uint64_t(at) + 16, uint64_t(glyph.kerningCount) * 4)) {
            return in.Fail("font glyph's kerning pairs lie outside the file", at);
        }
        // Duplicates are refused too, because GlyphIndex needs strictly rising code points.
        if (!records.empty() && glyph.codePoint <= records.back().codePoint) {
            return in.Fail("font glyphs are not in ascending order", at);
        }
        std::vector<FontKerningPair> own(static_cast<size_t>(glyph.kerningCount));
        if (!own.empty()) std::memcpy(own.data(), image + at + 16, own.size() * sizeof(FontKerningPair));
        lineHeight = std::max<int32_t>(lineHeight, glyph.h);
        records.push_back(glyph);
        pairs.push_back(std::move(own));
    }
    SetGlyphs(records, pairs);
    valid = true;
    return true;
}

// ------------------------------------------------------------------ sprite fonts

void CFontCV::LoadFromSprite(int32_t spriteIndex, const char* characterMap, bool proportional, int32_t separation) {
    FontSpriteInfo info;
    if (g_sprites.describe == nullptr || !g_sprites.describe(spriteIndex, &info)) return;
    if (info.name != nullptr) name = info.name;
    if (!info.hasEntries) return;
    sprite = spriteIndex;

    std::vector<uint16_t> codes;
    bool hasSpace = false;
    const char* cursor = characterMap != nullptr ? characterMap : "";
    const int32_t length = UTF8_Length(cursor);
    for (int32_t i = 0; i < length; ++i) {
        const uint16_t c = static_cast<uint16_t>(UTF8_GetChar(&cursor));
        hasSpace = hasSpace || c == 32;
        codes.push_back(c);
    }
    const int32_t n = std::min<int32_t>(info.frameCount, static_cast<int32_t>(codes.size()));
    // A map without a space gets one extra record for it at index n, after the mapped characters.
    const int32_t count = hasSpace ? n : n + 1;
    std::vector<FontGlyph> records(static_cast<size_t>(count));
    lineHeight = 0;
    int16_t widest = -999;
    for (int32_t j = 0; j < count; ++j) {
        FontGlyph& g = records[static_cast<size_t>(j)];
        g = FontGlyph{};
        g.codePoint = j < n ? codes[static_cast<size_t>(j)] : 32;
        // In sprite fonts w holds the frame number, not a width, so the frame is still known after
        // the sort below.
        g.w = static_cast<int16_t>(j);
        g.h = static_cast<int16_t>(info.height);
        float left = 0.0f, right = static_cast<float>(info.width);
        if (j < info.frameCount && proportional && g_sprites.frameExtent != nullptr) {
            g_sprites.frameExtent(spriteIndex, j, &left, &right);
        }
        // With extents 3 to 11 and separation 2 the shift is 10 and the offset -3. Without
        // proportional spacing the whole sprite width is used and the offset is 0.
        g.shift = static_cast<int16_t>(right - left + static_cast<float>(separation));
        g.offset = static_cast<int16_t>(-left);
        lineHeight = std::max<int32_t>(lineHeight, g.h);
        if (g.codePoint != 32) widest = std::max(widest, g.shift);
    }
    // The added space becomes as wide as the widest character. This has to happen before the sort,
    // while the space is still at index n.
    if (!hasSpace) records[static_cast<size_t>(n)].shift = widest;
    // Puts the records into the order GlyphIndex needs; characters repeated in the map keep their
    // relative order.
    std::stable_sort(records.begin(), records.end(), FontGlyph_Compare);
    SetGlyphs(records, {});
    first = records.empty() ? 0 : records.front().codePoint;
    last = first + count;
    valid = true;
}

// ------------------------------------------------------------------ the built-in font

CFontCV* GR_Text_CreateBuiltinFont() {
    if (g_builtin != nullptr) return g_builtin;
    const BuiltinFontData& data = Font_BuiltinData();
    auto* font = new CFontCV();
    font->name = data.faceName;
    font->size = static_cast<float>(data.size);
    font->bold = data.bold;
    font->first = data.first;
    font->last = data.last;
    font->charset = 1;
    font->antialias = 3;
    const int texture = GR_Texture_CreateFromData(data.width, data.height, data.png, static_cast<int>(data.pngSize));
    if (texture >= 0) {
        font->ownTexture = texture;
        auto* entry = new TexturePageEntry{};
        entry->w = entry->crop_width = entry->original_width = static_cast<int16_t>(data.width);
        entry->h = entry->crop_height = entry->original_height = static_cast<int16_t>(data.height);
        entry->texture = static_cast<int16_t>(texture);
        TPE_Register(entry);
        font->entry = entry;
        // Marks the entry as this font's own, so Clear unregisters and deletes it along with the
        // texture.
        font->ownsEntry = true;
        font->textureWidth = data.width;
        font->textureHeight = data.height;
    }
    std::vector<FontGlyph> records;
    for (int32_t i = 0; i < data.glyphCount; ++i) {
        const BuiltinFontGlyph& b = data.glyphs[i];
        records.push_back(FontGlyph{b.codePoint, b.x, b.y, b.w, b.h, b.shift, b.offset, 0});
        font->lineHeight = std::max<int32_t>(font->lineHeight, b.h);
    }
    font->SetGlyphs(records, {});
    font->valid = true;
    g_builtin = font;
    return font;
}

CFontCV* Font_Builtin() {
    return g_builtin;
}

// Clearing the pointer lets GR_Text_CreateBuiltinFont build the font anew.
void Font_DeleteBuiltin() {
    delete g_builtin;
    g_builtin = nullptr;
}

// ------------------------------------------------------------------ the table

void Font_SetSpriteServices(const FontSpriteServices& services) {
    g_sprites = services;
}
const FontSpriteServices& Font_SpriteServices() {
    return g_sprites;
}

void Font_SetBytecodeVersion(uint8_t bytecodeVersion) {
    g_bytecodeVersion = bytecodeVersion;
}

// The vertex batch's frame number, used to date glyph cache cells.
int64_t Font_FrameCounter() {
    return static_cast<int64_t>(VertexBatch_State().frame);
}

void Font_Init() {
    EmptyTable();
    Font_InitLibrary();
}

// Replaces the whole table. The payload is a count followed by that many offsets into the image.
// The first bad font stops the load with a console message, and those read before it stay in the
// table.
bool Font_Load(const uint8_t* payload, uint32_t size, const uint8_t* image, size_t imageSize) {
    EmptyTable();
    uint32_t count = 0;
    if (size < 4) {
        ErrorConsole().Output("FONT: chunk of %u bytes holds no count\n", size);
        return false;
    }
    std::memcpy(&count, payload, 4);
    // The product is taken in 64 bits so a large count cannot wrap. A chunk of 12 bytes has room
    // for two offsets.
    if (uint64_t(count) * 4 > size - 4) {
        ErrorConsole().Output("FONT: %u fonts do not fit in a chunk of %u bytes\n", count, size);
        return false;
    }
    g_table.fonts.assign(count, nullptr);
    g_table.names.assign(count, nullptr);
    g_table.length = static_cast<int32_t>(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t at;
        std::memcpy(&at, payload + 4 + i * 4, 4);
        // An offset of 0 leaves the slot empty but still counted, so the fonts after it keep their
        // indices.
        if (at == 0) continue;
        auto* font = new CFontCV();
        std::string error, assetName;
        RecordReader in{image, imageSize, &error};
        uint32_t nameAt = 0;
        // The record's first word is the asset name kept in the table; LoadFromChunk reads the
        // face name from the second.
        if (!in.U32(at, &nameAt, "font record") || !in.Text(nameAt, &assetName, "font name") ||
            !font->LoadFromChunk(image, imageSize, at, g_bytecodeVersion, &error)) {
            ErrorConsole().Output("%s (font %u)\n", error.c_str(), i);
            delete font;
            return false;
        }
        g_table.fonts[i] = font;
        g_table.names[i] = new std::string(assetName);
    }
    return true;
}

void Font_FinishLoad() {
    Font_InitSDFShader();
}

// Frees the textures, then the fonts, and leaves an empty table with a fresh library. The built-in
// font is not in the table and has its own deletion call.
void Font_FreeAll() {
    for (int32_t i = 0; i < g_table.length; ++i) {
        if (CFontCV* font = g_table.fonts[static_cast<size_t>(i)]) font->FreeTexture();
    }
    // The faces close before the library they belong to is made anew.
    EmptyTable();
    Font_InitLibrary();
}

// Gives null both for an index outside the table and for a slot that is empty or deleted; the
// table keeps ownership.
CFontCV* Font_Get(int32_t index) {
    return InTable(index) ? g_table.fonts[static_cast<size_t>(index)] : nullptr;
}

// Counts slots, not live fonts, so a loop up to this number must expect Font_Get to return null.
int32_t Font_Count() {
    return g_table.length;
}

bool Font_Exists(int32_t index) {
    return Font_Get(index) != nullptr;
}

// The returned text belongs to the table and lasts until the font is deleted or the table is
// emptied.
const char* Font_GetName(int32_t index) {
    if (!InTable(index) || g_table.fonts[static_cast<size_t>(index)] == nullptr) return "<undefined>";
    const std::string* name = g_table.names[static_cast<size_t>(index)];
    return name != nullptr ? name->c_str() : "<undefined>";
}

// Compares asset names exactly, including case, and returns the lowest matching index, or -1.
int32_t Font_Find(const char* name) {
    if (name == nullptr) return -1;
    for (int32_t i = 0; i < g_table.length; ++i) {
        const std::string* n = g_table.names[static_cast<size_t>(i)];
        if (g_table.fonts[static_cast<size_t>(i)] != nullptr && n != nullptr && *n == name) return i;
    }
    return -1;
}

// On failure out is left untouched. The face name is borrowed from the font, so it must not be
// used after the font is gone.
bool Font_GetFaceInfo(int32_t index, FontFaceInfo* out) {
    const CFontCV* font = Font_Get(index);
    if (font == nullptr) return false;
    out->faceName = font->name.c_str();
    out->size = font->size;
    out->bold = font->bold;
    out->italic = font->italic;
    out->first = font->first;
    out->last = font->last;
    return true;
}

int32_t Font_AddFile(const char* fileName, float size, bool bold, bool italic, int32_t first, int32_t last) {
    auto font = std::make_unique<CFontCV>();
    font->name = fileName != nullptr ? fileName : "";
    font->size = size;
    font->bold = bold;
    font->italic = italic;
    // The range is narrowed to 0 to 255, whatever the caller asks for.
    font->first = std::max(first, 0);
    font->last = std::min(last, 255);
    font->charset = 0;
    font->antialias = g_addAntialias ? 3 : 0;
    // Comes after the fields are filled in, since the loader is given nothing but the font object
    // itself.
    font->LoadFreeType();
    return AddFont(std::move(font));
}

int32_t Font_AddSpriteExt(int32_t sprite, const char* characterMap, bool proportional, int32_t separation) {
    auto font = std::make_unique<CFontCV>();
    font->LoadFromSprite(sprite, characterMap, proportional, separation);
    return AddFont(std::move(font));
}

int32_t Font_AddSprite(int32_t sprite, int32_t first, bool proportional, int32_t separation) {
    // The temporary map string lives until the whole call has finished, so passing its c_str() is
    // fine.
    return Font_AddSpriteExt(sprite, FrameMap(sprite, first).c_str(), proportional, separation);
}

// Builds the new font separately and swaps it in through ReplaceSlot. The index needs to be inside
// the table, but its slot may be empty.
bool Font_ReplaceSpriteExt(int32_t index, int32_t sprite, const char* characterMap, bool proportional,
                           int32_t separation) {
    if (!InTable(index)) return false;
    auto font = std::make_unique<CFontCV>();
    font->LoadFromSprite(sprite, characterMap, proportional, separation);
    return ReplaceSlot(index, std::move(font));
}

bool Font_ReplaceSprite(int32_t index, int32_t sprite, int32_t first, bool proportional, int32_t separation) {
    if (!InTable(index)) return false;
    return Font_ReplaceSpriteExt(index, sprite, FrameMap(sprite, first).c_str(), proportional, separation);
}

// Empties the slot without closing the gap, so other fonts keep their indices and the length stays
// the same.
bool Font_Delete(int32_t index) {
    if (!Font_Exists(index)) return false;
    delete g_table.fonts[static_cast<size_t>(index)];
    g_table.fonts[static_cast<size_t>(index)] = nullptr;
    delete g_table.names[static_cast<size_t>(index)];
    g_table.names[static_cast<size_t>(index)] = nullptr;
    return true;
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

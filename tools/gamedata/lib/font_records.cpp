/*
 * Renders font faces into glyph pages with FreeType and writes the FONT chunk. RenderFont turns
 * each character into a coverage bitmap, packs the bitmaps onto one page and fills a record that
 * still lacks its page entry. WriteSpritesAndFonts passes the font and background pages to the
 * sprite writer, gets entry labels back, puts them into copies of the records and then has the
 * chunks written. Page order is what ties labels to records, so both passes must visit fonts first
 * and backgrounds second.
 */
#include "font_records.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H

#include <algorithm>
#include <cmath>

namespace gamedata {

namespace {

// FreeType measures in 64ths of a pixel, and this rounds towards positive infinity: 64 gives 1, 65
// gives 2 and -65 gives -1.
int RoundUp(FT_Pos value) {
    return static_cast<int>((value + 63) >> 6);
}

// Owns the FreeType instance. A failed start leaves the handle null, which RenderFont has to test
// before using it.
struct Library {
    FT_Library handle = nullptr;
    Library() {
        if (FT_Init_FreeType(&handle) != 0) handle = nullptr;
    }
    ~Library() {
        if (handle != nullptr) FT_Done_FreeType(handle);
    }
};

struct Face {
    FT_Face handle = nullptr;
    ~Face() {
        if (handle != nullptr) FT_Done_Face(handle);
    }
};

// One character between rasterising and packing. top is the number of empty rows between the
// ascender line and the bitmap, and alpha is stored without row padding, whatever the pitch of the
// source bitmap.
struct Rendered {
    FontGlyphRecord glyph;
    int top = 0;
    int width = 0, rows = 0;
    std::vector<uint8_t> alpha;  // width x rows
};

}  // namespace

void WriteFonts(GameDataBuilder& builder, const std::vector<std::optional<FontRecord>>& fonts, bool legacyLayout) {
    ChunkWriter& w = builder.Chunk("FONT");
    w.U32(static_cast<uint32_t>(fonts.size()));
    std::vector<Label> records;
    for (const auto& f : fonts) {
        // An empty slot gets an invalid label, which RefOrNull writes as 0. It still takes a place
        // in the table, so the indices of later fonts do not shift.
        records.push_back(f ? w.NewLabel() : Label());
        w.RefOrNull(records.back());
    }
    for (size_t i = 0; i < fonts.size(); ++i) {
        if (!fonts[i]) continue;
        const FontRecord& f = *fonts[i];
        w.Align4();
        w.Place(records[i]);
        w.String(f.name);
        w.String(f.faceName);
        if (legacyLayout) {
            // The fraction is dropped in this layout, so a size of 12.5 is stored as 12.
            w.I32(static_cast<int32_t>(f.size));
        } else {
            w.F32(f.size);
        }
        w.U32(f.bold ? 1 : 0);
        w.U32(f.italic ? 1 : 0);
        // Three values share one word: the first character in the low 16 bits, the charset in the
        // next 8 and the antialias level plus one in the top 8. The default record (32, 0, 1)
        // gives 0x02000020.
        w.U32((f.first & 0xFFFF) | ((f.charset & 0xFF) << 16) | (static_cast<uint32_t>(f.antialias + 1) << 24));
        w.U32(f.last);
        w.RefOrNull(f.entry);
        w.F32(f.xScale);
        w.F32(f.yScale);
        if (!legacyLayout) {
            w.I32(f.ascenderOffset);
            w.I32(f.ascender);
            w.I32(f.sdfSpread);
        }
        w.U32(static_cast<uint32_t>(f.glyphs.size()));
        std::vector<Label> glyphs;
        for (size_t g = 0; g < f.glyphs.size(); ++g) {
            glyphs.push_back(w.NewLabel());
            w.Ref(glyphs.back());
        }
        for (size_t g = 0; g < f.glyphs.size(); ++g) {
            const FontGlyphRecord& r = f.glyphs[g];
            w.Align4();
            w.Place(glyphs[g]);
            w.U16(r.codePoint);
            // Negative values, such as an offset of -1, keep their two's complement bits and are
            // stored as 0xFFFF.
            for (int16_t v : {r.x, r.y, r.w, r.h, r.shift, r.offset}) w.U16(static_cast<uint16_t>(v));
            w.U16(static_cast<uint16_t>(r.kerning.size()));
            for (const auto& [preceding, amount] : r.kerning) {
                w.U16(preceding);
                w.U16(static_cast<uint16_t>(amount));
            }
        }
    }
}

bool RenderFont(const FontSource& source, RenderedFont* out, std::string* error) {
    // The library is declared before the face so that the face is destroyed first; closing
    // FreeType also frees its faces, and releasing one afterwards would touch freed memory.
    Library library;
    Face face;
    auto fail = [&](const std::string& what) {
        if (error != nullptr) *error = "font " + source.name + ": " + what;
        return false;
    };
    if (library.handle == nullptr) return fail("FreeType could not start");
    // FreeType reads from these bytes for as long as the face is open and does not copy them, so
    // source must outlive the face.
    if (FT_New_Memory_Face(library.handle, source.faceBytes.data(), static_cast<FT_Long>(source.faceBytes.size()), 0,
                           &face.handle) != 0) {
        return fail("the face cannot be opened");
    }
    // The size is passed in 64ths of a point. At 96 dots per inch, 12 points become 768 units and
    // 16 pixels.
    if (FT_Set_Char_Size(face.handle, 0, static_cast<FT_F26Dot6>(source.size * 64.0f), 96, 96) != 0) {
        return fail("the face cannot be set to size " + std::to_string(source.size));
    }
    if (FT_Select_Charmap(face.handle, FT_ENCODING_UNICODE) != 0) return fail("the face has no Unicode map");
    if (source.sdfSpread > 0) {
        // The "bsdf" module makes distance fields from bitmaps, which is why the glyphs below are
        // rendered normally first and converted after. The spread must be set before that
        // conversion.
        FT_Int spread = source.sdfSpread;
        if (FT_Property_Set(library.handle, "bsdf", "spread", &spread) != 0) return fail("the spread is refused");
    }
    const FT_Pos ascender = face.handle->size->metrics.ascender;

    std::vector<Rendered> rendered;
    std::vector<std::pair<uint32_t, FT_UInt>> present;
    // Code points are stored in 16 bits, so the range is cut at 0xFFFF whatever last says.
    for (uint32_t c = source.first; c <= source.last && c <= 0xFFFF; ++c) {
        const FT_UInt index = FT_Get_Char_Index(face.handle, c);
        // Index 0 means the face has no such character. Space is kept regardless, so the font has
        // an entry for it.
        if (index != 0 || c == 32) present.emplace_back(c, index);
    }
    for (const auto& [code, index] : present) {
        Rendered r;
        r.glyph.codePoint = static_cast<uint16_t>(code);
        if (FT_Load_Glyph(face.handle, index, FT_LOAD_DEFAULT) == 0 &&
            FT_Render_Glyph(face.handle->glyph, source.antialias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) == 0) {
            if (source.sdfSpread > 0) FT_Render_Glyph(face.handle->glyph, FT_RENDER_MODE_SDF);
            const FT_GlyphSlot slot = face.handle->glyph;
            const FT_Bitmap& bitmap = slot->bitmap;
            // With the ascender at 960 units and the glyph's top at 704, the difference of 256
            // gives 4 empty rows. A glyph that rises above the ascender gets 0.
            r.top = std::max(0, RoundUp(ascender - slot->metrics.horiBearingY));
            r.width = static_cast<int>(bitmap.width);
            r.rows = static_cast<int>(bitmap.rows);
            r.alpha.assign(static_cast<size_t>(r.width) * static_cast<size_t>(r.rows), 0);
            for (int y = 0; y < r.rows; ++y) {
                const uint8_t* row = bitmap.buffer + static_cast<int64_t>(y) * bitmap.pitch;
                for (int x = 0; x < r.width; ++x) {
                    // Monochrome bitmaps pack eight pixels to a byte, highest bit first: x = 10
                    // tests mask 0x20 in byte 1.
                    const uint8_t a = bitmap.pixel_mode == FT_PIXEL_MODE_MONO
                                          ? ((row[x >> 3] & (0x80 >> (x & 7))) != 0 ? 255 : 0)
                                          : row[x];
                    r.alpha[static_cast<size_t>(y) * static_cast<size_t>(r.width) + static_cast<size_t>(x)] = a;
                }
            }
            r.glyph.w = static_cast<int16_t>(r.width);
            // The rectangle starts at the ascender line, so 4 empty rows and 11 bitmap rows make a
            // height of 15. A glyph without pixels gets 0 and takes no room on the page.
            r.glyph.h = static_cast<int16_t>(r.width > 0 ? r.top + r.rows : 0);
            r.glyph.shift = static_cast<int16_t>(RoundUp(slot->metrics.horiAdvance));
            r.glyph.offset = static_cast<int16_t>(RoundUp(slot->metrics.horiBearingX));
        }
        if (FT_HAS_KERNING(face.handle)) {
            // Each character is paired with all present ones, so 96 characters cost 9216 lookups.
            // The list is in ascending order, and the stored pairs inherit that order.
            for (const auto& [before, beforeIndex] : present) {
                FT_Vector delta{};
                if (FT_Get_Kerning(face.handle, beforeIndex, index, FT_KERNING_DEFAULT, &delta) == 0 && delta.x != 0) {
                    r.glyph.kerning.emplace_back(static_cast<uint16_t>(before), static_cast<int16_t>(RoundUp(delta.x)));
                }
            }
        }
        rendered.push_back(std::move(r));
    }

    // Shelves: every glyph rectangle (its top rows included) two pixels from the next, since drawing
    // samples one texel beyond each edge.
    constexpr int kGap = 2;
    const int pageWidth = std::max(source.pageWidth, 16);
    int x = kGap, y = kGap, shelf = 0;
    for (Rendered& r : rendered) {
        const int w = r.glyph.w, h = r.glyph.h;
        if (w <= 0 || h <= 0) continue;
        // On a page 256 wide, a glyph 15 wide at x = 240 would need 257 with its gap, so it opens
        // a new shelf below the tallest glyph of the current one.
        if (x + w + kGap > pageWidth) {
            x = kGap;
            y += shelf + kGap;
            shelf = 0;
        }
        r.glyph.x = static_cast<int16_t>(x);
        r.glyph.y = static_cast<int16_t>(y);
        x += w + kGap;
        shelf = std::max(shelf, h);
    }
    const int pageHeight = std::max(y + shelf + kGap, 4);
    // The background is white with zero alpha, so samples taken between a glyph and its gap change
    // only in alpha, not in colour.
    out->page = Image::Filled(pageWidth, pageHeight, 0x00FFFFFFu);
    for (const Rendered& r : rendered) {
        if (r.glyph.w <= 0 || r.glyph.h <= 0) continue;
        for (int row = 0; row < r.rows; ++row) {
            for (int column = 0; column < r.width; ++column) {
                const uint8_t a = r.alpha[static_cast<size_t>(row) * static_cast<size_t>(r.width) + static_cast<size_t>(column)];
                out->page.Set(r.glyph.x + column, r.glyph.y + r.top + row, 0x00FFFFFFu | (uint32_t(a) << 24));
            }
        }
    }

    FontRecord& record = out->record;
    record = FontRecord{};
    record.name = source.name;
    record.faceName = source.faceName;
    record.size = source.size;
    record.bold = source.bold;
    record.italic = source.italic;
    record.first = source.first;
    record.last = source.last;
    record.antialias = source.antialias ? 1 : 0;
    record.sdfSpread = source.sdfSpread;
    record.ascender = RoundUp(ascender);
    // The glyphs are copied only now because packing has just set their page positions.
    for (const Rendered& r : rendered) record.glyphs.push_back(r.glyph);
    return true;
}

void WriteSpritesAndFonts(GameDataBuilder& builder, std::vector<SpriteSource> sprites,
                          const std::vector<std::optional<RenderedFont>>& fonts, TextureEncoding encoding,
                          int pageSize, const std::vector<std::optional<BackgroundSource>>& backgrounds) {
    std::vector<Image> pages;
    for (const auto& f : fonts) {
        if (f) pages.push_back(f->page);
    }
    for (const auto& b : backgrounds) {
        if (b) pages.push_back(b->image);
    }
    std::vector<Label> entries;
    WriteSpritesWithFrames(builder, std::move(sprites), encoding, pageSize, pages, &entries);
    size_t next = 0;
    std::vector<std::optional<FontRecord>> records;
    for (const auto& f : fonts) {
        if (!f) {
            records.emplace_back();
            continue;
        }
        FontRecord r = f->record;
        // Empty slots use up no entry. With fonts A, none, B and one background, A and B take
        // entries 0 and 1 and the background takes 2.
        r.entry = entries[next++];
        records.push_back(std::move(r));
    }
    WriteFonts(builder, records);
    // An empty list writes no BGND chunk, while a list made only of empty slots still does.
    if (backgrounds.empty()) return;
    std::vector<std::optional<BackgroundRecord>> grounds;
    for (const auto& b : backgrounds) {
        if (!b) {
            grounds.emplace_back();
            continue;
        }
        BackgroundRecord r = b->record;
        r.entry = entries[next++];
        grounds.push_back(std::move(r));
    }
    WriteBackgrounds(builder, grounds);
}

}  // namespace gamedata

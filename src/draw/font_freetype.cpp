/*
 * Turns font files into glyph tables and cached texture pixels through FreeType. Loading finds the
 * file's bytes, opens a face over them, builds sorted glyph records with kerning and creates a
 * cache texture; metrics follow when a glyph is looked up, and pixels when it is rasterised into a
 * cell. The FreeType library, its spread and the distance-field shader are shared by all fonts, so
 * Font_BeginSDF adapts them to the font being drawn, while Font_EndSDF undoes the shader and
 * samplers but leaves the spread. The system fonts folder is the last place searched for a file.
 */
#include "draw/font_freetype.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_MODULE_H

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/base/console.h"
#include "core/base/memory_manager.h"
#include "core/runtime/script_error.h"
#include "draw/draw_variables.h"
#include "draw/font.h"
#include "files/load_save.h"
#include "gfx/gfx_services.h"
#include "gfx/render_state.h"
#include "gfx/shaders.h"
#include "gfx/texture_groups.h"
#include "gfx/texture_table.h"
#include "gfx/vertex_batch.h"

namespace {

FT_Library g_library = nullptr;
// Mirrors the spread held by the library's "bsdf" module, so that Font_BeginSDF calls
// FT_Property_Set only when a font needs a different value.
int g_librarySpread = 8;
ShaderRecord* g_sdfShader = nullptr;
// True only between a Font_BeginSDF that really switched the shader and its Font_EndSDF;
// g_savedSampler holds meaningful values only during that time.
bool g_sdfActive = false;
bool g_sdfBuiltinTried = false;  // the engine's own shader was added (or could not be)
uint32_t g_savedSampler[2] = {};
std::string g_systemFolder = "/usr/share/fonts";

// White with zero alpha. Glyph pixels are the same white with other alphas, so blending
// neighbouring texels at a glyph's edge changes the alpha and never darkens the colour.
constexpr uint32_t kEmptyPixel = 0x00FFFFFFu;

// A 26.6 value rounded up to whole pixels.
int RoundUp(FT_Pos value) {
    // Adding 63 before the shift rounds towards positive infinity: 65 gives 128 >> 6 = 2, 64 stays
    // 1, and -70 gives -7 >> 6 = -1.
    return static_cast<int>((value + 63) >> 6);
}

// A bare file name: no folder separators and no parent steps.
bool BareName(const char* name) {
    if (name == nullptr || *name == 0) return false;
    if (std::strchr(name, '/') != nullptr || std::strchr(name, '\\') != nullptr) return false;
    // Two dots anywhere refuse the name, so "my..font" fails as well as "..".
    return std::strcmp(name, ".") != 0 && std::strstr(name, "..") == nullptr;
}

// The first file of that exact name in the folder or its subfolders; empty when none.
std::string FindInFolder(const std::string& fileName) {
    // Errors go into ec instead of being thrown, and one ends the search with an empty result. The
    // library leaves the iteration order unspecified, so which of two files with the same name is
    // found can differ between systems.
    std::error_code ec;
    const auto options = std::filesystem::directory_options::skip_permission_denied;
    for (std::filesystem::recursive_directory_iterator it(g_systemFolder, options, ec), end; !ec && it != end;
         it.increment(ec)) {
        if (it->path().filename() == fileName && it->is_regular_file(ec)) return it->path().string();
    }
    return {};
}

// Tries the name as given, then with ".ttf" added: "Sans" looks for a file "Sans" first and
// "Sans.ttf" second. Nothing is remembered, so each call walks the folder tree again.
std::string SystemFontPath(const char* name) {
    if (!BareName(name)) return {};
    std::string path = FindInFolder(name);
    if (path.empty()) path = FindInFolder(std::string(name) + ".ttf");
    return path;
}

// Moves a block read by the files layer into bytes; false for none.
template <typename ReadFn>
bool TakeBlock(ReadFn read, std::vector<uint8_t>* bytes) {
    // The block belongs to this function once read returns it, so read must hand over memory that
    // MemoryManager_Deallocate can free. The bytes are copied before the release, and a null block
    // leaves the caller's vector untouched.
    size_t size = 0;
    uint8_t* block = read(&size);
    if (block == nullptr) return false;
    bytes->assign(block, block + size);
    MemoryManager_Deallocate(block);
    return true;
}

// The font file named by the font: save area, then the game's files, then the system fonts folder.
bool FindFontFile(const char* name, std::vector<uint8_t>* bytes) {
    // A file that exists but cannot be read does not end the search; the next place is tried. The
    // message appears only when all three have failed.
    if (LoadSave_SaveFileExists(name) &&
        TakeBlock([&](size_t* size) { return LoadSave_ReadSaveFile(name, size); }, bytes)) {
        return true;
    }
    if (File_Exists(name) && TakeBlock([&](size_t* size) { return LoadSave_ReadBundleFile(name, size); }, bytes)) {
        return true;
    }
    if (Font_SystemFontExists(name) && Font_LoadSystemFontFile(name, bytes)) return true;
    DebugConsole().Output("FreeType :: unable to find font file %s\n", name);
    return false;
}

// Null when the texture, its GPU record or its pixel copy is missing. Callers fetch the pointer
// anew for each operation and must check it.
uint8_t* CachePixels(const FontGlyphCache& cache) {
    TextureRecord* r = GR_Texture_Get(cache.texture);
    return r != nullptr && r->gpu != nullptr ? r->gpu->pixels : nullptr;
}

}  // namespace

// ------------------------------------------------------------------ library

void Font_InitLibrary() {
    // Safe to call again for a restart, but FT_Done_FreeType also destroys the faces opened from
    // the old library.
    if (g_library != nullptr) FT_Done_FreeType(g_library);
    g_library = nullptr;
    const FT_Error error = FT_Init_FreeType(&g_library);
    if (error != 0) {
        g_library = nullptr;
        DebugConsole().Output("Error while initialising FreeType %d\n", error);
        return;
    }
    FT_Int spread = 0;
    const FT_Error got = FT_Property_Get(g_library, "bsdf", "spread", &spread);
    // When the property cannot be read, g_librarySpread keeps its earlier value, which is 8 at
    // start.
    if (got != 0) {
        DebugConsole().Output("Couldn't get SDF spread value from FreeType %d\n", got);
    } else {
        g_librarySpread = spread;
    }
}

int Font_LibrarySpread() {
    return g_librarySpread;
}

namespace {

// The engine's own distance-field shader, for data files that bring none: the glyph's alpha is its
// distance from the outline (one half on it), turned into coverage over about a pixel's width.
constexpr const char kSdfShaderName[] = "__qp_sdf_shader";
constexpr const char kSdfVertex[] = R"(#version 330 core
layout(std140) uniform vs_cb0_Globals {
    mat4 cv_Matrices[5];
} vs_globals;
in vec3 POSITION0;
in vec4 COLOR0;
in vec2 TEXCOORD0;
out vec4 v_colour;
out vec2 v_uv;
void main() {
    gl_Position = vs_globals.cv_Matrices[4] * vec4(POSITION0, 1.0);
    v_colour = COLOR0;
    v_uv = TEXCOORD0;
}
)";
// The 0.004 floor keeps the two smoothstep edges apart where the distance is flat. With a change
// of 0.04 per pixel, edge is 0.03, so coverage rises from 0 at distance 0.47 to 1 at 0.53.
constexpr const char kSdfPixel[] = R"(#version 330 core
in vec4 v_colour;
in vec2 v_uv;
uniform sampler2D ps_t0_cv_BaseTexture;
out vec4 colour;
void main() {
    float distance = texture(ps_t0_cv_BaseTexture, v_uv).a;
    float edge = max(fwidth(distance), 0.004) * 0.75;
    colour = vec4(v_colour.rgb, v_colour.a * smoothstep(0.5 - edge, 0.5 + edge, distance));
}
)";

int AddBuiltinSdfShader() {
    ShaderStageDesc vertex;
    // 320 bytes are the five 4x4 float matrices of the vertex shader's block, 64 bytes each. These
    // descriptions must match the names and sizes in the shader text above.
    vertex.buffers.push_back({"vs_cb0_Globals", 0, 320});
    vertex.variables.push_back({"cv_Matrices", 0, 0, 320, 5, 4, 4, 5});
    vertex.inputs = {{"POSITION", 0}, {"COLOR", 0}, {"TEXCOORD", 0}};
    vertex.bytecode = kSdfVertex;
    ShaderStageDesc pixel;
    pixel.samplers.push_back({"cv_BaseTexture", 0});
    pixel.bytecode = kSdfPixel;
    return Shader_AddBuiltin(kSdfShaderName, vertex, pixel);
}

}  // namespace

void Font_InitSDFShader() {
    // Looks the shader up afresh and clears both flags, so that after a new set of shaders
    // Font_BeginSDF may add the built-in one again if the lookup finds none.
    const int index = Shader_Find(kSdfShaderName);
    g_sdfShader = index >= 0 ? Shader_Get(index) : nullptr;
    g_sdfBuiltinTried = false;
    g_sdfActive = false;
}

void Font_CloseFace(CFontCV& font) {
    // Clearing the pointer makes a second call harmless, and makes LoadGlyphMetrics and Rasterise
    // give up early instead of using a closed face.
    if (font.cache.face != nullptr) FT_Done_Face(font.cache.face);
    font.cache.face = nullptr;
}

void Font_BeginSDF(const CFontCV& font) {
    // The spread is a property of the whole library, not of a face, so it has to follow the font
    // being drawn. On failure g_librarySpread is left alone and the next call tries again.
    if (font.freeType && font.sdfSpread != g_librarySpread && g_library != nullptr) {
        FT_Int spread = font.sdfSpread;
        if (FT_Property_Set(g_library, "bsdf", "spread", &spread) != 0) {
            DebugConsole().Output("Could not set spread value of %d for SDF rendering of font %s\n", font.sdfSpread,
                                  font.name.empty() ? "unknown" : font.name.c_str());
        } else {
            g_librarySpread = font.sdfSpread;
        }
    }
    // A data file without the shader gets the engine's own the first time a distance field is drawn.
    if (g_sdfShader == nullptr && !g_sdfBuiltinTried) {
        // Set before the attempt, so a shader that cannot be added is tried once and not on every
        // line of text.
        g_sdfBuiltinTried = true;
        const int index = AddBuiltinSdfShader();
        g_sdfShader = index >= 0 ? Shader_Get(index) : nullptr;
    }
    // A shader that is already current is left in charge, and a bracket that is already open is
    // not opened twice, which would overwrite the saved samplers with the temporary values.
    if (Shader_Current() != nullptr || g_sdfShader == nullptr || g_sdfActive) return;
    Shader_SetPending(g_sdfShader);
    Shader_ApplyPending();
    for (int kind = 0; kind < 2; ++kind) {
        g_savedSampler[kind] = RenderStateManager::GetSamplerState(0, kind);
        RenderStateManager::SetSamplerState(0, kind, 1);
    }
    g_sdfActive = true;
}

void Font_EndSDF() {
    // Does nothing when Font_BeginSDF left the shader alone, so the two can be called around any
    // line without the caller checking which case applied.
    if (!g_sdfActive) return;
    Shader_SetPending(nullptr);
    Shader_ApplyPending();
    for (int kind = 0; kind < 2; ++kind) RenderStateManager::SetSamplerState(0, kind, g_savedSampler[kind]);
    g_sdfActive = false;
}

// ------------------------------------------------------------------ system fonts

void Font_SetSystemFontFolder(const std::string& folder) {
    g_systemFolder = folder;
}
const std::string& Font_SystemFontFolder() {
    return g_systemFolder;
}

bool Font_SystemFontExists(const char* name) {
    const std::string path = SystemFontPath(name);
    return !path.empty() && LoadSave_FileExists(path.c_str());
}

bool Font_LoadSystemFontFile(const char* name, std::vector<uint8_t>* bytes) {
    const std::string path = SystemFontPath(name);
    if (path.empty()) return false;
    return TakeBlock([&](size_t* size) { return LoadSave_ReadWholeFile(path.c_str(), size); }, bytes);
}

// ------------------------------------------------------------------ loading

void CFontCV::LoadFreeType() {
    std::vector<uint8_t> bytes;
    if (!FindFontFile(name.c_str(), &bytes)) return;
    LoadFreeTypeBytes(std::move(bytes));
}

void CFontCV::LoadFreeTypeBytes(std::vector<uint8_t> bytes) {
    // Stays false through every early return below and turns true only as the last step. A face
    // opened before a later failure remains in cache.face, where Font_CloseFace can release it.
    valid = false;
    if (g_library == nullptr) Font_InitLibrary();
    if (g_library == nullptr) return;
    // FreeType reads from this memory for as long as the face is open and makes no copy, so the
    // bytes are kept in the font and must not change or be freed before the face is closed.
    fileBytes = std::move(bytes);
    FT_Face face = nullptr;
    FT_Error error = FT_New_Memory_Face(g_library, fileBytes.data(), static_cast<FT_Long>(fileBytes.size()), 0, &face);
    if (error != 0) {
        DebugConsole().Output("FreeType :: error = %08x(%d) :: Unable to open font file %s\n", error, error,
                              name.c_str());
        return;
    }
    cache.face = face;
    // The size is in points as 26.6 fixed point: 12 becomes 768, which at 96 dpi gives 12 * 96 /
    // 72 = 16 pixels. The range test is written as a negation so that NaN is refused too.
    const float height = size * 64.0f;
    if (!(height >= 1.0f && height < 65536.0f * 64.0f) ||
        (error = FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(height), 96, 96)) != 0) {
        DebugConsole().Output("FreeType :: error = %08x(%d) :: Unable to set font pixel size\n", error, error);
        return;
    }
    if ((error = FT_Select_Charmap(face, FT_ENCODING_UNICODE)) != 0) {
        DebugConsole().Output("FreeType :: error = %08x(%d) :: Unable to select unicode font character map\n", error,
                              error);
        return;
    }
    const FT_Pos ascenderUnits = face->size->metrics.ascender;
    cache.ascender = RoundUp(ascenderUnits);

    // Every character below 0x10000 with its glyph index, in ascending order.
    std::vector<std::pair<uint32_t, FT_UInt>> codes;
    size_t allCodes = 0;
    FT_UInt index = 0;
    // FreeType marks the end of the character map with glyph index 0, not with a special character
    // value. Characters from 0x10000 up are still counted, because the texture size below uses the
    // total.
    for (FT_ULong c = FT_Get_First_Char(face, &index); index != 0; c = FT_Get_Next_Char(face, c, &index)) {
        ++allCodes;
        if (c < 0x10000) codes.emplace_back(static_cast<uint32_t>(c), index);
    }
    std::vector<std::pair<uint32_t, FT_UInt>> inRange;
    for (const auto& code : codes) {
        if (static_cast<int32_t>(code.first) >= first && static_cast<int32_t>(code.first) <= last) {
            inRange.push_back(code);
        }
    }

    // A glyph's metrics are read from the face when the glyph is first looked up (LoadGlyphMetrics):
    // a face of thousands of characters opens without loading every glyph. Kerning pairs, limited to
    // the font's range, are found now.
    std::vector<FontGlyph> records;
    std::vector<std::vector<FontKerningPair>> pairs;
    records.reserve(codes.size() + 1);
    FontGlyph space{32, 0, 0, 0, 0, 0, 0, 0};
    // The hand-made space takes only its advance from the face; if loading fails its advance stays
    // 0. It guarantees at least one record even when the face maps no characters.
    if (FT_Load_Glyph(face, FT_Get_Char_Index(face, 32), FT_LOAD_DEFAULT) == 0) {
        space.shift = static_cast<int16_t>(RoundUp(face->glyph->metrics.horiAdvance));
    }
    records.push_back(space);
    pairs.emplace_back();
    const bool kerning = FT_HAS_KERNING(face);
    for (const auto& [code, glyphIndex] : codes) {
        std::vector<FontKerningPair> own;
        if (kerning && static_cast<int32_t>(code) >= first && static_cast<int32_t>(code) <= last) {
            // Each pair is stored with its second character and keyed by the one before it. The
            // work grows with the square of the range: the 95 characters from 32 to 126 need 9025
            // lookups.
            for (const auto& [before, beforeIndex] : inRange) {
                FT_Vector delta{};
                if (FT_Get_Kerning(face, beforeIndex, glyphIndex, FT_KERNING_DEFAULT, &delta) == 0 && delta.x != 0) {
                    own.push_back(FontKerningPair{static_cast<uint16_t>(before), static_cast<int16_t>(RoundUp(delta.x))});
                }
            }
        }
        records.push_back(FontGlyph{static_cast<uint16_t>(code), -1, -1, 0, 0, 0, 0, 0});
        pairs.push_back(std::move(own));
    }
    // Sort by code point, keeping each glyph's pairs with it; every glyph but the hand-made space
    // waits for its metrics.
    std::vector<size_t> order(records.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Indices are sorted instead of records, so the pairs can be moved in the same order
    // afterwards. Being stable, the sort leaves the hand-made space ahead of the face's own
    // character 32.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return FontGlyph_Compare(records[a], records[b]); });
    std::vector<FontGlyph> sortedRecords;
    std::vector<std::vector<FontKerningPair>> sortedPairs;
    std::vector<uint8_t> pending;
    for (size_t i : order) {
        sortedRecords.push_back(records[i]);
        sortedPairs.push_back(std::move(pairs[i]));
        // Here i is the position before sorting, so 0 is the hand-made space wherever it ended up.
        pending.push_back(i != 0 ? 1 : 0);
    }
    SetGlyphs(sortedRecords, sortedPairs);
    // Runs parallel to the glyph order given to SetGlyphs, since LoadGlyphMetrics uses one index
    // for both.
    metricsPending = std::move(pending);
    lineHeight = RoundUp(face->size->metrics.height);

    // The cache texture: shrunk for small faces to roughly four cells a character.
    int64_t v = std::clamp<int64_t>(Font_TexturePageSize(), 1, std::max(1, GR_D3D_GetMaxTextureSize()));
    const int64_t a = RoundUp(face->size->metrics.height) + 4;
    const int64_t b = RoundUp(face->size->metrics.max_advance) + 4;
    if (a > 0 && b > 0) {
        while (v > 1 && v * v / (a * b) > 4 * (1 + static_cast<int64_t>(allCodes))) v >>= 1;
    }
    cache.spread = sdfSpread;
    cache.padX = cache.padY = 2;
    cache.texture = GR_Texture_Create(static_cast<int>(v), static_cast<int>(v), false, false, kTexFormatRGBA8);
    ownTexture = cache.texture;
    TextureRecord* record = GR_Texture_GetLoaded(cache.texture);
    if (record == nullptr || record->gpu == nullptr || record->gpu->pixels == nullptr) {
        Error_Raise("Couldn't initialise glyph cache due to missing texture");
        return;
    }
    cache.textureWidth = record->gpu->width;
    cache.textureHeight = record->gpu->height;
    // A cell size of -1 makes the first rendered glyph larger than the cell, so Rasterise sets the
    // size and lays out the cells through Reset.
    cache.cellGlyphWidth = cache.cellGlyphHeight = -1;
    cache.Clear(0, 0, cache.textureWidth, cache.textureHeight);
    cacheCells.assign(glyphs.size(), nullptr);
    cache.owners = &cacheCells;
    freeType = true;
    pad = 0.0f;
    valid = true;
}

void CFontCV::LoadGlyphMetrics(size_t index) {
    if (index >= metricsPending.size() || metricsPending[index] == 0) return;
    // Cleared before the load, so a glyph that fails is not tried again and keeps the zero metrics
    // it was given.
    metricsPending[index] = 0;
    FontGlyph* g = glyphs[index];
    FT_Face face = cache.face;
    if (face == nullptr || FT_Load_Glyph(face, FT_Get_Char_Index(face, g->codePoint), FT_LOAD_DEFAULT) != 0) return;
    const FT_Glyph_Metrics& m = face->glyph->metrics;
    g->w = static_cast<int16_t>(RoundUp(m.width));
    // The height runs from the top of the line to the bottom of the glyph, not just over its ink.
    // An ascender of 1200, height of 640 and bearing of 704 give 1136 units, or 18 pixels.
    g->h = static_cast<int16_t>(RoundUp(face->size->metrics.ascender + m.height - m.horiBearingY));
    g->shift = static_cast<int16_t>(RoundUp(m.horiAdvance));
    g->offset = static_cast<int16_t>(RoundUp(m.horiBearingX));
}

void CFontCV::LoadAllGlyphMetrics() {
    for (size_t i = 0; i < metricsPending.size(); ++i) LoadGlyphMetrics(i);
}

// ------------------------------------------------------------------ the glyph cache

void FontGlyphCache::Clear(int x, int y, int width, int height) {
    uint8_t* pixels = CachePixels(*this);
    if (pixels == nullptr) return;
    // The rectangle is clipped to the texture, since a padded cell may reach past its edge. The
    // second std::max below turns an inverted range into an empty one.
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + width, textureWidth), y1 = std::min(y + height, textureHeight);
    for (int row = y0; row < y1; ++row) {
        auto* line = reinterpret_cast<uint32_t*>(pixels + (static_cast<int64_t>(row) * textureWidth) * 4);
        std::fill(line + x0, line + std::max(x0, x1), kEmptyPixel);
    }
}

void FontGlyphCache::Reset() {
    // Text already queued still refers to the old cell positions, so it must be drawn before those
    // cells are handed out for other glyphs.
    VertexBatch_Flush();
    for (FontGlyphCacheCell& cell : cells) {
        if (cell.glyph != nullptr) cell.glyph->x = cell.glyph->y = -1;
    }
    cells.clear();
    cellCount = 0;
    if (owners != nullptr) std::fill(owners->begin(), owners->end(), nullptr);
    if (cellGlyphWidth <= 0 || cellGlyphHeight <= 0) return;
    const int cw = cellGlyphWidth + 2 * padX, ch = cellGlyphHeight + 2 * padY;
    // A cell larger than the texture gives no cells at all: nothing may be written past it.
    const int64_t count = static_cast<int64_t>(textureHeight / ch) * (textureWidth / cw);
    int x = padX, y = padY;
    for (int64_t i = 0; i < count; ++i) {
        FontGlyphCacheCell cell;
        cell.x = x;
        cell.y = y;
        cells.push_back(cell);
        x += cw;
        if (x > textureWidth - cellGlyphWidth) {
            x = padX;
            y += ch;
        }
    }
    cellCount = static_cast<int>(count);
}

// Draws a glyph into the cell at the back of the list and moves that cell to the front. Returns
// null when there is no face, glyph or cell. The returned pointer is valid until Reset empties the
// list.
FontGlyphCacheCell* FontGlyphCache::Rasterise(FontGlyph* glyph, int64_t frame, bool antialias) {
    if (face == nullptr || glyph == nullptr) return nullptr;
    bool rendered = false;
    if (FT_Load_Glyph(face, FT_Get_Char_Index(face, glyph->codePoint), FT_LOAD_DEFAULT) == 0) {
        rendered = FT_Render_Glyph(face->glyph, antialias ? FT_RENDER_MODE_NORMAL : FT_RENDER_MODE_MONO) == 0;
        // Rendering to a bitmap first makes FreeType build the distance field from that bitmap,
        // with the "bsdf" module whose spread Font_BeginSDF sets; from an outline it would use a
        // different module.
        if (rendered && sdf) FT_Render_Glyph(face->glyph, FT_RENDER_MODE_SDF);
    }
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bitmap = slot->bitmap;
    int top = 0;
    if (rendered) {
        top = std::max(0, RoundUp(face->size->metrics.ascender - slot->metrics.horiBearingY));
        const int width = static_cast<int>(bitmap.width);
        const int needed = top + static_cast<int>(bitmap.rows);
        // A glyph that does not fit enlarges the cell for the whole font, and Reset then drops
        // every cached glyph. The size never shrinks, so these resets die out once the largest
        // glyphs have been seen.
        if (width > cellGlyphWidth || needed > cellGlyphHeight) {
            cellGlyphWidth = std::max(cellGlyphWidth, width);
            cellGlyphHeight = std::max(cellGlyphHeight, needed);
            Reset();
        }
    }
    // Reached with no cells when the cell is larger than the texture, or when the first glyph has
    // no ink and so leaves the cell width at 0.
    if (cells.empty()) return nullptr;

    cells.splice(cells.begin(), cells, std::prev(cells.end()));
    FontGlyphCacheCell& cell = cells.front();
    if (cell.glyph != nullptr) {
        // A glyph drawn from this cell in the same frame may still be waiting in the vertex batch,
        // and it must be drawn before its pixels are replaced.
        if (cell.lastUsed == frame) VertexBatch_Flush();
        cell.glyph->x = cell.glyph->y = -1;
    }
    cell.glyph = glyph;
    glyph->x = static_cast<int16_t>(cell.x);
    glyph->y = static_cast<int16_t>(cell.y);
    const int rectX = cell.x - padX, rectY = cell.y - padY;
    const int rectW = cellGlyphWidth + 2 * padX, rectH = cellGlyphHeight + 2 * padY;
    // The padding is cleared too, so nothing from the previous glyph can bleed into the new one
    // when the texture is filtered. A glyph that failed to render keeps the empty cell.
    Clear(rectX, rectY, rectW, rectH);

    uint8_t* pixels = CachePixels(*this);
    if (rendered) {
        glyph->w = static_cast<int16_t>(bitmap.width);
        glyph->shift = static_cast<int16_t>(RoundUp(slot->metrics.horiAdvance));
        glyph->offset = static_cast<int16_t>(RoundUp(slot->metrics.horiBearingX));
        glyph->h = static_cast<int16_t>(top + static_cast<int>(bitmap.rows));
        // Only the cell's own glyph area is written.
        const int rows = std::min(static_cast<int>(bitmap.rows), cellGlyphHeight - top);
        const int columns = std::min(static_cast<int>(bitmap.width), cellGlyphWidth);
        for (int row = 0; pixels != nullptr && row < rows; ++row) {
            const int ty = cell.y + top + row;
            if (ty < 0 || ty >= textureHeight) continue;
            // Rows are found through pitch, because FreeType may pad them beyond their visible
            // width.
            const uint8_t* source = bitmap.buffer + static_cast<int64_t>(row) * bitmap.pitch;
            uint8_t* target = pixels + (static_cast<int64_t>(ty) * textureWidth + cell.x) * 4;
            for (int column = 0; column < columns && cell.x + column < textureWidth; ++column) {
                uint8_t alpha = 0;
                switch (bitmap.pixel_mode) {
                    case FT_PIXEL_MODE_MONO:
                        // One bit per pixel, highest bit first: column 10 is in byte 1 under mask
                        // 0x20. The 2-bit and 4-bit cases below scale by 85 and 17, so that their
                        // largest values, 3 and 15, both become 255.
                        alpha = (source[column >> 3] & (0x80 >> (column & 7))) != 0 ? 255 : 0;
                        break;
                    case FT_PIXEL_MODE_GRAY2:
                        alpha = static_cast<uint8_t>(((source[column >> 2] >> (6 - 2 * (column & 3))) & 3) * 85);
                        break;
                    case FT_PIXEL_MODE_GRAY4:
                        alpha = static_cast<uint8_t>(((source[column >> 1] >> (4 - 4 * (column & 1))) & 15) * 17);
                        break;
                    case FT_PIXEL_MODE_GRAY:
                    case FT_PIXEL_MODE_LCD:
                    case FT_PIXEL_MODE_LCD_V:
                        alpha = source[column];
                        break;
                    default:
                        alpha = 0;
                        break;
                }
                const uint32_t value = 0x00FFFFFFu | (static_cast<uint32_t>(alpha) << 24);
                std::memcpy(target + column * 4, &value, 4);
            }
        }
    }
    if (TextureRecord* r = GR_Texture_Get(texture); r != nullptr && r->gpu != nullptr) {
        // Sends the whole padded rectangle, so that the cleared border reaches the GPU together
        // with the glyph.
        GRTexture::UpdateRect(r->gpu, rectX, rectY, rectW, rectH);
    }
    return &cell;
}

/*
 * Parses the background chunk of the data file into a table of owned objects and draws parts of
 * them. Background_Load builds the new set apart from the table and moves it in only when the
 * reader holds no error, so a failed load leaves the old set in place. Background_InitTextures
 * works on the loaded table, so it has to follow a load. Page entries and frame tables found in
 * the data stay pointers into the image, which must therefore outlive the table.
 */
#include "rooms/backgrounds.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/base/console.h"
#include "datafile/data_image.h"
#include "gfx/bitmap32.h"
#include "gfx/texture_draw.h"
#include "gfx/texture_page_entry.h"
#include "gfx/texture_table.h"
#include "rooms/rooms_entry.h"

namespace {

constexpr uint32_t kRecordHeaderBytes = 24;  // name, two flags, preload, page entry, tile data version
constexpr uint32_t kRecordTileBytes = 64;    // up to and including the frame length

// Both vectors have the same length and share one index; a slot is filled in both or null in both.
struct BackgroundTable {
    std::vector<CBackgroundImage*> images;
    std::vector<std::string*> names;  // null for an index without a background
};
BackgroundTable g_table;

void DestroyAt(size_t i) {
    delete g_table.images[i];
    g_table.images[i] = nullptr;
    delete g_table.names[i];
    g_table.names[i] = nullptr;
}

}  // namespace

// ---------------------------------------------------------------- CBackgroundImage

CBackgroundImage::~CBackgroundImage() {
    Clear();
}

// Runs from the destructor and again at the start of LoadFromChunk, so the pointers must end null
// and the texture -1, or a second run would free them twice.
void CBackgroundImage::Clear() {
    delete bitmap;
    bitmap = nullptr;
    width = height = 0;
    flag1 = flag2 = preload = false;
    // An entry inside the data file is only forgotten. One made by MakePageEntry is unregistered
    // before its memory goes, so the register holds no dangling pointer.
    if (entryOwned && entry != nullptr) {
        TPE_Unregister(entry);
        delete entry;
    }
    entry = nullptr;
    entryOwned = false;
    if (texture != -1) GR_Texture_Free(texture);
    texture = -1;
    tileWidth = tileHeight = tileSeparatorX = tileSeparatorY = tileColumns = 0;
    framesPerTile = tileCount = 0;
    frameLength = 0;
    frameTable = nullptr;
}

// Fields are filled in stages: a false return can leave the page entry and size set while the grid
// is still 0. Background_Load drops the object in that case.
bool CBackgroundImage::LoadFromChunk(DataImageReader& in, uint64_t record, uint64_t chunkEnd, bool layerSystem) {
    Clear();
    uint32_t flagA = 0, flagB = 0, preloadWord = 0, entryOffset = 0, version = 0;
    if (!in.U32(record + 4, &flagA, "background flag") || !in.U32(record + 8, &flagB, "background flag") ||
        !in.U32(record + 12, &preloadWord, "background preload") ||
        !in.U32(record + 16, &entryOffset, "background page entry offset") ||
        !in.U32(record + 20, &version, "background tile data version")) {
        return false;
    }
    if (entryOffset != 0) {
        // Entries are 22-byte records at even offsets, read in place.
        if ((entryOffset & 1) != 0 || !in.Contains(entryOffset, sizeof(TexturePageEntry))) {
            return in.Fail("background page entry", entryOffset, "is not a whole, aligned entry inside the file");
        }
        entry = reinterpret_cast<TexturePageEntry*>(const_cast<uint8_t*>(in.Image()) + entryOffset);
        // Contains has covered the whole entry, so these two reads are not checked. They are the
        // same two fields that MakePageEntry fills last before the texture.
        int16_t w = 0, h = 0;
        in.I16(entryOffset + 16, &w, "page entry width");
        in.I16(entryOffset + 18, &h, "page entry height");
        width = w;
        height = h;
    }
    flag1 = flagA != 0;
    flag2 = flagB != 0;
    preload = preloadWord != 0;
    // Returning here leaves frameTable null, so FrameTableCount is 0 and FrameAt refuses any slot.
    if (!layerSystem || version < 2) return true;

    if (record + kRecordTileBytes > chunkEnd) return in.Fail("background tile data", record, "runs past the chunk");
    int32_t grid[7] = {};
    static const char* const kNames[7] = {"tile width",  "tile height",     "tile separator x", "tile separator y",
                                          "tile columns", "frames per tile", "tile count"};
    for (int i = 0; i < 7; ++i) {
        if (!in.I32(record + 24 + 4ull * uint64_t(i), &grid[i], kNames[i])) return false;
        // With negatives refused, the unsigned casts in the slot count below keep the value.
        if (grid[i] < 0) return in.Fail(kNames[i], record + 24 + 4ull * uint64_t(i), "is negative");
    }
    uint32_t lengthLow = 0, lengthHigh = 0;
    in.U32(record + 56, &lengthLow, "frame length");
    in.U32(record + 60, &lengthHigh, "frame length");
    const uint64_t slots = uint64_t(uint32_t(grid[6])) * uint64_t(uint32_t(grid[5]));
    const uint64_t tableAt = record + kRecordTileBytes;
    // Both factors are at most 2147483647, so the 64-bit product cannot wrap, and dividing the
    // space left avoids multiplying the slots by 4. A grid of 48 tiles with 2 frames each needs 96
    // words, or 384 bytes, after the tile data.
    if (slots > (chunkEnd - tableAt) / 4) return in.Fail("background frame table", tableAt, "runs past the chunk");
    tileWidth = grid[0];
    tileHeight = grid[1];
    tileSeparatorX = grid[2];
    tileSeparatorY = grid[3];
    tileColumns = grid[4];
    framesPerTile = grid[5];
    tileCount = grid[6];
    frameLength = int64_t(uint64_t(lengthLow) | (uint64_t(lengthHigh) << 32));
    frameTable = in.Image() + tableAt;
    return true;
}

bool CBackgroundImage::FrameAt(int64_t slot, uint32_t* tile) const {
    // With 4 frames per tile, frame 2 of tile 3 is slot 14, read from bytes 56 to 59 of the table.
    if (slot < 0 || slot >= FrameTableCount()) return false;
    std::memcpy(tile, frameTable + slot * 4, 4);
    return true;
}

void CBackgroundImage::InitTexture() {
    // Frees the texture of an earlier call, so running this again does not leak it.
    if (texture != -1) GR_Texture_Free(texture);
    texture = GR_Texture_CreateFromBitmap(bitmap);
    if (preload && texture != -1) GR_Texture_Preload(texture);
}

void CBackgroundImage::MakePageEntry() {
    if (entry != nullptr && !entryOwned) return;
    if (entryOwned && entry != nullptr) {
        TPE_Unregister(entry);
        delete entry;
    }
    entry = nullptr;
    entryOwned = false;
    if (bitmap == nullptr) return;
    // The entry stores the texture id as it is now, so InitTexture must run first; a new texture
    // needs a new entry.
    const int16_t w = static_cast<int16_t>(bitmap->width), h = static_cast<int16_t>(bitmap->height);
    entry = new TexturePageEntry{0, 0, w, h, 0, 0, w, h, w, h, static_cast<int16_t>(texture)};
    TPE_Register(entry);
    entryOwned = true;
}

void CBackgroundImage::DrawPart(float left, float top, float partWidth, float partHeight, float x, float y,
                                float xscale, float yscale, float angle, int32_t colour1, int32_t colour2,
                                int32_t colour3, int32_t colour4, float alpha) const {
    const float radians = angle * 3.1415927f / 180.0f;
    if (entry != nullptr) {
        GR_TPE_DrawGeneral(entry, left, top, partWidth, partHeight, x, y, xscale, yscale, radians, colour1, colour2,
                           colour3, colour4, alpha);
    } else {
        GR_Texture_DrawGeneral(texture, left, top, partWidth, partHeight, x, y, xscale, yscale, radians, colour1,
                               colour2, colour3, colour4, alpha);
    }
}

// ---------------------------------------------------------------- the table

void Background_ClearAll() {
    for (size_t i = 0; i < g_table.images.size(); ++i) DestroyAt(i);
    g_table.images.clear();
    g_table.names.clear();
}

bool Background_Load(const uint8_t* payload, uint32_t size, const uint8_t* image, size_t imageSize) {
    DataImageReader in(image, imageSize, "BGND");
    const uint64_t base = in.OffsetOf(payload);
    const uint64_t chunkEnd = base + size;
    uint32_t count = 0;
    // The size test comes first: below 4, the subtraction in the next test would wrap around.
    if (size < 4 || !in.U32(base, &count, "background count")) {
        in.Fail("chunk header", base, "is shorter than 4 bytes");
    } else if (count > (size - 4) / 4) {
        in.Fail("background count", base, "is larger than the chunk can hold");
    }
    const bool layerSystem = Console_Settings().gameFormat2;
    // Empty after an error above, and the loop is then skipped too.
    std::vector<std::unique_ptr<CBackgroundImage>> made(in.Ok() ? count : 0);
    std::vector<const char*> names(made.size(), nullptr);
    for (uint32_t i = 0; in.Ok() && i < count; ++i) {
        uint32_t record = 0;
        // An offset of 0 marks an index without a background: the slot stays null and later
        // indices keep their numbers. After a failed read the loop condition ends the loop.
        if (!in.U32(base + 4 + 4ull * i, &record, "background record offset") || record == 0) continue;
        // The comparison with chunkEnd must precede the subtraction, which is unsigned and would
        // wrap for a record past the end.
        if (record < base + 4 || record > chunkEnd || chunkEnd - record < kRecordHeaderBytes) {
            in.Fail("background record", record, "lies outside the chunk");
            break;
        }
        uint32_t nameOffset = 0;
        if (!in.U32(record, &nameOffset, "background name offset") ||
            !in.Text(nameOffset, &names[i], "background name")) {
            break;
        }
        made[i] = std::make_unique<CBackgroundImage>();
        if (!made[i]->LoadFromChunk(in, record, chunkEnd, layerSystem)) break;
    }
    if (!in.Ok()) {
        ErrorConsole().Output("%s\n", in.Error().c_str());
        return false;
    }
    // Going from 10 backgrounds to 6 destroys 6 to 9 here; resize alone would drop their pointers
    // without deleting them.
    if (g_table.images.size() > count) {
        for (size_t i = count; i < g_table.images.size(); ++i) DestroyAt(i);
    }
    g_table.images.resize(count, nullptr);
    g_table.names.resize(count, nullptr);
    for (uint32_t i = 0; i < count; ++i) {
        // Runs before the null check so that an old background goes even when the new data has
        // none at this index.
        DestroyAt(i);
        if (!made[i]) continue;
        g_table.images[i] = made[i].release();
        g_table.names[i] = new std::string(names[i]);
    }
    return true;
}

void Background_InitTextures() {
    for (CBackgroundImage* background : g_table.images) {
        if (background == nullptr) continue;
        // Texture first, since the page entry copies its id.
        background->InitTexture();
        background->MakePageEntry();
    }
}

void Background_Free() {
    Background_ClearAll();
}

CBackgroundImage* Background_Get(int32_t index) {
    if (index < 0 || size_t(index) >= g_table.images.size()) return nullptr;
    return g_table.images[size_t(index)];
}

// Counts slots, including empty ones, so an index below it can still give null from
// Background_Get.
int32_t Background_Count() {
    return static_cast<int32_t>(g_table.images.size());
}

bool Background_Exists(int32_t index) {
    return Background_Get(index) != nullptr;
}

const char* Background_GetName(int32_t index) {
    if (Background_Get(index) == nullptr || g_table.names[size_t(index)] == nullptr) return "<undefined>";
    return g_table.names[size_t(index)]->c_str();
}

int32_t Background_FindByName(const char* name) {
    if (name == nullptr) return -1;
    // The match is exact, case included, and the lowest index wins when a name occurs twice.
    for (size_t i = 0; i < g_table.images.size(); ++i) {
        if (g_table.images[i] != nullptr && g_table.names[i] != nullptr && *g_table.names[i] == name) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

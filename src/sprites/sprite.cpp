/*
 * Turns the sprite records of a data image into CSprite objects and keeps them in one table that
 * finds them by index or by name. Sprite_Load parses each record through LoadFromChunk before it
 * changes the table; Sprite_InitTextures then gives sprites that carry their own bitmaps a texture
 * and a page entry per frame. Sprites added at run time take slots at the end of the same table.
 * Frame entries and masks read from a file stay pointers into the image, so the image has to
 * outlive the sprites, while bitmaps, textures and built entries belong to the sprite and go in
 * Clear.
 */
#include "sprites/skeleton_sprite.h"
#include "sprites/sprite.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/base/console.h"
#include "core/base/memory_manager.h"
#include "core/base/robin_hood_map.h"
#include "gfx/bitmap32.h"
#include "gfx/texture_groups.h"
#include "gfx/texture_table.h"
#include "sprites/sprite_parts.h"
#include "sprites/sprite_services.h"

namespace {

// Sprites and names run in parallel: slot i of one belongs to slot i of the other, so both vectors
// must grow and shrink together. A deleted sprite leaves null in both, which keeps the other
// indices valid.
struct SpriteTable {
    std::vector<CSprite*> sprites;
    std::vector<char*> names;  // owned by the table
    NameIdMap names_map;
};
SpriteTable g_table;

// Copies the terminator too (n + 1 bytes). The block comes from the memory manager, so it has to
// be released with FreeName and not with delete.
char* CopyName(const char* name) {
    const size_t n = std::strlen(name);
    auto* copy = static_cast<char*>(MemoryManager_Allocate(n + 1, __FILE__, __LINE__, false));
    std::memcpy(copy, name, n + 1);
    return copy;
}

// Takes the pointer by reference so that the table's slot becomes null as well; a second call on
// the same slot then does nothing.
void FreeName(char*& name) {
    if (name != nullptr) MemoryManager_Deallocate(name);
    name = nullptr;
}

// The entry pointers of a frame list: each offset names a whole, aligned entry in the image (0: a null
// entry).
bool ReadEntries(DataImageReader& in, uint64_t at, uint32_t count, std::vector<TexturePageEntry*>* out) {
    // The product is taken in 64 bits, so a huge count cannot wrap to a small size and pass. This
    // one check covers the whole list, which is why the reads in the loop ignore their results.
    if (!in.Contains(at, 4ull * count)) return in.Fail("frame list", at, "runs past the end of the file");
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = 0;
        in.U32(at + 4ull * i, &offset, "frame entry offset");
        if (offset == 0) {
            out->push_back(nullptr);
            continue;
        }
        // The whole entry must fit, not just its first byte, because later code reads its fields
        // directly through the pointer.
        if ((offset & 1) != 0 || !in.Contains(offset, sizeof(TexturePageEntry))) {
            return in.Fail("texture page entry", offset, "is not a whole, aligned entry inside the file");
        }
        // No copy is made: the entry stays in the image, and a sprite holding such pointers must
        // not delete them (entriesOwned stays false).
        out->push_back(reinterpret_cast<TexturePageEntry*>(const_cast<uint8_t*>(in.Image()) + offset));
    }
    return true;
}

}  // namespace

// The inner fmod keeps the sign of a, so b is added and the remainder taken again. For b = 360,
// -30 gives -30, then 330, then 330; 370 gives 10, then 370, then 10.
float Math_WrapFMod(float a, float b) {
    if (b <= 0.0f) return a;
    return std::fmod(std::fmod(a, b) + b, b);
}

namespace {
// Function pointers through which sequence data is read, described and released. Each use tests
// its pointer first, so sprites work without a reader installed.
SpriteSequenceReader g_sequenceReader;
}  // namespace

const SpriteSequenceReader& Sprite_SequenceReaderHooks() { return g_sequenceReader; }

void Sprite_SetSequenceReader(const SpriteSequenceReader& reader) {
    g_sequenceReader = reader;
}

// On false, out keeps whatever the caller had in it, so defaults should be set before the call.
bool Sprite_SequenceTiming(CSequence* sequence, SpriteSequenceTiming* out) {
    if (sequence == nullptr || g_sequenceReader.timing == nullptr) return false;
    g_sequenceReader.timing(sequence, &out->speed, &out->speedType);
    return true;
}

bool Sprite_DescribeSequence(CSequence* sequence, QPObjectBase* info) {
    if (sequence == nullptr || g_sequenceReader.describe == nullptr) return false;
    g_sequenceReader.describe(sequence, info);
    return true;
}

// ------------------------------------------------------------------ CSprite

CSprite::CSprite() = default;

CSprite::~CSprite() {
    Clear();
}

// Releases what the sprite owns and puts most fields back to their defaults. The destructor and
// LoadFromChunk both rely on it, so each pointer is nulled or replaced after its release and a
// second call finds nothing to free.
void CSprite::Clear() {
    if (vector != nullptr) FreeVectorData();
    Sprite_FreeSkeletonData(this);
    // Only entries made by BuildTexturePageEntries are deleted, and each is unregistered first so
    // that the registry keeps no dangling pointer. Entries from a data file live in the image; for
    // those just the pointer array goes.
    if (entriesOwned && entries != nullptr) {
        for (int32_t i = 0; i < ownedEntryCount; ++i) {
            TPE_Unregister(entries[i]);
            delete entries[i];
        }
    }
    delete[] entries;
    entries = nullptr;
    entriesOwned = false;
    ownedEntryCount = 0;
    for (int32_t i = 0; i < bitmapCount; ++i) delete bitmaps[i];
    delete[] bitmaps;
    bitmaps = nullptr;
    bitmapCount = 0;
    if (sequence != nullptr && g_sequenceReader.release != nullptr) g_sequenceReader.release(sequence);
    sequence = nullptr;
    SetNineSlice(nullptr);
    // The texture ids are stored in this array, so they have to be released before the array is
    // deleted.
    FreeTextures();
    delete[] textures;
    textures = nullptr;
    textureCount = 0;
    FreeMasks();
    frameCount = 0;
    bbox = SpriteBox{};
    width = height = 1;
    xOrigin = yOrigin = 0;
    transparent = preload = precise = true;
    smooth = false;
    bboxMode = kBBoxAutomatic;
    // File masks point into the data image, so the pointer is dropped and not freed.
    fileMasks = nullptr;
    fileMaskCount = 0;
    masksPerFrame = true;
    // The text belongs to the sprite table or to the image, never to the sprite.
    name = nullptr;
    index = 0;
    kind = kSpriteBitmap;
    vectorEntryCount = 0;
    vectorFromChunk = false;
}

// Reads 15 fixed words, then a part whose layout depends on the sign of the last word, then the
// data for the kind. A failure can leave the sprite partly filled, so the caller must discard it,
// as Sprite_Load does.
bool CSprite::LoadFromChunk(DataImageReader& in, uint64_t at, bool version2) {
    const char* recordName = name;  // kept for the loaders' messages
    Clear();
    name = recordName;
    int32_t f[15];
    if (!in.Contains(at, 60)) return in.Fail("sprite record", at, "runs past the end of the file");
    for (int i = 0; i < 15; ++i) in.I32(at + 4ull * i, &f[i], "sprite record");
    width = f[1];
    height = f[2];
    // The file stores left, right, bottom, top, while SpriteBox wants left, top, right, bottom;
    // hence the indices 3, 6, 4, 5.
    bbox = SpriteBox{static_cast<float>(f[3]), static_cast<float>(f[6]), static_cast<float>(f[4]),
                     static_cast<float>(f[5])};
    transparent = f[7] != 0;
    smooth = f[8] != 0;
    preload = f[9] != 0;
    bboxMode = f[10];
    precise = f[11] == 1;
    rotatedRectangle = f[11] == 2;
    xOrigin = f[12];
    yOrigin = f[13];
    // The limit also keeps MaskBytes inside an int: 16384 x 16384 needs 2048 bytes a row and
    // 33554432 bytes a mask. Zero sizes are accepted.
    if (width < 0 || height < 0 || width > 16384 || height > 16384) return in.Fail("sprite size", at + 4, "is out of range");
    uint64_t data = at + 60;
    int32_t frames = 0;
    bool countWord = false;
    uint32_t sequenceOffset = 0, nineSliceOffset = 0;
    // A last word of zero or more is the frame count itself: with 3, three entry offsets start at
    // byte 60. In the newer format a 0 means that the real count follows as its own word. A
    // negative word announces a longer header with a version and a kind.
    if (f[14] >= 0) {
        kind = kSpriteBitmap;
        frames = f[14];
        countWord = frames == 0 && version2;
    } else {
        int32_t version = 0;
        if (!in.I32(at + 60, &version, "record version") || !in.I32(at + 64, &kind, "sprite kind")) return false;
        data = at + 68;
        // The header grows with the record version, and data moves along with it: version 1 ends
        // at byte 76, version 2 adds the sequence offset and ends at 80, version 3 adds the
        // nine-slice offset and ends at 84.
        if (version2) {
            in.F32(at + 68, &playbackSpeed, "playback speed");
            in.I32(at + 72, &playbackSpeedType, "playback speed type");
            data = at + 76;
            if (version > 1) {
                in.U32(at + 76, &sequenceOffset, "sequence offset");
                data = at + 80;
            }
            if (version > 2) {
                in.U32(at + 80, &nineSliceOffset, "nine-slice offset");
                data = at + 84;
            }
            countWord = kind == kSpriteBitmap;
        }
        // Catches a failure in any of the header reads above whose result was not tested.
        if (!in.Ok()) return false;
    }
    std::vector<TexturePageEntry*> list;
    if (kind == kSpriteBitmap) {
        if (countWord) {
            if (!in.I32(data, &frames, "frame count")) return false;
            data += 4;
        }
        if (frames < 0) return in.Fail("frame count", data, "is negative");
        if (!ReadEntries(in, data, static_cast<uint32_t>(frames), &list)) return false;
        data += 4ull * static_cast<uint32_t>(frames);
        int32_t masks = 0;
        if (!in.I32(data, &masks, "mask count")) return false;
        data += 4;
        if (masks >= 1) {
            // Masks are packed one bit per pixel with rows padded to whole bytes. A 20 x 10 sprite
            // has 3 bytes a row and 30 a mask, so 4 masks need 120 bytes. The width and height
            // must already be set here.
            if (!in.Contains(data, static_cast<uint64_t>(masks) * static_cast<uint64_t>(MaskBytes()))) {
                return in.Fail("collision masks", data, "run past the end of the file");
            }
            fileMasks = in.Image() + data;
            fileMaskCount = masks;
            // With 4 frames and 1 mask this is false; with 4 and 4 it is true.
            masksPerFrame = masks == frames;
        }
        ComputeCullRadius();
    } else if (kind == kSpriteVector) {
        uint32_t format = 0;
        if (!in.U32(data, &format, "vector format")) return false;
        data += 4;
        // Just formats from 8 on carry a list of frame entries ahead of the vector data; for older
        // ones the list stays empty and data already points at the shapes.
        if (format >= 8) {
            uint32_t count = 0;
            if (!in.U32(data, &count, "entry count") || !ReadEntries(in, data + 4, count, &list)) return false;
            data += 4 + 4ull * count;
        }
        vectorFromChunk = true;
        vectorEntryCount = static_cast<int32_t>(list.size());
        // The entries are stored before the vector data is parsed, since that data may refer to
        // them. The list is then emptied so that the common step further down does not allocate a
        // second array over this one.
        if (!list.empty()) {
            entries = new TexturePageEntry*[list.size()];
            std::copy(list.begin(), list.end(), entries);
            list.clear();
        }
        std::string error;
        // The position is checked first because Size() - data is unsigned and would wrap to a huge
        // length if data lay beyond the end.
        if (!in.Contains(data, 0) ||
            !LoadVectorData(in.Image() + data, in.Size() - data, xOrigin, yOrigin, &error)) {
            return in.Fail(("vector data: " + error).c_str(), data, "is malformed");
        }
    } else if (kind == kSpriteSkeleton) {
        uint32_t count = 0;
        if (!in.U32(data, &count, "entry count") || !ReadEntries(in, data + 4, count, &list)) return false;
        const uint64_t skeletonPart = data + 4 + 4ull * count;
        Sprite_LoadSkeletonData(this, in.Image() + skeletonPart, size_t(in.Size() - skeletonPart), list.data(),
                                count);
        // The largest int32: a skeleton has no fixed number of frames, so GetFrameEntry wraps by
        // ownedEntryCount instead.
        frames = 2147483647;
    }
    // Vector sprites are left out of both assignments, so the frame count they have after
    // LoadVectorData stands.
    if (kind == kSpriteBitmap) frameCount = static_cast<int32_t>(list.size());
    if (kind == kSpriteSkeleton) frameCount = frames;
    if (!list.empty()) {
        entries = new TexturePageEntry*[list.size()];
        std::copy(list.begin(), list.end(), entries);
    }
    if (version2 && nineSliceOffset != 0) {
        // Ten words: four widths, the enabled flag and five tile modes. The modes are compared as
        // unsigned, so a negative one such as -1 becomes 4294967295 and falls back to 0 like any
        // other value above 4.
        int32_t n[10];
        if (!in.Contains(nineSliceOffset, 40)) return in.Fail("nine-slice block", nineSliceOffset);
        for (int i = 0; i < 10; ++i) in.I32(nineSliceOffset + 4ull * i, &n[i], "nine-slice block");
        auto* slices = new CNineSliceData;
        slices->left = n[0];
        slices->top = n[1];
        slices->right = n[2];
        slices->bottom = n[3];
        slices->enabled = n[4] != 0;
        // Tile modes outside 0..4 load as stretch.
        for (int i = 0; i < 5; ++i) slices->tileModes[i] = static_cast<uint32_t>(n[5 + i]) <= 4 ? n[5 + i] : 0;
        SetNineSlice(slices);
    }
    // The reader gets copies of the origin and may change them; they are written back only once
    // the sequence has been read. Without a reader the offset is ignored and the sprite loads
    // without a sequence.
    if (version2 && sequenceOffset != 0 && g_sequenceReader.read != nullptr) {
        std::string error;
        int32_t x = xOrigin, y = yOrigin;
        sequence = g_sequenceReader.read(in.Image(), in.Size(), sequenceOffset, &x, &y, &error);
        if (sequence == nullptr) return in.Fail(("sequence block: " + error).c_str(), sequenceOffset, "is malformed");
        xOrigin = x;
        yOrigin = y;
    }
    return in.Ok();
}

// Wraps the frame in both directions: with 4 frames, 5 gives entry 1, and -1 leaves remainder -1,
// which becomes 3. The result can still be null, because a zero offset in the file is stored as a
// null entry.
TexturePageEntry* CSprite::GetFrameEntry(int frame) const {
    if (kind == kSpriteVector || frameCount <= 0 || entries == nullptr) return nullptr;
    const int count = kind == kSpriteSkeleton ? ownedEntryCount : frameCount;
    if (count <= 0) return nullptr;
    int i = frame % count;
    if (i < 0) i += count;
    return entries[i];
}

intptr_t CSprite::GetFrameTexture(int frame) const {
    if (kind == kSpriteVector || frameCount <= 0) return -1;
    // With page entries the result is a pointer cast to an integer, so a null entry comes back as
    // 0 and not as -1.
    if (entries != nullptr) return reinterpret_cast<intptr_t>(GetFrameEntry(frame));
    if (textureCount <= 0) return -1;
    int i = frame % textureCount;
    if (i < 0) i += textureCount;
    return textures[i];
}

// Unlike GetFrameEntry this does not wrap: a frame outside the range gives an all-zero box. An
// entry placed at x offset 4 with width 10 gives left 4 and right 14.
SpriteBox CSprite::GetFrameBounds(int frame) const {
    SpriteBox b;
    if (frame < 0 || frame >= frameCount) return b;
    if (kind == kSpriteVector) return Sprite_VectorFrameBounds(this, frame);
    if (entries != nullptr) {
        const TexturePageEntry* e = entries[frame];
        if (e != nullptr) b = SpriteBox{float(e->x_offset), float(e->y_offset), float(e->x_offset + e->w), float(e->y_offset + e->h)};
        return b;
    }
    if (frame < bitmapCount && bitmaps[frame] != nullptr) {
        const OpaqueBounds o = bitmaps[frame]->GetOpaqueBounds();
        b = SpriteBox{o.left, o.top, o.right, o.bottom};
    }
    return b;
}

// Can be called again: the old ids are freed before new ones are made. The ids are set to -1 first
// because the early return below keeps the array.
void CSprite::CreateTextures() {
    for (int32_t i = 0; i < textureCount; ++i) {
        if (textures[i] >= 0) GR_Texture_Free(textures[i]);
        textures[i] = -1;
    }
    // Entries from a data file already name texture pages, so such a sprite needs no textures of
    // its own.
    if (entries != nullptr && !entriesOwned) return;
    delete[] textures;
    textureCount = bitmapCount;
    textures = bitmapCount > 0 ? new int32_t[static_cast<size_t>(bitmapCount)] : nullptr;
    for (int32_t i = 0; i < bitmapCount; ++i) {
        textures[i] = GR_Texture_CreateFromBitmap(bitmaps[i]);
        if (preload && textures[i] >= 0) GR_Texture_Preload(textures[i]);
    }
}

// Wraps each of the sprite's own textures in an entry that covers the whole bitmap, so it can be
// used like a frame on a texture page. CreateTextures must run first, as the ids are copied from
// its array.
void CSprite::BuildTexturePageEntries() {
    if (entries != nullptr && !entriesOwned) return;
    if (entriesOwned) {
        for (int32_t i = 0; i < ownedEntryCount; ++i) {
            TPE_Unregister(entries[i]);
            delete entries[i];
        }
        delete[] entries;
        entries = nullptr;
    }
    entries = bitmapCount > 0 ? new TexturePageEntry*[static_cast<size_t>(bitmapCount)] : nullptr;
    for (int32_t i = 0; i < bitmapCount; ++i) {
        const int16_t w = static_cast<int16_t>(bitmaps[i]->width), h = static_cast<int16_t>(bitmaps[i]->height);
        // The entry holds 16 bits, so the low half of the id is kept. A failed texture survives
        // this: -1 & 0xFFFF is 65535, which is -1 again as an int16_t.
        const int16_t texture = static_cast<int16_t>(i < textureCount ? textures[i] & 0xFFFF : -1);
        entries[i] = new TexturePageEntry{0, 0, w, h, 0, 0, w, h, w, h, texture};
        TPE_Register(entries[i]);
    }
    // Set even with no bitmaps; entries is then null and the owned count 0, so the next rebuild
    // and Clear have nothing to delete.
    entriesOwned = true;
    ownedEntryCount = bitmapCount;
}

// The distance from the origin to the farthest corner, rounded up and without scaling. A 64 x 48
// sprite with its origin at (32, 24) gets 40; with the origin at (0, 0) it gets 80.
void CSprite::ComputeCullRadius() {
    const float ox = static_cast<float>(xOrigin), oy = static_cast<float>(yOrigin);
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    const float d[4] = {std::sqrt(ox * ox + oy * oy), std::sqrt((w - ox) * (w - ox) + oy * oy),
                        std::sqrt(ox * ox + (h - oy) * (h - oy)), std::sqrt((w - ox) * (w - ox) + (h - oy) * (h - oy))};
    float largest = 0.0f;
    for (float v : d) largest = std::max(largest, std::ceil(v));
    cullRadius = static_cast<int32_t>(largest);
}

// Later steps override earlier ones: the full image or an empty box is set first, then vector
// bounds or the union of the opaque areas may replace it. A manual box is left alone, though the
// cull radius is refreshed in every mode.
void CSprite::RecomputeBBox() {
    ComputeCullRadius();
    if (bboxMode == kBBoxManual) return;
    if (!transparent || bboxMode == kBBoxFullImage) bbox = SpriteBox{0, 0, float(width - 1), float(height - 1)};
    if (frameCount == 0) bbox = SpriteBox{};
    if (kind == kSpriteVector) {
        bbox = Sprite_VectorBounds(this);
        return;
    }
    if (bboxMode != kBBoxAutomatic) return;
    // Frames that exist only on texture pages are read back for the measurement. made records that
    // the bitmaps are temporary, so they are deleted at the end, while bitmaps the sprite already
    // held are kept.
    const bool made = bitmapCount == 0 && GenerateBitmapData();
    if (bitmapCount > 0) {
        // Starts inside out, so that the first frame's bounds replace it: for 64 x 48 it is left
        // 63, top 47, right 0, bottom 0, and min and max then widen it frame by frame.
        SpriteBox b{float(width - 1), float(height - 1), 0, 0};
        for (int32_t i = 0; i < bitmapCount; ++i) {
            const OpaqueBounds o = bitmaps[i]->GetOpaqueBounds();
            b.left = std::min(b.left, o.left);
            b.top = std::min(b.top, o.top);
            b.right = std::max(b.right, o.right);
            b.bottom = std::max(b.bottom, o.bottom);
        }
        bbox = b;
    }
    if (made) {
        for (int32_t i = 0; i < bitmapCount; ++i) delete bitmaps[i];
        delete[] bitmaps;
        bitmaps = nullptr;
        bitmapCount = 0;
    }
}

// Ignored in the other two modes, whose boxes are computed. Switch to manual with SetBBoxMode
// first.
void CSprite::SetBBox(float left, float top, float right, float bottom) {
    if (bboxMode == kBBoxManual) bbox = SpriteBox{left, top, right, bottom};
}

// The parameter is unsigned, so a negative mode turns into a large number and is refused too.
// Changing to manual keeps the last computed box as the starting value.
void CSprite::SetBBoxMode(uint32_t mode) {
    if (mode > 2 || static_cast<int32_t>(mode) == bboxMode) return;
    bboxMode = static_cast<int32_t>(mode);
    RecomputeBBox();
}

// ------------------------------------------------------------------ the table

void Sprite_Init() {
    for (CSprite*& s : g_table.sprites) delete s;
    for (char*& n : g_table.names) FreeName(n);
    g_table.sprites.clear();
    g_table.names.clear();
    g_table.names_map.Clear();
    Skeleton_InstallHooks();
    Skeleton_ResetErrors();
    // Gives the texture loader the texture of a sprite's first frame: from the page entry if there
    // is one, else the sprite's own first texture. An empty slot, a sprite without frames or a
    // null first entry gives -1.
    TextureLoadManager_SetSpriteLookup([](int sprite) {
        const CSprite* s = Sprite_Get(sprite);
        if (s == nullptr || s->frameCount <= 0) return -1;
        if (const TexturePageEntry* e = s->GetFrameEntry(0)) return static_cast<int>(e->texture);
        return s->entries == nullptr && s->textureCount > 0 ? s->textures[0] : -1;
    });
}

// Works in two passes: all records are parsed into made, and the table is touched only if none
// failed. One bad record therefore rejects the whole chunk, and the unique_ptrs free what was
// built.
bool Sprite_Load(const uint8_t* payload, uint32_t size, const uint8_t* image, size_t imageSize) {
    DataImageReader in(image, imageSize, "SPRT");
    const uint64_t base = in.OffsetOf(payload);
    uint32_t count = 0;
    if (size < 4 || !in.U32(base, &count, "sprite count")) {
        in.Fail("chunk header", base, "is shorter than 4 bytes");
    } else if (count > (size - 4) / 4) {
        // Compared by division so that no product can overflow: a chunk of 20 bytes holds its
        // count and at most 4 offsets, so a count of 5 is refused.
        in.Fail("sprite count", base, "is larger than the chunk can hold");
    }
    const bool version2 = Console_Settings().gameFormat2;
    std::vector<std::unique_ptr<CSprite>> made(in.Ok() ? count : 0);
    std::vector<const char*> names(made.size(), nullptr);
    for (uint32_t i = 0; in.Ok() && i < count; ++i) {
        uint32_t record = 0;
        // A record offset of 0 is a gap: made[i] stays null, and the second pass leaves that slot
        // as it was. A failed read also lands here, and the loop condition then ends the loop.
        if (!in.U32(base + 4 + 4ull * i, &record, "sprite record offset") || record == 0) continue;
        uint32_t nameOffset = 0;
        if (!in.U32(record, &nameOffset, "sprite name offset") || !in.Text(nameOffset, &names[i], "sprite name")) break;
        made[i] = std::make_unique<CSprite>();
        made[i]->name = names[i];  // for the loaders' messages; the table's copy replaces it
        if (!made[i]->LoadFromChunk(in, record, version2)) break;
    }
    if (!in.Ok()) {
        ErrorConsole().Output("%s\n", in.Error().c_str());
        return false;
    }
    // The table only grows here; slots past count keep their sprites.
    if (g_table.sprites.size() < count) {
        g_table.sprites.resize(count, nullptr);
        g_table.names.resize(count, nullptr);
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (!made[i]) continue;
        delete g_table.sprites[i];
        // The old name leaves the map while its text still exists, because the removal looks it up
        // by that text.
        if (g_table.names[i] != nullptr) g_table.names_map.Remove(g_table.names[i]);
        FreeName(g_table.names[i]);
        g_table.names[i] = CopyName(names[i]);
        CSprite* s = made[i].release();
        s->index = static_cast<int32_t>(i);
        s->name = g_table.names[i];
        g_table.sprites[i] = s;
        g_table.names_map.Insert(g_table.names[i], static_cast<int32_t>(i));
    }
    return true;
}

void Sprite_InitTextures() {
    for (CSprite* s : g_table.sprites) {
        if (s == nullptr) continue;
        // The order matters: the page entries take their texture ids from the textures made here.
        s->CreateTextures();
        s->BuildTexturePageEntries();
    }
}

CSprite* Sprite_Get(int32_t index) {
    if (index < 0 || static_cast<size_t>(index) >= g_table.sprites.size()) return nullptr;
    return g_table.sprites[static_cast<size_t>(index)];
}

bool Sprite_Exists(int32_t index) {
    return Sprite_Get(index) != nullptr;
}

int32_t Sprite_Find(const char* name) {
    if (name == nullptr) return -1;
    // The map compares the texts, not only their hashes.
    const NameIdMap::Entry* e = g_table.names_map.Find(name);
    return e != nullptr ? e->value : -1;
}

// The table owns the returned text, and it ends when the slot is deleted or reloaded; copy it to
// keep it longer.
const char* Sprite_GetName(int32_t index) {
    return Sprite_Exists(index) ? g_table.names[static_cast<size_t>(index)] : "<undefined>";
}

// Counts live sprites, so after a deletion it is lower than Sprite_TableSize and must not serve as
// a loop bound over indices.
int32_t Sprite_Count() {
    int32_t n = 0;
    for (const CSprite* s : g_table.sprites) n += s != nullptr ? 1 : 0;
    return n;
}

// The table takes ownership, so the sprite must be allocated with new and not be null. A null name
// is stored as empty text.
int32_t Sprite_Add(CSprite* sprite, const char* name) {
    const int32_t index = static_cast<int32_t>(g_table.sprites.size());
    g_table.sprites.push_back(sprite);
    g_table.names.push_back(CopyName(name != nullptr ? name : ""));
    sprite->index = index;
    sprite->name = g_table.names.back();
    g_table.names_map.Insert(g_table.names.back(), index);
    return index;
}

int32_t Sprite_TableSize() {
    return static_cast<int32_t>(g_table.sprites.size());
}

int32_t Sprite_AppendSlot(bool insertName) {
    const int32_t index = Sprite_TableSize();
    char name[256];
    std::snprintf(name, sizeof name, "__newsprite%d", index);
    auto* sprite = new CSprite();
    g_table.sprites.push_back(sprite);
    g_table.names.push_back(CopyName(name));
    sprite->index = index;
    sprite->name = g_table.names.back();
    if (insertName) Sprite_InsertName(index);
    return index;
}

void Sprite_InsertName(int32_t index) {
    // The name is tested as well because a deleted slot has none.
    if (index < 0 || index >= Sprite_TableSize() || g_table.names[size_t(index)] == nullptr) return;
    g_table.names_map.Insert(g_table.names[size_t(index)], index);
}

void Sprite_DropLastSlot() {
    if (g_table.sprites.empty()) return;
    char*& name = g_table.names.back();
    if (name != nullptr) {
        const NameIdMap::Entry* e = g_table.names_map.Find(name);
        // The entry is removed only if it leads to this slot. The name may never have been
        // inserted, or another sprite may have the same one: if the map gives 3 for it while slot
        // 7 is dropped, sprite 3 has to stay findable.
        if (e != nullptr && e->value == Sprite_TableSize() - 1) g_table.names_map.Remove(name);
    }
    FreeName(name);
    delete g_table.sprites.back();
    g_table.sprites.pop_back();
    g_table.names.pop_back();
}

// On success the table owns the sprite and any different one in the slot is deleted; on false the
// caller still owns it. A name made up here does not enter the map until Sprite_InsertName is
// called.
bool Sprite_FillSlot(int32_t index, CSprite* sprite) {
    if (index < 0 || index >= Sprite_TableSize()) return false;
    CSprite*& slot = g_table.sprites[size_t(index)];
    if (slot != sprite) delete slot;
    slot = sprite;
    if (g_table.names[size_t(index)] == nullptr) {
        char name[256];
        std::snprintf(name, sizeof name, "__newsprite%d", index);
        g_table.names[size_t(index)] = CopyName(name);
    }
    sprite->index = index;
    sprite->name = g_table.names[size_t(index)];
    return true;
}

bool Sprite_Delete(int32_t index) {
    CSprite* sprite = Sprite_Get(index);
    if (sprite == nullptr) return false;
    sprite->Clear();
    delete sprite;
    // The slot is emptied but not removed, so higher indices do not shift and later additions
    // still go to the end.
    g_table.sprites[size_t(index)] = nullptr;
    char*& name = g_table.names[size_t(index)];
    if (name != nullptr) {
        const NameIdMap::Entry* e = g_table.names_map.Find(name);
        if (e != nullptr && e->value == index) g_table.names_map.Remove(name);
    }
    FreeName(name);
    return true;
}

void Sprite_FreeAll() {
    // The map is cleared before the texts of its names are freed.
    g_table.names_map.Clear();
    for (char*& n : g_table.names) FreeName(n);
    for (CSprite* s : g_table.sprites) {
        if (s != nullptr) s->FreeTextures();
    }
    for (CSprite*& s : g_table.sprites) {
        // The names are already freed, so the pointer is cleared before the destructor runs.
        if (s != nullptr) s->name = nullptr;
        delete s;
        s = nullptr;
    }
    g_table.sprites.clear();
    g_table.names.clear();
    NineSlice_ResetPrototype();
    Skeleton_ResetDrawState();
    // Withdraws the callback that Sprite_Init installed; Sprite_Init has to run again before the
    // texture loader can look up sprites.
    TextureLoadManager_SetSpriteLookup(nullptr);
}

// Sprites made and changed at run time: adding from image files, vector files and URLs, replacing,
// duplicating (with the frames read back from their texture pages), assigning, merging, deleting,
// alpha from another sprite, frames from captured surfaces, and the completion of URL loads.
//
// A sprite can be changed pixel by pixel only while it holds frame bitmaps of its own; sprites of the
// data file get theirs by duplication.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

#include "collections/collections_entry.h"
#include "core/base/console.h"
#include "core/base/memory_manager.h"
#include "core/runtime/script_error.h"
#include "draw/primitives.h"
#include "draw/surface_targets.h"
#include "draw/surfaces.h"
#include "files/async_request.h"
#include "files/load_save.h"
#include "gfx/bitmap32.h"
#include "gfx/gr_texture.h"
#include "gfx/image_codecs.h"
#include "gfx/tbitmap.h"
#include "gfx/texture_blob.h"
#include "gfx/texture_groups.h"
#include "gfx/texture_table.h"
#include "sprites/sprite.h"
#include "sprites/sprite_parts.h"
#include "sprites/sprite_runtime.h"
#include "sprites/sprite_save.h"
#include "sprites/sprite_services.h"

namespace {

// Copied in whole by Sprite_SetRuntimeHooks. The code here tests a hook for null before calling
// it: without httpGet a URL load cannot start, and without dirtyInstanceBoxes no instance is told
// of a changed sprite.
SpriteRuntimeHooks g_hooks;

// Names longer than this are refused rather than cut.
constexpr size_t kLongestPath = 1024;

bool IsUrl(const char* name) {
    return std::strncmp(name, "http://", 7) == 0 || std::strncmp(name, "https://", 8) == 0;
}

bool EndsWithNoCase(const char* text, const char* ending) {
    const size_t n = std::strlen(text), m = std::strlen(ending);
    if (n < m) return false;
    for (size_t i = 0; i < m; ++i) {
        // Only the text is lowered, so the ending must be passed in lower case. With "Ball.QPS"
        // and ".qps", n is 8 and m is 4, and the comparison starts at text[4]. The cast keeps
        // bytes above 127 from reaching tolower as negative values, which would be undefined.
        if (std::tolower(static_cast<unsigned char>(text[n - m + i])) != ending[i]) return false;
    }
    return true;
}

// Whether the name maps to a readable file in the save area or among the game's files, with a full
// path that fits the loaders' limit.
bool ResolveFile(const char* name) {
    char path[kLongestPath];
    // The mapped path is built just to learn that it fits and is not empty, then dropped. A name
    // found in the save area is judged there: if its path does not map, the game's files are not
    // tried.
    if (LoadSave_SaveFileExists(name)) return LoadSave_MapSavePath(path, sizeof path, name) == 0 && path[0] != 0;
    if (File_Exists(name)) return LoadSave_MapBundlePath(path, sizeof path, name) == 0 && path[0] != 0;
    return false;
}

// The whole file from the save area, else from the game's files; null when neither has it.
uint8_t* ReadSpriteFile(const char* name, size_t* size) {
    // The save area comes first, the same order as in ResolveFile, so the file that was checked is
    // also the one read. The caller releases the buffer with MemoryManager_Deallocate.
    if (LoadSave_SaveFileExists(name)) return LoadSave_ReadSaveFile(name, size);
    return LoadSave_ReadBundleFile(name, size);
}

bool StartsWith(const uint8_t* data, size_t size, const char* magic, size_t n) {
    // The size is tested before memcmp, so data shorter than the magic is a plain mismatch and is
    // not read past its end.
    return data != nullptr && size >= n && std::memcmp(data, magic, n) == 0;
}
bool LooksJpeg(const uint8_t* d, size_t n) { return StartsWith(d, n, "\xFF\xD8\xFF", 3); }
// Four characters cover both GIF87a and GIF89a.
bool LooksGif(const uint8_t* d, size_t n) { return StartsWith(d, n, "GIF8", 4); }
// Half of the eight-byte PNG signature is compared; whether the rest is sound is left to the
// decoder.
bool LooksPng(const uint8_t* d, size_t n) { return StartsWith(d, n, "\x89PNG", 4); }

// The frame image as a bitmap: the pixels as they are (kept background), or through the
// background-removing conversion.
CBitmap32* ConvertImage(const CBitmap32& image, bool keepBackground, bool smooth) {
    // Both routes hand back a new bitmap that the caller owns; the image passed in stays
    // unchanged.
    if (keepBackground) return CBitmap32::Copy(image);
    std::unique_ptr<TBitmap> view(image.ToTBitmap());
    // Without an intermediate bitmap there is nothing to convert, so the caller gets a plain copy
    // with its background still in place.
    if (view == nullptr) return CBitmap32::Copy(image);
    return CBitmap32::FromTBitmap(view.get(), true, smooth);
}

void FreeBitmaps(CSprite* s) {
    for (int32_t i = 0; i < s->bitmapCount; ++i) delete s->bitmaps[i];
    delete[] s->bitmaps;
    // The null pointer and zero count make a second call do nothing, and they are the state
    // HoldsBitmaps reads as "no bitmaps".
    s->bitmaps = nullptr;
    s->bitmapCount = 0;
}

// Replaces the frame bitmaps with the list (taken over).
void SetBitmaps(CSprite* s, std::vector<CBitmap32*>& list) {
    // The old frames are deleted before the list is taken. A caller that put the sprite's present
    // bitmaps into the list must first detach them from the sprite, as AddFromSurface and Merge
    // do, or the list would point at freed bitmaps.
    FreeBitmaps(s);
    s->bitmapCount = static_cast<int32_t>(list.size());
    s->bitmaps = list.empty() ? nullptr : new CBitmap32*[list.size()];
    std::copy(list.begin(), list.end(), s->bitmaps);
    // The sprite owns the pointers from here on, so the caller's list is emptied and cannot be
    // used to delete them again.
    list.clear();
}

// Drops the frame entries (shared ones are let go, owned ones freed) so they are rebuilt.
void DropEntries(CSprite* s) {
    if (s->entriesOwned) {
        for (int32_t i = 0; i < s->ownedEntryCount; ++i) {
            // An owned entry is unregistered while it still exists, then deleted; the other order
            // would pass a dangling pointer to TPE_Unregister.
            TPE_Unregister(s->entries[i]);
            delete s->entries[i];
        }
    }
    // The pointer array belongs to the sprite in both cases. Ownership differs only for the
    // entries it points to, which is why shared ones are skipped above.
    delete[] s->entries;
    s->entries = nullptr;
    s->entriesOwned = false;
    s->ownedEntryCount = 0;
}

// Textures, entries, box and masks after the frame bitmaps changed.
void Rebuild(CSprite* s) {
    // The caller must have set the bitmaps, the size and frameCount by now. The old entries go
    // first, then textures, entries, box and masks follow in the same order as in LoadFromImage
    // and SetFromBitmap.
    DropEntries(s);
    s->CreateTextures();
    s->BuildTexturePageEntries();
    s->RecomputeBBox();
    s->GenerateMasks();
}

bool HoldsBitmaps(const CSprite& s) {
    return s.bitmaps != nullptr && s.bitmapCount > 0;
}

// The 64 x 64 filled circle of the current draw colour, captured from a surface; null on failure.
CBitmap32* PlaceholderBitmap() {
    const int32_t surface = GR_Surface_Create(64, 64, -1, kSurfaceFormatDefault);
    if (surface < 0) return nullptr;
    CBitmap32* bitmap = nullptr;
    if (GR_Surface_PushTarget(0, surface)) {
        // Centre 32 and radius 32 make the circle touch all four edges of the 64 x 64 surface.
        GR_Draw_Circle(32.0f, 32.0f, 32.0f, false);
        // The pixels are captured before the surface is freed below. The caller owns the bitmap
        // returned.
        bitmap = GR_Surface_Screenshot_Part(surface, 0, 0, 64, 64);
        GR_Surface_PopTarget();
    }
    // Runs whether or not the target could be pushed, so the temporary surface does not outlive
    // the call.
    GR_Surface_Free(surface, true);
    return bitmap;
}

bool SetPlaceholderFrame(int32_t index) {
    std::unique_ptr<CBitmap32> bitmap(PlaceholderBitmap());
    if (bitmap == nullptr) return false;
    // SetFromBitmap takes its own copy of the pixels, so the captured bitmap can be freed on
    // return. The origin is 0, 0, and the background goes through the removing conversion.
    if (CSprite* s = Sprite_Get(index)) s->SetFromBitmap(bitmap.get(), true, true, true, false, 0, 0, false);
    return true;
}

// Starts the URL load of a sprite slot; false when no request could be started.
bool StartDownload(int32_t index, const char* url, int32_t frames, bool precise, bool removeBackground, bool smooth,
                   bool preload, int32_t xOrigin, int32_t yOrigin, bool placeholder) {
    if (g_hooks.httpGet == nullptr) {
        DebugConsole().Output("Sprite_Add: no HTTP requests can be made for %s\n", url);
        return false;
    }
    // Sprite_AddAsyncComplete unpacks the first three bits by the same values, so both places must
    // change together. A precise and smooth sprite without the other two options gives 1 | 4 = 5.
    const int32_t flags = (precise ? 1 : 0) | (removeBackground ? 2 : 0) | (smooth ? 4 : 0) | (preload ? 8 : 0);
    // The slot is remembered by index, not by pointer, because the sprite may be gone when the
    // reply comes. The block travels as the request's context and is deleted by
    // Sprite_AddAsyncFree.
    auto* info = new SpriteAsyncInfo{index, frames, xOrigin, yOrigin, flags};
    g_hooks.httpGet(url, kSpriteRequestKind,
                    placeholder ? Sprite_AddAsyncCompleteOrPlaceholder : Sprite_AddAsyncComplete,
                    Sprite_AddAsyncFree, info);
    return true;
}

}  // namespace

void Sprite_SetRuntimeHooks(const SpriteRuntimeHooks& hooks) {
    g_hooks = hooks;
}

const SpriteRuntimeHooks& Sprite_RuntimeHooks() {
    return g_hooks;
}

void Sprite_DirtyInstanceBBoxes(int32_t sprite) {
    if (g_hooks.dirtyInstanceBoxes != nullptr) g_hooks.dirtyInstanceBoxes(sprite);
}

// ------------------------------------------------------------------ loaders

bool CSprite::LoadFromFile(const char* fileName, int32_t frames, bool precise, bool removeBackground, bool smooth,
                           bool, int32_t xo, int32_t yo, bool keepBackground) {
    if (fileName == nullptr) return false;
    if (std::strlen(fileName) > 4 && EndsWithNoCase(fileName, ".json")) {
        // Skeleton sprites are read by the skeleton runtime, which no sprite has yet: the file is then
        // tried as an image, which a skeleton description is not.
        if (Sprite_LoadSkeletonFile(this, fileName)) return true;
    }
    size_t size = 0;
    uint8_t* data = ReadSpriteFile(fileName, &size);
    if (data == nullptr) return false;
    bool loaded = false;
    // The first bytes choose the decoder, not the file extension, so a PNG named "a.gif" still
    // loads. Data that matches none of the three leaves loaded false.
    if (LooksGif(data, size)) {
        loaded = LoadFromGIFData(data, size, frames, precise, removeBackground, smooth, xo, yo, keepBackground);
    } else if (LooksPng(data, size)) {
        loaded = LoadFromPNGData(data, size, frames, precise, removeBackground, smooth, xo, yo, keepBackground);
    } else if (LooksJpeg(data, size)) {
        loaded = LoadFromJPEGData(data, size, frames, precise, removeBackground, smooth, xo, yo, keepBackground);
    }
    // The file's bytes are needed only while the decoder runs, and are released on success and
    // failure alike.
    MemoryManager_Deallocate(data);
    return loaded;
}

bool CSprite::LoadVectorFile(const char* fileName, int32_t xo, int32_t yo) {
    size_t size = 0;
    uint8_t* data = ReadSpriteFile(fileName, &size);
    if (data == nullptr) return false;
    vectorFromChunk = false;
    const bool loaded = LoadVectorData(data, size, xo, yo);
    MemoryManager_Deallocate(data);
    // The kind is set here after success only. It matters to later calls: Assign ignores a vector
    // source, and GetFrameBitmap returns null for one.
    if (loaded) kind = kSpriteVector;
    return loaded;
}

bool CSprite::LoadFromGIFData(const uint8_t* data, size_t size, int32_t frames, bool precise, bool removeBackground,
                              bool smooth, int32_t xo, int32_t yo, bool keepBackground) {
    int w = 0, h = 0;
    uint8_t* pixels = ReadGIF(data, size, &w, &h);
    if (pixels == nullptr) return false;
    // The decoder gives one block of w x h pixels, and LoadFromImage cuts it into frames. The
    // block is still this method's to release afterwards.
    const bool loaded = LoadFromImage(pixels, w, h, frames, precise, removeBackground, smooth, xo, yo, keepBackground);
    MemoryManager_Deallocate(pixels);
    return loaded;
}

bool CSprite::LoadFromJPEGData(const uint8_t* data, size_t size, int32_t frames, bool precise, bool removeBackground,
                               bool smooth, int32_t xo, int32_t yo, bool keepBackground) {
    int w = 0, h = 0;
    // A damaged image fails the load (a file answers -1, a URL tries the other decoders) rather than
    // stopping the game with a script error.
    uint8_t* pixels = DecodeJPEGQuietly(data, size, &w, &h);
    if (pixels == nullptr) return false;
    const bool loaded = LoadFromImage(pixels, w, h, frames, precise, removeBackground, smooth, xo, yo, keepBackground);
    MemoryManager_Deallocate(pixels);
    return loaded;
}

bool CSprite::LoadFromPNGData(const uint8_t* data, size_t size, int32_t frames, bool precise, bool removeBackground,
                              bool smooth, int32_t xo, int32_t yo, bool keepBackground) {
    // The decoder takes a 32-bit size. Anything larger is refused, because the cast below would
    // silently cut it down.
    if (size > 0xFFFFFFFFu) return false;
    int w = 0, h = 0;
    uint8_t* pixels = ReadPNG_DecodeNew(data, static_cast<uint32_t>(size), &w, &h);
    if (pixels == nullptr) return false;
    const bool loaded = LoadFromImage(pixels, w, h, frames, precise, removeBackground, smooth, xo, yo, keepBackground);
    MemoryManager_Deallocate(pixels);
    return loaded;
}

bool CSprite::LoadFromImage(const uint8_t* pixels, int32_t w, int32_t h, int32_t frames, bool isPrecise,
                            bool removeBackground, bool isSmooth, int32_t xo, int32_t yo, bool keepBackground) {
    if (pixels == nullptr || w <= 0 || h <= 0) return false;
    // Each pixel is read as one 32-bit value, so the buffer must hold w * h * 4 bytes: 8192 for a
    // 64 x 32 image.
    const CBitmap32 image(w, h, reinterpret_cast<const uint32_t*>(pixels));
    // LoadStrip starts by clearing the sprite, so the box mode, precision and origin have to be
    // written after it, and before the box and masks are worked out from them.
    if (!LoadStrip(&image, removeBackground, isSmooth, frames, keepBackground)) return false;
    bboxMode = kBBoxAutomatic;
    preload = true;
    precise = isPrecise;
    xOrigin = xo;
    yOrigin = yo;
    CreateTextures();
    BuildTexturePageEntries();
    RecomputeBBox();
    GenerateMasks();
    return true;
}

bool CSprite::LoadStrip(const CBitmap32* image, bool removeBackground, bool isSmooth, int32_t frames,
                        bool keepBackground) {
    // The sprite is cleared before the image is tested, so any failure below leaves it without its
    // earlier frames.
    Clear();
    transparent = removeBackground;
    smooth = isSmooth;
    if (image == nullptr || !image->valid) {
        DebugConsole().Output("CSprite::LoadStrip :: Unable to load sprite data\n");
        return false;
    }
    // Zero or a negative frame count means the whole image is one frame.
    const int32_t n = frames <= 0 ? 1 : frames;
    // More frames than columns would give frames of no width: the load fails instead.
    if (n > image->width) {
        DebugConsole().Output("CSprite::LoadStrip :: %d frames do not fit an image %d pixels wide\n", n, image->width);
        return false;
    }
    // The division rounds down and leftover columns on the right are dropped: a 100 pixel wide
    // image in 3 frames gives frames of 33, starting at 0, 33 and 66, and the last column is
    // unused.
    const int32_t frameWidth = image->width / n;
    // The strip is converted once as a whole and cut afterwards, so background removal sees the
    // full image and not each frame alone.
    std::unique_ptr<CBitmap32> converted(ConvertImage(*image, keepBackground, isSmooth));
    if (converted == nullptr || !converted->valid) return false;
    std::vector<CBitmap32*> list;
    for (int32_t i = 0; i < n; ++i) list.push_back(CBitmap32::FromRect(*converted, i * frameWidth, 0, frameWidth, image->height));
    SetBitmaps(this, list);
    width = frameWidth;
    height = image->height;
    frameCount = n;
    return true;
}

void CSprite::SetFromBitmap(const CBitmap32* bitmap, bool isPrecise, bool removeBackground, bool isSmooth,
                            bool isPreload, int32_t xo, int32_t yo, bool keepBackground) {
    // An unusable bitmap returns before Clear, so the sprite keeps what it had.
    if (bitmap == nullptr || !bitmap->valid) return;
    // The name and index belong to the table slot, not to the picture. They are saved here and put
    // back after Clear.
    const char* keptName = name;
    const int32_t keptIndex = index;
    Clear();
    name = keptName;
    index = keptIndex;
    frameCount = 1;
    width = bitmap->width;
    height = bitmap->height;
    bboxMode = kBBoxAutomatic;
    transparent = removeBackground;
    smooth = isSmooth;
    preload = isPreload;
    precise = isPrecise;
    xOrigin = xo;
    yOrigin = yo;
    std::vector<CBitmap32*> list{ConvertImage(*bitmap, keepBackground, isSmooth)};
    SetBitmaps(this, list);
    CreateTextures();
    BuildTexturePageEntries();
    RecomputeBBox();
    GenerateMasks();
}

// ------------------------------------------------------------------ copies and changes

void CSprite::Assign(const CSprite& source) {
    // Assigning a sprite to itself must stop here: Clear below would wipe the source before it was
    // read.
    if (source.kind == kSpriteVector || &source == this) return;
    const char* keptName = name;
    const int32_t keptIndex = index;
    Clear();
    name = keptName;
    index = keptIndex;
    width = source.width;
    height = source.height;
    bbox = source.bbox;
    transparent = source.transparent;
    smooth = source.smooth;
    preload = source.preload;
    bboxMode = source.bboxMode;
    precise = source.precise;
    xOrigin = source.xOrigin;
    yOrigin = source.yOrigin;
    frameCount = source.frameCount;
    cullRadius = source.cullRadius;
    // Only the pointers are copied: both sprites then use the same entries, and entriesOwned stays
    // unset so DropEntries will not delete them. Entries the source owns are not shared, since
    // they are deleted when the source drops them.
    if (source.entries != nullptr && !source.entriesOwned && source.frameCount > 0) {
        entries = new TexturePageEntry*[size_t(source.frameCount)];
        std::copy(source.entries, source.entries + source.frameCount, entries);
    }
    std::vector<CBitmap32*> list;
    // Frame bitmaps are copied in depth, so later pixel changes to one sprite do not reach the
    // other.
    for (int32_t i = 0; i < source.bitmapCount; ++i) list.push_back(CBitmap32::Copy(*source.bitmaps[i]));
    SetBitmaps(this, list);
    CreateTextures();
    // Entries shared above are kept as they are. New ones are built only when the source had none
    // or owned its own. The box is not recomputed, as it was copied with the other fields.
    if (source.entries == nullptr || source.entriesOwned) BuildTexturePageEntries();
    GenerateMasks();
    // The copy gets a nine-slice record of its own instead of the source's pointer.
    if (source.nineSlice != nullptr) SetNineSlice(NineSlice_Copy(source.nineSlice));
}

void CSprite::AddFromSurface(const CBitmap32* bitmap, bool, bool isSmooth, bool keepBackground) {
    if (bitmap == nullptr || !bitmap->valid) return;
    // The first frame decides the size of an empty sprite. Later frames are resized to match: a 64
    // x 48 bitmap added to a 32 x 32 sprite becomes 32 x 32.
    if (frameCount <= 0) {
        width = bitmap->width;
        height = bitmap->height;
    }
    CBitmap32* frame = ConvertImage(*bitmap, keepBackground, isSmooth);
    frame->Resize(width, height);
    std::vector<CBitmap32*> list(bitmaps, bitmaps + bitmapCount);
    list.push_back(frame);
    // Only the array is deleted, because its bitmaps now live in the list. Setting the count to
    // zero keeps SetBitmaps from deleting them before it takes the list over.
    delete[] bitmaps;
    bitmaps = nullptr;
    bitmapCount = 0;
    SetBitmaps(this, list);
    frameCount = bitmapCount;
    Rebuild(this);
}

void CSprite::Merge(const CSprite& source) {
    if (!HoldsBitmaps(*this)) {
        Error_Raise("sprite_merge() requires the destination sprite to have been duplicated");
        return;
    }
    if (!HoldsBitmaps(source)) {
        Error_Raise("sprite_merge() requires the source sprite to have been duplicated");
        return;
    }
    if (frameCount <= 0) {
        width = source.width;
        height = source.height;
    }
    // The copies are made before anything is appended, so a sprite merged with itself doubles once.
    std::vector<CBitmap32*> list(bitmaps, bitmaps + bitmapCount);
    // Read before SetBitmaps, which changes this count when the source is the sprite itself. With
    // 3 frames merged into themselves, the list holds 6 and frameCount becomes 3 + 3 = 6.
    const int32_t sourceCount = source.bitmapCount;
    for (int32_t i = 0; i < sourceCount; ++i) {
        CBitmap32* copy = CBitmap32::Copy(*source.bitmaps[i]);
        copy->Resize(width, height);
        list.push_back(copy);
    }
    // As in AddFromSurface, the old array is detached so that SetBitmaps does not free the bitmaps
    // carried over in the list.
    delete[] bitmaps;
    bitmaps = nullptr;
    bitmapCount = 0;
    SetBitmaps(this, list);
    frameCount += sourceCount;
    Rebuild(this);
}

void CSprite::SetAlphaFromSprite(const CSprite& source) {
    if (source.frameCount <= 0) return;
    // Entries that are present but not owned mark a sprite still drawn from shared pages. Such a
    // sprite is refused with a script error, and so is such a source below.
    if (entries != nullptr && !entriesOwned) {
        Error_Raise("sprite_set_alpha_from_sprite() requires the destination sprite to have been duplicated");
        return;
    }
    if (source.entries != nullptr && !source.entriesOwned) {
        Error_Raise("sprite_set_alpha_from_sprite() requires the source sprite to have been duplicated");
        return;
    }
    if (!HoldsBitmaps(*this) || !HoldsBitmaps(source)) return;
    // The source's frames repeat when it has fewer: 5 frames masked by a source of 2 use its
    // frames 0, 1, 0, 1, 0.
    for (int32_t i = 0; i < bitmapCount; ++i) bitmaps[i]->ApplyAlphaMask(source.bitmaps[i % source.bitmapCount]);
    // The changed pixels have to reach new textures. Unlike Rebuild, this leaves out RecomputeBBox
    // and GenerateMasks.
    CreateTextures();
    BuildTexturePageEntries();
}

bool CSprite::GenerateBitmapData() {
    if (kind != kSpriteBitmap || frameCount <= 0) return false;
    std::vector<CBitmap32*> list;
    bool complete = true;
    for (int32_t i = 0; i < frameCount; ++i) {
        const TexturePageEntry* e = GetFrameEntry(i);
        const TextureRecord* page = e != nullptr ? GR_Texture_GetLoaded(e->texture, false, false, true, true) : nullptr;
        // The pixels can be read only from a loaded page that is not borrowed and has a GPU
        // texture; one frame without such a page ends the whole read-back.
        if (page == nullptr || page->borrowed != 0 || page->gpu == nullptr) {
            complete = false;
            break;
        }
        // The read-back handles RGBA8 pages only, so another format raises an error that names
        // both formats.
        if (page->gpu->format != kTexFormatRGBA8) {
            Error_Raise("GenerateBitmapData() - can't use texture with format %s, must be %s",
                        GR_Surface_FormatName(page->gpu->format), GR_Surface_FormatName(kTexFormatRGBA8));
            complete = false;
            break;
        }
        CBitmap32* frame = Sprite_ReadFrameFromPage(this, i);
        if (frame == nullptr) {
            complete = false;
            break;
        }
        list.push_back(frame);
    }
    // A partial read-back would leave bitmaps for only some frames: none are kept then.
    if (!complete) {
        for (CBitmap32* b : list) delete b;
        list.clear();
    }
    // After a failure the list is empty, so the sprite ends with no bitmaps at all and
    // HoldsBitmaps is false for it.
    SetBitmaps(this, list);
    return complete;
}

TBitmap* CSprite::GetFrameBitmap(int frame) const {
    // The frame is checked against both counts, because a sprite of the data file can have frames
    // while holding no bitmaps.
    if (kind == kSpriteVector || frame < 0 || frame >= frameCount || frame >= bitmapCount || bitmaps == nullptr) {
        return nullptr;
    }
    return bitmaps[frame]->ToTBitmap();
}

// ------------------------------------------------------------------ the table

int32_t Sprite_Add(const char* path, int32_t frames, bool precise, bool removeBackground, bool smooth, bool preload,
                   int32_t xOrigin, int32_t yOrigin, bool placeholder) {
    if (path == nullptr) return -1;
    // The longest name accepted is 1023 bytes, which leaves room for the ending zero in a buffer
    // of kLongestPath bytes.
    if (std::strlen(path) >= kLongestPath) {
        DebugConsole().Output("Sprite_Add: name longer than %d bytes refused\n", int(kLongestPath) - 1);
        return -1;
    }
    // The slot is made before the load is tried, so each failure below must drop it again. That
    // works because it is still the last slot of the table.
    const int32_t index = Sprite_AppendSlot(false);
    if (IsUrl(path)) {
        if (!StartDownload(index, path, frames, precise, removeBackground, smooth, preload, xOrigin, yOrigin,
                           placeholder)) {
            Sprite_DropLastSlot();
            return -1;
        }
        // The index is returned at once while the image is still on its way;
        // Sprite_AddAsyncComplete fills the sprite later.
        Sprite_InsertName(index);
        return index;
    }
    if (!ResolveFile(path)) {
        Sprite_DropLastSlot();
        return -1;
    }
    CSprite* sprite = Sprite_Get(index);
    // Only the vector format is chosen by extension; other names go to LoadFromFile, which looks
    // at the contents. Keeping the background is simply the opposite of removing it.
    const bool loaded = EndsWithNoCase(path, ".qps")
                            ? sprite->LoadVectorFile(path, xOrigin, yOrigin)
                            : sprite->LoadFromFile(path, frames, precise, removeBackground, smooth, preload, xOrigin,
                                                   yOrigin, !removeBackground);
    if (!loaded) {
        Sprite_DropLastSlot();
        return -1;
    }
    Sprite_FillSlot(index, sprite);
    Sprite_InsertName(index);
    return index;
}

int32_t Sprite_AddFromFile(const char* fileName, int32_t frames, bool precise, bool removeBackground, bool smooth,
                           int32_t xOrigin, int32_t yOrigin) {
    return Sprite_Add(fileName, frames, precise, removeBackground, smooth, false, xOrigin, yOrigin, false);
}

int32_t Sprite_AddEmpty() {
    return Sprite_AppendSlot(true);
}

int32_t Sprite_SetPlaceholder(int32_t index) {
    // Gives the index back when the circle could be captured, and -1 when it could not.
    return SetPlaceholderFrame(index) ? index : -1;
}

bool Sprite_Replace(int32_t index, const char* path, int32_t frames, bool precise, bool removeBackground, bool smooth,
                    bool preload, int32_t xOrigin, int32_t yOrigin) {
    // An empty slot inside the table is accepted, and gets a new sprite below.
    if (index < 0 || index >= Sprite_TableSize() || path == nullptr) return false;
    if (std::strlen(path) >= kLongestPath) return false;
    if (IsUrl(path)) {
        // The completion gives up when the slot holds no sprite, so one must exist before the
        // request starts.
        if (Sprite_Get(index) == nullptr) Sprite_FillSlot(index, new CSprite());
        StartDownload(index, path, frames, precise, removeBackground, smooth, preload, xOrigin, yOrigin, false);
        // For a URL, false means that nothing has been replaced yet. The outcome arrives with the
        // request's completion.
        return false;
    }
    if (!ResolveFile(path)) return false;
    // Comes after ResolveFile, so a name that leads to no file does not put a sprite into an empty
    // slot.
    if (Sprite_Get(index) == nullptr) Sprite_FillSlot(index, new CSprite());
    CSprite* sprite = Sprite_Get(index);
    const bool loaded =
        sprite->LoadFromFile(path, frames, precise, removeBackground, smooth, preload, xOrigin, yOrigin, !removeBackground);
    Sprite_FillSlot(index, sprite);
    Sprite_InsertName(index);
    // Also done after a failed load, because the loader may already have cleared the sprite and
    // its old box no longer holds.
    Sprite_DirtyInstanceBBoxes(index);
    return loaded;
}

bool Sprite_Replace(int32_t index, const char* path, int32_t frames, bool precise, bool removeBackground, bool smooth,
                    int32_t xOrigin, int32_t yOrigin) {
    return Sprite_Replace(index, path, frames, precise, removeBackground, smooth, true, xOrigin, yOrigin);
}

int32_t Sprite_Duplicate(int32_t sourceIndex) {
    const CSprite* source = Sprite_Get(sourceIndex);
    if (source == nullptr) return -1;
    const int32_t index = Sprite_AppendSlot(true);
    CSprite* copy = Sprite_Get(index);
    copy->Assign(*source);
    // A source with bitmaps has had them copied by Assign. One of the data file has none, so its
    // frames are read back from the pages through the shared entries. If that fails, the copy
    // keeps those entries and still gets its index.
    if (copy->bitmapCount == 0 && copy->GenerateBitmapData()) {
        std::vector<TexturePageEntry> old;
        if (copy->entries != nullptr) {
            for (int32_t i = 0; i < copy->frameCount; ++i) {
                const TexturePageEntry* e = copy->entries[i];
                // Saved by value, because the pointer array is about to go and the scale below
                // needs the old sizes.
                old.push_back(e != nullptr ? *e : TexturePageEntry{});
            }
        }
        if (!copy->entriesOwned) {
            // The array is the copy's own but the entries still serve the source, so they are not
            // deleted. The null pointer lets the copy build its own set.
            delete[] copy->entries;
            copy->entries = nullptr;
        }
        copy->CreateTextures();
        copy->BuildTexturePageEntries();
        // The copy's bitmaps are at the page's scale: its entries draw them at the source's size.
        for (int32_t i = 0; i < copy->frameCount && i < int32_t(old.size()) && copy->entries != nullptr; ++i) {
            const TexturePageEntry& o = old[size_t(i)];
            // A frame 128 wide stored 64 wide on its page gives 128 / 64 = 2, so the new entry's
            // crop of 64 grows back to 128. The division rounds down and never goes below 1, and
            // the width's factor serves for the height too.
            const int32_t s = o.w > 0 ? std::max(1, o.crop_width / o.w) : 1;
            TexturePageEntry* e = copy->entries[i];
            e->crop_width = static_cast<int16_t>(e->crop_width * s);
            e->crop_height = static_cast<int16_t>(e->crop_height * s);
            e->original_width = e->crop_width;
            e->original_height = e->crop_height;
        }
    }
    return index;
}

bool Sprite_Assign(int32_t destination, int32_t source) {
    const CSprite* from = Sprite_Get(source);
    CSprite* to = Sprite_Get(destination);
    // Both slots must hold a sprite; Assign does not create the destination.
    if (from == nullptr || to == nullptr) return false;
    to->Assign(*from);
    Sprite_FillSlot(destination, to);
    return true;
}

void Sprite_Merge(int32_t destination, int32_t source) {
    CSprite* to = Sprite_Get(destination);
    const CSprite* from = Sprite_Get(source);
    if (to != nullptr && from != nullptr) to->Merge(*from);
}

void Sprite_SetAlphaFromSprite(CSprite* sprite, CSprite* source) {
    if (sprite != nullptr && source != nullptr) sprite->SetAlphaFromSprite(*source);
}

void Sprite_SetFrameFromBitmap(CSprite* sprite, CBitmap32* bitmap, bool precise, bool removeBackground, bool smooth,
                               int32_t xOrigin, int32_t yOrigin) {
    if (sprite != nullptr) {
        // The sprite's own name and index survive this call, because SetFromBitmap restores them.
        sprite->SetFromBitmap(bitmap, precise, removeBackground, smooth, false, xOrigin, yOrigin, !removeBackground);
    }
}

void Sprite_AppendFrameFromBitmap(CSprite* sprite, CBitmap32* bitmap, bool removeBackground, bool smooth) {
    if (sprite != nullptr) sprite->AddFromSurface(bitmap, removeBackground, smooth, !removeBackground);
}

// ------------------------------------------------------------------ URL loads

SpriteAsyncInfo* Sprite_CreateAsync(int32_t* outIndex, int32_t xOrigin, int32_t yOrigin, int32_t frames,
                                    int32_t flags) {
    const int32_t index = Sprite_AppendSlot(true);
    if (outIndex != nullptr) *outIndex = index;
    // The caller owns this block until it is passed to Sprite_AddAsyncFree. The flags use the same
    // bits as in StartDownload.
    return new SpriteAsyncInfo{index, frames, xOrigin, yOrigin, flags};
}

int32_t Sprite_AddAsyncComplete(HTTP_REQ_CONTEXT* request, void* context, int32_t* outMap) {
    // Set first, so that the early return reports -1 instead of leaving the caller's value unset.
    if (outMap != nullptr) *outMap = -1;
    const auto* info = static_cast<const SpriteAsyncInfo*>(context);
    if (request == nullptr || info == nullptr) return 60;
    const int32_t status = request->httpStatus.load();
    // The count is held between 0 and the buffer's capacity, so the decoders get no more than the
    // buffer holds: 5000 received with a capacity of 4096 counts as 4096.
    const int32_t received = std::max(0, std::min(request->received.load(), request->capacity));
    const uint8_t* body = request->data;
    const size_t size = body != nullptr ? static_cast<size_t>(received) : 0;
    // The map is made before the checks below, so a failed load is reported too. "status" tells
    // only whether bytes arrived: a 404 reply with a body gives status 0 and http_status 404.
    const int32_t map = DsMap_CreateWith(4, "filename", 0.0, request->url != nullptr ? request->url : "", "id",
                                         double(info->sprite), nullptr, "http_status", double(status), nullptr,
                                         "status", size > 0 ? 0.0 : -1.0, nullptr);
    if (outMap != nullptr) *outMap = map;
    CSprite* sprite = Sprite_Get(info->sprite);
    // The sprite may have been deleted since the request started; the map is then the only result.
    if (status != 200 || size == 0 || sprite == nullptr) return 60;
    const bool precise = (info->flags & 1) != 0, remove = (info->flags & 2) != 0, smooth = (info->flags & 4) != 0;
    const int32_t f = info->frames, xo = info->xOrigin, yo = info->yOrigin;
    bool loaded = false;
    if (LooksJpeg(body, size)) loaded = sprite->LoadFromJPEGData(body, size, f, precise, remove, smooth, xo, yo, !remove);
    if (!loaded && LooksGif(body, size))
        loaded = sprite->LoadFromGIFData(body, size, f, precise, remove, smooth, xo, yo, !remove);
    if (!loaded && LooksPng(body, size))
        loaded = sprite->LoadFromPNGData(body, size, f, precise, remove, smooth, xo, yo, !remove);
    if (!loaded) DebugConsole().Output("Failed to decode data in Sprite_Add %s\n", request->url != nullptr ? request->url : "");
    // Runs after a failed decode as well, since a loader may have cleared the sprite by then.
    Sprite_FillSlot(info->sprite, sprite);
    Sprite_DirtyInstanceBBoxes(info->sprite);
    return 60;
}

int32_t Sprite_AddAsyncCompleteOrPlaceholder(HTTP_REQ_CONTEXT* request, void* context, int32_t* outMap) {
    // Only the HTTP status decides. A reply of 200 whose data cannot be decoded takes the ordinary
    // path and gets no circle.
    if (request != nullptr && request->httpStatus.load() == 200) return Sprite_AddAsyncComplete(request, context, outMap);
    if (outMap != nullptr) *outMap = -1;
    const auto* info = static_cast<const SpriteAsyncInfo*>(context);
    // On this path no map is made, and the circle takes the place of the image.
    if (info != nullptr) SetPlaceholderFrame(info->sprite);
    return 60;
}

void Sprite_AddAsyncFree(void* context) {
    // The cast must name the type that StartDownload and Sprite_CreateAsync allocate, because a
    // void pointer cannot be deleted properly.
    delete static_cast<SpriteAsyncInfo*>(context);
}

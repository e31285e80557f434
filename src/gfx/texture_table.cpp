/*
 * Holds the table of texture records that the rest of the engine addresses by index, and creates,
 * looks up and frees the GPU textures behind them. Each creator takes a slot, attaches a GPU
 * texture, fills in the sizes and then marks the slot in use. Lookups that need pixels go through
 * GR_Texture_GetLoaded, which may start a load or hand back a record that only borrows the
 * fallback's GPU texture, so code that frees or writes a texture checks the borrowed flag first.
 */
#include "gfx/texture_table.h"

#include <cstring>
#include <vector>

#include "core/base/memory_manager.h"
#include "gfx/bitmap32.h"
#include "gfx/gfx_services.h"
#include "gfx/texture_blob.h"
#include "gfx/texture_groups.h"

namespace {

// Holds pointers, so a record stays at the same address when the table grows. Records are deleted
// only by GR_Texture_ResetTable.
std::vector<TextureRecord*> g_table;
bool g_surfaceDepth = true;

bool Valid(int index) {
    return index >= 0 && static_cast<size_t>(index) < g_table.size();
}

// Records the image size and the allocated size separately, since the GPU texture may be larger.
// An image 100 wide in a texture 128 wide gets a texelWidth of 1 / 128. Without a GPU texture both
// sizes are the image's, and a zero size gives a texel of 1 instead of a division by zero.
void SetSizes(TextureRecord* r, int width, int height, const GRTexture* gpu) {
    r->width = static_cast<int16_t>(width);
    r->height = static_cast<int16_t>(height);
    const int tw = gpu != nullptr ? gpu->width : width;
    const int th = gpu != nullptr ? gpu->height : height;
    r->textureWidth = static_cast<int16_t>(tw);
    r->textureHeight = static_cast<int16_t>(th);
    r->texelWidth = tw != 0 ? 1.0f / static_cast<float>(tw) : 1.0f;
    r->texelHeight = th != 0 ? 1.0f / static_cast<float>(th) : 1.0f;
}

}  // namespace

int GR_Texture_Count() {
    return static_cast<int>(g_table.size());
}

// Takes the lowest free slot before growing the table, and resets the record so nothing of its
// last use remains. It does not mark the slot as used: the caller sets inUse, and has to do so
// before another slot is allocated.
int GR_Texture_AllocSlot() {
    int index = -1;
    for (size_t i = 0; i < g_table.size(); ++i) {
        if (g_table[i]->inUse == 0) {
            index = static_cast<int>(i);
            break;
        }
    }
    if (index < 0) {
        g_table.push_back(new TextureRecord);
        index = static_cast<int>(g_table.size() - 1);
    }
    *g_table[static_cast<size_t>(index)] = TextureRecord{};
    return index;
}

// The blob is passed on without a copy and ownsBlob is not set here, unlike in
// GR_Texture_CreateFromData. A null blob makes a 1 by 1 record with no GPU texture. A failed
// decode still returns a slot in use, so an index alone does not prove there is an image.
int GR_Texture_CreateFromSource(const uint8_t* blob, uint32_t size, bool scaleFlag) {
    const int index = GR_Texture_AllocSlot();
    TextureRecord* r = g_table[static_cast<size_t>(index)];
    if (blob != nullptr) {
        GRTextureInfo info;
        r->gpu = GR_Texture_DecodeImage(blob, size, &info, kTexFormatRGBA8, scaleFlag);
        if (r->gpu != nullptr) {
            r->gpu->textureIndex = index;
            SetSizes(r, info.width, info.height, nullptr);
        }
    } else {
        SetSizes(r, 1, 1, nullptr);
    }
    r->inUse = 1;
    return index;
}

int GR_Texture_CreateFromData(int width, int height, const void* data, int size) {
    if (data == nullptr || size <= 0) return -1;
    const int index = GR_Texture_AllocSlot();
    TextureRecord* r = g_table[static_cast<size_t>(index)];
    GRTextureInfo info;
    // The byte count decides how the data is read: for 64 by 64, exactly 16384 bytes are raw
    // pixels and any other count is an encoded image. The product is taken in 64 bits so large
    // sizes do not overflow.
    if (static_cast<int64_t>(size) == static_cast<int64_t>(width) * height * 4) {
        r->gpu = GRTexture::CreateFromPixels(data, size, width, height, &info, kTexFormatRGBA8);
    } else {
        // An encoded image: the texture keeps its own copy.
        auto* copy = static_cast<uint8_t*>(MemoryManager_Allocate(static_cast<size_t>(size), __FILE__, __LINE__, false));
        std::memcpy(copy, data, static_cast<size_t>(size));
        r->gpu = GR_Texture_DecodeImage(copy, static_cast<uint32_t>(size), &info, kTexFormatRGBA8, false);
        if (r->gpu == nullptr) {
            MemoryManager_Deallocate(copy);
        } else {
            // From here the texture owns the copy; on a failed decode it was still ours to free.
            r->gpu->ownsBlob = true;
        }
    }
    if (r->gpu != nullptr) r->gpu->textureIndex = index;
    SetSizes(r, width, height, r->gpu);
    r->inUse = 1;
    return index;
}

int GR_Texture_CreateFromAlpha(int width, int height, const uint8_t* alpha) {
    if (width <= 0 || height <= 0 || alpha == nullptr) return -1;
    const int64_t count = static_cast<int64_t>(width) * height;
    std::vector<uint32_t> pixels(static_cast<size_t>(count));
    // White with the given coverage as alpha: 0x80 becomes 0x80FFFFFF.
    for (int64_t i = 0; i < count; ++i) pixels[static_cast<size_t>(i)] = (static_cast<uint32_t>(alpha[i]) << 24) | 0xFFFFFFu;
    const int index = GR_Texture_AllocSlot();
    TextureRecord* r = g_table[static_cast<size_t>(index)];
    r->gpu = GRTexture::Create(width, height, 0, 0, kTexFormatRGBA8);
    r->gpu->textureIndex = index;
    SetSizes(r, width, height, r->gpu);
    r->inUse = 1;
    // The texture has to be ready now, so the load is forced and synchronous. A borrowed record is
    // refused because the copy would otherwise overwrite the fallback texture that others draw
    // with.
    TextureRecord* loaded = GR_Texture_GetLoaded(index, false, true, true, true);
    if (loaded == nullptr || loaded->borrowed != 0 ||
        !Graphics::CopySurface(loaded->gpu, width, height, pixels.data(), count * 4, kTexFormatRGBA8)) {
        GR_Texture_Free(index);
        return -1;
    }
    return index;
}

int GR_Texture_CreateFromGPUTexture(GRTexture* gpu, int width, int height) {
    const int index = GR_Texture_AllocSlot();
    TextureRecord* r = g_table[static_cast<size_t>(index)];
    r->gpu = gpu;
    if (gpu != nullptr) gpu->textureIndex = index;
    // The sizes come from the arguments and not from the GPU texture, so the UV extent of a
    // non-empty image is the whole texture.
    SetSizes(r, width, height, nullptr);
    r->inUse = 1;
    return index;
}

int GR_Texture_Create(int width, int height, bool renderTarget, bool option, int format) {
    uint32_t flags = 0;
    if (renderTarget) {
        flags = kGRCreateRenderTarget;
        // Read at creation, so GR_Texture_SetSurfaceDepth affects only render targets made
        // afterwards.
        if (g_surfaceDepth) flags |= kGRCreateDepth;
        if (option) flags |= kGRCreateOption;
    }
    const int index = GR_Texture_AllocSlot();
    TextureRecord* r = g_table[static_cast<size_t>(index)];
    r->gpu = GRTexture::Create(width, height, 0, flags, format);
    r->gpu->textureIndex = index;
    SetSizes(r, width, height, r->gpu);
    r->inUse = 1;
    return index;
}

void GR_Texture_SetSurfaceDepth(bool on) {
    g_surfaceDepth = on;
}

void GR_Texture_Free(int index) {
    if (!Valid(index)) return;
    TextureRecord* r = g_table[static_cast<size_t>(index)];
    // A borrowed GPU texture belongs to the fallback's record and must outlive this one.
    if (r->gpu != nullptr && r->borrowed == 0) {
        GRTexture::Free(r->gpu);
        r->gpu = nullptr;
    }
    TextureGroup* group = TextureGroup_Get(r->group);
    if (group != nullptr) group->loaded = 0;
    // A slot with a source index stays in use after its GPU texture is gone, so its index is not
    // given to another texture. Only slots without one return to GR_Texture_AllocSlot.
    if (r->sourceIndex == -1) r->inUse = 0;
}

TextureRecord* GR_Texture_Get(int index) {
    if (!Valid(index)) return nullptr;
    TextureRecord* r = g_table[static_cast<size_t>(index)];
    return r->inUse != 0 ? r : nullptr;
}

GRTexture* GR_Texture_GetGPUTexture(int index) {
    TextureRecord* r = GR_Texture_GetLoaded(index);
    // The fallback is never passed off as this texture: while it is borrowed the caller gets null.
    return r != nullptr && r->borrowed == 0 ? r->gpu : nullptr;
}

// The share of the allocated width that the image covers: 100 pixels in a texture 128 wide give
// 0.78125. With no record the whole width is assumed.
float GR_Texture_GetUVWidth(int index) {
    const TextureRecord* r = GR_Texture_GetLoaded(index);
    return r != nullptr ? static_cast<float>(r->width) * r->texelWidth : 1.0f;
}

float GR_Texture_GetUVHeight(int index) {
    const TextureRecord* r = GR_Texture_GetLoaded(index);
    return r != nullptr ? static_cast<float>(r->height) * r->texelHeight : 1.0f;
}

void GR_Texture_Preload(int index) {
    if (!GR_Texture_EnsureLoaded(index)) return;
    TextureRecord* r = GR_Texture_GetLoaded(index, false, true, false, true);
    // The device back end has no preload of its own: device objects are made at first use.
    (void)r;
}

void GR_Texture_SetPriority(int index, float) {
    // The device back end keeps no texture priorities; the lookup still starts a load when needed.
    (void)GR_Texture_GetLoaded(index);
}

bool GR_Texture_IsFormatSupported(int format) {
    return GR_D3D_CheckFormatSupport(format);
}

void GR_Texture_RefreshGroupStatus(int index) {
    TextureRecord* r = GR_Texture_Get(index);
    if (r != nullptr) TextureGroup_UpdateStatus(r->group);
}

void GR_Texture_FlushAll(bool all) {
    for (GRTexture* t = GRTexture_First(); t != nullptr;) {
        // Taken before the unload so the walk does not depend on the state of t afterwards.
        GRTexture* next = t->next;
        if (all || (t->flags & kGRTexPinned) == 0) GRTexture::Unload(t);
        t = next;
    }
}

namespace {
TextureFlushNoticeFn g_flushNotice = nullptr;
}  // namespace

void GR_Texture_SetFlushNotice(TextureFlushNoticeFn notice) { g_flushNotice = notice; }

void GR_Texture_FlushNotice(const char* text) {
    if (g_flushNotice != nullptr) g_flushNotice(text);
}

void GR_Texture_FreeAll() {
    for (size_t i = 0; i < g_table.size(); ++i) {
        TextureRecord* r = g_table[i];
        // Borrowed textures are skipped here, as they are freed through the record that owns them.
        if (r->gpu != nullptr && r->borrowed == 0) GRTexture::Free(r->gpu);
        r->gpu = nullptr;
        TextureGroup* group = TextureGroup_Get(r->group);
        if (group != nullptr) group->loaded = 0;
    }
    GR_Texture_ResetTable();
}

// Deletes the records but not their GPU textures, which have to be released first as
// GR_Texture_FreeAll does. Every TextureRecord pointer still held is invalid afterwards.
void GR_Texture_ResetTable() {
    for (TextureRecord* r : g_table) delete r;
    g_table.clear();
    g_table.shrink_to_fit();
}

void GR_Texture_SetFileInfo(int index, int sourceIndex, uint32_t fileNumber, uint32_t mipLevels, uint32_t width,
                            uint32_t height) {
    TextureRecord* r = GR_Texture_Get(index);
    if (r == nullptr) return;
    r->sourceIndex = sourceIndex;
    r->fileNumber = static_cast<int>(fileNumber);
    r->mipLevels = static_cast<int>(mipLevels);
    if (r->gpu == nullptr) {
        // Capped while still unsigned, so a huge value cannot turn negative, and the result fits
        // the 16-bit size fields: 40000 becomes 16384. These sizes stand in only while there is no
        // GPU texture.
        const int w = static_cast<int>(width > 16384 ? 16384 : width);
        const int h = static_cast<int>(height > 16384 ? 16384 : height);
        SetSizes(r, w, h, nullptr);
    } else if (mipLevels != 0) {
        r->gpu->flags |= kGRTexMipMapped;
        r->gpu->mipLimit = static_cast<int>(mipLevels);
    }
}

int GR_Texture_CreateFromBitmap(const CBitmap32* bitmap) {
    if (bitmap == nullptr || !bitmap->valid) return -1;
    // byteSize decides between raw pixels and an encoded image there.
    return GR_Texture_CreateFromData(bitmap->width, bitmap->height, bitmap->pixels, bitmap->byteSize);
}

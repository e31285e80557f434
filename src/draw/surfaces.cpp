/*
 * Keeps the table of surfaces, each an id with a size and a texture from the texture table, and
 * carries out creation, resizing, freeing, read-back and drawing on it. Most calls look the id up
 * and pass the entry's texture to the texture functions. Resizing releases the old texture and
 * then runs the creation code again on the same entry, so the id survives. The application
 * surface's size is also cached beside the table, and the code that changes surface sizes updates
 * both. Freeing or resizing flushes the vertex batch before the texture goes.
 */
#include "draw/surfaces.h"

#include <cstdio>

#include <algorithm>
#include <cstring>

#include "core/base/chain_hash.h"
#include "core/base/console.h"
#include "core/base/memory_manager.h"
#include "core/runtime/script_error.h"
#include "draw/draw_variables.h"
#include "draw/surface_targets.h"
#include "gfx/bitmap32.h"
#include "gfx/display_device.h"
#include "gfx/gfx_services.h"
#include "gfx/gr_texture.h"
#include "gfx/texture_draw.h"
#include "gfx/texture_table.h"
#include "gfx/vertex_batch.h"

namespace {

// appWidth and appHeight stay -1 until an application surface is set or sized.
struct SurfaceTable {
    ChainHash<SurfaceEntry, true> table{128};
    int32_t nextId = 0;
    int32_t appWidth = -1, appHeight = -1;
    bool depth = true;
};
// The table is built on first use, so it does not depend on the order in which globals are
// constructed.
SurfaceTable& Table() {
    static SurfaceTable t;
    return t;
}

// nextId only moves forward, so a freed id is not handed out again soon. With nextId at 3 and ids
// 3 and 4 taken, it returns 5 and leaves nextId at 6.
int32_t NewId() {
    SurfaceTable& t = Table();
    int32_t id = t.nextId;
    while (t.table.Find(id) != nullptr) ++id;
    t.nextId = id + 1;
    return id;
}

// Calls for any other surface are ignored, so callers can report every size change without
// checking the id first.
void SetAppSize(int32_t id, int32_t width, int32_t height) {
    if (id != ApplicationSurface_Id()) return;
    Table().appWidth = width;
    Table().appHeight = height;
}

GRTexture* GpuOf(int32_t id) {
    const SurfaceEntry* e = GR_Surface_Get(id);
    return e != nullptr ? GR_Texture_GetGPUTexture(e->texture) : nullptr;
}

}  // namespace

// Accepts 6 and 9 to 15, the same values GR_Surface_FormatName has names for; 7 and 8 are refused.
bool GR_Surface_IsValidFormat(int32_t format) {
    return format == 6 || (format >= 9 && format <= 15);
}

const char* GR_Surface_FormatName(int32_t format) {
    switch (format) {
        case 6: return "surface_rgba8unorm";
        case 9: return "surface_r16float";
        case 10: return "surface_r32float";
        case 11: return "surface_rgba4unorm";
        case 12: return "surface_r8unorm";
        case 13: return "surface_rg8unorm";
        case 14: return "surface_rgba16float";
        case 15: return "surface_rgba32float";
        default: return "surface_unknown";
    }
}

namespace {
SurfaceDebuggerOutputFn g_debuggerOutput = nullptr;

// The format may use fewer than three numbers; snprintf ignores the surplus, which is why freeing
// passes zeros. Text beyond 127 characters is cut off.
void TellDebugger(const char* format, int32_t a, int32_t b, int32_t c) {
    if (g_debuggerOutput == nullptr) return;
    char text[128];
    std::snprintf(text, sizeof(text), format, a, b, c);
    g_debuggerOutput(text);
}
}  // namespace

void GR_Surface_SetDebuggerOutput(SurfaceDebuggerOutputFn output) { g_debuggerOutput = output; }

// An id of -1 makes a new entry; any other id must exist and gets a new texture in its existing
// entry. That entry's old texture is not freed here, so the caller releases it first, as
// GR_Surface_Resize does. On failure the entry is deleted in both cases, so a failed resize
// removes the surface.
int32_t GR_Surface_Create(int32_t width, int32_t height, int32_t id, int32_t format) {
    SurfaceTable& t = Table();
    const bool created = id == -1;
    SurfaceEntry* entry = nullptr;
    if (id == -1) {
        entry = new SurfaceEntry{};
        entry->id = NewId();
        t.table.Insert(entry->id, entry);
    } else {
        entry = t.table.Find(id);
        if (entry == nullptr) return -1;
    }
    // A render target the device cannot hold is refused here rather than made and left unusable.
    const int32_t largest = GR_D3D_GetMaxTextureSize();
    // A limit of 0 or less counts as no limit. With a limit of 4096, 4096 by 4096 passes, while
    // 4097 by 10 is refused before a texture is created.
    const bool fits = width > 0 && height > 0 && (largest <= 0 || (width <= largest && height <= largest));
    const int32_t texture = fits ? GR_Texture_Create(width, height, true, false, format) : -1;
    // A texture number alone is not enough: the GPU texture must exist as well, or the number is
    // given back below.
    if (texture >= 0 && GR_Texture_GetGPUTexture(texture) != nullptr) {
        entry->texture = texture;
        entry->width = width;
        entry->height = height;
        SetAppSize(entry->id, width, height);
        TellDebugger(created ? "Create %ix%i surface (id %i)" : "Resize surface to %ix%i (id %i)", width, height,
                     entry->id);
        return entry->id;
    }
    if (texture >= 0) GR_Texture_Free(texture);
    // If this was the application surface, its width and height read as 1 from now on rather than
    // -1, since the getters use the cached size without looking for an entry.
    SetAppSize(entry->id, 1, 1);
    t.table.Delete(entry->id);
    return -1;
}

bool GR_Surface_Exists(int32_t id) {
    return Table().table.Find(id) != nullptr;
}

// Returns the table's own entry, not a copy, so writes through the pointer change the surface. Do
// not keep the pointer across a call that may delete the entry.
SurfaceEntry* GR_Surface_Get(int32_t id) {
    return Table().table.Find(id);
}

int32_t GR_Surface_GetTexture(int32_t id) {
    const SurfaceEntry* e = GR_Surface_Get(id);
    return e != nullptr ? e->texture : -1;
}

// Returns 0, which is not a valid format, when the surface or its GPU texture is missing.
int32_t GR_Surface_GetFormat(int32_t id) {
    if (GR_Surface_Get(id) == nullptr) return 0;
    const GRTexture* gpu = GpuOf(id);
    return gpu != nullptr ? gpu->format : 0;
}

// The application surface answers from the cached size, even when its entry is gone; other missing
// ids give -1.
int32_t GR_Surface_GetWidth(int32_t id) {
    if (id == ApplicationSurface_Id()) return Table().appWidth;
    const SurfaceEntry* e = GR_Surface_Get(id);
    return e != nullptr ? e->width : -1;
}

int32_t GR_Surface_GetHeight(int32_t id) {
    if (id == ApplicationSurface_Id()) return Table().appHeight;
    const SurfaceEntry* e = GR_Surface_Get(id);
    return e != nullptr ? e->height : -1;
}

// Unbinds the surface if it is a current target, then frees its texture. The returned entry still
// holds the freed texture number, so the caller must delete the entry or overwrite that field.
// Null means there was no such surface.
SurfaceEntry* GR_Surface_ReleaseTexture(int32_t id) {
    SurfaceEntry* e = GR_Surface_Get(id);
    if (e == nullptr) return nullptr;
    for (int slot = 0; slot < kSurfaceTargetSlots; ++slot) {
        if (GR_Surface_GetTargetExt(slot) == id) {
            GR_Surface_PopTarget();
            // One pop restores all four slots together, so the search ends at the first match.
            break;
        }
    }
    GR_Texture_Free(e->texture);
    return e;
}

// Without force, a request to free the application surface is silently ignored.
void GR_Surface_Free(int32_t id, bool force) {
    if (!force && id == ApplicationSurface_Id()) return;
    // Queued vertices may still draw with this texture, so they go out before it is freed.
    VertexBatch_Flush();
    if (GR_Surface_ReleaseTexture(id) == nullptr) return;
    Table().table.Delete(id);
    TellDebugger("Free surface (id %i)", id, 0, 0);
}

void GR_Surface_FreeAll() {
    SurfaceTable& t = Table();
    // The entries hold the texture numbers, so the textures must be freed before the table is
    // cleared.
    for (auto* node = t.table.First(); node != nullptr; node = t.table.Next(node)) {
        GR_Texture_Free(node->value->texture);
    }
    t.table.Clear();
    ApplicationSurface_SetId(APPLICATION_SURFACE_INVALID);
}

// Refuses a surface that is bound or saved in any stack entry, since a later pop would return to
// it. The pixels are not carried over: the old texture is freed and a new one is made in the
// default format under the same id.
bool GR_Surface_Resize(int32_t id, int32_t width, int32_t height) {
    if (GR_Surface_IsTarget(id)) {
        Error_Raise(
            "Surface in use via surface_set_target(). It can not be resized until it has been removed from the "
            "surface stack.");
        return false;
    }
    VertexBatch_Flush();
    SurfaceEntry* e = GR_Surface_ReleaseTexture(id);
    if (e == nullptr) return false;
    // The old texture number is no longer valid. GR_Surface_Create finds this entry by its id and
    // fills in the new texture and size, or deletes the entry if it fails.
    e->texture = -1;
    e->width = 0;
    SetAppSize(id, 1, 1);
    return GR_Surface_Create(width, height, id, kSurfaceFormatDefault) != -1;
}

int32_t GR_Surface_Count() {
    return Table().table.Count();
}

// The walk steps on from the current node after fn returns, so fn must not delete surfaces.
void GR_Surface_ForEach(void (*fn)(const SurfaceEntry& entry, void* context), void* context) {
    SurfaceTable& t = Table();
    for (auto* node = t.table.First(); node != nullptr; node = t.table.Next(node)) fn(*node->value, context);
}

void GR_Surface_SetDepthEnabled(bool enabled) {
    Table().depth = enabled;
    // The texture layer has its own setting, so both are changed together.
    GR_Texture_SetSurfaceDepth(enabled);
}

bool GR_Surface_DepthEnabled() {
    return Table().depth;
}

// Copies the entry's size into the cache, or -1 for both when the id has no surface. Later size
// changes reach the cache through SetAppSize, which compares against the id set here.
void GR_Surface_SetApplicationSurface(int32_t id) {
    ApplicationSurface_SetId(id);
    const SurfaceEntry* e = GR_Surface_Get(id);
    Table().appWidth = e != nullptr ? e->width : -1;
    Table().appHeight = e != nullptr ? e->height : -1;
}

int32_t AppSurface_Width() {
    return Table().appWidth;
}
int32_t AppSurface_Height() {
    return Table().appHeight;
}

// Reads a rectangle of a surface back into a new bitmap, which the caller then owns. Null comes
// back without a device or GPU texture, for an empty or too large rectangle, for a format other
// than the default, or when the read fails.
CBitmap32* GR_Surface_Screenshot_Part(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (!Display_State().device) return nullptr;
    // Drawing still waiting in the batch has to reach the surface before its pixels are read.
    VertexBatch_Flush();
    GRTexture* gpu = GpuOf(id);
    if (gpu == nullptr || width <= 0 || height <= 0) return nullptr;
    if (gpu->format != kSurfaceFormatDefault) {
        DebugConsole().Output("GR_Surface_Screenshot_Part - can't add surface with format %s, must be %s\n",
                              GR_Surface_FormatName(gpu->format), GR_Surface_FormatName(kSurfaceFormatDefault));
        return nullptr;
    }
    // Rectangles of 2 GB or more are refused.
    if (int64_t(width) * height * 4 > INT32_MAX) return nullptr;
    // This only logs, and the read goes on. On a texture 256 wide, x 200 with width 100 ends at
    // 300, so the last 44 columns come back as zero. The 64-bit sums keep a large x from
    // overflowing.
    if (x < 0 || y < 0 || int64_t(x) + width > gpu->width || int64_t(y) + height > gpu->height) {
        DebugConsole().Output("Trying to grab data from outside surface bounds: x = %d, y = %d, w = %d, h = %d\n", x,
                              y, width, height);
    }
    // The read-back is zero wherever the rectangle leaves the texture.
    uint8_t* pixels = GRTexture::ReadPixels(gpu, x, y, width, height);
    if (pixels == nullptr) return nullptr;
    auto* bitmap = new CBitmap32(width, height, reinterpret_cast<const uint32_t*>(pixels));
    MemoryManager_Deallocate(pixels);
    return bitmap;
}

// ---- drawing

void GR_Surface_DrawSimple(int32_t id, float x, float y) {
    if (const SurfaceEntry* e = GR_Surface_Get(id)) GR_Texture_DrawSimple(e->texture, x, y);
}

void GR_Surface_Draw(int32_t id, float x, float y, float xscale, float yscale, float angle, int32_t colour,
                     float alpha) {
    if (const SurfaceEntry* e = GR_Surface_Get(id)) {
        GR_Texture_Draw(e->texture, 0, 0, x, y, xscale, yscale, angle, colour, alpha);
    }
}

// Turns the wanted size into scales: a surface 64 wide drawn 96 wide gets an xscale of 1.5.
// Refusing sizes of zero or less also prevents a division by zero.
void GR_Surface_DrawStretched(int32_t id, float x, float y, float width, float height, int32_t colour, float alpha) {
    const SurfaceEntry* e = GR_Surface_Get(id);
    if (e == nullptr || width <= 0 || height <= 0 || e->width <= 0 || e->height <= 0) return;
    GR_Texture_Draw(e->texture, 0, 0, x, y, width / float(e->width), height / float(e->height), 0, colour, alpha);
}

// Raises a script error for a missing surface, where the other draw functions here simply draw
// nothing.
bool GR_Surface_DrawPart(int32_t id, float left, float top, float width, float height, float x, float y,
                         float xscale, float yscale, int32_t colour, float alpha) {
    const SurfaceEntry* e = GR_Surface_Get(id);
    if (e == nullptr) {
        Error_Raise("Trying to use non-existing surface.");
        return false;
    }
    return GR_Texture_DrawPart(e->texture, left, top, width, height, x, y, xscale, yscale, 0, colour, alpha);
}

void GR_Surface_DrawGeneral(int32_t id, float left, float top, float width, float height, float x, float y,
                            float xscale, float yscale, float angle, int32_t c1, int32_t c2, int32_t c3, int32_t c4,
                            float alpha) {
    if (const SurfaceEntry* e = GR_Surface_Get(id)) {
        GR_Texture_DrawGeneral(e->texture, left, top, width, height, x, y, xscale, yscale, angle, c1, c2, c3, c4,
                               alpha);
    }
}

// Takes the area as edges, but the texture call wants a size, so left 10 and right 110 are passed
// on as left 10 and width 100.
void GR_Surface_DrawTiled(int32_t id, float x, float y, float xscale, float yscale, bool tileX, bool tileY, float left,
                          float top, float right, float bottom, int32_t colour, float alpha) {
    if (const SurfaceEntry* e = GR_Surface_Get(id)) {
        GR_Texture_DrawTiled(e->texture, 0, 0, x, y, xscale, yscale, tileX, tileY, left, top, right - left,
                             bottom - top, colour, alpha);
    }
}

// What byte buffers read and write of surfaces and script vertex buffers (buffer_get_surface,
// buffer_set_surface and the buffer copies of vertex data), installed when the built-ins register.
#include <algorithm>
#include <cstring>

#include "core/base/memory_manager.h"
#include "draw/surfaces.h"
#include "files/buffer.h"
#include "gfx/gr_texture.h"
#include "gfx/texture_table.h"
#include "gfx/vertex_buffers.h"

namespace {

// Gives null for a surface that doesn't exist, one without a texture record and one whose record
// has no GPU texture; the callers treat these alike as failure.
GRTexture* SurfaceTexture(int32_t surface) {
    if (!GR_Surface_Exists(surface)) return nullptr;
    TextureRecord* r = GR_Texture_Get(GR_Surface_GetTexture(surface));
    return r != nullptr ? r->gpu : nullptr;
}

// The outputs are written only on success.
bool SurfaceInfo(int32_t surface, int32_t* width, int32_t* height, int32_t* format) {
    if (SurfaceTexture(surface) == nullptr) return false;
    *width = GR_Surface_GetWidth(surface);
    *height = GR_Surface_GetHeight(surface);
    *format = GR_Surface_GetFormat(surface);
    return true;
}

// Each factor is widened before multiplying: 32768 x 32768 at 4 bytes a pixel is 2^32, too large
// for 32-bit arithmetic. The surface is not checked here, so callers look up its texture first.
size_t SurfaceBytes(int32_t surface) {
    return size_t(GR_Surface_GetWidth(surface)) * size_t(GR_Surface_GetHeight(surface)) *
           size_t(Buffer_SurfacePixelSize(GR_Surface_GetFormat(surface)));
}

bool SurfaceRead(int32_t surface, uint8_t* out, size_t bytes) {
    GRTexture* texture = SurfaceTexture(surface);
    // A larger buffer is accepted, and the bytes past the surface's size stay untouched.
    if (texture == nullptr || bytes < SurfaceBytes(surface)) return false;
    uint8_t* pixels =
        GRTexture::ReadPixels(texture, 0, 0, GR_Surface_GetWidth(surface), GR_Surface_GetHeight(surface));
    if (pixels == nullptr) return false;
    std::memcpy(out, pixels, SurfaceBytes(surface));
    // The pixel block belongs to this function once returned, so it must be freed after the copy.
    MemoryManager_Deallocate(pixels);
    return true;
}

bool SurfaceWrite(int32_t surface, const uint8_t* in, size_t bytes) {
    GRTexture* texture = SurfaceTexture(surface);
    // WriteRect receives no length, so this test is what keeps it from being handed too short a
    // buffer.
    if (texture == nullptr || bytes < SurfaceBytes(surface)) return false;
    GRTexture::WriteRect(in, texture, 0, 0, GR_Surface_GetWidth(surface), GR_Surface_GetHeight(surface));
    return true;
}

bool VertexBufferInfo(int32_t index, const uint8_t** data, int32_t* vertexCount, bool* frozen, int32_t* format) {
    const VertexBuffer* b = VertexBuffer_Get(index);
    if (b == nullptr) return false;
    *data = b->data;
    // Only vertices whose bytes were written are read (release-mode writers may count more).
    const VertexFormat* f = VertexFormat_Find(static_cast<uint32_t>(b->format));
    // The division drops a partly written vertex: 100 bytes at stride 24 give 4. An unknown format
    // or a stride of 0 gives no vertices and avoids dividing by zero.
    const uint32_t whole = f != nullptr && f->stride > 0 ? b->length / static_cast<uint32_t>(f->stride) : 0;
    *vertexCount = static_cast<int32_t>(std::min(b->vertexCount, whole));
    *frozen = b->frozen;
    *format = b->format;
    return true;
}

int32_t VertexStride(int32_t format) {
    const VertexFormat* f = VertexFormat_Find(static_cast<uint32_t>(format));
    return f != nullptr ? f->stride : -1;
}

}  // namespace

// The functions above are local to this file, so buffer code reaches them only through these
// pointers.
void BufferGraphics_Install() {
    BufferGraphicsServices services;
    services.surfaceInfo = SurfaceInfo;
    services.surfaceRead = SurfaceRead;
    services.surfaceWrite = SurfaceWrite;
    services.vertexBuffer = VertexBufferInfo;
    services.vertexStride = VertexStride;
    Buffer_SetGraphicsServices(services);
}

/*
 * Textures here live in two halves: a source kept on the CPU side (an image blob, a pixel copy, or
 * nothing for a render target) and a device record made from it on demand. GRTexture::EnsureGPU
 * joins them: binding a stage, binding a target and reading or writing pixels go through it, and
 * it calls SetupD3DTexture when the record is missing or has the wrong mip levels. The stage table
 * and the render-target stack hold plain pointers to textures, so freeing or unloading one first
 * draws the pending batch and takes the texture out of both. On top of that sits the frame target,
 * which for some frames gives way to the back buffer; GR_D3D_NoteClear and GR_D3D_NoteDraw feed
 * the state that decides this, and GR_D3D_SetFrameTargetAsRenderTarget has to start the frame for
 * it to work.
 */
#include "gfx/gr_texture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "core/base/console.h"
#include "core/base/memory_manager.h"
#include "core/runtime/script_error.h"
#include "gfx/display_device.h"
#include "gfx/embedded_images.h"
#include "gfx/display_view.h"
#include "gfx/draw_state.h"
#include "gfx/gfx_services.h"
#include "gfx/matrix.h"
#include "gfx/render_state.h"
#include "gfx/state_manager.h"
#include "gfx/texture_blob.h"
#include "gfx/texture_draw.h"
#include "gfx/texture_groups.h"
#include "gfx/vertex_batch.h"

namespace {

// Head of a doubly linked list: the constructor puts a texture in front and the destructor unlinks
// it.
GRTexture* g_first = nullptr;
// The texture bound to each stage. Null means the stage shows the white texture instead, or an
// empty slot while there is no white texture.
GRTexture* g_stages[kTextureStages] = {};
int g_stageBinds = 0;
// The entry at g_targetLevel is the one that is bound. An entry with neither colour nor depth
// textures stands for the back buffer.
RenderTargetEntry g_targets[kRenderTargetLevels];
int g_targetLevel = 0;
GRTexture* g_frameTarget = nullptr;
GRTexture* g_white = nullptr;

// The frame drawn straight into the back buffer. The frame target is an intermediate the present
// copies into the back buffer; when the present would copy it 1:1 (no turn, the same size) and
// nothing samples, copies or reads it, the frame's own entry (level 0) names no texture and so binds
// the back buffer, and the present has nothing to copy. On the software rasteriser that saves a
// full-window pass a frame: its end wakes the rasteriser's threads, and the copy waits for the frame.
// Whatever needs the texture (a read, a copy, a draw with a depth or stencil test, a script shader,
// a second colour target beside it) first moves the frame back into it for the rest of the frame.
struct DirectFrame {
    bool direct = false;          // level 0 is the back buffer this frame
    bool turned = false;          // the present turns the frame: never direct
    bool kept = false;            // a read between frames needed the frame: it keeps its target from then on
    bool touched = false;         // something was cleared or drawn into level 0 this frame
    bool fresh = false;           // ... and the first of it was a clear of the whole colour target
    bool lastFresh = false;       // the last frame's level 0 began with a whole clear
    bool pictureInWindow = false; // the latest picture of level 0 is in the back buffer, not the frame target
    bool depthClear = false;      // a clear of level 0's depth waits for the frame target's depth view
};
// Survives from frame to frame: the choice for one frame rests on how the last one began.
DirectFrame g_direct;
// Declared ahead because GR_RenderTarget_Set has to end a direct frame before it binds a second
// colour target.
void LeaveDirectFrame();

// Forgets a texture everywhere the render-target stack holds it.
void RemoveFromTargets(GRTexture* t) {
    // Goes over the whole array, not just up to the current level, because a pop leaves the old
    // pointers standing in the levels above.
    for (RenderTargetEntry& e : g_targets) {
        for (GRTexture*& c : e.colour) {
            if (c == t) c = nullptr;
        }
        if (e.depth == t) e.depth = nullptr;
    }
}

// The batch must not keep drawing with a texture that goes: what it holds is drawn first.
void ForgetBatchTexture(GRTexture* t) {
    // The flush has to come before the forget: the vertices already queued still need this texture
    // for their draw.
    if (VertexBatch_State().texture == t) VertexBatch_Flush();
    VertexBatch_ForgetTexture(t);
}

// Gives null for a size of zero or less. The caller owns the block and returns it with
// MemoryManager_Deallocate.
uint8_t* Allocate(int64_t bytes, bool zero) {
    if (bytes <= 0) return nullptr;
    return static_cast<uint8_t*>(MemoryManager_Allocate(static_cast<size_t>(bytes), __FILE__, __LINE__, zero));
}

// Clips a rectangle to a texture; false when nothing is left.
struct Clip {
    int x0, y0, width, height;
};
// For a texture 100 wide, x -10 and width 30 give x0 0 and width 20; x 90 and width 30 give x0 90
// and width 10; x 150 gives a negative width and so false. The right edge is summed in 64 bits so
// that a huge width cannot wrap. The texture must not be null.
bool ClipRect(const GRTexture* t, int x, int y, int width, int height, Clip* out) {
    out->x0 = std::max(x, 0);
    out->y0 = std::max(y, 0);
    out->width = static_cast<int64_t>(x) + width > t->width ? t->width - out->x0 : width + std::min(x, 0);
    out->height = static_cast<int64_t>(y) + height > t->height ? t->height - out->y0 : height + std::min(y, 0);
    return out->width > 0 && out->height > 0;
}

}  // namespace

// ------------------------------------------------------------------ format kinds

GpuFormat Texture_DeviceFormat(int kind) {
    // Kinds that share a device format are told apart only by the callers. A kind not listed gives
    // Unknown, which GR_D3D_CheckFormatSupport relies on to refuse it.
    switch (kind) {
        case 1:
        case 2:
            return GpuFormat::BC1_Unorm;
        case 3:
        case 4:
            return GpuFormat::BC2_Unorm;
        case 5:
            return GpuFormat::BC3_Unorm;
        case kTexFormatRGBA8:
            return GpuFormat::R8G8B8A8_Unorm;
        case kTexFormatR16F:
            return GpuFormat::R16_Float;
        case kTexFormatR32F:
            return GpuFormat::R32_Float;
        case kTexFormatRGBA4:
            return GpuFormat::B4G4R4A4_Unorm;
        case kTexFormatR8:
            return GpuFormat::R8_Unorm;
        case kTexFormatRG8:
            return GpuFormat::R8G8_Unorm;
        case kTexFormatRGBA16F:
            return GpuFormat::R16G16B16A16_Float;
        case kTexFormatRGBA32F:
            return GpuFormat::R32G32B32A32_Float;
        default:
            return GpuFormat::Unknown;
    }
}

// Bytes of one pixel in the rows handed to the device. Kinds without a case of their own, the
// block-compressed ones among them, count as 1.
int Texture_UploadBytes(int kind) {
    switch (kind) {
        case kTexFormatRGBA8:
        case kTexFormatR32F:
            return 4;
        case kTexFormatR16F:
        case kTexFormatRGBA4:
        case kTexFormatRG8:
            return 2;
        case kTexFormatRGBA16F:
            return 8;
        case kTexFormatRGBA32F:
            return 16;
        default:
            return 1;
    }
}

// The CPU copy and the upload share one pixel size, so t->pixels can be passed to the device
// without converting; UpdateRect indexes the CPU copy with the upload size.
int Texture_CopyBytes(int kind) {
    return Texture_UploadBytes(kind);
}

// ------------------------------------------------------------------ objects

GRTexture::GRTexture(int w, int h, int limit) : width(w), height(h), mipLimit(limit) {
    next = g_first;
    if (g_first != nullptr) g_first->previous = this;
    g_first = this;
}

// Only unlinks the object. The device record, blob and pixel memory are released by
// GRTexture::Free before it deletes the texture, so a bare delete would leave them behind.
GRTexture::~GRTexture() {
    if (previous != nullptr) previous->next = next;
    if (next != nullptr) next->previous = previous;
    if (g_first == this) g_first = next;
}

GRTexture* GRTexture_First() {
    return g_first;
}

// Makes the object and its CPU memory only; device objects follow at the first EnsureGPU. A render
// target gets no pixels, and that absence, together with a null blob, is what later tells
// SetupD3DTexture to make it drawable.
GRTexture* GRTexture::Create(int w, int h, int limit, uint32_t createFlags, int format) {
    // An empty size still yields an object, not null. It stays 0 x 0 without pixels, and
    // SetupD3DTexture gives it no device record.
    if (w <= 0 || h <= 0) {
        auto* empty = new GRTexture(0, 0, limit);
        empty->format = format;
        return empty;
    }
    const bool renderTarget = (createFlags & kGRCreateRenderTarget) != 0;
    if (renderTarget) {
        limit = 0;
    } else {
        // Only textures with pixels are cut to the device's largest side; a render target keeps
        // the size asked for.
        const int largest = GR_D3D_GetMaxTextureSize();
        w = std::min(w, largest);
        h = std::min(h, largest);
    }
    auto* t = new GRTexture(w, h, limit);
    t->format = format;
    if (!renderTarget) {
        // Zeroed, so a texture that is never filled is transparent black in RGBA8. pixelMemory is
        // the pointer that gets freed; pixels is the one the code reads and writes through.
        t->pixelMemory = Allocate(static_cast<int64_t>(w) * h * Texture_CopyBytes(format), true);
        t->pixels = t->pixelMemory;
    } else if ((createFlags & kGRCreateDepth) != 0) {
        // Only noted here: the depth buffer is made along with the colour texture in
        // SetupD3DTexture. The depth flag does nothing without the render-target flag.
        t->flags |= kGRTexNeedsDepth;
    }
    if ((createFlags & kGRCreateMipMaps) != 0) t->flags |= kGRTexMipMapped;
    if ((createFlags & kGRCreatePinned) != 0) t->flags |= kGRTexPinned;
    return t;
}

GRTexture* GRTexture::CreateFromPixels(const void* pixels, int64_t length, int w, int h, GRTextureInfo* info,
                                       int format) {
    const int largest = GR_D3D_GetMaxTextureSize();
    if (info != nullptr) {
        // The info reports the size after the cut that Create makes, while CopySurface below gets
        // the full w, since that is the row length of the source.
        info->width = std::min(w, largest);
        info->height = std::min(h, largest);
        info->bitsPerPixel = 8 * Texture_CopyBytes(format);
        info->reserved = 0;
        info->format = format;
    }
    GRTexture* t = Create(w, h, 0, 0, format);
    // The result is not passed on: when the copy is refused, the caller still gets a texture, with
    // its pixels at zero.
    Graphics::CopySurface(t, w, h, pixels, length, format);
    return t;
}

// Copies the top left part that both sides share and repeats its last column and row once where
// the texture is larger. Nothing to copy counts as success; a wrong format or too little data is
// reported and gives false, with the texture unchanged.
bool Graphics::CopySurface(GRTexture* t, int w, int h, const void* source, int64_t length, int format) {
    if (t == nullptr || t->width == 0 || t->height == 0 || w <= 0 || h <= 0) return true;
    if (format != t->format) {
        DebugConsole().Output("Graphics::CopySurface - source buffer does not match format of destination texture\n");
        return false;
    }
    const int64_t b = Texture_CopyBytes(format);
    const int rows = std::min(t->height, h);
    const int cols = std::min(t->width, w);
    // Only the rows that are copied must be present, at the full source width. For RGBA8, a 100 x
    // 50 source in a 128 x 64 texture needs 4 * 50 * 100 = 20000 bytes.
    if (source == nullptr || length < b * rows * w || t->pixels == nullptr) {
        DebugConsole().Output(
            "Graphics::CopySurface - source buffer does not have enough data for specified width/height\n");
        return false;
    }
    const auto* src = static_cast<const uint8_t*>(source);
    // The two row lengths differ when the widths do: in the 100 to 128 example the texture steps
    // 512 bytes a row and the source 400.
    const int64_t dstStride = static_cast<int64_t>(t->width) * b;
    const int64_t srcStride = static_cast<int64_t>(w) * b;
    for (int r = 0; r < rows; ++r) {
        uint8_t* row = t->pixels + r * dstStride;
        std::memcpy(row, src + r * srcStride, static_cast<size_t>(cols * b));
        // A one-pixel border of edge pixels keeps filtering at the image's edge from reading beyond it.
        if (w < t->width) std::memcpy(row + cols * b, row + (cols - 1) * b, static_cast<size_t>(b));
    }
    if (h < t->height) {
        // One pixel more than the copied columns, so the corner is filled as well: with 100
        // columns in a 128 wide texture, 101 pixels of row 49 go into row 50.
        const int64_t copy = std::min<int64_t>(cols + (w < t->width ? 1 : 0), t->width) * b;
        std::memcpy(t->pixels + rows * dstStride, t->pixels + (rows - 1) * dstStride, static_cast<size_t>(copy));
    }
    // A texture with no device record needs no upload here; SetupD3DTexture sends the whole CPU
    // copy when it makes one.
    if (t->gpu != nullptr && t->gpu->texture) {
        DisplayState& ds = Display_State();
        if (ds.context) {
            ds.context->UpdateSubresource(t->gpu->texture.Get(), 0, nullptr, t->pixels,
                                          static_cast<uint32_t>(dstStride), 0);
        }
    }
    return true;
}

// ------------------------------------------------------------------ device objects

int Texture_MipLevelCount(int w, int h, int limit) {
    // Halves the longer side down to 1 and counts the steps. 256 x 64 gives 9 levels, and a limit
    // of 3 cuts that to 4, the full size plus three smaller ones. A limit of 0 means no cut.
    int size = std::max(w, h);
    int levels = 1;
    while (size > 1) {
        size /= 2;
        ++levels;
    }
    if (limit >= 1) levels = std::min(levels, limit + 1);
    return levels;
}

// A box filter for four bytes per pixel, rounding down. Sides halve without rounding up, so 5 x 3
// becomes 2 x 1 and the last column and row take no part. The output must hold that halved size
// and must not overlap the source.
void Texture_BuildMipLevel(const uint8_t* src, int sw, int sh, uint8_t* out) {
    const int w = std::max(sw / 2, 1);
    const int h = std::max(sh / 2, 1);
    for (int j = 0; j < h; ++j) {
        for (int i = 0; i < w; ++i) {
            uint8_t* o = out + (static_cast<size_t>(j) * w + i) * 4;
            if (sw == 1 || sh == 1) {
                // One pixel wide or high: the two pixels that collapse into this one.
                const int ax = sw == 1 ? 0 : 2 * i, ay = sh == 1 ? 0 : 2 * j;
                const int bx = sw == 1 ? 0 : 2 * i + 1, by = sh == 1 ? 0 : 2 * j + 1;
                const uint8_t* a = src + (static_cast<size_t>(ay) * sw + ax) * 4;
                const uint8_t* b = src + (static_cast<size_t>(std::min(by, sh - 1)) * sw + std::min(bx, sw - 1)) * 4;
                for (int c = 0; c < 4; ++c) o[c] = static_cast<uint8_t>((a[c] + b[c]) / 2);
            } else {
                // p is the left pixel of the upper row and q the one below it; the 4 added to the
                // index steps to the right neighbour. Values 10, 20, 30 and 41 average to 25.
                const uint8_t* p = src + (static_cast<size_t>(2 * j) * sw + 2 * i) * 4;
                const uint8_t* q = p + static_cast<size_t>(sw) * 4;
                for (int c = 0; c < 4; ++c) o[c] = static_cast<uint8_t>((p[c] + p[4 + c] + q[c] + q[4 + c]) / 4);
            }
        }
    }
}

// Picks the pixels, makes the texture with its mip levels and view, and for a texture without
// pixels also the target and depth views. The record reaches t->gpu only at the end; an early
// return leaves it null, so the next EnsureGPU tries again.
void SetupD3DTexture(GRTexture* t, int mipMode, const uint8_t* given, int givenWidth, int givenHeight) {
    DisplayState& ds = Display_State();
    if (t == nullptr || !ds.device) return;
    const uint8_t* source = nullptr;
    int sw = t->width, sh = t->height;
    // Stays null when the pixels are used in place, as with given pixels, a raw blob or the CPU
    // copy, so none of those is freed here.
    uint8_t* decoded = nullptr;  // owned here and freed at the end
    bool decodedPng = false;
    // Tells a texture whose image failed from one that has no image by design. Only the second
    // kind becomes a render target.
    bool wanted = false;  // pixels were expected (a blob or a CPU copy)
    if (t->blob != nullptr) {
        wanted = true;
        const TextureBlobKind kind = TextureBlob_Kind(t->blob, t->blobSize);
        // Pixels the caller has already decoded spare the decoding. They are looked at only for a
        // texture with a blob and remain the caller's.
        if (given != nullptr) {
            source = given;
            sw = givenWidth;
            sh = givenHeight;
        } else if (kind == TextureBlobKind::Raw) {
            RawBlobHeader header;
            if (TextureBlob_ReadRaw(t->blob, t->blobSize, &header)) {
                // Raw pixels follow the 16-byte header and are uploaded straight out of the blob.
                source = t->blob + 16;
                sw = header.width;
                sh = header.height;
            }
        } else if (kind == TextureBlobKind::Png) {
            decoded = ReadPNG_Decode(t->blob, t->blobSize, &sw, &sh, (t->flags & kGRTexNoScale) == 0);
            decodedPng = decoded != nullptr;
            source = decoded;
        } else if (kind == TextureBlobKind::Qoi || kind == TextureBlobKind::Qoz) {
            decoded = QOI_Decode(t->blob, t->blobSize, &sw, &sh);
            source = decoded;
        }
    } else if (t->pixels != nullptr) {
        wanted = true;
        source = t->pixels;
    }
    // The PNG reader frees its own buffer while the QOI result is an ordinary block, hence the
    // separate flag. An exit after a successful decode has to call this.
    auto releaseDecoded = [&] {
        if (decodedPng) {
            ReadPNG_Free();
        } else if (decoded != nullptr) {
            MemoryManager_Deallocate(decoded);
        }
    };
    if (wanted && source == nullptr) {
        // An image that cannot be read gets no device objects: it draws as the white texture.
        DebugConsole().Output("Texture %d: its image could not be decoded\n", t->textureIndex);
        return;
    }
    if (sw > kTextureLargestSide || sh > kTextureLargestSide) {
        char text[256];
        std::snprintf(text, sizeof text,
                      "Attempting to create a texture of size %d x %d in SetupD3DTexture, this is bigger than "
                      "the maximum allowable dimension (%d)\n",
                      t->width, t->height, kTextureLargestSide);
        Display_ShowMessage(text);
        releaseDecoded();
        return;
    }
    // The 0 x 0 textures from Create end here, since they have neither blob nor pixels and would
    // otherwise pass for render targets.
    if (sw <= 0 || sh <= 0) {
        releaseDecoded();
        return;
    }
    const bool renderTarget = !wanted;
    const GpuFormat format = Texture_DeviceFormat(t->format);
    const int bytes = Texture_UploadBytes(t->format);
    auto* record = new GRTextureGPU;
    // Texture_BuildMipLevel works on four 8-bit channels, so other formats never get mip levels,
    // nor do render targets. EnsureGPU reads this flag to avoid remaking textures that could not
    // gain any.
    if (!renderTarget && t->format == kTexFormatRGBA8) record->flags |= kGRGpuMipCapable;
    int levels = 1;
    // Mode 0 means no mip levels, 1 means always, and 2 leaves it to the texture's own flag.
    if ((record->flags & kGRGpuMipCapable) != 0 &&
        (mipMode == 1 || (mipMode == 2 && (t->flags & kGRTexMipMapped) != 0))) {
        levels = Texture_MipLevelCount(sw, sh, t->mipLimit);
    }
    GpuTexture2DDesc desc;
    desc.width = static_cast<uint32_t>(sw);
    desc.height = static_cast<uint32_t>(sh);
    desc.mipLevels = static_cast<uint32_t>(levels);
    desc.arraySize = 1;
    desc.format = format;
    desc.usage = kGpuUsageDefault;
    desc.bindFlags = kGpuBindShaderResource;
    uint32_t samples = 1;
    // With antialiasing a target has two surfaces: a multisampled one that is drawn into and a
    // plain one that shaders and reads use. Without it one texture serves both purposes.
    if (renderTarget) {
        if (ds.antialias < 1) {
            desc.bindFlags |= kGpuBindRenderTarget;
        } else {
            uint32_t quality = 0;
            samples = static_cast<uint32_t>(ds.antialias);
            DISPLAY_CHECK(ds.device->CheckMultisampleQualityLevels(format, samples, &quality),
                          "GR_D3D_Device->CheckMultisampleQualityLevels");
            // A quality count of 0 means the device does not offer this sample count for the
            // format; the target then becomes an ordinary one with a single sample.
            if (quality != 0) {
                GpuTexture2DDesc ms = desc;
                ms.sample.count = samples;
                ms.bindFlags = kGpuBindRenderTarget;
                DISPLAY_CHECK(ds.device->CreateTexture2D(ms, nullptr, record->multisampled.Put()),
                              "GR_D3D_Device->CreateTexture2D");
                record->flags |= kGRGpuMultisampled;
            } else {
                samples = 1;
                desc.bindFlags |= kGpuBindRenderTarget;
            }
        }
    }
    // Describes the plain texture, not the multisampled one; ReadPixels takes its format from
    // here.
    record->desc = desc;
    DISPLAY_CHECK(ds.device->CreateTexture2D(desc, nullptr, record->texture.Put()), "GR_D3D_Device->CreateTexture2D");
    if (record->texture && source != nullptr && ds.context) {
        ds.context->UpdateSubresource(record->texture.Get(), 0, nullptr, source, static_cast<uint32_t>(sw * bytes), 0);
        if (levels > 1) {
            // Each level from the one before, in two scratch blocks used in turn.
            const size_t first = static_cast<size_t>(std::max(sw / 2, 1)) * std::max(sh / 2, 1) * 4;
            // Both blocks have the size of level 1, the largest one built, so later levels fit
            // too: for 256 x 64 that is 128 * 32 * 4 = 16384 bytes.
            uint8_t* scratch[2] = {Allocate(static_cast<int64_t>(first), false),
                                   Allocate(static_cast<int64_t>(first), false)};
            const uint8_t* level = source;
            int lw = sw, lh = sh;
            for (int l = 1; l < levels && (lw > 1 || lh > 1); ++l) {
                // Level 1 goes to block 1, level 2 reads that and goes to block 0, and so on.
                // Reading and writing thus never meet in one block, and the source image itself is
                // not written to.
                uint8_t* out = scratch[l & 1];
                Texture_BuildMipLevel(level, lw, lh, out);
                lw = std::max(lw / 2, 1);
                lh = std::max(lh / 2, 1);
                ds.context->UpdateSubresource(record->texture.Get(), static_cast<uint32_t>(l), nullptr, out,
                                              static_cast<uint32_t>(lw * 4), 0);
                level = out;
            }
            MemoryManager_Deallocate(scratch[0]);
            MemoryManager_Deallocate(scratch[1]);
            record->flags |= kGRGpuHasMips;
        }
    }
    if (record->texture) {
        GpuShaderResourceViewDesc view;
        view.format = format;
        view.mostDetailedMip = 0;
        view.mipLevels = static_cast<uint32_t>(levels);
        DISPLAY_CHECK(ds.device->CreateShaderResourceView(record->texture.Get(), &view, record->view.Put()),
                      "GR_D3D_Device->CreateShaderResourceView");
    }
    if (renderTarget) {
        // Drawing goes to the multisampled surface when there is one; the plain texture gets the
        // picture when EnsureGPU resolves.
        GpuTexture2D* drawn = record->multisampled ? record->multisampled.Get() : record->texture.Get();
        if (drawn != nullptr) {
            GpuRenderTargetViewDesc rtv;
            rtv.format = format;
            DISPLAY_CHECK(ds.device->CreateRenderTargetView(drawn, &rtv, record->targetView.Put()),
                          "GR_D3D_Device->CreateRenderTargetView");
        }
        if ((t->flags & kGRTexNeedsDepth) != 0) {
            // Starts from the colour description to keep the same size, as the depth buffer is
            // bound together with the colour target.
            GpuTexture2DDesc depth = desc;
            depth.format = GpuFormat::D24_Unorm_S8_Uint;
            depth.bindFlags = kGpuBindDepthStencil;
            depth.mipLevels = 1;
            if ((record->flags & kGRGpuMultisampled) != 0) {
                uint32_t quality = 0;
                DISPLAY_CHECK(ds.device->CheckMultisampleQualityLevels(depth.format, samples, &quality),
                              "GR_D3D_Device->CheckMultisampleQualityLevels");
                // Colour and depth surfaces bound together must have the same sample count.
                depth.sample.count = samples;
            }
            DISPLAY_CHECK(ds.device->CreateTexture2D(depth, nullptr, record->depthTexture.Put()),
                          "GR_D3D_Device->CreateTexture2D");
            if (record->depthTexture) {
                DISPLAY_CHECK(ds.device->CreateDepthStencilView(record->depthTexture.Get(), record->depthView.Put()),
                              "GR_D3D_Device->CreateDepthStencilView");
            }
        }
    }
    t->gpu = record;
    releaseDecoded();
    // The flag pairs this notice with the one in ReleaseGPU, so that a load is logged once and the
    // group's status is refreshed at both ends.
    if ((t->flags & kGRTexUnpacked) == 0) {
        t->flags |= kGRTexUnpacked;
        Texture_LogUnpacked(t);
        GR_Texture_RefreshGroupStatus(t->textureIndex);
    }
}

// Makes the device record if there is none, remakes it if its mip levels do not suit the mode, and
// on request resolves a multisampled target. A negative mode accepts whatever levels exist and
// creates without any. t->gpu can still be null afterwards, so callers have to check it.
void GRTexture::EnsureGPU(GRTexture* t, bool resolve, int mipMode, const uint8_t* pixels, int w, int h) {
    if (t == nullptr) return;
    if (mipMode < 0 || t->gpu == nullptr) {
        if (t->gpu == nullptr) SetupD3DTexture(t, mipMode < 0 ? 0 : mipMode, pixels, w, h);
    } else {
        const uint32_t f = t->gpu->flags;
        const bool hasMips = (f & kGRGpuHasMips) != 0;
        const bool flagged = (t->flags & kGRTexMipMapped) != 0;
        bool remake = false;
        // Mode 1 remakes a texture that lacks levels but could have them, mode 0 one that has
        // them, and mode 2 one whose levels disagree with its flag. A render target is neither
        // capable of levels nor has them, so it is never remade and its picture is not lost.
        if (mipMode == 1) remake = (f & kGRGpuMipCapable) != 0 && !hasMips;
        if (mipMode == 0) remake = hasMips;
        if (mipMode == 2) remake = (flagged && !hasMips && (f & kGRGpuMipCapable) != 0) || (!flagged && hasMips);
        if (remake) {
            ReleaseGPU(t);
            SetupD3DTexture(t, mipMode, pixels, w, h);
        }
    }
    // Both bits must be set: the target has a multisampled surface, and that surface was bound for
    // drawing since the last resolve. Clearing the second bit afterwards spares a repeated copy.
    if (resolve && t->gpu != nullptr && (t->gpu->flags & (kGRGpuMultisampled | kGRGpuUnresolved)) ==
                                            (kGRGpuMultisampled | kGRGpuUnresolved)) {
        DisplayState& ds = Display_State();
        if (ds.context && t->gpu->multisampled && t->gpu->texture) {
            ds.context->CopyResource(t->gpu->texture.Get(), t->gpu->multisampled.Get());
        }
        t->gpu->flags &= ~kGRGpuUnresolved;
    }
}

void GRTexture::Prefetch(GRTexture* t) {
    // Uses the mip setting applied to stage 0, so binding the texture there under the same setting
    // does not remake it.
    EnsureGPU(t, true, static_cast<int>(RenderStateManager::GetAppliedSamplerState(0, kSsMipEnable)));
}

// The given pixels matter only if a record has to be made for a texture with a blob; a record that
// already fits is left as it is.
void GRTexture::PrefetchWithPixels(GRTexture* t, const uint8_t* pixels, int w, int h) {
    EnsureGPU(t, true, static_cast<int>(RenderStateManager::GetAppliedSamplerState(0, kSsMipEnable)), pixels, w,
              h);
}

// Drops the device half only. A texture with a blob or CPU pixels can be rebuilt from them by
// EnsureGPU, while a render target loses its picture.
void GRTexture::ReleaseGPU(GRTexture* t) {
    if (t == nullptr || t->gpu == nullptr) return;
    if ((t->flags & kGRTexUnpacked) != 0) {
        t->flags &= ~kGRTexUnpacked;
        Texture_LogFlushed(t);
        GR_Texture_RefreshGroupStatus(t->textureIndex);
    }
    GRTextureGPU* record = t->gpu;
    // Detached first, so the texture no longer points at the record while it is taken apart.
    t->gpu = nullptr;
    record->targetView.Reset();
    record->view.Reset();
    record->texture.Reset();
    record->depthView.Reset();
    record->depthTexture.Reset();
    record->multisampled.Reset();
    delete record;
}

// Keeps the object and its source, so the texture can be used again later; only the device record
// and the references to it go.
void GRTexture::Unload(GRTexture* t) {
    if (t == nullptr) return;
    ForgetBatchTexture(t);
    RemoveFromTargets(t);
    // A stage that still names the texture binds it again when next asked for it.
    for (GRTexture*& s : g_stages) {
        // With the slot empty, the early return for an unchanged texture in GR_D3D_SetTextureStage
        // does not apply, and the next bind makes the record again.
        if (s == t) s = nullptr;
    }
    ReleaseGPU(t);
}

// Ends the texture for good; the pointer is invalid afterwards unless the call was refused with an
// error.
void GRTexture::Free(GRTexture* t) {
    if (t == nullptr) return;
    if (t != g_frameTarget) {
        // Searches only the levels in use. A match above them is a leftover of a pop and does not
        // block the call; RemoveFromTargets clears it below. The frame target is exempt, as it
        // normally sits in level 0.
        for (int level = 0; level <= g_targetLevel; ++level) {
            for (GRTexture* c : g_targets[level].colour) {
                if (c == t) {
                    Error_Raise("Cannot free this surface - call surface_reset_target before calling surface_free\n");
                    return;
                }
            }
        }
    }
    ForgetBatchTexture(t);
    RemoveFromTargets(t);
    for (int stage = 0; stage < kTextureStages; ++stage) {
        // Forced, so the white texture is really bound in its place and the device does not keep
        // the view of a freed texture.
        if (g_stages[stage] == t) GR_D3D_SetTextureStage(stage, nullptr, true);
        // GR_D3D_SetTextureStage returns without touching the table when there is no device or
        // context, so the pointer is cleared here as well.
        if (g_stages[stage] == t) g_stages[stage] = nullptr;
    }
    ReleaseGPU(t);
    // Raw images decoded from the engine's own table point into it: never theirs to free.
    if (t->ownsBlob && t->blob != nullptr && !EmbeddedImages_Contains(t->blob))
        MemoryManager_Deallocate(const_cast<uint8_t*>(t->blob));
    if (t->pixelMemory != nullptr) MemoryManager_Deallocate(t->pixelMemory);
    // The two shared textures can be freed through this path too; their globals must not outlive
    // them.
    if (t == g_frameTarget) g_frameTarget = nullptr;
    if (t == g_white) g_white = nullptr;
    delete t;
}

// ------------------------------------------------------------------ read-back and uploads

uint8_t* GRTexture::ReadPixels(GRTexture* t, int x, int y, int width, int height) {
    // Queued draws may be aimed at this texture, so they have to land before it is read.
    VertexBatch_Flush();
    if (t == nullptr || width <= 0 || height <= 0) return nullptr;
    Clip clip;
    // The result has the size asked for, not the clipped one, and what lies outside the texture is
    // zero. No overlap at all gives null. The caller frees the block with
    // MemoryManager_Deallocate.
    if (!ClipRect(t, x, y, width, height, &clip)) return nullptr;
    // Resolves, since the copy below reads the plain texture and not the multisampled surface. The
    // mode -1 keeps the existing mip levels.
    EnsureGPU(t, true, -1);
    DisplayState& ds = Display_State();
    if (t->gpu == nullptr || !t->gpu->texture || !ds.device || !ds.context) return nullptr;
    const GpuFormat format = t->gpu->desc.format;
    GpuTexture2DDesc desc;
    desc.width = static_cast<uint32_t>(width);
    desc.height = static_cast<uint32_t>(height);
    desc.mipLevels = 1;
    desc.format = format;
    desc.usage = kGpuUsageStaging;
    desc.cpuAccess = kGpuCpuRead;
    GpuRef<GpuTexture2D> staging;
    DISPLAY_CHECK(ds.device->CreateTexture2D(desc, nullptr, staging.Put()), "GR_D3D_Device->CreateTexture2D");
    if (!staging) return nullptr;
    GpuBox box;
    box.left = static_cast<uint32_t>(clip.x0);
    box.top = static_cast<uint32_t>(clip.y0);
    box.right = static_cast<uint32_t>(clip.x0 + clip.width);
    box.bottom = static_cast<uint32_t>(clip.y0 + clip.height);
    // The clipped part goes to the staging texture's top left corner, whatever x and y were; the
    // offset is put back when the rows are copied out.
    ds.context->CopySubresourceRegion(staging.Get(), 0, 0, 0, 0, t->gpu->texture.Get(), 0, &box);
    GpuMappedSubresource mapped;
    const GpuResult hr = ds.context->Map(staging.Get(), 0, GpuMap::Read, 0, &mapped);
    DISPLAY_CHECK(hr, "GR_D3D_Context->Map");
    // A failed map leaves nothing to unmap; the staging reference lets go of its texture by
    // itself.
    if (GpuFailed(hr) || mapped.data == nullptr) return nullptr;
    const int64_t b = Gpu_FormatBytes(format);
    uint8_t* out = Allocate(static_cast<int64_t>(width) * height * b, true);
    // How far the overlap starts inside the result. With x -2 and width 10, eight columns are read
    // and land from column 2 on, after two zero pixels.
    const int dx = -std::min(x, 0), dy = -std::min(y, 0);
    for (int r = 0; r < clip.height; ++r) {
        // Goes row by row because the mapped rows may be longer than the pixels in them.
        std::memcpy(out + (static_cast<int64_t>(r + dy) * width + dx) * b,
                    static_cast<const uint8_t*>(mapped.data) + static_cast<int64_t>(r) * mapped.rowPitch,
                    static_cast<size_t>(clip.width * b));
    }
    ds.context->Unmap(staging.Get(), 0);
    return out;
}

uint8_t* GRTexture::ReadRect(GRTexture* t, int x, int y, int width, int height) {
    return ReadPixels(t, x, y, width, height);
}

// The pixels must be tightly packed rows of the requested width, even where the rectangle hangs
// over the edge. Only the device texture changes; the CPU copy keeps its old contents. UpdateRect
// goes the other way.
void GRTexture::WriteRect(const uint8_t* pixels, GRTexture* t, int x, int y, int width, int height) {
    VertexBatch_Flush();
    if (t == nullptr || pixels == nullptr || width <= 0 || height <= 0) return;
    Clip clip;
    if (!ClipRect(t, x, y, width, height, &clip)) return;
    EnsureGPU(t, true, -1);
    DisplayState& ds = Display_State();
    if (t->gpu == nullptr || !t->gpu->texture || !ds.context) return;
    const int64_t b = Texture_UploadBytes(t->format);
    GpuBox box;
    box.left = static_cast<uint32_t>(clip.x0);
    box.top = static_cast<uint32_t>(clip.y0);
    box.right = static_cast<uint32_t>(clip.x0 + clip.width);
    box.bottom = static_cast<uint32_t>(clip.y0 + clip.height);
    // Nothing was clipped, so the block can be sent in one call.
    if (clip.width == width && clip.height == height) {
        ds.context->UpdateSubresource(t->gpu->texture.Get(), 0, &box, pixels, static_cast<uint32_t>(width * b), 0);
        return;
    }
    // A clipped rectangle skips the source pixels that fall outside. With x -2, y 0 and width 10,
    // row r starts at pixel r * 10 + 2.
    const int dx = -std::min(x, 0), dy = -std::min(y, 0);
    for (int r = 0; r < clip.height; ++r) {
        GpuBox row = box;
        row.top = static_cast<uint32_t>(clip.y0 + r);
        row.bottom = row.top + 1;
        ds.context->UpdateSubresource(t->gpu->texture.Get(), 0, &row,
                                      pixels + (static_cast<int64_t>(r + dy) * width + dx) * b,
                                      static_cast<uint32_t>(clip.width * b), 0);
    }
}

// Sends a part of the CPU copy to the device after the caller has changed it. False means there is
// no CPU copy to send; with no device texture it is true, since the whole copy is uploaded when
// one is made.
bool GRTexture::UpdateRect(GRTexture* t, int x, int y, int width, int height) {
    if (t == nullptr || t->pixels == nullptr) return false;
    if (t->gpu == nullptr || !t->gpu->texture) return true;
    Clip clip;
    if (!ClipRect(t, x, y, width, height, &clip)) return true;
    DisplayState& ds = Display_State();
    if (!ds.context) return true;
    const int64_t b = Texture_UploadBytes(t->format);
    // Packs the clipped rows without gaps, so the row length passed to the upload is the clipped
    // width and not the texture's.
    uint8_t* block = Allocate(static_cast<int64_t>(clip.width) * clip.height * b, false);
    for (int r = 0; r < clip.height; ++r) {
        std::memcpy(block + static_cast<int64_t>(r) * clip.width * b,
                    t->pixels + (static_cast<int64_t>(clip.y0 + r) * t->width + clip.x0) * b,
                    static_cast<size_t>(clip.width * b));
    }
    GpuBox box;
    box.left = static_cast<uint32_t>(clip.x0);
    box.top = static_cast<uint32_t>(clip.y0);
    box.right = static_cast<uint32_t>(clip.x0 + clip.width);
    box.bottom = static_cast<uint32_t>(clip.y0 + clip.height);
    ds.context->UpdateSubresource(t->gpu->texture.Get(), 0, &box, block, static_cast<uint32_t>(clip.width * b), 0);
    MemoryManager_Deallocate(block);
    return true;
}

// Copies by drawing a quad of the source, so it goes into whichever target is bound. The
// destination only gives the size of the projection, and the caller must have bound it before.
void GRTexture::CopyFrom(GRTexture* destination, int x, int y, GRTexture* source, int sx, int sy, int width,
                         int height) {
    VertexBatch_Flush();
    if (destination == nullptr || source == nullptr || source->width <= 0 || source->height <= 0) return;
    Matrix44 saved[5];
    for (int i = 0; i < 5; ++i) Matrix_Get(i, saved[i]);
    // The destination's whole area: a look-at from z -16000 at its centre and an orthographic box.
    const float w = static_cast<float>(destination->width), h = static_cast<float>(destination->height);
    const float eye[3] = {w / 2, h / 2, -16000.0f};
    const float at[3] = {w / 2, h / 2, 0.0f};
    const float up[3] = {0.0f, 1.0f, 0.0f};
    Matrix44 view, projection;
    Matrix_BuildLookAt(view, eye, at, up);
    Matrix_BuildOrtho(projection, w, -h * GR_RenderTarget_GetFlipFactor(), 1.0f, 32000.0f);
    const Matrix44 identity = Matrix_Identity();
    Matrix_SetAll(&identity, &view, &projection);
    GR_Draw_SetCullingOff(true);
    const float sw = static_cast<float>(source->width), sh = static_cast<float>(source->height);
    const float x0 = static_cast<float>(x), y0 = static_cast<float>(y);
    const float x1 = static_cast<float>(x + width), y1 = static_cast<float>(y + height);
    const float p0[2] = {x0, y0}, p1[2] = {x1, y0}, p2[2] = {x1, y1}, p3[2] = {x0, y1};
    // Texture coordinates are fractions of the source: sx 16 and width 32 in a source 64 wide run
    // from 0.25 to 0.75. The four white corner colours leave the pixels untinted.
    GR_Texture_WriteQuad(source, p0, p1, p2, p3, static_cast<float>(sx) / sw, static_cast<float>(sy) / sh,
                         static_cast<float>(sx + width) / sw, static_cast<float>(sy + height) / sh, 0xFFFFFFFFu,
                         0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu);
    // The quad is only queued until here and must be drawn while the projection for the
    // destination is still set.
    VertexBatch_Flush();
    Matrix_SetAll(&saved[kMatrixWorld], &saved[kMatrixView], &saved[kMatrixProjection]);
    const ViewRect vp = GR_D3D_GetViewportRect();
    GR_D3D_SetViewportRect(vp.x, vp.y, vp.width, vp.height);
}

// ------------------------------------------------------------------ stages

void GR_D3D_SetTextureStage(int stage, GRTexture* t, bool force) {
    // Force skips both the check for an unchanged texture and the check for a texture that is also
    // a target. It is used where the table and the device may disagree, or to put the white
    // texture on a stage.
    if (stage < 0 || stage >= kTextureStages) return;
    if (!force) {
        if (g_stages[stage] == t) return;
        // Applies only while a target is pushed. Reading a surface while drawing into it is not
        // allowed, so the bind is dropped and the stage keeps what it had.
        if (g_targetLevel > 0 && t != nullptr) {
            // Colour targets are named first: slot 0's texture is always the entry's depth target too,
            // and the surface is what the caller bound.
            const RenderTargetEntry& e = g_targets[g_targetLevel];
            for (GRTexture* c : e.colour) {
                if (c == t) {
                    DebugConsole().Output("Trying to set texture that is also bound as surface - bailing...\n");
                    return;
                }
            }
            if (t == e.depth) {
                DebugConsole().Output("Trying to set texture that is also bound as depth buffer - bailing...\n");
                return;
            }
        }
    }
    DisplayState& ds = Display_State();
    if (!ds.device || !ds.context) return;
    // Counts binds that reach the device; those dropped or found unchanged above do not count.
    ++g_stageBinds;
    GpuShaderResourceView* view = nullptr;
    if (t != nullptr) {
        // The stage goes from no texture to one, so its sampler state is marked to be set again.
        // The sampler bits follow one another, one per stage.
        if (g_stages[stage] == nullptr) StateManager_MarkDirty(kSmSampler0 << stage);
        // The mip setting of this very stage decides the levels, so binding can remake the
        // texture. The resolve is needed because the texture is about to be sampled.
        GRTexture::EnsureGPU(t, true,
                             static_cast<int>(RenderStateManager::GetAppliedSamplerState(stage, kSsMipEnable)));
        if (t->gpu != nullptr && t->gpu->view) {
            view = t->gpu->view.Get();
            g_stages[stage] = t;
            ds.context->PSSetShaderResources(static_cast<uint32_t>(stage), 1, &view);
            return;
        }
    }
    // Reached for a null texture and for one without a usable view. Leaving the slot null means
    // that a later request for the same texture is tried again and not taken as already bound.
    g_stages[stage] = nullptr;
    if (g_white != nullptr) {
        GRTexture::EnsureGPU(g_white, false, -1);
        if (g_white->gpu != nullptr) view = g_white->gpu->view.Get();
    }
    // The view is still null when there is no white texture, and that empties the slot.
    ds.context->PSSetShaderResources(static_cast<uint32_t>(stage), 1, &view);
}

void GR_Texture_SetStage(int stage, GRTexture* texture) {
    GR_D3D_SetTextureStage(stage, texture, false);
}

GRTexture* GR_Texture_StageTexture(int stage) {
    // Null covers a stage out of range as well as one that shows the white texture.
    return stage >= 0 && stage < kTextureStages ? g_stages[stage] : nullptr;
}

bool GR_Texture_StageHasTexture(int stage) {
    return GR_Texture_StageTexture(stage) != nullptr;
}

int GR_Texture_StageBindCount() {
    return g_stageBinds;
}
void GR_Texture_ResetStageBindCount() {
    g_stageBinds = 0;
}

void GR_D3D_ResetTextureStages() {
    for (int stage = 0; stage < kTextureStages; ++stage) {
        // Cleared ahead of the call because GR_D3D_SetTextureStage leaves the table alone when
        // there is no device.
        g_stages[stage] = nullptr;
        GR_D3D_SetTextureStage(stage, nullptr, true);
    }
}

// ------------------------------------------------------------------ render targets

bool GR_RenderTarget_Push() {
    // False when the stack is full, with nothing changed. Otherwise the new level starts as a copy
    // of the current one, so the bound targets stay right and no bind is needed.
    if (g_targetLevel >= kRenderTargetLevels - 1) return false;
    g_targets[g_targetLevel + 1] = g_targets[g_targetLevel];
    ++g_targetLevel;
    return true;
}

bool GR_RenderTarget_Pop() {
    // Queued draws belong to the level that is being left, so they go out before the level drops.
    // At level 0 there is nothing to pop and the call just binds the entry again.
    VertexBatch_Flush();
    if (g_targetLevel > 0) --g_targetLevel;
    GR_RenderTarget_Bind();
    return true;
}

bool GR_RenderTarget_Set(int slot, GRTexture* t) {
    VertexBatch_Flush();
    if (slot < 0 || slot > 3) return false;
    // A target beside the back buffer would move it out of the window: the frame target takes its place.
    if (slot != 0 && t != nullptr && g_direct.direct && g_targets[g_targetLevel].colour[0] == nullptr) {
        // Has to run before the slot is filled, as it binds the frame target in slot 0 and with it
        // a depth buffer.
        LeaveDirectFrame();
    }
    RenderTargetEntry& e = g_targets[g_targetLevel];
    e.colour[slot] = t;
    // Depth follows slot 0, also to null; the other slots have no influence on it.
    if (slot == 0) e.depth = t;
    GR_RenderTarget_Bind();
    return true;
}

// Puts the current entry on the device, making missing device records on the way. It does not
// flush the batch; the callers that change targets do.
void GR_RenderTarget_Bind() {
    DisplayState& ds = Display_State();
    if (!ds.context) return;
    RenderTargetEntry& e = g_targets[g_targetLevel];
    GpuRenderTargetView* views[4] = {};
    int count = 0;
    for (int slot = 0; slot < 4; ++slot) {
        GRTexture* t = e.colour[slot];
        if (t == nullptr) continue;
        GRTexture::EnsureGPU(t, false, -1);
        if (t->gpu == nullptr) continue;
        // Set on binding and not per draw: from here on the plain texture counts as out of date
        // until EnsureGPU is asked to resolve.
        if ((t->gpu->flags & kGRGpuMultisampled) != 0) t->gpu->flags |= kGRGpuUnresolved;
        views[slot] = t->gpu->targetView.Get();
        // The count reaches up to the highest used slot. With slots 0 and 2 set it is 3, and slot
        // 1 is passed as null.
        if (views[slot] != nullptr) count = slot + 1;
        // A texture cannot be sampled while it is a target, so a stage that still shows it falls
        // back to the white texture.
        for (int stage = 0; stage < kTextureStages; ++stage) {
            if (g_stages[stage] == t) GR_D3D_SetTextureStage(stage, nullptr, true);
        }
    }
    GpuDepthStencilView* depth =
        e.depth != nullptr && e.depth->gpu != nullptr ? e.depth->gpu->depthView.Get() : nullptr;
    // The entry names nothing that can be drawn into, as level 0 does in a direct frame, so the
    // back buffer is bound, without a depth buffer.
    if (count == 0 && depth == nullptr) {
        GpuRenderTargetView* back = ds.backBufferView.Get();
        ds.context->OMSetRenderTargets(back != nullptr ? 1 : 0, &back, nullptr);
        return;
    }
    ds.context->OMSetRenderTargets(static_cast<uint32_t>(count), views, depth);
}

int GR_RenderTarget_CurrentLevel() {
    return g_targetLevel;
}

const RenderTargetEntry& GR_RenderTarget_Entry(int level) {
    // A level out of range gives the nearest valid entry, so the reference can be used in either
    // case.
    return g_targets[std::clamp(level, 0, kRenderTargetLevels - 1)];
}

// Reports the views as they stand and makes no device objects. The count follows the rule of
// GR_RenderTarget_Bind; 0 with a null depth stands for the back buffer.
int GR_RenderTarget_GetCurrent(GpuRenderTargetView* views[4], GpuDepthStencilView** depth) {
    const RenderTargetEntry& e = g_targets[g_targetLevel];
    int count = 0;
    for (int slot = 0; slot < 4; ++slot) {
        GRTexture* t = e.colour[slot];
        views[slot] = t != nullptr && t->gpu != nullptr ? t->gpu->targetView.Get() : nullptr;
        if (views[slot] != nullptr) count = slot + 1;
    }
    *depth = e.depth != nullptr && e.depth->gpu != nullptr ? e.depth->gpu->depthView.Get() : nullptr;
    return count;
}

float GR_RenderTarget_GetFlipFactor() {
    // Every target of the device layer keeps row 0 on top.
    return 1.0f;
}

// ------------------------------------------------------------------ frame targets

void GR_D3D_FreeFrameTargets() {
    // Emptied first, so that the search in GRTexture::Free finds no target and cannot refuse.
    for (RenderTargetEntry& e : g_targets) e = RenderTargetEntry{};
    // The present's turn and a read that kept the frame target are settings of the game, not the device.
    DirectFrame settings;
    settings.turned = g_direct.turned;
    settings.kept = g_direct.kept;
    g_direct = settings;
    g_targetLevel = 0;
    if (g_frameTarget != nullptr) GRTexture::Free(g_frameTarget);
    if (g_white != nullptr) GRTexture::Free(g_white);
    g_frameTarget = nullptr;
    g_white = nullptr;
    // Empties the table without binding anything; the next request for a texture then counts as a
    // change.
    for (GRTexture*& s : g_stages) s = nullptr;
}

namespace {
void CreateFrameTarget() {
    const DisplayState& ds = Display_State();
    // The window's client size comes first, then the back buffer's. At least 1, because Create
    // would give an empty object for 0.
    const int w = std::max(ds.clientWidth > 0 ? ds.clientWidth : ds.backBufferWidth, 1);
    const int h = std::max(ds.clientHeight > 0 ? ds.clientHeight : ds.backBufferHeight, 1);
    g_frameTarget =
        GRTexture::Create(w, h, 0, kGRCreateRenderTarget | kGRCreateDepth | kGRCreatePinned, kTexFormatRGBA8);
    // Made right away, since FrameCanGoDirect needs the device record to exist.
    GRTexture::EnsureGPU(g_frameTarget, false, -1);
}
}  // namespace

void GR_D3D_CreateFrameTargets() {
    GR_D3D_FreeFrameTargets();
    // Stands in on stages without a texture. All bytes are 0xFF, which is opaque white, so
    // sampling it leaves the vertex colour unchanged when the two are multiplied.
    g_white = GRTexture::Create(16, 16, 1, 0, kTexFormatRGBA8);
    uint8_t white[16 * 16 * 4];
    std::memset(white, 0xFF, sizeof white);
    Graphics::CopySurface(g_white, 16, 16, white, sizeof white, kTexFormatRGBA8);
    CreateFrameTarget();
}

void GR_D3D_RecreateFrameTarget() {
    // The waiting clear was meant for the depth buffer of the target that now goes.
    g_direct.depthClear = false;
    if (g_frameTarget != nullptr) {
        // Entries that named the old target are left null. The new one is not bound here; that
        // happens in GR_D3D_SetFrameTargetAsRenderTarget.
        RemoveFromTargets(g_frameTarget);
        GRTexture::Free(g_frameTarget);
        g_frameTarget = nullptr;
    }
    CreateFrameTarget();
}

namespace {

// Whether this frame can go straight into the back buffer (see DirectFrame).
bool FrameCanGoDirect() {
    const DisplayState& ds = Display_State();
    // lastFresh serves as a forecast: a frame that does not begin with a whole clear needs the
    // previous picture under it. If the forecast fails, GR_D3D_NoteDraw moves the frame back.
    if (g_direct.turned || g_direct.kept || !g_direct.lastFresh || !ds.context || !ds.backBuffer ||
        !ds.backBufferView || g_frameTarget == nullptr || g_frameTarget->gpu == nullptr) {
        return false;
    }
    const GpuTexture2DDesc& back = ds.backBuffer->Desc();
    return static_cast<int>(back.width) == g_frameTarget->width &&
           static_cast<int>(back.height) == g_frameTarget->height;
}

// The frame target holds the latest picture: copied from the back buffer when a direct frame drew it.
// A copy of a picture that a present has since swapped out (a read between frames, or in this frame
// before it drew anything) reads the back buffer as the swap left it: the window keeps it on the
// platforms the device runs on (an offscreen surface's swap does nothing, Mesa's software path on X
// copies its back image out), but a game that reads the last frame keeps the frame target from then on.
void SyncFrameTarget() {
    if (!g_direct.pictureInWindow) return;
    // Cleared before the copy, so that a second call in a row does nothing.
    g_direct.pictureInWindow = false;
    DisplayState& ds = Display_State();
    if (!ds.context || !ds.backBuffer || g_frameTarget == nullptr || g_frameTarget->gpu == nullptr ||
        !g_frameTarget->gpu->texture) {
        return;
    }
    // Needs equal sizes on both sides, which FrameCanGoDirect checked before the frame went into
    // the back buffer.
    ds.context->CopyResource(g_frameTarget->gpu->texture.Get(), ds.backBuffer.Get());
    if ((!ds.frameBegun || !g_direct.touched) && !g_direct.kept) {
        g_direct.kept = true;
        OutputConsole().Output("The last frame was read from the frame target: frames are drawn into it from now on\n");
    }
}

// A clear of level 0's depth made while the back buffer stood in for the frame target.
void ApplyDepthClear() {
    if (!g_direct.depthClear) return;
    // A waiting clear is used up once, or it would later wipe depth values that draws have written
    // since.
    g_direct.depthClear = false;
    DisplayState& ds = Display_State();
    if (ds.context && g_frameTarget != nullptr && g_frameTarget->gpu != nullptr && g_frameTarget->gpu->depthView) {
        ds.context->ClearDepthStencilView(g_frameTarget->gpu->depthView.Get(), kGpuClearDepth | kGpuClearStencil,
                                          1.0f, 0);
    }
}

// Ends the direct frame: the picture moves into the frame target, which every entry that stood for
// the back buffer names again, and the bound targets are bound anew (the batch is not flushed: this
// runs inside a draw).
void LeaveDirectFrame() {
    if (!g_direct.direct) return;
    g_direct.direct = false;
    // The picture and the waiting depth clear must be in the frame target before it is bound, so
    // that what follows is drawn on top of them.
    SyncFrameTarget();
    ApplyDepthClear();
    // A push copies the entry of level 0, so higher levels can stand for the back buffer too.
    // Levels that name a surface of their own are left alone.
    for (int level = 0; level <= g_targetLevel; ++level) {
        RenderTargetEntry& e = g_targets[level];
        if (e.colour[0] == nullptr && e.depth == nullptr) e.colour[0] = e.depth = g_frameTarget;
    }
    GR_RenderTarget_Bind();
}

}  // namespace

void GR_D3D_SetFrameTargetAsRenderTarget() {
    // The order matters: the notes on the last frame are taken before they are reset, and the
    // choice depends on them. A first frame goes into the frame target; if it began with a whole
    // clear, the second may go direct.
    g_direct.lastFresh = g_direct.touched && g_direct.fresh;
    g_direct.touched = g_direct.fresh = false;
    g_direct.direct = FrameCanGoDirect();
    if (!g_direct.direct) {
        SyncFrameTarget();
        ApplyDepthClear();
    }
    // Set before the call below, which changes the entry of the current level. Levels still pushed
    // from the last frame are dropped.
    g_targetLevel = 0;
    GR_RenderTarget_Set(0, g_direct.direct ? nullptr : g_frameTarget);
}

GRTexture* GR_D3D_GetFrameTarget() {
    if (g_direct.direct) {
        // Queued draws have to reach the back buffer before its picture is copied out.
        VertexBatch_Flush();
        LeaveDirectFrame();
    }
    // Covers a picture that is still in the back buffer although no direct frame is running; after
    // LeaveDirectFrame it finds nothing to do.
    SyncFrameTarget();
    return g_frameTarget;
}

void GR_D3D_ForgetFrameTargetReads() {
    // Lets the next frame start consider the back buffer again; the current frame stays where it
    // is.
    g_direct.kept = false;
}

bool GR_D3D_FrameIsDirect() {
    return g_direct.direct;
}

void GR_D3D_SetPresentTurned(bool turned) {
    // Looked at only when a frame starts, so a frame under way is not moved.
    g_direct.turned = turned;
}

// Bit 1 of the flags stands for colour and bit 2 for depth; whole says that the clear covers the
// entire target. Clears of pushed surfaces do not concern the frame.
void GR_D3D_NoteClear(int flags, bool whole) {
    if (g_targetLevel != 0) return;
    if ((flags & 1) != 0) {
        // Only the first thing that happens to the frame decides whether it is fresh; a later
        // whole clear does not change it.
        if (!g_direct.touched) g_direct.fresh = whole;
        g_direct.touched = true;
        if (g_direct.direct) g_direct.pictureInWindow = true;
    }
    // The back buffer is bound without a depth buffer, so the clear is put off until
    // ApplyDepthClear can reach the frame target's.
    if ((flags & 2) != 0 && whole && g_direct.direct) g_direct.depthClear = true;
}

void GR_D3D_NoteDraw(bool scriptShader) {
    if (g_targetLevel != 0) return;
    // A draw ahead of any colour clear shows that the frame builds on the previous picture.
    if (!g_direct.touched) g_direct.fresh = false;
    g_direct.touched = true;
    if (!g_direct.direct) return;
    // Rows of gl_FragCoord and the depth and stencil buffers are the frame target's, not the window's.
    const StatePending& p = StateManager_Pending();
    // Without a fresh start the old picture is needed beneath the draw, so the frame leaves the
    // back buffer. Otherwise the draw can go there, and the note records where the latest picture
    // is.
    if (!g_direct.fresh || scriptShader || p.depthEnable != 0 || p.stencilEnable != 0) {
        LeaveDirectFrame();
    } else {
        g_direct.pictureInWindow = true;
    }
}
bool GR_D3D_FrameTouched() {
    return g_direct.touched;
}
GRTexture* GR_D3D_GetWhiteTexture() {
    return g_white;
}

bool GR_Screen_ReadPixels(int x, int y, int width, int height, std::vector<uint8_t>& pixels, GpuFormat& format) {
    VertexBatch_Flush();
    pixels.clear();
    // Called for its effect as well: it ends a direct frame and brings the picture into the
    // texture that is read below.
    if (GR_D3D_GetFrameTarget() == nullptr) return false;
    format = Texture_DeviceFormat(g_frameTarget->format);
    uint8_t* block = GRTexture::ReadPixels(g_frameTarget, x, y, width, height);
    if (block == nullptr) return false;
    // The block has the full size asked for, with zeros outside the frame, so 64 x 32 in RGBA8 is
    // 8192 bytes. On a false return the vector is empty.
    const size_t bytes = static_cast<size_t>(width) * height * Gpu_FormatBytes(format);
    pixels.assign(block, block + bytes);
    MemoryManager_Deallocate(block);
    return true;
}

bool GR_D3D_CheckFormatSupport(int kind) {
    DisplayState& ds = Display_State();
    // With a ready device the format must be usable as a texture, for sampling, as a target and
    // for blending, all at once; one missing ability gives false.
    if (ds.device && ds.deviceReady) {
        uint32_t support = 0;
        const GpuFormat format = Texture_DeviceFormat(kind);
        if (format == GpuFormat::Unknown || GpuFailed(ds.device->CheckFormatSupport(format, &support))) return false;
        const uint32_t need = kGpuSupportTexture2D | kGpuSupportShaderSample | kGpuSupportRenderTarget |
                              kGpuSupportBlendable;
        return (support & need) == need;
    }
    // Before the device is ready the answer comes from a fixed list and can differ from what the
    // device says later.
    switch (kind) {
        case 6:
        case 9:
        case 10:
        case 12:
        case 13:
        case 14:
        case 15:
            return true;
        default:
            return false;
    }
}

// The device side of every texture: the GRTexture object behind a texture-table entry, a surface, the
// offscreen frame target and the white texture; its device texture, views and depth buffer (made
// lazily by SetupD3DTexture, released by a flush and made again from the blob or CPU copy when next
// used); uploads and read-backs through staging textures; the eight pixel-shader texture stages; and
// the stack of render-target sets that surfaces are drawn through. Main thread only.
#pragma once

#include <cstdint>

#include "platform/gpu/gpu_device.h"

// Pixel format kinds of textures and surfaces.
enum TextureFormatKind : int {
    kTexFormatBC1 = 1,
    kTexFormatBC1A = 2,
    kTexFormatBC2 = 3,
    kTexFormatBC2A = 4,
    kTexFormatBC3 = 5,
    kTexFormatRGBA8 = 6,
    kTexFormatR16F = 9,
    kTexFormatR32F = 10,
    kTexFormatRGBA4 = 11,
    kTexFormatR8 = 12,
    kTexFormatRG8 = 13,
    kTexFormatRGBA16F = 14,
    kTexFormatRGBA32F = 15,
};
// The device format of a kind (Unknown for kinds without one).
GpuFormat Texture_DeviceFormat(int kind);
// Bytes per pixel of an upload row (1 for the block-compressed and unknown kinds).
int Texture_UploadBytes(int kind);
// Bytes per pixel of the CPU copy: 4 for kinds 6 and 10, 2 for 9, 11 and 13, 8 for 14, 16 for 15,
// 1 otherwise.
int Texture_CopyBytes(int kind);
// Images larger than this on either side are refused when their device texture is made.
constexpr int kTextureLargestSide = 16384;

// Texture flags.
enum GRTextureFlag : uint32_t {
    kGRTexNoScale = 0x2,      // the PNG decoder may not halve the image for the global texture scale
    kGRTexMipMapped = 0x10,   // flagged for mip maps (mip mode 2)
    kGRTexUnpacked = 0x80,    // its device objects were made and counted
    kGRTexPinned = 0x100,     // kept by a texture flush without force
    kGRTexNeedsDepth = 0x200  // a render target with a depth buffer
};
// Creation flags of GRTexture::Create.
enum GRTextureCreateFlag : uint32_t {
    kGRCreateRenderTarget = 0x2,
    kGRCreateDepth = 0x4,
    kGRCreateOption = 0x8,
    kGRCreateMipMaps = 0x20,
    kGRCreatePinned = 0x40,
};
// Flags of the device-object record.
enum GRTextureGPUFlag : uint32_t {
    kGRGpuUnresolved = 0x1,
    kGRGpuMultisampled = 0x2,
    kGRGpuMipCapable = 0x4,
    kGRGpuHasMips = 0x8,
};

struct GRTextureGPU {
    GpuTexture2DDesc desc;
    GpuRef<GpuTexture2D> texture;
    GpuRef<GpuShaderResourceView> view;
    GpuRef<GpuTexture2D> multisampled;
    GpuRef<GpuRenderTargetView> targetView;
    GpuRef<GpuTexture2D> depthTexture;
    GpuRef<GpuDepthStencilView> depthView;
    uint32_t flags = 0;
};

// What a creation reports about the image: size, bits per pixel and format kind.
struct GRTextureInfo {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    int reserved = 0;
    int format = 0;
};

struct GRTexture {
    int format = 0;
    int width = 0;
    int height = 0;
    int mipLimit = 0;       // highest mip level allowed; 0: no limit
    int textureIndex = -1;  // the texture-table entry that owns it
    uint32_t flags = 0;
    GRTextureGPU* gpu = nullptr;
    uint8_t* pixelMemory = nullptr;  // the CPU copy (owned)
    uint8_t* pixels = nullptr;
    const uint8_t* blob = nullptr;  // the encoded or raw image it is made from
    uint32_t blobSize = 0;
    bool ownsBlob = false;  // the blob was read from a file or copied: freed with the texture
    GRTexture* next = nullptr;
    GRTexture* previous = nullptr;

    // A new object linked at the head of the list (texture index -1, flags 0, no device objects).
    GRTexture(int width, int height, int mipLimit);
    ~GRTexture();
    GRTexture(const GRTexture&) = delete;
    GRTexture& operator=(const GRTexture&) = delete;

    static GRTexture* Create(int width, int height, int mipLimit, uint32_t createFlags, int format);
    static GRTexture* CreateFromPixels(const void* pixels, int64_t length, int width, int height,
                                       GRTextureInfo* info, int format);
    // Makes or remakes the device objects as the mip mode needs (-1: only when missing); resolves.
    static void EnsureGPU(GRTexture* texture, bool resolve, int mipMode, const uint8_t* pixels = nullptr,
                          int width = 0, int height = 0);
    static void Prefetch(GRTexture* texture);
    // The same, uploading decoded pixels of the given size (worker-thread decodes).
    static void PrefetchWithPixels(GRTexture* texture, const uint8_t* pixels, int width, int height);
    static void Unload(GRTexture* texture);
    static void ReleaseGPU(GRTexture* texture);
    static void Free(GRTexture* texture);
    // A new zero-filled block (memory manager) of width x height pixels, or null when the rectangle
    // lies wholly outside the texture.
    static uint8_t* ReadPixels(GRTexture* texture, int x, int y, int width, int height);
    static uint8_t* ReadRect(GRTexture* texture, int x, int y, int width, int height);
    static void WriteRect(const uint8_t* pixels, GRTexture* texture, int x, int y, int width, int height);
    static bool UpdateRect(GRTexture* texture, int x, int y, int width, int height);
    // Draws a rectangle of the source into the bound target at (x, y).
    static void CopyFrom(GRTexture* destination, int x, int y, GRTexture* source, int sourceX, int sourceY,
                         int width, int height);
};

// The head of the list of every GPU texture (newest first).
GRTexture* GRTexture_First();

namespace Graphics {
// Copies pixels into the texture's CPU copy (with a one-pixel border of edge pixels where the image
// is smaller than the texture) and uploads them when the texture has device objects.
bool CopySurface(GRTexture* texture, int width, int height, const void* pixels, int64_t length, int format);
}  // namespace Graphics

// Makes the device objects of a texture (mip mode 0, 1 or 2; pixels given for decoded blobs).
void SetupD3DTexture(GRTexture* texture, int mipMode, const uint8_t* pixels, int width, int height);
// The number of mip levels SetupD3DTexture gives a mip-capable texture of this size.
int Texture_MipLevelCount(int width, int height, int mipLimit);
// One 2x2 box-averaged mip level made from the level above it.
void Texture_BuildMipLevel(const uint8_t* source, int sourceWidth, int sourceHeight, uint8_t* out);

// --- texture stages ---
constexpr int kTextureStages = 8;
void GR_D3D_SetTextureStage(int stage, GRTexture* texture, bool force);
GRTexture* GR_Texture_StageTexture(int stage);
// Stage bindings made since the count was last reset (the debug overlay resets it each frame).
int GR_Texture_StageBindCount();
void GR_Texture_ResetStageBindCount();

// --- render-target stack ---
// The frame's own entry and eight pushes above it.
constexpr int kRenderTargetLevels = 9;
struct RenderTargetEntry {
    GRTexture* colour[4] = {};
    GRTexture* depth = nullptr;
};
bool GR_RenderTarget_Push();
bool GR_RenderTarget_Pop();
bool GR_RenderTarget_Set(int slot, GRTexture* texture);
void GR_RenderTarget_Bind();
int GR_RenderTarget_CurrentLevel();
const RenderTargetEntry& GR_RenderTarget_Entry(int level);

// --- frame targets ---
// The frame target, holding the frame's latest picture: a frame drawn straight into the back buffer
// moves into it first and draws on in it (every caller reads, samples or copies it).
GRTexture* GR_D3D_GetFrameTarget();
// Whether this frame is drawn straight into the back buffer, leaving the present nothing to copy.
bool GR_D3D_FrameIsDirect();
// The present turns the frame (a display orientation): frames keep the frame target.
void GR_D3D_SetPresentTurned(bool turned);
// What clears (flags as GR_D3D_Clear's, `whole`: the whole target) and draws (through a script
// shader or not) do to the frame's own entry: a frame that began with a whole clear lets the next go
// straight into the back buffer; a draw the back buffer cannot stand in for ends the direct frame.
void GR_D3D_NoteClear(int flags, bool whole);
void GR_D3D_NoteDraw(bool scriptShader);
// Whether level 0 was cleared or drawn into since the frame began (a draw before anything else
// would keep the next frame from going straight into the back buffer).
bool GR_D3D_FrameTouched();
GRTexture* GR_D3D_GetWhiteTexture();

bool GR_D3D_CheckFormatSupport(int kind);

// What the texture code asks of the table and group code (set by texture_table.cpp).
// Refreshes the group status of a table entry (after device objects are made or released).
void GR_Texture_RefreshGroupStatus(int index);

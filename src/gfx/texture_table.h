// The texture table: every texture the runner draws with has a slot here, addressed by its texture
// index. A slot ties the index to its GPU texture object (gr_texture.h), the image's size and texel
// size, and its place in the texture groups with the load state the load manager drives
// (texture_groups.h). The table never loads anything itself: lookups that need a ready texture go
// through GR_Texture_GetLoaded. Main thread only.
#pragma once

#include <cstdint>

#include "gfx/gr_texture.h"

struct TextureRecord {
    GRTexture* gpu = nullptr;
    int16_t width = 0;
    int16_t height = 0;
    float texelWidth = 0.0f;
    float texelHeight = 0.0f;
    int16_t textureWidth = 0;
    int16_t textureHeight = 0;
    int mipLevels = 0;
    int sourceIndex = -1;  // the entry of the data file's texture chunk; -1 for a run-time texture
    int fileNumber = 0;
    int group = -1;
    int loadError = 0;  // -1 after a failed load
    uint8_t inUse = 0;
    uint8_t borrowed = 0;  // gpu is the fallback's texture, lent while this one loads
    uint8_t internalGroup = 0;
};

int GR_Texture_Count();
// The first free slot (the table grows by one when none is free), cleared but not yet in use.
int GR_Texture_AllocSlot();
// A slot for a texture entry of the data file: the GPU texture from the blob's header, or none for a
// texture that lives in an external file (then 1 x 1 until the entry's size is stored).
int GR_Texture_CreateFromSource(const uint8_t* blob, uint32_t size, bool scaleFlag);
// Raw RGBA8 pixels when size is width x height x 4, else an encoded image (copied).
int GR_Texture_CreateFromData(int width, int height, const void* data, int size);
// White pixels with the alpha of each byte.
int GR_Texture_CreateFromAlpha(int width, int height, const uint8_t* alpha);
int GR_Texture_CreateFromGPUTexture(GRTexture* gpu, int width, int height);
// An empty texture of a surface format; a render target gets a depth buffer while surfaces do.
int GR_Texture_Create(int width, int height, bool renderTarget, bool option, int format);
void GR_Texture_SetSurfaceDepth(bool on);
void GR_Texture_Free(int index);
// The record of an index in use; never loads.
TextureRecord* GR_Texture_Get(int index);
GRTexture* GR_Texture_GetGPUTexture(int index);
float GR_Texture_GetUVWidth(int index);
float GR_Texture_GetUVHeight(int index);
void GR_Texture_Preload(int index);
void GR_Texture_SetPriority(int index, float priority);
bool GR_Texture_IsFormatSupported(int format);
// Releases the device objects of every GPU texture; pinned ones only when `all` is set.
void GR_Texture_FlushAll(bool all);
// Receives the "Flushed all textures" notice that draw_texture_flush gives (the runner installs it
// for the remote debugger while its server exists); null: nobody listens.
using TextureFlushNoticeFn = void (*)(const char* text);
void GR_Texture_SetFlushNotice(TextureFlushNoticeFn notice);
void GR_Texture_FlushNotice(const char* text);
// Shutdown: frees every slot's own texture and the table.
void GR_Texture_FreeAll();
// Forgets the table without touching any GPU texture (graphics start-up).
void GR_Texture_ResetTable();
// The TXTR entry's values: its number in the file, its file number and mip-level count, and for a
// texture without GPU image the entry's size.
void GR_Texture_SetFileInfo(int index, int sourceIndex, uint32_t fileNumber, uint32_t mipLevels, uint32_t width,
                            uint32_t height);
class CBitmap32;
// A texture of a bitmap's pixels; -1 for a null bitmap.
int GR_Texture_CreateFromBitmap(const CBitmap32* bitmap);

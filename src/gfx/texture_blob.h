// Texture blobs: the image data of a texture as the data file, an external texture file or a run-time
// caller hands it over. Four kinds, told apart by their first four bytes: raw pixels ("RAW "), PNG,
// and our run-length and difference format "fioq", which may be wrapped in bzip2 ("2zoq").
// GR_Texture_DecodeImage makes the GPU texture object from the header alone; pixels are decoded when
// the device texture is made, or earlier by the decode jobs on the job worker threads.
//
// Every reader checks offsets and lengths against the blob: a RAW blob needs 16 + w x h x bpp bytes,
// "fioq" reads stop at the blob's end, a "2zoq" blob may not declare more than 12 + 5 x w x h bytes
// of content, and no image larger than 16384 on a side is decoded. Decoded pixels are RGBA8 (red in
// the low byte), rows from the top, in blocks of the memory manager.
#pragma once

#include <cstdint>

#include "gfx/gr_texture.h"

enum class TextureBlobKind { None, Raw, Png, Qoi, Qoz };
TextureBlobKind TextureBlob_Kind(const uint8_t* blob, uint64_t size);

struct RawBlobHeader {
    int width = 0;
    int height = 0;
    int format = kTexFormatRGBA8;  // 11 when the header's format word is 1
};
// The header of a "RAW " blob; false when the blob is shorter than its header or its pixels.
bool TextureBlob_ReadRaw(const uint8_t* blob, uint64_t size, RawBlobHeader* out);

// A GPU texture object for a blob (made from its header; nothing decoded), or null for a blob of no
// known kind. The object keeps the blob pointer; the caller keeps the blob alive (or sets ownsBlob).
GRTexture* GR_Texture_DecodeImage(const uint8_t* blob, uint32_t size, GRTextureInfo* info, int format,
                                  bool scaleFlag);

// --- PNG ---
// One PNG decode: the blob given, the size read and (after a full read) the pixels, owned by the
// caller then.
struct PNGReader {
    const uint8_t* blob = nullptr;
    uint64_t size = 0;
    int width = -1;
    int height = -1;
    uint8_t* pixels = nullptr;
};
// The header only (size); false with the console told on any fault. Any thread.
bool ReadPNG_ReadHeader(PNGReader* reader);
// The whole image into a new block of the memory manager. Any thread.
bool ReadPNG(PNGReader* reader);
// Width and height from the header; -1, -1 and false when it cannot be read.
bool ReadPNG_GetSize(const uint8_t* blob, uint32_t size, int* width, int* height);
// Decodes into a new block (any thread); null (sizes -1) on failure.
uint8_t* ReadPNG_DecodeNew(const uint8_t* blob, uint32_t size, int* width, int* height);
// The main thread's decoder: decodes into the one kept image, halved for the global texture scale
// when scaling is allowed. While an image of the same blob is kept it is returned again. The block
// belongs to the decoder until ReadPNG_Free.
uint8_t* ReadPNG_Decode(const uint8_t* blob, uint32_t size, int* width, int* height, bool scaleAllowed);
void ReadPNG_Free();

// --- the global texture scale (halving of PNG images) ---
void Texture_SetGlobalScale(int scale);
int Texture_GetGlobalScale();
// 2x2 box reduction of source into destination (in place when both are the same block).
void ImageHalve(int destWidth, int destHeight, uint8_t* dest, int sourceWidth, int sourceHeight,
                const uint8_t* source);
// Halves the pixels floor(log2 scale) times, each while both sides are at least 2.
void Texture_HalveForScale(uint8_t* pixels, int* width, int* height);

// --- "fioq" and "2zoq" ---
// Width and height from bytes 4 and 6 of the (outer) header; false for a blob shorter than 8 bytes.
bool QOI_GetSize(const uint8_t* blob, uint32_t size, int* width, int* height);
// Decodes into a new block; null on any fault. Reentrant.
uint8_t* QOI_Decode(const uint8_t* blob, uint32_t size, int* width, int* height);

// --- decode jobs on the job worker threads ---
// Called on the worker with the pixels (owned by the receiver) or null with -1 sizes.
using TextureDecodeCompletion = void (*)(uint8_t* pixels, int width, int height, int64_t user);
// False for a null blob, a size of 0, no completion or a pool that would not take the job.
bool PNGDecodeJob_Start(const uint8_t* blob, uint32_t size, TextureDecodeCompletion completion, int64_t user,
                        bool halving);
bool QOIDecodeJob_Start(const uint8_t* blob, uint32_t size, TextureDecodeCompletion completion, int64_t user,
                        bool halving);

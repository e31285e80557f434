// Fuzzes the texture blob readers: the kind test, the raw header, the PNG reader, the "fioq" and
// "2zoq" decoder and the texture object made from a blob's header. Besides "no crash, no read outside
// the blob", it checks what the texture code relies on: a decoded image has the size its header
// names and lies within the largest side, a raw blob said to be whole holds all its pixels, and a
// texture object keeps the blob it was made from.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/base/memory_manager.h"
#include "gfx/gr_texture.h"
#include "gfx/texture_blob.h"

namespace {

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_texture_blob: broken invariant: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) return 0;
    const uint32_t n = static_cast<uint32_t>(size);
    const TextureBlobKind kind = TextureBlob_Kind(data, size);

    int w = -1, h = -1;
    if (uint8_t* pixels = QOI_Decode(data, n, &w, &h)) {
        Check(kind == TextureBlobKind::Qoi || kind == TextureBlobKind::Qoz, "decoded a blob of another kind");
        int hw = 0, hh = 0;
        Check(QOI_GetSize(data, n, &hw, &hh) && hw == w && hh == h, "decoded size differs from the header");
        Check(w > 0 && h > 0 && w <= kTextureLargestSide && h <= kTextureLargestSide, "decoded size out of range");
        MemoryManager_Deallocate(pixels);
    } else {
        Check(w == -1 && h == -1, "a failed decode reported a size");
    }

    if (uint8_t* pixels = ReadPNG_DecodeNew(data, n, &w, &h)) {
        Check(kind == TextureBlobKind::Png, "a PNG decode of another kind");
        Check(w > 0 && h > 0 && w <= kTextureLargestSide && h <= kTextureLargestSide, "PNG size out of range");
        int hw = 0, hh = 0;
        Check(ReadPNG_GetSize(data, n, &hw, &hh) && hw == w && hh == h, "PNG size differs from its header");
        MemoryManager_Deallocate(pixels);
    }

    RawBlobHeader raw;
    if (TextureBlob_ReadRaw(data, size, &raw)) {
        const uint64_t bpp = raw.format == kTexFormatRGBA4 ? 2 : 4;
        Check(size >= 16 + uint64_t(raw.width) * uint64_t(raw.height) * bpp, "raw blob shorter than its pixels");
    }

    GRTextureInfo info;
    if (GRTexture* t = GR_Texture_DecodeImage(data, n, &info, kTexFormatRGBA8, true)) {
        Check(kind != TextureBlobKind::None, "a texture object for no known kind");
        Check(t->blob == data && t->blobSize == n, "the texture object lost its blob");
        Check(info.width == t->width && info.height == t->height, "info and object disagree");
        GRTexture::Free(t);
    } else {
        Check(kind == TextureBlobKind::None || (kind == TextureBlobKind::Raw && size < 16), "a known blob made nothing");
    }
    ReadPNG_Free();
    return 0;
}

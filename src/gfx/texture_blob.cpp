/*
 * Recognises image blobs by their first four bytes, reads their sizes and decodes them to rows of
 * four bytes a pixel. Making a texture only records size, format and the blob's address; pixels
 * come from separate decode calls. PNG goes through libpng, "fioq" through the chunk decoder here,
 * and "2zoq" is first inflated with bzip2 into a "fioq" stream. Decode jobs run the same decoders
 * on the worker pool and pass the result to a completion function. One decoded PNG is kept for
 * repeated requests, and a global scale decides how often decoded PNGs are halved.
 */
#include "gfx/texture_blob.h"

#include <bzlib.h>
#include <png.h>

#include <algorithm>
#include <climits>
#include <csetjmp>
#include <cstring>

#include "core/base/console.h"
#include "platform/os/job_worker_pool.h"
#include "core/base/memory_manager.h"

namespace {

// Assembles the word from single bytes, so the blob needs no alignment. The casts come before the
// shifts, so a top byte of 0x80 or more does not reach the sign bit of an int.
uint32_t Word(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
int U16(const uint8_t* p) {
    return p[0] | (p[1] << 8);
}

uint8_t* Allocate(uint64_t bytes) {
    if (bytes == 0) return nullptr;
    return static_cast<uint8_t*>(MemoryManager_Allocate(static_cast<size_t>(bytes), __FILE__, __LINE__, false));
}

// ------------------------------------------------------------------ PNG over libpng

struct MemoryReader {
    const uint8_t* data;
    uint64_t size;
    // Never passes size, so size - position in the read callback cannot wrap around.
    uint64_t position;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t length) {
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    // Reading past the blob's end is an error that ends the decode.
    if (length > reader->size - reader->position) png_error(png, "read past the end of the image");
    std::memcpy(out, reader->data + reader->position, length);
    reader->position += length;
}

// libpng's own reports are not ours to print: errors end the decode through the jump below.
void SilentError(png_structp png, png_const_charp) {
    // libpng requires that an error handler does not return; the jump lands at the setjmp in
    // ReadPNGImage, which frees everything and reports the failure.
    png_longjmp(png, 1);
}
void SilentWarning(png_structp, png_const_charp) {}

// Reads the header (and with `full` the whole image) of the reader's blob. Only plain locals live
// between the jump target and the libpng calls, so the long jump skips no destructor.
bool ReadPNGImage(PNGReader* result, bool full) {
    const uint8_t* blob = result->blob;
    const uint64_t size = result->size;
    // The length test has to come first, as the signature comparison reads eight bytes.
    if (blob == nullptr || size < 8 || png_sig_cmp(blob, 0, 8) != 0) {
        DebugConsole().Output("Not a PNG\n");
        DebugConsole().Output("ReadPNG :: a PNG error occured\n");
        return false;
    }
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, SilentError, SilentWarning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    png_infop endInfo = png_create_info_struct(png);
    // Assigned after the jump target and read on the error path: volatile, so the jump keeps them.
    png_bytep* volatile rows = nullptr;
    uint8_t* volatile block = nullptr;
    // Reading starts after the signature checked above; png_set_sig_bytes below tells libpng that
    // those eight bytes are already consumed.
    MemoryReader reader{blob, size, 8};
    // A failed info allocation shares the cleanup with the jump. png, info and endInfo are not
    // changed between setjmp and a later error, so unlike rows and block they need no volatile.
    if (info == nullptr || endInfo == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, &endInfo);
        if (rows != nullptr) MemoryManager_Deallocate(rows);
        if (block != nullptr) MemoryManager_Deallocate(block);
        DebugConsole().Output("ReadPNG :: a PNG error occured\n");
        return false;
    }
    png_set_read_fn(png, &reader, ReadFromMemory);
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    const int colourType = png_get_color_type(png, info);
    const bool hasTransparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    // Gray and palette images are turned into three colour channels here. Together with the alpha
    // step below every colour type ends as red, green, blue, alpha.
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_expand(png);
    // The two colour types left out, gray with alpha and RGB with alpha, already carry their own
    // alpha channel.
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_RGB ||
        colourType == PNG_COLOR_TYPE_PALETTE) {
        // A transparency chunk gives the transparent colour or palette entries their alpha;
        // without one every pixel is opaque.
        if (hasTransparency) {
            png_set_tRNS_to_alpha(png);
        } else {
            png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
        }
    }
    // 16-bit channels are reduced to 8 so every row holds exactly 4 bytes a pixel.
    if (bitDepth == 16) png_set_strip_16(png);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    png_set_interlace_handling(png);
    // Has to follow all the transformation requests: it makes the row size asked for below
    // describe the converted rows, not the stored ones.
    png_read_update_info(png, info);
    if (width == 0 || height == 0 || width > kTextureLargestSide || height > kTextureLargestSide) {
        png_error(png, "image size out of range");
    }
    // Set before any row is decoded, so a full read that fails later leaves them filled in;
    // callers go by the returned bool.
    result->width = static_cast<int>(width);
    result->height = static_cast<int>(height);
    if (full) {
        const uint64_t rowBytes = png_get_rowbytes(png, info);
        // Confirms that the conversions gave four bytes a pixel, for example 400 bytes for a row
        // of 100. The halving code and the texture format count on that layout.
        if (rowBytes != 4ull * width) png_error(png, "unexpected row size");
        block = Allocate(rowBytes * height);
        rows = static_cast<png_bytep*>(MemoryManager_Allocate(sizeof(png_bytep) * height, __FILE__, __LINE__, false));
        for (png_uint_32 r = 0; r < height; ++r) rows[r] = block + rowBytes * r;
        png_read_image(png, rows);
        result->pixels = block;
        // The caller owns the pixels from here on, so the error path must no longer find them in
        // block.
        block = nullptr;
    }
    png_destroy_read_struct(&png, &info, &endInfo);
    if (rows != nullptr) MemoryManager_Deallocate(rows);
    return true;
}

// The main thread's kept image.
struct KeptPng {
    // The kept image is recognised by address and size, not by content. Before a blob's memory is
    // reused or its bytes change, ReadPNG_Free has to drop the image.
    const uint8_t* blob = nullptr;
    uint32_t size = 0;
    uint8_t* pixels = nullptr;
    int width = -1;
    int height = -1;
};
KeptPng g_kept;

int g_globalScale = 1;

// ------------------------------------------------------------------ decode jobs

struct DecodeJob {
    // Borrowed, not copied: the blob must stay valid and unchanged until the completion has been
    // called.
    const uint8_t* blob;
    uint32_t size;
    bool halving;
    bool png;
    TextureDecodeCompletion completion;
    int64_t user;
};

void RunDecodeJob(void* data) {
    auto* job = static_cast<DecodeJob*>(data);
    int w = -1, h = -1;
    uint8_t* pixels = nullptr;
    if (job->png) {
        // Decodes into a fresh buffer instead of using ReadPNG_Decode, because the kept image
        // belongs to the main thread and has no lock.
        pixels = ReadPNG_DecodeNew(job->blob, job->size, &w, &h);
        if (pixels != nullptr && job->halving) Texture_HalveForScale(pixels, &w, &h);
    } else {
        pixels = QOI_Decode(job->blob, job->size, &w, &h);
    }
    if (pixels == nullptr) w = h = -1;
    // Called once for every job that runs, on the thread that ran it. A failed decode arrives as
    // null with both sides -1; otherwise the completion receives the buffer and has to see to its
    // release.
    job->completion(pixels, w, h, job->user);
    delete job;
}

bool StartJob(const uint8_t* blob, uint32_t size, TextureDecodeCompletion completion, int64_t user, bool halving,
              bool png) {
    if (blob == nullptr || size == 0 || completion == nullptr) return false;
    auto* job = new DecodeJob{blob, size, halving, png, completion, user};
    // A negative result means the pool did not take the job, so it is deleted here and the
    // completion is not called. In the other case RunDecodeJob deletes it, and it must not be
    // touched here again.
    if (JobWorkerPool_Instance().Submit(RunDecodeJob, user, job) < 0) {
        delete job;
        return false;
    }
    return true;
}

}  // namespace

bool ReadPNG_ReadHeader(PNGReader* reader) {
    return ReadPNGImage(reader, false);
}

bool ReadPNG(PNGReader* reader) {
    return ReadPNGImage(reader, true);
}

// ------------------------------------------------------------------ kinds

TextureBlobKind TextureBlob_Kind(const uint8_t* blob, uint64_t size) {
    if (blob == nullptr || size < 4) return TextureBlobKind::None;
    if (std::memcmp(blob, "RAW ", 4) == 0) return TextureBlobKind::Raw;
    // Four bytes are enough to choose the decoder; the full eight-byte signature is compared in
    // ReadPNGImage.
    if (blob[0] == 0x89 && blob[1] == 'P' && blob[2] == 'N' && blob[3] == 'G') return TextureBlobKind::Png;
    if (std::memcmp(blob, "fioq", 4) == 0) return TextureBlobKind::Qoi;
    if (std::memcmp(blob, "2zoq", 4) == 0) return TextureBlobKind::Qoz;
    return TextureBlobKind::None;
}

// Layout: width at 4, height at 8, format word at 12, pixels from 16. Once the first test has
// passed, out is filled even if the result is false.
bool TextureBlob_ReadRaw(const uint8_t* blob, uint64_t size, RawBlobHeader* out) {
    if (TextureBlob_Kind(blob, size) != TextureBlobKind::Raw || size < 16) return false;
    const int32_t w = static_cast<int32_t>(Word(blob + 4));
    const int32_t h = static_cast<int32_t>(Word(blob + 8));
    out->width = w;
    out->height = h;
    out->format = Word(blob + 12) == 1 ? kTexFormatRGBA4 : kTexFormatRGBA8;
    if (w <= 0 || h <= 0 || w > kTextureLargestSide || h > kTextureLargestSide) return false;
    const uint64_t bpp = out->format == kTexFormatRGBA4 ? 2 : 4;
    // A 4 x 4 image of four bytes a pixel needs 64 bytes after the header, so a blob of at least
    // 80. Surplus bytes are accepted.
    return size - 16 >= static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * bpp;
}

// The returned texture is new and belongs to the caller. Null means an unknown kind or a raw blob
// shorter than its header; a PNG or "fioq" blob whose size cannot be read still gives a texture,
// of 1 x 1.
GRTexture* GR_Texture_DecodeImage(const uint8_t* blob, uint32_t size, GRTextureInfo* info, int, bool scaleFlag) {
    const TextureBlobKind kind = TextureBlob_Kind(blob, size);
    GRTexture* t = nullptr;
    switch (kind) {
        case TextureBlobKind::Raw: {
            // With 16 bytes present TextureBlob_ReadRaw fills every header field, whatever it
            // returns, so the fields may be used below. Negative sides become 0.
            if (size < 16) return nullptr;
            RawBlobHeader header;
            TextureBlob_ReadRaw(blob, size, &header);
            t = new GRTexture(header.width > 0 ? header.width : 0, header.height > 0 ? header.height : 0, 0);
            t->format = header.format;
            break;
        }
        case TextureBlobKind::Png:
        case TextureBlobKind::Qoi:
        case TextureBlobKind::Qoz: {
            t = new GRTexture(1, 1, 0);
            if (kind == TextureBlobKind::Png && !scaleFlag) t->flags |= kGRTexNoScale;
            int w = -1, h = -1;
            const bool ok =
                kind == TextureBlobKind::Png ? ReadPNG_GetSize(blob, size, &w, &h) : QOI_GetSize(blob, size, &w, &h);
            if (ok) {
                t->width = w;
                t->height = h;
                t->format = kTexFormatRGBA8;
            } else {
                DebugConsole().Output("an error occured\n");
            }
            break;
        }
        case TextureBlobKind::None:
            return nullptr;
    }
    // Only the address is stored, so the blob must outlive every use of it through the texture.
    t->blob = blob;
    t->blobSize = size;
    if (info != nullptr) {
        info->width = t->width;
        info->height = t->height;
        info->bitsPerPixel = t->format == kTexFormatRGBA4 ? 16 : 32;
        info->reserved = 0;
        info->format = t->format;
    }
    return t;
}

// ------------------------------------------------------------------ PNG

bool ReadPNG_GetSize(const uint8_t* blob, uint32_t size, int* width, int* height) {
    PNGReader result{blob, size};
    const bool ok = ReadPNG_ReadHeader(&result);
    *width = ok ? result.width : -1;
    *height = ok ? result.height : -1;
    return ok;
}

// The buffer is the caller's, to be released with MemoryManager_Deallocate. Touches no shared
// image, which lets worker threads call it.
uint8_t* ReadPNG_DecodeNew(const uint8_t* blob, uint32_t size, int* width, int* height) {
    PNGReader result{blob, size};
    if (!ReadPNG(&result)) {
        *width = *height = -1;
        return nullptr;
    }
    *width = result.width;
    *height = result.height;
    return result.pixels;
}

// The pixels stay owned by the kept image: the caller must not free them, and they are valid only
// until ReadPNG_Free or a call for a different blob.
uint8_t* ReadPNG_Decode(const uint8_t* blob, uint32_t size, int* width, int* height, bool scaleAllowed) {
    if (g_kept.pixels != nullptr && g_kept.blob == blob && g_kept.size == size) {
        *width = g_kept.width;
        *height = g_kept.height;
        return g_kept.pixels;
    }
    // Frees the old image before decoding the new one, so the two are not held at once. If the
    // decode then fails, nothing is kept.
    ReadPNG_Free();
    uint8_t* pixels = ReadPNG_DecodeNew(blob, size, width, height);
    if (pixels == nullptr) return nullptr;
    if (scaleAllowed) Texture_HalveForScale(pixels, width, height);
    // Width and height are the values after halving, so a repeated request reports the size that
    // matches the kept pixels.
    g_kept = KeptPng{blob, size, pixels, *width, *height};
    return pixels;
}

void ReadPNG_Free() {
    if (g_kept.pixels != nullptr) MemoryManager_Deallocate(g_kept.pixels);
    g_kept = KeptPng{};
}

// ------------------------------------------------------------------ halving

void Texture_SetGlobalScale(int scale) {
    g_globalScale = scale < 1 ? 1 : scale;
}
int Texture_GetGlobalScale() {
    return g_globalScale;
}

// Each destination pixel is the truncated average of a 2 x 2 source square. Positions advance in
// 16.16 fixed point: from 5 rows to 2 the step is 2.5, so the squares start at rows 0 and 2 and
// the last row is not read.
void ImageHalve(int dw, int dh, uint8_t* dest, int sw, int sh, const uint8_t* source) {
    if (dw <= 0 || dh <= 0) return;
    // The shift is done in 32 bits, so source sides have to stay below 65536.
    const uint32_t stepY = (static_cast<uint32_t>(sh) << 16) / static_cast<uint32_t>(dh);
    const uint32_t stepX = (static_cast<uint32_t>(sw) << 16) / static_cast<uint32_t>(dw);
    for (int j = 0; j < dh; ++j) {
        const int row = static_cast<int>((static_cast<uint64_t>(j) * stepY) >> 16);
        // On the last row or column the neighbour is the pixel itself, which keeps the reads
        // inside the image.
        const int row2 = row + 1 < sh ? row + 1 : row;
        for (int i = 0; i < dw; ++i) {
            const int col = static_cast<int>((static_cast<uint64_t>(i) * stepX) >> 16);
            const int col2 = col + 1 < sw ? col + 1 : col;
            const uint8_t* a = source + (static_cast<size_t>(row) * sw + col) * 4;
            const uint8_t* b = source + (static_cast<size_t>(row) * sw + col2) * 4;
            const uint8_t* c = source + (static_cast<size_t>(row2) * sw + col) * 4;
            const uint8_t* d = source + (static_cast<size_t>(row2) * sw + col2) * 4;
            uint8_t out[4];
            for (int k = 0; k < 4; ++k) out[k] = static_cast<uint8_t>((a[k] + b[k] + c[k] + d[k]) / 4);
            // In place the destination pixel lies at or before every source pixel still to be read.
            std::memcpy(dest + (static_cast<size_t>(j) * dw + i) * 4, out, 4);
        }
    }
}

// Works in place and leaves the buffer at its original size; only the first width x height x 4
// bytes count afterwards.
void Texture_HalveForScale(uint8_t* pixels, int* width, int* height) {
    int halvings = 0;
    // Counts how often the scale can be halved before it falls below 2: scale 4 gives two
    // halvings, scale 3 gives one. At scale 4 an image of 100 x 50 becomes 50 x 25 and then 25 x
    // 12.
    for (int s = g_globalScale; s >= 2; s >>= 1) ++halvings;
    for (int i = 0; i < halvings && *width >= 2 && *height >= 2; ++i) {
        const int w = *width / 2, h = *height / 2;
        ImageHalve(w, h, pixels, *width, *height, pixels);
        *width = w;
        *height = h;
    }
}

// ------------------------------------------------------------------ "fioq" and "2zoq"

bool QOI_GetSize(const uint8_t* blob, uint32_t size, int* width, int* height) {
    if (blob == nullptr || size < 8) {
        *width = *height = -1;
        return false;
    }
    *width = U16(blob + 4);
    *height = U16(blob + 6);
    return true;
}

namespace {

// bzip2 content of at most `limit` bytes, grown as it comes (small-memory mode); null on any fault.
uint8_t* Inflate(const uint8_t* source, uint64_t sourceSize, uint64_t limit, uint64_t* length) {
    bz_stream bz{};
    if (BZ2_bzDecompressInit(&bz, 0, 1) != BZ_OK) return nullptr;
    // Starts small and doubles on demand, so a large declared length alone costs no memory. A
    // limit of 200000 gives 65536, 131072 and then 200000 bytes.
    uint64_t capacity = std::min<uint64_t>(limit, 64 * 1024);
    auto* out = static_cast<uint8_t*>(MemoryManager_Allocate(static_cast<size_t>(capacity), __FILE__, __LINE__, false));
    uint64_t produced = 0;
    bz.next_in = const_cast<char*>(reinterpret_cast<const char*>(source));
    bz.avail_in = static_cast<unsigned int>(std::min<uint64_t>(sourceSize, UINT32_MAX));
    int rc = BZ_OK;
    while (rc == BZ_OK) {
        if (produced == capacity) {
            if (capacity == limit) break;  // more content than declared
            capacity = std::min<uint64_t>(limit, capacity * 2);
            out = static_cast<uint8_t*>(MemoryManager_Reallocate(out, static_cast<size_t>(capacity), __FILE__, __LINE__));
        }
        // Set again on every round, because growing the buffer may have moved it.
        bz.next_out = reinterpret_cast<char*>(out + produced);
        bz.avail_out = static_cast<unsigned int>(capacity - produced);
        rc = BZ2_bzDecompress(&bz);
        produced = capacity - bz.avail_out;
        // bzip2 also answers BZ_OK when it merely wants more input. With the input used up and
        // output space left, no further call could progress, so a cut-off stream has to end the
        // loop here.
        if (rc == BZ_OK && bz.avail_in == 0 && bz.avail_out != 0) rc = BZ_UNEXPECTED_EOF;
    }
    BZ2_bzDecompressEnd(&bz);
    if (rc != BZ_STREAM_END) {
        MemoryManager_Deallocate(out);
        return nullptr;
    }
    *length = produced;
    return out;
}

// The chunk stream of a "fioq" blob (header included) into `out` (w x h x 4 bytes).
bool DecodeStream(const uint8_t* blob, uint64_t size, int w, int h, uint8_t* out) {
    // Decoding starts from opaque black and an all-zero table, so an index chunk naming a slot not
    // yet stored yields transparent black.
    uint8_t px[4] = {0, 0, 0, 255};
    uint8_t index[64][4] = {};
    uint64_t pos = 12;
    const uint64_t total = static_cast<uint64_t>(w) * static_cast<uint64_t>(h);
    uint64_t written = 0;
    // The slot is the exclusive or of the four channels, cut to six bits: 0, 0, 0, 255 goes to
    // slot 63. Only chunks that build a new pixel store it; runs and index chunks leave the table
    // alone.
    auto store = [&] { std::memcpy(index[(px[0] ^ px[1] ^ px[2] ^ px[3]) & 63], px, 4); };
    auto write = [&](uint64_t n) {
        if (n > total - written) n = total - written;  // a run past the last pixel is cut there
        for (uint64_t i = 0; i < n; ++i) std::memcpy(out + (written + i) * 4, px, 4);
        written += n;
    };
    // Reads a small field as two's complement: with 2 bits, 0, 1, 2, 3 become 0, 1, -2, -1.
    auto signExtend = [](int value, int bits) { return (value ^ (1 << (bits - 1))) - (1 << (bits - 1)); };
    while (written < total) {
        if (pos >= size) return false;
        const uint8_t c = blob[pos++];
        if ((c & 0xC0) == 0x00) {
            std::memcpy(px, index[c & 63], 4);
            write(1);
        } else if ((c & 0xE0) == 0x40) {
            // Runs of 1 to 32 pixels: 0x45 repeats the current pixel 6 times.
            write((c & 31) + 1u);
        } else if ((c & 0xE0) == 0x60) {
            if (pos >= size) return false;
            const uint8_t m = blob[pos++];
            // Thirteen bits of length, starting where the short run ends: 33 to 8224 pixels.
            write((static_cast<uint64_t>(c & 31) << 8 | m) + 33);
        } else if ((c & 0xC0) == 0x80) {
            // Two-bit differences for red, green and blue, alpha unchanged: 0x87 means 0, +1, -1.
            // The cast makes sums wrap within a byte, so 255 + 1 gives 0.
            px[0] = static_cast<uint8_t>(px[0] + signExtend((c >> 4) & 3, 2));
            px[1] = static_cast<uint8_t>(px[1] + signExtend((c >> 2) & 3, 2));
            px[2] = static_cast<uint8_t>(px[2] + signExtend(c & 3, 2));
            write(1);
            store();
        } else if ((c & 0xE0) == 0xC0) {
            if (pos >= size) return false;
            const uint8_t b = blob[pos++];
            // Five bits for red (-16 to 15) and four each for green and blue (-8 to 7).
            px[0] = static_cast<uint8_t>(px[0] + signExtend(c & 31, 5));
            px[1] = static_cast<uint8_t>(px[1] + signExtend(b >> 4, 4));
            px[2] = static_cast<uint8_t>(px[2] + signExtend(b & 15, 4));
            write(1);
            store();
        } else if ((c & 0xF0) == 0xE0) {
            if (size - pos < 2) return false;
            // Twenty bits hold four five-bit differences, red in the highest and alpha in the
            // lowest.
            const uint32_t bits = (static_cast<uint32_t>(c & 15) << 16) | (static_cast<uint32_t>(blob[pos]) << 8) |
                                  blob[pos + 1];
            pos += 2;
            for (int k = 0; k < 4; ++k) {
                px[k] = static_cast<uint8_t>(px[k] + signExtend(static_cast<int>((bits >> (15 - 5 * k)) & 31), 5));
            }
            write(1);
            store();
        } else {
            // The low four bits say which channels follow as whole bytes, red at 8 down to alpha
            // at 1; the others keep their value. 0xF8 replaces red alone, 0xFF takes four more
            // bytes.
            for (int k = 0; k < 4; ++k) {
                if ((c & (8 >> k)) == 0) continue;
                if (pos >= size) return false;
                px[k] = blob[pos++];
            }
            write(1);
            store();
        }
    }
    return true;
}

}  // namespace

uint8_t* QOI_Decode(const uint8_t* blob, uint32_t size, int* width, int* height) {
    *width = *height = -1;
    const TextureBlobKind kind = TextureBlob_Kind(blob, size);
    if ((kind != TextureBlobKind::Qoi && kind != TextureBlobKind::Qoz) || size < 12) return nullptr;
    const int w = U16(blob + 4), h = U16(blob + 6);
    if (w == 0 || h == 0 || w > kTextureLargestSide || h > kTextureLargestSide) return nullptr;
    const uint8_t* stream = blob;
    uint64_t streamSize = size;
    uint8_t* inflated = nullptr;
    if (kind == TextureBlobKind::Qoz) {
        // The outer header gives the length of the inflated stream, whose own 12-byte header is
        // included. It serves as the limit for Inflate.
        const uint64_t declared = Word(blob + 8);
        // A stream never needs more than 5 bytes a pixel after its 12-byte header.
        if (declared < 12 || declared > 12 + 5ull * w * h) return nullptr;
        uint64_t length = 0;
        inflated = Inflate(blob + 12, size - 12, declared, &length);
        if (inflated == nullptr) return nullptr;
        stream = inflated;
        streamSize = length;
        // The inflated data must itself be a "fioq" blob of the same size as the outer header,
        // since w and h from outside set the size of the output.
        if (streamSize < 12 || TextureBlob_Kind(stream, streamSize) != TextureBlobKind::Qoi ||
            U16(stream + 4) != w || U16(stream + 6) != h) {
            MemoryManager_Deallocate(inflated);
            return nullptr;
        }
    }
    // Each chunk byte pair covers at most 8224 pixels: a stream too short for the image is refused
    // before the image's block is made.
    if ((streamSize - 12) * 4112 < static_cast<uint64_t>(w) * h) {
        if (inflated != nullptr) MemoryManager_Deallocate(inflated);
        return nullptr;
    }
    uint8_t* out = Allocate(static_cast<uint64_t>(w) * h * 4);
    const bool ok = out != nullptr && DecodeStream(stream, streamSize, w, h, out);
    // The inflated stream is finished with whether or not decoding succeeded, so it is released
    // before the result is looked at.
    if (inflated != nullptr) MemoryManager_Deallocate(inflated);
    if (!ok) {
        if (out != nullptr) MemoryManager_Deallocate(out);
        return nullptr;
    }
    *width = w;
    *height = h;
    return out;
}

// False means no job was started and the completion will not be called. True promises only a call,
// which may still report a failed decode.
bool PNGDecodeJob_Start(const uint8_t* blob, uint32_t size, TextureDecodeCompletion completion, int64_t user,
                        bool halving) {
    return StartJob(blob, size, completion, user, halving, true);
}

// Serves "fioq" and "2zoq" alike, as QOI_Decode tells them apart by their first bytes.
bool QOIDecodeJob_Start(const uint8_t* blob, uint32_t size, TextureDecodeCompletion completion, int64_t user,
                        bool halving) {
    return StartJob(blob, size, completion, user, halving, false);
}

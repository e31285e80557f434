/*
 * Writes 8-bit RGBA pixels to a PNG file and decodes JPEG and GIF data held in memory into RGBA
 * blocks, four bytes a pixel with the top row first. Each format has an inner function that drives
 * its library and an outer one that checks arguments, reports faults and hands over results. A
 * decoder gives the caller a QP_ALLOC block to own, or null with width and height at -1. Sides are
 * checked against a limit before the pixel block is sized, and no state is kept between calls.
 */
#include "gfx/image_codecs.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

extern "C" {
#include <gif_lib.h>
#include <jerror.h>
#include <jpeglib.h>
#include <png.h>
}

#include "core/base/console.h"
#include "core/base/memory_manager.h"
#include "core/runtime/script_error.h"
#include "files/buffered_file.h"
#include "files/load_save.h"

// libpng and libjpeg report fatal errors by longjmp. Each library call sequence therefore runs in a
// function of its own whose frame, like every frame the jump crosses, holds nothing with a
// destructor; the callers do the C++ work (messages, script errors) after the library is done.

namespace {

// Takes 64 bits so that the libraries' unsigned sizes arrive unchanged: a width of 0xFFFFFFFF is
// refused as too large instead of turning into -1. Zero is refused too, so an accepted image has
// at least one pixel.
bool SideInRange(int64_t side, int32_t largestSide) {
    return side > 0 && side <= largestSide;
}

// ---------------------------------------------------------------- PNG writer

enum PngStep : int { kPngCreateWrite, kPngCreateInfo, kPngInitIo, kPngHeader, kPngBytes, kPngEnd, kPngDone };

// The default case serves kPngEnd; callers ask only after a failure, so kPngDone does not come
// here.
const char* PngStepMessage(int step) {
    switch (step) {
        case kPngCreateWrite: return "[write_png_file] png_create_write_struct failed\n";
        case kPngCreateInfo: return "[write_png_file] png_create_info_struct failed\n";
        case kPngInitIo: return "[write_png_file] Error during init_io\n";
        case kPngHeader: return "[write_png_file] Error during writing header\n";
        case kPngBytes: return "[write_png_file] Error during writing bytes";
        default: return "[write_png_file] Error during end of write";
    }
}

// libpng's write callback. A short write goes to png_error, which does not return but jumps to the
// setjmp in EncodePng, so encoding stops at the first bytes that do not fit.
void PngWrite(png_structp png, png_bytep bytes, size_t length) {
    auto* file = static_cast<BufferedFile*>(png_get_io_ptr(png));
    if (BufferedFile_Write(bytes, 1, length, file) != length) png_error(png, "the file buffer is full");
}
// Does nothing, but has to exist: given a null flush function, libpng falls back to its own, which
// would treat the BufferedFile as a C FILE.
void PngFlush(png_structp) {}

// Encodes the rows into the file; the step that failed, or kPngDone.
int EncodePng(BufferedFile* file, png_bytepp rows, int32_t width, int32_t height) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return kPngCreateWrite;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return kPngCreateInfo;
    }
    // Tells the error branch how far the work had got. It changes after setjmp and is read after
    // the jump, so without volatile its value there would be indeterminate. Each stage is stored
    // before its calls start, so a fault in png_write_image returns kPngBytes.
    volatile int step = kPngInitIo;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return step;
    }
    png_set_write_fn(png, file, PngWrite, PngFlush);
    step = kPngHeader;
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    step = kPngBytes;
    png_write_image(png, rows);
    step = kPngEnd;
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return kPngDone;
}

// ---------------------------------------------------------------- JPEG decoder

// Progressive images with more scans than this are refused (each scan passes over the whole image).
constexpr int kJpegMaxScans = 500;

// The error state of one decode. The callbacks are handed only libjpeg's manager pointer and cast
// it back to this type, which works only while the manager is the first member.
struct JpegError {
    jpeg_error_mgr manager;  // first: libjpeg sees only this part
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// libjpeg requires that this handler does not return. The message is formatted before the jump,
// because the error branch in DecodeJpegInto destroys the decompressor and then copies the text
// out.
void JpegErrorExit(j_common_ptr info) {
    auto* error = reinterpret_cast<JpegError*>(info->err);
    info->err->format_message(info, error->message);
    std::longjmp(error->jump, 1);
}

// libjpeg calls this repeatedly while it works, so the limit also holds during the long read of a
// progressive file. Scan 500 still passes; scan 501 writes its own message and leaves by the same
// jump as a library error.
void JpegProgress(j_common_ptr info) {
    auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number <= kJpegMaxScans) return;
    auto* error = reinterpret_cast<JpegError*>(info->err);
    std::snprintf(error->message, sizeof error->message, "JPEG image has more than %d scans", kJpegMaxScans);
    std::longjmp(error->jump, 1);
}

// Feeds libjpeg from one memory block. It is cast back from the manager pointer as JpegError is;
// atEnd records that the real data has run out.
struct JpegSource {
    jpeg_source_mgr manager;  // first
    bool atEnd;
};

const JOCTET kJpegEndOfImage[2] = {0xFF, JPEG_EOI};

// The whole image is in the buffer from the start, so there is nothing to open or close, yet
// libjpeg calls both functions and needs valid pointers.
void JpegSourceInit(j_decompress_ptr) {}
void JpegSourceTerm(j_decompress_ptr) {}
// Asked for more than the data holds: the image ends here, at an inserted end-of-image marker.
boolean JpegSourceFill(j_decompress_ptr info) {
    // Only a warning is raised, so a truncated image still decodes, with libjpeg filling in what
    // is missing. Returning TRUE matters: FALSE would suspend the decoder to wait for data that
    // cannot come. Further calls supply the same two bytes again.
    auto* source = reinterpret_cast<JpegSource*>(info->src);
    WARNMS(info, JWRN_JPEG_EOF);
    source->manager.next_input_byte = kJpegEndOfImage;
    source->manager.bytes_in_buffer = sizeof kJpegEndOfImage;
    source->atEnd = true;
    return TRUE;
}
void JpegSourceSkip(j_decompress_ptr info, long count) {
    jpeg_source_mgr* source = info->src;
    if (count <= 0) return;
    // A skip beyond the data ends the image instead of moving the pointer out of the buffer. With
    // 10 bytes left, a skip of 10 leaves the buffer empty and a skip of 11 switches to the end
    // marker.
    if (static_cast<unsigned long>(count) > source->bytes_in_buffer) {
        JpegSourceFill(info);
        return;
    }
    source->next_input_byte += count;
    source->bytes_in_buffer -= static_cast<size_t>(count);
}

enum JpegResult { kJpegDecoded, kJpegNothing, kJpegFatal };

// Widens one decoded row to four bytes a pixel. A grey sample of 80 becomes 80, 80, 80, 255; three
// components gain an alpha of 255; four are copied unchanged.
void JpegConvertRow(const uint8_t* in, uint8_t* out, uint32_t width, int components) {
    for (uint32_t x = 0; x < width; ++x, out += 4) {
        switch (components) {
            case 1: out[0] = out[1] = out[2] = in[x], out[3] = 255; break;
            case 3: out[0] = in[3 * x], out[1] = in[3 * x + 1], out[2] = in[3 * x + 2], out[3] = 255; break;
            case 4: std::memcpy(out, in + 4 * size_t(x), 4); break;
            default: break;  // the block is zeroed
        }
    }
}

// Runs one whole decode. kJpegFatal comes with a message, while kJpegNothing covers a missing
// image, a refused size or a failed allocation and has none. The three outputs are written only
// for kJpegDecoded, when the pixel block passes to the caller.
JpegResult DecodeJpegInto(const uint8_t* data, size_t length, int32_t largestSide, uint8_t** out, int* width,
                          int* height, char* message) {
    jpeg_decompress_struct info;
    // An error can strike inside jpeg_create_decompress itself; with the structure zeroed, the
    // destroy call in the error branch then finds nothing to release.
    std::memset(&info, 0, sizeof info);
    JpegError error;
    JpegSource source;
    jpeg_progress_mgr progress;
    // Both are assigned after setjmp and freed after a jump, so the pointers themselves must be
    // volatile for the error branch to see their current values.
    uint8_t* volatile row = nullptr;
    uint8_t* volatile pixels = nullptr;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JpegErrorExit;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        QP_FREE(row);
        QP_FREE(pixels);
        std::memcpy(message, error.message, JMSG_LENGTH_MAX);
        return kJpegFatal;
    }
    // This call clears the structure except for a few fields such as err. The error manager
    // therefore has to be set before it, and the source and progress monitor after it.
    jpeg_create_decompress(&info);
    source.manager.next_input_byte = data;
    source.manager.bytes_in_buffer = length;
    source.manager.init_source = JpegSourceInit;
    source.manager.fill_input_buffer = JpegSourceFill;
    source.manager.skip_input_data = JpegSourceSkip;
    source.manager.resync_to_restart = jpeg_resync_to_restart;
    source.manager.term_source = JpegSourceTerm;
    source.atEnd = false;
    info.src = &source.manager;
    progress.progress_monitor = JpegProgress;
    info.progress = &progress;

    // Tables-only streams come before an image; once the data has run out none can follow.
    int header = jpeg_read_header(&info, FALSE);
    while (header == JPEG_HEADER_TABLES_ONLY && !source.atEnd) header = jpeg_read_header(&info, FALSE);
    // Sizes are tested before jpeg_start_decompress, which allocates working memory by image size
    // and, for a multi-scan file, reads all the scans.
    if (header != JPEG_HEADER_OK || !SideInRange(info.image_width, largestSide) ||
        !SideInRange(info.image_height, largestSide)) {
        jpeg_destroy_decompress(&info);
        return kJpegNothing;
    }
    jpeg_start_decompress(&info);
    const uint32_t w = info.output_width, h = info.output_height;
    const int components = info.output_components;
    if (!SideInRange(w, largestSide) || !SideInRange(h, largestSide) || components <= 0) {
        jpeg_destroy_decompress(&info);
        return kJpegNothing;
    }
    row = static_cast<uint8_t*>(QP_ALLOC(size_t(w) * size_t(components), false));
    pixels = static_cast<uint8_t*>(QP_ALLOC(size_t(w) * h * 4, true));
    if (row == nullptr || pixels == nullptr) {
        jpeg_destroy_decompress(&info);
        QP_FREE(row);
        QP_FREE(pixels);
        return kJpegNothing;
    }
    // The source never suspends, so each call yields one row and advances output_scanline. The row
    // number is taken before the call because the call changes it.
    while (info.output_scanline < h) {
        const uint32_t y = info.output_scanline;
        JSAMPROW rows[1] = {row};
        if (jpeg_read_scanlines(&info, rows, 1) != 1) break;
        JpegConvertRow(row, pixels + size_t(y) * w * 4, w, components);
    }
    // This can still raise an error. Both blocks are freed only after the last library call, so
    // the error branch never frees one a second time.
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    QP_FREE(row);
    *out = pixels;
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    return kJpegDecoded;
}

// ---------------------------------------------------------------- GIF decoder

struct GifReader {
    const uint8_t* data;
    size_t length;
    size_t position;
};

// giflib's read callback: all the requested bytes or 0, which giflib takes as a read error.
// position never passes length, so the subtraction cannot wrap.
int GifRead(GifFileType* gif, GifByteType* out, int count) {
    auto* reader = static_cast<GifReader*>(gif->UserData);
    if (count <= 0 || reader->length - reader->position < size_t(count)) return 0;
    std::memcpy(out, reader->data + reader->position, size_t(count));
    reader->position += size_t(count);
    return count;
}

// Reads up to the first image's descriptor; the transparent index of a graphics control block met on
// the way (-1 when none). False when the data ends or breaks first.
bool GifSeekFirstImage(GifFileType* gif, int* transparent) {
    *transparent = -1;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) == GIF_ERROR) return false;
        if (type == IMAGE_DESC_RECORD_TYPE) return true;
        if (type != EXTENSION_RECORD_TYPE) return false;
        int code = 0;
        GifByteType* block = nullptr;  // block[0] is the length of the bytes that follow
        if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return false;
        // A graphics control block has 4 bytes of data: flags, a two-byte delay and the
        // transparent index. Bit 0 of the flags says whether the index counts, so 4, 1, 0, 0, 7
        // gives index 7. The first such block wins.
        if (code == GRAPHICS_EXT_FUNC_CODE && block != nullptr && block[0] == 4 && (block[1] & 1) != 0 &&
            *transparent < 0) {
            *transparent = block[4];
        }
        // The remaining sub-blocks must be read up to the terminator, where block becomes null, or
        // the next record type would be read from the middle of this extension.
        while (block != nullptr) {
            if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return false;
        }
    }
}

// The first image's indices, rows from the top (interlaced images reordered); empty on a fault.
std::vector<uint8_t> GifReadRaster(GifFileType* gif) {
    const GifImageDesc& image = gif->Image;
    const size_t w = size_t(image.Width), h = size_t(image.Height);
    std::vector<uint8_t> raster(w * h);
    auto readRow = [&](size_t y) { return DGifGetLine(gif, raster.data() + y * w, image.Width) != GIF_ERROR; };
    if (image.Interlace) {
        // giflib hands over interlaced rows in stored order, so the four passes put them in place.
        // For 10 rows the order is 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
        constexpr size_t kStart[4] = {0, 4, 2, 1}, kStep[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass) {
            for (size_t y = kStart[pass]; y < h; y += kStep[pass]) {
                if (!readRow(y)) return {};
            }
        }
    } else {
        for (size_t y = 0; y < h; ++y) {
            if (!readRow(y)) return {};
        }
    }
    return raster;
}

// Makes an image of the whole logical screen, not just of the first frame's rectangle; pixels
// outside that rectangle stay transparent black. Later frames are not read.
uint8_t* DecodeGifScreen(GifFileType* gif, int32_t largestSide, int* width, int* height) {
    int transparent = -1;
    if (!GifSeekFirstImage(gif, &transparent) || DGifGetImageDesc(gif) == GIF_ERROR) return nullptr;
    const int64_t sw = gif->SWidth, sh = gif->SHeight;
    const GifImageDesc& image = gif->Image;
    // The screen and the image are sized separately in the file, so both are checked. The image
    // check bounds the raster and guarantees it is not empty on success, which lets an empty one
    // mean a fault.
    if (!SideInRange(sw, largestSide) || !SideInRange(sh, largestSide) ||
        !SideInRange(image.Width, largestSide) || !SideInRange(image.Height, largestSide) || image.Left < 0 ||
        image.Top < 0) {
        return nullptr;
    }
    const std::vector<uint8_t> raster = GifReadRaster(gif);
    if (raster.empty()) return nullptr;
    auto* pixels = static_cast<uint8_t*>(QP_ALLOC(size_t(sw) * size_t(sh) * 4, true));
    if (pixels == nullptr) return nullptr;
    *width = static_cast<int>(sw);
    *height = static_cast<int>(sh);
    // An image's own map describes its indices; the screen's map serves images without one.
    const ColorMapObject* map = image.ColorMap != nullptr ? image.ColorMap : gif->SColorMap;
    // With no colour map the indices have no colours, so the result is a fully transparent image
    // of the screen's size, not a failure.
    if (map == nullptr || map->Colors == nullptr) return pixels;
    // The image covers only its own rectangle of the screen.
    const int64_t right = std::min<int64_t>(sw, int64_t(image.Left) + image.Width);
    const int64_t bottom = std::min<int64_t>(sh, int64_t(image.Top) + image.Height);
    // The rectangle is clipped to the screen: on a screen 10 wide, an image at left 8 and 5 wide
    // fills only columns 8 and 9. The raster keeps the unclipped width as its row stride, and an
    // image wholly outside draws nothing.
    for (int64_t y = image.Top; y < bottom; ++y) {
        const uint8_t* indices = raster.data() + size_t(y - image.Top) * size_t(image.Width);
        for (int64_t x = image.Left; x < right; ++x) {
            const int index = indices[x - image.Left];
            if (index >= map->ColorCount) continue;  // transparent black
            uint8_t* out = pixels + (size_t(y) * size_t(sw) + size_t(x)) * 4;
            const GifColorType& c = map->Colors[index];
            out[0] = c.Red, out[1] = c.Green, out[2] = c.Blue, out[3] = index == transparent ? 0 : 255;
        }
    }
    return pixels;
}

}  // namespace

// Expects width * height * 4 bytes with no padding between rows. Returns true only when both the
// encoding and the closing of the file succeed.
bool write_png_file(const char* fileName, const void* pixels, int32_t width, int32_t height) {
    if (fileName == nullptr || pixels == nullptr || !SideInRange(width, kImageLargestSide) ||
        !SideInRange(height, kImageLargestSide)) {
        return false;
    }
    char path[2048];
    if (LoadSave_MapSavePath(path, sizeof path, fileName) != 0 || path[0] == '\0') return false;
    File_CreateParentDirectories(path);
    BufferedFile* file = BufferedFile_Open(path, "wb");
    if (file == nullptr) return false;
    // The row table lives here and not in EncodePng because a vector has a destructor. In an image
    // 100 wide, row 2 starts at byte 800. libpng wants non-const pointers but only reads the rows.
    std::vector<png_bytep> rows(static_cast<size_t>(height));
    auto* bytes = static_cast<png_bytep>(const_cast<void*>(pixels));
    for (size_t y = 0; y < rows.size(); ++y) rows[y] = bytes + y * size_t(width) * 4;
    const int step = EncodePng(file, rows.data(), width, height);
    if (step != kPngDone) {
        DebugConsole().Output("%s", PngStepMessage(step));
        file->writeBack = false;  // a broken image never replaces the file
    }
    // The file is closed after a failure too, so the handle is not leaked; writeBack has to be
    // cleared before this.
    const bool written = BufferedFile_Close(file);
    return step == kPngDone && written;
}

namespace {

// The JPEG decode behind both entry points; a fatal decoder error is raised as a script error or only
// reported on the debug console.
uint8_t* DecodeJpegReporting(const uint8_t* data, size_t length, int* width, int* height, int32_t largestSide,
                             bool raise) {
    *width = *height = -1;
    // Empty input returns null without a message, as does a kJpegNothing result; only a fatal
    // decoder error is reported.
    if (data == nullptr || length == 0) return nullptr;
    uint8_t* pixels = nullptr;
    char message[JMSG_LENGTH_MAX] = {};
    int w = -1, h = -1;
    const JpegResult result = DecodeJpegInto(data, length, largestSide, &pixels, &w, &h, message);
    if (result == kJpegFatal) {
        // The decompressor is gone by now; the script error may unwind freely.
        if (raise) {
            std::fprintf(stderr, "%s\n", message);
            Error_Raise("%s", message);
        } else {
            DebugConsole().Output("JPEG decoding failed: %s\n", message);
        }
        return nullptr;
    }
    if (result != kJpegDecoded) return nullptr;
    *width = w;
    *height = h;
    return pixels;
}

}  // namespace

uint8_t* DecodeJPEG(const uint8_t* data, size_t length, int* width, int* height, int32_t largestSide) {
    return DecodeJpegReporting(data, length, width, height, largestSide, true);
}

uint8_t* DecodeJPEGQuietly(const uint8_t* data, size_t length, int* width, int* height, int32_t largestSide) {
    return DecodeJpegReporting(data, length, width, height, largestSide, false);
}

uint8_t* ReadGIF(const uint8_t* data, size_t length, int* width, int* height, int32_t largestSide) {
    *width = *height = -1;
    if (data == nullptr) return nullptr;
    // The reader lives on this stack frame and giflib keeps a pointer to it, so the GIF must be
    // closed before the function returns.
    GifReader reader{data, length, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, GifRead, &error);
    if (gif == nullptr) return nullptr;
    int w = -1, h = -1;
    uint8_t* pixels = DecodeGifScreen(gif, largestSide, &w, &h);
    // Closing frees giflib's colour maps and image data but not the pixels, which are a separate
    // block.
    DGifCloseFile(gif, &error);
    if (pixels == nullptr) {
        DebugConsole().Output("ReadGIF :: a GIF error occured\n");
        return nullptr;
    }
    *width = w;
    *height = h;
    return pixels;
}

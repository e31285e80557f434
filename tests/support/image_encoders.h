// Small JPEG and GIF files made in memory with the system's encoder libraries, for the decoder tests
// and the fuzz seeds.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

extern "C" {
#include <gif_lib.h>
#include <jpeglib.h>
}

// Encodes width x height samples of 1 (grey) or 3 (RGB) components per pixel, rows from the top.
inline std::vector<uint8_t> EncodeTestJpeg(const std::vector<uint8_t>& samples, int width, int height,
                                           int components, int quality = 95, bool progressive = false) {
    jpeg_compress_struct info;
    jpeg_error_mgr error;
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    // With a null buffer and a zero size, libjpeg allocates the output with malloc and enlarges it
    // as the file grows, which is why the function ends by calling std::free on it.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = components;
    info.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // The defaults are chosen from the colour space and component count set just above, so those
    // come first. Quality and progression come after, or the defaults would overwrite them.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    if (progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        // jpeg_write_scanlines advances next_scanline, which drives both the loop and this offset.
        // For width 4 and 3 components, row 2 starts at sample 24, so samples must hold width x
        // height x components bytes.
        JSAMPROW row = const_cast<JSAMPROW>(samples.data() + size_t(info.next_scanline) * width * components);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    // Copied only after jpeg_finish_compress, which flushes the last data and sets the final
    // buffer and size.
    std::vector<uint8_t> bytes(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    return bytes;
}

struct TestGif {
    int screenWidth = 0, screenHeight = 0;
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<uint8_t> indices;             // width x height, rows from the top
    std::vector<GifColorType> globalColours;  // a power of two in size, or empty for none
    std::vector<GifColorType> localColours;   // the image's own map, or empty for none
    int transparent = -1;                     // the graphics control block's index, -1 for none
    bool interlace = false;
};

// giflib takes a return value other than count as a write error. UserData is the vector address
// given to EGifOpen.
inline int TestGifWrite(GifFileType* gif, const GifByteType* bytes, int count) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), bytes, bytes + count);
    return count;
}

// Empty when the encoder refused the picture.
inline std::vector<uint8_t> EncodeTestGif(const TestGif& picture) {
    std::vector<uint8_t> out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, TestGifWrite, &error);
    if (gif == nullptr) return {};
    auto makeMap = [](const std::vector<GifColorType>& colours) -> ColorMapObject* {
        return colours.empty() ? nullptr : GifMakeMapObject(static_cast<int>(colours.size()), colours.data());
    };
    ColorMapObject* global = makeMap(picture.globalColours);
    ColorMapObject* local = makeMap(picture.localColours);
    // giflib copies the colour maps it is given, so both of ours are still freed at the end,
    // whether or not the encoding worked.
    bool ok = EGifPutScreenDesc(gif, picture.screenWidth, picture.screenHeight, 8, 0, global) != GIF_ERROR;
    if (ok && picture.transparent >= 0) {
        GraphicsControlBlock control{};
        control.DisposalMode = DISPOSAL_UNSPECIFIED;
        control.TransparentColor = picture.transparent;
        GifByteType extension[4];
        EGifGCBToExtension(&control, extension);
        // A graphics control block applies to the image that follows it, so it is written before
        // the image descriptor.
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension) != GIF_ERROR;
    }
    ok = ok && EGifPutImageDesc(gif, picture.left, picture.top, picture.width, picture.height, picture.interlace,
                                local) != GIF_ERROR;
    std::vector<GifPixelType> row(static_cast<size_t>(picture.width));
    auto putRow = [&](int y) {
        for (int x = 0; x < picture.width; ++x) row[size_t(x)] = picture.indices[size_t(y) * picture.width + x];
        return EGifPutLine(gif, row.data(), picture.width) != GIF_ERROR;
    };
    if (picture.interlace) {
        // The encoder stores lines in the order they arrive, so the interlaced order is produced
        // here. A height of 10 gives rows 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
        const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4 && ok; ++pass) {
            for (int y = start[pass]; y < picture.height && ok; y += step[pass]) ok = putRow(y);
        }
    } else {
        for (int y = 0; y < picture.height && ok; ++y) ok = putRow(y);
    }
    // The close stands first in the condition so that it runs, and releases gif, even when an
    // earlier step failed.
    ok = EGifCloseFile(gif, &error) != GIF_ERROR && ok;
    GifFreeMapObject(global);
    GifFreeMapObject(local);
    return ok ? out : std::vector<uint8_t>{};
}

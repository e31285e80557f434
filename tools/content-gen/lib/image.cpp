// Images, their PNG encoding and FreeType glyph cells.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>

#include <csetjmp>
#include <cstring>

#include "content_gen.h"

namespace contentgen {

// Stores pixels as four bytes each, encodes them to PNG in memory with libpng and draws single
// glyphs with FreeType. EncodePng gives libpng a sink through which the callbacks append to the
// caller's vector and carry back an error message. RenderGlyphCell draws through Set, which
// ignores points outside the image, so an oversized glyph is cut at the cell's edge and can't
// write past the buffer.
void Image::Set(int x, int y, uint32_t rgb, uint8_t alpha) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
    p[0] = uint8_t(rgb >> 16);
    p[1] = uint8_t(rgb >> 8);
    p[2] = uint8_t(rgb);
    p[3] = alpha;
}

// Has no bounds check, unlike Set, so the point must lie inside the image.
uint32_t Image::Rgb(int x, int y) const {
    const uint8_t* p = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
    return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | uint32_t(p[2]);
}

namespace {

// Serves as both the output and the error pointer of libpng, so it must outlive the write struct.
struct PngSink {
    std::vector<uint8_t>* out;
    std::string message;
};

void PngWrite(png_structp png, png_bytep data, png_size_t size) {
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    sink->out->insert(sink->out->end(), data, data + size);
}
void PngFlush(png_structp) {}
// libpng requires that its error handler never returns. The message is copied first, then control
// jumps to the setjmp in EncodePng.
void PngError(png_structp png, png_const_charp message) {
    auto* sink = static_cast<PngSink*>(png_get_error_ptr(png));
    sink->message = message;
    png_longjmp(png, 1);
}
void PngWarning(png_structp, png_const_charp) {}

}  // namespace

bool EncodePng(const Image& image, std::vector<uint8_t>* png, std::string* error) {
    // After a failure the vector may hold part of a stream, so use it only when the result is
    // true.
    png->clear();
    if (image.width <= 0 || image.height <= 0) {
        *error = "an image needs a positive size";
        return false;
    }
    PngSink sink{png, {}};
    png_structp write = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, PngError, PngWarning);
    if (write == nullptr) {
        *error = "png_create_write_struct failed";
        return false;
    }
    png_infop info = png_create_info_struct(write);
    std::vector<png_bytep> rows(size_t(image.height));
    for (int y = 0; y < image.height; ++y)
        rows[size_t(y)] = const_cast<png_bytep>(&image.rgba[size_t(y) * size_t(image.width) * 4]);
    // The encoder leaves by longjmp on an error; nothing with a destructor is made below this point.
    if (info == nullptr || setjmp(png_jmpbuf(write))) {
        *error = "PNG encoding failed: " + sink.message;
        png_destroy_write_struct(&write, &info);
        return false;
    }
    // The sink must be set before png_write_info, which already emits bytes.
    png_set_write_fn(write, &sink, PngWrite, PngFlush);
    png_set_compression_level(write, 9);
    png_set_IHDR(write, info, png_uint_32(image.width), png_uint_32(image.height), 8, PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(write, info);
    png_write_image(write, rows.data());
    png_write_end(write, nullptr);
    png_destroy_write_struct(&write, &info);
    return true;
}

bool RenderGlyphCell(const std::string& facePath, int pixelSize, char32_t character, int cellWidth,
                     int cellHeight, int penX, int baseline, Image* cell, std::string* error) {
    *cell = Image(cellWidth, cellHeight);
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) {
        *error = "FreeType did not start";
        return false;
    }
    // Starts as null so that the shared cleanup can tell whether a face was opened.
    FT_Face face = nullptr;
    bool ok = false;
    if (FT_New_Face(library, facePath.c_str(), 0, &face) != 0) {
        *error = facePath + ": FreeType cannot open the face";
    } else if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixelSize)) != 0 ||
               FT_Load_Char(face, FT_ULong(character), FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0) {
        *error = facePath + ": FreeType cannot render character " + std::to_string(uint32_t(character));
    } else {
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        for (unsigned row = 0; row < bitmap.rows; ++row) {
            for (unsigned column = 0; column < bitmap.width; ++column) {
                // Rows lie `pitch` bytes apart, which may be more than the bitmap's width.
                const uint8_t coverage = bitmap.buffer[int(row) * bitmap.pitch + int(column)];
                if (coverage == 0) continue;
                // bitmap_top counts upwards from the baseline while rows count down. With pen 1,
                // baseline 8, left 0 and top 7, the first bitmap pixel lands at (1, 1), and a
                // seventh row lands on row 7, just above the baseline.
                cell->Set(penX + slot->bitmap_left + int(column), baseline - slot->bitmap_top + int(row), 0xFFFFFF,
                          coverage);
            }
        }
        // A character without ink, such as a space, also gets here and leaves the cell fully
        // transparent.
        ok = true;
    }
    // The face goes before the library that created it.
    if (face != nullptr) FT_Done_Face(face);
    FT_Done_FreeType(library);
    return ok;
}

}  // namespace contentgen

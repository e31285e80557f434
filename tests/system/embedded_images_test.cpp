// The engine's built-in image table, as the build draws it and the texture decoder reads it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/base/memory_manager.h"
#include "gfx/embedded_images.h"
#include "gfx/gr_texture.h"
#include "gfx/texture_blob.h"

namespace {

// The alpha bytes of a raw 64 x 64 entry.
std::vector<uint8_t> Alphas(int32_t n, bool* allWhite) {
    // EmbeddedImage_Bytes sets size to the length of entry n, and that length bounds the loop
    // below.
    uint32_t size = 0;
    const uint8_t* bytes = EmbeddedImage_Bytes(n, &size);
    std::vector<uint8_t> alphas;
    *allWhite = true;
    // Pixel data begins after 16 leading bytes: 16 + 64 * 64 * 4 = 16400, the size the table test
    // expects of a raw shape. The i + 3 bound keeps a partial last pixel from being read.
    for (uint32_t i = 16; i + 3 < size; i += 4) {
        alphas.push_back(bytes[i + 3]);
        // A pixel with alpha 0 may hold any colour, as it shows nothing; one coloured visible
        // pixel clears the flag for the whole entry.
        if (bytes[i + 3] != 0 && (bytes[i] != 255 || bytes[i + 1] != 255 || bytes[i + 2] != 255)) *allWhite = false;
    }
    return alphas;
}

TEST(EmbeddedImages, TableHoldsSeventeenAlignedEntriesOfTheirSizes) {
    EmbeddedImages_SetTable();
    ASSERT_EQ(EmbeddedImages_Count(), kEmbeddedImageCount);
    uint32_t end = 0;
    for (int32_t n = 0; n < kEmbeddedImageCount; ++n) {
        uint32_t size = 0;
        const uint8_t* bytes = EmbeddedImage_Bytes(n, &size);
        ASSERT_NE(bytes, nullptr) << n;
        // Offsets are measured from the table's start, so the checks on alignment and overlap hold
        // wherever the table lies in memory.
        const auto offset = uint32_t(bytes - EmbeddedImages_Table());
        EXPECT_EQ(offset % 128, 0u) << n;
        // Starting at or after the previous entry's end proves that entries follow index order and
        // do not overlap; gaps left by the 128-byte alignment are allowed.
        EXPECT_GE(offset, n == 0 ? 256u : end) << n;
        if (n == 0) EXPECT_EQ(offset, 256u);
        end = offset + size;
        if (n < kEmbeddedGlyphSheet) EXPECT_EQ(size, 16400u) << n;
        // The sheet has the same 16 leading bytes: 16 + 256 * 128 * 4 = 131088.
        if (n == kEmbeddedGlyphSheet) EXPECT_EQ(size, 131088u);
        // A PNG signature opens with a non-text byte, so the letters are compared from the second
        // byte on.
        if (n == kEmbeddedArrow) EXPECT_EQ(std::memcmp(bytes + 1, "PNG", 3), 0);
        EXPECT_TRUE(EmbeddedImages_Contains(bytes)) << n;
        EXPECT_TRUE(EmbeddedImages_Contains(bytes + size - 1)) << n;
    }
    uint32_t last = 0;
    const uint8_t* arrow = EmbeddedImage_Bytes(kEmbeddedArrow, &last);
    // The range is half-open: the arrow's last byte is inside, as the loop checked, and the
    // address just after it is outside.
    EXPECT_FALSE(EmbeddedImages_Contains(arrow + last));
    EXPECT_FALSE(EmbeddedImages_Contains(nullptr));
    // An index equal to the count is already out of range and gives null, and the size pointer may
    // be null too.
    EXPECT_EQ(EmbeddedImage_Bytes(kEmbeddedImageCount, nullptr), nullptr);
    EXPECT_NE(arrow, nullptr);
}

TEST(EmbeddedImages, ShapesAreWhiteAndDrawnByTheirAlpha) {
    EmbeddedImages_SetTable();
    bool white = false;
    std::vector<uint8_t> alphas = Alphas(0, &white);
    EXPECT_EQ(std::count(alphas.begin(), alphas.end(), 255), 64 * 64);
    for (int32_t n = 1; n <= 14; ++n) {
        alphas = Alphas(n, &white);
        EXPECT_TRUE(white) << n;
        EXPECT_GT(std::count_if(alphas.begin(), alphas.end(), [](uint8_t a) { return a != 0; }), 0) << n;
    }
    alphas = Alphas(1, &white);
    // This counts every pixel with some alpha, however faint, while the count for entry 3 below
    // takes only fully opaque ones.
    EXPECT_EQ(std::count_if(alphas.begin(), alphas.end(), [](uint8_t a) { return a != 0; }), 13);
    alphas = Alphas(3, &white);
    EXPECT_EQ(std::count(alphas.begin(), alphas.end(), 255), 58 * 58);
    alphas = Alphas(12, &white);
    EXPECT_LE(*std::max_element(alphas.begin(), alphas.end()), 92);
}

TEST(EmbeddedImages, SheetAndArrowDecodeAndTheTableOutlivesItsTextures) {
    EmbeddedImages_SetTable();
    GRTexture* sheet = EmbeddedImage_Load(kEmbeddedGlyphSheet);
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->width, 256);
    EXPECT_EQ(sheet->height, 128);
    uint32_t size = 0;
    // The texture points straight into the table and does not copy it, which is why freeing a
    // texture must not free its blob.
    EXPECT_EQ(sheet->blob, EmbeddedImage_Bytes(kEmbeddedGlyphSheet, &size));
    // Even a texture told it owns its blob leaves the table's bytes alone.
    sheet->ownsBlob = true;
    GRTexture::Free(sheet);
    // Loading the same entry again would fail or read freed memory if the first Free had released
    // the table's bytes.
    GRTexture* again = EmbeddedImage_Load(kEmbeddedGlyphSheet);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->width, 256);
    GRTexture::Free(again);

    GRTexture* arrow = EmbeddedImage_Load(kEmbeddedArrow);
    ASSERT_NE(arrow, nullptr);
    EXPECT_EQ(arrow->width, 64);
    EXPECT_EQ(arrow->height, 64);
    GRTexture::Free(arrow);
    // This call also replaces size, which still held the sheet's length, with the PNG's own length
    // for the decoder.
    const uint8_t* png = EmbeddedImage_Bytes(kEmbeddedArrow, &size);
    int width = 0, height = 0;
    uint8_t* pixels = ReadPNG_DecodeNew(png, size, &width, &height);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 64);
    // Four bytes a pixel in rows of 64, alpha last: x = 5, y = 5 gives byte (325 * 4) + 3 = 1303.
    EXPECT_EQ(pixels[(5 * 64 + 5) * 4 + 3], 255);  // inside the pointer, near its tip
    EXPECT_EQ(pixels[(60 * 64 + 60) * 4 + 3], 0);  // outside it
    // The decoder returns a new pixel block that the caller owns, unlike the bytes of the table.
    MemoryManager_Deallocate(pixels);
}

}  // namespace

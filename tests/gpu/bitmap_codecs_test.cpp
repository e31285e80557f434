// CPU bitmaps and the image codecs: CBitmap32 construction, conversion from bitmap blocks (opaque or
// keeping alpha), background removal and edge smoothing, bounds, resizing and rectangles; bitmap
// blocks whose header does not fit; the PNG writer into the save area; JPEG and GIF decoding made
// from the encoder libraries' own output.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/base/memory_manager.h"
#include "core/runtime/script_error.h"
#include "files/load_save.h"
#include "gfx/bitmap32.h"
#include "gfx/image_codecs.h"
#include "gfx/tbitmap.h"
#include "gfx/texture_blob.h"
#include "support/image_encoders.h"

namespace {

constexpr uint32_t kMagenta = 0xFFFF00FFu;

uint32_t At(const CBitmap32& b, int x, int y) {
    return b.pixels[size_t(y) * b.width + x];
}

// A 32-bit bitmap block of the words given, through the loader.
std::unique_ptr<IBitmap> Block32(const std::vector<uint32_t>& words, int width, int height) {
    std::unique_ptr<BitmapLoader> loader(BitmapLoader_New(words.data(), width, height));
    return std::unique_ptr<IBitmap>(loader->CreateBitmap(0));
}

// A bitmap of the words given (all opaque unless a word says otherwise).
std::unique_ptr<CBitmap32> Bitmap(const std::vector<uint32_t>& words, int width, int height) {
    return std::make_unique<CBitmap32>(width, height, words.data());
}

TEST(Bitmap32, ConstructionClampsTheSizeAndSwapsTheColourBytes) {
    const CBitmap32 b(0, -5, 0x0000FF);
    ASSERT_TRUE(b.valid);
    EXPECT_EQ(b.width, 1);
    EXPECT_EQ(b.height, 1);
    EXPECT_EQ(b.byteSize, 4);
    EXPECT_EQ(b.pixels[0], 0xFFFF0000u);
}

TEST(Bitmap32, ConversionMakesPixelsOpaqueUnlessAlphaIsKept) {
    const std::vector<uint32_t> words = {0x40112233u, 0x00445566u, 0x80778899u, 0xFFAABBCCu};
    for (bool keepAlpha : {false, true}) {
        auto source = Block32(words, 2, 2);
        std::unique_ptr<CBitmap32> b(CBitmap32::CreateFromTBitmap(source.get(), false, false, keepAlpha));
        ASSERT_TRUE(b->valid) << keepAlpha;
        ASSERT_EQ(b->width, 2);
        for (size_t i = 0; i < words.size(); ++i) {
            EXPECT_EQ(b->pixels[i], keepAlpha ? words[i] : (words[i] | 0xFF000000u)) << keepAlpha << " " << i;
        }
    }
    // A 24-bit bitmap converts through its first three bytes; a kind without a block header does not.
    TBitmap rgb;
    rgb.SetFormat(kBitmapKind24);
    rgb.SetWidth(2);
    rgb.SetHeight(1);
    uint8_t* row = nullptr;
    ASSERT_NE(rgb.Lock(0, &row, nullptr), nullptr);
    const uint8_t bytes[] = {1, 2, 3, 4, 5, 6};
    std::memcpy(row, bytes, sizeof bytes);
    std::unique_ptr<CBitmap32> fromRgb(CBitmap32::FromTBitmap(&rgb, false, false));
    ASSERT_TRUE(fromRgb->valid);
    EXPECT_EQ(fromRgb->pixels[0], 0xFF030201u);
    EXPECT_EQ(fromRgb->pixels[1], 0xFF060504u);
    std::unique_ptr<CBitmap32> keptRgb(CBitmap32::FromTBitmapOpaque(&rgb, false, false));
    EXPECT_FALSE(keptRgb->valid);
    TBitmap grey;
    grey.SetFormat(kBitmapKind8);
    EXPECT_FALSE(std::unique_ptr<CBitmap32>(CBitmap32::FromTBitmap(&grey, false, false))->valid);
    EXPECT_FALSE(std::unique_ptr<CBitmap32>(CBitmap32::FromTBitmap(nullptr, false, false))->valid);
}

TEST(Bitmap32, BackgroundRemovalFillsFromTheFirstOpaqueNeighbour) {
    // The middle pixel is background; its neighbours before the expected one are background too, the
    // rest carry distinct colours. The bottom-left pixel (the key) is background in every case.
    const uint32_t left = 0xFF000011u, right = 0xFF002200u, above = 0xFF330000u, below = 0xFF444444u;
    const struct {
        const char* name;
        int opaqueFrom;  // 0 left, 1 right, 2 above, 3 below
        uint32_t expected;
    } cases[] = {{"left", 0, left}, {"right", 1, right}, {"above", 2, above}, {"below", 3, below}};
    for (const auto& c : cases) {
        std::vector<uint32_t> words(9, kMagenta);
        const int where[4] = {3, 5, 1, 7};
        const uint32_t colours[4] = {left, right, above, below};
        for (int d = c.opaqueFrom; d < 4; ++d) words[size_t(where[d])] = colours[d];
        auto source = Block32(words, 3, 3);
        std::unique_ptr<CBitmap32> b(CBitmap32::FromTBitmap(source.get(), true, false));
        ASSERT_TRUE(b->valid);
        EXPECT_EQ(At(*b, 1, 1), c.expected & 0x00FFFFFFu) << c.name;
        EXPECT_EQ(At(*b, 0, 2) >> 24, 0u) << c.name;  // the key itself
        EXPECT_EQ(At(*b, where[c.opaqueFrom] % 3, where[c.opaqueFrom] / 3), c.expected) << c.name;
    }
}

TEST(Bitmap32, SmoothingTakesThirtyTwoAlphaPerTransparentNeighbour) {
    // Three background pixels around one red pixel: 255 - 3 x 32.
    const std::vector<uint32_t> words = {kMagenta, kMagenta, kMagenta, 0xFF0000FFu};
    auto source = Block32(words, 2, 2);
    std::unique_ptr<CBitmap32> smooth(CBitmap32::FromTBitmap(source.get(), true, true));
    EXPECT_EQ(At(*smooth, 1, 1), 0x9F0000FFu);  // alpha 159
    // Without background removal smoothing does nothing.
    std::unique_ptr<CBitmap32> plain(CBitmap32::FromTBitmap(source.get(), false, true));
    EXPECT_EQ(At(*plain, 1, 1), 0xFF0000FFu);
}

TEST(Bitmap32, OpaqueBoundsResizeRectanglesAndMasks) {
    const std::vector<uint32_t> clear(100, 0x00FFFFFFu);
    const OpaqueBounds none = Bitmap(clear, 10, 10)->GetOpaqueBounds();
    EXPECT_EQ(none.left, 9);
    EXPECT_EQ(none.top, 9);
    EXPECT_EQ(none.right, 0);
    EXPECT_EQ(none.bottom, 0);
    std::vector<uint32_t> two = clear;
    two[3 * 10 + 2] = two[7 * 10 + 6] = 0x01000000u;
    const OpaqueBounds some = Bitmap(two, 10, 10)->GetOpaqueBounds();
    EXPECT_EQ(some.left, 2);
    EXPECT_EQ(some.top, 3);
    EXPECT_EQ(some.right, 6);
    EXPECT_EQ(some.bottom, 7);

    // 4 x 4 numbered pixels to 2 x 2: the even rows and columns.
    std::vector<uint32_t> numbered(16);
    for (uint32_t i = 0; i < 16; ++i) numbered[i] = 0xFF000000u | i;
    auto b = Bitmap(numbered, 4, 4);
    b->Resize(2, 2);
    ASSERT_EQ(b->width, 2);
    EXPECT_EQ(b->byteSize, 16);
    EXPECT_EQ(b->pixels[0] & 0xFF, 0u);
    EXPECT_EQ(b->pixels[1] & 0xFF, 2u);
    EXPECT_EQ(b->pixels[2] & 0xFF, 8u);
    EXPECT_EQ(b->pixels[3] & 0xFF, 10u);

    // Rectangles: inside copies the rows; negative or empty sides and rectangles leaving it do not.
    auto whole = Bitmap(numbered, 4, 4);
    std::unique_ptr<CBitmap32> part(CBitmap32::FromRect(*whole, 1, 2, 3, 2));
    ASSERT_TRUE(part->valid);
    EXPECT_EQ(At(*part, 0, 0) & 0xFF, 9u);
    EXPECT_EQ(At(*part, 2, 1) & 0xFF, 15u);
    const int refused[][4] = {{-1, 0, 2, 2}, {0, -1, 2, 2}, {0, 0, -1, 2}, {0, 0, 2, -1}, {0, 0, 0, 2}, {3, 0, 2, 2},
                              {0, 3, 2, 2}, {2147483647, 0, 2, 2}};
    for (const auto& r : refused) {
        EXPECT_FALSE(std::unique_ptr<CBitmap32>(CBitmap32::FromRect(*whole, r[0], r[1], r[2], r[3]))->valid)
            << r[0] << "," << r[1] << "," << r[2] << "," << r[3];
    }

    // Alpha from the mask's brightness, never raised; only over the common area.
    auto masked = Bitmap({0xFF102030u, 0x20102030u, 0xFF000000u}, 3, 1);
    auto mask = Bitmap({0xFF306090u, 0xFFFFFFFFu}, 2, 1);
    masked->ApplyAlphaMask(mask.get());
    EXPECT_EQ(masked->pixels[0], 0x60102030u);  // (0x30 + 0x60 + 0x90) / 3
    EXPECT_EQ(masked->pixels[1], 0x20102030u);
    EXPECT_EQ(masked->pixels[2], 0xFF000000u);
}

TEST(Bitmap32, ImagesKeepTheWordsByteForByte) {
    const std::vector<uint32_t> words = {0x11223344u, 0x55667788u};
    auto b = Bitmap(words, 1, 2);
    std::unique_ptr<TBitmap> image(b->ToTBitmap());
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->GetFormat(), kBitmapKind32);
    EXPECT_EQ(image->GetHeight(), 2);
    uint8_t* row = nullptr;
    image->Lock(1, &row, nullptr);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(std::memcmp(row, &words[1], 4), 0);
    std::unique_ptr<CBitmap32> back(CBitmap32::FromTBitmapOpaque(image.get(), false, false));
    EXPECT_EQ(back->pixels[1], words[1]);
}

TEST(BitmapBlocks, HeadersLargerThanTheirBlockAreRefused) {
    // A block whose header names 100 x 100 pixels but holds 2 x 2.
    std::unique_ptr<BitmapLoader> loader(BitmapLoader_New(std::vector<uint32_t>(4, 1).data(), 2, 2));
    EXPECT_FALSE(loader->IsReady());
    EXPECT_EQ(loader->GetFrameCount(), 1);
    EXPECT_EQ(loader->CreateBitmap(1), nullptr);
    const int64_t size = kBitmapBlockPixelOffset + 16;
    auto* block = static_cast<uint8_t*>(QP_ALLOC(size_t(size), true));
    const int32_t header[] = {kBitmapBlockPixelOffset, 40, 100, 100};
    std::memcpy(block + 8, header, sizeof header);
    TBitmap attached;
    EXPECT_EQ(attached.Attach(block, size), 0);  // the block is freed
    EXPECT_EQ(attached.GetWidth(), 0);
    EXPECT_FALSE(std::unique_ptr<CBitmap32>(CBitmap32::FromTBitmap(&attached, false, false))->valid);

    // A size raised after the block was made no longer locks.
    auto source = Block32({1, 2, 3, 4}, 2, 2);
    source->SetHeight(3);
    EXPECT_EQ(source->Lock(0, nullptr, nullptr), nullptr);
    EXPECT_FALSE(std::unique_ptr<CBitmap32>(CBitmap32::FromTBitmapOpaque(source.get(), false, false))->valid);

    // A copy of itself keeps the pixels; the copy's size follows the block header.
    source->CopyFrom(source.get());
    EXPECT_EQ(source->GetHeight(), 2);
    std::unique_ptr<CBitmap32> copied(CBitmap32::FromTBitmapOpaque(source.get(), false, false));
    ASSERT_TRUE(copied->valid);
    EXPECT_EQ(copied->pixels[3], 4u);
}

// ---- PNG writer

std::vector<uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

TEST(PngWriter, WritesIntoNewFoldersOfTheSaveAreaAndDecodesBack) {
    std::vector<uint32_t> words(6 * 3);
    for (size_t i = 0; i < words.size(); ++i) words[i] = 0x01020304u * uint32_t(i + 1) + (uint32_t(i) << 28);
    const std::string folder = Win32_GetSaveDirectory() + "png-shots";
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(write_png_file("png-shots/deep/a.png", words.data(), 6, 3));
    const std::vector<uint8_t> file = ReadFile(folder + "/deep/a.png");
    int w = 0, h = 0;
    uint8_t* decoded = ReadPNG_DecodeNew(file.data(), uint32_t(file.size()), &w, &h);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(w, 6);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(std::memcmp(decoded, words.data(), words.size() * 4), 0);
    MemoryManager_Deallocate(decoded);
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder + "/deep"), {}), 1);

    // Names leaving the save area and sizes out of range write nothing.
    const std::string outside = Win32_GetSaveDirectory() + "../png-escape.png";
    EXPECT_FALSE(write_png_file("../png-escape.png", words.data(), 6, 3));
    EXPECT_FALSE(write_png_file(std::filesystem::weakly_canonical(outside).c_str(), words.data(), 6, 3));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::weakly_canonical(outside)));
    EXPECT_FALSE(write_png_file("png-shots/zero.png", words.data(), 0, 3));
    EXPECT_FALSE(write_png_file("png-shots/wide.png", words.data(), kImageLargestSide + 1, 1));
    EXPECT_FALSE(std::filesystem::exists(folder + "/zero.png"));
    std::filesystem::remove_all(folder);
}

// ---- JPEG

std::vector<std::string>* g_raised = nullptr;

class JpegDecoder : public testing::Test {
protected:
    void SetUp() override {
        g_raised = &raised;
        previous = Error_SetHandler([](const char* text) { g_raised->push_back(text); });
    }
    void TearDown() override {
        Error_SetHandler(previous);
        g_raised = nullptr;
    }
    std::vector<std::string> raised;
    ScriptErrorHandler previous = nullptr;
};

bool Near(const uint8_t* pixel, int r, int g, int b, int a) {
    return std::abs(pixel[0] - r) <= 3 && std::abs(pixel[1] - g) <= 3 && std::abs(pixel[2] - b) <= 3 && pixel[3] == a;
}

TEST_F(JpegDecoder, GreyAndColourImagesBecomeOpaqueRgba) {
    const int w = 16, h = 8;
    std::vector<uint8_t> grey(size_t(w) * h, 90), rgb(size_t(w) * h * 3);
    for (size_t i = 0; i < rgb.size(); i += 3) rgb[i] = 200, rgb[i + 1] = 40, rgb[i + 2] = 120;
    const struct {
        int components;
        bool progressive;
        const std::vector<uint8_t>& samples;
        int r, g, b;
    } cases[] = {{1, false, grey, 90, 90, 90}, {3, false, rgb, 200, 40, 120}, {3, true, rgb, 200, 40, 120}};
    for (const auto& c : cases) {
        const std::vector<uint8_t> file = EncodeTestJpeg(c.samples, w, h, c.components, 100, c.progressive);
        int dw = 0, dh = 0;
        uint8_t* pixels = DecodeJPEG(file.data(), file.size(), &dw, &dh);
        ASSERT_NE(pixels, nullptr) << c.components;
        EXPECT_EQ(dw, w);
        EXPECT_EQ(dh, h);
        for (int i = 0; i < w * h; i += 37) EXPECT_TRUE(Near(pixels + i * 4, c.r, c.g, c.b, 255)) << c.components << " " << i;
        MemoryManager_Deallocate(pixels);
    }
    EXPECT_TRUE(raised.empty());
}

TEST_F(JpegDecoder, ShortDataEndsTheImageAndMalformedDataRaises) {
    // Noise, so that the image data outweighs the header tables.
    std::vector<uint8_t> rgb(size_t(64) * 64 * 3);
    uint32_t seed = 1;
    for (uint8_t& v : rgb) v = uint8_t((seed = seed * 1103515245u + 12345u) >> 24);
    const std::vector<uint8_t> file = EncodeTestJpeg(rgb, 64, 64, 3);
    // Half the data: the image still has its size, the missing part filled in by the decoder.
    int w = 0, h = 0;
    uint8_t* pixels = DecodeJPEG(file.data(), file.size() / 2, &w, &h);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 64);
    MemoryManager_Deallocate(pixels);
    EXPECT_TRUE(raised.empty());
    // Only the first bytes of the header: no image, nothing raised.
    EXPECT_EQ(DecodeJPEG(file.data(), 2, &w, &h), nullptr);
    EXPECT_EQ(w, -1);
    // Larger than the caller takes: no image.
    EXPECT_EQ(DecodeJPEG(file.data(), file.size(), &w, &h, 32), nullptr);
    EXPECT_TRUE(raised.empty());
    // Not a JPEG at all: the decoder's own message is raised.
    const uint8_t text[] = "not an image";
    EXPECT_EQ(DecodeJPEG(text, sizeof text, &w, &h), nullptr);
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_NE(raised[0].find("Not a JPEG file"), std::string::npos) << raised[0];
}

// ---- GIF

const std::vector<GifColorType> kFourColours = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};

TEST(GifDecoder, TheTransparentIndexIsAlphaZeroExactlyWhereItIs) {
    for (bool interlace : {false, true}) {
        TestGif picture;
        picture.screenWidth = picture.width = 3;
        picture.screenHeight = picture.height = 9;  // enough rows for every interlace pass
        for (int i = 0; i < 27; ++i) picture.indices.push_back(uint8_t(i % 4));
        picture.globalColours = kFourColours;
        picture.transparent = 2;
        picture.interlace = interlace;
        const std::vector<uint8_t> file = EncodeTestGif(picture);
        ASSERT_FALSE(file.empty());
        int w = 0, h = 0;
        uint8_t* pixels = ReadGIF(file.data(), file.size(), &w, &h);
        ASSERT_NE(pixels, nullptr);
        ASSERT_EQ(w, 3);
        ASSERT_EQ(h, 9);
        for (int i = 0; i < 27; ++i) {
            const GifColorType& c = kFourColours[size_t(i % 4)];
            const uint8_t* p = pixels + i * 4;
            EXPECT_EQ(p[0], c.Red) << i;
            EXPECT_EQ(p[1], c.Green) << i;
            EXPECT_EQ(p[2], c.Blue) << i;
            EXPECT_EQ(p[3], i % 4 == 2 ? 0 : 255) << interlace << " " << i;
        }
        MemoryManager_Deallocate(pixels);
    }
}

TEST(GifDecoder, TheFirstImageFillsOnlyItsRectangleAndUnknownIndicesAreClear) {
    // A 2 x 1 image at (1, 1) of a 4 x 3 screen, with its own 8-colour map; the screen's map has 2.
    TestGif picture;
    picture.screenWidth = 4;
    picture.screenHeight = 3;
    picture.left = 1;
    picture.top = 1;
    picture.width = 2;
    picture.height = 1;
    picture.indices = {1, 5};
    picture.globalColours = {{9, 9, 9}, {8, 8, 8}};
    picture.localColours = {{0, 0, 0}, {10, 20, 30}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {50, 60, 70}, {0, 0, 0}, {0, 0, 0}};
    std::vector<uint8_t> file = EncodeTestGif(picture);
    ASSERT_FALSE(file.empty());
    int w = 0, h = 0;
    uint8_t* pixels = ReadGIF(file.data(), file.size(), &w, &h);
    ASSERT_NE(pixels, nullptr);
    ASSERT_EQ(w * h, 12);
    auto word = [&](int x, int y) {
        uint32_t v;
        std::memcpy(&v, pixels + (y * 4 + x) * 4, 4);
        return v;
    };
    EXPECT_EQ(word(1, 1), 0xFF1E140Au);  // the image's own map
    EXPECT_EQ(word(2, 1), 0xFF463C32u);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 4; ++x) {
            if (y != 1 || x == 0 || x == 3) {
                EXPECT_EQ(word(x, y), 0u) << x << "," << y;
            }
        }
    }
    MemoryManager_Deallocate(pixels);

    // Without the image's own map (its flag cleared and its 24 bytes taken out) index 5 lies past the
    // screen's 2 colours: transparent black.
    const size_t descriptor = 13 + 6;  // header, screen descriptor and the 2-colour map
    ASSERT_EQ(file[descriptor], 0x2C);
    file[descriptor + 9] &= 0x7F;
    file.erase(file.begin() + long(descriptor + 10), file.begin() + long(descriptor + 10 + 24));
    pixels = ReadGIF(file.data(), file.size(), &w, &h);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(word(1, 1), 0xFF080808u);
    EXPECT_EQ(word(2, 1), 0u);
    MemoryManager_Deallocate(pixels);

    // Cut short: no image.
    EXPECT_EQ(ReadGIF(file.data(), file.size() / 2, &w, &h), nullptr);
    EXPECT_EQ(ReadGIF(file.data(), file.size(), &w, &h, 3), nullptr);  // wider than the caller takes
}

}  // namespace

// Texture blobs: the PNG reader against PngSuite, the "fioq"/"2zoq" decoder against hand-made streams
// and round trips through the builder's encoder, the raw kind, halving for the global texture scale.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/memory_manager.h"
#include "gfx/texture_blob.h"
#include "texture_records.h"
#include "test_paths.h"

using gamedata::Image;

namespace {

// Binary mode matters here: PNG signatures contain a CR LF pair that text-mode translation would
// damage on some platforms. A path that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Collects each run of digits as one number and ignores everything else, so nesting is flattened:
// "[[0,128],[255]]" gives 0, 128, 255. A number is stored only once a non-digit follows it, which
// the closing bracket of a JSON array guarantees. Signs and fractions are not understood; the
// expectation files must hold plain non-negative integers.
std::vector<int> ReadJsonNumbers(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<int> values;
    std::string token;
    char c;
    while (in.get(c)) {
        if (c >= '0' && c <= '9') {
            token.push_back(c);
        } else if (!token.empty()) {
            values.push_back(std::stoi(token));
            token.clear();
        }
    }
    return values;
}

struct Decoded {
    std::vector<uint8_t> pixels;
    int width = -1, height = -1;
    bool ok = false;
};
// Copies the decoder's buffer into a vector and gives the buffer back to the memory manager at
// once, so the tests can compare results without owning anything. A null result leaves ok false
// and pixels empty.
Decoded DecodeQoi(const std::vector<uint8_t>& blob) {
    Decoded d;
    uint8_t* p = QOI_Decode(blob.data(), static_cast<uint32_t>(blob.size()), &d.width, &d.height);
    if (p != nullptr) {
        d.ok = true;
        d.pixels.assign(p, p + static_cast<size_t>(d.width) * d.height * 4);
        MemoryManager_Deallocate(p);
    }
    return d;
}

// Builds the 12-byte header by hand: four magic bytes, 16-bit width and height, then a 32-bit
// word, all low byte first, followed by the chunk stream. A width of 3 becomes the bytes 3, 0. The
// word is 0 in the "fioq" cases and the declared inner size in the "2zoq" ones.
std::vector<uint8_t> Header(const char* magic, int w, int h, uint32_t word, std::vector<uint8_t> stream) {
    std::vector<uint8_t> b(magic, magic + 4);
    b.push_back(uint8_t(w));
    b.push_back(uint8_t(w >> 8));
    b.push_back(uint8_t(h));
    b.push_back(uint8_t(h >> 8));
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(word >> (8 * i)));
    b.insert(b.end(), stream.begin(), stream.end());
    return b;
}

// Images with long runs, gentle gradients, repeats and noise, so every chunk kind appears.
Image RandomImage(std::mt19937& rng, int w, int h) {
    Image image = Image::Filled(w, h, 0);
    uint32_t current = rng();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            switch (rng() % 6) {
                case 0:
                    current = rng();  // anything
                    break;
                case 1:  // a small step in each channel
                    // The step is -1, 0 or +1 in unsigned arithmetic; the mask keeps the wrap
                    // inside the lowest channel, so 0 minus 1 becomes 255 and the other channels
                    // stay untouched.
                    current = (((current & 0xFF) + rng() % 3 - 1) & 0xFF) | (current & 0xFFFFFF00u);
                    // Adds 0 to 4 to the second channel. There is no mask here, so an overflow
                    // carries into the third: 0x0000FF00 plus 0x100 is 0x00010000.
                    current += (rng() % 5) << 8;
                    break;
                case 2:
                    // Flips only the low four bits of alpha, so alpha changes by at most 15 while
                    // the colour stays.
                    current ^= (rng() % 16) << 24;  // alpha moves
                    break;
                // Half of the six draws land here and keep the colour. As current also survives
                // the end of a row, runs may continue onto the next one.
                default:
                    break;  // runs
            }
            image.Set(x, y, current);
        }
    }
    return image;
}

}  // namespace

// Every valid PngSuite image decodes to its expected bytes (16-bit images to their 8-bit reduction,
// within one); every corrupt one fails.
TEST(TextureBlob, PngSuiteDecodesValidImagesAndRejectsCorruptOnes) {
    const std::filesystem::path root = std::filesystem::path(QP_CORPUS_DIR) / "pngsuite";
    if (!std::filesystem::exists(root)) GTEST_SKIP() << "PngSuite not found at " << root;
    int valid = 0, corrupt = 0;
    for (const auto& file : std::filesystem::directory_iterator(root / "png")) {
        const std::string name = file.path().stem().string();
        const std::vector<uint8_t> blob = ReadFile(file.path());
        int w = -1, h = -1;
        uint8_t* pixels = ReadPNG_DecodeNew(blob.data(), static_cast<uint32_t>(blob.size()), &w, &h);
        // PngSuite gives its deliberately corrupt files names that start with x. For these the
        // reader must return null and leave the width at the -1 it was given.
        if (name[0] == 'x') {
            EXPECT_EQ(pixels, nullptr) << name;
            EXPECT_EQ(w, -1) << name;
            if (pixels != nullptr) MemoryManager_Deallocate(pixels);
            ++corrupt;
            continue;
        }
        ASSERT_NE(pixels, nullptr) << name;
        // A "_to8" file holds the 8-bit reduction and is preferred. Without one the plain file is
        // used, whose values may be 8-bit or 16-bit.
        std::filesystem::path expected = root / "json" / (name + "_to8.json");
        bool reduced = std::filesystem::exists(expected);
        if (!reduced) expected = root / "json" / (name + ".json");
        std::vector<int> want = ReadJsonNumbers(expected);
        // A few 16-bit images come with 16-bit expectations only: compare their high bytes.
        if (!reduced && *std::max_element(want.begin(), want.end()) > 255) {
            // Takes the high byte, so 65535 becomes 255 and 0x1234 becomes 0x12. Rounding may
            // differ from the reader's, hence the tolerance of one that reduced switches on.
            for (int& v : want) v >>= 8;
            reduced = true;
        }
        // Must stop the test on a mismatch, because the loop below indexes pixels by the size of
        // want.
        ASSERT_EQ(want.size(), static_cast<size_t>(w) * h * 4) << name;
        int worst = 0;
        for (size_t i = 0; i < want.size(); ++i) worst = std::max(worst, std::abs(want[i] - pixels[i]));
        EXPECT_LE(worst, reduced ? 1 : 0) << name;
        MemoryManager_Deallocate(pixels);
        ++valid;
    }
    // These floors keep the test from passing on an empty or partly copied corpus, where the loop
    // would have checked little or nothing.
    EXPECT_GT(valid, 150);
    EXPECT_GT(corrupt, 10);
}

// Decoding starts from opaque black, so the difference chunks below are applied to 0, 0, 0, 255
// and wrap modulo 256: red minus 1 is 255. Colour table entries that were never stored read as all
// zero, alpha included.
TEST(TextureBlob, QoiStreamCases) {
    struct Case {
        const char* what;
        std::vector<uint8_t> blob;
        bool ok;
        std::vector<uint8_t> pixels;
    };
    // Difference fields are two's complement. Small: two bits each, so 3 is -1. Medium: 0x10 in
    // five bits is -16, giving red 240; then 0x78 splits into 7 for green and 8, meaning -8, for
    // blue, giving 248. Large: four channels of five bits run across the bytes E7 C0 3F, as 01111,
    // 10000, 00001, 11111, or +15, -16, +1, -1. In a colour chunk the low four bits say which
    // channels follow: 0xF1 has alpha only, while 0xFF promises four bytes and gets two.
    const Case cases[] = {
        {"a run of two on 2 x 1: opaque black", Header("fioq", 2, 1, 0, {0x41}), true, {0, 0, 0, 255, 0, 0, 0, 255}},
        {"a colour chunk setting alpha to 128", Header("fioq", 1, 1, 0, {0xF1, 0x80}), true, {0, 0, 0, 128}},
        {"small difference -1, 0, +1, then index 0 (never stored: zero)",
         Header("fioq", 2, 1, 0, {0x80 | (3 << 4) | (0 << 2) | 1, 0x00}), true, {255, 0, 1, 255, 0, 0, 0, 0}},
        {"medium difference r -16, g +7, b -8", Header("fioq", 1, 1, 0, {0xC0 | 0x10, 0x78}), true, {240, 7, 248, 255}},
        {"large difference r +15 g -16 b +1 a -1",
         Header("fioq", 1, 1, 0, {0xE0 | 0x7, 0x80 | (0x10 << 2) | 0, 0x20 | 0x1F}), true, {15, 240, 1, 254}},
        {"a long run cut at the last pixel", Header("fioq", 3, 1, 0, {0x60, 0x05}), true,
         {0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255}},
        {"a stream that ends early", Header("fioq", 2, 1, 0, {0x40}), false, {}},
        {"a colour chunk cut short", Header("fioq", 1, 1, 0, {0xFF, 1, 2}), false, {}},
        {"shorter than its header", {'f', 'i', 'o', 'q', 1, 0, 1, 0, 0}, false, {}},
        {"zero width", Header("fioq", 0, 1, 0, {0x40}), false, {}},
        {"another magic", Header("qoif", 1, 1, 0, {0x40}), false, {}},
        {"a corrupt bzip2 stream", Header("2zoq", 1, 1, 13, {'B', 'Z', 'h', '9', 1, 2, 3, 4}), false, {}},
        {"a declared size beyond what the image can need", Header("2zoq", 1, 1, 1000, {'B', 'Z', 'h', '9'}), false,
         {}},
    };
    for (const Case& c : cases) {
        const Decoded d = DecodeQoi(c.blob);
        EXPECT_EQ(d.ok, c.ok) << c.what;
        if (c.ok) {
            EXPECT_EQ(d.pixels, c.pixels) << c.what;
        }
    }
}

// The builder's encoder and the decoder agree exactly, plain and wrapped in bzip2, and the wrapped
// stream's inner size must match the outer header's.
TEST(TextureBlob, RandomImagesRoundTripThroughTheEncoder) {
    // The fixed seed yields the same images on every run, so the round number in a failure message
    // is enough to reproduce it.
    std::mt19937 rng(1234);
    for (int round = 0; round < 40; ++round) {
        const int w = 1 + static_cast<int>(rng() % 70), h = 1 + static_cast<int>(rng() % 40);
        const Image image = RandomImage(rng, w, h);
        for (bool wrapped : {false, true}) {
            const std::vector<uint8_t> blob = wrapped ? gamedata::EncodeQoz(image) : gamedata::EncodeQoi(image);
            if (!wrapped) {
                // The worst case is five bytes a pixel, a tag and four channels, after the 12-byte
                // header.
                ASSERT_LE(blob.size(), 12 + 5u * w * h);
            }
            const Decoded d = DecodeQoi(blob);
            ASSERT_TRUE(d.ok) << round;
            EXPECT_EQ(d.width, w);
            EXPECT_EQ(d.height, h);
            EXPECT_EQ(d.pixels, image.rgba) << "round " << round << (wrapped ? " (2zoq)" : " (fioq)");
        }
    }
    // A long run of one colour crosses the 8224-pixel limit of one run chunk.
    const Image flat = Image::Filled(100, 100, 0x80402010u);
    // The image has 10,000 pixels of one colour, so a single run chunk cannot cover it.
    EXPECT_EQ(DecodeQoi(gamedata::EncodeQoi(flat)).pixels, flat.rgba);
    // A "2zoq" whose inner header names another size fails.
    std::vector<uint8_t> wrong = gamedata::EncodeQoz(Image::Filled(2, 2, 0xFF0000FFu));
    // Byte 4 is the low byte of the outer width: the outer header now says 3 x 2 while the
    // compressed inner one still says 2 x 2.
    wrong[4] = 3;
    EXPECT_FALSE(DecodeQoi(wrong).ok);
}

TEST(TextureBlob, KindsAndHeadersMakeTheTextureObject) {
    const Image image = Image::Filled(3, 2, 0xFF00FF00u);
    struct Case {
        std::vector<uint8_t> blob;
        bool made;
        int width, height, format, bits;
    };
    std::vector<uint8_t> raw16 = gamedata::EncodeRaw(image);
    // Byte 12 of a raw blob selects its pixel format: 1 makes a 16-bit RGBA4 texture, while 2
    // below still gives 32-bit RGBA8.
    raw16[12] = 1;
    std::vector<uint8_t> raw2 = gamedata::EncodeRaw(image);
    raw2[12] = 2;
    const Case cases[] = {
        {gamedata::EncodeRaw(image), true, 3, 2, kTexFormatRGBA8, 32},
        {raw16, true, 3, 2, kTexFormatRGBA4, 16},
        {raw2, true, 3, 2, kTexFormatRGBA8, 32},
        {gamedata::EncodePng(image), true, 3, 2, kTexFormatRGBA8, 32},
        {gamedata::EncodeQoi(image), true, 3, 2, kTexFormatRGBA8, 32},
        {gamedata::EncodeQoz(image), true, 3, 2, kTexFormatRGBA8, 32},
        {{0x89, 'P', 'N', 'G', 1, 2, 3}, true, 1, 1, 0, 32},  // an unreadable header stays 1 x 1
        {{'J', 'F', 'I', 'F', 0, 0, 0, 0}, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        GRTextureInfo info;
        GRTexture* t = GR_Texture_DecodeImage(c.blob.data(), static_cast<uint32_t>(c.blob.size()), &info,
                                              kTexFormatRGBA8, true);
        ASSERT_EQ(t != nullptr, c.made);
        if (t == nullptr) continue;
        EXPECT_EQ(t->width, c.width);
        EXPECT_EQ(t->height, c.height);
        EXPECT_EQ(t->format, c.format);
        EXPECT_EQ(info.bitsPerPixel, c.bits);
        // The texture points into the caller's bytes, so the blob must outlive it; here cases
        // holds the vectors until the test ends.
        EXPECT_EQ(t->blob, c.blob.data());  // kept, not copied
        GRTexture::Free(t);
    }
    // A raw blob must hold all its pixels.
    std::vector<uint8_t> shortRaw = gamedata::EncodeRaw(image);
    // A 3 x 2 image needs 24 bytes of pixels; with one byte less the reader must refuse it.
    shortRaw.pop_back();
    RawBlobHeader header;
    EXPECT_FALSE(TextureBlob_ReadRaw(shortRaw.data(), shortRaw.size(), &header));
    EXPECT_TRUE(TextureBlob_ReadRaw(shortRaw.data(), shortRaw.size() + 1, &header));
}

TEST(TextureBlob, GlobalScaleHalvesPngImagesOnly) {
    struct Case {
        int scale, w, h, outW, outH;
    };
    // The size is halved once for each full power of two in the scale: 3 halves once, to 50 x 30,
    // and 4 twice, to 25 x 15. An image with a side of 1 is not halved at all, so 1 x 512 stays
    // whole even at 8.
    const Case cases[] = {{1, 100, 60, 100, 60}, {3, 100, 60, 50, 30}, {4, 100, 60, 25, 15}, {8, 1, 512, 1, 512}};
    for (const Case& c : cases) {
        Image image = Image::Filled(c.w, c.h, 0xFF000000u);
        for (int x = 0; x < c.w; ++x) image.Set(x, 0, 0xFF0000FFu | (uint32_t(x & 0xFF) << 8));
        const std::vector<uint8_t> png = gamedata::EncodePng(image);
        Texture_SetGlobalScale(c.scale);
        int w = 0, h = 0;
        ASSERT_NE(ReadPNG_Decode(png.data(), static_cast<uint32_t>(png.size()), &w, &h, true), nullptr);
        EXPECT_EQ(w, c.outW) << c.scale;
        EXPECT_EQ(h, c.outH) << c.scale;
        // Drops the kept image, so that the next decode of the same blob, now with scaling off,
        // starts afresh.
        ReadPNG_Free();
        // Without scaling allowed the image keeps its size; QOI-style images are never halved.
        ASSERT_NE(ReadPNG_Decode(png.data(), static_cast<uint32_t>(png.size()), &w, &h, false), nullptr);
        EXPECT_EQ(w, c.w);
        ReadPNG_Free();
        EXPECT_EQ(DecodeQoi(gamedata::EncodeQoi(image)).width, c.w);
    }
    // The scale is global state, so it goes back to 1 before other tests decode images.
    Texture_SetGlobalScale(1);
    // Halving averages each 2 x 2 block, rounding down.
    const uint8_t source[16] = {10, 20, 30, 40, 11, 21, 31, 41, 12, 22, 32, 42, 13, 23, 33, 43};
    uint8_t out[4];
    // The first channel sums to 10 + 11 + 12 + 13 = 46, and 46 / 4 = 11.5 becomes 11; alpha sums
    // to 166 and becomes 41.
    ImageHalve(1, 1, out, 2, 2, source);
    EXPECT_EQ((std::vector<uint8_t>(out, out + 4)), (std::vector<uint8_t>{11, 21, 31, 41}));
}

// The main thread's decoder hands its kept image back only for the same blob.
TEST(TextureBlob, KeptPngImageIsReusedOnlyForTheSameBlob) {
    // Colours are packed with red in the lowest byte, so 0xFF0000FF is opaque red. Both images
    // have four pixels, and only their shape and colour tell them apart.
    const std::vector<uint8_t> red = gamedata::EncodePng(Image::Filled(2, 2, 0xFF0000FFu));
    const std::vector<uint8_t> blue = gamedata::EncodePng(Image::Filled(4, 1, 0xFFFF0000u));
    int w = 0, h = 0;
    const uint8_t* first = ReadPNG_Decode(red.data(), static_cast<uint32_t>(red.size()), &w, &h, false);
    ASSERT_NE(first, nullptr);
    // An equal pointer shows that the kept image was returned. The reader owns that memory, so the
    // test releases it through ReadPNG_Free and not through the memory manager.
    EXPECT_EQ(ReadPNG_Decode(red.data(), static_cast<uint32_t>(red.size()), &w, &h, false), first);
    const uint8_t* second = ReadPNG_Decode(blue.data(), static_cast<uint32_t>(blue.size()), &w, &h, false);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(w, 4);
    EXPECT_EQ(second[2], 255);  // blue, not the kept red image
    ReadPNG_Free();
}

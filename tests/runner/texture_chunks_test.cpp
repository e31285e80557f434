// The builder's texture chunks (TXTR, TPAG, TGIN, EMBI) read back through the runner's chunk walk:
// every encoding decodes to the pages written, texture page entries name texture indices, groups are
// remapped and assigned, and the fallback image is found. Malformed chunks fail the load naming the
// chunk and the offset.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/base/console.h"
#include "core/base/memory_manager.h"
#include "core/runtime/script_error.h"
#include "files/load_save.h"
#include "game_data_builder.h"
#include "gfx/graphics_entry.h"
#include "gfx/texture_blob.h"
#include "gfx/texture_groups.h"
#include "gfx/texture_table.h"
#include "records.h"
#include "runner/code_load.h"
#include "runner/command_line.h"
#include "runner/game_data.h"
#include "datafile/game_data_container.h"
#include "runner/runner_main.h"
#include "texture_records.h"

using namespace gamedata;

namespace {

// The console capture is a lambda that captures nothing, so it reaches the running test's text
// through this pointer. It is non-null only between SetUp and TearDown.
std::string* g_text = nullptr;

// Each test starts and ends with default settings, empty runner and game data states and no
// textures. Tests that load more than once repeat the state part of this themselves, since SetUp
// runs once per test and not once per case.
class TextureChunks : public testing::Test {
protected:
    void SetUp() override {
        g_text = &text;
        Console_SetCapture([](const char* line) { *g_text += line; });
        Runner_ResetSettings();
        Runner_State() = RunnerState{};
        GameData_State() = GameDataState{};
        Error_ResetState();
        Error_SetCodeLoaded(false);
    }
    // Textures are freed while the game data state still stands. The capture is removed before
    // g_text is cleared, because the lambda dereferences the pointer without a check.
    void TearDown() override {
        Texture_FreeAll();
        Error_ResetState();
        Error_SetCodeLoaded(false);
        GameData_State() = GameDataState{};
        Runner_State() = RunnerState{};
        Runner_ResetSettings();
        Console_SetCapture(nullptr);
        g_text = nullptr;
    }
    // Adds the header and options to whatever chunks the test has already put in the builder,
    // builds the file into bytes and loads it. Code_Load has to succeed before the chunks are
    // walked, and false from either step is the result. A failed Build is recorded as a test
    // failure but does not stop the load.
    bool Load(GameDataBuilder& builder) {
        HeaderRecord header;
        header.projectName = "texture-chunks";
        WriteHeader(builder, header);
        WriteOptions(builder, OptionsRecord{});
        std::string error;
        EXPECT_TRUE(builder.Build(&bytes, &error)) << error;
        if (!Code_Load(bytes.data(), bytes.size())) return false;
        return GameData_ProcessChunks(bytes.data(), bytes.size());
    }
    // The data file as loaded. The runner issues texture page entries by their address inside this
    // buffer, so it must not be rebuilt or resized while a loaded state is still in use.
    std::vector<uint8_t> bytes;
    std::string text;
};

// Fills the inclusive rectangle x0..x1, y0..y1 and leaves the rest transparent. The XOR gives
// neighbouring pixels different values, so a shifted or transposed page cannot compare equal: at
// (3, 2) the pattern is 3 * 7 + 2 = 23, which turns 0xFF336699 into 0xFF33668E. For the frames
// used here the pattern stays below 256, so alpha is untouched.
Image Frame(int w, int h, int x0, int y0, int x1, int y1, uint32_t colour) {
    Image image = Image::Filled(w, h, 0);
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) image.Set(x, y, colour ^ static_cast<uint32_t>(x * 7 + y));
    }
    return image;
}

// Chooses the decoder from the blob itself, not from the encoding the test asked for. An unknown
// kind or a failed decode gives an empty vector, which then fails the comparison with the written
// page.
std::vector<uint8_t> Decode(const GRTexture* t, int* w, int* h) {
    uint8_t* pixels = nullptr;
    switch (TextureBlob_Kind(t->blob, t->blobSize)) {
        case TextureBlobKind::Png:
            pixels = ReadPNG_DecodeNew(t->blob, t->blobSize, w, h);
            break;
        case TextureBlobKind::Qoi:
        case TextureBlobKind::Qoz:
            pixels = QOI_Decode(t->blob, t->blobSize, w, h);
            break;
        case TextureBlobKind::Raw:
            *w = t->width;
            *h = t->height;
            // Raw pixels start 16 bytes into the blob, at four bytes each: a 5 x 3 page takes
            // bytes 16 to 75. The size comes from the texture, as no decoder runs to report it.
            return std::vector<uint8_t>(t->blob + 16, t->blob + 16 + size_t(*w) * *h * 4);
        default:
            return {};
    }
    if (pixels == nullptr) return {};
    std::vector<uint8_t> out(pixels, pixels + size_t(*w) * *h * 4);
    // The decoders hand over a buffer owned by the caller, so it is copied and then given back to
    // the memory manager.
    MemoryManager_Deallocate(pixels);
    return out;
}

}  // namespace

TEST_F(TextureChunks, EveryEncodingEntryGroupAndTheFallbackRoundTrip) {
    // Two frames with transparent borders share page 0; four more pages in the other encodings and one
    // kept in an external file.
    const std::vector<Image> frames = {Frame(16, 12, 3, 2, 9, 10, 0xFF336699u), Frame(8, 8, 0, 0, 7, 7, 0x80112233u)};
    const PackedTextures packed = PackFrames(frames, 64);
    // Only pages[0] is written below, so a second packed page would leave entries pointing at the
    // wrong texture.
    ASSERT_EQ(packed.pages.size(), 1u);
    const Image other = Frame(5, 3, 0, 0, 4, 2, 0xFF0000FFu);
    const std::vector<Image> pages = {packed.pages[0], other, other, other};
    const TextureEncoding encodings[] = {TextureEncoding::Qoz, TextureEncoding::Png, TextureEncoding::Raw,
                                         TextureEncoding::Qoi};
    std::vector<TexturePageRecord> records;
    for (size_t i = 0; i < pages.size(); ++i) {
        TexturePageRecord r;
        r.blob = EncodeTexture(pages[i], encodings[i]);
        // Page 1 alone asks for mip levels, which the flag and mipLimit checks below look for.
        r.mipLevels = i == 1 ? 2 : 0;
        records.push_back(r);
    }
    // No blob, only a size and a file number: it loads as a record with a null gpu texture.
    TexturePageRecord external;
    external.width = 64;
    external.height = 32;
    external.fileNumber = 3;
    records.push_back(external);

    GameDataBuilder builder;
    WriteTexturePages(builder, records);
    std::vector<TexturePageEntryRecord> entries = packed.entries;
    // Covers all of the 5 x 3 page 1. It follows the two packed frames, so it is entry 2 in the
    // chunk.
    TexturePageEntryRecord whole;
    whole.w = whole.crop_width = whole.original_width = 5;
    whole.h = whole.crop_height = whole.original_height = 3;
    whole.texture = 1;
    entries.push_back(whole);
    const std::vector<Label> labels = WriteTexturePageEntries(builder, entries);
    // The textures listed are page numbers. The -1 in the last group must be dropped, leaving that
    // group empty.
    WriteTextureGroups(builder, {{"__QP__engine", "", "", 0, {0, 1, 2, 3}, {}, {}, {}},
                                 {"level", "", ".png", 2, {4}, {7}, {}, {}},
                                 {"odd", "textures", ".qptex", 1, {-1}, {}, {}, {}}});
    // The fallback is listed second, so taking the first embedded image would not pass.
    WriteEmbeddedImages(builder, {{"particle_disk", labels[1]}, {"engine_fallbacktexture_a", labels[0]}});
    ASSERT_TRUE(Load(builder)) << text;

    ASSERT_EQ(GR_Texture_Count(), 5);
    for (int i = 0; i < 4; ++i) {
        const TextureRecord* r = GR_Texture_Get(i);
        ASSERT_NE(r, nullptr);
        ASSERT_NE(r->gpu, nullptr);
        EXPECT_EQ(r->sourceIndex, i);
        EXPECT_EQ(r->width, pages[size_t(i)].width);
        EXPECT_FLOAT_EQ(r->texelWidth, 1.0f / static_cast<float>(pages[size_t(i)].width));
        int w = 0, h = 0;
        EXPECT_EQ(Decode(r->gpu, &w, &h), pages[size_t(i)].rgba) << "page " << i;
    }
    EXPECT_EQ(GR_Texture_Get(1)->gpu->flags & kGRTexMipMapped, kGRTexMipMapped);
    EXPECT_EQ(GR_Texture_Get(1)->gpu->mipLimit, 2);
    const TextureRecord* ext = GR_Texture_Get(4);
    EXPECT_EQ(ext->gpu, nullptr);
    EXPECT_EQ(ext->width, 64);
    EXPECT_FLOAT_EQ(ext->texelHeight, 1.0f / 32);
    EXPECT_EQ(ext->fileNumber, 3);

    // Entries now name texture indices and are known as engine-issued.
    const DataChunk* tpag = nullptr;
    GameDataImage image(bytes.data(), bytes.size());
    std::vector<DataChunk> chunks;
    std::string error;
    ASSERT_TRUE(image.WalkChunks(&chunks, &error));
    for (const DataChunk& c : chunks) {
        if (c.tag == DataTag("TPAG")) tpag = &c;
    }
    ASSERT_NE(tpag, nullptr);
    // The payload holds a count and then one 4-byte file offset per entry. Skipping 4 + 4 * 2 = 12
    // bytes reaches the third offset, that of the whole-page entry.
    const uint32_t last = ReadLE32(bytes.data() + tpag->payloadOffset + 4 + 4 * 2);
    const auto* entry = reinterpret_cast<const TexturePageEntry*>(bytes.data() + last);
    EXPECT_EQ(entry->texture, 1);
    EXPECT_TRUE(TPE_IsIssued(entry));
    // An address inside an issued entry is not itself issued; only the start of the record counts.
    EXPECT_FALSE(TPE_IsIssued(bytes.data() + last + 2));

    // Groups: remapped, assigned, negative entries left out; the external file's name.
    ASSERT_EQ(TextureGroup_Count(), 3);
    EXPECT_EQ(TextureGroup_Get(0)->textures, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(TextureGroup_Get(0)->loaded, 1);
    EXPECT_EQ(TextureGroup_Get(1)->loaded, 0);
    EXPECT_EQ(TextureGroup_Get(1)->sprites, (std::vector<int32_t>{7}));
    EXPECT_TRUE(TextureGroup_Get(2)->textures.empty());
    EXPECT_EQ(GR_Texture_Get(0)->internalGroup, 1);
    EXPECT_EQ(GR_Texture_Get(4)->group, 1);
    std::string name;
    ASSERT_TRUE(TextureGroup_FileName(4, &name));
    // Group name, file number and extension make the name. The empty directory adds no leading
    // slash.
    EXPECT_EQ(name, "level_3.png");

    // Embedded images, and the fallback among them.
    ASSERT_NE(EMBI_Fallback(), nullptr);
    EXPECT_STREQ(EMBI_Fallback()->name, "engine_fallbacktexture_a");
    // With true, part of a name is enough to find the image; with false, the whole name must
    // match.
    EXPECT_EQ(EMBI_Find("disk", true), EMBI_Find("particle_disk", false));
    EXPECT_EQ(EMBI_Find("disk", false), nullptr);
    EXPECT_EQ(EMBI_Fallback()->entry->x_offset, packed.entries[0].x_offset);
}

TEST_F(TextureChunks, MalformedGroupAndEmbeddedChunksFailTheLoad) {
    struct Case {
        const char* what;
        // Chunk contents as 32-bit words, the version first. An empty list means the chunk is not
        // written at all.
        std::vector<uint32_t> tgin, embi;
        const char* message;
    };
    // The second case declares one group whose offset lies far past the end of the file; the last
    // claims 50 images with no data behind the count.
    const Case cases[] = {
        {"group chunk of version 2", {2, 0}, {}, "TGIN: version at offset"},
        {"group entry outside the file", {1, 1, 0x7FFFFF00}, {}, "TGIN: group entry at offset"},
        {"embedded images of version 2", {}, {2, 0}, "EMBI: version at offset"},
        {"embedded image count past the chunk", {}, {1, 50}, "EMBI: image count at offset"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Console output piles up over the loop, so it is cleared to keep one case's message from
        // answering for another.
        text.clear();
        GameData_State() = GameDataState{};
        Runner_State() = RunnerState{};
        GameDataBuilder builder;
        // Writes each word low byte first, as the file stores it: 0x7FFFFF00 becomes 00 FF FF 7F.
        auto bytesOf = [](const std::vector<uint32_t>& words) {
            std::vector<uint8_t> out;
            for (uint32_t w : words) {
                for (int i = 0; i < 4; ++i) out.push_back(uint8_t(w >> (8 * i)));
            }
            return out;
        };
        if (!c.tgin.empty()) builder.AddRawChunk("TGIN", bytesOf(c.tgin));
        if (!c.embi.empty()) builder.AddRawChunk("EMBI", bytesOf(c.embi));
        EXPECT_FALSE(Load(builder));
        EXPECT_NE(text.find(c.message), std::string::npos) << text;
        Texture_FreeAll();
    }
}

// Group texts form file names: no climbing out of the game's folders, no absolute paths.
TEST_F(TextureChunks, GroupFileNamesStayInsideTheGame) {
    struct Case {
        const char* directory;
        const char* name;
        bool ok;
    };
    const Case cases[] = {{"gfx/level", "a", true}, {"../outside", "a", false}, {"/etc", "a", false},
                          {"", "..", true},        {"x/../..", "a", false}};
    for (const Case& c : cases) {
        GameDataBuilder builder;
        TexturePageRecord external;
        external.width = external.height = 4;
        WriteTexturePages(builder, {external});
        WriteTextureGroups(builder, {{c.name, c.directory, ".png", 2, {0}, {}, {}, {}}});
        // Every case loads, even those with a bad directory; the refusal comes only when the file
        // name is asked for.
        ASSERT_TRUE(Load(builder)) << text;
        std::string name;
        EXPECT_EQ(TextureGroup_FileName(0, &name), c.ok) << c.directory << " " << name;
        Texture_FreeAll();
        GameData_State() = GameDataState{};
        Runner_State() = RunnerState{};
    }
}

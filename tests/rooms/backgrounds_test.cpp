// Backgrounds: the BGND chunk written by the builder and read into the table, the table's lookups,
// and malformed records refused with a message naming the chunk and the offset.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "background_records.h"
#include "core/runtime/argument_coercion.h"
#include "core/runtime/builtin_registry.h"
#include "core/base/console.h"
#include "core/runtime/object_base.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_string.h"
#include "datafile/game_data_container.h"
#include "game_data_builder.h"
#include "records.h"
#include "rooms/backgrounds.h"
#include "rooms/layer_services.h"
#include "rooms/rooms_entry.h"
#include "texture_records.h"

using namespace gamedata;

namespace {

// Game data is built in memory, its BGND chunk is located and loaded, and the background table is
// then queried through the Background_ calls or a script built-in. Records go into a
// GameDataBuilder, Build turns them into the bytes of image and notes where the chunk lies, and
// Load hands that range to the loader. Build therefore has to run before Load, Word or Put, which
// index into image. Console text reaches the fixture's string through this pointer, which is null
// outside a running test.
std::string* g_console = nullptr;

class Backgrounds : public testing::Test {
protected:
    void SetUp() override {
        g_console = &console;
        // The lambda captures nothing, so it can pass as a plain function and finds the fixture's
        // string through g_console. That pointer is set first, because text printed from here on
        // is appended through it.
        Console_SetCapture([](const char* text) { *g_console += text; });
        m_format2 = Console_Settings().gameFormat2;
        // The tile grid is read with this setting on; the end of the round trip test turns it off
        // and gets a tile count of 0. TearDown puts the old value back, since the setting outlives
        // the test.
        Console_Settings().gameFormat2 = true;
        Background_ClearAll();
    }
    void TearDown() override {
        Background_Free();
        Console_Settings().gameFormat2 = m_format2;
        // Capture ends before the pointer is cleared; in the other order a line printed in between
        // would be appended through null.
        Console_SetCapture(nullptr);
        g_console = nullptr;
    }

    // A tile set of 4 tiles, 2 frames each, on a 256 x 128 entry; an empty slot; a version-1 record.
    void Write(GameDataBuilder& builder) {
        TexturePageRecord page;
        page.width = page.height = 256;
        WriteTexturePages(builder, {page});
        TexturePageEntryRecord entry;
        entry.w = entry.crop_width = entry.original_width = 256;
        entry.h = entry.crop_height = entry.original_height = 128;
        const std::vector<Label> entries = WriteTexturePageEntries(builder, {entry});
        BackgroundRecord tiles;
        tiles.name = "ts_Ground";
        tiles.flag2 = true;
        tiles.preload = true;
        tiles.entry = entries[0];
        tiles.tileWidth = 16;
        tiles.tileHeight = 8;
        tiles.tileSeparatorX = 2;
        tiles.tileSeparatorY = 1;
        tiles.tileColumns = 2;
        tiles.framesPerTile = 2;
        tiles.tileCount = 4;
        tiles.frameLength = 5000000000LL;  // beyond 32 bits
        // Rows of framesPerTile values, tile after tile: 4 tiles of 2 frames make 8 values, and
        // value 5 belongs to tile 5 / 2 = 2, frame 1, which shows tile 1.
        tiles.frames = {0, 0, 1, 2, 2, 1, 3, 3};
        BackgroundRecord old;
        old.name = "bg_sky";
        old.tileVersion = 1;
        WriteBackgrounds(builder, {tiles, std::nullopt, old});
    }
    bool Build(GameDataBuilder& builder) {
        WriteHeader(builder, HeaderRecord{});
        std::string error;
        // Non-fatal checks, since gtest's ASSERT macros need a void function. Callers stop on the
        // returned false, which means that no BGND chunk was found.
        EXPECT_TRUE(builder.Build(&image, &error)) << error;
        GameDataImage view(image.data(), image.size());
        std::vector<DataChunk> chunks;
        EXPECT_TRUE(view.WalkChunks(&chunks, &error)) << error;
        for (const DataChunk& c : chunks) {
            if (c.tag == DataTag("BGND")) {
                chunkAt = c.payloadOffset;
                chunkSize = c.size;
                return true;
            }
        }
        return false;
    }
    // The whole image goes along with the chunk because offsets in the records count from the
    // start of the image, and a page entry is checked against the end of the file, not of the
    // chunk.
    bool Load() { return Background_Load(image.data() + chunkAt, chunkSize, image.data(), image.size()); }
    uint32_t Word(uint64_t at) const {
        uint32_t v;
        std::memcpy(&v, image.data() + at, 4);
        return v;
    }
    // Overwrites four bytes in place, so no other offset in the image shifts. memcpy allows an
    // unaligned position; at + 4 must not pass the end of the image.
    void Put(uint64_t at, uint32_t v) { std::memcpy(image.data() + at, &v, 4); }

    std::vector<uint8_t> image;
    uint64_t chunkAt = 0;
    uint32_t chunkSize = 0;
    std::string console;
    bool m_format2 = false;
};

TEST_F(Backgrounds, ChunkRoundTripAndTableLookups) {
    GameDataBuilder builder;
    Write(builder);
    ASSERT_TRUE(Build(builder));
    ASSERT_TRUE(Load()) << console;
    ASSERT_EQ(Background_Count(), 3);

    const CBackgroundImage* tiles = Background_Get(0);
    ASSERT_NE(tiles, nullptr);
    EXPECT_EQ(tiles->GetWidth(), 256);
    EXPECT_EQ(tiles->GetHeight(), 128);
    EXPECT_FALSE(tiles->flag1);
    EXPECT_TRUE(tiles->flag2);
    EXPECT_TRUE(tiles->preload);
    EXPECT_NE(tiles->GetTexture().entry, nullptr);
    EXPECT_EQ(tiles->GetTexture().index, -1);
    EXPECT_EQ(tiles->tileWidth, 16);
    EXPECT_EQ(tiles->tileHeight, 8);
    EXPECT_EQ(tiles->tileSeparatorX, 2);
    EXPECT_EQ(tiles->tileSeparatorY, 1);
    EXPECT_EQ(tiles->tileColumns, 2);
    EXPECT_EQ(tiles->framesPerTile, 2);
    EXPECT_EQ(tiles->tileCount, 4);
    // Kept in 64 bits: the low 32 bits alone would read as 705032704.
    EXPECT_EQ(tiles->frameLength, 5000000000LL);
    ASSERT_EQ(tiles->FrameTableCount(), 8);
    uint32_t tile = 99;
    EXPECT_TRUE(tiles->FrameAt(5, &tile));
    EXPECT_EQ(tile, 1u);
    EXPECT_FALSE(tiles->FrameAt(8, &tile));
    EXPECT_FALSE(tiles->FrameAt(-1, &tile));

    // A version-1 record has no grid and no frame table, and no entry: size 0.
    const CBackgroundImage* sky = Background_Get(2);
    ASSERT_NE(sky, nullptr);
    EXPECT_EQ(sky->tileCount, 0);
    EXPECT_EQ(sky->FrameTableCount(), 0);
    EXPECT_EQ(sky->GetWidth(), 0);

    EXPECT_EQ(Background_Get(1), nullptr);
    EXPECT_FALSE(Background_Exists(1));
    EXPECT_TRUE(Background_Exists(2));
    EXPECT_FALSE(Background_Exists(3));
    EXPECT_STREQ(Background_GetName(0), "ts_Ground");
    for (int32_t index : {-1, 1, 3}) EXPECT_STREQ(Background_GetName(index), "<undefined>") << index;
    EXPECT_EQ(Background_FindByName("bg_sky"), 2);
    EXPECT_EQ(Background_FindByName("ts_ground"), -1);  // case matters
    int32_t w = 0, h = 0;
    EXPECT_TRUE(Background_GetSize(0, &w, &h));
    EXPECT_EQ(w, 256);
    EXPECT_EQ(h, 128);
    EXPECT_FALSE(Background_GetSize(1, &w, &h));

    // Without the layer system the grid is not read at all.
    Console_Settings().gameFormat2 = false;
    // Loads over the filled table without freeing it first. The pointers taken above are not used
    // again; the checks ask for the background anew. Its width stays 256 because that comes from
    // the page entry, not from the grid.
    ASSERT_TRUE(Load());
    EXPECT_EQ(Background_Get(0)->tileCount, 0);
    EXPECT_EQ(Background_Get(0)->FrameTableCount(), 0);
    EXPECT_EQ(Background_Get(0)->GetWidth(), 256);
}

TEST_F(Backgrounds, MalformedRecordsAreRefusedNamingWhatAndWhere) {
    GameDataBuilder builder;
    Write(builder);
    ASSERT_TRUE(Build(builder));
    const std::vector<uint8_t> good = image;
    // The chunk starts with the count, followed by the record offsets, so the word at chunkAt + 4
    // locates record 0, the tile set.
    const uint32_t record = Word(chunkAt + 4);
    struct Case {
        const char* what;
        uint64_t at;
        uint32_t value;
        const char* expect;
    };
    // Some values aim at the arithmetic. A tile count of 0x40000000 with 2 frames of 4 bytes is
    // 0x200000000 bytes, which is 0 in 32 bits; 0x7FFFFFFF frames for 4 tiles is 0x1FFFFFFFC
    // values, which is -4 in signed 32 bits. The record 8 bytes before the chunk's end and the
    // entry 10 bytes before the file's end start inside their range but do not fit in it.
    const Case cases[] = {
        {"count", chunkAt, 1000, "background count"},
        {"record before the chunk", chunkAt + 4, uint32_t(chunkAt), "lies outside the chunk"},
        {"record past the chunk", chunkAt + 4, uint32_t(chunkAt + chunkSize - 8), "lies outside the chunk"},
        {"name", record, 0xFFFFFF00u, "background name"},
        {"odd entry", record + 16, 3, "background page entry"},
        {"entry past the file", record + 16, uint32_t(image.size() - 10), "background page entry"},
        {"negative tile count", record + 48, 0xFFFFFFFFu, "tile count"},
        {"frame table past the chunk", record + 48, 0x40000000u, "frame table"},
        {"frames past the chunk", record + 44, 0x7FFFFFFFu, "frame table"},
    };
    for (const Case& c : cases) {
        image = good;
        Put(c.at, c.value);
        // Text left from the case before could otherwise satisfy the searches below.
        console.clear();
        EXPECT_FALSE(Load()) << c.what;
        EXPECT_NE(console.find("BGND"), std::string::npos) << c.what << ": " << console;
        EXPECT_NE(console.find(c.expect), std::string::npos) << c.what << ": " << console;
        EXPECT_NE(console.find("offset"), std::string::npos) << c.what << ": " << console;
    }
    // A refused chunk leaves the table as it was.
    EXPECT_EQ(Background_Count(), 0);
}

}  // namespace

namespace {

// tileset_get_info called by name over a chunk-loaded tile set.
RValue TilesetCall(const char* name, int32_t index) {
    int32_t id = -1;
    EXPECT_TRUE(Builtin_FindId(name, &id)) << name;
    BuiltinFn function = nullptr;
    Builtin_GetInfo(id, nullptr, &function, nullptr);
    RValue arg, result;
    RValue_FromReal(arg, index);
    RValue_InitUndefined(result);
    function(result, nullptr, nullptr, 1, &arg);
    return result;
}

double Field(const RValue& s, const char* name) {
    const RValue* slot = QPObjectBase::FindSlotByName(s.object, name);
    // -99999 is none of the expected values, so a missing field fails the comparison under its
    // name.
    return slot != nullptr ? RValue_GetReal(*slot) : -99999;
}

std::vector<double> Row(const RValue& frames, const char* tile) {
    std::vector<double> ids;
    const RValue* slot = QPObjectBase::FindSlotByName(frames.object, tile);
    // {-1} marks a missing or non-array member and stays distinct from an empty row.
    if (slot == nullptr || RValue_Kind(*slot) != VALUE_ARRAY) return {-1};
    for (int32_t i = 0; i < slot->array->Length(); ++i) ids.push_back(slot->array->ElementAt(i)->real);
    return ids;
}

}  // namespace

TEST_F(Backgrounds, TilesetInfoDescribesTheGridAndItsAnimatedTiles) {
    GameDataBuilder builder;
    TexturePageRecord page;
    page.width = page.height = 64;
    WriteTexturePages(builder, {page});
    TexturePageEntryRecord entry;
    entry.w = entry.crop_width = entry.original_width = 64;
    entry.h = entry.crop_height = entry.original_height = 32;
    const std::vector<Label> entries = WriteTexturePageEntries(builder, {entry});
    BackgroundRecord animated;
    animated.name = "ts_Water";
    animated.entry = entries[0];
    animated.tileWidth = 16;
    animated.tileHeight = 8;
    animated.tileSeparatorX = 2;
    animated.tileSeparatorY = 1;
    animated.tileColumns = 4;
    animated.framesPerTile = 4;
    animated.tileCount = 5;
    animated.frameLength = 250000;
    // Tile 0 starts with 0 and tile 1 shows only itself: neither is animated. Tile 3's full row is
    // read no further than its four frames, never into tile 4's.
    animated.frames = {0, 0, 0, 0, 1, 1, 0, 0, 5, 6, 7, 0, 9, 8, 7, 6, 4, 4, 4, 4};
    // Copied once the first record is complete, so the page entry, tile size and separators carry
    // over.
    BackgroundRecord still = animated;
    still.name = "ts_Still";
    still.framesPerTile = 1;
    still.tileCount = 3;
    still.frames = {0, 1, 2};
    WriteBackgrounds(builder, {animated, still});
    ASSERT_TRUE(Build(builder));
    ASSERT_TRUE(Load()) << console;
    // TilesetCall finds functions by name, so they have to be registered first. The fixture does
    // not do that, and Builtin_FreeAll at the end empties the registry again.
    Layer_RegisterFunctions();

    RValue info = TilesetCall("tileset_get_info", 0);
    ASSERT_EQ(RValue_Kind(info), VALUE_OBJECT);
    const struct {
        const char* name;
        double value;
    } fields[] = {{"width", 64},       {"height", 32},     {"texture", 0},
                  {"tile_width", 16},  {"tile_height", 8}, {"tile_horizontal_separator", 2},
                  {"tile_vertical_separator", 1}, {"tile_columns", 4}, {"tile_count", 5},
                  {"frame_count", 4},  {"frame_length_ms", 250}};
    // The stored frame length of 250000 is reported divided by 1000, as 250.
    for (const auto& field : fields) EXPECT_EQ(Field(info, field.name), field.value) << field.name;
    const RValue* frames = QPObjectBase::FindSlotByName(info.object, "frames");
    ASSERT_NE(frames, nullptr);
    ASSERT_EQ(RValue_Kind(*frames), VALUE_OBJECT);
    // Tile 2 owns values 8 to 11, which are 5, 6, 7, 0, and its row ends before the 0.
    EXPECT_EQ(Row(*frames, "2"), (std::vector<double>{5, 6, 7}));
    EXPECT_EQ(Row(*frames, "3"), (std::vector<double>{9, 8, 7, 6}));
    for (const char* tile : {"0", "1", "4"}) EXPECT_EQ(QPObjectBase::FindSlotByName(frames->object, tile), nullptr) << tile;
    // frames points into info, so info is released after the last look at it.
    RValue_Release(info);

    RValue stillInfo = TilesetCall("tileset_get_info", 1);
    ASSERT_EQ(RValue_Kind(stillInfo), VALUE_OBJECT);
    // One frame per tile animates nothing, yet the member is still there, as an object without
    // tile rows.
    const RValue* none = QPObjectBase::FindSlotByName(stillInfo.object, "frames");
    ASSERT_NE(none, nullptr);
    for (const char* tile : {"0", "1", "2"}) EXPECT_EQ(QPObjectBase::FindSlotByName(none->object, tile), nullptr) << tile;
    RValue_Release(stillInfo);

    RValue missing = TilesetCall("tileset_get_info", 7);
    EXPECT_EQ(RValue_Kind(missing), VALUE_UNDEFINED);
    RValue name = TilesetCall("tileset_get_name", 1);
    EXPECT_STREQ(RValue_TextOrEmpty(name), "ts_Still");
    RValue_Release(name);
    Builtin_FreeAll();
}

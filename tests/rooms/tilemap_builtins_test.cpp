// The tile word and tilemap built-ins as compiled code calls them (through the layer group's
// registration), and the room-pixel to cell conversion.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/console.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_string.h"
#include "objects/objects_test_support.h"
#include "rooms/layers.h"
#include "rooms/room.h"
#include "rooms/rooms_entry.h"
#include "rooms/tilemap_draw.h"

namespace {

// Gives each test an empty set of layers with one layer in the running room, and calls the
// built-ins by name as a script would. Printed messages collect in s_console and raised errors in
// the inherited s_errors, so a test can tell a warning from an error.
class TilemapBuiltins : public InstanceFixture {
protected:
    void SetUp() override {
        InstanceFixture::SetUp();
        // The format flag, the tile mask and the console hooks outlive a test, so the flag is
        // saved here and TearDown puts them back.
        m_format2 = Room_GameFormat2();
        Room_SetGameFormat2(true);
        Layer_ResetManager();
        Layer_InitPools();
        // Every bit but the top one. It is set again in TearDown because one test widens the
        // global mask.
        Layer_SetTileMask(0x7FFFFFFF);
        Layer_RegisterFunctions();
        Console_SetCapture(&Capture);
        Console_EnableDebugConsole(true);
        // Drops whatever the setup itself printed, so tests can compare the whole console text.
        s_console.clear();
        layer = Layer_Create(room, 0, "Ground");
    }
    void TearDown() override {
        Console_SetCapture(nullptr);
        Console_EnableDebugConsole(false);
        // The layers belong to the fixture's room and have to go while the base class still has
        // it.
        Room_FreeLayers(room);
        Layer_SetTileMask(0x7FFFFFFF);
        Room_SetGameFormat2(m_format2);
        InstanceFixture::TearDown();
    }
    // The console takes a plain function pointer, so this has to be static, and so does the string
    // it fills. Text is appended, which means messages add up within a test until it clears them.
    static void Capture(const char* text) { s_console += text; }
    static double Real(const char* name, std::vector<RValue> args) {
        return RValue_GetReal(Call(name, nullptr, std::move(args)));
    }
    // Passes -1 as the tile set, so maps made here have none. A refused size comes back as -1.
    int32_t Create(double width, double height) {
        return int32_t(Real("layer_tilemap_create", {Num(layer->id), Num(0), Num(0), Num(-1), Num(width), Num(height)}));
    }
    // The cast is unchecked; pass only ids of tilemap elements.
    LayerElementTilemap* Map(int32_t id) {
        return static_cast<LayerElementTilemap*>(Layer_FindElement(room, id, nullptr));
    }

    static inline std::string s_console;
    CRoomLayer* layer = nullptr;
    bool m_format2 = true;
};

}  // namespace

// Covers the word layout: the low 19 bits are the index, with mirror at 0x10000000, flip at
// 0x20000000 and rotate at 0x40000000. Reading the index of -1, where every bit is set, gives 2^19
// - 1 = 524287.
TEST_F(TilemapBuiltins, TileWordsKeepTheirFlagsAndComeBackSigned) {
    struct Case {
        const char* name;
        std::vector<double> args;
        double result;
    };
    // Flags switch on above 0.5, so 0.5 is off and 0.51 is on. Results are signed 32-bit numbers:
    // 0x80000000 with flip added is 0xA0000000, which comes back as -1610612736.
    const Case cases[] = {
        {"tile_set_index", {0, 5}, 5},
        {"tile_set_index", {double(0x10000000), double(0x80000)}, double(0x10080000)},  // bit 19, mirror kept
        {"tile_set_index", {0, -1}, -1},  // an unmasked index reaches every bit
        {"tile_set_empty", {double(0x30000007)}, double(0x30000000)},
        {"tile_set_flip", {0, 0.5}, 0},
        {"tile_set_flip", {0, 0.51}, double(0x20000000)},
        {"tile_set_mirror", {double(0x10000003), 0}, 3},
        {"tile_set_rotate", {1, 1}, double(0x40000001)},
        {"tile_set_flip", {-2147483647.0 - 1, 1}, double(int32_t(0xA0000000))},  // bit 31: negative
        {"tile_get_index", {-1}, 524287},
        {"tile_get_empty", {double(0x10000000)}, 1},
        {"tile_get_empty", {3}, 0},
        {"tile_get_mirror", {double(0x10000000)}, 1},
        {"tile_get_flip", {double(0x20000000)}, 1},
        {"tile_get_rotate", {double(0x20000000)}, 0},
    };
    for (const Case& c : cases) {
        std::vector<RValue> args;
        for (double v : c.args) args.push_back(Num(v));
        // The built-in's name and first argument identify the failing row, since all rows share
        // this line.
        EXPECT_EQ(Real(c.name, args), c.result) << c.name << " " << c.args[0];
    }
    Call("tile_get_index", nullptr, {});
    ASSERT_EQ(s_errors.size(), 1u);
    EXPECT_EQ(s_errors[0], "tilemap_tile_get_index() - wrong number of arguments");
}

TEST_F(TilemapBuiltins, CellsReadAndWriteWithinTheTilemapOnly) {
    const int32_t id = Create(10, 10);
    ASSERT_GE(id, 0);
    EXPECT_EQ(Real("layer_tilemap_exists", {Num(layer->id), Num(id)}), 1);
    EXPECT_EQ(Real("tilemap_get_width", {Num(id)}), 10);
    EXPECT_EQ(Real("tilemap_get_mask", {Num(id)}), double(0x7FFFFFFF));
    // Without a tile set any word is stored, whole.
    EXPECT_TRUE(Call("tilemap_set", nullptr, {Num(id), Num(-2147483647.0 - 1 + 5), Num(3), Num(2)}).real != 0);
    // The value -2147483648 + 5 is stored as the word 0x80000005 and read back as 2147483653. The
    // top bit survives although the map's mask leaves it out.
    EXPECT_EQ(Real("tilemap_get", {Num(id), Num(3), Num(2)}), 2147483648.0 + 5);  // unsigned
    // One cell just beyond each of the four edges. These accesses are ignored without a message,
    // which the empty console below confirms.
    for (auto [column, row] : {std::pair{-1, 0}, {10, 0}, {0, -1}, {0, 10}}) {
        EXPECT_EQ(Real("tilemap_get", {Num(id), Num(column), Num(row)}), -1);
        EXPECT_EQ(RValue_Kind(Call("tilemap_set", nullptr, {Num(id), Num(1), Num(column), Num(row)})), VALUE_BOOL);
    }
    EXPECT_EQ(s_console, "");
    Call("tilemap_clear", nullptr, {Num(id), Num(7)});
    EXPECT_EQ(Real("tilemap_get", {Num(id), Num(9), Num(9)}), 7);
    // Width 0 keeps column 0 and makes the tilemap 1 wide.
    Call("tilemap_set_width", nullptr, {Num(id), Num(0)});
    EXPECT_EQ(Map(id)->width, 1);
    // Only the width is raised to 1; the height and the kept column's contents stay as they were.
    EXPECT_EQ(Map(id)->height, 10);
    EXPECT_EQ(Real("tilemap_get", {Num(id), Num(0), Num(2)}), 7);
    // The global mask.
    Call("tilemap_set_global_mask", nullptr, {Num(4294967295.0)});
    // With all 32 bits set the mask must come back as a positive number and not as -1.
    EXPECT_EQ(Real("tilemap_get_global_mask", {}), 4294967295.0);
    // A missing tilemap and an element of another kind.
    EXPECT_EQ(Real("tilemap_get", {Num(id + 100), Num(0), Num(0)}), -1);
    // The full text is compared, so this also shows that clearing, resizing and setting the mask
    // printed nothing.
    EXPECT_EQ(s_console, "tilemap_get() - couldn't find specified tilemap\n");
}

TEST_F(TilemapBuiltins, SizesWithoutCellsNegativeOrTooLarge) {
    // 0 x 0: no cell storage.
    const int32_t empty = Create(0, 0);
    // A map without cells is still a valid element. Reading from it raises an error, while writing
    // only prints a message and returns false.
    EXPECT_EQ(Map(empty)->cells, nullptr);
    Call("tilemap_get", nullptr, {Num(empty), Num(0), Num(0)});
    ASSERT_EQ(s_errors.size(), 1u);
    EXPECT_EQ(s_errors[0], "tilemap_get() - tilemap element corrupted");
    const RValue set = Call("tilemap_set", nullptr, {Num(empty), Num(1), Num(0), Num(0)});
    EXPECT_EQ(RValue_Kind(set), VALUE_BOOL);
    EXPECT_EQ(set.real != 0, false);
    EXPECT_EQ(s_console, "tilemap_set() - tilemap is 0 by 0, not setting anything\n");
    Call("tilemap_set_width", nullptr, {Num(empty), Num(4)});
    EXPECT_EQ(Map(empty)->width, 4);
    // Setting a width on a 0 by 0 map also raises the height to 1; otherwise 4 by 0 would still
    // have no cells. New cells start at 0.
    EXPECT_EQ(Map(empty)->height, 1);
    EXPECT_EQ(Real("tilemap_get", {Num(empty), Num(3), Num(0)}), 0);

    // Negative sizes give no cells; a cell count past the limit is refused.
    const int32_t negative = Create(-5, 100000);
    ASSERT_GE(negative, 0);
    EXPECT_EQ(Map(negative)->cells, nullptr);
    EXPECT_EQ(Map(negative)->width, 0);
    s_console.clear();
    // The product of these sizes is about 4.6e18, far beyond 32 bits, so creation must fail and
    // not go on with a wrapped count.
    EXPECT_EQ(Create(2147483647.0, 2147483647.0), -1);
    EXPECT_NE(s_console.find("too large"), std::string::npos);

    // A missing layer raises.
    s_errors.clear();
    Call("layer_tilemap_create", nullptr, {Num(12345), Num(0), Num(0), Num(0), Num(1), Num(1)});
    ASSERT_EQ(s_errors.size(), 1u);
    EXPECT_EQ(s_errors[0], "layer_tilemap_create() - could not find specified layer in current room\n");
}

// With the layer at 100 and ten columns of 16 pixels, the map covers x from 100 up to but not
// including 260. At 259.9 the column is 159.9 / 16, cut to 9. At 99.9 plain truncation would give
// column 0, so the left edge needs its own check.
TEST_F(TilemapBuiltins, PixelsMapToCellsWithTheLayerOffset) {
    LayerElementTilemap map;
    map.width = 10;
    map.height = 2;
    CRoomLayer on;
    on.xOffset = 100;
    struct Case {
        float x;
        bool inside;
        int64_t column;
    };
    const Case cases[] = {{100, true, 0}, {259.9f, true, 9}, {260, false, 0}, {99.9f, false, 0}, {116, true, 1}};
    for (const Case& c : cases) {
        int64_t column = -1, row = -1;
        EXPECT_EQ(Tilemap_CellAtPoint(map, on, 16, 16, c.x, 5, &column, &row), c.inside) << c.x;
        // The column is compared only for points inside; for others the test leaves the output
        // open.
        if (c.inside) EXPECT_EQ(column, c.column) << c.x;
    }
    int64_t column = 0, row = 0;
    // A tile width of 0 must be turned away before it is used as a divisor.
    EXPECT_FALSE(Tilemap_CellAtPoint(map, on, 0, 16, 100, 5, &column, &row));  // no tile width: no inside
    // Through the built-in the tile set must exist.
    const int32_t id = Create(4, 4);
    Call("tilemap_get_cell_x_at_pixel", nullptr, {Num(id), Num(0), Num(0)});
    // Create gave the map tile set -1, so there is no tile size to convert with and the built-in
    // raises an error.
    ASSERT_EQ(s_errors.size(), 1u);
    EXPECT_EQ(s_errors[0], "tilemap_get_cell_x_at_pixel() - could not find tileset for this map");
}

TEST_F(TilemapBuiltins, LayerTilemapIdFollowsTheLayerName) {
    auto* fromData = static_cast<LayerElementTilemap*>(Layer_NewElement(kElementTilemap));
    // Named by hand after its layer, as loaded tilemaps are, but in other letters to show that
    // case is ignored.
    fromData->name = "GROUND";
    Layer_AddElement(room, layer, fromData, true);
    EXPECT_EQ(Real("layer_tilemap_get_id", {Num(layer->id)}), fromData->id);
    RValue name;
    RValue_FromText(name, "ground");
    EXPECT_EQ(Real("layer_tilemap_get_id", {name}), fromData->id);
    const int32_t made = Create(1, 1);  // made by script: no name
    Call("layer_tilemap_destroy", nullptr, {Num(fromData->id)});
    // The script-made map is still on the layer, but it has no name to match, so the lookup finds
    // nothing. It does so silently, while the unknown layer 999 below prints a message.
    EXPECT_EQ(Real("layer_tilemap_get_id", {Num(layer->id)}), -1);
    EXPECT_EQ(s_console, "");
    EXPECT_EQ(Real("layer_tilemap_get_id", {Num(999)}), -1);
    EXPECT_EQ(s_console, "layer_tilemap_get_id() - specified tilemap not found\n");
    // Destroying the named map must leave the other map on the layer usable.
    EXPECT_EQ(Real("tilemap_get_width", {Num(made)}), 1);
}

// The media and script forms of the builder's source tree: what each becomes in the chunks, and the
// bad input that fails the build naming the file and the key.
#include "source_tree_assets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "asset_table_file.h"
#include "datafile/game_data_records.h"
#include "sound_records.h"
#include "source_tree.h"
#include "support/game_data_fixture.h"
#include "texture_records.h"

using namespace gamedata;
namespace fs = std::filesystem;

namespace {

// Writes a small source tree to a temporary folder, builds it, and checks the parsed records, the
// resulting chunks or the error text. The fixture's SetUp lays down a tree that builds without
// error; a test then adds or overwrites files with Write and WriteBytes and calls Build, which
// reads the tree, writes it to a builder and returns the error, empty on success. Tests of bad
// input rely on that good start: with one file changed, the error can only come from that file.
// The overlay test calls the reading and writing steps itself.
void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}
void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    // The temporary stream is destroyed at the end of the statement, so the file is closed and
    // complete when the function returns.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A small good tree: a sprite, a tile set of 2 x 2 tiles, a sound and a room with layers.
class SourceTreeAssets : public testing::Test {
protected:
    // Besides running before each test, this is called again by the bad input test between cases,
    // so it must work on a folder that is already filled. Removing the folder first drops files
    // the previous case added. The process id in the name keeps test processes that run at the
    // same time apart.
    void SetUp() override {
        root = fs::temp_directory_path() / ("source_tree_assets_" + std::to_string(::getpid()));
        fs::remove_all(root);
        Write(root / "game.json", R"({ "header": { "name": "n", "project_name": "p", "display_name": "d",
            "window": { "width": 64, "height": 64 }, "room_order": ["rm_a"] }, "options": {} })");
        // A transparent 6 x 4 frame with two opaque pixels at (2, 1) and (3, 2): the smallest box
        // around them is left 2, top 1, right 3, bottom 2, which the first test expects.
        Image frame = Image::Filled(6, 4, 0);
        frame.Set(2, 1, 0xFFFFFFFFu);
        frame.Set(3, 2, 0xFFFFFFFFu);
        WriteBytes(root / "sprites/dot.png", EncodePng(frame));
        Write(root / "sprites/spr_dot.json", R"({ "frames": ["dot.png"] })");
        // 16 x 16 pixels in tiles of 8 x 8 give 2 columns and 4 tiles, numbered 0 to 3. The room
        // below uses 0 and 3, the first and last valid ones.
        WriteBytes(root / "tilesets/t.png", EncodePng(Image::Filled(16, 16, 0xFFFFFFFFu)));
        Write(root / "tilesets/ts_t.json", R"({ "image": "t.png", "tile_width": 8, "tile_height": 8 })");
        WriteBytes(root / "sounds/s.wav", MakeWav(SynthesizeTone16(100, 2, 22050, 440, 0.5), 2, 16, 22050));
        Write(root / "sounds/snd_s.json", R"({ "file": "s.wav" })");
        Write(root / "objects/obj_o.json", "{}");
        Write(root / "rooms/rm_a.json", R"({ "layers": [
            { "name": "ground", "kind": "tiles", "tileset": "ts_t", "columns": 2, "rows": 1, "tiles": [0, 3] } ],
            "instances": [ { "object": "obj_o" } ] })");
    }
    void TearDown() override { fs::remove_all(root); }

    // Reads and writes the tree; the error when either fails.
    std::string Build(BuiltGameData* file = nullptr, SourceTree* out = nullptr) {
        // Each call uses a fresh tree and builder, so nothing carries over from an earlier build
        // in the same test.
        SourceTree tree;
        std::string error;
        GameDataBuilder builder;
        // Writing is tried only when reading succeeded, and both report through the same string,
        // so the caller gets the first error without knowing which step it came from.
        if (!SourceTree_Read(root.string(), &tree, &error) || !SourceTree_Write(tree, builder, &error)) return error;
        // The file's bytes are laid out only when the caller asks for them. A failure at this
        // point is recorded as a test failure and is not part of the returned string.
        if (file != nullptr) EXPECT_TRUE(file->Build(builder));
        if (out != nullptr) *out = std::move(tree);
        return "";
    }

    // Set by SetUp and removed with everything in it by TearDown. Files written outside it have to
    // be removed by the test itself.
    fs::path root;
};

TEST_F(SourceTreeAssets, SpritesTakeTheirOpaqueBoxAndTileSetsTheirGrid) {
    SourceTree tree;
    BuiltGameData file;
    ASSERT_EQ(Build(&file, &tree), "");
    const SpriteSource& dot = tree.sprites.Entries()[0].value;
    EXPECT_EQ(dot.record.width, 6);
    // The box is inclusive: right and bottom are the last opaque column and row, not one past
    // them.
    EXPECT_EQ(std::vector<int>({dot.record.bboxLeft, dot.record.bboxTop, dot.record.bboxRight, dot.record.bboxBottom}),
              std::vector<int>({2, 1, 3, 2}));
    EXPECT_EQ(dot.record.collisionKind, 0);  // a rectangle by default: no masks
    const BackgroundRecord& tiles = tree.tilesets.Entries()[0].value.record;
    EXPECT_EQ(tiles.tileColumns, 2);
    EXPECT_EQ(tiles.tileCount, 4);
    for (const char* tag : {"SPRT", "BGND", "TXTR", "TPAG", "SOND", "AUDO", "AGRP", "ROOM"}) {
        // Find takes a reference to an array of five chars, but the loop variable has decayed to a
        // pointer, so the cast restores the array type. It holds only for tags of exactly four
        // characters plus the terminating zero.
        EXPECT_NE(file.Find(*reinterpret_cast<const char(*)[5]>(tag)), nullptr) << tag;
    }
}

TEST_F(SourceTreeAssets, AMaskKindFillsItsShapeInsideTheBox) {
    // The frame is opaque everywhere, so the empty corner in the mask can only come from the
    // diamond shape and not from the pixels.
    Image blank = Image::Filled(8, 8, 0xFFFFFFFFu);
    WriteBytes(root / "sprites/full.png", EncodePng(blank));
    Write(root / "sprites/spr_diamond.json", R"({ "frames": ["full.png"], "mask": { "kind": "diamond", "box": [0, 0, 6, 6] } })");
    SourceTree tree;
    ASSERT_EQ(Build(nullptr, &tree), "");
    // Found by name because the tree now holds two sprites and neither pins an index. The pointer
    // refers into tree, which must stay alive and unchanged while it is used.
    const SpriteSource* diamond = nullptr;
    for (const auto& e : tree.sprites.Entries()) {
        if (e.name == "spr_diamond") diamond = &e.value;
    }
    ASSERT_NE(diamond, nullptr);
    // A box given in the source is recorded as mode 2.
    EXPECT_EQ(diamond->record.bboxMode, 2);
    ASSERT_EQ(diamond->record.masks.size(), 1u);
    const std::vector<uint8_t>& m = diamond->record.masks[0];
    // The leftmost pixel is the highest bit, so x = 3 is read by shifting right by 4. Indexing by
    // y alone works because the frame is 8 pixels wide; a wider one would need more bytes for each
    // row.
    auto bit = [&](int x, int y) { return (m[size_t(y)] >> (7 - x)) & 1; };  // one byte a row
    EXPECT_EQ(bit(3, 3), 1);  // the centre
    EXPECT_EQ(bit(3, 0), 1);  // the top point
    EXPECT_EQ(bit(0, 0), 0);  // a corner
    // The box's right edge is 6, so column 7 lies in the frame but outside the box.
    EXPECT_EQ(bit(7, 3), 0);  // outside the box
}

TEST_F(SourceTreeAssets, NineSliceSettingsReachTheRecord) {
    Write(root / "sprites/spr_dot.json",
          R"({ "frames": ["dot.png"], "nineslice": { "guides": [1, 2, 3, 1], "tile_modes": [0, 1, 2, 3, 4] } })");
    SourceTree tree;
    ASSERT_EQ(Build(nullptr, &tree), "");
    const SpriteRecord& r = tree.sprites.Entries()[0].value.record;
    ASSERT_TRUE(r.nineSlice.has_value());
    // The source never says enabled; giving the nineslice key is enough to turn it on.
    EXPECT_TRUE(r.nineSlice->enabled);
    EXPECT_EQ(std::vector<int>({r.nineSlice->left, r.nineSlice->top, r.nineSlice->right, r.nineSlice->bottom}),
              std::vector<int>({1, 2, 3, 1}));
    // The five modes all differ, so a swapped or shifted one would show.
    EXPECT_EQ(std::vector<int>(r.nineSlice->tileModes, r.nineSlice->tileModes + 5), std::vector<int>({0, 1, 2, 3, 4}));
}

TEST_F(SourceTreeAssets, BadInputFailsNamingTheFileAndKey) {
    struct Case {
        const char* file;
        // A std::string and not a char pointer because the WAV case contains zero bytes. It passes
        // its length of 12 explicitly, which a pointer would cut short at the first zero.
        std::string text;  // written over the good tree's file
        // A part of the error, not the whole of it. An empty string means that the build must
        // succeed.
        const char* expected;
    };
    // Several cases sit just past a limit. A box with right edge 6 fails on a 6 pixel wide frame
    // because edges are inclusive and the last column is 5, and tile 4 is the first one outside a
    // set of four.
    const std::vector<Case> cases = {
        {"stray/x.json", "{}", "stray: unknown folder"},
        {"objects/readme.txt", "x", "readme.txt: unknown file"},
        {"sprites/spr_dot.json", R"({ "frames": ["dot.png"], "colour": 1 })", "spr_dot.json: colour: unknown key"},
        {"sprites/spr_dot.json", R"({ "frames": ["none.png"] })", "spr_dot.json: frames[0]: cannot read"},
        {"sprites/spr_dot.json", R"({ "frames": ["dot.png"], "mask": { "box": [0, 0, 6, 3] } })",
         "spr_dot.json: mask.box: [left, top, right, bottom] must lie inside the 6 x 4 frame"},
        {"sprites/spr_dot.json", R"({ "frames": ["dot.png"], "mask": { "kind": "circle" } })",
         "mask.kind: unknown value 'circle'"},
        {"sprites/spr_dot.json", R"({ "frames": ["dot.png"], "nineslice": { "tile_modes": [0, 0, 0, 0, 5] } })",
         "spr_dot.json: nineslice.tile_modes: expected five modes from 0 (stretch) to 4 (hide)"},
        {"sprites/spr_dot.json", R"({ "frames": ["dot.png"], "nineslice": { "guides": [1, 2, 3] } })",
         "spr_dot.json: nineslice.guides: expected 4 numbers"},
        {"sprites/notes.txt", "not a png", ""},  // a stray media file is no error by itself
        {"sprites/spr_bad.json", R"({ "frames": ["spr_dot.json"] })", "spr_bad.json: frames[0]: '"},
        {"tilesets/ts_t.json", R"({ "image": "t.png", "tile_width": 32, "tile_height": 8 })",
         "ts_t.json: image: the 16 x 16 image holds no whole tile of 32 x 8"},
        {"rooms/rm_a.json", R"({ "layers": [ { "name": "g", "kind": "tiles", "tileset": "ts_t", "columns": 1,
            "rows": 1, "tiles": [4] } ] })", "rm_a.json: layers[0].tiles[0]: tile 4 is outside tile set 'ts_t'"},
        {"rooms/rm_a.json", R"({ "layers": [ { "name": "g", "kind": "tiles", "tileset": "ts_t", "columns": 2,
            "rows": 1, "tiles": [1] } ] })", "layers[0].tiles: holds 1 tiles, columns x rows is 2"},
        {"rooms/rm_a.json", R"({ "layers": [ { "name": "g", "kind": "background", "sprite": "spr_none" } ] })",
         "rm_a.json: layers[0].sprite: no sprite named 'spr_none'"},
        {"rooms/rm_a.json", R"({ "layers": [ { "name": "g", "kind": "sky" } ] })", "layers[0].kind: unknown layer kind"},
        {"rooms/rm_a.json", R"({ "layers": [ { "name": "g", "kind": "instances" } ],
            "instances": [ { "object": "obj_o", "layer": "h" } ] })", "instances[0].layer: no instances layer named 'h'"},
        {"sounds/s.wav", std::string("RIFF\x04\0\0\0WAVE", 12), "snd_s.json: file: 's.wav': the file has no 'fmt ' chunk"},
        {"sounds/snd_s.json", R"({ "file": "s.wav", "group": -1 })", "snd_s.json: group: expected a whole number"},
        {"game.json", R"({ "header": { "name": "n", "project_name": "p", "display_name": "d",
            "window": { "width": 64, "height": 64 }, "room_order": ["rm_a"] }, "options": {},
            "audio_groups": ["audiogroup_default", "music"] })", ""},
        {"sounds/snd_s.json", R"({ "file": "s.wav", "kind": "midi" })", "snd_s.json: kind: unknown value 'midi'"},
        {"shaders/sh.json", R"({ "vertex": "v.vsh", "fragment": "v.vsh" })", "sh.json: vertex: cannot read"},
        {"scripts/scr_x.json", "{}", "scr_x.json: code: no code entry 'cvx_Script_scr_x'"},
        {"game.json", R"({ "header": { "name": "n", "project_name": "p", "display_name": "d",
            "window": { "width": 64, "height": 64 } }, "options": {}, "global_scripts": ["scr_none"] })",
         "game.json: global_scripts[0]: no script named 'scr_none'"},
        {"fonts/fnt.json", R"({ "face": "missing.ttf", "size": 8 })", "fnt.json: face: cannot read"},
    };
    for (const Case& c : cases) {
        // Restores the good tree before each case; without it the damage of one case would cause
        // the errors of the next.
        SetUp();
        Write(root / c.file, c.text);
        const std::string error = Build();
        // The empty case needs its own comparison: searching for an empty string succeeds in any
        // text, so the check below would pass whatever error came back.
        if (c.expected[0] == '\0') {
            EXPECT_EQ(error, "") << c.file;
        } else {
            EXPECT_NE(error.find(c.expected), std::string::npos) << c.file << "\n  got: " << error;
        }
    }
}

TEST_F(SourceTreeAssets, TheFirstRoomOptionAndTheOverlay) {
    Write(root / "rooms/rm_b.json", "{}");
    // The overlay lies beside the tree and not inside it, where its folder would be rejected as
    // unknown. TearDown therefore does not reach it, so this test clears it before use and removes
    // it at the end.
    const fs::path overlay = root.string() + "_overlay";
    fs::remove_all(overlay);
    // One overlay file is new and the other has the same path as a file in the tree, which covers
    // both adding and replacing.
    Write(overlay / "rooms/rm_test.json", R"({ "width": 99 })");
    Write(overlay / "objects/obj_o.json", R"({ "depth": 7 })");
    SourceTree tree;
    std::string error;
    ASSERT_TRUE(SourceTree_ReadWithOverlay(root.string(), overlay.string(), &tree, &error)) << error;
    // rm_a and rm_b from the tree and rm_test from the overlay.
    EXPECT_EQ(tree.rooms.Size(), 3u);
    EXPECT_EQ(tree.objects.Entries()[0].value.depth, 7);  // the overlay's file replaces the tree's
    ASSERT_TRUE(SourceTree_SetFirstRoom(&tree, "rm_test", &error)) << error;
    // The failed call must leave the earlier choice alone: the order checked below still starts
    // with rm_test.
    EXPECT_FALSE(SourceTree_SetFirstRoom(&tree, "rm_none", &error));
    EXPECT_NE(error.find("no room named 'rm_none'"), std::string::npos) << error;
    GameDataBuilder builder;
    ASSERT_TRUE(SourceTree_Write(tree, builder, &error)) << error;
    BuiltGameData file;
    ASSERT_TRUE(file.Build(builder));
    // rm_test (index 2 in name order), then the order's rm_a.
    EXPECT_EQ(file.parsedHeader.roomOrder, std::vector<uint32_t>({2, 0}));
    // Errors in the overlay's files name them where they lie.
    Write(overlay / "rooms/rm_test.json", R"({ "wide": 99 })");
    EXPECT_FALSE(SourceTree_ReadWithOverlay(root.string(), overlay.string(), &tree, &error));
    EXPECT_NE(error.find(overlay.string() + "/rooms/rm_test.json: wide: unknown key"), std::string::npos) << error;
    // The shipped tree never sees the overlay.
    ASSERT_TRUE(SourceTree_Read(root.string(), &tree, &error)) << error;
    // The same tree object held three rooms before, so reading must replace its content and not
    // add to it: only rm_a and rm_b may remain.
    EXPECT_EQ(tree.rooms.Size(), 2u);
    fs::remove_all(overlay);
}

TEST_F(SourceTreeAssets, TheAssetTableIsCheckedAndMakesTheHeader) {
    // spr_dot is sprite 0, obj_o object 0; spr_two pinned to 2.
    Write(root / "sprites/spr_two.json", R"({ "index": 2, "frames": ["dot.png"] })");
    const std::string good = R"({ "sprites": { "0": { "name": "spr_dot", "parts": ["10.1"], "needs": "a dot" },
        "2": { "name": "spr_two" } }, "objects": { "0": { "name": "obj_o" } } })";
    Write(root / "asset_table.json", good);
    SourceTree tree;
    ASSERT_EQ(Build(nullptr, &tree), "");
    const std::string header = AssetTableFile_Header(tree.assetTable);
    // The match runs from the opening of the namespace to its closing brace, so an extra constant
    // for the unused index 1 would fail it.
    EXPECT_NE(header.find("namespace sprite {\nconstexpr int32_t spr_dot = 0;\nconstexpr int32_t spr_two = 2;\n}"),
              std::string::npos) << header;
    // A kind with no entries still gets its namespace, left empty.
    EXPECT_NE(header.find("namespace timeline {\n}"), std::string::npos) << header;

    // The table is checked both ways: the name must exist, and it must have the index it is listed
    // under. The message for a mismatch names the sprite's real index and the sprite that holds
    // the listed one. Names must be C++ identifiers because they become constants in the header.
    const std::vector<std::pair<std::string, std::string>> bad = {
        {R"({ "sprites": { "0": { "name": "spr_gone" } } })", "asset_table.json: sprites.0: no sprite named 'spr_gone'"},
        {R"({ "sprites": { "2": { "name": "spr_dot" } } })",
         "asset_table.json: sprites.2: 'spr_dot' has index 0, and index 2 is 'spr_two'"},
        {R"({ "sprites": { "x": { "name": "spr_dot" } } })", "sprites.x: expected an asset index"},
        {R"({ "sprites": { "0": { "name": "spr-dot" } } })", "sprites.0.name: 'spr-dot' is no C++ identifier"},
        {R"({ "sprite": {} })", "asset_table.json: sprite: unknown key"},
    };
    for (const auto& [text, expected] : bad) {
        // Only the table changes from case to case, and it is overwritten each time, so the tree
        // need not be set up again.
        Write(root / "asset_table.json", text);
        const std::string error = Build();
        EXPECT_NE(error.find(expected), std::string::npos) << text << "\n  got: " << error;
    }
}

// A sprite's shape in the table (size, origin, frame count, each optional) must be the sprite's: a
// misshapen sprite fails the build naming the asset and the part.
TEST_F(SourceTreeAssets, ASpriteWhoseShapeIsNotTheTablesFailsTheBuild) {
    // Splices the shape in as raw JSON, so a case can also pass a shape that is malformed or has
    // unknown keys.
    auto table = [](const std::string& shape) {
        return R"({ "sprites": { "0": { "name": "spr_dot", "shape": )" + shape + " } } }";
    };
    // The true shape of spr_dot with all three parts given: its one 6 x 4 frame and the origin it
    // gets when the source names none.
    Write(root / "asset_table.json", table(R"({ "size": [6, 4], "origin": [0, 0], "frames": 1 })"));
    ASSERT_EQ(Build(), "");
    // The first three cases give one wrong part and leave the others out, so the error must come
    // from that part alone. The last two are faults in the table itself, a size with one number
    // and a key that does not exist.
    const std::vector<std::pair<std::string, std::string>> bad = {
        {R"({ "size": [32, 4] })", "asset_table.json: sprites.0: 'spr_dot' size is 6 x 4, the table's shape wants 32 x 4"},
        {R"({ "origin": [0, 1] })", "sprites.0: 'spr_dot' origin is (0, 0), the table's shape wants (0, 1)"},
        {R"({ "frames": 2 })", "sprites.0: 'spr_dot' frames is 1, the table's shape wants 2"},
        {R"({ "size": [6] })", "sprites.0.shape.size"},
        {R"({ "mask": [0, 0, 1, 1] })", "sprites.0.shape.mask: unknown key"},
    };
    for (const auto& [shape, expected] : bad) {
        Write(root / "asset_table.json", table(shape));
        const std::string error = Build();
        EXPECT_NE(error.find(expected), std::string::npos) << shape << "\n  got: " << error;
    }
    // The frame count looks plausible, but the entry is an object: a shape there must be refused
    // and not silently ignored.
    Write(root / "asset_table.json", R"({ "objects": { "0": { "name": "obj_o", "shape": { "frames": 1 } } } })");
    EXPECT_NE(Build().find("objects.0.shape: only sprites have a shape"), std::string::npos);
}

}  // namespace

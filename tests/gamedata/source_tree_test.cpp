// The builder's source tree: game.json read strictly, and the game's own content building cleanly.
#include "source_tree.h"

#include <gtest/gtest.h>

#include <filesystem>

#include <string>
#include <vector>

#include "game_data_builder.h"
#include "records.h"
#include "datafile/game_data_container.h"
#include "datafile/game_data_records.h"
#include "game/game_module.h"
#include "test_paths.h"

using namespace gamedata;

namespace {

const char* kMinimal = R"({
  "header": { "name": "n", "project_name": "p", "display_name": "d",
              "window": { "width": 320, "height": 200 } },
  "options": {}
})";

}  // namespace

TEST(SourceTree, GameContentBuildsAndReadsBack) {
    SourceTree tree;
    std::string error;
    ASSERT_TRUE(SourceTree_Read(std::string(QP_SOURCE_DIR) + "/content", &tree, &error)) << error;
    // The objects' events name the game's compiled code, as gamedata-build binds them.
    if (!tree.codeListed) ASSERT_TRUE(CodeNameTable::FromModule(Game_FillCompiledCode, &tree.code, &error)) << error;
    GameDataBuilder builder;
    // Audio group files and streamed sounds go beside the data file.
    const std::filesystem::path side = std::filesystem::temp_directory_path() / "source_tree_content";
    // The folder is made before the write, which is given its path for the files that do not
    // belong in the data file.
    std::filesystem::create_directories(side);
    ASSERT_TRUE(SourceTree_Write(tree, builder, &error, side.string())) << error;
    // The folder can go already, since the data file is built into a byte vector and the rest of
    // the test works on that.
    std::filesystem::remove_all(side);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(builder.Build(&bytes, &error)) << error;

    GameDataImage image(bytes.data(), bytes.size());
    std::vector<DataChunk> chunks;
    ASSERT_TRUE(image.WalkChunks(&chunks, &error)) << error;
    // Guards the fixed positions used below: chunk 0 is parsed as the header and chunk 1 as the
    // options.
    ASSERT_GE(chunks.size(), 3u);
    GameDataHeader header;
    ASSERT_TRUE(GameData_ParseHeader(image, chunks[0], &header, &error)) << error;
    EXPECT_EQ(header.name, tree.header.name);
    EXPECT_EQ(header.gameName, "vosk");
    EXPECT_GT(header.windowWidth, 0u);
    GameDataOptions options;
    // The options parser takes the bytecode version found in the header, so the header has to be
    // parsed first.
    ASSERT_TRUE(GameData_ParseOptions(image, chunks[1], header.bytecodeVersion, &options, &error)) << error;
    EXPECT_EQ(options.layout, GameDataOptions::Layout::kNew);
}

TEST(SourceTree, GameJsonFieldsBecomeRecordFields) {
    // Numbers appear both plain and as "0x" texts, and the flag lists mix names with bit numbers,
    // so each accepted spelling passes through the parser once.
    const char* text = R"({
      "header": {
        "name": "vosk", "project_name": "vosk-save", "display_name": "Vosk", "config": "Debug",
        "game_id": "0x10", "guid": "00112233-4455-6677-8899-aabbccddeeff", "debug_disabled": true,
        "last_instance_id": 5, "last_tile_id": 6, "window": { "width": 1280, "height": 720 },
        "info_flags": ["keep_aspect", 14], "feature_mask": "0xffffffffffffffff", "game_speed": 30.5,
        "room_order": [2, 0, 1]
      },
      "options": {
        "flags": ["show_cursor", "copy_on_write_arrays", 63],
        "window_colour": "0x00ff00",
        "constants": [ { "name": "@@SleepMargin", "value": "2" }, { "name": "VersionMajor", "value": "1" } ]
      }
    })";
    SourceTree tree;
    std::string error;
    ASSERT_TRUE(SourceTree_ParseGameJson(text, "game.json", &tree, &error)) << error;
    const HeaderRecord& h = tree.header;
    EXPECT_EQ(h.projectName, "vosk-save");
    EXPECT_EQ(h.config, "Debug");
    EXPECT_EQ(h.gameId, 16u);
    // The bytes follow the order of the text, from 00 to ff. The first group is not byte-swapped
    // as in the Windows GUID memory layout, where byte 0 would be 0x33.
    EXPECT_EQ(h.guid[0], 0x00);
    EXPECT_EQ(h.guid[15], 0xFF);
    EXPECT_TRUE(h.debugDisabled);
    EXPECT_EQ(h.lastInstanceId, 5u);
    // The list was ["keep_aspect", 14]: the name gives one flag, and the number 14 is a bit
    // position that gives the other, not a mask to be added.
    EXPECT_EQ(h.infoFlags, kInfoKeepAspect | kInfoBorderless);
    // All 64 bits must survive. A double holds only 53 bits of precision, so a mask passed through
    // one would not come back exactly.
    EXPECT_EQ(h.featureMask, ~0ull);
    // 30.5 is exact in binary floating point, so plain equality is enough.
    EXPECT_EQ(h.gameSpeed, 30.5f);
    ASSERT_EQ(tree.roomOrder.size(), 3u);
    // A numeric entry fills index and leaves name empty, which is how an entry given by number is
    // told from one given by name.
    EXPECT_EQ(tree.roomOrder[0].index, 2u);
    EXPECT_TRUE(tree.roomOrder[0].name.empty());
    // Bit 63 is the highest position allowed, and the shift needs the ull suffix because it would
    // overflow an int.
    EXPECT_EQ(tree.options.flags, kOptionShowCursor | kOptionArrayCopyOnWrite | (1ull << 63));
    EXPECT_EQ(tree.options.windowColour, 0x00FF00u);
    ASSERT_EQ(tree.options.constants.size(), 2u);
    EXPECT_EQ(tree.options.constants[1].name, "VersionMajor");

    // The same tree is used again while it still holds "Debug" from the first text, so the empty
    // config also shows that a parse replaces old values.
    ASSERT_TRUE(SourceTree_ParseGameJson(kMinimal, "game.json", &tree, &error)) << error;
    EXPECT_TRUE(tree.header.config.empty()) << "no config key: no text, read as \"Default\"";
}

TEST(SourceTree, MistakesInGameJsonNameTheFileAndKey) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    // The window is kept apart from the three names so that a case can leave it out.
    const std::string header = R"("name": "n", "project_name": "p", "display_name": "d")";
    const std::string window = R"("window": { "width": 320, "height": 200 })";
    // The extra text goes straight after the window object, so it must bring its own leading
    // comma.
    auto withHeader = [&](const std::string& extra) {
        return "{ \"header\": { " + header + ", " + window + extra + " }, \"options\": {} }";
    };
    // The text here is the whole body of the options object, so it takes no leading comma.
    auto withOptions = [&](const std::string& options) {
        return "{ \"header\": { " + header + ", " + window + " }, \"options\": { " + options + " } }";
    };
    // Limits are tested one step outside: 4294967296 is 2^32, bit 32 is past a 32-bit flag word,
    // bit 64 past a 64-bit one, and 0x1000000 is one above 0xFFFFFF. Some texts hold more than one
    // mistake, and the expected error then fixes which is reported: {"header": {}, "extra": 1}
    // must complain about the unknown key, not about the empty header.
    const Case cases[] = {
        {"syntax error", "{\n  \"header\": ,\n}", "game.json:2:"},
        {"text after the value", std::string(kMinimal) + " x", "game.json:5:3: "},
        {"top level not an object", "[1]", "game.json: (top level): expected an object"},
        {"unknown top-level key", R"({ "header": {}, "options": {}, "extra": 1 })",
         "game.json: extra: unknown key"},
        {"missing options", "{ \"header\": { " + header + ", " + window + " } }", "options: missing"},
        {"misspelt key", withHeader(R"(, "widht": 3)"), "header.widht: unknown key"},
        {"missing window",
         R"({ "header": { "name": "n", "project_name": "p", "display_name": "d" }, "options": {} })",
         "header.window: missing"},
        {"zero width", R"({ "header": { "name": "n", "project_name": "p", "display_name": "d",
            "window": { "width": 0, "height": 1 } }, "options": {} })",
         "header.window: width and height must be at least 1"},
        {"name not a text", R"({ "header": { "name": 3 }, "options": {} })",
         "header.name: expected a string"},
        {"negative game id", withHeader(R"(, "game_id": -1)"), "header.game_id: expected a whole number"},
        {"game id too large", withHeader(R"(, "game_id": 4294967296)"), "header.game_id"},
        {"bad guid", withHeader(R"(, "guid": "1234")"), "header.guid: expected 32 hexadecimal digits"},
        {"empty config", withHeader(R"(, "config": "")"), "header.config"},
        {"unknown info flag", withHeader(R"(, "info_flags": ["fullscreen"])"),
         "header.info_flags[0]: unknown flag 'fullscreen'"},
        {"info bit out of range", withHeader(R"(, "info_flags": [32])"), "header.info_flags[0]"},
        {"game speed zero", withHeader(R"(, "game_speed": 0)"), "header.game_speed"},
        {"room order neither names nor indices", withHeader(R"(, "room_order": ["rm_start", -1])"),
         "header.room_order[1]: expected a room name or index"},
        {"room order with an empty name", withHeader(R"(, "room_order": [""])"), "header.room_order[0]"},
        {"option bit out of range", withOptions(R"("flags": [64])"), "options.flags[0]"},
        {"colour above 24 bits", withOptions(R"("window_colour": "0x1000000")"), "options.window_colour"},
        {"constant without value", withOptions(R"("constants": [ { "name": "x" } ])"),
         "options.constants[0].value: missing"},
        {"constant without name", withOptions(R"("constants": [ { "name": "", "value": "1" } ])"),
         "options.constants[0]: a constant needs a name"},
    };
    for (const Case& c : cases) {
        // Tree and error are new for each case, so a message left by one case cannot satisfy the
        // next.
        SourceTree tree;
        std::string error;
        EXPECT_FALSE(SourceTree_ParseGameJson(c.text, "game.json", &tree, &error)) << c.name;
        // A substring is enough, so a case may give just the key where the rest of the wording
        // does not matter.
        EXPECT_NE(error.find(c.expected), std::string::npos)
            << c.name << ": '" << c.expected << "' not in: " << error;
    }
}

TEST(SourceTree, MissingGameJsonIsNamed) {
    SourceTree tree;
    std::string error;
    // The caller passes only the folder, so the message must contain the joined path of the file
    // that was looked for.
    EXPECT_FALSE(SourceTree_Read("/nonexistent-source-tree", &tree, &error));
    EXPECT_NE(error.find("/nonexistent-source-tree/game.json"), std::string::npos) << error;
}

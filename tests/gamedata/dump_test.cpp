// The dump: a readable listing of good files, a clear error for bad ones, and no crash on any damage.
#include "dump.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "game_data_builder.h"
#include "records.h"
#include "source_tree.h"
#include "source_tree_assets.h"
#include "source_tree_objects.h"
#include "test_paths.h"

using namespace gamedata;

namespace {

// Builds small game data files in memory, runs the dump over them and checks the listing or the
// error text. SampleFile writes a header, options and whatever a test adds; ObjectsAndRoomsFile
// goes through the source tree parsers instead, so its records hold names and references. Both
// hand the finished bytes to Dump, and ExpectContains looks for fragments in the result. The
// damage tests start from those good bytes and overwrite single little-endian words with PutLE32,
// which has no bounds check, so callers keep at + 4 within the vector. The last test drives the
// built command line programs through real files.
void PutLE32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// The hook runs after the header and options are written and before Build lays out the bytes, so a
// test can add chunks to an otherwise good file. With no hook the result is the plain file that
// the malformed cases damage.
std::vector<uint8_t> SampleFile(const std::function<void(GameDataBuilder&)>& extra = {}) {
    GameDataBuilder builder;
    HeaderRecord header;
    header.name = "vosk";
    header.projectName = "vosk";
    // The quotes inside the name make the listing show its escaping: they must come out as \"
    // between the listing's own quotes.
    header.displayName = "Vosk \"quoted\"";
    // Two bits, 0x10 and 0x20, so the listing has to print two flag names beside the hex value.
    header.infoFlags = 0x30;
    WriteHeader(builder, header);
    OptionsRecord options;
    // The options flags are 64 bits wide, hence the ull; bit 4 must be listed as
    // 0x0000000000000010 with sixteen digits.
    options.flags = 1ull << 4;
    options.constants = {{"@@SleepMargin", "1"}};
    WriteOptions(builder, options);
    if (extra) extra(builder);
    std::vector<uint8_t> bytes;
    std::string error;
    // ASSERT_TRUE cannot be used here because it returns without a value. A failed Build is
    // recorded as a test failure and the bytes are still returned.
    EXPECT_TRUE(builder.Build(&bytes, &error)) << error;
    return bytes;
}

// One dump's outcome. The listing matters when ok is false too: a bad file is expected to show the
// chunks that could still be read.
struct Dumped {
    bool ok;
    std::string listing;
    std::string error;
};

Dumped Dump(const std::vector<uint8_t>& bytes) {
    Dumped d;
    d.ok = DumpGameData(bytes.data(), bytes.size(), &d.listing, &d.error);
    return d;
}

// Each part is searched from the start of the text, so the order of the parts is not checked. A
// missing part does not stop the search for the rest, and its message prints the whole text.
void ExpectContains(const std::string& text, const std::vector<std::string>& parts) {
    for (const std::string& part : parts) {
        EXPECT_NE(text.find(part), std::string::npos) << "'" << part << "' not in:\n" << text;
    }
}

}  // namespace

// Covers the three ways a chunk is listed: decoded records, an empty chunk that is skipped, and an
// unknown tag shown as hex. None of them makes the dump fail. GEN8 sits at 8 because the FORM tag
// and its size take the first eight bytes.
TEST(GameDataDump, ListsChunksSizesAndRecords) {
    const std::vector<uint8_t> bytes = SampleFile([](GameDataBuilder& b) {
        b.AddRawChunk("TPAG", {}, {std::nullopt, "TPAG"});
        b.AddRawChunk("WHAT", {0xDE, 0xAD});
    });
    const Dumped d = Dump(bytes);
    EXPECT_TRUE(d.ok) << d.error;
    ExpectContains(d.listing, {
                                  "FORM: file " + std::to_string(bytes.size()) + " bytes",
                                  "GEN8 at 8 (0x8), size ",
                                  "bytecode version   17\n",
                                  "major version      2 (format 2)\n",
                                  "name               \"vosk\"\n",
                                  "display name       \"Vosk \\\"quoted\\\"\"\n",
                                  "info flags         0x00000030 (keep_aspect show_cursor)\n",
                                  "OPTN at ",
                                  "layout             new, version 2\n",
                                  "flags              0x0000000000000010 (show_cursor)\n",
                                  "\"@@SleepMargin\" = \"1\"\n",
                                  "TPAG at ",
                                  ", size 0 (empty: skipped)\n",
                                  "STRG at ",
                                  "strings            5\n",
                                  "WHAT at ",
                                  ", size 2 (unknown tag)\n",
                                  "bytes              de ad\n",
                              });
}

// A file with code names, three objects and a room with a view, a background and placed instances.
std::vector<uint8_t> ObjectsAndRoomsFile() {
    SourceTree tree;
    std::string error;
    EXPECT_TRUE(SourceTree_ParseGameJson(R"({ "header": { "name": "n", "project_name": "p",
        "display_name": "d", "window": { "width": 320, "height": 200 }, "room_order": ["rm_start"] },
        "options": {} })", "game.json", &tree, &error)) << error;
    // The order of adding gives the code numbers that the listing prints: the step event is code
    // 0, the collision 1, the room's creation code 2 and the placed instance's 3.
    for (const char* name : {"cvx_Object_obj_base_Step_0", "cvx_Object_obj_player_Collision_obj_wall",
                             "cvx_Room_rm_start_Create", "cvx_RoomCC_rm_start_player"})
        tree.code.Add(name);
    EXPECT_TRUE(SourceTree_ParseObject(R"({ "index": 0, "depth": 10, "solid": true,
        "events": [ { "type": "step", "code": "cvx_Object_obj_base_Step_0" } ] })",
                                       "objects/obj_base.json", "obj_base", &tree, &error)) << error;
    // This object names obj_wall, which is parsed only afterwards, so a reference need not exist
    // yet when the file naming it is parsed. The collision must later be listed under the name
    // obj_wall.
    EXPECT_TRUE(SourceTree_ParseObject(R"({ "parent": "obj_base", "events": [ { "type": "collision",
        "with": "obj_wall", "code": "cvx_Object_obj_player_Collision_obj_wall" } ] })",
                                       "objects/obj_player.json", "obj_player", &tree, &error)) << error;
    EXPECT_TRUE(SourceTree_ParseObject("{}", "objects/obj_wall.json", "obj_wall", &tree, &error)) << error;
    // Height and colour are left out on purpose: the listing expects the defaults, 800 x 480 and
    // 0xc0c0c0. The instances carry no ids either and are expected to be numbered from 100000 in
    // the order given, so the player is 100000 and the wall 100001.
    EXPECT_TRUE(SourceTree_ParseRoom(R"({ "caption": "Start", "width": 800, "speed": 60,
        "creation_code": "cvx_Room_rm_start_Create", "views_enabled": true,
        "views": [ { "enabled": true, "view": [0, 0, 400, 300], "port": [0, 0, 800, 600], "follow": "obj_player" } ],
        "backgrounds": [ { "visible": true, "index": 1 } ],
        "instances": [ { "x": 16, "y": 32, "object": "obj_player", "creation_code": "cvx_RoomCC_rm_start_player" },
                       { "x": 48, "y": 32, "object": "obj_wall" } ] })",
                                     "rooms/rm_start.json", "rm_start", &tree, &error)) << error;
    GameDataBuilder builder;
    // Writing the tree fills the builder with records; the Build call after it turns them into the
    // file's bytes. The order cannot be swapped.
    EXPECT_TRUE(SourceTree_Write(tree, builder, &error)) << error;
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(builder.Build(&bytes, &error)) << error;

    return bytes;
}

// Paths, timelines, scripts and their run lists, and room layers, decoded through the loaders' parse
// steps as the runner reads them.
TEST(GameDataDump, PathsTimelinesScriptsAndLayersAreDecoded) {
    SourceTree tree;
    std::string error;
    // The script lists name scripts that are parsed further down. The game-end list puts scr_bye
    // before scr_init, against their code order, so the listing shows that the given order is
    // kept.
    ASSERT_TRUE(SourceTree_ParseGameJson(R"({ "header": { "name": "n", "project_name": "p",
        "display_name": "d", "window": { "width": 320, "height": 200 } }, "options": {},
        "global_scripts": ["scr_init"], "game_end_scripts": ["scr_bye", "scr_init"] })", "game.json", &tree, &error))
        << error;
    for (const char* name : {"cvx_Script_scr_init", "cvx_Script_scr_bye", "cvx_Timeline_tl_a_5"}) tree.code.Add(name);
    ASSERT_TRUE(SourceTree_ParseScript("{}", "scripts/scr_init.json", "scr_init", &tree, &error)) << error;
    // Pinning this script to index 2 while scr_init takes 0 leaves slot 1 empty. The listing
    // therefore counts 3 scripts although two were parsed.
    ASSERT_TRUE(SourceTree_ParseScript(R"({ "index": 2 })", "scripts/scr_bye.json", "scr_bye", &tree, &error)) << error;
    // The first point gives no speed and the second gives 50, so both the two-number and the
    // three-number form are parsed. Precision is left to its default, listed as 4.
    ASSERT_TRUE(SourceTree_ParsePath(R"({ "kind": "smooth", "closed": true, "points": [[0, 0], [10, 5, 50]] })",
                                     "paths/pth_a.json", "pth_a", &tree.paths, &error)) << error;
    ASSERT_TRUE(SourceTree_ParseTimeline(R"({ "moments": [ { "time": 5, "code": "cvx_Timeline_tl_a_5" } ] })",
                                         "timelines/tl_a.json", "tl_a", &tree, &error)) << error;
    ASSERT_TRUE(SourceTree_ParseObject("{}", "objects/obj_a.json", "obj_a", &tree, &error)) << error;
    // The tile set is put together by hand, so no image file is needed on disk. Its numbers have
    // to agree: 4 columns of 4 pixel tiles fill the 16 x 4 image, and 4 tiles with 1 frame each
    // need the 4 entries in frames.
    BackgroundSource tiles;
    tiles.record.name = "ts_a";
    tiles.record.tileWidth = tiles.record.tileHeight = 4;
    tiles.record.tileColumns = tiles.record.tileCount = 4;
    tiles.record.framesPerTile = 1;
    tiles.record.frames = {0, 1, 2, 3};
    tiles.image = Image::Filled(16, 4, 0xFFFFFFFFu);
    ASSERT_TRUE(tree.tilesets.Add("ts_a", tiles, std::nullopt, &error)) << error;
    // Tiles are given row by row, so the six values in 3 columns must be listed as 0 1 2 and then
    // 3 2 1. The instance names no layer and the room declares no instances layer, so a third one
    // called "instances" is expected after the two given here.
    ASSERT_TRUE(SourceTree_ParseRoom(R"({ "layers": [
        { "name": "ground", "depth": 10, "kind": "tiles", "tileset": "ts_a", "columns": 3, "rows": 2, "tiles": [0, 1, 2, 3, 2, 1] },
        { "name": "sky", "depth": 90, "kind": "background", "hspeed": 1.5, "colour": "0x80ffffff" } ],
        "instances": [ { "object": "obj_a" } ] })", "rooms/rm_a.json", "rm_a", &tree, &error)) << error;
    GameDataBuilder builder;
    ASSERT_TRUE(SourceTree_Write(tree, builder, &error)) << error;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(builder.Build(&bytes, &error)) << error;
    const Dumped d = Dump(bytes);
    EXPECT_TRUE(d.ok) << d.error;
    ExpectContains(d.listing, {
                                  "paths              1 (1 used)\n",
                                  "    [0] \"pth_a\" smooth, closed, precision 4, 2 points\n",
                                  "      10 5 speed 50\n",
                                  "timelines          1 (1 used)\n",
                                  "      step 5 -> cvx_Timeline_tl_a_5 (code 2)\n",
                                  "scripts            3\n",
                                  "    [2] \"cvx_Script_scr_bye\" -> cvx_Script_scr_bye (code 1)\n",
                                  "global scripts     1\n    cvx_Script_scr_init (code 0)\n",
                                  "game-end scripts   2\n    cvx_Script_scr_bye (code 1)\n    cvx_Script_scr_init (code 0)\n",
                                  "      layer 0 \"ground\": tiles, depth 10, offset 0 0, speed 0 0 visible, tile set 0, 3 x 2 tiles\n"
                                  "        0 1 2\n        3 2 1\n",
                                  "      layer 1 \"sky\": background, depth 90, offset 0 0, speed 1.5 0 visible, sprite -1, "
                                  "colour 0x80ffffff\n",
                                  "      layer 2 \"instances\": instances, depth 0, offset 0 0, speed 0 0 visible, instances 100000\n",
                              });
}

// Objects and rooms read as their source describes them: names for objects and code, not numbers.
TEST(GameDataDump, ObjectsAndRoomsAreListedWithTheirNames) {
    const std::vector<uint8_t> bytes = ObjectsAndRoomsFile();
    const Dumped d = Dump(bytes);
    EXPECT_TRUE(d.ok) << d.error;
    ExpectContains(d.listing, {
                                  "code entries       4\n",
                                  "    [2] cvx_Room_rm_start_Create\n",
                                  "objects            3 (3 used)\n",
                                  "    [0] \"obj_base\" parent (none), sprite -1, mask -1, depth 10 visible solid\n",
                                  "      step 0 -> cvx_Object_obj_base_Step_0 (code 0)\n",
                                  "    [1] \"obj_player\" parent obj_base,",
                                  "      collision obj_wall -> cvx_Object_obj_player_Collision_obj_wall (code 1)\n",
                                  "rooms              1 (1 used)\n",
                                  "    [0] \"rm_start\" 800 x 480, speed 60, colour 0xc0c0c0, caption \"Start\", "
                                  "creation code cvx_Room_rm_start_Create (code 2)\n",
                                  "      background 0: index 1 at 0 0, speed 0 0 visible tiled-x tiled-y\n",
                                  "      view 0: view 0 0 400 x 300, port 0 0 800 x 600, follows obj_player\n",
                                  "      instance 100000: obj_player at 16 32, creation code "
                                  "cvx_RoomCC_rm_start_player (code 3)\n",
                                  "      instance 100001: obj_wall at 48 32, creation code (none)\n",
                              });
    // The trailing space matters: the FORM line has the word bytes after the file size, while a
    // hex preview has it padded with spaces before the values.
    EXPECT_EQ(d.listing.find("bytes "), std::string::npos) << "no chunk is left as a hex preview";
}

TEST(GameDataDump, MalformedFilesFailNamingTheChunkAndOffset) {
    const std::vector<uint8_t> good = SampleFile();
    std::vector<uint8_t> badName = good;
    // GEN8 starts at 8 and its tag and size take eight bytes, so its data begins at 16. The game
    // name's offset is the word 4 bytes in, at 20, which is the offset the error must name.
    PutLE32(badName, 16 + 4, 0x7FFFFFFF);
    std::vector<uint8_t> badForm = good;
    // The FORM size counts what follows its own eight byte header, so the right value is the file
    // size less 8. Storing the whole file size makes it exactly eight too large.
    PutLE32(badForm, 4, static_cast<uint32_t>(good.size()));
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::vector<std::string> error;    // parts of the error
        std::vector<std::string> listing;  // parts of the listing still shown
    };
    // Except for the file that is no data file at all, each case also demands that the good chunks
    // are still listed, so one fault must not end the listing. The LIAR chunk holds 4 bytes but
    // declares a size of 64, which takes it past the end.
    const Case cases[] = {
        {"string offset out of range",
         badName,
         {"chunk GEN8 at offset 8", "game name at offset 20", "outside"},
         {"ERROR: chunk GEN8", "OPTN at", "STRG at"}},
        {"FORM size off by eight", badForm, {"FORM size", "offset 4"}, {"GEN8 at", "STRG at"}},
        {"chunk past the end",
         SampleFile([](GameDataBuilder& b) {
             b.AddRawChunk("LIAR", {1, 2, 3, 4}, {64u, ""});
         }),
         {"chunk LIAR at offset", "past the end"},
         {"GEN8 at", "STRG at"}},
        {"not a data file",
         {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'},
         {"does not start with FORM"},
         {}},
    };
    for (const Case& c : cases) {
        const Dumped d = Dump(c.bytes);
        EXPECT_FALSE(d.ok) << c.name;
        for (const std::string& part : c.error) {
            EXPECT_NE(d.error.find(part), std::string::npos)
                << c.name << ": '" << part << "' not in: " << d.error;
        }
        for (const std::string& part : c.listing) {
            EXPECT_NE(d.listing.find(part), std::string::npos) << c.name << ": '" << part << "' not in:\n"
                                                               << d.listing;
        }
    }
}

// Every truncation and a set of hostile values in every aligned word: the dump either lists the file
// or reports an error, and never reads outside it (the sanitizers watch).
void SurviveDamage(const std::vector<uint8_t>& good);

TEST(GameDataDump, SurvivesEveryTruncationAndHostileWord) {
    // The unknown chunk brings the hex preview into the damaged runs beside the header, options
    // and strings.
    SurviveDamage(SampleFile([](GameDataBuilder& b) {
        b.AddRawChunk("WHAT", {1, 2, 3, 4});
    }));
    // The objects, rooms and code names, whose records hold offsets of their own.
    SurviveDamage(ObjectsAndRoomsFile());
}

void SurviveDamage(const std::vector<uint8_t>& good) {
    int failures = 0;
    // Tries each length from 0 up to one byte short of the whole file.
    for (size_t size = 0; size < good.size(); ++size) {
        std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
        // Makes the FORM size agree with the cut, for example 92 for a cut to 100 bytes, so that
        // the missing data itself is met and not just a wrong total. Below 8 bytes there is no
        // complete size field to set.
        if (size >= 8) PutLE32(cut, 4, static_cast<uint32_t>(size - 8));
        const Dumped d = Dump(cut);
        failures += d.ok ? 0 : 1;
        if (!d.ok) {
            EXPECT_FALSE(d.error.empty());
        }
    }
    // A cut file may still list cleanly, so no single cut is required to fail. This guards against
    // a dump that accepts them all.
    EXPECT_GT(failures, 0);
    // Chosen for the edges of offset and count arithmetic: zero, one, the largest signed value,
    // the sign bit alone, all bits set, the first offset past the end, and the last byte, where a
    // four byte read would run over. 0x40000000 times 4 wraps to 0 in 32 bits, so a count check
    // done by multiplying would miss it.
    const uint32_t values[] = {0,
                               1,
                               0x7FFFFFFF,
                               0x80000000u,
                               0xFFFFFFFFu,
                               static_cast<uint32_t>(good.size()),
                               static_cast<uint32_t>(good.size() - 1),
                               0x40000000u};
    // Starts after the FORM tag and size, and the bound keeps the four byte write inside the
    // vector. Each run damages a fresh copy, so one word is wrong at a time.
    for (size_t at = 8; at + 4 <= good.size(); at += 4) {
        for (uint32_t value : values) {
            std::vector<uint8_t> bytes = good;
            PutLE32(bytes, at, value);
            const Dumped d = Dump(bytes);
            // Success is allowed, since a value may be harmless where it lands or equal to the one
            // already there. Only a failure without a message is wrong here.
            if (!d.ok) {
                EXPECT_FALSE(d.error.empty()) << at;
            }
        }
    }
}

TEST(GameDataTools, BuildAndDumpFromTheCommandLine) {
    const std::filesystem::path bin = std::filesystem::path(QP_BINARY_DIR) / "bin";
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "gamedata-tools";
    std::filesystem::create_directories(dir);
    const std::string data = (dir / "data.win").string();
    // std::system returns a wait status, not the exit code, so the code has to be unpacked. A
    // command that did not exit normally gives -1, which matches none of the expected codes 0, 1
    // and 2.
    auto run = [](const std::string& command) {
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    const std::string build = (bin / "gamedata-build").string();
    const std::string dump = (bin / "gamedata-dump").string();
    // Builds the repository's own content folder, so this also fails when that content no longer
    // builds.
    ASSERT_EQ(run(build + " " + QP_SOURCE_DIR + "/content " + data), 0);
    ASSERT_EQ(run(dump + " " + data + " > " + (dir / "listing.txt").string()), 0);
    std::ifstream listing(dir / "listing.txt");
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string text((std::istreambuf_iterator<char>(listing)), std::istreambuf_iterator<char>());
    ExpectContains(text, {"GEN8 at 8", "OPTN at", "STRG at"});

    // Damage the FORM size: exit 1 with the fault on standard error.
    std::vector<uint8_t> bytes;
    {
        std::ifstream in(data, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The value 7 is far too small for the file and easy to recognise in the error text checked
    // below.
    PutLE32(bytes, 4, 7);
    {
        // The block closes the stream, and so flushes it, before the dump program opens the same
        // file.
        std::ofstream out(data, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    const std::string errors = (dir / "errors.txt").string();
    // The listing is thrown away and only standard error is kept, so the message is proved to go
    // there.
    EXPECT_EQ(run(dump + " " + data + " > /dev/null 2> " + errors), 1);
    std::ifstream errorStream(errors);
    const std::string errorText((std::istreambuf_iterator<char>(errorStream)),
                                std::istreambuf_iterator<char>());
    ExpectContains(errorText, {"gamedata-dump: " + data, "FORM size 7 at offset 4"});

    // The exit codes differ by cause: 1 for input that cannot be processed, 2 for a call without
    // the needed argument.
    EXPECT_EQ(run(build + " /nonexistent-source " + data + " 2> /dev/null"), 1);
    EXPECT_EQ(run(dump + " 2> /dev/null"), 2);
    std::filesystem::remove_all(dir);
}

// The builder's source forms in a running game: a source tree with sprites, a tile set, a font,
// sounds in two audio groups, a shader, a global script and a room with layers is read and written
// by the builder library, and a probe object reads every asset back through the built-ins.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "compiled_game_support.h"
#include "dump.h"
#include "core/runtime/instance.h"
#include "core/runtime/room_request.h"
#include "runner/test_entry.h"
#include "sound_records.h"
#include "source_tree.h"
#include "texture_records.h"

using namespace gamedata;
namespace fs = std::filesystem;

namespace {

// Builds a small game from source files on disk, runs it and checks the result from inside and
// outside. WriteTree lays out the JSON, images, wave and shaders; SourceTree_Read and
// SourceTree_Write carry them into a GameDataBuilder, which writes the data file. During the run
// ProbeCreate calls the built-ins and appends name=value strings to g_seen, which the test then
// compares as a whole, so the order of the Note calls is part of the expectation. Afterwards the
// same data file is listed with DumpGameData and searched for one line per form.
std::vector<std::string> g_seen;
// Counted by Boot and noted at the end of ProbeCreate, so "boot runs=1" shows that the global
// script ran exactly once and before the probe's Create event.
int g_bootRuns = 0;

// The cast drops any fraction, so 7.9 would be noted as 7. A comparison passed as the value
// arrives as 1 or 0.
void Note(const std::string& what, double value) {
    g_seen.push_back(what + "=" + std::to_string(static_cast<long long>(value)));
}

// A built-in's truth value: 1 or 0 (-999 when it is no boolean).
double CallBuiltinBool(CInstance* self, const char* name, std::vector<RValue> args) {
    RValue v = CallBuiltin(self, name, std::move(args));
    // The kind is tested before the number is read, so a built-in that answers with a plain 1
    // instead of a boolean gives -999 and fails the comparison in the test.
    return RValue_Kind(v) == VALUE_BOOL ? (v.real != 0 ? 1 : 0) : -999;
}

double Asset(CInstance* self, const char* name) {
    return CallBuiltinReal(self, "asset_get_index", {ScriptText(name)});
}

void ProbeCreate(CInstance* self, CInstance*) {
    const double ball = Asset(self, "spr_ball");
    Note("ball", ball);
    Note("ball width", CallBuiltinReal(self, "sprite_get_width", {ScriptReal(ball)}));
    Note("ball frames", CallBuiltinReal(self, "sprite_get_number", {ScriptReal(ball)}));
    // The origin is [4, 8] in an 8 x 8 sprite, so the offset equals the height and the picture
    // lies wholly above the instance's y.
    Note("ball yoffset", CallBuiltinReal(self, "sprite_get_yoffset", {ScriptReal(ball)}));
    Note("ball bbox right", CallBuiltinReal(self, "sprite_get_bbox_right", {ScriptReal(ball)}));
    Note("ball speed", CallBuiltinReal(self, "sprite_get_speed", {ScriptReal(ball)}));
    // The ball's ellipse mask: its instance at (20, 28) has the origin at its bottom centre, so the
    // box is (16, 20)-(23, 27); the centre meets, the box's corner does not.
    const double ballObject = Asset(self, "obj_ball");
    Note("centre meets",
         CallBuiltinBool(self, "position_meeting", {ScriptReal(20), ScriptReal(24), ScriptReal(ballObject)}));
    Note("corner meets",
         CallBuiltinBool(self, "position_meeting", {ScriptReal(16), ScriptReal(20), ScriptReal(ballObject)}));
    const double tiles = CallBuiltinReal(self, "layer_tilemap_get_id", {ScriptText("collision")});
    Note("tiles width", CallBuiltinReal(self, "tilemap_get_width", {ScriptReal(tiles)}));
    // Column 1, row 0 of the layer's tiles [0, 3], so 3 is expected.
    Note("tile 1", CallBuiltinReal(self, "tilemap_get", {ScriptReal(tiles), ScriptReal(1), ScriptReal(0)}));
    const double sky = CallBuiltinReal(self, "layer_background_get_id", {ScriptText("sky")});
    // Notes whether the two indices are equal rather than the index itself, because spr_sky names
    // no index of its own.
    Note("sky sprite", CallBuiltinReal(self, "layer_background_get_sprite", {ScriptReal(sky)}) == Asset(self, "spr_sky"));
    Note("sky hspeed", CallBuiltinReal(self, "layer_get_hspeed", {ScriptText("sky")}));
    Note("sky depth", CallBuiltinReal(self, "layer_get_depth", {ScriptText("sky")}));
    Note("probe layer", CallBuiltinReal(self, "layer_get_id", {ScriptText("battlefield")}) ==
                            CallBuiltinReal(self, "layer_get_id", {ScriptText("battlefield")}));
    Note("font", CallBuiltinReal(self, "font_exists", {ScriptReal(Asset(self, "fnt_small"))}));
    Note("song", CallBuiltinReal(self, "audio_exists", {ScriptReal(Asset(self, "snd_song"))}));
    Note("beep", CallBuiltinReal(self, "audio_exists", {ScriptReal(Asset(self, "snd_beep"))}));
    Note("stream", CallBuiltinReal(self, "audio_exists", {ScriptReal(Asset(self, "snd_stream"))}));
    Note("shader", CallBuiltinReal(self, "shader_is_compiled", {ScriptReal(Asset(self, "sh_plain"))}));
    Note("boot runs", g_bootRuns);
}

// The request is made from Step and not from Create, so the probe has noted everything before it
// is set.
void ProbeStep(CInstance*, CInstance*) { Run_RoomRequest() = -100; }

// Has the signature of a compiled script, unlike the two event functions. It hands back the
// caller's result slot without writing to it.
RValue& Boot(QPObjectBase*, QPObjectBase*, RValue& result, int, RValue**) {
    ++g_bootRuns;
    return result;
}

// Makes the parent directories first, so the tree can be written in any order. The stream is a
// temporary that closes at the end of its statement, so the file is complete on return; binary
// mode keeps the line ends as given.
void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}
void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A disc of 8 x 8 in a sprite's frame; a tile set of four 8 x 8 tiles, 2 apart and 1 in.
void WriteTree(const fs::path& root) {
    // The position in audio_groups is the group number the sounds use: "music" is 1, which is the
    // group snd_song asks for.
    Write(root / "game.json", R"({ "header": { "name": "forms", "project_name": "forms-test", "display_name": "Forms",
        "window": { "width": 64, "height": 48 }, "room_order": ["rm_forms"] }, "options": {},
        "audio_groups": ["audiogroup_default", "music"], "global_scripts": ["scr_boot"] })");
    Image disc = Image::Filled(8, 8, 0);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            // Distances are taken from the centre (3.5, 3.5). Pixel (0, 2) gives 12.25 + 2.25 =
            // 14.5 and is set; (0, 1) gives 12.25 + 6.25 = 18.5 and stays empty. The disc
            // therefore touches all four edges, which makes the right side of the box 7.
            if ((x - 3.5) * (x - 3.5) + (y - 3.5) * (y - 3.5) <= 16) disc.Set(x, y, 0xFF0000FFu);
        }
    }
    WriteBytes(root / "sprites/ball_0.png", EncodePng(disc));
    WriteBytes(root / "sprites/ball_1.png", EncodePng(disc));
    // The explicit index 3 is larger than the number of sprites here. obj_ball refers to the
    // sprite by that number, so the two must change together.
    Write(root / "sprites/spr_ball.json", R"({ "index": 3, "frames": ["ball_0.png", "ball_1.png"], "origin": [4, 8],
        "speed": 15, "speed_type": "fps", "mask": { "kind": "ellipse" } })");
    WriteBytes(root / "sprites/sky.png", EncodePng(Image::Filled(4, 4, 0xFFFF8000u)));
    Write(root / "sprites/spr_sky.json", R"({ "frames": ["sky.png"] })");
    // 19 is the offset 1, a tile of 8, the gap of 2 and another tile of 8; there is no margin on
    // the far side.
    Image sheet = Image::Filled(19, 19, 0);
    // Starts at 1 and so leaves tile 0 blank. Tiles lie two to a row at a pitch of 10: tile 3 is
    // column 1, row 1 and starts at (11, 11).
    for (int tile = 1; tile < 4; ++tile) {
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) sheet.Set(1 + (tile % 2) * 10 + x, 1 + (tile / 2) * 10 + y, 0xFF00FF00u);
        }
    }
    WriteBytes(root / "tilesets/ground.png", EncodePng(sheet));
    // These numbers must agree with the sheet drawn above. The dump expects 16 x 16 for the tile
    // set, which is two tiles of 8 each way without the offset and gaps.
    Write(root / "tilesets/ts_ground.json", R"({ "image": "ground.png", "tile_width": 8, "tile_height": 8,
        "offset": [1, 1], "separation": [2, 2] })");
    // The face is an absolute path, so the test needs this font installed on the machine.
    Write(root / "fonts/fnt_small.json", R"({ "face": "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf",
        "size": 8, "ranges": [[32, 127]] })");
    // 2205 samples at 22050 a second make a tenth of a second. All three sounds use this one wave
    // and differ only in how they are stored.
    const std::vector<uint8_t> wav = MakeWav(SynthesizeTone16(2205, 1, 22050, 440, 0.5), 1, 16, 22050);
    WriteBytes(root / "sounds/beep.wav", wav);
    Write(root / "sounds/snd_beep.json", R"({ "file": "beep.wav" })");
    Write(root / "sounds/snd_song.json", R"({ "file": "beep.wav", "kind": "compressed", "group": 1, "volume": 0.5 })");
    Write(root / "sounds/snd_stream.json", R"({ "file": "beep.wav", "kind": "streamed" })");
    Write(root / "shaders/plain.vsh", "in vec3 in_Position;\nuniform mat4 cv_Matrices[5];\n"
                                      "void main() {\n    gl_Position = cv_Matrices[4] * vec4(in_Position, 1.0);\n}\n");
    Write(root / "shaders/plain.fsh", "out vec4 colour;\nvoid main() {\n    colour = vec4(1.0);\n}\n");
    Write(root / "shaders/sh_plain.json", R"({ "vertex": "plain.vsh", "fragment": "plain.fsh" })");
    Write(root / "scripts/scr_boot.json", "{}");
    // The code names must match the keys given to CompiledTestModule in the test.
    Write(root / "objects/obj_probe.json", R"({ "events": [ { "type": "create", "code": "probe_create" },
        { "type": "step", "code": "probe_step" } ] })");
    Write(root / "objects/obj_ball.json", R"({ "sprite": 3 })");
    Write(root / "rooms/rm_forms.json", R"({ "width": 64, "height": 48, "layers": [
        { "name": "battlefield", "depth": 0, "kind": "instances" },
        { "name": "collision", "depth": 50, "kind": "tiles", "tileset": "ts_ground", "columns": 2, "rows": 1,
          "tiles": [0, 3] },
        { "name": "sky", "depth": 100, "kind": "background", "sprite": "spr_sky", "htiled": true, "hspeed": 2 } ],
        "instances": [ { "x": 20, "y": 28, "object": "obj_ball", "layer": "battlefield" },
                       { "x": 0, "y": 0, "object": "obj_probe" } ] })");
}

class ContentFormsGame : public GameRunTest {};

TEST_F(ContentFormsGame, EveryFormLoadsThroughTheRunner) {
    // The directory has a fixed name, and a failed ASSERT leaves before the removal at the end, so
    // leftovers are cleared first.
    const fs::path dir = fs::temp_directory_path() / "content-forms-game";
    fs::remove_all(dir);
    WriteTree(dir / "src");
    CompiledTestModule module({{"probe_create", ProbeCreate}, {"probe_step", ProbeStep}, {"cvx_Script_scr_boot", Boot}});
    SourceTree tree;
    std::string error;
    ASSERT_TRUE(SourceTree_Read((dir / "src").string(), &tree, &error)) << error;
    // Set between reading and writing, because the JSON holds only the names of code and the
    // module knows which names exist.
    tree.code = module.CodeNames();
    GameDataBuilder builder;
    fs::create_directories(dir / "out");
    // Files that stay outside the data file go to the same directory as data.win; the two checks
    // below look for the group file and the streamed sound there.
    ASSERT_TRUE(SourceTree_Write(tree, builder, &error, (dir / "out").string())) << error;
    const std::string path = (dir / "out/data.win").string();
    ASSERT_TRUE(builder.WriteFile(path, &error)) << error;
    EXPECT_TRUE(fs::is_regular_file(dir / "out/audiogroup1.dat"));
    EXPECT_TRUE(fs::is_regular_file(dir / "out/snd_stream.ogg"));

    g_seen.clear();
    g_bootRuns = 0;
    RunnerTestOptions options;
    options.dataFile = path;
    options.frames = 4;
    const RunnerTestResult run = Runner_RunForTest(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    const std::vector<std::string> expected = {
        "ball=3",        "ball width=8",     "ball frames=2", "ball yoffset=8", "ball bbox right=7", "ball speed=15",
        "centre meets=1", "corner meets=0",  "tiles width=2", "tile 1=3",       "sky sprite=1",      "sky hspeed=2",
        "sky depth=100", "probe layer=1",    "font=1",        "song=1",   "beep=1",            "stream=1",
        "shader=1",      "boot runs=1"};
    EXPECT_EQ(g_seen, expected) << run.Text();

    // The dump reads each form back through the loaders' record readers.
    std::ifstream stream(path, std::ios::binary);
    // The extra parentheses around the first iterator keep the line from being parsed as a
    // function declaration.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    std::string listing;
    EXPECT_TRUE(DumpGameData(bytes.data(), bytes.size(), &listing, &error)) << error;
    // Each entry is searched for as a substring, so those without a line end, such as "[0] WAV, ",
    // pin only the start of their line.
    for (const char* line : {
             "    [3] \"spr_ball\" 8 x 8, origin 4 8, 2 frames, speed 15 fps, box 0 0 7 7 (automatic), precise, 2 masks\n",
             "    [0] \"ts_ground\" 16 x 16, tiles 8 x 8, 2 columns, 4 tiles, 1 frames a tile\n",
             "    [0] \"fnt_small\" face \"DejaVuSansMono\" size 8, characters 32 to 127, 95 glyphs",
             "\"snd_song\" compressed, group 1, audio 0, volume 0.5, pitch 1\n",
             "\"snd_stream\" streamed, group 0, audio -1, volume 1, pitch 1, file \"snd_stream.ogg\"\n",
             "    [1] \"music\" (audiogroup1.dat)\n",
             "    [0] WAV, ",
             "    [0] \"sh_plain\" kind 4, vertex, pixel, attributes POSITION\n",
             "    [0] \"cvx_Script_scr_boot\" -> cvx_Script_scr_boot (code 2)\n",
             "global scripts     1\n",
         }) {
        EXPECT_NE(listing.find(line), std::string::npos) << line << "\n" << listing;
    }
    fs::remove_all(dir);
}

}  // namespace

// Layers in a running game: a builder-made data file with a tile set in its background table and a
// room whose layers come from the room data. A controller's handlers use the layer built-ins as
// compiled code does, and a method set as a layer's end script runs in every frame's drawing while
// the collector runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "background_records.h"
#include "compiled_game_support.h"
#include "core/runtime/builtin_registry.h"
#include "core/runtime/object_base.h"
#include "core/runtime/compiled_code.h"
#include "core/runtime/instance.h"
#include "core/runtime/room_request.h"
#include "core/runtime/script_method.h"
#include "core/runtime/script_string.h"
#include "rooms/backgrounds.h"
#include "rooms/rooms_entry.h"
#include "runner/test_entry.h"
#include "texture_records.h"

using namespace gamedata;

namespace {

// Two games are built, run and judged by what their handlers leave in these globals. In the first,
// a controller's Create calls layer built-ins and notes the answers, then its Step ends the run in
// frame 4. In the second, a mover changes its layer in frame 2, and the Draw handlers log the
// order in which the objects are drawn. The tests share g_frame and g_seen, so each clears them
// before calling Runner_RunForTest.
int g_frame = 0;
int g_endScriptRuns = 0;
std::vector<std::string> g_seen;

// The cast drops any fraction, so a whole answer such as 3.0 is noted as "sprite x=3".
void Note(const std::string& what, double value) {
    g_seen.push_back(what + "=" + std::to_string(static_cast<long long>(value)));
}

RValue& EndScript(QPObjectBase*, QPObjectBase*, RValue& result, int, RValue**) {
    ++g_endScriptRuns;
    return result;
}

void ControllerCreate(CInstance* self, CInstance*) {
    // The room data spells this name "battlefield", so the lookup has to ignore case to return 3.
    Note("battlefield", CallBuiltinReal(self, "layer_get_id", {ScriptText("Battlefield")}));
    // The room data has layers 3 and 4 only, so id 5 gives -1. This has to run before layer_create
    // below, which may hand out that id.
    Note("five", CallBuiltinReal(self, "layer_get_id", {ScriptReal(5)}));
    const double sky = CallBuiltinReal(self, "layer_background_get_id", {ScriptText("sky")});
    Note("sky blend", CallBuiltinReal(self, "layer_background_get_blend", {ScriptReal(sky)}));
    const double made = CallBuiltinReal(self, "layer_create", {ScriptReal(-10), ScriptText("overlay")});
    // Notes 1 only if both hold: the new layer is found by a name in another case with its depth
    // of -10, and its id is above 4, the highest in the room data.
    Note("overlay", CallBuiltinReal(self, "layer_get_depth", {ScriptText("OVERLAY")}) == -10 && made > 4 ? 1 : 0);
    // With -1 no sprite is shown, yet the element must still be made and keep its position of (3,
    // 4).
    const double sprite = CallBuiltinReal(self, "layer_sprite_create", {ScriptReal(made), ScriptReal(3), ScriptReal(4), ScriptReal(-1)});
    Note("sprite x", CallBuiltinReal(self, "layer_sprite_get_x", {ScriptReal(sprite)}));
    RValue method;
    Method_NewForFunction(method, &EndScript, nullptr);
    // Create keeps nothing of the method for later frames, so the runs counted by EndScript depend
    // on the layer holding on to it.
    RValue done = CallBuiltin(self, "layer_script_end", {ScriptReal(made), method});
    RValue_Release(done);
    const CBackgroundImage* tiles = Background_Get(Background_FindByName("ts_Ground"));
    // A missing tile set is noted as -1, so the test fails on a readable line rather than on a
    // null pointer.
    Note("tile count", tiles != nullptr ? tiles->tileCount : -1);
}

void ControllerStep(CInstance*, CInstance*) {
    ++g_frame;
    // Requests the end of the game. Frames 1 to 3 are drawn in full before it, which is where the
    // test's minimum of 3 end script runs comes from.
    if (g_frame >= 4) Run_RoomRequest() = -100;
}

std::string WriteGame(const std::string& dir, const CodeNameTable& code) {
    std::string error;
    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord controller;
    controller.events = {{0, 0, "", "controller_create"}, {3, 0, "", "controller_step"}};
    EXPECT_TRUE(objects.Add("obj_controller", controller, std::nullopt, &error)) << error;

    RoomSourceRecord room;
    room.width = room.height = 32;
    room.instances = {Place("obj_controller", 0, 0, "battlefield")};
    RoomLayerRecord battlefield;
    battlefield.name = "battlefield";
    battlefield.id = 3;
    RoomLayerRecord sky;
    sky.name = "Sky";
    sky.id = 4;
    sky.kind = 1;
    sky.depth = 100;
    // The blend is read back without the top byte: 0x112233 is 1122867, the number the test
    // expects.
    sky.background.colour = 0xFF112233u;
    room.layers = {battlefield, sky};
    AssetTable<RoomSourceRecord> rooms{"room"};
    EXPECT_TRUE(rooms.Add("rm_layers", room, std::nullopt, &error)) << error;

    HeaderRecord header;
    header.name = "layers";
    header.projectName = "layers-test";
    header.windowWidth = header.windowHeight = 32;
    header.roomOrder = {0};
    OptionsRecord options;
    return WriteObjectRoomGame(dir, header, options, objects, rooms, code, [](GameDataBuilder& builder) {
        BackgroundSource tiles;
        tiles.image = Image::Filled(16, 16, 0xFFFFFFFFu);
        tiles.record.name = "ts_Ground";
        // A 16 by 16 image cut into 8 by 8 tiles gives 2 columns and 2 rows, hence the count of 4
        // and, with one frame per tile, the four entries in frames.
        tiles.record.tileWidth = tiles.record.tileHeight = 8;
        tiles.record.tileColumns = 2;
        tiles.record.framesPerTile = 1;
        tiles.record.tileCount = 4;
        tiles.record.frames = {0, 1, 2, 3};
        WriteBackgroundsWithImages(builder, {tiles}, TextureEncoding::Raw);
    });
}

class LayerGame : public GameRunTest {};

TEST_F(LayerGame, BuiltinsFindRoomDataLayersAndAnEndScriptRunsEveryFrame) {
    const std::string dir = (std::filesystem::temp_directory_path() / "layer-game").string();
    std::filesystem::remove_all(dir);
    CompiledTestModule module({{"controller_create", ControllerCreate}, {"controller_step", ControllerStep}});
    const std::string path = WriteGame(dir, module.CodeNames());
    g_frame = 0;
    g_endScriptRuns = 0;
    g_seen.clear();
    RunnerTestOptions options;
    options.dataFile = path;
    // An upper limit only; the controller's request ends the run sooner.
    options.frames = 10;
    const RunnerTestResult run = Runner_RunForTest(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    // The order is that of the Note calls in ControllerCreate.
    const std::vector<std::string> expected = {"battlefield=3",      "five=-1",      "sky blend=1122867",
                                               "overlay=1",          "sprite x=3",   "tile count=4"};
    EXPECT_EQ(g_seen, expected) << run.Text();
    // Drawn once a frame, the method kept alive by its layer through the frames' collections.
    EXPECT_GE(g_endScriptRuns, 3) << run.Text();
}

// ---- the layer variable: an instance reads the layer it was placed on and moves by assignment

std::vector<std::string> g_drawn;  // "<frame>:<object>" in drawing order

// Reads a built-in variable by name. The value starts as undefined, and anything that is not a
// real comes back as -999, which matches none of the expected ids or depths.
double GetVariable(CInstance* self, const char* name) {
    RValue v;
    RValue_InitUndefined(v);
    EXPECT_TRUE(BuiltinVar_Get(self, BuiltinVar_FindByName(name), ARRAY_INDEX_NONE, &v)) << name;
    return RValue_Kind(v) == VALUE_REAL ? v.real : -999;
}

// The mover does the counting for both objects. Step runs before drawing, so the Draw handlers see
// the number of the frame they belong to.
void MoverStep(CInstance* self, CInstance*) {
    ++g_frame;
    if (g_frame == 1) Note("placed on", GetVariable(self, "layer"));
    if (g_frame != 2) return;
    const double lower = CallBuiltinReal(self, "layer_get_id", {ScriptText("lower")});
    // BuiltinVar_Set takes a pointer, so the id needs a variable of its own.
    RValue value = ScriptReal(lower);
    EXPECT_TRUE(BuiltinVar_Set(self, BuiltinVar_FindByName("layer"), ARRAY_INDEX_NONE, &value));
    // Read back in the same Step: the assignment takes effect at once, and the depth becomes the
    // new layer's 100 without being set here.
    Note("moved to", GetVariable(self, "layer"));
    Note("depth", GetVariable(self, "depth"));
}
void MoverDraw(CInstance*, CInstance*) { g_drawn.push_back(std::to_string(g_frame) + ":mover"); }
void StillDraw(CInstance*, CInstance*) { g_drawn.push_back(std::to_string(g_frame) + ":still"); }
void MoverEndStep(CInstance*, CInstance*) {
    // End Step follows Step, so in frame 3 the count is already 3 and the game ends before that
    // frame is drawn.
    if (g_frame >= 3) Run_RoomRequest() = -100;
}

TEST_F(LayerGame, LayerVariableReadsThePlacedLayerAndAssigningItMovesTheInstance) {
    const std::string dir = (std::filesystem::temp_directory_path() / "layer-variable-game").string();
    std::filesystem::remove_all(dir);
    CompiledTestModule module({{"mover_step", MoverStep},
                               {"mover_end_step", MoverEndStep},
                               {"mover_draw", MoverDraw},
                               {"still_draw", StillDraw}});
    const CodeNameTable code = module.CodeNames();
    std::string error;
    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord mover;
    mover.events = {{3, 0, "", "mover_step"}, {3, 2, "", "mover_end_step"}, {8, 0, "", "mover_draw"}};
    ObjectRecord still;
    still.events = {{8, 0, "", "still_draw"}};
    EXPECT_TRUE(objects.Add("obj_mover", mover, std::nullopt, &error)) << error;
    EXPECT_TRUE(objects.Add("obj_still", still, std::nullopt, &error)) << error;

    // Layers are drawn from the deepest: lower (100), middle (50), upper (0).
    RoomSourceRecord room;
    room.width = room.height = 32;
    // The still object sits at depth 50, between the mover's first layer at 0 and its second at
    // 100, so the move has to reverse the drawing order.
    room.instances = {Place("obj_mover", 0, 0, "upper"), Place("obj_still", 0, 0, "middle")};
    RoomLayerRecord upper, middle, lower;
    upper.name = "upper";
    upper.id = 7;
    middle.name = "middle";
    middle.id = 8;
    middle.depth = 50;
    lower.name = "lower";
    // This id is what the mover's lookup of "lower" returns and what "moved to=9" checks.
    lower.id = 9;
    lower.depth = 100;
    room.layers = {upper, middle, lower};
    AssetTable<RoomSourceRecord> rooms{"room"};
    EXPECT_TRUE(rooms.Add("rm_layer_variable", room, std::nullopt, &error)) << error;
    HeaderRecord header;
    header.name = "layer-variable";
    header.projectName = "layer-variable-test";
    header.windowWidth = header.windowHeight = 32;
    header.roomOrder = {0};
    // No callback for further tables is passed: neither object has a sprite, and their Draw
    // handlers only log.
    const std::string path = WriteObjectRoomGame(dir, header, OptionsRecord{}, objects, rooms, code);

    g_frame = 0;
    g_seen.clear();
    g_drawn.clear();
    RunnerTestOptions options;
    options.dataFile = path;
    options.frames = 10;
    const RunnerTestResult run = Runner_RunForTest(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    // One note comes from frame 1 and two from frame 2; their order follows MoverStep.
    EXPECT_EQ(g_seen, (std::vector<std::string>{"placed on=7", "moved to=9", "depth=100"})) << run.Text();
    // Frame 1 draws the mover above the still instance; once on the lower layer it is drawn first.
    // (Frame 3 ends the game, so it draws nothing.)
    const std::vector<std::string> drawn = {"1:still", "1:mover", "2:mover", "2:still"};
    EXPECT_EQ(g_drawn, drawn) << run.Text();
}

}  // namespace

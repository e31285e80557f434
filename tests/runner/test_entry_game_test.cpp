// The test entry's tools for game tests, through one builder-made game: rm_intro first in the room
// order, rm_level with a player and two enemies, a sound in audio group 1 and the start script
// scp_test_start. A run can start in rm_level, press keys and pad buttons on given frames, watch and
// change the game between frames and trace the texts it draws; runs follow one another in one
// process, each from the same state.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "compiled_game_support.h"
#include "core/runtime/builtin_globals.h"
#include "core/runtime/instance.h"
#include "core/runtime/script_string.h"
#include "core/runtime/variable_names.h"
#include "core/runtime/variable_state.h"
#include "core/runtime/variables.h"
#include "draw/draw_colour.h"
#include "draw/primitives.h"
#include "objects/run_frame.h"
#include "platform/pad/fake_pad.h"
#include "rooms/room.h"
#include "runner/test_entry.h"
#include "sound_records.h"

using namespace gamedata;

namespace {

// Handlers written in C++ stand in for the game's compiled code and append one line per noted
// event to g_events, so a test checks a run by comparing that list with the expected one. Run
// empties the log and the step counter before it hands the options to Runner_RunForTest, and the
// log stays readable once the run is over. StartScript and PlayerCreate set up the values that
// PlayerStep, PlayerDraw and the watch callbacks later read or change. PlayerStep also takes a
// snapshot of the game's state on its first step, which lets two runs be compared value by value.
constexpr int kGlobalTarget = -5;  // the global object as a variable target
// PlayerStep asks gamepad_button_check for this id; the input scripts press the same button under
// the name kPadA.
constexpr double kPadFace1 = 32769;

std::vector<std::string> g_events;
// Counts the player's steps, not the runner's frames. The two agree here because the player exists
// from the first frame of rm_level.
int g_frame = 0;
bool g_mutate = false;  // the player's first Step changes the game's state after noting it
// Overwritten on the player's first step of each run, so a test that compares two runs has to copy
// it in between.
std::vector<double> g_firstState;

void Note(const std::string& what) { g_events.push_back(what); }

// The game's code reads and writes a global and its own variables through variable ids, as the
// compiled code does.
double ReadReal(int32_t target, QPObjectBase* object, const char* name) {
    RValue out;
    const int32_t id = Variable_SlotIdForName(name);
    // With an object given, target is ignored and the variable is read straight from that object;
    // with null the lookup goes by target, which is how the global "level" is reached.
    const bool read = object != nullptr ? Variable_GetFromObject(object, id, ARRAY_INDEX_NONE, &out, false, false)
                                        : Variable_GetFromAnyTargetOrReport(target, id, ARRAY_INDEX_NONE, &out,
                                                                            false, false);
    // A failed read and a value that is not a real both come back as -1, so a variable that really
    // holds -1 cannot be told from a missing one.
    const double real = read && RValue_Kind(out) == VALUE_REAL ? out.real : -1;
    // The number is copied out before the release, because out may hold a value that owns memory,
    // such as a string.
    RValue_Release(out);
    return real;
}
void WriteReal(QPObjectBase* object, const char* name, double value) {
    RValue v = ScriptReal(value);
    Variable_SetOnObject(object, Variable_SlotIdForName(name), ARRAY_INDEX_NONE, &v);
}
std::string Real(double value) {
    // std::to_string writes six decimals, so 10 becomes "10.000000", then "10." and at last "10",
    // while 0.25 ends as "0.25". The decimal point stops the search for the last non-zero
    // character, so the zeros of a whole number such as 10 survive.
    std::string text = std::to_string(value);
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
    return text;
}

// As the game's start script does: globals, and an instance the level needs (made in the room).
RValue& StartScript(QPObjectBase* self, QPObjectBase*, RValue& result, int, RValue**) {
    // Noted before the instance is made, since making it runs IntroCreate at once and the log has
    // to show the script first.
    Note("start script");
    WriteReal(Global_Object(), "level", 3);
    // The last argument is the object index: obj_intro is the first object WriteGame adds, so it
    // is 0. Adding another object ahead of it would make this create the wrong one.
    CallBuiltin(static_cast<CInstance*>(self), "instance_create_depth",
                {ScriptReal(0), ScriptReal(0), ScriptReal(0), ScriptReal(0)});  // obj_intro
    return result;
}

void IntroCreate(CInstance*, CInstance*) { Note("intro create"); }

void PlayerCreate(CInstance* self, CInstance*) {
    // The first PlayerStep after this counts as frame 1.
    g_frame = 0;
    // One line captures what must already have happened when the room starts: the script's level,
    // the lives a watch may have set and the loaded audio group.
    Note("player create level " + Real(ReadReal(kGlobalTarget, nullptr, "level")) + " lives " +
         Real(BuiltinVars_Globals().lives) + " group 1 loaded " +
         Real(CallBuiltinReal(self, "audio_group_is_loaded", {ScriptReal(1)})));
    // PlayerStep prints hp on every step, so a change a watch makes between frames shows up in the
    // next line of the log.
    WriteReal(self, "hp", 10);
}

// What a fresh game shows on its first frame, read the way its code reads it.
std::vector<double> GameState(CInstance* self) {
    const BuiltinGameGlobals& globals = BuiltinVars_Globals();
    // The order matters to the tests: there are 20 values, and index 9 is the keyboard check for
    // D. The irandom call makes the random seed comparable, as equal seeds give equal numbers, but
    // it also advances the generator.
    return {double(globals.score),
            double(globals.lives),
            globals.health,
            CallBuiltinReal(self, "irandom", {ScriptReal(1000000)}),
            CallBuiltinReal(self, "draw_get_colour"),
            CallBuiltinReal(self, "draw_get_alpha"),
            CallBuiltinReal(self, "draw_get_halign"),
            CallBuiltinReal(self, "draw_get_font"),
            CallBuiltinReal(self, "game_get_speed", {ScriptReal(0)}),
            CallBuiltinReal(self, "keyboard_check", {ScriptReal('D')}),
            CallBuiltinReal(self, "gamepad_button_check", {ScriptReal(0), ScriptReal(kPadFace1)}),
            double(self->id),
            double(Run_FrameCounter()),
            ReadReal(kGlobalTarget, nullptr, "level"),
            double(Room_CurrentIndex()),
            CallBuiltinReal(self, "application_surface_is_enabled"),
            CallBuiltinReal(self, "audio_get_master_gain", {ScriptReal(0)}),
            CallBuiltinReal(self, "gpu_get_blendenable"),
            CallBuiltinReal(self, "gpu_get_texfilter"),
            CallBuiltinReal(self, "display_get_gui_width")};
}

void PlayerStep(CInstance* self, CInstance*) {
    ++g_frame;
    if (g_frame == 1) {
        // The snapshot comes before the changes below; taken after them, it would record the
        // altered values instead of the state the run started with.
        g_firstState = GameState(self);
        if (g_mutate) {
            BuiltinVars_Globals().score = 99;
            BuiltinVars_Globals().lives = 2;
            BuiltinVars_Globals().health = 5;
            CallBuiltin(self, "random_set_seed", {ScriptReal(1234)});
            CallBuiltin(self, "draw_set_colour", {ScriptReal(0x00FF00)});
            CallBuiltin(self, "draw_set_alpha", {ScriptReal(0.5)});
            CallBuiltin(self, "draw_set_halign", {ScriptReal(2)});
            CallBuiltin(self, "draw_set_font", {ScriptReal(0)});
            CallBuiltin(self, "game_set_speed", {ScriptReal(30), ScriptReal(0)});
            WriteReal(Global_Object(), "level", 8);
            // GameState has no value for this switch. The test checks it through the text trace
            // instead: if it stayed off, the next run would draw no "GO" on frame 1.
            CallBuiltin(self, "draw_enable_drawevent", {ScriptReal(0)});
            CallBuiltin(self, "application_surface_enable", {ScriptReal(0)});
            CallBuiltin(self, "audio_master_gain", {ScriptReal(0.25)});
            CallBuiltin(self, "gpu_set_blendenable", {ScriptReal(0)});
            CallBuiltin(self, "gpu_set_texfilter", {ScriptReal(1)});
            CallBuiltin(self, "display_set_gui_size", {ScriptReal(33), ScriptReal(44)});
            // With this map X counts as D. The next run holds X from frame 1, so a map left over
            // from this run would show D as down in its snapshot.
            CallBuiltin(self, "keyboard_set_map", {ScriptReal('X'), ScriptReal('D')});
        }
    }
    const double held = CallBuiltinReal(self, "keyboard_check", {ScriptReal('D')});
    const double pressed = CallBuiltinReal(self, "keyboard_check_pressed", {ScriptReal('D')});
    const double pad = CallBuiltinReal(self, "gamepad_button_check", {ScriptReal(0), ScriptReal(kPadFace1)});
    // The two digits after D are held and just pressed: "D 11" is the frame the key goes down, "D
    // 10" a later frame with it still held and "D 00" a frame with it up.
    Note("f" + std::to_string(g_frame) + " D " + Real(held) + Real(pressed) + " pad " + Real(pad) + " hp " +
         Real(ReadReal(0, self, "hp")));
}

void PlayerDraw(CInstance* self, CInstance*) {
    // The colour stays set for the draw_text below, which is why the trace reports 0x0000FF for
    // the score text.
    GR_Draw_SetColour(0x0000FF);
    // Both corners belong to the rectangle, so it covers columns and rows 0 to 9; the watch test
    // reads pixels on either side of that edge.
    GR_Draw_Rectangle(0, 0, 9, 9, false);
    CallBuiltin(self, "draw_text", {ScriptReal(40), ScriptReal(20), ScriptText(("SCORE " + Real(BuiltinVars_Globals().score)).c_str())});
    // The four colours belong to the corners of the text and the last argument is its alpha. The
    // trace keeps the first corner's colour, so the other corners differ from it here.
    CallBuiltin(self, "draw_text_colour", {ScriptReal(50), ScriptReal(60), ScriptText("GO"), ScriptReal(0x00FFFF),
                                           ScriptReal(0x00FFFF), ScriptReal(0), ScriptReal(0), ScriptReal(0.25)});
}

void EnemyDestroy(CInstance*, CInstance*) {
    // Two enemies destroyed bring the score from 0 to 20, which the watch test reads back.
    BuiltinVars_Globals().score += 10;
    Note("enemy destroyed");
}

// The object entries must match the code names in WriteGame's events letter for letter. The list
// is a namespace-scope constant, so its array lives as long as the program and each fixture can
// build its module from it.
const std::initializer_list<TestHandler> kHandlers = {
    {"cvx_Script_scp_test_start", StartScript},     {"cvx_Object_obj_intro_Create_0", IntroCreate},
    {"cvx_Object_obj_player_Create_0", PlayerCreate}, {"cvx_Object_obj_player_Step_0", PlayerStep},
    {"cvx_Object_obj_player_Draw_0", PlayerDraw},     {"cvx_Object_obj_enemy_Destroy_0", EnemyDestroy}};

std::string WriteGame(const std::string& dir, const CodeNameTable& code) {
    std::string error;
    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord intro, player, enemy;
    intro.events = {Event(0, 0, "cvx_Object_obj_intro_Create_0")};
    player.events = {Event(0, 0, "cvx_Object_obj_player_Create_0"), Event(3, 0, "cvx_Object_obj_player_Step_0"),
                     Event(8, 0, "cvx_Object_obj_player_Draw_0")};
    enemy.events = {Event(1, 0, "cvx_Object_obj_enemy_Destroy_0")};
    // The order of the Add calls fixes the object indices: intro 0, player 1, enemy 2.
    EXPECT_TRUE(objects.Add("obj_intro", intro, std::nullopt, &error)) << error;
    EXPECT_TRUE(objects.Add("obj_player", player, std::nullopt, &error)) << error;
    EXPECT_TRUE(objects.Add("obj_enemy", enemy, std::nullopt, &error)) << error;
    AssetTable<RoomSourceRecord> rooms{"room"};
    RoomSourceRecord intro_room, level;
    intro_room.width = level.width = 160;
    intro_room.height = level.height = 120;
    // The room has its own obj_intro, so a run that starts here notes "intro create" without the
    // start script having made one.
    intro_room.instances = {Place("obj_intro", 0, 0)};
    level.instances = {Place("obj_player", 32, 40), Place("obj_enemy", 100, 40), Place("obj_enemy", 120, 40)};
    EXPECT_TRUE(rooms.Add("rm_intro", intro_room, std::nullopt, &error)) << error;
    EXPECT_TRUE(rooms.Add("rm_level", level, std::nullopt, &error)) << error;

    HeaderRecord header;
    header.name = "entry";
    header.projectName = "entry-test";
    header.windowWidth = 160;
    header.windowHeight = 120;
    // Indices in the order the rooms were added. rm_intro comes first, so a run reaches rm_level
    // only when it is asked for as the first room.
    header.roomOrder = {0, 1};
    OptionsRecord options;
    options.flags = (1ull << 2) | (1ull << 4);  // audio on
    // 4410 samples at 44100 Hz make a tone a tenth of a second long.
    const std::vector<uint8_t> wav = MakeWav(SynthesizeTone16(4410, 1, 44100, 440.0, 0.5), 1, 16, 44100);
    // Written straight into dir, which must therefore exist already; SetUp creates it before
    // calling this function.
    EXPECT_TRUE(WriteAudioGroupFile(dir + "/audiogroup1.dat", {{wav}}, &error)) << error;
    return WriteObjectRoomGame(dir, header, options, objects, rooms, code, [&](GameDataBuilder& builder) {
        WriteSounds(builder, {MakeSound("snd_far", kSoundUncompressed, 0, 1)});
        WriteAudioEntries(builder, {{wav}});
        WriteAudioGroups(builder, {"audiogroup_default", "audiogroup_far"});
    });
}

class TestEntryGame : public GameRunTest {
protected:
    void SetUp() override {
        m_dir = (std::filesystem::temp_directory_path() / "test-entry-game").string();
        // Clears what an interrupted earlier run may have left, as TearDown does not run if the
        // process dies.
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        m_path = WriteGame(m_dir, m_module.CodeNames());
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    RunnerTestOptions Options(int frames, const std::string& firstRoom = "rm_level") const {
        RunnerTestOptions options;
        options.dataFile = m_path;
        options.frames = frames;
        options.firstRoom = firstRoom;
        return options;
    }
    static RunnerTestResult Run(const RunnerTestOptions& options) {
        // Only the log and the counter are reset. g_mutate and g_firstState keep their values from
        // one run to the next, and the test that uses them handles them itself.
        g_events.clear();
        g_frame = 0;
        return Runner_RunForTest(options);
    }

    CompiledTestModule m_module{kHandlers};
    std::string m_dir;
    std::string m_path;
};

TEST_F(TestEntryGame, AFirstRoomStartsAfterTheAudioGroupsTheStartScriptAndTheWatch) {
    RunnerTestOptions options = Options(1);
    // Starts at a value no frame has, so the check for 0 below also proves that the callback ran.
    int watchedFrame = -1;
    options.beforeFirstRoom = [&](RunnerTestWatch& watch) {
        watchedFrame = watch.Frame();
        Note("watch level " + Real(watch.Global("level").value_or(-1)) + " intro " +
             std::to_string(watch.Count("obj_intro")));
        // PlayerCreate notes 4 lives, which shows that the callback runs before the room's Create
        // events.
        watch.SetLives(4);
    };
    const RunnerTestResult run = Run(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    // The whole order in one comparison: script, the instance it makes, the watch, the player's
    // Create event and then the single step of a one-frame run.
    EXPECT_EQ(g_events, (std::vector<std::string>{"start script", "intro create", "watch level 3 intro 1",
                                                  "player create level 3 lives 4 group 1 loaded 1",
                                                  "f1 D 00 pad 0 hp 10"}));
    EXPECT_EQ(watchedFrame, 0);
    EXPECT_TRUE(run.Logged("Runner_RunForTest: first room rm_level (1)\n")) << run.Text();
}

TEST_F(TestEntryGame, WithoutAFirstRoomTheOrderDecidesAndAnUnknownRoomEndsTheRun) {
    RunnerTestOptions options = Options(2, "");
    bool watched = false;
    options.beforeFirstRoom = [&](RunnerTestWatch&) { watched = true; };
    RunnerTestResult run = Run(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    EXPECT_EQ(g_events, (std::vector<std::string>{"intro create"})) << "no start script without a first room";
    EXPECT_TRUE(watched);

    options = Options(2, "rm_nowhere");
    run = Run(options);
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_TRUE(run.Logged("Runner_RunForTest: the game has no room \"rm_nowhere\"\n")) << run.Text();
    // The message is evaluated only if the check fails, and then the log has a first element, so
    // front() is never called on an empty vector.
    EXPECT_TRUE(g_events.empty()) << g_events.front();
    EXPECT_EQ(run.framesRun, 0);
}

TEST_F(TestEntryGame, TwoRunsBackToBackStartFromTheSameState) {
    RunnerTestOptions options = Options(3);
    options.input = {RunnerTestInput::Key(2, 'D', true), RunnerTestInput::Pad(2, kPadA, true)};  // never let go
    options.traceText = true;
    // X goes down on frame 1, before the first step maps it to D. The same input serves both runs.
    options.input.push_back(RunnerTestInput::Key(1, 'X', true));
    g_mutate = true;
    ASSERT_EQ(Run(options).exitStatus, 0);
    // The second run must not change anything: switching draw events off in its first step would
    // also remove the "GO" the last check looks for.
    g_mutate = false;
    // A copy, because the second run writes its own snapshot into g_firstState.
    const std::vector<double> first = g_firstState;
    // Guards the access to index 9 on the next line.
    ASSERT_EQ(first.size(), 20u);
    EXPECT_EQ(first[9], 0) << "D is up on the first frame";

    // The game's own state, the runner's and the engine's all start again: draw events run, D is
    // up though X, once mapped to D, is down, the pad is released, the frame counter starts at 0.
    const RunnerTestResult again = Run(options);
    ASSERT_EQ(again.exitStatus, 0) << again.Text();
    EXPECT_EQ(g_firstState, first);
    EXPECT_NE(again.FindText("GO", 1), nullptr) << "draw events are on";
}

TEST_F(TestEntryGame, AnInputScriptPressesKeysAndPadButtonsAtTheStartOfTheirFrames) {
    RunnerTestOptions options = Options(5);
    // The steps are listed out of frame order on purpose of the check: the release on frame 4
    // stands before the press on frame 2, and each still takes effect on its own frame.
    options.input = {RunnerTestInput::Key(4, 'D', false), RunnerTestInput::Key(2, 'D', true),
                     RunnerTestInput::Pad(3, kPadA, true), RunnerTestInput::Pad(5, kPadA, false)};
    const RunnerTestResult run = Run(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    // Skips the three lines noted before the first step: the start script, the intro's Create
    // event and the player's. The rest follows the input: D goes down on frame 2 and up on 4, the
    // pad button down on 3 and up on 5.
    EXPECT_EQ(std::vector<std::string>(g_events.begin() + 3, g_events.end()),
              (std::vector<std::string>{"f1 D 00 pad 0 hp 10", "f2 D 11 pad 0 hp 10", "f3 D 10 pad 1 hp 10",
                                        "f4 D 00 pad 1 hp 10", "f5 D 00 pad 0 hp 10"}));

    // A step the script cannot carry out stops the run before it starts, naming the step.
    for (const RunnerTestInput& bad : {RunnerTestInput::Key(1, 0, true), RunnerTestInput::Pad(1, kPadA, true, 4),
                                       RunnerTestInput::Pad(1, 0, true)}) {
        // The bad step comes second and steps are counted from 0, so the log names it as input
        // step 1. The valid step before it must not start the run either, which the empty log
        // confirms.
        options.input = {RunnerTestInput::Key(1, 'D', true), bad};
        const RunnerTestResult refused = Run(options);
        EXPECT_EQ(refused.exitStatus, 1);
        EXPECT_TRUE(refused.Logged("Runner_RunForTest: input step 1 (frame 1): ", true)) << refused.Text();
        EXPECT_TRUE(g_events.empty());
    }
}

TEST_F(TestEntryGame, AWatchReadsAndChangesTheGameBetweenFrames) {
    RunnerTestOptions options = Options(3);
    struct Seen {
        std::optional<double> level, x, hp, missing, none;
        std::optional<std::string> name;
        double score = -1, lives = -1;
        int enemies = -1, destroyed = -1, after = -1, unknown = -1, frame = -1;
        // The start values are the opposite of what is expected, red 0 and outside 1, so neither
        // check can pass unless the callback has filled them in.
        uint32_t red = 0, outside = 1;
        std::vector<uint32_t> row;
    } seen;
    // Runs once frame 1 has been stepped and drawn, so hp is set and the rectangle is there to be
    // read. The lambda writes to locals by reference, which is fine because the run ends before
    // they go out of scope.
    options.afterFrame[1] = [&](RunnerTestWatch& watch) {
        seen.frame = watch.Frame();
        seen.level = watch.Global("level");
        seen.missing = watch.Global("no_such_global");
        watch.SetGlobal("title", "Level three");
        seen.name = watch.GlobalText("title");
        seen.x = watch.Var("obj_player", "x");
        seen.hp = watch.Var("obj_player", "hp");
        seen.none = watch.Var("obj_nothing", "x");
        EXPECT_TRUE(watch.SetVar("obj_player", "hp", 7));
        EXPECT_FALSE(watch.SetVar("obj_nothing", "hp", 7)) << "no such object";
        seen.enemies = watch.Count("obj_enemy");
        // Returns how many instances went. Their Destroy events have run by the time it returns,
        // so the count read next is 0 and the score is already 20.
        seen.destroyed = watch.Destroy("obj_enemy");
        seen.after = watch.Count("obj_enemy");
        seen.unknown = watch.Count("obj_nothing");
        seen.score = watch.Score();
        watch.SetScore(seen.score + 1);
        watch.SetLives(9);
        seen.lives = watch.Lives();
        seen.red = watch.Pixel(5, 5);
        seen.outside = watch.Pixel(-5, 5);
        // Four pixels of row 5 from x 8 on: index 1 is x 9, still inside the rectangle, and index
        // 2 is x 10, the first column outside it.
        seen.row = watch.Pixels(8, 5, 4, 1);
    };
    const RunnerTestResult run = Run(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    EXPECT_EQ(seen.frame, 1);
    EXPECT_EQ(seen.level, 3.0) << "the start script's";
    EXPECT_EQ(seen.missing, std::nullopt);
    EXPECT_EQ(seen.name, "Level three");
    EXPECT_EQ(seen.x, 32.0);
    EXPECT_EQ(seen.hp, 10.0);
    EXPECT_EQ(seen.none, std::nullopt);
    EXPECT_EQ(seen.enemies, 2);
    EXPECT_EQ(seen.destroyed, 2);
    EXPECT_EQ(seen.after, 0);
    EXPECT_EQ(seen.unknown, 0);
    EXPECT_EQ(seen.score, 20) << "the enemies' Destroy events ran";
    EXPECT_EQ(seen.lives, 9);
    EXPECT_EQ(seen.red, 0xFF0000FFu);
    EXPECT_EQ(seen.outside, 0u);
    ASSERT_EQ(seen.row.size(), 4u);
    EXPECT_EQ(seen.row[1], 0xFF0000FFu) << "x 9 is the rectangle's last column";
    EXPECT_NE(seen.row[2], 0xFF0000FFu);
    // The game's code sees what the watch wrote.
    EXPECT_EQ(g_events.back(), "f3 D 00 pad 0 hp 7");
    EXPECT_EQ(std::count(g_events.begin(), g_events.end(), "enemy destroyed"), 2);
    EXPECT_EQ(BuiltinVars_Globals().score, 0) << "the run's end leaves no score behind";
}

TEST_F(TestEntryGame, TheTextTraceRecordsEveryDrawWithItsFrameFontPlaceAndColour) {
    RunnerTestOptions options = Options(2);
    options.traceText = true;
    options.beforeFirstRoom = [](RunnerTestWatch& watch) { watch.SetScore(40); };
    const RunnerTestResult run = Run(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    // Two texts on each of two frames.
    ASSERT_EQ(run.texts.size(), 4u);
    const RunnerTextDraw* score = run.FindText("SCORE 40", 2);
    ASSERT_NE(score, nullptr);
    EXPECT_EQ(score->frame, 2);
    EXPECT_EQ(score->font, -1);
    EXPECT_EQ(score->x, 40);
    EXPECT_EQ(score->y, 20);
    EXPECT_EQ(score->colour, 0x0000FFu) << "the draw colour";
    EXPECT_EQ(score->alpha, 1);
    // Without a frame argument the search returns the first match, here the one from frame 1.
    const RunnerTextDraw* go = run.FindText("GO");
    ASSERT_NE(go, nullptr);
    EXPECT_EQ(go->frame, 1);
    EXPECT_EQ(go->x, 50);
    EXPECT_EQ(go->y, 60);
    EXPECT_EQ(go->colour, 0x00FFFFu) << "the first corner's colour";
    // 0.25 has an exact float value, so comparing for equality holds.
    EXPECT_EQ(go->alpha, 0.25f);
    // The run had only two frames, so the same text is not found on a third.
    EXPECT_EQ(run.FindText("SCORE 40", 3), nullptr);
    EXPECT_EQ(run.FindText("SCORE"), nullptr) << "whole texts only";
}

}  // namespace

/*
 * Sets up and carries out level test runs: it hooks in the game's code table with test handlers
 * added, builds data files, and swaps built-ins, the window and the GPU device for recording ones.
 * RunInTestWindow wraps RunFromRoom, and each puts its start values into beforeFirstRoom ahead of
 * the caller's callback. The module and built-in hooks are plain function pointers, so their state
 * lives in statics shared by the whole process. Built-ins are replaced by name, so that has to
 * happen inside a callback of the run, once they are registered.
 */
#include "level_game_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "datafile/game_data_records.h"
#include "audio/audio_groups.h"
#include "core/runtime/script_string.h"
#include "background_records.h"
#include "content_gen.h"
#include "gfx/texture_groups.h"
#include "platform/gpu/recording_gpu.h"
#include "object_room_records.h"
#include "records.h"
#include "test_paths.h"

namespace level_test {

using namespace gamedata;

// ---- the module ----

namespace {
// Function-local static because Fill is called through a plain pointer and has no object to read
// the handlers from.
std::vector<TestHandler>& Extra() {
    static std::vector<TestHandler> extra;
    return extra;
}
// Owns the joined table. The descriptor holds only a pointer into it, so it has to outlive Fill.
std::vector<CodeTableEntry>& Table() {
    static std::vector<CodeTableEntry> table;
    return table;
}
int Fill(CompiledCodeDescriptor* descriptor) {
    Game_FillCompiledCode(descriptor);
    // The game's entries are copied first and keep their indices; with 10 of them, the first test
    // handler gets index 10.
    std::vector<CodeTableEntry> table(descriptor->codeTable, descriptor->codeTable + descriptor->codeCount);
    for (const TestHandler& handler : Extra()) {
        // A handler with a script pointer becomes a script entry; without one its event pointer is
        // used.
        table.push_back(handler.script != nullptr ? CodeTable_ScriptEntry(handler.name, handler.script, nullptr)
                                                  : CodeTable_EventEntry(handler.name, handler.event));
    }
    // Each call replaces the stored table, so the pointer and count are taken from it only after
    // this assignment.
    Table() = table;
    descriptor->codeTable = Table().data();
    descriptor->codeCount = static_cast<int32_t>(Table().size());
    return 0;
}
}  // namespace

// Only one of these can be in effect at a time: a second one replaces the first one's handlers,
// and destroying either clears the hook.
GameModuleForTest::GameModuleForTest(std::vector<TestHandler> extra) {
    Extra() = std::move(extra);
    CompiledCode_SetModule(&Fill);
}
GameModuleForTest::~GameModuleForTest() {
    CompiledCode_SetModule(nullptr);
    CodeTable_Reset();
    Extra().clear();
}
// Runs the same Fill as the runner's hook, so the names come out in table order with the test's
// handlers last.
CodeNameTable GameModuleForTest::CodeNames() const {
    CompiledCodeDescriptor descriptor;
    Fill(&descriptor);
    CodeNameTable code;
    for (int32_t i = 0; i < descriptor.codeCount; ++i) code.Add(descriptor.codeTable[i].name);
    return code;
}

// ---- recorders ----

Recorded& Rec() {
    static Recorded recorded;
    return recorded;
}

namespace {

// The font last given to the replaced draw_set_font, copied into each recorded text; -1 until one
// is set.
double g_font = -1;
BuiltinFn g_iniWriteReal = nullptr;

double Real(RValue* args, int i) { return RValue_GetReal(args[i]); }
void True(RValue& result, bool value) { RValue_FromReal(result, value ? 1 : 0); }

void DrawText(RValue&, CInstance*, CInstance*, int, RValue* args) {
    Rec().texts.push_back({Rec().frame, Real(args, 0), Real(args, 1), RValue_TextOrEmpty(args[2]), -1, 1, g_font});
}
void DrawTextColour(RValue&, CInstance*, CInstance*, int, RValue* args) {
    // Arguments 6 to 9 are the four corner colours and 10 is the alpha; only the first corner is
    // kept.
    Rec().texts.push_back({Rec().frame, Real(args, 0), Real(args, 1), RValue_TextOrEmpty(args[2]),
                           static_cast<int32_t>(Real(args, 6)), Real(args, 10), g_font});
}
void SetFont(RValue&, CInstance*, CInstance*, int, RValue* args) { g_font = Real(args, 0); }
void Nothing(RValue&, CInstance*, CInstance*, int, RValue*) {}
void KeyPressed(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    True(result, Rec().pressedKeys.count(static_cast<int>(Real(args, 0))) != 0);
}
void PadHeld(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    // Only pad 0 has buttons; a query for another device answers false whatever is held.
    True(result, Real(args, 0) == 0 && Rec().heldPadButtons.count(static_cast<int>(Real(args, 1))) != 0);
}
void Play(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    Rec().sounds.push_back("play " + std::to_string(static_cast<int>(Real(args, 0))));
    Rec().playing.insert(static_cast<int>(Real(args, 0)));
    // The loop flag is the third argument and is read only when passed; otherwise the play counts
    // as not looped.
    Rec().plays.push_back({static_cast<int>(Real(args, 0)), argc > 2 && Real(args, 2) > 0.5});
    // Every play answers this same handle, while `playing` is keyed by sound number. After playing
    // 14, a stop of 14 ends it, but a stop of 400001 is logged and leaves 14 playing.
    RValue_FromReal(result, 400001);
}
void Stop(RValue&, CInstance*, CInstance*, int, RValue* args) {
    Rec().sounds.push_back("stop " + std::to_string(static_cast<int>(Real(args, 0))));
    Rec().playing.erase(static_cast<int>(Real(args, 0)));
}
void StopAll(RValue&, CInstance*, CInstance*, int, RValue*) {
    Rec().sounds.push_back("stopall");
    Rec().playing.clear();
}
void IsPlaying(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    True(result, Rec().playing.count(static_cast<int>(Real(args, 0))) != 0);
}
void Gain(RValue&, CInstance*, CInstance*, int, RValue* args) {
    // The fade reaches its target over the given time: the tests' songs fall by 0.05 a call.
    const int sound = static_cast<int>(Real(args, 0));
    auto found = Rec().gains.find(sound);
    double gain = found == Rec().gains.end() ? 1.0 : found->second;
    // A sound without an entry starts from 1. With target 0 the first call gives 0.95 and the
    // second 0.90; the max stops the fall at the target. A target above the current gain is
    // reached in one call, and the time argument is not read.
    Rec().gains[sound] = std::max(Real(args, 1), gain - 0.05);
}
void GetGain(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    auto found = Rec().gains.find(static_cast<int>(Real(args, 0)));
    RValue_FromReal(result, found == Rec().gains.end() ? 1.0 : found->second);
}
void IniWriteReal(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    // The value is logged as a whole number, its fraction cut off: 0.75 is recorded as 0. The call
    // passed on below still gets the full value.
    Rec().iniWrites.push_back(std::string(RValue_TextOrEmpty(args[0])) + "/" + RValue_TextOrEmpty(args[1]) + "=" +
                              std::to_string(static_cast<int64_t>(Real(args, 2))));
    if (g_iniWriteReal != nullptr) g_iniWriteReal(result, self, other, argc, args);
}
void Message(RValue&, CInstance*, CInstance*, int, RValue* args) { Rec().messages.push_back(RValue_TextOrEmpty(args[0])); }
void Upload(RValue& result, CInstance*, CInstance*, int, RValue*) {
    ++Rec().uploads;
    RValue_FromReal(result, Rec().uploadResult);
}

// Answers whatever is registered under the name now, which may be a recorder installed earlier, so
// callers compare the result before keeping it. Null when the name is unknown.
BuiltinFn Original(const char* name) {
    int32_t id = -1;
    if (!Builtin_FindId(name, &id) || id < 0) return nullptr;
    BuiltinFunctionEntry* entry = nullptr;
    BuiltinFn function = nullptr;
    Builtin_GetInfo(id, &entry, &function, nullptr);
    return function;
}

}  // namespace

void Recorders_Install() {
    // The test's step handler counts the frame, so the count is carried over the reset; everything
    // else in the record starts empty.
    const int frame = Rec().frame;
    Rec() = Recorded();
    Rec().frame = frame;
    g_font = -1;
    // Keeps the saved function when the registry already holds the recorder: saving the recorder
    // as its own original would make it call itself without end. Any other function found there is
    // taken as the new original.
    if (g_iniWriteReal == nullptr || Original("ini_write_real") != &IniWriteReal) g_iniWriteReal = Original("ini_write_real");
    Function_Replace("draw_text_transformed", &DrawText);
    Function_Replace("draw_text_transformed_colour", &DrawTextColour);
    Function_Replace("draw_text_transformed_color", &DrawTextColour);
    Function_Replace("draw_set_font", &SetFont);
    Function_Replace("shader_set", &Nothing);
    Function_Replace("shader_reset", &Nothing);
    Function_Replace("window_set_fullscreen", &Nothing);
    Function_Replace("keyboard_check_pressed", &KeyPressed);
    Function_Replace("gamepad_button_check", &PadHeld);
    Function_Replace("audio_play_sound", &Play);
    Function_Replace("audio_stop_sound", &Stop);
    Function_Replace("audio_stop_all", &StopAll);
    Function_Replace("audio_is_playing", &IsPlaying);
    Function_Replace("audio_sound_gain", &Gain);
    Function_Replace("audio_sound_get_gain", &GetGain);
    Function_Replace("ini_write_real", &IniWriteReal);
    Function_Replace("show_debug_message", &Message);
    int32_t id = -1;
    // Registered only when the name is missing, since there is then nothing to replace; an entry
    // already there stays as it is.
    if (!Builtin_FindId("steam_upload_score_ext", &id)) Builtin_Register("steam_upload_score_ext", &Upload, 3, 0);
}

namespace {
BuiltinFn g_realPlay = nullptr;
void PlayAndRecord(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    // Noted before the call is passed on, so the list keeps the order in which the sounds were
    // asked for.
    PassThroughSounds().push_back(static_cast<int>(RValue_GetReal(args[0])));
    g_realPlay(result, self, other, argc, args);
}
}  // namespace

std::vector<int>& PassThroughSounds() {
    static std::vector<int> sounds;
    return sounds;
}

void InstallSoundRecorder() {
    const BuiltinFn function = Original("audio_play_sound");
    ASSERT_NE(function, nullptr);
    // On a repeated install the registry already holds PlayAndRecord; saving that would make it
    // call itself forever. Otherwise the function found is the one passed on to, even if it is
    // another recorder.
    if (function != &PlayAndRecord) g_realPlay = function;
    Function_Replace("audio_play_sound", &PlayAndRecord);
}

int TimesPlayed(int sound) {
    const auto& sounds = PassThroughSounds();
    return static_cast<int>(std::count(sounds.begin(), sounds.end(), sound));
}

std::string WriteLevelGame(const std::string& dir, const std::vector<ObjectSpec>& objects,
                           const std::vector<RoomSpec>& rooms, const CodeNameTable& code) {
    std::string error;
    // The extra error argument selects the builder's overload from level_game_data.h, so this is
    // no recursion. A failure is reported without stopping the test, and the caller gets the empty
    // path.
    const std::string path = level_test::WriteLevelGame(dir, objects, rooms, code, &error);
    EXPECT_FALSE(path.empty()) << error;
    return path;
}

std::string BuildContentData(const std::string& dir, const std::string& overlay, const std::string& firstRoom) {
    namespace fs = std::filesystem;
    const std::string data = (fs::path(dir) / "data.win").string();
    std::string command = (fs::path(QP_BINARY_DIR) / "bin" / "gamedata-build").string();
    if (!firstRoom.empty()) command += " --first-room " + firstRoom;
    if (!overlay.empty()) command += " --overlay " + overlay;
    command += " " + (fs::path(QP_SOURCE_DIR) / "content").string() + " " + data;
    const int status = std::system(command.c_str());
    // The exit code means something only after a normal exit, so a builder ended by a signal also
    // counts as failed.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << command << ": status " << status;
        return "";
    }
    return data;
}

const std::string& ContentData() {
    // Member order matters: `data` is built from `dir`, so `dir` has to be declared first. A
    // failed build is not tried again; later callers get the same empty path.
    static const struct Built {
        std::string dir = TempDir("content");
        std::string data = BuildContentData(dir);
        ~Built() { std::filesystem::remove_all(dir); }
    } built;
    return built.data;
}

std::string BuildContentDataWithRooms(const std::string& dir, const std::string& roomsJson) {
    namespace fs = std::filesystem;
    const fs::path spec = fs::path(dir) / "test_rooms.json";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // generator reads it.
    std::ofstream(spec) << roomsJson;
    const std::string overlay = (fs::path(dir) / "overlay").string();
    std::string error;
    if (!contentgen::GenerateContent(spec.string(), overlay, &error)) {
        ADD_FAILURE() << error;
        return "";
    }
    return BuildContentData(dir, overlay);
}

std::string TempDir(const std::string& name) {
    // The process id keeps apart the shards of this program and other checkouts' runs, which use the
    // same names at the same time: one removing the folder would take another's data file away.
    const std::string dir =
        (std::filesystem::temp_directory_path() / ("level-" + name + "-" + std::to_string(getpid()))).string();
    // Asking for the same name again in one process empties the earlier folder, so folders in use
    // together need different names.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

RecordedDisplay::RecordedDisplay() {
    window.focused = true;
    // The previous window and factory are kept for the destructor to put back, so nested displays
    // have to end in reverse order.
    m_previousWindow = Platform_SetWindow(&window);
    m_previousFactory = Gpu_SetDeviceFactory(Gpu_CreateRecordingDevice);
    Gpu_ResetRecording();
    // The texture load manager outlives a run and keeps the requests of an earlier game of this
    // process (whose textures are freed); start from a fresh one.
    TextureLoadManager_Destroy();
}

RecordedDisplay::~RecordedDisplay() {
    Gpu_SetDeviceFactory(m_previousFactory);
    Platform_SetWindow(m_previousWindow);
    Gpu_ResetRecording();
    TextureLoadManager_Destroy();
}

void RecordedDisplay::ForgetCalls() {
    Gpu_Recording().ClearCalls();
    window.log.clear();
}

// Call it once `frames` and the test's watches are final: a watch assigned later replaces the
// wrapper, and frames past the limit get none. The wrappers hold `this`, so the display has to
// outlive the run. A test's watch finds the logs already empty.
void RecordedDisplay::ForgetCallsEachFrame(RunnerTestOptions& options) {
    for (int f = 1; f <= options.frames; ++f) {
        std::function<void(RunnerTestWatch&)> watch = options.afterFrame[f];
        options.afterFrame[f] = [this, watch](RunnerTestWatch& w) {
            ForgetCalls();
            if (watch) watch(w);
        };
    }
}

RunnerTestResult RunFromRoom(RecordedDisplay& display, RunnerTestOptions options, const std::string& data,
                             const std::string& room) {
    // Declared first so that the module stays hooked until the run is over.
    GameModuleForTest module({});
    options.dataFile = data;
    options.firstRoom = room;
    // The old callback is moved into the capture before the new one is assigned, so the wrapper
    // calls the test's callback and not itself.
    options.beforeFirstRoom = [before = std::move(options.beforeFirstRoom)](RunnerTestWatch& w) {
        // Set by hand: the start pose is 100 steps in which the hero takes no input (no key ends it
        // early), and these tests time their inputs from the first step; playing it out would only
        // shift every frame by 100.
        w.SetGlobal("starting_game", 0);
        w.SetGlobal("starting_level", 0);
        if (before) before(w);
    };
    display.ForgetCallsEachFrame(options);
    RunnerTestResult run = Runner_RunForTest(options);
    EXPECT_EQ(run.exitStatus, 0) << run.Text();
    EXPECT_FALSE(run.Logged(std::string(92, '#'), true)) << run.Text();  // the error box's rule
    return run;
}

RunnerTestResult RunInTestWindow(RecordedDisplay& display, RunnerTestOptions options, const std::string& data,
                                 const std::string& room, double skill) {
    options.beforeFirstRoom = [skill, before = std::move(options.beforeFirstRoom)](RunnerTestWatch& w) {
        // This clears the record, so keys or answers set in Rec() before the run are lost; the
        // test's own callback, called last, is the place for them.
        Recorders_Install();
        // Set by hand: a test room is a fixture no door of the game leads to, so no play reaches it
        // through the menu (where the skill is chosen) or through a level's flow (which sets the
        // camera window); the tests fix both to the room's first screen.
        w.SetGlobal("x_camera_begin", 0);
        w.SetGlobal("x_camera_end", 640);
        w.SetGlobal("y_camera_begin", 0);
        w.SetGlobal("y_camera_end", 360);
        w.SetGlobal("player_skill", skill);
        if (before) before(w);
    };
    return RunFromRoom(display, std::move(options), data, room);
}

std::filesystem::path SaveArea() {
    // $XDG_DATA_HOME (a temporary folder in tests) and the game's name.
    const char* home = std::getenv("XDG_DATA_HOME");
    EXPECT_NE(home, nullptr) << "tests run with XDG_DATA_HOME set";
    // The expectation does not stop the test, so an unset variable falls back to the system's
    // temporary folder instead of building a path from null.
    return std::filesystem::path(home != nullptr ? home : std::filesystem::temp_directory_path().c_str()) / "vosk";
}

std::filesystem::path FreshSaveArea() {
    const std::filesystem::path area = SaveArea();
    // Removing a folder that does not exist is no error, so this also works on the first run.
    std::filesystem::remove_all(area);
    std::filesystem::create_directories(area);
    return area;
}

namespace {
bool g_musicHeld = false;
// Asked per group: only group 1 is held, and only while the flag is set.
bool HoldMusicLoad(int32_t group) { return group == 1 && g_musicHeld; }
}  // namespace

MusicLoadHold::MusicLoadHold() {
    // The flag is set before the hook goes in, so the hook's first answer already holds the group.
    g_musicHeld = true;
    AudioGroup_SetLoadHold(&HoldMusicLoad);
}
MusicLoadHold::~MusicLoadHold() {
    Release();
    AudioGroup_SetLoadHold(nullptr);
}
// Only the flag drops: the hook stays installed, answering false, until the destructor removes it.
// Releasing twice does no harm.
void MusicLoadHold::Release() { g_musicHeld = false; }

}  // namespace level_test

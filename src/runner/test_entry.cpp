#include "runner/test_entry.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "audio/audio_groups.h"
#include "audio/audio_system.h"
#include "audio/mixer_context.h"
#include "core/runtime/builtin_registry.h"
#include "core/runtime/compiled_code.h"
#include "core/base/console.h"
#include "core/runtime/gc.h"
#include "core/runtime/instance.h"
#include "platform/os/job_worker_pool.h"
#include "core/base/memory_manager.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_string.h"
#include "core/runtime/variable_names.h"
#include "core/runtime/variable_state.h"
#include "core/runtime/variables.h"
#include "draw/draw_variables.h"
#include "draw/surfaces.h"
#include "draw/text.h"
#include "files/load_save.h"
#include "gfx/gfx_services.h"
#include "gfx/gr_texture.h"
#include "gfx/texture_table.h"
#include "input/io_input.h"
#include "objects/instance_iterator.h"
#include "objects/instance_lifecycle.h"
#include "objects/instance_queries.h"
#include "objects/object_def.h"
#include "objects/room_transitions.h"
#include "objects/run_frame.h"
#include "platform/dump/crash_report.h"
#include "platform/os/os_clock.h"
#include "platform/pad/fake_pad.h"
#include "platform/window/platform_window.h"
#include "platform/window/sdl_keymap.h"
#include "platform/window/sdl_window.h"
#include "rooms/room.h"
#include "runner/command_line.h"
#include "runner/game_data.h"
#include "runner/runner_main.h"
#include "runner/runtime_calls.h"
#include "runner/window.h"

struct RunnerTestWatchAccess {
    static void SetFrame(RunnerTestWatch& watch, int frame) { watch.m_frame = frame; }
};

namespace {

std::mutex g_logLock;
std::vector<std::string>* g_log = nullptr;

// The job workers poll by sleeping on the run's fake clock: they stop, and the clock before them is
// back, however the run is left.
struct RunClockScope {
    ClockSource* previous;
    ~RunClockScope() {
        // The worker pool lives as long as the process in the game; a test's run ends with it.
        JobWorkerPool_Instance().Shutdown();
        Platform_SetClockSource(previous);
    }
};

void CaptureLine(const char* text) {
    std::lock_guard<std::mutex> lock(g_logLock);
    if (g_log != nullptr) g_log->emplace_back(text);
}

// What the run's hooks work with (one run at a time, on the main thread).
struct TestRun {
    const RunnerTestOptions* options = nullptr;
    RunnerTestResult* result = nullptr;
    std::vector<RunnerTestInput> input;  // by frame, the given order kept within a frame
    size_t nextInput = 0;
    FakePad* pad = nullptr;              // the pad the script's pad steps drive
    int frame = 0;                       // the frame running (0 before the first)
    RunnerTestWatch watch;
};
TestRun* g_run = nullptr;

// ---- values ----

std::optional<double> RealOf(const RValue& value) {
    switch (RValue_Kind(value)) {
        case VALUE_REAL:
        case VALUE_BOOL:
            return value.real;
        case VALUE_INT32:
            return static_cast<double>(value.i32);
        case VALUE_INT64:
            return static_cast<double>(value.i64);
        case VALUE_REF:
            return static_cast<double>(static_cast<int32_t>(value.bits & 0xFFFFFFFFu));
        default:
            return std::nullopt;
    }
}

std::optional<std::string> TextOf(const RValue& value) {
    if (RValue_Kind(value) != VALUE_STRING) return std::nullopt;
    return std::string(RValue_TextOrEmpty(value));
}

// A value made from a real or a text; released by its owner.
RValue MakeValue(double real) {
    RValue value;
    RValue_FromReal(value, real);
    return value;
}
RValue MakeValue(std::string_view text) {
    RValue value;
    RValue_FromText(value, std::string(text).c_str());
    return value;
}

// ---- globals: the compiled code's listed globals by their slot, the others by their variable id ----

int32_t ListedGlobalSlot(const std::string& name) {
    for (int32_t i = 0; i < Variable_ListedCount(); ++i) {
        const char* listed = Variable_ListedName(i);
        if (listed != nullptr && name == listed) return i;
    }
    return -1;
}

// The global's value (unset when the game has none); release it after.
RValue ReadGlobal(std::string_view name) {
    const std::string text(name);
    RValue out;
    RValue_InitUnset(out);
    const int32_t slot = ListedGlobalSlot(text);
    if (slot >= 0) {
        Globals_GetVariable(slot, ARRAY_INDEX_NONE, &out, false, false);
    } else if (const int32_t id = Variable_FindSlotId(text.c_str()); id >= 0) {
        Variable_GetFromObject(Global_Object(), id, ARRAY_INDEX_NONE, &out, false, false);
    }
    return out;
}

void WriteGlobal(std::string_view name, RValue value) {
    const std::string text(name);
    const int32_t slot = ListedGlobalSlot(text);
    if (slot >= 0) {
        Globals_SetVariable(slot, ARRAY_INDEX_NONE, &value);
    } else if (Global_Object() != nullptr) {
        Variable_SetOnObject(Global_Object(), Variable_SlotIdForName(text.c_str()), ARRAY_INDEX_NONE, &value);
    }
    RValue_Release(value);
}

// ---- instances ----

int32_t ObjectIndex(std::string_view object) {
    return Object_FindByName(std::string(object).c_str());
}

// The first alive instance of the object, as instance_find(object, 0) finds it.
CInstance* FirstInstance(std::string_view object) {
    const int32_t index = ObjectIndex(object);
    if (index < 0) return nullptr;
    InstanceIterator it;
    for (it.Begin(index, nullptr, nullptr, false); it.Current() != nullptr; it.Next()) {
        QPObjectBase* current = it.Current();
        if (current->objectKind != OBJECT_KIND_INSTANCE) continue;
        auto* instance = static_cast<CInstance*>(current);
        if (instance->IsAlive()) return instance;
    }
    return nullptr;
}

// An instance variable's id: a named variable's, else a built-in variable's (x, y, ...); -1 for
// neither unless create.
int32_t InstanceVariableId(std::string_view name, bool create) {
    const std::string text(name);
    if (create) return Variable_SlotIdForName(text.c_str());
    const int32_t id = Variable_FindSlotId(text.c_str());
    return id >= 0 ? id : BuiltinVar_FindByName(text.c_str());
}

RValue ReadVar(std::string_view object, std::string_view name) {
    RValue out;
    RValue_InitUnset(out);
    CInstance* instance = FirstInstance(object);
    const int32_t id = InstanceVariableId(name, false);
    if (instance != nullptr && id >= 0) Variable_GetFromObject(instance, id, ARRAY_INDEX_NONE, &out, false, false);
    return out;
}

bool WriteVar(std::string_view object, std::string_view name, RValue value) {
    CInstance* instance = FirstInstance(object);
    const bool done = instance != nullptr &&
                      Variable_SetOnObject(instance, InstanceVariableId(name, true), ARRAY_INDEX_NONE, &value);
    RValue_Release(value);
    return done;
}

// ---- built-in game variables ----

double ReadBuiltin(const char* name) {
    RValue out;
    RValue_InitUnset(out);
    BuiltinVar_Get(nullptr, BuiltinVar_FindByName(name), ARRAY_INDEX_NONE, &out);
    const double real = RealOf(out).value_or(0);
    RValue_Release(out);
    return real;
}

void WriteBuiltin(const char* name, double real) {
    RValue value = MakeValue(real);
    BuiltinVar_Set(nullptr, BuiltinVar_FindByName(name), ARRAY_INDEX_NONE, &value);
}

// ---- the picture ----

std::vector<uint32_t> ReadPicture(int x, int y, int width, int height) {
    if (width <= 0 || height <= 0) return {};
    std::vector<uint32_t> words(static_cast<size_t>(width) * static_cast<size_t>(height), 0u);
    const int32_t surface = ApplicationSurface_Id();
    if (GR_Surface_Exists(surface)) {
        if (GRTexture* texture = GR_Texture_GetGPUTexture(GR_Surface_GetTexture(surface))) {
            if (uint8_t* bytes = GRTexture::ReadPixels(texture, x, y, width, height)) {
                std::memcpy(words.data(), bytes, words.size() * 4);
                MemoryManager_Deallocate(bytes);
            }
        }
        return words;
    }
    std::vector<uint8_t> bytes;
    GpuFormat format = GpuFormat::Unknown;
    if (!GR_Screen_ReadPixels(x, y, width, height, bytes, format) || bytes.size() < words.size() * 4) return words;
    if (format != GpuFormat::R8G8B8A8_Unorm && format != GpuFormat::B8G8R8A8_Unorm) return words;
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    if (format == GpuFormat::B8G8R8A8_Unorm) {
        for (uint32_t& w : words) w = (w & 0xFF00FF00u) | ((w >> 16) & 0xFFu) | ((w & 0xFFu) << 16);
    }
    return words;
}

// ---- the run's hooks ----

// Every audio group with sounds is loaded, waiting for the load threads (real time: the clock is
// the fake one). Missing or malformed group files are logged by the load itself.
void LoadAudioGroups() {
    AudioState& audio = Audio_State();
    if (audio.noAudio) return;
    AudioGroupManager& groups = audio.groups;
    for (int32_t g = 1; g < groups.Count(); ++g) groups.Load(g);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        groups.Update();
        bool loading = false;
        for (int32_t g = 1; g < groups.Count(); ++g) loading = loading || groups.GetGroup(g)->state == kAudioGroupLoading;
        if (!loading) return;
        if (std::chrono::steady_clock::now() > deadline) {
            ErrorConsole().Output("Runner_RunForTest: the audio groups did not load within 60 seconds\n");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The game's start script, when its code has it: called with a script instance of no object as self
// and other (as camera and layer scripts are), kept by the collector while it runs.
void RunStartScript(const std::string& script) {
    if (script.empty()) return;
    const std::string entryName = "cvx_Script_" + script;
    for (int32_t i = 0; i < CodeTable_Count(); ++i) {
        const CodeTableEntry* entry = CodeTable_Entry(i);
        if (entry == nullptr || entry->name == nullptr || entryName != entry->name || entry->script == nullptr) continue;
        DebugConsole().Output("Runner_RunForTest: start script %s\n", script.c_str());
        auto* self = new CInstance(0.0f, 0.0f, 0, -1, false);
        GC_AddRoot(self);
        RValue result;
        RValue_InitUndefined(result);
        entry->script(self, self, result, 0, nullptr);
        RValue_Release(result);
        GC_RemoveRoot(self);
        // With the collector on it owns the instance now; without, nothing else holds it.
        if (!GC_IsEnabled()) delete self;
        return;
    }
}

int32_t FirstRoom(int32_t orderFirst) {
    const RunnerTestOptions& options = *g_run->options;
    int32_t room = orderFirst;
    if (!options.firstRoom.empty()) {
        room = Room_FindByName(options.firstRoom.c_str());
        if (room < 0) {
            ErrorConsole().Output("Runner_RunForTest: the game has no room \"%s\"\n", options.firstRoom.c_str());
            Runner_State().exitCode = 1;
            return kRoomRequestEnd;
        }
        DebugConsole().Output("Runner_RunForTest: first room %s (%d)\n", options.firstRoom.c_str(), room);
        LoadAudioGroups();
    }
    return room;
}

// The first room is current and its placed instances are made; their events have not run.
void EnteringFirstRoom() {
    const RunnerTestOptions& options = *g_run->options;
    if (!options.firstRoom.empty()) RunStartScript(options.startScript);
    if (options.beforeFirstRoom) {
        RunnerTestWatchAccess::SetFrame(g_run->watch, 0);
        options.beforeFirstRoom(g_run->watch);
    }
}

std::function<bool()> g_stopWhen;

void BeforeFrame(int frame) {
    TestRun& run = *g_run;
    run.frame = frame;
    if (g_stopWhen && g_stopWhen()) Runner_State().frameLimit = frame;
    bool posted = false;
    // The input layer's first latch takes the input state as it stands and drops what the window
    // reported before it. Keys the script presses on frame 1 would be lost there: the first latch
    // is made before they are reported, so frame 1's latch hands them to the game as any later
    // frame's does.
    if (frame == 1 && run.nextInput < run.input.size() && run.input[run.nextInput].frame <= 1) IO_LatchState();
    for (; run.nextInput < run.input.size() && run.input[run.nextInput].frame <= frame; ++run.nextInput) {
        const RunnerTestInput& step = run.input[run.nextInput];
        if (step.padSlot >= 0) {
            uint16_t& buttons = run.pad->slots[step.padSlot].state.buttons;
            buttons = step.down ? uint16_t(buttons | step.padButtons) : uint16_t(buttons & ~step.padButtons);
        } else {
            Platform_Window().PostKeyEvent(step.key, step.down);
            posted = true;
        }
    }
    // The keys reach the input layer as a window's events do between frames.
    if (posted) Win32_ProcessMessages();
}

void AfterFrame(int framesRun) {
    TestRun& run = *g_run;
    const auto watch = run.options->afterFrame.find(framesRun);
    if (watch == run.options->afterFrame.end() || !watch->second) return;
    RunnerTestWatchAccess::SetFrame(run.watch, framesRun);
    watch->second(run.watch);
}

void TraceText(const TextDrawRecord& record) {
    RunnerTextDraw draw;
    draw.frame = g_run->frame;
    draw.font = record.font;
    draw.x = record.x;
    draw.y = record.y;
    draw.colour = record.colour;
    draw.alpha = record.alpha;
    draw.text = record.text;
    g_run->result->texts.push_back(std::move(draw));
}

// The input script checked before the run: an error names the step; empty when it is good.
std::string CheckInput(const std::vector<RunnerTestInput>& input) {
    for (size_t i = 0; i < input.size(); ++i) {
        const RunnerTestInput& step = input[i];
        const std::string which = "Runner_RunForTest: input step " + std::to_string(i) + " (frame " +
                                  std::to_string(step.frame) + "): ";
        if (step.padSlot >= 0) {
            if (step.padSlot > 3) return which + "pad slot " + std::to_string(step.padSlot) + " is not 0 to 3\n";
            if (step.padButtons == 0) return which + "names no pad button\n";
        } else if (Keymap_ScancodeForVirtualKey(step.key) == SDL_SCANCODE_UNKNOWN) {
            return which + "key " + std::to_string(step.key) + " is no key of the keyboard\n";
        }
    }
    return {};
}

}  // namespace

// ---- the watch ----

std::optional<double> RunnerTestWatch::Global(std::string_view name) const {
    RValue value = ReadGlobal(name);
    const std::optional<double> real = RealOf(value);
    RValue_Release(value);
    return real;
}

std::optional<std::string> RunnerTestWatch::GlobalText(std::string_view name) const {
    RValue value = ReadGlobal(name);
    std::optional<std::string> text = TextOf(value);
    RValue_Release(value);
    return text;
}

void RunnerTestWatch::SetGlobal(std::string_view name, double value) { WriteGlobal(name, MakeValue(value)); }
void RunnerTestWatch::SetGlobal(std::string_view name, std::string_view text) { WriteGlobal(name, MakeValue(text)); }

double RunnerTestWatch::Score() const { return ReadBuiltin("score"); }
void RunnerTestWatch::SetScore(double value) { WriteBuiltin("score", value); }
double RunnerTestWatch::Lives() const { return ReadBuiltin("lives"); }
void RunnerTestWatch::SetLives(double value) { WriteBuiltin("lives", value); }

std::optional<double> RunnerTestWatch::Var(std::string_view object, std::string_view name) const {
    RValue value = ReadVar(object, name);
    const std::optional<double> real = RealOf(value);
    RValue_Release(value);
    return real;
}

std::optional<std::string> RunnerTestWatch::VarText(std::string_view object, std::string_view name) const {
    RValue value = ReadVar(object, name);
    std::optional<std::string> text = TextOf(value);
    RValue_Release(value);
    return text;
}

bool RunnerTestWatch::SetVar(std::string_view object, std::string_view name, double value) {
    return WriteVar(object, name, MakeValue(value));
}
bool RunnerTestWatch::SetVar(std::string_view object, std::string_view name, std::string_view text) {
    return WriteVar(object, name, MakeValue(text));
}

int RunnerTestWatch::Count(std::string_view object) const {
    const int32_t index = ObjectIndex(object);
    return index < 0 ? 0 : Instance_Count(index);
}

int RunnerTestWatch::Destroy(std::string_view object) {
    const int32_t index = ObjectIndex(object);
    if (index < 0) return 0;
    const int before = Instance_Count(index);
    Instance_DestroyTargets(nullptr, nullptr, index, true, false);
    return before - Instance_Count(index);
}

uint32_t RunnerTestWatch::Pixel(int x, int y) const {
    const std::vector<uint32_t> pixels = ReadPicture(x, y, 1, 1);
    return pixels.empty() ? 0u : pixels[0];
}

std::vector<uint32_t> RunnerTestWatch::Pixels(int x, int y, int width, int height) const {
    return ReadPicture(x, y, width, height);
}

// ---- the result ----

bool RunnerTestResult::Logged(std::string_view text, bool partial) const {
    for (const std::string& line : log) {
        if (partial ? line.find(text) != std::string::npos : line == text) return true;
    }
    return false;
}

int RunnerTestResult::IndexOf(std::string_view text, int from) const {
    for (size_t i = from < 0 ? 0 : static_cast<size_t>(from); i < log.size(); ++i) {
        if (log[i] == text) return static_cast<int>(i);
    }
    return -1;
}

std::string RunnerTestResult::Text() const {
    std::string text;
    for (const std::string& line : log) text += line;
    return text;
}

const RunnerTextDraw* RunnerTestResult::FindText(std::string_view text, int frame) const {
    for (const RunnerTextDraw& draw : texts) {
        if (draw.text == text && (frame < 0 || draw.frame == frame)) return &draw;
    }
    return nullptr;
}

// ---- the run ----

RunnerTestResult Runner_RunForTest(const RunnerTestOptions& options) {
    RunnerTestResult result;
    const std::string inputError = CheckInput(options.input);
    if (!inputError.empty()) {
        result.exitStatus = 1;
        result.log.push_back(inputError);
        return result;
    }
    std::vector<const char*> argv{"vosk"};
    if (!options.dataFile.empty()) {
        argv.push_back("-game");
        argv.push_back(options.dataFile.c_str());
    }
    for (const std::string& argument : options.arguments) argv.push_back(argument.c_str());
    const std::string commandLine = CommandLine_FromArgv(static_cast<int>(argv.size()), argv.data());

    TestRun run;
    run.options = &options;
    run.result = &result;
    run.input = options.input;
    std::stable_sort(run.input.begin(), run.input.end(),
                     [](const RunnerTestInput& a, const RunnerTestInput& b) { return a.frame < b.frame; });
    // Pad steps drive the test's own fake pad when it installed one, else one of the run's.
    FakePad ownPad;
    PadBackend* previousPad = nullptr;
    bool padInstalled = false;
    for (const RunnerTestInput& step : run.input) {
        if (step.padSlot < 0) continue;
        if (run.pad == nullptr) {
            run.pad = dynamic_cast<FakePad*>(&Platform_Pad());
            if (run.pad == nullptr) {
                previousPad = Platform_SetPad(&ownPad);
                padInstalled = true;
                run.pad = &ownPad;
            }
        }
        run.pad->slots[step.padSlot].connected = true;
    }
    g_run = &run;

    // Game time moves only with the main thread's sleeps: idle job workers poll by sleeping.
    FakeClock clock(options.clockStartMicros, true);
    const RunClockScope clockScope{Platform_SetClockSource(&clock)};
    {
        std::lock_guard<std::mutex> lock(g_logLock);
        g_log = &result.log;
    }
    Console_SetCapture(CaptureLine);
    Console_EnableDebugConsole(true);
    // Each run starts as a fresh process would: no game name, no save area, no data file state.
    Runner_ResetSettings();
    LoadSave_ResetRoots();
    LoadSave_SetGameFile("");
    GameData_State() = GameDataState{};
    Error_ResetState();
    Error_SetCodeLoaded(false);
    Window_Shutdown();
    Mixer_ResetForTest();  // the mixer context is made once per process
    // Audio groups the game loads turn loaded at the same frame in every run.
    AudioGroup_SetLoadInline(true);

    RunnerState& state = Runner_State();
    state = RunnerState{};
    state.testEntry = true;
    state.testSplash = options.splash;
    state.beforeFrame = BeforeFrame;
    state.afterFrame = AfterFrame;
    const bool pacing = Run_FramePacingEnabled();
    Run_FramePacingEnabled() = options.pacing;
    state.frameLimit = options.frames;
    g_stopWhen = options.stopWhen;
    Run_SetFirstRoomHook(FirstRoom, EnteringFirstRoom);
    // The frame loop's own state outlives a game in the process: back to a fresh process's.
    Run_SetFrameCounter(0);
    Run_ResetDrawCount();
    Run_DrawEventsEnabled() = true;
    Run_ResizeEventPending() = false;
    Run_SetFrameOverride(nullptr, nullptr);
    // The game is played: its headless window has the input focus (pads are read, nothing freezes).
    Sdl_SetOffscreenFocus(true);
    if (options.traceText) GR_Text_SetDrawHook(TraceText);

    // An unhandled script error ends the run as it ends the game's process: the runner shuts the
    // pass down and answers the error's exit status.
    result.exitStatus = Runner_RunProcess(commandLine);
    result.framesRun = state.framesRun;

    // A run with -minidump or -headless installed the fault handlers: the test program's own come back.
    CrashReport_Uninstall();
    GR_Text_SetDrawHook(nullptr);
    Run_SetFirstRoomHook(nullptr, nullptr);
    Sdl_SetOffscreenFocus(false);
    Run_FramePacingEnabled() = pacing;
    AudioGroup_SetLoadInline(false);
    Run_GameRunning() = false;
    Error_ResetState();
    state = RunnerState{};
    Runner_ResetSettings();
    LoadSave_ResetRoots();
    Console_EnableDebugConsole(false);
    Console_SetCapture(nullptr);
    {
        std::lock_guard<std::mutex> lock(g_logLock);
        g_log = nullptr;
    }
    if (padInstalled) Platform_SetPad(previousPad);
    g_stopWhen = nullptr;
    g_run = nullptr;
    return result;
}

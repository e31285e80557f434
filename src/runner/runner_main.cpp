#include "runner/runner_main.h"

#include "runner/debugger.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "audio/audio_entry.h"
#include "collections/collections_entry.h"
#include "collections/type_builtins.h"
#include "core/runtime/builtin_registry.h"
#include "core/base/console.h"
#include "core/base/crc32.h"
#include "platform/os/job_worker_pool.h"
#include "core/base/memory_manager.h"
#include "core/runtime/object_base.h"
#include "core/runtime/object_container.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_ref.h"
#include "physics/physics_entry.h"
#include "physics/physics_world.h"
#include "runner/variable_builtin.h"
#include "core/runtime/variable_state.h"
#include "draw/draw_entry.h"
#include "files/async_request.h"
#include "files/files_entry.h"
#include "files/load_save.h"
#include "gfx/graphics_entry.h"
#include "gfx/vertex_buffers.h"
#include "rooms/effect_layers.h"
#include "input/gestures.h"
#include "input/input_entry.h"
#include "input/input_host.h"
#include "net/http_request.h"
#include "net/net_entry.h"
#include "rollback/rollback_game.h"
#include "net/socket_table.h"
#include "objects/event_dispatch.h"
#include "objects/instance_id_map.h"
#include "objects/instance_services.h"
#include "core/runtime/instance_targets.h"
#include "objects/input_events.h"
#include "objects/object_def.h"
#include "objects/objects_entry.h"
#include "objects/run_frame.h"
#include "platform/os/os_clock.h"
#include "platform/os/os_process.h"
#include "platform/window/platform_window.h"
#include "draw/draw_services.h"
#include "draw/surface_builtins.h"
#include "draw/surface_targets.h"
#include "gfx/display_device.h"
#include "gfx/gfx_services.h"
#include "rooms/cameras.h"
#include "rooms/room.h"
#include "rooms/room_draw.h"
#include "rooms/room_variables.h"
#include "rooms/rooms_entry.h"
#include "rooms/view_setup.h"
#include "runner/code_load.h"
#include "runner/command_line.h"
#include "runner/debug_overlay.h"
#include "runner/dialogs.h"
#include "runner/engine_services.h"
#include "runner/extension_services.h"
#include "runner/game_data.h"
#include "runner/game_options.h"
#include "runner/options_ini.h"
#include "runner/runner_services.h"
#include "runner/runtime_calls.h"
#include "runner/system_services.h"
#include "system/system_entry.h"
#include "runner/window.h"
#include "sequences/sequences_entry.h"
#include "sprites/sprite_draw.h"
#include "sprites/sprites_entry.h"

namespace {

RunnerState g_runner;

// The splash image: the file's bytes and the texture made from them, kept until Win32_ShowSplash(-1).
struct SplashState {
    uint8_t* file = nullptr;
    size_t size = 0;
    int texture = -1;
    bool decoded = false;
    int calls = 0;
};
SplashState g_splash;

// The smallest and largest timer periods in milliseconds: the monotonic clock serves any period.
constexpr int kTimerPeriodMin = 1;
constexpr int kTimerPeriodMax = 1000000;

std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Opens one directory level below dirfd without following a link; with create, makes it first
// when it is missing. -1 when it is not a real directory.
int OpenDirectoryLevel(int dirfd, const std::string& name, bool create) {
    if (create) mkdirat(dirfd, name.c_str(), 0777);  // an existing directory is fine
    return openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Moves one file whose name holds '@' into the directories the name describes.
bool MoveAtFile(int dirfd, const std::string& name) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = name.find('@', start);
        parts.push_back(name.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    // Every step must be a plain name: an empty step would make the name absolute, and "." or ".."
    // would move the file out of the game's directory.
    for (const std::string& part : parts) {
        if (part.empty() || part == "." || part == "..") return false;
    }
    int level = dup(dirfd);
    if (level < 0) return false;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
        const int next = OpenDirectoryLevel(level, parts[i], true);
        close(level);
        if (next < 0) return false;
        level = next;
    }
    // The target must not exist yet: link the file in its new place (fails on an existing name),
    // then remove the old name.
    bool moved = false;
    if (linkat(dirfd, name.c_str(), level, parts.back().c_str(), 0) == 0) {
        moved = unlinkat(dirfd, name.c_str(), 0) == 0;
    }
    close(level);
    return moved;
}

// How an unhandled script error leaves the pass: the error path's exit function throws this from
// the frame that raised the error, up to the relaunch loop, which shuts the pass down as a normal
// run does and ends the process with the code. Ending the process where the error was raised would
// leave the graphics to the static destructors, which run after the window and its GL context are
// gone.
struct UnhandledErrorExit {
    int code;
};
[[noreturn]] void LeaveRunOnError(int code) {
    throw UnhandledErrorExit{code};
}

// The shutdown of a pass that an unhandled error ended: no Game End events, no relaunch.
void EndPassAfterError(int code) {
    g_runner.exitCode = code;
    g_runner.running = false;
    g_runner.relaunch = false;
    Runner_Settings().exitTarget.clear();
    // The error may have cut a draw short with surfaces set as targets: a bound surface refuses to
    // be freed, so drawing goes back to the frame target first.
    GR_Surface_ResetStack();
    if (Display_State().device) GR_D3D_SetFrameTargetAsRenderTarget();
    try {
        Runner_Finish();
        Runner_FreeAll();
        Runner_ResetGlobals();
    } catch (const UnhandledErrorExit&) {
        // A further error while freeing (a Clean Up event, a finaliser): the first one's code stands.
        ErrorConsole().Output("A further error ended the shutdown after the unhandled error\n");
    } catch (const QPCVXException&) {
        ErrorConsole().Output("A further error ended the shutdown after the unhandled error\n");
    }
}

// The frame loop of one pass. The test entry limits it to a number of frames.
void RunFrameLoop() {
    while (g_runner.running) {
        if (g_runner.frameLimit >= 0 && g_runner.framesRun >= g_runner.frameLimit) {
            g_runner.running = false;
            break;
        }
        if (g_runner.beforeFrame != nullptr) g_runner.beforeFrame(g_runner.framesRun + 1);
        IO_SaveTouchContacts();
        Run_MainLoop();
        ++g_runner.framesRun;
        if (g_runner.afterFrame != nullptr) g_runner.afterFrame(g_runner.framesRun);
        Win32_ProcessMessages();
        if (Window_QuitPosted()) {
            g_runner.running = false;
            g_runner.quitReceived = true;
        }
        // A termination signal ends the game whatever its own quit handling does.
        if (const int signal = Platform_TerminationSignal(); signal != 0 && g_runner.running) {
            OutputConsole().Output("Signal %d received: ending the game\n", signal);
            g_runner.running = false;
            g_runner.quitReceived = true;
            Runner_Settings().exitTarget.clear();
        }
    }
}

// The shared method prototype keeps its properties under the variable ids of the game that made
// them; the next game's load numbers names afresh, so the prototype goes with the game that ends.
void FreeMethodPrototype() {
    if (QPObjectBase* prototype = Method_Prototype()) {
        RValue* toString = QPObjectBase::FindSlotByName(prototype, "toString");
        if (toString != nullptr && RValue_Kind(*toString) == VALUE_OBJECT)
            QPObjectBase::FreeNow(toString->object, false);
        Method_ResetPrototype();
        QPObjectBase::FreeNow(prototype, false);
    }
}

// Shows the splash five times (start-up step "Splash!").
void ShowSplashFrames() {
    const bool linear = GR_D3D_GetTextureFilter();
    GR_D3D_SetTextureFilterAll(true);
    for (int i = 0; i < 5; ++i) {
        GR_D3D_BeginFrame();
        GR_Clear(0xFF000000u);
        Win32_ShowSplash(i);
        GR_D3D_EndFrame(true);
        Win32_ProcessMessages();
        VertexBatch_Flush();
    }
    GR_D3D_SetTextureFilterAll(linear);
    Win32_ShowSplash(-1);
}

}  // namespace

RunnerState& Runner_State() {
    return g_runner;
}

void Runner_RequestExit(int code) {
    g_runner.exitCode = code;
    g_runner.endRequested = true;
}

void Runner_SetRunning(bool running) {
    g_runner.running = running;
}

bool Runner_IsRunning() {
    return g_runner.running;
}

const std::string& Win32_GetExecutablePath() {
    if (g_runner.executablePath.empty()) {
        char buffer[4096];
        const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
        if (length > 0) g_runner.executablePath.assign(buffer, static_cast<size_t>(length));
    }
    return g_runner.executablePath;
}

int Runner_MoveAtFiles(const std::string& directory) {
    if (directory.empty()) return 0;
    const int dirfd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirfd < 0) return 0;
    std::vector<std::string> names;
    if (DIR* dir = fdopendir(dup(dirfd))) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            // Hidden files stay where they are, as do names too long for the move's buffer.
            if (name.empty() || name[0] == '.' || name.size() >= kMoveNameMax) continue;
            if (name.find('@') == std::string::npos) continue;
            names.push_back(name);
        }
        closedir(dir);
    }
    int moved = 0;
    for (const std::string& name : names) {
        struct stat info;
        // Only plain, writable files; a link is never followed (nor moved).
        if (fstatat(dirfd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(info.st_mode) || (info.st_mode & S_IWUSR) == 0) continue;
        if (MoveAtFile(dirfd, name)) ++moved;
    }
    close(dirfd);
    return moved;
}

void Win32_SetSchedulerResolution(int period) {
    SchedulerResolution& s = g_runner.scheduler;
    if (s.set) {
        ErrorConsole().Output("Unsetting previous scheduler resolution of %d\n", s.period);
        s.set = false;
        Platform_SetSleepMargin(s.savedSleepMargin);
    }
    if (period <= 0) return;
    if (period < kTimerPeriodMin) period = kTimerPeriodMin;
    if (period > kTimerPeriodMax) period = kTimerPeriodMax;
    s.period = period;
    s.set = true;
    ErrorConsole().Output("Setting scheduler resolution to %d\n", period);
    s.savedSleepMargin = Platform_GetSleepMargin();
    if (Platform_GetSleepMargin() > period) Platform_SetSleepMargin(period);
}

int Win32_GetSchedulerResolution() {
    return g_runner.scheduler.set ? g_runner.scheduler.period : -1;
}

void Win32_PostQuit() {
    Window_PostQuit();
}

int Win32_MessageBox(const char* text) {
    // Every message also reaches the log, so runs without dialogs still show it.
    ErrorConsole().Output("%s\n", text);
    if (!Dialog_Available()) return 1;
    return Dialog_MessageBox(Window_GetCaption().c_str(), text);
}

void Runner_SetReleaseMode(bool release) {
    g_runner.releaseMode = release;
    DataStructures_SetReleaseMode(release);
    Buffer_SetReleaseMode(release);
    VertexBuffer_SelectWriters(release);
}

bool Win32_SplashAvailable() {
    return File_Exists("splash.png");
}

SplashRect Splash_Layout(int cw, int ch, int iw, int ih) {
    SplashRect r{0.0f, 0.0f, static_cast<float>(cw), static_cast<float>(ch)};
    if (cw <= 0 || ch <= 0 || iw <= 0 || ih <= 0) return r;
    const double client = static_cast<double>(cw) / ch;
    const double picture = static_cast<double>(iw) / ih;
    if (client > picture) {
        const double b = (1.0 - picture / client) / 2.0;
        r.x0 = static_cast<float>(cw * b);
        r.x1 = static_cast<float>(cw * (1.0 - b));
    } else if (client < picture) {
        const double c = (1.0 - client / picture) / 2.0;
        r.y0 = static_cast<float>(ch * c);
        r.y1 = static_cast<float>(ch * (1.0 - c));
    }
    return r;
}

void Win32_ShowSplash(int index) {
    if (index < 0) {
        if (g_splash.file != nullptr) MemoryManager_Deallocate(g_splash.file);
        if (g_splash.texture >= 0) GR_Texture_Free(g_splash.texture);
        g_splash = SplashState{};
        return;
    }
    if (!File_Exists("splash.png")) return;
    if (g_splash.file == nullptr) g_splash.file = LoadSave_ReadBundleFile("splash.png", &g_splash.size);
    if (g_splash.file == nullptr) return;
    if (!g_splash.decoded) {
        g_splash.texture =
            GR_Texture_CreateFromImage(g_splash.file, static_cast<uint32_t>(g_splash.size), false);
        g_splash.decoded = true;
    }
    int iw = 0;
    int ih = 0;
    if (g_splash.texture >= 0 && GR_Texture_GetSize(g_splash.texture, &iw, &ih)) {
        const int cw = Window_GetClientWidth();
        const int ch = Window_GetClientHeight();
        const SplashRect r = Splash_Layout(cw, ch, iw, ih);
        GR_DrawSplashQuad(g_splash.texture, r.x0, r.y0, r.x1, r.y1, cw, ch);
    }
    if (g_splash.calls++ > 0) Platform_SleepMicros(500000, false);
}

bool Runner_InitSubsystems() {
    EngineServices_Install();
    Runtime_InstallStructErrorCallback();
    // is_instanceof compares an instance's object name, which lives above the maths built-ins.
    TypeBuiltins_SetObjectNameLookup(&InstanceTargets_ObjectName);
    Runner_InstallExtensionServices();
    // Event dispatch, the game speed, instances and rooms for the system built-ins.
    Runner_InstallSystemServices();
    EmbeddedImages_SetTable();
    Platform_TimerInit();
    Crc32_InitTable();
    MemoryManager_Init();
    Runtime_InstallHooks();
    TempDirectory_Init();
    Draw_InitCircleTable();
    Window_InitViews();
    Particle_Init();
    Runner_InitGlobals();
    Audio_InitPlatform();
    Audio_SetNoAudio(Runner_Settings().noAudio);
    Audio_SetDebugFlagWord(&Runner_Settings().debugOverlayFlags);
    Network_SetDebug(Runner_Settings().networkDebug);
    Runtime_BuiltinVarsInit();
    // The room variables read the running room, and the window follows it.
    RoomVariables_Set(&Room_RunningVariables());
    Room_SetCurrentHook(Window_FollowRoom);
    // Input: the run's switches, the window's room conversions and the gesture events' instances.
    {
        const RunnerSettings& settings = Runner_Settings();
        InputOptions input;
        input.recordFile = settings.recordFile;
        input.record = settings.record;
        input.playback = settings.playback;
        input.noDirectInput = settings.noDirectInput;
        Input_SetOptions(input);
        InputWindowHost window;
        window.windowToRoom = Window_ToRoomPosition;
        window.viewUnderPoint = View_FindUnderPoint;
        window.viewToRoom = View_WindowToRoom;
        Input_SetWindowHost(window);
        Gesture_SetEventHost(InputEvents_GestureHost());
        InputEvents_Reset();
    }
    Path_InitList();
    HighScore_Clear();
    Layer_ClearPendingDepthLists();
    Camera_RegisterFunctions();
    // The tiled sprite built-ins cover the current room.
    const auto roomSize = [](int* width, int* height) {
        const CRoom* room = Room_Current();
        if (room == nullptr) return false;
        *width = room->width;
        *height = room->height;
        return true;
    };
    SpriteDraw_SetRoomSizeSource(roomSize);
    Surface_SetRoomSizeSource(roomSize);
    // The screen saves read the window's client area and where the application surface shows in it.
    ScreenSaveWindow screenWindow;
    screenWindow.appSurfaceRect = [](int* left, int* top, int* right, int* bottom) {
        const WindowRect rect = Window_GetApplicationSurfaceRect();
        *left = rect.x1, *top = rect.y1, *right = rect.x2, *bottom = rect.y2;
    };
    screenWindow.clientSize = [](int* width, int* height) {
        *width = Window_GetClientWidth();
        *height = Window_GetClientHeight();
    };
    Surface_SetScreenWindow(screenWindow);
    // The room draw pass walks rooms, so the rooms install it into the frame's draw stage; it clears
    // to the window's colour.
    RoomDrawWindow drawWindow;
    drawWindow.colour = [] { return Window_GetColour() | 0xFF000000u; };  // the window is opaque
    drawWindow.mouse = [](int* x, int* y) {
        *x = Window_GetMouseX();
        *y = Window_GetMouseY();
    };
    drawWindow.frameCounter = Run_FrameCounter;
    RoomDraw_SetWindow(drawWindow);
    // The views' placements and cameras feed the window's mouse conversions.
    ViewPlacementHooks placements;
    placements.set = [](int32_t slot, const ViewPlacement& p) {
        WindowViews_Set(slot, p.portX, p.portY, p.portWidth, p.portHeight, p.viewX, p.viewY, p.viewWidth, p.viewHeight,
                        p.angle, p.surfaceId, p.cameraId);
    };
    placements.clear = [](int32_t slot) { WindowViews_Clear(slot); };
    View_SetPlacementHooks(placements);
    Window_SetCameraLookup(Camera_GetMatrices);
    DrawRoom_SetPass(Room_DrawPass);
    RoomDraw_InstallDrawHooks();
    AppSurfaceWindowHooks appSurfaceWindow;
    appSurfaceWindow.enabled = Window_SetAppSurfaceEnabled;
    appSurfaceWindow.autoDraw = Window_SetAppSurfaceAutoDraw;
    AppSurface_SetWindowHooks(appSurfaceWindow);
    Win32_ProcessMessages();
    return true;
}

bool InitGraphics() {
    const GameDataHeader& header = GameData_State().header;
    DebugConsole().Output("GR_D3D_Init()\n");
    // The display reports a device it could not make and carries on without one; the game cannot.
    if (!GR_D3D_Init(Platform_Window().NativeHandle(), static_cast<int>(header.windowWidth),
                     static_cast<int>(header.windowHeight), header.infoFlags) ||
        !Display_State().device) {
        return false;
    }
    DebugConsole().Output("Background_InitTextures()\n");
    Background_InitTextures();
    DebugConsole().Output("Sprite_InitTextures()\n");
    Sprite_InitTextures();
    return true;
}

bool LoadGameData() {
    DebugConsole().Output("LoadGameData()\n");
    GameDataState& state = GameData_State();
    return GameData_ProcessChunks(state.image, state.size);
}

void Runner_StartUp() {
    tagIConsole& debug = DebugConsole();
    debug.Output("Create Error Form\n");
    ErrorForm_Create();
    g_runner.errorFormCreated = true;

    JobWorkerPool_Instance().Create();
    JobWorkerPool_Instance().StartThreads();
    TextureLoadManager_Create();

    debug.Output(
        "\n***************************************\n*     Tamber Games Runner v%d.%d(%d)[r%d]    *\n"
        "***************************************\t \n",
        2023, 2, 1, 90);

    if (!RunnerLoadGame()) return;
    g_runner.startTime = static_cast<int64_t>(std::time(nullptr));

    GameDataState& state = GameData_State();
    debug.Output("Get Resolution\n");
    if (!Code_Load(state.image, state.size)) {
        // The image is not a data file this runner can read: nothing further can start.
        ErrorConsole().Output("Failed to load the game\n");
        Runner_RequestExit(1);
        return;
    }
    if (g_runner.endRequested) return;
    // -debug and the "Debug" option of "options.ini" (read with the game) report the physics
    // library's failed checks as script errors.
    if (Runner_Settings().physicsAssertHandler) {
        Physics_SetAssertHandler();
    } else {
        Physics_ClearAssertHandler();
    }

    debug.Output("Create Window\n");
    WindowConfig config;
    config.width = static_cast<int>(state.header.windowWidth);
    config.height = static_cast<int>(state.header.windowHeight);
    config.infoFlags = state.header.infoFlags;
    config.displayName = state.displayName;
    config.showCursorOption = GameOptions_Get().Has(kOptionShowCursor);
    config.altEnterOption = GameOptions_Get().Has(kOptionAltEnterFullScreen);
    if (!Win32_CreateGameWindow(config)) {
        Runner_RequestExit(1);
        return;
    }

    debug.Output("Init Graphics\n");
    if (!InitGraphics()) {
        ErrorConsole().Output("Failed to initialise the graphics device\n");
        Runner_RequestExit(1);
        return;
    }

    debug.Output("IO Init\n");
    IO_Init();
    debug.Output("Process Messages\n");
    Win32_ProcessMessages();

    debug.Output("Splash!\n");
    const RunnerSettings& settings = Runner_Settings();
    if (!settings.headless && !settings.noSplash && Win32_SplashAvailable()) ShowSplashFrames();

    debug.Output("Start Frame\n");
    GR_D3D_BeginFrame();
    debug.Output("Part Create Textures\n");
    Particle_CreateShapeTextures();
    debug.Output("Debug Init Remote Interface\n");
    Debug_InitRemoteInterface();
    debug.Output("VM Init\n");
    Runtime_ResetBreakpoints();
    Debugger_ResetInstructionCounter();
    debug.Output("Create Load Form\n");
    debug.Output("Do The Work\n");
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    Crc32_InitTable();

    if (!LoadGameData()) {
        ErrorConsole().Output("Failed to load the game\n");
        Runner_RequestExit(1);
    } else if (!g_runner.endRequested) {
        OutputConsole().Output("Variable_Global_Init()\n");
        Runtime_VariableGlobalInit();
        OutputConsole().Output("PrepareGame()\n");
        if (!PrepareGame()) {
            Runner_RequestExit(1);
        } else {
            OutputConsole().Output("Run_Start\n");
            Run_Start();
            Audio_NotifySystemAvailable();
        }
    }

    const int skeletonErrors = Skeleton_ErrorCount();
    if (skeletonErrors > 0) {
        Error_Raise(
            "Spine Errors Detected: %d errors found - last error:\n%s\n see console output for further "
            "errors",
            skeletonErrors, Skeleton_LastError().c_str());
    }
}

void Runner_Finish() {
    Debug_ShutdownRemoteInterface();
    IO_Shutdown();
    Profiler_EndRun();
}

void Runner_FreeAll() {
    Gesture_Shutdown();
    Network_FreeAllSockets();
    Http_Shutdown();  // running requests stop; their records go with the async request list
    Sequence_FreeAll();
    HighScore_Free();
    Runtime_BuiltinFreeAll();
    Runtime_ExtensionFreeAll();
    MotionGrid_FreeAll();
    Effects_Shutdown();  // the layers' effects and the pooled surfaces, before the rooms go
    Rollback_InitGlobalState();  // the session and its saved states, before the rooms go
    Room_Free();
    // The rooms took their worlds, bodies and joints; the prototypes outlive rooms.
    Physics_FreeAll();
    InstanceIdMap_DestroyAll();
    Run_FreeInstanceLists();
    Event_FreeLists();
    Object_RetireAll();  // freed after the final collection (Runner_ResetGlobals)
    Particle_FreeAll();
    Sprite_FreeAll();
    VertexBuffer_FreeAll();
    VertexFormat_FreeAll();
    Background_Free();
    TextureLoadManager_Destroy();  // its requests name textures about to go; a relaunch starts afresh
    Texture_FreeAll();
    Runtime_ScriptFree();
    Runtime_BuiltinVarFreeAll();
    Font_FreeAll();
    Text_Free();
    FileHandles_CloseAll();
    SequenceInstance_FreeAll();
    // Audio goes before the game data: its buffers play from the data file's image.
    Audio_Quit();
    // Tags and language tables point into the game data image.
    System_FreeGameState();
    GameData_Free();
    Profiler_Free();
    Overlay_Free();
    GR_FreeRenderState();
    GR_D3D_Shutdown();  // the device goes before the window it draws to
    Window_Shutdown();
    GR_ResetShowAtFirstPresent();
    AsyncRequest_FreeAll();  // before the buffers: pending loads hold theirs
    Buffer_FreeAll();
    Runtime_ReleaseRoots();
    DataStructures_FreeAll();
    Runtime_CollectAll();
    Runtime_ResetGenerations();
    Runtime_StopCollectorThread();
}

void Runner_PrepareRelaunch() {
    RunnerSettings& settings = Runner_Settings();
    if (settings.exitTarget.empty()) return;
    char line[4096];
    if (!CommandLine_FormatRelaunch(line, sizeof line, settings.exitTarget.c_str(), nullptr)) {
        // A name the command line cannot carry (too long, or holding a '"') starts nothing.
        ErrorConsole().Output(
            "Unable to run the next game (-exit, %zu bytes): the name cannot be passed on\n",
            settings.exitTarget.size());
        settings.exitTarget.clear();
        return;
    }
    g_runner.commandLine = line;
    g_runner.relaunch = true;
    settings.exitTarget.clear();
    Error_State().aborting = false;
    LoadSave_ResetRoots();
}

void Runner_ResetGlobals() {
    Window_SetCaption("");
    Runner_Settings().gameFile.clear();
    LoadSave_SetGameFile("");
    OptionsIni_Close();
    GameData_State() = GameDataState{};
    Console_Settings().gameFormat2 = false;  // the next game's header sets it again
    Runner_InitGlobals();
    Global_SetObject(nullptr);
    ObjectContainer_ResetGlobal();
    Error_SetCodeLoaded(false);
    FreeMethodPrototype();
    // The plain structs' shared prototype goes with the heap; the next game's first struct makes it anew.
    JS_ResetPlainObjectPrototype();
    Runtime_CollectAll();
    Runtime_ObjectPoolFreeAll();
    // The collector has freed every instance of the game: the object definitions they pointed at go.
    Object_FreeRetired();
}

void Runner_InitGlobals() {
    // Score, lives and health with their display switches and captions.
    BuiltinVars_ResetGlobals();
    g_runner.running = false;
    Run_GameRunning() = false;
    Run_RoomRequest() = -1;  // an end or game-change request does not outlive its pass
    g_runner.quitReceived = false;
    GameData_State().header.gameId = 0;
    Draw_SetApplicationSurfaceId(static_cast<int>(0xFEEEDEADu));
    // Every game starts from seed 0 and the default epsilon, also after another game in the process.
    Math_ResetState();
}

// A run replaying a -playback file runs on a stepped clock: time starts at 0 and moves only when the
// main thread sleeps, so the frame pacing's sleep makes every step exactly one frame long however
// long the machine took, and everything read off the clock (delta_time, randomize's seed, timers)
// is the same in every replay. The replay therefore runs as fast as the machine allows and plays
// as the test entry's paced runs play on their fake clock. Installed before the timer takes its
// start point, once per process (a relaunch keeps it).
static void UseSteppedClock() {
    static FakeClock stepped(0, true);
    if (&Platform_ClockSource() == &stepped) return;
    Platform_SetClockSource(&stepped);
    DebugConsole().Output("Input playback: game time runs on the stepped clock, one frame per step\n");
}

bool Runner_RunPass() {
    RunnerSettings& settings = Runner_Settings();
    g_runner.relaunch = false;
    g_runner.endRequested = false;
    g_runner.framesRun = 0;

    // The default game file: "data.win" beside the executable, when it can be read.
    const std::string beside = DirectoryOf(Win32_GetExecutablePath()) + "data.win";
    if (FILE* file = std::fopen(beside.c_str(), "rb")) {
        std::fclose(file);
        settings.gameFile = beside;
    }
    Runner_ParseCommandLine(g_runner.commandLine.c_str());
    if (settings.playback && !g_runner.testEntry) UseSteppedClock();
    if (g_runner.testEntry) {
        settings.noDialogs = true;
        settings.noSplash = settings.noSplash || !g_runner.testSplash;
    }
    if (settings.minidump) CrashDump_InstallHandlers();
    if (!settings.gameFile.empty()) {
        const std::string full = LoadSave_FullPath(settings.gameFile);
        if (!full.empty()) settings.gameFile = full;
    }
    // Files named with '@' beside the game data file move into the folders their names describe.
    if (!g_runner.atFilesMoved && !settings.gameFile.empty()) {
        g_runner.atFilesMoved = true;
        Runner_MoveAtFiles(DirectoryOf(settings.gameFile));
    }

    // A script exception that nothing caught ends the pass through the unhandled-error path, whose
    // exit leaves to Runner_RunProcess.
    try {
        if (!Runner_InitSubsystems()) return false;
        Win32_SetSchedulerResolution(kTimerPeriodMin);
        Runner_StartUp();
        Window_SetFocus();

        if (!settings.frameLoopSkipped) RunFrameLoop();
        if (!g_runner.running) Run_EndGame();

        Runner_Finish();
        Win32_PostQuit();
        Runner_FreeAll();
    } catch (const QPCVXException& exception) {
        Error_HandleUnhandled(exception.Value());
    }
    Runner_PrepareRelaunch();
    Runner_ResetGlobals();
    return true;
}

int Runner_RunProcess(const std::string& commandLine) {
    g_runner.exitCode = 0;
    g_runner.mainThread = std::this_thread::get_id();
    g_runner.commandLine = commandLine;
    g_runner.firstCommandLine = commandLine;
    const ErrorExitFn previousExit = Error_SetExitFunction(&LeaveRunOnError);
    Platform_CatchTerminationSignals();
    do {
        try {
            if (!Runner_RunPass()) {
                g_runner.exitCode = 1;
                break;
            }
        } catch (const UnhandledErrorExit& exit) {
            EndPassAfterError(exit.code);
            break;
        }
    } while (g_runner.relaunch && Platform_TerminationSignal() == 0);
    Error_SetExitFunction(previousExit);
    Runtime_RemoveHooks();
    if (g_runner.scheduler.set) {
        ErrorConsole().Output("Unsetting previous scheduler resolution of %d\n", g_runner.scheduler.period);
        g_runner.scheduler.set = false;
        Platform_SetSleepMargin(g_runner.scheduler.savedSleepMargin);
    }
    Platform_ReleaseTerminationSignals();
    // The game ended cleanly on a termination signal: the process ends by it too, also when the
    // game ran inside another program (the test entry).
    if (const int signal = Platform_TerminationSignal(); signal != 0) Platform_EndByTerminationSignal(signal);
    return g_runner.exitCode;
}

int Runner_Main(int argc, const char* const* argv) {
    return Runner_RunProcess(CommandLine_FromArgv(argc, argv));
}

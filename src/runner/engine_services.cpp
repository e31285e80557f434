/*
 * Connects the lower layers to the runner by filling records of function pointers and passing each
 * record to the layer that calls through it. Where a runner function already has the wanted
 * signature its address goes in directly; the small functions and captureless lambdas here adapt
 * the rest. Control later comes back the other way: a lower layer calls its record, and the
 * adapter reads the runner's settings, game data or window at that moment. EngineServices_Install
 * runs the groups in turn and is the entry point for all of them.
 */
#include "runner/engine_services.h"

#include "runner/debugger.h"

#include "core/runtime/builtin_registry.h"
#include "core/runtime/compiled_code.h"
#include "core/base/console.h"
#include "core/runtime/gc.h"
#include "core/runtime/instance.h"
#include "core/runtime/instance_targets.h"
#include "core/runtime/instance_world.h"
#include "core/runtime/neighbour_services.h"
#include "core/runtime/object_model.h"
#include "core/runtime/profiler_markers.h"
#include "core/runtime/script_error.h"
#include "core/runtime/variables.h"
#include "draw/draw_services.h"
#include "draw/font.h"
#include "draw/gui_layer.h"
#include "draw/particles.h"
#include "files/dialog_request.h"
#include "files/file_handles.h"
#include "files/files_entry.h"
#include "files/json_services.h"
#include "gfx/display_services.h"
#include "input/io_input.h"
#include "input/virtual_keys.h"
#include "net/http_builtins.h"
#include "net/http_request.h"
#include "net/net_entry.h"
#include "net/rollback_services.h"
#include "objects/event_dispatch.h"
#include "objects/event_passes.h"
#include "objects/game_speed.h"
#include "objects/instance_lifecycle.h"
#include "objects/instance_world_services.h"
#include "objects/room_world_services.h"
#include "objects/shell_services.h"
#include "objects/skeleton_events.h"
#include "objects/timeline.h"
#include "objects/room_instance_targets.h"
#include "platform/os/platform_log.h"
#include "rooms/particle_layers.h"
#include "rooms/layer_services.h"
#include "rooms/room.h"
#include "rollback/rollback_builtins.h"
#include "rollback/rollback_input.h"
#include "rollback/rollback_log.h"
#include "runner/dialogs.h"
#include "sequences/sequence_chunk.h"
#include "sequences/sequence_manager.h"
#include "sprites/sprite_runtime.h"
#include "sprites/sprite_services.h"
#include "runner/command_line.h"
#include "runner/runner_variables.h"
#include "runner/debug_data_services.h"
#include "runner/debug_overlay.h"
#include "runner/dialogs.h"
#include "runner/error_dialog.h"
#include "runner/event_names.h"
#include "runner/game_data.h"
#include "runner/game_options.h"
#include "objects/game_speed.h"
#include "runner/profiler.h"
#include "runner/profiler_services.h"
#include "runner/runner_frame_services.h"
#include "runner/runner_main.h"
#include "runner/runner_variables.h"
#include "runner/variable_builtin.h"
#include "runner/window.h"
#include "system/system_entry.h"
#include "sprites/sprite_font_services.h"
#include "sprites/sprite.h"

namespace {

// The platform layers' diagnostics are debug-console lines.
void PlatformLine(const char* text) {
    // The message is passed as an argument to "%s", so a percent sign inside it is printed as it
    // stands and not read as a conversion.
    DebugConsole().Output("%s", text);
}

bool Headless() {
    return Runner_Settings().headless;
}

// The four loose coordinates must go into the WindowRect in this order: x1, y1, x2, y2.
int FindMonitor(int x1, int y1, int x2, int y2, bool nearest) {
    return Monitor_FindBest(WindowRect{x1, y1, x2, y2}, nearest);
}

// The pointer is good only while the string it came from lives unchanged, so a caller that keeps
// the text past a caption change needs its own copy.
const char* Caption() {
    return Window_GetCaption().c_str();
}

bool AbortOnError() {
    return GameOptions_Get().Has(kOptionAbortOnError);
}

// noDialogs wins: with it set the answer is false whatever errorDialogs says. Without it,
// errorDialogs decides alone.
bool ErrorDialogsAllowed() {
    const RunnerSettings& settings = Runner_Settings();
    return !settings.noDialogs && settings.errorDialogs;
}

// A sprite download turns on the report of failed transfers, so a download that fails says why on
// the debug console ("HttpError:...").
int32_t SpriteHttpGet(const char* url, int32_t flags, HttpCompletionFn completion, HttpCleanupFn cleanup,
                      void* context) {
    // Switched on before the request starts, so a transfer that fails at once is covered too.
    // Nothing here switches it off again, so the setting outlasts this download.
    Http_SetErrorLog(true);
    return Http_Get(url, flags, completion, cleanup, context);
}

// The current room's instances drawing the sprite (active, then deactivated) get their boxes marked
// and their collision-tree entries queued; instances using it only as their mask are left alone.
void DirtySpriteUsers(int32_t sprite) {
    CRoom* room = Room_Current();
    // Without a current room there are no lists to walk, and the call does nothing.
    if (room == nullptr) return;
    for (const RoomInstanceList* list : {&room->active, &room->deactivated}) {
        // Both lists are linked through nextActive, whatever the name suggests, so one walk serves
        // the deactivated instances as well. The link is read after the body has run, so the body
        // must not unlink or delete the instance.
        for (CInstance* i = list->first; i != nullptr; i = i->nextActive) {
            if (i->spriteIndex != sprite) continue;
            i->flags |= INSTANCE_FLAG_BBOX_DIRTY;
            Instance_QueueTreeUpdate(i);
        }
    }
}

// Error reporting gets this as its clearInput call. It covers the whole keyboard but asks for
// mouse device 0 only.
void ClearInput() {
    Keyboard_ClearAll();
    Mouse_ClearDevice(0);
}

// Each block fills its record completely before the Set or Install call that hands it over. Keep
// new assignments above that call, since a field set afterwards may not reach the layer.
void InstallRuntimeServices() {
    ErrorReportServices report;
    report.eventName = &Event_GetName;
    report.abortOnError = &AbortOnError;
    report.dialogsAllowed = &ErrorDialogsAllowed;
    // A false result covers two cases: the user chose Ignore, or a connected debugger took the
    // text.
    report.showDialog = &ErrorDialog_ShowError;
    report.clearInput = &ClearInput;
    report.postQuit = &Window_PostQuit;
    Error_SetReportServices(report);

    NeighbourServices neighbours;
    neighbours.roomName = &Room_GetName;
    neighbours.timelineName = &TimeLine_GetName;
    Neighbour_InstallDefaults(neighbours);

    InstanceTargets_SetDefault(&RoomInstanceTargets());
    Instance_SetWorld(Objects_InstanceWorld());
    Physics_SetHooks(Objects_PhysicsHooks());
    Room_SetWorld(Objects_RoomWorld());
    // The record arrives from the rooms layer and the lines below add to it. Starting from an
    // empty record instead would lose whatever that layer put in.
    SequenceHostServices sequenceHost = Rooms_SequenceHostServices();
    // Destroy is a member function, so the lambda turns it into a plain call that takes the
    // instance as its argument.
    sequenceHost.destroyInstance = [](CInstance* instance) { instance->Destroy(); };
    sequenceHost.gameSpeed = &GameSpeed_GetFPS;
    // This is the measured rate, while gameSpeed above comes from GameSpeed_GetFPS; the two can
    // differ when the game runs slow.
    sequenceHost.measuredFps = [] { return double(Runner_FPS()); };
    sequenceHost.broadcastToObjects = &Event_PerformBroadcastMessage;
    sequenceHost.createInstance = [](int32_t object, int32_t layer, CSequenceInstance* owner) {
        // Layer -1 means no layer: the instance is then created by depth, at depth 0. With layer 7
        // the call becomes Instance_CreateLayer(object, 0, 0, 7, owner, nullptr). Both ways place
        // it at (0, 0) and pass the owning sequence instance on.
        return layer == -1 ? Instance_CreateDepth(object, 0.0f, 0.0f, 0, owner, nullptr)
                           : Instance_CreateLayer(object, 0.0f, 0.0f, layer, owner, nullptr);
    };
    sequenceHost.performEvent = [](CInstance* instance, int32_t type, int32_t subtype) {
        // The same instance fills both instance arguments, so no second instance takes part in the
        // event.
        Instance_PerformEvent(instance, instance, type, subtype);
    };
    Sequence_SetHostServices(sequenceHost);
    Sprite_SetSequenceReader(Sequence_SpriteSequenceReader());
    SpriteRuntimeHooks spriteRuntime;
    spriteRuntime.httpGet = &SpriteHttpGet;
    spriteRuntime.dirtyInstanceBoxes = &DirtySpriteUsers;
    Sprite_SetRuntimeHooks(spriteRuntime);
    Skeleton_SetEventHost(Objects_SkeletonEventHost());

    VariableRollbackServices rollback;
    rollback.sessionActive = &Rollback_SessionActive;
    rollback.writesForbidden = &Rollback_WritesForbidden;
    rollback.readOnlyReason = &Rollback_ReadOnlyReason;
    Variable_SetRollbackServices(rollback);

    Struct_SetJsonValueConverter(&Json_FromValue);

    // Count and lookup must come from the same source, or the indexes a caller derives from the
    // count would not match the strings it gets.
    FileParameterSource parameters;
    parameters.count = &CommandLine_ParameterCount;
    parameters.at = &CommandLine_ParameterString;
    File_SetParameterSource(parameters);
    File_SetHttpNatives(Http_FileNatives());

    // Only the addresses of the registration functions are stored here; this block registers no
    // variable itself.
    BuiltinVariableLists variables;
    variables.instance = &BuiltinVars_RegisterInstanceVariables;
    variables.global = &BuiltinVars_RegisterGlobalVariables;
    variables.platformServices = &PlatformServices_RegisterVariables;
    variables.multiplayer = &Rollback_RegisterVariables;
    BuiltinVars_SetLists(variables);
}

// Takes the option as a bit, so one entry in the shell record serves every option the frame loop
// asks about.
bool OptionSet(uint64_t bit) {
    return GameOptions_Get().Has(bit);
}

// Read at each call and not copied at installation, which comes first at start-up and would miss a
// header loaded later.
double HeaderGameSpeed() {
    return double(GameData_State().header.gameSpeed);
}

void InstallShellServices() {
    ObjectsShellServices shell;
    shell.setRunning = &Runner_SetRunning;
    shell.setCursor = &Window_SetCursor;
    shell.processMessages = &Win32_ProcessMessages;
    shell.windowHasFocus = &Window_HasFocus;
    shell.displayResetCountdown = &Window_GetDisplayResetCountdown;
    shell.setDisplayResetCountdown = &Window_SetDisplayResetCountdown;
    shell.option = &OptionSet;
    shell.headerGameSpeed = &HeaderGameSpeed;
    shell.gameChangeRequested = &Runner_GameChangeRequested;
    shell.debuggerTick = &Debug_NetworkTick;
    shell.resetDebuggerPause = &Debug_ResetPauseState;
    shell.setExitCode = [](int32_t code) { Runner_State().exitCode = code; };
    // Hands out the address of the runner's own list, not a copy, so the caller sees the list as
    // it is when it reads it.
    shell.gameEndScripts = []() { return &GameData_State().gameEndScripts; };
    // A restart the debugger asked for: its breakpoints go back in after the room change.
    shell.debuggerRestarting = [] { return Debug_State().repatchAfterRestart; };
    shell.debuggerPaused = [] { return Debug_State().paused; };
    shell.debuggerOutput = [](const char* text) {
        // Text is queued only when gameFormat2 is set; otherwise it is dropped without a message.
        if (GameData_State().gameFormat2) Debug_QueueOutput(1, text);
    };
    shell.setSchedulerResolution = [](int32_t milliseconds) { Win32_SetSchedulerResolution(milliseconds); };
    shell.schedulerResolution = []() { return int32_t(Win32_GetSchedulerResolution()); };
    shell.profilerStart = &Profiler_StartRun;
    shell.profilerBeginFrame = &Profiler::BeginFrame;
    shell.profilerEndFrame = &Profiler::EndFrame;
    // The profilingActive test is made at each call, so steps cost almost nothing while profiling
    // is off. The frame calls above go to the profiler without this test.
    shell.profilerBeginStep = [] {
        if (profilingActive) Profiler::BeginStep();
    };
    shell.profilerEndStep = [] {
        if (profilingActive) Profiler::EndStep();
    };
    shell.profilerOverhead = &Profiler_FrameOverhead;
    shell.dialogMessage = [](const char* text) { Win32_MessageBox(text); };
    // The caption is fetched at each call, so a dialog shows the one in force when it opens and
    // not the one at installation.
    shell.dialogQuestion = [](const char* text) { return Question_Show(Dialog_Caption().c_str(), text); };
    shell.dialogInput = [](const char* prompt, const char* defaultText, std::string* out) {
        return InputQuery_Show(Dialog_Caption().c_str(), prompt, defaultText, out);
    };
    // The meaning of the two strings depends on the kind. Input takes them as prompt and default
    // text, login as default user and password, without the caption; question and message use the
    // first and ignore the second. The result is the request's id, or -1 for an unknown kind, in
    // which case nothing is queued.
    shell.dialogAsync = [](int32_t kind, const char* first, const char* second) -> int32_t {
        const char* caption = Dialog_Caption().c_str();
        switch (kind) {
            case kDialogKindInput: return InputQuery_ShowAsync(caption, first, second);
            case kDialogKindQuestion: return QuestionDialog_ShowAsync(caption, first);
            case kDialogKindMessage: return MessageDialog_ShowAsync(caption, first);
            case kDialogKindLogin: return LoginDialog_ShowAsync(first, second);
            default: return -1;
        }
    };
    shell.dialogFile = [](bool save, const char* filter, const char* name, const char* directory, const char* title,
                          std::string* out) {
        // Both choosers take the same arguments, so one entry serves them and the flag picks
        // between them.
        return save ? Dialog_GetSaveFilename(filter, name, directory, title, out)
                    : Dialog_GetOpenFilename(filter, name, directory, title, out);
    };
    shell.debuggerConnected = &Debugger_IsConnected;
    shell.startDebuggerKeepAlive = &Debug_StartKeepAliveThread;
    shell.stopDebuggerKeepAlive = &Debug_StopKeepAliveThread;
    Objects_SetShellServices(shell);
}

void InstallDisplayServices() {
    DisplayServices display;
    display.setWindowHooks = &Window_SetDisplayHooks;
    display.setFullscreenInForce = &Window_SetFullscreenInForce;
    display.clearRequestedSize = &Window_ClearRequestedSize;
    display.requestedSize = &Window_GetRequestedSize;
    // What was requested and what is in force are kept apart: the display layer reads the request
    // here and reports the actual state through setFullscreenInForce.
    display.fullscreenRequested = &Window_GetFullscreen;
    display.setWindowedStyle = &Window_SetWindowedStyle;
    display.keepOnScreen = &Window_KeepOnScreen;
    display.resizeClientToRequested = &Window_ResizeClientToRequested;
    display.findMonitor = &FindMonitor;
    display.caption = &Caption;
    display.mouseX = &Window_GetMouseX;
    display.mouseY = &Window_GetMouseY;
    display.setMousePosition = &Window_SetMousePosition;
    display.hasFocus = &Window_HasFocus;
    display.processMessages = &Win32_ProcessMessages;
    display.overlayInit = &Overlay_Init;
    display.overlayBeginFrame = &DebugBar_BeginFrame;
    display.overlayDraw = &DebugOverlay_Draw;
    display.freeSurfaces = &GR_Surface_FreeAll;
    display.drawOrientation = &Display_DrawOrientation;
    display.pixelToValue = &Pixel_ToValue;
    Display_SetServices(display);
    // Touches reach virtual keys and gestures through the GUI transform the drawing keeps.
    GUI_SetInverseSink(&Display_SetWindowToGuiMatrix);
}

bool GameFormat2() {
    return GameData_State().gameFormat2;
}

// A missing sprite gives -1, which a caller can tell from a sprite that exists but has 0 frames.
int32_t SpriteFrames(int32_t index) {
    const CSprite* sprite = Sprite_Get(index);
    return sprite != nullptr ? sprite->frameCount : -1;
}

// An index without a sprite draws nothing, so a particle type may outlive the sprite it names.
void DrawSpriteFrame(int32_t index, float frame, float x, float y, float xScale, float yScale, float angle,
                     int32_t colour, float alpha) {
    if (CSprite* sprite = Sprite_Get(index)) sprite->DrawExt(frame, x, y, xScale, yScale, angle, colour, alpha);
}

double MeasuredFps() {
    return double(Runner_FPS());
}

void InstallParticleServices() {
    ParticleWorldServices world;
    world.layerFormat = &GameFormat2;
    // Fills its part of the record through the pointer. The fields assigned after it win over
    // anything it writes to them; layerFormat, assigned before, would not.
    ParticleLayers_FillServices(&world);
    world.spriteFrames = &SpriteFrames;
    world.drawSprite = &DrawSpriteFrame;
    world.gameSpeed = &GameSpeed_GetFPS;
    world.measuredFps = &MeasuredFps;
    Particle_SetWorldServices(world);
}

// The rollback library's assertion: a warning box when the game has a window, else only its line.
void RollbackWarningBox(const char* title, const char* text) {
    // Written before the settings are tested, so the line appears also in runs that show no box.
    ErrorConsole().Output("%s\n", text);
    const RunnerSettings& settings = Runner_Settings();
    if (settings.noDialogs || settings.headless) return;
    // The box's result is dropped: the warning informs the user and does not change what the
    // caller does next.
    Dialog_MessageBox(title, text);
}

void InstallRollbackServices() {
    RollbackInput_SetRoomPositionHook(&Window_ToRoomPosition);
    Rollback_SetWarningBoxHook(&RollbackWarningBox);
}

}  // namespace

void EngineServices_Install() {
    // Comes first so that platform messages logged during the remaining steps already reach the
    // debug console.
    Platform_SetLogSink(&PlatformLine);

    GCRunnerValues collector;
    collector.frameRate = &GameSpeed_GetFPS;
    collector.headless = &Headless;
    GC_SetRunnerValues(collector);

    // Passes the address of the setting, not its value, so a later change takes effect without
    // installing again. The settings object must therefore stay where it is. The profiler's active
    // flag below works the same way.
    Code_SetExecutionSwitch(&Runner_Settings().newCodeExecution);
    ProfilerMarkerHooks profiler;
    profiler.active = &profilingActive;
    profiler.push = &Profiler_PushMarker;
    profiler.pop = &Profiler_PopMarker;
    ProfilerMarkers_Install(profiler);
    DebugData_InstallHooks();
    TimingSegmentHooks segments;
    segments.begin = &DebugBar_BeginSegment;
    segments.end = &DebugBar_EndSegment;
    TimingSegments_Install(segments);

    InstallRuntimeServices();
    InstallShellServices();
    InstallDisplayServices();
    Font_SetSpriteServices(SpriteFont_Services());
    InstallParticleServices();
    Runner_InstallGameSaveServices();
    InstallRollbackServices();
}

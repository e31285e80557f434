/*
 * Runs the game loop one pass at a time and holds the timing state that pass needs. Run_MainLoop
 * derives the target rate, uses up the spare time of the frame, then calls Run_Frame under the
 * frame lock. Run_Frame goes through begin, queued load, input, update, draw and collection in
 * that order, unless an override takes its place. The stages share one FrameState, and a pending
 * room change cuts the rest of the frame short until Run_MainLoop handles the request. Objects
 * handed to Run_DeferDelete are freed during the wait, so their destruction uses time that would
 * otherwise be slept.
 */
#include "objects/run_frame.h"

#include <algorithm>
#include <cmath>

#include "audio/audio_services.h"
#include "core/runtime/gc.h"
#include "core/base/memory_manager.h"
#include "core/runtime/profiler_markers.h"
#include "core/runtime/scratch_arena.h"
#include "core/runtime/script_error.h"
#include "core/runtime/instance.h"
#include "draw/draw_services.h"
#include "draw/particle_services.h"
#include "files/game_load_services.h"
#include "gfx/gfx_frame_services.h"
#include "gfx/gfx_services.h"
#include "input/input_frame_services.h"
#include "files/buffer_table.h"
#include "net/network_services.h"
#include "objects/collision_tree.h"
#include "objects/event_dispatch.h"
#include "objects/event_passes.h"
#include "objects/input_events.h"
#include "objects/instance_services.h"
#include "objects/pause_event.h"
#include "objects/update_lists.h"
#include "objects/room_transitions.h"
#include "objects/shell_services.h"
#include "objects/timeline.h"
#include "datafile/game_data_records.h"
#include "physics/physics_services.h"
#include "gfx/display_device.h"
#include "gfx/frame_pacing.h"
#include "platform/os/os_clock.h"
#include "platform/os/os_thread.h"
#include "rooms/effect_layers.h"
#include "rooms/layer_services.h"
#include "rooms/room.h"
#include "objects/game_speed.h"
#include "sequences/sequence_services.h"
#include "system/time_source_services.h"
#include "system/video_services.h"

namespace {

struct FrameState {
    FrameOverrideFn override = nullptr;
    void* overrideContext = nullptr;
    bool rollbackActive = false;
    bool resizePending = false;
    bool drawEvents = true;
    // Start of the last Run_FrameBegin, used for the delta. It is separate from frameStart, which
    // paces the loop and is taken after the wait.
    int64_t previousStart = 0;
    int64_t delta = 0;
    int64_t drawCount = 0;
    // Heads of doubly linked lists that own their objects until Run_DeleteDeferred deletes them. A
    // head's previous pointer is null.
    DeferredObject* deferredHeads[kDeferredListCount] = {};
    // The main loop.
    bool gameRunning = false;
    bool waitingForDebugger = false;
    bool pacing = true;
    bool debuggerSkipsPacing = false;
    int64_t lastLoop = 0;
    int64_t frameStart = 0;
    int64_t fpsMark = 0;
    int32_t frameCount = 0;
    int32_t fps = 0;
    double fpsReal = 0.0;
    int64_t frameCounter = 0;
    double targetRate = 60.0;
    int32_t swapInterval = 0;
};

// The state is constructed on the first call, so it can be used from other static initialisers
// regardless of their order.
FrameState& State() {
    static FrameState state;
    return state;
}

// A check between the Update's stages: flush the deferred changes, then stop when a room change is
// pending.
bool CheckStop() {
    UpdateActiveLists();
    return Run_RoomChangePending();
}

}  // namespace

bool& Run_GameRunning() { return State().gameRunning; }
bool& Run_WaitingForDebugger() { return State().waitingForDebugger; }
bool& Run_FramePacingEnabled() { return State().pacing; }
bool& Run_DebuggerSkipsPacing() { return State().debuggerSkipsPacing; }
double Run_TargetRate() { return State().targetRate; }
int32_t Run_SwapInterval() { return State().swapInterval; }
int32_t Run_MeasuredFPS() { return State().fps; }
double Run_MeasuredFPSReal() { return State().fpsReal; }
int64_t Run_FrameCounter() { return State().frameCounter; }
void Run_SetFrameCounter(int64_t frames) { State().frameCounter = frames; }

// Call this before the loop starts: lastLoop begins at 0, so the first elapsed time would
// otherwise be the whole clock reading. The frame counter and draw count are left as they are.
void Run_ResetLoopTiming(int64_t now) {
    FrameState& state = State();
    state.lastLoop = now;
    state.frameStart = now;
    state.previousStart = now;
    state.fpsMark = now;
    state.frameCount = 0;
    state.fps = 0;
    state.fpsReal = 0.0;
}

// The frame shares its lock with the buffer table, so a thread that holds the buffer mutex delays
// the frame, and the frame in turn holds off that thread.
Mutex& Run_FrameLock() {
    return Buffer_FrameMutex();
}

// Runs one pass and returns the rate in frames per second for the caller, with 60 as the fallback
// when the game is stopping, a room request was handled or there is no room.
int32_t Run_MainLoop() {
    FrameState& state = State();
    Scratch_Reset();
    Shell_ProfilerBeginFrame();
    MemoryManager_NextFrame();

    const int64_t now = Platform_TimeMicros();
    const int64_t elapsed = now - state.lastLoop;
    state.lastLoop = now;
    // Keeps the measured work time from going negative if frameStart lies ahead of this reading.
    state.frameStart = std::min(state.frameStart, now);
    TimeSources_AddLoopElapsed(elapsed);

    // The rate: the game speed in newer data (fixed only when one is set), else the room's speed.
    CRoom* room = Room_Current();
    const bool format2 = Room_GameFormat2();
    double rate = 60.0;
    bool fixed = true;
    if (format2) {
        GameSpeed_Tick();
        const double speed = GameSpeed_Get().fps;
        fixed = speed > 0.0;
        if (fixed) rate = speed;
    } else if (room != nullptr) {
        // The speed is written back to the room, not just clamped locally; a speed of 0 would
        // divide by zero in the wait below.
        if (room->speed < 1) room->speed = 1;
        rate = double(room->speed);
    }
    state.targetRate = rate;

    // The profiler's own time in the last frame is not the game's.
    const int64_t busy = now - state.frameStart - Shell_ProfilerOverhead();
    int64_t wait = 0;
    // The wait is what remains of the period. At rate 60 with 4000 microseconds of work, 16666.7 -
    // 4000 leaves 12666. A late frame gives 0, and the cap is one second. Newer data with no set
    // speed does not wait here.
    if (!format2 || fixed) {
        const double rest = std::max(0.0, 1000000.0 / rate - double(busy));
        wait = std::min<int64_t>(int64_t(rest), 1000000);
    }
    if (state.pacing && !state.debuggerSkipsPacing) {
        const FramePacingState& pacing = Display_Pacing();
        if (!pacing.sleepTimingMethod && !pacing.sleepFallback) {
            const int32_t vsync = Display_State().vsync ? 1 : 0;
            state.swapInterval = vsync;
            // When the refresh rate is close to a whole multiple of the game rate, the swap
            // interval paces the frame instead of sleeping. At 120 Hz and rate 60, m is 2 and t is
            // ceil(1.5) = 2, so the interval is 2 and the wait 0. At 144 Hz, m is 2.4 and t is 2;
            // the gap of 0.4 is too large, so the sleep stays.
            if (fixed) {
                const double m = pacing.refreshRate / rate;
                const double t = std::ceil(m - 0.5);  // the nearest integer, the lower one on a tie
                if (std::fabs(m - t) < 0.1 && t < 5) {
                    state.swapInterval = std::max(int32_t(t), vsync);
                    wait = 0;
                }
            }
        }
        Display_SetFrameInputs(rate, state.swapInterval, Shell_DisplayResetCountdown());
        const bool profiling = ProfilerMarker_Active();
        if (profiling) ProfilerMarker_Push(kProfilerKindStage, kProfilerStageRoomSpeedSync);
        TimingSegment_Begin(0xFF804040u, "TimingWait");
        // Deferred deletions come out of the wait, and only the time they leave over is slept.
        if (wait > 0) wait = Run_DeleteDeferred(wait);
        if (wait > 0) Sleep_Micro(wait, true);
        TimingSegment_End();
        if (profiling) ProfilerMarker_Pop();
    }
    if (!state.gameRunning) {
        Shell_ProfilerEndFrame();
        return 60;
    }

    // The frame begins once its wait is over. Taking the time from before the wait would count the
    // wait as the next frame's own work: that frame would then not wait at all, and sleep-paced
    // frames would alternate between a whole period and none (two frames per period).
    state.frameStart = state.pacing ? Platform_TimeMicros() : now;
    // Compares whole seconds, so the count is published when the clock enters a new second: a mark
    // of 4.9 s and a time of 5.0 s are enough. The reset precedes the increment, so this frame
    // counts towards the new second.
    if (now / 1000000 > state.fpsMark / 1000000) {
        state.fps = state.frameCount;
        state.fpsMark = now;
        state.frameCount = 0;
    }
    ++state.frameCount;

    // Held until the function returns, including the early return after a room request and the
    // error handler.
    MutexLock frameLock(Run_FrameLock());
    const int64_t workStart = Platform_TimeMicros();
    try {
        Audio_Tick();
        // While the debugger holds the game, the step is skipped but audio, the debugger tick and
        // the frame counter carry on.
        if (!state.waitingForDebugger && !Shell_DebuggerPaused()) {
            const int countdown = Shell_DisplayResetCountdown();
            // A countdown of 3 applies the requested window size on two frames (3 to 2, 2 to 1)
            // and the display mode on the third, ending at 0.
            if (countdown > 1) {
                Window_ApplyRequestedSize();
                Shell_SetDisplayResetCountdown(countdown - 1);
            } else if (countdown == 1) {
                GR_D3D_ApplyDisplayMode();
                Shell_SetDisplayResetCountdown(0);
            }
            GR_D3D_BeginFrame();
            Shell_ProfilerBeginStep();
            Run_Frame();
            Shell_ProfilerEndStep();
            IO_EndStep();
            GR_D3D_EndFrame(Run_RoomRequest() < 0 && state.drawEvents);
            // Set before the request is handled, so a game change ends the room in this same frame
            // and replaces any room request made during the step.
            if (Shell_GameChangeRequested()) Run_RoomRequest() = kRoomRequestEndForGameChange;
            if (Run_HandleRoomRequest()) return 60;
        }
        Shell_ProfilerEndFrame();
        Shell_DebuggerTick();
    } catch (const QPCVXException& exception) {
        Error_HandleUnhandled(exception.Value());
    }
    // The rate the frame's work alone would allow; a frame quicker than the clock's step counts as
    // one microsecond.
    state.fpsReal = 1000000.0 / double(std::max<int64_t>(1, Platform_TimeMicros() - workStart));
    ++state.frameCounter;

    if (format2) return int32_t(GameSpeed_GetFPS());
    // The room is fetched again because the frame may have changed it since the top of the loop.
    room = Room_Current();
    if (room == nullptr) return 60;
    if (room->speed <= 0) room->speed = 1;
    return room->speed;
}

// A null callback restores the normal frame and drops the context, so no stale pointer is kept.
void Run_SetFrameOverride(FrameOverrideFn callback, void* context) {
    State().override = callback;
    State().overrideContext = callback != nullptr ? context : nullptr;
}

void* Run_GetFrameHookContext() { return State().overrideContext; }
void Run_SetRollbackActive(bool active) { State().rollbackActive = active; }
bool Run_RollbackActive() { return State().rollbackActive; }
bool& Run_ResizeEventPending() { return State().resizePending; }
bool& Run_DrawEventsEnabled() { return State().drawEvents; }
int64_t Run_FrameDelta() { return State().delta; }
int64_t Run_DrawCount() { return State().drawCount; }
void Run_ResetDrawCount() { State().drawCount = 0; }

// The delta runs from one frame start to the next, so it includes the wait. Run_Update passes it
// to the time sources.
void Run_FrameBegin() {
    FrameState& state = State();
    const int64_t now = Platform_TimeMicros();
    state.delta = now - state.previousStart;
    state.previousStart = now;
    // An empty segment: the bar shows where the frame's collector slot begins.
    TimingSegment_Begin(0xFFFF0000u, "Garbage Collector");
    TimingSegment_End();
    RenderStateManager::ApplyAll();
}

void Run_FrameInput() {
    const TimingSegmentScope segment(0xFF00FF00u, "IO&Tamber");
    IO_StartStep();
    PauseEvent_Update();
}

// Advances the room by one step. CheckStop follows most stages, so changes made by one stage are
// flushed before the next, and a requested room change ends the step there.
void Run_Update() {
    const TimingSegmentScope segment(0xFF0000FFu, "Update");
    CRoom* room = Room_Current();
    if (room == nullptr) return;
    CInstance* first = room->active.first;

    if (State().resizePending) {
        // Cleared before the event runs, so a resize raised by the event itself stays pending for
        // the next update.
        State().resizePending = false;
        room->RemoveDeadInstances(false);
        Room_PerformEventAll(EVENT_DRAW, EVENT_DRAW_RESIZE);
        UpdateActiveLists();
        room->RemoveDeadInstances(false);
        // The resize event and the flush can change the active list, so the head read earlier may
        // be stale.
        first = room->active.first;
    }

    bool anyPath = false;
    bool anyTimeline = false;
    AnimationReadings readings = AnimationReadings_Now();
    for (CInstance* instance = first; instance != nullptr;) {
        CInstance* next = instance->nextActive;
        // Stored before any step event or movement, so the previous position is where the instance
        // stood when this step began.
        instance->xprevious = instance->x;
        instance->yprevious = instance->y;
        if (instance->HasPathTimeline()) {
            CInstancePathTimeline& path = instance->PathTimelineForWrite();
            path.pathPositionPrevious = path.pathPosition;
            anyPath = anyPath || path.pathIndex >= 0;
        }
        anyTimeline = anyTimeline || (instance->flags & INSTANCE_FLAG_TIMELINE_RUNNING) != 0;
        // The clock readings are shared between instances to save taking them each time; a true
        // result means they must be taken again.
        if (Instance_AdvanceAnimationWith(instance, readings)) readings = AnimationReadings_Now();
        instance = next;
    }

    if (Room_GameFormat2()) Room_UpdateLayerElements(room, GameSpeed_GetFPS());

    Sequence_CallRoomEvent(1);
    HandleStep(EVENT_STEP_BEGIN);
    if (CheckStop()) return;
    Network_Process();
    if (CheckStop()) return;
    // The flag was gathered before the begin step event. If no timeline was running then, one
    // started in that event waits for the next update.
    if (anyTimeline) {
        TimeLine_Step();
        if (CheckStop()) return;
    }
    TimeSources_Tick(State().delta);
    if (CheckStop()) return;
    HandleAlarm();
    if (CheckStop()) return;
    HandleKeyboard();
    if (CheckStop()) return;
    HandleJoystick();
    if (CheckStop()) return;
    HandleMouse();
    if (CheckStop()) return;

    Effects_Step();
    Sequences_Update();
    Sequence_CallRoomEvent(0);
    HandleStep(EVENT_STEP_NORMAL);
    if (CheckStop()) return;

    Sequences_DispatchBroadcasts();

    // A room with a physics world leaves movement to that world; otherwise the loop below moves
    // each active instance. The collision stage further down is likewise skipped for physics
    // rooms.
    if (room->physicsWorld != nullptr) {
        const ProfilerStageScope profile(kProfilerStagePhysicsWorldUpdate);
        const int rate = Room_GameFormat2() ? int(GameSpeed_GetFPS()) : room->speed;
        PhysicsWorld_Step(room->physicsWorld, rate, anyPath);
    } else {
        const ProfilerStageScope profile(kProfilerStageInstanceMovement);
        const int64_t stamp = InstancePassCounter_Advance();
        for (CInstance* instance = room->active.first; instance != nullptr;) {
            CInstance* next = instance->nextActive;
            // Most instances have neither friction nor gravity nor a path: those steps do nothing
            // for them (a path index below 0 names no path), so they are not called.
            if (instance->friction != 0.0f || instance->gravity != 0.0f) Instance_ApplyFrictionGravity(instance);
            const CInstancePathTimeline* path = instance->pathTimeline;
            // The path is stepped before the stamp is compared, so an instance stamped later than
            // this pass still moves along its path but gets no end of path event.
            if (path != nullptr && path->pathIndex >= 0 && Instance_StepPath(instance) &&
                instance->eventStamp <= stamp) {
                Instance_PerformEvent(instance, instance, EVENT_OTHER, EVENT_OTHER_END_OF_PATH);
            }
            // Speeds are read after friction, gravity, the path and its event, so their changes
            // take effect in this step. With x at 100 and hspeed at 4, the instance lands on 104.
            instance->SetPosition(instance->x + instance->hspeed, instance->y + instance->vspeed);
            instance = next;
        }
    }
    if (CheckStop()) return;

    HandleOther();
    if (CheckStop()) return;
    AsyncRequest_ProcessAll();
    if (CheckStop()) return;
    if (room->physicsWorld == nullptr) {
        HandleCollision();
        if (CheckStop()) return;
    }
    Sequence_CallRoomEvent(2);
    HandleStep(EVENT_STEP_END);
    if (CheckStop()) return;
    ParticleSystem_UpdateAll();
}

void Run_UpdateThunk() { Run_Update(); }

// Turning draw events off skips only the room drawing; background scrolling, video and the draw
// count go on.
void Run_FrameDraw() {
    TimingSegment_Begin(0xFF00FFFFu, "Draw");
    TextureLoadManager_Update();
    if (CRoom* room = Room_Current()) room->RemoveDeadInstances(false);
    if (State().drawEvents) {
        DrawRoom();
        UpdateActiveLists();
    }
    TimingSegment_End();
    const TimingSegmentScope segment(0xFF008080u, "Scroll");
    // The room is looked up again rather than reused from above, since draw events run in between.
    if (CRoom* room = Room_Current()) room->ScrollBackgrounds();
    Video_Update();
    UpdateActiveLists();
    ++State().drawCount;
}

// The collector step of the frame: the collector chooses the generation.
void Run_FrameCollect() {
    const TimingSegmentScope segment(0xFFFF0000u, "Garbage Collector");
    GC_Collect(-1);
}

void Run_Frame() {
    FrameState& state = State();
    if (state.override != nullptr) {
        state.override(state.overrideContext);
        return;
    }
    Run_FrameBegin();
    Game_ApplyQueuedLoad();
    Run_FrameInput();
    // An unfocused window freezes the game here, after the queued load and input have been
    // handled, so both keep working while update, draw and collection stop.
    if (Shell_Option(kOptionFreezeWhenInactive) && !Shell_WindowHasFocus()) return;
    Run_Update();
    if (!Run_RoomChangePending()) Run_FrameDraw();
    // Tested a second time because drawing can itself request a room change.
    if (!Run_RoomChangePending()) Run_FrameCollect();
}

// Takes ownership and pushes the object at the head in constant time. The object must not already
// be in a list, since its links are overwritten. A null object or a list number out of range is
// ignored, and the object then stays with the caller.
void Run_DeferDelete(int32_t list, DeferredObject* object) {
    if (object == nullptr || list < 0 || list >= kDeferredListCount) return;
    DeferredObject*& head = State().deferredHeads[list];
    object->previous = nullptr;
    object->next = head;
    if (head != nullptr) head->previous = object;
    head = object;
}

// Deletes until the lists are empty or the budget in microseconds is spent, and returns what is
// left, never below 0. With a budget of 5000 and 3000 used, 2000 comes back for the caller to
// sleep.
int64_t Run_DeleteDeferred(int64_t budget) {
    const int64_t start = Platform_TimeMicros();
    // The head is bound by reference, so progress is stored as it goes and a later call resumes
    // where this one stopped.
    for (DeferredObject*& head : State().deferredHeads) {
        int32_t deleted = 0;
        while (head != nullptr) {
            DeferredObject* next = head->next;
            delete head;
            head = next;
            if (head != nullptr) head->previous = nullptr;
            // The clock is read once per eight deletions to keep the check cheap. The count
            // restarts for each list, so a list of seven or fewer is emptied even if the budget
            // has run out.
            if (++deleted % 8 == 0 && Platform_TimeMicros() - start > budget) {
                return std::max<int64_t>(0, budget + start - Platform_TimeMicros());
            }
        }
    }
    return std::max<int64_t>(0, budget + start - Platform_TimeMicros());
}

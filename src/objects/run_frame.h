// One frame of the game: the stage operations (begin, input, Update, Draw and Scroll, collector),
// the Update stage's fixed event order, the frame override used by rollback multiplayer, and the
// deferred deletion of engine objects spent in the wait before a frame.
#pragma once

#include <cstdint>

// Installs (or, with null, removes) a routine that runs in place of the frame, with its context.
using FrameOverrideFn = void (*)(void* context);
void Run_SetFrameOverride(FrameOverrideFn callback, void* context);
void* Run_GetFrameHookContext();
// Set while a rollback session re-simulates frames (a sync test): a managed instance destroyed then
// is only marked removal pending with the current rollback frame, so a load can bring it back.
void Run_SetRollbackActive(bool active);
bool Run_RollbackActive();

// One iteration of the main loop: timing and pacing, then (while the game runs) under the frame lock
// the audio tick, the frame, the present and the pending room request. Returns the rate the caller
// paces by.
int32_t Run_MainLoop();
// The loop's state: the game-running and waiting-for-debugger flags, frame pacing (on by default),
// and what the loop measured and chose.
bool& Run_GameRunning();
bool& Run_WaitingForDebugger();
bool& Run_FramePacingEnabled();
// Set while the remote debugger's status requests ask for frames without pacing.
bool& Run_DebuggerSkipsPacing();
double Run_TargetRate();
int32_t Run_SwapInterval();
int32_t Run_MeasuredFPS();
// 1,000,000 divided by the microseconds of the last frame's work (0 before the first frame).
double Run_MeasuredFPSReal();
int64_t Run_FrameCounter();
// A loaded game sets the count back to the saved one.
void Run_SetFrameCounter(int64_t frames);
// The loop's timing marks (last loop, frame start, previous frame start, frames-per-second mark)
// set to now and the frame-rate counters restarted (the start of the game).
void Run_ResetLoopTiming(int64_t now);
// The frame lock ("g_pBufferMutex", owned by the buffers), taken by other threads to touch game state.
class Mutex;
Mutex& Run_FrameLock();

void Run_Frame();
void Run_FrameBegin();
void Run_FrameInput();
void Run_Update();
void Run_UpdateThunk();
// Draw and Scroll; only when no room change is pending.
void Run_FrameDraw();
// The collector step; only when no room change is pending.
void Run_FrameCollect();

// The resize-event flag (set by the window when its size changed; the Update sends the window
// resize event once) and the draw-events switch (draw_enable_drawevent).
bool& Run_ResizeEventPending();
bool& Run_DrawEventsEnabled();
// The time between the last two frame starts, in microseconds, and the number of frames drawn.
int64_t Run_FrameDelta();
int64_t Run_DrawCount();
void Run_ResetDrawCount();

// An engine object whose deletion is postponed to the wait before a frame.
class DeferredObject {
public:
    virtual ~DeferredObject() = default;
    DeferredObject* next = nullptr;
    DeferredObject* previous = nullptr;
};
constexpr int32_t kDeferredListCount = 26;
// Queues an object on one of the 26 lists (it is deleted through its virtual destructor later).
void Run_DeferDelete(int32_t list, DeferredObject* object);
// Deletes deferred objects until the lists are empty or the budget (microseconds) is spent, reading
// the clock after every 8 deletions of a list; returns the budget left, never below 0.
int64_t Run_DeleteDeferred(int64_t budget);

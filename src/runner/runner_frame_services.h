// What the main loop needs from the runner shell's debugger and game switching. The debugger's
// entries are runner/debugger.cpp's (see runner/debugger.h).
#pragma once

// Runner work (not built yet): whether a change of game file was requested (game_change).
bool Runner_GameChangeRequested();
// Services the remote debugger connection once a frame.
void Debug_NetworkTick();

// Leaves the debugger's pause (a room change).
void Debug_ResetPauseState();
// The debugger's pause: set while the remote debugger holds the game paused. The overlay leaves its
// timing bar out while it is set.
bool& Debug_Paused();
// Queues text for the remote debugger (kind 1: plain text). Nothing is queued while no debugger
// server exists.
void Debug_QueueOutput(int kind, const char* text);
// The keep-alive thread that serves a connected debugger while a modal dialog blocks
// the main thread, started before the dialog and stopped after it.
void Debug_StartKeepAliveThread();
void Debug_StopKeepAliveThread();

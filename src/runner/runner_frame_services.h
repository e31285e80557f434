// What the main loop needs from the runner shell's debugger and game switching.
//
// These parts are not built yet; these are their entry points, placed where their code will go.
#pragma once

// Runner work: whether a change of game file was requested (game_change).
bool Runner_GameChangeRequested();
// Debugger work: services the remote debugger connection once a frame.
void Debug_NetworkTick();

// Debugger work: resets the debugger's pause state (game restart).
void Debug_ResetPauseState();
// The debugger's pause: set while the remote debugger holds the game paused (its pause and step
// commands set it; nothing does until the debugger exists). The overlay leaves its timing bar out
// while it is set.
bool& Debug_Paused();
// Debugger work: queues text for the remote debugger (kind 1: plain text). Nothing is sent while no
// debugger exists.
void Debug_QueueOutput(int kind, const char* text);
// Debugger work: the keep-alive thread that serves a connected debugger while a modal dialog blocks
// the main thread, started before the dialog and stopped after it.
void Debug_StartKeepAliveThread();
void Debug_StopKeepAliveThread();

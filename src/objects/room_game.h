// Room change and game end requests made by scripts. None of them changes rooms at once: they set
// the pending room request (core/runtime/room_request.h) that the frame loop acts on after the frame. The
// game end runs the game-end scripts at once, then requests the end.
#pragma once

#include <cstdint>

// Requests the change to a room: ignored with the console line "Unable to change room when exiting
// the game" while the game is ending; a room that does not exist ends the game (-400) and raises
// "Unexisting room number: <index>".
void Room_RequestGoto(int32_t room);
// The room after (before) the current one in the room order; past the last (first) room the error
// is raised and the game ends.
void Room_RequestNext();
void Room_RequestPrevious();
// The room after (before) a room in the room order, or -1 for the last (first) room or an index that
// names no room.
int32_t Room_NextInOrder(int32_t room);
int32_t Room_PreviousInOrder(int32_t room);

// game_end: with hasCode the exit code becomes code; unless a game-end script is running, prints
// "###game_end###<code>" on the output console and ends the game (Game_End).
void Game_EndWithCode(bool hasCode, int32_t code);
// Runs the game-end scripts once per game with the global object as self and other (an index naming
// no code entry is reported on the error console and skipped), then requests the end (-100).
// Nothing while the debugger restarts the game.
void Game_End();
// The exit code game_end set (0 until then).
int32_t Game_ExitCode();
// Whether the game-end scripts are running.
bool Game_Ending();
// Requests a restart (-200) and tells the remote debugger "Game restarted".
void Game_Restart();
// Clears the exit code and the game-ending mark (a new pass of the runner).
void Game_ResetEndState();

// sleep: blocks the main thread for the given milliseconds; a negative or non-finite time, or one
// that does not fit, does not wait.
void Game_Sleep(double milliseconds);

// The scheduler resolution the runner set, in milliseconds; -1 when none was set.
int32_t Scheduler_GetResolution();

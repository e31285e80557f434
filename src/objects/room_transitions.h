// Room transitions: the pending room request carried out at the end of a main-loop iteration, the
// start of the game, leaving a room (Room End, Game End) and entering one (Pre-Create, Create and
// creation code of each placed instance, Game Start, the room's creation code, Room Start), the
// persistent instances carried from room to room, persistent rooms kept between visits, and ending,
// restarting and loading the game.
//
// The request values: a room index (0 or more), -1 nothing pending, -100 and -400 end the game,
// -200 restart it, -300 load the saved game whose file name is pending.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/runtime/room_request.h"

class CInstance;
class CRoom;

// Carries out the pending room request; true when the game ended (the running flag is cleared).
bool Run_HandleRoomRequest();
// Leaves the current room and enters the room with that index.
void SwitchRoom(int32_t index);
// Starts the game: effects, render state, object event lists, extension initialisers, the run-time
// room array, then the first room (first = true). Also the second half of a restart.
void Run_InitGame();
// A test's say in the next start of the game: Run_InitGame calls `choose` once, before the first
// room, with the room it would enter, and enters the room it answers instead (kRoomRequestEnd ends
// the game before any room); `entering` is called once as that room starts, when it is the current
// room with its placed instances made, before any of their events (Pre-Create, Create) run. Both
// are forgotten once called, so a restart enters the room order's first as usual. Null: none.
using FirstRoomHook = int32_t (*)(int32_t orderFirst);
using FirstRoomEnterHook = void (*)();
void Run_SetFirstRoomHook(FirstRoomHook choose, FirstRoomEnterHook entering);
// Leaves the current room (see the source for the order of events).
void Room_End(bool gameEnding);
// Enters the room with that index; first: the first room of a run (Game Start is performed).
void Room_Start(int32_t index, bool first);
// The first half of a restart: the room ends with Game End, every run-time room is freed.
void Game_EndForRestart();
// Deletes the carried instances still listed and frees the carried arrays (shutdown).
void PersistentInstances_Free();

// The run-time room of an index (null when it was never entered or was freed), and whether the
// current room has started. The index of the current room is the room table's (Room_CurrentIndex).
CRoom* Room_Running(int32_t index);
// The run-time room table itself (saved games read and write it whole).
std::vector<std::unique_ptr<CRoom>>& Room_RunningTable();
bool Room_Started();
// The carried persistent instances (between a room's end and the next room's start).
int32_t PersistentInstances_Count();
CInstance* PersistentInstances_At(int32_t i);
// Clears (Clean Up for the instances of each room) and frees every run-time room; no current room
// afterwards (game end and restart).
void Room_ClearAllRunning();
// Frees every run-time room. A stored persistent room gives its parked instances back to the
// instance-id table first, so that the table's shutdown deletes them with the rest.
void Room_FreeRunning();

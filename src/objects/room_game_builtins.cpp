// The room and game built-ins of the Game group: argument reading; the requests are room_game.cpp's,
// saving and loading are reached through their entry points (files/game_load_services.h).
#include "core/runtime/argument_coercion.h"
#include "core/runtime/rvalue.h"
#include "files/game_load_services.h"
#include "objects/game_natives.h"
#include "objects/room_game.h"
#include "objects/room_transitions.h"
#include "objects/shell_services.h"
#include "rooms/room.h"

// The index goes on unchecked; Room_RequestGoto deals with one that names no room.
void F_RoomGoto(RValue&, CInstance*, CInstance*, int, RValue* args) { Room_RequestGoto(Arg_GetInt32(args, 0)); }
void F_RoomGotoNext(RValue&, CInstance*, CInstance*, int, RValue*) { Room_RequestNext(); }
void F_RoomGotoPrevious(RValue&, CInstance*, CInstance*, int, RValue*) { Room_RequestPrevious(); }
// Asks for the current room by its own index, so a restart takes the same end and start path as a
// room change. A persistent room therefore comes back as it was stored, not rebuilt from its
// definition.
void F_RoomRestart(RValue&, CInstance*, CInstance*, int, RValue*) { Room_RequestGoto(Room_CurrentIndex()); }

// The -1 for no further room reaches the script as an ordinary real number; no error is raised
// here.
void F_RoomNext(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_FromReal(result, Room_NextInOrder(Arg_GetInt32(args, 0)));
}

void F_RoomPrevious(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_FromReal(result, Room_PreviousInOrder(Arg_GetInt32(args, 0)));
}

void F_GameEnd(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    // The argument is optional. With argc 0 there is no args[0] to read, so the code falls back to
    // 0 and hasCode keeps that apart from a script that passed 0 itself.
    const bool hasCode = argc > 0;
    Game_EndWithCode(hasCode, hasCode ? Arg_GetInt32(args, 0) : 0);
}

void F_GameRestart(RValue&, CInstance*, CInstance*, int, RValue*) { Game_Restart(); }

void F_GameSave(RValue&, CInstance*, CInstance*, int, RValue* args) { Game_SaveToFile(Arg_GetString(args, 0)); }
void F_GameSaveBuffer(RValue&, CInstance*, CInstance*, int, RValue* args) {
    Game_SaveToBuffer(Arg_GetInt32(args, 0));
}
// The load is queued, so the calling script carries on with the instances it has.
void F_GameLoad(RValue&, CInstance*, CInstance*, int, RValue* args) {
    Game_QueueLoadFromFile(Arg_GetString(args, 0));
}
void F_GameLoadBuffer(RValue&, CInstance*, CInstance*, int, RValue* args) {
    Game_QueueLoadFromBuffer(Arg_GetInt32(args, 0));
}

// Read as a real, so that fractions and non-finite values reach Game_Sleep, which decides whether
// to wait.
void F_Sleep(RValue&, CInstance*, CInstance*, int, RValue* args) { Game_Sleep(Arg_GetReal(args, 0)); }

void F_SchedulerResolutionSet(RValue&, CInstance*, CInstance*, int, RValue* args) {
    Shell_SetSchedulerResolution(Arg_GetInt32(args, 0));
}

void F_SchedulerResolutionGet(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_FromReal(result, Scheduler_GetResolution());
}

// Room transitions are not supported: both answer -1.
void F_TransitionUnsupported(RValue& result, CInstance*, CInstance*, int, RValue*) { RValue_FromReal(result, -1); }

// The game-wide built-in variables: the running script's arguments, constants, the current room with
// its backgrounds and views, score, lives and health, the game's identity and directories, the
// room's instances, keyboard and mouse, the clock, the event being run, the error state and a few
// subsystem values. Each variable is a getter and an optional setter registered in a fixed order.
#include "runner/variable_builtin.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "audio/audio_variables.h"
#include "core/runtime/argument_coercion.h"
#include "core/runtime/builtin_registry.h"
#include "core/base/console.h"
#include "core/runtime/instance.h"
#include "core/runtime/object_base.h"
#include "core/base/real_convert.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_string.h"
#include "core/runtime/scripts.h"
#include "draw/draw_variables.h"
#include "files/load_save.h"
#include "gfx/gfx_variables.h"
#include "input/input_variables.h"
#include "objects/event_code_services.h"
#include "objects/event_dispatch.h"
#include "core/runtime/instance_targets.h"
#include "objects/object_variables.h"
#include "objects/room_game.h"
#include "platform/os/os_clock.h"
#include "rooms/room_variables.h"
#include "objects/game_speed.h"
#include "runner/runner_variables.h"
#include "runner/window.h"

// ---------------------------------------------------------------- conversions

double BuiltinVar_Real(const RValue& value) {
    // A value that already holds a real is read straight from its payload; only the other kinds
    // pay for the conversion call.
    if (RValue_Kind(value) == VALUE_REAL) return value.real;
    return RValue_GetReal(value);
}

int32_t BuiltinVar_Round(double value) {
    // std::nearbyint follows the current rounding mode, by default halves to the even neighbour:
    // 2.5 gives 2, 3.5 gives 4. The number is already whole when it reaches the truncation, which
    // then only changes its type.
    return Real_ToInt32Trunc(std::nearbyint(value));
}

bool BuiltinVar_Flag(double value) {
    // The value is rounded before the test, so 0.5 becomes 0 and reads as false while 0.6 becomes
    // 1 and reads as true. Negative values are false: this is not a test for non-zero.
    return BuiltinVar_Round(value) >= 1;
}

int32_t BuiltinVar_Truncate(double value) {
    // No rounding comes first: 29.9 gives 29 here, where BuiltinVar_Round gives 30.
    return Real_ToInt32Trunc(value);
}

int32_t BuiltinVar_RoundSingle(double value) {
    // Narrowing to single precision before rounding can change the result. 0.50000000001 becomes
    // exactly 0.5 as a float and rounds to 0, where BuiltinVar_Round gives 1; 16777217 becomes
    // 16777216.
    return Real_ToInt32Trunc(std::nearbyint(static_cast<double>(static_cast<float>(value))));
}

// ---------------------------------------------------------------- game-wide state

namespace {

// What the lives and health setters call to send their "no more" events to the room. It starts at
// the real dispatcher and is never null, so those setters call it without a test.
BuiltinPerformEventAllFn g_performEventAll = Room_PerformEventAll;

}  // namespace

void BuiltinVars_SetPerformEventAll(BuiltinPerformEventAllFn perform) {
    // Null puts the real dispatcher back, which is how a caller undoes its own replacement and
    // what keeps the pointer callable.
    g_performEventAll = perform != nullptr ? perform : Room_PerformEventAll;
}

namespace {

// Game-speed mode: the game header's format flag; the game then runs at a speed of its own.
bool GameSpeedMode() {
    return Console_Settings().gameFormat2;
}

}  // namespace

double BuiltinVar_FrameRate() {
    // In game-speed mode the room's own speed field is not consulted at all, so a game without a
    // current room still gets a rate.
    if (GameSpeedMode()) return GameSpeed_GetFPS();
    double speed = 0.0;
    // An unreadable speed field gives 0 here, while the script variable room_speed reads -1 in the
    // same case. A caller that divides by the rate has to handle the 0.
    return RoomVariables().GetRoomField(RoomField::Speed, &speed) ? speed : 0.0;
}

void BuiltinVar_DirectoryText(RValue* out, const char* directory) {
    // Null counts as empty text. The text is copied because a separator may have to be added.
    std::string text = directory != nullptr ? directory : "";
    // Scripts append file names directly to these values, so a missing separator is added:
    // "data/save" becomes "data/save/", and text ending in either slash stays as it is. Empty text
    // stays empty, since adding a slash would turn it into the root directory.
    if (!text.empty() && text.back() != '/' && text.back() != '\\') text.push_back('/');
    RValue_FromText(*out, text.c_str());
}

namespace {

// Selects element 0 for a missing index, as the unsigned test of 0x80000000 does.
int32_t Slot(int32_t arrayIndex, int32_t count) {
    // Seen as unsigned, a negative index becomes a huge number, so one comparison refuses both
    // ends. With a count of 8, index 7 stays 7, while 8 and -1 both select 0.
    return static_cast<uint32_t>(arrayIndex) < static_cast<uint32_t>(count) ? arrayIndex : 0;
}

void StringValueOf(RValue* out, ScriptString* record) {
    // A string that was never set is a null record; scripts read it as empty text.
    if (record == nullptr) {
        RValue_FromText(*out, "");
        return;
    }
    // This local value only borrows the record: its reference count is not raised here, and the
    // script's value is made from it by RValue_InitCopy.
    RValue source;
    source.str = record;
    source.flags = 0;
    source.kind = VALUE_STRING;
    RValue_InitCopy(*out, source);
}

// Keeps the value's string with one more reference. A value of another kind is refused with a
// script error, and the kept string stays as it was.
bool KeepString(ScriptString*& kept, const RValue& value, const char* name) {
    // Both tests come before any change, so a refused value leaves the kept string and the
    // reference counts untouched. The pointer test also covers a string value with no record
    // behind it.
    if (RValue_Kind(value) != VALUE_STRING || value.str == nullptr) {
        Error_Raise("unable to set built in variable %s to a value of kind %s: a string is expected", name,
                    RValue_KindName(value));
        return false;
    }
    // The new reference is taken before the old one is released. If a script assigns the string
    // that is already kept and its count is 1, the count goes to 2 and back to 1; releasing first
    // could free the record that is about to be kept.
    ++value.str->count;
    ScriptString* old = kept;
    kept = value.str;
    if (old != nullptr) ScriptString_Release(old);
    return true;
}

constexpr const char* kIllegalArgument = "illegal access of argument, argument is not provided to script";

// ---------------------------------------------------------------- arguments

// The current arguments may lie on the bytecode interpreter's operand stack, where a value can start
// on any 4-byte boundary, below the alignment of RValue: each is read into an aligned copy (the same
// references, not new ones) and written back from it.
RValue LoadArgument(int32_t n) {
    // The address is worked out in bytes and copied with memcpy because reading through an RValue
    // pointer needs RValue's alignment. Argument 2 starts 2 * sizeof(RValue) bytes in. No range
    // test is made here: callers check n against the current count and the array against null
    // first.
    const uint8_t* at = reinterpret_cast<const uint8_t*>(Arguments_Current()) + size_t(n) * sizeof(RValue);
    RValue value;
    std::memcpy(static_cast<void*>(&value), at, sizeof value);
    return value;
}
void StoreArgument(int32_t n, const RValue& value) {
    // The bytes are overwritten without releasing what the slot held. That is right only for a
    // value that came from LoadArgument for the same slot and was then changed in place, because
    // the copy and the slot share one set of references.
    std::memcpy(reinterpret_cast<uint8_t*>(Arguments_Current()) + size_t(n) * sizeof(RValue),
                static_cast<const void*>(&value), sizeof value);
}

bool GetArgumentN(int32_t n, CInstance* self, int32_t arrayIndex, RValue* out) {
    // Reading an argument the caller did not pass gives undefined and succeeds: with two
    // arguments, argument2 reads as undefined. GV_Argument treats the same case as an error. Only
    // the template getters call this, with numbers from 0 to 15, so n needs no lower bound.
    if (n >= Arguments_CurrentCount() || Arguments_Current() == nullptr) {
        RValue_InitUndefined(*out);
        return true;
    }
    RValue argument = LoadArgument(n);
    // Without an index the whole value is wanted, and the slot needs no write-back because the
    // copy was not changed.
    if (arrayIndex == ARRAY_INDEX_NONE) {
        RValue_InitCopy(*out, argument);
        return true;
    }
    // The array access takes the aligned copy, not the slot itself. The copy is stored back
    // whether or not the access succeeded, so the slot and the copy cannot drift apart if the
    // access alters the value.
    const bool ok = RValue_ArrayAccess(*out, argument, self, arrayIndex, ARRAY_ACCESS_READ, false);
    StoreArgument(n, argument);
    return ok;
}

// Stores into argument n, or into its element at the index. Argument numbers not below the current
// count are refused: the argument array holds only that many values.
bool SetArgumentN(int32_t n, CInstance* self, int32_t arrayIndex, const RValue& value) {
    // A read past the count gives undefined, but a write there must fail: on the interpreter's
    // stack the bytes after the last argument belong to something else.
    if (n < 0 || n >= Arguments_CurrentCount() || Arguments_Current() == nullptr) {
        Error_Raise("%s", kIllegalArgument);
        return false;
    }
    RValue argument = LoadArgument(n);
    // A plain assignment replaces the whole argument; an indexed one, such as argument0[3] = x,
    // changes one element through the same copy.
    if (arrayIndex == ARRAY_INDEX_NONE) {
        RValue_Assign(argument, value);
    } else {
        RValue_SetIndexed(argument, value, self, arrayIndex);
    }
    // Both branches changed only the local copy. Without this store the slot would keep the bytes
    // from before the assignment, and the script would go on reading the old value.
    StoreArgument(n, argument);
    return true;
}

// A getter is not told which variable it serves, so the argument number is bound at compile time,
// one instance for each name. That leaves arrayIndex free for an index into the argument's own
// value, as in argument0[i].
template <int32_t N>
bool GV_ArgumentN(CInstance* self, int32_t arrayIndex, RValue* out) {
    return GetArgumentN(N, self, arrayIndex, out);
}
template <int32_t N>
bool SV_ArgumentN(CInstance* self, int32_t arrayIndex, RValue* value) {
    return SetArgumentN(N, self, arrayIndex, *value);
}

bool GV_Argument(CInstance*, int32_t arrayIndex, RValue* out) {
    // Here the index is the argument's number, so argument[1] is the second argument. With three
    // arguments, argument[3] raises an error, as does a negative index, while the named form
    // argument3 reads as undefined.
    if (arrayIndex < 0 || arrayIndex >= Arguments_CurrentCount() || Arguments_Current() == nullptr) {
        Error_Raise("%s", kIllegalArgument);
        return false;
    }
    const RValue argument = LoadArgument(arrayIndex);
    RValue_InitCopy(*out, argument);
    return true;
}

bool SV_Argument(CInstance* self, int32_t arrayIndex, RValue* value) {
    // Numbers outside 0 to 15 select argument 0, so argument[20] = x writes the first argument.
    // Numbers within that range but not below the current count pass through and are refused by
    // SetArgumentN.
    int32_t i = static_cast<uint32_t>(arrayIndex) < 16u ? arrayIndex : 0;
    // The index has already been used to choose the argument, so none is passed on and the
    // argument's whole value is replaced.
    return SetArgumentN(i, self, ARRAY_INDEX_NONE, *value);
}

bool GV_ArgumentCount(CInstance*, int32_t, RValue* out) {
    RValue_FromReal(*out, Arguments_CurrentCount());
    return true;
}

bool GV_ArgumentRelative(CInstance*, int32_t, RValue* out) {
    RValue_FromReal(*out, Event_ArgumentRelative() ? 1.0 : 0.0);
    return true;
}

// ---------------------------------------------------------------- constants

bool GV_DebugMode(CInstance*, int32_t, RValue* out) {
    // The lowest bit of the header value means that debugging is disabled, so the variable is its
    // inverse: a value of 2 reads as 1 and a value of 3 reads as 0. The other bits play no part.
    RValue_FromReal(*out, (Runner_HeaderDebugDisabled() & 1) == 0 ? 1.0 : 0.0);
    return true;
}
bool GV_PointerInvalid(CInstance*, int32_t, RValue* out) {
    // An address with every bit set, which keeps pointer_invalid distinct from pointer_null.
    RValue_FromPointer(*out, reinterpret_cast<void*>(static_cast<intptr_t>(-1)));
    return true;
}
bool GV_PointerNull(CInstance*, int32_t, RValue* out) {
    RValue_FromPointer(*out, nullptr);
    return true;
}
bool GV_Undefined(CInstance*, int32_t, RValue* out) {
    RValue_InitUndefined(*out);
    return true;
}
bool GV_NaN(CInstance*, int32_t, RValue* out) {
    RValue_FromReal(*out, std::numeric_limits<double>::quiet_NaN());
    return true;
}
bool GV_Infinity(CInstance*, int32_t, RValue* out) {
    RValue_FromReal(*out, std::numeric_limits<double>::infinity());
    return true;
}
bool GV_Zero(CInstance*, int32_t, RValue* out) {
    RValue_FromReal(*out, 0.0);
    return true;
}
bool SV_Ignore(CInstance*, int32_t, RValue*) {
    // The value is dropped but success is reported, so a script that assigns transition_steps
    // carries on, and the variable still reads 0 through GV_Zero.
    return true;
}

// ---------------------------------------------------------------- room

bool GV_Room(CInstance*, int32_t, RValue* out) {
    RValue_FromReal(*out, RoomVariables().CurrentRoomIndex());
    return true;
}

// The room change of room_goto: ignored (with a debug-console line) while the game ends; a room that
// does not exist raises "Unexisting room number: " after the request became the game's end.
bool SV_Room(CInstance*, int32_t, RValue* value) {
    // The number is rounded, so 2.6 asks for room 3. The result is success in every case, since a
    // bad room number is reported by the request itself.
    Room_RequestGoto(BuiltinVar_Round(BuiltinVar_Real(*value)));
    return true;
}

bool GV_RoomFirst(CInstance*, int32_t, RValue* out) {
    RValue_FromReal(*out, RoomVariables().FirstRoom());
    return true;
}
bool GV_RoomLast(CInstance*, int32_t, RValue* out) {
    RValue_FromReal(*out, RoomVariables().LastRoom());
    return true;
}

bool GV_TransitionKind(CInstance*, int32_t, RValue* out) {
    RValue_FromReal(*out, BuiltinVars_Globals().transitionKind);
    return true;
}
bool SV_TransitionKind(CInstance*, int32_t, RValue*) {
    // Whatever the script assigns, the kind is forced to 0 and the message goes to the console.
    // The assignment still counts as successful, so the script continues.
    Console_ErrorPrint(
        "BUG: Room transitions don't function well - setting to 0 - look at Variable_BuiltIn "
        "SV_TransitionKind() .\n");
    BuiltinVars_Globals().transitionKind = 0;
    return true;
}

// How a setter turns the value into what the engine stores.
enum class Conv { Value, Rounded, Flag, Truncated };

// The result stays a double because the room, background and view setters all take one. For 2.7,
// Value gives 2.7, Rounded 3, Flag 1 and Truncated 2; for 0.4 the last three all give 0.
double Convert(Conv conv, double real) {
    switch (conv) {
        case Conv::Rounded:
            return BuiltinVar_Round(real);
        case Conv::Flag:
            return BuiltinVar_Flag(real) ? 1.0 : 0.0;
        case Conv::Truncated:
            return BuiltinVar_Truncate(real);
        case Conv::Value:
            break;
    }
    return real;
}

template <RoomField F>
bool GV_RoomField(CInstance*, int32_t, RValue* out) {
    double number = -1.0;
    // The fallback is assigned again after a failed read, so -1 is returned even if the call wrote
    // something to number before it failed.
    if (!RoomVariables().GetRoomField(F, &number)) number = -1.0;
    RValue_FromReal(*out, number);
    return true;
}
template <RoomField F, Conv C>
bool SV_RoomField(CInstance*, int32_t, RValue* value) {
    // The value is converted before the room is looked at, so any effect of converting it is the
    // same with and without a room.
    double number = Convert(C, BuiltinVar_Real(*value));
    // Without a current room the assignment is silently dropped, and the setter still reports
    // success.
    if (RoomVariables().HasCurrentRoom()) RoomVariables().SetRoomField(F, number);
    return true;
}

bool GV_RoomCaption(CInstance*, int32_t, RValue* out) {
    // Both having no room and having no caption read as empty text, so a script always gets a
    // string.
    const char* caption = RoomVariables().HasCurrentRoom() ? RoomVariables().Caption() : nullptr;
    RValue_FromText(*out, caption != nullptr ? caption : "");
    return true;
}
bool SV_RoomCaption(CInstance*, int32_t, RValue* value) {
    if (!RoomVariables().HasCurrentRoom()) return true;
    // A value that is not a string is passed on as a null caption. No script error is raised,
    // unlike in the score, lives and health captions, which go through KeepString.
    const char* text =
        RValue_Kind(*value) == VALUE_STRING && value->str != nullptr ? value->str->text : nullptr;
    RoomVariables().SetCaption(text);
    return true;
}

bool GV_RoomSpeed(CInstance*, int32_t, RValue* out) {
    // The same choice of source as in BuiltinVar_FrameRate. The two differ only when the room's
    // speed cannot be read: -1 here, 0 there.
    if (GameSpeedMode()) {
        RValue_FromReal(*out, GameSpeed_GetFPS());
        return true;
    }
    double speed = -1.0;
    if (!RoomVariables().GetRoomField(RoomField::Speed, &speed)) speed = -1.0;
    RValue_FromReal(*out, speed);
    return true;
}
bool SV_RoomSpeed(CInstance*, int32_t, RValue* value) {
    double real = BuiltinVar_Real(*value);
    // The test uses the rounded value, so 0.4 is refused just as 0 and negative speeds are. It
    // comes before either store, so a refused speed leaves the old one in force, and returning
    // false marks the assignment as failed.
    if (BuiltinVar_Round(real) <= 0) {
        Error_Raise("Trying to set the room speed to a value <= 0.");
        return false;
    }
    if (GameSpeedMode()) {
        // The game speed keeps its fraction, while the room's speed field gets a whole number:
        // 59.94 is passed on as 59.94 here and as 59 in the branch below.
        GameSpeed_SetFPS(real);
    } else if (RoomVariables().HasCurrentRoom()) {
        RoomVariables().SetRoomField(RoomField::Speed, BuiltinVar_Truncate(real));
    }
    return true;
}

// ---------------------------------------------------------------- score, lives, health

bool GV_Score(CInstance*, int32_t, RValue* out) {
    RValue_FromReal(*out, BuiltinVars_Globals().score);
    return true;
}
bool SV_Score(CInstance*, int32_t, RValue* value) {
    // Score is kept as a whole number, with halves going to the even neighbour: 10.5 is stored as
    // 10 and 11.5 as 12.
    BuiltinVars_Globals().score = BuiltinVar_Round(BuiltinVar_Real(*value));
    return true;
}
bool GV_Lives(CInstance*, int32_t, RValue* out) {
    RValue_FromReal(*out, BuiltinVars_Globals().lives);
    return true;
}
bool SV_Lives(CInstance*, int32_t, RValue* value) {
    // The previous count has to be read before the store, since the event depends on the change
    // and not just on the new value.
    int32_t old = BuiltinVars_Globals().lives;
    BuiltinVars_Globals().lives = BuiltinVar_Round(BuiltinVar_Real(*value));
    // The event is sent only when the count falls from above 0 to below 1: 3 to 0 sends it, 0 to
    // -1 does not. The new count is already stored, so handlers read it, and a handler that sets
    // lives back to 3 starts from 0 and does not send the event again.
    if (old > 0 && BuiltinVars_Globals().lives < 1) g_performEventAll(EVENT_OTHER, EVENT_OTHER_NO_MORE_LIVES);
    return true;
}
bool GV_Health(CInstance*, int32_t, RValue* out) {
    RValue_FromReal(*out, BuiltinVars_Globals().health);
    return true;
}
bool SV_Health(CInstance*, int32_t, RValue* value) {
    double old = BuiltinVars_Globals().health;
    // Health keeps its fraction, unlike score and lives, so 0.4 still counts as alive.
    BuiltinVars_Globals().health = BuiltinVar_Real(*value);
    // As with lives, only the crossing sends the event: 100 to -5 sends it once, and going on to
    // -10 does not. The value is not limited to any range here.
    if (old > 0.0 && BuiltinVars_Globals().health <= 0.0) g_performEventAll(EVENT_OTHER, EVENT_OTHER_NO_MORE_HEALTH);
    return true;
}

// The flag is chosen by a member pointer at compile time, so one getter and one setter serve
// show_score, show_lives and show_health.
template <bool BuiltinGameGlobals::*Field>
bool GV_Show(CInstance*, int32_t, RValue* out) {
    RValue_FromReal(*out, BuiltinVars_Globals().*Field ? 1.0 : 0.0);
    return true;
}
template <bool BuiltinGameGlobals::*Field>
bool SV_Show(CInstance*, int32_t, RValue* value) {
    BuiltinVars_Globals().*Field = BuiltinVar_Flag(BuiltinVar_Real(*value));
    // Only the show_score setter also records that the game has made its own choice. Assigning
    // false records it too, so the record tells "switched off by the game" apart from "never set".
    if (Field == &BuiltinGameGlobals::showScore) BuiltinVars_Globals().showScoreSetByGame = true;
    return true;
}

template <ScriptString* BuiltinGameGlobals::*Field>
bool GV_Caption(CInstance*, int32_t, RValue* out) {
    StringValueOf(out, BuiltinVars_Globals().*Field);
    return true;
}
// The caption setters are written out one by one, while their getter is a template, because
// KeepString needs the script's name for the variable in its error message.
bool SV_CaptionScore(CInstance*, int32_t, RValue* value) {
    return KeepString(BuiltinVars_Globals().captionScore, *value, "caption_score");
}
bool SV_CaptionLives(CInstance*, int32_t, RValue* value) {
    return KeepString(BuiltinVars_Globals().captionLives, *value, "caption_lives");
}
bool SV_CaptionHealth(CInstance*, int32_t, RValue* value) {
    return KeepString(BuiltinVars_Globals().captionHealth, *value, "caption_health");
}

// ---------------------------------------------------------------- game identity and directories

bool GV_GameId(CInstance*, int32_t, RValue* out) {
    RValue_FromReal(*out, Runner_GameId());
    return true;
}
bool GV_GameDisplayName(CInstance*, int32_t, RValue* out) {
    RValue_FromText(*out, Runner_GameDisplayName());
    return true;
}
bool GV_GameProjectName(CInstance*, int32_t, RValue* out) {
    RValue_FromText(*out, Runner_GameProjectName());
    return true;
}
bool GV_GameSaveId(CInstance*, int32_t, RValue* out) {
    // If the directory comes back as a temporary string, it lives until the end of this statement,
    // and BuiltinVar_DirectoryText copies the text before that.
    BuiltinVar_DirectoryText(out, Win32_GetSaveDirectory().c_str());
    return true;
}
bool GV_WorkingDirectory(CInstance*, int32_t, RValue* out) {
    BuiltinVar_DirectoryText(out, Runner_WorkingDirectory());
    return true;
}
bool GV_TempDirectory(CInstance*, int32_t, RValue* out) {
    BuiltinVar_DirectoryText(out, Runner_TempDirectory());
    return true;
}
bool GV_ProgramDirectory(CInstance*, int32_t, RValue* out) {
    BuiltinVar_DirectoryText(out, Runner_ProgramDirectory());
    return true;
}

// ---------------------------------------------------------------- instances of the room

struct InstanceWalk {
    // The number of instances passed so far, which is also the zero-based index of the one being
    // visited.
    int32_t count = 0;
    // The index to stop at. -1 never equals a count, so by default the walk passes over every
    // instance and only counts.
    int32_t wanted = -1;
    // The answer for an index that no instance has: it stays -4 unless the walk reaches the wanted
    // one.
    int32_t id = -4;
};

// One callback serves both counting and lookup. The comparison comes before the increment, which
// makes the index zero-based: with wanted at 2, the first two instances raise count to 2 and the
// third gives its id. Returning false asks the walk to stop there.
bool CountInstance(CInstance* instance, void* user) {
    auto* walk = static_cast<InstanceWalk*>(user);
    if (walk->count == walk->wanted) {
        walk->id = instance->id;
        return false;
    }
    ++walk->count;
    return true;
}

bool GV_InstanceCount(CInstance*, int32_t, RValue* out) {
    InstanceWalk walk;
    bool room = InstanceTargets().ForEachRoomInstance(CountInstance, &walk);
    // Having no room reads as -1, which a script can tell apart from a room with no instances,
    // which reads as 0.
    RValue_FromReal(*out, room ? walk.count : -1);
    return true;
}
bool GV_InstanceId(CInstance*, int32_t arrayIndex, RValue* out) {
    InstanceWalk walk;
    walk.wanted = arrayIndex;
    // A negative index can match nothing, so the walk is skipped and -4 is returned. Each read
    // walks from the first instance again: a script loop over instance_id in a room of 100
    // instances makes 5050 callback calls.
    if (arrayIndex >= 0) InstanceTargets().ForEachRoomInstance(CountInstance, &walk);
    RValue_FromReal(*out, walk.id);
    return true;
}

// ---------------------------------------------------------------- backgrounds

template <BackgroundField F>
bool GV_Background(CInstance*, int32_t arrayIndex, RValue* out) {
    double number = -1.0;
    // background_x without an index means background 0, through Slot, and so does an index out of
    // range. If the read fails the variable is -1.
    if (!RoomVariables().GetBackground(Slot(arrayIndex, ROOM_BACKGROUND_SLOTS), F, &number)) number = -1.0;
    RValue_FromReal(*out, number);
    return true;
}
template <BackgroundField F, Conv C>
bool SV_Background(CInstance*, int32_t arrayIndex, RValue* value) {
    double number = Convert(C, BuiltinVar_Real(*value));
    // Slot applies to writes as well, so an assignment with an index out of range changes
    // background 0.
    if (RoomVariables().HasCurrentRoom())
        RoomVariables().SetBackground(Slot(arrayIndex, ROOM_BACKGROUND_SLOTS), F, number);
    return true;
}

template <bool Width>
bool GV_BackgroundSize(CInstance*, int32_t arrayIndex, RValue* out) {
    double index = 0.0;
    // Two different failures are kept apart: a background slot that cannot be read gives -1, while
    // a slot whose image size cannot be found gives 0.
    if (!RoomVariables().GetBackground(Slot(arrayIndex, ROOM_BACKGROUND_SLOTS), BackgroundField::Index,
                                       &index)) {
        RValue_FromReal(*out, -1.0);
        return true;
    }
    double width = 0.0;
    double height = 0.0;
    // Both sizes are reset together, so a partly filled result cannot leak out as a width or
    // height.
    if (!RoomVariables().BackgroundImageSize(BuiltinVar_Truncate(index), &width, &height))
        width = height = 0.0;
    RValue_FromReal(*out, Width ? width : height);
    return true;
}

// ---------------------------------------------------------------- views

template <ViewField F>
bool GV_View(CInstance*, int32_t arrayIndex, RValue* out) {
    double number = -1.0;
    // An unreadable view gives -1 for every field but the camera, which gives 0.
    if (!RoomVariables().GetView(Slot(arrayIndex, ROOM_VIEW_SLOTS), F, &number))
        number = F == ViewField::Camera ? 0.0 : -1.0;
    RValue_FromReal(*out, number);
    return true;
}
// Flagged setters tell the graphics layer that a view changed, with or without a room.
template <ViewField F, Conv C, bool Flagged>
bool SV_View(CInstance*, int32_t arrayIndex, RValue* value) {
    double number = Convert(C, BuiltinVar_Real(*value));
    if (RoomVariables().HasCurrentRoom())
        RoomVariables().SetView(Slot(arrayIndex, ROOM_VIEW_SLOTS), F, number);
    // This comes after the store, so the new value is in place by the time the change is flagged.
    // Flagged is fixed for each variable at registration.
    if (Flagged) GR_D3D_FlagViewChange();
    return true;
}

bool GV_ViewCurrent(CInstance*, int32_t, RValue* out) {
    // -1 stands for having no room, so it cannot be confused with view 0.
    RValue_FromReal(*out, RoomVariables().HasCurrentRoom() ? RoomVariables().ViewCurrent() : -1);
    return true;
}

// ---------------------------------------------------------------- input

bool GV_MouseX(CInstance*, int32_t, RValue* out) {
    RValue_FromReal(*out, Mouse_GetRoomX(0));
    return true;
}
bool GV_MouseY(CInstance*, int32_t, RValue* out) {
    RValue_FromReal(*out, Mouse_GetRoomY(0));
    return true;
}

// The input function is itself the template argument, so one getter and one setter template cover
// the mouse button and keyboard key variables. The functions must match these int32_t signatures
// exactly.
template <int32_t (*Get)()>
bool GV_InputInt(CInstance*, int32_t, RValue* out) {
    RValue_FromReal(*out, Get());
    return true;
}
template <void (*Set)(int32_t)>
bool SV_InputRounded(CInstance*, int32_t, RValue* value) {
    Set(BuiltinVar_Round(BuiltinVar_Real(*value)));
    return true;
}

bool GV_KeyboardLastChar(CInstance*, int32_t, RValue* out) {
    // The character is turned into a text of one byte. When no character is stored the code is 0,
    // which ends the text at once, so the variable reads as empty.
    char text[2] = {static_cast<char>(Keyboard_GetLastChar()), 0};
    RValue_FromText(*out, text);
    return true;
}
bool SV_KeyboardLastChar(CInstance*, int32_t, RValue* value) {
    // Unlike keyboard_string, which passes null on for a value that is not a string, this leaves
    // the stored character as it was.
    if (RValue_Kind(*value) != VALUE_STRING) return true;
    const char* text = value->str != nullptr ? value->str->text : nullptr;
    // Only the first byte is kept: "abc" stores 97, and empty text stores its terminator, 0. The
    // cast matters where char is signed: byte 0xE9 would otherwise arrive as -23 and not as 233.
    Keyboard_SetLastChar(text != nullptr ? static_cast<unsigned char>(text[0]) : 0);
    return true;
}
bool GV_KeyboardString(CInstance*, int32_t, RValue* out) {
    const char* text = Keyboard_GetString();
    RValue_FromText(*out, text != nullptr ? text : "");
    return true;
}
bool SV_KeyboardString(CInstance*, int32_t, RValue* value) {
    const char* text =
        RValue_Kind(*value) == VALUE_STRING && value->str != nullptr ? value->str->text : nullptr;
    // Null stands for any value that is not a string; the setter raises no error for it.
    Keyboard_SetString(text);
    return true;
}

bool GV_CursorSprite(CInstance*, int32_t, RValue* out) {
    RValue_FromReal(*out, BuiltinVars_Globals().cursorSprite);
    return true;
}
bool SV_CursorSprite(CInstance*, int32_t, RValue* value) {
    BuiltinVars_Globals().cursorSprite = BuiltinVar_Round(BuiltinVar_Real(*value));
    return true;
}

// ---------------------------------------------------------------- clock

bool GV_Fps(CInstance*, int32_t, RValue* out) {
    RValue_FromReal(*out, Runner_FPS());
    return true;
}
bool GV_FpsReal(CInstance*, int32_t, RValue* out) {
    RValue_FromReal(*out, Runner_FPSReal());
    return true;
}
bool GV_CurrentTime(CInstance*, int32_t, RValue* out) {
    // Microseconds become whole milliseconds by integer division before the conversion to a real:
    // 1234567 gives 1234, so scripts never see a fraction.
    RValue_FromReal(*out, static_cast<double>(Platform_TimeMicros() / 1000));
    return true;
}

// Offset turns the stored part into the number scripts expect: 125 years since 1900 plus 1900
// gives 2025, and a zero-based month 0 plus 1 gives 1 for January.
template <int32_t DateTimeParts::*Field, int32_t Offset>
bool GV_DatePart(CInstance*, int32_t, RValue* out) {
    // The clock is read anew for each variable, so a script that reads current_minute and then
    // current_second can get values from either side of a minute's end.
    DateTimeParts parts = Date_GetCurrentTimeParts();
    RValue_FromReal(*out, parts.*Field + Offset);
    return true;
}

// ---------------------------------------------------------------- event being run

template <int32_t ErrorContext::*Field>
bool GV_Event(CInstance*, int32_t, RValue* out) {
    RValue_FromReal(*out, Error_Context().*Field);
    return true;
}

// ---------------------------------------------------------------- errors

bool GV_ErrorOccurred(CInstance*, int32_t, RValue* out) {
    RValue_FromReal(*out, Error_State().errorOccurred ? 1.0 : 0.0);
    return true;
}
bool SV_ErrorOccurred(CInstance*, int32_t, RValue* value) {
    // Reals and bools carry a real payload; integers, texts and the other kinds are converted, since
    // their payload read as a real would be meaningless (an int32 of 1 reads as a tiny denormal).
    uint32_t kind = RValue_Kind(*value);
    double real = kind == VALUE_REAL || kind == VALUE_BOOL ? value->real : RValue_GetReal(*value);
    // The threshold is inclusive and there is no rounding: 0.5 counts as true here, while
    // BuiltinVar_Flag rounds it to 0 and gives false.
    Error_State().errorOccurred = real >= 0.5;
    return true;
}
bool GV_ErrorLast(CInstance*, int32_t, RValue* out) {
    StringValueOf(out, Error_State().lastError);
    return true;
}
bool SV_ErrorLast(CInstance*, int32_t, RValue* value) {
    // The text is shared by reference and not copied. The error state holds one reference of its
    // own until the next assignment releases it.
    return KeepString(Error_State().lastError, *value, "error_last");
}

// ---------------------------------------------------------------- others

bool GV_ApplicationSurface(CInstance*, int32_t, RValue* out) {
    RValue_FromReal(*out, ApplicationSurface_Id());
    return true;
}
bool GV_FontTexturePageSize(CInstance*, int32_t, RValue* out) {
    // Unlike the other number variables here, this one reads as a 64-bit integer and not as a
    // real.
    RValue_FromInt64(*out, Font_TexturePageSize());
    return true;
}
bool SV_FontTexturePageSize(CInstance*, int32_t, RValue* value) {
    Font_SetTexturePageSize(RValue_GetInt32(*value));
    return true;
}
bool GV_AudioBusMain(CInstance*, int32_t, RValue* out) {
    QPObjectBase* bus = AudioBus_Main();
    // Without a main bus the script gets undefined, so an object value never wraps a null pointer.
    if (bus == nullptr) {
        RValue_InitUndefined(*out);
    } else {
        RValue_FromObject(*out, bus);
    }
    return true;
}

// ---------------------------------------------------------------- registration

void Register(const char* name, BuiltinVarGetter getter, BuiltinVarSetter setter = nullptr) {
    // Leaving the setter out registers the variable with a null one, which is how the entries
    // below mark a variable as having no assignment.
    BuiltinVar_Register(name, getter, setter, 0);
}

template <BackgroundField F, Conv C>
void RegisterBackground(const char* name) {
    // Getter and setter are both built from the same field, so a name cannot end up reading one
    // field and writing another.
    Register(name, GV_Background<F>, SV_Background<F, C>);
}

template <ViewField F, Conv C, bool Flagged>
void RegisterView(const char* name) {
    Register(name, GV_View<F>, SV_View<F, C, Flagged>);
}

}  // namespace

// Connects each script name to its functions. The entries also fix details the functions leave
// open: the conversion on writing, whether a view change is flagged, and the offset of a date
// part. A wrong template argument here still compiles and only shows as wrong behaviour in
// scripts.
void BuiltinVars_RegisterGlobalVariables() {
    Register("argument_relative", GV_ArgumentRelative);
    Register("argument", GV_Argument, SV_Argument);
    // The number in the name and the template argument must agree in both the getter and the
    // setter. The range 0 to 15 is the same one SV_Argument accepts before falling back to 0.
    Register("argument0", GV_ArgumentN<0>, SV_ArgumentN<0>);
    Register("argument1", GV_ArgumentN<1>, SV_ArgumentN<1>);
    Register("argument2", GV_ArgumentN<2>, SV_ArgumentN<2>);
    Register("argument3", GV_ArgumentN<3>, SV_ArgumentN<3>);
    Register("argument4", GV_ArgumentN<4>, SV_ArgumentN<4>);
    Register("argument5", GV_ArgumentN<5>, SV_ArgumentN<5>);
    Register("argument6", GV_ArgumentN<6>, SV_ArgumentN<6>);
    Register("argument7", GV_ArgumentN<7>, SV_ArgumentN<7>);
    Register("argument8", GV_ArgumentN<8>, SV_ArgumentN<8>);
    Register("argument9", GV_ArgumentN<9>, SV_ArgumentN<9>);
    Register("argument10", GV_ArgumentN<10>, SV_ArgumentN<10>);
    Register("argument11", GV_ArgumentN<11>, SV_ArgumentN<11>);
    Register("argument12", GV_ArgumentN<12>, SV_ArgumentN<12>);
    Register("argument13", GV_ArgumentN<13>, SV_ArgumentN<13>);
    Register("argument14", GV_ArgumentN<14>, SV_ArgumentN<14>);
    Register("argument15", GV_ArgumentN<15>, SV_ArgumentN<15>);
    Register("argument_count", GV_ArgumentCount);
    Register("debug_mode", GV_DebugMode);
    Register("pointer_invalid", GV_PointerInvalid);
    Register("pointer_null", GV_PointerNull);
    Register("undefined", GV_Undefined);
    Register("NaN", GV_NaN);
    Register("infinity", GV_Infinity);
    Register("room", GV_Room, SV_Room);
    Register("room_first", GV_RoomFirst);
    Register("room_last", GV_RoomLast);
    Register("transition_kind", GV_TransitionKind, SV_TransitionKind);
    Register("transition_steps", GV_Zero, SV_Ignore);
    Register("score", GV_Score, SV_Score);
    Register("lives", GV_Lives, SV_Lives);
    Register("health", GV_Health, SV_Health);
    Register("game_id", GV_GameId);
    Register("game_display_name", GV_GameDisplayName);
    Register("game_project_name", GV_GameProjectName);
    Register("game_save_id", GV_GameSaveId);
    Register("working_directory", GV_WorkingDirectory);
    Register("temp_directory", GV_TempDirectory);
    Register("program_directory", GV_ProgramDirectory);
    Register("instance_count", GV_InstanceCount);
    Register("instance_id", GV_InstanceId);
    Register("room_width", GV_RoomField<RoomField::Width>, SV_RoomField<RoomField::Width, Conv::Rounded>);
    Register("room_height", GV_RoomField<RoomField::Height>, SV_RoomField<RoomField::Height, Conv::Rounded>);
    Register("room_caption", GV_RoomCaption, SV_RoomCaption);
    Register("room_speed", GV_RoomSpeed, SV_RoomSpeed);
    Register("room_persistent", GV_RoomField<RoomField::Persistent>,
             SV_RoomField<RoomField::Persistent, Conv::Flag>);
    Register("background_color", GV_RoomField<RoomField::Colour>,
             SV_RoomField<RoomField::Colour, Conv::Rounded>);
    Register("background_showcolor", GV_RoomField<RoomField::ShowColour>,
             SV_RoomField<RoomField::ShowColour, Conv::Flag>);
    // The two spellings use the same functions as background_color and background_showcolor above,
    // so a write through one is read through the other. A change to one pair has to be made to
    // both.
    Register("background_colour", GV_RoomField<RoomField::Colour>,
             SV_RoomField<RoomField::Colour, Conv::Rounded>);
    Register("background_showcolour", GV_RoomField<RoomField::ShowColour>,
             SV_RoomField<RoomField::ShowColour, Conv::Flag>);
    RegisterBackground<BackgroundField::Visible, Conv::Flag>("background_visible");
    RegisterBackground<BackgroundField::Foreground, Conv::Flag>("background_foreground");
    RegisterBackground<BackgroundField::Index, Conv::Rounded>("background_index");
    RegisterBackground<BackgroundField::X, Conv::Value>("background_x");
    RegisterBackground<BackgroundField::Y, Conv::Value>("background_y");
    // The sizes have no setter, since they are worked out from the background's image on each
    // read.
    Register("background_width", GV_BackgroundSize<true>);
    Register("background_height", GV_BackgroundSize<false>);
    RegisterBackground<BackgroundField::HTiled, Conv::Flag>("background_htiled");
    RegisterBackground<BackgroundField::VTiled, Conv::Flag>("background_vtiled");
    RegisterBackground<BackgroundField::XScale, Conv::Value>("background_xscale");
    RegisterBackground<BackgroundField::YScale, Conv::Value>("background_yscale");
    RegisterBackground<BackgroundField::HSpeed, Conv::Value>("background_hspeed");
    RegisterBackground<BackgroundField::VSpeed, Conv::Value>("background_vspeed");
    RegisterBackground<BackgroundField::Blend, Conv::Rounded>("background_blend");
    RegisterBackground<BackgroundField::Alpha, Conv::Value>("background_alpha");
    Register("view_enabled", GV_RoomField<RoomField::ViewsEnabled>,
             SV_RoomField<RoomField::ViewsEnabled, Conv::Flag>);
    Register("view_current", GV_ViewCurrent);
    RegisterView<ViewField::Visible, Conv::Flag, false>("view_visible");
    // The fields that place, size or turn the view are the flagged ones. Visibility, borders,
    // speeds, the object, the surface and the camera are stored without telling the graphics
    // layer.
    RegisterView<ViewField::XView, Conv::Value, true>("view_xview");
    RegisterView<ViewField::YView, Conv::Value, true>("view_yview");
    RegisterView<ViewField::WView, Conv::Value, true>("view_wview");
    RegisterView<ViewField::HView, Conv::Value, true>("view_hview");
    RegisterView<ViewField::XPort, Conv::Rounded, true>("view_xport");
    RegisterView<ViewField::YPort, Conv::Rounded, true>("view_yport");
    RegisterView<ViewField::WPort, Conv::Rounded, true>("view_wport");
    RegisterView<ViewField::HPort, Conv::Rounded, true>("view_hport");
    RegisterView<ViewField::Angle, Conv::Value, true>("view_angle");
    RegisterView<ViewField::HBorder, Conv::Rounded, false>("view_hborder");
    RegisterView<ViewField::VBorder, Conv::Rounded, false>("view_vborder");
    RegisterView<ViewField::HSpeed, Conv::Rounded, false>("view_hspeed");
    RegisterView<ViewField::VSpeed, Conv::Rounded, false>("view_vspeed");
    RegisterView<ViewField::Object, Conv::Rounded, false>("view_object");
    RegisterView<ViewField::SurfaceId, Conv::Rounded, false>("view_surface_id");
    RegisterView<ViewField::Camera, Conv::Rounded, false>("view_camera");
    Register("mouse_x", GV_MouseX);
    Register("mouse_y", GV_MouseY);
    Register("mouse_button", GV_InputInt<Mouse_GetButton>, SV_InputRounded<Mouse_SetButton>);
    Register("mouse_lastbutton", GV_InputInt<Mouse_GetLastButton>, SV_InputRounded<Mouse_SetLastButton>);
    Register("keyboard_key", GV_InputInt<Keyboard_GetKey>, SV_InputRounded<Keyboard_SetKey>);
    Register("keyboard_lastkey", GV_InputInt<Keyboard_GetLastKey>, SV_InputRounded<Keyboard_SetLastKey>);
    Register("keyboard_lastchar", GV_KeyboardLastChar, SV_KeyboardLastChar);
    Register("keyboard_string", GV_KeyboardString, SV_KeyboardString);
    Register("cursor_sprite", GV_CursorSprite, SV_CursorSprite);
    Register("show_score", GV_Show<&BuiltinGameGlobals::showScore>, SV_Show<&BuiltinGameGlobals::showScore>);
    Register("show_lives", GV_Show<&BuiltinGameGlobals::showLives>, SV_Show<&BuiltinGameGlobals::showLives>);
    Register("show_health", GV_Show<&BuiltinGameGlobals::showHealth>,
             SV_Show<&BuiltinGameGlobals::showHealth>);
    Register("caption_score", GV_Caption<&BuiltinGameGlobals::captionScore>, SV_CaptionScore);
    Register("caption_lives", GV_Caption<&BuiltinGameGlobals::captionLives>, SV_CaptionLives);
    Register("caption_health", GV_Caption<&BuiltinGameGlobals::captionHealth>, SV_CaptionHealth);
    Register("fps", GV_Fps);
    Register("fps_real", GV_FpsReal);
    Register("current_time", GV_CurrentTime);
    Register("current_year", GV_DatePart<&DateTimeParts::yearsSince1900, 1900>);
    Register("current_month", GV_DatePart<&DateTimeParts::month, 1>);
    Register("current_day", GV_DatePart<&DateTimeParts::dayOfMonth, 0>);
    Register("current_weekday", GV_DatePart<&DateTimeParts::weekday, 0>);
    Register("current_hour", GV_DatePart<&DateTimeParts::hour, 0>);
    Register("current_minute", GV_DatePart<&DateTimeParts::minute, 0>);
    Register("current_second", GV_DatePart<&DateTimeParts::second, 0>);
    Register("event_type", GV_Event<&ErrorContext::eventType>);
    Register("event_number", GV_Event<&ErrorContext::eventSubtype>);
    Register("event_object", GV_Event<&ErrorContext::objectIndex>);
    Register("event_action", GV_Event<&ErrorContext::actionIndex>);
    Register("error_occurred", GV_ErrorOccurred, SV_ErrorOccurred);
    Register("error_last", GV_ErrorLast, SV_ErrorLast);
    Register("application_surface", GV_ApplicationSurface);
    Register("font_texture_page_size", GV_FontTexturePageSize, SV_FontTexturePageSize);
    Register("audio_bus_main", GV_AudioBusMain);
}

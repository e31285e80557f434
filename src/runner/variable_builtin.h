// The built-in variables: pairs of native routines (getter, optional setter) registered by name in
// the built-in variable registry and reached by index through the variable layer.
//
// A getter (self, array index, out) leaves out unset on entry and answers true, or false after
// raising a script error; a setter (self, array index, value) the same. The array index is
// ARRAY_INDEX_NONE when the code gives none. Two lists live here, where every subsystem whose
// values they read is known: the per-instance list (variable_builtin_instance.cpp, registered first,
// below the instance-variable mark) and the game-wide list (variable_builtin.cpp). The runner hands
// them, with the platform-services and multiplayer lists of those subsystems, to the registry at
// start-up (BuiltinVars_SetLists).
#pragma once

#include <cstdint>

#include "core/runtime/builtin_globals.h"
#include "core/runtime/rvalue.h"

struct ScriptString;

// ---- conversions of values written through setters ----

// The value as a real: a real's payload directly, any other kind converted (raising the conversion
// errors and giving 0 when the error path returns).
double BuiltinVar_Real(const RValue& value);
// To the nearest integer, ties to even; NaN and values out of range give the smallest int32.
int32_t BuiltinVar_Round(double value);
// True when the rounded value is 1 or more (0.5, -1 and -3 give false).
bool BuiltinVar_Flag(double value);
// Toward zero.
int32_t BuiltinVar_Truncate(double value);
// The single-precision form, rounded to the nearest integer (ties to even).
int32_t BuiltinVar_RoundSingle(double value);

// ---- game-wide state that the variables own: core/runtime/builtin_globals.h ----

// The frame rate the physics variables scale by: the game speed in game-speed mode, else the
// current room's speed (0 without a room).
double BuiltinVar_FrameRate();

// The directory texts of the game variables end with a path separator; one is appended when missing.
// An unknown directory ("" or null) stays "".
void BuiltinVar_DirectoryText(RValue* out, const char* directory);

// The routine lives and health use to send their events to every active instance of the room
// (Room_PerformEventAll); tests install a recorder. Null puts the default back.
using BuiltinPerformEventAllFn = void (*)(int32_t type, int32_t subtype);
void BuiltinVars_SetPerformEventAll(BuiltinPerformEventAllFn perform);

// The two lists: each registers its names, getters and setters with BuiltinVar_Register.
void BuiltinVars_RegisterInstanceVariables();
void BuiltinVars_RegisterGlobalVariables();

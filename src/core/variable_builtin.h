// The built-in variables: pairs of native routines (getter, optional setter) registered by name in
// the built-in variable registry and reached by index through the variable layer.
//
// A getter (self, array index, out) leaves out unset on entry and answers true, or false after
// raising a script error; a setter (self, array index, value) the same. The array index is
// ARRAY_INDEX_NONE when the code gives none. Two lists exist: the per-instance list
// (variable_builtin_instance.cpp, registered first, below the instance-variable mark) and the
// game-wide list (variable_builtin.cpp).
#pragma once

#include <cstdint>

#include "core/rvalue.h"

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

// ---- game-wide state that the variables own ----

// Score, lives and health with their display switches and captions, the transition kind and the
// cursor sprite. The captions hold one reference each (null: none).
struct BuiltinGameGlobals {
    int32_t score = 0;
    int32_t lives = -1;
    double health = 100.0;
    bool showScore = true;
    bool showLives = false;
    bool showHealth = false;
    bool showScoreSetByGame = false;
    ScriptString* captionScore = nullptr;
    ScriptString* captionLives = nullptr;
    ScriptString* captionHealth = nullptr;
    int32_t transitionKind = 0;
    int32_t cursorSprite = -1;
};
BuiltinGameGlobals& BuiltinVars_Globals();
// Back to the start values (score 0, lives -1, health 100, show_score 1, the others 0, the health
// caption "Health: " and no score or lives caption, cursor -1), releasing the old captions. The
// runner's global initialisation (every pass) and tests.
void BuiltinVars_ResetGlobals();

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

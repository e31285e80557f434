// Turning script values into plain numbers, booleans, texts and pointers for native code.
//
// Two families:
// - the value conversions (RValue_GetBool, RValue_GetInt32, ...) accept almost every kind and parse
//   strings; the engine, the value operators and compiled code use them;
// - the argument checks (Arg_Get...) read argument i of a built-in's argument array with stricter
//   rules and name the running built-in, the argument and its kind when it is misused.
// Both report through Error_Raise and go on with a stated default when that call returns.
#pragma once

#include <cstdint>

#include "core/runtime/rvalue.h"

class CInstance;
class RefDynamicArrayOfRValue;
class QPObjectBase;

// ---- text parsers ----
// Each skips leading white space and ignores whatever follows the longest number it can read;
// false (and the result untouched) when nothing could be read.

// A decimal or floating number (as strtod in the C locale, retried after a "ref " prefix): true
// above 0.5; else "true" or "false" in any letter case.
bool Text_ParseBool(const char* text, bool* result);
// A decimal or floating number as strtod in the C locale, retried after a "ref " prefix.
bool Text_ParseNumber(const char* text, double* result);
// A base-10 integer (optional sign); values outside the int32 range saturate, as a 32-bit strtol.
bool Text_ParseInt32(const char* text, int32_t* result);
// A base-10 64-bit integer (optional sign), saturating as strtoll.
bool Text_ParseInt64(const char* text, int64_t* result);

// ---- value conversions (after an error the result is 0 or false) ----

bool RValue_GetBool(const RValue& value);
int32_t RValue_GetInt32(const RValue& value);
int64_t RValue_GetInt64(const RValue& value);
double RValue_GetReal(const RValue& value);
void* RValue_GetPointer(const RValue& value);

// ---- the running built-in ----

// The name of the built-in being called: the built-in call sets it for the duration of each call and
// restores the previous name afterwards; every argument-check message starts with it.
const char* Builtin_CurrentName();
// Sets the name and returns the previous one (null for none).
const char* Builtin_SetCurrentName(const char* name);

// ---- argument checks (args: the built-in's argument array, i counted from 0) ----

bool Arg_GetBool(const RValue* args, int i);
double Arg_GetReal(const RValue* args, int i);
float Arg_GetFloat(const RValue* args, int i);
int32_t Arg_GetInt32(const RValue* args, int i);
// Arg_GetInt32 with a real argument inside the int32 range read inline, for the busiest built-ins
// (a container's id); every other argument goes to Arg_GetInt32, so the results are the same.
inline int32_t Arg_GetInt32Inline(const RValue* args, int i) {
    const RValue& value = args[i];
    if (RValue_Kind(value) == VALUE_REAL && value.real > -2147483649.0 && value.real < 2147483648.0)
        return static_cast<int32_t>(value.real);
    return Arg_GetInt32(args, i);
}
// Arg_GetFloat, Arg_GetReal and Arg_GetBool with a real (or, for the float and the real, a Boolean)
// argument read inline, for the busiest built-ins (the collision queries' coordinates and flags, the
// random numbers' bounds); every other argument goes to the full routine, so the results are the same.
inline float Arg_GetFloatInline(const RValue* args, int i) {
    const RValue& value = args[i];
    if (RValue_Kind(value) == VALUE_REAL || RValue_Kind(value) == VALUE_BOOL) return static_cast<float>(value.real);
    return Arg_GetFloat(args, i);
}
inline double Arg_GetRealInline(const RValue* args, int i) {
    const RValue& value = args[i];
    if (RValue_Kind(value) == VALUE_REAL || RValue_Kind(value) == VALUE_BOOL) return value.real;
    return Arg_GetReal(args, i);
}
inline bool Arg_GetBoolInline(const RValue* args, int i) {
    const RValue& value = args[i];
    if (RValue_Kind(value) == VALUE_REAL) return value.real > 0.5;
    return Arg_GetBool(args, i);
}
uint32_t Arg_GetUInt32(const RValue* args, int i);
int64_t Arg_GetInt64(const RValue* args, int i);
int64_t Arg_GetNumberOrPointer(const RValue* args, int i);
void* Arg_GetPointer(const RValue* args, int i);
// The text of a string argument, or the text form of a number, array, undefined, struct, int32,
// int64, bool or ref argument written into the scratch arena (valid until its next reset).
const char* Arg_GetString(const RValue* args, int i);
// The text of a string argument only: any other kind raises Arg_GetString's type error ("... expecting
// a String (QPGS)") and gives the empty text. For the built-ins whose arguments must be strings
// (asset_get_index, asset_get_type, the digest and base64 built-ins).
const char* Arg_GetStringOnly(const RValue* args, int i);
// A struct (any non-null object that is not an instance).
QPObjectBase* Arg_GetStruct(const RValue* args, int i);
// The array of an array argument (null for an array value without array); with mutableArray set an
// immutable array is refused. Its messages give the index i as it is, counting from 0.
RefDynamicArrayOfRValue* Arg_GetArray(const RValue* args, int i, bool mutableArray);
// A callable argument (RValue_IsCallable): a method value as it is, or a built-in index or script id
// turned into a new method by the `method` built-in, held in the scratch arena (valid until its next
// reset; undefined while that built-in is not registered). Anything else raises "%s :: argument %d
// is neither a method or a function" with the index as it is, and gives null.
const RValue* Arg_GetMethod(const RValue* args, int i, CInstance* self, CInstance* other);

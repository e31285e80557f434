// The abstract conversions and comparisons of the script object model: ToPrimitive with its
// default-value rule, ToNumber, ToString, ToBoolean, ToInt32, ToUint32, abstract and strict
// equality, SameValue and the relational comparison.
//
// Conversions write their answer into an output value (whose old content is released) and return a
// status: JS_DONE, JS_FAILED (the caller reports it) or JS_UNWINDING (a script exception is being
// unwound and the caller must stop). JS_ToNumber's string grammar is the number grammar of every
// built-in that takes a number.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/runtime/rvalue.h"

class QPObjectBase;

enum JSStatus : int {
    JS_DONE = 0,
    JS_FAILED = 1,
    JS_UNWINDING = 2,
};

// Hints are value kinds: VALUE_STRING asks for a string; VALUE_REAL, VALUE_INT32 and VALUE_INT64 ask
// for a number; any other kind is no hint.
constexpr uint32_t JS_NO_HINT = VALUE_UNSET;

// Primitive kinds are copied; an object goes through JS_DefaultValue; other kinds are refused.
int F_JS_ToPrimitive(RValue& out, const RValue& value, uint32_t hint);
// The primitive value of an object through its "valueOf" and "toString" properties.
int JS_DefaultValue(QPObjectBase* object, RValue& out, uint32_t hint);
// A real, or an int64 for a hexadecimal text above 2147483647 (any hexadecimal text with wantInt64).
// Kinds without a number (arrays, pointers, ...) leave the output untouched.
int JS_ToNumber(RValue& out, const RValue& value, bool wantInt64);
int JS_ToString(RValue& out, const RValue& value);
bool JS_ToBoolean(const RValue& value);
// Both answer a real.
int JS_ToInt32(RValue& out, const RValue& value);
int JS_ToUint32(RValue& out, const RValue& value);
// True for a real whose exponent bits are all ones (an infinity or NaN).
bool JS_IsNotFinite(const RValue& value);

// out becomes the real 1 or 0.
int JS_AbstractEquals(RValue& out, const RValue& x, const RValue& y);
bool JS_StrictEquals(const RValue& x, const RValue& y);
bool JS_SameValue(const RValue& x, const RValue& y);
// out becomes the real 1 (x < y) or 0, or undefined when either side is NaN.
int JS_RelationalCompare(RValue& out, const RValue& x, const RValue& y, bool leftFirst);

// The shortest decimal text that reads back as the same double (digits 0), or the value rounded to
// that many significant digits; false (buffer untouched beyond what was written) when size is below
// digits + 10 or the text does not fit.
bool JS_NumberToText(char* buffer, double value, int digits, size_t size);

bool JS_IsWhiteSpace(uint32_t codePoint);

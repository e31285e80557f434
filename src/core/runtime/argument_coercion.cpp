/*
 * Turns script values into native bools, integers, doubles, pointers, strings, structs, methods
 * and arrays. At the bottom, text parsers report failure by returning false and raise nothing. The
 * RValue_Get functions switch on a value's kind, send strings to those parsers and objects to the
 * object model, and raise an error for kinds they cannot convert. The Arg_Get functions apply each
 * built-in's argument rules to args[i] and put the running built-in's name in their messages, so
 * that name has to be set beforehand. After raising, both groups return a fallback value.
 */
#include "core/runtime/argument_coercion.h"
#include "core/runtime/builtin_direct.h"

#include <locale.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/runtime/builtin_registry.h"
#include "core/runtime/object_base.h"
#include "core/runtime/object_model_convert.h"
#include "core/base/real_convert.h"
#include "core/runtime/scratch_arena.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_method.h"
#include "core/runtime/script_string.h"
#include "core/base/text_builder.h"

// ---------------------------------------------------------------- text parsers

namespace {

// Tests the characters directly, so the answer does not depend on the process locale. The range
// from tab to carriage return also covers newline, vertical tab and form feed.
bool IsCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

const char* SkipCSpace(const char* text) {
    while (IsCSpace(*text)) ++text;
    return text;
}

// strtod in the C locale, whatever locale the process runs in.
locale_t CLocale() {
    // Created on the first call and kept for the life of the process. In a locale with a decimal
    // comma, plain strtod would stop at the point and read "1.5" as 1.
    static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

bool ReadDouble(const char* text, double* result) {
    char* end = nullptr;
    double value = strtod_l(text, &end, CLocale());
    // No characters consumed means there is no number. Text after a number is accepted, so "12abc"
    // gives 12, and result is left untouched on failure.
    if (end == text) return false;
    *result = value;
    return true;
}

// A number, or one after the "ref " prefix of a ref's text form.
bool ReadNumberOrRef(const char* text, double* result) {
    if (ReadDouble(text, result)) return true;
    // The prefix is tried only after a plain read fails, so "ref 15" is read from its fifth
    // character and gives 15.
    return std::strncmp(text, "ref ", 4) == 0 && ReadDouble(text + 4, result);
}

// Optional sign and base-10 digits; the magnitude saturates at the bounds given.
bool ReadDecimalInteger(const char* text, int64_t minimum, int64_t maximum, int64_t* result) {
    const char* p = SkipCSpace(text);
    bool negative = false;
    // The increment steps over either sign, while only a minus sets negative. A sign with no digit
    // after it is refused by the next check.
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    if (*p < '0' || *p > '9') return false;
    // Accumulate the magnitude as unsigned so the most negative value is reachable.
    const uint64_t limit = negative ? 0u - static_cast<uint64_t>(minimum) : static_cast<uint64_t>(maximum);
    uint64_t magnitude = 0;
    bool saturated = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        uint64_t digit = static_cast<uint64_t>(*p - '0');
        // Tests whether magnitude * 10 + digit would pass the limit without computing it, so
        // nothing can wrap. With limit 2147483647 and magnitude 214748364, digit 7 gives a bound
        // of 214748364 and is taken; digit 8 gives 214748363 and saturates.
        if (saturated || magnitude > (limit - digit) / 10) {
            saturated = true;
            continue;
        }
        magnitude = magnitude * 10 + digit;
    }
    if (saturated) {
        *result = negative ? minimum : maximum;
    } else {
        *result = negative ? static_cast<int64_t>(0u - magnitude) : static_cast<int64_t>(magnitude);
    }
    // Parsing stops at the first non-digit and still succeeds, so "3.7" gives 3. Out-of-range text
    // also succeeds, with the nearest bound as its value.
    return true;
}

}  // namespace

// Numbers are tried before words, and a number must exceed 0.5 to be true, so "0.5" is false. The
// words ignore case and leading white space, but text after them, even a space, makes the parse
// fail.
bool Text_ParseBool(const char* text, bool* result) {
    if (text == nullptr) return false;
    double number = 0.0;
    if (ReadNumberOrRef(text, &number)) {
        *result = number > 0.5;
        return true;
    }
    const char* word = SkipCSpace(text);
    if (strcasecmp(word, "true") == 0) {
        *result = true;
        return true;
    }
    if (strcasecmp(word, "false") == 0) {
        *result = false;
        return true;
    }
    return false;
}

bool Text_ParseNumber(const char* text, double* result) { return text != nullptr && ReadNumberOrRef(text, result); }

// Reads whole digits only: a "ref " prefix is refused here, although Text_ParseNumber accepts it.
// "99999999999" saturates to 2147483647 instead of failing.
bool Text_ParseInt32(const char* text, int32_t* result) {
    int64_t value = 0;
    if (text == nullptr ||
        !ReadDecimalInteger(text, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), &value))
        return false;
    *result = static_cast<int32_t>(value);
    return true;
}

// Follows the same rules as Text_ParseInt32 with 64-bit bounds. The digits never pass through a
// double, so large values keep full precision.
bool Text_ParseInt64(const char* text, int64_t* result) {
    return text != nullptr &&
           ReadDecimalInteger(text, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), result);
}

// ---------------------------------------------------------------- value conversions

namespace {

// Keeps the low 32 bits of the payload as a signed id and ignores the upper half.
int32_t RefId(const RValue& value) { return static_cast<int32_t>(value.bits & 0xFFFFFFFFu); }

// A string value can lack its record or its text. The RValue_Get conversions treat that as zero,
// false or null without an error, whereas the bool and number conversions do raise for an empty
// but present text.
bool StringHasText(const RValue& value) { return value.str != nullptr && value.str->text != nullptr; }

// The object's number through the object model; false (after nothing more is reported) when it
// failed or a script exception is unwinding.
bool ObjectToNumber(const RValue& value, RValue& number) {
    // Gives number a defined real value before the object model is asked to fill it.
    RValue_FromReal(number, 0.0);
    return JS_ToNumber(number, value, false) == JS_DONE;
}

}  // namespace

// Converts by kind, with undefined counting as false rather than as an error. The integer kinds
// and refs are true only above zero, so negative numbers are false.
bool RValue_GetBool(const RValue& value) {
    switch (RValue_Kind(value)) {
        case VALUE_REAL:
        case VALUE_BOOL:
            // 0.5, negative values and NaN all fail this comparison and count as false.
            return value.real > 0.5;
        case VALUE_STRING: {
            if (!StringHasText(value)) return false;
            bool result = false;
            if (Text_ParseBool(value.str->text, &result)) return result;
            Error_Raise("unable to convert string \"%s\" to bool", value.str->text);
            return false;
        }
        case VALUE_ARRAY:
            Error_Raise("bool argument is array");
            return false;
        case VALUE_PTR:
        case VALUE_OBJECT:
            return value.ptr != nullptr;
        case VALUE_UNDEFINED:
            return false;
        case VALUE_INT32:
            return value.i32 > 0;
        case VALUE_INT64:
            return value.i64 > 0;
        case VALUE_REF:
            return RefId(value) > 0;
        case VALUE_UNSET:
            Error_Raise("bool argument is unset");
            return false;
        default:
            Error_Raise("bool argument incorrect type %d", static_cast<int>(RValue_Kind(value)));
            return false;
    }
}

// Strings are parsed as integers, so "3.7" gives 3. An object is first converted to a number and
// passed through this same function; if that conversion fails, the result is 0 with no further
// error raised here.
int32_t RValue_GetInt32(const RValue& value) {
    switch (RValue_Kind(value)) {
        case VALUE_REAL:
        case VALUE_BOOL:
            return Real_ToInt32Trunc(value.real);
        case VALUE_STRING: {
            if (!StringHasText(value)) return 0;
            int32_t result = 0;
            if (Text_ParseInt32(value.str->text, &result)) return result;
            Error_Raise("unable to convert string \"%s\" to integer", value.str->text);
            return 0;
        }
        case VALUE_ARRAY:
            Error_Raise("I32 argument is array");
            return 0;
        case VALUE_PTR:
        case VALUE_INT64:
            // Keeps the low 32 bits without saturating: an int64 of 4294967301, which is 2^32 + 5,
            // gives 5.
            return static_cast<int32_t>(static_cast<uint32_t>(value.bits));
        case VALUE_UNDEFINED:
            Error_Raise("I32 argument is undefined");
            return 0;
        case VALUE_OBJECT: {
            RValue number;
            return ObjectToNumber(value, number) ? RValue_GetInt32(number) : 0;
        }
        case VALUE_INT32:
            return value.i32;
        case VALUE_REF:
            return RefId(value);
        case VALUE_UNSET:
            Error_Raise("I32 argument is unset");
            return 0;
        default:
            Error_Raise("I32 argument incorrect type %d", static_cast<int>(RValue_Kind(value)));
            return 0;
    }
}

int64_t RValue_GetInt64(const RValue& value) {
    switch (RValue_Kind(value)) {
        case VALUE_REAL:
        case VALUE_BOOL:
            // NaN and the infinities are settled before the truncation call: NaN gives 0, and each
            // infinity gives the int64 bound on its own side.
            if (std::isnan(value.real)) return 0;
            if (std::isinf(value.real))
                return value.real > 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
            return Real_ToInt64Trunc(value.real);
        case VALUE_STRING: {
            if (!StringHasText(value)) return 0;
            int64_t result = 0;
            if (Text_ParseInt64(value.str->text, &result)) return result;
            Error_Raise("unable to convert string \"%s\" to int64", value.str->text);
            return 0;
        }
        case VALUE_ARRAY:
            Error_Raise("INT64 argument is array");
            return 0;
        case VALUE_PTR:
        case VALUE_INT64:
            return value.i64;
        case VALUE_UNDEFINED:
            Error_Raise("I64 argument is undefined");
            return 0;
        case VALUE_OBJECT: {
            RValue number;
            return ObjectToNumber(value, number) ? RValue_GetInt64(number) : 0;
        }
        case VALUE_INT32:
            return value.i32;
        case VALUE_REF:
            // The id is signed, so one with its top bit set widens to a negative int64.
            return RefId(value);
        case VALUE_UNSET:
            Error_Raise("I64 argument is unset");
            return 0;
        default:
            Error_Raise("I64 argument incorrect type %d", static_cast<int>(RValue_Kind(value)));
            return 0;
    }
}

// Strings may carry the "ref " prefix here, as Text_ParseNumber allows it. Undefined raises an
// error, unlike in RValue_GetBool.
double RValue_GetReal(const RValue& value) {
    switch (RValue_Kind(value)) {
        case VALUE_REAL:
        case VALUE_BOOL:
            return value.real;
        case VALUE_STRING: {
            if (!StringHasText(value)) return 0.0;
            double result = 0.0;
            if (Text_ParseNumber(value.str->text, &result)) return result;
            Error_Raise("unable to convert string \"%s\" to number", value.str->text);
            return 0.0;
        }
        case VALUE_OBJECT: {
            RValue number;
            return ObjectToNumber(value, number) ? RValue_GetReal(number) : 0.0;
        }
        case VALUE_INT32:
            return value.i32;
        case VALUE_INT64:
            // A double holds integers exactly only up to 2^53, so larger int64 values may be
            // rounded.
            return static_cast<double>(value.i64);
        case VALUE_REF:
            return RefId(value);
        case VALUE_UNSET:
            Error_Raise("REAL argument is unset");
            return 0.0;
        default:
            // Arrays, pointers, undefined and the kinds without a number.
            Error_Raise("REAL argument incorrect type %s", RValue_KindName(value));
            return 0.0;
    }
}

// Numeric kinds are reinterpreted as addresses, and nothing here checks that the result points at
// anything.
void* RValue_GetPointer(const RValue& value) {
    switch (RValue_Kind(value)) {
        case VALUE_REAL:
        case VALUE_BOOL:
            return reinterpret_cast<void*>(static_cast<intptr_t>(Real_ToInt64Trunc(value.real)));
        case VALUE_STRING:
            if (!StringHasText(value)) return nullptr;
            // The text is read as hexadecimal with an optional 0x prefix, so "ff" gives address
            // 255. Text with no hex digits gives null and raises nothing.
            return reinterpret_cast<void*>(static_cast<uintptr_t>(std::strtoull(value.str->text, nullptr, 16)));
        case VALUE_ARRAY:
        case VALUE_PTR:
        case VALUE_OBJECT:
        case VALUE_INT64:
            return value.ptr;
        case VALUE_UNDEFINED:
            Error_Raise("PTR argument is undefined");
            return nullptr;
        case VALUE_INT32:
            // Widening through intptr_t extends the sign, so -1 becomes an address with all bits
            // set.
            return reinterpret_cast<void*>(static_cast<intptr_t>(value.i32));
        case VALUE_REF:
            return reinterpret_cast<void*>(static_cast<intptr_t>(RefId(value)));
        case VALUE_UNSET:
            Error_Raise("PTR argument is unset");
            return nullptr;
        default:
            Error_Raise("PTR argument incorrect type %d", static_cast<int>(RValue_Kind(value)));
            return nullptr;
    }
}

// ---------------------------------------------------------------- the running built-in

// The name lives with the built-in tables' direct reads (builtin_direct.h), which set it inline.
namespace builtin_detail {
// Null until a name is set; BuiltinName turns that into an empty string for the messages.
const char* g_currentName = nullptr;
}

namespace {
using builtin_detail::g_currentName;
}

const char* Builtin_CurrentName() { return g_currentName; }

const char* Builtin_SetCurrentName(const char* name) { return Builtin_SwapCurrentName(name); }

// ---------------------------------------------------------------- argument checks

namespace {

// The messages print this through %s, which must not be given a null pointer.
const char* BuiltinName() { return g_currentName != nullptr ? g_currentName : ""; }

// The message formats are literals at each call so the compiler checks their arguments.
#define QP_ARG_TYPE_ERROR(format, i, value) \
    Error_Raise(format, BuiltinName(), (i) + 1, RValue_KindName(value))

// Looks at the first character alone: "12abc" qualifies, while "-5", " 5" and ".5" do not. Callers
// use it to decide whether a string is worth converting.
bool IsDigitFirstString(const RValue& value) {
    if (RValue_Kind(value) != VALUE_STRING || !StringHasText(value)) return false;
    char first = value.str->text[0];
    return first >= '0' && first <= '9';
}

// What a number check does with an object or a digit-first string, checked again by the same check
// afterwards: an object gives the object model's number; a string gives the longest number its text
// starts with, so "12abc" is 12 (the object model's conversion of texts would refuse the letters). A
// failure is reported as the check's type error by the caller.
enum class ToNumberOutcome { Converted, Failed, Unwinding };

ToNumberOutcome ToNumberForCheck(const RValue& value, RValue& number) {
    // Makes number a real first, because the string branch below fills in only its real field.
    RValue_FromReal(number, 0.0);
    if (RValue_Kind(value) == VALUE_STRING) {
        return StringHasText(value) && Text_ParseNumber(value.str->text, &number.real) ? ToNumberOutcome::Converted
                                                                                      : ToNumberOutcome::Failed;
    }
    int status = JS_ToNumber(number, value, false);
    if (status == JS_DONE) return ToNumberOutcome::Converted;
    // On failure the caller never reads number, so whatever the object model left in it is
    // released here.
    RValue_Release(number);
    return status == JS_UNWINDING ? ToNumberOutcome::Unwinding : ToNumberOutcome::Failed;
}

}  // namespace

// Stricter than RValue_GetBool, since a string is a type error here even when it reads "true". A
// real must exceed 0.5, but a bool value is true for anything other than zero.
bool Arg_GetBool(const RValue* args, int i) {
    const RValue& value = args[i];
    switch (RValue_Kind(value)) {
        case VALUE_REAL:
            return value.real > 0.5;
        case VALUE_BOOL:
            return value.real != 0.0;  // a NaN counts as true
        case VALUE_PTR:
        case VALUE_OBJECT:
            return value.ptr != nullptr;
        case VALUE_INT32:
            return value.i32 > 0;
        case VALUE_REF:
            return RefId(value) > 0;
        case VALUE_INT64:
            return value.i64 > 0;
        case VALUE_UNDEFINED:
            return false;
        default:
            QP_ARG_TYPE_ERROR("%s argument %d incorrect type (%s) expecting a Boolean (QPGB)", i, value);
            return false;
    }
}

namespace {

// Shared by Arg_GetReal and Arg_GetFloat, which differ only in their message and their strings.
double ArgReal(const RValue* args, int i, bool isFloat) {
    const RValue& value = args[i];
    switch (RValue_Kind(value)) {
        case VALUE_REAL:
        case VALUE_BOOL:
            return value.real;
        case VALUE_INT32:
            return value.i32;
        case VALUE_REF:
            return RefId(value);
        case VALUE_INT64:
            return static_cast<double>(value.i64);
        default:
            break;
    }
    // Objects and digit-first strings get one conversion attempt. Other kinds, such as undefined
    // or an array, go straight to the type error.
    bool convertible = RValue_Kind(value) == VALUE_OBJECT || IsDigitFirstString(value);
    // The float check also takes a minus sign directly followed by a digit. Arg_GetFloat therefore
    // accepts "-5", while Arg_GetReal reports it as a type error.
    if (!convertible && isFloat && RValue_Kind(value) == VALUE_STRING && StringHasText(value)) {
        const char* text = value.str->text;
        // Reading text[1] stays inside the string: once text[0] is a minus, the next character is
        // at worst the terminator.
        convertible = text[0] == '-' && text[1] >= '0' && text[1] <= '9';
    }
    if (convertible) {
        RValue number;
        switch (ToNumberForCheck(value, number)) {
            // The converted value is checked again as a one-element argument list, so it takes the
            // numeric cases above.
            case ToNumberOutcome::Converted: return ArgReal(&number, 0, isFloat);
            case ToNumberOutcome::Unwinding: return 0.0;
            case ToNumberOutcome::Failed: break;
        }
    }
    if (isFloat)
        QP_ARG_TYPE_ERROR("%s argument %d incorrect type (%s) expecting a Number (QPGF)", i, value);
    else
        QP_ARG_TYPE_ERROR("%s argument %d incorrect type (%s) expecting a Number (QPGR)", i, value);
    return 0.0;
}

// Selects how a negative real is converted and which error message is raised; the other numeric
// cases are shared.
enum class IntCheck { Int32, UInt32, Int64 };

// Shared by the integer checks; the answer is the int64 whose low 32 bits the 32-bit checks keep.
int64_t ArgInteger(const RValue* args, int i, IntCheck check) {
    const RValue& value = args[i];
    switch (RValue_Kind(value)) {
        case VALUE_REAL:
        case VALUE_BOOL:
            // A negative real goes through int32 so that it wraps as 32-bit arithmetic does: -1.0
            // becomes 4294967295. Non-negative reals take the 64-bit route, which leaves room for
            // values above the int32 range.
            if (check == IntCheck::UInt32 && value.real < 0.0)
                return static_cast<uint32_t>(Real_ToInt32Trunc(value.real));
            return Real_ToInt64Trunc(value.real);
        case VALUE_INT32:
            return value.i32;
        case VALUE_INT64:
            return value.i64;
        case VALUE_REF:
            return RefId(value);
        default:
            break;
    }
    if (RValue_Kind(value) == VALUE_OBJECT || IsDigitFirstString(value)) {
        RValue number;
        switch (ToNumberForCheck(value, number)) {
            case ToNumberOutcome::Converted: return ArgInteger(&number, 0, check);
            // The exception already in flight is the report, so 0 is returned without raising
            // another error.
            case ToNumberOutcome::Unwinding: return 0;
            case ToNumberOutcome::Failed: break;
        }
    }
    switch (check) {
        case IntCheck::Int32:
            QP_ARG_TYPE_ERROR("%s argument %d incorrect type (%s) expecting a Number (QPGI32)", i, value);
            break;
        case IntCheck::UInt32:
            QP_ARG_TYPE_ERROR("%s argument %d incorrect type (%s) expecting a Number (QPGU32)", i, value);
            break;
        case IntCheck::Int64:
            QP_ARG_TYPE_ERROR("%s argument %d incorrect type (%s) expecting a Number", i, value);
            break;
    }
    return 0;
}

}  // namespace

double Arg_GetReal(const RValue* args, int i) { return ArgReal(args, i, false); }

// Shares the conversion with Arg_GetReal, then rounds to float precision, so 0.1 becomes the
// nearest float.
float Arg_GetFloat(const RValue* args, int i) { return static_cast<float>(ArgReal(args, i, true)); }

int32_t Arg_GetInt32(const RValue* args, int i) {
    // Keeps the low 32 bits instead of saturating, so an int64 argument of 4294967301 arrives as
    // 5.
    return static_cast<int32_t>(static_cast<uint32_t>(ArgInteger(args, i, IntCheck::Int32)));
}

uint32_t Arg_GetUInt32(const RValue* args, int i) {
    // A negative int32 argument wraps as well: -1 widens to int64 and its low 32 bits read as
    // 4294967295.
    return static_cast<uint32_t>(ArgInteger(args, i, IntCheck::UInt32));
}

int64_t Arg_GetInt64(const RValue* args, int i) { return ArgInteger(args, i, IntCheck::Int64); }

// Accepts reals, integers, refs and pointers, and returns a pointer's bits as an int64. Bools,
// strings and objects are type errors with no conversion attempt, and the fallback is -1 rather
// than 0.
int64_t Arg_GetNumberOrPointer(const RValue* args, int i) {
    const RValue& value = args[i];
    switch (RValue_Kind(value)) {
        case VALUE_REAL:
            return Real_ToInt64Trunc(value.real);
        case VALUE_PTR:
        case VALUE_INT64:
            return value.i64;
        case VALUE_INT32:
            return value.i32;
        case VALUE_REF:
            return RefId(value);
        default:
            QP_ARG_TYPE_ERROR("%s argument %d incorrect type (%s) expecting a Number or Pointer", i, value);
            return -1;
    }
}

void* Arg_GetPointer(const RValue* args, int i) {
    const RValue& value = args[i];
    // Only a pointer value passes. The integers and objects that RValue_GetPointer would turn into
    // an address are refused here.
    if (RValue_Kind(value) == VALUE_PTR) return value.ptr;
    QP_ARG_TYPE_ERROR("%s argument %d incorrect type (%s) expecting a Pointer", i, value);
    return nullptr;
}

const char* Arg_GetString(const RValue* args, int i) {
    const RValue& value = args[i];
    switch (RValue_Kind(value)) {
        case VALUE_STRING:
            // Returns the string's own text without copying, so the caller must not free it or use
            // it after the string is gone.
            return StringHasText(value) ? value.str->text : "";
        case VALUE_REAL:
        case VALUE_ARRAY:
        case VALUE_UNDEFINED:
        case VALUE_OBJECT:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_BOOL:
        case VALUE_REF: {
            TextBuilder builder;
            RValue_AppendText(&builder, value);
            const char* text = TextBuilder_Text(&builder);
            // The extra byte is for the terminator, which the copy below includes.
            size_t size = std::strlen(text) + 1;
            // The copy goes into the scratch arena so that the text outlives the builder. It must
            // be made before TextBuilder_Free, and the caller does not free it.
            auto* copy = static_cast<char*>(Scratch_Alloc(size));
            std::memcpy(copy, text, size);
            TextBuilder_Free(&builder);
            return copy;
        }
        // Pointers and unset values reach this case; they are not given a text form.
        default:
            QP_ARG_TYPE_ERROR("%s argument %d incorrect type (%s) expecting a String (QPGS)", i, value);
            return "";
    }
}

// Unlike Arg_GetString, this never builds text for another kind: a real 5 is a type error instead
// of "5". A string without text still gives an empty string, so the result is never null.
const char* Arg_GetStringOnly(const RValue* args, int i) {
    const RValue& value = args[i];
    if (RValue_Kind(value) == VALUE_STRING) return StringHasText(value) ? value.str->text : "";
    QP_ARG_TYPE_ERROR("%s argument %d incorrect type (%s) expecting a String (QPGS)", i, value);
    return "";
}

QPObjectBase* Arg_GetStruct(const RValue* args, int i) {
    const RValue& value = args[i];
    // The null test has to come before objectKind is read. A null object and a room instance both
    // end in the same type error.
    if (RValue_Kind(value) == VALUE_OBJECT && value.object != nullptr && value.object->objectKind != OBJECT_KIND_INSTANCE)
        return value.object;
    QP_ARG_TYPE_ERROR("%s argument %d incorrect type (%s) needs to be a struct", i, value);
    return nullptr;
}

const RValue* Arg_GetMethod(const RValue* args, int i, CInstance* self, CInstance* other) {
    const RValue& value = args[i];
    if (!RValue_IsCallable(value)) {
        Error_Raise("%s :: argument %d is neither a method or a function", BuiltinName(), i);
        return nullptr;
    }
    // The result points into args itself, so it stays valid only as long as the argument list
    // does.
    if (RValue_Kind(value) == VALUE_OBJECT) return &value;
    // A function index becomes a new method made by the `method` built-in. The value lives in the
    // scratch arena; the method object is the collector's (no collection runs inside a built-in).
    RValue* method = Scratch_NewValue();
    // self and other are passed on for the new method, and the callable value is reduced to its
    // function index by RValue_GetInt32.
    Method_ForFunctionIndex(*method, reinterpret_cast<QPObjectBase*>(self), reinterpret_cast<QPObjectBase*>(other),
                            RValue_GetInt32(value));
    return method;
}

// Pass mutableArray as true when the built-in will write to the array, so that an immutable one is
// refused. No reference is taken here, so the argument must keep the array alive.
RefDynamicArrayOfRValue* Arg_GetArray(const RValue* args, int i, bool mutableArray) {
    const RValue& value = args[i];
    if (RValue_Kind(value) != VALUE_ARRAY) {
        Error_Raise("%s :: argument %d is not an array", BuiltinName(), i);
        return nullptr;
    }
    // An array value with a null pointer skips this test and is returned as null without an error,
    // so callers need to handle null in that case too.
    if (mutableArray && value.array != nullptr && value.array->IsImmutable()) {
        Error_Raise("%s :: argument %d cannot be an immutable array", BuiltinName(), i);
        return nullptr;
    }
    return value.array;
}

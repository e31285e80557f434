/*
 * Converts script values to numbers, strings, booleans, 32-bit integers and primitives, and builds
 * loose, strict and relational comparison and number formatting on top. An object is first reduced
 * by JS_DefaultValue, which looks up "valueOf" or "toString" along the prototype chain and calls
 * it; the primitive that comes back is then converted like any other. Conversions that can run
 * script code return a status, and JS_UNWINDING from a called method is handed up unchanged. Their
 * outputs are owned values whose old content is released on storing, so an output must be
 * initialised before the call.
 */
#include "core/runtime/object_model_convert.h"

#include <locale.h>
#include <unicode/uchar.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "core/runtime/argument_coercion.h"
#include "core/runtime/instance.h"
#include "core/runtime/object_base.h"
#include "core/base/real_convert.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_method.h"
#include "core/runtime/script_string.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInfinity = std::numeric_limits<double>::infinity();

int32_t RefId(const RValue& value) { return static_cast<int32_t>(value.bits & 0xFFFFFFFFu); }

// The output's old content is released only after the answer is known, so the output may be the input.
void SetReal(RValue& out, double number) {
    // The number arrives by value, so a call such as SetReal(out, value.real) has read its input
    // before this release, even when out and value are the same object.
    RValue_ReleaseIfCounted(out);
    RValue_FromReal(out, number);
}

void SetInt64(RValue& out, int64_t number) {
    RValue_ReleaseIfCounted(out);
    RValue_FromInt64(out, number);
}

void SetText(RValue& out, const char* text) {
    RValue fresh;
    RValue_FromText(fresh, text);
    RValue_ReleaseIfCounted(out);
    out = fresh;
}

void SetCopy(RValue& out, const RValue& value) {
    // The copy takes its own reference before the old content goes. Released first, a string held
    // only by out would be gone before it could be copied when value is out.
    RValue copy;
    RValue_InitCopy(copy, value);
    RValue_ReleaseIfCounted(out);
    out = copy;
}

// Kinds that need no method call to become a number or text. Objects and unset are not among them,
// so F_JS_ToPrimitive treats those apart and TryConversionMethod rejects them as results.
bool IsPrimitiveKind(uint32_t kind) {
    switch (kind) {
        case VALUE_REAL:
        case VALUE_STRING:
        case VALUE_UNDEFINED:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_NULL:
        case VALUE_BOOL:
        case VALUE_REF:
            return true;
        default:
            return false;
    }
}

bool IsNumberHint(uint32_t hint) { return hint == VALUE_REAL || hint == VALUE_INT32 || hint == VALUE_INT64; }

// Gives the comparisons and the parser a text they can read without a null test: a string value
// with no text behaves as "".
const char* TextOrEmpty(const RValue& value) {
    const char* text = RValue_TextOrNull(value);
    return text != nullptr ? text : "";
}

// ---- UTF-8 ----

constexpr uint32_t kBadCodePoint = 0xFFFFFFFFu;

// The code point at p and its length in bytes; a malformed sequence gives kBadCodePoint over 1 byte.
uint32_t DecodeUtf8(const char* text, int* length) {
    // Reads bytes as unsigned so the masks and the 0x80 test work whatever the sign of char. Only
    // the lead and continuation bit patterns are checked. Example: E2 80 A8 starts as 2, becomes
    // 0x80 after the second byte and 0x2028 after the third, with length 3.
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    *length = 1;
    if (p[0] < 0x80) return p[0];
    int count;
    uint32_t c;
    if ((p[0] & 0xE0) == 0xC0) {
        count = 2;
        c = p[0] & 0x1Fu;
    } else if ((p[0] & 0xF0) == 0xE0) {
        count = 3;
        c = p[0] & 0x0Fu;
    } else if ((p[0] & 0xF8) == 0xF0) {
        count = 4;
        c = p[0] & 0x07u;
    } else {
        return kBadCodePoint;
    }
    // Each continuation byte adds six bits. The length is set only after the loop, so a sequence
    // cut short still reports 1 and a caller moves on by a single byte.
    for (int i = 1; i < count; ++i) {
        if ((p[i] & 0xC0) != 0x80) return kBadCodePoint;  // also stops at the terminator
        c = (c << 6) | (p[i] & 0x3Fu);
    }
    *length = count;
    return c;
}

const char* SkipJSWhiteSpace(const char* p) {
    for (;;) {
        int length = 0;
        uint32_t c = DecodeUtf8(p, &length);
        // Code point 0 is the terminator and must stop the loop before p moves past the end of the
        // text. A malformed byte stops it too, which makes TextToNumber answer NaN for it.
        if (c == 0 || c == kBadCodePoint || !JS_IsWhiteSpace(c)) return p;
        p += length;
    }
}

// ---- the number grammar of texts ----

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // -1 also covers the terminator, so the digit loop in TextToNumber ends by itself at the end
    // of the text.
    return -1;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

locale_t CLocale() {
    // Created once and kept for the life of the process. With the "C" locale the decimal separator
    // is a point whatever locale the process has set.
    static locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// The longest beginning of p that is a decimal number: optional sign, digits, optional fraction,
// optional exponent. Returns its end (p itself when there is none).
const char* ScanDecimal(const char* p) {
    const char* q = p;
    if (*q == '+' || *q == '-') ++q;
    const char* digits = q;
    while (IsDigit(*q)) ++q;
    // At least one digit is needed before or after the point: "5." and ".5" are numbers, while "."
    // and "-" alone give back p.
    bool any = q > digits;
    if (*q == '.') {
        const char* fraction = q + 1;
        const char* r = fraction;
        while (IsDigit(*r)) ++r;
        if (any || r > fraction) {
            q = r;
            any = true;
        }
    }
    if (!any) return p;
    if (*q == 'e' || *q == 'E') {
        const char* r = q + 1;
        if (*r == '+' || *r == '-') ++r;
        const char* exponent = r;
        while (IsDigit(*r)) ++r;
        // An exponent counts only with digits after it. For "12e+" the scan ends after "12", and
        // the leftover "e+" then makes TextToNumber answer NaN.
        if (r > exponent) q = r;
    }
    return q;
}

// A text's number: a real, or an int64 for large hexadecimal texts. Texts that a platform strtod
// would also read as numbers after a sign (a hexadecimal float, the words inf and nan) are not
// numbers here: the grammar is plain decimal after a sign.
void TextToNumber(RValue& out, const char* text, bool wantInt64) {
    // Empty or all-white text is the number 0, not NaN. The text must stay alive until the parse
    // ends, so out must not own it; JS_ToNumber passes a separate value for that reason.
    const char* p = SkipJSWhiteSpace(text);
    if (*p == '\0') {
        SetReal(out, 0.0);
        return;
    }
    // Stays NaN when no branch below matches. In that case p has not moved either, so a text such
    // as "abc" also fails the check for leftover characters.
    double real = kNaN;
    bool isInt64 = false;
    int64_t integer = 0;
    // The prefix is recognised only without a sign. "-0x10" takes the decimal branch, which reads
    // "-0" and leaves "x10", so the answer is NaN.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        p += 2;
        // A bare "0x" has no digits and is NaN.
        if (HexDigit(*p) < 0) {
            SetReal(out, kNaN);
            return;
        }
        uint64_t accumulated = 0;  // wraps silently past 64 bits
        for (int d; (d = HexDigit(*p)) >= 0; ++p) accumulated = (accumulated << 4) | static_cast<uint64_t>(d);
        integer = static_cast<int64_t>(accumulated);
        // Hexadecimal values up to 2147483647 become reals and larger ones stay int64:
        // "0x7FFFFFFF" gives a real, "0x80000000" the int64 2147483648. wantInt64 forces int64 for
        // small hexadecimal texts as well; it has no effect on decimal ones.
        if (integer > 2147483647 || wantInt64)
            isInt64 = true;
        else
            real = static_cast<double>(integer);
    } else if (std::strncmp(p, "Infinity", 8) == 0 || std::strncmp(p, "+Infinity", 9) == 0) {
        // Only the beginning was matched, so p steps over the word and the leftover check below
        // rejects a text like "Infinity5".
        real = kInfinity;
        p += p[0] == '+' ? 9 : 8;
    } else if (std::strncmp(p, "-Infinity", 9) == 0) {
        real = -kInfinity;
        p += 9;
    } else if (IsDigit(*p) || *p == '.' || *p == '+' || *p == '-') {
        const char* end = ScanDecimal(p);
        if (end > p) {
            // The scanned text is plain decimal, so the C library reads exactly it (with correct
            // rounding, infinities on overflow and zero on underflow).
            std::string number(p, end);
            real = strtod_l(number.c_str(), nullptr, CLocale());
            p = end;
        }
    }
    // White space may follow the number, anything else may not: "12 " is 12 and "12px" is NaN.
    p = SkipJSWhiteSpace(p);
    if (*p != '\0') {
        SetReal(out, kNaN);
        return;
    }
    if (isInt64)
        SetInt64(out, integer);
    else
        SetReal(out, real);
}

// ---- property look-up for the default value ----

GetOwnPropertyHook FirstGetOwnHook(QPObjectBase* object) {
    // The hook may come from a prototype, but the caller applies it to the object it started from.
    for (QPObjectBase* o = object; o != nullptr; o = o->prototype)
        if (o->getOwnProperty != nullptr) return o->getOwnProperty;
    return nullptr;
}

// The property as the object model reads it: for the object and then each prototype, the first
// get-own hook found from it upward (or the plain property table) answers; the first answer that is
// not unset wins. An accessor property is read through its getter. The result is a new reference.
void GetPropertyValue(QPObjectBase* object, const char* name, RValue& out) {
    // out is overwritten without a release, so the caller must pass a value that owns nothing and
    // must release it afterwards. A null object, or a name found nowhere on the chain, leaves it
    // unset.
    RValue_InitUnset(out);
    out.flags = 0;
    for (QPObjectBase* o = object; o != nullptr; o = o->prototype) {
        RValue found;
        RValue_InitUnset(found);
        found.flags = 0;
        // The hook is looked up afresh for each object on the chain. The property table is read
        // directly only when neither o nor its prototypes have a hook.
        if (GetOwnPropertyHook hook = FirstGetOwnHook(o)) {
            hook(o, &found, name);  // a plain copy, no reference taken
        } else if (RValue* slot = QPObjectBase::FindSlotByName(o, name)) {
            found = *slot;
        }
        if (RValue_Kind(found) == VALUE_UNSET) continue;
        if (Object_IsAccessor(found)) {
            RValue_InitUndefined(out);
            // The getter receives the object the look-up began with, not the prototype that holds
            // the accessor, so an inherited getter works on the real receiver.
            Accessor_Get(found.object, object, ARRAY_INDEX_NONE, out);
        } else {
            // found is a plain copy without a reference; this copy takes the one the caller will
            // release.
            RValue_InitCopy(out, found);
        }
        return;
    }
}

// Unwinding is kept apart from NotPrimitive so that JS_DefaultValue stops at once instead of
// trying the next method or storing NaN.
enum class TryResult { Primitive, NotPrimitive, Unwinding };

// Calls the named property when it holds a method; a primitive result is the answer.
TryResult TryConversionMethod(QPObjectBase* object, const char* name, RValue& out) {
    // out is written only for the Primitive outcome. A missing property, a primitive property, an
    // object that is not a method and a method returning an object all count as NotPrimitive,
    // which lets the caller fall back.
    RValue function;
    GetPropertyValue(object, name, function);
    uint32_t kind = RValue_Kind(function);
    TryResult outcome = TryResult::NotPrimitive;
    if (kind == VALUE_OBJECT) {
        if (function.object != nullptr && function.object->objectKind == OBJECT_KIND_METHOD) {
            RValue result;
            RValue_InitUnset(result);
            result.flags = 0;
            int status = Method_CallRef(object, object, result, function.object, 0, nullptr);
            // Tested before the result is looked at, because a call that is unwinding has no
            // answer to use.
            if (status == JS_UNWINDING) {
                outcome = TryResult::Unwinding;
            } else if (IsPrimitiveKind(RValue_Kind(result))) {
                RValue_ReleaseIfCounted(out);
                out = result;
                // The reference has moved to out. Marking result unset keeps the release below
                // from dropping it a second time.
                RValue_InitUnset(result);
                outcome = TryResult::Primitive;
            }
            RValue_ReleaseIfCounted(result);
        }
    } else if (kind != VALUE_UNSET && !IsPrimitiveKind(kind)) {
        Error_Raise("unhandled type for JS_IsCallable %d", static_cast<int>(kind));
    }
    RValue_ReleaseIfCounted(function);
    return outcome;
}

}  // namespace

// ---------------------------------------------------------------- conversions

int JS_DefaultValue(QPObjectBase* object, RValue& out, uint32_t hint) {
    // Chooses the order of the conversion methods. A string or number hint decides directly; with
    // another hint, objects of class "Date" go string first and the rest number first. For an
    // object that is not null, JS_FAILED can come only from the string-first order, because the
    // number order falls back to NaN.
    if (object == nullptr) return JS_FAILED;
    bool stringFirst;
    if (hint == VALUE_STRING)
        stringFirst = true;
    else if (IsNumberHint(hint))
        stringFirst = false;
    else
        stringFirst = object->classText != nullptr && std::strcmp(object->classText, "Date") == 0;

    if (!stringFirst) {
        TryResult tried = TryConversionMethod(object, "valueOf", out);
        if (tried == TryResult::Unwinding) return JS_UNWINDING;
        // Without a primitive "valueOf", the number is NaN: "toString" is not tried.
        if (tried == TryResult::NotPrimitive) SetReal(out, kNaN);
        return JS_DONE;
    }
    // The second method is tried only if the first gave no primitive. When both fail, out keeps
    // its old content.
    for (const char* name : {"toString", "valueOf"}) {
        TryResult tried = TryConversionMethod(object, name, out);
        if (tried == TryResult::Unwinding) return JS_UNWINDING;
        if (tried == TryResult::Primitive) return JS_DONE;
    }
    return JS_FAILED;
}

int F_JS_ToPrimitive(RValue& out, const RValue& value, uint32_t hint) {
    uint32_t kind = RValue_Kind(value);
    // Primitives are copied whatever the hint. An object is left to JS_DefaultValue, and kinds
    // that are neither, such as unset, raise an error.
    if (IsPrimitiveKind(kind)) {
        SetCopy(out, value);
        return JS_DONE;
    }
    if (kind == VALUE_OBJECT) return JS_DefaultValue(value.object, out, hint);
    Error_Raise("unhandled type for F_JS_ToPrimitive (%d)", static_cast<int>(kind));
    return JS_FAILED;
}

int JS_ToNumber(RValue& out, const RValue& value, bool wantInt64) {
    switch (RValue_Kind(value)) {
        case VALUE_REAL:
        case VALUE_BOOL:
            // A bool keeps its truth value in the real field, so both kinds are read the same way.
            SetReal(out, value.real);
            return JS_DONE;
        case VALUE_INT32:
            SetReal(out, value.i32);
            return JS_DONE;
        case VALUE_REF:
            SetReal(out, RefId(value));
            return JS_DONE;
        case VALUE_INT64:
            // An int64 input becomes a real even with wantInt64, so integers beyond 2^53 may be
            // rounded.
            SetReal(out, static_cast<double>(value.i64));
            return JS_DONE;
        case VALUE_NULL:
        case VALUE_UNDEFINED:
            // Undefined counts as 0 just like null, so a relational comparison of undefined with 1
            // finds it smaller.
            SetReal(out, 0.0);
            return JS_DONE;
        case VALUE_STRING: {
            // Parse before the output is touched: it may be the input.
            RValue number;
            RValue_FromReal(number, 0.0);
            TextToNumber(number, TextOrEmpty(value), wantInt64);
            RValue_ReleaseIfCounted(out);
            out = number;
            return JS_DONE;
        }
        case VALUE_OBJECT: {
            QPObjectBase* object = value.object;
            if (object == nullptr) {
                SetReal(out, 0.0);
                return JS_DONE;
            }
            // An instance converts to its id, and its "valueOf" is not called.
            if (object->objectKind == OBJECT_KIND_INSTANCE) {
                SetReal(out, static_cast<CInstance*>(object)->id);
                return JS_DONE;
            }
            RValue primitive;
            RValue_InitUndefined(primitive);
            // JS_DefaultValue answers with a primitive, so the recursion below goes one level
            // deep. The primitive may be a string the method returned, which is why it is released
            // on every status.
            int status = JS_DefaultValue(object, primitive, VALUE_REAL);
            if (status == JS_DONE) status = JS_ToNumber(out, primitive, wantInt64);
            RValue_ReleaseIfCounted(primitive);
            return status;
        }
        default:
            // Kinds not handled above leave out untouched. NumberForInteger and NumberOfPrimitive
            // preset their number to 0, so such a value reads as 0 there.
            return JS_DONE;
    }
}

int JS_ToString(RValue& out, const RValue& value) {
    // The numeric kinds only fill number and share the formatting after the switch; the other
    // kinds return from inside it. An int64 passes through a double, so 9007199254740993 prints as
    // 9007199254740992.
    double number;
    switch (RValue_Kind(value)) {
        case VALUE_REAL:
            number = value.real;
            break;
        case VALUE_INT32:
            number = value.i32;
            break;
        case VALUE_INT64:
            number = static_cast<double>(value.i64);
            break;
        case VALUE_REF:
            number = RefId(value);
            break;
        case VALUE_STRING:
            SetCopy(out, value);
            return JS_DONE;
        case VALUE_UNDEFINED:
            SetText(out, "undefined");
            return JS_DONE;
        case VALUE_NULL:
            SetText(out, "null");
            return JS_DONE;
        case VALUE_BOOL:
            SetText(out, value.real != 0.0 ? "true" : "false");
            return JS_DONE;
        case VALUE_OBJECT: {
            RValue primitive;
            RValue_InitUndefined(primitive);
            // The string hint tries "toString" before "valueOf". If neither gives a primitive, or
            // the object is null, JS_FAILED is returned and out is unchanged.
            int status = JS_DefaultValue(value.object, primitive, VALUE_STRING);
            if (status == JS_DONE) status = JS_ToString(out, primitive);
            RValue_ReleaseIfCounted(primitive);
            return status;
        }
        default:
            SetText(out, "[[unknown]]");
            return JS_DONE;
    }
    if (std::isnan(number)) {
        SetText(out, "NaN");
    } else if (std::isinf(number)) {
        SetText(out, number > 0 ? "Infinity" : "-Infinity");
    } else if (number == 0.0) {
        // Catches negative zero too, which therefore prints "0" here although JS_NumberToText on
        // its own writes "-0".
        SetText(out, "0");
    } else {
        char buffer[256];
        // Digit count 0 asks for the shortest text that reads back as the same double.
        if (!JS_NumberToText(buffer, number, 0, sizeof buffer)) return JS_FAILED;
        SetText(out, buffer);
    }
    return JS_DONE;
}

bool JS_ToBoolean(const RValue& value) {
    switch (RValue_Kind(value)) {
        case VALUE_REAL:
            // NaN needs its own test because it compares unequal to 0.0 and would otherwise count
            // as true.
            return value.real != 0.0 && !std::isnan(value.real);
        case VALUE_INT32:
            return value.i32 != 0;
        case VALUE_INT64:
            return value.i64 != 0;
        case VALUE_REF:
            return RefId(value) != 0;
        case VALUE_OBJECT:
            return true;
        case VALUE_STRING:
            // Only emptiness matters, so the text "0" is true.
            return TextOrEmpty(value)[0] != '\0';
        case VALUE_BOOL:
            return value.real != 0.0;
        case VALUE_UNDEFINED:
        case VALUE_NULL:
            return false;
        default:
            Error_Raise("unhandled type (%d) for JS_ToBoolean", static_cast<int>(RValue_Kind(value)));
            return false;
    }
}

namespace {

// The number of a value for the integer conversions: an exact int64 when ToNumber gave one.
int NumberForInteger(const RValue& value, double* real, bool* isInt64, int64_t* integer) {
    // No release is needed on success, since JS_ToNumber leaves a real or an int64 here and
    // neither is counted. *integer has a meaning only when *isInt64 is set; otherwise the caller
    // must compute it from *real.
    RValue number;
    RValue_FromReal(number, 0.0);
    int status = JS_ToNumber(number, value, false);
    if (status != JS_DONE) {
        RValue_ReleaseIfCounted(number);
        return status;
    }
    *isInt64 = RValue_Kind(number) == VALUE_INT64;
    *integer = number.i64;
    *real = RValue_Kind(number) == VALUE_REAL ? number.real : 0.0;
    return JS_DONE;
}

}  // namespace

int JS_ToInt32(RValue& out, const RValue& value) {
    double x = 0.0;
    bool isInt64 = false;
    int64_t integer = 0;
    int status = NumberForInteger(value, &x, &isInt64, &integer);
    if (status != JS_DONE) return status;
    if (!isInt64) {
        // These inputs all give 0 and must not reach the int64 conversion, which has no integer
        // for NaN or an infinity.
        if (std::isnan(x) || std::isinf(x) || x == 0.0) {
            SetReal(out, 0.0);
            return JS_DONE;
        }
        // Magnitudes of 2^63 or more truncate to the smallest int64, whose low 32 bits are 0.
        double whole = x < 0 ? -std::floor(-x) : std::floor(x);
        integer = Real_ToInt64Trunc(whole);
    }
    // Keeps the low 32 bits and moves the upper half of that range below zero. 4294967295 gives
    // -1, and 3000000000 gives -1294967296. The result is stored as a real, not as an int32 value.
    int64_t low = static_cast<int64_t>(static_cast<uint32_t>(integer));
    if (low >= 2147483648LL) low -= 4294967296LL;
    SetReal(out, static_cast<double>(low));
    return JS_DONE;
}

int JS_ToUint32(RValue& out, const RValue& value) {
    double x = 0.0;
    bool isInt64 = false;
    int64_t integer = 0;
    int status = NumberForInteger(value, &x, &isInt64, &integer);
    if (status != JS_DONE) return status;
    if (!isInt64) {
        if (std::isnan(x) || std::isinf(x) || x == 0.0) {
            SetReal(out, 0.0);
            return JS_DONE;
        }
        // Same path as JS_ToInt32 but without the shift below zero: -1 becomes 4294967295.
        integer = Real_ToInt64Trunc(x);
    }
    SetReal(out, static_cast<double>(static_cast<uint32_t>(integer)));
    return JS_DONE;
}

bool JS_IsNotFinite(const RValue& value) {
    // An exponent field of all ones marks both infinities and every NaN, so one mask covers them.
    // Values of other kinds answer false, including a text such as "NaN".
    return RValue_Kind(value) == VALUE_REAL && (value.bits & 0x7FF0000000000000ull) == 0x7FF0000000000000ull;
}

// ---------------------------------------------------------------- equality and comparison

int JS_AbstractEquals(RValue& out, const RValue& x, const RValue& y) {
    // The answer goes to out as a real 1 or 0, while the return value is only the status. Values
    // of different kinds are converted one side at a time, and the function calls itself until it
    // can decide. Example: true == "1" turns true into 1, then "1" into 1, and finally compares
    // two reals.
    const uint32_t kx = RValue_Kind(x);
    const uint32_t ky = RValue_Kind(y);
    auto answer = [&out](bool equal) {
        SetReal(out, equal ? 1.0 : 0.0);
        return static_cast<int>(JS_DONE);
    };
    if (kx == ky) {
        switch (kx) {
            case VALUE_REAL:
                return answer(!std::isnan(x.real) && !std::isnan(y.real) && x.real == y.real);
            case VALUE_STRING:
                return answer(std::strcmp(TextOrEmpty(x), TextOrEmpty(y)) == 0);
            case VALUE_UNDEFINED:
            case VALUE_NULL:
                return answer(true);
            case VALUE_OBJECT:
                // Objects are equal only by identity; their contents are not compared.
                return answer(x.object == y.object);
            case VALUE_BOOL:
                return answer(x.real == y.real);
            default:
                return answer(false);
        }
    }
    if ((kx == VALUE_UNDEFINED && ky == VALUE_NULL) || (kx == VALUE_NULL && ky == VALUE_UNDEFINED)) return answer(true);

    // The remaining rules convert one side and compare again.
    RValue converted;
    RValue_FromReal(converted, 0.0);
    int status = JS_DONE;
    bool convertLeft;
    if (kx == VALUE_REAL && ky == VALUE_STRING) {
        convertLeft = false;
        status = JS_ToNumber(converted, y, false);
    } else if (kx == VALUE_STRING && ky == VALUE_REAL) {
        convertLeft = true;
        status = JS_ToNumber(converted, x, false);
    } else if (kx == VALUE_BOOL) {
        // A bool is converted before the object rules are considered, so true against an object
        // becomes 1 against that object, and the next round reduces the object.
        convertLeft = true;
        status = JS_ToNumber(converted, x, false);
    } else if (ky == VALUE_BOOL) {
        convertLeft = false;
        status = JS_ToNumber(converted, y, false);
    } else if ((kx == VALUE_REAL || kx == VALUE_STRING) && ky == VALUE_OBJECT) {
        convertLeft = false;
        // An object without a primitive "valueOf" becomes NaN under the number hint and so equals
        // no number or text.
        status = F_JS_ToPrimitive(converted, y, VALUE_REAL);
    } else if (kx == VALUE_OBJECT && (ky == VALUE_REAL || ky == VALUE_STRING)) {
        convertLeft = true;
        status = F_JS_ToPrimitive(converted, x, VALUE_REAL);
    } else {
        return answer(false);
    }
    if (status == JS_DONE) {
        // The converted value keeps its side, and it is released only after the nested comparison,
        // which may still read its text.
        status = convertLeft ? JS_AbstractEquals(out, converted, y) : JS_AbstractEquals(out, x, converted);
    } else if (status == JS_FAILED) {
        bool toNumber = kx == VALUE_BOOL || ky == VALUE_BOOL || kx == VALUE_STRING || ky == VALUE_STRING;
        // With a string on one side and an object on the other, the object was what got converted,
        // to a primitive, so the string must not select the wording about numbers.
        if (kx == VALUE_OBJECT || ky == VALUE_OBJECT) toNumber = false;
        if (toNumber && convertLeft)
            Error_Raise("Failed to convert left-hand-side of == to a number.");
        else if (toNumber)
            Error_Raise("Failed to convert right-hand-side of == to a number.");
        else if (convertLeft)
            Error_Raise("Failed to convert left-hand-side of == to a primitive.");
        else
            Error_Raise("Failed to convert right-hand-side of == to a primitive.");
    }
    RValue_ReleaseIfCounted(converted);
    return status;
}

namespace {

bool IsNumericKind(uint32_t kind) {
    // Bool is included, so JS_StrictEquals lets a real and a bool past its kind test and compares
    // them by value.
    return kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL || kind == VALUE_REF;
}

}  // namespace

bool JS_StrictEquals(const RValue& x, const RValue& y) {
    const uint32_t kx = RValue_Kind(x);
    const uint32_t ky = RValue_Kind(y);
    // Different kinds can be equal only when both are numeric, so undefined and null differ here
    // although JS_AbstractEquals treats them as equal. Past this test a string or object x is sure
    // to have a y of the same kind, so its text or pointer can be read directly.
    if (kx != ky && !(IsNumericKind(kx) && IsNumericKind(ky))) return false;
    switch (kx) {
        case VALUE_UNDEFINED:
        case VALUE_NULL:
            return true;
        case VALUE_REAL: {
            double right = RValue_GetReal(y);
            return !std::isnan(x.real) && !std::isnan(right) && x.real == right;
        }
        case VALUE_BOOL:
            return RValue_GetReal(y) == x.real;
        case VALUE_STRING:
            return std::strcmp(TextOrEmpty(x), TextOrEmpty(y)) == 0;
        case VALUE_OBJECT:
            return x.object == y.object;
        default:
            return false;
    }
}

bool JS_SameValue(const RValue& x, const RValue& y) {
    const uint32_t kind = RValue_Kind(x);
    // No numeric mixing here, unlike JS_StrictEquals: a real 1 and an int32 1 are different
    // values.
    if (kind != RValue_Kind(y)) return false;
    switch (kind) {
        case VALUE_REAL:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_REF:
            return std::bit_cast<double>(x.bits) == std::bit_cast<double>(y.bits);
        case VALUE_STRING:
            return std::strcmp(TextOrEmpty(x), TextOrEmpty(y)) == 0;
        case VALUE_UNDEFINED:
        case VALUE_NULL:
            return true;
        case VALUE_OBJECT:
            return x.object == y.object;
        default:
            return false;
    }
}

namespace {

// The relational answer for two texts: 1 when x sorts before y by code points, else 0.
bool TextBelow(const char* x, const char* y) {
    size_t lengthX = std::strlen(x);
    size_t lengthY = std::strlen(y);
    // Equal texts end here as well, each being a prefix of the other, and so does an empty y.
    // Lengths are in bytes, which is enough to test for a prefix.
    if (lengthX >= lengthY && std::memcmp(x, y, lengthY) == 0) return false;  // y is a prefix of x
    if (lengthX < lengthY && std::memcmp(x, y, lengthX) == 0) return true;    // x is a prefix of y
    while (*x != '\0' && *y != '\0') {
        int lx = 0;
        int ly = 0;
        uint32_t cx = DecodeUtf8(x, &lx);
        uint32_t cy = DecodeUtf8(y, &ly);
        // A malformed byte decodes to kBadCodePoint, the largest uint32, and so sorts after every
        // proper character.
        if (cx != cy) return cx < cy;
        x += lx;
        y += ly;
    }
    return false;
}

double NumberOfPrimitive(const RValue& value) {
    RValue number;
    RValue_FromReal(number, 0.0);
    // The status can be ignored because the input is already primitive, so no script method runs.
    // A large hexadecimal text arrives as int64 and is brought back to a double for the
    // comparison.
    JS_ToNumber(number, value, false);
    return RValue_Kind(number) == VALUE_INT64 ? static_cast<double>(number.i64) : number.real;
}

}  // namespace

int JS_RelationalCompare(RValue& out, const RValue& x, const RValue& y, bool leftFirst) {
    // Answers whether x is below y: 1, 0, or undefined when either number is NaN. leftFirst
    // changes only which operand is converted first. That order shows because "valueOf" may have
    // side effects, so a caller that swaps the operands can still convert them in source order.
    RValue px;
    RValue py;
    // Both start as undefined so that the releases at the end are valid even when a conversion
    // stopped early and one was never filled.
    RValue_InitUndefined(px);
    RValue_InitUndefined(py);
    int status;
    if (leftFirst) {
        status = F_JS_ToPrimitive(px, x, VALUE_REAL);
        if (status == JS_DONE) status = F_JS_ToPrimitive(py, y, VALUE_REAL);
    } else {
        status = F_JS_ToPrimitive(py, y, VALUE_REAL);
        if (status == JS_DONE) status = F_JS_ToPrimitive(px, x, VALUE_REAL);
    }
    if (status == JS_DONE) {
        // Texts are compared as texts only when both sides are texts: "10" is below "9", but 10 is
        // not below "9", since that pair is compared as numbers.
        if (RValue_Kind(px) == VALUE_STRING && RValue_Kind(py) == VALUE_STRING) {
            SetReal(out, TextBelow(TextOrEmpty(px), TextOrEmpty(py)) ? 1.0 : 0.0);
        } else {
            double a = NumberOfPrimitive(px);
            double b = NumberOfPrimitive(py);
            if (std::isnan(a) || std::isnan(b)) {
                RValue_ReleaseIfCounted(out);
                RValue_InitUndefined(out);
            } else if (a == b || a == kInfinity || b == -kInfinity) {
                SetReal(out, 0.0);
            } else if (b == kInfinity || a == -kInfinity) {
                SetReal(out, 1.0);
            } else {
                SetReal(out, a < b ? 1.0 : 0.0);
            }
        }
    } else if (status == JS_FAILED) {
        Error_Raise("Comparison failed to convert left argument to primitive value.");
    }
    RValue_ReleaseIfCounted(px);
    RValue_ReleaseIfCounted(py);
    return status;
}

// ---------------------------------------------------------------- number text

bool JS_NumberToText(char* buffer, double value, int digits, size_t size) {
    // digits is the number of significant digits, with 0 for the shortest exact form. The buffer
    // must have room for at least ten characters more than that. On every false return the buffer
    // is left unwritten.
    if (digits < 0 || size < static_cast<size_t>(digits) + 10) return false;
    std::string text;
    if (std::isnan(value)) {
        text = "NaN";
    } else if (std::isinf(value)) {
        text = value < 0 ? "-Infinity" : "Infinity";
    } else {
        // The significant digits and the decimal exponent from the scientific form d.ddde±x.
        char scientific[64];
        // The sign is left out here and added later from the sign bit, so the digit handling meets
        // only unsigned text.
        double magnitude = std::fabs(value);
        std::to_chars_result written =
            digits == 0 ? std::to_chars(scientific, scientific + sizeof scientific, magnitude,
                                        std::chars_format::scientific)
                        : std::to_chars(scientific, scientific + sizeof scientific, magnitude,
                                        std::chars_format::scientific, digits - 1);
        // Fails when the requested digits do not fit the 64-byte scratch buffer.
        if (written.ec != std::errc()) return false;
        std::string significant;
        const char* p = scientific;
        for (; p < written.ptr && *p != 'e'; ++p)
            if (*p != '.') significant.push_back(*p);
        int exponent = 0;
        // from_chars accepts a minus but not a plus, so a plus after the "e" has to be stepped
        // over.
        std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), written.ptr, exponent);
        while (significant.size() > 1 && significant.back() == '0') significant.pop_back();
        // k counts the digits left after trailing zeros are dropped, and n places the decimal
        // point. 123.456 with 4 digits is 1.235e+02: digits "1235", k = 4, n = 3, written as
        // "123.5". Zero keeps its single digit because the trimming stops at one.
        const int k = static_cast<int>(significant.size());
        const int n = exponent + 1;  // the value is 0.d1d2... x 10^n

        if (std::signbit(value)) text.push_back('-');  // by the sign bit, so -0 writes "-0"
        // Very small and very large values use the exponent form. 1e-7 has n = -6 and writes
        // "1e-7", while 0.000001 has n = -5 and is written out. 1e21 has k = 1 and n = 22, above
        // 21, and writes "1e+21"; 1e20 is still written in full. The upper limit grows with the
        // number of digits.
        if (n <= -6 || n > k + 20) {
            text.push_back(significant[0]);
            if (k > 1) {
                text.push_back('.');
                text.append(significant, 1, std::string::npos);
            }
            text.push_back('e');
            text.push_back(n - 1 < 0 ? '-' : '+');
            text += std::to_string(std::abs(n - 1));
        } else if (n <= 0) {
            // Leading zeros fill the gap after the point: 0.05 has n = -1, so one zero comes
            // before the "5".
            text += "0.";
            text.append(static_cast<size_t>(-n), '0');
            text += significant;
        } else if (n < k) {
            text.append(significant, 0, static_cast<size_t>(n));
            text.push_back('.');
            text.append(significant, static_cast<size_t>(n), std::string::npos);
        } else {
            text += significant;
            // Restores the trailing zeros of an integer: 100 has the single digit "1" and n = 3,
            // so two zeros are added.
            text.append(static_cast<size_t>(n - k), '0');
        }
    }
    // Counts the terminator. The text is copied whole or not at all, so a caller never sees a
    // truncated number.
    if (text.size() + 1 > size) return false;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

bool JS_IsWhiteSpace(uint32_t c) {
    // Takes a code point, not a byte. 160 is the no-break space and 8232 the line separator
    // U+2028.
    if (c == 32 || (c >= 9 && c <= 13) || c == 160 || c == 8232) return true;
    // Up to 160 the list above is final, so control characters such as 133 are not white space
    // even though control characters count in the switch below. Values past the Unicode range,
    // which DecodeUtf8 can produce from four bytes, are refused before ICU is asked.
    if (c <= 160 || c >= 0x110000) return false;
    // The set is wider than the Unicode space categories. Format characters count, for example, so
    // a byte-order mark U+FEFF in front of a number is skipped by SkipJSWhiteSpace.
    switch (u_charType(static_cast<UChar32>(c))) {
        case U_COMBINING_SPACING_MARK:
        case U_SPACE_SEPARATOR:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
            return true;
        default:
            return false;
    }
}

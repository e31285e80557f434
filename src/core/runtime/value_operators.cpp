/*
 * Carries out the arithmetic and comparison operators on script values. The in-place operators
 * branch on the kind of the left value, then on that of the right, and may change the left value's
 * kind; the copying forms set up a result and run the in-place operator on it. RValue_Compare
 * reduces a pair of values to -1, 0, 1 or RVALUE_INCOMPARABLE, and the predicates at the end turn
 * that into a bool with the shared tolerance. Ordering predicates ask for script errors on values
 * that can't be converted, equality predicates don't.
 */
#include "core/runtime/value_operators.h"

#include <cmath>
#include <cstring>
#include <string>

#include "core/runtime/argument_coercion.h"
#include "core/base/memory_manager.h"
#include "core/base/real_convert.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_string.h"
#include "core/base/text_builder.h"

// Read by the predicates at the end on each call, so a change counts from the next comparison on.
// RValue_Compare itself uses only the tolerance it is given.
double g_comparisonEpsilon = COMPARISON_EPSILON_DEFAULT;

namespace {


// The real of a value: its payload when it is real, else the value conversion (which parses strings
// and raises its own errors for kinds without a number).
double RealOf(const RValue& value) { return RValue_Kind(value) == VALUE_REAL ? value.real : RValue_GetReal(value); }

// A bool keeps its payload in the real field, so the same arithmetic serves both kinds.
bool IsRealOrBool(uint32_t kind) { return kind == VALUE_REAL || kind == VALUE_BOOL; }

int32_t WrapAdd32(int32_t a, int32_t b) { return Int32_WrappingAdd(a, b); }
int32_t WrapSub32(int32_t a, int32_t b) { return Int32_WrappingSubtract(a, b); }
int32_t WrapMul32(int32_t a, int32_t b) { return Int32_WrappingMultiply(a, b); }
// Signed overflow is undefined in C++, so the sum is made in unsigned arithmetic and wraps: the
// highest int64 plus 1 gives the lowest.
int64_t WrapAdd64(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
int64_t WrapSub64(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
int64_t WrapMul64(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

// The left value takes a new kind and keeps its flags; a left string's reference goes.
void BecomeReal(RValue& value, double real) {
    // The number comes in already computed, because the release below may free the text it was
    // parsed from. The flags are saved here and put back last, after RValue_FromReal has rebuilt
    // the value.
    uint32_t flags = value.flags;
    RValue_ReleaseIfCounted(value);
    RValue_FromReal(value, real);
    value.flags = flags;
}

// Releases nothing: its callers here pass a left value of kind int32, which holds no counted
// content.
void BecomeInt64(RValue& value, int64_t number) {
    uint32_t flags = value.flags;
    RValue_FromInt64(value, number);
    value.flags = flags;
}

void RaiseUnableToAddNumber() { Error_Raise("unable to add a number to string"); }

void RaiseDivideByZero() { Error_Raise("divide by zero"); }

// The right text `count` times over as the left value's new string.
void RepeatString(RValue& left, int32_t count, const RValue& right) {
    // Only numeric left values come here, so left and right are different values and writing to
    // left can't take away the text being read. 3 * "ab" gives "ababab".
    const char* text = RValue_TextOrNull(right);
    size_t length = text != nullptr ? std::strlen(text) : 0;
    if (count <= 0 || length == 0) {
        RValue_AssignText(left, "");
        return;
    }
    // A string record carries at most 2^31 - 1 bytes; a longer result is refused rather than cut.
    const uint64_t total = static_cast<uint64_t>(length) * static_cast<uint64_t>(count);
    if (total > 0x7FFFFFFFu) {
        Error_Raise("unable to repeat a string of %zu bytes %d times: the result is too long", length,
                    static_cast<int>(count));
        return;
    }
    auto* repeated = static_cast<char*>(QP_ALLOC(static_cast<size_t>(total) + 1, false));
    for (int32_t i = 0; i < count; ++i) std::memcpy(repeated + static_cast<size_t>(i) * length, text, length);
    repeated[total] = '\0';
    RValue_AssignText(left, repeated);
    QP_FREE(repeated);
}

}  // namespace

void RValue_SetComparisonEpsilon(double epsilon) { g_comparisonEpsilon = epsilon; }

void RValue_ReportOperandTypes(const char* operatorText, const RValue& left, const RValue& right) {
    std::string leftText = RValue_ToText(left);
    std::string rightText = RValue_ToText(right);
    Error_Raise("invalid type for %s lhs=%s (type=%d), rhs=%s (type=%d)", operatorText, leftText.c_str(),
                static_cast<int>(RValue_Kind(left)), rightText.c_str(), static_cast<int>(RValue_Kind(right)));
}

// ---------------------------------------------------------------- +=

RValue& RValue_AddSlow(RValue& left, const RValue& right) {
    // The left kind rules the result: int32 7 + real 0.5 becomes real 7.5, int32 7 plus an int64
    // becomes an int64, and with other right kinds an int32 stays one and the right value is
    // converted. Left kinds without a branch, such as arrays, are reported and not changed.
    const uint32_t kl = RValue_Kind(left);
    const uint32_t kr = RValue_Kind(right);
    if (IsRealOrBool(kl)) {
        left.real = RealOf(right) + left.real;  // a bool stays a bool holding the sum
    } else if (kl == VALUE_STRING) {
        if (kr == VALUE_STRING)
            RValue_ConcatStrings(left, right);
        else
            RaiseUnableToAddNumber();
    } else if (kl == VALUE_INT32) {
        if (kr == VALUE_REAL)
            BecomeReal(left, left.i32 + right.real);
        else if (kr == VALUE_INT64)
            BecomeInt64(left, WrapAdd64(left.i32, right.i64));
        else
            left.i32 = WrapAdd32(left.i32, RValue_GetInt32(right));
    } else if (kl == VALUE_INT64) {
        if (kr == VALUE_REAL)
            BecomeReal(left, static_cast<double>(left.i64) + right.real);
        else
            left.i64 = WrapAdd64(left.i64, RValue_GetInt64(right));
    } else {
        RValue_ReportOperandTypes("+=", left, right);
    }
    return left;
}

RValue& RValue_AddInt(RValue& left, int32_t number) {
    // Follows the rules of RValue_AddSlow for an int32 on the right, and builds a value for the
    // number only to show it in the error.
    switch (RValue_Kind(left)) {
        case VALUE_REAL:
        case VALUE_BOOL:
            left.real = left.real + number;
            break;
        case VALUE_STRING:
            RaiseUnableToAddNumber();
            break;
        case VALUE_INT32:
            left.i32 = WrapAdd32(left.i32, number);
            break;
        case VALUE_INT64:
            left.i64 = WrapAdd64(left.i64, number);
            break;
        default: {
            RValue shown;
            RValue_FromReal(shown, number);
            RValue_ReportOperandTypes("+=", left, shown);
            break;
        }
    }
    return left;
}

RValue& RValue_AddReal(RValue& left, double number) {
    // A real operand turns both integer kinds into reals. Beyond 2^53 the cast of an int64 can
    // lose its last digits: 9007199254740993 becomes 9007199254740992.
    switch (RValue_Kind(left)) {
        case VALUE_REAL:
        case VALUE_BOOL:
            left.real = left.real + number;
            break;
        case VALUE_STRING:
            RaiseUnableToAddNumber();
            break;
        case VALUE_INT32:
            BecomeReal(left, left.i32 + number);
            break;
        case VALUE_INT64:
            BecomeReal(left, static_cast<double>(left.i64) + number);
            break;
        default: {
            RValue shown;
            RValue_FromReal(shown, number);
            RValue_ReportOperandTypes("+=", left, shown);
            break;
        }
    }
    return left;
}

// ---------------------------------------------------------------- -=

RValue& RValue_SubtractSlow(RValue& left, const RValue& right) {
    // Unlike +=, a string on the left is parsed as a number here and becomes a real: "10" - 3
    // gives 7.
    const uint32_t kl = RValue_Kind(left);
    const uint32_t kr = RValue_Kind(right);
    if (IsRealOrBool(kl)) {
        left.real = left.real - RealOf(right);
    } else if (kl == VALUE_STRING) {
        // Both numbers first: the right value may be the left one.
        double a = RValue_GetReal(left);
        double b = RealOf(right);
        BecomeReal(left, a - b);
    } else if (kl == VALUE_INT32) {
        if (kr == VALUE_REAL)
            BecomeReal(left, left.i32 - right.real);
        else if (kr == VALUE_INT64)
            BecomeInt64(left, WrapSub64(left.i32, right.i64));
        else
            left.i32 = WrapSub32(left.i32, RValue_GetInt32(right));
    } else if (kl == VALUE_INT64) {
        if (kr == VALUE_REAL)
            BecomeReal(left, static_cast<double>(left.i64) - right.real);
        else
            left.i64 = WrapSub64(left.i64, RValue_GetInt64(right));
    } else {
        RValue_ReportOperandTypes("-=", left, right);
    }
    return left;
}

// ---------------------------------------------------------------- *=

RValue& RValue_MultiplySlow(RValue& left, const RValue& right) {
    const uint32_t kl = RValue_Kind(left);
    const uint32_t kr = RValue_Kind(right);
    const bool numericLeft = IsRealOrBool(kl) || kl == VALUE_INT32 || kl == VALUE_INT64;
    // Tested first, so that a number times a string repeats the text instead of parsing it. A
    // string on the left goes down to the report at the end, so "ab" * 3 is an error and not a
    // repetition.
    if (numericLeft && kr == VALUE_STRING) {
        RepeatString(left, RValue_GetInt32(left), right);
    } else if (IsRealOrBool(kl)) {
        left.real = RealOf(right) * left.real;
    } else if (kl == VALUE_INT32) {
        // Only integer pairs stay integers and wrap. Other right kinds give a real: int32 3 * bool
        // 1 becomes real 3, while the same pair under += stays an int32.
        if (kr == VALUE_INT32)
            left.i32 = WrapMul32(left.i32, right.i32);
        else if (kr == VALUE_INT64)
            BecomeInt64(left, WrapMul64(left.i32, right.i64));
        else
            BecomeReal(left, left.i32 * RealOf(right));
    } else if (kl == VALUE_INT64) {
        if (kr == VALUE_INT32)
            left.i64 = WrapMul64(left.i64, right.i32);
        else if (kr == VALUE_INT64)
            left.i64 = WrapMul64(left.i64, right.i64);
        else
            BecomeReal(left, static_cast<double>(left.i64) * RealOf(right));
    } else {
        RValue_ReportOperandTypes("*=", left, right);
    }
    return left;
}

// ---------------------------------------------------------------- /=

RValue& RValue_DivideSlow(RValue& left, const RValue& right) {
    const uint32_t kl = RValue_Kind(left);
    const uint32_t kr = RValue_Kind(right);
    const bool numericLeft = IsRealOrBool(kl) || kl == VALUE_INT32 || kl == VALUE_INT64;
    // For numeric left values a pointer divisor is reported up front, before a branch below could
    // ask for its number.
    if (numericLeft && kr == VALUE_PTR) {
        RValue_ReportOperandTypes("/=", left, right);
    } else if (IsRealOrBool(kl)) {
        left.real = left.real / RealOf(right);  // IEEE: a zero divisor gives an infinity or NaN
    } else if (kl == VALUE_STRING) {
        double a = RValue_GetReal(left);
        double b = RealOf(right);
        BecomeReal(left, a / b);
    } else if (kl == VALUE_INT32) {
        if (kr == VALUE_INT32) {
            // An integer zero raises the error and leaves left unchanged; a real or bool zero
            // takes the last branch and gives an infinity or NaN. Two int32 values divide as
            // integers: 7 / 2 gives 3, while 7 / 2.0 gives real 3.5.
            if (right.i32 == 0)
                RaiseDivideByZero();
            else
                left.i32 = Int32_DivideWrapping(left.i32, right.i32);
        } else if (kr == VALUE_INT64) {
            if (right.i64 == 0)
                RaiseDivideByZero();
            else
                BecomeInt64(left, Int64_DivideWrapping(left.i32, right.i64));
        } else {
            BecomeReal(left, left.i32 / RealOf(right));
        }
    } else if (kl == VALUE_INT64) {
        if (kr == VALUE_INT32 || kr == VALUE_INT64) {
            int64_t divisor = kr == VALUE_INT32 ? right.i32 : right.i64;
            if (divisor == 0)
                RaiseDivideByZero();
            else
                left.i64 = Int64_DivideWrapping(left.i64, divisor);
        } else {
            BecomeReal(left, static_cast<double>(left.i64) / RealOf(right));
        }
    } else {
        RValue_ReportOperandTypes("/=", left, right);
    }
    return left;
}

// ---------------------------------------------------------------- ++

RValue& RValue_Increment(RValue& value) {
    // Differs from += 1 in two kinds: a string is parsed, so "4" becomes real 5, and a bool
    // becomes a real, where += leaves it a bool. Integers wrap at their own width.
    switch (RValue_Kind(value)) {
        case VALUE_STRING:
            BecomeReal(value, RValue_GetReal(value) + 1.0);
            break;
        case VALUE_INT32:
            value.i32 = WrapAdd32(value.i32, 1);
            break;
        case VALUE_INT64:
            value.i64 = WrapAdd64(value.i64, 1);
            break;
        case VALUE_BOOL:
            BecomeReal(value, value.real + 1.0);
            break;
        case VALUE_REAL:
            value.real += 1.0;
            break;
        default:
            RValue_ReportOperandTypes("++", value, value);
            break;
    }
    return value;
}

// ---------------------------------------------------------------- copying forms

namespace {

// Runs an in-place operator on a result; a script error unwinding through it releases the result.
template <typename Operation>
void ComputeInto(RValue& result, Operation operation) {
    try {
        operation();
    } catch (...) {
        // Script errors travel as C++ exceptions. The result is set to undefined after the
        // release, so that a later release by its owner doesn't drop the same reference twice.
        RValue_ReleaseIfCounted(result);
        RValue_InitUndefined(result);
        throw;
    }
}

}  // namespace

void RValue_Plus(RValue& result, const RValue& left, const RValue& right) {
    // The result is written before right is read, so the two must not be the same object. The same
    // holds for the int-left forms below.
    RValue_InitCopy(result, left);
    ComputeInto(result, [&] { RValue_Add(result, right); });
}

void RValue_IntPlus(RValue& result, int32_t left, const RValue& right) {
    // The int goes in as a real, so the sum doesn't wrap at 32 bits: 2147483647 plus an int32 1
    // gives real 2147483648.
    RValue_FromReal(result, left);
    ComputeInto(result, [&] { RValue_Add(result, right); });
}

void RValue_IntMinus(RValue& result, int32_t left, const RValue& right) {
    RValue_FromReal(result, left);
    ComputeInto(result, [&] { RValue_Subtract(result, right); });
}

void RValue_TimesInt(RValue& result, const RValue& left, int32_t right) {
    RValue_InitCopy(result, left);
    RValue factor;
    // The factor is a real, so an int32 6 times 2 gives real 12 and not an int32. A string on the
    // left is reported; RValue_IntTimes is the order that repeats a text.
    RValue_FromReal(factor, right);
    ComputeInto(result, [&] { RValue_Multiply(result, factor); });
}

void RValue_IntTimes(RValue& result, int32_t left, const RValue& right) {
    RValue_FromReal(result, left);
    ComputeInto(result, [&] { RValue_Multiply(result, right); });
}

void RValue_DivideByReal(RValue& result, const RValue& left, double right) {
    RValue_InitCopy(result, left);
    RValue divisor;
    // With a real divisor, 0 gives an infinity or NaN even for an integer left value, not the
    // divide by zero error.
    RValue_FromReal(divisor, right);
    ComputeInto(result, [&] { RValue_Divide(result, divisor); });
}

// ---------------------------------------------------------------- comparison

namespace {

// Against numbers only these low 32 bits count, so 0x0000000200000007 gives 7. Two refs are
// compared on their whole i64 instead.
int32_t RefId(const RValue& value) { return static_cast<int32_t>(value.bits & 0xFFFFFFFFu); }

template <typename T>
int32_t Order(T a, T b) {
    return a < b ? -1 : (a == b ? 0 : 1);
}

// 0 within the tolerance, else the sign (a NaN difference counts as above).
int32_t Tolerant(double d, double epsilon) {
    if (std::fabs(d) <= epsilon) return 0;
    return d < 0 ? -1 : 1;
}

int32_t SinglePrecision(double a, double b, double epsilon) {
    // Both sides are cut to single precision before the difference, so above 2^24 neighbouring
    // integers can fall together: 16777217 and 16777216 compare as equal.
    float d = static_cast<float>(a) - static_cast<float>(b);
    if (std::fabs(d) <= epsilon) return 0;
    return d < 0 ? -1 : 1;
}

// d = a - b compared exactly; two infinities of one sign are equal.
int32_t Exact(double a, double b) {
    double d = a - b;
    // Only infinities of the same sign have a NaN difference; without this line they would count
    // as unequal. With a NaN operand d stays NaN and the result is 1.
    if (std::isnan(d) && std::isinf(a) && std::isinf(b)) d = 0.0;
    if (d == 0.0) return 0;
    return d < 0 ? -1 : 1;
}

const char* TextForMessage(const RValue& value) {
    const char* text = RValue_TextOrNull(value);
    return text != nullptr ? text : "";
}

// Without report, a text that isn't a number just gives false and the caller decides what that
// means. TextAsInt64 and TextAsBool work the same way.
bool TextAsNumber(const RValue& value, bool report, double* out) {
    if (Text_ParseNumber(RValue_TextOrNull(value), out)) return true;
    if (report) Error_Raise("unable to convert string \"%s\" to float", TextForMessage(value));
    return false;
}

bool TextAsInt64(const RValue& value, bool report, int64_t* out) {
    if (Text_ParseInt64(RValue_TextOrNull(value), out)) return true;
    if (report) Error_Raise("unable to convert string \"%s\" to int64", TextForMessage(value));
    return false;
}

bool TextAsBool(const RValue& value, bool report, int32_t* out) {
    bool parsed = false;
    if (Text_ParseBool(RValue_TextOrNull(value), &parsed)) {
        *out = parsed ? 1 : 0;
        return true;
    }
    if (report) Error_Raise("unable to convert string \"%s\" to bool", TextForMessage(value));
    return false;
}

bool IsInt32OrRef(uint32_t kind) { return kind == VALUE_INT32 || kind == VALUE_REF; }

// An int32 value's number, or a ref's id.
int32_t Int32Of(const RValue& value) { return RValue_Kind(value) == VALUE_INT32 ? value.i32 : RefId(value); }

bool IsNumberLike(uint32_t kind) {
    return kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL ||
           kind == VALUE_OBJECT || kind == VALUE_REF;
}

// An unset value against a string, pointer or undefined is not in this list, so it raises nothing
// and ends at the last return of RValue_Compare with 1.
bool ComparesWithUnset(uint32_t kind) {
    return kind == VALUE_REAL || kind == VALUE_ARRAY || kind == VALUE_OBJECT || kind == VALUE_INT32 ||
           kind == VALUE_INT64 || kind == VALUE_BOOL || kind == VALUE_REF || kind == VALUE_UNSET;
}

int32_t CompareStrings(const RValue& left, const RValue& right) {
    const char* a = RValue_TextOrNull(left);
    const char* b = RValue_TextOrNull(right);
    if (a == nullptr || b == nullptr) {
        // A missing text equals an empty text and lies above any other text, in either order.
        const char* other = a == nullptr ? b : a;
        return other == nullptr || other[0] == '\0' ? 0 : 1;
    }
    // The order is by bytes, so "Zoo" lies below "apple". strcmp promises only a sign, hence the
    // reduction to -1, 0 or 1.
    int c = std::strcmp(a, b);
    return c < 0 ? -1 : (c == 0 ? 0 : 1);
}

}  // namespace

int32_t RValue_Compare(const RValue& left, const RValue& right, double epsilon, bool report) {
    // The sign describes left against right. The branches depend on their order: later tests
    // assume that the pairs handled above have already returned, and pairs that match no branch
    // reach the last line.
    const uint32_t kl = RValue_Kind(left);
    const uint32_t kr = RValue_Kind(right);

    if ((kl == VALUE_UNSET && ComparesWithUnset(kr)) || (kr == VALUE_UNSET && ComparesWithUnset(kl))) {
        // Raised even when report is false, so an equality test on unset values is an error too.
        Error_Raise("Cannot compare unset variables");
        return 0;
    }

    // Reals and bools.
    if (IsRealOrBool(kl) && IsRealOrBool(kr)) {
        double d = left.real - right.real;
        if (std::isnan(d)) {
            if (std::isinf(left.real) && std::isinf(right.real)) return 0;
            // Puts a NaN operand outside a positive tolerance, on the upper side: with a tolerance
            // of 0.5, d becomes 1 and the result is 1.
            d = 2.0 * epsilon;
        }
        return Tolerant(d, epsilon);
    }
    if (kl == VALUE_REAL && kr == VALUE_INT64) return Tolerant(left.real - static_cast<double>(right.i64), epsilon);
    if (kl == VALUE_INT64 && kr == VALUE_REAL) return Tolerant(static_cast<double>(left.i64) - right.real, epsilon);
    if (kl == VALUE_REAL && IsInt32OrRef(kr)) return SinglePrecision(left.real, Int32Of(right), epsilon);
    if (IsInt32OrRef(kl) && kr == VALUE_REAL) return SinglePrecision(Int32Of(left), right.real, epsilon);

    // Strings against strings and numbers.
    if (kl == VALUE_STRING || kr == VALUE_STRING) {
        if (kl == VALUE_STRING && kr == VALUE_STRING) return CompareStrings(left, right);
        // Naming the two sides text and other lets one set of branches serve both orders;
        // stringLeft then restores the order of the operands for the sign.
        const bool stringLeft = kl == VALUE_STRING;
        const RValue& text = stringLeft ? left : right;
        const RValue& other = stringLeft ? right : left;
        const uint32_t ko = stringLeft ? kr : kl;
        if (ko == VALUE_REAL) {
            double number = 0.0;
            // A text that doesn't parse gives 1 whichever side it is on, so it is unequal to the
            // number. Parsed numbers are compared exactly, without the tolerance.
            if (!TextAsNumber(text, report, &number)) return 1;
            return stringLeft ? Exact(number, other.real) : Exact(other.real, number);
        }
        if (IsInt32OrRef(ko)) {
            int64_t number = 0;
            if (!TextAsInt64(text, report, &number)) return 1;
            // Only the low 32 bits take part: "4294967303" is 2^32 + 7 and so equals an int32 of
            // 7.
            int32_t low = static_cast<int32_t>(static_cast<uint32_t>(number));
            return stringLeft ? Order(low, Int32Of(other)) : Order(Int32Of(other), low);
        }
        if (ko == VALUE_INT64) {
            int64_t number = 0;
            if (!TextAsInt64(text, report, &number)) return 1;
            return stringLeft ? Order(number, other.i64) : Order(other.i64, number);
        }
        if (ko == VALUE_BOOL) {
            int32_t truth = 0;
            if (!TextAsBool(text, report, &truth)) return 1;
            // A bool can hold more than 0 and 1, since += leaves the sum in it: a text that parses
            // as true against a bool holding 2 gives Order(1, 2), which is -1.
            int32_t payload = Real_ToInt32Trunc(other.real);
            return stringLeft ? Order(truth, payload) : Order(payload, truth);
        }
    }

    // Integers among themselves.
    if (kl == VALUE_INT32 && kr == VALUE_INT32) return Order(left.i32, right.i32);
    if (kl == VALUE_INT32 && kr == VALUE_INT64) return Order<int64_t>(left.i32, right.i64);
    if (kl == VALUE_INT64 && IsInt32OrRef(kr)) return Order<int64_t>(left.i64, Int32Of(right));
    if (kl == VALUE_REF && kr == VALUE_INT64) return Order<int64_t>(RefId(left), right.i64);
    if (kl == VALUE_INT64 && kr == VALUE_INT64) return Order(left.i64, right.i64);
    if (kl == VALUE_INT64 && kr == VALUE_BOOL) return Order(left.i64, Real_ToInt64Trunc(right.real));
    if (kl == VALUE_BOOL && kr == VALUE_INT64) return Order(Real_ToInt64Trunc(left.real), right.i64);
    if (IsInt32OrRef(kl) && kr == VALUE_BOOL) return Order(Int32Of(left), Real_ToInt32Trunc(right.real));
    if (kl == VALUE_BOOL && IsInt32OrRef(kr)) return Order(Real_ToInt32Trunc(left.real), Int32Of(right));
    if (kl == VALUE_REF && kr == VALUE_REF) return Order(left.i64, right.i64);

    // References.
    if (kl == VALUE_ARRAY && kr == VALUE_ARRAY) return left.array != nullptr && left.array == right.array ? 0 : 1;
    // An array value with a null pointer counts as equal to undefined; one with an array gives 1
    // from either side.
    if (kl == VALUE_ARRAY && kr == VALUE_UNDEFINED) return left.array != nullptr ? 1 : 0;
    if (kl == VALUE_UNDEFINED && kr == VALUE_ARRAY) return right.array != nullptr ? 1 : 0;
    if ((kl == VALUE_PTR && kr == VALUE_PTR) || (kl == VALUE_OBJECT && kr == VALUE_OBJECT)) {
        if (left.ptr == right.ptr) return 0;
        return reinterpret_cast<uintptr_t>(left.ptr) < reinterpret_cast<uintptr_t>(right.ptr) ? 1 : -1;
    }
    if (kl == VALUE_UNDEFINED && kr == VALUE_UNDEFINED) return 0;
    if ((kl == VALUE_UNDEFINED && IsNumberLike(kr)) || (kr == VALUE_UNDEFINED && IsNumberLike(kl)))
        return RVALUE_INCOMPARABLE;
    if ((kl == VALUE_ARRAY && IsNumberLike(kr)) || (kr == VALUE_ARRAY && IsNumberLike(kl))) {
        // Only ordering predicates pass report and get the error; in an equality test an array is
        // just unequal to a number.
        if (report) Error_Raise("Illegal array use");
        return 1;
    }
    // Pairs without a rule of their own are unequal: a real on the left counts as below, other
    // kinds as above.
    return kl != VALUE_REAL ? 1 : -1;
}

namespace {

int32_t CompareWithReal(const RValue& left, double right, bool report) {
    // The int predicates come through here as reals, so an int32 left value is compared in single
    // precision and with the tolerance.
    RValue constant;
    RValue_FromReal(constant, right);
    return RValue_Compare(left, constant, g_comparisonEpsilon, report);
}

}  // namespace

bool RValue_Equals(const RValue& left, const RValue& right) {
    return RValue_Compare(left, right, g_comparisonEpsilon, false) == 0;
}
bool RValue_EqualsInt(const RValue& left, int32_t right) { return CompareWithReal(left, right, false) == 0; }
bool RValue_NotEqualsInt(const RValue& left, int32_t right) { return CompareWithReal(left, right, false) != 0; }
bool RValue_GreaterEqualInt(const RValue& left, int32_t right) { return CompareWithReal(left, right, true) >= 0; }
bool RValue_GreaterInt(const RValue& left, int32_t right) { return CompareWithReal(left, right, true) > 0; }
bool RValue_GreaterReal(const RValue& left, double right) { return CompareWithReal(left, right, true) > 0; }
bool RValue_BelowInt(const RValue& left, int32_t right) {
    // Undefined against a number gives RVALUE_INCOMPARABLE. It is excluded by name, so that
    // undefined doesn't count as below a number whatever the sign of that constant.
    int32_t result = CompareWithReal(left, right, true);
    return result != RVALUE_INCOMPARABLE && result < 0;
}
bool RValue_BelowReal(const RValue& left, double right) {
    int32_t result = CompareWithReal(left, right, true);
    return result != RVALUE_INCOMPARABLE && result < 0;
}
// Undefined is not at most 5, by the same guard as in the Below forms, but undefined against
// undefined compares as 0 and so gives true.
bool RValue_AtMost(const RValue& left, const RValue& right) {
    int32_t result = RValue_Compare(left, right, g_comparisonEpsilon, true);
    return result != RVALUE_INCOMPARABLE && result <= 0;
}
bool RValue_AtMostInt(const RValue& left, int32_t right) {
    int32_t result = CompareWithReal(left, right, true);
    return result != RVALUE_INCOMPARABLE && result <= 0;
}

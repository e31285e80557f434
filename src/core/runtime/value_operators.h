// Arithmetic and comparison of script values, as compiled code uses them.
//
// The in-place operators apply a compound assignment (+=, -=, *=, /=, ++) to a left value and
// return it; the copying forms compute into a new result. The pair of operand kinds decides the
// result kind: reals stay reals (a bool left operand keeps its kind), 32-bit and 64-bit integers stay
// integral among themselves, strings concatenate or repeat, and unsupported pairs raise a script
// error naming both operands. One three-way comparison with a tolerance serves every relational
// operator, equality test and switch statement.
#pragma once

#include <cstdint>
#include <limits>

#include "core/runtime/rvalue.h"

// ---- integer division that never traps ----
// The smallest integer divided by -1 wraps to itself (its remainder is 0), as two's complement
// arithmetic gives; the divisor must not be 0.

inline int32_t Int32_DivideWrapping(int32_t a, int32_t b) {
    return b == -1 ? static_cast<int32_t>(0u - static_cast<uint32_t>(a)) : a / b;
}
inline int64_t Int64_DivideWrapping(int64_t a, int64_t b) {
    return b == -1 ? static_cast<int64_t>(0u - static_cast<uint64_t>(a)) : a / b;
}
inline int32_t Int32_RemainderWrapping(int32_t a, int32_t b) { return b == -1 ? 0 : a % b; }
inline int64_t Int64_RemainderWrapping(int64_t a, int64_t b) { return b == -1 ? 0 : a % b; }

// ---- the comparison epsilon ----

constexpr double COMPARISON_EPSILON_DEFAULT = 0.00001;
// The process-wide tolerance of the relational operations (main thread, no lock). Inline: the
// interpreter's comparisons read it on every test.
extern double g_comparisonEpsilon;
inline double RValue_ComparisonEpsilon() { return g_comparisonEpsilon; }
// The store behind the epsilon built-in, which validates the value first.
void RValue_SetComparisonEpsilon(double epsilon);

// ---- in-place operators ----

// Raises "invalid type for %s lhs=%s (type=%d), rhs=%s (type=%d)" with the operator text.
void RValue_ReportOperandTypes(const char* operatorText, const RValue& left, const RValue& right);

RValue& RValue_AddSlow(RValue& left, const RValue& right);
RValue& RValue_MultiplySlow(RValue& left, const RValue& right);
RValue& RValue_SubtractSlow(RValue& left, const RValue& right);
RValue& RValue_DivideSlow(RValue& left, const RValue& right);

inline int32_t Int32_WrappingAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t Int32_WrappingSubtract(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t Int32_WrappingMultiply(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// The common pairs (two reals, two int32s) take no call.

// +=
inline RValue& RValue_Add(RValue& left, const RValue& right) {
    if (RValue_Kind(left) == VALUE_REAL && RValue_Kind(right) == VALUE_REAL) {
        left.real = right.real + left.real;
        return left;
    }
    if (RValue_Kind(left) == VALUE_INT32 && RValue_Kind(right) == VALUE_INT32) {
        left.i32 = Int32_WrappingAdd(left.i32, right.i32);
        return left;
    }
    return RValue_AddSlow(left, right);
}
RValue& RValue_AddInt(RValue& left, int32_t number);
RValue& RValue_AddReal(RValue& left, double number);
// -=
inline RValue& RValue_Subtract(RValue& left, const RValue& right) {
    if (RValue_Kind(left) == VALUE_REAL && RValue_Kind(right) == VALUE_REAL) {
        left.real = left.real - right.real;
        return left;
    }
    if (RValue_Kind(left) == VALUE_INT32 && RValue_Kind(right) == VALUE_INT32) {
        left.i32 = Int32_WrappingSubtract(left.i32, right.i32);
        return left;
    }
    return RValue_SubtractSlow(left, right);
}
// *=
inline RValue& RValue_Multiply(RValue& left, const RValue& right) {
    if (RValue_Kind(left) == VALUE_REAL && RValue_Kind(right) == VALUE_REAL) {
        left.real = right.real * left.real;
        return left;
    }
    if (RValue_Kind(left) == VALUE_INT32 && RValue_Kind(right) == VALUE_INT32) {
        left.i32 = Int32_WrappingMultiply(left.i32, right.i32);
        return left;
    }
    return RValue_MultiplySlow(left, right);
}
// /= (integer division by zero raises "divide by zero" and leaves the left value as it was)
inline RValue& RValue_Divide(RValue& left, const RValue& right) {
    if (RValue_Kind(left) == VALUE_REAL && RValue_Kind(right) == VALUE_REAL) {
        left.real = left.real / right.real;
        return left;
    }
    return RValue_DivideSlow(left, right);
}
// ++
RValue& RValue_Increment(RValue& value);

// ---- copying forms: the result's old content is ignored; a script error leaves it released ----

void RValue_Plus(RValue& result, const RValue& left, const RValue& right);
void RValue_IntPlus(RValue& result, int32_t left, const RValue& right);
void RValue_IntMinus(RValue& result, int32_t left, const RValue& right);
void RValue_TimesInt(RValue& result, const RValue& left, int32_t right);
void RValue_IntTimes(RValue& result, int32_t left, const RValue& right);
void RValue_DivideByReal(RValue& result, const RValue& left, double right);

// ---- comparison ----

// Comparison results: -1 below, 0 equal, 1 above or unordered, RVALUE_INCOMPARABLE for undefined
// against a number, a bool, an object or a ref.
constexpr int32_t RVALUE_INCOMPARABLE = -2;

// Compares left with right; with report set, strings that do not parse and arrays against numbers
// raise their errors.
int32_t RValue_Compare(const RValue& left, const RValue& right, double epsilon, bool report);

// The relational operations, with the process epsilon.
bool RValue_Equals(const RValue& left, const RValue& right);
bool RValue_EqualsInt(const RValue& left, int32_t right);
bool RValue_NotEqualsInt(const RValue& left, int32_t right);
bool RValue_GreaterEqualInt(const RValue& left, int32_t right);
bool RValue_GreaterInt(const RValue& left, int32_t right);
bool RValue_GreaterReal(const RValue& left, double right);
bool RValue_BelowInt(const RValue& left, int32_t right);
bool RValue_BelowReal(const RValue& left, double right);
bool RValue_AtMost(const RValue& left, const RValue& right);
bool RValue_AtMostInt(const RValue& left, int32_t right);

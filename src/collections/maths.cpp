/*
 * Computes the numbers behind the maths and random built-ins as plain functions, and adds thin
 * entries that take bare values or pointers instead of a script argument array. Several helpers
 * serve both kinds of caller, so a change to one shows up in both. Random results come from the
 * one shared generator, which makes the number of draws per call part of the behaviour. The
 * epsilon is not stored here: its setter and getter pass through to the value operators.
 */
#include "collections/maths.h"

#include <cmath>
#include <vector>

#include "collections/collections_entry.h"
#include "collections/random.h"
#include "core/runtime/argument_coercion.h"
#include "core/runtime/value_operators.h"
#include "core/runtime/value_sort.h"

double Math_Round(double x) {
    if (!std::isfinite(x)) return x;
    const double nearest = std::nearbyint(x);  // the default rounding mode: halves to even
    // Converting a double outside the int64_t range is undefined, so it is caught first. -2^63
    // itself is representable and passes.
    if (nearest >= 9223372036854775808.0 || nearest < -9223372036854775808.0) return 0.0;
    // The trip through an integer also turns -0.0 into +0.0, as for x = -0.4. Ties: 2.5 gives 2
    // and 3.5 gives 4.
    return static_cast<double>(static_cast<int64_t>(nearest));
}

double Math_Frac(double x) { return x - std::trunc(x); }

double Math_Sign(double x) {
    if (x > 0.0) return 1.0;
    if (x == 0.0) return 0.0;
    return -1.0;
}

bool Math_ClampUnit(double x, double epsilon, double* clamped) {
    // Written as a negated range test so that NaN, which fails every comparison, is refused.
    // *clamped is then left unwritten.
    if (!(x >= -1.0 - epsilon && x <= 1.0 + epsilon)) return false;
    *clamped = x < -1.0 ? -1.0 : x > 1.0 ? 1.0 : x;
    return true;
}

float Math_PointDirectionF(float x1, float y1, float x2, float y2) {
    const float dx = x2 - x1;
    const float dy = y2 - y1;
    // A NaN dx takes the atan2 path so that NaN reaches the result. From (0, 0) to (1, -1), a is
    // -45 and the answer 45; to (1, 1), a is 45 and the answer 315.
    if (dx != 0.0f || std::isnan(dx)) {
        const float a = std::atan2(dy, dx) * 180.0f / MATH_PI_F;
        // 0 - a rather than -a: a direction of exactly 0 is +0, never -0.
        return a <= 0.0f ? 0.0f - a : 360.0f - a;
    }
    if (dy > 0.0f) return 270.0f;
    if (dy < 0.0f) return 90.0f;
    return 0.0f;
}

float Math_SnapNearInteger(float v) {
    // Truncation means only a value just past an integer, away from zero, snaps: 3.00005 becomes
    // 3, while 2.99995 stays.
    const float whole = std::trunc(v);
    return std::fabs(v - whole) < 0.0001f ? whole : v;
}

float Math_LengthDirX(float length, float direction) {
    return Math_SnapNearInteger(length * std::cos(direction * MATH_PI_F / 180.0f));
}

float Math_LengthDirY(float length, float direction) {
    // Negated because y grows downward: length 10 at direction 90 gives -10.
    return Math_SnapNearInteger(-(length * std::sin(direction * MATH_PI_F / 180.0f)));
}

float Math_AngleDifference(float a, float b) {
    // The inner fmod lies within (-360, 360), so adding 540 makes it positive before the second
    // one. For a = 10, b = 350: -340, then 200, then 20.
    return std::fmod(std::fmod(a - b, 360.0f) + 540.0f, 360.0f) - 180.0f;
}

int32_t Math_CompareReals(double a, double b) {
    const double d = a - b;
    if (d < 0.0) return -1;
    if (d > 0.0 || std::isnan(d)) return 1;
    return 0;
}

double Math_Median(double* values, int32_t count) {
    if (count <= 0) return 0.0;
    // NaN makes this order inconsistent (it answers "after" both ways): the shared sort stays in
    // bounds anyway.
    Sort_InBounds(values, count, [](double a, double b) { return Math_CompareReals(a, b); });
    // With four values the index is 2, so 1, 2, 3, 4 gives 3; no average is taken.
    return values[count / 2];
}

void Math_SetEpsilon(double epsilon) {
    if (std::isnan(epsilon) || epsilon < 0.0 || epsilon >= 1.0) return;
    RValue_SetComparisonEpsilon(epsilon == 0.0 ? 1e-11 : epsilon);
}

double Math_GetEpsilon() { return RValue_ComparisonEpsilon(); }

int64_t Math_IRandomInt(int64_t n) {
    // n + 1 for n >= 0, |n - 1| for n < 0, in unsigned arithmetic: INT64_MAX + 1 is 2^63, which the
    // draw takes as it is.
    const uint64_t magnitude = n >= 0 ? static_cast<uint64_t>(n) + 1u : 0u - static_cast<uint64_t>(n) + 1u;
    const uint64_t r = Random_Below64(magnitude);
    // The sign is put back in unsigned arithmetic: n = -5 draws r from 0 to 5 and returns 0 to -5.
    return n >= 0 ? static_cast<int64_t>(r) : static_cast<int64_t>(0u - r);
}

int64_t Math_IRandomRangeInt(int64_t a, int64_t b) {
    const int64_t low = a < b ? a : b;
    const int64_t high = a < b ? b : a;
    // |b - a| + 1 wraps to 0 only for the full 64-bit range, which Random_Below64 takes as 2^64.
    const uint64_t span = static_cast<uint64_t>(high) - static_cast<uint64_t>(low) + 1u;
    // The addition wraps in unsigned arithmetic, so a negative low works: bounds 3 and -2 give low
    // -2 and span 6.
    return static_cast<int64_t>(static_cast<uint64_t>(low) + Random_Below64(span));
}

void Math_BestOf(RValue& result, int argc, const RValue* args, int sign) {
    if (argc <= 0) {
        RValue_AssignReal(result, 0.0);
        return;
    }
    int best = 0;
    double bestNumber = Arg_GetReal(args, 0);
    for (int i = 1; i < argc; ++i) {
        const double number = Arg_GetReal(args, i);
        // Strict comparison keeps the earliest of equal values. A NaN in first place stays the
        // best, and a later NaN is never picked.
        if (sign > 0 ? number > bestNumber : number < bestNumber) {
            best = i;
            bestNumber = number;
        }
    }
    RValue_Assign(result, args[best]);
}

int32_t Math_ChooseIndex(int32_t count) {
    const auto drawn = static_cast<float>(Random_IRandom(count));
    auto index = static_cast<int64_t>(std::floor(drawn));
    // Single precision can round a large draw up to count: with count 33554432, a draw of 33554431
    // becomes 33554432. Callers handle count <= 0 themselves, since 0 would end as index -1.
    if (index > count - 1) index = count - 1;
    return static_cast<int32_t>(index);
}

void Math_ResetState() {
    Random_Reset();
    RValue_SetComparisonEpsilon(COMPARISON_EPSILON_DEFAULT);
}

// ---------------------------------------------------------------- direct entries

double Math_Abs(double x) { return std::fabs(x); }
double Math_Cos(double x) { return std::cos(x); }
double Math_DegToRad(double x) { return x * MATH_PI / 180.0; }
double Math_IRandom(int64_t n) { return static_cast<double>(Math_IRandomInt(n)); }
double Math_IRandomRange(int64_t a, int64_t b) { return static_cast<double>(Math_IRandomRangeInt(a, b)); }
double Math_Random(double x) { return Random_Real(1.0) * x; }
double Math_RandomRange(double a, double b) { return Math_RandomRangeReal(a, b); }
float Math_PointDirection(float x1, float y1, float x2, float y2) { return Math_PointDirectionF(x1, y1, x2, y2); }

namespace {

// Bit copies of the values behind the pointers: the built-ins read an argument array.
std::vector<RValue> Borrow(int32_t count, RValue** values) {
    // A negative count becomes an empty vector, which Math_BestOf answers with real 0.
    std::vector<RValue> copies(static_cast<size_t>(count > 0 ? count : 0));
    for (int32_t i = 0; i < count; ++i) copies[static_cast<size_t>(i)] = *values[i];
    return copies;
}

}  // namespace

void Math_Max(RValue& result, int32_t count, RValue** values) {
    std::vector<RValue> args = Borrow(count, values);
    Math_BestOf(result, static_cast<int>(args.size()), args.data(), +1);
}

void Math_Min(RValue& result, int32_t count, RValue** values) {
    std::vector<RValue> args = Borrow(count, values);
    Math_BestOf(result, static_cast<int>(args.size()), args.data(), -1);
}

void Math_Choose(RValue& result, int32_t count, RValue** values) {
    if (count <= 0) {
        RValue_AssignReal(result, 0.0);
        return;
    }
    RValue_Assign(result, *values[Math_ChooseIndex(count)]);
}

// The numeric work behind the maths built-ins, and the plain entries that the game's compiled code
// calls directly instead of through the built-in table (same numbers as the built-ins).
//
// Angles: radians for sin and its family, degrees for the d-forms, point_direction, lengthdir_* and
// angle_difference; directions follow screen coordinates with y down (0 right, 90 up, 180 left, 270
// down). Conversions from degrees multiply by pi and then divide by 180 (two roundings), conversions
// to degrees multiply by 180 and then divide by pi. The geometry works in single precision.
//
// The maths epsilon (math_get_epsilon) is the comparison epsilon of the value operators,
// RValue_ComparisonEpsilon: one tolerance for compiled comparisons and the maths built-ins.
#pragma once

#include <cmath>
#include <cstdint>

#include "collections/random.h"
#include "core/runtime/rvalue.h"

constexpr double MATH_PI = 3.141592653589793;
constexpr float MATH_PI_F = 3.14159265f;

// Nearest integer, halves to the even neighbour, formed as a 64-bit integer: finite values beyond
// +-2^63 give 0; infinities and NaN come back as they are.
double Math_Round(double x);
// x minus its integer part toward zero.
double Math_Frac(double x);
// 1, 0 or -1; NaN gives -1.
double Math_Sign(double x);
// The clamp of arcsin/arccos: x inside [-1 - eps, 1 + eps] is clamped into [-1, 1] and true comes
// back; anything else (NaN too) answers false.
bool Math_ClampUnit(double x, double epsilon, double* clamped);
// Direction from (x1, y1) to (x2, y2) in degrees, 0 <= d < 360, single precision.
float Math_PointDirectionF(float x1, float y1, float x2, float y2);
// A single-precision product snapped to its integer part when its fraction is below 0.0001 in size.
float Math_SnapNearInteger(float v);
float Math_LengthDirX(float length, float direction);
float Math_LengthDirY(float length, float direction);
// ((a - b) fmod 360 + 540) fmod 360 - 180, in [-180, 180).
float Math_AngleDifference(float a, float b);
// -1 when a < b, 1 when a > b or the difference is NaN, else 0 (median's order).
int32_t Math_CompareReals(double a, double b);
// The element at count / 2 of the values sorted ascending (the upper middle); 0 for none. Sorts the
// values in place.
double Math_Median(double* values, int32_t count);
// math_set_epsilon: a value that is negative, not below 1, or NaN is ignored; 0 becomes 1e-11.
void Math_SetEpsilon(double epsilon);
double Math_GetEpsilon();

// The integer draws of irandom and irandom_range, in unsigned 64-bit arithmetic so the bounds never
// overflow: an integer between 0 and n inclusive, and between a and b inclusive.
int64_t Math_IRandomInt(int64_t n);
int64_t Math_IRandomRangeInt(int64_t a, int64_t b);
// random_range: Random_Real(1) * |b - a| + min(a, b), one step (inline: the starfields draw it for
// every star every frame).
inline double Math_RandomRangeReal(double a, double b) {
    const double unit = static_cast<double>(Random_Next()) * (1.0 / 4294967296.0);  // Random_Real(1)
    return unit * std::fabs(b - a) + (a < b ? a : b);
}
// min (sign -1) and max (sign +1): the result is a copy of the first value whose number (read with
// Arg_GetReal, so a non-numeric value raises the argument error) is strictly smallest or largest;
// real 0 for no values.
void Math_BestOf(RValue& result, int argc, const RValue* args, int sign);
// choose's pick among count values: Random_IRandom(count) through single precision, floored, at most
// count - 1. One draw.
int32_t Math_ChooseIndex(int32_t count);

// ---- direct entries of compiled code ----
double Math_Abs(double x);
double Math_Cos(double x);
double Math_DegToRad(double x);
double Math_IRandom(int64_t n);
double Math_IRandomRange(int64_t a, int64_t b);
double Math_Random(double x);
double Math_RandomRange(double a, double b);
// (the entry Math_Sign is the one above)
float Math_PointDirection(float x1, float y1, float x2, float y2);
// As max, min and choose over count values given by pointer; real 0 for count 0. A non-numeric value
// raises the argument error of max/min.
void Math_Max(RValue& result, int32_t count, RValue** values);
void Math_Min(RValue& result, int32_t count, RValue** values);
void Math_Choose(RValue& result, int32_t count, RValue** values);

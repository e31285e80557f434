/*
 * Adapts script calls, which arrive as an argument count and an array, to plain numeric functions,
 * and registers the whole Math group. The shape templates take the numeric function as a template
 * argument, so an instantiation is an ordinary function that fits the table. The numeric natives
 * convert their arguments first, compute, and only then replace the result; where they raise an
 * error themselves they leave the result as it was. Registration walks one constant table in
 * order, after the language built-ins, and that order decides the indices.
 */
#include "collections/maths_builtins.h"

#include <cmath>
#include <iterator>
#include <vector>

#include "collections/array_builtins.h"
#include "collections/builtin_args.h"
#include "collections/collections_entry.h"
#include "collections/maths.h"
#include "collections/random.h"
#include "collections/string_builtins.h"
#include "collections/type_builtins.h"
#include "core/runtime/argument_coercion.h"
#include "core/runtime/builtin_registry.h"
#include "core/runtime/language_builtins.h"
#include "core/runtime/script_error.h"

namespace {

// The result is nearly always a number or undefined already: the release call only when it holds
// something.
void ReturnReal(RValue& result, double value) {
    // The old value has to be released before the new one is stored, because afterwards nothing
    // refers to it any more. Callers have finished reading their arguments by this point.
    if (RValue_NeedsRelease(result)) RValue_Release(result);
    RValue_FromReal(result, value);
}

// ---------------------------------------------------------------- shapes of numeric built-ins

// f(x) of one double.
template <double (*Fn)(double)>
void F_Real1(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // Arguments are read through the padded array, not through args, because argc may be smaller
    // than the number of values the shape reads.
    PaddedArgs<1> a(argc, args);
    ReturnReal(result, Fn(Arg_GetReal(a.args, 0)));
}

// f(x, y) of two doubles.
template <double (*Fn)(double, double)>
void F_Real2(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<2> a(argc, args);
    // Read into a local first: C++ does not fix the order in which call arguments are evaluated,
    // and this way a bad first argument is met before a bad second one.
    const double x = Arg_GetReal(a.args, 0);
    ReturnReal(result, Fn(x, Arg_GetReal(a.args, 1)));
}

// f of N single-precision arguments, widened for the result.
template <int N, float (*Fn)(const float*)>
void F_Float(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<N> a(argc, args);
    // Arguments are narrowed to float before Fn sees them, so the arithmetic and its rounding are
    // single precision; widening the result afterwards brings no digits back.
    float values[N];
    for (int i = 0; i < N; ++i) values[i] = Arg_GetFloat(a.args, i);
    ReturnReal(result, static_cast<double>(Fn(values)));
}

// f of N double arguments.
template <int N, double (*Fn)(const double*)>
void F_RealN(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<N> a(argc, args);
    double values[N];
    // The loop converts from left to right, so the leftmost argument that cannot be converted is
    // the first to be met.
    for (int i = 0; i < N; ++i) values[i] = Arg_GetReal(a.args, i);
    ReturnReal(result, Fn(values));
}

// Multiplies before dividing, like the geometry helpers. Folding MATH_PI / 180.0 into one constant
// would round differently and could change last digits.
double DegreesToRadians(double d) { return d * MATH_PI / 180.0; }
double RadiansToDegrees(double r) { return r * 180.0 / MATH_PI; }

double Sin(double x) { return std::sin(x); }
double Cos(double x) { return std::cos(x); }
double Tan(double x) { return std::tan(x); }
double Atan(double x) { return std::atan(x); }
// y comes first, as in std::atan2, and the script's argument order is passed on unchanged.
double Atan2(double y, double x) { return std::atan2(y, x); }
// The degree forms convert and then use the radian function, so dsin(180) is a tiny non-zero
// number: the double nearest to pi is not pi itself. Unlike lengthdir_x and lengthdir_y, nothing
// is snapped here.
double DSin(double d) { return std::sin(DegreesToRadians(d)); }
double DCos(double d) { return std::cos(DegreesToRadians(d)); }
double DTan(double d) { return std::tan(DegreesToRadians(d)); }
double DAtan(double x) { return RadiansToDegrees(std::atan(x)); }
// The result keeps the sign of std::atan2 and spans -180 to 180; it is not turned into the 0 to
// 360 screen direction that point_direction gives.
double DAtan2(double y, double x) { return RadiansToDegrees(std::atan2(y, x)); }
double Floor(double x) { return std::floor(x); }
double Ceil(double x) { return std::ceil(x); }
double Sqr(double x) { return x * x; }
double Exp(double x) { return std::exp(x); }
double Ln(double x) { return std::log(x); }
double Log10(double x) { return std::log10(x); }
// A quotient of two rounded logarithms, so an exact power of two may miss its whole number by a
// last digit. std::log2 could give different results.
double Log2(double x) { return std::log(x) / std::log(2.0); }
// The base is the first argument: logn(2, 8) is ln 8 / ln 2, about 3. A base of 1 divides by zero
// and gives an infinity or NaN.
double LogN(double n, double x) { return std::log(x) / std::log(n); }
double Power(double x, double n) { return std::pow(x, n); }
// The arguments are value, low, high. A NaN value fails both comparisons and comes back as NaN.
double Clamp(const double* v) {
    const double m = v[0] < v[1] ? v[1] : v[0];  // max(value, low); high wins when below it
    // clamp(12, 0, 10) has m = 12 and returns 10. With crossed bounds, clamp(5, 10, 3) has m = 10
    // and returns 3.
    return v[2] < m ? v[2] : m;
}
// The amount is not limited to 0..1, so it extrapolates: lerp(10, 20, 1.5) is 25.
double Lerp(const double* v) { return v[0] + v[2] * (v[1] - v[0]); }
// The first vector is v[0], v[1] and the second v[2], v[3]: (1, 2) and (3, 4) give 3 + 8 = 11.
// This one stays in double precision, unlike the normalised form.
double DotProduct(const double* v) { return v[0] * v[2] + v[1] * v[3]; }
double DotProduct3d(const double* v) { return (v[0] * v[3] + v[1] * v[4]) + v[2] * v[5]; }

float PointDistance(const float* v) {
    // The points are (v[0], v[1]) and (v[2], v[3]); from (1, 2) to (4, 6) the steps are 3 and 4
    // and the distance 5. The squares are floats, so steps beyond about 1.8e19 overflow to
    // infinity.
    const float dx = v[2] - v[0];
    const float dy = v[3] - v[1];
    return std::sqrt(dx * dx + dy * dy);
}
float PointDistance3d(const float* v) {
    const float dx = v[3] - v[0];
    const float dy = v[4] - v[1];
    const float dz = v[5] - v[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}
float PointDirection(const float* v) { return Math_PointDirectionF(v[0], v[1], v[2], v[3]); }
float LengthDirX(const float* v) { return Math_LengthDirX(v[0], v[1]); }
float LengthDirY(const float* v) { return Math_LengthDirY(v[0], v[1]); }
float AngleDifference(const float* v) { return Math_AngleDifference(v[0], v[1]); }
float DotNormalised(const float* v) {
    // Dividing by both lengths leaves the cosine of the angle between the vectors: (3, 4) and (4,
    // 3) give 24 / 25 = 0.96. A zero vector makes this 0 / 0, which is NaN.
    const float dot = v[0] * v[2] + v[1] * v[3];
    return dot / (std::sqrt(v[2] * v[2] + v[3] * v[3]) * std::sqrt(v[0] * v[0] + v[1] * v[1]));
}
float Dot3dNormalised(const float* v) {
    // The first vector fills v[0] to v[2] and the second v[3] to v[5]. As in the two-dimensional
    // form, a zero vector gives NaN.
    const float dot = v[0] * v[3] + v[1] * v[4] + v[2] * v[5];
    return dot / (std::sqrt(v[3] * v[3] + v[4] * v[4] + v[5] * v[5]) * std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
}

// ---------------------------------------------------------------- built-ins with rules of their own

void F_Abs(RValue& r, CInstance* s, CInstance* o, int c, RValue* a) { F_Real1<Math_Abs>(r, s, o, c, a); }
void F_Round(RValue& r, CInstance* s, CInstance* o, int c, RValue* a) { F_Real1<Math_Round>(r, s, o, c, a); }
void F_Sign(RValue& r, CInstance* s, CInstance* o, int c, RValue* a) { F_Real1<Math_Sign>(r, s, o, c, a); }
void F_Frac(RValue& r, CInstance* s, CInstance* o, int c, RValue* a) { F_Real1<Math_Frac>(r, s, o, c, a); }

void F_Sqrt(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<1> a(argc, args);
    const double x = Arg_GetReal(a.args, 0);
    // NaN fails this test as well as negative numbers do, so the code below has to tell the two
    // apart to choose the message. -0.0 passes.
    if (x >= 0.0) {
        ReturnReal(result, std::sqrt(x));
        return;
    }
    if (std::isnan(x))
        Error_Raise("Cannot apply sqrt to NaN");
    else
        Error_Raise("Cannot apply sqrt to negative number.");
}

// arcsin (single-precision argument) and darcsin raise "arcsin", arccos and darccos "arccos".
template <bool Cosine, bool Degrees, bool SinglePrecision>
void F_ArcUnit(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<1> a(argc, args);
    // Only the instantiation registered for arcsin narrows its argument to float; the other three
    // read a double. The range check then works on the narrowed value.
    const double x = SinglePrecision ? static_cast<double>(Arg_GetFloat(a.args, 0)) : Arg_GetReal(a.args, 0);
    double clamped = 0.0;
    // The tolerance is the epsilon that math_set_epsilon changes. With 0.01, arccos(1.005) is
    // clamped to 1 and gives 0, while arccos(1.02) raises the error.
    if (!Math_ClampUnit(x, Math_GetEpsilon(), &clamped)) {
        Error_Raise(Cosine ? "Error in function arccos()." : "Error in function arcsin().");
        return;
    }
    const double angle = Cosine ? std::acos(clamped) : std::asin(clamped);
    ReturnReal(result, Degrees ? RadiansToDegrees(angle) : angle);
}

// No padding is needed here: Math_BestOf reads just the argc values present and covers zero
// arguments itself. The winner is copied as it is, so the result keeps that argument's own type.
void F_Min(RValue& result, CInstance*, CInstance*, int argc, RValue* args) { Math_BestOf(result, argc, args, -1); }
void F_Max(RValue& result, CInstance*, CInstance*, int argc, RValue* args) { Math_BestOf(result, argc, args, +1); }

void F_Mean(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    double sum = 0.0;
    for (int i = 0; i < argc; ++i) sum += Arg_GetReal(args, i);
    // The test avoids dividing by zero when there are no arguments; the result is then 0. mean(1,
    // 2, 6) is 9 / 3 = 3.
    ReturnReal(result, argc > 0 ? sum / argc : 0.0);
}

void F_Median(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // The numbers go into a vector of their own because Math_Median sorts in place, and the
    // caller's arguments must keep their order. With no arguments the vector is empty and the
    // count 0, so its data is not read.
    std::vector<double> values(static_cast<size_t>(argc > 0 ? argc : 0));
    for (int i = 0; i < argc; ++i) values[static_cast<size_t>(i)] = Arg_GetReal(args, i);
    ReturnReal(result, Math_Median(values.data(), static_cast<int32_t>(values.size())));
}

void F_Choose(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // Math_ChooseIndex has no valid index for an empty list, so this case ends here, without
    // drawing from the generator.
    if (argc <= 0) {
        ReturnReal(result, 0.0);
        return;
    }
    RValue_Assign(result, args[Math_ChooseIndex(argc)]);
}

void F_RealOf(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const RValue& value = Builtin_ArgOrUndefined(argc, args, 0);
    // A value that is already a real skips the general conversion. Either way the number is worked
    // out before ReturnReal releases the old result.
    ReturnReal(result, RValue_Kind(value) == VALUE_REAL ? value.real : RValue_GetReal(value));
}

void F_BoolOf(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // Without an argument the undefined value is converted instead, as in the real, int64 and ptr
    // natives.
    RValue_AssignBool(result, RValue_GetBool(Builtin_ArgOrUndefined(argc, args, 0)) ? 1 : 0);
}

void F_Int64Of(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // Converted before the release below, so the argument is still intact when it is read even if
    // result occupies the same storage.
    const int64_t number = RValue_GetInt64(Builtin_ArgOrUndefined(argc, args, 0));
    RValue_Release(result);
    RValue_FromInt64(result, number);
}

void F_PtrOf(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // The same order as in F_Int64Of: take the pointer out first, then release the old result.
    void* pointer = RValue_GetPointer(Builtin_ArgOrUndefined(argc, args, 0));
    RValue_Release(result);
    RValue_FromPointer(result, pointer);
}

// ---------------------------------------------------------------- random

void F_Random(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<1> a(argc, args);
    // Uses one step of the generator and gives a number from 0 up to but not including a positive
    // x; a negative x gives numbers from 0 down towards x.
    ReturnReal(result, Math_Random(Arg_GetRealInline(a.args, 0)));
}

void F_RandomRange(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<2> a(argc, args);
    // Read first to keep the argument order fixed. The bounds need not be sorted, because the
    // helper takes the absolute difference and starts from the smaller one.
    const double low = Arg_GetRealInline(a.args, 0);
    ReturnReal(result, Math_RandomRangeReal(low, Arg_GetRealInline(a.args, 1)));
}

void F_IRandom(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<1> a(argc, args);
    // The integer draw costs two steps of the generator where random costs one, so swapping one
    // for the other shifts every later number of a seeded sequence. The result is a real, exact up
    // to 2^53 in size.
    ReturnReal(result, static_cast<double>(Math_IRandomInt(Arg_GetInt64(a.args, 0))));
}

void F_IRandomRange(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<2> a(argc, args);
    const int64_t low = Arg_GetInt64(a.args, 0);
    ReturnReal(result, static_cast<double>(Math_IRandomRangeInt(low, Arg_GetInt64(a.args, 1))));
}

// Raises the error itself, so a caller that gets false just returns without touching the generator
// or its result.
bool SeedWritable() {
    if (!g_RandomSeedReadOnly) return true;
    Error_Raise("The random number seed is set to be read-only");
    return false;
}

void F_RandomSetSeed(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<1> a(argc, args);
    // The argument is converted before the read-only check, so a bad argument is met first even
    // when seeding is locked.
    const uint32_t seed = Arg_GetUInt32(a.args, 0);
    if (!SeedWritable()) return;
    Random_Seed(seed);
    ReturnReal(result, 0.0);
}

void F_RandomGetSeed(RValue& result, CInstance*, CInstance*, int, RValue*) {
    // This is the seed last planted, not the generator's position: drawing numbers does not change
    // it, and planting it again restarts the sequence.
    ReturnReal(result, static_cast<double>(Random_State().seed));
}

void F_Randomize(RValue& result, CInstance*, CInstance*, int, RValue*) {
    if (!SeedWritable()) return;
    // Returns the seed taken from the clock, so a script can keep it and replay the run with
    // random_set_seed.
    ReturnReal(result, static_cast<double>(Random_Randomize()));
}

// ---------------------------------------------------------------- epsilon

void F_MathSetEpsilon(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<1> a(argc, args);
    // The result is not written, and a value that Math_SetEpsilon refuses is dropped without an
    // error. An accepted one also changes how the value operators compare numbers.
    Math_SetEpsilon(Arg_GetReal(a.args, 0));
}

void F_MathGetEpsilon(RValue& result, CInstance*, CInstance*, int, RValue*) { ReturnReal(result, Math_GetEpsilon()); }

// ---------------------------------------------------------------- the list

struct MathEntry {
    const char* name;
    BuiltinFn function;
    // A fixed count, or ANY for natives that go by argc themselves.
    int32_t argumentCount;
};

constexpr int32_t ANY = BUILTIN_ARGS_ANY;

// Two names may share a native, as array_length and array_length_1d do, yet each keeps its own
// entry and index. Inserting, removing or moving an entry shifts the index of those after it.
const MathEntry kMathList[] = {
    {"is_bool", &F_IsBool, 1},
    {"is_real", &F_IsReal, 1},
    {"is_numeric", &F_IsNumeric, 1},
    {"is_string", &F_IsString, 1},
    {"is_array", &F_IsArray, 1},
    {"is_undefined", &F_IsUndefined, 1},
    {"is_int32", &F_IsInt32, 1},
    {"is_int64", &F_IsInt64, 1},
    {"is_ptr", &F_IsPtr, 1},
    {"is_struct", &F_IsStruct, 1},
    {"is_callable", &F_IsCallable, 1},
    {"qpAsm", &F_QpAsm, 1},
    {"method", &F_Method, 2},
    {"method_get_index", &F_MethodGetIndex, 1},
    {"method_get_self", &F_MethodGetSelf, 1},
    {"method_call", &F_MethodCall, ANY},
    {"is_method", &F_IsMethod, 1},
    {"is_nan", &F_IsNaN, 1},
    {"is_infinity", &F_IsInfinity, 1},
    {"typeof", &F_TypeofBuiltin, 1},
    {"instanceof", &F_InstanceofBuiltin, 1},
    {"is_instanceof", &F_IsInstanceof, 2},
    {"array_length", &F_ArrayLength, 1},
    {"array_length_1d", &F_ArrayLength, 1},
    {"array_length_2d", &F_ArrayLength2D, 2},
    {"array_height_2d", &F_ArrayHeight2D, 1},
    {"array_get", &F_ArrayGet, 2},
    {"array_set", &F_ArraySet, 3},
    {"array_set_pre", &F_ArraySetPre, 3},
    {"array_set_post", &F_ArraySetPost, 3},
    {"array_get_2D", &F_ArrayGet2D, 2},
    {"array_set_2D", &F_ArraySet2D, 3},
    {"array_set_2D_pre", &F_ArraySet2DPre, 3},
    {"array_set_2D_post", &F_ArraySet2DPost, 3},
    {"array_equals", &F_ArrayEquals, 2},
    {"array_create", &F_ArrayCreate, ANY},
    {"array_copy", &F_ArrayCopy, 5},
    {"array_resize", &F_ArrayResize, 2},
    {"array_push", &F_ArrayPush, ANY},
    {"array_pop", &F_ArrayPop, 1},
    {"array_insert", &F_ArrayInsert, ANY},
    {"array_delete", &F_ArrayDelete, 3},
    {"array_sort", &F_ArraySort, 2},
    {"array_shuffle", &F_ArrayShuffle, ANY},
    {"array_shuffle_ext", &F_ArrayShuffleExt, ANY},
    {"array_first", &F_ArrayFirst, 1},
    {"array_last", &F_ArrayLast, 1},
    {"array_create_ext", &F_ArrayCreateExt, 2},
    {"array_find_index", &F_ArrayFindIndex, ANY},
    {"array_get_index", &F_ArrayGetIndex, ANY},
    {"array_contains", &F_ArrayContains, ANY},
    {"array_contains_ext", &F_ArrayContainsExt, ANY},
    {"array_any", &F_ArrayAny, ANY},
    {"array_all", &F_ArrayAll, ANY},
    {"array_foreach", &F_ArrayForeach, ANY},
    {"array_reduce", &F_ArrayReduce, ANY},
    {"array_filter", &F_ArrayFilter, ANY},
    {"array_filter_ext", &F_ArrayFilterExt, ANY},
    {"array_map", &F_ArrayMap, ANY},
    {"array_map_ext", &F_ArrayMapExt, ANY},
    {"array_copy_while", &F_ArrayCopyWhile, ANY},
    {"array_unique", &F_ArrayUnique, ANY},
    {"array_unique_ext", &F_ArrayUniqueExt, ANY},
    {"array_reverse", &F_ArrayReverse, ANY},
    {"array_reverse_ext", &F_ArrayReverseExt, ANY},
    {"array_concat", &F_ArrayConcat, ANY},
    {"array_union", &F_ArrayUnion, ANY},
    {"array_intersection", &F_ArrayIntersection, ANY},
    {"@@array_set_owner@@", &F_ArraySetOwner, 1},
    {"random", &F_Random, 1},
    {"random_range", &F_RandomRange, 2},
    {"irandom", &F_IRandom, 1},
    {"irandom_range", &F_IRandomRange, 2},
    {"random_set_seed", &F_RandomSetSeed, 1},
    {"random_get_seed", &F_RandomGetSeed, 0},
    {"randomize", &F_Randomize, 0},
    {"randomise", &F_Randomize, 0},
    {"abs", &F_Abs, 1},
    {"round", &F_Round, 1},
    {"floor", &F_Real1<Floor>, 1},
    {"ceil", &F_Real1<Ceil>, 1},
    {"sign", &F_Sign, 1},
    {"frac", &F_Frac, 1},
    {"sqrt", &F_Sqrt, 1},
    {"sqr", &F_Real1<Sqr>, 1},
    {"exp", &F_Real1<Exp>, 1},
    {"ln", &F_Real1<Ln>, 1},
    {"log2", &F_Real1<Log2>, 1},
    {"log10", &F_Real1<Log10>, 1},
    {"sin", &F_Real1<Sin>, 1},
    {"cos", &F_Real1<Cos>, 1},
    {"tan", &F_Real1<Tan>, 1},
    {"arcsin", &F_ArcUnit<false, false, true>, 1},
    {"arccos", &F_ArcUnit<true, false, false>, 1},
    {"arctan", &F_Real1<Atan>, 1},
    {"arctan2", &F_Real2<Atan2>, 2},
    {"dsin", &F_Real1<DSin>, 1},
    {"dcos", &F_Real1<DCos>, 1},
    {"dtan", &F_Real1<DTan>, 1},
    {"darcsin", &F_ArcUnit<false, true, false>, 1},
    {"darccos", &F_ArcUnit<true, true, false>, 1},
    {"darctan", &F_Real1<DAtan>, 1},
    {"darctan2", &F_Real2<DAtan2>, 2},
    {"degtorad", &F_Real1<DegreesToRadians>, 1},
    {"radtodeg", &F_Real1<RadiansToDegrees>, 1},
    {"power", &F_Real2<Power>, 2},
    {"logn", &F_Real2<LogN>, 2},
    {"min", &F_Min, ANY},
    {"max", &F_Max, ANY},
    {"mean", &F_Mean, ANY},
    {"median", &F_Median, ANY},
    {"choose", &F_Choose, ANY},
    {"clamp", &F_RealN<3, Clamp>, 3},
    {"lerp", &F_RealN<3, Lerp>, 3},
    {"real", &F_RealOf, 1},
    {"bool", &F_BoolOf, 1},
    {"string", &F_String, ANY},
    {"int64", &F_Int64Of, 1},
    {"ptr", &F_PtrOf, 1},
    {"string_format", &F_StringFormat, 3},
    {"chr", &F_Chr, 1},
    {"ansi_char", &F_AnsiChar, 1},
    {"ord", &F_Ord, 1},
    {"string_length", &F_StringLength, 1},
    {"string_pos", &F_StringPos, 2},
    {"string_pos_ext", &F_StringPosExt, 3},
    {"string_last_pos", &F_StringLastPos, 2},
    {"string_last_pos_ext", &F_StringLastPosExt, 3},
    {"string_copy", &F_StringCopy, 3},
    {"string_char_at", &F_StringCharAt, 2},
    {"string_ord_at", &F_StringOrdAt, 2},
    {"string_byte_length", &F_StringByteLength, 1},
    {"string_byte_at", &F_StringByteAt, 2},
    {"string_set_byte_at", &F_StringSetByteAt, 3},
    {"string_delete", &F_StringDelete, 3},
    {"string_insert", &F_StringInsert, 3},
    {"string_lower", &F_StringLower, 1},
    {"string_upper", &F_StringUpper, 1},
    {"string_repeat", &F_StringRepeat, 2},
    {"string_letters", &F_StringLetters, 1},
    {"string_digits", &F_StringDigits, 1},
    {"string_lettersdigits", &F_StringLettersDigits, 1},
    {"string_replace", &F_StringReplace, 3},
    {"string_replace_all", &F_StringReplaceAll, 3},
    {"string_count", &F_StringCount, 2},
    {"string_hash_to_newline", &F_StringHashToNewline, 1},
    {"string_ext", &F_StringExt, 2},
    {"string_trim_start", &F_StringTrimStart, 1},
    {"string_trim_end", &F_StringTrimEnd, 1},
    {"string_trim", &F_StringTrim, 1},
    {"string_starts_with", &F_StringStartsWith, 2},
    {"string_ends_with", &F_StringEndsWith, 2},
    {"string_split", &F_StringSplit, ANY},
    {"string_split_ext", &F_StringSplitExt, ANY},
    {"string_join", &F_StringJoin, ANY},
    {"string_join_ext", &F_StringJoinExt, ANY},
    {"string_concat", &F_StringConcat, ANY},
    {"string_concat_ext", &F_StringConcatExt, ANY},
    {"string_foreach", &F_StringForeach, ANY},
    {"point_distance", &F_Float<4, PointDistance>, 4},
    {"point_direction", &F_Float<4, PointDirection>, 4},
    {"lengthdir_x", &F_Float<2, LengthDirX>, 2},
    {"lengthdir_y", &F_Float<2, LengthDirY>, 2},
    {"point_distance_3d", &F_Float<6, PointDistance3d>, 6},
    {"dot_product", &F_RealN<4, DotProduct>, 4},
    {"dot_product_normalised", &F_Float<4, DotNormalised>, 4},
    {"dot_product_normalized", &F_Float<4, DotNormalised>, 4},
    {"dot_product_3d", &F_RealN<6, DotProduct3d>, 6},
    {"dot_product_3d_normalised", &F_Float<6, Dot3dNormalised>, 6},
    {"dot_product_3d_normalized", &F_Float<6, Dot3dNormalised>, 6},
    {"math_set_epsilon", &F_MathSetEpsilon, 1},
    {"math_get_epsilon", &F_MathGetEpsilon, 0},
    // Reads two arguments although one is registered (a missing one raises the argument error).
    {"angle_difference", &F_Float<2, AngleDifference>, 1},
    {"weak_ref_create", &F_WeakRefCreate, 1},
    {"weak_ref_alive", &F_WeakRefAlive, 1},
    {"weak_ref_any_alive", &F_WeakRefAnyAlive, ANY},
};

// Catches an added or lost entry, but not two entries that changed places. The number in the
// message is plain text and has to be kept in step by hand.
static_assert(std::size(kMathList) == MATH_GROUP_NAME_COUNT, "the Math group registers 176 names");

}  // namespace

void Math_RegisterFunctions() {
    // Has to run before the loop: an index is the registration position, so the language built-ins
    // must take theirs first.
    LanguageBuiltins_Register();
    for (const MathEntry& entry : kMathList) Builtin_Register(entry.name, entry.function, entry.argumentCount, 0);
}

// i counts within this list only and is not the registration index, which also counts the language
// built-ins registered ahead. Out of range gives nullptr.
const char* Math_GroupName(int i) { return i >= 0 && i < MATH_GROUP_NAME_COUNT ? kMathList[i].name : nullptr; }

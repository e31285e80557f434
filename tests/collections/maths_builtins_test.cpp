// The Math group's registration and the numeric built-ins, as case tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "collections/maths.h"
#include "collections/random.h"
#include "core/runtime/language_builtins.h"
#include "core/runtime/value_operators.h"
#include "math_test_support.h"

namespace {

// Calls the numeric built-ins by name through the fixture and compares the returned RValue, or the
// recorded error texts, with fixed expectations. ExpectCases serves calls whose arguments and
// answer are reals; checks on kinds, strings or the generator's position are written out in their
// tests. The epsilon and the generator are shared by the whole program, so a test that changes
// them relies on the fixture's reset before and after it. The last test calls the Math_ functions
// directly and holds them to the answers that scripts get.
class MathBuiltins : public MathFixture {};

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Registry indices are consecutive in order of registration, so the test can compute each expected
// index from one anchor name. A name added, dropped or moved shifts the ones after it.
TEST_F(MathBuiltins, TheGroupFollowsTheLanguageBuiltinsInItsFixedOrder) {
    // The 176 names lie right after "@@CopyStatic@@", the last language built-in, in list order.
    const int32_t first = IndexOf("@@CopyStatic@@") + 1;
    // The ASSERTs stop at the first mismatch, because one shifted name would make the later
    // comparisons fail as well.
    for (int i = 0; i < MATH_GROUP_NAME_COUNT; ++i) {
        BuiltinFunctionEntry* entry = nullptr;
        Builtin_GetInfo(first + i, &entry, nullptr, nullptr);
        ASSERT_NE(entry, nullptr);
        ASSERT_STREQ(entry->name, Math_GroupName(i)) << i;
    }
    EXPECT_STREQ(Math_GroupName(0), "is_bool");
    EXPECT_STREQ(Math_GroupName(MATH_GROUP_NAME_COUNT - 1), "weak_ref_any_alive");
    // The array built-ins sit between is_instanceof and random, with their own natives.
    EXPECT_EQ(IndexOf("array_length"), IndexOf("is_instanceof") + 1);
    EXPECT_EQ(IndexOf("random"), IndexOf("@@array_set_owner@@") + 1);
    // An empty argument list is enough to provoke an error, and its text names array_push, which
    // shows that the entry runs an array native.
    Call("array_push", {});
    EXPECT_EQ(Errors(), std::vector<std::string>{"array_push :: argument 0 is not an array"});
}

struct RealCase {
    const char* name;
    std::vector<double> args;
    double expected;
};

// Compares exactly, without a tolerance, so an expected value must be the very double the built-in
// returns. As == takes -0 and 0 for equal, a case here can't check the sign of a zero; the tests
// do that separately with signbit.
void ExpectCases(const std::vector<RealCase>& cases) {
    for (const RealCase& c : cases) {
        std::vector<RValue> args;
        for (double a : c.args) args.push_back(Real(a));
        RValue r = BuiltinFixture::Call(c.name, args);
        // ASSERT leaves only this helper, not the test that called it; the remaining cases of this
        // table are skipped and the test goes on.
        ASSERT_EQ(RValue_Kind(r), VALUE_REAL) << c.name;
        // NaN is unequal to itself, so an expected NaN needs isnan in place of EXPECT_EQ.
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(r.real)) << c.name;
        else
            EXPECT_EQ(r.real, c.expected) << c.name << " " << (c.args.empty() ? 0 : c.args[0]);
    }
}

TEST_F(MathBuiltins, RoundingSignsAndPowers) {
    // Halves round to the even neighbour: 2.5 gives 2 but 3.5 gives 4. logn takes the base first,
    // and base 1 divides by log(1) = 0, hence infinity for {1, 5}. frac keeps the sign of its
    // argument, so -2.75 gives -0.75.
    ExpectCases({
        {"round", {2.5}, 2},      {"round", {3.5}, 4},        {"round", {-2.5}, -2},     {"round", {0.5}, 0},
        {"round", {1e300}, 0},    {"round", {kInf}, kInf},     {"round", {kNaN}, kNaN},   {"round", {-0.4}, 0},
        {"sign", {kNaN}, -1},     {"sign", {-0.0}, 0},         {"sign", {-3}, -1},        {"sign", {2}, 1},
        {"abs", {-0.0}, 0},       {"frac", {-2.75}, -0.75},    {"frac", {3.25}, 0.25},    {"sqr", {-3}, 9},
        {"floor", {-1.5}, -2},    {"ceil", {-1.5}, -1},        {"sqrt", {16}, 4},         {"power", {2, 10}, 1024},
        {"log2", {8}, 3},         {"logn", {10, 1000}, std::log(1000.0) / std::log(10.0)},
        {"logn", {1, 5}, kInf},   {"ln", {0}, -kInf},          {"exp", {0}, 1},
    });
    // Rounding -0.4 must give a positive zero, which the table above can't tell from -0.
    EXPECT_TRUE(std::signbit(CallReal("round", {Real(-0.4)})) == false);
    // Also shows that ln of 0 and logn with base 1 answer with infinities and raise no error.
    EXPECT_TRUE(Errors().empty());
    ExpectErrors({
        {"sqrt", {Real(-1)}, "Cannot apply sqrt to negative number."},
        {"sqrt", {Real(kNaN)}, "Cannot apply sqrt to NaN"},
    });
}

TEST_F(MathBuiltins, TrigonometryAndItsDomainChecks) {
    // The default epsilon is 1e-05, so 1.000001, only 1e-06 outside the domain, is answered as if
    // it were 1, and -1.000001 as if it were -1. The value 1.1 below is 0.1 outside and is
    // refused.
    ExpectCases({
        {"arccos", {1.000001}, 0},
        {"arccos", {-1.000001}, std::acos(-1.0)},
        {"darcsin", {1}, 90},
        {"darccos", {0}, 90},
        {"dsin", {90}, 1},
        {"degtorad", {180}, MATH_PI},
        {"radtodeg", {MATH_PI}, 180},
        {"darctan2", {1, 0}, 90},
        {"arcsin", {0.5}, std::asin(static_cast<double>(0.5f))},
    });
    ExpectErrors({
        {"arccos", {Real(1.1)}, "Error in function arccos()."},
        {"darccos", {Real(-2)}, "Error in function arccos()."},
        {"arcsin", {Real(1.1)}, "Error in function arcsin()."},
        {"darcsin", {Real(kNaN)}, "Error in function arcsin()."},
        {"arccos", {Real(kNaN)}, "Error in function arccos()."},
    });
    // A wider epsilon widens the domain.
    Call("math_set_epsilon", {Real(0.2)});
    // Drops what earlier calls recorded, so that the empty check below speaks for this arccos
    // alone.
    Errors().clear();
    EXPECT_EQ(CallReal("arccos", {Real(1.1)}), 0);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(MathBuiltins, GeometryInSinglePrecision) {
    // The y axis points down: a target at y = 10 lies at 270 degrees, and lengthdir_y of 10 at 90
    // degrees is -10. angle_difference wraps 10 - 350 = -340 to 20 and gives -180, not 180, at the
    // half turn. clamp with swapped bounds {5, 10, 0} ends at the upper bound 0, and lerp
    // extrapolates: 2 + (4 - 2) * 1.5 = 5.
    ExpectCases({
        {"point_direction", {0, 0, 0, 10}, 270},
        {"point_direction", {0, 0, 10, 0}, 0},
        {"point_direction", {0, 0, 0, 0}, 0},
        {"point_direction", {0, 0, -10, 0}, 180},
        {"point_direction", {0, 0, 0, -10}, 90},
        {"point_direction", {0, 0, 10, -10}, 45},
        {"lengthdir_x", {10, 90}, 0},
        {"lengthdir_y", {10, 90}, -10},
        {"lengthdir_x", {10, 180}, -10},
        {"angle_difference", {10, 350}, 20},
        {"angle_difference", {350, 10}, -20},
        {"angle_difference", {180, 0}, -180},
        {"point_distance", {0, 0, 3, 4}, 5},
        {"point_distance_3d", {1, 1, 1, 3, 4, 7}, 7},
        {"dot_product", {1, 2, 3, 4}, 11},
        {"dot_product_3d", {1, 2, 3, 4, 5, 6}, 32},
        {"dot_product_normalised", {2, 0, 0, 3}, 0},
        {"dot_product_normalized", {2, 0, 5, 0}, 1},
        {"clamp", {5, 10, 0}, 0},
        {"clamp", {5, 0, 10}, 5},
        {"lerp", {2, 4, 1.5}, 5},
    });
    EXPECT_FALSE(std::signbit(CallReal("point_direction", {Real(0), Real(0), Real(10), Real(0)})));
    // The snap keeps the integer part: values just below an integer are left alone.
    EXPECT_EQ(Math_SnapNearInteger(3.00004f), 3.0f);
    // A tiny negative value snaps to zero but keeps its sign, as -0.
    EXPECT_TRUE(std::signbit(Math_SnapNearInteger(-0.00001f)));
    EXPECT_EQ(Math_SnapNearInteger(2.99995f), 2.99995f);
    // A vector of length 0 makes the normalising division 0 / 0, which comes back as NaN without
    // being replaced by 0.
    EXPECT_TRUE(std::isnan(CallReal("dot_product_normalised", {Real(0), Real(0), Real(1), Real(1)})));
    // angle_difference reads two arguments although one is registered: a missing one is an error,
    // never a read past the list.
    Errors().clear();
    Call("angle_difference", {Real(10)});
    EXPECT_EQ(Errors().size(), 1u);
    EXPECT_NE(Errors()[0].find("angle_difference argument 2 incorrect type (undefined)"), std::string::npos)
        << Errors()[0];
}

TEST_F(MathBuiltins, AggregatesOverArgumentLists) {
    // For an even count median takes the upper of the two middle values, not their mean: {1, 2, 3,
    // 4} gives 3. An empty list gives 0 for median, mean and choose.
    ExpectCases({
        {"median", {1, 2, 3, 4}, 3},
        {"median", {5, 1, 3}, 3},
        {"median", {}, 0},
        {"mean", {}, 0},
        {"mean", {1, 2, 6}, 3},
        {"min", {3, -1, 2}, -1},
        {"max", {3, 9, 2}, 9},
        {"choose", {}, 0},
    });
    // NaN makes median's order inconsistent; the answer still comes from the arguments.
    const double m = CallReal("median", {Real(kNaN), Real(1), Real(kNaN), Real(0), Real(2)});
    EXPECT_TRUE(std::isnan(m) || m == 0 || m == 1 || m == 2);

    // max keeps the first of equals (its kind too) and copies strings with their reference.
    Text digits("7");
    // The string "7" compares as the number 7 and ties with the real 7.0 behind it; being first,
    // it wins and the result stays a string.
    RValue r = Call("max", {Real(2), digits, Real(7.0)});
    EXPECT_EQ(RValue_Kind(r), VALUE_STRING);
    EXPECT_STREQ(RValue_TextOrEmpty(r), "7");
    // The result holds a reference of its own, which has to be released before r is reused for a
    // bool.
    RValue_Release(r);
    RValue_FromBool(r, 1);
    RValue first = Call("max", {r, Real(1.0)});
    EXPECT_EQ(RValue_Kind(first), VALUE_BOOL);

    Text word("abc");
    Errors().clear();
    Call("max", {word, Real(1)});
    EXPECT_EQ(Errors(), std::vector<std::string>{"max argument 1 incorrect type (string) expecting a Number (QPGR)"});

    // choose of one argument returns it and still draws once.
    Random_Seed(11);
    RValue chosen = Call("choose", {digits});
    EXPECT_STREQ(RValue_TextOrEmpty(chosen), "7");
    RValue_Release(chosen);
    // The second output after seed 11, provided choose drew exactly once. The replay below
    // discards one output and must then meet the same value.
    const uint32_t next = Random_Next();
    Random_Seed(11);
    Random_Next();
    EXPECT_EQ(Random_Next(), next);
}

TEST_F(MathBuiltins, EpsilonIsTheComparisonEpsilon) {
    EXPECT_EQ(CallReal("math_get_epsilon", {}), 1e-05);
    struct Case {
        double set;
        double expected;
    };
    // Values outside the open range from 0 to 1, and NaN, store 1e-11 rather than leaving the old
    // epsilon: the first case replaces the default 1e-05.
    const Case cases[] = {{0, 1e-11}, {1, 1e-11}, {-0.5, 1e-11}, {kNaN, 1e-11}, {0.25, 0.25}, {0.999, 0.999}};
    for (const Case& c : cases) {
        RValue r = Call("math_set_epsilon", {Real(c.set)});
        EXPECT_EQ(RValue_Kind(r), VALUE_UNDEFINED);
        EXPECT_EQ(CallReal("math_get_epsilon", {}), c.expected) << c.set;
    }
    // The last case left 0.999 set, and the value operators must read that same number.
    EXPECT_EQ(RValue_ComparisonEpsilon(), 0.999);
}

TEST_F(MathBuiltins, ConversionsGiveTheirKinds) {
    Text number("12abc");
    EXPECT_EQ(CallReal("real", {number}), 12);
    RValue b = Call("bool", {Real(0.6)});
    EXPECT_EQ(RValue_Kind(b), VALUE_BOOL);
    EXPECT_EQ(b.real, 1);
    // Truncates towards zero: -7.9 gives -7, where rounding down would give -8.
    RValue i = Call("int64", {Real(-7.9)});
    EXPECT_EQ(RValue_Kind(i), VALUE_INT64);
    EXPECT_EQ(i.i64, -7);
    RValue p;
    RValue_FromPointer(p, &i);
    RValue q = Call("ptr", {p});
    EXPECT_EQ(RValue_Kind(q), VALUE_PTR);
    EXPECT_EQ(q.ptr, &i);
}

TEST_F(MathBuiltins, DirectEntriesAnswerAsTheBuiltins) {
    EXPECT_EQ(Math_Abs(-2), 2);
    EXPECT_EQ(Math_Sign(std::nan("")), -1);
    EXPECT_EQ(Math_DegToRad(90), MATH_PI / 2);
    EXPECT_EQ(Math_PointDirection(0, 0, 0, 10), 270.0f);
    // Seeding again before each call gives both routes the same draws, so equal results mean equal
    // arithmetic. The bounds 5 and 2 are passed in reverse on purpose.
    Random_Seed(8);
    const double viaEntry = Math_IRandomRange(5, 2);
    Random_Seed(8);
    EXPECT_EQ(CallReal("irandom_range", {Real(5), Real(2)}), viaEntry);
    Random_Seed(8);
    const double range = Math_RandomRange(4, 10);
    Random_Seed(8);
    EXPECT_EQ(CallReal("random_range", {Real(4), Real(10)}), range);

    RValue values[3];
    RValue_FromReal(values[0], 4);
    RValue_FromReal(values[1], -2);
    RValue_FromReal(values[2], 9);
    // The direct functions take an array of pointers to values, not an array of values.
    RValue* pointers[3] = {&values[0], &values[1], &values[2]};
    RValue result;
    RValue_InitUndefined(result);
    Math_Min(result, 3, pointers);
    EXPECT_EQ(result.real, -2);
    Math_Max(result, 3, pointers);
    EXPECT_EQ(result.real, 9);
    // With a count of 0 the result is still written: it held 9 from the call before and must now
    // be a real 0.
    Math_Max(result, 0, pointers);
    EXPECT_EQ(RValue_Kind(result), VALUE_REAL);
    EXPECT_EQ(result.real, 0);
    Math_Choose(result, 0, pointers);
    EXPECT_EQ(result.real, 0);
}

}  // namespace

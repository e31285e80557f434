// Sorting (flags, script comparators, nested sorts, comparators that misbehave), deep equality,
// shuffles on the engine's generator, and the value-set built-ins.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "array_test_support.h"
#include "collections/array_order.h"
#include "collections/random.h"
#include "core/runtime/script_error.h"

namespace {

class ArrayOrderBuiltins : public ArrayFixture {};

TEST_F(ArrayOrderBuiltins, SortByFlagWithinTheEpsilon) {
    RValue a = Reals({3, 1, 2});
    Run("array_sort", {a, Bool(true)});
    EXPECT_EQ(Show(a), "[1, 2, 3]");
    Run("array_sort", {a, Bool(false)});
    EXPECT_EQ(Show(a), "[3, 2, 1]");
    RValue words = Arr({S("pear"), S("apple"), S("fig")});
    Run("array_sort", {words, Bool(true)});
    EXPECT_EQ(Show(words), "[\"apple\", \"fig\", \"pear\"]");
    // Within the epsilon two numbers are equal: neither orders before the other.
    const RValue one = Real(1);
    const RValue nearOne = Real(1.000001);
    const RValue two = Real(2);
    EXPECT_EQ(Array_SortAscending(&nearOne, &one), 0);
    EXPECT_EQ(Array_SortDescending(&one, &two), 1);
    RValue close = Reals({2, 1.000001, 1, 0.5});
    Run("array_sort", {close, Bool(true)});
    EXPECT_EQ(close.array->ElementAt(0)->real, 0.5);
    EXPECT_NEAR(close.array->ElementAt(1)->real, 1, 1e-5);
    EXPECT_NEAR(close.array->ElementAt(2)->real, 1, 1e-5);
    EXPECT_EQ(close.array->ElementAt(3)->real, 2);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(ArrayOrderBuiltins, ScriptComparators) {
    int calls = 0;
    RValue byDifference = Fn([&](RValue& result, int, RValue* args) {
        ++calls;
        RValue_AssignReal(result, args[0].real - args[1].real);
    });
    RValue a = Reals({5, 3, 9, 1, 7, 2, 8, 6, 4, 0, 11, 15, 13, 12, 14, 10});
    Run("array_sort", {a, byDifference});
    EXPECT_EQ(Show(a), "[0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15]");
    EXPECT_GT(calls, 0);

    // Answers of magnitude below 1 truncate to 0: every pair is equal and nothing moves.
    for (double answer : {-0.5, 0.5}) {
        RValue half = Fn([answer](RValue& result, int, RValue*) { RValue_AssignReal(result, answer); });
        RValue b = Reals({3, 1, 2});
        Run("array_sort", {b, half});
        EXPECT_EQ(Show(b), "[3, 1, 2]") << answer;
    }

    // A number is a function index: array_sort(a, 1) calls built-in 1 as the comparator.
    BuiltinFunctionEntry& first = Builtin_EntryAt(1);
    const BuiltinFn saved = first.function;
    int indexCalls = 0;
    static int* s_indexCalls = nullptr;
    s_indexCalls = &indexCalls;
    first.function = [](RValue& result, CInstance*, CInstance*, int, RValue* args) {
        ++*s_indexCalls;
        RValue_AssignReal(result, args[1].real - args[0].real);
    };
    RValue c = Reals({1, 3, 2});
    Run("array_sort", {c, Real(1)});
    first.function = saved;
    EXPECT_GT(indexCalls, 0);
    EXPECT_EQ(Show(c), "[3, 2, 1]");

    // A comparator that answers something not a number reports the conversion error.
    RValue undefinedAnswer = Fn([](RValue&, int, RValue*) {});
    Run("array_sort", {Reals({2, 1}), undefinedAnswer});
    ASSERT_FALSE(Errors().empty());
    EXPECT_EQ(Errors()[0], "I32 argument is undefined");
    EXPECT_EQ(ArraySort_ContextDepth(), 0);
}

// A comparator may sort another array, empty the array being sorted, answer at random or raise:
// the sort stays in bounds, the array ends holding the values it had, and the context stack is
// empty afterwards.
TEST_F(ArrayOrderBuiltins, ComparatorsThatMisbehave) {
    RValue inner = Reals({3, 2, 1});
    int depthSeen = 0;
    RValue innerComparator = Fn(
        [&](RValue& result, int, RValue* args) {
            depthSeen = std::max(depthSeen, ArraySort_ContextDepth());
            RValue_AssignReal(result, args[0].real - args[1].real);
        },
        1);
    RValue nesting = Fn([&](RValue& result, int, RValue* args) {
        Call("array_sort", {inner, innerComparator});
        RValue_AssignReal(result, args[1].real - args[0].real);
    });
    RValue outer = Reals({1, 2, 3, 4});
    Run("array_sort", {outer, nesting});
    EXPECT_EQ(Show(outer), "[4, 3, 2, 1]");
    EXPECT_EQ(Show(inner), "[1, 2, 3]");
    EXPECT_EQ(depthSeen, 2);
    EXPECT_EQ(ArraySort_ContextDepth(), 0);

    RValue victim = Reals({6, 5, 4, 3, 2, 1, 0, 9, 8, 7, 12, 11, 10, 15, 14, 13});
    uint32_t noise = 12345;
    RValue chaotic = Fn([&](RValue& result, int, RValue*) {
        Call("array_resize", {victim, Real(0)});
        noise = noise * 1103515245u + 12345u;
        RValue_AssignReal(result, static_cast<double>(noise >> 16) - 32768.0);
    });
    Run("array_sort", {victim, chaotic});
    ASSERT_EQ(victim.array->Length(), 16);
    std::vector<double> values;
    for (int32_t i = 0; i < 16; ++i) values.push_back(victim.array->ElementAt(i)->real);
    std::sort(values.begin(), values.end());
    for (int32_t i = 0; i < 16; ++i) EXPECT_EQ(values[static_cast<size_t>(i)], i);
    EXPECT_TRUE(Errors().empty());

    // A comparator that leaves by an exception: the array is as it was and the record is popped.
    RValue raising = Fn([](RValue&, int, RValue*) {
        RValue undefined;
        RValue_InitUndefined(undefined);
        throw QPCVXException(undefined);
    });
    RValue kept = Arr({S("b"), S("a")});
    EXPECT_THROW(Call("array_sort", {kept, raising}), QPCVXException);
    EXPECT_EQ(Show(kept), "[\"b\", \"a\"]");
    EXPECT_EQ(ArraySort_ContextDepth(), 0);
}

TEST_F(ArrayOrderBuiltins, DeepEquality) {
    struct Case {
        RValue a, b;
        const char* expected;
    };
    const Case cases[] = {
        {Reals({}), Reals({}), "true"},
        {Arr({Real(1), Reals({2, 3})}), Arr({Real(1), Reals({2, 3})}), "true"},
        {Arr({Real(1), Reals({2, 3})}), Arr({Real(1), Reals({2, 4})}), "false"},
        {Reals({1}), Reals({1.000001}), "true"},
        {Reals({1, 2}), Reals({1}), "false"},
        {Arr({S("a")}), Arr({S("a")}), "true"},
        {Arr({Reals({})}), Reals({0}), "false"},
    };
    for (const Case& c : cases) EXPECT_EQ(RunShown("array_equals", {c.a, c.b}), c.expected) << Show(c.a);

    // An array holding itself is equal to itself at once; two such arrays nest without end and hit
    // the depth bound instead of the stack.
    RValue self = Reals({0});
    RValue_Assign(*self.array->ElementAt(0), self);
    RValue other = Reals({0});
    RValue_Assign(*other.array->ElementAt(0), other);
    EXPECT_EQ(RunShown("array_equals", {self, self}), "true");
    EXPECT_TRUE(Errors().empty());
    EXPECT_EQ(RunShown("array_equals", {self, other}), "false");
    EXPECT_EQ(Errors(), std::vector<std::string>{"array_equals :: arrays are nested deeper than 1000 levels"});
    ExpectErrors({{"array_equals", {self}, "array_equals :: takes 2 arguments"},
                  {"array_equals", {self, Real(1)}, "array_equals :: argument 1 is not an array"}});
}

TEST_F(ArrayOrderBuiltins, ShufflesFollowTheSeed) {
    EXPECT_EQ(RunShown("array_shuffle", {Reals({})}), "[]");
    RValue a = Reals({0, 1, 2, 3, 4});
    Random_Seed(42);
    RValue part = Run("array_shuffle", {a, Real(2)});
    ASSERT_EQ(part.array->Length(), 3);
    std::vector<double> taken;
    for (int32_t i = 0; i < 3; ++i) taken.push_back(part.array->ElementAt(i)->real);
    std::sort(taken.begin(), taken.end());
    EXPECT_EQ(taken, (std::vector<double>{2, 3, 4}));
    EXPECT_EQ(Show(a), "[0, 1, 2, 3, 4]");
    // 16 draws per element: the generator stands where 48 steps from the seed leave it.
    const uint32_t after = Random_Next();
    Random_Seed(42);
    for (int i = 0; i < 48; ++i) Random_Next();
    EXPECT_EQ(Random_Next(), after);

    // The same seed gives the same order; a backwards range shuffles the same elements.
    RValue b = Reals({0, 1, 2, 3, 4, 5, 6, 7});
    RValue c = Reals({0, 1, 2, 3, 4, 5, 6, 7});
    Random_Seed(7);
    Run("array_shuffle_ext", {b, Real(1), Real(5)});
    Random_Seed(7);
    Run("array_shuffle_ext", {c, Real(5), Real(-5)});
    EXPECT_EQ(Show(b), Show(c));
    EXPECT_NE(Show(b), "[0, 1, 2, 3, 4, 5, 6, 7]");
    EXPECT_EQ(b.array->ElementAt(0)->real, 0);
    EXPECT_EQ(b.array->ElementAt(6)->real, 6);

    RValue d = Reals({1, 2});
    Run("array_shuffle_ext", {d, Real(0), Real(-1)});
    EXPECT_EQ(Show(d), "[1, 2]");
    EXPECT_TRUE(Errors().empty());
}

TEST_F(ArrayOrderBuiltins, ValueSets) {
    struct Case {
        const char* name;
        std::vector<RValue> args;
        const char* expected;
    };
    RValue repeated = Reals({1, 2, 1, 3, 2});
    RValue shared = Reals({5});
    const Case cases[] = {
        {"array_unique", {repeated}, "[1, 2, 3]"},
        {"array_unique", {repeated, Real(-1), Real(-5)}, "[2, 3, 1]"},
        {"array_unique", {repeated, Real(3)}, "[3, 2]"},
        {"array_unique", {Reals({})}, "[]"},
        // Equal within the epsilon but hashed apart: two values.
        {"array_unique", {Reals({1, 0.9999999, 1.0000001})}, "[1, 0.9999999]"},
        {"array_unique", {Reals({3e9, 3e9, 5e9, -7, -7})}, "[3000000000, 5000000000, -7]"},
        {"array_unique", {Arr({S("a"), S("b"), S("a"), Undefined(), Undefined()})}, "[\"a\", \"b\", undefined]"},
        // Distinct arrays are never the same value; one array twice is.
        {"array_unique", {Arr({Reals({1}), Reals({1}), shared, shared})}, "[[1], [1], [5]]"},
        {"array_union", {Reals({1, 2}), Reals({2, 3}), Reals({3, 4})}, "[1, 2, 3, 4]"},
        {"array_union", {Reals({1, 1}), Reals({})}, "[1]"},
        {"array_intersection", {Reals({1, 2, 2, 3}), Reals({2, 3}), Reals({3, 2, 2})}, "[2, 3]"},
        {"array_intersection", {Reals({1, 2}), Reals({})}, "[]"},
        {"array_intersection", {Reals({3, 1, 2}), Reals({1, 1}), Reals({2, 1})}, "[1]"},
        {"array_intersection", {Reals({1, 2}), Reals({2, 1}), Reals({1}), Reals({1, 2})}, "[1]"},
    };
    for (const Case& c : cases) EXPECT_EQ(RunShown(c.name, c.args), c.expected) << c.name << " " << Show(c.args[0]);
    EXPECT_TRUE(Errors().empty());

    RValue u = Reals({1, 2, 1, 3});
    EXPECT_EQ(RunShown("array_unique_ext", {u}), "3");
    EXPECT_EQ(Show(u), "[1, 2, 3, 3]");
    RValue v = Reals({1, 2, 1, 3});
    EXPECT_EQ(RunShown("array_unique_ext", {v, Real(-1), Real(-4)}), "3");
    EXPECT_EQ(Show(v), "[1, 2, 1, 3]");
    RValue w = Reals({4, 4, 4, 5});
    EXPECT_EQ(RunShown("array_unique_ext", {w, Real(1)}), "2");
    EXPECT_EQ(Show(w), "[4, 4, 5, 5]");

    ExpectErrors({
        {"array_union", {Reals({1})}, "array_union :: needs at least 2 arguments to operate on"},
        {"array_intersection", {Reals({1})}, "array_intersection :: needs at least 2 arguments to operate on"},
    });
    // A value that is not an array ends the call when its turn comes; argument 0 comes last for
    // the intersection.
    Errors().clear();
    EXPECT_EQ(RunShown("array_intersection", {Real(1), Reals({1}), S("x")}), "[]");
    EXPECT_EQ(Errors(), std::vector<std::string>{"array_intersection :: argument 2 is not an array"});
    Errors().clear();
    EXPECT_EQ(RunShown("array_intersection", {Real(1), Reals({1})}), "[]");
    EXPECT_EQ(Errors(), std::vector<std::string>{"array_intersection :: argument 0 is not an array"});
    Errors().clear();
    EXPECT_EQ(RunShown("array_union", {Reals({1}), Real(2)}), "[]");
    EXPECT_EQ(Errors(), std::vector<std::string>{"array_union :: argument 1 is not an array"});
    // An unset value cannot be hashed.
    Errors().clear();
    RValue unset = Reals({1});
    RValue_InitUnset(*unset.array->ElementAt(0));
    Run("array_unique", {unset});
    EXPECT_EQ(Errors(), std::vector<std::string>{"HASH argument is unset"});
    RValue_FromReal(*unset.array->ElementAt(0), 0);
}

}  // namespace

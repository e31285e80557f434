// The array built-ins that visit a range: the range rule, searches within the epsilon, the callback
// family (calls, early stops, results) and callbacks that change the array they visit.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "array_test_support.h"

namespace {

// The lambda lives in a callback slot, not in the returned value. A later Recorder or Fn with the
// default slot 0 therefore changes what earlier values call, so each test finishes with one
// callback before it makes the next.
class ArrayRangeBuiltins : public ArrayFixture {
protected:
    // A callback recording (element, index) and answering by a rule on the element.
    RValue Recorder(std::vector<std::pair<std::string, double>>& visits, bool (*answer)(double) = nullptr) {
        // The vector is held by reference and must outlive every call. Without an answer rule the
        // result stays as the built-in passed it in. With one, the elements must be reals, since
        // the rule is given args[0].real.
        return Fn([&visits, answer](RValue& result, int argc, RValue* args) {
            // A failed ASSERT returns from the lambda only: the visit goes unrecorded and the test
            // runs on.
            ASSERT_EQ(argc, 2);
            visits.emplace_back(Show(args[0]), args[1].real);
            if (answer != nullptr) RValue_AssignBool(result, answer(args[0].real) ? 1 : 0);
        });
    }
};

using Visits = std::vector<std::pair<std::string, double>>;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST_F(ArrayRangeBuiltins, ForeachVisitsTheResolvedRange) {
    struct Case {
        std::vector<double> range;  // offset, length
        Visits expected;
    };
    const Visits all = {{"10", 0}, {"20", 1}, {"30", 2}, {"40", 3}, {"50", 4}};
    // With five elements, offset -2 starts at 5 - 2 = 3, while 99 and -99 are held to the last and
    // first index. A negative length walks backwards: from 1 with -5 only indices 1 and 0 are
    // left. Fractions are cut towards zero, so -0.5 starts at 0 and a length of 2.5 gives two
    // visits. NaN acts as if the argument were absent, and infinite or huge lengths stop at the
    // array's end.
    const Case cases[] = {
        {{}, all},
        {{-2}, {{"40", 3}, {"50", 4}}},
        {{1, -5}, {{"20", 1}, {"10", 0}}},
        {{99}, {{"50", 4}}},
        {{-99}, all},
        {{-0.5}, all},
        {{0, 2.5}, {{"10", 0}, {"20", 1}}},
        {{kNaN}, all},
        {{2, kNaN}, {{"30", 2}, {"40", 3}, {"50", 4}}},
        {{-1, -std::numeric_limits<double>::infinity()}, {{"50", 4}, {"40", 3}, {"30", 2}, {"20", 1}, {"10", 0}}},
        {{2, 0}, {}},
        {{4, 1e300}, {{"50", 4}}},
    };
    Visits visits;
    RValue record = Recorder(visits);
    RValue a = Reals({10, 20, 30, 40, 50});
    for (const Case& c : cases) {
        visits.clear();
        std::vector<RValue> args = {a, record};
        for (double r : c.range) args.push_back(Real(r));
        EXPECT_EQ(RunShown("array_foreach", args), "undefined");
        EXPECT_EQ(visits, c.expected) << (c.range.empty() ? 0.0 : c.range[0]) << " " << c.range.size();
    }
    visits.clear();
    // An empty array has no index to hold the offset to, so even offset 3 with a backward length
    // must call nothing and raise nothing.
    Run("array_foreach", {Reals({}), record, Real(3), Real(-2)});
    EXPECT_TRUE(visits.empty());
    EXPECT_TRUE(Errors().empty());
}

// The count is fixed first and each element fetched again: a callback that shrinks the array meets
// undefined at the vanished positions; one that changes a later element is seen.
TEST_F(ArrayRangeBuiltins, CallbacksThatChangeTheArray) {
    // The argument list and the callback both refer to this same array, which is how a change made
    // inside the callback reaches the running visit.
    RValue a = Reals({1, 2, 3, 4});
    Visits visits;
    RValue shrink = Fn([&](RValue&, int, RValue* args) {
        visits.emplace_back(Show(args[0]), args[1].real);
        // Only the first visit makes changes. Index 1 is set to 20 before the cut to two elements,
        // so it is still there to be seen, while indices 2 and 3 are gone but still visited.
        if (args[1].real == 0) {
            Call("array_set", {a, Real(1), Real(20)});
            Call("array_resize", {a, Real(2)});
        }
    });
    Run("array_foreach", {a, shrink});
    EXPECT_EQ(visits, (Visits{{"1", 0}, {"20", 1}, {"undefined", 2}, {"undefined", 3}}));

    RValue b = Reals({1, 2, 3});
    // This takes over slot 0 from shrink. The element passed in must stay readable after the array
    // is emptied: the first call still doubles 1 to 2, and the two later ones get undefined and
    // answer -1.
    RValue emptying = Fn([&](RValue& result, int, RValue* args) {
        Call("array_resize", {b, Real(0)});
        RValue_AssignReal(result, RValue_Kind(args[0]) == VALUE_REAL ? args[0].real * 2 : -1);
    });
    EXPECT_EQ(RunShown("array_map", {b, emptying}), "[2, -1, -1]");
    // The callback empties b, not the array being filtered. Its answers are the reals 10 and 12,
    // which count as true, so both elements stay.
    EXPECT_EQ(RunShown("array_filter", {Reals({5, 6}), emptying}), "[5, 6]");
    EXPECT_TRUE(Errors().empty());
}

TEST_F(ArrayRangeBuiltins, SearchesCompareWithinTheEpsilon) {
    struct Case {
        const char* name;
        std::vector<RValue> args;
        const char* expected;
    };
    RValue a = Reals({1, 2, 1});
    // In [1, 2, 1] a backward search from the end meets index 2 first, a forward one index 0. A
    // difference of 0.000001 still matches and 0.1 does not. With true, array_contains_ext accepts
    // [1, 1] for the values [1, 2], as two elements each match some value, but refuses [1] for [1,
    // 1], where one match falls short of two.
    const Case cases[] = {
        {"array_get_index", {a, Real(1), Real(-1), Real(-3)}, "2"},
        {"array_get_index", {a, Real(1)}, "0"},
        {"array_get_index", {a, Real(1.000001)}, "0"},
        {"array_get_index", {a, Real(1.1)}, "-1"},
        {"array_get_index", {a, Real(2), Real(2)}, "-1"},
        {"array_contains", {a, Real(2)}, "true"},
        {"array_contains", {a, Real(2), Real(2)}, "false"},
        {"array_contains", {Arr({S("x")}), S("x")}, "true"},
        {"array_contains", {Reals({}), Real(0)}, "false"},
        {"array_contains_ext", {a, Reals({})}, "true"},
        {"array_contains_ext", {Reals({}), Reals({})}, "true"},
        {"array_contains_ext", {a, Reals({5, 2})}, "true"},
        {"array_contains_ext", {a, Reals({5})}, "false"},
        {"array_contains_ext", {Reals({1, 1}), Reals({1, 2}), Bool(true)}, "true"},
        {"array_contains_ext", {Reals({1}), Reals({1, 1}), Bool(true)}, "false"},
        {"array_contains_ext", {a, Reals({1, 2}), Bool(true), Real(1)}, "true"},
        {"array_contains_ext", {a, Reals({2}), Bool(false), Real(2)}, "false"},
    };
    for (const Case& c : cases) EXPECT_EQ(RunShown(c.name, c.args), c.expected) << c.name << " " << c.args.size();
    EXPECT_TRUE(Errors().empty());
}

TEST_F(ArrayRangeBuiltins, PredicatesStopAtTheirAnswer) {
    Visits visits;
    RValue even = Recorder(visits, [](double x) { return std::fmod(x, 2) == 0; });
    struct Case {
        const char* name;
        std::vector<double> elements;
        const char* expected;
        size_t calls;
    };
    // The call count proves the early stop: in 2, 4, 5, 6 the odd 5 settles array_all on the third
    // call and 6 is not visited. array_filter has no early answer and must visit all four. Empty
    // arrays give the neutral answer without a call.
    const Case cases[] = {
        {"array_all", {}, "true", 0},
        {"array_any", {}, "false", 0},
        {"array_find_index", {}, "-1", 0},
        {"array_all", {2, 4, 5, 6}, "false", 3},
        {"array_all", {2, 4}, "true", 2},
        {"array_any", {1, 3, 4, 5}, "true", 3},
        {"array_any", {1, 3}, "false", 2},
        {"array_find_index", {1, 3, 4, 6}, "2", 3},
        {"array_copy_while", {2, 4, 5, 6}, "[2, 4]", 3},
        {"array_copy_while", {1}, "[]", 1},
        {"array_filter", {1, 2, 3, 4}, "[2, 4]", 4},
    };
    for (const Case& c : cases) {
        visits.clear();
        std::vector<RValue> elements;
        for (double d : c.elements) elements.push_back(Real(d));
        EXPECT_EQ(RunShown(c.name, {Arr(elements), even}), c.expected) << c.name;
        EXPECT_EQ(visits.size(), c.calls) << c.name;
    }
    // Backwards: the index reported is the element's own.
    EXPECT_EQ(RunShown("array_find_index", {Reals({2, 1, 4, 3}), even, Real(-1), Real(-4)}), "2");
}

TEST_F(ArrayRangeBuiltins, MappingFilteringReducingAndReversing) {
    RValue times10 = Fn([](RValue& result, int, RValue* args) { RValue_AssignReal(result, args[0].real * 10); });
    EXPECT_EQ(RunShown("array_map", {Reals({1, 2}), times10}), "[10, 20]");
    // Results are stored in visit order, so a backward walk over 1, 2 gives the result of 2 first.
    EXPECT_EQ(RunShown("array_map", {Reals({1, 2}), times10, Real(-1), Real(-2)}), "[20, 10]");
    EXPECT_EQ(RunShown("array_map", {Reals({}), times10}), "[]");
    RValue m = Reals({1, 2, 3});
    // The _ext form writes into m itself and answers how many elements it visited; index 0 lies
    // before the range and keeps its 1.
    EXPECT_EQ(RunShown("array_map_ext", {m, times10, Real(1)}), "2");
    EXPECT_EQ(Show(m), "[1, 20, 30]");
    EXPECT_EQ(RunShown("array_map_ext", {m, times10, Real(0), Real(0)}), "0");

    RValue keepEven = Fn([](RValue& result, int, RValue* args) {
        RValue_AssignBool(result, std::fmod(args[0].real, 2) == 0 ? 1 : 0);
    });
    RValue f = Reals({1, 2, 3, 4});
    // Kept elements are packed from the start of the range and the length is unchanged: 2 and 4
    // land on indices 0 and 1, and the old 3 and 4 remain behind them. The answer, 2, tells how
    // many were kept.
    EXPECT_EQ(RunShown("array_filter_ext", {f, keepEven}), "2");
    EXPECT_EQ(Show(f), "[2, 4, 3, 4]");
    RValue g = Reals({1, 2, 3, 4});
    // Walking backwards packs from the far end: 4 stays at index 3, 2 goes to index 2, and indices
    // 0 and 1 keep their old values.
    EXPECT_EQ(RunShown("array_filter_ext", {g, keepEven, Real(-1), Real(-4)}), "2");
    EXPECT_EQ(Show(g), "[1, 2, 2, 4]");

    std::vector<std::vector<std::string>> calls;
    RValue sum = Fn([&](RValue& result, int argc, RValue* args) {
        calls.push_back({});
        for (int i = 0; i < argc; ++i) calls.back().push_back(Show(args[i]));
        RValue_AssignReal(result, args[0].real + args[1].real);
    });
    EXPECT_EQ(RunShown("array_reduce", {Reals({1, 2, 3}), sum}), "6");
    // Without an initial value the first element becomes the running total, so the first call
    // already has element 2 at index 1.
    EXPECT_EQ(calls, (std::vector<std::vector<std::string>>{{"1", "2", "1"}, {"3", "3", "2"}}));
    calls.clear();
    // From 100 the backward walk adds 3, then 2. These are the only two calls counted below, as an
    // empty array with an initial value and a single element without one need no callback.
    EXPECT_EQ(RunShown("array_reduce", {Reals({1, 2, 3}), sum, Real(100), Real(-1), Real(-2)}), "105");
    EXPECT_EQ(RunShown("array_reduce", {Reals({}), sum, Real(7)}), "7");
    EXPECT_EQ(RunShown("array_reduce", {Reals({5}), sum}), "5");
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_TRUE(Errors().empty());
    EXPECT_EQ(RunShown("array_reduce", {Reals({}), sum}), "undefined");
    EXPECT_EQ(Errors(), std::vector<std::string>{"array_reduce :: called with both empty array and no initial value"});

    EXPECT_EQ(RunShown("array_reverse", {Reals({1, 2, 3, 4}), Real(1), Real(2)}), "[3, 2]");
    // The range is taken in walking order, 3, 2, 1, and then reversed, which gives the original
    // order again.
    EXPECT_EQ(RunShown("array_reverse", {Reals({1, 2, 3}), Real(2), Real(-3)}), "[1, 2, 3]");
    RValue r = Reals({1, 2, 3, 4, 5});
    EXPECT_EQ(RunShown("array_reverse_ext", {r}), "5");
    EXPECT_EQ(Show(r), "[5, 4, 3, 2, 1]");
    // Offset -2 is index 3, and two steps back cover indices 3 and 2, so only the 2 and the 3
    // change places.
    EXPECT_EQ(RunShown("array_reverse_ext", {r, Real(-2), Real(-2)}), "2");
    EXPECT_EQ(Show(r), "[5, 4, 2, 3, 1]");
}

TEST_F(ArrayRangeBuiltins, ArgumentErrors) {
    RValue a = Reals({1});
    ExpectErrors({
        {"array_foreach", {a}, "array_foreach :: argument 1 is neither a method or a function"},
        {"array_map", {Real(1), a}, "array_map :: argument 0 is not an array"},
        {"array_filter", {a, S("f")}, "array_filter :: argument 1 is neither a method or a function"},
        {"array_reverse", {}, "array_reverse :: argument 0 is not an array"},
        {"array_get_index", {S("s"), Real(1)}, "array_get_index :: argument 0 is not an array"},
    });
    // The last case above leaves its error in the list. This call stands apart from ExpectErrors
    // because only its error is checked, not that its result is undefined.
    Errors().clear();
    Run("array_contains_ext", {a, Real(3)});
    EXPECT_EQ(Errors(), std::vector<std::string>{"array_contains_ext :: argument 1 is not an array"});
}

}  // namespace

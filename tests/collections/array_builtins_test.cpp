// The array built-ins that create, access and edit arrays: case tables over small arrays, the
// byte-exact error texts, immutable arrays, positions that do not fit in 32 bits, and writes that
// land in the argument's own array.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "array_test_support.h"
#include "core/runtime/script_array.h"

namespace {

// Runs array built-ins by name through the fixture and compares the shown form of the result, the
// array left behind and the recorded error texts with exact expectations. A typical test builds
// its arrays with Reals or Arr, passes them to Run or RunShown, then reads the same array again
// with Show, because the editing built-ins change their argument rather than return a new array.
// Errors collect in a list the tests share through Errors(), so a test clears it before comparing
// the whole list with one expected message. Later steps in a test often depend on the state
// earlier ones left, so their order matters.
class ArrayBuiltins : public ArrayFixture {};

// Sizes at or below zero give an empty array, and so does a missing size. Without a fill value the
// elements are 0. None of the odd inputs here records an error; they answer with an empty array, 0
// or undefined.
TEST_F(ArrayBuiltins, CreationAndLengths) {
    EXPECT_EQ(RunShown("array_create", {}), "[]");
    EXPECT_EQ(RunShown("array_create", {Real(0)}), "[]");
    EXPECT_EQ(RunShown("array_create", {Real(-3)}), "[]");
    EXPECT_EQ(RunShown("array_create", {Real(3)}), "[0, 0, 0]");
    EXPECT_EQ(RunShown("array_create", {Real(2), S("a")}), "[\"a\", \"a\"]");

    // Records the index passed on each call, since the finished array alone cannot show the order
    // in which the slots were filled.
    std::vector<double> seen;
    RValue f = Fn([&](RValue& result, int, RValue* args) {
        seen.push_back(args[0].real);
        RValue_AssignReal(result, args[0].real * 10);
    });
    EXPECT_EQ(RunShown("array_create_ext", {Real(3), f}), "[0, 10, 20]");
    // The callback runs for index 2 first and 0 last, yet each answer lands at its own index,
    // which is why the array above still reads [0, 10, 20]. Script callbacks with side effects can
    // observe this order.
    EXPECT_EQ(seen, (std::vector<double>{2, 1, 0}));
    EXPECT_EQ(RunShown("array_create_ext", {Real(-1), f}), "[]");

    // Element 0 is a row of three and element 1 a plain number, so one value covers a valid row, a
    // row that is not an array and rows out of range.
    RValue grid = Arr({Reals({1, 2, 3}), Real(7)});
    EXPECT_EQ(RunShown("array_length", {grid}), "2");
    EXPECT_EQ(RunShown("array_length_1d", {grid}), "2");
    // The two families differ on a value that is not an array: array_length answers undefined,
    // while the 2D forms below answer 0.
    EXPECT_EQ(RunShown("array_length", {Real(5)}), "undefined");
    EXPECT_EQ(RunShown("array_length_2d", {grid, Real(0)}), "3");
    EXPECT_EQ(RunShown("array_length_2d", {grid, Real(1)}), "0");  // not an array
    EXPECT_EQ(RunShown("array_length_2d", {grid, Real(9)}), "0");
    EXPECT_EQ(RunShown("array_length_2d", {grid, Real(-1)}), "0");
    EXPECT_EQ(RunShown("array_length_2d", {Real(4), Real(0)}), "0");
    EXPECT_EQ(RunShown("array_height_2d", {grid}), "2");
    // A second argument turns the answer into 0 even though grid is a valid array of height 2.
    EXPECT_EQ(RunShown("array_height_2d", {grid, Real(0)}), "0");
    EXPECT_EQ(RunShown("array_height_2d", {S("x")}), "0");
    EXPECT_EQ(RunShown("array_first", {grid}), "[1, 2, 3]");
    EXPECT_EQ(RunShown("array_last", {grid}), "7");
    EXPECT_EQ(RunShown("array_first", {Reals({})}), "undefined");
    EXPECT_EQ(RunShown("array_last", {Reals({})}), "undefined");
    EXPECT_TRUE(Errors().empty());
}

// Each case edits a fresh copy of `before`; `args` follow the array argument.
TEST_F(ArrayBuiltins, EditingInPlace) {
    struct Case {
        const char* name;
        std::vector<double> before;
        std::vector<double> args;
        const char* after;
        const char* result;
    };
    // Inserting at 5 into two elements pads indexes 2 to 4 with 0 before storing 9. A delete may
    // start exactly at the length, as with 3 on three elements, and then removes nothing; a count
    // of 99 is cut to what remains. A negative resize empties the array, and popping an empty one
    // answers undefined without an error.
    const Case cases[] = {
        {"array_insert", {1, 2}, {5, 9}, "[1, 2, 0, 0, 0, 9]", "undefined"},
        {"array_insert", {1, 2}, {2, 9}, "[1, 2, 9]", "undefined"},
        {"array_insert", {1, 2, 3}, {1, 7, 8}, "[1, 7, 8, 2, 3]", "undefined"},
        {"array_insert", {1, 2, 3}, {0}, "[1, 2, 3]", "undefined"},
        {"array_delete", {1, 2, 3}, {3, 5}, "[1, 2, 3]", "undefined"},
        {"array_delete", {1, 2, 3}, {1, 99}, "[1]", "undefined"},
        {"array_delete", {1, 2, 3, 4}, {1, 2}, "[1, 4]", "undefined"},
        {"array_delete", {1, 2, 3}, {0, 0}, "[1, 2, 3]", "undefined"},
        {"array_resize", {1, 2}, {-1}, "[]", "undefined"},
        {"array_resize", {1}, {3}, "[1, 0, 0]", "undefined"},
        {"array_resize", {1, 2, 3}, {1}, "[1]", "undefined"},
        {"array_push", {0}, {}, "[0]", "undefined"},
        {"array_push", {0}, {1, 2}, "[0, 1, 2]", "undefined"},
        {"array_push", {}, {5}, "[5]", "undefined"},
        {"array_pop", {}, {}, "[]", "undefined"},
        {"array_pop", {1, 2}, {}, "[1]", "2"},
    };
    for (const Case& c : cases) {
        // Cleared per case so that an error from one row is not also blamed on the rows after it.
        Errors().clear();
        std::vector<RValue> before;
        for (double d : c.before) before.push_back(Real(d));
        RValue a = Arr(before);
        // The copy in args refers to the same array as a, so the edit made through the argument is
        // visible when a is shown below.
        std::vector<RValue> args = {a};
        for (double d : c.args) args.push_back(Real(d));
        EXPECT_EQ(RunShown(c.name, args), c.result) << c.name;
        EXPECT_EQ(Show(a), c.after) << c.name << " " << c.args.size();
        EXPECT_TRUE(Errors().empty()) << c.name;
    }
}

TEST_F(ArrayBuiltins, CopyRunsFromTheLastElementDownOverlapsIncluded) {
    // Going down from the last element, index 3 takes 3, index 2 takes 2 and index 1 takes 1, so
    // each source is read before it is overwritten.
    RValue a = Reals({1, 2, 3, 4});
    Run("array_copy", {a, Real(1), a, Real(0), Real(3)});
    EXPECT_EQ(Show(a), "[1, 1, 2, 3]");
    // Shifting towards the front shows the cost of that direction: index 2 takes the 4 at index 3,
    // then index 1 reads that new 4, and so does index 0. An overlap-safe move would give [2, 3,
    // 4, 4] and fail here.
    RValue b = Reals({1, 2, 3, 4});
    Run("array_copy", {b, Real(0), b, Real(1), Real(3)});
    EXPECT_EQ(Show(b), "[4, 4, 4, 4]");
    RValue source = Arr({S("a0"), S("a1")});
    RValue empty = Reals({});
    Run("array_copy", {empty, Real(3), source, Real(0), Real(2)});
    EXPECT_EQ(Show(empty), "[0, 0, 0, \"a0\", \"a1\"]");
    // Source positions outside the source leave the destination alone; negative destinations store
    // nothing.
    RValue c = Reals({9, 9, 9});
    // Offsets 2 and 1 read source elements 1 and 0, giving 2 and 1. Offset 0 would read source
    // position -1, so the first 9 stays.
    Run("array_copy", {c, Real(0), Reals({1, 2}), Real(-1), Real(3)});
    EXPECT_EQ(Show(c), "[9, 1, 2]");
    RValue d = Reals({});
    // Offset 1 stores 2 at index 0, growing the empty array; offset 0 would store at -1 and is
    // dropped without an error.
    Run("array_copy", {d, Real(-1), Reals({1, 2}), Real(0), Real(2)});
    EXPECT_EQ(Show(d), "[2]");
    // A copy into the array itself that grows it.
    RValue e = Reals({1, 2});
    // The source values must still be readable after the destination, which is the same array, has
    // grown from two elements to four.
    Run("array_copy", {e, Real(2), e, Real(0), Real(2)});
    EXPECT_EQ(Show(e), "[1, 2, 1, 2]");
    EXPECT_TRUE(Errors().empty());
}

TEST_F(ArrayBuiltins, ConcatJoinsInArgumentOrder) {
    // Only the arguments themselves are joined: the inner [2] stays one nested element, and the
    // empty array adds nothing.
    EXPECT_EQ(RunShown("array_concat", {Reals({1}), Reals({}), Arr({S("x"), Reals({2})})}), "[1, \"x\", [2]]");
    EXPECT_EQ(RunShown("array_concat", {Reals({}), Reals({})}), "[]");
    RValue a = Reals({1, 2});
    EXPECT_EQ(RunShown("array_concat", {a, a}), "[1, 2, 1, 2]");
}

TEST_F(ArrayBuiltins, ElementAccessorsAndReferences) {
    RValue a = Reals({10, 20});
    EXPECT_EQ(RunShown("array_get", {a, Real(1)}), "20");
    // Writing at index 3 of a two-element array extends it, and the skipped index 2 becomes 0.
    // That 0 is the element the reference below turns into an array.
    EXPECT_EQ(RunShown("array_set", {a, Real(3), Real(5)}), "undefined");
    EXPECT_EQ(Show(a), "[10, 20, 0, 5]");
    // The pre form answers with the value just stored, the post form with the one it replaced.
    EXPECT_EQ(RunShown("array_set_pre", {a, Real(0), S("p")}), "\"p\"");
    EXPECT_EQ(RunShown("array_set_post", {a, Real(1), Real(21)}), "20");
    EXPECT_EQ(Show(a), "[\"p\", 21, 0, 5]");

    // A reference to element 2 makes it an array; the accessors follow references.
    RValue reference = Run("array_get", {a, Real(2), Bool(true)});
    // An assertion that stops the test, because the calls that follow make sense only if a
    // reference came back and not a plain value.
    ASSERT_EQ(RValue_Kind(reference), VALUE_PTR);
    Run("array_set", {reference, Real(1), Real(8)});
    EXPECT_EQ(RunShown("array_get", {reference, Real(1)}), "8");
    EXPECT_EQ(Show(a), "[\"p\", 21, [0, 8], 5]");

    RValue grid = Reals({});
    // The outer array grows to three elements, row 2 becomes an array, and its skipped column 0 is
    // filled with 0.
    EXPECT_EQ(RunShown("array_set_2D", {grid, Real(2), Real(1), Real(7)}), "undefined");
    EXPECT_EQ(Show(grid), "[0, 0, [0, 7]]");
    EXPECT_EQ(RunShown("array_set_2D_pre", {grid, Real(2), Real(0), Real(6)}), "6");
    EXPECT_EQ(RunShown("array_set_2D_post", {grid, Real(2), Real(1), Real(9)}), "7");
    EXPECT_EQ(RunShown("array_get_2D", {grid, Real(2), Real(1)}), "9");
    EXPECT_EQ(Show(grid), "[0, 0, [6, 9]]");
    EXPECT_TRUE(Errors().empty());

    // The post form stores before it reports the old element out of range.
    EXPECT_EQ(RunShown("array_set_2D_post", {grid, Real(2), Real(2), Real(4)}), "0");
    EXPECT_EQ(Errors(), std::vector<std::string>{"array_set_2d_post :: variable Index [2] out of range [2]"});
    EXPECT_EQ(Show(grid), "[0, 0, [6, 9, 4]]");
    // array_set_post reads first and writes nothing when that read fails.
    Errors().clear();
    Run("array_set_post", {grid, Real(3), Real(1)});
    EXPECT_EQ(Errors(), std::vector<std::string>{"array_set_post :: variable Index [3] out of range [3]"});
    EXPECT_EQ(Show(grid), "[0, 0, [6, 9, 4]]");
}

TEST_F(ArrayBuiltins, ErrorTextsAreExact) {
    // This array is shared by the whole table and by the read after it. The expected texts that
    // end in [2] rely on it keeping two elements, so a case added here must not grow or shrink it.
    RValue a = Reals({1, 2});
    RValue n = Real(4);
    // Which check comes first differs by built-in and is pinned here. With a number and too few
    // arguments, array_set complains about the array, while array_set_2D complains about the count
    // and array_set_2D_pre about the array again. The spelling also varies between 2d and 2D
    // within one built-in, so the texts cannot be generated from the name.
    ExpectErrors({
        {"array_get", {n, Real(0)}, "array_get :: argument 0 is not an array 0(00000000)"},
        {"array_get", {S("s"), Real(0)}, "array_get :: argument 0 is not an array 1(00000001)"},
        {"array_get", {a, Real(-1)}, "array_get :: Index [-1] out of range [2]"},
        {"array_set", {a, Real(0)}, "array_set :: takes 3 arguments"},
        {"array_set", {n, Real(0)}, "array_set :: argument 0 is not an array"},
        {"array_set", {n, Real(0), Real(1)}, "array_set :: argument 0 is not an array"},
        {"array_set", {a, Real(-1), Real(1)}, "array_set :: variable Index [-1] out of range [2]"},
        {"array_set_pre", {a}, "array_set_pre :: takes 3 arguments"},
        {"array_set_pre", {n, Real(0), Real(1)}, "array_set_pre :: argument 0 is not an array"},
        {"array_set_pre", {a, Real(-2), Real(1)}, "array_set_pre :: variable Index [-2] out of range [2]"},
        {"array_set_post", {a, Real(0)}, "array_set_post :: takes 3 arguments"},
        {"array_set_post", {a, Real(0), Real(1), Real(2)}, "array_set_post :: takes 3 arguments"},
        {"array_set_post", {n, Real(0), Real(1)}, "trying to index a variable which is not an array"},
        {"array_get_2D", {a, Real(0)}, "array_get_2D :: takes 3 arguments"},
        {"array_get_2D", {n, Real(0), Real(0)}, "array_get_2D :: argument 0 is not an array"},
        {"array_get_2D", {a, Real(0), Real(0)}, "array_get_2D :: first referenced entry is not an array"},
        {"array_get_2D", {a, Real(7), Real(0)}, "array_get_2D :: first referenced entry is not an array"},
        {"array_set_2D", {n}, "array_set_2d :: takes 4 arguments"},
        {"array_set_2D", {n, Real(0), Real(0), Real(0)}, "array_set_2d :: argument 0 is not an array"},
        {"array_set_2D", {a, Real(-1), Real(0), Real(0)}, "array_set_2D :: first referenced entry is not an array"},
        {"array_set_2D_pre", {a}, "array_set_2d_pre :: takes 4 arguments"},
        {"array_set_2D_pre", {n}, "array_set_2d_pre :: argument 0 is not an array"},
        {"array_set_2D_pre", {a, Real(-1), Real(0), Real(0)},
         "array_set_2D_pre :: first referenced entry is not an array"},
        {"array_set_2D_post", {a}, "array_set_2d_post :: takes 4 arguments"},
        {"array_set_2D_post", {n, Real(0), Real(0), Real(0)}, "array_set_2d_post :: argument 0 is not an array"},
        {"array_copy", {a, Real(0), a, Real(0)}, "array_copy :: takes 5 arguments"},
        {"array_copy", {n, Real(0), a, Real(0), Real(1)}, "array_copy :: argument 0 is not an array"},
        {"array_copy", {a, Real(0), n, Real(0), Real(1)}, "array_copy :: argument 2 is not an array"},
        {"array_insert", {a, Real(-1), Real(1)}, "array_insert :: base index cannot be negative"},
        {"array_delete", {a, Real(-1), Real(-1)}, "array_delete :: base index cannot be negative"},
        {"array_delete", {a, Real(0), Real(-1)}, "array_delete :: count delete cannot be negative"},
        {"array_delete", {a, Real(3), Real(0)}, "array_delete :: index is not within the array bounds"},
        {"array_concat", {a}, "array_concat :: needs at least 2 arguments to operate on"},
        {"array_push", {n, Real(1)}, "array_push :: argument 0 is not an array"},
        {"array_first", {n}, "array_first :: argument 0 is not an array"},
    });
    // A failed read leaves the access's 0 in the result.
    Errors().clear();
    EXPECT_EQ(RunShown("array_get", {a, Real(5)}), "0");
    EXPECT_EQ(Errors(), std::vector<std::string>{"array_get :: Index [5] out of range [2]"});
    // The 2D setters with an inner index out of range report it after the outer array has grown.
    RValue grid = Reals({});
    Errors().clear();
    // The outer array grows to two and element 1 becomes an empty array before the inner index is
    // refused, hence the length 0 in the message. The array_get_2D call further down reads that
    // same empty row.
    Run("array_set_2D", {grid, Real(1), Real(-3), Real(0)});
    EXPECT_EQ(Errors(), std::vector<std::string>{"array_set_2d :: variable Index [-3] out of range [0]"});
    EXPECT_EQ(Show(grid), "[0, []]");
    Errors().clear();
    Run("array_get_2D", {grid, Real(1), Real(0)});
    EXPECT_EQ(Errors(), std::vector<std::string>{"array_get_2d :: variable Index [0] out of range [0]"});
    // concat: the first argument that is not an array is named, and the result stays empty.
    Errors().clear();
    // Argument 2 is not an array either, but only argument 1 is reported, and the elements of a
    // are not returned as a partial result.
    EXPECT_EQ(RunShown("array_concat", {a, n, S("s")}), "[]");
    EXPECT_EQ(Errors(), std::vector<std::string>{"array_concat :: argument 1 is not an array"});
}

TEST_F(ArrayBuiltins, ImmutableArraysAreRefusedWhereWritten) {
    RValue frozen = Reals({3, 1, 2});
    // Set directly on the array, so the copies of frozen in the table below carry the flag through
    // the array they share.
    frozen.array->arrayFlags |= RefDynamicArrayOfRValue::ARRAY_FLAG_IMMUTABLE;
    RValue f = Fn([](RValue& result, int, RValue*) { RValue_AssignBool(result, 1); });
    // The arguments are otherwise valid and would visibly change [3, 1, 2] if a call got through:
    // resize would empty it and the map would store booleans. For array_copy the frozen array is
    // the destination.
    const std::vector<std::pair<const char*, std::vector<RValue>>> calls = {
        {"array_push", {frozen, Real(1)}},
        {"array_pop", {frozen}},
        {"array_insert", {frozen, Real(0), Real(1)}},
        {"array_delete", {frozen, Real(0), Real(1)}},
        {"array_resize", {frozen, Real(0)}},
        {"array_copy", {frozen, Real(0), Reals({9}), Real(0), Real(1)}},
        {"array_sort", {frozen, Bool(true)}},
        {"array_shuffle_ext", {frozen}},
        {"array_unique_ext", {frozen}},
        {"array_reverse_ext", {frozen}},
        {"array_map_ext", {frozen, f}},
        {"array_filter_ext", {frozen, f}},
    };
    for (const auto& [name, args] : calls) {
        Errors().clear();
        Run(name, args);
        EXPECT_EQ(Errors(), std::vector<std::string>{std::string(name) + " :: argument 0 cannot be an immutable array"});
    }
    Errors().clear();
    Run("array_set", {frozen, Real(0), Real(9)});
    // array_set refuses with a text that names neither the built-in nor the argument, so it cannot
    // join the table above.
    EXPECT_EQ(Errors(), std::vector<std::string>{"Unable to write to immutable array"});
    EXPECT_EQ(Show(frozen), "[3, 1, 2]");
}

// Positions past the largest 32-bit length are refused with the range error, never wrapped.
TEST_F(ArrayBuiltins, PositionsThatDoNotFitAreRangeErrors) {
    RValue a = Reals({1, 2});
    // Held as a double, which represents this value and the next whole numbers exactly. Storing at
    // index 2147483647 would need a length of 2147483648, one more than a signed 32-bit length can
    // hold.
    const double top = INT32_MAX;
    // The index reported is the last one the call would reach, not its start. Inserting two values
    // at 2147483646 ends at 2147483647, and copying two elements to 2147483647 ends at 2147483648,
    // which must be printed without wrapping to a negative number.
    ExpectErrors({
        {"array_insert", {a, Real(top), Real(1)}, "array_insert :: variable Index [2147483647] out of range [2]"},
        {"array_insert", {a, Real(top - 1), Real(1), Real(2)},
         "array_insert :: variable Index [2147483647] out of range [2]"},
        {"array_copy", {a, Real(top), a, Real(0), Real(2)}, "array_copy :: variable Index [2147483648] out of range [2]"},
        {"array_set", {a, Real(top), Real(1)}, "array_set :: variable Index [2147483647] out of range [2]"},
        {"array_set_2D", {a, Real(top), Real(0), Real(1)}, "array_set_2d :: variable Index [2147483647] out of range [2]"},
    });
    // A refused position must leave no trace: no partial insert and no growth.
    EXPECT_EQ(Show(a), "[1, 2]");
}

// Built-ins write into the argument's own array under its owner, even when another owner runs and
// the array is shared; new arrays belong to the running owner.
TEST_F(ArrayBuiltins, WritesLandInTheArgumentsOwnArray) {
    RValue a = Reals({1});
    // Made-up addresses used purely as distinct owner tags; the test compares them and never reads
    // through them.
    QPObjectBase* owner = reinterpret_cast<QPObjectBase*>(static_cast<uintptr_t>(0x1000));
    QPObjectBase* running = reinterpret_cast<QPObjectBase*>(static_cast<uintptr_t>(0x2000));
    a.array->owner = owner;
    // The extra reference, together with an owner other than the running one, would tempt a
    // copy-on-write path into cloning the array. The pointer comparison below would catch that.
    a.array->IncRef();  // shared
    ArrayOwner_Set(running);
    RefDynamicArrayOfRValue* before = a.array;
    Run("array_push", {a, Real(2)});
    Run("array_insert", {a, Real(0), Real(0)});
    Run("array_set", {a, Real(3), Real(3)});
    EXPECT_EQ(a.array, before);
    EXPECT_EQ(Show(a), "[0, 1, 2, 3]");
    // Writing under the array's own owner must not leave that owner set as the running one once
    // the call returns.
    EXPECT_EQ(ArrayOwner_Get(), running);
    RValue made = Run("array_create", {Real(1)});
    EXPECT_EQ(made.array->owner, running);
    // Balances the IncRef above. The owner fields are then cleared so that neither array keeps a
    // made-up address.
    a.array->DecRef();
    a.array->owner = nullptr;
    made.array->owner = nullptr;

    // The number is taken as the owner's address: 4096 is 0x1000, the first tag, so the running
    // owner changes from 0x2000 to it.
    Run("@@array_set_owner@@", {Real(4096)});
    EXPECT_EQ(ArrayOwner_Get(), owner);
}

}  // namespace

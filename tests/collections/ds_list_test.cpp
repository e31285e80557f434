// Lists: growth, positions, marks, sorting and shuffling, texts.
#include <algorithm>
#include <cmath>
#include <limits>

#include "collections/ds_list.h"
#include "collections/random.h"
#include "core/runtime/script_array.h"
#include "ds_test_support.h"

namespace {

using DsList = DsFixture;

// The id comes back as a double, the form in which script code holds it, so it can go straight
// into Real() for later calls.
double NewList() { return BuiltinFixture::CallReal("ds_list_create", {}); }
// Gives direct access to count, capacity and items, which the script functions do not show. The
// callers dereference the result unchecked, so the id must belong to a living list.
CDS_List* ListAt(double id) { return DsList_Find(static_cast<int32_t>(id)); }

// Reads the real member of each slot below count without looking at its kind, so the result means
// something just for lists of reals. Tests that care about the kind check it separately.
std::vector<double> Reals(double l) {
    std::vector<double> out;
    CDS_List* list = ListAt(l);
    for (int32_t i = 0; i < list->count; ++i) out.push_back(list->items[i].real);
    return out;
}

// Each step adds the larger of 16 and an eighth of the current capacity, rounded down. The eighth
// takes over above 128, where the two are equal.
TEST_F(DsList, AppendingGrowsBySixteenThenByAnEighth) {
    double l = NewList();
    std::vector<int32_t> capacities;
    for (int i = 0; i < 200; ++i) {
        Call("ds_list_add", {Real(l), Real(i)});
        // Records a capacity when it differs from the last one seen, so 200 appends leave one
        // entry for each growth step.
        if (capacities.empty() || capacities.back() != ListAt(l)->capacity) capacities.push_back(ListAt(l)->capacity);
    }
    // From 144 the eighths show: 144 + 18 = 162, 162 + 20 (of 20.25) = 182, 182 + 22 (of 22.75) =
    // 204.
    EXPECT_EQ(capacities, (std::vector<int32_t>{16, 32, 48, 64, 80, 96, 112, 128, 144, 162, 182, 204}));
    // One call appends all its values in order: 200 + 3 gives size 203, with the last value at
    // position 202. The capacity of 204 still holds them.
    Call("ds_list_add", {Real(l), Real(1), Real(2), Real(3)});
    EXPECT_EQ(CallReal("ds_list_size", {Real(l)}), 203);
    EXPECT_EQ(CallReal("ds_list_find_value", {Real(l), Real(202)}), 3);
}

TEST_F(DsList, PositionsOutsideTheListAreIgnored) {
    double l = NewList();
    Call("ds_list_add", {Real(l), Real(1), Real(2)});
    Call("ds_list_insert", {Real(l), Real(2), Real(3)});  // at the size: appends
    Call("ds_list_insert", {Real(l), Real(4), Real(9)});  // past it: nothing
    // Inserting at 0 shifts the rest up. With the append at 2 and the ignored insert at 4, the
    // list becomes 0, 1, 2, 3.
    Call("ds_list_insert", {Real(l), Real(0), Real(0)});
    EXPECT_EQ(Reals(l), (std::vector<double>{0, 1, 2, 3}));
    // Position 4 is the first one past a list of four, so this checks the exact boundary, unlike
    // insert, which accepts the size as a position.
    Call("ds_list_replace", {Real(l), Real(4), Real(9)});
    Call("ds_list_delete", {Real(l), Real(-1)});
    Call("ds_list_delete", {Real(l), Real(1)});
    EXPECT_EQ(Reals(l), (std::vector<double>{0, 2, 3}));
    // Looks past count on purpose: after the delete the size is 3, and slot 3 is the one that the
    // shift left free.
    EXPECT_EQ(ListAt(l)->items[3].kind, VALUE_REAL);  // the freed slot reads 0
    EXPECT_EQ(RValue_Kind(Call("ds_list_find_value", {Real(l), Real(99)})), VALUE_UNDEFINED);
    EXPECT_EQ(RValue_Kind(Call("ds_list_is_map", {Real(l), Real(99)})), VALUE_UNDEFINED);
    // Marking outside the list answers -1, while the reads above answer undefined. None of these
    // calls may raise an error, as the last check of the test confirms.
    EXPECT_EQ(CallReal("ds_list_mark_as_map", {Real(l), Real(99)}), -1);
    EXPECT_EQ(CallReal("ds_list_find_index", {Real(l), Real(3)}), 2);
    EXPECT_EQ(CallReal("ds_list_find_index", {Real(l), Real(7)}), -1);
    EXPECT_TRUE(Errors().empty());
}

// What appears in a gap depends on the slots' past: slots that were not used before read as real
// 0, slots emptied by a clear read as undefined.
TEST_F(DsList, SetExtendsOverZerosOrOverWhatAClearLeft) {
    double fresh = NewList();
    Call("ds_list_set", {Real(fresh), Real(5), Real(7)});
    EXPECT_EQ(Reals(fresh), (std::vector<double>{0, 0, 0, 0, 0, 7}));
    // Reals() ignores the kind, so the zero it returned for this slot does not by itself prove
    // that the slot holds a real.
    EXPECT_EQ(ListAt(fresh)->items[0].kind, VALUE_REAL);

    double cleared = NewList();
    for (int i = 0; i < 10; ++i) Call("ds_list_add", {Real(cleared), Real(i)});
    Call("ds_list_clear", {Real(cleared)});
    // Positions 0 to 4 lie below the new value and were filled before the clear. Setting position
    // 5 makes the size 6 without turning them into zeros.
    Call("ds_list_set", {Real(cleared), Real(5), Real(7)});
    EXPECT_EQ(CallReal("ds_list_size", {Real(cleared)}), 6);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(RValue_Kind(Call("ds_list_find_value", {Real(cleared), Real(i)})), VALUE_UNDEFINED);

    double two = NewList();
    Call("ds_list_add", {Real(two), Real(1), Real(2)});
    // The post form returns what the slot held before. Position 3 is beyond the size of 2, so the
    // old value is the real 0 of the extension, and the size becomes 4.
    RValue old = Call("ds_list_set_post", {Real(two), Real(3), Real(9)});
    EXPECT_EQ(old.kind, VALUE_REAL);
    EXPECT_EQ(old.real, 0);
    EXPECT_EQ(CallReal("ds_list_size", {Real(two)}), 4);
    // The pre form returns the value just written, 5. The post form on the next line then writes 6
    // and still returns that 5.
    EXPECT_EQ(CallReal("ds_list_set_pre", {Real(two), Real(0), Real(5)}), 5);
    EXPECT_EQ(CallReal("ds_list_set_post", {Real(two), Real(0), Real(6)}), 5);
}

// The plain set reports a bad position as an output line and raises no error, while the pre and
// post forms raise one. The expected "LIST 0" relies on this list getting id 0, as the first one
// made in the test.
TEST_F(DsList, NegativeAndUnreachablePositionsOfSet) {
    double l = NewList();
    Call("ds_list_set", {Real(l), Real(-1), Real(1)});
    EXPECT_EQ(Lines(), std::vector<std::string>{"LIST 0 index is negative (-1)\n"});
    EXPECT_TRUE(Errors().empty());
    // This is the largest int32_t, so the size needed to hold the position, one more, would not
    // fit in that type.
    Call("ds_list_set", {Real(l), Real(2147483647.0), Real(1)});
    EXPECT_EQ(Lines().back(), "LIST 0 index is too large (2147483647)\n");
    // A ds_list_add without a value to append gives the same error text as a call on a list that
    // does not exist.
    ExpectErrors({
        {"ds_list_set_post", {Real(l), Real(-1), Real(1)}, "DS_LIST index is negative (-1)\n"},
        {"ds_list_set_pre", {Real(l), Real(-3), Real(1)}, "DS_LIST index is negative (-3)\n"},
        {"ds_list_set_pre", {Real(l), Real(2147483647.0), Real(1)}, "DS_LIST index is too large (2147483647)\n"},
        {"ds_list_add", {Real(l)}, DS_ERROR_NO_INDEX},
        {"ds_list_size", {Real(l + 1)}, DS_ERROR_NO_INDEX},
        {"ds_list_destroy", {Real(100000)}, DS_ERROR_NO_INDEX},
        {"ds_list_copy", {Real(l), Real(l + 1)}, DS_ERROR_NO_INDEX},
    });
    // None of the refused calls may have extended the list, so it is still empty.
    EXPECT_EQ(CallReal("ds_list_size", {Real(l)}), 0);
}

// A mark is a bit added to the kind of a slot's value. It decides whether the map or list named by
// that value is destroyed along with the list, and ordinary reads strip it.
TEST_F(DsList, MarkedValuesReadPlainAndAreDestroyedWithTheListOnly) {
    double l = NewList();
    double kept = CallReal("ds_map_create", {});
    double owned = CallReal("ds_map_create", {});
    Call("ds_list_add", {Real(l), Real(kept), Real(owned)});
    // Marking returns the value at the position, here the id of the map.
    EXPECT_EQ(CallReal("ds_list_mark_as_map", {Real(l), Real(0)}), kept);
    Call("ds_list_mark_as_map", {Real(l), Real(1)});
    Call("ds_list_mark_as_list", {Real(l), Real(1)});  // a map mark stays
    EXPECT_EQ(Call("ds_list_is_map", {Real(l), Real(1)}).real, 1);
    EXPECT_EQ(Call("ds_list_is_list", {Real(l), Real(1)}).real, 1);
    EXPECT_EQ(Call("ds_list_is_list", {Real(l), Real(0)}).real, 0);
    RValue plain = Call("ds_list_find_value", {Real(l), Real(1)});
    EXPECT_EQ(plain.kind, VALUE_REAL);
    // The post form hands back the old value with its raw kind, so both mark bits can be seen
    // here, unlike in the plain read above.
    EXPECT_EQ(Call("ds_list_set_post", {Real(l), Real(1), Real(owned)}).kind, VALUE_REAL | DS_MARK_MAP | DS_MARK_LIST);
    // The set above stored a new value in the slot, so the mark is applied again before the list
    // is destroyed.
    Call("ds_list_mark_as_map", {Real(l), Real(1)});
    // Position 0 holds the marked map kept, which must survive. The delete moves owned down to
    // position 0, where the destroy finds it.
    Call("ds_list_delete", {Real(l), Real(0)});  // deleting never destroys
    Call("ds_list_destroy", {Real(l)});
    EXPECT_EQ(CallReal("ds_exists", {Real(kept), Real(DS_KIND_MAP)}), 1);
    EXPECT_EQ(CallReal("ds_exists", {Real(owned), Real(DS_KIND_MAP)}), 0);
    Call("ds_list_destroy", {Real(l)});  // the emptied slot is accepted silently

    // A mark on a value that names nothing (an array, undefined, a text) ends no clear half done.
    double odd = NewList();
    Text word("word");
    RValue array;
    array.array = Array_New();
    array.flags = 0;
    array.kind = VALUE_ARRAY;
    Call("ds_list_add", {Real(odd), array, Undefined(), word, Real(kept)});
    RValue_Release(array);
    // Covers the three values that name nothing and then kept at position 3. Each call returns the
    // slot's value, which may hold an array or a text and so has to be released.
    for (int i = 0; i < 4; ++i) {
        RValue marked = Call("ds_list_mark_as_map", {Real(odd), Real(i)});
        RValue_Release(marked);
    }
    Call("ds_list_clear", {Real(odd)});
    // Since kept comes last, its destruction shows that the clear went on past the three odd
    // values before it.
    EXPECT_EQ(CallReal("ds_exists", {Real(kept), Real(DS_KIND_MAP)}), 0);
    EXPECT_TRUE(Errors().empty());
}

TEST_F(DsList, SortAndShuffle) {
    double l = NewList();
    Call("ds_list_add", {Real(l), Real(3), Real(1), Real(2)});
    // The flag selects the direction: false sorts descending, true ascending.
    Call("ds_list_sort", {Real(l), Bool(false)});
    EXPECT_EQ(Reals(l), (std::vector<double>{3, 2, 1}));
    Call("ds_list_sort", {Real(l), Bool(true)});
    EXPECT_EQ(Reals(l), (std::vector<double>{1, 2, 3}));

    // NaN, texts, undefined and values equal within the precision make no strict order: the sort
    // still gives back every value.
    double mixed = NewList();
    Text a("a"), b("b");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Fifty rounds add two values each. Multiples of 7 from 0 to 49 give 8 NaNs, multiples of 5
    // give 10 texts, and the other 40 second values are undefined. The remaining reals lie 1e-9
    // apart.
    for (int i = 0; i < 50; ++i)
        Call("ds_list_add", {Real(mixed), Real(i % 7 == 0 ? nan : i * 1e-9), i % 5 == 0 ? static_cast<const RValue&>(i % 2 ? a : b) : Undefined()});
    Call("ds_list_sort", {Real(mixed), Bool(true)});
    int strings = 0, undefined = 0, nans = 0;
    CDS_List* list = ListAt(mixed);
    ASSERT_EQ(list->count, 100);
    // Counts by kind instead of checking an order, because these values have no well-defined one.
    // A lost or duplicated value would shift the totals.
    for (int32_t i = 0; i < list->count; ++i) {
        uint32_t kind = RValue_Kind(list->items[i]);
        strings += kind == VALUE_STRING;
        undefined += kind == VALUE_UNDEFINED;
        nans += kind == VALUE_REAL && std::isnan(list->items[i].real);
    }
    EXPECT_EQ(strings, 10);
    EXPECT_EQ(undefined, 40);
    EXPECT_EQ(nans, 8);

    // The shuffle draws from the engine's generator: the same seed gives the same order.
    double s = NewList();
    for (int i = 0; i < 20; ++i) Call("ds_list_add", {Real(s), Real(i)});
    Random_Seed(7);
    Call("ds_list_shuffle", {Real(s)});
    std::vector<double> first = Reals(s);
    // Restores 0 to 19 before seeding again. A shuffle rearranges what is there, so equal draws
    // give an equal result just when the starting order is equal too.
    for (int i = 0; i < 20; ++i) Call("ds_list_replace", {Real(s), Real(i), Real(i)});
    Random_Seed(7);
    Call("ds_list_shuffle", {Real(s)});
    EXPECT_EQ(Reals(s), first);
    std::vector<double> sorted = first;
    std::sort(sorted.begin(), sorted.end());
    // The sorted order is also the starting order, so this shows that seed 7 really moved
    // something. The loop after it shows that every value is still present exactly once.
    EXPECT_NE(first, sorted);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(sorted[i], i);
    double one = NewList();
    Call("ds_list_add", {Real(one), Real(4)});
    Call("ds_list_shuffle", {Real(one)});
    EXPECT_EQ(Reals(one), std::vector<double>{4});
}

TEST_F(DsList, CopyTakesEverySlotAndSelfCopyChangesNothing) {
    double l = NewList();
    Call("ds_list_add", {Real(l), Real(1), Real(2)});
    // A copy that emptied its target before reading the source would lose both values here.
    Call("ds_list_copy", {Real(l), Real(l)});
    EXPECT_EQ(Reals(l), (std::vector<double>{1, 2}));
    double copy = NewList();
    // The target starts longer than the source, so leftovers would show if the copy overwrote
    // slots without shrinking the list.
    Call("ds_list_add", {Real(copy), Real(9), Real(9), Real(9)});
    Call("ds_list_copy", {Real(copy), Real(l)});
    EXPECT_EQ(Reals(copy), (std::vector<double>{1, 2}));
    EXPECT_EQ(ListAt(copy)->capacity, ListAt(l)->capacity);
}

// ---------------------------------------------------------------- texts

TEST_F(DsList, WriteGivesTheRecordsOfEachValue) {
    double l = NewList();
    Text ab("ab");
    Call("ds_list_add", {Real(l), Real(1), ab, Undefined()});
    // Comparing the exact text pins the stored format. The round trip in the next test could not
    // notice a change made to writer and reader alike.
    EXPECT_EQ(CallText("ds_list_write", {Real(l)}),
              "2F0100000300000000000000000000000000F03F0100000002000000616205000000");
}

TEST_F(DsList, TextsRoundTripAndOlderVersionsRead) {
    double l = NewList();
    Text ab("ab");
    // (The outer array is made first: the collector's immediate sweep frees in slot order, and an
    // array freed before the array holding it is then released through freed memory.)
    RValue outer;
    RValue_InitUndefined(outer);
    // Called for its side effect: writing to an undefined value turns it into an array, which
    // fixes the creation order before inner is made.
    RValue_ArrayForWrite(outer, 0);
    RValue inner;
    RValue_InitUndefined(inner);
    *RValue_ArrayForWrite(inner, 1) = Int32(7);
    RValue_Assign(*RValue_ArrayForWrite(outer, 0), inner);
    RValue strukt;
    RValue_FromNewStruct(strukt);
    double nested = NewList();
    Call("ds_list_add", {Real(l), Real(1.5), Int32(-2), Int64(1LL << 40), Bool(true), ab, outer, strukt, Real(nested)});
    // Position 7 is nested, the last of the eight values added. The mark is there to show that it
    // does not survive writing and reading.
    Call("ds_list_mark_as_list", {Real(l), Real(7)});
    RValue_Release(inner);
    RValue_Release(outer);
    RValue_Release(strukt);
    std::string text = CallText("ds_list_write", {Real(l)});
    // The struct is the one value without a written form. It is reported, but it keeps its place,
    // so the list read back still has 8 values, with undefined at position 6.
    EXPECT_EQ(Lines(), std::vector<std::string>{"Attempting to WriteValue for unsupported type 6\n"});
    double back = NewList();
    Text written(text.c_str());
    Call("ds_list_read", {Real(back), written});
    EXPECT_EQ(Lines().back(), "Attempting to ReadValue for unsupported type 6\n");
    CDS_List* list = ListAt(back);
    ASSERT_EQ(list->count, 8);
    const uint32_t kinds[] = {VALUE_REAL, VALUE_INT32, VALUE_INT64, VALUE_BOOL, VALUE_STRING, VALUE_ARRAY, VALUE_UNDEFINED, VALUE_REAL};
    // Compares the raw kind, not RValue_Kind, so a mark bit left on the last value would make the
    // check fail.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(list->items[i].kind, kinds[i]) << i;  // marks are gone
    // The value needs more than 32 bits, so a reader that cut it down to an int32 would fail here.
    EXPECT_EQ(list->items[2].i64, 1LL << 40);
    RefDynamicArrayOfRValue* readOuter = list->items[5].array;
    ASSERT_EQ(readOuter->Length(), 1);
    ASSERT_EQ(RValue_Kind(*readOuter->ElementAt(0)), VALUE_ARRAY);
    EXPECT_EQ(readOuter->ElementAt(0)->array->ElementAt(1)->i32, 7);
    EXPECT_NE(list->proxy, nullptr);
    // Just the lengths are compared, because the texts differ at position 6, where the struct has
    // become undefined.
    EXPECT_EQ(CallText("ds_list_write", {Real(back)}).size(), text.size());

    struct Case {
        const char* name;
        std::string text;
        bool legacy;
        int32_t count;  // -1: the list is left as it was (one value)
    } cases[] = {
        {"bad version", "30010000", false, -1},
        {"count beyond the text", "2F010000FFFFFF7F", false, -1},
        {"negative count", "2F010000FFFFFFFF", false, -1},
        {"ends early", "2F01000002000000", false, 2},
        // 302: an array of count 1 is one row of m elements; other counts are rows.
        {"302 one row", "2E01000001000000" "02000000" "01000000" "02000000"
                        "00000000" "0000000000000000" "00000000" "000000000000F03F", false, 1},
        // 301: every array is rows of arrays.
        {"301 rows", "2D01000001000000" "02000000" "01000000" "01000000" "000000000000000000000040", false, 1},
        // legacy: kind, real and text in every record.
        {"legacy", "2F01000002000000" "00000000" "0000000000000840" "00000000"
                   "01000000" "0000000000000000" "020000006162", true, 2},
    };
    // Each case reads into a list that already holds 42. A refused text must leave that value
    // alone, while an accepted one replaces the content instead of adding to it.
    for (const Case& c : cases) {
        double target = NewList();
        Call("ds_list_add", {Real(target), Real(42)});
        Text t(c.text.c_str());
        std::vector<RValue> args{Real(target), t};
        // The older record layout is requested by a third argument. The other cases call the
        // function with two.
        if (c.legacy) args.push_back(Real(1));
        Call("ds_list_read", args);
        CDS_List* read = ListAt(target);
        if (c.count < 0) {
            EXPECT_EQ(Reals(target), std::vector<double>{42}) << c.name;
            continue;
        }
        ASSERT_EQ(read->count, c.count) << c.name;
        // The content checks are chosen by the case's name, so renaming a case in the table
        // without changing it here would silently drop them.
        if (std::string(c.name) == "302 one row") {
            ASSERT_EQ(RValue_Kind(read->items[0]), VALUE_ARRAY);
            // The single row becomes the array itself, with its two elements directly inside and
            // no outer array of rows.
            EXPECT_EQ(read->items[0].array->Length(), 2);
            EXPECT_EQ(read->items[0].array->ElementAt(1)->real, 1.0);
        } else if (std::string(c.name) == "301 rows") {
            // Here the one row stays nested: an outer array of length 1 holds an inner array whose
            // first element is 2.
            RefDynamicArrayOfRValue* rows = read->items[0].array;
            ASSERT_EQ(rows->Length(), 1);
            EXPECT_EQ(rows->ElementAt(0)->array->ElementAt(0)->real, 2.0);
        } else if (std::string(c.name) == "legacy") {
            // Each older record carries both a number and a text, and its kind decides which one
            // is kept: the number for the first value, the text for the second.
            EXPECT_EQ(read->items[0].real, 3.0);
            EXPECT_STREQ(RValue_TextOrEmpty(read->items[1]), "ab");
        }
    }
}

}  // namespace

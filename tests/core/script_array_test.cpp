/*
 * Checks script arrays held in RValue variables: growth and shrinking, copy-on-write, indexed
 * reads and references, accessors, range copies and deferred freeing. Whether a write copies
 * depends on global state, namely the running owner and the copy-on-write switch, so the fixture
 * resets both before and after each test. Variables come from NewValue or MakeArray, and the
 * fixture remembers their addresses. At the end it walks from those variables through nested
 * arrays and frees what it finds. An array that no tracked variable reaches any more has to be put
 * into m_extraArrays by the test itself, or it leaks.
 */
#include "core/runtime/script_array.h"

#include <gtest/gtest.h>

#include <deque>
#include <set>
#include <string>
#include <vector>

#include "core/runtime/gc.h"
#include "core/base/memory_manager.h"
#include "core/runtime/script_string.h"
#include "core/runtime/variable_state.h"
#include "value_test_support.h"

namespace {

RValue Real(double d) {
    RValue v;
    RValue_FromReal(v, d);
    return v;
}

double RealAt(const RValue& arrayValue, int32_t i) { return arrayValue.array->ElementAt(i)->real; }

// No collector runs here: the fixture frees every array reachable from the values it was handed,
// and the owner structs it made.
class ScriptArrayTest : public testing::Test {
protected:
    void SetUp() override {
        ArrayOwner_Set(nullptr);
        Array_SetCopyOnWrite(true);
        // Tests expect the flag to be set by their own access, so a record left over from an
        // earlier test would let them pass wrongly.
        Variable_OutOfRangeRecord() = {};
    }
    // Works in separate passes: gather the arrays while the links are intact, cut the links, then
    // free. Owners go after the arrays that point to them.
    void TearDown() override {
        std::vector<RefDynamicArrayOfRValue*> arrays;
        std::set<RefDynamicArrayOfRValue*> seen;
        for (RValue* v : m_values) Collect(*v, arrays, seen);
        for (RefDynamicArrayOfRValue* a : m_extraArrays) Collect(a, arrays, seen);
        // Counts no longer matter: cut the links between arrays so that any freeing order is safe.
        for (RefDynamicArrayOfRValue* a : arrays)
            for (int32_t i = 0; i < a->Length(); ++i)
                if (RValue_Kind(*a->ElementAt(i)) == VALUE_ARRAY) RValue_InitUndefined(*a->ElementAt(i));
        for (RefDynamicArrayOfRValue* a : arrays) QPObjectBase::FreeNow(a, false);
        // The arrays are already freed, so the values are overwritten and not released; a release
        // would touch a dead reference count.
        for (RValue* v : m_values) RValue_InitUndefined(*v);
        for (QPObjectBase* o : m_owners) QPObjectBase::FreeNow(o, false);
        ObjectPool_FreeAll();
        ArrayOwner_Set(nullptr);
        Array_SetCopyOnWrite(true);
    }
    static void Collect(const RValue& v, std::vector<RefDynamicArrayOfRValue*>& out,
                        std::set<RefDynamicArrayOfRValue*>& seen) {
        if (RValue_Kind(v) == VALUE_ARRAY) Collect(v.array, out, seen);
    }
    // The seen set lists an array once even if several values share it. Without it a shared array
    // would be freed twice, and an array that contains itself would recurse without end.
    static void Collect(RefDynamicArrayOfRValue* a, std::vector<RefDynamicArrayOfRValue*>& out,
                        std::set<RefDynamicArrayOfRValue*>& seen) {
        if (a == nullptr || !seen.insert(a).second) return;
        out.push_back(a);
        for (int32_t i = 0; i < a->Length(); ++i) Collect(*a->ElementAt(i), out, seen);
    }
    // The value is freed with the fixture, whatever array it holds by then.
    RValue* Track(RValue* v) {
        m_values.push_back(v);
        return v;
    }
    // A new undefined value that lives as long as the fixture.
    RValue* NewValue() {
        // A deque keeps references to its elements valid when it grows at the end. A vector would
        // move them, and the pointers in m_values and in the tests would dangle.
        RValue& v = m_storage.emplace_back();
        RValue_InitUndefined(v);
        return Track(&v);
    }
    QPObjectBase* NewOwner() {
        QPObjectBase* o = QPObjectBase::Allocate(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
        m_owners.push_back(o);
        return o;
    }
    // value := a new array of reals created while `owner` runs.
    RValue& MakeArray(QPObjectBase* owner, std::initializer_list<double> reals) {
        // The array is created by the first indexed write, so it gets the owner that is current at
        // that moment. An empty list writes nothing and leaves the value undefined.
        RValue& value = *NewValue();
        QPObjectBase* saved = ArrayOwner_Save();
        ArrayOwner_Set(owner);
        int32_t i = 0;
        for (double d : reals) RValue_SetIndexed(value, Real(d), owner, i++);
        // Puts back the owner that was running before, so a test can build an array in the middle
        // of another owner's run.
        ArrayOwner_Restore(saved);
        return value;
    }
    std::deque<RValue> m_storage;
    std::vector<RValue*> m_values;
    std::vector<RefDynamicArrayOfRValue*> m_extraArrays;
    std::vector<QPObjectBase*> m_owners;
};

// The variable starts undefined and the write itself turns it into an array. Index 5 gives length
// 6: slots 0 to 4 hold real 0 and slot 5 holds 7.
TEST_F(ScriptArrayTest, WritingPastTheEndGrowsToExactlyIndexPlusOneWithRealZeros) {
    for (bool viaSetIndexed : {false, true}) {
        SCOPED_TRACE(viaSetIndexed ? "RValue_SetIndexed" : "RValue_ArrayForWrite");
        RValue* a = NewValue();
        if (viaSetIndexed) {
            RValue_SetIndexed(*a, Real(7), nullptr, 5);
        } else {
            // This path only hands out the slot, and the caller stores the value. It returns null
            // when the write is refused, hence the assertion before the pointer is used.
            RValue* slot = RValue_ArrayForWrite(*a, 5);
            ASSERT_NE(slot, nullptr);
            RValue_AssignReal(*slot, 7);
        }
        ASSERT_EQ(RValue_Kind(*a), VALUE_ARRAY);
        ASSERT_EQ(a->array->Length(), 6);
        EXPECT_EQ(a->array->refCount, 1);
        for (int32_t i = 0; i < 5; ++i) {
            EXPECT_EQ(a->array->ElementAt(i)->kind, VALUE_REAL);
            EXPECT_EQ(RealAt(*a, i), 0.0);
        }
        EXPECT_EQ(RealAt(*a, 5), 7.0);
        // A first growth is exact.
        if (MemoryManager_IsDirect()) {
            EXPECT_EQ(MemoryManager_BlockSize(a->array->elements), 6 * sizeof(RValue));
        }
        // A write inside the length changes nothing else.
        RValue_SetIndexed(*a, Real(1), nullptr, 2);
        EXPECT_EQ(a->array->Length(), 6);
        EXPECT_EQ(RealAt(*a, 2), 1.0);
    }
}

// Appending past the block leaves room for half as many again; shrinking below a quarter of the
// block gives the rest back; values survive every move.
TEST_F(ScriptArrayTest, GrowthLeavesRoomAndShrinkingGivesItBack) {
    RValue* a = NewValue();
    for (int32_t i = 0; i < 1000; ++i) RValue_SetIndexed(*a, Real(i), nullptr, i);
    RefDynamicArrayOfRValue* array = a->array;
    ASSERT_EQ(array->Length(), 1000);
    EXPECT_GE(array->capacity, 1000);
    // Growing adds half of the old capacity. With one append at a time the last growth starts from
    // a block below 1000, so the result stays below 1500.
    EXPECT_LE(array->capacity, 1500);
    if (MemoryManager_IsDirect()) {
        EXPECT_EQ(MemoryManager_BlockSize(array->elements), static_cast<size_t>(array->capacity) * sizeof(RValue));
    }
    for (int32_t i = 0; i < 1000; ++i) ASSERT_EQ(RealAt(*a, i), i);

    // 900 is more than a quarter of the largest capacity allowed above (1500 / 4 = 375), so the
    // block is kept.
    ASSERT_TRUE(array->SetLength(900));
    EXPECT_GE(array->capacity, 1000);  // in place
    // 10 is below a quarter of even the smallest capacity allowed above (1000 / 4 = 250), so the
    // block is cut to exactly the new length.
    ASSERT_TRUE(array->SetLength(10));
    EXPECT_EQ(array->capacity, 10);
    // 12 does not fit into 10, so the capacity grows by half of the old one: 10 + 5 = 15. The two
    // new slots read as real 0.
    ASSERT_TRUE(array->SetLength(12));
    EXPECT_EQ(array->capacity, 15);
    EXPECT_EQ(RealAt(*a, 9), 9.0);
    EXPECT_EQ(RealAt(*a, 10), 0.0);
    EXPECT_EQ(RealAt(*a, 11), 0.0);
    // A negative length counts as 0, and an empty array keeps no block at all.
    ASSERT_TRUE(array->SetLength(-4));
    EXPECT_EQ(array->Length(), 0);
    EXPECT_EQ(array->capacity, 0);
    EXPECT_EQ(array->elements, nullptr);
}

// Who writes into a shared array, and whether the writer ends up with its own copy.
TEST_F(ScriptArrayTest, CopyOnWriteCases) {
    enum Path { kForWrite, kSetIndexed, kSetGrowPath };
    struct Case {
        // The table amounts to one rule: an indexed write copies when the writer is not the owner,
        // the array is shared and the switch is on. If one of the three is missing, the write goes
        // into the original array.
        const char* name;
        Path path;
        bool writerIsOwner;
        bool shared;
        bool switchOn;
        bool copies;
    } cases[] = {
        {"owner writes shared array", kSetIndexed, true, true, true, false},
        {"owner writes shared array (for-write)", kForWrite, true, true, true, false},
        {"other writes shared array", kSetIndexed, false, true, true, true},
        {"other writes shared array (for-write)", kForWrite, false, true, true, true},
        {"other writes shared array past its end", kSetGrowPath, false, true, true, true},
        {"other writes shared array, switch off", kSetIndexed, false, true, false, false},
        {"other writes shared array, switch off (for-write)", kForWrite, false, true, false, false},
        {"other writes unshared array", kSetIndexed, false, false, true, false},
        {"other writes unshared array (for-write)", kForWrite, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QPObjectBase* ownerB = NewOwner();
        QPObjectBase* writerA = c.writerIsOwner ? ownerB : NewOwner();
        RValue* a = &MakeArray(ownerB, {1, 2, 3});
        RefDynamicArrayOfRValue* original = a->array;
        EXPECT_EQ(original->owner, ownerB);
        RValue* b = NewValue();
        if (c.shared) RValue_Assign(*b, *a);
        // Two when b shares the array, otherwise one. The checks below compare against it, so both
        // situations use the same code.
        int32_t countBefore = original->refCount;

        // Set only after the array has been built, and again in each round, so the value left by
        // the previous case has no effect on this one.
        Array_SetCopyOnWrite(c.switchOn);
        ArrayOwner_Set(writerA);
        // The array has three elements, so index 4 forces the write to grow it while index 1 stays
        // inside. The growing case takes the RValue_SetIndexed branch below.
        int32_t index = c.path == kSetGrowPath ? 4 : 1;
        if (c.path == kForWrite) {
            RValue* slot = RValue_ArrayForWrite(*a, index);
            ASSERT_NE(slot, nullptr);
            RValue_AssignReal(*slot, 99);
        } else {
            RValue_SetIndexed(*a, Real(99), writerA, index);
        }
        ArrayOwner_Set(nullptr);

        EXPECT_EQ(RealAt(*a, index), 99.0);
        if (c.copies) {
            ASSERT_NE(a->array, original);
            EXPECT_EQ(a->array->owner, writerA);
            EXPECT_EQ(a->array->refCount, 1);
            // The writer gives up its reference to the old array when it takes the copy, so the
            // count falls from 2 to 1 and b is the only holder left.
            EXPECT_EQ(original->refCount, countBefore - 1);
            // The other holder still sees the old contents.
            EXPECT_EQ(original->Length(), 3);
            EXPECT_EQ(RealAt(*b, 1), 2.0);
            EXPECT_EQ(RealAt(*a, 0), 1.0);
            EXPECT_EQ(RealAt(*a, 2), 3.0);
        } else {
            EXPECT_EQ(a->array, original);
            EXPECT_EQ(original->refCount, countBefore);
            EXPECT_EQ(original->owner, ownerB);
            if (c.shared) {
                // Without a copy both variables hold the same array, so b sees the new value as
                // well.
                EXPECT_EQ(RealAt(*b, index), 99.0);
            }
        }
    }
}

TEST_F(ScriptArrayTest, ArrayWithoutOwnerIsClaimedByTheFirstWriter) {
    QPObjectBase* a = NewOwner();
    RValue& v = *NewValue();
    ArrayOwner_Set(a);
    // The value is undefined, so this write creates the array, and the running owner becomes its
    // owner.
    RValue_SetIndexed(v, Real(1), a, 0);
    EXPECT_EQ(v.array->owner, a);
    // A copy of the value into a variable without an index shares the array and keeps the owner.
    RValue& w = *NewValue();
    RValue_SetIndexed(w, v, a, ARRAY_INDEX_NONE);
    EXPECT_EQ(w.array, v.array);
    EXPECT_EQ(v.array->refCount, 2);
    // Assigning an array to itself keeps it.
    RValue_SetIndexed(w, w, a, ARRAY_INDEX_NONE);
    EXPECT_EQ(w.array, v.array);
    EXPECT_EQ(v.array->refCount, 2);
}

TEST_F(ScriptArrayTest, ImmutableArraysRefuseWrites) {
    RaisedErrors errors;
    RValue& v = MakeArray(nullptr, {1, 2});
    // The flag is set only once the elements are in, because the writes in MakeArray would be
    // refused as well.
    v.array->arrayFlags |= RefDynamicArrayOfRValue::ARRAY_FLAG_IMMUTABLE;
    EXPECT_EQ(RValue_ArrayForWrite(v, 0), nullptr);
    RValue_SetIndexed(v, Real(5), nullptr, 1);
    // Index 7 lies past the end. The refusal has to come before any growth, so the length is still
    // 2 afterwards. Each of the three attempts raises its own error.
    RValue_SetIndexed(v, Real(5), nullptr, 7);
    ASSERT_EQ(errors.texts().size(), 3u);
    for (const std::string& text : errors.texts()) EXPECT_EQ(text, "Unable to write to immutable array");
    EXPECT_EQ(v.array->Length(), 2);
    EXPECT_EQ(RealAt(v, 1), 2.0);
}

// A negative index is neither clamped nor counted from the end. The write is dropped, and the
// shared record keeps the index together with the length at that time.
TEST_F(ScriptArrayTest, NegativeIndexWritesNothingAndRecordsTheIndex) {
    RValue& v = MakeArray(nullptr, {1, 2, 3});
    RValue_SetIndexed(v, Real(5), nullptr, -1);
    const VariableOutOfRange& record = Variable_OutOfRangeRecord();
    EXPECT_TRUE(record.flag);
    EXPECT_EQ(record.index, -1);
    EXPECT_EQ(record.length, 3);
    EXPECT_EQ(v.array->Length(), 3);
    // A caller that asks for the slot learns of the bad index from the null pointer, and the array
    // does not grow.
    EXPECT_EQ(RValue_ArrayForWrite(v, -1), nullptr);
    EXPECT_EQ(v.array->Length(), 3);
}

TEST_F(ScriptArrayTest, CopyingAnElementIntoAGrownPlaceOfTheSameArrayReadsItFromItsNewPlace) {
    RValue& v = *NewValue();
    RValue text;
    RValue_FromText(text, "first element");
    RValue_SetIndexed(v, text, nullptr, 0);
    // The element holds its own reference to the text, so the local one can go before the element
    // is read again.
    RValue_Release(text);
    // The source lies in the block that growing moves.
    RValue_SetIndexed(v, *v.array->ElementAt(0), nullptr, 10);
    ASSERT_EQ(v.array->Length(), 11);
    EXPECT_STREQ(RValue_TextOrNull(*v.array->ElementAt(10)), "first element");
    EXPECT_STREQ(RValue_TextOrNull(*v.array->ElementAt(0)), "first element");
}

// Target and source are one variable. Turning x into an array overwrites the 5, so the source has
// to be saved first; otherwise element 2 could end up holding the new array itself.
TEST_F(ScriptArrayTest, IndexedWriteOfAValueIntoItselfStoresWhatItWas) {
    RValue& x = *NewValue();
    RValue_FromReal(x, 5);
    RValue_SetIndexed(x, x, nullptr, 2);
    ASSERT_EQ(RValue_Kind(x), VALUE_ARRAY);
    ASSERT_EQ(x.array->Length(), 3);
    EXPECT_EQ(RValue_Kind(*x.array->ElementAt(2)), VALUE_REAL);
    EXPECT_EQ(RealAt(x, 2), 5.0);
}

TEST_F(ScriptArrayTest, WritingThroughANumberElementMakesANestedArray) {
    RValue& v = MakeArray(nullptr, {1, 2});
    RValue ref;
    RValue_InitUndefined(ref);
    // Asking for a reference yields a pointer to the element and not its value. The element held
    // the number 2, which gives way to an empty array so that a further index can be applied to
    // it.
    ASSERT_TRUE(RValue_ArrayAccess(ref, v, nullptr, 1, ARRAY_ACCESS_REFERENCE, true));
    ASSERT_EQ(RValue_Kind(ref), VALUE_PTR);
    EXPECT_EQ(Array_LastElementContainer(), v.array);
    // The pointer leads straight into the outer array's block, so it is good only until that block
    // moves or is freed.
    auto* element = static_cast<RValue*>(ref.ptr);
    ASSERT_EQ(element, v.array->ElementAt(1));
    ASSERT_EQ(RValue_Kind(*element), VALUE_ARRAY);
    EXPECT_EQ(element->array->Length(), 0);
    RValue_SetIndexed(*element, Real(8), nullptr, 2);
    EXPECT_EQ(v.array->ElementAt(1)->array->Length(), 3);
    EXPECT_EQ(RealAt(*v.array->ElementAt(1), 2), 8.0);
    // A read clears the container record.
    RValue out;
    RValue_InitUndefined(out);
    EXPECT_TRUE(RValue_ArrayAccess(out, v, nullptr, 0, ARRAY_ACCESS_READ, false));
    EXPECT_EQ(out.real, 1.0);
    EXPECT_EQ(Array_LastElementContainer(), nullptr);
}

// b = a; (running for A) a[0][1] = 9, where B made both levels: each level gets its own copy and b
// keeps what it had.
TEST_F(ScriptArrayTest, NestedWriteByAnotherOwnerCopiesEveryLevelItWritesThrough) {
    QPObjectBase* ownerB = NewOwner();
    QPObjectBase* writerA = NewOwner();
    // The inner array ends up with two holders, the variable inner and element 0 of the outer
    // array. The outer one is shared by a and b.
    RValue& inner = MakeArray(ownerB, {1, 2});
    RValue& a = *NewValue();
    ArrayOwner_Set(ownerB);
    RValue_SetIndexed(a, inner, ownerB, 0);
    RValue& b = *NewValue();
    RValue_Assign(b, a);
    RefDynamicArrayOfRValue* outerB = a.array;
    RefDynamicArrayOfRValue* innerB = inner.array;

    ArrayOwner_Set(writerA);
    RValue ref;
    RValue_InitUndefined(ref);
    // The first level: taking the reference gives a its own outer array, and the pointer leads
    // into that copy. Element 0 still shares the inner array at this point.
    ASSERT_TRUE(RValue_ArrayAccess(ref, a, writerA, 0, ARRAY_ACCESS_REFERENCE, true));
    // The second level: the inner array belongs to B and has other holders, so this write copies
    // it and puts the copy into the new outer array only.
    RValue_SetIndexed(*static_cast<RValue*>(ref.ptr), Real(9), writerA, 1);
    ArrayOwner_Set(nullptr);

    EXPECT_NE(a.array, outerB);
    EXPECT_EQ(a.array->owner, writerA);
    EXPECT_EQ(b.array, outerB);
    RValue* newInner = a.array->ElementAt(0);
    EXPECT_NE(newInner->array, innerB);
    EXPECT_EQ(RealAt(*newInner, 1), 9.0);
    EXPECT_EQ(RealAt(*b.array->ElementAt(0), 1), 2.0);
    EXPECT_EQ(RealAt(inner, 1), 2.0);
    // b still reaches this array, so it is gathered through two routes; the seen set keeps it from
    // being freed twice.
    m_extraArrays.push_back(outerB);
}

TEST_F(ScriptArrayTest, ReadsOutOfRangeAndOfNonArrays) {
    RaisedErrors errors;
    RValue& v = MakeArray(nullptr, {4, 5});
    RValue out;
    RValue_FromText(out, "old");
    // Length is 2, so index 2 is the first one out of range. The result is still written: the old
    // text gives way to real 0. The index goes into the record and no error is raised.
    EXPECT_FALSE(RValue_ArrayAccess(out, v, nullptr, 2, ARRAY_ACCESS_READ, false));
    EXPECT_EQ(RValue_Kind(out), VALUE_REAL);
    EXPECT_EQ(out.real, 0.0);
    EXPECT_TRUE(Variable_OutOfRangeRecord().flag);
    EXPECT_EQ(Variable_OutOfRangeRecord().index, 2);
    EXPECT_EQ(Variable_OutOfRangeRecord().length, 2);
    // A reference without grow does not grow.
    EXPECT_FALSE(RValue_ArrayAccess(out, v, nullptr, 2, ARRAY_ACCESS_REFERENCE, false));
    EXPECT_EQ(v.array->Length(), 2);
    // With grow it does.
    EXPECT_TRUE(RValue_ArrayAccess(out, v, nullptr, 3, ARRAY_ACCESS_REFERENCE, true));
    EXPECT_EQ(v.array->Length(), 4);
    EXPECT_TRUE(errors.texts().empty());

    RValue number = Real(3);
    EXPECT_FALSE(RValue_ArrayAccess(out, number, nullptr, 0, ARRAY_ACCESS_READ, false));
    EXPECT_EQ(RValue_ArrayElement(v, 9), nullptr);
    EXPECT_EQ(RValue_ArrayElement(number, 0), nullptr);
    RValue unset;
    RValue_InitUnset(unset);
    // An unset value raises an error even here. For a number or a bad index this variant returns
    // null quietly, so the next two calls add nothing to the list of errors.
    EXPECT_EQ(RValue_ArrayElementOrNull(unset, 0), nullptr);
    EXPECT_EQ(RValue_ArrayElementOrNull(number, 0), nullptr);
    EXPECT_EQ(RValue_ArrayElementOrNull(v, -1), nullptr);
    EXPECT_EQ(RValue_ArrayElementOrNull(v, 1), v.array->ElementAt(1));
    EXPECT_EQ(RValue_ArrayElement(v, 0), v.array->ElementAt(0));
    std::vector<std::string> expected = {"trying to index a variable which is not an array",
                                         "index out of bounds request 9 maximum size is 4",
                                         "trying to index variable that is not an array", "ARRAY argument is unset"};
    EXPECT_EQ(errors.texts(), expected);

    // Without an index the result is the target itself (a copy of the value).
    EXPECT_TRUE(RValue_ArrayAccess(out, number, nullptr, ARRAY_INDEX_NONE, ARRAY_ACCESS_READ, false));
    EXPECT_EQ(out.real, 3.0);
    EXPECT_TRUE(RValue_ArrayAccess(out, v, nullptr, ARRAY_INDEX_NONE, ARRAY_ACCESS_READ, false));
    EXPECT_EQ(out.array, v.array);
    EXPECT_EQ(v.array->refCount, 2);
    // This variable is not tracked by the fixture, so the second reference it took is given back
    // here.
    RValue_Release(out);
}

// Stricter than a plain indexed write, which changes an unshared array in place for any writer. A
// reference can be written through later, so the copy is taken when the reference is made, even
// with a count of 1.
TEST_F(ScriptArrayTest, ReferenceAccessByAnotherOwnerTakesACopyEvenWhenUnshared) {
    QPObjectBase* ownerB = NewOwner();
    QPObjectBase* writerA = NewOwner();
    RValue& v = MakeArray(ownerB, {1});
    RefDynamicArrayOfRValue* original = v.array;
    // After the copy no variable leads to the original, so TearDown could not find it without this
    // entry.
    m_extraArrays.push_back(original);
    ArrayOwner_Set(writerA);
    RValue ref;
    RValue_InitUndefined(ref);
    // The copy has one element and index 2 is asked for, so it also grows to three before the
    // pointer is taken.
    ASSERT_TRUE(RValue_ArrayAccess(ref, v, writerA, 2, ARRAY_ACCESS_REFERENCE, true));
    ArrayOwner_Set(nullptr);
    EXPECT_NE(v.array, original);
    EXPECT_EQ(v.array->owner, writerA);
    EXPECT_EQ(v.array->Length(), 3);
    // A count of zero does not free the array at once, which is why it can still be examined here.
    EXPECT_EQ(original->refCount, 0);
    EXPECT_EQ(static_cast<RValue*>(ref.ptr), v.array->ElementAt(2));
}

// An accessor target or element goes through its getter and setter with the index.
int g_setCalls = 0;
double g_setValue = 0;
int64_t g_setIndex = 0;
// Returns ten times the index it was given, so the result tells which index arrived: 4 reads as
// 40.
RValue& IndexGetter(QPObjectBase*, QPObjectBase*, RValue& result, int, RValue** args) {
    RValue_FromReal(result, static_cast<double>(args[0]->i64) * 10);
    return result;
}
// Receives the value first and the index second, and keeps both for the test to compare.
RValue& RecordingSetter(QPObjectBase*, QPObjectBase*, RValue& result, int, RValue** args) {
    ++g_setCalls;
    g_setValue = args[0]->real;
    g_setIndex = args[1]->i64;
    return result;
}

TEST_F(ScriptArrayTest, AccessorTargetsAndElementsUseTheirGetterAndSetter) {
    QPObjectBase* self = NewOwner();
    QPObjectBase* accessor = Accessor_New(nullptr, IndexGetter, RecordingSetter);
    m_owners.push_back(accessor);
    RValue target;
    RValue_FromObject(target, accessor);
    g_setCalls = 0;
    // The target stays an object. A value that was not an accessor would have been turned into an
    // array by this write.
    RValue_SetIndexed(target, Real(6), self, 3);
    EXPECT_EQ(g_setCalls, 1);
    EXPECT_EQ(g_setValue, 6.0);
    EXPECT_EQ(g_setIndex, 3);
    EXPECT_EQ(RValue_Kind(target), VALUE_OBJECT);

    RValue out;
    RValue_InitUndefined(out);
    EXPECT_TRUE(RValue_ArrayAccess(out, target, self, 4, ARRAY_ACCESS_READ, false));
    EXPECT_EQ(out.real, 40.0);

    // As an array element: read through the getter with the element's index, written through the setter.
    RValue& v = MakeArray(nullptr, {0, 0, 0});
    // The element still holds a plain number, so the accessor itself is stored and its setter is
    // not called. Later accesses to the element go through the accessor.
    RValue_SetIndexed(v, target, self, 2);
    ASSERT_TRUE(Object_IsAccessor(*v.array->ElementAt(2)));
    EXPECT_TRUE(RValue_ArrayAccess(out, v, self, 2, ARRAY_ACCESS_READ, false));
    EXPECT_EQ(out.real, 20.0);
    RValue_SetIndexed(v, Real(11), self, 2);
    // Two calls in total: the direct write at the start and this one. Storing the accessor in the
    // element did not count.
    EXPECT_EQ(g_setCalls, 2);
    EXPECT_EQ(g_setValue, 11.0);
    EXPECT_EQ(g_setIndex, 2);
}

TEST_F(ScriptArrayTest, CopyRangeCopiesAClippedRangeAndTakesOverTheReference) {
    QPObjectBase* owner = NewOwner();
    RValue& v = MakeArray(nullptr, {1, 2, 3, 4});
    RefDynamicArrayOfRValue* source = v.array;
    struct Case {
        // A start below 0 counts as 0 without shortening the count, so {-2, 1} gives {1}. A count
        // past the end is cut, so {3, 10} gives {4}. A start past the end gives an empty array and
        // not null.
        int32_t start, n;
        std::vector<double> expected;
    } cases[] = {
        {1, 2, {2, 3}},
        {0, ARRAY_COPY_ALL, {1, 2, 3, 4}},
        {2, ARRAY_COPY_ALL, {3, 4}},
        {3, 10, {4}},
        {-2, 1, {1}},
        {9, 1, {}},
    };
    for (const Case& c : cases) {
        // The call uses up one reference to its source. Adding one first takes the count to 2, and
        // it must be back at 1 afterwards.
        source->IncRef();
        RefDynamicArrayOfRValue* copy = Array_CopyRange(source, owner, c.start, c.n);
        m_extraArrays.push_back(copy);
        EXPECT_EQ(source->refCount, 1);
        EXPECT_EQ(copy->refCount, 1);
        EXPECT_EQ(copy->owner, owner);
        ASSERT_EQ(copy->Length(), static_cast<int32_t>(c.expected.size()));
        for (int32_t i = 0; i < copy->Length(); ++i) EXPECT_EQ(copy->ElementAt(i)->real, c.expected[i]);
    }
    EXPECT_EQ(Array_CopyRange(nullptr, owner, 0, 1), nullptr);
}

// Freeing off the main thread only lists what needs a release there: strings and arrays. The plain
// number is cleared on the spot and does not appear in the list.
TEST_F(ScriptArrayTest, DeferredFreeHandsStringAndArrayElementsToTheMainThread) {
    RValue& inner = MakeArray(nullptr, {1});
    RefDynamicArrayOfRValue* innerArray = inner.array;
    RefDynamicArrayOfRValue* array = Array_New();
    array->SetLength(3);
    RValue_FromText(*array->ElementAt(0), "text");
    RValue_InitCopy(*array->ElementAt(1), inner);
    RValue_FromReal(*array->ElementAt(2), 5);
    EXPECT_EQ(innerArray->refCount, 2);

    DeferredReleaseList list;
    array->FreeDeferred(false, &list);
    EXPECT_EQ(array->Length(), 0);
    ASSERT_EQ(list.valueCount, 2);
    // The list points into the array's own block and holds no copies, so the block has to outlive
    // the release of these values although the length is already 0.
    EXPECT_EQ(list.values[0], array->elements + 0);
    EXPECT_EQ(list.values[1], array->elements + 1);
    EXPECT_EQ(list.valueFlags[0], 0);
    EXPECT_EQ(RValue_Kind(array->elements[2]), VALUE_UNDEFINED);
    ASSERT_EQ(list.arrayCount, 1);
    EXPECT_EQ(list.arrays[0], array);
    // The main thread releases the values; the array is deleted with the next batch, after that.
    int32_t arrays = list.arrayCount;
    // Hiding the array from the first flush keeps its block alive, so the slots can be examined
    // after their values were released. The second flush then deletes it.
    list.arrayCount = 0;
    DeferredReleaseList_Flush(&list);
    EXPECT_EQ(innerArray->refCount, 1);
    EXPECT_EQ(RValue_Kind(array->elements[0]), VALUE_UNSET);
    list.arrayCount = arrays;
    DeferredReleaseList_Flush(&list);
    DeferredReleaseList_Free(&list);
}

// The same access as in the unshared reference case, which takes a copy when the switch is on.
// Here the writer gets a reference into B's array.
TEST_F(ScriptArrayTest, SwitchOffNeverCopies) {
    QPObjectBase* ownerB = NewOwner();
    QPObjectBase* writerA = NewOwner();
    RValue& v = MakeArray(ownerB, {1});
    Array_SetCopyOnWrite(false);
    ArrayOwner_Set(writerA);
    RefDynamicArrayOfRValue* original = v.array;
    RValue ref;
    RValue_InitUndefined(ref);
    ASSERT_TRUE(RValue_ArrayAccess(ref, v, writerA, 0, ARRAY_ACCESS_REFERENCE, true));
    EXPECT_EQ(v.array, original);
}

}  // namespace

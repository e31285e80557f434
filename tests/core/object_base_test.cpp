/*
 * Checks the script object base: allocation and pooling, own and inherited slots, named setters,
 * accessors, native-class prototypes, deferred freeing, weak references and marking. Objects a
 * test creates go into the fixture's list and are freed at teardown, so a test that frees a listed
 * object itself has to take it off the list or it would be freed twice. The accessor callbacks
 * report through file-level globals, which are cleared before the call being observed. The object
 * pool outlives a single test, so teardown empties it; the tests on pool counts and block reuse
 * depend on that start.
 */
#include "core/runtime/object_base.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/runtime/gc.h"
#include "core/runtime/script_string.h"
#include "core/runtime/variable_names.h"
#include "value_test_support.h"

namespace {

class ObjectBaseTest : public testing::Test {
protected:
    // Frees newest first, so objects made late, such as prototypes listed at the end of a test, go
    // before the ones listed earlier.
    void TearDown() override {
        for (auto it = m_objects.rbegin(); it != m_objects.rend(); ++it) QPObjectBase::FreeNow(*it, false);
        // Has to follow the frees, because FreeNow can put structs into the pool. A struct left
        // there would raise the count for a later test that expects exactly 1 after a single free.
        ObjectPool_FreeAll();
        // The switch is global and one test turns it on; without this line it would stay on for
        // the tests that follow.
        ObjectBase_SetDisposeEnabled(false);
    }
    // The result may be a recycled struct at the address of one freed earlier in the same test, so
    // pointer equality with an old object proves reuse, not a leak.
    QPObjectBase* NewStruct() {
        QPObjectBase* object = QPObjectBase::Allocate(STRUCT_DEFAULT_SLOT_COUNT, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
        m_objects.push_back(object);
        return object;
    }
    // Compares addresses only, so it can be called after the object is freed. Call it before the
    // next NewStruct: if the pool hands the same address out again, a late Forget would drop the
    // new entry too.
    void Forget(QPObjectBase* object) { std::erase(m_objects, object); }
    std::vector<QPObjectBase*> m_objects;
};

// Gives the id the slot calls take, so a test can reach by id the slot that the named setters fill
// by name.
int32_t Id(const char* name) { return Variable_SlotIdForName(name); }

// A getter that answers "got <index>" and remembers whom it was called for.
QPObjectBase* g_getterSelf = nullptr;
// The setter only ever adds to this, so a test that reads it sets it to 0 first.
int g_setterCalls = 0;
double g_setterValue = 0;
RValue& TestGetter(QPObjectBase* self, QPObjectBase* other, RValue& result, int argc, RValue** args) {
    g_getterSelf = self;
    EXPECT_EQ(self, other);
    EXPECT_EQ(argc, 1);
    EXPECT_EQ(args[0]->kind, VALUE_INT64);
    std::string text = "got " + std::to_string(args[0]->i64);
    // Stores a new string in the result, which is why the tests release what they read through an
    // accessor.
    RValue_FromText(result, text.c_str());
    return result;
}
// Reads the argument as a real without looking at its kind, so callers have to pass a VALUE_REAL.
RValue& TestSetter(QPObjectBase*, QPObjectBase*, RValue& result, int, RValue** args) {
    ++g_setterCalls;
    g_setterValue = args[0]->real;
    return result;
}

TEST_F(ObjectBaseTest, NewStructHasTheBaseDefaults) {
    QPObjectBase* s = NewStruct();
    EXPECT_EQ(s->objectKind, OBJECT_KIND_STRUCT);
    // Compares the whole flag word, so an extra flag on a new struct fails too. The named setters
    // depend on this flag and do nothing without it.
    EXPECT_EQ(s->objectFlags, OBJECT_FLAG_EXTENSIBLE);
    EXPECT_EQ(s->defaultKind, VALUE_UNSET);
    // A struct recycled from the pool may keep its small map, emptied.
    EXPECT_TRUE(s->propertyMap == nullptr || s->propertyMap->Count() == 0);
    EXPECT_EQ(s->denseSlots, nullptr);
    EXPECT_EQ(s->prototype, nullptr);
    EXPECT_EQ(s->classText, nullptr);
    EXPECT_EQ(s->birthCycle, GC_CycleNumber());
    EXPECT_EQ(s->generation, GC_AllocationGeneration());
}

// A read that finds nothing still creates an own slot, so the existence of a slot does not mean
// the property exists: HasProperty treats an unset value as absent until something is stored.
TEST_F(ObjectBaseTest, ReadingAMissingPropertyLeavesAnUnsetOwnSlot) {
    QPObjectBase* s = NewStruct();
    int32_t id = Id("ob_missing");
    RValue* slot = s->ReadSlot(id);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->kind, VALUE_UNSET);
    EXPECT_EQ(QPObjectBase::FindSlotById(s, id), slot);
    EXPECT_FALSE(QPObjectBase::HasProperty(s, "ob_missing"));
    EXPECT_FALSE(QPObjectBase::HasProperty(s, "ob_never_named_anywhere"));
    // Runs after the HasProperty query on purpose: asking about an unknown name must not give that
    // name an id.
    EXPECT_EQ(Variable_FindSlotId("ob_never_named_anywhere"), -1);
    QPObjectBase::SetNamedReal(s, "ob_missing", 2, 0);
    EXPECT_TRUE(QPObjectBase::HasProperty(s, "ob_missing"));
}

TEST_F(ObjectBaseTest, ReadsFollowThePrototypeChainAndWritesStayOwn) {
    QPObjectBase* grand = NewStruct();
    QPObjectBase* parent = NewStruct();
    QPObjectBase* child = NewStruct();
    parent->prototype = grand;
    child->prototype = parent;
    QPObjectBase::SetNamedReal(grand, "ob_inherited", 5, 7);
    // parent has no map at all: it is skipped on the way up.
    RValue* read = child->ReadSlot(Id("ob_inherited"));
    // The read returns the ancestor's slot itself, not a copy, so writing through a ReadSlot
    // result could change the prototype for its other children.
    EXPECT_EQ(read, QPObjectBase::FindSlotById(grand, Id("ob_inherited")));
    EXPECT_EQ(read->real, 5.0);
    // Because the chain supplied a value, the read left no unset slot on the child, unlike a read
    // that finds nothing anywhere.
    EXPECT_EQ(QPObjectBase::FindSlotById(child, Id("ob_inherited")), nullptr);

    // WriteSlot ignores the inherited value and gives the child a slot of its own, so the 9 stored
    // next hides the 5 in grand without changing it.
    RValue* written = child->WriteSlot(Id("ob_inherited"));
    EXPECT_NE(written, read);
    RValue_FromReal(*written, 9);
    EXPECT_EQ(child->ReadSlot(Id("ob_inherited"))->real, 9.0);
    EXPECT_EQ(grand->ReadSlot(Id("ob_inherited"))->real, 5.0);
}

TEST_F(ObjectBaseTest, NamedSettersStoreEveryKindWithTheGivenFlags) {
    QPObjectBase* s = NewStruct();
    QPObjectBase* other = NewStruct();
    int marker = 0;
    QPObjectBase::SetNamedString(s, "ob_s", "text", 1);
    // Integers are stored as reals: -3 is read back below as VALUE_REAL -3.0. SetNamedInt64 keeps
    // the integer, so 1 << 40 comes back through i64.
    QPObjectBase::SetNamedInt(s, "ob_i", -3, 2);
    QPObjectBase::SetNamedReal(s, "ob_r", 0.5, 4);
    QPObjectBase::SetNamedObject(s, "ob_o", other, 6);
    QPObjectBase::SetNamedPointer(s, "ob_p", &marker, 0);
    QPObjectBase::SetNamedInt64(s, "ob_l", 1LL << 40, 0);
    // 0x102 has the low byte 0x02, which is not zero, so the stored value is 1.0 rather than 258.
    QPObjectBase::SetNamedBool(s, "ob_b", 0x102, 7);  // the low byte decides
    RValue* v = QPObjectBase::FindSlotByName(s, "ob_s");
    EXPECT_STREQ(RValue_TextOrEmpty(*v), "text");
    EXPECT_EQ(v->flags, 1u);
    v = QPObjectBase::FindSlotByName(s, "ob_i");
    EXPECT_EQ(v->kind, VALUE_REAL);
    EXPECT_EQ(v->real, -3.0);
    EXPECT_EQ(v->flags, 2u);
    EXPECT_EQ(QPObjectBase::FindSlotByName(s, "ob_r")->real, 0.5);
    v = QPObjectBase::FindSlotByName(s, "ob_o");
    EXPECT_EQ(v->kind, VALUE_OBJECT);
    EXPECT_EQ(v->object, other);
    EXPECT_EQ(v->flags, 6u);
    EXPECT_EQ(QPObjectBase::FindSlotByName(s, "ob_p")->ptr, &marker);
    EXPECT_EQ(QPObjectBase::FindSlotByName(s, "ob_l")->i64, 1LL << 40);
    v = QPObjectBase::FindSlotByName(s, "ob_b");
    EXPECT_EQ(v->kind, VALUE_BOOL);
    EXPECT_EQ(v->real, 1.0);
    // v still points to the same slot, since setting an existing property writes in place. The low
    // byte of 0x100 is 0, so the value becomes 0.0 although the argument is not zero.
    QPObjectBase::SetNamedBool(s, "ob_b", 0x100, 7);
    EXPECT_EQ(v->real, 0.0);
}

TEST_F(ObjectBaseTest, NamedSettersReleaseTheOldValueAndTakeReferences) {
    int64_t live = ScriptString_LiveRecords();
    QPObjectBase* s = NewStruct();
    RValue text;
    RValue_FromText(text, "shared");
    QPObjectBase::SetNamedValue(s, "ob_v", text, 7);
    // One reference belongs to the local value and one to the slot.
    EXPECT_EQ(text.str->count, 2);
    // Source and target are the same slot, so the setter must not lose the string while releasing
    // the old value. The count stays at 2 and only the flags change from 7 to 3.
    QPObjectBase::SetNamedValue(s, "ob_v", *QPObjectBase::FindSlotByName(s, "ob_v"), 3);  // from its own slot
    EXPECT_EQ(text.str->count, 2);
    EXPECT_EQ(QPObjectBase::FindSlotByName(s, "ob_v")->flags, 3u);
    // Overwriting with a number gives up the slot's reference, taking the count from 2 to 1.
    QPObjectBase::SetNamedReal(s, "ob_v", 1, 0);
    EXPECT_EQ(text.str->count, 1);
    RValue_Release(text);
    QPObjectBase::SetNamedString(s, "ob_v", "a", 0);
    // The text passed in belongs to the string being replaced, so it has to be copied before the
    // old value is released.
    QPObjectBase::SetNamedString(s, "ob_v", RValue_TextOrNull(*QPObjectBase::FindSlotByName(s, "ob_v")), 0);
    EXPECT_STREQ(RValue_TextOrEmpty(*QPObjectBase::FindSlotByName(s, "ob_v")), "a");
    // Freed here rather than at teardown, so that the live string count can be compared with the
    // starting one inside the test.
    QPObjectBase::FreeNow(s, false);
    Forget(s);
    EXPECT_EQ(ScriptString_LiveRecords(), live);
}

// The refusal is silent and covers both cases: an existing property keeps its value of 1 and a new
// one is not created.
TEST_F(ObjectBaseTest, NamedSettersIgnoreAnObjectThatIsNotExtensible) {
    QPObjectBase* s = NewStruct();
    QPObjectBase::SetNamedReal(s, "ob_fixed", 1, 0);
    s->objectFlags &= ~OBJECT_FLAG_EXTENSIBLE;
    QPObjectBase::SetNamedReal(s, "ob_fixed", 2, 0);
    QPObjectBase::SetNamedString(s, "ob_new", "x", 0);
    EXPECT_EQ(QPObjectBase::FindSlotByName(s, "ob_fixed")->real, 1.0);
    EXPECT_EQ(QPObjectBase::FindSlotByName(s, "ob_new"), nullptr);
}

TEST_F(ObjectBaseTest, DenseSlotsAreIndexedById) {
    QPObjectBase* d = QPObjectBase::Allocate(4, VALUE_UNSET, OBJECT_KIND_STRUCT, true);
    m_objects.push_back(d);
    ASSERT_NE(d->denseSlots, nullptr);
    EXPECT_EQ(d->slotCount, 4);
    EXPECT_EQ(d->denseCapacity, 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(d->denseSlots[i].kind, VALUE_UNSET);
    // With 4 slots, ids 0 to 3 index the array directly.
    EXPECT_EQ(QPObjectBase::SlotById(d, 2), &d->denseSlots[2]);
    // An id past the dense slots lands in the map instead of outside the array.
    RValue* far = QPObjectBase::SlotById(d, 100000);
    EXPECT_EQ(far, QPObjectBase::FindSlotById(d, 100000));
    RValue* negative = QPObjectBase::SlotById(d, -1);
    EXPECT_EQ(negative, QPObjectBase::FindSlotById(d, -1));

    QPObjectBase* undefinedDefault = QPObjectBase::Allocate(2, VALUE_UNDEFINED, OBJECT_KIND_STRUCT, true);
    m_objects.push_back(undefinedDefault);
    EXPECT_EQ(undefinedDefault->denseSlots[1].kind, VALUE_REAL);  // zero-filled: left as real 0
}

TEST_F(ObjectBaseTest, AccessorsAreEvaluatedOnReadAndCalledOnSet) {
    QPObjectBase* s = NewStruct();
    QPObjectBase* accessor = Accessor_New(nullptr, &TestGetter, &TestSetter);
    m_objects.push_back(accessor);
    EXPECT_EQ(accessor->objectKind, OBJECT_KIND_ACCESSOR);
    EXPECT_STREQ(accessor->classText, "Property");
    QPObjectBase::SetNamedObject(s, "ob_acc", accessor, 0);
    g_getterSelf = nullptr;
    // ReadSlot on a slot holding an accessor runs the getter and returns its answer instead of the
    // accessor object. With no index given, the getter receives the smallest 32-bit integer.
    RValue* got = s->ReadSlot(Id("ob_acc"));
    EXPECT_STREQ(RValue_TextOrEmpty(*got), "got -2147483648");  // no index
    EXPECT_EQ(g_getterSelf, s);
    RValue_Release(*got);

    RValue three;
    RValue_FromReal(three, 3);
    g_setterCalls = 0;
    Accessor_Set(accessor, s, three, 1);
    EXPECT_EQ(g_setterCalls, 1);
    EXPECT_EQ(g_setterValue, 3.0);

    // An owner takes the place of self.
    QPObjectBase* owner = NewStruct();
    // With an owner set, the getter sees the owner even though s is passed to Accessor_Get below.
    QPObjectBase* owned = Accessor_New(owner, &TestGetter, nullptr);
    m_objects.push_back(owned);
    RValue result;
    RValue_InitUndefined(result);
    Accessor_Get(owned, s, 4, result);
    EXPECT_EQ(g_getterSelf, owner);
    EXPECT_STREQ(RValue_TextOrEmpty(result), "got 4");
    RValue_Release(result);

    // Starts collecting only after the successful calls, so the three texts belong to the three
    // failures: no setter, no owner together with a null self, and no getter.
    RaisedErrors errors;
    Accessor_Set(owned, s, three, 0);
    Accessor_Get(accessor, nullptr, 0, result);
    QPObjectBase* noGetter = Accessor_New(nullptr, nullptr, nullptr);
    m_objects.push_back(noGetter);
    Accessor_Get(noGetter, s, 0, result);
    ASSERT_EQ(errors.texts().size(), 3u);
    EXPECT_EQ(errors.texts()[0], "Unable to set property");
    EXPECT_EQ(errors.texts()[1], "Dynamically bound property called with NULL self");
    EXPECT_EQ(errors.texts()[2], "Unable to get property");
}

TEST_F(ObjectBaseTest, NativeClassesShareOnePrototypeOfAccessors) {
    static QPObjectBase* holder = nullptr;
    // The static initialiser runs once per process, so a repeated run would otherwise begin with
    // the prototype freed by the previous one.
    holder = nullptr;
    const QPObjectBase::NativeProperty properties[] = {{"ob_native_a", &TestGetter, &TestSetter},
                                                       {"ob_native_b", &TestGetter, nullptr}};
    QPObjectBase* first = NewStruct();
    QPObjectBase* second = NewStruct();
    // An empty holder makes the first call build the prototype and store it; the second call finds
    // it filled and only links its object to it.
    QPObjectBase::InitNativeClass(first, &holder, "Thing", "ThingPrototype", properties, 2);
    ASSERT_NE(holder, nullptr);
    QPObjectBase* proto = holder;
    QPObjectBase::InitNativeClass(second, &holder, "Thing", "ThingPrototype", properties, 2);
    EXPECT_EQ(holder, proto);
    EXPECT_EQ(first->prototype, proto);
    EXPECT_EQ(second->prototype, proto);
    EXPECT_STREQ(first->classText, "Thing");
    EXPECT_STREQ(proto->classText, "ThingPrototype");
    // FindSlotByName returns the stored accessor without running it, unlike ReadSlot.
    EXPECT_TRUE(Object_IsAccessor(*QPObjectBase::FindSlotByName(proto, "ob_native_b")));

    g_getterSelf = nullptr;
    RValue* got = second->ReadSlot(Id("ob_native_a"));
    EXPECT_EQ(g_getterSelf, second);  // the object through which the property was reached
    EXPECT_STREQ(RValue_TextOrEmpty(*got), "got -2147483648");
    RValue_Release(*got);

    // The prototype and its accessors are the collector's to free; free them here by hand.
    for (const char* name : {"ob_native_a", "ob_native_b"})
        m_objects.push_back(QPObjectBase::FindSlotByName(proto, name)->object);
    // Listed last and so freed first, ahead of the accessors its map refers to. Their pointers
    // were fetched above while that map still existed.
    m_objects.push_back(proto);
}

TEST_F(ObjectBaseTest, FreedStructsAreReusedWithTheirEmptiedSmallMap) {
    QPObjectBase* s = NewStruct();
    QPObjectBase::SetNamedString(s, "ob_pool_a", "x", 0);
    QPObjectBase::SetNamedReal(s, "ob_pool_b", 1, 0);
    PropertyMap* map = s->propertyMap;
    s->classText = "Thing";
    // The class text and the link to itself are leftovers that reuse has to clear.
    s->prototype = s;
    int64_t cells = CellPool_HandedOut();
    QPObjectBase::FreeNow(s, true);
    Forget(s);
    EXPECT_EQ(CellPool_HandedOut(), cells);  // both properties were in the map's own cells
    EXPECT_EQ(ObjectPool_Count(OBJECT_KIND_STRUCT), 1);

    QPObjectBase* again = NewStruct();
    // Teardown left the pool empty, so the struct just freed is the one handed out.
    EXPECT_EQ(again, s);
    EXPECT_EQ(again->propertyMap, map);
    EXPECT_EQ(again->classText, nullptr);
    EXPECT_EQ(again->prototype, nullptr);
    EXPECT_EQ(ObjectPool_Count(OBJECT_KIND_STRUCT), 0);
    EXPECT_FALSE(QPObjectBase::HasProperty(again, "ob_pool_a"));
    EXPECT_EQ(QPObjectBase::FindSlotByName(again, "ob_pool_b"), nullptr);

    // A map that grew past the small size is not kept.
    for (int i = 0; i < 12; ++i)
        QPObjectBase::SetNamedInt(again, ("ob_pool_many_" + std::to_string(i)).c_str(), i, 0);
    QPObjectBase::FreeNow(again, true);
    Forget(again);
    // The struct rests in the pool rather than being deleted, so its fields can still be read.
    EXPECT_EQ(again->propertyMap, nullptr);

    // Kinds outside the pooled ones are deleted (ASan checks that nothing is left behind).
    QPObjectBase* method = QPObjectBase::Allocate(0, VALUE_UNSET, OBJECT_KIND_METHOD, false);
    QPObjectBase::FreeNow(method, false);
    EXPECT_EQ(ObjectPool_Count(OBJECT_KIND_METHOD), 0);
}

TEST_F(ObjectBaseTest, AFreedSlotBlockGoesEmptiedToTheNextObjectOfItsSize) {
    QPObjectBase* d = QPObjectBase::Allocate(3, VALUE_UNSET, OBJECT_KIND_STRUCT, true);
    RValue held;
    RValue_FromText(held, "kept block");
    RValue_InitCopy(d->denseSlots[1], held);
    RValue_FromReal(d->denseSlots[2], 5);
    EXPECT_EQ(held.str->count, 2);
    RValue* block = d->denseSlots;
    QPObjectBase::FreeNow(d, false);
    EXPECT_EQ(held.str->count, 1);
    EXPECT_EQ(d->denseSlots, nullptr);

    // A struct without dense slots taken from the pool does not get the block.
    QPObjectBase* plain = NewStruct();
    EXPECT_EQ(plain->denseSlots, nullptr);
    QPObjectBase* other = QPObjectBase::Allocate(2, VALUE_UNSET, OBJECT_KIND_STRUCT, true);
    m_objects.push_back(other);
    EXPECT_NE(other->denseSlots, block);

    // Slots 1 and 2 held a string and the number 5. An undefined default is not written into the
    // slots, so leftovers would show; real 0 in each slot proves the block was cleared.
    QPObjectBase* again = QPObjectBase::Allocate(3, VALUE_UNDEFINED, OBJECT_KIND_STRUCT, true);
    m_objects.push_back(again);
    ASSERT_EQ(again->denseSlots, block);
    EXPECT_EQ(again->slotCount, 3);
    EXPECT_EQ(again->denseCapacity, 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(again->denseSlots[i].kind, VALUE_REAL);  // zero-filled, as a fresh block
        EXPECT_EQ(again->denseSlots[i].real, 0.0);
    }
    RValue_Release(held);
}

TEST_F(ObjectBaseTest, DeferredFreeHandsStringsBackAndReleasesTheRest) {
    int64_t live = ScriptString_LiveRecords();
    QPObjectBase* s = NewStruct();
    QPObjectBase* other = NewStruct();
    // The first four properties live in the map's own cells, the last two in the cell pool's.
    QPObjectBase::SetNamedString(s, "ob_d_text", "later", 0);
    QPObjectBase::SetNamedReal(s, "ob_d_real", 1, 0);
    QPObjectBase::SetNamedObject(s, "ob_d_obj", other, 0);
    QPObjectBase::SetNamedReal(s, "ob_d_real2", 2, 0);
    QPObjectBase::SetNamedString(s, "ob_d_text2", "later too", 0);
    QPObjectBase::SetNamedReal(s, "ob_d_real3", 3, 0);
    DeferredReleaseList list;
    // Empties s but leaves the struct itself, which is why s stays in the fixture's list. The two
    // strings are queued as values; the object reference is not.
    s->FreeDeferred(true, &list);
    EXPECT_EQ(list.valueCount, 2);
    EXPECT_EQ(ScriptString_LiveRecords(), live + 2);  // the strings wait for the main thread
    EXPECT_NE(list.cellsFirst, nullptr);               // the pool cell of the number
    DeferredReleaseList_Flush(&list);
    EXPECT_EQ(ScriptString_LiveRecords(), live);
    EXPECT_EQ(list.valueCount, 0);
    EXPECT_EQ(list.cellsFirst, nullptr);
    DeferredReleaseList_Free(&list);
}

TEST_F(ObjectBaseTest, WeakReferencesAreListedAndDropped) {
    QPObjectBase* target = NewStruct();
    QPObjectBase* weakA = NewStruct();
    QPObjectBase* weakB = NewStruct();
    QPObjectBase::AddWeakRef(target, weakA);
    QPObjectBase::AddWeakRef(target, weakB);
    ASSERT_EQ(target->weakRefCount, 2);
    EXPECT_EQ(target->weakRefs[1], weakB);
    // Drops only the list on the target; weakA and weakB live on until teardown.
    target->DropWeakRefs();
    EXPECT_EQ(target->weakRefCount, 0);
    EXPECT_EQ(target->weakRefs, nullptr);
}

TEST_F(ObjectBaseTest, DisposeMethodIsFoundOnlyWhenEnabledAndAnObject) {
    QPObjectBase* s = NewStruct();
    QPObjectBase* fn = NewStruct();
    QPObjectBase::SetNamedObject(s, "@@Dispose@@", fn, 0);
    // The property is already there, so null comes from the switch being off.
    EXPECT_EQ(s->FindDisposeMethod(), nullptr);
    ObjectBase_SetDisposeEnabled(true);
    RValue* found = s->FindDisposeMethod();
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->object, fn);
    // A dispose property that holds a number is treated as absent.
    QPObjectBase::SetNamedReal(s, "@@Dispose@@", 1, 0);
    EXPECT_EQ(s->FindDisposeMethod(), nullptr);
}

TEST_F(ObjectBaseTest, MarkingStampsOncePerCycleAndSetsTheSlotBit) {
    QPObjectBase* s = NewStruct();
    int32_t slot = s->slotIndex;  // given by the slot table
    ASSERT_GE(slot, 0);
    // Sized to reach the slot's bit: slot 70 needs 70 / 32 + 1 = 3 words, and its mark is bit 6 of
    // the last one.
    std::vector<uint32_t> bits(static_cast<size_t>(slot / 32 + 1), 0u);
    int32_t bitCount = static_cast<int32_t>(bits.size() * 32);
    EXPECT_TRUE(s->Mark(bits.data(), bitCount));
    EXPECT_EQ(bits[static_cast<size_t>(slot / 32)], 1u << (slot % 32));
    EXPECT_EQ(s->markStamp, static_cast<uint32_t>(GC_CycleNumber()));
    // The stamp already equals the current cycle, so Mark answers false and a caller need not
    // visit the object again.
    EXPECT_FALSE(s->Mark(bits.data(), bitCount));
}

}  // namespace

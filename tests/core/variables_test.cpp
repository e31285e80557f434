/*
 * Exercises script variables from name lookup to storage: on structs, instances and the global
 * object, and through numeric targets that stand for one or many instances. The fixture registers
 * two built-in variables of its own and installs a fake source of rooms and object lists, which a
 * test fills before it reads or writes through a target. Objects come from the fixture's New
 * helpers or are added to its list by hand, since TearDown frees just what is recorded there.
 * Tests then compare the call's result, the slot itself and the error texts caught while a
 * RaisedErrors object is alive.
 */
#include "core/runtime/object_model.h"
#include "core/runtime/variables.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/runtime/builtin_registry.h"
#include "core/runtime/gc.h"
#include "core/runtime/instance.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_ref.h"
#include "core/runtime/script_string.h"
#include "core/runtime/variable_names.h"
#include "core/runtime/variable_state.h"
#include "net/rollback_services.h"
#include "objects/instance_id_map.h"
#include "core/runtime/instance_targets.h"
#include "value_test_support.h"

namespace {

// A room, object lists and pending lists that the tests fill by hand.
class FakeTargets : public InstanceTargetSource {
public:
    // No room answers false, while a room without instances answers true and visits nothing;
    // ReadFailureReports relies on that difference.
    bool ForEachRoomInstance(InstanceTargetVisitor visit, void* user) override {
        if (!hasRoom) return false;
        Walk(room, visit, user);
        return true;
    }
    // False means that the index has no entry at all; an entry with an empty list still answers
    // true.
    bool ForEachObjectInstance(int32_t objectIndex, InstanceTargetVisitor visit, void* user) override {
        auto found = objects.find(objectIndex);
        if (found == objects.end()) return false;
        Walk(found->second, visit, user);
        return true;
    }
    void ForEachPendingObjectChange(InstanceTargetVisitor visit, void* user) override {
        Walk(changed, visit, user);
    }
    void ForEachPendingActivation(InstanceTargetVisitor visit, void* user) override {
        Walk(activating, visit, user);
    }
    // The text belongs to the names map, so it holds only until that entry changes. An index
    // without a name gives null.
    const char* ObjectName(int32_t objectIndex) override {
        auto found = names.find(objectIndex);
        return found != names.end() ? found->second.c_str() : nullptr;
    }
    // Climbs from the object itself, so an object descends from itself. With parents[3] = 2,
    // asking for 3 under 2 misses at 3, moves to 2 and matches. The limit of 100 steps ends the
    // climb if the parents form a ring.
    bool ObjectDescendsFrom(int32_t objectIndex, int32_t ancestorIndex) override {
        for (int32_t at = objectIndex, steps = 0; steps < 100; ++steps) {
            if (at == ancestorIndex) return true;
            auto parent = parents.find(at);
            if (parent == parents.end()) return false;
            at = parent->second;
        }
        return false;
    }

    bool hasRoom = false;
    std::vector<CInstance*> room, changed, activating;
    std::map<int32_t, std::vector<CInstance*>> objects;
    std::map<int32_t, std::string> names;
    std::map<int32_t, int32_t> parents;

private:
    // A visitor that answers false ends the walk early; the callers above do not pass that on and
    // still answer true.
    static void Walk(const std::vector<CInstance*>& list, InstanceTargetVisitor visit, void* user) {
        for (CInstance* instance : list)
            if (!visit(instance, user)) return;
    }
};

// The accessors of tv_x work on the instance's own field, so a test can look at x to see that the
// accessor ran.
bool GetX(CInstance* self, int32_t, RValue* out) {
    RValue_FromReal(*out, self->x);
    return true;
}
bool SetX(CInstance* self, int32_t, RValue* value) {
    // Narrowed to float, so tests compare with numbers a float holds exactly, such as 42.
    self->x = static_cast<float>(value->real);
    return true;
}
// tv_id is registered with this getter and no setter, which makes it the read-only variable of the
// tests.
bool GetId(CInstance* self, int32_t, RValue* out) {
    RValue_FromReal(*out, self->id);
    return true;
}

RValue Real(double v) {
    RValue r;
    RValue_FromReal(r, v);
    return r;
}

class VariablesTest : public testing::Test {
protected:
    void SetUp() override {
        InstanceTargets_Set(&m_targets);
        // The name map of the start-up registration, with only the test's own variables.
        BuiltinVars_Init();
        // Indices are looked up only after this, so m_x and m_builtinId refer to the two
        // registrations below.
        BuiltinVar_FreeAll();
        BuiltinVar_Register("tv_x", GetX, SetX, 0);
        BuiltinVar_Register("tv_id", GetId, nullptr, 0);
        BuiltinVar_TakeInstanceMark();
        m_x = BuiltinVar_FindByName("tv_x");
        m_builtinId = BuiltinVar_FindByName("tv_id");
        // These names are not built in, so they get slot ids from VARIABLE_SLOT_ID_BASE up, while
        // tv_x and tv_id answer registry indices.
        m_a = Variable_SlotIdForName("tv_a");
        m_b = Variable_SlotIdForName("tv_b");
    }
    void TearDown() override {
        // Reads the id from each instance, so it has to run before the objects are freed, and a
        // test must leave the id as NewInstance set it.
        for (CInstance* instance : m_instances) InstanceIdMap().Delete(instance->id);
        Global_SetObject(nullptr);
        // Arrays belong to the collector, which does not run here: free the ones the objects hold
        // after the objects have let go of them.
        std::set<QPObjectBase*> arrays;
        // Collecting into a set means that an array held by two slots is freed once.
        auto note = [&arrays](const RValue& v) {
            if (RValue_Kind(v) == VALUE_ARRAY && v.array != nullptr) arrays.insert(v.array);
        };
        // The property maps and dense slots are searched while their owners still exist; after the
        // frees below there would be nothing left to follow.
        for (QPObjectBase* object : m_objects) {
            if (object->propertyMap != nullptr)
                for (const PropertyMap::Entry& entry : *object->propertyMap) note(*entry.value);
            // An object without dense slots has a null pointer here, hence the test in the loop
            // condition.
            for (int32_t i = 0; object->denseSlots != nullptr && i < object->slotCount; ++i)
                note(object->denseSlots[i]);
        }
        // Newest first, so a struct goes before the prototype that the tests make ahead of it.
        for (auto it = m_objects.rbegin(); it != m_objects.rend(); ++it) QPObjectBase::FreeNow(*it, false);
        for (QPObjectBase* array : arrays) QPObjectBase::FreeNow(array, false);
        QPObjectBase::FreeNow(Instance_Prototype(), false);
        Instance_ResetPrototype();
        ObjectModel_Reset();
        ObjectPool_FreeAll();
        BuiltinVar_FreeAll();
        // m_targets is a member of the fixture and dies with it, so the runtime must not keep the
        // pointer into the next test.
        InstanceTargets_Set(nullptr);
    }
    // Enters the instance in three places: the id map, so that targets can find it, m_instances,
    // so that TearDown takes it out of that map, and m_objects, so that it is freed. The id must
    // be unique within a test. The extra flags are in place before the instance can be found, so a
    // destroyed or deactivated one never appears alive.
    CInstance* NewInstance(int32_t id, int32_t objectIndex, uint32_t extraFlags = 0) {
        auto* instance = new CInstance(0, 0, id, objectIndex, false);
        instance->flags |= extraFlags;
        InstanceIdMap().Insert(id, instance);
        m_instances.push_back(instance);
        m_objects.push_back(instance);
        return instance;
    }
    // Allocated with no dense slots, so its variables go to the property map.
    QPObjectBase* NewStruct() {
        QPObjectBase* s = QPObjectBase::Allocate(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
        m_objects.push_back(s);
        return s;
    }
    // The object is installed as the global one until TearDown clears it, so a test that only
    // wants an object with dense slots changes the globals too.
    QPObjectBase* NewGlobal(int32_t slots) {
        QPObjectBase* global = QPObjectBase::Allocate(slots, VALUE_UNSET, OBJECT_KIND_STRUCT, true);
        m_objects.push_back(global);
        Global_SetObject(global);
        return global;
    }
    // Takes the full read, so an inherited or built-in value counts as well; tests that ask
    // whether a slot is the object's own use FindSlotById instead. The check is not fatal because
    // a function returning double cannot use ASSERT, and after a failed read the number returned
    // means nothing.
    double ReadReal(QPObjectBase* object, int32_t id) {
        RValue out;
        EXPECT_TRUE(Variable_GetFromObject(object, id, ARRAY_INDEX_NONE, &out, false, false));
        double value = out.real;
        RValue_Release(out);
        return value;
    }

    FakeTargets m_targets;
    std::vector<CInstance*> m_instances;
    std::vector<QPObjectBase*> m_objects;
    // Set in SetUp for each test, after the registrations.
    int32_t m_x = -1, m_builtinId = -1, m_a = -1, m_b = -1;
};

// ---------------------------------------------------------------- names

TEST_F(VariablesTest, NamesBecomeIdsOnce) {
    int32_t id = Variable_SlotIdForName("tv_new_name");
    EXPECT_GE(id, VARIABLE_SLOT_ID_BASE);
    EXPECT_EQ(Variable_SlotIdForName("tv_new_name"), id);
    EXPECT_EQ(Variable_FindSlotId("tv_new_name"), id);
    // The form with two arguments accepts null as the first and finds the same id.
    EXPECT_EQ(Variable_FindSlotId(nullptr, "tv_new_name"), id);
    EXPECT_STREQ(Variable_GetName(0, id), "tv_new_name");
    // A built-in name answers its registry index.
    EXPECT_EQ(Variable_SlotIdForName("tv_x"), m_x);

    // Asked twice on purpose: a lookup that registered the name would answer an id the second
    // time.
    EXPECT_EQ(Variable_FindSlotId("tv_never_seen"), -1);
    EXPECT_EQ(Variable_FindSlotId("tv_never_seen"), -1);

    // An id without a name still gives printable text, and the range the id lies in decides which
    // of the two texts.
    EXPECT_STREQ(Variable_GetName(0, 99999), "<unknown built-in variable>");
    EXPECT_STREQ(Variable_GetName(0, m_builtinId), "tv_id");
    EXPECT_STREQ(Variable_GetName(0, VARIABLE_SLOT_ID_BASE + 9000000), "<unknown variable>");

    // The built-in name is found under kind 9 as well, while the ordinary name is found under 0,
    // 1, 2 and 4 but not under 3.
    EXPECT_EQ(Variable_FindIdByName("tv_x", 9), m_x);
    for (int32_t kind : {0, 1, 2, 4}) EXPECT_EQ(Variable_FindIdByName("tv_new_name", kind), id);
    EXPECT_EQ(Variable_FindIdByName("tv_new_name", 3), -1);
}

TEST_F(VariablesTest, LoadNamesPreferTheListedGlobals) {
    // The counter gives each run in one process its own names, so a repeated run does not meet
    // names that an earlier one appended.
    static int run = 0;
    std::string listedName = "tv_listed" + std::to_string(run), loadName = "tv_on_load" + std::to_string(run);
    ++run;
    int32_t listed = Variable_AppendListedName(listedName.c_str());
    // The append answers the position of the new last entry: position 4 goes with a count of 5.
    EXPECT_EQ(Variable_ListedCount(), listed + 1);
    // A listed name loads as its position in the list, not as a slot id.
    EXPECT_EQ(Variable_SlotIdForNameOnLoad(listedName.c_str(), 0), listed);
    EXPECT_EQ(Variable_ListedName(listed), listedName);
    // A name outside the list gets an ordinary slot id, and the lookup by name must agree with it
    // afterwards.
    int32_t fresh = Variable_SlotIdForNameOnLoad(loadName.c_str(), 0);
    EXPECT_GE(fresh, VARIABLE_SLOT_ID_BASE);
    EXPECT_EQ(Variable_SlotIdForName(loadName.c_str()), fresh);
}

TEST_F(VariablesTest, OldFormatGlobalsHaveTheirOwnList) {
    int32_t id = Variable_GlobalIdForName("tv_old_global");
    EXPECT_GE(id, VARIABLE_SLOT_ID_BASE);
    EXPECT_EQ(Variable_GlobalIdForName("tv_old_global"), id);
    // Built-in names answer their registry index here too, so the old list does not hide them.
    EXPECT_EQ(Variable_GlobalIdForName("tv_x"), m_x);
    // The switch is shared state and outlives the test, so it is turned back off. The check
    // between is not fatal, so the second call runs even when the text is wrong.
    Variable_SetOldFormat(true);
    EXPECT_STREQ(Variable_GetName(0, id), "tv_old_global");
    Variable_SetOldFormat(false);
}

// ---------------------------------------------------------------- objects

TEST_F(VariablesTest, StructsKeepVariablesInTheirPropertyMap) {
    QPObjectBase* s = NewStruct();
    RValue value = Real(4);
    EXPECT_TRUE(Variable_SetOnObject(s, m_a, ARRAY_INDEX_NONE, &value));
    EXPECT_EQ(ReadReal(s, m_a), 4);
    EXPECT_NE(QPObjectBase::FindSlotById(s, m_a), nullptr);

    // Starts as 9 so that a failed read which left the result alone would show.
    RValue out = Real(9);
    EXPECT_FALSE(Variable_GetFromObject(s, m_b, ARRAY_INDEX_NONE, &out, false, false));
    EXPECT_EQ(RValue_Kind(out), VALUE_UNSET);

    // On a struct a built-in id is an ordinary property.
    RValue five = Real(5);
    // The id has no setter, yet the write succeeds, because accessors are for instances.
    EXPECT_TRUE(Variable_SetOnObject(s, m_builtinId, ARRAY_INDEX_NONE, &five));
    EXPECT_EQ(ReadReal(s, m_builtinId), 5);
}

TEST_F(VariablesTest, ReadingWithCreateLeavesANewEmptyArray) {
    QPObjectBase* s = NewStruct();
    RValue out;
    // The fifth argument asks for creation. The variable did not exist, so the read itself makes
    // the own slot and puts an array of length 0 in it.
    Variable_GetFromObject(s, m_b, ARRAY_INDEX_NONE, &out, true, false);
    RValue* slot = QPObjectBase::FindSlotById(s, m_b);
    ASSERT_NE(slot, nullptr);
    ASSERT_EQ(RValue_Kind(*slot), VALUE_ARRAY);
    EXPECT_EQ(slot->array->Length(), 0);
    // The result may share the array with the slot, so it is released before the object goes.
    RValue_Release(out);
}

TEST_F(VariablesTest, ReadsFallThroughThePrototypeChainAndWritesStayOwn) {
    QPObjectBase* proto = NewStruct();
    QPObjectBase* s = NewStruct();
    s->prototype = proto;
    RValue value = Real(8);
    Variable_SetOnObject(proto, m_a, ARRAY_INDEX_NONE, &value);
    EXPECT_EQ(ReadReal(s, m_a), 8);
    // The read must answer the inherited 8 without leaving a copy on the struct, or later changes
    // to the prototype would be hidden.
    EXPECT_EQ(QPObjectBase::FindSlotById(s, m_a), nullptr);
    RValue other = Real(1);
    // The write makes an own slot that hides the prototype's: the struct now reads 1 and the
    // prototype still 8.
    Variable_SetOnObject(s, m_a, ARRAY_INDEX_NONE, &other);
    EXPECT_EQ(ReadReal(s, m_a), 1);
    EXPECT_EQ(ReadReal(proto, m_a), 8);
}

// Leaves a trace instead of storing under the variable's own name: the number goes to tv_seen on
// whatever object was passed as self. That tells a test both that the setter ran and for which
// object. SlotById makes the slot when it is missing, so its result is used without a null test.
RValue& AccessorSetter(QPObjectBase* self, QPObjectBase*, RValue& result, int, RValue** args) {
    RValue_FromReal(*QPObjectBase::SlotById(self, Variable_SlotIdForName("tv_seen")), args[0]->real);
    return result;
}
// Answers 0 whatever the object holds.
RValue& AccessorGetter(QPObjectBase*, QPObjectBase*, RValue& result, int, RValue**) {
    RValue_FromReal(result, 0);
    return result;
}

TEST_F(VariablesTest, WritesGoThroughAnAccessorOnThePrototype) {
    QPObjectBase* proto = NewStruct();
    QPObjectBase* s = NewStruct();
    s->prototype = proto;
    QPObjectBase* accessor = Accessor_New(nullptr, AccessorGetter, AccessorSetter);
    // Made directly and not by a New helper, so it has to be recorded by hand to be freed.
    m_objects.push_back(accessor);
    // Stored under the name that m_a stands for, so a write to m_a on the struct meets the
    // accessor on the way up.
    QPObjectBase::SetNamedObject(proto, "tv_a", accessor, 0);
    RValue value = Real(6);
    EXPECT_TRUE(Variable_SetOnObject(s, m_a, ARRAY_INDEX_NONE, &value));
    // The setter took the value, so no own tv_a appears. The 6 turns up on s and not on proto, so
    // self was the object written to.
    EXPECT_EQ(QPObjectBase::FindSlotById(s, m_a), nullptr);
    EXPECT_EQ(ReadReal(s, Variable_SlotIdForName("tv_seen")), 6);
}

TEST_F(VariablesTest, InstancesUseDenseSlotsAndBuiltinAccessors) {
    CInstance* in = NewInstance(100001, 0);
    // Dense slots as the loader gives them: indexed by variable id.
    const int32_t denseId = 3;  // above the built-in mark
    // Slots 0 to 3, so id 3 is the last one that fits.
    in->denseSlots = static_cast<RValue*>(QP_ALLOC(sizeof(RValue) * 4, true));
    in->slotCount = in->denseCapacity = 4;
    for (int i = 0; i < 4; ++i) RValue_InitUnset(in->denseSlots[i]);
    RValue value = Real(11);
    EXPECT_TRUE(Variable_SetOnObject(in, denseId, ARRAY_INDEX_NONE, &value));
    // The id is the index: variable 3 sits in denseSlots[3], and not even an empty property map is
    // made for it.
    EXPECT_EQ(in->denseSlots[denseId].real, 11);
    EXPECT_EQ(in->propertyMap, nullptr);
    EXPECT_EQ(ReadReal(in, denseId), 11);

    RValue x = Real(42);
    EXPECT_TRUE(Variable_SetOnObject(in, m_x, ARRAY_INDEX_NONE, &x));
    // The built-in write went through SetX into the field, and the read below returns through
    // GetX.
    EXPECT_EQ(in->x, 42.0f);
    EXPECT_EQ(ReadReal(in, m_x), 42);

    // Made only now, so the list holds nothing from the writes above and the count of one belongs
    // to the refused write.
    RaisedErrors errors;
    in->id = 100001;
    RValue other = Real(7);
    // No setter is registered for tv_id, so the write reports, answers false and leaves the id
    // alone.
    EXPECT_FALSE(Variable_SetOnObject(in, m_builtinId, ARRAY_INDEX_NONE, &other));
    ASSERT_EQ(errors.texts().size(), 1u);
    EXPECT_EQ(errors.texts()[0], "unable to set built in variable tv_id\n");
    EXPECT_EQ(in->id, 100001);
    EXPECT_EQ(ReadReal(in, m_builtinId), 100001);
}

// The game's reads and stores of a whole number or flag take the own slot directly; everything else
// (inherited, built-in, arrays, accessors, counted values, a rollback session's checks) is left to the
// full read and write, and nothing is stored or made on the way.
TEST_F(VariablesTest, PlainReadsAndStoresTakeOnlyOwnNumberSlots) {
    QPObjectBase* proto = NewStruct();
    QPObjectBase* s = NewStruct();
    s->prototype = proto;
    RValue eight = Real(8), flag, text;
    RValue_FromBool(flag, 1);
    RValue_FromText(text, "words");
    Variable_SetOnObject(proto, m_a, ARRAY_INDEX_NONE, &eight);
    // Inherited: neither taken nor made own.
    EXPECT_EQ(Variable_PlainOwnSlot(s, m_a), nullptr);
    EXPECT_FALSE(Variable_StorePlainOwn(s, m_a, flag));
    EXPECT_EQ(QPObjectBase::FindSlotById(s, m_a), nullptr);
    // Own number: read as it stands, a flag stored over it reads back as the full write leaves it.
    Variable_SetOnObject(s, m_a, ARRAY_INDEX_NONE, &eight);
    // Fatal, since the next line follows the pointer.
    ASSERT_NE(Variable_PlainOwnSlot(s, m_a), nullptr);
    EXPECT_EQ(Variable_PlainOwnSlot(s, m_a)->real, 8);
    EXPECT_TRUE(Variable_StorePlainOwn(s, m_a, flag));
    RValue out;
    ASSERT_TRUE(Variable_GetFromObject(s, m_a, ARRAY_INDEX_NONE, &out, false, false));
    // The slot held a real before, so the stored flag must change the kind as well as the number.
    EXPECT_EQ(RValue_Kind(out), VALUE_BOOL);
    EXPECT_EQ(out.real, 1);
    // A string is read as it stands but never stored over, nor stored.
    EXPECT_FALSE(Variable_StorePlainOwn(s, m_a, text));
    Variable_SetOnObject(s, m_a, ARRAY_INDEX_NONE, &text);
    ASSERT_NE(Variable_PlainOwnSlot(s, m_a), nullptr);
    EXPECT_FALSE(Variable_StorePlainOwn(s, m_a, eight));
    EXPECT_EQ(RValue_Kind(*QPObjectBase::FindSlotById(s, m_a)), VALUE_STRING);
    // Arrays and accessors.
    Variable_GetFromObject(s, m_b, ARRAY_INDEX_NONE, &out, true, false);
    RValue_Release(out);
    EXPECT_EQ(Variable_PlainOwnSlot(s, m_b), nullptr);
    EXPECT_FALSE(Variable_StorePlainOwn(s, m_b, eight));
    QPObjectBase* accessor = Accessor_New(nullptr, AccessorGetter, AccessorSetter);
    m_objects.push_back(accessor);
    QPObjectBase::SetNamedObject(proto, "tv_c", accessor, 0);
    // Asked on the object that holds the accessor itself, so it is the kind of value that is
    // refused here and not inheritance.
    EXPECT_EQ(Variable_PlainOwnSlot(proto, Variable_SlotIdForName("tv_c")), nullptr);
    EXPECT_FALSE(Variable_StorePlainOwn(proto, Variable_SlotIdForName("tv_c"), eight));
    // An instance's built-ins; a rollback session leaves an instance's stores to the full write.
    CInstance* in = NewInstance(100090, 0);
    Variable_SetOnObject(in, m_a, ARRAY_INDEX_NONE, &eight);
    EXPECT_EQ(Variable_PlainOwnSlot(in, m_x), nullptr);
    EXPECT_FALSE(Variable_StorePlainOwn(in, m_x, eight));
    // The session is active but writes are not forbidden, and still the quick store declines. The
    // state is shared by the whole program, so it must be switched off again before the test ends.
    Rollback_SetSessionState(true, false, nullptr);
    EXPECT_FALSE(Variable_StorePlainOwn(in, m_a, flag));
    Rollback_SetSessionState(false, false, nullptr);
    // The same store succeeds once the session is off, so the session alone was the reason.
    EXPECT_TRUE(Variable_StorePlainOwn(in, m_a, flag));
    EXPECT_EQ(RValue_Kind(*Variable_PlainOwnSlot(in, m_a)), VALUE_BOOL);
    RValue_Release(text);
}

// The first store of a number, flag or reference makes the own slot the full write makes (also over an
// inherited plain value); where that write does more or other (an accessor on the prototype takes it,
// a dense object, a counted value, a reference over a slot, a rollback session's checks) nothing is
// stored or made.
TEST_F(VariablesTest, FirstPlainStoresMakeTheSlotTheFullWriteMakes) {
    QPObjectBase* proto = NewStruct();
    RValue eight = Real(8), flag, ref, text;
    RValue_FromBool(flag, 1);
    // No instance has this id; a reference is stored as a number and needs none to exist.
    RValue_FromRef(ref, 100123);
    RValue_FromText(text, "words");
    // Only m_b is set on the prototype, so the loops cover a variable found nowhere, m_a, and an
    // inherited one, m_b. With three values that makes six pairs of objects.
    Variable_SetOnObject(proto, m_b, ARRAY_INDEX_NONE, &eight);
    for (const RValue* value : {&eight, &flag, &ref}) {
        for (int32_t id : {m_a, m_b}) {
            QPObjectBase* quick = NewStruct();
            QPObjectBase* full = NewStruct();
            quick->prototype = full->prototype = proto;
            // Starts with no known position, as at a first lookup.
            int32_t hint = -1;
            ASSERT_TRUE(Variable_StorePlainOwnOrNew(quick, id, *value, &hint));
            // The full write takes a pointer it may write through, and the loop's value is const.
            RValue copy = *value;
            ASSERT_TRUE(Variable_SetOnObject(full, id, ARRAY_INDEX_NONE, &copy));
            const RValue* made = QPObjectBase::FindSlotById(quick, id);
            const RValue* expected = QPObjectBase::FindSlotById(full, id);
            ASSERT_NE(made, nullptr);
            ASSERT_NE(expected, nullptr);
            // Kind, flags and raw bits are compared one by one, so a slot that reads the same but
            // carries other flags still fails.
            EXPECT_EQ(made->kind, expected->kind);
            EXPECT_EQ(made->flags, expected->flags);
            EXPECT_EQ(made->bits, expected->bits);
        }
    }
    // None of the six stores may have reached the prototype's own value.
    EXPECT_EQ(QPObjectBase::FindSlotById(proto, m_b)->real, 8);
    // A reference over a slot, a counted value.
    QPObjectBase* s = NewStruct();
    Variable_SetOnObject(s, m_a, ARRAY_INDEX_NONE, &eight);
    // The number already in the slot has to survive the refusal.
    EXPECT_FALSE(Variable_StorePlainOwnOrNew(s, m_a, ref));
    EXPECT_EQ(RValue_Kind(*QPObjectBase::FindSlotById(s, m_a)), VALUE_REAL);
    EXPECT_FALSE(Variable_StorePlainOwnOrNew(s, m_b, text));
    EXPECT_EQ(QPObjectBase::FindSlotById(s, m_b), nullptr);
    // An accessor on the prototype; a dense object's variable past its slots.
    QPObjectBase* accessor = Accessor_New(nullptr, AccessorGetter, AccessorSetter);
    m_objects.push_back(accessor);
    QPObjectBase::SetNamedObject(proto, "tv_c", accessor, 0);
    const int32_t c = Variable_SlotIdForName("tv_c");
    s->prototype = proto;
    EXPECT_FALSE(Variable_StorePlainOwnOrNew(s, c, eight));
    EXPECT_EQ(QPObjectBase::FindSlotById(s, c), nullptr);
    // The object has the single slot 0, and m_a is a slot id from the base upward, so it lies past
    // the end. The quick store must not fall back to the property map.
    QPObjectBase* dense = NewGlobal(1);
    EXPECT_FALSE(Variable_StorePlainOwnOrNew(dense, m_a, eight));
    EXPECT_EQ(QPObjectBase::FindSlotById(dense, m_a), nullptr);
    // An instance's built-ins; a rollback session leaves an instance's first stores to the full write.
    CInstance* in = NewInstance(100091, 0);
    EXPECT_FALSE(Variable_StorePlainOwnOrNew(in, m_x, eight));
    Rollback_SetSessionState(true, false, nullptr);
    EXPECT_FALSE(Variable_StorePlainOwnOrNew(in, m_a, eight));
    // A refused store must not leave an empty slot behind either.
    EXPECT_EQ(QPObjectBase::FindSlotById(in, m_a), nullptr);
    Rollback_SetSessionState(false, false, nullptr);
    // With the session over the same instance takes a reference as its first store.
    EXPECT_TRUE(Variable_StorePlainOwnOrNew(in, m_a, ref));
    EXPECT_EQ(RValue_Kind(*Variable_PlainOwnSlot(in, m_a)), VALUE_REF);
    RValue_Release(text);
}

// A lookup with a kept map position answers what a search answers, whatever the position holds: a
// stale one from an object laid out otherwise, a map that grew since, an entry removed and the ones
// after it shifted back, numbers outside the map.
TEST_F(VariablesTest, HintedPlainLookupsAnswerAsTheSearchDoesWhateverTheHintHolds) {
    constexpr int kNames = 40;
    std::vector<int32_t> ids;
    for (int i = 0; i < kNames; ++i) ids.push_back(Variable_SlotIdForName(("tv_hint_" + std::to_string(i)).c_str()));
    QPObjectBase* forward = NewStruct();
    QPObjectBase* backward = NewStruct();
    // One hint for each name, not for each object, so an object is looked up with positions that
    // the other one left.
    std::vector<int32_t> hints(kNames, -1);
    // Each object's own answers, checked with the hints shared between the two objects.
    auto check = [&](const char* stage) {
        // The order forward, backward, forward makes each object follow the other at least once.
        for (QPObjectBase* object : {forward, backward, forward}) {
            for (int i = 0; i < kNames; ++i) {
                // Compares pointers, so the hinted lookup must give the very same cell, or null
                // where the search gives null.
                EXPECT_EQ(Variable_PlainOwnSlot(object, ids[i], &hints[i]), Variable_PlainOwnSlot(object, ids[i]))
                    << stage << " tv_hint_" << i;
            }
        }
    };
    for (int i = 0; i < kNames / 2; ++i) {
        RValue v = Real(i), w = Real(100 + i);
        Variable_SetOnObject(forward, ids[i], ARRAY_INDEX_NONE, &v);
        // Backward receives the same ids in reverse: with i = 0 forward gets name 0 and backward
        // name 19, so one name sits in differently built maps.
        Variable_SetOnObject(backward, ids[kNames / 2 - 1 - i], ARRAY_INDEX_NONE, &w);
    }
    check("half set");
    // The maps grow: every kept position may now point at another entry.
    for (int i = kNames / 2; i < kNames; ++i) {
        RValue v = Real(i), w = Real(100 + i);
        Variable_SetOnObject(forward, ids[i], ARRAY_INDEX_NONE, &v);
        // The upper half is reversed too: i = 20 gives index 39 and i = 39 gives index 20, so both
        // objects end with all 40 names.
        Variable_SetOnObject(backward, ids[kNames - 1 + kNames / 2 - i], ARRAY_INDEX_NONE, &w);
    }
    check("grown");
    // Removals shift the following entries back over the kept positions.
    for (int i = 0; i < kNames; i += 3) {
        PropertyMap* map = forward->propertyMap;
        PropertyMap::Entry* entry = map->Find(ids[i]);
        ASSERT_NE(entry, nullptr);
        // The cell is fetched before Remove, since the entry must not be used once the map has
        // shifted. The map gives up only the entry; the cell goes back to the object separately,
        // with its value cleared first.
        RValue* cell = entry->value;
        RValue_InitUndefined(*cell);
        map->Remove(ids[i]);
        ObjectBase_GiveBackCell(forward, cell);
    }
    check("removed");
    for (int32_t wild : {-7, 1 << 20, 0x7FFFFFFF}) {
        for (int i = 0; i < kNames; ++i) {
            // A fresh copy each time, because the lookup may replace the hint and the next name
            // would no longer start from the wild number.
            int32_t hint = wild;
            EXPECT_EQ(Variable_PlainOwnSlot(backward, ids[i], &hint), Variable_PlainOwnSlot(backward, ids[i])) << wild;
        }
    }
    // A hinted store lands in the object's own slot, and a missing variable is neither stored nor made.
    RValue flag;
    RValue_FromBool(flag, 1);
    // Name 1 was not removed, so both objects have it. Only backward's may change, and forward
    // still holds its 1.
    ASSERT_TRUE(Variable_StorePlainOwn(backward, ids[1], flag, &hints[1]));
    EXPECT_EQ(RValue_Kind(*QPObjectBase::FindSlotById(backward, ids[1])), VALUE_BOOL);
    EXPECT_EQ(QPObjectBase::FindSlotById(forward, ids[1])->real, 1);
    // Name 0 was removed from forward, so the store must decline even if the hint still points at
    // an entry.
    EXPECT_FALSE(Variable_StorePlainOwn(forward, ids[0], flag, &hints[0]));
    EXPECT_EQ(QPObjectBase::FindSlotById(forward, ids[0]), nullptr);
}

TEST_F(VariablesTest, RollbackSessionsGuardManagedInstances) {
    m_targets.names[1] = "obj_player";
    m_targets.names[2] = "obj_particle";
    // Only this instance carries the managed flag; the one below exists so that a reference to an
    // unmanaged instance can be tried.
    CInstance* managed = NewInstance(100070, 1, INSTANCE_FLAG_MANAGED);
    NewInstance(100071, 2);
    RValue value = Real(1);
    // Written before a session begins, so 1 is the value each refused write must leave.
    Variable_SetOnObject(managed, m_a, ARRAY_INDEX_NONE, &value);
    RValue two = Real(2), reference;
    RValue_FromRef(reference, 100071);
    // The first case is refused because writing is forbidden at the moment, and its text ends with
    // the reason given to the session. The second is allowed to write but refused for the value:
    // 100071 leads to object 2, whose name appears in the text.
    struct Case {
        bool forbidden;
        RValue* value;
        std::string text;
    } cases[] = {
        {true, &two, "Writing to variable 'tv_a' in managed object 'obj_player' which is read-only. not now"},
        {false, &reference,
         "Writing reference to unmanaged object 'obj_particle' to variable 'tv_a' in managed object "
         "'obj_player'."},
    };
    for (const Case& c : cases) {
        Rollback_SetSessionState(true, c.forbidden, "not now");
        // Made afresh in each pass, which empties the list of the case before.
        RaisedErrors errors;
        // Refused writes report and fail; nothing is written.
        EXPECT_FALSE(Variable_SetOnObject(managed, m_a, ARRAY_INDEX_NONE, c.value));
        ASSERT_EQ(errors.texts().size(), 1u);
        EXPECT_EQ(errors.texts()[0], c.text);
        EXPECT_EQ(ReadReal(managed, m_a), 1);
    }
    Rollback_SetSessionState(true, false, nullptr);
    // A plain number passes when a session is active and writing is not forbidden.
    EXPECT_TRUE(Variable_SetOnObject(managed, m_a, ARRAY_INDEX_NONE, &two));
    Rollback_SetSessionState(false, false, nullptr);
}

// ---------------------------------------------------------------- targets

TEST_F(VariablesTest, InstanceIdTargetsReadAndWrite) {
    CInstance* in = NewInstance(100010, 0, INSTANCE_FLAG_DEACTIVATED);
    RValue value = Real(3);
    // The number is the id of one instance, not an object index, so no object list is needed.
    EXPECT_TRUE(Variable_SetOnTargetId(100010, m_a, ARRAY_INDEX_NONE, &value));
    RValue out;
    // Lookup by id accepts deactivated instances.
    EXPECT_TRUE(Variable_GetFromTargetOrReport(100010, m_a, ARRAY_INDEX_NONE, &out));
    EXPECT_EQ(out.real, 3);
    RValue viaValue;
    // The same instance addressed by a reference value in place of a bare number.
    RValue_FromRef(viaValue, 100010);
    RValue four = Real(4);
    EXPECT_TRUE(Variable_SetOnTargetValue(viaValue, m_a, ARRAY_INDEX_NONE, &four));
    Variable_GetFromTargetValue(viaValue, m_a, ARRAY_INDEX_NONE, &out);
    EXPECT_EQ(out.real, 4);
    EXPECT_EQ(ReadReal(in, m_a), 4);

    // The direct form converts any value that is not an object into a target id.
    RValue text;
    RValue_FromText(text, "100010");
    RValue five = Real(5);
    EXPECT_TRUE(Variable_SetOnTargetValueDirect(text, m_b, ARRAY_INDEX_NONE, &five));
    EXPECT_EQ(ReadReal(in, m_b), 5);
    RValue_Release(text);
}

TEST_F(VariablesTest, AReadOfAMissingInstanceFailsWithADefinedResult) {
    NewInstance(100020, 0, INSTANCE_FLAG_DESTROYED);
    // A destroyed instance, an id that was never made and an object index without a list must all
    // fail alike.
    for (int32_t target : {100020, 100021, 5}) {
        RaisedErrors errors;
        // The 9 has to be gone afterwards: a caller that ignores the failure gets undefined, not
        // an old value.
        RValue out = Real(9);
        EXPECT_FALSE(Variable_GetFromAnyTargetOrReport(target, m_a, ARRAY_INDEX_NONE, &out, false, false))
            << target;
        EXPECT_EQ(RValue_Kind(out), VALUE_UNDEFINED) << target;
        EXPECT_TRUE(Variable_NoInstanceFlag());
        ASSERT_EQ(errors.texts().size(), 1u) << target;
        EXPECT_EQ(errors.texts()[0], "Unable to find any instance for object index '" +
                                         std::to_string(target) + "' name '<undefined>'");
    }
    RValue out = Real(9);
    // Target -4 counts as a successful read whose result is undefined.
    EXPECT_TRUE(Variable_GetFromAnyTargetOrReport(-4, m_a, ARRAY_INDEX_NONE, &out, false, false));
    EXPECT_EQ(RValue_Kind(out), VALUE_UNDEFINED);
}

TEST_F(VariablesTest, ReadFailureReports) {
    CInstance* in = NewInstance(100030, 0);
    RValue value;
    RValue_FromReal(value, 1);
    Variable_SetOnObject(in, m_a, 1, &value);  // an array of two elements
    // There is a room but its list stays empty, so target -3 finds nobody and is reported.
    m_targets.hasRoom = true;
    // Index 5 misses the two elements. Target -1 comes without an instance to stand for, and its
    // text shows ARRAY_INDEX_NONE as -2147483648. The last case reads the whole array; its empty
    // text means that success without a report is expected.
    struct Case {
        int32_t target;
        int32_t index;
        std::string text;
    } cases[] = {
        {100030, 5,
         "Variable Index [5] out of range [2] - 100030." + std::to_string(m_a) + "(" + std::to_string(m_a) +
             ",5)"},
        {-3, ARRAY_INDEX_NONE, "Unable to find any instance for object index '-3' name '<undefined>'"},
        {-1, ARRAY_INDEX_NONE, "Variable Get -1 (" + std::to_string(m_a) + ", -2147483648)"},
        {100030, ARRAY_INDEX_NONE, ""},
    };
    for (const Case& c : cases) {
        RaisedErrors errors;
        RValue out;
        bool done = Variable_GetFromAnyTargetOrReport(c.target, m_a, c.index, &out, false, false);
        EXPECT_EQ(done, c.text.empty()) << c.target;
        if (c.target == -3) {
            EXPECT_EQ(RValue_Kind(out), VALUE_UNDEFINED);
        }
        if (c.text.empty()) {
            EXPECT_TRUE(errors.texts().empty());
        } else {
            ASSERT_EQ(errors.texts().size(), 1u) << c.target;
            EXPECT_EQ(errors.texts()[0], c.text);
        }
        // In the last case the result holds the array, so it is let go before the next use.
        RValue_Release(out);
    }
    // Without a room, reading every instance fails quietly.
    m_targets.hasRoom = false;
    RaisedErrors errors;
    RValue out;
    EXPECT_FALSE(Variable_GetFromAnyTargetOrReport(-3, m_a, ARRAY_INDEX_NONE, &out, false, false));
    EXPECT_TRUE(errors.texts().empty());
}

TEST_F(VariablesTest, ObjectTargetsReachEveryAliveInstanceOfTheObjectAndItsDescendants) {
    m_targets.names[2] = "obj_enemy";
    m_targets.parents[3] = 2;
    CInstance* alive = NewInstance(100040, 2);
    CInstance* dead = NewInstance(100041, 2, INSTANCE_FLAG_DESTROYED);
    CInstance* child = NewInstance(100042, 3);
    CInstance* stranger = NewInstance(100043, 4);
    // The destroyed instance stands first, so the walk has to pass over it and go on.
    m_targets.objects[2] = {dead, alive};
    // The child is reachable only through this list. Object 3 climbs to 2 and is accepted; object
    // 4 has no parent entry, so the stranger is left out.
    m_targets.changed = {stranger, child};
    RValue value = Real(12);
    EXPECT_TRUE(Variable_SetOnTargetId(2, m_a, ARRAY_INDEX_NONE, &value));
    EXPECT_EQ(ReadReal(alive, m_a), 12);
    EXPECT_EQ(ReadReal(child, m_a), 12);
    EXPECT_EQ(QPObjectBase::FindSlotById(dead, m_a), nullptr);
    EXPECT_EQ(QPObjectBase::FindSlotById(stranger, m_a), nullptr);

    RValue out;
    // Both matching instances hold 12, so the result does not depend on which one answers.
    EXPECT_TRUE(Variable_GetFromTarget(2, m_a, ARRAY_INDEX_NONE, &out, false, false));
    EXPECT_EQ(out.real, 12);

    // Only the object's own list, then the changed list, in the direct form.
    RValue direct = Real(13);
    // The stranger is taken out before the direct form is tried.
    m_targets.changed = {child};
    EXPECT_TRUE(Variable_SetOnTargetIdDirect(2, m_b, ARRAY_INDEX_NONE, &direct));
    EXPECT_EQ(ReadReal(alive, m_b), 13);
    EXPECT_EQ(ReadReal(child, m_b), 13);

    // A write found no instance: the object's name, or "(null)" when there is no such object.
    for (auto [target, name] : {std::pair{2, "obj_enemy"}, std::pair{9, "(null)"}}) {
        m_targets.objects[2] = {dead};
        m_targets.changed.clear();
        RaisedErrors errors;
        EXPECT_FALSE(Variable_SetOnTargetId(target, m_a, ARRAY_INDEX_NONE, &value));
        ASSERT_EQ(errors.texts().size(), 1u);
        EXPECT_EQ(errors.texts()[0], "Unable to find any instance for object index '" +
                                         std::to_string(target) + "' name '" + name + "'");
    }
}

TEST_F(VariablesTest, WritesOnEveryInstanceOfTheRoom) {
    CInstance* a = NewInstance(100050, 0);
    // Waiting for removal counts as gone: the write passes over it without making a slot.
    CInstance* b = NewInstance(100051, 0, INSTANCE_FLAG_REMOVAL_PENDING);
    m_targets.hasRoom = true;
    m_targets.room = {a, b};
    RValue value = Real(2);
    EXPECT_TRUE(Variable_SetOnTargetId(-3, m_a, ARRAY_INDEX_NONE, &value));
    EXPECT_EQ(ReadReal(a, m_a), 2);
    EXPECT_EQ(QPObjectBase::FindSlotById(b, m_a), nullptr);

    // With only the skipped instance left the room counts as empty, and the text for -3 carries no
    // name part.
    m_targets.room = {b};
    RaisedErrors errors;
    EXPECT_FALSE(Variable_SetOnTargetId(-3, m_a, ARRAY_INDEX_NONE, &value));
    ASSERT_EQ(errors.texts().size(), 1u);
    EXPECT_EQ(errors.texts()[0], "Unable to find any instance for object index '-3'");

    // A missing instance id is reported; a destroyed one fails quietly.
    RaisedErrors more;
    EXPECT_FALSE(Variable_SetOnTargetId(100099, m_a, ARRAY_INDEX_NONE, &value));
    // This instance is still in the id map, so it is found and then refused without a word; one
    // text in total proves it.
    EXPECT_FALSE(Variable_SetOnTargetId(100051, m_a, ARRAY_INDEX_NONE, &value));
    ASSERT_EQ(more.texts().size(), 1u);
    EXPECT_EQ(more.texts()[0], "Unable to find any instance for object index '100099'");
}

// ---------------------------------------------------------------- globals

TEST_F(VariablesTest, GlobalsLiveInTheGlobalObjectsDenseSlots) {
    QPObjectBase* global = NewGlobal(3);
    RValue value = Real(5);
    EXPECT_TRUE(Globals_SetVariable(1, ARRAY_INDEX_NONE, &value));
    // The first write also sets the slot's flags; the block below shows that a later write keeps
    // those it finds.
    EXPECT_EQ(global->denseSlots[1].flags, 7u);
    RValue out;
    EXPECT_TRUE(Globals_GetVariable(1, ARRAY_INDEX_NONE, &out, false, false));
    EXPECT_EQ(out.real, 5);
    // The holder set during an access must not linger after it.
    EXPECT_EQ(Variable_CurrentHolder(), nullptr);

    // Flags of a set slot are kept.
    global->denseSlots[1].flags = 1;
    RValue six = Real(6);
    Globals_SetVariable(1, ARRAY_INDEX_NONE, &six);
    EXPECT_EQ(global->denseSlots[1].flags, 1u);
    EXPECT_EQ(global->denseSlots[1].real, 6);

    // create-array turns the slot into an array first.
    Globals_GetVariable(2, ARRAY_INDEX_NONE, &out, true, false);
    EXPECT_EQ(RValue_Kind(global->denseSlots[2]), VALUE_ARRAY);
    RValue_Release(out);

    // One below the range, the first index past the three slots, and one far beyond; both calls
    // refuse each of them.
    for (int32_t slot : {-1, 3, 100000}) {
        EXPECT_FALSE(Globals_GetVariable(slot, ARRAY_INDEX_NONE, &out, false, false)) << slot;
        EXPECT_FALSE(Globals_SetVariable(slot, ARRAY_INDEX_NONE, &value)) << slot;
    }
    // Through the target -5.
    EXPECT_TRUE(Variable_SetOnObject(global, m_a, ARRAY_INDEX_NONE, &value));
    EXPECT_TRUE(Variable_GetFromAnyTargetOrReport(-5, m_a, ARRAY_INDEX_NONE, &out, false, false));
    EXPECT_EQ(out.real, 5);
}

TEST_F(VariablesTest, GlobalFlagBytes) {
    Globals_InitFlagBytes();
    EXPECT_EQ(Globals_FlagByteCount(), 10000);
    // Nothing is flagged after the start, and ids far outside the bytes are answered with 0
    // instead of being read.
    for (int32_t id : {-1, 99999, 100000, 109999, 110000}) EXPECT_EQ(Globals_IsGlobalId(id), 0) << id;
    Globals_FreeFlagBytes();
    // Asking after the free must answer 0 and not touch the freed bytes.
    EXPECT_EQ(Globals_IsGlobalId(100000), 0);
}

TEST_F(VariablesTest, GlobalsSaveAndLoad) {
    QPObjectBase* global = NewGlobal(2);
    RValue one = Real(1), two = Real(2);
    Globals_SetVariable(0, ARRAY_INDEX_NONE, &one);
    // Writing element 3 of an unset global makes an array of four, the length checked after the
    // load.
    Globals_SetVariable(1, 3, &two);
    // Done before saving, and the count is checked again after loading.
    Globals_InitFlagBytes();
    ByteValueBuffer saved;
    Globals_SaveToBuffer(saved);

    // Changes slot 0, so that a load which did nothing could not pass for a restored 1.
    RValue nine = Real(9);
    Globals_SetVariable(0, ARRAY_INDEX_NONE, &nine);
    // Saving leaves the position at the end, and the load reads from the current one.
    saved.Seek(0);
    // The load puts a new array in the slot, and this is the last chance to keep the old pointer
    // for freeing.
    QPObjectBase* replaced = global->denseSlots[1].array;
    // Fatal for a reason: after a failed load the slot could still hold the old array, and the
    // free below would leave it dangling.
    ASSERT_TRUE(Globals_LoadFromBuffer(saved));
    QPObjectBase::FreeNow(replaced, false);  // the collector's work: the load let go of it
    EXPECT_EQ(global->denseSlots[0].real, 1);
    ASSERT_EQ(RValue_Kind(global->denseSlots[1]), VALUE_ARRAY);
    EXPECT_EQ(global->denseSlots[1].array->Length(), 4);
    EXPECT_EQ(Globals_FlagByteCount(), 10000);

    // A damaged or different save changes nothing.
    Globals_SetVariable(0, ARRAY_INDEX_NONE, &nine);
    // Only the first 30 bytes of a good save, so it ends before all values are read; slot 0 must
    // still keep its 9.
    ByteValueBuffer cut(saved.Data(), 30);
    EXPECT_FALSE(Globals_LoadFromBuffer(cut));
    EXPECT_EQ(global->denseSlots[0].real, 9);

    ByteValueBuffer other;
    // A count of 5 against a global object with two slots.
    int32_t count = 5;
    other.Write(BUFFER_S32, &count);
    other.Seek(0);
    RaisedErrors errors;
    EXPECT_FALSE(Globals_LoadFromBuffer(other));
    ASSERT_EQ(errors.texts().size(), 1u);
    EXPECT_EQ(errors.texts()[0], "Save game format has changed");
    EXPECT_EQ(global->denseSlots[0].real, 9);
    Globals_FreeFlagBytes();
}

// ---------------------------------------------------------------- messages

TEST_F(VariablesTest, TargetsAreDescribedForMessages) {
    m_targets.names[6] = "obj_door";
    CInstance* door = NewInstance(100060, 6);
    QPObjectBase* script = NewStruct();
    // The prefix with its last underscore is cut off, which leaves Enemy.
    script->classText = "cvx_Script_Enemy";
    QPObjectBase* literal = NewStruct();
    literal->classText = "___struct___12";
    QPObjectBase* shortText = NewStruct();
    // One character shorter than that prefix, so the result is empty text and not something read
    // past its end.
    shortText->classText = "cvx_Script";
    auto* method = new CScriptRef(0, VALUE_UNSET);
    m_objects.push_back(method);
    // The method's prototype is not recorded by any helper, so it is added by hand as well.
    m_objects.push_back(method->prototype);
    // With no self the target picks the instance and the name of its object is used; with target
    // -1 the self is described. The last row has neither.
    struct Case {
        QPObjectBase* self;
        int32_t target;
        const char* text;
    } cases[] = {
        {nullptr, 100060, "obj_door"},     {door, -1, "obj_door"}, {script, -1, "Enemy"},
        {literal, -1, "struct"},           {shortText, -1, ""},    {method, -1, "function"},
        {nullptr, -1, "<unknown_object>"},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so a flag that is set afterwards comes from this call. Only the
        // unknown object may set it.
        Variable_SetNoInstanceFlag(false);
        EXPECT_STREQ(Object_DescribeForMessage(c.self, nullptr, c.target), c.text);
        EXPECT_EQ(Variable_NoInstanceFlag(), std::string(c.text) == "<unknown_object>");
    }
    // The prototype recorded above is freed in TearDown, so it is reset here and later methods do
    // not start from a freed object.
    Method_ResetPrototype();
}

}  // namespace

/*
 * Runs with statements over a small hand-built set of instances and checks which objects become
 * self and other, in what order and with what result. The fixture publishes its World through
 * g_world, and WorldTargets feeds those lists to the runtime once installed as the target source.
 * RunWith plays the loop: With_Begin gathers the targets, With_Next steps through them, and
 * With_End puts self and other back. Tests fill the lists before beginning a statement, because
 * its targets are captured at that moment. F_GetInstance is checked over the same kind of world.
 */
#include "core/runtime/object_model.h"
#include "core/runtime/with_statement.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "core/runtime/instance.h"
#include "core/runtime/language_builtins.h"
#include "core/runtime/variable_state.h"
#include "core/runtime/instance_targets.h"
#include "core/runtime/script_string.h"
#include "objects/instance_id_map.h"
#include "value_test_support.h"

namespace {

// Instance lists of a small world: objects 1 (parent) and 2 (child of 1), an active list, and the
// two pending lists.
struct World {
    // Keyed by object index. Reading a missing key creates an empty list, so object 2 exists even
    // in tests that give it no instances.
    std::map<int32_t, std::vector<CInstance*>> objectLists;
    std::vector<CInstance*> pendingChange;
    std::vector<CInstance*> pendingActivation;
    // Head of the chain linked through nextActive; null means an empty room.
    CInstance* firstActive = nullptr;
};
World* g_world = nullptr;

class WorldTargets : public InstanceTargetSource {
public:
    bool ForEachRoomInstance(InstanceTargetVisitor visit, void* user) override {
        for (CInstance* at = g_world->firstActive; at != nullptr; at = at->nextActive)
            if (!visit(at, user)) break;
        return true;
    }
    bool ForEachObjectInstance(int32_t index, InstanceTargetVisitor visit, void* user) override {
        // False means there is no such object. An existing object with an empty list still answers
        // true.
        if (index != 1 && index != 2) return false;
        Walk(g_world->objectLists[index], visit, user);
        return true;
    }
    void ForEachPendingObjectChange(InstanceTargetVisitor visit, void* user) override {
        Walk(g_world->pendingChange, visit, user);
    }
    void ForEachPendingActivation(InstanceTargetVisitor visit, void* user) override {
        Walk(g_world->pendingActivation, visit, user);
    }
    // An object counts as its own descendant, and 2 descends from 1 but not the reverse. This
    // decides which pending instances a statement on object 1 picks up.
    bool ObjectDescendsFrom(int32_t object, int32_t ancestor) override {
        return object == ancestor || (ancestor == 1 && object == 2);
    }

private:
    static void Walk(const std::vector<CInstance*>& list, InstanceTargetVisitor visit, void* user) {
        for (CInstance* i : list)
            if (!visit(i, user)) break;
    }
};

class WithTest : public testing::Test {
protected:
    // Self and other belong to object 9, which is in no list, so they are targets only when named
    // directly.
    void SetUp() override {
        g_world = &m_world;
        InstanceTargets_Set(&m_targets);
        m_self = NewInstance(100100, 9);
        m_other = NewInstance(100101, 9);
    }
    // The source is uninstalled before the instances it hands out are freed. Each id leaves the
    // map while its instance can still be read, and the object pool is released after the objects.
    void TearDown() override {
        InstanceTargets_Set(nullptr);
        for (CInstance* i : m_instances) {
            InstanceIdMap().Delete(i->id);
            QPObjectBase::FreeNow(i, false);
        }
        QPObjectBase::FreeNow(Instance_Prototype(), false);
        Instance_ResetPrototype();
        ObjectModel_Reset();
        ObjectPool_FreeAll();
        g_world = nullptr;
    }
    // Registers the instance for TearDown to free, so tests must not free it. It joins no list
    // until a test puts it there.
    CInstance* NewInstance(int32_t id, int32_t object) {
        auto* instance = new CInstance(0, 0, id, object, false);
        m_instances.push_back(instance);
        return instance;
    }
    // Makes the instances the room's active list, in this order.
    void SetActive(const std::vector<CInstance*>& list) {
        m_world.firstActive = list.empty() ? nullptr : list.front();
        // Only the given instances are relinked, and the last is terminated. Going from {a, dead,
        // b, c} to {dead} therefore cuts the old link from dead to b.
        for (size_t i = 0; i < list.size(); ++i) list[i]->nextActive = i + 1 < list.size() ? list[i + 1] : nullptr;
    }

    // The two vectors are parallel, with one entry for each pass through the block.
    struct Visit {
        int32_t result = 0;
        std::vector<QPObjectBase*> selves;
        std::vector<QPObjectBase*> others;
    };
    // Runs a with statement as compiled code does, recording self and other in the block.
    Visit RunWith(const RValue& target) {
        Visit visit;
        // The statement rewrites these copies through their addresses, leaving m_self and m_other
        // as the values to compare with afterwards.
        QPObjectBase* self = m_self;
        QPObjectBase* other = m_other;
        WithState state;
        WithStatementGuard guard(state);
        visit.result = With_Begin(&state, &self, &other, target);
        // With_Begin has already made the first target self, so the block runs before With_Next.
        // Zero and negative results skip it.
        if (visit.result > 0) {
            do {
                visit.selves.push_back(self);
                visit.others.push_back(other);
            } while (With_Next(&state, &self));
        }
        // Called even when the block never ran, and must still leave self and other restored and
        // the list null.
        With_End(&state, &self, &other);
        EXPECT_EQ(self, m_self);
        EXPECT_EQ(other, m_other);
        EXPECT_EQ(state.list, nullptr);
        return visit;
    }
    static RValue Number(double n) {
        RValue v;
        RValue_FromReal(v, n);
        return v;
    }

    // A new fixture is built for each test, so these lists start empty.
    World m_world;
    WorldTargets m_targets;
    CInstance* m_self = nullptr;
    CInstance* m_other = nullptr;
    std::vector<CInstance*> m_instances;
};

TEST_F(WithTest, SelfOtherAndTargetsWithoutInstances) {
    Visit self = RunWith(Number(-1));
    EXPECT_EQ(self.result, 1);
    EXPECT_EQ(self.selves, (std::vector<QPObjectBase*>{m_self}));
    EXPECT_EQ(self.others, (std::vector<QPObjectBase*>{m_self}));

    // The block's other is the self from outside the statement, so here the two trade places.
    Visit other = RunWith(Number(-2));
    EXPECT_EQ(other.result, 1);
    EXPECT_EQ(other.selves, (std::vector<QPObjectBase*>{m_other}));
    EXPECT_EQ(other.others, (std::vector<QPObjectBase*>{m_self}));

    struct Case {
        RValue target;
        int32_t result;
    };
    RValue undefined;
    RValue_InitUndefined(undefined);
    RValue int32Self;
    RValue_FromInt32(int32Self, -6);
    // Special targets that cannot be iterated give -1, while numbers that match nothing give 0.
    // The last case holds -6 as an int32 instead of a real and runs once.
    for (const Case& c : {Case{Number(-4), -1}, Case{Number(-5), -1}, Case{Number(-7), -1}, Case{undefined, -1},
                          Case{Number(-9), 0}, Case{Number(-100), 0}, Case{Number(3), 0}, Case{Number(100555), 0},
                          Case{int32Self, 1}}) {
        Visit visit = RunWith(c.target);
        EXPECT_EQ(visit.result, c.result);
        EXPECT_EQ(visit.selves.size(), c.result > 0 ? 1u : 0u);
    }
}

TEST_F(WithTest, AllVisitsAliveActiveInstancesLastFirst) {
    CInstance* a = NewInstance(100001, 1);
    CInstance* dead = NewInstance(100002, 1);
    CInstance* b = NewInstance(100003, 1);
    CInstance* c = NewInstance(100004, 2);
    // The flagged instance stays linked between a and b, so the walk must step over it and still
    // reach b and c: three targets from four links.
    dead->flags |= INSTANCE_FLAG_REMOVAL_PENDING;
    SetActive({a, dead, b, c});
    Visit all = RunWith(Number(-3));
    EXPECT_EQ(all.result, 3);
    EXPECT_EQ(all.selves, (std::vector<QPObjectBase*>{c, b, a}));
    EXPECT_EQ(all.others, (std::vector<QPObjectBase*>{m_self, m_self, m_self}));

    SetActive({dead});
    EXPECT_EQ(RunWith(Number(-3)).result, 0);
}

TEST_F(WithTest, ObjectGathersItsListThenPendingInstancesOfItOrItsChildren) {
    CInstance* a = NewInstance(100001, 1);
    CInstance* b = NewInstance(100002, 2);
    CInstance* deactivated = NewInstance(100003, 1);
    CInstance* changing = NewInstance(100004, 2);
    CInstance* unrelated = NewInstance(100005, 7);
    CInstance* activating = NewInstance(100006, 1);
    deactivated->flags |= INSTANCE_FLAG_DEACTIVATED;
    // The parent's list includes b, an instance of the child. The deactivated entry is in the list
    // too, but its flag keeps it out of the result.
    m_world.objectLists[1] = {a, b, deactivated};
    // a is also pending a change of object: gathered again, it moves to the end.
    m_world.pendingChange = {unrelated, changing, a};
    m_world.pendingActivation = {activating};
    Visit visit = RunWith(Number(1));
    EXPECT_EQ(visit.result, 4);
    // Gathered b, changing, a, activating: visited from the last.
    EXPECT_EQ(visit.selves, (std::vector<QPObjectBase*>{activating, a, changing, b}));
    EXPECT_EQ(WithGathering_Count(), 0);

    // The targets are captured when the statement begins: a target destroyed in the block is visited.
    QPObjectBase* self = m_self;
    QPObjectBase* other = m_other;
    WithState state;
    ASSERT_EQ(With_Begin(&state, &self, &other, Number(1)), 4);
    changing->flags |= INSTANCE_FLAG_DESTROYED;
    ASSERT_TRUE(With_Next(&state, &self));
    EXPECT_EQ(self, a);
    ASSERT_TRUE(With_Next(&state, &self));
    EXPECT_EQ(self, changing);
    // Ends the statement with b still unvisited, as leaving the block early would.
    With_End(&state, &self, &other);
}

TEST_F(WithTest, ObjectWithoutInstancesRunsNoTimeAndAllocatesNothing) {
    QPObjectBase* self = m_self;
    QPObjectBase* other = m_other;
    WithState state;
    EXPECT_EQ(With_Begin(&state, &self, &other, Number(2)), 0);
    EXPECT_EQ(state.list, nullptr);
    // Stepping a statement that gathered nothing must report the end, even though there is no
    // list.
    EXPECT_FALSE(With_Next(&state, &self));
    With_End(&state, &self, &other);
}

TEST_F(WithTest, InstanceIdRefAndStringTargets) {
    CInstance* target = NewInstance(100050, 1);
    InstanceIdMap().Insert(target->id, target);
    RValue ref;
    // The same id is given as a real, a reference and text, and each must find the one instance.
    RValue_FromRef(ref, 100050);
    RValue text;
    RValue_FromText(text, "100050");
    for (const RValue& value : {Number(100050), ref, text}) {
        Visit visit = RunWith(value);
        EXPECT_EQ(visit.result, 1);
        EXPECT_EQ(visit.selves, (std::vector<QPObjectBase*>{target}));
        EXPECT_EQ(visit.others, (std::vector<QPObjectBase*>{m_self}));
    }
    RValue_Release(text);
    // The instance is still in the id map, so the flag alone turns the result to 0.
    target->flags |= INSTANCE_FLAG_DESTROYED;
    EXPECT_EQ(RunWith(Number(100050)).result, 0);
}

TEST_F(WithTest, StructRunsOnceAsSelfAndOtherKindsAreRefused) {
    QPObjectBase* structure = QPObjectBase::Allocate(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    RValue value;
    RValue_FromObject(value, structure);
    Visit visit = RunWith(value);
    EXPECT_EQ(visit.result, 1);
    EXPECT_EQ(visit.selves, (std::vector<QPObjectBase*>{structure}));
    // Allocated outside NewInstance, so TearDown does not know of it and the test frees it.
    QPObjectBase::FreeNow(structure, false);

    RaisedErrors raised;
    RValue pointer;
    RValue_FromPointer(pointer, this);
    Visit refused = RunWith(pointer);
    // A refused kind raises an error and yields 0, not the -1 of the special targets.
    EXPECT_EQ(refused.result, 0);
    EXPECT_EQ(raised.texts(), (std::vector<std::string>{"invalid with reference"}));
}

// @@GetInstance@@ answers the first instance a with statement would list (it visits the last first).
TEST_F(WithTest, GetInstanceAnswersTheFirstInstanceOfATarget) {
    CInstance* dead = NewInstance(100001, 1);
    CInstance* a = NewInstance(100002, 2);
    CInstance* b = NewInstance(100003, 1);
    dead->flags |= INSTANCE_FLAG_DESTROYED;
    SetActive({dead, a, b});
    // The destroyed instance comes first, so the answer for object 1 is b, the first one alive.
    m_world.objectLists[1] = {dead, b};
    m_world.objectLists[2] = {a};
    InstanceIdMap().Insert(b->id, b);
    InstanceIdMap().Insert(dead->id, dead);
    QPObjectBase* global = QPObjectBase::Allocate(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    Global_SetObject(global);

    struct Case {
        double target;
        QPObjectBase* first;
    };
    // Target -5 answers the global object here, although a with statement on it gives -1. Id
    // 100001 is in the map but destroyed, so it answers null.
    const Case cases[] = {{-1, m_self}, {-2, m_other}, {-3, a},      {-4, nullptr},  {-5, global},
                          {1, b},       {2, a},        {3, nullptr}, {100003, b},    {100001, nullptr},
                          {-9, nullptr}};
    for (const Case& c : cases) {
        RValue result;
        RValue_InitUndefined(result);
        RValue target = Number(c.target);
        F_GetInstance(result, m_self, m_other, 1, &target);
        // Finding nothing still sets the result to the object kind, holding a null pointer.
        EXPECT_EQ(RValue_Kind(result), VALUE_OBJECT) << c.target;
        EXPECT_EQ(result.object, c.first) << c.target;
    }
    EXPECT_EQ(WithGathering_Count(), 0);
    // The global reference is cleared before the object behind it is freed.
    Global_SetObject(nullptr);
    QPObjectBase::FreeNow(global, false);
}

TEST_F(WithTest, UnwindingOutOfTheBlockFreesTheList) {
    CInstance* a = NewInstance(100001, 1);
    CInstance* b = NewInstance(100002, 1);
    SetActive({a, b});
    struct BlockFailed {};
    QPObjectBase* self = m_self;
    QPObjectBase* other = m_other;
    WithState* seen = nullptr;
    try {
        WithState state;
        // Declared after the state, so unwinding destroys the guard first, while the state it
        // refers to still exists.
        WithStatementGuard guard(state);
        seen = &state;
        ASSERT_EQ(With_Begin(&state, &self, &other, Number(-3)), 2);
        // Leaves the block with two targets gathered and With_End never called, so releasing the
        // list falls to the guard.
        throw BlockFailed{};
    } catch (const BlockFailed&) {
    }
    // LeakSanitizer reports the list if the guard did not free it.
    EXPECT_NE(seen, nullptr);
}

}  // namespace

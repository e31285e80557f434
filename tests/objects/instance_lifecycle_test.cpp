// Creating, copying, changing, destroying and (de)activating instances through the Game group's
// built-ins.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/runtime/script_ref.h"
#include "core/runtime/script_string.h"
#include "objects_test_support.h"
#include "rooms/layers.h"

namespace {

// Id of the init struct's number field; kVar + 1 holds its method.
constexpr int32_t kVar = 100010;

// Every handler is registered with its own code number, and the tests read the numbers back
// through Codes(), so one vector comparison shows which events ran, for which object and in which
// order.
class Lifecycle : public InstanceFixture {
protected:
    // Object 0: Pre-Create 10, Create 11, Destroy 12, Clean Up 13; object 1 the same from 20.
    void SetUp() override {
        InstanceFixture::SetUp();
        Define(2);
        for (int32_t o = 0; o < 2; ++o) {
            const int32_t base = 10 * (o + 1);
            Def(o)->AddEvent(EVENT_PRECREATE, 0, base);
            Def(o)->AddEvent(EVENT_CREATE, 0, base + 1);
            Def(o)->AddEvent(EVENT_DESTROY, 0, base + 2);
            Def(o)->AddEvent(EVENT_CLEANUP, 0, base + 3);
        }
        Build();
        // Ids handed out from here on lie above 100000, away from the object indices, because
        // built-ins such as instance_destroy take either kind of number in the same argument.
        Room_SetLastInstanceId(100000);
    }
    // A reference that finds no instance gives null and is not recorded, so no null pointer gets
    // into m_made from here.
    CInstance* Track(const RValue& ref) {
        CInstance* made = Instance_FindById(RefId(ref));
        if (made != nullptr) m_made.push_back(made);
        return made;
    }
    // Position and depth are all zero. The extra values go behind the four fixed arguments, so the
    // first of them is argument five, the init struct.
    CInstance* CreateDepth(int32_t object, std::vector<RValue> extra = {}) {
        std::vector<RValue> args = {Num(0), Num(0), Num(0), Num(object)};
        args.insert(args.end(), extra.begin(), extra.end());
        return Track(Call("instance_create_depth", nullptr, args));
    }
};

TEST_F(Lifecycle, DestroyRunsDestroyAndCleanUpOnceAndSparesDeactivatedInstances) {
    CInstance* a = CreateDepth(0);
    CInstance* b = CreateDepth(0);
    CInstance* c = CreateDepth(1);
    s_runs.clear();
    Call("instance_destroy", a, {});
    Call("instance_destroy", a, {});
    // One Destroy and one Clean Up for two calls: the second call finds the instance already
    // destroyed and adds no code.
    EXPECT_EQ(Codes(), (std::vector<int32_t>{12, 13}));
    s_runs.clear();
    // The second argument 0 leaves out the Destroy event (12). Clean Up (13) still runs and the
    // instance is still flagged as destroyed.
    Call("instance_destroy", nullptr, {Num(b->id), Num(0)});
    EXPECT_EQ(Codes(), std::vector<int32_t>{13});
    EXPECT_NE(b->flags & INSTANCE_FLAG_DESTROYED, 0u);
    // Destroying itself again from its own Destroy event does nothing more.
    s_onRun = [](CEvent* event, CInstance* self, CInstance*) {
        if (event->codeIndex == 22) self->Destroy();
    };
    // While deactivated, c is passed over both by its id and by its object index, so the two calls
    // below run no event. After Activate, the same call by object index gives 22 and 23.
    c->Deactivate();
    s_runs.clear();
    Call("instance_destroy", nullptr, {Num(c->id)});
    Call("instance_destroy", nullptr, {Num(1)});
    EXPECT_TRUE(s_runs.empty());
    c->Activate();
    Call("instance_destroy", nullptr, {Num(1)});
    EXPECT_EQ(Codes(), (std::vector<int32_t>{22, 23}));
    EXPECT_EQ(Room_DeadCount(), 3);
    // Destroyed instances are only counted as dead until this call takes them out of the room's
    // active list, which is why the count of 0 is checked after it.
    room->RemoveDeadInstances(false);
    EXPECT_EQ(room->active.count, 0);
    m_made.clear();  // the purge unrooted them; the collector would free them
    for (CInstance* i : {a, b, c}) QPObjectBase::FreeNow(i, false);
}

TEST_F(Lifecycle, ChangeRunsTheEventsOnlyWhenAskedAndNotForTheSameObject) {
    CInstance* a = CreateDepth(0);
    struct Case {
        int32_t object;
        bool events;
        std::vector<int32_t> codes;
    };
    // The rows build on each other with the same instance: it starts as object 0, becomes 1
    // silently, is asked to become 1 again, then goes back to 0 with events. Reordering the rows
    // would change the expected codes.
    const Case cases[] = {
        {1, false, {}},
        {1, true, {}},  // already that object
        {0, true, {22, 23, 10, 11}},  // the old object's Destroy and Clean Up, the new one's creation
    };
    for (const Case& c : cases) {
        s_runs.clear();
        Call("instance_change", a, {Num(c.object), Num(c.events)});
        EXPECT_EQ(Codes(), c.codes) << c.object << " " << c.events;
        EXPECT_EQ(a->objectIndex, c.object);
    }
    Call("instance_change", a, {Num(5), Num(1)});
    // Asserted rather than expected, because the next line reads s_errors[0] and would go out of
    // range if nothing had been reported.
    ASSERT_EQ(s_errors.size(), 1u);
    EXPECT_EQ(s_errors[0], "Asking to change into non-existing object: 5");
}

TEST_F(Lifecycle, TheInitStructIsSeenByCreateNotPreCreateAndItsMethodsAreRebound) {
    RValue init;
    RValue_FromNewStruct(init);
    QPObjectBase* fields = init.object;
    RValue_AssignReal(*QPObjectBase::SlotById(fields, kVar), 5);
    RValue method;
    RValue_FromNewMethod(method);
    auto* ref = static_cast<CScriptRef*>(method.object);
    // The method starts out bound to the struct, so that the test can see the binding move: after
    // creation both the copy stored in the instance and this original are bound to the instance.
    ref->boundSelf.object = fields;
    ref->boundSelf.kind = VALUE_OBJECT;
    RValue_Assign(*QPObjectBase::SlotById(fields, kVar + 1), method);
    // Static, because the hook below is a lambda without captures and could not reach an ordinary
    // local. It outlives the test body, hence the clear before use.
    static std::vector<double> s_seen;
    s_seen.clear();
    s_onRun = [](CEvent* event, CInstance* self, CInstance*) {
        if (event->codeIndex != 10 && event->codeIndex != 11) return;
        RValue* slot = QPObjectBase::FindSlotById(self, kVar);
        // -1 stands for a field that is absent or not a real. The expected {-1, 5} therefore says
        // that the field was missing at Pre-Create (10) and held 5 at Create (11).
        s_seen.push_back(slot != nullptr && RValue_Kind(*slot) == VALUE_REAL ? slot->real : -1);
    };
    CInstance* a = CreateDepth(0, {init});
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(s_seen, (std::vector<double>{-1, 5}));
    RValue* stored = QPObjectBase::FindSlotById(a, kVar + 1);
    ASSERT_NE(stored, nullptr);
    ASSERT_EQ(RValue_Kind(*stored), VALUE_OBJECT);
    // The instance holds a method object of its own, not the one in the struct, which is why both
    // are freed separately at the end.
    EXPECT_NE(stored->object, method.object);
    EXPECT_EQ(static_cast<CScriptRef*>(stored->object)->boundSelf.object, a);
    EXPECT_EQ(ref->boundSelf.object, a);
    // A fifth argument that is not a struct is refused; the instance is made without it.
    s_errors.clear();
    EXPECT_NE(CreateDepth(0, {Num(3)}), nullptr);
    EXPECT_EQ(s_errors, std::vector<std::string>{"argument 5 needs to be a struct"});
    s_errors.clear();
    // An unknown object gives -1, unlike the -4 that instance_create_layer gives for an unknown
    // layer.
    EXPECT_EQ(RefId(Call("instance_create_depth", nullptr, {Num(0), Num(0), Num(0), Num(9)})), -1);
    EXPECT_EQ(s_errors, std::vector<std::string>{"Creating instance for non-existing object: 9"});
    // No collector runs here: the methods and the struct are freed by hand.
    QPObjectBase* copy = stored->object;
    // The slot is emptied before the method in it is freed, so the instance keeps no pointer to
    // freed memory.
    RValue_InitUndefined(*stored);
    QPObjectBase::FreeNow(copy, false);
    QPObjectBase::FreeNow(method.object, false);
    QPObjectBase::FreeNow(fields, false);
}

TEST_F(Lifecycle, CreateOnALayerByIdOrName) {
    // The format flag is global, so its old value is kept here and put back on the last line for
    // the tests that follow.
    const bool format2 = Room_GameFormat2();
    Room_SetGameFormat2(true);
    CRoomLayer* layer = Layer_Create(room, 40, "Enemies");
    // The layer was made as "Enemies" and is asked for as "enemies": layer names match without
    // regard to case.
    CInstance* byName = Track(Call("instance_create_layer", nullptr, {Num(1), Num(2), [] {
                                        RValue v;
                                        RValue_FromText(v, "enemies");
                                        return v;
                                    }(), Num(0)}));
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName->layer, layer->id);
    // The call gives no depth; the instance takes the 40 of its layer.
    EXPECT_EQ(byName->depth, 40.0f);
    EXPECT_EQ(Track(Call("instance_create_layer", nullptr, {Num(0), Num(0), Num(layer->id), Num(0)}))->layer,
              layer->id);
    s_errors.clear();
    RValue missing;
    RValue_FromText(missing, "nowhere");
    EXPECT_EQ(RefId(Call("instance_create_layer", nullptr, {Num(0), Num(0), missing, Num(0)})), -4);
    EXPECT_EQ(s_errors, std::vector<std::string>{"instance_create_layer :: specified layer \"nowhere\" does not exist"});
    s_errors.clear();
    // A missing layer gives -4 whether it was asked for by name or by id, but only the name form
    // reports an error.
    EXPECT_EQ(RefId(Call("instance_create_layer", nullptr, {Num(0), Num(0), Num(layer->id + 50), Num(0)})), -4);
    EXPECT_TRUE(s_errors.empty());
    Room_FreeLayers(room);
    Room_SetGameFormat2(format2);
}

// A made instance runs the Pre-Create handler of its object or, lacking one, of its nearest ancestor
// that has one, before Create; with none anywhere, Create alone runs.
class CreationEvents : public InstanceFixture {
protected:
    void SetUp() override {
        InstanceFixture::SetUp();
        Define(3);
        Def(0)->AddEvent(EVENT_PRECREATE, 0, 10);
        Def(1)->AddEvent(EVENT_CREATE, 0, 21);
        // Object 1 has only a Create handler (21) and gets Pre-Create (10) from object 0. Object 2
        // has Create (31) and no parent, so it has no Pre-Create at all.
        SetParent(1, 0);
        Def(2)->AddEvent(EVENT_CREATE, 0, 31);
        Build();
        Room_SetLastInstanceId(100000);
    }
};

TEST_F(CreationEvents, PreCreateIsTheObjectsOwnOrInheritedAndRunsBeforeCreate) {
    s_runs.clear();
    for (int32_t object : {1, 2, 0}) {
        const RValue ref = Call("instance_create_depth", nullptr, {Num(0), Num(0), Num(0), Num(object)});
        CInstance* made = Instance_FindById(RefId(ref));
        ASSERT_NE(made, nullptr) << object;
        m_made.push_back(made);
    }
    // Split by instance: 10, 21 for object 1, then 31 for object 2, then 10 for object 0, which
    // has no Create handler.
    EXPECT_EQ(Codes(), (std::vector<int32_t>{10, 21, 31, 10}));
}

TEST_F(Lifecycle, CopiesTakeNewIdsAndRunCreationOnlyWhenAsked) {
    CInstance* a = CreateDepth(0);
    a->SetAlarm(1, 9);
    s_runs.clear();
    CInstance* quiet = Track(Call("instance_copy", a, {Num(0)}));
    ASSERT_NE(quiet, nullptr);
    EXPECT_NE(quiet->id, a->id);
    // The alarm travels with the copy although no event ran, so instance state is copied
    // independently of the events argument.
    EXPECT_EQ(quiet->alarms[1], 9);
    EXPECT_TRUE(s_runs.empty());
    CInstance* loud = Track(Call("instance_copy", a, {Num(1)}));
    EXPECT_EQ(Codes(), (std::vector<int32_t>{10, 11}));
    EXPECT_EQ(Instance_FindById(loud->id), loud);
    // The original and its two copies; both kinds of copy join the room's active list.
    EXPECT_EQ(room->active.count, 3);
}

TEST_F(Lifecycle, RegionsAndIds) {
    CInstance* caller = CreateDepth(0);
    CInstance* inside = CreateDepth(0);
    CInstance* outside = CreateDepth(0);
    ASSERT_TRUE(Set(inside, "x", 50));
    ASSERT_TRUE(Set(outside, "x", 500));
    // The region covers 0 to 100 on both axes. The caller at (0, 0) lies in it too and stays alive
    // only because the last argument, notme, is 1; the instance at x 500 is outside and is left
    // alone.
    Call("instance_deactivate_region", caller, {Num(0), Num(0), Num(100), Num(100), Num(1), Num(1)});
    EXPECT_TRUE(caller->IsAlive());
    EXPECT_FALSE(inside->IsAlive());
    EXPECT_TRUE(outside->IsAlive());
    // Carries the deactivation into the room's lists first, so that the activation below starts
    // from a settled state.
    UpdateActiveLists();
    // Without sprite or mask the region activates by position.
    Call("instance_activate_region", nullptr, {Num(40), Num(-10), Num(20), Num(20), Num(1)});
    // The activated region ran from x 40 to 60 and y -10 to 10, which takes in the point (50, 0).
    EXPECT_TRUE(inside->IsAlive());
    UpdateActiveLists();
    Call("instance_deactivate_all", caller, {Num(1)});
    EXPECT_TRUE(caller->IsAlive());
    EXPECT_FALSE(outside->IsAlive());
    Call("instance_activate_all", nullptr, {});
    EXPECT_TRUE(outside->IsAlive());
    UpdateActiveLists();
    // Valid indices run from 0 to the active count less one; the two calls after this one try the
    // values just outside and get -4. The caller was never deactivated and still comes first.
    EXPECT_EQ(RefId(Call("instance_id_get", nullptr, {Num(0)})), caller->id);
    EXPECT_EQ(RefId(Call("instance_id_get", nullptr, {Num(-1)})), -4);
    EXPECT_EQ(RefId(Call("instance_id_get", nullptr, {Num(room->active.count)})), -4);
}

TEST_F(Lifecycle, TheGroupIsRegisteredInOrderWithItsNatives) {
    int32_t first = -1, point = -1, last = -1;
    ASSERT_TRUE(Builtin_FindId("instance_create_depth", &first));
    ASSERT_TRUE(Builtin_FindId("collision_point", &point));
    ASSERT_TRUE(Builtin_FindId("transition_exists", &last));
    // Ids follow the order of registration, so this distance of 14 changes as soon as a built-in
    // is added or removed between the two.
    EXPECT_EQ(point, first + 14);
    EXPECT_LT(point, last);
    BuiltinFn function = nullptr;
    int32_t count = 0;
    Builtin_GetInfo(point, nullptr, &function, &count);
    // The name being registered is not enough: the function behind it must be a real one and not
    // the shared placeholder.
    EXPECT_NE(function, &Builtin_NotBuilt);
    EXPECT_EQ(count, 5);
    int32_t grid = -1;
    ASSERT_TRUE(Builtin_FindId("mp_grid_create", &grid));
    Builtin_GetInfo(grid, nullptr, &function, &count);
    EXPECT_NE(function, &Builtin_NotBuilt);
    EXPECT_EQ(count, 6);
}

}  // namespace

// The object, path, room and timeline built-ins called by name, as the "Resource.." list binds them
// through the runner's hook, over tables made in code.
#include <gtest/gtest.h>

#include <cmath>

#include "core/runtime/result_arrays.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_string.h"
#include "objects/path.h"
#include "objects/resource_natives.h"
#include "objects/timeline.h"
#include "objects_test_support.h"
#include "rooms/effect_layers.h"
#include "rooms/layers.h"
#include "rooms/room.h"
#include "rooms/rooms_entry.h"
#include "system/system_entry.h"
#include "system/system_hooks.h"

namespace {

// Tests call the built-ins by name, so the tables and the runner's hooks must both be in place
// before a test body runs. InstanceFixture supplies the object, instance and error helpers.
class ResourceNatives : public InstanceFixture {
protected:
    // The hooks go in before Resource_RegisterFunctions because the registration binds the
    // built-ins through the resourceNative hook. Registering first would bind against whatever
    // hook was there before.
    void SetUp() override {
        InstanceFixture::SetUp();
        Path_Init();
        TimeLine_Init();
        Room_Init();
        // The hooks are kept as found so TearDown can put them back. The working copy changes two
        // entries and leaves the others as they were.
        m_hooks = System_Hooks();
        SystemHooks hooks = m_hooks;
        hooks.gameFormat2 = [] { return true; };
        hooks.resourceNative = ResourceNatives_Find;
        System_SetHooks(hooks);
        Resource_RegisterFunctions();
    }
    // The hooks go back first and the base fixture comes down last, after the tables built on top
    // of it. Room_Init after Room_Free leaves an initialised room table behind, not a freed one.
    void TearDown() override {
        System_SetHooks(m_hooks);
        Room_Free();
        Room_Init();
        TimeLine_Free();
        Path_Init();
        InstanceFixture::TearDown();
    }
    // Calls a built-in with no calling instance and expects a real back, so even setters called
    // through R must answer one. A wrong kind fails the test but does not stop it, and the name in
    // the message tells which call it was.
    static double R(const char* name, std::vector<RValue> args = {}) {
        RValue r = Call(name, nullptr, std::move(args));
        EXPECT_EQ(RValue_Kind(r), VALUE_REAL) << name;
        return r.real;
    }
    // The value is made undefined before the text is assigned, so the assignment never works on an
    // uninitialised kind.
    static RValue Str(const char* text) {
        RValue v;
        RValue_InitUndefined(v);
        RValue_AssignText(v, text);
        return v;
    }
    // The text is copied into a std::string before the release, because the value's own text may
    // go away with it.
    static std::string T(const char* name, std::vector<RValue> args) {
        RValue r = Call(name, nullptr, std::move(args));
        std::string text = RValue_TextOrEmpty(r);
        RValue_Release(r);
        return text;
    }

private:
    SystemHooks m_hooks;
};

// Builds a chain of three objects, then checks ancestry, refused parents, the flags and deletion
// in that order. The later steps rely on a, b and c from the start.
TEST_F(ResourceNatives, ObjectsAreAddedNamedAndParentedWithoutCycles) {
    const double a = R("object_add");
    const double b = R("object_add");
    const double c = R("object_add");
    EXPECT_EQ(b, a + 1);
    // The default name carries the index as a whole number. The int cast matters, since
    // std::to_string of a double 0 would give "0.000000".
    EXPECT_EQ(T("object_get_name", {Num(a)}), "__QPInternalObject__" + std::to_string(int(a)));

    // c -> b -> a: ancestors are found upward, never the object itself.
    R("object_set_parent", {Num(b), Num(a)});
    // With c under b and b under a, the ancestor query for a has to climb two steps, not just read
    // c's direct parent.
    R("object_set_parent", {Num(c), Num(b)});
    EXPECT_EQ(R("object_is_ancestor", {Num(c), Num(a)}), 1);
    EXPECT_EQ(R("object_is_ancestor", {Num(a), Num(c)}), 0);
    EXPECT_EQ(R("object_is_ancestor", {Num(c), Num(c)}), 0);

    // a under c would close a loop: refused, a keeps no parent.
    R("object_set_parent", {Num(a), Num(c)});
    // Exactly one error also shows that the two valid parentings above raised none. The assert
    // guards the element read that follows.
    ASSERT_EQ(s_errors.size(), 1u);
    EXPECT_EQ(s_errors[0], "Creating a cycle in the parent relation.");
    EXPECT_EQ(R("object_get_parent", {Num(a)}), -1);
    // Index 50 names no object here. Unlike -1, which means no parent, it is refused with a
    // message.
    R("object_set_parent", {Num(a), Num(50)});
    EXPECT_EQ(s_errors.back(), "Setting a non-existing parent.");

    // Getters on a missing object answer a fixed value: -1 for the sprite and 0 for visible.
    EXPECT_EQ(R("object_get_sprite", {Num(99)}), -1);
    EXPECT_EQ(R("object_get_visible", {Num(99)}), 0);
    // The two flags get opposite values, so a built-in that read or wrote the wrong one would fail
    // below.
    R("object_set_solid", {Num(a), Num(1)});
    R("object_set_visible", {Num(a), Num(0)});
    EXPECT_EQ(R("object_get_solid", {Num(a)}), 1);
    EXPECT_EQ(R("object_get_visible", {Num(a)}), 0);

    EXPECT_EQ(R("object_delete", {Num(99)}), 0);
    EXPECT_EQ(s_errors.back(), "Trying to delete non-existing object.");
    // c is the end of the chain, so its deletion leaves no other object with a deleted parent.
    EXPECT_EQ(R("object_delete", {Num(c)}), 1);
    EXPECT_EQ(R("object_exists", {Num(c)}), 0);
}

// Object 1 moves from parent 0 to no parent and then to parent 2. Inherited handlers must follow
// the current chain, while a handler the object declares itself survives both moves.
TEST_F(ResourceNatives, ReparentingKeepsOwnHandlersAndInheritsTheNewChain) {
    Define(3);
    Def(0)->AddEvent(0, 0, 10);  // parent's Create
    Def(0)->AddEvent(3, 0, 11);  // parent's Step
    // Child and parent both declare event 3, with codes 20 and 11. Finding 20 later proves that
    // the child's own handler wins over the inherited one.
    Def(1)->AddEvent(3, 0, 20);  // child's own Step
    Def(2)->AddEvent(8, 0, 30);  // other parent's Draw
    SetParent(1, 0);
    Build();
    // Event 0 is declared on object 0 alone, so finding it on object 1 shows that the inheritance
    // worked before the parent is taken away.
    ASSERT_NE(Def(1)->FindEvent(0, 0), nullptr);

    // An index of -1 removes the parent. The inherited event 0 must go, and event 3 must still be
    // code 20.
    R("object_set_parent", {Num(1), Num(-1)});
    EXPECT_EQ(Def(1)->FindEvent(0, 0), nullptr);
    ASSERT_NE(Def(1)->FindEvent(3, 0), nullptr);
    EXPECT_EQ(Def(1)->FindEvent(3, 0)->codeIndex, 20);
    EXPECT_EQ(R("object_get_parent", {Num(1)}), -1);

    // The new parent brings in its event 8 with code 30. The ancestor query has to agree with the
    // handlers.
    R("object_set_parent", {Num(1), Num(2)});
    ASSERT_NE(Def(1)->FindEvent(8, 0), nullptr);
    EXPECT_EQ(Def(1)->FindEvent(8, 0)->codeIndex, 30);
    EXPECT_EQ(Def(1)->FindEvent(3, 0)->codeIndex, 20);
    EXPECT_EQ(R("object_is_ancestor", {Num(1), Num(2)}), 1);
}

// Instances point straight at their definition, so object_delete may take the index out of use but
// must not free the definition while an instance still reads it.
TEST_F(ResourceNatives, DeletingAnObjectLeavesItsInstancesADefinition) {
    Define(2);
    Def(1)->AddEvent(3, 0, 40);
    Build();
    // Object 1 is used, not 0, so the objectIndex check below cannot pass on a zeroed field.
    CInstance* instance = Make(1);
    EXPECT_EQ(R("object_delete", {Num(1)}), 1);
    EXPECT_EQ(R("object_exists", {Num(1)}), 0);
    // The instance is untouched and its definition still readable (freed with the table).
    ASSERT_NE(instance->object, nullptr);
    EXPECT_EQ(instance->object->objectIndex, 1);
    ASSERT_NE(instance->object->FindEvent(3, 0), nullptr);
    EXPECT_EQ(instance->object->FindEvent(3, 0)->codeIndex, 40);
}

// An object added after the collision tree was filled must still have its instances found by
// queries for all instances, both where they are made and after they move.
TEST_F(ResourceNatives, AnAddedObjectsInstancesAreFoundByAllInstanceQueriesAfterTheTreeFill) {
    Define(1);
    // The box runs from 0 to 9 on both axes, so an instance at x 50 covers 50 to 59.
    const int32_t sprite = BoxSprite(10, 10, SpriteBox{0, 0, 9, 9});
    R("object_set_sprite", {Num(0), Num(sprite)});
    Build();
    CInstance* first = Make(0, 0, 0);
    // Searches a 20 by 20 area starting at x and y 0. The -3 asks for all instances, and the last
    // argument leaves out the calling instance, here first.
    auto rectangle = [&](float x) {
        return RefId(Call("collision_rectangle", first, {Num(x), Num(0), Num(x + 20), Num(20), Num(-3), Num(0), Num(1)}));
    };
    // The first query for all instances fills the tree with the objects that exist now.
    EXPECT_EQ(rectangle(40), -4);
    // The object does not exist when the tree is filled, so its instances can get in only by being
    // added afterwards.
    const double added = R("object_add");
    R("object_set_sprite", {Num(added), Num(sprite)});
    CInstance* later = Make(int32_t(added), 50, 5);
    EXPECT_EQ(rectangle(40), later->id);
    // Moved, it is found at its new place (a search of the old place would mend the entry).
    Set(later, "x", 150);
    // The area 140 to 160 holds the moved box at 150 to 159. No search at the old place comes in
    // between, so the move itself has to be seen.
    EXPECT_EQ(rectangle(140), later->id);
    // Placed at 145,5, first would cover 145 to 154 across and 5 to 14 down, which overlaps
    // later's box at 150 to 159.
    EXPECT_EQ(RefId(Call("instance_place", first, {Num(145), Num(5), Num(-3)})), later->id);
    EXPECT_EQ(R("instance_number", {Num(-3)}), 2);
}

// The path is built up once and then used as the witness for the error cases: it must still have
// its three points after them.
TEST_F(ResourceNatives, PathSettingsPointsAndTableErrors) {
    const double p = R("path_add");
    EXPECT_EQ(T("path_get_name", {Num(p)}), "__newpath" + std::to_string(int(p)));
    // Values out of range are stored as accepted ones: a precision of 12 reads back as 8, and kind
    // 5 reads back as 0.
    R("path_set_precision", {Num(p), Num(12)});
    R("path_set_kind", {Num(p), Num(5)});
    EXPECT_EQ(R("path_get_precision", {Num(p)}), 8);
    EXPECT_EQ(R("path_get_kind", {Num(p)}), 0);

    R("path_add_point", {Num(p), Num(0), Num(0), Num(100)});
    R("path_add_point", {Num(p), Num(10), Num(0), Num(100)});
    R("path_insert_point", {Num(p), Num(2), Num(10), Num(10), Num(50)});  // at the count: appended
    // The count is 3 by now, so index 3 would still append, while 4 is one too far.
    R("path_insert_point", {Num(p), Num(4), Num(99), Num(99), Num(50)});  // past it: nothing
    EXPECT_EQ(R("path_get_number", {Num(p)}), 3);
    EXPECT_EQ(R("path_get_point_y", {Num(p), Num(2)}), 10);
    // The answer of 1 is neither of the stored speeds, 100 and 50, so it cannot come from a real
    // point.
    EXPECT_EQ(R("path_get_point_speed", {Num(p), Num(7)}), 1);  // outside the points
    R("path_set_closed", {Num(p), Num(0)});
    // Open, the path is two straight legs of 10, from 0,0 to 10,0 to 10,10. Closing it would add a
    // way back of about 14.14.
    EXPECT_EQ(R("path_get_length", {Num(p)}), 20);
    // A quarter of the length 20 is 5 units, which lies on the first leg at x 5.
    EXPECT_EQ(R("path_get_x", {Num(p), Num(0.25)}), 5);

    // Table errors: each raises its own message once and leaves the table as it was.
    struct Case {
        const char* name;
        std::vector<double> args;
        double result;  // NAN: no result expected
        const char* error;
    };
    // The cases use p, which is known only at run time, and 77, which names no path.
    const Case cases[] = {
        {"path_assign", {p, p}, NAN, "ERROR: Can not assign a path to itself!"},
        {"path_assign", {p, 77}, NAN, "Error assigning a path."},
        {"path_duplicate", {77}, 0, "Trying to duplicate non-existing path."},
        {"path_append", {77, p}, NAN, "Appending to non-existing path."},
        {"path_append", {p, 77}, NAN, "Appending a non-existing path."},
        {"path_delete", {77}, 0, "Trying to delete non-existing path."},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so the count of one below belongs to this call alone.
        s_errors.clear();
        std::vector<RValue> args;
        for (double v : c.args) args.push_back(Num(v));
        RValue r = Call(c.name, nullptr, std::move(args));
        // NAN compares unequal even to itself, so it has to be tested with isnan and the
        // comparison skipped.
        if (!std::isnan(c.result)) EXPECT_EQ(r.real, c.result) << c.name;
        ASSERT_EQ(s_errors.size(), 1u) << c.name;
        EXPECT_EQ(s_errors[0], c.error) << c.name;
    }
    EXPECT_EQ(R("path_get_number", {Num(p)}), 3);

    // The copy starts with p's 3 points and gets 3 more from the append, giving 6. Deleting p
    // afterwards must not take the copy with it.
    const double copy = R("path_duplicate", {Num(p)});
    R("path_append", {Num(copy), Num(p)});
    EXPECT_EQ(R("path_get_number", {Num(copy)}), 6);
    EXPECT_EQ(R("path_delete", {Num(p)}), 1);
    EXPECT_EQ(R("path_get_length", {Num(p)}), -1);
    EXPECT_EQ(R("path_exists", {Num(copy)}), 1);
}

// Covers a room's view settings first, then instance records shared between rooms, then
// duplication. A room index of r + 5 stands for a missing room throughout.
TEST_F(ResourceNatives, RoomViewsCamerasAndInstanceRecords) {
    const double r = R("room_add");
    EXPECT_EQ(T("room_get_name", {Num(r)}), "__newroom" + std::to_string(int(r)));
    // View indices 8 and -1 fall outside the room's views and give -1, the answer for no camera.
    EXPECT_EQ(R("room_get_camera", {Num(r), Num(8)}), -1);
    EXPECT_EQ(R("room_get_camera", {Num(r), Num(-1)}), -1);
    R("room_set_camera", {Num(r), Num(3), Num(12)});
    EXPECT_EQ(R("room_get_camera", {Num(r), Num(3)}), 12);

    R("room_set_viewport", {Num(r), Num(1), Num(1), Num(10), Num(20), Num(300), Num(200)});
    RValue port = Call("room_get_viewport", nullptr, {Num(r), Num(1)});
    // A missing room still gives an array of five, filled with zeros, so a caller can index the
    // result without checking the room first.
    RValue missing = Call("room_get_viewport", nullptr, {Num(r + 5), Num(1)});
    ASSERT_EQ(Array_LengthOfValue(port), 5);
    ASSERT_EQ(Array_LengthOfValue(missing), 5);
    const double expected[] = {1, 10, 20, 300, 200};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(RValue_ArrayElement(port, i)->real, expected[i]);
        EXPECT_EQ(RValue_ArrayElement(missing, i)->real, 0);
    }
    RValue_Release(port);
    RValue_Release(missing);

    // The last argument is the show flag: the colour is stored even though showing it is switched
    // off.
    R("room_set_background_color", {Num(r), Num(0x123456), Num(0)});
    EXPECT_EQ(Room_Get(int32_t(r))->colour, 0x123456u);
    EXPECT_FALSE(Room_Get(int32_t(r))->showColour);

    const double other = R("room_add");
    R("room_assign", {Num(other), Num(r)});
    // The arguments after the room are x, y and the object index.
    RValue first = Call("room_instance_add", nullptr, {Num(r), Num(1), Num(2), Num(0)});
    RValue second = Call("room_instance_add", nullptr, {Num(r), Num(3), Num(4), Num(0)});
    RValue none = Call("room_instance_add", nullptr, {Num(r + 5), Num(3), Num(4), Num(0)});
    ASSERT_EQ(RValue_Kind(first), VALUE_REF);
    EXPECT_EQ(RefId(second), RefId(first) + 1);
    // A reference carries its id in the low bits over a quiet NaN pattern. An id of 100000 would
    // give 0x7FF80000000186A0. A missing room gives all bits set instead.
    EXPECT_EQ(first.bits, 0x7FF8000000000000ull + uint64_t(RefId(first)));
    EXPECT_EQ(none.bits, ~uint64_t(0));
    EXPECT_EQ(Room_Get(int32_t(r))->data->instances.size(), 2u);
    // The room assigned from r (before it had records) shares them; clearing it leaves r's.
    EXPECT_EQ(Room_Get(int32_t(other))->data->instances.size(), 2u);
    // The clear must detach this room from the shared records, not empty them in place, or r would
    // lose its two as well.
    R("room_instance_clear", {Num(other)});
    EXPECT_TRUE(Room_Get(int32_t(other))->data->instances.empty());
    EXPECT_EQ(Room_Get(int32_t(r))->data->instances.size(), 2u);
    R("room_instance_clear", {Num(r)});
    EXPECT_TRUE(Room_Get(int32_t(r))->data->instances.empty());

    EXPECT_EQ(R("room_duplicate", {Num(r + 5)}), -1);
    R("room_set_width", {Num(r), Num(321)});
    const double copy = R("room_duplicate", {Num(r)});
    // The copy is named after its own index, not r's, while settings such as the width of 321
    // carry over.
    EXPECT_EQ(T("room_get_name", {Num(copy)}), "__newroom" + std::to_string(int(copy)));
    EXPECT_EQ(Room_Get(int32_t(copy))->width, 321);
    R("room_assign", {Num(r + 5), Num(r)});
    EXPECT_EQ(s_errors.back(), "Error assigning a room.");
}

// Deleting a timeline moves the later ones down by one. With four timelines, deleting index 2
// makes the old index 3 answer at 2 and leaves 3 naming nothing.
TEST_F(ResourceNatives, TimelineMomentsAndDeletion) {
    const double t0 = R("timeline_add");
    R("timeline_add");
    R("timeline_add");
    const double t3 = R("timeline_add");
    // An empty timeline answers 0 for both size and last moment, while a missing one answers -1
    // for size.
    EXPECT_EQ(R("timeline_size", {Num(t0)}), 0);
    EXPECT_EQ(R("timeline_max_moment", {Num(t0)}), 0);
    EXPECT_EQ(R("timeline_size", {Num(t3 + 1)}), -1);

    R("timeline_moment_add_script", {Num(t3), Num(10), Num(4)});
    // A second script for moment 10 replaces the first, so two moments remain, and 7 is the script
    // found there.
    R("timeline_moment_add_script", {Num(t3), Num(10), Num(7)});
    // Moment 3 is added after 10, so the last moment must come from the highest value, not from
    // the latest addition.
    R("timeline_moment_add_script", {Num(t3), Num(3), Num(5)});
    CTimeLine* timeline = TimeLine_Get(int32_t(t3));
    ASSERT_EQ(timeline->MomentCount(), 2);
    EXPECT_EQ(CTimeLine::SlotScript(timeline->GetMomentEvent(timeline->FindMoment(10))), 7);
    EXPECT_EQ(R("timeline_max_moment", {Num(t3)}), 10);

    // An instance running the last timeline: after the deletion its index names nothing, and the
    // next step stops it.
    Define(1);
    CInstance* runner = Make(0);
    // The runner needs all three settings, the index, a speed and the running flag, for the step
    // to have something to stop.
    runner->PathTimelineForWrite().timelineIndex = int32_t(t3);
    runner->PathTimelineForWrite().timelineSpeed = 1;
    runner->flags |= INSTANCE_FLAG_TIMELINE_RUNNING;

    // The name is read before the deletion because it identifies the timeline once its index has
    // changed.
    const std::string name = T("timeline_get_name", {Num(t3)});
    EXPECT_EQ(R("timeline_delete", {Num(2)}), 1);
    EXPECT_EQ(T("timeline_get_name", {Num(2)}), name);
    EXPECT_EQ(R("timeline_size", {Num(2)}), 2);
    TimeLine_Step();
    EXPECT_EQ(runner->flags & INSTANCE_FLAG_TIMELINE_RUNNING, 0u);
    EXPECT_EQ(R("timeline_delete", {Num(3)}), 0);
    EXPECT_EQ(s_errors.back(), "Trying to delete non-existing timeline.");

    R("timeline_moment_clear", {Num(2), Num(3)});
    EXPECT_EQ(R("timeline_size", {Num(2)}), 1);
    // Clearing removes the moments but keeps the timeline: the size is 0, not the -1 of a missing
    // one.
    R("timeline_clear", {Num(2)});
    EXPECT_EQ(R("timeline_size", {Num(2)}), 0);
}

// An effect of a type declaring a four-value tint and a strength, its host a plain struct.
RValue TintEffect() {
    // The struct starts with g_Strength at 0.25 and has no g_Tint, so the tint read later can only
    // come from a set call.
    RValue host;
    RValue_FromNewStruct(host);
    QPObjectBase::SetNamedReal(host.object, "g_Strength", 0.25, 0);
    EffectInfo info;
    info.name = "fx_tint";
    info.type = kEffectTypeEffect;
    // The declaration order counts: the test expects g_Strength as element 1 of the name list.
    for (const char* name : {"g_Tint", "g_Strength"}) {
        EffectParameter parameter;
        parameter.name = name;
        info.parameters.push_back(parameter);
    }
    RValue effect;
    RValue_FromObject(effect, new EffectInstance(host.object, info));
    // Only the local hold on the struct is given up. The effect still reaches it through its host
    // pointer, and the caller releases the effect.
    RValue_Release(host);
    return effect;
}

// Gives a call its own hold on the value, so the test's effect stays usable afterwards. It is the
// same object, not a clone.
RValue Copy(const RValue& value) {
    RValue copy;
    RValue_InitCopy(copy, value);
    return copy;
}

TEST_F(ResourceNatives, EffectValuesAndTheirParameters) {
    s_errors.clear();
    // An unknown effect type gives -1 without raising an error, which the empty error list further
    // down confirms.
    EXPECT_EQ(R("fx_create", {Str("fx_nothing_here")}), -1);
    RValue effect = TintEffect();
    // This pointer is borrowed from the effect and is good only until the effect is released at
    // the end.
    QPObjectBase* host = static_cast<EffectInstance*>(effect.object)->host;
    EXPECT_EQ(T("fx_get_name", {Copy(effect)}), "fx_tint");
    RValue names = Call("fx_get_parameter_names", nullptr, {Copy(effect)});
    ASSERT_EQ(Array_LengthOfValue(names), 2);
    EXPECT_STREQ(RValue_TextOrEmpty(*RValue_ArrayElement(names, 1)), "g_Strength");
    RValue_Release(names);

    // Several values make one array; one value is stored as it is; undeclared names store nothing.
    Call("fx_set_parameter", nullptr, {Copy(effect), Str("g_Tint"), Num(1), Num(0), Num(0), Num(1)});
    Call("fx_set_parameter", nullptr, {Copy(effect), Str("g_Strength"), Num(0.5)});
    Call("fx_set_parameter", nullptr, {Copy(effect), Str("g_Other"), Num(3)});
    RValue tint = Call("fx_get_parameter", nullptr, {Copy(effect), Str("g_Tint")});
    ASSERT_EQ(Array_LengthOfValue(tint), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(RValue_ArrayElement(tint, i)->real, i == 1 || i == 2 ? 0 : 1) << i;
    RValue_Release(tint);
    EXPECT_EQ(R("fx_get_parameter", {Copy(effect), Str("g_Strength")}), 0.5);
    EXPECT_EQ(R("fx_get_parameter", {Copy(effect), Str("g_Other")}), -1);
    EXPECT_EQ(QPObjectBase::FindSlotByName(host, "g_Other"), nullptr);

    // Read all, change the struct's copy, write it back: only declared names reach the host.
    RValue parameters = Call("fx_get_parameters", nullptr, {Copy(effect)});
    ASSERT_EQ(RValue_Kind(parameters), VALUE_OBJECT);
    // Its text (what string() gives) lists the parameters with their values.
    EXPECT_EQ(RValue_ToText(parameters), "{ g_Strength : 0.50, g_Tint : [ 1,0,0,1 ] }");
    // Writing the unchanged struct back must leave the strength at 0.5.
    Call("fx_set_parameters", nullptr, {Copy(effect), Copy(parameters)});
    EXPECT_EQ(R("fx_get_parameter", {Copy(effect), Str("g_Strength")}), 0.5);
    // These change the struct alone. The 2 reaches the host through the next set call, but g_Other
    // must be dropped because the effect type does not declare it.
    QPObjectBase::SetNamedReal(parameters.object, "g_Strength", 2, 0);
    QPObjectBase::SetNamedReal(parameters.object, "g_Other", 9, 0);
    Call("fx_set_parameters", nullptr, {Copy(effect), Copy(parameters)});
    EXPECT_EQ(R("fx_get_parameter", {Copy(effect), Str("g_Strength")}), 2);
    EXPECT_EQ(QPObjectBase::FindSlotByName(host, "g_Other"), nullptr);
    RValue_Release(parameters);

    EXPECT_EQ(R("fx_get_single_layer", {Copy(effect)}), 0);  // the host has no such property
    R("fx_set_single_layer", {Copy(effect), Num(1)});
    EXPECT_EQ(R("fx_get_single_layer", {Copy(effect)}), 1);
    EXPECT_TRUE(s_errors.empty());

    // Misuse raises the built-in's own message and does nothing more.
    struct Case {
        const char* name;
        std::vector<RValue> args;
        double result;
        const char* error;
    };
    // The array is not const because the arguments are moved out of it in the loop, so a case can
    // run only once. The failure answer is -1 except for fx_get_single_layer, which gives 0.
    Case cases[] = {
        {"fx_create", {}, -1, "fx_create() - wrong number of arguments"},
        {"fx_get_name", {Num(3)}, -1, "fx_get_name() - parameter should be an FX object"},
        {"fx_get_parameter", {Num(3), Str("g_Tint")}, -1, "fx_get_parameter() - first parameter should be an FX object"},
        {"fx_get_parameters", {Copy(effect), Num(1)}, -1, "fx_get_parameters() - wrong number of arguments"},
        {"fx_set_parameter", {Copy(effect), Str("g_Tint")}, -1, "fx_set_parameter() - wrong number of arguments"},
        {"fx_set_parameters", {Copy(effect), Num(2)}, -1, "fx_set_parameters() - second parameter should be a parameter struct"},
        {"fx_get_single_layer", {Str("fx")}, 0, "fx_get_single_layer() - parameter should be an FX object"},
        {"layer_set_fx", {Str("a"), Num(1)}, -1, "layer_set_fx() - second parameter should be an FX object"},
        {"layer_get_fx", {}, -1, "layer_get_fx() - wrong number of arguments"},
        {"layer_clear_fx", {}, -1, "layer_clear_fx() - wrong number of arguments"},
    };
    for (Case& c : cases) {
        s_errors.clear();
        // R also checks that the failed call still answers a real, not an undefined value.
        EXPECT_EQ(R(c.name, std::move(c.args)), c.result) << c.name;
        ASSERT_EQ(s_errors.size(), 1u) << c.name;
        EXPECT_EQ(s_errors[0], c.error) << c.name;
    }
    RValue_Release(effect);
    Effects_FreeInfos();
}

// An effect is attached to a layer, read back, disabled and cleared, with the layer given
// sometimes by id and sometimes by name.
TEST_F(ResourceNatives, EffectsOnLayersOfTheTargetRoom) {
    // The game format setting outlives the test, so it is remembered here and restored at the end.
    const bool format2 = Room_GameFormat2();
    Room_SetGameFormat2(true);
    Layer_InitPools();
    CRoomLayer* layer = Layer_Create(room, 0, "Glow");
    RValue effect = TintEffect();
    s_errors.clear();

    R("layer_set_fx", {Str("glow"), Copy(effect)});  // names match without regard to case
    // Attaching the effect must also enter the layer's id in the room's list of effect layers, and
    // clearing must take it out again.
    ASSERT_EQ(room->effectLayerIds, std::vector<int32_t>{layer->id});
    RValue got = Call("layer_get_fx", nullptr, {Num(layer->id)});
    EXPECT_EQ(RValue_Kind(got), VALUE_OBJECT);
    // The layer hands back the very object it was given, so changes made through either value
    // reach the same effect.
    EXPECT_EQ(got.object, effect.object);
    RValue_Release(got);
    R("layer_enable_fx", {Num(layer->id), Num(0)});
    EXPECT_EQ(R("layer_fx_is_enabled", {Str("Glow")}), 0);
    // A missing layer counts as enabled, so a 1 from this built-in does not prove that the layer
    // exists.
    EXPECT_EQ(R("layer_fx_is_enabled", {Str("no such layer")}), 1);

    R("layer_clear_fx", {Str("Glow")});
    // The second clear finds no effect on the layer and must do nothing, without an error.
    R("layer_clear_fx", {Str("Glow")});
    EXPECT_TRUE(room->effectLayerIds.empty());
    EXPECT_EQ(R("layer_get_fx", {Str("Glow")}), -1);
    EXPECT_EQ(R("layer_get_fx", {Str("no such layer")}), -1);
    EXPECT_TRUE(s_errors.empty());

    RValue_Release(effect);
    Room_FreeLayers(room);
    Room_SetGameFormat2(format2);
}

}  // namespace

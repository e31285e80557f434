// Instance state set the way scripts set it (built-in variables): motion coupling, friction and
// gravity, boxes that stay clean, copies, object changes and the activation flags.
#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "core/runtime/script_string.h"
#include "objects_test_support.h"

namespace {

// Checks that writes to instance variables keep the derived state in step, with each test building
// its own objects and instances through the fixture. Some effects show at once: coupled motion
// fields, the dirty flag on the box, a restarted image index, the flags of a new object. Others
// are queued, namely collision tree entries, object changes and activation moves, and land when
// CollisionTree_FlushPending or UpdateActiveLists runs. The tests therefore look at state both
// before and after that call, and count queue entries to show that repeated or unchanged writes
// add nothing.
class InstanceState : public InstanceFixture {};

// The writes run in order on a fresh instance, then all four fields are compared, so a case that
// sets only one variable also checks the three derived ones.
struct MotionCase {
    std::vector<std::pair<const char*, double>> writes;
    float hspeed, vspeed, speed, direction;
};

// Negative vspeed points up and angles run counterclockwise: hspeed 3 with vspeed -4 gives speed 5
// at about 53.13 degrees. Directions wrap into 0 to 360, so -90 reads back as 270 and 720 as 0.
TEST_F(InstanceState, MotionFieldsStayCoupledAndSnapToWholeNumbers) {
    Define(1);
    const MotionCase cases[] = {
        {{{"hspeed", 3}, {"vspeed", -4}}, 3, -4, 5, 53.130104f},
        {{{"vspeed", 2}}, 0, 2, 2, 270},
        // Without the snap cos(90) leaves a residue in hspeed and speed 4.9999...
        {{{"speed", 5}, {"direction", 90}}, 0, -5, 5, 90},
        {{{"speed", 1}, {"direction", -90}}, 0, 1, 1, 270},
        {{{"speed", 1}, {"direction", 720}}, 1, 0, 1, 0},
        {{{"speed", 2}, {"direction", 180}}, -2, 0, 2, 180},
    };
    for (const MotionCase& c : cases) {
        CInstance* self = Make(0);
        for (const auto& [name, value] : c.writes) ASSERT_TRUE(Set(self, name, value)) << name;
        // Exact comparison is deliberate for the components and speed, since a tolerance would
        // hide a missing snap. Only direction, which can be fractional, gets one.
        EXPECT_EQ(self->hspeed, c.hspeed) << c.writes[0].first;
        EXPECT_EQ(self->vspeed, c.vspeed) << c.writes[0].first;
        EXPECT_EQ(self->speed, c.speed) << c.writes[0].first;
        EXPECT_FLOAT_EQ(self->direction, c.direction) << c.writes[0].first;
    }
}

TEST_F(InstanceState, AnUnchangedComponentKeepsTheDirectionSetEarlier) {
    Define(1);
    CInstance* self = Make(0);
    ASSERT_TRUE(Set(self, "direction", 45));  // speed 0: the components stay 0
    // Writing the value hspeed already holds must not recompute direction; from components 0, 0
    // the 45 would be lost. The later write of 1 is a real change, so direction follows the
    // components to 0.
    ASSERT_TRUE(Set(self, "hspeed", 0));
    EXPECT_EQ(self->direction, 45.0f);
    ASSERT_TRUE(Set(self, "hspeed", 1));
    EXPECT_EQ(self->direction, 0.0f);
}

// The last case pins the order: friction takes speed 3 to 2, then gravity 2 upwards gives
// components 2, -2 and speed sqrt(8) = 2.828. Gravity first would end near 2.606.
TEST_F(InstanceState, FrictionBringsSpeedToZeroWithoutReversingAndGravityAddsAlongItsDirection) {
    Define(1);
    struct Case {
        float speed, friction, gravity, gravityDirection;
        float expectSpeed, expectHSpeed, expectVSpeed;
    };
    const Case cases[] = {
        {0.2f, 0.3f, 0, 270, 0, 0, 0},         // stops, does not turn round
        {-2.0f, 0.5f, 0, 270, -1.5f, -1.5f, 0},  // a negative speed moves towards 0
        {0.0f, 1.0f, 0, 270, 0, 0, 0},          // a still instance stays still
        {0.0f, 0.0f, 1, 270, 1, 0, 1},          // gravity down: vspeed grows
        {3.0f, 1.0f, 2, 90, 2.8284271f, 2, -2}, // friction first, then gravity up
    };
    for (const Case& c : cases) {
        CInstance* self = Make(0);
        ASSERT_TRUE(Set(self, "speed", c.speed));
        ASSERT_TRUE(Set(self, "friction", c.friction));
        ASSERT_TRUE(Set(self, "gravity", c.gravity));
        ASSERT_TRUE(Set(self, "gravity_direction", c.gravityDirection));
        Instance_ApplyFrictionGravity(self);
        // Gravity adds the cosine's residue to the components; only direction and speed snap.
        EXPECT_NEAR(self->speed, c.expectSpeed, 1e-6) << c.speed << " " << c.friction;
        EXPECT_NEAR(self->hspeed, c.expectHSpeed, 1e-6) << c.speed << " " << c.friction;
        EXPECT_NEAR(self->vspeed, c.expectVSpeed, 1e-6) << c.speed << " " << c.friction;
    }
}

TEST_F(InstanceState, MovingToTheSamePlaceLeavesTheBoxCleanAndQueuesNothing) {
    Define(1);
    Def(0)->flags |= OBJECT_FLAG_SOLID;
    const int32_t sprite = BoxSprite(8, 8, {0, 0, 7, 7});
    CInstance* self = Make(0, 10, 10);
    ASSERT_TRUE(Set(self, "sprite_index", sprite));
    // Creation and the sprite change may leave work behind, so the test starts from a clean box
    // and an empty queue.
    CollisionTree_FlushPending();
    ASSERT_EQ(self->flags & INSTANCE_FLAG_BBOX_DIRTY, 0u);
    ASSERT_EQ(CollisionTree_PendingCount(), 0);
    ASSERT_TRUE(Set(self, "x", 10));
    EXPECT_EQ(self->flags & INSTANCE_FLAG_BBOX_DIRTY, 0u);
    EXPECT_EQ(CollisionTree_PendingCount(), 0);
    for (const char* name : {"x", "image_xscale", "image_angle", "mask_index"}) {
        // Flushing in each round makes the pending count of 1 belong to this write alone.
        CollisionTree_FlushPending();
        ASSERT_TRUE(Set(self, name, 2)) << name;
        EXPECT_NE(self->flags & INSTANCE_FLAG_BBOX_DIRTY, 0u) << name;
        EXPECT_EQ(CollisionTree_PendingCount(), 1) << name;
    }
}

TEST_F(InstanceState, ANewSpriteRestartsAnImageIndexPastItsFrames) {
    Define(1);
    const int32_t four = BoxSprite(8, 8, {0, 0, 7, 7}, 0, 0, kCollisionBox, 4);
    const int32_t two = BoxSprite(8, 8, {0, 0, 7, 7}, 0, 0, kCollisionBox, 2);
    CInstance* self = Make(0);
    ASSERT_TRUE(Set(self, "sprite_index", four));
    ASSERT_TRUE(Set(self, "image_index", 3.5));
    ASSERT_TRUE(Set(self, "sprite_index", two));
    // Frame 3.5 does not exist in a two-frame sprite, so the index restarts at 0 rather than
    // wrapping to 1.5. Going back to four frames keeps 1.5, which is in range.
    EXPECT_EQ(self->imageIndex, 0.0f);
    ASSERT_TRUE(Set(self, "image_index", 1.5));
    ASSERT_TRUE(Set(self, "sprite_index", four));
    EXPECT_EQ(self->imageIndex, 1.5f);
}

TEST_F(InstanceState, ACopyKeepsItsOwnPathOriginAndTakesExactlyTheSourcesVariables) {
    Define(1);
    CInstance* source = Make(0, 5, 6);
    source->SetPathOriginX(40);
    source->SetPathPosition(0.25f);
    source->SetTimelineSpeed(3);
    source->SetAlarm(3, 17);
    RValue text;
    RValue_FromText(text, "kept");
    RValue_Assign(*QPObjectBase::SlotById(source, 100007), text);
    CInstance* copy = Make(0);
    const int32_t ownId = copy->id;
    // The copy's own variables, one of them also the source's, do not survive the copy.
    RValue own;
    RValue_FromText(own, "own");
    RValue_Assign(*QPObjectBase::SlotById(copy, 100007), own);
    RValue_Assign(*QPObjectBase::SlotById(copy, 100008), own);
    copy->CopyFrom(source, true);
    EXPECT_EQ(QPObjectBase::FindSlotById(copy, 100008), nullptr);
    // The local and two slots held this string before the copy; a count of 1 shows that both slots
    // gave up their reference.
    EXPECT_EQ(own.str->count, 1);
    RValue_Release(own);
    // CopyFrom takes the id too, which is why the test saved ownId and restores it at the end.
    EXPECT_EQ(copy->id, source->id);
    EXPECT_EQ(copy->x, 5.0f);
    EXPECT_EQ(copy->alarms[3], 17);
    ASSERT_NE(copy->pathTimeline, nullptr);
    EXPECT_EQ(copy->pathTimeline->pathPosition, 0.25f);
    EXPECT_EQ(copy->pathTimeline->timelineSpeed, 3.0f);
    EXPECT_EQ(copy->pathTimeline->pathOriginX, 0.0f);
    RValue* slot = QPObjectBase::FindSlotById(copy, 100007);
    ASSERT_NE(slot, nullptr);
    ASSERT_EQ(RValue_Kind(*slot), VALUE_STRING);
    // Same pointer, not just equal text: the copy shares the counted string.
    EXPECT_EQ(slot->str, text.str);
    EXPECT_EQ(text.str->count, 3);  // the local, the source's and the copy's
    RValue_Release(text);
    copy->id = ownId;  // the id table files it under its own id
}

TEST_F(InstanceState, ChangingObjectsTakesEffectAtOnceAndRelinksAtTheNextUpdate) {
    Define(2);
    Def(1)->flags |= OBJECT_FLAG_SOLID | OBJECT_FLAG_PERSISTENT;
    Def(1)->flags &= ~OBJECT_FLAG_VISIBLE;
    Def(1)->maskIndex = 7;
    CInstance* self = Make(0);
    self->ChangeObject(1);
    // A second change before the update must not add another entry to the change list.
    self->ChangeObject(1);
    EXPECT_EQ(self->objectIndex, 1);
    EXPECT_EQ(self->maskIndex, 7);
    EXPECT_EQ(self->flags & (INSTANCE_FLAG_SOLID | INSTANCE_FLAG_PERSISTENT | INSTANCE_FLAG_VISIBLE),
              INSTANCE_FLAG_SOLID | INSTANCE_FLAG_PERSISTENT);
    EXPECT_EQ(ObjectChangeList().size(), 1u);
    // The instance already reports object 1 but stays linked under object 0 until
    // UpdateActiveLists, so code walking ownInstances in between still finds it there.
    EXPECT_EQ(Def(0)->ownInstances.count, 1);
    UpdateActiveLists();
    EXPECT_EQ(Def(0)->ownInstances.count, 0);
    EXPECT_EQ(Def(1)->ownInstances.count, 1);
    EXPECT_EQ(self->flags & INSTANCE_FLAG_OBJECT_CHANGE_PENDING, 0u);
}

TEST_F(InstanceState, ActivationQueuesAMoveOnceAndTheUpdateMovesItBetweenLists) {
    Define(1);
    CInstance* a = Make(0);
    a->Deactivate();
    a->Deactivate();
    EXPECT_EQ(ActivationChangeList().size(), 1u);
    // The instance stops being alive at once, although it changes lists only in the update.
    EXPECT_FALSE(a->IsAlive());
    UpdateActiveLists();
    EXPECT_EQ(room->deactivated.first, a);
    EXPECT_NE(a->flags & INSTANCE_FLAG_IN_DEACTIVATED_LIST, 0u);
    a->Activate();
    // A size of 1 here also shows that the previous update emptied the list; a leftover entry
    // would make it 2.
    EXPECT_EQ(ActivationChangeList().size(), 1u);
    UpdateActiveLists();
    EXPECT_EQ(room->active.first, a);
    EXPECT_TRUE(a->IsAlive());
}

}  // namespace

// The room world, its step and contacts, and collision categories.
#include <box2d/box2d.h>

#include <cmath>

#include "physics_test_support.h"

namespace {

using WorldTest = PhysicsScene;

// A copy takes over gravity, iterations, scale and update speed, but starts unpaused, with free
// category slots and without bodies.
TEST_F(WorldTest, NewWorldHasItsDefaultsAndCopiesKeepOnlySettings) {
    float gx = 0, gy = 0;
    world->GetGravity(&gx, &gy);
    EXPECT_EQ(gx, 0.0f);
    EXPECT_EQ(gy, 10.0f);
    EXPECT_EQ(world->iterations, 10);
    EXPECT_FALSE(world->paused);
    for (int32_t i = 0; i < kPhysicsCategorySlots; ++i) EXPECT_EQ(world->Slot(i).objectIndex, -1);

    // Object 1 is its own partner, so binding its box gives the source world a category as well as
    // a body that the copy must not inherit.
    pairs = {{1, 1}};
    BindBox(Spawn(1, 0, 0), 8, 8, 1);
    world->SetGravity(3, -4);
    world->iterations = 7;
    world->paused = true;
    CPhysicsWorld* copy = CPhysicsWorld::CopyConstruct(world);
    copy->GetGravity(&gx, &gy);
    EXPECT_EQ(gx, 3.0f);
    EXPECT_EQ(gy, -4.0f);
    EXPECT_EQ(copy->iterations, 7);
    EXPECT_EQ(copy->scale, 0.1f);
    EXPECT_EQ(copy->updateSpeed, 60);
    EXPECT_FALSE(copy->paused);
    EXPECT_EQ(copy->Slot(0).objectIndex, -1);
    EXPECT_EQ(copy->Library()->GetBodyCount(), 0);
    delete copy;
}

TEST_F(WorldTest, GravityWakesDynamicBodiesUnlessItIsZero) {
    CInstance* box = Spawn(1, 0, 0);
    BindBox(box, 8, 8, 1);
    b2Body* body = box->physicsObject->body;
    // Put to sleep by hand, with no step in between, so only SetGravity can be what wakes it.
    body->SetAwake(false);
    world->SetGravity(0, 0);
    EXPECT_FALSE(body->IsAwake());
    world->SetGravity(0, 10);  // the same gravity as before still wakes
    EXPECT_TRUE(body->IsAwake());
}

TEST_F(WorldTest, CategoriesFollowPairsAndParentsAndRunOutAtThirtyThree) {
    // 2 and its parent 1 have one partner each: 2 takes 1's slot.
    pairs = {{1, 5}, {2, 6}};
    parents = {{2, 1}};
    EXPECT_EQ(world->AssignCollisionCategory(2), 0);
    // The slot is filed under the parent, although it was object 2 that asked.
    EXPECT_EQ(world->Slot(0).objectIndex, 1);
    EXPECT_EQ(world->AssignCollisionCategory(7), -1);  // no pairs: no slot

    pairs.clear();
    parents.clear();
    // Objects 100 to 132 each pair with themselves. Clearing the pairs does not free slot 0, still
    // held by object 1, so 101 to 131 fill the remaining 31 of 32 slots and 132 finds none left.
    for (int32_t i = 100; i < 133; ++i) pairs.push_back({i, i});
    RaisedErrors errors;
    for (int32_t i = 101; i < 132; ++i) ASSERT_GE(world->AssignCollisionCategory(i), 0);
    EXPECT_TRUE(errors.texts().empty());
    CInstance* last = Spawn(132, 0, 0);
    BindBox(last, 8, 8, 1);
    ASSERT_EQ(errors.texts().size(), 1u);
    EXPECT_EQ(errors.texts()[0],
              "Unable to assign a collision category for object obj_132.\n"
              "Consider using parenting to reduce collision overheads where possible.");
    b2Fixture* fixture = last->physicsObject->body->GetFixtureList();
    EXPECT_EQ(fixture->GetUserData().pointer, 0u);  // category 0, mask 0: collides with nothing
}

TEST_F(WorldTest, TwentyObjectsPastSixteenCategoriesCollideExactlyAsPaired) {
    // Object i pairs with i + 1 only; all overlap, gravity off.
    world->SetGravity(0, 0);
    // Box2D's own filter has 16 category bits, so a chain of 20 objects cannot be told apart by
    // those bits alone.
    for (int32_t i = 0; i < 19; ++i) pairs.push_back({i, i + 1});
    // All 20 boxes share one spot, which makes 190 overlapping pairs; only the 19 neighbouring
    // ones may report.
    for (int32_t i = 0; i < 20; ++i) BindBox(Spawn(i, 100, 100), 10, 10, 1);
    world->Step(60, false);
    std::set<std::pair<int32_t, int32_t>> seen;
    for (const CollisionSeen& c : collisions) seen.insert({c.self->objectIndex, c.other->objectIndex});
    std::set<std::pair<int32_t, int32_t>> expected;
    // Each contact is reported once from either side, so 19 pairs give 38 entries.
    for (int32_t i = 0; i < 19; ++i) {
        expected.insert({i, i + 1});
        expected.insert({i + 1, i});
    }
    EXPECT_EQ(seen, expected);
}

TEST_F(WorldTest, StepRunsSubstepsOfTheUpdateSpeedAsBareLibraryDoes) {
    // Update speed 90 in a room of 60: steps of 1/90 and 0.5/90 s.
    world->updateSpeed = 90;
    CInstance* box = Spawn(1, 50, 0);
    BindBox(box, 8, 8, 1);
    world->Step(60, false);

    b2World bare(b2Vec2(0, 10));
    b2BodyDef def;
    def.type = b2_dynamicBody;
    def.position.Set(50 * 0.1f, 0);
    b2Body* body = bare.CreateBody(&def);
    b2PolygonShape shape;
    shape.SetAsBox(0.8f, 0.8f);
    body->CreateFixture(&shape, 1.0f);
    bare.Step(1.0f / 90.0f, 10, 10);
    // The half step is written as a product of floats because the comparison below is exact, and a
    // differently rounded step could change the last bit.
    bare.Step(0.5f * (1.0f / 90.0f), 10, 10);
    EXPECT_EQ(box->physicsObject->body->GetPosition().y, body->GetPosition().y);
    // The instance position is the body position divided by the scale. Multiplying by 10 could
    // round differently, as 0.1f is not exactly a tenth.
    EXPECT_EQ(box->y, body->GetPosition().y / 0.1f);

    // Room speed 0: nothing at all.
    const float y = box->y;
    world->Step(0, true);
    EXPECT_EQ(box->y, y);
}

TEST_F(WorldTest, DroppedBoxLandsBitForBitAsOnBareLibrary) {
    pairs = {{1, 2}};
    CInstance* floor = Spawn(1, 160, 200);
    // Density 0 keeps the floor static, matching the default body type of floorDef below.
    BindBox(floor, 160, 10, 0);
    CInstance* box = Spawn(2, 150, 20, 30);
    BindBox(box, 10, 10, 1);
    for (int frame = 0; frame < 120; ++frame) world->Step(60, false);

    b2World bare(b2Vec2(0, 10));
    b2BodyDef floorDef;
    floorDef.position.Set(160 * 0.1f, 200 * 0.1f);
    b2PolygonShape floorShape;
    floorShape.SetAsBox(16, 1);
    b2FixtureDef floorFixture;
    floorFixture.shape = &floorShape;
    // BindBox leaves friction untouched, so the exact match also pins the prototype's default
    // friction at 0.2.
    floorFixture.friction = 0.2f;
    bare.CreateBody(&floorDef)->CreateFixture(&floorFixture);
    b2BodyDef boxDef;
    boxDef.type = b2_dynamicBody;
    boxDef.position.Set(150 * 0.1f, 20 * 0.1f);
    // Image angles have the opposite sign to body angles, so 30 degrees becomes -30. The
    // conversion is done in double and narrowed once, which keeps the result identical to the last
    // bit.
    boxDef.angle = float(-30.0 * 3.14159265358979323846 / 180.0);
    b2Body* bareBox = bare.CreateBody(&boxDef);
    b2PolygonShape boxShape;
    boxShape.SetAsBox(1, 1);
    b2FixtureDef boxFixture;
    boxFixture.shape = &boxShape;
    boxFixture.density = 1;
    boxFixture.friction = 0.2f;
    bareBox->CreateFixture(&boxFixture);
    for (int frame = 0; frame < 120; ++frame) {
        bare.Step(1.0f / 60.0f, 10, 10);
        bare.ClearForces();
    }
    const b2Body* body = box->physicsObject->body;
    EXPECT_EQ(body->GetPosition().x, bareBox->GetPosition().x);
    EXPECT_EQ(body->GetPosition().y, bareBox->GetPosition().y);
    EXPECT_EQ(body->GetAngle(), bareBox->GetAngle());
    // The floor's top is at 200 - 10 = 190 and a box lying flat has its centre at 180, so this
    // range shows that it landed and did not fall through.
    EXPECT_GT(box->y, 150.0f);  // it fell onto the floor
    EXPECT_LT(box->y, 191.0f);
    EXPECT_FALSE(collisions.empty());
}

TEST_F(WorldTest, PausedWorldMovesOnlyPathInstancesAndTheirStaticBodies) {
    pairs = {{1, 2}};
    CInstance* walker = Spawn(1, 10, 10);
    BindBox(walker, 4, 4, 0);  // static
    // Only the walker is given a path. Were the stub also run for the faller, a second end-of-path
    // event would be recorded below.
    walker->PathTimelineForWrite().pathIndex = 0;
    CInstance* faller = Spawn(2, 10, 10);
    // The boxes overlap before and after the walker's move (5 pixels apart, 8 needed to clear), so
    // the empty collision list shows that contacts are not processed while paused.
    BindBox(faller, 4, 4, 1);
    world->paused = true;
    pathStep = [](CInstance* instance) {
        instance->x += 5;
        // Returning true reports the end of the path, which the world turns into event 7, subtype
        // 8.
        return true;
    };
    world->Step(60, true);
    EXPECT_EQ(walker->x, 15.0f);
    // The static body is carried along with its instance: 15 pixels times 0.1 is 1.5.
    EXPECT_FLOAT_EQ(walker->physicsObject->body->GetPosition().x, 1.5f);
    EXPECT_EQ(faller->y, 10.0f);
    EXPECT_FLOAT_EQ(faller->physicsObject->body->GetPosition().y, 1.0f);
    EXPECT_TRUE(collisions.empty());
    ASSERT_EQ(otherEvents.size(), 1u);  // end of path
    EXPECT_EQ(otherEvents[0], std::make_pair(7, 8));
}

TEST_F(WorldTest, OffsetTurnsWithTheBodyAndImageAngleIsTheNegatedBodyAngle) {
    CInstance* instance = Spawn(1, 100, 100);
    CPhysicsFixture* fixture = PhysicsFixture_Create();
    fixture->SetCircleShape(0.5f);
    world->BindFixture(fixture, instance, 10, 0, true);  // body origin 10 px left of the instance
    instance->physicsObject->SetRotation(90);
    world->Step(60, false);
    // Read after the step, so the checks hold wherever the body has moved to.
    const b2Vec2 origin = instance->physicsObject->body->GetPosition();
    EXPECT_NEAR(instance->x, origin.x / 0.1f, 1e-3);
    // Unturned, the instance lies at (10, 0) from the body origin. With y pointing down, a turn of
    // 90 degrees makes that (0, 10), so x agrees with the body and y is 10 pixels greater.
    EXPECT_NEAR(instance->y, origin.y / 0.1f + 10, 1e-3);
    EXPECT_FLOAT_EQ(instance->imageAngle, -90.0f);
}

TEST_F(WorldTest, SensorsGiveOneRecordWithoutPointsAndTouchingBoxesGivePointsAndNormals) {
    world->SetGravity(0, 0);
    pairs = {{1, 2}};
    CInstance* a = Spawn(1, 100, 100);
    BindBox(a, 10, 10, 1, true);
    // The centres are 5 pixels apart and each box is 20 wide, so the sensors overlap from the
    // start.
    CInstance* b = Spawn(2, 105, 100);
    BindBox(b, 10, 10, 1, true);
    world->Step(60, false);
    // One contact record makes two events, one with each instance as self, and the subtype is the
    // object number of the other.
    ASSERT_EQ(collisions.size(), 2u);
    EXPECT_EQ(collisions[0].self, a);
    EXPECT_EQ(collisions[0].subtype, 2);
    EXPECT_EQ(collisions[1].self, b);
    EXPECT_EQ(collisions[0].points, 0);
    EXPECT_EQ(world->PendingContactCount(), 0);

    // Solid boxes resting on each other: points in pixels, a unit normal.
    collisions.clear();
    pairs = {{3, 4}};
    world->SetGravity(0, 10);
    CInstance* floor = Spawn(3, 300, 200);
    BindBox(floor, 50, 10, 0);
    // The box's bottom edge, 180 + 10, meets the floor's top edge, 200 - 10, so they touch at 190,
    // where the contact point is expected.
    CInstance* box = Spawn(4, 300, 180);
    BindBox(box, 10, 10, 1);
    world->Step(60, false);
    const CollisionSeen* onBox = nullptr;
    for (const CollisionSeen& c : collisions) {
        if (c.self == box) onBox = &c;
    }
    ASSERT_NE(onBox, nullptr);
    EXPECT_EQ(onBox->points, 2);
    EXPECT_NEAR(onBox->y0, 190.0f, 1.0f);
    EXPECT_NEAR(std::hypot(onBox->nx, onBox->ny), 1.0f, 1e-5);
    float x = 0, y = 0;
    EXPECT_FALSE(world->GetContactPoint(box, 0, &x, &y));  // only inside the events
}

TEST_F(WorldTest, FixtureRemovedOrBodyDeletedInsideAnEventEmptiesThePendingContacts) {
    // Three boxes side by side on a floor: several records in one step.
    pairs = {{1, 2}};
    CInstance* floor = Spawn(1, 300, 200);
    BindBox(floor, 100, 10, 0);
    std::vector<CInstance*> boxes;
    for (int i = 0; i < 3; ++i) {
        // Centres at 250, 290 and 330 stand clear of each other and within the floor, which spans
        // 200 to 400. Three records would normally give six events; two are expected here.
        boxes.push_back(Spawn(2, 250.0f + 40.0f * float(i), 180));
        BindBox(boxes.back(), 10, 10, 1);
    }
    // The first event removes the floor's fixture: the second event of that record reads no
    // contact, and the records still pending for the floor give no events.
    onCollision = [&](CInstance*, CInstance*) { floor->physicsObject->RemoveFixture(0); };
    world->Step(60, false);
    ASSERT_EQ(collisions.size(), 2u);
    EXPECT_EQ(collisions[0].points, 2);
    // The second event is the first with self and other swapped; it is still delivered although
    // its contact is gone.
    EXPECT_EQ(collisions[1].self, collisions[0].other);
    EXPECT_EQ(collisions[1].points, 0);
    EXPECT_EQ(world->PendingContactCount(), 0);

    // A body record deleted inside the first event (its instance torn down) behaves the same.
    collisions.clear();
    CInstance* ground = Spawn(1, 300, 400);
    BindBox(ground, 100, 10, 0);
    CInstance* crate = Spawn(2, 300, 380);
    BindBox(crate, 10, 10, 1);
    onCollision = [&](CInstance*, CInstance*) {
        // The callback runs for both events of the record. Deleting the body record sets the
        // instance's pointer to null, so the second call does nothing.
        if (crate->physicsObject != nullptr) delete crate->physicsObject;
    };
    world->Step(60, false);
    EXPECT_EQ(crate->physicsObject, nullptr);
    ASSERT_EQ(collisions.size(), 2u);
    EXPECT_EQ(collisions[1].points, 0);
    // A further step has to run with the crate's body gone.
    world->Step(60, false);
}

TEST_F(WorldTest, DestroyedInstanceLosesItsBodyAndJointsAtTheNextStep) {
    pairs = {{1, 1}};
    CInstance* a = Spawn(1, 0, 0);
    CInstance* b = Spawn(1, 40, 0);
    BindBox(a, 8, 8, 1);
    BindBox(b, 8, 8, 1);
    const int32_t joint = world->CreateDistanceJoint(a->physicsObject, b->physicsObject, 0, 0, 40, 0, false);
    ASSERT_NE(CPhysicsJoint_Find(joint), nullptr);
    // Setting the flag removes nothing by itself; the instance stays in the active list and the
    // next step takes its body away.
    a->flags |= INSTANCE_FLAG_DESTROYED;
    world->Step(60, false);
    EXPECT_EQ(a->physicsObject, nullptr);
    EXPECT_EQ(CPhysicsJoint_Find(joint), nullptr);
    // Only b's body is left. The joint went with a, since it cannot exist with one end missing.
    EXPECT_EQ(world->Library()->GetBodyCount(), 1);
    EXPECT_EQ(world->Library()->GetJointCount(), 0);
}

TEST_F(WorldTest, DestroyingTheWorldFreesEveryBodyRecordAndJoint) {
    CInstance* a = Spawn(1, 0, 0);
    CInstance* b = Spawn(1, 40, 0);
    BindBox(a, 8, 8, 1);
    BindBox(b, 8, 8, 1);
    const int32_t joint = world->CreateDistanceJoint(a->physicsObject, b->physicsObject, 0, 0, 40, 0, false);
    // The room hook now answers null, so teardown cannot depend on looking the world up through
    // the current room.
    roomExists = false;  // another room is current: the world still tears down its own
    delete world;
    // Keeps TearDown from deleting the world a second time.
    world = nullptr;
    EXPECT_EQ(a->physicsObject, nullptr);
    EXPECT_EQ(b->physicsObject, nullptr);
    EXPECT_EQ(CPhysicsJoint_Find(joint), nullptr);
}

TEST_F(WorldTest, RefusedValuesReachTheAssertionHookAndNotTheLibrary) {
    RaisedErrors errors;
    world->SetGravity(NAN, 0);  // silent until the hook is installed
    EXPECT_TRUE(errors.texts().empty());
    // The handler is global to the process; TearDown clears it again.
    Physics_SetAssertHandler();
    world->SetGravity(INFINITY, 0);
    ASSERT_EQ(errors.texts().size(), 1u);
    // The message is the text of the failed condition followed by a space.
    EXPECT_EQ(errors.texts()[0], "gravity.IsValid() ");
    float gx = 0, gy = 0;
    world->GetGravity(&gx, &gy);
    // Both refused values left the default gravity in place.
    EXPECT_EQ(gx, 0.0f);
    EXPECT_EQ(gy, 10.0f);
}

TEST_F(WorldTest, UpdateSpeedAndIterationsAreBounded) {
    world->updateSpeed = 1000000;
    world->iterations = 100000;
    CInstance* box = Spawn(1, 0, 0);
    BindBox(box, 8, 8, 1);
    // Unbounded, this would be a million steps covering a whole second and a fall of about 5
    // units. A hundred steps cover 0.0001 s, and the fall is about 10 * 1e-12 * 5050, or 5e-8,
    // well under the limit below.
    world->Step(1, false);  // at most 100 library steps of 1/1000000 s
    EXPECT_GT(box->physicsObject->body->GetPosition().y, 0.0f);
    EXPECT_LT(box->physicsObject->body->GetPosition().y, 1e-6f);
}

}  // namespace

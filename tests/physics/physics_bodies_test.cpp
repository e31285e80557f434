// Fixture prototypes and bindings, joints and their value kinds, and the built-ins' checks.
#include <box2d/box2d.h>

#include <cmath>
#include <numbers>

#include "physics/physics_internal.h"
#include "physics_test_support.h"

namespace {

using FixtureTest = PhysicsScene;

// One collector lives through the whole test, so its count only grows: 1 after the ninth octagon
// point, still 1 after two points of the second fixture, 3 after the badly turned third point.
TEST_F(FixtureTest, PolygonPointsAreCheckedAsTheyArrive) {
    RaisedErrors errors;
    const double id = Call("physics_fixture_create", {});
    EXPECT_EQ(id, 1);
    Call("physics_fixture_set_polygon_shape", {id});
    // An octagon, clockwise on the screen (y down): eight points go in, the ninth is refused alone.
    for (int i = 0; i < 8; ++i) {
        // With y down a growing angle runs clockwise on the screen: i = 0 gives (100, 0) on the
        // right, i = 2 gives (0, 100) at the bottom.
        const double a = i * std::numbers::pi / 4;
        Call("physics_fixture_add_point", {id, 100 * std::cos(a), 100 * std::sin(a)});
    }
    EXPECT_TRUE(errors.texts().empty());
    Call("physics_fixture_add_point", {id, 0, 0});
    EXPECT_EQ(errors.texts(), (std::vector<std::string>{"The fixture must be a polygon shape, convex, "
                                                        "ordered clockwise and have no more than 8 points"}));

    // (0,0), (10,10), (10,0) turns the other way: the third point raises.
    const double second = Call("physics_fixture_create", {});
    EXPECT_EQ(second, 2);
    Call("physics_fixture_set_polygon_shape", {second});
    Call("physics_fixture_add_point", {second, 0, 0});
    Call("physics_fixture_add_point", {second, 10, 10});
    // Two points make no turn yet, so the octagon's text is still the only one.
    ASSERT_EQ(errors.texts().size(), 1u);
    Call("physics_fixture_add_point", {second, 10, 0});
    // The single bad point adds two texts, 1 to 3. ASSERT stops the test here because the next
    // check reads index 1 of the list.
    ASSERT_EQ(errors.texts().size(), 3u);
    EXPECT_EQ(errors.texts()[1],
              "ERROR: The polygon shape for fixture 2 is concave or ordered anti-clockwise");

    // A chain takes any number of points; its buffer grows by half.
    CPhysicsFixture* chain = PhysicsFixture_Create();
    chain->SetChainShape(false);
    std::vector<int32_t> capacities;
    for (int i = 0; i < 20; ++i) {
        chain->AddPoint(float(i), float(i % 2));
        // A capacity is noted only when it changes; the empty test comes first because back()
        // needs an element. From 8 the steps are 8 + 4 = 12, 12 + 6 = 18 and 18 + 9 = 27, which
        // holds the 20 points.
        if (capacities.empty() || capacities.back() != chain->PointCapacity())
            capacities.push_back(chain->PointCapacity());
    }
    EXPECT_EQ(capacities, (std::vector<int32_t>{8, 12, 18, 27}));
}

// Follows one prototype from binding to placement. A bind answers the fixture's id on its body,
// counted from 0 for each body, and those ids are what the per-instance calls at the end take.
TEST_F(FixtureTest, BindingMakesBodiesOfTheDensityAndPlacesOffsetsInTheBodyFrame) {
    CInstance* instance = Spawn(1, 100, 100);
    const double fixture = Call("physics_fixture_create", {});
    Call("physics_fixture_set_box_shape", {fixture, 8, 8});
    EXPECT_EQ(Call("physics_fixture_bind", {fixture, 1}), 0);
    b2Body* body = instance->physicsObject->body;
    // No density has been set on the prototype yet, and the body made for it is static.
    EXPECT_EQ(body->GetType(), b2_staticBody);
    // A dynamic fixture on a body that has fixtures already: the body stays static.
    Call("physics_fixture_set_density", {fixture, 1});
    EXPECT_EQ(Call("physics_fixture_bind", {fixture, 1}), 1);
    EXPECT_EQ(body->GetType(), b2_staticBody);

    // bind_ext (16, 0) at image_angle 90: the fixture lies 16 px left of the body origin.
    CInstance* turned = Spawn(2, 200, 100, 90);
    const double circle = Call("physics_fixture_create", {});
    Call("physics_fixture_set_circle_shape", {circle, 4});
    Call("physics_fixture_set_density", {circle, 1});
    EXPECT_EQ(Call("physics_fixture_bind_ext", {circle, 2, 16, 0}), 0);
    const b2Body* turnedBody = turned->physicsObject->body;
    // The circle's m_p is in body coordinates, so it takes the body's turn and position to get the
    // place in the world. The cast holds because the circle is the only fixture on this body.
    const b2Vec2 centre = turnedBody->GetWorldPoint(
        static_cast<const b2CircleShape*>(turnedBody->GetFixtureList()->GetShape())->m_p);
    // Dividing by the 0.1 metres a pixel gives pixels: 200 - 16 = 184 across, while y stays at the
    // body's 100.
    EXPECT_NEAR(centre.x / 0.1f, 184.0f, 1e-3);
    EXPECT_NEAR(centre.y / 0.1f, 100.0f, 1e-3);
    EXPECT_EQ(turned->physicsObject->offsetX, 0.0f);  // the built-ins leave the instance on the body

    // One prototype bound to three fresh instances answers the last one's id.
    Spawn(3, 0, 0);
    Spawn(3, 50, 0);
    Spawn(3, 100, 0);
    // Each of the three instances gets a body of its own, so the circle is the first fixture on
    // the last one too and the answer is 0, not 2.
    EXPECT_EQ(Call("physics_fixture_bind", {circle, 3}), 0);

    // Per-instance fixture values; ids never issued read 0, friction stays at least 0.
    EXPECT_EQ(Call("physics_set_friction", {0, -1}, instance), 0);
    // The -1 written above was held at 0; the read shows the stored value, not the one given.
    EXPECT_EQ(Call("physics_get_friction", {0}, instance), 0);
    EXPECT_EQ(Call("physics_get_density", {7}, instance), 0);
    Call("physics_set_density", {0, 2}, instance);
    EXPECT_EQ(Call("physics_get_density", {0}, instance), 2);
    // Id 1 came from the second bind on this body. Removing it answers 1; the same call again
    // finds no such fixture and answers 0.
    EXPECT_EQ(Call("physics_remove_fixture", {1, 1}), 1);
    EXPECT_EQ(Call("physics_remove_fixture", {1, 1}), 0);
}

TEST_F(FixtureTest, ObjectSettingsMakeABodyThroughTheSameBinding) {
    // What an object with physics settings does at instance creation: a prototype bound by offset
    // and deleted again.
    CInstance* instance = Spawn(1, 50, 50);
    CPhysicsFixture* fixture = PhysicsFixture_Create();
    fixture->SetPolygonShape();
    // Right, down, then left is clockwise on the screen, the order AddPoint accepts. The first
    // pair names its type so that the braced ones after it can follow.
    for (const auto& [x, y] : {std::pair{0.0f, 0.0f}, {1.6f, 0.0f}, {1.6f, 1.6f}, {0.0f, 1.6f}}) {
        EXPECT_TRUE(fixture->AddPoint(x, y));
    }
    EXPECT_EQ(world->BindFixture(fixture, instance, 0, 0, true), 0);
    // The id is copied out first, since the prototype must not be read once it is deleted.
    const int32_t id = fixture->id;
    EXPECT_TRUE(PhysicsFixture_Delete(id));
    EXPECT_EQ(PhysicsFixture_Find(id), nullptr);
    // Box2D clones a shape when a fixture is created, so the body keeps its polygon after the
    // prototype has gone.
    EXPECT_EQ(instance->physicsObject->body->GetFixtureList()->GetShape()->GetType(), b2Shape::e_polygon);

    // A prototype without a shape binds nothing; a chain bound twice is rebuilt from its points.
    RaisedErrors errors;
    CPhysicsFixture* empty = PhysicsFixture_Create();
    // A refused bind answers -1, which cannot be mistaken for a fixture id because those start at
    // 0. The text names the instance's object, 2 here.
    EXPECT_EQ(world->BindFixture(empty, Spawn(2, 0, 0), 0, 0, false), -1);
    EXPECT_EQ(errors.texts(), (std::vector<std::string>{"No fixture shape data present for obj_2\n"}));
    CPhysicsFixture* chain = PhysicsFixture_Create();
    chain->SetChainShape(true);
    for (const auto& [x, y] : {std::pair{0.0f, 0.0f}, {4.0f, 0.0f}, {4.0f, 4.0f}}) chain->AddPoint(x, y);
    EXPECT_EQ(world->BindFixture(chain, Spawn(3, 0, 0), 0, 0, false), 0);
    EXPECT_EQ(world->BindFixture(chain, Spawn(3, 10, 0), 0, 0, false), 0);
    // The one text is still that of the prototype without a shape: neither bind of the chain
    // raised anything.
    EXPECT_EQ(errors.texts().size(), 1u);
}

TEST_F(FixtureTest, SpeedAndForcesReachOnlyTheBodiesTheyMayMove) {
    CInstance* still = Spawn(1, 0, 0);
    BindBox(still, 8, 8, 0);
    still->physicsObject->SetLinearVelocity(1, 0);  // a static body pushed becomes kinematic
    EXPECT_EQ(still->physicsObject->body->GetType(), b2_kinematicBody);
    Call("physics_apply_torque", {100}, still);  // ignored, no error
    // Box2D lets torque act on dynamic bodies alone, and the body is kinematic by now, so an exact
    // 0 can be expected.
    EXPECT_EQ(still->physicsObject->body->GetAngularVelocity(), 0.0f);

    CInstance* box = Spawn(2, 0, 0);
    // Density 1 makes this body dynamic, where the 0 given for the first box made a static one.
    BindBox(box, 8, 8, 1);
    Call("physics_apply_impulse", {0, 0, 5, 0}, box);
    // An impulse changes the velocity at once, so no step is needed before this read.
    EXPECT_GT(box->physicsObject->body->GetLinearVelocity().x, 0.0f);
    // No step has run, so the first box is still at (0, 0) despite its speed. The second box tried
    // at (0, 0) meets it; tried at x = 500 it does not.
    EXPECT_EQ(Call("physics_test_overlap", {0, 0, 0, 1}, box), 1);
    EXPECT_EQ(Call("physics_test_overlap", {500, 0, 0, 1}, box), 0);
}

using JointTest = PhysicsScene;

// Joint values are read and written by kind number. Units differ by kind: limits are in degrees,
// joint angles in radians and lengths in pixels, though a length is written in metres.
TEST_F(JointTest, ValueKindsReadAndWriteInTheirUnits) {
    CInstance* a = Spawn(1, 0, 0);
    CInstance* b = Spawn(2, 40, 0);
    BindBox(a, 4, 4, 0);
    BindBox(b, 4, 4, 1);
    const double revolute = Call("physics_joint_revolute_create", {1, 2, 0, 0, -45, 45, 1, 0, 0, 0, 0});
    EXPECT_EQ(revolute, 1);
    // The limits of -45 and 45 degrees given at creation come back unchanged in degrees through
    // kinds 19 and 20.
    EXPECT_NEAR(Call("physics_joint_get_value", {revolute, 19}), -45, 1e-4);
    EXPECT_NEAR(Call("physics_joint_get_value", {revolute, 20}), 45, 1e-4);
    EXPECT_EQ(Call("physics_joint_get_value", {revolute, 21}), 1);
    // Only b is turned while a stays at 0, so the joint angle is b's own 30 degrees, about 0.524
    // radians. It follows from the bodies' angles without a step.
    b->physicsObject->SetRotation(30);
    EXPECT_NEAR(Call("physics_joint_get_value", {revolute, 8}), 30 * std::numbers::pi / 180, 1e-5);

    const double distance = Call("physics_joint_distance_create", {1, 2, 0, 0, 40, 0, 0});
    EXPECT_EQ(distance, 2);
    // The two anchors, (0, 0) and (40, 0), lie 40 pixels apart, and that distance becomes the
    // joint's length.
    EXPECT_NEAR(Call("physics_joint_get_value", {distance, 15}), 40, 1e-3);
    Call("physics_joint_set_value", {distance, 15, 2});  // metres in, pixels out
    // 2 metres at 0.1 metres a pixel read back as 20 pixels.
    EXPECT_NEAR(Call("physics_joint_get_value", {distance, 15}), 20, 1e-3);
    Call("physics_joint_set_value", {distance, 7, 5});  // no motor on a distance joint
    EXPECT_EQ(Call("physics_joint_get_value", {distance, 7}), 0);
    Call("physics_joint_set_value", {distance, 18, 4});  // frequency reads back as given
    Call("physics_joint_set_value", {distance, 17, 0.5});
    EXPECT_EQ(Call("physics_joint_get_value", {distance, 18}), 4);
    EXPECT_EQ(Call("physics_joint_get_value", {distance, 17}), 0.5);

    const double weld = Call("physics_joint_weld_create", {1, 2, 20, 0, 90, 0, 0, 0});
    // The 90 degrees given come back with the sign turned and in radians. The 30 degrees b has
    // been turned by do not enter, so this is the angle of the definition and not the present one.
    EXPECT_NEAR(Call("physics_joint_get_value", {weld, 8}), -std::numbers::pi / 2, 1e-6);

    const double rope = Call("physics_joint_rope_create", {1, 2, 0, 0, 40, 0, 60, 0});
    EXPECT_NEAR(Call("physics_joint_get_value", {rope, 22}), 60, 1e-3);
    EXPECT_EQ(Call("physics_joint_get_value", {rope, 15}), 0);  // a rope is no distance joint

    // A gear needs revolute or prismatic joints.
    EXPECT_EQ(Call("physics_joint_gear_create", {1, 2, revolute, distance, 1}), -1);

    // Deleting a joint takes its id out of the table; ids are never reused.
    Call("physics_joint_delete", {distance});
    // Made only now, so that the list compared below holds nothing from the calls before it.
    RaisedErrors errors;
    Call("physics_joint_get_value", {distance, 15});
    EXPECT_EQ(errors.texts(), (std::vector<std::string>{"A joint does not exist"}));
    // Revolute, distance, weld and rope took ids 1 to 4. The refused gear used none up and the
    // deleted 2 is not given out again, which leaves 5.
    EXPECT_EQ(Call("physics_joint_friction_create", {1, 2, 0, 0, 1, 1, 0}), 5);

    // Deleting a body deletes its joints.
    delete b->physicsObject;
    // Box2D destroys the joints of a destroyed body. The id table has to drop them as well, or a
    // lookup would hand out a pointer to a joint that is gone.
    EXPECT_EQ(CPhysicsJoint_Find(int32_t(revolute)), nullptr);
    EXPECT_EQ(world->Library()->GetJointCount(), 0);
}

using BuiltinTest = PhysicsScene;

// Runs a table of calls with the world gone. Each row must give its result and exactly one text,
// so a second message fails it as surely as a missing one.
TEST_F(BuiltinTest, WithoutAWorldEachBuiltinRaisesItsTextAndReturnsItsResult) {
    CInstance* self = Spawn(1, 0, 0);
    BindBox(self, 4, 4, 1);
    delete world;  // the room has no world (the instance keeps no body either)
    // Deleting leaves the pointer dangling; null is how the scene says that there is no world.
    world = nullptr;
    // A prototype can be made without a world. The rows below need a real id to get as far as the
    // world check.
    const double fixture = Call("physics_fixture_create", {});
    const std::string noWorld = "The current room does not have a physics world representation";
    struct Case {
        const char* name;
        std::vector<double> args;
        double result;
        std::string error;
    };
    // Some rows pin the order of the checks. Instance 77 is reported missing although there is no
    // world either, so instances are looked up first, while -1 gets as far as the missing world.
    // Density on fixture 99 complains of the fixture, not the world.
    const std::vector<Case> cases = {
        {"physics_world_gravity", {0, 1}, -999, noWorld},
        {"physics_world_update_speed", {30}, -999, noWorld},
        {"physics_world_draw_debug", {1}, -999, noWorld},
        {"physics_pause_enable", {1}, -999, "physics_pause_enable() " + noWorld},
        {"physics_fixture_set_circle_shape", {fixture, 4}, -999, noWorld},
        {"physics_fixture_add_point", {fixture, 1, 1}, -999, noWorld},
        {"physics_fixture_bind",
         {fixture, 1},
         -1,
         "Cannot bind a fixture if no physics world exists for the current room"},
        {"physics_fixture_bind_ext",
         {fixture, 1, 0, 0},
         -1,
         "Cannot bind a fixture if no physics world exists for the current room"},
        {"physics_fixture_set_density", {99, 1}, -999, "The physics fixture does not exist"},
        {"physics_test_overlap",
         {0, 0, 0, 1},
         0,
         "The instance does not have an associated physics representation"},
        {"physics_get_density", {0}, -1, "The instance does not have an associated physics representation"},
        {"physics_remove_fixture", {1, 0}, -1, noWorld},
        {"physics_joint_distance_create", {-1, -1, 0, 0, 1, 1, 0}, -1, noWorld},
        {"physics_joint_distance_create", {77, -1, 0, 0, 1, 1, 0}, -1, "Unable to find instance: 77"},
        {"physics_joint_delete", {1}, -999, noWorld},
        {"physics_draw_debug", {}, -999, noWorld},
    };
    for (const Case& c : cases) {
        RaisedErrors errors;
        EXPECT_EQ(Call(c.name, c.args, self), c.result) << c.name;
        EXPECT_EQ(errors.texts(), std::vector<std::string>{c.error}) << c.name;
    }
    // Without a room the world-setting built-ins say so first.
    roomExists = false;
    RaisedErrors errors;
    Call("physics_world_create", {0.1});
    Call("physics_world_update_iterations", {4});
    EXPECT_EQ(errors.texts(),
              (std::vector<std::string>{"No room is available to create a physics world for",
                                        "No room is available to create a physics world for"}));
    // A fixture id that does not exist is deleted silently.
    Call("physics_fixture_delete", {12345});
    EXPECT_EQ(errors.texts().size(), 2u);
}

TEST_F(BuiltinTest, RegistrationListsEveryNameOnceInOrder) {
    const auto list = Physics_BuiltinList();
    // Index 54 is the first particle entry, which leaves 98 - 54 = 44 up to the end. A built-in
    // added or moved changes these numbers.
    ASSERT_EQ(list.size(), 98u);
    EXPECT_STREQ(list.front().name, "physics_world_create");
    EXPECT_STREQ(list[54].name, "physics_particle_create");
    EXPECT_STREQ(list.back().name, "physics_particle_set_gravity_scale");
    std::set<std::string> names;
    for (const BuiltinListEntry& entry : list) names.insert(entry.name);
    // A set drops repeats, so an equal size means that no name is listed twice.
    EXPECT_EQ(names.size(), 98u);
}

// Calling create on a room that has a world must not replace it: bodies already bound would be
// lost. Scale and update speed change, while gravity and the bodies stay.
TEST_F(BuiltinTest, WorldCreateKeepsAnExistingWorldAndOnlyRescalesIt) {
    CInstance* box = Spawn(1, 0, 0);
    BindBox(box, 4, 4, 1);
    world->SetGravity(1, 2);
    CPhysicsWorld* before = world;
    roomSpeed = 30;
    Call("physics_world_create", {0.5});
    EXPECT_EQ(world, before);
    EXPECT_EQ(world->scale, 0.5f);
    EXPECT_EQ(world->updateSpeed, 30);
    float gx = 0, gy = 0;
    world->GetGravity(&gx, &gy);
    EXPECT_EQ(gy, 2.0f);
    EXPECT_NE(box->physicsObject, nullptr);
}

}  // namespace

namespace {

TEST(PhysicsDebugColour, ComponentsAreTimes256CutToTheirLowByte) {
    // 1.0 makes 256, whose low byte is 0.
    EXPECT_EQ(PhysicsDebug_Colour(b2Color(1.0f, 0.5f, 0.25f)), (128 << 8) + (64 << 16));
    // 0.9 * 256 = 230.4 is cut to 230 and 0.7 * 256 = 179.2 to 179. Red takes the lowest byte,
    // green the next and blue the third.
    EXPECT_EQ(PhysicsDebug_Colour(b2Color(0.9f, 0.7f, 0.7f)), 230 + (179 << 8) + (179 << 16));
}

}  // namespace

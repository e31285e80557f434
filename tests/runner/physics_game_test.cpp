// Physics in a running game: a builder-made data file whose first room is a physics world. A circle,
// a box and a triangle fall onto a static floor and both sides of each landing get collision
// events that read the contact; a script joins a bob to an anchor with a revolute joint; a script
// sets phy_speed_x; the world is drawn for debugging; the bodies and joints go when the game leaves
// the room.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "compiled_game_support.h"
#include "core/runtime/builtin_registry.h"
#include "core/runtime/instance.h"
#include "physics/physics_variables.h"
#include "physics/physics_world.h"
#include "runner/test_entry.h"
#include "sprite_records.h"

using namespace gamedata;

namespace {

struct Landing {
    int frame = 0;
    double points = -1;
    double normalY = 0;
    double contactY = 0;
};

struct Seen {
    int frame = 0;
    std::map<std::string, Landing> landings;  // first landing of each side, "box" or "floor<-box"
    double jointId = -1;
    std::vector<double> bobDistance;  // bob origin to the anchor, every frame
    std::vector<double> bobY;
    double speedAfterSet = 0;  // the ball's body velocity x (m/s) after phy_speed_x = 2
    double ballSpeedVariable = 0;
};
Seen g;

double Var(CInstance* self, const char* name, int32_t index = ARRAY_INDEX_NONE) {
    RValue v;
    RValue_InitUndefined(v);
    BuiltinVar_Get(self, BuiltinVar_FindByName(name), index, &v);
    return RValue_Kind(v) == VALUE_REAL ? v.real : -999;
}

void SetVar(CInstance* self, const char* name, double value) {
    RValue v;
    RValue_FromReal(v, value);
    BuiltinVar_Set(self, BuiltinVar_FindByName(name), ARRAY_INDEX_NONE, &v);
}

void Record(const std::string& key, CInstance* self) {
    if (g.landings.count(key) != 0) return;
    Landing landing;
    landing.frame = g.frame;
    landing.points = Var(self, "phy_collision_points");
    landing.normalY = Var(self, "phy_col_normal_y", 0);
    landing.contactY = Var(self, "phy_collision_y", 0);
    g.landings[key] = landing;
}

void BallHitsFloor(CInstance* self, CInstance*) {
    Record("ball", self);
}
void BoxHitsFloor(CInstance* self, CInstance*) {
    Record("box", self);
}
void PolyHitsFloor(CInstance* self, CInstance*) {
    Record("poly", self);
}
void FloorHitsBox(CInstance* self, CInstance*) {
    Record("floor<-box", self);
}

void BallCreate(CInstance* self, CInstance*) {
    SetVar(self, "phy_speed_x", 2);
    g.speedAfterSet = PhysicsVariables().Get(self->physicsObject, PhysicsBodyValue::LinearVelocityX);
    g.ballSpeedVariable = Var(self, "phy_speed_x");
}

// The world drawn for debugging: flags 16 and 32 alone (no library pass) until frame 20, then shapes.
void DrawerDraw(CInstance* self, CInstance*) {
    CallBuiltin(self, "physics_world_draw_debug", {ScriptReal(g.frame < 20 ? 16 | 32 : 1)});
}

void BobCreate(CInstance* self, CInstance*) {
    // anchor (object 4), self; the anchor point; no limit, no motor.
    g.jointId = CallBuiltinReal(
        self, "physics_joint_revolute_create",
        {ScriptReal(4), ScriptReal(-1), ScriptReal(250), ScriptReal(50), ScriptReal(0), ScriptReal(0),
         ScriptReal(0), ScriptReal(0), ScriptReal(0), ScriptReal(0), ScriptReal(0)});
}

void BobStep(CInstance* self, CInstance*) {
    ++g.frame;
    g.bobDistance.push_back(std::hypot(self->x - 250.0, self->y - 50.0));
    g.bobY.push_back(self->y);
    if (g.frame == 90) CallBuiltin(self, "room_goto", {ScriptReal(1)});
}

std::string WriteGame(const std::string& dir, const CodeNameTable& code) {
    std::string error;
    const auto physical = [](int32_t shape, float density, std::vector<float> points) {
        ObjectRecord o;
        o.sprite = 0;
        o.visible = false;  // the debug drawing alone shows them
        o.usesPhysics = true;
        o.shape = shape;
        o.density = density;
        o.restitution = 0;
        o.points = std::move(points);
        return o;
    };
    ObjectRecord floor = physical(1, 0, {0, 0, 640, 0, 640, 16, 0, 16});
    floor.events = {Event(4, 0, "floor_hits_box", "obj_box")};
    ObjectRecord ball = physical(0, 0.5f, {8, 8, 8, 8});
    ball.events = {Event(0, 0, "ball_create"), Event(4, 0, "ball_hits_floor", "obj_floor")};
    ObjectRecord box = physical(1, 0.5f, {0, 0, 16, 0, 16, 16, 0, 16});
    box.events = {Event(4, 0, "box_hits_floor", "obj_floor")};
    ObjectRecord poly = physical(2, 0.5f, {0, 0, 16, 16, 0, 16});
    poly.events = {Event(4, 0, "poly_hits_floor", "obj_floor")};
    ObjectRecord anchor = physical(1, 0, {-2, -2, 2, -2, 2, 2, -2, 2});
    ObjectRecord bob = physical(1, 1, {-4, -4, 4, -4, 4, 4, -4, 4});
    bob.events = {Event(0, 0, "bob_create"), Event(3, 0, "bob_step")};
    ObjectRecord drawer;
    drawer.events = {Event(8, 0, "drawer_draw")};
    AssetTable<ObjectRecord> objects{"object"};
    for (const auto& [name, record] :
         {std::pair{"obj_floor", floor}, std::pair{"obj_ball", ball}, std::pair{"obj_box", box},
          std::pair{"obj_poly", poly}, std::pair{"obj_anchor", anchor}, std::pair{"obj_bob", bob},
          std::pair{"obj_drawer", drawer}}) {
        EXPECT_TRUE(objects.Add(name, record, std::nullopt, &error)) << error;
    }

    RoomSourceRecord room;
    room.width = 640;
    room.height = 240;
    room.speed = 60;
    room.physics = true;
    room.gravityX = 0;
    room.gravityY = 10;
    room.pixelsToMetres = 0.1f;
    room.instances = {Place("obj_floor", 0, 200),  Place("obj_ball", 40, 150),   Place("obj_box", 120, 150),
                      Place("obj_poly", 200, 150), Place("obj_anchor", 250, 50), Place("obj_bob", 290, 50),
                      Place("obj_drawer", 0, 0)};
    RoomSourceRecord after;
    after.width = 640;
    after.height = 240;
    AssetTable<RoomSourceRecord> rooms{"room"};
    EXPECT_TRUE(rooms.Add("rm_physics", room, std::nullopt, &error)) << error;
    EXPECT_TRUE(rooms.Add("rm_after", after, std::nullopt, &error)) << error;

    HeaderRecord header;
    header.name = "physics";
    header.projectName = "physics-test";
    header.displayName = "Physics";
    header.windowWidth = 640;
    header.windowHeight = 240;
    header.roomOrder = {0, 1};
    return WriteObjectRoomGame(dir, header, OptionsRecord{}, objects, rooms, code,
                               [](GameDataBuilder& builder) {
                                   SpriteSource block;
                                   block.record.name = "spr_block";
                                   block.record.width = block.record.height = 16;
                                   block.frames = {Image::Filled(16, 16, 0xFFFFFFFF)};
                                   WriteSpritesWithFrames(builder, {block}, TextureEncoding::Raw, 64);
                               });
}

class PhysicsGame : public GameRunTest {};

TEST_F(PhysicsGame, BodiesFallOntoTheFloorWithContactEventsJointsHoldAndBodiesGoWithTheRoom) {
    const std::string dir = (std::filesystem::temp_directory_path() / "physics-game").string();
    std::filesystem::remove_all(dir);
    CompiledTestModule module({{"ball_hits_floor", BallHitsFloor},
                               {"box_hits_floor", BoxHitsFloor},
                               {"poly_hits_floor", PolyHitsFloor},
                               {"floor_hits_box", FloorHitsBox},
                               {"ball_create", BallCreate},
                               {"bob_create", BobCreate},
                               {"bob_step", BobStep},
                               {"drawer_draw", DrawerDraw}});
    const std::string path = WriteGame(dir, module.CodeNames());
    g = Seen{};
    RunnerTestOptions options;
    options.dataFile = path;
    options.frames = 95;
    uint32_t floorBefore = 0, emptyBefore = 0, floorAfter = 0, emptyAfter = 0;
    options.afterFrame[10] = [&](RunnerTestWatch& w) {
        floorBefore = w.Pixel(500, 208);
        emptyBefore = w.Pixel(600, 100);
    };
    options.afterFrame[25] = [&](RunnerTestWatch& w) {
        floorAfter = w.Pixel(500, 208);
        emptyAfter = w.Pixel(600, 100);
    };
    const RunnerTestResult run = Runner_RunForTest(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();

    // Each falling shape lands (about 34 px of fall at 10 m/s^2 and 0.1 m a pixel: near frame 50).
    for (const char* key : {"ball", "box", "poly", "floor<-box"}) {
        ASSERT_EQ(g.landings.count(key), 1u) << key << "\n" << run.Text();
        EXPECT_GT(g.landings[key].frame, 30) << key;
        EXPECT_LT(g.landings[key].frame, 70) << key;
        EXPECT_GE(g.landings[key].points, 1) << key;
        EXPECT_NEAR(std::fabs(g.landings[key].normalY), 1.0, 1e-3) << key;
        EXPECT_NEAR(g.landings[key].contactY, 200.0, 2.0) << key;
    }
    // Flags 16 and 32 alone draw nothing; shapes draw the floor.
    EXPECT_EQ(floorBefore, emptyBefore);
    EXPECT_EQ(emptyAfter, emptyBefore);
    EXPECT_NE(floorAfter, emptyAfter);

    // Both sides read the same contact.
    EXPECT_EQ(g.landings["box"].points, g.landings["floor<-box"].points);

    // phy_speed_x 2 in a room of speed 60 at 0.1 m a pixel is 12 m/s, and reads back 2.
    EXPECT_FLOAT_EQ(float(g.speedAfterSet), 12.0f);
    EXPECT_FLOAT_EQ(float(g.ballSpeedVariable), 2.0f);

    // The joint holds the bob 40 px from its anchor while it swings.
    EXPECT_EQ(g.jointId, 1);
    ASSERT_GE(g.bobDistance.size(), 90u);
    for (size_t i = 0; i < 90; ++i) EXPECT_NEAR(g.bobDistance[i], 40.0, 1.0) << "frame " << i + 1;
    EXPECT_GT(g.bobY[59], 70.0);  // it swings down from level with the anchor
    // Leaving the room took the joints (and the bodies) with it.
    EXPECT_EQ(CPhysicsJoint_Find(1), nullptr);
}

}  // namespace

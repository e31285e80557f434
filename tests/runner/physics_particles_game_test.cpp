// Physics particles in a running game: a builder-made data file whose room is a physics world with a
// floor and two walls 100 pixels apart. A script pours a group of red particles onto the floor and draws it every
// frame; two wall particles show the draw's type mask and category filters, and the extended draw's
// scale, angle and colour, in read-back pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "compiled_game_support.h"
#include "core/instance.h"
#include "physics/physics_internal.h"
#include "physics/physics_world.h"
#include "runner/test_entry.h"
#include "sprite_records.h"

using namespace gamedata;

namespace {

struct Seen {
    int frame = 0;
    double slot = -2;
    double firstCount = -1;
    std::vector<double> counts;  // physics_particle_count every frame
};
Seen g;

double Real(CInstance* self, const char* name, std::vector<double> args) {
    std::vector<RValue> values;
    for (double a : args) values.push_back(ScriptReal(a));
    return CallBuiltinReal(self, name, values);
}

void PourCreate(CInstance* self, CInstance*) {
    Real(self, "physics_particle_set_radius", {2});
    // Red liquid, 60 x 30 pixels, 60 pixels above the floor.
    Real(self, "physics_particle_group_begin", {0, 0, 150, 130, 0, 0, 0, 0, 0x0000FF, 1, 1, 0});
    Real(self, "physics_particle_group_box", {30, 15, 0});
    g.slot = Real(self, "physics_particle_group_end", {});
    g.firstCount = Real(self, "physics_particle_count", {});
    // Two wall particles that stay where they are made: green of category 0, magenta of category 5.
    Real(self, "physics_particle_create", {4, 400, 60, 0, 0, 0x00FF00, 1, 0});
    Real(self, "physics_particle_create", {4, 560, 60, 0, 0, 0xFF00FF, 1, 5});
}

void PourStep(CInstance* self, CInstance*) {
    ++g.frame;
    g.counts.push_back(Real(self, "physics_particle_count", {}));
}

void PourDraw(CInstance* self, CInstance*) {
    // Type mask 0 draws the liquid alone (flags 0); from frame 30 the wall particles too.
    Real(self, "physics_particle_draw", {0, 0, 0, 0});
    if (g.frame >= 30) {
        Real(self, "physics_particle_draw", {4, 0, 0, 0});
        // Category 5 alone, 4 x 2 times the frame turned by 90 degrees, in blue.
        Real(self, "physics_particle_draw_ext", {4, 5, 0, 0, 4, 2, 90, 0xFF0000, 1});
    }
}

std::string WriteGame(const std::string& dir, const CodeNameTable& code) {
    std::string error;
    const auto solid = [](std::vector<float> points) {
        ObjectRecord o;
        o.sprite = 0;  // a physics object without a sprite gets no body
        o.visible = false;
        o.usesPhysics = true;
        o.shape = 1;
        o.density = 0;
        o.points = std::move(points);
        return o;
    };
    ObjectRecord floor = solid({0, 0, 300, 0, 300, 16, 0, 16});
    ObjectRecord wall = solid({0, 0, 16, 0, 16, 120, 0, 120});
    ObjectRecord pour;
    pour.events = {Event(0, 0, "pour_create"), Event(3, 0, "pour_step"), Event(8, 0, "pour_draw")};
    AssetTable<ObjectRecord> objects{"object"};
    EXPECT_TRUE(objects.Add("obj_floor", floor, std::nullopt, &error)) << error;
    EXPECT_TRUE(objects.Add("obj_wall", wall, std::nullopt, &error)) << error;
    EXPECT_TRUE(objects.Add("obj_pour", pour, std::nullopt, &error)) << error;

    RoomSourceRecord room;
    room.width = 640;
    room.height = 240;
    room.speed = 60;
    room.physics = true;
    room.gravityX = 0;
    room.gravityY = 10;
    room.pixelsToMetres = 0.1f;
    room.instances = {Place("obj_floor", 0, 200), Place("obj_wall", 84, 80), Place("obj_wall", 200, 80),
                      Place("obj_pour", 0, 0)};
    AssetTable<RoomSourceRecord> rooms{"room"};
    EXPECT_TRUE(rooms.Add("rm_liquid", room, std::nullopt, &error)) << error;

    HeaderRecord header;
    header.name = "particles";
    header.projectName = "particles-test";
    header.displayName = "Particles";
    header.windowWidth = 640;
    header.windowHeight = 240;
    header.roomOrder = {0};
    return WriteObjectRoomGame(dir, header, OptionsRecord{}, objects, rooms, code, [](GameDataBuilder& builder) {
        SpriteSource dot;
        dot.record.name = "spr_dot";
        dot.record.width = dot.record.height = 4;
        dot.frames = {Image::Filled(4, 4, 0xFFFFFFFF)};
        WriteSpritesWithFrames(builder, {dot}, TextureEncoding::Raw, 64);
    });
}

class PhysicsParticlesGame : public GameRunTest {};

TEST_F(PhysicsParticlesGame, PouredGroupSettlesOnTheFloorAndDrawsInItsColours) {
    const std::string dir = (std::filesystem::temp_directory_path() / "physics-particles-game").string();
    std::filesystem::remove_all(dir);
    CompiledTestModule module({{"pour_create", PourCreate}, {"pour_step", PourStep}, {"pour_draw", PourDraw}});
    const std::string path = WriteGame(dir, module.CodeNames());
    g = Seen{};
    RunnerTestOptions options;
    options.dataFile = path;
    options.frames = 240;
    uint32_t empty = 0, greenEarly = 0, green = 0, magenta = 0, blue = 0, unturned = 0, liquid = 0;
    float settledSpeed = -1, meanSpeed = -1, lowest = 0, highest = 1e9;
    options.afterFrame[10] = [&](RunnerTestWatch& w) {
        empty = w.Pixel(620, 10);
        greenEarly = w.Pixel(402, 62);
    };
    options.afterFrame[239] = [&](RunnerTestWatch& w) {
        green = w.Pixel(402, 62);
        magenta = w.Pixel(562, 62);
        blue = w.Pixel(564, 52);
        unturned = w.Pixel(572, 64);
        CPhysicsWorld* world = Physics_CurrentWorld();
        ASSERT_NE(world, nullptr);
        const PhysicsParticleSystem& particles = world->Particles();
        settledSpeed = 0;
        meanSpeed = 0;
        for (int32_t i = 0; i < particles.Count(); ++i) {
            if (particles.Flags(i) != 0) continue;
            const float speed = particles.Velocity(i).Length() / world->scale;
            settledSpeed = std::max(settledSpeed, speed);
            meanSpeed += speed / float(g.firstCount);
            lowest = std::max(lowest, particles.Position(i).y / world->scale);
            highest = std::min(highest, particles.Position(i).y / world->scale);
        }
        const b2Vec2 p = particles.Position(0);
        liquid = w.Pixel(int(p.x / world->scale) + 2, int(p.y / world->scale) + 2);
    };
    const RunnerTestResult run = Runner_RunForTest(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();

    EXPECT_EQ(g.slot, 0);
    ASSERT_GT(g.firstCount, 50);
    ASSERT_GE(g.counts.size(), 239u);
    for (double count : g.counts) ASSERT_EQ(count, g.firstCount + 2);
    // The pile rests on the floor (its top at 200) and has stopped.
    EXPECT_NEAR(lowest, 198.0f, 2.0f);
    EXPECT_GT(highest, 150.0f);
    EXPECT_LT(meanSpeed, 10.0f);  // pixels per second: poured at 100 and more, now a slow slosh
    EXPECT_LT(settledSpeed, 60.0f);

    EXPECT_EQ(liquid, 0xFF0000FFu);      // red, as 0xAABBGGRR
    EXPECT_EQ(greenEarly, empty);        // type mask 0 leaves flagged particles out
    EXPECT_EQ(green, 0xFF00FF00u);       // in its own colour
    EXPECT_EQ(magenta, 0xFFFF00FFu);
    EXPECT_EQ(blue, 0xFFFF0000u);        // the extended draw: scaled, turned, its colour argument
    EXPECT_EQ(unturned, empty);
}

}  // namespace

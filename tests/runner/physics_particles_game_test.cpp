// Physics particles in a running game: a builder-made data file whose room is a physics world with a
// floor and two walls 100 pixels apart. A script pours a group of red particles onto the floor and draws it every
// frame; two wall particles show the draw's type mask and category filters, and the extended draw's
// scale, angle and colour, in read-back pixels. A second game fills a tank with water, drops a light
// crate and a heavy rock placed by the room into it, and sets a red and a blue colour-mixing soft
// body side by side.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "compiled_game_support.h"
#include "core/runtime/instance.h"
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

// A physics object with a polygon outline, not drawn (it has a sprite: one without gets no body).
ObjectRecord Solid(float density, std::vector<float> points) {
    ObjectRecord o;
    o.sprite = 0;
    o.visible = false;
    o.usesPhysics = true;
    o.shape = 1;
    o.density = density;
    o.restitution = 0;
    o.points = std::move(points);
    return o;
}

// A game of one 640 x 240 physics room (0.1 m a pixel, gravity 10 down) holding the objects as
// placed, and a white 4 x 4 dot sprite for the particles.
std::string WritePhysicsGame(const std::string& dir, const CodeNameTable& code,
                             const std::vector<std::pair<const char*, ObjectRecord>>& objectList,
                             std::vector<RoomInstancePlacement> placed) {
    std::string error;
    AssetTable<ObjectRecord> objects{"object"};
    for (const auto& [name, record] : objectList) EXPECT_TRUE(objects.Add(name, record, std::nullopt, &error)) << error;
    RoomSourceRecord room;
    room.width = 640;
    room.height = 240;
    room.speed = 60;
    room.physics = true;
    room.gravityX = 0;
    room.gravityY = 10;
    room.pixelsToMetres = 0.1f;
    room.instances = std::move(placed);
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

std::string WriteGame(const std::string& dir, const CodeNameTable& code) {
    ObjectRecord pour;
    pour.events = {Event(0, 0, "pour_create"), Event(3, 0, "pour_step"), Event(8, 0, "pour_draw")};
    return WritePhysicsGame(dir, code,
                            {{"obj_floor", Solid(0, {0, 0, 300, 0, 300, 16, 0, 16})},
                             {"obj_wall", Solid(0, {0, 0, 16, 0, 16, 120, 0, 120})},
                             {"obj_pour", pour}},
                            {Place("obj_floor", 0, 200), Place("obj_wall", 84, 80), Place("obj_wall", 200, 80),
                             Place("obj_pour", 0, 0)});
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

// ---------------------------------------------------------------- the pool

struct Pool {
    double crateY = 0, rockY = 0, crateSpeed = 0;
};
Pool g_pool;

void PoolCreate(CInstance* self, CInstance*) {
    Real(self, "physics_particle_set_radius", {2});
    // Water filling the tank between x = 116 and 284 up to about y = 146 (category 1).
    Real(self, "physics_particle_group_begin", {0, 0, 200, 172, 0, 0, 0, 0, 0xFF8000, 1, 1, 1});
    Real(self, "physics_particle_group_box", {82, 26, 0});
    Real(self, "physics_particle_group_end", {});
    // Red and blue elastic mixing bodies on the floor, a fill spacing apart (categories 2 and 3).
    Real(self, "physics_particle_group_begin", {16 | 256, 0, 430, 187, 0, 0, 0, 0, 0x0000FF, 1, 1, 2});
    Real(self, "physics_particle_group_box", {15, 12, 0});
    Real(self, "physics_particle_group_end", {});
    Real(self, "physics_particle_group_begin", {16 | 256, 0, 463, 187, 0, 0, 0, 0, 0xFF0000, 1, 1, 3});
    Real(self, "physics_particle_group_box", {15, 12, 0});
    Real(self, "physics_particle_group_end", {});
}

void PoolDraw(CInstance* self, CInstance*) {
    Real(self, "physics_particle_draw", {0, 0, 0, 0});
    Real(self, "physics_particle_draw", {256, 0, 0, 0});
}

void CrateStep(CInstance* self, CInstance*) {
    g_pool.crateSpeed = (self->y - g_pool.crateY) * 60.0;  // pixels per second
    g_pool.crateY = self->y;
}
void RockStep(CInstance* self, CInstance*) {
    g_pool.rockY = self->y;
}
void Nothing(CInstance*, CInstance*) {}

std::string WritePoolGame(const std::string& dir, const CodeNameTable& code) {
    ObjectRecord floor = Solid(0, {0, 0, 640, 0, 640, 16, 0, 16});
    floor.events = {Event(4, 0, "nothing", "obj_rock")};
    ObjectRecord crate = Solid(0.5f, {0, 0, 20, 0, 20, 20, 0, 20});
    crate.events = {Event(3, 0, "crate_step")};
    ObjectRecord rock = Solid(2, {0, 0, 20, 0, 20, 20, 0, 20});
    rock.events = {Event(3, 0, "rock_step"), Event(4, 0, "nothing", "obj_floor")};
    ObjectRecord pour;
    pour.events = {Event(0, 0, "pool_create"), Event(8, 0, "pool_draw")};
    // The pour first: its water is in the tank before the crate and rock reach it.
    return WritePhysicsGame(dir, code,
                            {{"obj_floor", floor}, {"obj_wall", Solid(0, {0, 0, 16, 0, 16, 120, 0, 120})},
                             {"obj_crate", crate}, {"obj_rock", rock}, {"obj_pour", pour}},
                            {Place("obj_pour", 0, 0), Place("obj_floor", 0, 200), Place("obj_wall", 100, 80),
                             Place("obj_wall", 284, 80), Place("obj_crate", 140, 90), Place("obj_rock", 230, 90)});
}

TEST_F(PhysicsParticlesGame, WaterFloatsALightCrateSinksARockAndMixingBodiesBlendWhereTheyTouch) {
    const std::string dir = (std::filesystem::temp_directory_path() / "physics-particles-pool").string();
    std::filesystem::remove_all(dir);
    CompiledTestModule module({{"pool_create", PoolCreate}, {"pool_draw", PoolDraw}, {"crate_step", CrateStep},
                               {"rock_step", RockStep}, {"nothing", Nothing}});
    const std::string path = WritePoolGame(dir, module.CodeNames());
    g_pool = Pool{};
    RunnerTestOptions options;
    options.dataFile = path;
    options.frames = 300;
    uint32_t touching = 0, farRed = 0, farBlue = 0;
    float surface = 1e9f;
    // The pixel under a particle of the category: the one farthest along x (sign) from the other body.
    const auto pixelOf = [](RunnerTestWatch& w, int32_t category, float sign) {
        CPhysicsWorld* world = Physics_CurrentWorld();
        const PhysicsParticleSystem& particles = world->Particles();
        int32_t best = -1;
        for (int32_t i = 0; i < particles.Count(); ++i) {
            if (particles.Category(i) != category) continue;
            if (best < 0 || sign * particles.Position(i).x > sign * particles.Position(best).x) best = i;
        }
        const b2Vec2 p = particles.Position(best);
        return w.Pixel(int(p.x / world->scale) + 1, int(p.y / world->scale) + 1);
    };
    options.afterFrame[40] = [&](RunnerTestWatch& w) {
        touching = pixelOf(w, 2, 1);
        farRed = pixelOf(w, 2, -1);
        farBlue = pixelOf(w, 3, 1);
    };
    options.afterFrame[299] = [&](RunnerTestWatch&) {
        CPhysicsWorld* world = Physics_CurrentWorld();
        ASSERT_NE(world, nullptr);
        const PhysicsParticleSystem& particles = world->Particles();
        // The water's surface away from the crate and rock.
        for (int32_t i = 0; i < particles.Count(); ++i) {
            const float x = particles.Position(i).x / world->scale;
            if (particles.Category(i) == 1 && (x < 130 || x > 260)) {
                surface = std::min(surface, particles.Position(i).y / world->scale);
            }
        }
    };
    const RunnerTestResult run = Runner_RunForTest(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();

    // Half as dense as water: its centre near the surface; twice as dense: on the floor (top 200).
    ASSERT_LT(surface, 160.0f);
    EXPECT_NEAR(g_pool.crateY + 10, surface, 8.0);
    EXPECT_LT(std::fabs(g_pool.crateSpeed), 30.0);
    EXPECT_NEAR(g_pool.rockY + 20, 200.0, 1.5);

    // As 0xAABBGGRR: where they touch both red and blue; the far sides nearly their own.
    const auto red = [](uint32_t pixel) { return pixel & 0xFFu; };
    const auto blue = [](uint32_t pixel) { return (pixel >> 16) & 0xFFu; };
    EXPECT_GT(red(touching), 0x30u) << std::hex << touching;
    EXPECT_GT(blue(touching), 0x30u) << std::hex << touching;
    EXPECT_TRUE(red(farRed) >= 0xE0u && blue(farRed) <= 0x20u) << std::hex << farRed;
    EXPECT_TRUE(blue(farBlue) >= 0xE0u && red(farBlue) <= 0x20u) << std::hex << farBlue;
}

}  // namespace

// Particle types, systems, emitters, the asset chunks, effects and the particle group's registration,
// against a small fake of the layers and rooms; drawing onto the frame target and read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "collections/maths.h"
#include "collections/random.h"
#include "core/runtime/builtin_registry.h"
#include "core/base/console.h"
#include "datafile/game_data_container.h"
#include "core/runtime/script_error.h"
#include "draw/draw_entry.h"
#include "draw/particles.h"
#include "engine_fixture.h"
#include "game_data_builder.h"
#include "gfx/draw_state.h"
#include "gfx/embedded_images.h"
#include "gfx/vertex_batch.h"
#include "particle_records.h"

namespace {

// Layers of one room as the particles see them: element id -> layer depth.
struct FakeWorld {
    std::map<int32_t, int32_t> elements;
    // Layer 7 at depth 100 is the one layer that addToLayer can find. elementLayer recognises it
    // again by the depth alone.
    std::map<int32_t, int32_t> layers{{7, 100}};  // layer id -> depth
    // Ids only count up, so a removed element's id is not handed out again within a test.
    int32_t nextElement = 1;
    int32_t width = 640, height = 480, speed = 30;
    double gameSpeed = 30, fps = 30;
};
// The service lambdas capture nothing and reach the running test's world through this pointer. It
// is set only between SetUp and TearDown, so a service called outside that span would dereference
// null.
FakeWorld* g_world = nullptr;
std::vector<std::string> g_errors;
std::string g_console;

// Builds the table of callbacks through which the particle code sees rooms and layers. The
// callbacks read the world at call time, so a test can change a field such as gameSpeed halfway
// and the next call sees it.
ParticleWorldServices FakeServices() {
    ParticleWorldServices s;
    s.layerFormat = [] { return true; };
    s.addAtDepth = [](int32_t depth) {
        g_world->elements[g_world->nextElement] = depth;
        // The post-increment returns the id that was just filled and leaves the counter on the
        // next free one.
        return g_world->nextElement++;
    };
    // Gives the new element the layer's depth, or returns -1 without making an element when the
    // layer id is unknown. The other two arguments are ignored.
    s.addToLayer = [](int32_t layer, bool, int32_t*) {
        auto it = g_world->layers.find(layer);
        if (it == g_world->layers.end()) return -1;
        g_world->elements[g_world->nextElement] = it->second;
        return g_world->nextElement++;
    };
    // Erasing an id that is not in the map does nothing, so removing an element twice is harmless
    // here.
    s.removeElement = [](int32_t element) { g_world->elements.erase(element); };
    s.elementLayer = [](int32_t element, ParticleLayerInfo* out) {
        auto it = g_world->elements.find(element);
        if (it == g_world->elements.end()) return false;
        // Depth 100 reads back as layer 7, unmanaged. Other depths get a made-up managed layer:
        // depth 0 gives id 1000 and depth -20 gives id 980. An element put at depth 100 through
        // addAtDepth would therefore also be reported as layer 7.
        out->id = it->second == 100 ? 7 : 1000 + it->second;
        out->depth = it->second;
        out->managed = it->second != 100;
        return true;
    };
    s.currentRoom = [](int32_t* w, int32_t* h, int32_t* speed) {
        *w = g_world->width;
        *h = g_world->height;
        *speed = g_world->speed;
        return true;
    };
    s.gameSpeed = [] { return g_world->gameSpeed; };
    s.measuredFps = [] { return g_world->fps; };
    return s;
}

// Fixture for the tests that need no graphics. Each test gets its own world, an emptied particle
// state, a fixed random seed and captured errors and console text, and the replaced global hooks
// are put back afterwards.
class Particles : public testing::Test {
protected:
    void SetUp() override {
        // The real services must be copied before the fake ones replace them, since TearDown
        // restores from this copy.
        saved = Particle_WorldServices();
        // The pointer is set before the fake services go in, so a call that Particle_Reset makes
        // into them finds a live world.
        g_world = &world;
        Particle_SetWorldServices(FakeServices());
        Particle_Reset();
        Random_Seed(0);
        g_errors.clear();
        // Script errors are collected as text and the handler returns, so a test can go on after
        // an error and look at what state was left.
        previousHandler = Error_SetHandler([](const char* text) { g_errors.push_back(text); });
        g_console.clear();
        Console_SetCapture([](const char* text) { g_console += text; });
    }
    void TearDown() override {
        Console_SetCapture(nullptr);
        Error_SetHandler(previousHandler);
        // The reset runs while the fake services and the world are still in place; only then are
        // the services restored and the pointer cleared.
        Particle_Reset();
        Particle_SetWorldServices(saved);
        g_world = nullptr;
    }
    // One particle of the type in a new system, updated `steps` times.
    PartParticle Run(int32_t type, int32_t steps) {
        // Each call makes a system of its own, so particles of earlier calls don't mix in.
        // CreateParticles makes emitter 0 there, which is why the result is read from emitters[0].
        const int32_t ps = ParticleSystem_CreateOnLayer(-1, true);
        ParticleSystem_CreateParticles(ps, 0, 0, type, 1);
        for (int32_t i = 0; i < steps; ++i) ParticleSystem_Update(ps);
        // Returns a copy, which stays valid whatever happens to the system later. If the particle
        // died within the steps, at(0) throws instead of reading past the end.
        return ParticleSystem_Get(ps)->emitters[0]->particles.at(0);
    }
    FakeWorld world;
    ParticleWorldServices saved;
    ScriptErrorHandler previousHandler = nullptr;
};

TEST_F(Particles, NewTypeDefaultsSlotsAndClearKeepsAdditive) {
    const int32_t t = ParticleType_Create();
    const CPartType* type = ParticleType_Get(t);
    ASSERT_NE(type, nullptr);
    EXPECT_EQ(type->sprite, -1);
    EXPECT_EQ(type->shape, 0);
    EXPECT_EQ(type->colours[0], 0xFFFFFF);
    EXPECT_EQ(type->sizeMin, 1.0f);
    EXPECT_EQ(type->lifeMin, 100);
    EXPECT_EQ(type->alphaStart, 1.0f);
    EXPECT_EQ(type->gravityDirection, 270.0f);
    EXPECT_FALSE(type->additive);
    const PartParticle p = Run(t, 3);
    // life is the full span given at birth and not what remains of it: it still reads 100 after
    // three updates.
    EXPECT_EQ(p.life, 100);
    EXPECT_EQ(p.x, 0.0f);
    EXPECT_EQ(p.y, 0.0f);
    EXPECT_EQ(p.colour, 0xFFFFFFu);

    ParticleType_SetBlend(t, true);
    // Both the blend mode and the size are changed first, so that the clear can be seen to reset
    // one and keep the other.
    ParticleType_SetSize(t, 3, 4, 0, 0);
    ParticleType_Clear(t);
    EXPECT_TRUE(ParticleType_Get(t)->additive);
    EXPECT_EQ(ParticleType_Get(t)->sizeMin, 1.0f);

    // Slots: the first empty one is reused; -1 and empty slots are ignored.
    const int32_t u = ParticleType_Create();
    ParticleType_Destroy(t);
    // The second destroy hits a slot that is already empty and must do nothing.
    ParticleType_Destroy(t);
    EXPECT_FALSE(ParticleType_Exists(t));
    EXPECT_FALSE(ParticleType_Exists(-1));
    ParticleType_SetShape(-1, 3);
    // t's slot is free and u still holds slot 1, so the new type must land in t's old slot and not
    // after u.
    EXPECT_EQ(ParticleType_Create(), t);
    EXPECT_EQ(u, 1);
}

TEST_F(Particles, LifeAlphaAndColourRules) {
    const int32_t t = ParticleType_Create();
    // A maximum below the minimum does not swap the range or draw from it: 10,5 gives a life of
    // 10, the same as 10,10.
    for (auto [min, max] : {std::pair{10, 10}, std::pair{10, 5}}) {
        ParticleType_SetLife(t, min, max);
        EXPECT_EQ(Run(t, 0).life, 10) << min << "," << max;
    }
    ParticleType_SetLife(t, 10, 10);
    ParticleType_SetAlpha2(t, 1, 0);
    // Alpha runs in a straight line over the life: with a life of 10, five steps leave 1 - 5/10 =
    // 0.5 and two steps leave 0.8.
    EXPECT_FLOAT_EQ(Run(t, 5).alpha, 0.5f);
    EXPECT_FLOAT_EQ(Run(t, 2).alpha, 0.8f);

    // Colours hold red in the low byte, so these are red, green and blue. The second colour is
    // reached at half the life, step 5 of 10.
    ParticleType_SetColour3(t, 0x0000FF, 0x00FF00, 0xFF0000);
    EXPECT_EQ(Run(t, 0).colour, 0x0000FFu);
    EXPECT_EQ(Run(t, 5).colour, 0x00FF00u);
    // Step 9 lies in the second half, where green blends into blue, so no red may be left in the
    // low byte.
    EXPECT_EQ(Run(t, 9).colour & 0xFFu, 0u);

    // Components outside a byte wrap instead of stopping at 255: 300 - 256 = 44, which lands in
    // the low byte as red.
    ParticleType_SetColourRGB(t, 300, 300, 0, 0, 0, 0);
    EXPECT_EQ(Run(t, 0).colour, 44u);

    // A negative size increment stops at 0.
    ParticleType_SetSize(t, 0.05f, 0.05f, -0.02f, 0);
    // The size goes 0.05, 0.03, 0.01 and would then be -0.01; it is held at 0 from the third step
    // on.
    EXPECT_EQ(Run(t, 4).size, 0.0f);
}

TEST_F(Particles, GravityAndMotion) {
    const int32_t t = ParticleType_Create();
    ParticleType_SetGravity(t, 0.5f, 270);
    const int32_t ps = ParticleSystem_CreateOnLayer(-1, true);
    ParticleSystem_CreateParticles(ps, 0, 0, t, 1);
    float y = 0;
    // Gravity is added to the velocity before the move, so the very first step already covers 0.5.
    // The distances 0.5, 1.0 and 1.5 add up to y = 3; direction 270 points down the screen, where
    // y grows.
    for (float expected : {0.5f, 1.0f, 1.5f}) {
        ParticleSystem_Update(ps);
        const PartParticle& p = ParticleSystem_Get(ps)->emitters[0]->particles[0];
        EXPECT_NEAR(p.y - y, expected, 1e-5) << expected;
        EXPECT_NEAR(p.x, 0.0f, 1e-4);
        EXPECT_NEAR(p.direction, 270.0f, 1e-3);
        y = p.y;
    }
    // A gravity against the velocity cancels it (up to single-precision sines).
    const int32_t u = ParticleType_Create();
    ParticleType_SetSpeed(u, 0.5f, 0.5f, 0, 0);
    ParticleType_SetDirection(u, 0, 0, 0, 0);
    ParticleType_SetGravity(u, 0.5f, 180);
    // Speed 0.5 towards 0 degrees plus a pull of 0.5 towards 180 degrees leaves a velocity of
    // nearly zero after one step.
    const PartParticle p = Run(u, 1);
    EXPECT_NEAR(p.speed, 0.0f, 1e-6);
}

TEST_F(Particles, LifeOneParticleLivesOneDraw) {
    const int32_t t = ParticleType_Create();
    ParticleType_SetLife(t, 1, 1);
    const int32_t ps = ParticleSystem_CreateOnLayer(-1, true);
    ParticleSystem_CreateParticles(ps, 0, 0, t, 3);
    // The particles exist from their creation until the first update, so a draw in between would
    // show them. That update brings their age to 1, their whole life, and removes them.
    EXPECT_EQ(ParticleSystem_CountParticles(ps), 3);
    ParticleSystem_Update(ps);
    EXPECT_EQ(ParticleSystem_CountParticles(ps), 0);
}

TEST_F(Particles, EmittersRegionsAndSystems) {
    const int32_t t = ParticleType_Create();
    const int32_t ps = ParticleSystem_CreateOnLayer(-1, true);
    // Layer -1 means no named layer: the system's element is made by depth, at 0.
    EXPECT_EQ(world.elements.at(ParticleSystem_Get(ps)->element), 0);

    // Particles on a system without emitters make emitter 0.
    EXPECT_FALSE(ParticleEmitter_Exists(ps, 0));
    ParticleSystem_CreateParticles(ps, 1, 2, t, 2);
    EXPECT_TRUE(ParticleEmitter_Exists(ps, 0));

    // An ellipse of width 0 emits on its centre line; a line region on its diagonal.
    const int32_t e = ParticleEmitter_Create(ps);
    // The bounds come as xMin, xMax, yMin, yMax, followed by the shape and the distribution. With
    // both x bounds at 5 the ellipse has no width, so each particle must have x exactly 5.
    ParticleEmitter_SetRegion(ps, e, 5, 5, 0, 40, 1, 0);
    ParticleEmitter_Burst(ps, e, t, 50);
    for (const PartParticle& p : ParticleSystem_Get(ps)->emitters[size_t(e)]->particles) EXPECT_EQ(p.x, 5.0f);
    // Clearing an emitter resets its settings but keeps its particles. The 50 from the ellipse
    // stay in the list beside those of the next burst.
    ParticleEmitter_Clear(ps, e);
    ParticleEmitter_SetRegion(ps, e, 0, 10, 0, 20, 3, 2);
    ParticleEmitter_Burst(ps, e, t, 20);
    for (const PartParticle& p : ParticleSystem_Get(ps)->emitters[size_t(e)]->particles) {
        // Skips the 50 older particles, which sit at x = 5 with some other y. The line runs from
        // (0, 0) to (10, 20), so the new ones have y = 2x.
        if (p.x != 5.0f) EXPECT_FLOAT_EQ(p.y, p.x * 2.0f);
    }
    // 2 particles on emitter 0, 50 from the ellipse and 20 from the line.
    EXPECT_EQ(ParticleSystem_CountParticles(ps), 72);

    // A destroyed emitter's particles live on; destroying all emitters removes them.
    ParticleType_SetSpeed(t, 0, 0, 1, 0);
    ParticleEmitter_Destroy(ps, e);
    EXPECT_FALSE(ParticleEmitter_Exists(ps, e));
    // Copied as a number, because the update changes the particle in place.
    const float x = ParticleSystem_Get(ps)->emitters[size_t(e)]->particles[0].x;
    ParticleSystem_Update(ps);
    EXPECT_EQ(ParticleSystem_CountParticles(ps), 72);
    EXPECT_FLOAT_EQ(ParticleSystem_Get(ps)->emitters[size_t(e)]->particles[0].x, x + 1.0f);
    EXPECT_EQ(ParticleEmitter_Create(ps), e);  // the slot is reused, without the old particles
    // Reusing the slot drops the 70 particles of the destroyed emitter, leaving the 2 on emitter
    // 0.
    EXPECT_EQ(ParticleSystem_CountParticles(ps), 2);
    EXPECT_EQ(ParticleEmitter_CountInUse(), 2);
    ParticleEmitter_DestroyAll(ps);
    EXPECT_EQ(ParticleSystem_CountParticles(ps), 0);
    EXPECT_EQ(ParticleEmitter_CountInUse(), 0);

    // Streams: missing system or emitter are reported; a stream emits at each update.
    ParticleEmitter_SetStream(99, 0, t, 1);
    ParticleEmitter_SetStream(ps, 99, t, 1);
    const int32_t s = ParticleEmitter_Create(ps);
    ParticleEmitter_SetStream(ps, s, t, 3);
    ParticleSystem_Update(ps);
    // A missing type and a missing system each print a line and create nothing, so the 3 streamed
    // particles are the whole count below.
    ParticleSystem_CreateParticles(ps, 0, 0, 99, 1);
    ParticleSystem_CreateParticles(98, 0, 0, t, 1);
    EXPECT_EQ(ParticleSystem_CountParticles(ps), 3);
    EXPECT_EQ(g_console,
              "part_emitter_stream :: particle system does not exist!\n"
              "part_emitter_stream :: specified emitter does not exist\n"
              "part_particles_create :: particle type does not exist!\n"
              "part_particles_create :: particle system does not exist!\n");

    // Clear: emitters gone, element moved to depth 0; the layer depth 100 element is replaced.
    ParticleSystem_SetLayer(ps, 7);
    EXPECT_EQ(ParticleSystem_GetLayer(ps), 7);
    EXPECT_EQ(ParticleSystem_Get(ps)->depth, 100.0f);
    ParticleSystem_Reset(ps, true);
    EXPECT_TRUE(ParticleSystem_Get(ps)->emitters.empty());
    EXPECT_EQ(world.elements.at(ParticleSystem_Get(ps)->element), 0);

    // Depth changes wait for the active-list update.
    ParticleSystem_SetDepth(ps, -20);
    // The new depth is so far only recorded; the element still stands at the 0 that the reset gave
    // it.
    EXPECT_EQ(world.elements.at(ParticleSystem_Get(ps)->element), 0);
    ParticleSystem_ApplyPendingDepths();
    EXPECT_EQ(world.elements.at(ParticleSystem_Get(ps)->element), -20);

    ParticleSystem_Destroy(ps);
    EXPECT_FALSE(ParticleSystem_Exists(ps));
    EXPECT_TRUE(world.elements.empty());
}

TEST_F(Particles, OneSeedGivesTheSameParticles) {
    // Both runs start from an emptied particle state and the same seed. Any extra, missing or
    // reordered random draw in the particle code would shift the later values and show up in the
    // comparison.
    auto run = [] {
        Particle_Reset();
        Random_Seed(42);
        const int32_t t = ParticleType_Create();
        ParticleType_SetSpeed(t, 1, 3, 0, 0.5f);
        ParticleType_SetDirection(t, 0, 360, 1, 10);
        ParticleType_SetColourHSV(t, 0, 255, 100, 200, 50, 255);
        const int32_t ps = ParticleSystem_CreateOnLayer(-1, true);
        const int32_t e = ParticleEmitter_Create(ps);
        ParticleEmitter_SetRegion(ps, e, 0, 100, 0, 100, 2, 1);
        ParticleEmitter_SetStream(ps, e, t, -2);
        ParticleEmitter_Burst(ps, e, t, 30);
        for (int i = 0; i < 20; ++i) ParticleSystem_Update(ps);
        std::vector<float> values;
        for (const PartParticle& p : ParticleSystem_Get(ps)->emitters[0]->particles) {
            values.insert(values.end(), {p.x, p.y, p.speed, float(p.colour), float(p.wigglePhase)});
        }
        return values;
    };
    const std::vector<float> first = run();
    // Keeps the comparison from passing on two empty lists. The burst alone gives 30 particles of
    // 5 values each, 150 in all.
    EXPECT_GT(first.size(), 100u);
    EXPECT_EQ(run(), first);
}

// The motion step written out directly: a sine and a cosine of the moving direction per particle per
// step, the wiggles through Particle_Wiggle.
void ReferenceMove(const CPartType& t, PartParticle& p) {
    constexpr float k = 3.14159265358979323846f / 180.0f;
    // The age goes up first, so the wiggles of the first step are taken at age 1.
    ++p.age;
    p.speed = std::max(p.speed + t.speedIncrement, 0.0f);
    p.direction += t.directionIncrement;
    if (t.gravityAmount != 0.0f) {
        const float d = p.direction * k, g = t.gravityDirection * k;
        const float vx = std::cos(d) * p.speed + std::cos(g) * t.gravityAmount;
        // Both sines are negated because angles run anticlockwise while y grows downwards:
        // direction 90 at speed 2 gives vy = -2, upwards.
        const float vy = -std::sin(d) * p.speed - std::sin(g) * t.gravityAmount;
        float direction = Math_PointDirectionF(0.0f, 0.0f, vx, vy);
        // Brings the angle into 0 to 360: for -90 the floor of -0.25 is -1, so 360 is added and
        // 270 results.
        direction -= 360.0f * std::floor(direction / 360.0f);
        p.direction = direction;
        p.speed = std::sqrt(vx * vx + vy * vy);
    }
    // The wiggles bend only this step's movement. They are not written back to p.direction or
    // p.speed, so they can't pile up from step to step.
    const float direction = (p.direction + Particle_Wiggle(p.age, p.wigglePhase, 24, 3) * t.directionWiggle) * k;
    const float speed = p.speed + Particle_Wiggle(p.age, p.wigglePhase, 20, 4) * t.speedWiggle;
    p.x += std::cos(direction) * speed;
    p.y -= std::sin(direction) * speed;
}

TEST_F(Particles, MotionKeepsToTheDirectFormulasOverManySteps) {
    // The wave's tables give Particle_Wiggle's values at every step.
    for (int32_t age = 0; age < 200; ++age) {
        // Small phases test neighbouring entries, and the large one tests that the tables wrap a
        // phase far beyond their length correctly.
        for (int32_t phase : {0, 1, 7, 99999}) {
            ASSERT_EQ((Particle_WiggleOf<24, 3>(age, phase)), Particle_Wiggle(age, phase, 24, 3));
            ASSERT_EQ((Particle_WiggleOf<20, 4>(age, phase)), Particle_Wiggle(age, phase, 20, 4));
            ASSERT_EQ((Particle_WiggleOf<16, 2>(age, phase)), Particle_Wiggle(age, phase, 16, 2));
            ASSERT_EQ((Particle_WiggleOf<16, 1>(age, phase)), Particle_Wiggle(age, phase, 16, 1));
        }
    }
    struct Case {
        const char* name;
        float speedIncrement, speedWiggle, directionIncrement, directionWiggle, gravity, gravityDirection;
        bool exact;  // without a direction wiggle the positions match bit for bit
        int32_t changeAt;  // the step after which the wiggle and increment change (-1: never)
    };
    const Case cases[] = {
        {"still direction", 0, 0, 0, 0, 0, 270, true, -1},
        {"speed wiggle", 0.01f, 0.3f, 0, 0, 0, 270, true, -1},
        {"direction increment", 0, 0, 1.5f, 0, 0, 270, true, -1},
        {"gravity", 0, 0, 0, 0, 0.05f, 250, true, -1},
        {"direction wiggle", 0, 0.2f, 0, 5, 0, 270, false, -1},
        {"wiggle and increment", 0, 0, 0.7f, 20, 0, 270, false, -1},
        {"wiggle and gravity", 0, 0.1f, 0, 12, 0.02f, 300, false, -1},
        {"wiggle switched on and off", 0, 0, 0, 0, 0, 270, false, 150},
    };
    // Enough steps for a small error per step to grow into a visible drift, if it adds up.
    constexpr int32_t kSteps = 1000;
    for (const Case& c : cases) {
        Particle_Reset();
        Random_Seed(7);
        const int32_t t = ParticleType_Create();
        // The life is far longer than the 1000 steps, so no particle dies and index i names the
        // same particle in both lists throughout.
        ParticleType_SetLife(t, 100000, 100000);
        ParticleType_SetSpeed(t, 0.2f, 2.0f, c.speedIncrement, c.speedWiggle);
        ParticleType_SetDirection(t, 0, 360, c.directionIncrement, c.directionWiggle);
        ParticleType_SetGravity(t, c.gravity, c.gravityDirection);
        const int32_t ps = ParticleSystem_CreateOnLayer(-1, true);
        const int32_t e = ParticleEmitter_Create(ps);
        ParticleEmitter_SetRegion(ps, e, 0, 640, 0, 360, 0, 0);
        ParticleEmitter_Burst(ps, e, t, 40);
        // A reference to the live list, which follows each update, whereas the next line copies it
        // to give the direct formulas the same starting particles.
        const std::vector<PartParticle>& moved = ParticleSystem_Get(ps)->emitters[0]->particles;
        std::vector<PartParticle> reference = moved;
        float worst = 0.0f;
        for (int32_t step = 0; step < kSteps; ++step) {
            // With changeAt 150 the wiggle and increment go on at step 150 and off at step 300.
            // With -1 the two tests look for steps -1 and -2, which never come.
            if (step == c.changeAt || step == 2 * c.changeAt) {
                const bool on = step == c.changeAt;
                // The 0 to 360 range is only used when a particle is born, so the existing ones
                // keep their direction and just the increment and wiggle change.
                ParticleType_SetDirection(t, 0, 360, on ? 0.3f : 0.0f, on ? 9.0f : 0.0f);
            }
            ParticleSystem_Update(ps);
            // The type is looked up afresh, so the reference moves with the same settings as the
            // update that has just run, including those of a change in this step.
            for (PartParticle& p : reference) ReferenceMove(*ParticleType_Get(t), p);
            ASSERT_EQ(moved.size(), reference.size());
            for (size_t i = 0; i < moved.size(); ++i) {
                const PartParticle& a = moved[i];
                const PartParticle& b = reference[i];
                // Speed and direction must agree exactly even in the wiggling cases, because the
                // wiggle goes into the position alone.
                ASSERT_EQ(a.speed, b.speed) << c.name << " step " << step << " particle " << i;
                ASSERT_EQ(a.direction, b.direction) << c.name << " step " << step << " particle " << i;
                if (c.exact) {
                    ASSERT_EQ(a.x, b.x) << c.name << " step " << step << " particle " << i;
                    ASSERT_EQ(a.y, b.y) << c.name << " step " << step << " particle " << i;
                }
                worst = std::max({worst, std::fabs(a.x - b.x), std::fabs(a.y - b.y)});
            }
        }
        // The wiggle turns the direction's vector by a table of turns: a few units in the last place
        // a step, which must not add up to a drift over the steps.
        EXPECT_LT(worst, 2e-3f) << c.name;
    }
}

TEST_F(Particles, SpawnChainsAreCappedAndOwnStepSpawnsRaise) {
    // Two types that spawn each other on death and die at once would never end.
    const int32_t a = ParticleType_Create(), b = ParticleType_Create();
    ParticleType_SetLife(a, 1, 1);
    ParticleType_SetLife(b, 1, 1);
    ParticleType_SetDeath(a, 1, b);
    ParticleType_SetDeath(b, 1, a);
    // A low cap makes the endless chain stop quickly. It is global, so the normal 1000000 is put
    // back below before the results are checked.
    Particle_SetSpawnCap(1000);
    const int32_t ps = ParticleSystem_CreateOnLayer(-1, true);
    ParticleSystem_CreateParticles(ps, 0, 0, a, 1);
    ParticleSystem_Update(ps);
    // Copied here so that the text checked is what the capped update wrote.
    const std::string out = g_console;
    Particle_SetSpawnCap(1000000);
    // Those spawned before the cap was reached also die in the same update, so nothing is left
    // over.
    EXPECT_EQ(ParticleSystem_CountParticles(ps), 0);
    EXPECT_NE(out.find("spawning stopped at 1000 new particles"), std::string::npos) << out;

    const int32_t c = ParticleType_Create();
    ParticleType_SetStep(c, 1, c);
    ParticleSystem_CreateParticles(ps, 0, 0, c, 1);
    ParticleSystem_Update(ps);
    // An ASSERT, because the next line indexes the first error. One error also shows that the
    // capped chain above reported to the console and did not raise.
    ASSERT_EQ(g_errors.size(), 1u);
    EXPECT_NE(g_errors[0].find("a particle cannot spawn another of the same type"), std::string::npos);
    // The refused spawn adds nothing, and the particle that tried it stays alive.
    EXPECT_EQ(ParticleSystem_CountParticles(ps), 1);

    // A burst that would take the list past the 32-bit range is refused.
    const int32_t e = ParticleEmitter_Create(ps);
    ParticleEmitter_Burst(ps, e, c, 200);
    // The emitter already holds 200, and 200 + 2147483647 does not fit in a signed 32-bit count.
    // The whole burst is dropped, not cut short, so the total stays at 1 + 200.
    ParticleEmitter_Burst(ps, e, c, INT_MAX);
    const std::string refused = g_console;
    EXPECT_EQ(ParticleSystem_CountParticles(ps), 201);
    EXPECT_NE(refused.find("too many particles"), std::string::npos) << refused;
}

// ---------------------------------------------------------------- assets

struct Chunks {
    std::vector<uint8_t> bytes;
    DataChunk psem, psys;
};

// Writes the records into an in-memory data file and finds the two chunks again by their tags. A
// chunk that is absent keeps its default value.
Chunks Build(const std::vector<gamedata::ParticleEmitterRecord>& emitters,
             const std::vector<gamedata::ParticleSystemRecord>& systems) {
    gamedata::GameDataBuilder builder;
    gamedata::WriteParticleEmitters(builder, emitters);
    gamedata::WriteParticleSystems(builder, systems);
    Chunks out;
    std::string error;
    // EXPECT and not ASSERT, since an ASSERT can't be used in a function that returns a value.
    EXPECT_TRUE(builder.Build(&out.bytes, &error)) << error;
    std::vector<DataChunk> chunks;
    EXPECT_TRUE(GameDataImage(out.bytes.data(), out.bytes.size()).WalkChunks(&chunks, &error)) << error;
    for (const DataChunk& c : chunks) {
        if (c.tag == DataTag("PSEM")) out.psem = c;
        if (c.tag == DataTag("PSYS")) out.psys = c;
    }
    return out;
}

// Emitters go first, because the system records refer to them by index and are checked against
// them. If the emitters fail, the systems are not tried. The whole image is passed along with each
// payload so that offsets can be checked against the file.
bool Load(const Chunks& c) {
    const uint8_t* image = c.bytes.data();
    return ParticleEmitter_Load(image + c.psem.payloadOffset, c.psem.size, image, c.bytes.size()) &&
           ParticleSystem_Load(image + c.psys.payloadOffset, c.psys.size, image, c.bytes.size());
}

TEST_F(Particles, AssetsRoundTripAndMakeSystems) {
    std::vector<gamedata::ParticleEmitterRecord> emitters(8);
    for (size_t i = 0; i < emitters.size(); ++i) {
        // Record i asks for i + 1 particles, so a count tells which record it came from: 8 from
        // record 7 and 5 from record 4.
        emitters[i].number = int32_t(i) + 1;
        // Mode 1 makes the last record a burst; the others are streams.
        emitters[i].mode = i == 7 ? 1 : 0;
        // The fractions show that lives are cut and not rounded: 30.9 must load as 30 and 60.2 as
        // 60.
        emitters[i].lifeMin = 30.9f;
        emitters[i].lifeMax = 60.2f;
    }
    emitters[0].colours[0] = 0x80FF0000u;  // alpha 128, blue
    emitters[0].centreX = 10;
    emitters[0].width = 4;
    emitters[0].shape = 6;
    emitters[0].additive = true;
    emitters[0].deathType = 2;
    emitters[0].deathNumber = -3;
    gamedata::ParticleSystemRecord system;
    system.name = "ps_sparks";
    system.emitters = {4, 7};
    const Chunks chunks = Build(emitters, {system});
    ASSERT_TRUE(Load(chunks));

    // One type per emitter record, in order, before any script.
    EXPECT_EQ(ParticleType_CountInUse(nullptr, nullptr), 8);
    const CPartType* t = ParticleType_Get(0);
    EXPECT_EQ(t->colourKind, 2);
    // The top byte holds the alpha, so it is masked off here and checked on the next line as the
    // type's starting alpha, 128/255.
    EXPECT_EQ(t->colours[0] & 0xFFFFFF, 0xFF0000);
    EXPECT_FLOAT_EQ(t->alphaStart, 128.0f / 255.0f);
    EXPECT_EQ(t->lifeMin, 30);
    EXPECT_EQ(t->lifeMax, 60);
    EXPECT_EQ(t->shape, 6);
    EXPECT_TRUE(t->additive);
    EXPECT_EQ(t->deathNumber, -3);
    EXPECT_FALSE(t->animate);
    const CPartEmitter* templ = ParticleEmitterAsset_Get(0);
    // The region is the centre plus and minus half the width: 10 - 2 = 8 and 10 + 2 = 12.
    EXPECT_EQ(templ->xMin, 8.0f);
    EXPECT_EQ(templ->xMax, 12.0f);
    EXPECT_EQ(templ->streamType, 0);
    EXPECT_EQ(ParticleSystemAsset_FindByName("ps_sparks"), 0);

    // [4, 7]: emitter 0 from template 7 (a burst, made at once), emitter 1 from template 4 (a stream).
    const int32_t ps = ParticleSystem_CreateFromAsset(0, -1, true, -1);
    ASSERT_GE(ps, 0);
    const CPartSystem* s = ParticleSystem_Get(ps);
    ASSERT_EQ(s->emitters.size(), 2u);
    EXPECT_EQ(s->emitters[0]->streamType, 7);
    EXPECT_EQ(s->emitters[0]->particles.size(), 8u);
    EXPECT_EQ(s->emitters[1]->streamType, 4);
    EXPECT_TRUE(s->emitters[1]->particles.empty());
    ParticleSystem_Update(ps);
    // The 8 burst particles are still alive, with lives of 30 steps or more, and the first update
    // adds 5 from the stream.
    EXPECT_EQ(ParticleSystem_CountParticles(ps), 8 + 5);
    EXPECT_EQ(ParticleSystem_CreateFromAsset(1, -1, true, -1), -1);
}

TEST_F(Particles, BadAssetChunksAreRefusedWhole) {
    std::vector<gamedata::ParticleEmitterRecord> emitters(2);
    gamedata::ParticleSystemRecord system;
    // With two emitter records the valid indices are 0 and 1, so 2 is the first one out of range.
    // One bad index refuses the whole chunk, though the 0 beside it is good.
    system.emitters = {0, 2};
    Chunks chunks = Build(emitters, {system});
    const uint8_t* image = chunks.bytes.data();
    EXPECT_TRUE(ParticleEmitter_Load(image + chunks.psem.payloadOffset, chunks.psem.size, image, chunks.bytes.size()));
    EXPECT_FALSE(ParticleSystem_Load(image + chunks.psys.payloadOffset, chunks.psys.size, image, chunks.bytes.size()));
    // An offset past the file, and a count beyond the chunk.
    std::vector<uint8_t> bad = chunks.bytes;
    // The offset points 8 bytes before the end of the file, so it starts inside but the record it
    // names can't fit.
    const uint32_t far = uint32_t(bad.size()) - 8;
    std::memcpy(bad.data() + chunks.psem.payloadOffset + 12, &far, 4);
    EXPECT_FALSE(ParticleEmitter_Load(bad.data() + chunks.psem.payloadOffset, chunks.psem.size, bad.data(), bad.size()));
    // Starts again from the good bytes, so that the count is the only thing wrong in the second
    // attempt.
    bad = chunks.bytes;
    const uint32_t many = 1000000;
    std::memcpy(bad.data() + chunks.psem.payloadOffset + 4, &many, 4);
    EXPECT_FALSE(ParticleEmitter_Load(bad.data() + chunks.psem.payloadOffset, chunks.psem.size, bad.data(), bad.size()));
    const std::string out = g_console;
    EXPECT_NE(out.find("PSYS"), std::string::npos) << out;
    EXPECT_NE(out.find("emitter index"), std::string::npos) << out;
    EXPECT_NE(out.find("PSEM"), std::string::npos) << out;
    // These two types come from the one good load at the top; the refused loads neither added
    // types nor removed these.
    EXPECT_EQ(ParticleType_CountInUse(nullptr, nullptr), 2);
    EXPECT_EQ(ParticleSystemAsset_Count(), 0);
}

// ---------------------------------------------------------------- effects

TEST_F(Particles, EffectsMakeTheirTypesSystemsAndParticles) {
    // No effect has the kind 42, so this sets up the two systems and the effect types but emits
    // nothing, as the counts below show.
    Effect_Create(true, 42, 0, 0, 1, 0xFFFFFF);
    EXPECT_TRUE(ParticleSystem_Exists(Effect_SystemBelow()));
    EXPECT_TRUE(ParticleSystem_Exists(Effect_SystemAbove()));
    EXPECT_EQ(ParticleType_CountInUse(nullptr, nullptr), 35);
    // The effect types fill slots 0 to 34, so the first type a script makes afterwards gets 35.
    EXPECT_EQ(ParticleType_Create(), 35);
    EXPECT_EQ(ParticleSystem_CountParticles(Effect_SystemBelow()), 0);
    // The systems' depths are still pending after their creation; without this call the elements
    // would not yet stand at 50 and -15000.
    ParticleSystem_ApplyPendingDepths();
    EXPECT_EQ(world.elements.at(ParticleSystem_Get(Effect_SystemBelow())->element), 50);
    EXPECT_EQ(world.elements.at(ParticleSystem_Get(Effect_SystemAbove())->element), -15000);

    const int32_t above = Effect_SystemAbove();
    Effect_Create(false, 0, 100, 100, 0, 0xFF);
    EXPECT_EQ(ParticleSystem_CountParticles(above), 21);
    // Empties the effect systems, so that the next count covers one effect alone. The systems
    // survive, which keeps the id in above valid.
    Effect_ClearEffects();
    Effect_Create(false, 3, 100, 100, 2, 0xFF);
    EXPECT_EQ(ParticleSystem_CountParticles(above), 250);
    Effect_ClearEffects();

    // Rain at size 1 in a 640 x 480 room at 30 frames per second: five lines above the room.
    Effect_Create(false, 10, 0, 0, 1, 0xFFFFFF);
    const std::vector<PartParticle>& rain = ParticleSystem_Get(above)->emitters[0]->particles;
    ASSERT_EQ(rain.size(), 5u);
    for (const PartParticle& p : rain) {
        EXPECT_GE(p.x, 0.0f);
        // The drops spread past the right edge of the room: 640 * 1.2 = 768.
        EXPECT_LT(p.x, 768.0f);
        EXPECT_GE(p.y, -30.0f);
        EXPECT_LT(p.y, -10.0f);
        EXPECT_EQ(p.life, 96);
    }
    Effect_ClearEffects();

    // At 60 frames per second and a game speed of 60 the scale is 0.5: a small explosion's flash
    // moves 1 pixel a step and lives 20 to 30 steps.
    world.gameSpeed = world.fps = 60;
    EXPECT_FLOAT_EQ(Effect_Scale(), 0.5f);
    Effect_Create(false, 0, 0, 0, 0, 0xFF);
    // Slot 0 holds the explosion's flash. Its speed and life follow the new scale although the
    // types were made earlier, so making an effect sets the values again.
    const CPartType* flash = ParticleType_Get(0);
    EXPECT_FLOAT_EQ(flash->speedMin, 1.0f);
    EXPECT_EQ(flash->lifeMin, 20);
    EXPECT_EQ(flash->lifeMax, 30);

    // A destroyed effect system is made again by the next effect.
    ParticleSystem_Destroy(Effect_SystemBelow());
    Effect_Create(true, 6, 0, 0, 0, 0xFF);
    EXPECT_TRUE(ParticleSystem_Exists(Effect_SystemBelow()));
    EXPECT_EQ(ParticleSystem_CountParticles(Effect_SystemBelow()), 1);
    EXPECT_FLOAT_EQ(ParticleSystem_Get(Effect_SystemBelow())->emitters[0]->particles[0].size, 0.4f);
}

TEST_F(Particles, GroupRegistersItsNamesInOrder) {
    // Other groups may already be registered, so the entries are looked up relative to this count.
    const int32_t before = Builtin_Count();
    Particle_RegisterFunctions();
    const int32_t count = Builtin_Count() - before;
    // An ASSERT, since the lookups below reach up to before + 60 and need those entries to exist.
    ASSERT_EQ(count, 61);
    EXPECT_STREQ(Builtin_EntryAt(before).name, "part_type_create");
    EXPECT_STREQ(Builtin_EntryAt(before + 15).name, "part_type_color_mix");
    // The functions with color in their names are registered a second time with the spelling
    // colour, here six places later. Inserting a name before either one shifts the fixed positions
    // in this test.
    EXPECT_STREQ(Builtin_EntryAt(before + 21).name, "part_type_colour_mix");
    EXPECT_STREQ(Builtin_EntryAt(before + 42).name, "part_system_create_layer");
    EXPECT_STREQ(Builtin_EntryAt(before + 60).name, "effect_clear");
    EXPECT_EQ(Builtin_EntryAt(before + 31).argumentCount, -1);
}

// ---------------------------------------------------------------- drawing

class ParticleDraw : public EngineGl {
protected:
    void SetUp() override {
        EngineGl::SetUp();
        // A failed ASSERT in the base set-up only leaves that function, so it must be asked for
        // here before textures are made.
        if (HasFatalFailure()) return;
        saved = Particle_WorldServices();
        g_world = &world;
        Particle_SetWorldServices(FakeServices());
        Particle_Reset();
        EmbeddedImages_SetTable();
        Particle_MakeShapeTextures();
        GR_Draw_SetDepth(0.0f);
    }
    void TearDown() override {
        Particle_Reset();
        Particle_FreeShapeTextures();
        Particle_SetWorldServices(saved);
        g_world = nullptr;
        EngineGl::TearDown();
    }
    FakeWorld world;
    ParticleWorldServices saved;
};

TEST_F(ParticleDraw, ShapesBlendNormalAndAdditiveAndRestoreNormal) {
    for (int32_t shape = 0; shape < kParticleShapeCount; ++shape) ASSERT_TRUE(Particle_HasShapeTexture(shape));
    // Two squares: a normal half-transparent red, then an additive green over a grey frame.
    const int32_t normal = ParticleType_Create(), additive = ParticleType_Create();
    ParticleType_SetShape(normal, 2);
    ParticleType_SetSize(normal, 0.25f, 0.25f, 0, 0);
    ParticleType_SetColour1(normal, 0x0000FF);
    ParticleType_SetAlpha1(normal, 0.5f);
    ParticleType_SetShape(additive, 2);
    ParticleType_SetSize(additive, 0.25f, 0.25f, 0, 0);
    ParticleType_SetColour1(additive, 0x00FF00);
    ParticleType_SetBlend(additive, true);
    const int32_t ps = ParticleSystem_CreateOnLayer(-1, true);
    ParticleSystem_CreateParticles(ps, 8, 8, normal, 1);
    // Both particles go into emitter 0, so a single draw has to change from normal to additive
    // blending between them.
    ParticleSystem_CreateParticles(ps, 24, 24, additive, 1);
    Clear(0xFF808080u);
    ParticleSystem_Draw(ps, 0xFFFFFF, 1.0f);
    // Alpha is forced to full on both, as only the colour channels are compared.
    const uint32_t a = Pixel(8, 8) | 0xFF000000u, b = Pixel(24, 24) | 0xFF000000u;
    // Half red over grey 0x80: red is (255 + 128) / 2, about 0xC0, while green and blue halve to
    // 0x40. Red is the low byte of the pixel.
    EXPECT_TRUE(NearColour(a, 0xFF4040C0u, 3)) << std::hex << a;
    // Added to the grey, green goes 128 + 255 and stops at 0xFF, while red and blue keep their
    // 0x80.
    EXPECT_TRUE(NearColour(b, 0xFF80FF80u, 3)) << std::hex << b;

    // The next draw starts in normal blending: an additive-free system draws as normal.
    Clear(0xFF808080u);
    const int32_t only = ParticleSystem_CreateOnLayer(-1, true);
    ParticleSystem_CreateParticles(only, 8, 8, normal, 1);
    // The draw before this one ended in additive blending. Were that still in force, green and
    // blue would stay at 0x80 instead of falling to 0x40.
    ParticleSystem_Draw(only, 0xFFFFFF, 1.0f);
    EXPECT_TRUE(NearColour(Pixel(8, 8) | 0xFF000000u, 0xFF4040C0u, 3)) << std::hex << Pixel(8, 8);
}

TEST_F(ParticleDraw, NewestFirstWhenNotOldToNew) {
    const int32_t t = ParticleType_Create();
    ParticleType_SetShape(t, 2);
    ParticleType_SetSize(t, 0.25f, 0.25f, 0, 0);
    const int32_t ps = ParticleSystem_CreateOnLayer(-1, true);
    ParticleSystem_CreateParticlesColour(ps, 16, 16, t, 0x0000FF, 1);  // oldest: red
    ParticleSystem_CreateParticlesColour(ps, 16, 16, t, 0xFF0000, 1);  // newest: blue
    Clear(0xFF000000u);
    ParticleSystem_Draw(ps, 0xFFFFFF, 1.0f);
    // Both squares are opaque and cover the same spot, so the pixel shows whichever was drawn
    // last. A new system draws the oldest first, which leaves the blue one on top.
    EXPECT_EQ(Pixel(16, 16), 0xFFFF0000u);
    ParticleSystem_SetDrawOrder(ps, false);
    // No clear is needed before this draw, since the opaque squares fully replace what is there.
    // The order is now turned round, and the oldest, red, ends on top.
    ParticleSystem_Draw(ps, 0xFFFFFF, 1.0f);
    EXPECT_EQ(Pixel(16, 16), 0xFF0000FFu);
}

}  // namespace

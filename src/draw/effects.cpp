// The ready-made effects: twelve kinds in three sizes on two engine-owned particle systems, one
// behind and one in front of the usual layers, with 35 particle types made on first use. Speeds
// are scaled by e and lives by 1 / e so effects last as long at any frame rate above 30.
#include <cmath>

#include "collections/random.h"
#include "draw/particles.h"

namespace {

// Must equal the highest group start plus that group's size: snow is the single type 34, so there
// are 35.
constexpr int32_t kEffectTypeCount = 35;
// The first type of each group; groups of three serve small, medium and large.
constexpr int32_t kExplosion = 0, kRing = 6, kEllipse = 9, kFirework = 12, kSmoke = 15, kSmokeUp = 18, kStar = 21,
                  kSpark = 24, kFlare = 27, kCloud = 30, kRain = 33, kSnow = 34;

// The effect systems, -1 until the first effect.
int32_t g_EffectSystemBelow = -1;
// Both ids are checked for existence before use, so a system destroyed elsewhere is made again by
// the next effect.
int32_t g_EffectSystemAbove = -1;

// The particle type ids, indexed by the group constants above. They mean something only while
// typesMade is true.
struct EffectState {
    bool typesMade = false;
    int32_t types[kEffectTypeCount] = {};
};

EffectState& E() {
    static EffectState state;
    return state;
}

// Effect_EnsureSetup has to run first; before it the ids are all 0.
int32_t Type(int32_t n) {
    return E().types[n];
}

// n / e rounded to the nearest integer, halves to even.
int32_t L(double n, float e) {
    // Turns a life in steps at the base rate into steps at scale e: 15 at e = 0.5 becomes 30. With
    // e = 1 the number is unchanged.
    return static_cast<int32_t>(std::nearbyint(n / double(e)));
}

// Draws 20 fading flash particles in the caller's colour, then one larger-growing core in colour
// 0. Each size has its own pair of types, so size 2 uses types 4 and 5.
void Explosion(int32_t ps, float x, float y, int32_t size, int32_t colour, float e) {
    struct Row {
        float flashSize, flashGrow, flashSpeed, flashSlow;
        int32_t flashLife1, flashLife2;
        float coreSize, coreGrow;
        int32_t coreLife;
    };
    static const Row rows[3] = {{0.1f, 0.05f, 2.0f, -0.1f, 10, 15, 0.1f, 0.1f, 15},
                                {0.3f, 0.1f, 4.0f, -0.18f, 12, 17, 0.3f, 0.2f, 17},
                                {0.4f, 0.2f, 7.0f, -0.2f, 15, 20, 0.4f, 0.4f, 20}};
    // The size indexes a three-row table without a check here; Effect_Create has already reduced
    // it to 0, 1 or 2.
    const Row& r = rows[size];
    const int32_t flash = Type(kExplosion + 2 * size), core = Type(kExplosion + 2 * size + 1);
    ParticleType_SetShape(flash, 10);
    ParticleType_SetSize(flash, r.flashSize, r.flashSize, r.flashGrow * e, 0.0f);
    ParticleType_SetSpeed(flash, r.flashSpeed * e, r.flashSpeed * e, r.flashSlow * e, 0.0f);
    ParticleType_SetDirection(flash, 0.0f, 360.0f, 0.0f, 0.0f);
    ParticleType_SetOrientation(flash, 0.0f, 360.0f, 0.0f, 0.0f, false);
    ParticleType_SetAlpha2(flash, 0.6f, 0.0f);
    ParticleType_SetLife(flash, L(r.flashLife1, e), L(r.flashLife2, e));
    ParticleSystem_CreateParticlesColour(ps, x, y, flash, colour, 20);

    ParticleType_SetShape(core, 10);
    ParticleType_SetSize(core, r.coreSize, r.coreSize, r.coreGrow * e, 0.0f);
    ParticleType_SetOrientation(core, 0.0f, 360.0f, 0.0f, 0.0f, false);
    ParticleType_SetAlpha2(core, 0.8f, 0.0f);
    ParticleType_SetLife(core, L(r.coreLife, e), L(r.coreLife, e));
    // The colour argument is a fixed 0, so the caller's colour tints the flash but not the core.
    ParticleSystem_CreateParticlesColour(ps, x, y, core, 0, 1);
}

// Makes one particle that starts at size 0, grows by a fixed step and fades from opaque to clear.
// The two kinds differ in growth, in the type group and in the ellipse's halved vertical scale.
void RingOrEllipse(int32_t ps, bool ellipse, float x, float y, int32_t size, int32_t colour, float e) {
    static const float ringGrow[3] = {0.15f, 0.25f, 0.4f}, ellipseGrow[3] = {0.2f, 0.35f, 0.6f};
    static const int32_t life[3][2] = {{10, 12}, {13, 15}, {18, 20}};
    const int32_t t = Type((ellipse ? kEllipse : kRing) + size);
    ParticleType_SetShape(t, 6);
    ParticleType_SetAlpha2(t, 1.0f, 0.0f);
    ParticleType_SetSize(t, 0.0f, 0.0f, (ellipse ? ellipseGrow : ringGrow)[size] * e, 0.0f);
    if (ellipse) ParticleType_SetScale(t, 1.0f, 0.5f);
    ParticleType_SetLife(t, L(life[size][0], e), L(life[size][1], e));
    ParticleSystem_CreateParticlesColour(ps, x, y, t, colour, 1);
}

// Bursts particles in every direction with speeds from 0.5 up to the size's maximum, pulled
// towards 270 degrees by gravity.
void Firework(int32_t ps, float x, float y, int32_t size, int32_t colour, float e) {
    static const float speedMax[3] = {3.0f, 6.0f, 8.0f}, gravity[3] = {0.1f, 0.15f, 0.17f};
    static const int32_t life[3][2] = {{15, 25}, {20, 30}, {30, 40}};
    static const int32_t count[3] = {75, 150, 250};
    // The three sizes share this one type, so each call rewrites the speed, life and gravity that
    // the previous size left in it.
    const int32_t t = Type(kFirework + 1);
    ParticleType_SetShape(t, 8);
    ParticleType_SetSize(t, 0.1f, 0.2f, 0.0f, 0.0f);
    ParticleType_SetDirection(t, 0.0f, 360.0f, 0.0f, 0.0f);
    ParticleType_SetAlpha2(t, 1.0f, 0.4f);
    ParticleType_SetSpeed(t, 0.5f * e, speedMax[size] * e, 0.0f, 0.0f);
    ParticleType_SetLife(t, L(life[size][0], e), L(life[size][1], e));
    ParticleType_SetGravity(t, gravity[size] * e, 270.0f);
    ParticleSystem_CreateParticlesColour(ps, x, y, t, colour, count[size]);
}

// Scatters single particles over a square centred on the point. The rising variant has its own
// types because it also sets a direction and speed, which plain smoke leaves untouched.
void Smoke(int32_t ps, bool up, float x, float y, int32_t size, int32_t colour, float e) {
    static const float sizes[3][2] = {{0.2f, 0.4f}, {0.4f, 0.7f}, {0.4f, 1.0f}};
    static const int32_t life[3] = {25, 30, 50}, count[3] = {6, 11, 16}, side[3] = {10, 30, 60};
    static const float speed[3][2] = {{3.0f, 4.0f}, {5.0f, 6.0f}, {6.0f, 7.0f}};
    const int32_t t = Type((up ? kSmokeUp : kSmoke) + size);
    ParticleType_SetShape(t, 10);
    ParticleType_SetAlpha2(t, 0.4f, 0.0f);
    ParticleType_SetSize(t, sizes[size][0], sizes[size][1], -0.01f * e, 0.0f);
    ParticleType_SetLife(t, L(life[size], e), L(life[size], e));
    if (up) {
        ParticleType_SetDirection(t, 90.0f, 90.0f, 0.0f, 0.0f);
        ParticleType_SetSpeed(t, speed[size][0] * e, speed[size][1] * e, 0.0f, 0.0f);
    }
    const int32_t w = side[size];
    for (int32_t k = 0; k < count[size]; ++k) {
        // The vertical offset is drawn before the horizontal one; swapping the two lines would
        // give a different picture for the same random seed.
        const float v = float(Random_IRandom(w));
        const float h = float(Random_IRandom(w));
        // Subtracting half the side centres the square: with side 30 and offsets h = 0 and h = 30,
        // x moves by -15 and +15.
        ParticleSystem_CreateParticlesColour(ps, x - float(w) / 2.0f + h, y - float(w) / 2.0f + v, t, colour, 1);
    }
}

// Star (shape 4), spark (9) and flare (8).
void Spot(int32_t ps, int32_t group, int32_t shape, float x, float y, int32_t size, int32_t colour, float e) {
    // The shrink matches the life, so the starting size is used up as the particle ends: medium is
    // 0.75 - 0.03 x 25 = 0. Changing one table means changing the other.
    static const float grow[3] = {-0.02f, -0.03f, -0.04f};
    static const int32_t life[3] = {20, 25, 30};
    // Not static, unlike the other tables, because one entry depends on the group passed in.
    const float sizes[3][2] = {{0.4f, group == kStar ? 0.3f : 0.4f}, {0.75f, 0.75f}, {1.2f, 1.2f}};
    const int32_t t = Type(group + size);
    ParticleType_SetShape(t, shape);
    ParticleType_SetOrientation(t, 0.0f, 360.0f, 0.0f, 0.0f, false);
    ParticleType_SetSize(t, sizes[size][0], sizes[size][1], grow[size] * e, 0.0f);
    ParticleType_SetLife(t, L(life[size], e), L(life[size], e));
    ParticleSystem_CreateParticlesColour(ps, x, y, t, colour, 1);
}

// One flattened particle that fades in to 0.3 alpha and out again, with no growth and no speed set
// here.
void Cloud(int32_t ps, float x, float y, int32_t size, int32_t colour, float e) {
    static const float sizes[3] = {2.0f, 4.0f, 8.0f};
    const int32_t t = Type(kCloud + size);
    ParticleType_SetShape(t, 10);
    ParticleType_SetSize(t, sizes[size], sizes[size], 0.0f, 0.0f);
    ParticleType_SetScale(t, 1.0f, 0.5f);
    ParticleType_SetAlpha3(t, 0.0f, 0.3f, 0.0f);
    ParticleType_SetLife(t, L(100, e), L(100, e));
    ParticleSystem_CreateParticlesColour(ps, x, y, t, colour, 1);
}

// Takes no position: drops are spread over the current room, and without a room nothing is made.
void Rain(int32_t ps, int32_t size, int32_t colour, float e) {
    int32_t width = 0, height = 0, speed = 0;
    const ParticleWorldServices& world = Particle_WorldServices();
    if (world.currentRoom == nullptr || !world.currentRoom(&width, &height, &speed)) return;
    static const int32_t count[3] = {2, 5, 9};
    const int32_t t = Type(kRain);
    ParticleType_SetShape(t, 3);
    ParticleType_SetSize(t, 0.2f, 0.3f, 0.0f, 0.0f);
    // The final true, unlike the other effects' false, goes with a zero angle range, so no random
    // turn is given to the drops.
    ParticleType_SetOrientation(t, 0.0f, 0.0f, 0.0f, 0.0f, true);
    ParticleType_SetSpeed(t, 7.0f * e, 7.0f * e, 0.0f, 0.0f);
    ParticleType_SetDirection(t, 260.0f, 260.0f, 0.0f, 0.0f);
    ParticleType_SetAlpha1(t, 0.4f);
    const float tall = float(height) * 0.2f;
    // Life is divided by e while speed is multiplied by it, so the distance stays the same. For a
    // height of 480 at e = 1 that is 96 steps of 7, or 672, which is 1.4 room heights.
    const int32_t life = static_cast<int32_t>(std::nearbyint(tall / e));
    ParticleType_SetLife(t, life, life);
    for (int32_t k = 0; k < count[size]; ++k) {
        // The factor is 1.2 as a float widened to double. Starting points run up to a fifth of the
        // width past the right edge, and y falls between -30 and -10.
        const float x = static_cast<float>(double(width) * Random_Real(1.0) * 1.2000000476837158);
        const float y = static_cast<float>(Random_Real(20.0) - 30.0);
        ParticleSystem_CreateParticlesColour(ps, x, y, t, colour, 1);
    }
}

// Works like Rain but with slower flakes, a spread of directions from 240 to 300 degrees and a
// slight wobble; it too needs a current room.
void Snow(int32_t ps, int32_t size, int32_t colour, float e) {
    int32_t width = 0, height = 0, speed = 0;
    const ParticleWorldServices& world = Particle_WorldServices();
    if (world.currentRoom == nullptr || !world.currentRoom(&width, &height, &speed)) return;
    static const int32_t count[3] = {1, 3, 7};
    const int32_t t = Type(kSnow);
    ParticleType_SetShape(t, 13);
    ParticleType_SetSize(t, 0.1f, 0.25f, 0.0f, 0.0f);
    ParticleType_SetAlpha1(t, 0.6f);
    ParticleType_SetOrientation(t, 0.0f, 360.0f, 0.0f, 0.0f, false);
    ParticleType_SetSpeed(t, 2.5f * e, 3.0f * e, 0.0f, 0.0f);
    ParticleType_SetDirection(t, 240.0f, 300.0f, 0.0f, 20.0f);
    // The shortest life is computed in float and the longest in double, so the two are nearly
    // always equal and can differ just through rounding. At height 480 and e = 1 both are 240.
    const int32_t lifeSingle = static_cast<int32_t>(std::nearbyint(float(height) * 0.5f / e));
    const int32_t lifeDouble = static_cast<int32_t>(std::nearbyint(double(height) * 0.5 / double(e)));
    ParticleType_SetLife(t, lifeSingle, lifeDouble);
    for (int32_t k = 0; k < count[size]; ++k) {
        // Shifted 60 to the left compared with rain, so x runs from -60 to 1.2 widths less 60.
        const float x = static_cast<float>(double(width) * Random_Real(1.0) * 1.2000000476837158 - 60.0);
        const float y = static_cast<float>(Random_Real(20.0) - 30.0);
        ParticleSystem_CreateParticlesColour(ps, x, y, t, colour, 1);
    }
}

}  // namespace

// Works out e from the nominal speed s and the measured rate f. It is 1 unless both exceed 30, so
// slow games are left unscaled and s / f cannot divide by zero.
float Effect_Scale() {
    const ParticleWorldServices& world = Particle_WorldServices();
    double speed = 1.0;
    // Data in the layer format takes the speed from the game, other data from the current room. A
    // service that is not installed leaves the speed at 1, which gives a scale of 1.
    if (world.layerFormat != nullptr && world.layerFormat()) {
        speed = world.gameSpeed != nullptr ? world.gameSpeed() : 1.0;
    } else {
        int32_t width = 0, height = 0, roomSpeed = 0;
        if (world.currentRoom != nullptr && world.currentRoom(&width, &height, &roomSpeed)) speed = roomSpeed;
    }
    const double s = std::trunc(speed);
    const double f = world.measuredFps != nullptr ? world.measuredFps() : 0.0;
    // Close to the target the nominal speed is used, so small changes in frame rate don't alter
    // effects: 60 against 58 gives 30 / 60 = 0.5. When the game lags, the measured rate takes
    // over: 60 against 40 gives 30 / 40 = 0.75.
    if (s > 30.0 && f > 30.0) return static_cast<float>(s / f < 1.2 ? 30.0 / s : 30.0 / f);
    return 1.0f;
}

// Safe to repeat: existing systems and types are kept. Systems are tested one by one, while the
// types are made as a single set behind typesMade.
void Effect_EnsureSetup() {
    EffectState& st = E();
    if (!ParticleSystem_Exists(g_EffectSystemBelow)) {
        g_EffectSystemBelow = ParticleSystem_CreateOnLayer(-1, true);
        ParticleSystem_SetDepth(g_EffectSystemBelow, 50.0f);
    }
    if (!ParticleSystem_Exists(g_EffectSystemAbove)) {
        g_EffectSystemAbove = ParticleSystem_CreateOnLayer(-1, true);
        ParticleSystem_SetDepth(g_EffectSystemAbove, -15000.0f);
    }
    if (st.typesMade) return;
    for (int32_t& t : st.types) t = ParticleType_Create();
    st.typesMade = true;
}

// Sets up on demand, picks the system and scale, then hands over to the routine for the kind. An
// unknown kind creates no particles, though the setup has still been done.
void Effect_Create(bool below, int32_t kind, float x, float y, int32_t size, int32_t colour) {
    Effect_EnsureSetup();
    const int32_t ps = below ? g_EffectSystemBelow : g_EffectSystemAbove;
    // Reduces the size to a table index: 0 is small, 2 is large and any other number, such as -1
    // or 7, becomes medium.
    const int32_t sz = size == 0 ? 0 : size == 2 ? 2 : 1;
    const float e = Effect_Scale();
    switch (kind) {
        case 0: Explosion(ps, x, y, sz, colour, e); break;
        case 1: RingOrEllipse(ps, false, x, y, sz, colour, e); break;
        case 2: RingOrEllipse(ps, true, x, y, sz, colour, e); break;
        case 3: Firework(ps, x, y, sz, colour, e); break;
        case 4: Smoke(ps, false, x, y, sz, colour, e); break;
        case 5: Smoke(ps, true, x, y, sz, colour, e); break;
        case 6: Spot(ps, kStar, 4, x, y, sz, colour, e); break;
        case 7: Spot(ps, kSpark, 9, x, y, sz, colour, e); break;
        case 8: Spot(ps, kFlare, 8, x, y, sz, colour, e); break;
        case 9: Cloud(ps, x, y, sz, colour, e); break;
        case 10: Rain(ps, sz, colour, e); break;
        case 11: Snow(ps, sz, colour, e); break;
        default: break;
    }
}

// Removes the particles but keeps both systems and their ids for the next effect.
void Effect_ClearEffects() {
    ParticleSystem_ClearParticles(g_EffectSystemBelow);
    ParticleSystem_ClearParticles(g_EffectSystemAbove);
}

int32_t Effect_SystemBelow() {
    return g_EffectSystemBelow;
}

int32_t Effect_SystemAbove() {
    return g_EffectSystemAbove;
}

// Makes the next effect create a fresh set of types, overwriting the stored ids; the systems are
// not touched.
void Effect_Reset() {
    E().typesMade = false;
}

// Drops the ids without destroying the systems, so it suits a caller that has already disposed of
// them.
void Effect_ForgetSystems() {
    g_EffectSystemBelow = g_EffectSystemAbove = -1;
}

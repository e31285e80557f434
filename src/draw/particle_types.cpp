// The particle type table, its setters and the per-particle rules that read a type: birth values,
// colour over the life, the random ranges and the wiggle wave.
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "collections/random.h"
#include "core/base/real_convert.h"
#include "draw/draw_colour.h"
#include "draw/particles.h"

namespace {

// Holds the single table, built on the first call. Each type sits behind its own unique_ptr, so a
// CPartType keeps its address when the vector grows; a pointer from ParticleType_Get goes stale
// once its slot is destroyed or the table is freed.
std::vector<std::unique_ptr<CPartType>>& Types() {
    static std::vector<std::unique_ptr<CPartType>> types;
    return types;
}

// A float range: lo + random x (hi - lo) when hi is above lo, else lo.
float RandomRange(float lo, float hi) {
    // A range with no width or with reversed bounds takes no random draw, so widening a range also
    // shifts the later results of the same seed. From 2 to 6, a draw of 0.25 gives 3.
    if (hi - lo > 0.0f) return static_cast<float>(lo + Random_Real(1.0) * (hi - lo));
    return lo;
}

// Resets a type to its defaults, keeping the additive flag.
void ResetType(CPartType* t) {
    // The assignment below overwrites the whole object, so the flag has to be saved first. The
    // reset happens in place and held pointers stay valid.
    const bool additive = t->additive;
    *t = CPartType{};
    t->additive = additive;
}

// Common path of the setters: a missing index is silently ignored. The callable runs before With
// returns, which is why the lambdas can capture their arguments by reference.
template <typename Fn>
void With(int32_t index, Fn fn) {
    if (CPartType* t = ParticleType_Get(index)) fn(*t);
}

}  // namespace

CPartType* ParticleType_Get(int32_t index) {
    std::vector<std::unique_ptr<CPartType>>& types = Types();
    if (index < 0 || size_t(index) >= types.size()) return nullptr;
    return types[size_t(index)].get();
}

// Takes the lowest empty slot: with 0 and 2 in use it returns 1. A destroyed type's index is
// therefore handed out again, and a particle still holding that index then follows the new type.
int32_t ParticleType_Create() {
    std::vector<std::unique_ptr<CPartType>>& types = Types();
    size_t slot = 0;
    while (slot < types.size() && types[slot] != nullptr) ++slot;
    if (slot == types.size()) types.emplace_back();
    types[slot] = std::make_unique<CPartType>();
    return static_cast<int32_t>(slot);
}

void ParticleType_Destroy(int32_t index) {
    if (ParticleType_Get(index) == nullptr) return;
    // The slot is emptied, not erased, because erasing would renumber every type after it.
    Types()[size_t(index)].reset();
}

bool ParticleType_Exists(int32_t index) {
    return ParticleType_Get(index) != nullptr;
}

void ParticleType_Clear(int32_t index) {
    if (CPartType* t = ParticleType_Get(index)) ResetType(t);
}

void ParticleType_FreeAll() {
    // Indices start again from 0 after this, so the effects must also forget the types they made;
    // otherwise their remembered indices could name unrelated new types.
    Types().clear();
    Types().shrink_to_fit();
    Effect_Reset();
}

int32_t ParticleType_CountInUse(int32_t* highest, int32_t* tableSize) {
    const std::vector<std::unique_ptr<CPartType>>& types = Types();
    int32_t count = 0, top = -1;
    // The walk goes upwards, so the last slot found in use is the highest. Slots 0 and 2 used in a
    // table of four give count 2, highest 2 and size 4; either output pointer may be null.
    for (size_t i = 0; i < types.size(); ++i) {
        if (types[i] == nullptr) continue;
        ++count;
        top = static_cast<int32_t>(i);
    }
    if (highest != nullptr) *highest = top;
    if (tableSize != nullptr) *tableSize = static_cast<int32_t>(types.size());
    return count;
}

void ParticleType_SetShape(int32_t index, int32_t shape) {
    With(index, [&](CPartType& t) {
        t.shape = shape;
        // Drops a sprite set earlier. The reverse does not happen: ParticleType_SetSprite leaves
        // the shape number stored.
        t.sprite = -1;
    });
}
void ParticleType_SetSprite(int32_t index, int32_t sprite, bool animate, bool stretch, bool random) {
    With(index, [&](CPartType& t) {
        t.sprite = sprite;
        t.animate = animate;
        t.stretch = stretch;
        t.randomFrame = random;
    });
}
// Bounds are stored as given, without swapping: a min above max makes Particle_Init use min.
void ParticleType_SetSize(int32_t index, float min, float max, float increment, float wiggle) {
    With(index, [&](CPartType& t) {
        t.sizeMin = min;
        t.sizeMax = max;
        t.sizeIncrement = increment;
        t.sizeWiggle = wiggle;
    });
}
void ParticleType_SetScale(int32_t index, float x, float y) {
    With(index, [&](CPartType& t) {
        t.xScale = x;
        t.yScale = y;
    });
}
void ParticleType_SetLife(int32_t index, int32_t min, int32_t max) {
    With(index, [&](CPartType& t) {
        t.lifeMin = min;
        t.lifeMax = max;
    });
}
// The number comes before the type, as in ParticleType_SetDeath but unlike
// ParticleEmitter_SetStream. Both are int32_t, so swapped arguments compile without complaint.
void ParticleType_SetStep(int32_t index, int32_t number, int32_t type) {
    With(index, [&](CPartType& t) {
        t.stepNumber = number;
        t.stepType = type;
    });
}
void ParticleType_SetDeath(int32_t index, int32_t number, int32_t type) {
    With(index, [&](CPartType& t) {
        t.deathNumber = number;
        t.deathType = type;
    });
}
void ParticleType_SetSpeed(int32_t index, float min, float max, float increment, float wiggle) {
    With(index, [&](CPartType& t) {
        t.speedMin = min;
        t.speedMax = max;
        t.speedIncrement = increment;
        t.speedWiggle = wiggle;
    });
}
void ParticleType_SetDirection(int32_t index, float min, float max, float increment, float wiggle) {
    With(index, [&](CPartType& t) {
        t.directionMin = min;
        t.directionMax = max;
        t.directionIncrement = increment;
        t.directionWiggle = wiggle;
    });
}
void ParticleType_SetOrientation(int32_t index, float min, float max, float increment, float wiggle, bool relative) {
    With(index, [&](CPartType& t) {
        t.orientationMin = min;
        t.orientationMax = max;
        t.orientationIncrement = increment;
        t.orientationWiggle = wiggle;
        t.orientationRelative = relative;
    });
}
void ParticleType_SetGravity(int32_t index, float amount, float direction) {
    With(index, [&](CPartType& t) {
        t.gravityAmount = amount;
        t.gravityDirection = direction;
    });
}

namespace {
// The kind decides what the colour slots mean, so both are set together. Only the slots listed are
// written and the rest keep older values; the list must not exceed the six entries of the array,
// as nothing checks it.
void SetColours(int32_t index, int32_t kind, std::initializer_list<int32_t> values) {
    With(index, [&](CPartType& t) {
        t.colourKind = kind;
        size_t i = 0;
        for (int32_t v : values) t.colours[i++] = v;
    });
}
}  // namespace

void ParticleType_SetColour1(int32_t index, int32_t c1) { SetColours(index, kColourOne, {c1}); }
void ParticleType_SetColour2(int32_t index, int32_t c1, int32_t c2) { SetColours(index, kColourTwo, {c1, c2}); }
void ParticleType_SetColour3(int32_t index, int32_t c1, int32_t c2, int32_t c3) {
    SetColours(index, kColourThree, {c1, c2, c3});
}
void ParticleType_SetColourRGB(int32_t index, int32_t rmin, int32_t rmax, int32_t gmin, int32_t gmax, int32_t bmin,
                               int32_t bmax) {
    SetColours(index, kColourRGB, {rmin, rmax, gmin, gmax, bmin, bmax});
}
void ParticleType_SetColourHSV(int32_t index, int32_t hmin, int32_t hmax, int32_t smin, int32_t smax, int32_t vmin,
                               int32_t vmax) {
    SetColours(index, kColourHSV, {hmin, hmax, smin, smax, vmin, vmax});
}
void ParticleType_SetColourMix(int32_t index, int32_t c1, int32_t c2) { SetColours(index, kColourMix, {c1, c2}); }

void ParticleType_SetAlpha1(int32_t index, float a) { ParticleType_SetAlpha3(index, a, a, a); }
void ParticleType_SetAlpha2(int32_t index, float a1, float a2) {
    // The middle is the average, which keeps the fade straight: 1 to 0 passes through 0.5.
    ParticleType_SetAlpha3(index, a1, (a1 + a2) / 2.0f, a2);
}
void ParticleType_SetAlpha3(int32_t index, float a1, float a2, float a3) {
    With(index, [&](CPartType& t) {
        t.alphaStart = a1;
        t.alphaMiddle = a2;
        t.alphaEnd = a3;
    });
}
void ParticleType_SetBlend(int32_t index, bool additive) {
    With(index, [&](CPartType& t) { t.additive = additive; });
}

// ---------------------------------------------------------------- per-particle rules

float Particle_RandomInRange(float lo, float hi, int32_t distribution) {
    if (hi - lo <= 0.0f) return lo;
    if (distribution != 1 && distribution != 2) return static_cast<float>(lo + Random_Real(1.0) * (hi - lo));
    double x = 0.0;
    // Rejection sampling: x is spread evenly over -3 to 3 and kept with probability exp(-x²/2),
    // about 0.14 at x = 2. Each try costs two draws, so the number of draws per call varies.
    do {
        x = (Random_Real(1.0) - 0.5) * 6.0;
    } while (!(std::exp(-0.5 * x * x) > Random_Real(1.0)));
    // Both cases move x into 0 to 6. Distribution 1 puts the peak at 3, mid-range. Distribution 2
    // moves only the negative half, so the peak splits to the ends: over 0 to 60, x = 0.5 gives 5
    // and x = -0.5 gives 55.
    if (distribution == 1) {
        x += 3.0;
    } else if (x < 0.0) {
        x += 6.0;
    }
    return static_cast<float>(lo + x / 6.0 * (hi - lo));
}

// n must be positive, since it is a divisor. With n = 8, steps 0, 2, 4 and 6 give -1, 0, 1 and 0.
float Particle_Wiggle(int32_t age, int32_t phase, int32_t n, int32_t k) {
    return Particle_WiggleAtStep(Particle_WiggleStep(age, phase, n, k), n);
}

namespace {

// A channel drawn in its range, truncated to an integer.
int32_t Channel(int32_t lo, int32_t hi) {
    return Real_ToInt32Trunc(Particle_RandomInRange(float(lo), float(hi), 0));
}

void BirthColour(const CPartType& t, PartParticle* p) {
    switch (t.colourKind) {
        case kColourOne:
        case kColourTwo:
        case kColourThree: p->colour = static_cast<uint32_t>(t.colours[0]); break;
        case kColourRGB: {
            // Separate statements fix the draw order as red, green, blue. The mask wraps values
            // outside a byte, so 256 becomes 0.
            const uint32_t r = uint32_t(Channel(t.colours[0], t.colours[1])) & 0xFF;
            const uint32_t g = uint32_t(Channel(t.colours[2], t.colours[3])) & 0xFF;
            const uint32_t b = uint32_t(Channel(t.colours[4], t.colours[5])) & 0xFF;
            p->colour = r | g << 8 | b << 16;
            break;
        }
        case kColourHSV: {
            // HSV channels are clamped where RGB ones wrap: 300 becomes 255.
            const int32_t h = std::clamp(Channel(t.colours[0], t.colours[1]), 0, 255);
            const int32_t s = std::clamp(Channel(t.colours[2], t.colours[3]), 0, 255);
            const int32_t v = std::clamp(Channel(t.colours[4], t.colours[5]), 0, 255);
            p->colour = Colour_HSVToRGB(Colour_MakeHSV(float(h), float(s), float(v)));
            break;
        }
        case kColourMix:
            p->colour = Colour_Merge(t.colours[0], t.colours[1], static_cast<float>(Random_Real(1.0)));
            break;
        default: break;
    }
}

}  // namespace

void Particle_UpdateColour(PartParticle* p) {
    const CPartType* t = ParticleType_Get(p->type);
    if (t == nullptr) return;
    // Also guards the divisions by life. At age 0 or with no life the birth colour is made again,
    // which draws anew for the random kinds; later, those kinds keep the colour they have.
    if (p->age > 0 && p->life > 0) {
        if (t->colourKind == kColourTwo) {
            const float f = std::min(1.0f, float(p->age) / float(p->life));
            p->colour = Colour_Merge(t->colours[0], t->colours[1], f);
        } else if (t->colourKind == kColourThree) {
            // f runs from 0 to 2, one unit per colour pair: age 75 of life 100 gives 1.5, halfway
            // between the second and third colours. The cap holds the last colour past the end of
            // life.
            const float f = std::min(2.0f, 2.0f * float(p->age) / float(p->life));
            p->colour = f < 1.0f ? Colour_Merge(t->colours[0], t->colours[1], f)
                                 : Colour_Merge(t->colours[1], t->colours[2], f - 1.0f);
        }
        return;
    }
    BirthColour(*t, p);
}

void Particle_Init(float x, float y, int32_t type, PartParticle* p) {
    const CPartType* t = ParticleType_Get(type);
    // The particle is left untouched, alive flag included.
    if (t == nullptr) return;
    p->alive = true;
    p->type = type;
    p->x = p->xPrevious = x;
    p->y = p->yPrevious = y;
    p->age = 0;
    // The order of the drawing lines from here down is part of the result: moving one changes what
    // a seed produces.
    p->speed = RandomRange(t->speedMin, t->speedMax);
    p->direction = RandomRange(t->directionMin, t->directionMax);
    p->angle = RandomRange(t->orientationMin, t->orientationMax);
    // Truncation drops the fraction: 10 to 12 with a draw of 0.75 gives 11.5, stored as 11.
    p->life = Real_ToInt32Trunc(RandomRange(float(t->lifeMin), float(t->lifeMax)));
    BirthColour(*t, p);
    p->alpha = t->alphaStart;
    p->size = RandomRange(t->sizeMin, t->sizeMax);
    // The random frame is not reduced to the sprite's frame count here, and the draw is taken only
    // when randomFrame is set.
    p->frame = t->randomFrame ? static_cast<int32_t>(Random_IRandom(10000)) : t->startFrame;
    // Drawn for every particle, even when the type has no wiggle, so changing a wiggle amount does
    // not shift the random sequence at birth.
    p->wigglePhase = static_cast<int32_t>(Random_IRandom(100000));
}

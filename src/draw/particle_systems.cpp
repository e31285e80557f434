// Particle systems and their emitters: the system table, emitters, bursts and streams, the per-step
// update, and how systems hold their layer elements across depth changes and rooms.
#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "collections/maths.h"
#include "collections/random.h"
#include "core/base/console.h"
#include "core/runtime/profiler_markers.h"
#include "core/base/real_convert.h"
#include "core/runtime/script_error.h"
#include "draw/particles.h"

namespace {

constexpr size_t kGrowth = 100;
constexpr float kDegToRad = 3.14159265358979323846f / 180.0f;

// A system's index in the table is its id, and a null slot is a free id. The systems are held by
// pointer, so they stay where they are when the table grows.
struct SystemState {
    std::vector<std::unique_ptr<CPartSystem>> systems;
    // Ids whose depth was set since the last ParticleSystem_ApplyPendingDepths, each at most once.
    std::vector<int32_t> pendingDepth;
    int32_t g_PartEmitterCount = 0;  // emitters in use (a statistic)
    // The most death and step spawns one ParticleSystem_Update may make; it counts per system, not
    // per frame.
    int64_t spawnCap = 1000000;
    // Spawns left to the running update (-1 outside updates) and whether the cap was reported.
    int64_t spawnLeft = -1;
    bool spawnCapReported = false;
    ParticleWorldServices world;
};

SystemState& S() {
    static SystemState state;
    return state;
}

const ParticleWorldServices& W() {
    return S().world;
}

// When this is false, the functions that create, move or remove layer elements leave them alone,
// and systems run without any.
bool LayerFormat() {
    return W().layerFormat != nullptr && W().layerFormat();
}

int32_t DepthAsLayerDepth(float depth) {
    return Real_ToInt32Saturate(depth);
}

// -1 means no element. The helpers below ignore negative elements, so callers can pass the result
// on unchecked.
int32_t AddAtDepth(float depth) {
    return W().addAtDepth != nullptr ? W().addAtDepth(DepthAsLayerDepth(depth)) : -1;
}

void Bind(int32_t element, int32_t system) {
    if (element >= 0 && W().bindElement != nullptr) W().bindElement(element, system);
}

void RemoveElement(int32_t element) {
    if (element >= 0 && W().removeElement != nullptr) W().removeElement(element);
}

bool ElementLayer(int32_t element, ParticleLayerInfo* info) {
    return element >= 0 && W().elementLayer != nullptr && W().elementLayer(element, info);
}

// Also returns emitters that were destroyed but still hold their slot; callers that care test
// inUse themselves.
CPartEmitter* EmitterOf(CPartSystem* s, int32_t emitter) {
    if (s == nullptr || emitter < 0 || size_t(emitter) >= s->emitters.size()) return nullptr;
    return s->emitters[size_t(emitter)].get();
}

void FreeEmitters(CPartSystem* s) {
    for (const std::unique_ptr<CPartEmitter>& e : s->emitters) {
        // ParticleEmitter_Destroy has already counted down the emitters it marked unused, so
        // counting them again here would make the statistic too low.
        if (e->inUse) --S().g_PartEmitterCount;
    }
    s->emitters.clear();
}

// Room for `more` particles after the ones the emitter holds, in steps of 100. False (nothing
// changes) when the total would leave the 32-bit range. Storage that cannot be had takes the memory
// manager's out-of-memory path, as every allocation does: in a running game its handler raises the
// script error "Memory allocation failed".
bool Grow(CPartEmitter* e, int64_t more, const char* what) {
    // Summed in 64 bits, so the test below sees the true total instead of an overflowed one.
    const int64_t needed = int64_t(e->particles.size()) + more;
    if (needed > std::numeric_limits<int32_t>::max()) {
        ErrorConsole().Output("%s :: too many particles (%" PRId64 ")\n", what, needed);
        return false;
    }
    if (size_t(needed) <= e->particles.capacity()) return true;
    // Steps of 100, and at least half again the old storage so long runs of small appends stay cheap.
    const size_t wanted = std::max(size_t(needed), e->particles.capacity() + e->particles.capacity() / 2);
    // Rounds up to a multiple of 100: an empty emitter that needs 1 gets 100, and one with room
    // for 100 that needs 101 wants max(101, 150) = 150 and gets 200.
    const size_t rounded = (wanted + kGrowth - 1) / kGrowth * kGrowth;
    e->particles.reserve(rounded);
    return true;
}

// Appends `number` particles at one point, each made by its type; with a colour override the new
// particles take that colour after their birth.
void Emitter_AddParticles(CPartEmitter* e, float x, float y, int32_t type, int32_t number, const int32_t* colour) {
    // Growing can move the whole list, so references to this emitter's particles taken before the
    // call must not be used after it.
    if (number <= 0 || !Grow(e, number, "part_particles_create")) return;
    for (int32_t k = 0; k < number; ++k) {
        e->particles.emplace_back();
        PartParticle& p = e->particles.back();
        Particle_Init(x, y, type, &p);
        // Set after Particle_Init so that the birth colour cannot replace it. For two- and
        // three-colour types the next Emitter_MoveParticles works the colour out again.
        if (colour != nullptr) p.colour = static_cast<uint32_t>(*colour);
    }
}

// A missing system or type is only reported on the console and nothing is made; no script error is
// raised.
void CreateParticles(int32_t index, float x, float y, int32_t type, int32_t number, const int32_t* colour) {
    CPartSystem* s = ParticleSystem_Get(index);
    if (s == nullptr) {
        ErrorConsole().Output("part_particles_create :: particle system does not exist!\n");
        return;
    }
    if (!ParticleType_Exists(type)) {
        ErrorConsole().Output("part_particles_create :: particle type does not exist!\n");
        return;
    }
    // The first emitter made in an empty list takes slot 0, so the access below holds. An emitter
    // 0 that was destroyed but still has its slot takes particles too.
    if (s->emitters.empty()) ParticleEmitter_Create(index);
    Emitter_AddParticles(s->emitters[0].get(), x, y, type, number, colour);
}

// A death or step spawn: n > 0 makes n particles, n < 0 one with chance 1 in |n|; into emitter 0,
// within what the running update may still add.
void Spawn(int32_t system, int32_t number, int32_t type, float x, float y) {
    // Held in 64 bits because the smallest 32-bit number has no positive counterpart, and -n is
    // taken below.
    int64_t n = number;
    if (n == 0) return;
    if (n < 0) {
        const double r = Random_Real(1.0);
        // With -4, r * 4 rounds down to 0 only for r below 0.25, a chance of 1 in 4.
        if (std::floor(r * double(-n)) != 0.0) return;
        n = 1;
    }
    SystemState& st = S();
    // Outside an update spawnLeft is -1 and nothing is limited. With 10 left, a request for 50
    // makes 10, reports the cap once, and later requests in the same update make none.
    if (st.spawnLeft >= 0) {
        if (n > st.spawnLeft) {
            n = st.spawnLeft;
            if (!st.spawnCapReported) {
                ErrorConsole().Output("Particle system %d: spawning stopped at %" PRId64
                                      " new particles in one update\n",
                                      system, st.spawnCap);
                st.spawnCapReported = true;
            }
        }
        st.spawnLeft -= n;
    }
    if (n > 0) CreateParticles(system, x, y, type, int32_t(n), nullptr);
}

// Drops dead particles, keeping the order of the others.
void Compact(CPartEmitter* e) {
    std::vector<PartParticle>& list = e->particles;
    // remove_if keeps the survivors in order, which the draw relies on to tell old particles from
    // new.
    list.erase(std::remove_if(list.begin(), list.end(), [](const PartParticle& p) { return !p.alive; }), list.end());
}

// Ages every particle, with death and step spawns; particles appended during the walk are visited
// in it too. The list is compacted afterwards (when a particle died or was dead already), also when a
// script error leaves the walk.
void Emitter_AgeAndSpawn(int32_t system, CPartEmitter* e) {
    // The work is in the destructor so that it also runs when an exception unwinds the walk, and
    // compaction waits until the end because erasing during the walk would shift the indices.
    struct CompactAtEnd {
        CPartEmitter* e;
        bool dead = false;
        ~CompactAtEnd() {
            if (dead) Compact(e);
        }
    } compact{e};
    // The type of the last particle looked up: nothing in the walk can take a type away, except what
    // a script error's handler might do, after which the type is looked up again.
    int32_t lastIndex = -1;
    const CPartType* last = nullptr;
    // Goes by index and reads the size each round because Spawn appends to emitter 0, which may be
    // this very list; an iterator would not survive the growth.
    for (size_t i = 0; i < e->particles.size(); ++i) {
        PartParticle& p = e->particles[i];
        if (!p.alive) {
            compact.dead = true;
            continue;
        }
        // Age goes up before the test, so a particle at age 0 with a life of 1 dies in its first
        // walk. Particles of a missing type age and die as well, without spawning.
        ++p.age;
        if (p.type != lastIndex || last == nullptr) {
            lastIndex = p.type;
            last = ParticleType_Get(p.type);
        }
        const CPartType* t = last;
        // Copied before any spawn, because Spawn may move the list and leave p pointing at freed
        // storage. Do not read p after a call to Spawn.
        const float x = p.x, y = p.y;
        const int32_t own = p.type;
        if (p.age >= p.life) {
            p.alive = false;
            compact.dead = true;
            // A death spawn may name the particle's own type. Children appended to this list are
            // visited in the same walk, so for short lives it is the spawn cap that ends such a
            // chain.
            if (t != nullptr) Spawn(system, t->deathNumber, t->deathType, x, y);
            continue;
        }
        if (t == nullptr || t->stepNumber == 0) continue;
        // A type that made its own kind every step would multiply without end, so this raises a
        // script error instead of spawning.
        if (t->stepType == own) {
            Error_Raise("Error: a particle cannot spawn another of the same type");
            lastIndex = -1;
            continue;
        }
        Spawn(system, t->stepNumber, t->stepType, x, y);
    }
}

// What moving the particles of one type needs, worked out once a pass: the gravity's unit vector
// and, with a direction wiggle, the turn the wiggle gives at each of the 24 steps of its wave.
struct MoveType {
    const CPartType* type = nullptr;
    // The pass this entry was last filled in. Passes count from 1, so a fresh entry with 0 never
    // looks current.
    uint64_t pass = 0;
    float gravityCos = 1.0f, gravitySin = 0.0f;
    bool turns = false;
    float turnCos[24] = {}, turnSin[24] = {};
};

struct MoveTypes {
    // Indexed by particle type and kept between passes, so the storage is reused while the
    // contents are worked out again.
    std::vector<MoveType> byIndex;
    uint64_t pass = 0;
};

MoveTypes& M() {
    static MoveTypes types;
    return types;
}

// The type of a particle as this pass moves it; null for a missing type.
const MoveType* MoveTypeOf(int32_t index, uint64_t pass) {
    // The pointer returned holds only until the next call, which may enlarge the table and move
    // its entries; Emitter_MoveParticles therefore asks again for each particle.
    if (index < 0) return nullptr;
    std::vector<MoveType>& all = M().byIndex;
    if (size_t(index) >= all.size()) {
        // Checked before growing, so an index that belongs to no type cannot enlarge the table.
        if (ParticleType_Get(index) == nullptr) return nullptr;
        all.resize(size_t(index) + 1);
    }
    MoveType& m = all[size_t(index)];
    // A missing type is remembered for the pass as well, as a null type, and is not looked up
    // again.
    if (m.pass == pass) return m.type != nullptr ? &m : nullptr;
    m.pass = pass;
    m.type = ParticleType_Get(index);
    if (m.type == nullptr) return nullptr;
    const CPartType& t = *m.type;
    // Without gravity the old vector stays in the entry. That does no harm because the move reads
    // it only under the same test.
    if (t.gravityAmount != 0.0f) {
        const float g = t.gravityDirection * kDegToRad;
        m.gravityCos = std::cos(g);
        m.gravitySin = std::sin(g);
    }
    m.turns = t.directionWiggle != 0.0f;
    // The turn depends only on the type and the wave step, so 24 sines and cosines serve all its
    // particles in the pass.
    for (int32_t k = 0; m.turns && k < 24; ++k) {
        const double turn = double(Particle_WiggleAtStep(k, 24) * t.directionWiggle) * double(kDegToRad);
        m.turnCos[k] = float(std::cos(turn));
        m.turnSin[k] = float(std::sin(turn));
    }
    return &m;
}

// The unit vector of an angle in degrees, made again only when the angle is not the one the
// particle's vector belongs to: a particle whose direction nothing changes takes no sine or cosine.
void UnitVector(PartParticle& p, float degrees, float* c, float* s) {
    uint32_t bits;
    // Compares the bits rather than the values, so even a NaN angle matches itself and is not
    // worked out every time. memcpy reads them without breaking the aliasing rules.
    std::memcpy(&bits, &degrees, sizeof bits);
    if (bits != p.unitAngleBits) {
        const float radians = degrees * kDegToRad;
        p.unitCos = std::cos(radians);
        p.unitSin = std::sin(radians);
        p.unitAngleBits = bits;
    }
    *c = p.unitCos;
    *s = p.unitSin;
}

// Moves every particle of an existing type (gravity, wiggles), then sizes, colours and fades it.
void Emitter_MoveParticles(CPartEmitter* e) {
    // A new number for every emitter makes the cached types stale, so changes to a type between
    // two emitters or updates are picked up.
    const uint64_t pass = ++M().pass;
    for (PartParticle& p : e->particles) {
        const MoveType* m = MoveTypeOf(p.type, pass);
        if (m == nullptr) continue;
        const CPartType* t = m->type;
        p.xPrevious = p.x;
        p.yPrevious = p.y;
        // A negative increment brings the particle to a stop and never turns it round.
        p.speed = std::max(p.speed + t->speedIncrement, 0.0f);
        p.direction += t->directionIncrement;
        p.angle += t->orientationIncrement;
        float c, s;
        if (t->gravityAmount != 0.0f) {
            UnitVector(p, p.direction, &c, &s);
            // Adds gravity to the velocity as vectors, with y growing downwards. Speed 3 at
            // direction 0 with gravity 4 at 270 degrees gives (3, 4), so the new speed is 5.
            const float vx = c * p.speed + m->gravityCos * t->gravityAmount;
            const float vy = -s * p.speed - m->gravitySin * t->gravityAmount;
            float direction = Math_PointDirectionF(0.0f, 0.0f, vx, vy);
            // Brings the direction into 0 to 360: -90 becomes -90 + 360 = 270.
            direction -= 360.0f * std::floor(direction / 360.0f);
            p.direction = direction;
            // Direction and speed are stored with gravity included, so its pull builds up from
            // step to step.
            p.speed = std::sqrt(vx * vx + vy * vy);
        }
        // The moving direction is the direction turned by the wiggle: the direction's own vector
        // turned by the wiggle's turn at this step (the same angle to a few units in the last place).
        if (m->turns) {
            float dc, ds;
            UnitVector(p, p.direction, &dc, &ds);
            const int32_t k = Particle_WiggleStep(p.age, p.wigglePhase, 24, 3);
            // The sum formulas for cosine and sine, which turn the vector without calling either
            // function.
            c = dc * m->turnCos[k] - ds * m->turnSin[k];
            s = ds * m->turnCos[k] + dc * m->turnSin[k];
        } else {
            // The direction wiggle is 0 in this branch, so the angle is the plain direction and
            // the particle's stored vector can usually be reused.
            UnitVector(p, p.direction + Particle_WiggleOf<24, 3>(p.age, p.wigglePhase) * t->directionWiggle, &c, &s);
        }
        // The wiggle changes only this step's distance, not the stored speed. The sum may fall
        // below zero, and the particle then moves backwards for the step.
        const float speed = p.speed + Particle_WiggleOf<20, 4>(p.age, p.wigglePhase) * t->speedWiggle;
        p.x += c * speed;
        // Subtracted because angles run counter-clockwise while y grows downwards.
        p.y -= s * speed;

        p.size = std::max(p.size + t->sizeIncrement, 0.0f);
        // Only two- and three-colour types change colour with age; the others keep their birth
        // colour, which Particle_UpdateColour sets only at age 0 or without a life.
        if (t->colourKind == kColourTwo || t->colourKind == kColourThree || p.age <= 0 || p.life <= 0) {
            Particle_UpdateColour(&p);
        }
        // Runs from 0 to 2 over the life: the first half blends start into middle, the second
        // middle into end. With a life of 60, age 15 gives f = 0.5, half start and half middle,
        // and age 45 gives f = 1.5, half middle and half end. Both formulas meet at the middle
        // alpha for f = 1, which is also what a particle without a life gets.
        const float f = p.life > 0 ? 2.0f * float(p.age) / float(p.life) : 1.0f;
        p.alpha = f < 1.0f ? (1.0f - f) * t->alphaStart + f * t->alphaMiddle
                           : (f - 1.0f) * t->alphaEnd + (2.0f - f) * t->alphaMiddle;
    }
}

}  // namespace

void Particle_SetWorldServices(const ParticleWorldServices& services) {
    // The whole set is replaced, so a service left null in the new one is switched off even if it
    // was there before.
    S().world = services;
}

const ParticleWorldServices& Particle_WorldServices() {
    return S().world;
}

void Particle_SetSpawnCap(int64_t cap) {
    // A negative cap becomes 0, which stops spawning altogether; below zero the counter would read
    // as unlimited. A running update keeps the budget it started with.
    S().spawnCap = std::max<int64_t>(cap, 0);
}

int64_t Particle_SpawnCap() {
    return S().spawnCap;
}

// ---------------------------------------------------------------- systems

CPartSystem* ParticleSystem_Get(int32_t index) {
    std::vector<std::unique_ptr<CPartSystem>>& systems = S().systems;
    if (index < 0 || size_t(index) >= systems.size()) return nullptr;
    // Null as well for an id whose system was destroyed, so one test covers both cases.
    return systems[size_t(index)].get();
}

bool ParticleSystem_Exists(int32_t index) {
    return ParticleSystem_Get(index) != nullptr;
}

// Takes the first free slot, so the id of a destroyed system is given out again. The layer
// argument is not used; the element alone says where the system belongs.
int32_t ParticleSystem_Create(int32_t, bool persistent, int32_t element) {
    std::vector<std::unique_ptr<CPartSystem>>& systems = S().systems;
    size_t slot = 0;
    while (slot < systems.size() && systems[slot] != nullptr) ++slot;
    if (slot == systems.size()) systems.emplace_back();
    systems[slot] = std::make_unique<CPartSystem>();
    const int32_t index = static_cast<int32_t>(slot);
    // Passes false because no element is attached yet, so there is none to replace.
    ParticleSystem_Reset(index, false);
    if (LayerFormat()) {
        CPartSystem* s = systems[slot].get();
        s->element = element;
        Bind(element, index);
        s->destroyAtRoomEnd = !persistent;
        ParticleLayerInfo info;
        // Takes over the depth of the layer the element is on; without that information the depth
        // stays 0 from the reset.
        if (ElementLayer(element, &info)) s->depth = float(info.depth);
    }
    return index;
}

int32_t ParticleSystem_CreateOnLayer(int32_t layer, bool persistent) {
    if (!LayerFormat()) return -1;
    int32_t element = -1;
    // Layer -1 asks for an element by depth, at depth 0, instead of on a layer of the caller's
    // choice.
    if (layer == -1) {
        element = AddAtDepth(0.0f);
    } else if (W().addToLayer != nullptr) {
        element = W().addToLayer(layer, true, nullptr);
    }
    // Nothing has been created yet at this point, so giving up here leaves no system without an
    // element.
    if (element < 0) return -1;
    return ParticleSystem_Create(layer, persistent, element);
}

void ParticleSystem_Reset(int32_t index, bool clear) {
    CPartSystem* s = ParticleSystem_Get(index);
    if (s == nullptr) return;
    // The emitters go together with their particles, whatever clear says; clear decides only about
    // the layer element.
    FreeEmitters(s);
    s->oldToNew = true;
    s->depth = 0.0f;
    s->x = s->y = 0.0f;
    s->automaticUpdate = s->automaticDraw = true;
    if (!clear || !LayerFormat()) return;
    ParticleLayerInfo info;
    // An element already on a layer at depth 0 is where a reset system belongs, so it is kept.
    if (ElementLayer(s->element, &info) && info.depth == 0) return;
    RemoveElement(s->element);
    s->element = AddAtDepth(0.0f);
    Bind(s->element, index);
}

namespace {
void DestroySystem(int32_t index, bool removeElement) {
    CPartSystem* s = ParticleSystem_Get(index);
    if (s == nullptr) return;
    FreeEmitters(s);
    if (removeElement && LayerFormat()) RemoveElement(s->element);
    // Empties the slot instead of erasing it, because erasing would shift the ids of the systems
    // after it.
    S().systems[size_t(index)].reset();
}
}  // namespace

void ParticleSystem_Destroy(int32_t index) {
    DestroySystem(index, true);
}

void ParticleSystem_FreeAll(bool removeElements) {
    for (size_t i = 0; i < S().systems.size(); ++i) DestroySystem(static_cast<int32_t>(i), removeElements);
    // Ids start from 0 again after this, so the waiting depth changes must go too, or they would
    // be applied to new systems that get the same ids.
    S().systems.clear();
    S().pendingDepth.clear();
    Effect_ForgetSystems();
}

void ParticleSystem_SetDepth(int32_t index, float depth) {
    CPartSystem* s = ParticleSystem_Get(index);
    if (s == nullptr) return;
    // The depth is stored at once, but the element moves only in
    // ParticleSystem_ApplyPendingDepths. Setting it several times queues the id once, and the last
    // value is the one applied.
    s->depth = depth;
    std::vector<int32_t>& pending = S().pendingDepth;
    if (std::find(pending.begin(), pending.end(), index) == pending.end()) pending.push_back(index);
}

void ParticleSystem_ApplyDepth(int32_t index) {
    CPartSystem* s = ParticleSystem_Get(index);
    // Also passes over ids whose system was destroyed while its depth change was waiting.
    if (s == nullptr || !LayerFormat()) return;
    RemoveElement(s->element);
    s->element = AddAtDepth(s->depth);
    Bind(s->element, index);
}

void ParticleSystem_ApplyPendingDepths() {
    std::vector<int32_t>& pending = S().pendingDepth;
    for (size_t i = 0; i < pending.size(); ++i) ParticleSystem_ApplyDepth(pending[i]);
    pending.clear();
}

void ParticleSystem_SetPosition(int32_t index, float x, float y) {
    if (CPartSystem* s = ParticleSystem_Get(index)) {
        s->x = x;
        s->y = y;
    }
}

void ParticleSystem_SetDrawOrder(int32_t index, bool oldToNew) {
    if (CPartSystem* s = ParticleSystem_Get(index)) s->oldToNew = oldToNew;
}

void ParticleSystem_SetAutoUpdate(int32_t index, bool on) {
    if (CPartSystem* s = ParticleSystem_Get(index)) s->automaticUpdate = on;
}

void ParticleSystem_SetAutoDraw(int32_t index, bool on) {
    if (CPartSystem* s = ParticleSystem_Get(index)) s->automaticDraw = on;
}

void ParticleSystem_Update(int32_t index) {
    CPartSystem* s = ParticleSystem_Get(index);
    if (s == nullptr) return;
    SystemState& st = S();
    // Gives this update its own spawn budget. The destructor puts the former values back however
    // the update ends, so an update inside another does not use up the outer one's budget, and
    // spawnLeft is -1 again after the outermost.
    struct Budget {
        SystemState& st;
        int64_t saved;
        bool reported;
        explicit Budget(SystemState& state) : st(state), saved(state.spawnLeft), reported(state.spawnCapReported) {
            st.spawnLeft = st.spawnCap;
            st.spawnCapReported = false;
        }
        ~Budget() {
            st.spawnLeft = saved;
            st.spawnCapReported = reported;
        }
    } budget(st);
    for (size_t i = 0; i < s->emitters.size(); ++i) {
        CPartEmitter* e = s->emitters[i].get();
        // Ageing comes before moving, so the dead are gone and new spawns in this emitter move at
        // once. Spawns from a later emitter land in emitter 0 after its turn and wait for the next
        // update.
        Emitter_AgeAndSpawn(index, e);
        Emitter_MoveParticles(e);
        // Streaming comes last, so new stream particles are first aged and moved in the next
        // update. Mode 1 never streams, and a destroyed emitter stops streaming while its
        // particles live on. Burst does not draw on the spawn budget.
        if (e->inUse && e->mode != 1 && e->streamNumber != 0) {
            ParticleEmitter_Burst(index, int32_t(i), e->streamType, e->streamNumber);
        }
    }
}

void ParticleSystem_UpdateAll() {
    // Read once, so the push and the pop stay paired even if profiling is switched during the
    // update.
    const bool profiling = ProfilerMarker_Active();
    if (profiling) ProfilerMarker_Push(kProfilerKindStage, kProfilerStageParticleUpdate);
    std::vector<std::unique_ptr<CPartSystem>>& systems = S().systems;
    for (size_t i = 0; i < systems.size(); ++i) {
        if (systems[i] != nullptr && systems[i]->automaticUpdate) ParticleSystem_Update(int32_t(i));
    }
    if (profiling) ProfilerMarker_Pop();
}

int32_t ParticleSystem_GetLayer(int32_t index) {
    CPartSystem* s = ParticleSystem_Get(index);
    ParticleLayerInfo info;
    if (s == nullptr || !ElementLayer(s->element, &info)) return -1;
    return info.id;
}

void ParticleSystem_SetLayer(int32_t index, int32_t layer) {
    CPartSystem* s = ParticleSystem_Get(index);
    if (s == nullptr || !LayerFormat()) return;
    RemoveElement(s->element);
    // The old element is already gone here, so if the layer gives none, the code below makes one
    // at the system's present depth. Otherwise the system takes the new layer's depth.
    s->element = W().addToLayer != nullptr ? W().addToLayer(layer, false, nullptr) : -1;
    ParticleLayerInfo info;
    if (s->element >= 0 && ElementLayer(s->element, &info)) {
        s->depth = float(info.depth);
    } else {
        s->element = AddAtDepth(s->depth);
    }
    Bind(s->element, index);
}

void ParticleSystem_ClearParticles(int32_t index) {
    CPartSystem* s = ParticleSystem_Get(index);
    if (s == nullptr) return;
    // Only the particles go: the emitters keep their regions and streams, and their storage stays
    // reserved for the next particles.
    for (const std::unique_ptr<CPartEmitter>& e : s->emitters) e->particles.clear();
}

int32_t ParticleSystem_CountParticles(int32_t index) {
    CPartSystem* s = ParticleSystem_Get(index);
    if (s == nullptr) return 0;
    int64_t count = 0;
    // Added up in 64 bits and cut to the 32-bit maximum below, as several emitters together can
    // exceed it. Particles left by destroyed emitters count too.
    for (const std::unique_ptr<CPartEmitter>& e : s->emitters) count += int64_t(e->particles.size());
    return int32_t(std::min<int64_t>(count, std::numeric_limits<int32_t>::max()));
}

void ParticleSystem_CreateParticles(int32_t index, float x, float y, int32_t type, int32_t number) {
    CreateParticles(index, x, y, type, number, nullptr);
}

void ParticleSystem_CreateParticlesColour(int32_t index, float x, float y, int32_t type, int32_t colour,
                                          int32_t number) {
    // Passed by address so that null can mean no override; colour 0 is still a real colour.
    CreateParticles(index, x, y, type, number, &colour);
}

int32_t ParticleSystem_CountInUse(int32_t* highest, int32_t* tableSize) {
    const std::vector<std::unique_ptr<CPartSystem>>& systems = S().systems;
    int32_t count = 0, top = -1;
    for (size_t i = 0; i < systems.size(); ++i) {
        if (systems[i] == nullptr) continue;
        ++count;
        // Slots are visited in rising order, so the last one in use is the highest. With slots 0
        // and 2 taken and 1 free, the count is 2, the highest 2 and the table size 3.
        top = int32_t(i);
    }
    if (highest != nullptr) *highest = top;
    if (tableSize != nullptr) *tableSize = int32_t(systems.size());
    return count;
}

void ParticleSystem_RoomEnd() {
    if (!LayerFormat()) return;
    std::vector<std::unique_ptr<CPartSystem>>& systems = S().systems;
    for (size_t i = 0; i < systems.size(); ++i) {
        CPartSystem* s = systems[i].get();
        if (s == nullptr || s->element < 0) continue;
        ParticleLayerInfo info;
        const bool found = ElementLayer(s->element, &info);
        // Copied into a string before the element is removed, so the name does not depend on the
        // layer data afterwards. A managed layer leaves it empty, and the system returns by depth
        // in the next room.
        const std::string name = found && !info.managed && info.name != nullptr ? info.name : "";
        RemoveElement(s->element);
        // Cleared before the system may be destroyed, so that DestroySystem does not remove the
        // same element a second time.
        s->element = -1;
        if (s->destroyAtRoomEnd) {
            ParticleSystem_Destroy(int32_t(i));
            continue;
        }
        s->roomEndLayer = name;
    }
}

void ParticleSystem_RoomStart() {
    if (!LayerFormat()) return;
    std::vector<std::unique_ptr<CPartSystem>>& systems = S().systems;
    for (size_t i = 0; i < systems.size(); ++i) {
        CPartSystem* s = systems[i].get();
        if (s == nullptr || s->element >= 0) continue;
        // A system that left a named layer asks for that name, with its depth passed along; the
        // others get an element by depth alone.
        if (!s->roomEndLayer.empty() && W().addToNamedLayer != nullptr) {
            s->element = W().addToNamedLayer(s->roomEndLayer.c_str(), DepthAsLayerDepth(s->depth));
        } else {
            s->element = AddAtDepth(s->depth);
        }
        Bind(s->element, int32_t(i));
    }
    for (const std::unique_ptr<CPartSystem>& s : systems) {
        // Cleared for the systems skipped above as well, so that an old name cannot send a system
        // to that layer in a later room.
        if (s != nullptr) s->roomEndLayer.clear();
    }
}

// ---------------------------------------------------------------- emitters

int32_t ParticleEmitter_Create(int32_t system) {
    CPartSystem* s = ParticleSystem_Get(system);
    if (s == nullptr) return -1;
    size_t slot = 0;
    while (slot < s->emitters.size() && s->emitters[slot]->inUse) ++slot;
    if (slot == s->emitters.size()) s->emitters.emplace_back();
    // Replaces the emitter in a reused slot, so particles still alive from a destroyed one
    // disappear here.
    s->emitters[slot] = std::make_unique<CPartEmitter>();
    s->emitters[slot]->inUse = true;
    ++S().g_PartEmitterCount;
    return int32_t(slot);
}

void ParticleEmitter_Destroy(int32_t system, int32_t emitter) {
    CPartEmitter* e = EmitterOf(ParticleSystem_Get(system), emitter);
    if (e == nullptr || !e->inUse) return;
    // Only marks the slot as free. The particles stay, and are still updated and drawn until they
    // die or ParticleEmitter_Create reuses the slot.
    e->inUse = false;
    --S().g_PartEmitterCount;
}

void ParticleEmitter_DestroyAll(int32_t system) {
    // Unlike ParticleEmitter_Destroy, this removes the particles at once along with the emitters.
    if (CPartSystem* s = ParticleSystem_Get(system)) FreeEmitters(s);
}

bool ParticleEmitter_Exists(int32_t system, int32_t emitter) {
    CPartEmitter* e = EmitterOf(ParticleSystem_Get(system), emitter);
    return e != nullptr && e->inUse;
}

void ParticleEmitter_Clear(int32_t system, int32_t emitter) {
    CPartEmitter* e = EmitterOf(ParticleSystem_Get(system), emitter);
    if (e == nullptr || !e->inUse) return;
    // Puts the settings back to their defaults but leaves the living particles alone.
    e->streamNumber = 0;
    e->streamType = 0;
    e->xMin = e->xMax = e->yMin = e->yMax = 0.0f;
    e->shape = 0;
    e->distribution = 0;
    e->mode = -1;
}

void ParticleEmitter_SetRegion(int32_t system, int32_t emitter, float xMin, float xMax, float yMin, float yMax,
                               int32_t shape, int32_t distribution) {
    CPartEmitter* e = EmitterOf(ParticleSystem_Get(system), emitter);
    if (e == nullptr || !e->inUse) return;
    // The bounds are stored unchecked; Burst interpolates between them, so a minimum above its
    // maximum still covers the same region.
    e->xMin = xMin;
    e->xMax = xMax;
    e->yMin = yMin;
    e->yMax = yMax;
    e->shape = shape;
    e->distribution = distribution;
}

void ParticleEmitter_SetStream(int32_t system, int32_t emitter, int32_t type, int32_t number) {
    CPartSystem* s = ParticleSystem_Get(system);
    if (s == nullptr) {
        ErrorConsole().Output("part_emitter_stream :: particle system does not exist!\n");
        return;
    }
    CPartEmitter* e = EmitterOf(s, emitter);
    if (e == nullptr) {
        ErrorConsole().Output("part_emitter_stream :: specified emitter does not exist\n");
        return;
    }
    // Neither value is checked here: Burst tests the type each time. A number of 0 stops the
    // stream, and a negative one makes at most a single particle per update.
    e->streamType = type;
    e->streamNumber = number;
}

void ParticleEmitter_Burst(int32_t system, int32_t emitter, int32_t type, int32_t number) {
    CPartEmitter* e = EmitterOf(ParticleSystem_Get(system), emitter);
    if (e == nullptr || !e->inUse) return;
    int64_t n = number;
    if (n < 0) {
        // A negative number is a chance: only a draw of zero goes on, and then makes one particle.
        if (Random_IRandom(number) != 0) return;
        n = 1;
    }
    // A burst of a type that does not exist would only append records that never come alive.
    if (n == 0 || !ParticleType_Exists(type) || !Grow(e, n, "part_emitter_burst")) return;
    for (int64_t k = 0; k < n; ++k) {
        float u = 0.0f, v = 0.0f;
        // Picks a point in the unit square and tries again while it falls outside the shape: 1 is
        // the circle of radius 0.5, 2 the diamond inside it. The point (0.8, 0.8) has du = dv =
        // 0.3, so the circle takes it (0.18 against 0.25) and the diamond refuses it (0.6 against
        // 0.5).
        for (;;) {
            u = Particle_RandomInRange(0.0f, 1.0f, e->distribution);
            v = Particle_RandomInRange(0.0f, 1.0f, e->distribution);
            // For distribution 2 one coordinate, chosen evenly, is drawn again uniformly, so only
            // the other keeps the distribution. Shape 3 is left out because it places its points
            // by u alone.
            if (e->distribution == 2 && e->shape != 3) {
                if (Random_Real(1.0) < 0.5) {
                    u = static_cast<float>(Random_Real(1.0));
                } else {
                    v = static_cast<float>(Random_Real(1.0));
                }
            }
            const float du = u - 0.5f, dv = v - 0.5f;
            if (e->shape == 1 && du * du + dv * dv > 0.25f) continue;
            if (e->shape == 2 && std::fabs(du) + std::fabs(dv) > 0.5f) continue;
            break;
        }
        const float x = e->xMin + (e->xMax - e->xMin) * u;
        // Shape 3 uses u for both axes, which puts the points on the line from (xMin, yMin) to
        // (xMax, yMax): u = 0.25 is a quarter of the way along.
        const float y = e->yMin + (e->yMax - e->yMin) * (e->shape == 3 ? u : v);
        e->particles.emplace_back();
        Particle_Init(x, y, type, &e->particles.back());
    }
}

int32_t ParticleEmitter_CountInUse() {
    // A running count kept up by creating and destroying emitters, so no system has to be walked.
    return S().g_PartEmitterCount;
}

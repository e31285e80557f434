// Particle types, particle systems with their emitters, the emitter and system assets of the data
// file, the built-in shape textures and the ready-made effects.
//
// Types live in one table under integer indices (a slot number; empty slots are null and reused
// first). Systems live in another; each holds emitters in creation order, and each emitter the live
// particles it made, oldest first. Once a frame, at the end of the Update stage, every system that
// updates automatically ages its particles (death and step spawns), moves them (gravity, wiggles),
// sizes and colours them, and lets its streams emit. A system is drawn as a particle-system element
// of a room layer; systems follow their layer by name across rooms.
//
// Random draws happen in a fixed order per operation, all from the engine's one generator, so one
// seed reproduces the same particles. Main thread only; nothing is locked.
//
// The particles stand below the rooms and sprites: what they need of layers, sprites, the game speed
// and the current room comes through ParticleWorldServices, which the runner installs at start-up.
// Without it no system can be put on a layer (the layer format answers no), sprite types draw
// nothing and effects run at scale 1.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "draw/particle_services.h"

struct GRTexture;

// ---------------------------------------------------------------- records

enum ColourKind : int32_t {
    kColourOne = 0,
    kColourTwo = 1,
    kColourThree = 2,
    kColourRGB = 3,
    kColourHSV = 4,
    kColourMix = 5,
};

struct CPartType {
    int32_t sprite = -1;
    int32_t startFrame = 0;
    bool animate = true;
    bool stretch = false;
    bool randomFrame = false;
    int32_t shape = 0;
    float sizeMin = 1, sizeMax = 1, sizeIncrement = 0, sizeWiggle = 0;
    float xScale = 1, yScale = 1;
    int32_t lifeMin = 100, lifeMax = 100;
    int32_t deathType = 0, deathNumber = 0;
    int32_t stepType = 0, stepNumber = 0;
    float speedMin = 0, speedMax = 0, speedIncrement = 0, speedWiggle = 0;
    float directionMin = 0, directionMax = 0, directionIncrement = 0, directionWiggle = 0;
    float gravityAmount = 0, gravityDirection = 270;
    float orientationMin = 0, orientationMax = 0, orientationIncrement = 0, orientationWiggle = 0;
    bool orientationRelative = false;
    int32_t colourKind = kColourOne;  // a ColourKind; other values keep the birth colour unchanged
    int32_t colours[6] = {0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0, 0, 0};
    float alphaStart = 1, alphaMiddle = 1, alphaEnd = 1;
    bool additive = false;
};

struct PartParticle {
    bool alive = false;
    int32_t type = 0;
    int32_t age = 0;
    int32_t life = 0;
    float x = 0, y = 0;
    float xPrevious = 0, yPrevious = 0;
    float speed = 0;
    float direction = 0;
    float angle = 0;
    uint32_t colour = 0;
    float alpha = 0;
    float size = 0;
    int32_t frame = 0;
    int32_t wigglePhase = 0;
    // The moving direction's unit vector (cosine, sine of the angle in radians) and the bits of the
    // angle in degrees it belongs to: the update makes it again only when that angle changed.
    uint32_t unitAngleBits = 0;
    float unitCos = 1.0f, unitSin = 0.0f;
};

struct CPartEmitter {
    // The emitter's particles, oldest first; the vector's size is the particle count. Storage grows
    // in steps of 100 particles and is kept for reuse.
    std::vector<PartParticle> particles;
    bool inUse = false;
    int32_t mode = -1;  // -1 made by script, 0 stream, 1 burst (from an emitter asset)
    int32_t streamNumber = 0;
    float xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    int32_t distribution = 0;  // 0 linear, 1 gaussian, 2 inverse gaussian
    int32_t shape = 0;         // 0 rectangle, 1 ellipse, 2 diamond, 3 line
    int32_t streamType = 0;
};

struct CPartSystem {
    std::vector<std::unique_ptr<CPartEmitter>> emitters;  // in creation order; destroyed ones keep their slot
    bool oldToNew = true;
    float depth = 0;
    float x = 0, y = 0;
    bool automaticUpdate = true;
    bool automaticDraw = true;
    int32_t element = -1;  // the particle-system layer element that carries it
    bool destroyAtRoomEnd = false;
    std::string roomEndLayer;  // the named layer it left at room end (empty: none)
};

// ---------------------------------------------------------------- what the particles need from above

struct ParticleLayerInfo {
    int32_t id = -1;
    int32_t depth = 0;
    bool managed = false;
    const char* name = nullptr;  // null: no name
};

struct ParticleWorldServices {
    // The game data uses the layer format (newer games); without it no system gets an element.
    bool (*layerFormat)() = nullptr;
    // A new particle element on the layer with that id. With target set the layer is looked up in the
    // target room of the layer built-ins, and the element goes to depth 0 of the current room when
    // that is another room; otherwise in the current room. The element id, or -1 for an unknown
    // layer or a failed add (the element is removed then); *layerDepth gets the layer's depth.
    int32_t (*addToLayer)(int32_t layerId, bool target, int32_t* layerDepth) = nullptr;
    // A new particle element at a depth of the current room, on a managed layer; -1 when it fails.
    int32_t (*addAtDepth)(int32_t depth) = nullptr;
    // A new particle element on the current room's layer of that name, made at the depth when the
    // room has no such layer; -1 when it fails.
    int32_t (*addToNamedLayer)(const char* name, int32_t depth) = nullptr;
    // Binds an element of the current room to a system index.
    void (*bindElement)(int32_t element, int32_t system) = nullptr;
    // Removes an element of the current room (a managed layer left empty goes with it).
    void (*removeElement)(int32_t element) = nullptr;
    // The current room's layer that holds the element; false when none does.
    bool (*elementLayer)(int32_t element, ParticleLayerInfo* out) = nullptr;
    // The id of the target room's layer with that name, or -1; whether a layer id exists there.
    int32_t (*findTargetLayer)(const char* name) = nullptr;
    bool (*targetLayerExists)(int32_t layerId) = nullptr;
    // Sprites: the frame count (-1 when the sprite does not exist) and a frame drawn scaled, rotated
    // (degrees) and blended.
    int32_t (*spriteFrames)(int32_t sprite) = nullptr;
    void (*drawSprite)(int32_t sprite, float frame, float x, float y, float xScale, float yScale, float angle,
                       int32_t colour, float alpha) = nullptr;
    // The game speed in frames per second, the measured frames per second.
    double (*gameSpeed)() = nullptr;
    double (*measuredFps)() = nullptr;
    // The current room's size and speed; false when there is no current room.
    bool (*currentRoom)(int32_t* width, int32_t* height, int32_t* speed) = nullptr;
};
void Particle_SetWorldServices(const ParticleWorldServices& services);
const ParticleWorldServices& Particle_WorldServices();

// ---------------------------------------------------------------- types

int32_t ParticleType_Create();
void ParticleType_Destroy(int32_t index);
bool ParticleType_Exists(int32_t index);
// Back to the defaults; the additive flag keeps its value.
void ParticleType_Clear(int32_t index);
void ParticleType_FreeAll();
CPartType* ParticleType_Get(int32_t index);  // null outside the table or for an empty slot
void ParticleType_SetShape(int32_t index, int32_t shape);
void ParticleType_SetSprite(int32_t index, int32_t sprite, bool animate, bool stretch, bool random);
void ParticleType_SetSize(int32_t index, float min, float max, float increment, float wiggle);
void ParticleType_SetScale(int32_t index, float x, float y);
void ParticleType_SetLife(int32_t index, int32_t min, int32_t max);
void ParticleType_SetStep(int32_t index, int32_t number, int32_t type);
void ParticleType_SetDeath(int32_t index, int32_t number, int32_t type);
void ParticleType_SetSpeed(int32_t index, float min, float max, float increment, float wiggle);
void ParticleType_SetDirection(int32_t index, float min, float max, float increment, float wiggle);
void ParticleType_SetOrientation(int32_t index, float min, float max, float increment, float wiggle, bool relative);
void ParticleType_SetGravity(int32_t index, float amount, float direction);
void ParticleType_SetColour1(int32_t index, int32_t c1);
void ParticleType_SetColour2(int32_t index, int32_t c1, int32_t c2);
void ParticleType_SetColour3(int32_t index, int32_t c1, int32_t c2, int32_t c3);
void ParticleType_SetColourRGB(int32_t index, int32_t rmin, int32_t rmax, int32_t gmin, int32_t gmax, int32_t bmin,
                               int32_t bmax);
void ParticleType_SetColourHSV(int32_t index, int32_t hmin, int32_t hmax, int32_t smin, int32_t smax, int32_t vmin,
                               int32_t vmax);
void ParticleType_SetColourMix(int32_t index, int32_t c1, int32_t c2);
void ParticleType_SetAlpha1(int32_t index, float a);
void ParticleType_SetAlpha2(int32_t index, float a1, float a2);
void ParticleType_SetAlpha3(int32_t index, float a1, float a2, float a3);
void ParticleType_SetBlend(int32_t index, bool additive);
// Types in use; the highest index in use (-1 none) and the table's size.
int32_t ParticleType_CountInUse(int32_t* highest, int32_t* tableSize);

// A particle's birth values from its type (random draws in a fixed order); nothing for a missing type.
void Particle_Init(float x, float y, int32_t type, PartParticle* p);
// The colour over the particle's life (two and three colours), or its birth colour at age 0.
void Particle_UpdateColour(PartParticle* p);
// lo..hi by distribution: 0 (and any other) linear, 1 centre-weighted, 2 end-weighted normal samples.
float Particle_RandomInRange(float lo, float hi, int32_t distribution);
// The wiggle triangle wave in [-1, 1] for an age and phase: ((age + k x phase) mod n) / (n / 4).
float Particle_Wiggle(int32_t age, int32_t phase, int32_t n, int32_t k);
// The wave's step m, 0 .. n - 1, and its value there.
inline int32_t Particle_WiggleStep(int32_t age, int32_t phase, int32_t n, int32_t k) {
    // Ages grow without bound: the sum is formed in 64 bits.
    int64_t m = (int64_t(age) + int64_t(k) * int64_t(phase)) % n;
    if (m < 0) m += n;
    return int32_t(m);
}
constexpr float Particle_WiggleAtStep(int32_t m, int32_t n) {
    const float w = float(m) / (float(n) / 4.0f);
    return (w > 2.0f ? 4.0f - w : w) - 1.0f;
}
// The wave's values at its steps for a fixed period, made at compile time by the same arithmetic.
template <int32_t N>
inline constexpr std::array<float, N> kParticleWiggleWave = [] {
    std::array<float, N> wave{};
    for (int32_t m = 0; m < N; ++m) wave[size_t(m)] = Particle_WiggleAtStep(m, N);
    return wave;
}();
// The wave for the fixed periods of the update and the draw: a remainder by a constant and a table.
template <int32_t N, int32_t K>
inline float Particle_WiggleOf(int32_t age, int32_t phase) {
    return kParticleWiggleWave<N>[size_t(Particle_WiggleStep(age, phase, N, K))];
}

// ---------------------------------------------------------------- systems and emitters

int32_t ParticleSystem_Create(int32_t layer, bool persistent, int32_t element);
int32_t ParticleSystem_CreateOnLayer(int32_t layer, bool persistent);
void ParticleSystem_Reset(int32_t index, bool clear);
void ParticleSystem_Destroy(int32_t index);
// Destroys every system; at shutdown (rooms already gone) their elements are left alone.
void ParticleSystem_FreeAll(bool removeElements = true);
bool ParticleSystem_Exists(int32_t index);
CPartSystem* ParticleSystem_Get(int32_t index);
void ParticleSystem_SetDepth(int32_t index, float depth);
void ParticleSystem_ApplyDepth(int32_t index);
void ParticleSystem_SetPosition(int32_t index, float x, float y);
void ParticleSystem_SetDrawOrder(int32_t index, bool oldToNew);
void ParticleSystem_SetAutoUpdate(int32_t index, bool on);
void ParticleSystem_SetAutoDraw(int32_t index, bool on);
void ParticleSystem_Update(int32_t index);
void ParticleSystem_Draw(int32_t index, int32_t colour, float alpha);
int32_t ParticleSystem_GetLayer(int32_t index);
void ParticleSystem_SetLayer(int32_t index, int32_t layer);
void ParticleSystem_ClearParticles(int32_t index);
int32_t ParticleSystem_CountParticles(int32_t index);
void ParticleSystem_CreateParticles(int32_t index, float x, float y, int32_t type, int32_t number);
void ParticleSystem_CreateParticlesColour(int32_t index, float x, float y, int32_t type, int32_t colour,
                                          int32_t number);
int32_t ParticleSystem_CountInUse(int32_t* highest, int32_t* tableSize);

int32_t ParticleEmitter_Create(int32_t system);
void ParticleEmitter_Destroy(int32_t system, int32_t emitter);
void ParticleEmitter_DestroyAll(int32_t system);
bool ParticleEmitter_Exists(int32_t system, int32_t emitter);
void ParticleEmitter_Clear(int32_t system, int32_t emitter);
void ParticleEmitter_SetRegion(int32_t system, int32_t emitter, float xMin, float xMax, float yMin, float yMax,
                               int32_t shape, int32_t distribution);
void ParticleEmitter_SetStream(int32_t system, int32_t emitter, int32_t type, int32_t number);
void ParticleEmitter_Burst(int32_t system, int32_t emitter, int32_t type, int32_t number);
// Emitters in use, as counted by creations and destructions.
int32_t ParticleEmitter_CountInUse();

// Spawns are visited in the walk that made them, so chains of particles that die at once would never
// end: one update of one system adds at most this many particles by spawning (a console line says
// when the cap cut spawns short). The default is 1,000,000.
void Particle_SetSpawnCap(int64_t cap);
int64_t Particle_SpawnCap();

// ---------------------------------------------------------------- assets and shapes

constexpr int32_t kParticleShapeCount = 14;
// The replacement image names of the shapes, by shape index.
const char* Particle_ShapeName(int32_t shape);

// One emitter asset: its emitter template (mode, number, region, distribution, shape, stream type).
int32_t ParticleEmitterAsset_Count();
const CPartEmitter* ParticleEmitterAsset_Get(int32_t index);
struct ParticleSystemAsset {
    std::string name;
    uint32_t kept[3] = {0, 0, 0};
    std::vector<int32_t> emitters;
};
int32_t ParticleSystemAsset_Count();
const ParticleSystemAsset* ParticleSystemAsset_Get(int32_t index);
int32_t ParticleSystemAsset_FindByName(const char* name);

// Chunk readers: every offset, count and record is checked against the file; a fault leaves the
// tables as they were and names the chunk and the offset on the error console (false).
bool ParticleEmitter_Load(const uint8_t* payload, uint32_t size, const uint8_t* image, size_t imageSize);
bool ParticleSystem_Load(const uint8_t* payload, uint32_t size, const uint8_t* image, size_t imageSize);
void ParticleAssets_FreeAll();
// A system made from an asset: with an element given it is used (layer none); else a layer id, or
// -1 for a new element at depth 0 on a managed layer. The system index or -1.
int32_t ParticleSystem_CreateFromAsset(int32_t asset, int32_t layer, bool persistent, int32_t element);

// The 14 shape textures and the arrow pointer's from the engine's embedded images (made once; later
// calls make only the missing ones), the shape replacements named in the data file's embedded
// images, and their release.
void Particle_MakeShapeTextures();
void Particle_FindShapeOverrides();
void Particle_FreeShapeTextures();
// Whether a shape has a texture, and whether a data-file image replaces it.
bool Particle_HasShapeTexture(int32_t shape);
// The arrow pointer's texture (embedded image 16), kept apart from the shapes; null before start-up.
GRTexture* Particle_ArrowTexture();
bool Particle_ShapeOverridden(int32_t shape);
const void* Particle_ShapeOverride(int32_t shape);  // the replacing texture page entry, or null

// ---------------------------------------------------------------- effects

void Effect_Create(bool below, int32_t kind, float x, float y, int32_t size, int32_t colour);
void Effect_EnsureSetup();
// Clears the particles of both effect systems.
void Effect_ClearEffects();
float Effect_Scale();
int32_t Effect_SystemBelow();
int32_t Effect_SystemAbove();
// Forgets that the effect types exist (every type was freed), and the effect systems (every system
// was freed).
void Effect_Reset();
void Effect_ForgetSystems();

// ---------------------------------------------------------------- whole subsystem

// Empties the type and system tables (start-up, and before a data file's particle chunks).
void Particle_Reset();
// Frees every system, type, asset and shape texture.
void Particle_Shutdown();

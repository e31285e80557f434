// Drawing particle systems: built-in shapes straight into the vertex batch as textured quads, shapes
// the data file replaces through their texture page entries, sprite types through the sprites, with
// the blend mode switched only where additive and normal particles meet.
#include <algorithm>
#include <cmath>

#include "draw/particle_services.h"
#include "draw/particles.h"
#include "gfx/embedded_images.h"
#include "gfx/draw_state.h"
#include "gfx/gfx_variables.h"
#include "gfx/gr_texture.h"
#include "gfx/matrix.h"
#include "gfx/render_state.h"
#include "gfx/texture_draw.h"
#include "gfx/texture_groups.h"
#include "gfx/vertex_batch.h"

namespace {

constexpr float kDegToRad = 3.14159265358979323846f / 180.0f;
constexpr int kBlendNormal = 0;
constexpr int kBlendAdditive = 1;

// A name's position is its shape number: Particle_FindShapeOverrides stores what it finds under
// the same index the draw reads, so reordering this table would attach overrides to the wrong
// shapes.
const char* const kShapeNames[kParticleShapeCount] = {
    "pt_shape_pixel", "pt_shape_disk",      "pt_shape_square", "pt_shape_line",  "pt_shape_star",
    "pt_shape_circle", "pt_shape_ring",     "pt_shape_sphere", "pt_shape_flare", "pt_shape_spark",
    "pt_shape_explosion", "pt_shape_cloud", "pt_shape_smoke",  "pt_shape_snow"};

// The textures and the arrow are owned here and freed by Particle_FreeShapeTextures; the overrides
// are borrowed pointers, which are only set to null there.
struct Shapes {
    GRTexture* textures[kParticleShapeCount] = {};
    TexturePageEntry* overrides[kParticleShapeCount] = {};
    GRTexture* arrow = nullptr;  // the arrow pointer, decoded beside the shapes and kept apart
};

Shapes g_PartShapeTextures;

Shapes& ShapeState() {
    return g_PartShapeTextures;
}

// The drawn frame: fixed, advancing with the age, or spread over the life.
float FrameOf(const CPartType& t, const PartParticle& p, int32_t frames) {
    // The caller has already ruled out a life of zero or less, so the division below holds. With 8
    // frames, a life of 60 and an age of 30, a stretched animation has moved on floor(8 * 30 / 60)
    // = 4 frames from its first one.
    if (!t.animate) return float(p.frame);
    if (!t.stretch) return float(p.frame) + float(p.age);
    return float(p.frame) + std::floor(float(frames) * float(p.age) / float(p.life));
}

// Multiplies one byte of the two colours and leaves it in its place: 255 keeps the other value as
// it is, and 128 with 128 gives 128 * 128 / 255 = 64.
uint32_t Channel(uint32_t system, uint32_t particle, int shift) {
    return (((system >> shift) & 0xFF) * ((particle >> shift) & 0xFF) / 255) << shift;
}

// Turns the corner offsets about the centre, counter-clockwise on a screen whose y grows
// downwards: at 90 degrees the corner (-hw, -hh) goes to (-hh, hw), from top left to bottom left.
void DrawShape(GRTexture* texture, float cx, float cy, float hw, float hh, float angle, uint32_t word) {
    VertexTextured* v = VertexBatch_AllocQuads(texture, 1);
    if (v == nullptr) return;
    const float dx[4] = {-hw, hw, hw, -hw};
    const float dy[4] = {-hh, -hh, hh, hh};
    const float u[4] = {0, 1, 1, 0};
    const float vv[4] = {0, 0, 1, 1};
    const float z = GR_Draw_GetDepth();
    // Below this angle the offsets are used exactly as they are, without a sine or cosine.
    const bool rotate = std::fabs(angle) >= 0.0001f;
    const float theta = angle * kDegToRad;
    const float c = rotate ? std::cos(theta) : 1.0f, s = rotate ? std::sin(theta) : 0.0f;
    for (int i = 0; i < 4; ++i) {
        const float ox = rotate ? c * dx[i] + s * dy[i] : dx[i];
        const float oy = rotate ? -s * dx[i] + c * dy[i] : dy[i];
        v[i] = VertexTextured{u[i], vv[i], word, cx + ox, cy + oy, z};
    }
}

// The drawing colour and alpha multiply each particle's own. Leaving the loop with break rather
// than return matters, because the blend mode is put back after it.
void Emitter_DrawParticles(const CPartSystem& s, const CPartEmitter& e, uint32_t colour, float alpha) {
    const ParticleWorldServices& world = Particle_WorldServices();
    Shapes& shapes = ShapeState();
    int blend = kBlendNormal;
    const size_t count = e.particles.size();
    for (size_t k = 0; k < count; ++k) {
        // New particles are appended and compaction keeps the order, so index 0 is the oldest.
        // Walking backwards draws the newest first and leaves the oldest on top.
        const PartParticle& p = e.particles[s.oldToNew ? k : count - 1 - k];
        const CPartType* t = ParticleType_Get(p.type);
        if (t == nullptr || !p.alive) continue;
        // Ends the drawing of the whole emitter, not just of this particle, and keeps a zero life
        // out of the division in FrameOf.
        if (p.life <= 0) break;
        // -1 stands for no usable sprite, which falls back to the type's shape; 0 is a sprite
        // without frames and ends the emitter's drawing.
        int32_t frames = -1;
        if (t->sprite >= 0 && world.spriteFrames != nullptr) frames = world.spriteFrames(t->sprite);
        const bool sprite = frames >= 0 && world.drawSprite != nullptr;
        if (sprite && frames == 0) break;
        if (!sprite && (t->shape < 0 || t->shape >= kParticleShapeCount)) break;

        float angle = p.angle;
        if (t->orientationRelative) angle += p.direction;
        // The wiggles go into locals only, so drawing never changes the stored angle or size and
        // may be repeated within a step.
        angle += Particle_WiggleOf<16, 2>(p.age, p.wigglePhase) * t->orientationWiggle;
        const float size = p.size + Particle_WiggleOf<16, 1>(p.age, p.wigglePhase) * t->sizeWiggle;
        const uint32_t rgb = Channel(colour, p.colour, 0) | Channel(colour, p.colour, 8) | Channel(colour, p.colour, 16);
        const float a = alpha * p.alpha;

        const int wanted = t->additive ? kBlendAdditive : kBlendNormal;
        if (wanted != blend) {
            GR_D3D_SetBlendModeKind(wanted);
            blend = wanted;
        }
        // Particle positions are relative to the system, so moving the system moves the particles
        // it already has.
        const float x = s.x + p.x, y = s.y + p.y;
        if (sprite) {
            world.drawSprite(t->sprite, FrameOf(*t, p, frames), x, y, t->xScale * size, t->yScale * size, angle,
                             int32_t(rgb), a);
        } else if (TexturePageEntry* entry = shapes.overrides[t->shape]) {
            // An override wins over the built-in texture. This call takes the angle in radians,
            // while drawSprite above is handed degrees.
            GR_TPE_Draw(entry, 32.0f, 32.0f, x, y, t->xScale * size, t->yScale * size, angle * kDegToRad,
                        int32_t(rgb), a);
        } else if (GRTexture* texture = shapes.textures[t->shape]) {
            // An alpha of 0.5 gives floor(127.5) = 127. The clamp comes before the conversion
            // because a negative float has no defined unsigned value, and 256 would be shifted out
            // of the word and leave alpha 0.
            const uint32_t alphaByte = uint32_t(std::clamp(std::floor(a * 255.0f), 0.0f, 255.0f));
            // Built-in shapes sit on whole coordinates, unlike sprites and overrides. Half a side
            // is 32 at scale and size 1, so the quad is 64 wide.
            DrawShape(texture, std::trunc(x), std::trunc(y), 32.0f * t->xScale * size, 32.0f * t->yScale * size, angle,
                      alphaByte << 24 | rgb);
        }
    }
    // Each emitter starts by assuming the normal mode, so an additive one must not leave its own
    // mode behind.
    if (blend != kBlendNormal) GR_D3D_SetBlendModeKind(kBlendNormal);
}

}  // namespace

const char* Particle_ShapeName(int32_t shape) {
    return shape >= 0 && shape < kParticleShapeCount ? kShapeNames[shape] : nullptr;
}

void ParticleSystem_Draw(int32_t index, int32_t colour, float alpha) {
    CPartSystem* s = ParticleSystem_Get(index);
    if (s == nullptr) return;
    // Emitters no longer in use are drawn as well, so the particles of a destroyed emitter live
    // out their time on screen.
    for (const std::unique_ptr<CPartEmitter>& e : s->emitters) Emitter_DrawParticles(*s, *e, uint32_t(colour), alpha);
}

void ParticleSystem_DrawElement(int32_t system, float xScale, float yScale, float angle, int32_t colour, float alpha,
                                float x, float y) {
    CPartSystem* s = ParticleSystem_Get(system);
    if (s == nullptr || !s->automaticDraw) return;
    Matrix44 saved;
    Matrix_Get(kMatrixWorld, saved);
    Matrix44 scale = Matrix_Identity();
    scale.m[0] = xScale;
    scale.m[5] = yScale;
    Matrix44 rotation;
    Matrix_BuildRotationZ(rotation, angle);
    Matrix44 world;
    Matrix_Multiply(world, scale, rotation);
    // Added after the product, so the position itself is neither scaled nor rotated.
    world.m[12] += x;
    world.m[13] += y;
    Matrix_Set(kMatrixWorld, world);
    GR_D3D_FlagViewChange();
    ParticleSystem_Draw(system, colour, alpha);
    Matrix_Set(kMatrixWorld, saved);
    GR_D3D_FlagViewChange();
}

void Particle_MakeShapeTextures() {
    Shapes& shapes = ShapeState();
    for (int32_t k = 0; k < kParticleShapeCount; ++k) {
        // Embedded images count from 1, so shape 0 is image 1. Textures already loaded are kept,
        // which makes a second call harmless.
        if (shapes.textures[k] == nullptr) shapes.textures[k] = EmbeddedImage_Load(k + 1);
    }
    if (shapes.arrow == nullptr) shapes.arrow = EmbeddedImage_Load(kEmbeddedArrow);
}

void Particle_FindShapeOverrides() {
    Shapes& shapes = ShapeState();
    for (int32_t k = 0; k < kParticleShapeCount; ++k) {
        // A name that is not found stores null, which clears an earlier override and brings the
        // built-in texture back.
        const EMBIEntry* found = EMBI_Find(kShapeNames[k], true);
        // The draw fixes a zero crop size in the entry, as every page-entry draw does.
        shapes.overrides[k] = found != nullptr ? const_cast<TexturePageEntry*>(found->entry) : nullptr;
    }
}

void Particle_FreeShapeTextures() {
    Shapes& shapes = ShapeState();
    for (int32_t k = 0; k < kParticleShapeCount; ++k) {
        GRTexture::Free(shapes.textures[k]);
        // The null lets Particle_MakeShapeTextures load the shape again later.
        shapes.textures[k] = nullptr;
        shapes.overrides[k] = nullptr;
    }
    GRTexture::Free(shapes.arrow);
    shapes.arrow = nullptr;
}

GRTexture* Particle_ArrowTexture() {
    return ShapeState().arrow;
}

bool Particle_HasShapeTexture(int32_t shape) {
    // Looks at the built-in texture only; an override does not count here.
    return shape >= 0 && shape < kParticleShapeCount && ShapeState().textures[shape] != nullptr;
}

bool Particle_ShapeOverridden(int32_t shape) {
    return Particle_ShapeOverride(shape) != nullptr;
}

const void* Particle_ShapeOverride(int32_t shape) {
    return shape >= 0 && shape < kParticleShapeCount ? ShapeState().overrides[shape] : nullptr;
}

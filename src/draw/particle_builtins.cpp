// The "Particle.." group of built-ins: particle types, systems, particles, emitters and effects. Each
// reads its arguments, calls one particle operation and, where it has one, returns a real.
#include "core/runtime/argument_coercion.h"
#include "core/runtime/builtin_registry.h"
#include "core/runtime/rvalue.h"
#include "draw/draw_entry.h"
#include "draw/particles.h"

namespace {

// Exposes the particle operations to scripts as named functions. Each wrapper converts its
// arguments through the three short helpers below and passes them on; wrappers without a result
// leave the result value untouched. Layer arguments take a detour through the world services,
// which turn a name or id into a layer of the target room. The table near the end ties script
// names to wrappers and argument counts, and the registration function walks it. The world
// services must be installed before that, because they decide whether the layer functions are
// registered.
float F(RValue* a, int i) { return Arg_GetFloat(a, i); }
int32_t I(RValue* a, int i) { return Arg_GetInt32(a, i); }
bool B(RValue* a, int i) { return Arg_GetBool(a, i); }

// Gives every wrapper the signature the table's function pointer expects. The two instance
// parameters have no names because no particle function depends on the calling instance.
#define QP_NATIVE(name) void name(RValue& r, CInstance*, CInstance*, int argc, RValue* a)
// Silences unused-parameter warnings. It has no effect at run time, so it does no harm in wrappers
// that do read their arguments.
#define QP_UNUSED (void)r, (void)argc, (void)a

QP_NATIVE(F_PartTypeCreate) {
    (void)argc, (void)a;
    RValue_FromInt(r, ParticleType_Create());
}
QP_NATIVE(F_PartTypeDestroy) {
    QP_UNUSED;
    ParticleType_Destroy(I(a, 0));
}
QP_NATIVE(F_PartTypeExists) {
    (void)argc;
    // Truth values go back to the script as the numbers 1 and 0.
    RValue_FromInt(r, ParticleType_Exists(I(a, 0)) ? 1 : 0);
}
QP_NATIVE(F_PartTypeClear) {
    QP_UNUSED;
    ParticleType_Clear(I(a, 0));
}
QP_NATIVE(F_PartTypeShape) {
    QP_UNUSED;
    ParticleType_SetShape(I(a, 0), I(a, 1));
}
// The type and sprite are integers; the last three arguments are switches, read as booleans.
QP_NATIVE(F_PartTypeSprite) {
    QP_UNUSED;
    ParticleType_SetSprite(I(a, 0), I(a, 1), B(a, 2), B(a, 3), B(a, 4));
}
QP_NATIVE(F_PartTypeSize) {
    QP_UNUSED;
    ParticleType_SetSize(I(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4));
}
QP_NATIVE(F_PartTypeScale) {
    QP_UNUSED;
    ParticleType_SetScale(I(a, 0), F(a, 1), F(a, 2));
}
// Life bounds are read as integers, unlike the size, speed and direction ranges, which are floats.
QP_NATIVE(F_PartTypeLife) {
    QP_UNUSED;
    ParticleType_SetLife(I(a, 0), I(a, 1), I(a, 2));
}
QP_NATIVE(F_PartTypeStep) {
    QP_UNUSED;
    ParticleType_SetStep(I(a, 0), I(a, 1), I(a, 2));
}
QP_NATIVE(F_PartTypeDeath) {
    QP_UNUSED;
    ParticleType_SetDeath(I(a, 0), I(a, 1), I(a, 2));
}
QP_NATIVE(F_PartTypeSpeed) {
    QP_UNUSED;
    ParticleType_SetSpeed(I(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4));
}
QP_NATIVE(F_PartTypeDirection) {
    QP_UNUSED;
    ParticleType_SetDirection(I(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4));
}
// Takes the same four floats as speed and direction plus a boolean, hence six arguments in the
// table and not five.
QP_NATIVE(F_PartTypeOrientation) {
    QP_UNUSED;
    ParticleType_SetOrientation(I(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), B(a, 5));
}
QP_NATIVE(F_PartTypeGravity) {
    QP_UNUSED;
    ParticleType_SetGravity(I(a, 0), F(a, 1), F(a, 2));
}
QP_NATIVE(F_PartTypeColourMix) {
    QP_UNUSED;
    ParticleType_SetColourMix(I(a, 0), I(a, 1), I(a, 2));
}
// Six separate integers after the type, where the mix and the numbered colour functions take whole
// colours as single integers.
QP_NATIVE(F_PartTypeColourRGB) {
    QP_UNUSED;
    ParticleType_SetColourRGB(I(a, 0), I(a, 1), I(a, 2), I(a, 3), I(a, 4), I(a, 5), I(a, 6));
}
QP_NATIVE(F_PartTypeColourHSV) {
    QP_UNUSED;
    ParticleType_SetColourHSV(I(a, 0), I(a, 1), I(a, 2), I(a, 3), I(a, 4), I(a, 5), I(a, 6));
}
// The three numbered colour functions differ in how many colours they take; the alpha functions
// further down follow the same pattern with floats.
QP_NATIVE(F_PartTypeColour1) {
    QP_UNUSED;
    ParticleType_SetColour1(I(a, 0), I(a, 1));
}
QP_NATIVE(F_PartTypeColour2) {
    QP_UNUSED;
    ParticleType_SetColour2(I(a, 0), I(a, 1), I(a, 2));
}
QP_NATIVE(F_PartTypeColour3) {
    QP_UNUSED;
    ParticleType_SetColour3(I(a, 0), I(a, 1), I(a, 2), I(a, 3));
}
QP_NATIVE(F_PartTypeAlpha1) {
    QP_UNUSED;
    ParticleType_SetAlpha1(I(a, 0), F(a, 1));
}
QP_NATIVE(F_PartTypeAlpha2) {
    QP_UNUSED;
    ParticleType_SetAlpha2(I(a, 0), F(a, 1), F(a, 2));
}
QP_NATIVE(F_PartTypeAlpha3) {
    QP_UNUSED;
    ParticleType_SetAlpha3(I(a, 0), F(a, 1), F(a, 2), F(a, 3));
}
QP_NATIVE(F_PartTypeBlend) {
    QP_UNUSED;
    ParticleType_SetBlend(I(a, 0), B(a, 1));
}

// ---- systems

// A layer argument: a name (string) or an id, looked up in the target room; -1 when unknown.
int32_t TargetLayer(RValue* a, int i) {
    const ParticleWorldServices& world = Particle_WorldServices();
    // The argument's kind decides, not its content: the string "3" is looked up as a name, the
    // number 3 as an id.
    if (RValue_Kind(a[i]) == VALUE_STRING) {
        const char* name = Arg_GetString(a, i);
        return world.findTargetLayer != nullptr ? world.findTargetLayer(name) : -1;
    }
    const int32_t id = I(a, i);
    // A missing service gives the same -1 as an unknown layer, so callers have a single failure
    // value to test.
    return world.targetLayerExists != nullptr && world.targetLayerExists(id) ? id : -1;
}

// Registered with a variable argument count, so it tests argc itself before touching the array.
// Without arguments it makes an empty persistent system on no particular layer.
QP_NATIVE(F_PartSystemCreate) {
    if (argc < 1) {
        RValue_FromInt(r, ParticleSystem_CreateOnLayer(-1, true));
        return;
    }
    const int32_t asset = I(a, 0);
    // An asset index out of range gives -1. With layer and element both -1,
    // ParticleSystem_CreateFromAsset places the system at depth 0, and it also returns -1 when the
    // layer format is not in use.
    RValue_FromInt(r, ParticleSystemAsset_Get(asset) != nullptr ? ParticleSystem_CreateFromAsset(asset, -1, true, -1)
                                                                  : -1);
}
QP_NATIVE(F_PartSystemDestroy) {
    QP_UNUSED;
    ParticleSystem_Destroy(I(a, 0));
}
QP_NATIVE(F_PartSystemExists) {
    (void)argc;
    RValue_FromInt(r, ParticleSystem_Exists(I(a, 0)) ? 1 : 0);
}
QP_NATIVE(F_PartSystemClear) {
    QP_UNUSED;
    ParticleSystem_Reset(I(a, 0), true);
}
QP_NATIVE(F_PartSystemDrawOrder) {
    QP_UNUSED;
    ParticleSystem_SetDrawOrder(I(a, 0), B(a, 1));
}
QP_NATIVE(F_PartSystemDepth) {
    QP_UNUSED;
    ParticleSystem_SetDepth(I(a, 0), F(a, 1));
}
QP_NATIVE(F_PartSystemPosition) {
    QP_UNUSED;
    ParticleSystem_SetPosition(I(a, 0), F(a, 1), F(a, 2));
}
QP_NATIVE(F_PartSystemAutomaticUpdate) {
    QP_UNUSED;
    ParticleSystem_SetAutoUpdate(I(a, 0), B(a, 1));
}
QP_NATIVE(F_PartSystemAutomaticDraw) {
    QP_UNUSED;
    ParticleSystem_SetAutoDraw(I(a, 0), B(a, 1));
}
QP_NATIVE(F_PartSystemUpdate) {
    QP_UNUSED;
    ParticleSystem_Update(I(a, 0));
}
QP_NATIVE(F_PartSystemDrawit) {
    QP_UNUSED;
    // White at full alpha, so a system drawn by hand gets no tint of its own.
    ParticleSystem_Draw(I(a, 0), 0xFFFFFF, 1.0f);
}
QP_NATIVE(F_PartSystemCreateLayer) {
    if (argc < 1) {
        RValue_FromInt(r, -1);
        return;
    }
    const int32_t layer = TargetLayer(a, 0);
    // Tested before anything is created, so an unknown layer leaves no stray system behind.
    if (layer == -1) {
        RValue_FromInt(r, -1);
        return;
    }
    // The argc test must stand first: it keeps an argument that was not passed from being read.
    // Left out, persistence is false, whereas part_system_create always asks for true.
    const bool persistent = argc >= 2 && B(a, 1);
    // The third argument chooses between a system filled from an asset and the empty one made at
    // the end. Element -1 makes the asset path create its own element on the layer.
    if (argc >= 3) {
        const int32_t asset = I(a, 2);
        RValue_FromInt(r, ParticleSystemAsset_Get(asset) != nullptr
                              ? ParticleSystem_CreateFromAsset(asset, layer, persistent, -1)
                              : -1);
        return;
    }
    RValue_FromInt(r, ParticleSystem_CreateOnLayer(layer, persistent));
}
QP_NATIVE(F_PartSystemGetLayer) {
    (void)argc;
    RValue_FromInt(r, ParticleSystem_GetLayer(I(a, 0)));
}
QP_NATIVE(F_PartSystemLayer) {
    (void)argc;
    const int32_t system = I(a, 0);
    const int32_t layer = TargetLayer(a, 1);
    // An unknown layer leaves the system where it is. The result is -1 in either case, so it does
    // not tell the script whether the system moved.
    if (layer != -1) ParticleSystem_SetLayer(system, layer);
    RValue_FromInt(r, -1);
}

// ---- particles and emitters

QP_NATIVE(F_PartParticlesCreate) {
    QP_UNUSED;
    ParticleSystem_CreateParticles(I(a, 0), F(a, 1), F(a, 2), I(a, 3), I(a, 4));
}
// Like F_PartParticlesCreate with one more integer, so the table gives it six arguments.
QP_NATIVE(F_PartParticlesCreateColour) {
    QP_UNUSED;
    ParticleSystem_CreateParticlesColour(I(a, 0), F(a, 1), F(a, 2), I(a, 3), I(a, 4), I(a, 5));
}
QP_NATIVE(F_PartParticlesClear) {
    QP_UNUSED;
    ParticleSystem_ClearParticles(I(a, 0));
}
QP_NATIVE(F_PartParticlesCount) {
    (void)argc;
    RValue_FromInt(r, ParticleSystem_CountParticles(I(a, 0)));
}
// The returned number is an index within this system, not a global id. That is why the emitter
// functions below take the system first and the emitter second.
QP_NATIVE(F_PartEmitterCreate) {
    (void)argc;
    RValue_FromInt(r, ParticleEmitter_Create(I(a, 0)));
}
QP_NATIVE(F_PartEmitterDestroy) {
    QP_UNUSED;
    ParticleEmitter_Destroy(I(a, 0), I(a, 1));
}
QP_NATIVE(F_PartEmitterDestroyAll) {
    QP_UNUSED;
    ParticleEmitter_DestroyAll(I(a, 0));
}
QP_NATIVE(F_PartEmitterExists) {
    (void)argc;
    RValue_FromInt(r, ParticleEmitter_Exists(I(a, 0), I(a, 1)) ? 1 : 0);
}
QP_NATIVE(F_PartEmitterClear) {
    QP_UNUSED;
    ParticleEmitter_Clear(I(a, 0), I(a, 1));
}
// The four floats are the region's bounds; the two integers after them complete the eight
// arguments.
QP_NATIVE(F_PartEmitterRegion) {
    QP_UNUSED;
    ParticleEmitter_SetRegion(I(a, 0), I(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), I(a, 6), I(a, 7));
}
// Takes the same four integers as the stream function, but calls the burst operation, which
// ParticleSystem_CreateFromAsset also uses for templates whose mode is not 0.
QP_NATIVE(F_PartEmitterBurst) {
    QP_UNUSED;
    ParticleEmitter_Burst(I(a, 0), I(a, 1), I(a, 2), I(a, 3));
}
QP_NATIVE(F_PartEmitterStream) {
    QP_UNUSED;
    ParticleEmitter_SetStream(I(a, 0), I(a, 1), I(a, 2), I(a, 3));
}

// ---- effects

QP_NATIVE(F_EffectCreateBelow) {
    QP_UNUSED;
    Effect_Create(true, I(a, 0), F(a, 1), F(a, 2), I(a, 3), I(a, 4));
}
QP_NATIVE(F_EffectCreateAbove) {
    QP_UNUSED;
    Effect_Create(false, I(a, 0), F(a, 1), F(a, 2), I(a, 3), I(a, 4));
}
QP_NATIVE(F_EffectClear) {
    QP_UNUSED;
    Effect_ClearEffects();
}

// One script name. An argc of -1 means a variable count, which the wrapper then checks itself;
// layerFormatOnly keeps the name out of games without the layer format.
struct Entry {
    const char* name;
    BuiltinFn function;
    int32_t argc;
    bool layerFormatOnly;
};

// Wrappers with a fixed count read their arguments without looking at argc, so the count here must
// cover the highest index used: F_PartEmitterRegion reads up to index 7 and is listed with 8.
// Names with "color" and "colour" share one wrapper, so a change to one spelling's entry belongs
// in the other too.
const Entry kEntries[] = {
    {"part_type_create", F_PartTypeCreate, 0, false},
    {"part_type_destroy", F_PartTypeDestroy, 1, false},
    {"part_type_exists", F_PartTypeExists, 1, false},
    {"part_type_clear", F_PartTypeClear, 1, false},
    {"part_type_shape", F_PartTypeShape, 2, false},
    {"part_type_sprite", F_PartTypeSprite, 5, false},
    {"part_type_size", F_PartTypeSize, 5, false},
    {"part_type_scale", F_PartTypeScale, 3, false},
    {"part_type_life", F_PartTypeLife, 3, false},
    {"part_type_step", F_PartTypeStep, 3, false},
    {"part_type_death", F_PartTypeDeath, 3, false},
    {"part_type_speed", F_PartTypeSpeed, 5, false},
    {"part_type_direction", F_PartTypeDirection, 5, false},
    {"part_type_orientation", F_PartTypeOrientation, 6, false},
    {"part_type_gravity", F_PartTypeGravity, 3, false},
    {"part_type_color_mix", F_PartTypeColourMix, 3, false},
    {"part_type_color_rgb", F_PartTypeColourRGB, 7, false},
    {"part_type_color_hsv", F_PartTypeColourHSV, 7, false},
    {"part_type_color1", F_PartTypeColour1, 2, false},
    {"part_type_color2", F_PartTypeColour2, 3, false},
    {"part_type_color3", F_PartTypeColour3, 4, false},
    {"part_type_colour_mix", F_PartTypeColourMix, 3, false},
    {"part_type_colour_rgb", F_PartTypeColourRGB, 7, false},
    {"part_type_colour_hsv", F_PartTypeColourHSV, 7, false},
    {"part_type_colour1", F_PartTypeColour1, 2, false},
    {"part_type_colour2", F_PartTypeColour2, 3, false},
    {"part_type_colour3", F_PartTypeColour3, 4, false},
    {"part_type_alpha1", F_PartTypeAlpha1, 2, false},
    {"part_type_alpha2", F_PartTypeAlpha2, 3, false},
    {"part_type_alpha3", F_PartTypeAlpha3, 4, false},
    {"part_type_blend", F_PartTypeBlend, 2, false},
    {"part_system_create", F_PartSystemCreate, -1, false},
    {"part_system_destroy", F_PartSystemDestroy, 1, false},
    {"part_system_exists", F_PartSystemExists, 1, false},
    {"part_system_clear", F_PartSystemClear, 1, false},
    {"part_system_draw_order", F_PartSystemDrawOrder, 2, false},
    {"part_system_depth", F_PartSystemDepth, 2, false},
    {"part_system_position", F_PartSystemPosition, 3, false},
    {"part_system_automatic_update", F_PartSystemAutomaticUpdate, 2, false},
    {"part_system_automatic_draw", F_PartSystemAutomaticDraw, 2, false},
    {"part_system_update", F_PartSystemUpdate, 1, false},
    {"part_system_drawit", F_PartSystemDrawit, 1, false},
    {"part_system_create_layer", F_PartSystemCreateLayer, -1, true},
    {"part_system_get_layer", F_PartSystemGetLayer, 1, true},
    {"part_system_layer", F_PartSystemLayer, 2, true},
    {"part_particles_create", F_PartParticlesCreate, 5, false},
    {"part_particles_create_color", F_PartParticlesCreateColour, 6, false},
    {"part_particles_create_colour", F_PartParticlesCreateColour, 6, false},
    {"part_particles_clear", F_PartParticlesClear, 1, false},
    {"part_particles_count", F_PartParticlesCount, 1, false},
    {"part_emitter_create", F_PartEmitterCreate, 1, false},
    {"part_emitter_destroy", F_PartEmitterDestroy, 2, false},
    {"part_emitter_destroy_all", F_PartEmitterDestroyAll, 1, false},
    {"part_emitter_exists", F_PartEmitterExists, 2, false},
    {"part_emitter_clear", F_PartEmitterClear, 2, false},
    {"part_emitter_region", F_PartEmitterRegion, 8, false},
    {"part_emitter_burst", F_PartEmitterBurst, 4, false},
    {"part_emitter_stream", F_PartEmitterStream, 4, false},
    {"effect_create_below", F_EffectCreateBelow, 5, false},
    {"effect_create_above", F_EffectCreateAbove, 5, false},
    {"effect_clear", F_EffectClear, 0, false},
};
// Fails the build when an entry is added or lost without changing the number. It counts names, not
// wrappers, so both spellings of a colour function count.
static_assert(sizeof(kEntries) / sizeof(kEntries[0]) == 61, "the particle group has 61 names");

}  // namespace

void Particle_RegisterFunctions() {
    const ParticleWorldServices& world = Particle_WorldServices();
    // A service that is not installed counts as no layer format. The answer is taken once, so
    // installing the service later does not add the skipped names.
    const bool layerFormat = world.layerFormat != nullptr && world.layerFormat();
    for (const Entry& entry : kEntries) {
        // Three entries carry the flag, so without the layer format 61 - 3 = 58 names are
        // registered.
        if (entry.layerFormatOnly && !layerFormat) continue;
        Builtin_Register(entry.name, entry.function, entry.argc, 0);
    }
}

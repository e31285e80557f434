/*
 * Passes particle requests from the rest of the program on to the system, type, asset and effect
 * functions, adding only fixed arguments and the order of a full teardown.
 */
#include "draw/particle_services.h"

#include "draw/particles.h"

void ParticleSystem_Free(int32_t id) {
    ParticleSystem_Destroy(id);
}

void Effect_ClearAll() {
    Effect_ClearEffects();
}

int32_t ParticleSystem_FindByName(const char* name) {
    return ParticleSystemAsset_FindByName(name);
}

int32_t ParticleSystem_Counts(int32_t* maxIndex, int32_t* allocated) {
    return ParticleSystem_CountInUse(maxIndex, allocated);
}

int32_t ParticleEmitter_Count() {
    return ParticleEmitter_CountInUse();
}

int32_t ParticleType_Counts(int32_t* maxIndex, int32_t* allocated) {
    return ParticleType_CountInUse(maxIndex, allocated);
}

int32_t ParticleSystem_CreateForElement(int32_t asset, int32_t elementId) {
    return ParticleSystem_CreateFromAsset(asset, -1, false, elementId);
}

void Particle_Reset() {
    // Systems go before the types and assets; true asks for their layer elements to be removed
    // too. The shape textures stay loaded.
    ParticleSystem_FreeAll(true);
    ParticleType_FreeAll();
    ParticleAssets_FreeAll();
}

void Particle_Shutdown() {
    // Unlike Particle_Reset, this leaves the layer elements alone and ends by freeing the shape
    // textures.
    ParticleSystem_FreeAll(false);
    ParticleType_FreeAll();
    ParticleAssets_FreeAll();
    Particle_FreeShapeTextures();
}

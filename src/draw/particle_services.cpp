#include "draw/particle_services.h"

void ParticleSystem_Free(int32_t) {
    // Particles work: destroy the system and its emitters.
}

void ParticleSystem_UpdateAll() {
    // Particles work: step every system that updates automatically.
}

void Effect_ClearAll() {
    // Particles work: clear the effect systems below and above.
}

void ParticleSystem_RoomStart() {
    // Particles work: make elements for the systems carried into the room.
}

void ParticleSystem_RoomEnd() {
    // Particles work: detach systems from their elements, destroy those marked for room end.
}

int32_t ParticleSystem_FindByName(const char*) {
    // Particles work: the particle-system name table.
    return -1;
}

int32_t ParticleSystem_Counts(int32_t* maxIndex, int32_t* allocated) {
    // Particles work: the particle-system table.
    *maxIndex = -1;
    *allocated = 0;
    return 0;
}
int32_t ParticleEmitter_Count() {
    return 0;
}
int32_t ParticleType_Counts(int32_t* maxIndex, int32_t* allocated) {
    // Particles work: the particle-type table.
    *maxIndex = -1;
    *allocated = 0;
    return 0;
}

int32_t ParticleSystem_CreateForElement(int32_t, int32_t) {
    // Particles work: create the system from the asset's emitters, drawn by the layer element.
    return -1;
}

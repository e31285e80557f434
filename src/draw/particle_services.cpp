#include "draw/particle_services.h"

void ParticleSystem_Free(int32_t) {
    // Particles work: destroy the system and its emitters.
}

void ParticleSystem_UpdateAll() {
    // Particles work: step every system that updates automatically.
}

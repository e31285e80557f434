// What the frame needs from the particle systems.
//
// Particle systems are not built yet; these are their entry points, placed where their code will go.
#pragma once

#include <cstdint>

// Particles work: frees the particle system with that id (deferred frees, applied between stages).
void ParticleSystem_Free(int32_t id);
// Particles work: advances every particle system by one step (end of the Update stage).
void ParticleSystem_UpdateAll();

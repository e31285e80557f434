// What the frame needs from the particle systems.
//
// Particle systems are not built yet; these are their entry points, placed where their code will go.
#pragma once

#include <cstdint>

// Particles work: frees the particle system with that id (deferred frees, applied between stages).
void ParticleSystem_Free(int32_t id);
// Particles work: advances every particle system by one step (end of the Update stage).
void ParticleSystem_UpdateAll();

// ---- what room transitions need from the particle systems. Entry points placed where that code
// will go; they do nothing until it arrives.
// Particles work: clears the built-in effect particle systems (effect_create_*).
void Effect_ClearAll();
// Particles work: the room's particle systems at room start and room end.
void ParticleSystem_RoomStart();
void ParticleSystem_RoomEnd();

// ---- what the asset lookup needs. Particles work: the first entry of the particle-system name
// table with exactly that name, counted from 0; -1 until particle systems exist.
int32_t ParticleSystem_FindByName(const char* name);

// ---- what debug_event("ResourceCounts") reports. Particles work: no system, emitter or type
// exists until particles do (count 0, highest index -1, allocated 0).
int32_t ParticleSystem_Counts(int32_t* maxIndex, int32_t* allocated);
int32_t ParticleEmitter_Count();
int32_t ParticleType_Counts(int32_t* maxIndex, int32_t* allocated);

// ---- what layer elements need from the particle systems
// Particles work: a particle system made from a particle asset for a layer element (by id); its id,
// or -1 when none was made (always, until particle systems exist).
int32_t ParticleSystem_CreateForElement(int32_t asset, int32_t elementId);

// What the frame, room transitions, layer elements, the asset lookup and debug_event need from the
// particle systems (draw/particles.h holds the whole interface).
#pragma once

#include <cstdint>

// Frees the particle system with that id (deferred frees, applied between stages).
void ParticleSystem_Free(int32_t id);
// Advances every particle system that updates automatically by one step (end of the Update stage).
void ParticleSystem_UpdateAll();
// The systems whose depth changed get their element again at the new depth (active-list update).
void ParticleSystem_ApplyPendingDepths();

// ---- room transitions
// Clears the particles of the built-in effect systems (room start, effect_clear).
void Effect_ClearAll();
// Room end detaches every system from its element and destroys the non-persistent ones; room start
// gives the others elements again, on the layer of the name they left when the new room has one.
void ParticleSystem_RoomStart();
void ParticleSystem_RoomEnd();

// ---- the asset lookup: the first particle-system asset with exactly that name, counted from 0; -1
// when none has it.
int32_t ParticleSystem_FindByName(const char* name);

// ---- what debug_event("ResourceCounts") reports: count, highest index in use (-1 none) and the
// table's size.
int32_t ParticleSystem_Counts(int32_t* maxIndex, int32_t* allocated);
int32_t ParticleEmitter_Count();
int32_t ParticleType_Counts(int32_t* maxIndex, int32_t* allocated);

// ---- layer elements
// A particle system made from a particle-system asset for a layer element (by id); its id, or -1
// when none was made (an asset index outside the table).
int32_t ParticleSystem_CreateForElement(int32_t asset, int32_t elementId);
// Draws the system of a particle-system element when it exists and draws automatically: the world
// matrix becomes the element's scale and rotation (degrees) moved to (x, y), and is put back after.
void ParticleSystem_DrawElement(int32_t system, float xScale, float yScale, float angle, int32_t colour, float alpha,
                                float x, float y);

// Entry points of the drawing subsystem (draw state, text, fonts, particles) that the runner's
// start-up, chunk walk and shutdown call. The subsystem is not built yet; each routine is placed
// where its code will go and does nothing until it arrives.
#pragma once

#include <cstdint>

// Start-up: the circle table of the 2-D drawing layer (25 cosine/sine pairs), particle state.
void Draw_InitCircleTable();
void Particle_Init();
// After the first frame begins, and after embedded images change: the particle shape textures.
void Particle_CreateShapeTextures();

// Fonts: table emptied before a data file is read, FONT chunk loader, finished after the walk.
void Font_Init();
bool Font_Load(const uint8_t* payload, uint32_t size, const uint8_t* image);
void Font_FinishLoad();
// Particle emitters and systems: PSEM and PSYS chunk loaders.
bool ParticleEmitter_Load(const uint8_t* payload, uint32_t size, const uint8_t* image);
bool ParticleSystem_Load(const uint8_t* payload, uint32_t size, const uint8_t* image);

// Shutdown: particles, fonts, text drawing state.
void Particle_FreeAll();
void Font_FreeAll();
void Text_Free();

// Built-in group "Particle..".
void Particle_RegisterFunctions();
// The application surface id, set to the invalid marker 0xFEEEDEAD by the runner's globals reset.
void Draw_SetApplicationSurfaceId(int id);

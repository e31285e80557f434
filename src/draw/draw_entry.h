// Entry points of the drawing subsystem (draw state, text, fonts, particles) that the runner's
// start-up, chunk walk and shutdown call. Parts not built yet do nothing until they arrive.
#pragma once

#include <cstddef>
#include <cstdint>

// Start-up: the circle table of the 2-D drawing layer (25 cosine/sine pairs); the particle type,
// system and asset tables emptied.
void Draw_InitCircleTable();
void Particle_Init();
// After the first frame begins, and after embedded images change: the particle shape textures (made
// once), and the shapes the data file's embedded images replace (after each EMBI chunk).
void Particle_CreateShapeTextures();
void Particle_LoadShapeOverrides();

// Fonts (font.cpp): table emptied before a data file is read, FONT chunk loader (offsets checked
// against the whole image), finished after the walk.
void Font_Init();
bool Font_Load(const uint8_t* payload, uint32_t size, const uint8_t* image, size_t imageSize);
void Font_FinishLoad();
// The data file's bytecode version, which decides the layout of FONT records.
void Font_SetBytecodeVersion(uint8_t bytecodeVersion);
// Particle emitters and systems: PSEM and PSYS chunk loaders (offsets checked against the image).
bool ParticleEmitter_Load(const uint8_t* payload, uint32_t size, const uint8_t* image, size_t imageSize);
bool ParticleSystem_Load(const uint8_t* payload, uint32_t size, const uint8_t* image, size_t imageSize);

// Shutdown: particles, fonts, text drawing state.
void Particle_FreeAll();
void Font_FreeAll();
void Text_Free();

// Built-in group "Particle..".
void Particle_RegisterFunctions();
// The application surface id, set to the invalid marker 0xFEEEDEAD by the runner's globals reset.
void Draw_SetApplicationSurfaceId(int id);

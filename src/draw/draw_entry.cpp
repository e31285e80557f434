#include "draw/draw_entry.h"

#include "draw/draw_colour.h"
#include "draw/surfaces.h"

void Draw_InitCircleTable() {
    GR_Draw_InitCirclePrecision();
}
void Particle_Init() {}
void Particle_CreateShapeTextures() {}

void Font_Init() {}
bool Font_Load(const uint8_t*, uint32_t, const uint8_t*) {
    return true;
}
void Font_FinishLoad() {}
bool ParticleEmitter_Load(const uint8_t*, uint32_t, const uint8_t*) {
    return true;
}
bool ParticleSystem_Load(const uint8_t*, uint32_t, const uint8_t*) {
    return true;
}

void Particle_FreeAll() {}
void Font_FreeAll() {}
void Text_Free() {}

void Particle_RegisterFunctions() {}
void Draw_SetApplicationSurfaceId(int id) {
    GR_Surface_SetApplicationSurface(id);
}

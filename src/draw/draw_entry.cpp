/*
 * Forwards the runner's start-up, chunk walk and shutdown calls to the 2-D drawing, particle and
 * surface code, keeping no state of its own here.
 */
#include "draw/draw_entry.h"

#include "draw/draw_colour.h"
#include "draw/particles.h"
#include "draw/surfaces.h"

void Draw_InitCircleTable() {
    GR_Draw_InitCirclePrecision();
}
void Particle_Init() {
    Particle_Reset();
}
void Particle_CreateShapeTextures() {
    Particle_MakeShapeTextures();
}
void Particle_LoadShapeOverrides() {
    Particle_FindShapeOverrides();
}

void Particle_FreeAll() {
    Particle_Shutdown();
}

void Draw_SetApplicationSurfaceId(int id) {
    GR_Surface_SetApplicationSurface(id);
}

// The textured-quad primitives every sprite frame, surface, background, glyph and particle is drawn
// with. They write vertices straight into the vertex batch (the 24-byte textured format, z = the
// current draw depth). Two kinds of source: a whole texture of the texture table (GR_Texture_*: drawn
// only once the texture is ready, nothing meanwhile) and a texture page entry (GR_TPE_*: drawn with
// the fallback texture while its page loads). Angles are radians; a result of false means nothing
// was drawn (texture not ready, no entry, empty tile size, tiny scale). Main thread only.
#pragma once

#include <cstdint>

#include "gfx/texture_page_entry.h"

struct GRTexture;

bool GR_Texture_Draw(int texture, float xOrigin, float yOrigin, float x, float y, float xScale, float yScale,
                     float angle, int32_t colour, float alpha);
bool GR_TPE_Draw(TexturePageEntry* entry, float xOrigin, float yOrigin, float x, float y, float xScale,
                 float yScale, float angle, int32_t colour, float alpha);
bool GR_Texture_DrawPart(int texture, float left, float top, float width, float height, float x, float y,
                         float xScale, float yScale, float angle, int32_t colour, float alpha);
bool GR_TPE_DrawPart(TexturePageEntry* entry, float left, float top, float width, float height, float x, float y,
                     float xScale, float yScale, float angle, int32_t colour, float alpha);
bool GR_Texture_DrawGeneral(int texture, float left, float top, float width, float height, float x, float y,
                            float xScale, float yScale, float angle, int32_t colour1, int32_t colour2,
                            int32_t colour3, int32_t colour4, float alpha);
bool GR_TPE_DrawGeneral(TexturePageEntry* entry, float left, float top, float width, float height, float x,
                        float y, float xScale, float yScale, float angle, int32_t colour1, int32_t colour2,
                        int32_t colour3, int32_t colour4, float alpha);
// The entry's page rectangle on four free corners: top-left, top-right, bottom-right, bottom-left.
bool GR_TPE_DrawPos(TexturePageEntry* entry, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                    float y4, int32_t colour, float alpha);
bool GR_Texture_DrawSimple(int texture, float x, float y);
bool GR_TPE_DrawSimple(TexturePageEntry* entry, float x, float y);
// Tiles covering the region (left, top, width, height) aligned so one tile lies at (x, y).
bool GR_Texture_DrawTiled(int texture, float xOrigin, float yOrigin, float x, float y, float xScale, float yScale,
                          bool tileX, bool tileY, float regionLeft, float regionTop, float regionWidth,
                          float regionHeight, int32_t colour, float alpha);
// Tiles covering the current view's visible rectangle (the four region values are not used).
bool GR_TPE_DrawTiled(TexturePageEntry* entry, float xOrigin, float yOrigin, float x, float y, float xScale,
                      float yScale, bool tileX, bool tileY, float region1, float region2, float region3,
                      float region4, int32_t colour, float alpha);
// One quad: P0 (u left, v top, c0), P1 (u right, v top, c1), P2 (u right, v bottom, c2), P2, P3 (u left,
// v bottom, c3), P0.
bool GR_Texture_WriteQuad(GRTexture* texture, const float p0[2], const float p1[2], const float p2[2],
                          const float p3[2], float uLeft, float vTop, float uRight, float vBottom, uint32_t c0,
                          uint32_t c1, uint32_t c2, uint32_t c3);

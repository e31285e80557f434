// Primitive shapes: points, lines, rectangles, round rectangles, ellipses, circles, triangles,
// arrows, buttons and health bars written straight into the vertex batch in the draw colour (or in
// per-corner colours at the draw alpha), the render-target clears, and the user primitive that
// scripts build vertex by vertex. Untextured shapes use the white texture so that consecutive
// shapes of one kind share a batch. Every vertex takes the current draw depth as its z. Main thread
// only.
#pragma once

#include <cstdint>

#include "gfx/vertex_batch.h"

struct TexturePageEntry;

// The batch's two built-in vertex formats under the names the drawing code uses.
using VertexPosColour = VertexColour;
using VertexPosColourUV = VertexTextured;

void GR_Draw_Point(float x, float y);
void GR_Draw_PointColour(float x, float y, int32_t colour);
void GR_Draw_Line(float x1, float y1, float x2, float y2);
void GR_Draw_LineColour(float x1, float y1, float x2, float y2, int32_t colour1, int32_t colour2);
void GR_Draw_LineWidth(float x1, float y1, float x2, float y2, float width);
void GR_Draw_LineWidthColour(float x1, float y1, float x2, float y2, float width, int32_t colour1,
                             int32_t colour2);
void GR_Draw_Rectangle(float x1, float y1, float x2, float y2, bool outline);
// Corner colours (24-bit) top-left, top-right, bottom-right, bottom-left, each at the draw alpha.
void GR_Draw_RectangleGeneral(float x1, float y1, float x2, float y2, int32_t colour1, int32_t colour2,
                              int32_t colour3, int32_t colour4, bool outline);
void GR_Draw_RoundRect(float x1, float y1, float x2, float y2, float rx, float ry, bool outline);
void GR_Draw_RoundRectColour(float x1, float y1, float x2, float y2, float rx, float ry, int32_t colour1,
                             int32_t colour2, bool outline);
// Centre and edge colours are whole colour words (alpha included).
void GR_Draw_RoundRectGeneral(float x1, float y1, float x2, float y2, float rx, float ry, uint32_t centre,
                              uint32_t edge, bool outline);
void GR_Draw_Ellipse(float x1, float y1, float x2, float y2, bool outline);
void GR_Draw_EllipseColour(float x1, float y1, float x2, float y2, int32_t colour1, int32_t colour2,
                           bool outline);
void GR_Draw_EllipseGeneral(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, bool outline);
void GR_Draw_Circle(float x, float y, float radius, bool outline);
void GR_Draw_CircleColour(float x, float y, float radius, int32_t colour1, int32_t colour2, bool outline);
void GR_Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline);
void GR_Draw_TriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, int32_t colour1,
                            int32_t colour2, int32_t colour3, bool outline);
void GR_Draw_Arrow(float x1, float y1, float x2, float y2, float size);
void GR_Draw_Button(float x1, float y1, float x2, float y2, bool up);
void GR_Draw_Healthbar(float x1, float y1, float x2, float y2, float amount, int32_t back, int32_t minimum,
                       int32_t middle, int32_t maximum, int32_t direction, bool showBack, bool showBorder);
// Flush the batch, then clear colour (0xAARRGGBB word as the draw colour holds it), depth and stencil.
void GR_Draw_Clear(uint32_t colour);
void GR_Draw_ClearAlpha(int32_t colour, float alpha);

// --- the user primitive ---
constexpr int kPrimitiveMaxVertices = 1001;
struct PrimitiveBuilder {
    int32_t kind = 0;
    int32_t textureId = -1;
    const TexturePageEntry* entry = nullptr;
    float pageWidth = 0.0f;
    float pageHeight = 0.0f;
    int32_t count = 0;
    VertexPosColourUV vertices[kPrimitiveMaxVertices];
};
const PrimitiveBuilder& GR_Draw_Primitive();

// The texture: -1 for none, a resident texture id, or an engine-issued texture page entry (passed as
// its address). False, leaving the primitive empty, for anything else.
bool GR_Draw_PrimitiveBegin(int32_t kind, int64_t texture);
void GR_Draw_Vertex(float x, float y);
void GR_Draw_VertexColour(float x, float y, int32_t colour, float alpha);
void GR_Draw_VertexTexture(float x, float y, float u, float v);
void GR_Draw_VertexTextureColour(float x, float y, float u, float v, int32_t colour, float alpha);
// Submits the complete primitives stored so far (a trailing incomplete one is left out); the stored
// vertices stay, so ending twice draws twice.
void GR_Draw_PrimitiveEnd();
void GR_Draw_MapPrimitiveUV(float& u, float& v);
// Number of vertices that make whole primitives of the kind out of count (0 for unknown kinds).
int Primitive_CompleteVertices(int32_t kind, int32_t count);

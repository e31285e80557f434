/*
 * Turns shape calls into vertices in the shared batch. A direct shape works out its corners, adds
 * the pixel offset, reserves an exact number of vertices and fills them in at once; if the
 * reservation returns null, those vertices are skipped. The user primitive goes through
 * g_primitive instead: begin resets it and resolves the texture, the vertex calls append to it,
 * and end copies the complete part into the batch. Begin has to come before textured vertices,
 * because their coordinates are mapped to the texture page as they are stored.
 */
#include "draw/primitives.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "draw/draw_colour.h"
#include "gfx/gr_texture.h"
#include "gfx/texture_groups.h"
#include "gfx/texture_page_entry.h"
#include "gfx/texture_table.h"

namespace {

// The one builder shared by the begin, vertex and end calls. A second begin discards what the
// first had collected, so primitives cannot be nested.
PrimitiveBuilder g_primitive;

uint32_t WithAlpha(int32_t colour) {
    // Joins a 24-bit colour with the current draw alpha. Words from GR_Draw_GetColour go to the
    // vertices without this step.
    return Colour_CombineAlpha(colour, GR_Draw_GetAlphaByte());
}

VertexPosColour* AllocColour(int kind, int count) {
    // The cast relies on the format constant matching the struct's layout. Callers must fill
    // exactly count vertices, since the reserved ones are already part of the batch.
    return static_cast<VertexPosColour*>(VertexBatch_Alloc(kind, GR_D3D_GetWhiteTexture(), kVertexFormatColour, count));
}
VertexPosColourUV* AllocUV(int kind, int count) {
    return static_cast<VertexPosColourUV*>(
        VertexBatch_Alloc(kind, GR_D3D_GetWhiteTexture(), kVertexFormatTextured, count));
}

void Put(VertexPosColour& v, float x, float y, uint32_t colour) {
    v = VertexPosColour{x, y, GR_Draw_GetDepth(), colour};
}
void Put(VertexPosColourUV& v, float x, float y, uint32_t colour) {
    // This layout puts texture coordinates and colour ahead of the position. The shapes drawn
    // through it use the white texture, so 0, 0 serves for each vertex.
    v = VertexPosColourUV{0.0f, 0.0f, colour, x, y, GR_Draw_GetDepth()};
}

float OffX() {
    return GR_Draw_PixelOffset().x;
}
float OffY() {
    return GR_Draw_PixelOffset().y;
}

void Line(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2) {
    VertexPosColour* v = AllocColour(kPrimLineList, 2);
    if (v == nullptr) return;
    Put(v[0], x1 + OffX(), y1 + OffY(), c1);
    Put(v[1], x2 + OffX(), y2 + OffY(), c2);
}

void WideLine(float x1, float y1, float x2, float y2, float width, uint32_t c1, uint32_t c2) {
    const float len = std::sqrt((x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1));
    // A line without length has no direction and would divide by zero below. Leaving before the
    // reservation also keeps unfilled vertices out of the batch.
    if (len == 0.0f) return;
    const float h = width * 0.5f;
    // (-ox, oy) is half the width at right angles to the line. From (0, 0) to (10, 0) with width
    // 4, h is 2, ox 0 and oy 2, so the corners are (0, 2), (10, 2), (10, -2) and (0, -2). That
    // order runs round the perimeter, as the fan needs.
    const float ox = (y2 - y1) * h / len;
    const float oy = (x2 - x1) * h / len;
    VertexPosColour* v = AllocColour(kPrimTriangleFan, 4);
    if (v == nullptr) return;
    Put(v[0], x1 - ox + OffX(), y1 + oy + OffY(), c1);
    Put(v[1], x2 - ox + OffX(), y2 + oy + OffY(), c2);
    Put(v[2], x2 + ox + OffX(), y2 - oy + OffY(), c2);
    Put(v[3], x1 + ox + OffX(), y1 - oy + OffY(), c1);
}

void Triangle(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1, uint32_t c2, uint32_t c3,
              bool outline) {
    x1 += OffX(), x2 += OffX(), x3 += OffX();
    y1 += OffY(), y2 += OffY(), y3 += OffY();
    // The outline takes a fourth vertex, a repeat of the first, because a line strip does not
    // close itself.
    VertexPosColourUV* v = AllocUV(outline ? kPrimLineStrip : kPrimTriangleList, outline ? 4 : 3);
    if (v == nullptr) return;
    Put(v[0], x1, y1, c1);
    Put(v[1], x2, y2, c2);
    Put(v[2], x3, y3, c3);
    if (outline) Put(v[3], x1, y1, c1);
}

// Orders the corners and nudges a whole right or bottom edge by 0.01 so the edge pixel is covered.
void OrderRoundRect(float& x1, float& y1, float& x2, float& y2) {
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    // Runs after the swaps so that the larger coordinate gets the nudge, and before the pixel
    // offset is added: 20 becomes 20.01, while 20.5 stays.
    if (x2 == std::floor(x2)) x2 += 0.01f;
    if (y2 == std::floor(y2)) y2 += 0.01f;
}

}  // namespace

void GR_Draw_Point(float x, float y) {
    VertexPosColour* v = AllocColour(kPrimPointList, 1);
    if (v != nullptr) Put(v[0], x + OffX(), y + OffY(), GR_Draw_GetColour());
}

void GR_Draw_PointColour(float x, float y, int32_t colour) {
    VertexPosColour* v = AllocColour(kPrimPointList, 1);
    if (v != nullptr) Put(v[0], x + OffX(), y + OffY(), WithAlpha(colour));
}

void GR_Draw_Line(float x1, float y1, float x2, float y2) {
    Line(x1, y1, x2, y2, GR_Draw_GetColour(), GR_Draw_GetColour());
}

void GR_Draw_LineColour(float x1, float y1, float x2, float y2, int32_t colour1, int32_t colour2) {
    Line(x1, y1, x2, y2, WithAlpha(colour1), WithAlpha(colour2));
}

void GR_Draw_LineWidth(float x1, float y1, float x2, float y2, float width) {
    WideLine(x1, y1, x2, y2, width, GR_Draw_GetColour(), GR_Draw_GetColour());
}

void GR_Draw_LineWidthColour(float x1, float y1, float x2, float y2, float width, int32_t colour1,
                             int32_t colour2) {
    WideLine(x1, y1, x2, y2, width, WithAlpha(colour1), WithAlpha(colour2));
}

void GR_Draw_Rectangle(float x1, float y1, float x2, float y2, bool outline) {
    // GR_Draw_RectangleGeneral takes 24-bit colours and adds the draw alpha itself, so the alpha
    // byte is stripped here first.
    const int32_t c = static_cast<int32_t>(GR_Draw_GetColour() & 0xFFFFFFu);
    GR_Draw_RectangleGeneral(x1, y1, x2, y2, c, c, c, c, outline);
}

void GR_Draw_RectangleGeneral(float x1, float y1, float x2, float y2, int32_t colour1, int32_t colour2,
                              int32_t colour3, int32_t colour4, bool outline) {
    // Ordered before the offset goes on the right and bottom edges, so that a rectangle given corner
    // to corner in either direction covers the same pixels.
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    x2 += OffX();
    y2 += OffY();
    // The offset is already in, unlike in OrderRoundRect. With an offset of 1, edges at 10 and 20
    // become 10 and 21.01, so the column at 20 is filled too.
    if (x2 == std::floor(x2)) x2 += 0.01f;
    if (y2 == std::floor(y2)) y2 += 0.01f;
    // The fifth corner repeats the first. It closes the outline strip, and in the filled fan it
    // only adds a triangle without area.
    const float xs[5] = {x1, x2, x2, x1, x1};
    const float ys[5] = {y1, y1, y2, y2, y1};
    const uint32_t cs[5] = {WithAlpha(colour1), WithAlpha(colour2), WithAlpha(colour3), WithAlpha(colour4),
                            WithAlpha(colour1)};
    if (!outline) {
        VertexPosColourUV* v = AllocUV(kPrimTriangleFan, 5);
        if (v == nullptr) return;
        for (int i = 0; i < 5; ++i) Put(v[i], xs[i], ys[i], cs[i]);
        return;
    }
    // The outline runs through the centres of the filled rectangle's edge pixels: along the edges
    // themselves, which lie on pixel boundaries, it would light the rows and columns just outside.
    const float left = x1 + OffX() * 0.5f, right = x2 - OffX() * 0.5f;
    // Insets by half the offset, as for left and right. With an offset of 1, edges at 10 and 21.01
    // give 10.5 and 20.51.
    const float top = y1 + OffY() * 0.5f, bottom = y2 - OffY() * 0.5f;
    const float ox[5] = {left, right, right, left, left};
    const float oy[5] = {top, top, bottom, bottom, top};
    VertexPosColourUV* v = AllocUV(kPrimLineStrip, 5);
    if (v == nullptr) return;
    for (int i = 0; i < 5; ++i) Put(v[i], ox[i], oy[i], cs[i]);
    // A strip can miss the corner pixels; light them as points.
    VertexPosColourUV* p = AllocUV(kPrimPointList, 4);
    // The strip is already in the batch by now, so a failure here costs just the corner points.
    if (p == nullptr) return;
    for (int i = 0; i < 4; ++i) Put(p[i], ox[i], oy[i], cs[i]);
}

void GR_Draw_RoundRect(float x1, float y1, float x2, float y2, float rx, float ry, bool outline) {
    OrderRoundRect(x1, y1, x2, y2);
    GR_Draw_RoundRectGeneral(x1, y1, x2, y2, rx, ry, GR_Draw_GetColour(), GR_Draw_GetColour(), outline);
}

void GR_Draw_RoundRectColour(float x1, float y1, float x2, float y2, float rx, float ry, int32_t colour1,
                             int32_t colour2, bool outline) {
    OrderRoundRect(x1, y1, x2, y2);
    // The first colour goes to the centre of the fan and the second to its rim. An outline shows
    // the second alone.
    GR_Draw_RoundRectGeneral(x1, y1, x2, y2, rx, ry, WithAlpha(colour1), WithAlpha(colour2), outline);
}

void GR_Draw_RoundRectGeneral(float x1, float y1, float x2, float y2, float rx, float ry, uint32_t centre,
                              uint32_t edge, bool outline) {
    x1 += OffX(), x2 += OffX();
    y1 += OffY(), y2 += OffY();
    const float w = std::fabs(x2 - x1), h = std::fabs(y2 - y1);
    const float cx = (x1 + x2) * 0.5f, cy = (y1 + y2) * 0.5f;
    // Keeps the corners within the shape. With w at 8 and rx at 10, rx becomes 8 and dx 0, so the
    // left and right arcs share one centre.
    rx = std::min(w, rx);
    ry = std::min(h, ry);
    // Distance from the middle to the arc centres. With w at 100 and rx at 10, dx is 45 and the
    // arc radius 5, which together reach the edge at 50.
    const float dx = w / 2 - rx / 2, dy = h / 2 - ry / 2;
    const int n = GR_Draw_GetCirclePrecision();
    const float* cosT = GR_Draw_CircleCos();
    const float* sinT = GR_Draw_CircleSin();
    // One centre, four arcs that together hold n + 4 points because both ends of each are
    // included, and one closing vertex. For n at 24 that is 1 + 28 + 1 = 30.
    VertexPosColourUV* v = AllocUV(outline ? kPrimLineStrip : kPrimTriangleFan, n + 6);
    if (v == nullptr) return;
    int k = 0;
    Put(v[k++], cx, cy, centre);
    const float ccx[4] = {cx + dx, cx - dx, cx - dx, cx + dx};
    const float ccy[4] = {cy + dy, cy + dy, cy - dy, cy - dy};
    for (int q = 0; q < 4; ++q) {
        // Neighbouring arcs both use the index where they meet, each around its own centre, and
        // the step between those two points forms the straight side. Index n is read as well, so
        // the tables need n + 1 entries.
        for (int i = q * n / 4; i <= (q + 1) * n / 4; ++i) {
            Put(v[k++], ccx[q] + rx / 2 * cosT[i], ccy[q] + ry / 2 * sinT[i], edge);
        }
    }
    v[k++] = v[1];
    // A strip starting at the centre would draw a spoke to the rim. Copying the first rim point
    // over it leaves a segment of no length.
    if (outline) v[0] = v[1];
}

void GR_Draw_Ellipse(float x1, float y1, float x2, float y2, bool outline) {
    GR_Draw_EllipseGeneral(x1, y1, x2, y2, GR_Draw_GetColour(), GR_Draw_GetColour(), outline);
}

void GR_Draw_EllipseColour(float x1, float y1, float x2, float y2, int32_t colour1, int32_t colour2,
                           bool outline) {
    GR_Draw_EllipseGeneral(x1, y1, x2, y2, WithAlpha(colour1), WithAlpha(colour2), outline);
}

void GR_Draw_EllipseGeneral(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, bool outline) {
    x1 += OffX(), x2 += OffX();
    y1 += OffY(), y2 += OffY();
    // The absolute values let the two corners come in either order.
    const float rx = std::fabs(x1 - x2) / 2, ry = std::fabs(y1 - y2) / 2;
    const float cx = (x1 + x2) * 0.5f, cy = (y1 + y2) * 0.5f;
    const int n = GR_Draw_GetCirclePrecision();
    const float* cosT = GR_Draw_CircleCos();
    const float* sinT = GR_Draw_CircleSin();
    if (outline) {
        VertexPosColour* v = AllocColour(kPrimLineStrip, n + 1);
        if (v == nullptr) return;
        for (int i = 0; i <= n; ++i) Put(v[i], cx + rx * cosT[i], cy + ry * sinT[i], edge);
        return;
    }
    // A triangle list repeats the centre for each slice, so n at 24 takes 72 vertices. The last
    // slice reads table index n.
    VertexPosColour* v = AllocColour(kPrimTriangleList, 3 * n);
    if (v == nullptr) return;
    for (int i = 0; i < n; ++i) {
        Put(v[3 * i], cx, cy, centre);
        Put(v[3 * i + 1], cx + rx * cosT[i], cy + ry * sinT[i], edge);
        Put(v[3 * i + 2], cx + rx * cosT[i + 1], cy + ry * sinT[i + 1], edge);
    }
}

void GR_Draw_Circle(float x, float y, float radius, bool outline) {
    // Passes the bounding box: x at 50 with radius 10 spans 40 to 60. A negative radius draws the
    // same circle, since the box is measured by absolute size.
    GR_Draw_EllipseGeneral(x - radius, y - radius, x + radius, y + radius, GR_Draw_GetColour(), GR_Draw_GetColour(),
                           outline);
}

void GR_Draw_CircleColour(float x, float y, float radius, int32_t colour1, int32_t colour2, bool outline) {
    GR_Draw_EllipseGeneral(x - radius, y - radius, x + radius, y + radius, WithAlpha(colour1), WithAlpha(colour2),
                           outline);
}

void GR_Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline) {
    const uint32_t c = GR_Draw_GetColour();
    Triangle(x1, y1, x2, y2, x3, y3, c, c, c, outline);
}

void GR_Draw_TriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, int32_t colour1,
                            int32_t colour2, int32_t colour3, bool outline) {
    Triangle(x1, y1, x2, y2, x3, y3, WithAlpha(colour1), WithAlpha(colour2), WithAlpha(colour3), outline);
}

void GR_Draw_Arrow(float x1, float y1, float x2, float y2, float size) {
    const float dx = x2 - x1, dy = y2 - y1;
    const float len = std::sqrt(dx * dx + dy * dy);
    if (len == 0.0f) return;
    // Limits the head to the length of the line, so its base does not fall behind the starting
    // point.
    const float s = std::min(len, size);
    const float ax = dx * s / len, ay = dy * s / len;
    const uint32_t c = GR_Draw_GetColour();
    Line(x1, y1, x2, y2, c, c);
    // The base corners lie s behind the tip and s / 3 to either side. From (0, 0) to (30, 0) with
    // size 12, they are (18, 4) and (18, -4).
    Triangle(x2 - ax - ay / 3, y2 - ay + ax / 3, x2, y2, x2 - ax + ay / 3, y2 - ay - ax / 3, c, c, c, false);
}

void GR_Draw_Button(float x1, float y1, float x2, float y2, bool up) {
    const int32_t light = 0xFFFFFF, dark = 0x808080;
    const int32_t upper = up ? light : dark, lower = up ? dark : light;
    // Two triangles split the button along the diagonal from top right to bottom left. The face
    // must come last: it covers all but a rim of about 2 units, which remains as the bevel.
    GR_Draw_TriangleColour(x1, y1, x2, y1, x1, y2, upper, upper, upper, false);
    GR_Draw_TriangleColour(x1, y2, x2, y1, x2, y2, lower, lower, lower, false);
    GR_Draw_Rectangle(x1 + 2, y1 + 2, x2 - 2, y2 - 2, false);
}

void GR_Draw_Healthbar(float x1, float y1, float x2, float y2, float amount, int32_t back, int32_t minimum,
                       int32_t middle, int32_t maximum, int32_t direction, bool showBack, bool showBorder) {
    // Drawn first so that the bar lies on top. For an amount of 0 this is all that appears.
    if (showBack) {
        GR_Draw_RectangleGeneral(x1, y1, x2, y2, back, back, back, back, false);
        if (showBorder) GR_Draw_RectangleGeneral(x1, y1, x2, y2, 0, 0, 0, 0, true);
    }
    amount = std::min(std::max(amount, 0.0f), 100.0f);
    // Even a bar of no width would be widened by the edge adjustment in GR_Draw_RectangleGeneral,
    // so an empty one is skipped.
    if (amount == 0.0f) return;
    const float f = amount / 100.0f;
    // Moves one edge so the bar grows from the right for 1, the top for 2, the bottom for 3 and
    // otherwise the left. With x from 10 to 110 and an amount of 25, the default ends at 35 and
    // case 1 starts at 85.
    switch (direction) {
        case 1: x1 = x2 - (x2 - x1) * f; break;
        case 2: y2 = y1 + (y2 - y1) * f; break;
        case 3: y1 = y2 - (y2 - y1) * f; break;
        default: x2 = x1 + (x2 - x1) * f; break;
    }
    // Each half of the range has its own blend. An amount of 75 is 0.5 of the way from middle to
    // maximum, and 25 is 0.5 of the way from minimum to middle.
    const int32_t colour = static_cast<int32_t>(amount > 50.0f ? Colour_Merge(middle, maximum, (amount - 50.0f) / 50.0f)
                                                               : Colour_Merge(minimum, middle, amount / 50.0f));
    GR_Draw_RectangleGeneral(x1, y1, x2, y2, colour, colour, colour, colour, false);
    // The coordinates have been shortened by now, so this border encloses the filled part and not
    // the whole bar.
    if (showBorder) GR_Draw_RectangleGeneral(x1, y1, x2, y2, 0, 0, 0, 0, true);
}

void GR_Draw_Clear(uint32_t colour) {
    // Shapes still waiting in the batch were drawn before the clear. Without the flush they would
    // reach the target after it and show on top.
    VertexBatch_Flush();
    // The colour word already has red in its low byte, as the clear wants it.
    GR_D3D_Clear(colour, 1.0f, 7);
}

void GR_Draw_ClearAlpha(int32_t colour, float alpha) {
    GR_Draw_Clear(static_cast<uint32_t>(colour) | (Colour_AlphaToByte(alpha) << 24));
}

// ------------------------------------------------------------------ the user primitive

const PrimitiveBuilder& GR_Draw_Primitive() {
    return g_primitive;
}

bool GR_Draw_PrimitiveBegin(int32_t kind, int64_t texture) {
    PrimitiveBuilder& p = g_primitive;
    p.kind = kind;
    p.textureId = static_cast<int32_t>(texture);
    p.count = 0;
    p.entry = nullptr;
    // A page size of 0 turns off the mapping in GR_Draw_MapPrimitiveUV, so nothing carries over
    // from an earlier page entry.
    p.pageWidth = p.pageHeight = 0.0f;
    if (texture == -1) return true;
    // A plain texture id leaves entry null, so script coordinates are stored unchanged.
    if (texture >= 0 && texture < GR_Texture_Count() && GR_Texture_EnsureLoaded(static_cast<int>(texture))) {
        return true;
    }
    // Anything else must be a page entry the engine handed out; a number is never read as one.
    const void* address = reinterpret_cast<const void*>(static_cast<uintptr_t>(texture));
    // The number must pass this test before it is followed as a pointer below. On failure the
    // texture and kind are reset as well, so the refused request does not linger in the builder.
    if (texture <= 16384 || !TPE_IsIssued(address)) {
        p.textureId = -1;
        p.kind = 0;
        return false;
    }
    p.entry = static_cast<const TexturePageEntry*>(address);
    p.textureId = p.entry->texture;
    // If the page is not loaded, its size stays 0 and coordinates pass through unmapped, yet begin
    // still succeeds.
    if (const TextureRecord* r = GR_Texture_GetLoaded(p.textureId)) {
        p.pageWidth = static_cast<float>(r->width);
        p.pageHeight = static_cast<float>(r->height);
    }
    return true;
}

namespace {
void Store(float x, float y, float u, float v, uint32_t colour) {
    PrimitiveBuilder& p = g_primitive;
    // Vertices beyond kPrimitiveMaxVertices are dropped without an error, and those already stored
    // are kept.
    if (p.count >= kPrimitiveMaxVertices) return;
    p.vertices[p.count++] = VertexPosColourUV{u, v, colour, x, y, GR_Draw_GetDepth()};
}
}  // namespace

void GR_Draw_Vertex(float x, float y) {
    Store(x, y, 0.0f, 0.0f, GR_Draw_GetColour());
}

void GR_Draw_VertexColour(float x, float y, int32_t colour, float alpha) {
    // The alpha belongs to this vertex and replaces the draw alpha.
    Store(x, y, 0.0f, 0.0f, Colour_CombineAlpha(colour, Colour_AlphaToByte(alpha)));
}

void GR_Draw_VertexTexture(float x, float y, float u, float v) {
    // Rewrites the local copies of u and v, so it has to run before Store.
    GR_Draw_MapPrimitiveUV(u, v);
    Store(x, y, u, v, GR_Draw_GetColour());
}

void GR_Draw_VertexTextureColour(float x, float y, float u, float v, int32_t colour, float alpha) {
    GR_Draw_MapPrimitiveUV(u, v);
    Store(x, y, u, v, Colour_CombineAlpha(colour, Colour_AlphaToByte(alpha)));
}

void GR_Draw_MapPrimitiveUV(float& u, float& v) {
    const PrimitiveBuilder& p = g_primitive;
    if (p.entry == nullptr || p.pageWidth <= 0.0f || p.pageHeight <= 0.0f) return;
    // Moves a 0 to 1 coordinate within the entry onto its page. With x at 64, crop_width at 32 and
    // a page 256 wide, 0 gives 0.25, 0.5 gives 0.3125 and 1 gives 0.375.
    u = (static_cast<float>(p.entry->x) + static_cast<float>(p.entry->crop_width) * u) / p.pageWidth;
    v = (static_cast<float>(p.entry->y) + static_cast<float>(p.entry->crop_height) * v) / p.pageHeight;
}

int Primitive_CompleteVertices(int32_t kind, int32_t count) {
    // Lists are rounded down to whole groups, while strips and fans need just a minimum. Seven
    // vertices give 6 for either list kind and 7 for a strip or fan.
    switch (kind) {
        case kPrimPointList: return count;
        case kPrimLineList: return count / 2 * 2;
        case kPrimLineStrip: return count >= 2 ? count : 0;
        case kPrimTriangleList: return count / 3 * 3;
        case kPrimTriangleStrip:
        case kPrimTriangleFan: return count >= 3 ? count : 0;
        default: return 0;
    }
}

void GR_Draw_PrimitiveEnd() {
    const PrimitiveBuilder& p = g_primitive;
    const int n = Primitive_CompleteVertices(p.kind, p.count);
    if (n <= 0) return;
    GRTexture* texture = nullptr;
    // The texture is looked up again at submission. An id of -1, or one with no loaded record,
    // falls back to the white texture.
    if (p.textureId >= 0 && p.textureId < GR_Texture_Count()) {
        if (const TextureRecord* r = GR_Texture_GetLoaded(p.textureId)) texture = r->gpu;
    }
    if (texture == nullptr) texture = GR_D3D_GetWhiteTexture();
    auto* v = static_cast<VertexPosColourUV*>(VertexBatch_Alloc(p.kind, texture, kVertexFormatTextured, n));
    if (v == nullptr) return;
    std::copy(p.vertices, p.vertices + n, v);
}

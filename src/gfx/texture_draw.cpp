/*
 * Turns requests to draw a texture or a page entry into textured quads of four vertices each,
 * written into the vertex batch. A draw first obtains a record with a device texture, through
 * Ready for a texture index or PageOf for an entry. It then works out corners in target
 * coordinates, scales texel positions to UVs by the record's texel size, and reserves room in the
 * batch before filling it. Depth comes from the draw state at the time of the call, as do the
 * alpha of the simple draws and the colours of most entry draws. The partial entry draws also pass
 * through ClipToEntry, which cuts the request down to the stored pixels.
 */
#include "gfx/texture_draw.h"

#include <algorithm>
#include <cmath>

#include "core/base/console.h"
#include "gfx/display_view.h"
#include "gfx/draw_state.h"
#include "gfx/gr_texture.h"
#include "gfx/texture_groups.h"
#include "gfx/vertex_batch.h"

namespace {

// A quad placed by its unrotated corner offsets from a pivot.
struct Corners {
    float x[4], y[4];  // top-left, top-right, bottom-right, bottom-left
};

// Offsets are already scaled and are measured from the pivot (px, py), which is the point that
// stays put under rotation. The angle is in radians. The threshold differs between callers, so an
// angle of 0.0005 is ignored by the draws that pass 0.001 but applied by those that pass 0.0001.
Corners Place(float px, float py, float left, float top, float right, float bottom, float angle, float threshold) {
    Corners c;
    const float dx[4] = {left, right, right, left};
    const float dy[4] = {top, top, bottom, bottom};
    if (std::fabs(angle) < threshold) {
        for (int i = 0; i < 4; ++i) {
            c.x[i] = px + dx[i];
            c.y[i] = py + dy[i];
        }
    } else {
        const float s = std::sin(angle), co = std::cos(angle);
        for (int i = 0; i < 4; ++i) {
            // With y growing downwards this turns anticlockwise for a positive angle. At a quarter
            // turn s is 1 and co is 0, so the offset (10, 0) lands at (px, py - 10), straight
            // above the pivot.
            c.x[i] = px + dx[i] * co + dy[i] * s;
            c.y[i] = py - dx[i] * s + dy[i] * co;
        }
    }
    return c;
}

inline void Put(VertexTextured& v, float x, float y, float z, float u, float vv, uint32_t colour) {
    v.u = u;
    v.v = vv;
    v.colour = colour;
    v.x = x;
    v.y = y;
    v.z = z;
}

// One quad with the corners P0 top-left, P1 top-right, P2 bottom-right, P3 bottom-left: the list
// quad top-left, top-right, bottom-right, bottom-right, bottom-left, top-left.
bool WriteQuad(GRTexture* texture, const Corners& c, float u0, float v0, float u1, float v1, const uint32_t col[4]) {
    // Four vertices are reserved for each quad, and a null answer means there is no room, so the
    // caller gets false with nothing written.
    VertexTextured* v = VertexBatch_AllocQuads(texture, 1);
    if (v == nullptr) return false;
    const float z = GR_Draw_GetDepth();
    Put(v[0], c.x[0], c.y[0], z, u0, v0, col[0]);
    Put(v[1], c.x[1], c.y[1], z, u1, v0, col[1]);
    Put(v[2], c.x[2], c.y[2], z, u1, v1, col[2]);
    Put(v[3], c.x[3], c.y[3], z, u0, v1, col[3]);
    return true;
}

// Joins an alpha byte to the low 24 bits of a colour. Whatever the colour carries in its top byte
// is dropped: alpha 0x80 with colour 0xFF0000FF gives 0x800000FF.
uint32_t Word(uint32_t alphaByte, int32_t colour) {
    return (alphaByte << 24) | (static_cast<uint32_t>(colour) & 0xFFFFFFu);
}

// The record of a whole-texture draw: the texture must be ready.
TextureRecord* Ready(int texture) {
    // Loading comes before the lookup, and a texture that cannot be loaded gives null. Callers
    // still test gpu themselves, because this does not.
    if (!GR_Texture_EnsureLoaded(texture)) return nullptr;
    return GR_Texture_GetLoaded(texture);
}

// The record of an entry draw: the page, or the fallback lent while it loads.
TextureRecord* PageOf(const TexturePageEntry* entry) {
    if (entry == nullptr) return nullptr;
    // A page with a device texture of its own is ready as it stands (every draw of a loaded page);
    // GR_Texture_GetLoaded answers the same record for it without asking for any loading.
    TextureRecord* r = GR_Texture_Get(entry->texture);
    // A borrowed device texture does not count as the page's own, so such a record goes through
    // GR_Texture_GetLoaded below, like one with no device texture at all.
    if (r != nullptr && r->gpu != nullptr && r->borrowed == 0) return r;
    r = GR_Texture_GetLoaded(entry->texture);
    return r != nullptr && r->gpu != nullptr ? r : nullptr;
}

// Writes into the entry itself, so the change lasts beyond this draw. A crop size of 0 would give
// a quad without area; 1 keeps it visible. Call it only after PageOf has ruled out a null entry.
void FixCrop(TexturePageEntry* e) {
    if (e->crop_width == 0) e->crop_width = 1;
    if (e->crop_height == 0) e->crop_height = 1;
}

}  // namespace

// Corners and colours both run clockwise from the top-left: p0 and c0 top-left, p1 and c1
// top-right, p2 and c2 bottom-right, p3 and c3 bottom-left. UVs are given as edges, so the image
// region is an upright rectangle even when the corners are not.
bool GR_Texture_WriteQuad(GRTexture* texture, const float p0[2], const float p1[2], const float p2[2],
                          const float p3[2], float uLeft, float vTop, float uRight, float vBottom, uint32_t c0,
                          uint32_t c1, uint32_t c2, uint32_t c3) {
    const Corners c{{p0[0], p1[0], p2[0], p3[0]}, {p0[1], p1[1], p2[1], p3[1]}};
    const uint32_t col[4] = {c0, c1, c2, c3};
    WriteQuad(texture, c, uLeft, vTop, uRight, vBottom, col);
    return true;
}

bool GR_Texture_Draw(int texture, float xo, float yo, float x, float y, float xs, float ys, float angle,
                     int32_t colour, float alpha) {
    TextureRecord* r = Ready(texture);
    if (r == nullptr || r->gpu == nullptr) return false;
    // A record without a size is given 8 x 8 for good, with a texel size of 1/8 so that the UVs
    // below still run from 0 to 8 x 0.125 = 1. Otherwise the quad would have no area.
    if (r->width == 0 || r->height == 0) {
        r->width = r->height = r->textureWidth = r->textureHeight = 8;
        r->texelWidth = r->texelHeight = 0.125f;
    }
    const float w = r->width, h = r->height;
    // The origin (xo, yo) is in unscaled texels and lands on (x, y), which is also the pivot. With
    // w 64, xo 16 and xs 2 the quad runs from x - 32 to x + 96.
    const Corners c = Place(x, y, -xo * xs, -yo * ys, w * xs - xo * xs, h * ys - yo * ys, angle, 0.001f);
    const uint32_t word = Word(Colour_AlphaToByteTruncated(alpha), colour);
    const uint32_t col[4] = {word, word, word, word};
    // The UVs stop at the image's edge, not at 1, because the allocation may be larger than the
    // image: 100 texels at a texel size of 1/128 end at 0.78125.
    return WriteQuad(r->gpu, c, 0.0f, 0.0f, w * r->texelWidth, h * r->texelHeight, col);
}

// The entry may be null, since PageOf checks it before anything here reads it. The entry is not
// const because FixCrop may write to it.
bool GR_TPE_Draw(TexturePageEntry* e, float xo, float yo, float x, float y, float xs, float ys, float angle,
                 int32_t colour, float alpha) {
    TextureRecord* r = PageOf(e);
    if (r == nullptr) return false;
    FixCrop(e);
    // Every sprite frame drawn comes here: the colours and the room are taken first, so that the
    // corners are worked out straight into the reserved vertices (as Place and WriteQuad would).
    const uint32_t* col = GR_Draw_QuadColours(colour, alpha);
    VertexTextured* v = VertexBatch_AllocQuads(r->gpu, 1);
    if (v == nullptr) return false;
    const float z = GR_Draw_GetDepth();
    // UVs use the entry's w and h, the size on the page, while the corners below use its crop
    // size. The two may differ: an entry 50 wide on the page with a crop width of 100 is stretched
    // to twice its stored size.
    const float u0 = e->x * r->texelWidth, v0 = e->y * r->texelHeight;
    const float u1 = (e->x + e->w) * r->texelWidth, v1 = (e->y + e->h) * r->texelHeight;
    // The crop's offset inside the frame is applied relative to the origin, so trimmed margins
    // keep their place. With x_offset 4, xo 10, xs 2 and crop_width 20, left is -12 and right is
    // 28.
    const float left = (e->x_offset - xo) * xs;
    const float top = (e->y_offset - yo) * ys;
    const float right = left + e->crop_width * xs, bottom = top + e->crop_height * ys;
    // Without rotation the corners share two x and two y values, so neither sine nor cosine is
    // needed. The limit is the one passed to Place below, so Place takes its rotating branch when
    // called from here.
    if (std::fabs(angle) < 0.001f) {
        const float x0 = x + left, x1 = x + right, y0 = y + top, y1 = y + bottom;
        Put(v[0], x0, y0, z, u0, v0, col[0]);
        Put(v[1], x1, y0, z, u1, v0, col[1]);
        Put(v[2], x1, y1, z, u1, v1, col[2]);
        Put(v[3], x0, y1, z, u0, v1, col[3]);
    } else {
        const Corners c = Place(x, y, left, top, right, bottom, angle, 0.001f);
        Put(v[0], c.x[0], c.y[0], z, u0, v0, col[0]);
        Put(v[1], c.x[1], c.y[1], z, u1, v0, col[1]);
        Put(v[2], c.x[2], c.y[2], z, u1, v1, col[2]);
        Put(v[3], c.x[3], c.y[3], z, u0, v1, col[3]);
    }
    return true;
}

bool GR_Texture_DrawPart(int texture, float left, float top, float width, float height, float x, float y, float xs,
                         float ys, float angle, int32_t colour, float alpha) {
    TextureRecord* r = Ready(texture);
    if (r == nullptr || r->gpu == nullptr) return false;
    // The pivot is the part's own top-left corner, so both near offsets are 0 and there is no
    // origin to subtract. The part is not cut to the image: a rectangle reaching past the edge
    // gives UVs past it too.
    const Corners c = Place(x, y, 0.0f, 0.0f, width * xs, height * ys, angle, 0.001f);
    const uint32_t word = Word(Colour_AlphaToByteTruncated(alpha), colour);
    const uint32_t col[4] = {word, word, word, word};
    return WriteQuad(r->gpu, c, left * r->texelWidth, top * r->texelHeight, (left + width) * r->texelWidth,
                     (top + height) * r->texelHeight, col);
}

bool GR_Texture_DrawGeneral(int texture, float left, float top, float width, float height, float x, float y,
                            float xs, float ys, float angle, int32_t c1, int32_t c2, int32_t c3, int32_t c4,
                            float alpha) {
    TextureRecord* r = Ready(texture);
    if (r == nullptr || r->gpu == nullptr) return false;
    // Uses the finer angle limit of 0.0001, where GR_Texture_DrawPart uses 0.001.
    const Corners c = Place(x, y, 0.0f, 0.0f, width * xs, height * ys, angle, 0.0001f);
    const uint32_t a = Colour_AlphaToByteTruncated(alpha);
    // Each corner has its own colour, clockwise from the top-left, but all four share one alpha
    // byte.
    const uint32_t col[4] = {Word(a, c1), Word(a, c2), Word(a, c3), Word(a, c4)};
    return WriteQuad(r->gpu, c, left * r->texelWidth, top * r->texelHeight, (left + width) * r->texelWidth,
                     (top + height) * r->texelHeight, col);
}

namespace {

// The part of a frame rectangle that the entry's drawn area covers, with the pivot moved to it.
struct ClippedPart {
    // x and y are the moved pivot in target coordinates; width and height are in frame units,
    // still to be scaled by the caller; the UVs are ready to use.
    float x, y, width, height, u0, v0, u1, v1;
};
// Cuts a rectangle given in frame coordinates to the area the entry stores pixels for. False means
// that nothing is left, and then out is not written. L and T become the part's start inside the
// crop.
bool ClipToEntry(const TexturePageEntry* e, const TextureRecord* r, float left, float top, float width, float height,
                 float x, float y, float xs, float ys, float angle, ClippedPart* out) {
    const float s = std::sin(angle), co = std::cos(angle);
    float L, T;
    // The part starts in the trimmed left margin. With left 0, x_offset 10 and width 32, the width
    // drops to 22 and at angle 0 the pivot moves right by 10 x xs, so the remaining pixels stay
    // where the full frame would have put them.
    if (left < e->x_offset) {
        const float d = e->x_offset - left;
        width -= d;
        x += d * co * xs;
        y -= d * s * ys;
        L = 0.0f;
    } else {
        L = left - e->x_offset;
    }
    // The same cut for the top margin: with top 1 and y_offset 4, the height loses 3 and at angle
    // 0 the pivot moves down by 3 x ys.
    if (top < e->y_offset) {
        const float d = e->y_offset - top;
        height -= d;
        x += d * s * xs;
        y += d * co * ys;
        T = 0.0f;
    } else {
        T = top - e->y_offset;
    }
    // The lower limit of 1 keeps the divisions below from dividing by zero, and unlike FixCrop it
    // leaves the entry untouched.
    const float cropW = std::max<float>(e->crop_width, 1.0f), cropH = std::max<float>(e->crop_height, 1.0f);
    // Cutting the far side needs no pivot move. L 40 and width 32 in a crop of 64 leave 24; a
    // start beyond the crop leaves a negative width, which the test below rejects.
    if (L + width > cropW) width = cropW - L;
    if (T + height > cropH) height = cropH - T;
    if (width <= 0.0f || height <= 0.0f) return false;
    // Ratio of page texels to frame units. For an entry stored at half size rx is 0.5, so L 40
    // starts 20 texels into the entry's rectangle on the page.
    const float rx = e->w / cropW, ry = e->h / cropH;
    out->x = x;
    out->y = y;
    out->width = width;
    out->height = height;
    out->u0 = (e->x + L * rx) * r->texelWidth;
    out->u1 = (e->x + L * rx + width * rx) * r->texelWidth;
    out->v0 = (e->y + T * ry) * r->texelHeight;
    out->v1 = (e->y + T * ry + height * ry) * r->texelHeight;
    return true;
}

}  // namespace

bool GR_TPE_DrawPart(TexturePageEntry* e, float left, float top, float width, float height, float x, float y,
                     float xs, float ys, float angle, int32_t colour, float alpha) {
    TextureRecord* r = PageOf(e);
    if (r == nullptr) return false;
    ClippedPart p;
    // A part lying wholly in the trimmed margins counts as drawn: true is returned without
    // reserving any vertices.
    if (!ClipToEntry(e, r, left, top, width, height, x, y, xs, ys, angle, &p)) return true;
    const Corners c = Place(p.x, p.y, 0.0f, 0.0f, p.width * xs, p.height * ys, angle, 0.001f);
    const uint32_t* col = GR_Draw_QuadColours(colour, alpha);
    VertexTextured* v = VertexBatch_AllocQuads(r->gpu, 1);
    if (v == nullptr) return false;
    const float z = GR_Draw_GetDepth();
    // The triangles top-left, top-right, bottom-left and top-right, bottom-right, bottom-left: the
    // quad P0 bottom-left, P1 top-left, P2 top-right, P3 bottom-right.
    Put(v[0], c.x[3], c.y[3], z, p.u0, p.v1, col[3]);
    // Starting at the bottom-left puts the shared diagonal between bottom-left and top-right,
    // where WriteQuad has it between top-left and bottom-right. The diagonal shows when the corner
    // colours differ. Colours keep their own corners, so the index into col follows the index into
    // c, not the vertex number.
    Put(v[1], c.x[0], c.y[0], z, p.u0, p.v0, col[0]);
    Put(v[2], c.x[1], c.y[1], z, p.u1, p.v0, col[1]);
    Put(v[3], c.x[2], c.y[2], z, p.u1, p.v1, col[2]);
    return true;
}

bool GR_TPE_DrawGeneral(TexturePageEntry* e, float left, float top, float width, float height, float x, float y,
                        float xs, float ys, float angle, int32_t c1, int32_t c2, int32_t c3, int32_t c4,
                        float alpha) {
    TextureRecord* r = PageOf(e);
    if (r == nullptr) return false;
    ClippedPart p;
    if (!ClipToEntry(e, r, left, top, width, height, x, y, xs, ys, angle, &p)) return true;
    const Corners c = Place(p.x, p.y, 0.0f, 0.0f, p.width * xs, p.height * ys, angle, 0.0001f);
    const uint32_t a = Colour_AlphaToByteRounded(alpha);
    uint32_t col[4] = {Word(a, c1), Word(a, c2), Word(a, c3), Word(a, c4)};
    // Overwrites bits 0 and 16 of each word with the corner's number: top-left 0, top-right 1 (bit
    // 0), bottom-right 2 (bit 16), bottom-left 3 (both). Four words of 0xFFFFFFFF become
    // 0xFFFEFFFE, 0xFFFEFFFF, 0xFFFFFFFE and 0xFFFFFFFF, so the two colour bytes concerned change
    // by one step at most.
    if (GR_Draw_CornerIdMode()) {
        col[0] &= ~0x10001u;
        col[1] = (col[1] & ~0x10000u) | 0x1u;
        col[2] = (col[2] & ~0x1u) | 0x10000u;
        col[3] |= 0x10001u;
    }
    const float p0[2] = {c.x[0], c.y[0]}, p1[2] = {c.x[1], c.y[1]}, p2[2] = {c.x[2], c.y[2]}, p3[2] = {c.x[3], c.y[3]};
    return GR_Texture_WriteQuad(r->gpu, p0, p1, p2, p3, p.u0, p.v0, p.u1, p.v1, col[0], col[1], col[2], col[3]);
}

bool GR_TPE_DrawPos(TexturePageEntry* e, float x1, float y1, float x2, float y2, float x3, float y3, float x4,
                    float y4, int32_t colour, float alpha) {
    TextureRecord* r = PageOf(e);
    if (r == nullptr) return false;
    // The corners are final positions, clockwise from the top-left. The entry's whole page
    // rectangle is stretched over them; crop size and offset play no part, so FixCrop is not
    // needed.
    const Corners c{{x1, x2, x3, x4}, {y1, y2, y3, y4}};
    return WriteQuad(r->gpu, c, e->x * r->texelWidth, e->y * r->texelHeight, (e->x + e->w) * r->texelWidth,
                     (e->y + e->h) * r->texelHeight, GR_Draw_QuadColours(colour, alpha));
}

bool GR_Texture_DrawSimple(int texture, float x, float y) {
    TextureRecord* r = Ready(texture);
    if (r == nullptr || r->gpu == nullptr) return false;
    const float w = r->width, h = r->height;
    // One texel covers one unit, with the top-left at (x, y), and the colour is white under the
    // current draw alpha.
    const Corners c{{x, x + w, x + w, x}, {y, y, y + h, y + h}};
    return WriteQuad(r->gpu, c, 0.0f, 0.0f, w * r->texelWidth, h * r->texelHeight,
                     GR_Draw_QuadColours(0xFFFFFF, GR_Draw_GetAlpha()));
}

bool GR_TPE_DrawSimple(TexturePageEntry* e, float x, float y) {
    TextureRecord* r = PageOf(e);
    if (r == nullptr) return false;
    FixCrop(e);
    // The crop offset is added so that (x, y) stays the corner of the full frame, not of the
    // trimmed image.
    const float x0 = x + e->x_offset, y0 = y + e->y_offset;
    const float x1 = x0 + e->crop_width, y1 = y0 + e->crop_height;
    const Corners c{{x0, x1, x1, x0}, {y0, y0, y1, y1}};
    return WriteQuad(r->gpu, c, e->x * r->texelWidth, e->y * r->texelHeight, (e->x + e->w) * r->texelWidth,
                     (e->y + e->h) * r->texelHeight, GR_Draw_QuadColours(0xFFFFFF, GR_Draw_GetAlpha()));
}

namespace {

// The first tile position of a tiled whole-texture draw along one axis.
int64_t TileStart(int64_t position, int64_t size, bool tiling, float regionStart) {
    // Size must be positive, which the caller checks first: 0 would divide by zero below, and the
    // stepping loop would not end.
    if (!tiling) return position;
    const int64_t r = position % size;
    // The remainder takes the sign of the position, so a positive one is moved back by one tile
    // and the start is never above 0. Position 70 with size 32 gives 6, then -26; for a region
    // starting at 100 the loop steps on to 70, whose tile ends at 102.
    int64_t start = r >= 1 ? r - size : r;
    while (static_cast<float>(start + size) < regionStart) start += size;
    return start;
}

}  // namespace

bool GR_Texture_DrawTiled(int texture, float xo, float yo, float x, float y, float xs, float ys, bool tileX,
                          bool tileY, float rl, float rt, float rw, float rh, int32_t colour, float alpha) {
    TextureRecord* r = Ready(texture);
    if (r == nullptr || r->gpu == nullptr) return false;
    const float w = r->width, h = r->height;
    // The step is cut to whole units while the quad keeps its exact size: 33 texels at scale 1.5
    // step by 49 but are drawn 49.5 wide, so neighbours overlap slightly.
    const int64_t tw = static_cast<int64_t>(w * xs), th = static_cast<int64_t>(h * ys);
    // Also turns away negative scales, since the loops below only step forwards.
    if (tw <= 0 || th <= 0) return false;
    const int64_t X = std::llround(x), Y = std::llround(y);
    const int64_t startX = TileStart(X, tw, tileX, rl), startY = TileStart(Y, th, tileY, rt);
    const uint32_t word = Word(Colour_AlphaToByteRounded(alpha), colour);
    const uint32_t col[4] = {word, word, word, word};
    const float u1 = w * r->texelWidth, v1 = h * r->texelHeight;
    // Each tile is drawn as a list quad: the same pixels a fan of its four corners gives, in one batch.
    for (int64_t cx = startX; static_cast<float>(cx) < rl + rw; cx += tw) {
        for (int64_t cy = startY; static_cast<float>(cy) < rt + rh; cy += th) {
            // The origin shifts each quad but not the grid, so the loop limits and TileStart work
            // on positions before that shift.
            const float left = static_cast<float>(cx) - xs * xo, top = static_cast<float>(cy) - ys * yo;
            const float right = static_cast<float>(cx) + w * xs - xs * xo;
            const float bottom = static_cast<float>(cy) + h * ys - ys * yo;
            const Corners c{{left, right, right, left}, {top, top, bottom, bottom}};
            // When the batch has no more room the tiles already written stay, and the draw still
            // counts as done.
            if (!WriteQuad(r->gpu, c, 0.0f, 0.0f, u1, v1, col)) return true;
            // An axis that is not tiled gets a single pass, and only if its position lies before
            // the region's end.
            if (!tileY) break;
        }
        if (!tileX) break;
    }
    return true;
}

// The region arguments are unnamed and unused: the tiles are laid over the visible bounds instead.
bool GR_TPE_DrawTiled(TexturePageEntry* e, float xo, float yo, float x, float y, float xs, float ys, bool tileX,
                      bool tileY, float, float, float, float, int32_t colour, float alpha) {
    if (std::fabs(xs) < 0.0001f || std::fabs(ys) < 0.0001f || e == nullptr) return false;
    TextureRecord* r = PageOf(e);
    if (r == nullptr) return false;
    // One plain unrotated draw replaces the tiling when neither axis is tiled, or when gameFormat2
    // is set and the projection is not orthographic.
    if ((Console_Settings().gameFormat2 && !GR_D3D_GetProjection().orthographic) || (!tileX && !tileY)) {
        GR_TPE_Draw(e, xo, yo, x, y, xs, ys, 0.0f, colour, alpha);
        return true;
    }
    FixCrop(e);
    // Tiles step by the full frame size, trimmed margins included, so the gaps between images
    // match the frame. Absolute scales keep the step positive for mirrored draws.
    const float tw = e->original_width * std::fabs(xs), th = e->original_height * std::fabs(ys);
    // A frame of size 0 has no tile size to step by: nothing to draw.
    if (!(tw > 0.0f) || !(th > 0.0f)) return true;
    const VisibleBounds b = GR_D3D_GetVisibleBounds();
    float spanX = tw, x0 = x, spanY = th, y0 = y;
    if (tileX) {
        // Enough tiles for the view plus two to spare. A view 640 wide with tiles of 64 gives 703
        // / 64 + 2, about 12.98, which the conversion below cuts to 12 columns.
        spanX = ((b.right - b.left + (tw - 1.0f)) / tw + 2.0f) * tw;
        // Starts at least part of a tile before the view's left edge while staying in step with x.
        // With x 100, left 0 and tiles of 64 this is 36 - 64 = -28, so 12 columns reach 740. fmod
        // keeps the sign, so an x left of the view may start almost two tiles early.
        x0 = std::fmod(x - b.left, tw) + b.left - tw;
    }
    if (tileY) {
        spanY = ((b.bottom - b.top + (th - 1.0f)) / th + 2.0f) * th;
        y0 = std::fmod(y - b.top, th) + b.top - th;
    }
    // An axis that is not tiled still has a span of one tile, so it counts as one.
    const int64_t columns = static_cast<int64_t>(spanX / tw), rows = static_cast<int64_t>(spanY / th);
    if (columns <= 0 || rows <= 0) return true;
    const uint32_t* col = GR_Draw_QuadColours(colour, alpha);
    // Copied once, so that all tiles use the same four words across the vertex requests below.
    const uint32_t c[4] = {col[0], col[1], col[2], col[3]};
    const float u0 = e->x * r->texelWidth, v0 = e->y * r->texelHeight;
    const float u1 = (e->x + e->w) * r->texelWidth, v1 = (e->y + e->h) * r->texelHeight;
    const float z = GR_Draw_GetDepth();
    // Counted as six vertices a tile, the two triangles, although only four are written for each
    // quad.
    int64_t remaining = rows * columns * 6;
    int64_t tile = 0;
    while (remaining > 0) {
        int64_t chunk = std::min<int64_t>(remaining, 16384);
        // Keeps whole tiles in a request: 16384 is cut to 16380. The total is a multiple of 6, so
        // the last request comes out even.
        if (chunk > 6) chunk -= chunk % 6;
        const int64_t quads = chunk / 6;  // at most 2,730 a request
        VertexTextured* v = VertexBatch_AllocQuads(r->gpu, static_cast<int>(quads));
        if (v == nullptr) return true;
        for (int64_t k = 0; k < quads * 4; k += 4, ++tile) {
            // The tile number runs on across requests, so a new one continues where the last
            // stopped. With 12 columns, tile 30 is row 2, column 6.
            const int64_t row = tile / columns, column = tile % columns;
            const float top = y0 + e->y_offset * std::fabs(ys) + static_cast<float>(row) * th;
            const float left = x0 + e->x_offset * std::fabs(xs) + static_cast<float>(column) * tw;
            const float right = left + e->crop_width * xs, bottom = top + e->crop_height * ys;
            // Bottom-left, top-left, top-right, top-right, bottom-right, bottom-left.
            Put(v[k + 0], left, bottom, z, u0, v1, c[0]);
            Put(v[k + 1], left, top, z, u0, v0, c[1]);
            Put(v[k + 2], right, top, z, u1, v0, c[2]);
            Put(v[k + 3], right, bottom, z, u1, v1, c[3]);
        }
        remaining -= chunk;
    }
    return true;
}

// Drawing vector sprites: a timeline frame's display objects placed by their matrices and colour
// transforms, their fill and line meshes with solid, gradient and bitmap fills, anti-aliasing
// fringes, and clipping layers realised with the stencil buffer; tiled drawing; and the three
// anti-aliasing built-ins.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "core/runtime/argument_coercion.h"
#include "core/base/console.h"
#include "gfx/display_view.h"
#include "gfx/draw_state.h"
#include "gfx/matrix.h"
#include "gfx/render_state.h"
#include "gfx/shaders.h"
#include "gfx/texture_groups.h"
#include "gfx/texture_table.h"
#include "gfx/vertex_batch.h"
#include "sprites/sprite.h"
#include "sprites/sprite_query.h"
#include "sprites/sprite_vector.h"

namespace {

// Draws one timeline frame of a vector sprite as batched triangles. DrawVector builds the
// sprite-to-screen matrix, walks the frame's objects in stored order and keeps a stencil count of
// the clipping masks in force. DrawVectorShape adds the object's own matrix and works out the
// fringe width, and SWFShape_Draw picks colours and texture mapping per subshape. Place then
// transforms the points into shared scratch arrays, and EmitTriangles reads them back straight
// away, so the two must run as a pair. Render states changed on the way are put back by DrawVector
// at its end.
bool g_antiAlias = false;
float g_antiAliasLevel = 1.0f;

// Stencil functions and operations, and the texture address values of the render state.
constexpr uint32_t kCmpEqual = 3, kCmpAlways = 8;
constexpr uint32_t kStencilKeep = 1, kStencilIncr = 7, kStencilDecr = 8;
constexpr uint32_t kAddressWrap = 0, kAddressClamp = 1;
// A larger mesh is split over several requests; 5461 triangles use 5461 * 3 = 16383 vertices.
constexpr int kMaxTriangles = 5461;  // one batch request (16,383 vertices)

// Transformed points of one subshape: fill and line, each with its fringe points.
struct Scratch {
    // Each array holds an x, y pair per point, so a point count must be held to kVectorMaxPoints
    // before Place writes here.
    float fill[kVectorMaxPoints * 2];
    float fillFringe[kVectorMaxPoints * 2];
    float line[kVectorMaxPoints * 2];
    float lineFringe[kVectorMaxPoints * 2];
};
Scratch& ScratchTables() {
    // Allocated on first use and kept for the life of the program, since the four arrays take 2
    // MiB and would be too large for the stack. The contents last only until the next subshape is
    // placed.
    static Scratch* tables = new Scratch;
    return *tables;
}

// Vectors are rows, so the product applies a first and b second. The result is built in a local
// array, which lets out be the same matrix as a or b; Then depends on that.
void Multiply(float out[16], const float a[16], const float b[16]) {
    float r[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r[i * 4 + j] = a[i * 4] * b[j] + a[i * 4 + 1] * b[4 + j] + a[i * 4 + 2] * b[8 + j] + a[i * 4 + 3] * b[12 + j];
    std::memcpy(out, r, sizeof r);
}
void Identity(float m[16]) {
    const float id[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(m, id, sizeof id);
}
void Translation(float m[16], float x, float y) {
    Identity(m);
    m[12] = x, m[13] = y;
}
void Scaling(float m[16], float x, float y) {
    Identity(m);
    m[0] = x, m[5] = y;
}
// out = out x b
void Then(float out[16], const float b[16]) {
    Multiply(out, out, b);
}

// The colour transform of one channel.
int32_t Channel(int64_t value, int32_t multiply, int32_t add) {
    // The product is 64-bit so that a large multiplier cannot overflow before the clamp. For
    // example 200 with multiply 128 and add 10 gives 200 * 128 / 256 + 10 = 110.
    return int32_t(std::clamp<int64_t>(value * multiply / 256 + add, 0, 255));
}
uint32_t Transform(uint32_t colour, const int32_t multiply[4], const int32_t add[4]) {
    uint32_t out = 0;
    for (int c = 0; c < 4; ++c) out |= uint32_t(Channel((colour >> (8 * c)) & 0xFF, multiply[c], add[c])) << (8 * c);
    return out;
}
// A style colour tinted by the draw colour, then transformed.
uint32_t Tint(uint32_t style, uint32_t draw, const int32_t multiply[4], const int32_t add[4]) {
    uint32_t tinted = 0;
    for (int c = 0; c < 4; ++c) {
        // Dividing by 256 rather than 255 makes full times full come out slightly low: 255 * 255 /
        // 256 = 254. A draw colour with zero alpha gives zero alpha here, so the final alpha is
        // then just the clamped alpha add.
        const uint32_t v = ((style >> (8 * c)) & 0xFF) * ((draw >> (8 * c)) & 0xFF) / 256;
        tinted |= v << (8 * c);
    }
    return Transform(tinted, multiply, add);
}

// Where a mesh's vertices take their texture coordinates from: none, a fixed point, or a matrix
// applied to the untransformed shape point.
struct TexCoords {
    // Null selects the plain colour vertex format in EmitTriangles, and the coordinates are then
    // not computed.
    GRTexture* texture = nullptr;
    bool fixed = false;
    float u = 0, v = 0;
    // Borrowed, not owned: it must outlive the EmitTriangles call that uses it.
    const float* matrix = nullptr;
    void At(float x, float y, float* ou, float* ov) const {
        // Without a matrix each vertex gets the same u, v, so the whole mesh samples one spot of
        // the texture.
        if (matrix == nullptr) {
            *ou = u, *ov = v;
            return;
        }
        *ou = x * matrix[0] + y * matrix[4] + matrix[12];
        *ov = x * matrix[1] + y * matrix[5] + matrix[13];
    }
};

// One mesh: points (shape units) transformed into `placed`, fringe points into `fringe`.
struct Mesh {
    // The mesh borrows the subshape's vectors and copies nothing, so the shape must stay alive and
    // unchanged while it is drawn.
    const std::vector<float>* points;
    const std::vector<uint16_t>* triangles;
    const std::vector<uint16_t>* fringeEdges;
    const std::vector<float>* fringeOffsets;
    // Triangles and fringe edges that name a point at or above this count are left out, because
    // Place fills the scratch arrays only up to it.
    int32_t count;  // points to use
};

// Writes the fringe triangles first and the body second, so the body lies over the inner edge of
// its fringe. Inner corners read placed points and the inner colour, outer corners read fringe
// points and the outer colour, and the hardware blends between them. Returns the number of
// triangles written.
int EmitTriangles(const Mesh& mesh, const float* placed, const float* fringe, bool withFringe, const TexCoords& tc,
                  uint32_t inner, uint32_t outer) {
    const float z = GR_Draw_GetDepth();
    const bool textured = tc.texture != nullptr;
    int drawn = 0;
    auto emit = [&](const int32_t* corners, const bool* outerCorner, int n) {
        // n triangles of three (index, outer) corners each.
        for (int done = 0; done < n;) {
            // For 6000 triangles the loop makes two requests, of 5461 and then 539.
            const int batch = std::min(n - done, kMaxTriangles);
            void* block = VertexBatch_Alloc(kPrimTriangleList, tc.texture, textured ? kVertexFormatTextured : kVertexFormatColour,
                                            batch * 3);
            // Giving up here skips the addition below, so this list adds nothing to the returned
            // count.
            if (block == nullptr) return;
            for (int i = 0; i < batch * 3; ++i) {
                const int32_t p = corners[(done * 3) + i];
                const bool o = outerCorner[(done * 3) + i];
                const float* at = o ? fringe : placed;
                const float x = at[2 * p], y = at[2 * p + 1];
                const uint32_t colour = o ? outer : inner;
                if (textured) {
                    float u, v;
                    // Coordinates come from the original shape point, not the placed one. An outer
                    // fringe corner therefore shares the coordinates of the inner point it grew
                    // from.
                    tc.At((*mesh.points)[2 * size_t(p)], (*mesh.points)[2 * size_t(p) + 1], &u, &v);
                    static_cast<VertexTextured*>(block)[i] = VertexTextured{u, v, colour, x, y, z};
                } else {
                    static_cast<VertexColour*>(block)[i] = VertexColour{x, y, z, colour};
                }
            }
            done += batch;
        }
        drawn += n;
    };
    if (withFringe) {
        const std::vector<uint16_t>& edges = *mesh.fringeEdges;
        std::vector<int32_t> corners;
        std::vector<bool> outerFlags;
        for (size_t e = 0; e + 1 < edges.size(); e += 2) {
            const int32_t a = edges[e], b = edges[e + 1];
            if (a >= mesh.count || b >= mesh.count) continue;
            // Each edge becomes a quad of two triangles. For edge (4, 5) they are inner 4, inner
            // 5, outer 4 and then outer 4, inner 5, outer 5; the flags on the next line must stay
            // in step with this order.
            corners.insert(corners.end(), {a, b, a, a, b, b});
            outerFlags.insert(outerFlags.end(), {false, false, true, true, false, true});
        }
        // std::vector<bool> packs its elements into bits and cannot hand out a bool pointer, so
        // the flags are copied into a plain array for emit.
        std::unique_ptr<bool[]> flags(new bool[outerFlags.size()]);
        for (size_t i = 0; i < outerFlags.size(); ++i) flags[i] = outerFlags[i];
        emit(corners.data(), flags.get(), int(corners.size() / 3));
    }
    std::vector<int32_t> corners;
    for (size_t i = 0; i + 2 < mesh.triangles->size(); i += 3) {
        const int32_t a = (*mesh.triangles)[i], b = (*mesh.triangles)[i + 1], c = (*mesh.triangles)[i + 2];
        if (a >= mesh.count || b >= mesh.count || c >= mesh.count) continue;
        corners.insert(corners.end(), {a, b, c});
    }
    // The trailing parentheses set the flags to false, which makes each body corner an inner one.
    std::unique_ptr<bool[]> none(new bool[corners.size()]());
    emit(corners.data(), none.get(), int(corners.size() / 3));
    return drawn;
}

// Transforms a mesh's points (and fringe points) by the object matrix; false when the fringe is off.
bool Place(const Mesh& mesh, const float m[16], float f, bool fringeOn, float* placed, float* fringe) {
    for (int32_t i = 0; i < mesh.count; ++i) {
        const float x = (*mesh.points)[2 * size_t(i)], y = (*mesh.points)[2 * size_t(i) + 1];
        placed[2 * i] = m[0] * x + m[4] * y + m[12];
        placed[2 * i + 1] = m[1] * x + m[5] * y + m[13];
    }
    // With no fringe the second array is left untouched and holds stale points, so callers must
    // pass this result on to EmitTriangles as withFringe.
    if (!fringeOn || mesh.fringeOffsets->empty()) return false;
    for (int32_t i = 0; i < mesh.count; ++i) {
        const float ox = (*mesh.fringeOffsets)[2 * size_t(i)] * f, oy = (*mesh.fringeOffsets)[2 * size_t(i) + 1] * f;
        // The offset is a direction in shape units, so it goes through the rotation and scale
        // terms but not the translation, which the placed point already contains.
        fringe[2 * i] = placed[2 * i] + m[0] * ox + m[4] * oy;
        fringe[2 * i + 1] = placed[2 * i + 1] + m[1] * ox + m[5] * oy;
    }
    return true;
}

void SetAddress(uint32_t mode) {
    RenderStateManager::SetSamplerState(0, kSsAddressU, mode);
    RenderStateManager::SetSamplerState(0, kSsAddressV, mode);
}

// The colours of one draw: the object's transforms and the two draw colours.
struct ShapeColours {
    uint32_t draw, drawNoAlpha;
    const int32_t* multiply;
    const int32_t* add;
    const int32_t* fringeAdd;
};

}  // namespace

void Vector_SetAntiAliasing(bool on) {
    g_antiAlias = on;
}
bool Vector_AntiAliasing() {
    return g_antiAlias;
}
void Vector_SetAntiAliasLevel(float level) {
    // Level 0 leaves the outer fringe points on top of the inner ones; level 1 gives the full
    // fringe width.
    g_antiAliasLevel = std::clamp(level, 0.0f, 1.0f);
}
float Vector_AntiAliasLevel() {
    return g_antiAliasLevel;
}

// Handles each subshape's fill first and its lines second, so lines lie over their own fill. Items
// that are not shapes draw nothing and return 0. Sampler address modes set for gradients and
// bitmaps are left changed for the caller to restore.
int SWFShape_Draw(CSprite* sprite, const VectorItem* item, const float matrix[16], float fringeScale, bool fringeOn,
                  bool texturedSolid, const float gradientUnit[16], uint32_t colour, uint32_t colourNoAlpha,
                  const int32_t multiply[4], const int32_t add[4], const int32_t fringeAdd[4], GRTexture* solidTexture,
                  float solidU, float solidV) {
    if (item == nullptr || item->type != kVectorShape) return 0;
    const auto* shape = static_cast<const VectorShape*>(item);
    Scratch& s = ScratchTables();
    const VectorData& data = *sprite->vector;
    int drawn = 0;
    TexCoords solid;
    // When not textured, solid keeps its null texture, and solid fills and lines go out as plain
    // coloured vertices.
    if (texturedSolid) solid = TexCoords{solidTexture, true, solidU, solidV, nullptr};
    for (const VectorStyleGroup& group : shape->groups) {
        bool groupDone = false;
        for (const VectorSubShape& sub : group.subshapes) {
            if (groupDone) break;
            if (sub.fill >= 0 && !sub.triangles.empty()) {
                const int32_t points = int32_t(sub.points.size() / 2);
                // Must come before Place, which writes this many points into fixed arrays. Exactly
                // 65536 points still fit; a larger subshape is skipped together with its lines.
                if (points > kVectorMaxPoints) {
                    DebugConsole().Output("SWF subshape has too many verts!!\n");
                    continue;
                }
                const Mesh mesh{&sub.points, &sub.triangles, &sub.fringeEdges, &sub.fringeOffsets, points};
                const bool fringe = Place(mesh, matrix, fringeScale, fringeOn, s.fill, s.fillFringe);
                if (fringe && int32_t(sub.fringeOffsets.size() / 2) > kVectorMaxPoints) {
                    DebugConsole().Output("SWF subshape has too many aa verts!!\n");
                    continue;
                }
                const VectorFillStyle& style = group.fills[size_t(sub.fill)];
                TexCoords tc;
                float mapping[16];
                uint32_t inner = 0, outer = 0;
                bool draw = true;
                if (style.type == kFillSolid) {
                    inner = Tint(style.colour, colour, multiply, add);
                    // The outer colour starts from a draw colour without alpha, so the fringe
                    // fades from the body's alpha to whatever fringeAdd supplies.
                    outer = Tint(style.colour, colourNoAlpha, multiply, fringeAdd);
                    tc = solid;
                } else if (style.type == kFillGradient || style.type == kFillBitmap) {
                    // The texture supplies the fill's own colours here, so the vertices carry just
                    // the draw colour with the object's transform.
                    inner = Transform(colour, multiply, add);
                    outer = Transform(colourNoAlpha, multiply, fringeAdd);
                    if (style.type == kFillGradient) {
                        std::memcpy(mapping, style.matrix, sizeof mapping);
                        // Steps are appended in the order they act on a point: the style matrix,
                        // then the gradient square to 0..1, then, for a ramp on a texture page,
                        // 0..1 to the ramp's place on that page.
                        Then(mapping, gradientUnit);
                        if (style.rampEntry >= 0) {
                            const TexturePageEntry* e =
                                style.rampEntry < data.entryCount ? sprite->entries[style.rampEntry] : nullptr;
                            const TextureRecord* page = e != nullptr ? GR_Texture_GetLoaded(e->texture) : nullptr;
                            if (page == nullptr || page->gpu == nullptr) {
                                // Without a ready page the rest of this style group is dropped,
                                // including this subshape's lines. The flag is reset for the next
                                // group, which is still drawn.
                                groupDone = true;
                                continue;
                            }
                            float step[16];
                            // The size less one keeps the ends on the first and last texel
                            // positions. An entry at x 10 with width 256 maps 0 to 10 and 1 to 10
                            // + 255 = 265, in texels.
                            Scaling(step, float(e->w - 1) * page->texelWidth, float(e->h - 1) * page->texelHeight);
                            Then(mapping, step);
                            Translation(step, float(e->x) * page->texelWidth, float(e->y) * page->texelHeight);
                            Then(mapping, step);
                            tc.texture = page->gpu;
                        } else {
                            tc.texture = style.gpu;
                            draw = style.gpu != nullptr;
                        }
                        SetAddress(kAddressClamp);
                    } else {
                        const VectorItem* target = style.bitmapItem >= 0 && style.bitmapItem < int32_t(data.items.size())
                                                       ? data.items[size_t(style.bitmapItem)].get()
                                                       : nullptr;
                        // The item's type is checked before the cast below; a missing item or one
                        // of another type leaves the fill undrawn.
                        draw = target != nullptr && target->type == kVectorBitmapItem;
                        if (draw) {
                            const auto* bitmap = static_cast<const VectorBitmap*>(target);
                            std::memcpy(mapping, style.matrix, sizeof mapping);
                            float step[16];
                            if (bitmap->entry >= 0) {
                                const TexturePageEntry* e =
                                    bitmap->entry < data.entryCount ? sprite->entries[bitmap->entry] : nullptr;
                                const TextureRecord* page = e != nullptr ? GR_Texture_GetLoaded(e->texture) : nullptr;
                                // The original size is a divisor just below, so a zero is turned
                                // away together with a page that is not ready.
                                if (page == nullptr || page->gpu == nullptr || e->original_width == 0 ||
                                    e->original_height == 0) {
                                    groupDone = true;
                                    continue;
                                }
                                const float sx = float(e->w) / float(e->original_width);
                                const float sy = float(e->h) / float(e->original_height);
                                // The entry may be stored smaller than the original bitmap. The
                                // position is divided by the scale because the next step
                                // multiplies it back: with x 100, width 64 and original width 128,
                                // the scale is 0.5, and pixel 10 becomes (10 + 200) * 0.5 = 105
                                // texels, which is 100 + 5.
                                Translation(step, sx != 0 ? float(e->x) / sx : 0, sy != 0 ? float(e->y) / sy : 0);
                                Then(mapping, step);
                                Scaling(step, sx * page->texelWidth, sy * page->texelHeight);
                                Then(mapping, step);
                                tc.texture = page->gpu;
                            } else if (bitmap->gpu != nullptr && bitmap->width > 0 && bitmap->height > 0) {
                                // A texture of its own needs no page offset; dividing by its size
                                // turns bitmap pixels into 0..1.
                                Scaling(step, 1.0f / float(bitmap->width), 1.0f / float(bitmap->height));
                                Then(mapping, step);
                                tc.texture = bitmap->gpu;
                            } else {
                                draw = false;
                            }
                            SetAddress(style.bitmapFlags == 0 || style.bitmapFlags == 2 ? kAddressWrap : kAddressClamp);
                        }
                    }
                    // Points at a local of this block, which is why the mesh has to be emitted
                    // before the block ends.
                    tc.matrix = mapping;
                } else {
                    draw = false;
                }
                if (draw) drawn += EmitTriangles(mesh, s.fill, s.fillFringe, fringe, tc, inner, outer);
            }
            if (sub.line >= 0 && !sub.lineTriangles.empty()) {
                // A line mesh with too many points is cut to the limit rather than skipped, and
                // EmitTriangles drops the triangles that reach past it.
                const int32_t points = std::min(int32_t(sub.linePoints.size() / 2), kVectorMaxPoints);
                const Mesh mesh{&sub.linePoints, &sub.lineTriangles, &sub.lineFringeEdges, &sub.lineFringeOffsets, points};
                const bool fringe = Place(mesh, matrix, fringeScale, fringeOn, s.line, s.lineFringe);
                const uint32_t style = group.lineColours[size_t(sub.line)];
                drawn += EmitTriangles(mesh, s.line, s.lineFringe, fringe, solid, Tint(style, colour, multiply, add),
                                       Tint(style, colourNoAlpha, multiply, fringeAdd));
            }
        }
    }
    return drawn;
}

void CSprite::DrawVectorShape(const VectorDisplayObject& object, const float drawMatrix[16], const float gradientUnit[16],
                              uint32_t colour, uint32_t colourNoAlpha, bool antiAlias) {
    if (object.item < 0 || object.item >= int32_t(vector->items.size())) return;
    float m[16];
    // The object's matrix acts first, inside the sprite, and the sprite's placement second.
    Multiply(m, object.matrix, drawMatrix);
    float f = 1.0f;
    if (antiAlias) {
        Matrix44 wvp;
        Matrix_Get(kMatrixWorldViewProjection, wvp);
        float full[16];
        Multiply(full, m, wvp.m);
        const float z = GR_Draw_GetDepth();
        const ViewRect viewport = GR_D3D_GetViewport();
        float px[3], py[3];
        // Projects the shape origin and one unit along each axis to measure how large a shape unit
        // appears on screen under the current view.
        const float in[3][2] = {{0, 0}, {1, 0}, {0, 1}};
        for (int i = 0; i < 3; ++i) {
            const float x = in[i][0], y = in[i][1];
            const float w = x * full[3] + y * full[7] + z * full[11] + full[15];
            // Avoids dividing by zero for a point whose projected w vanishes.
            const float d = w != 0 ? w : 1.0f;
            px[i] = (x * full[0] + y * full[4] + z * full[8] + full[12]) / d * float(viewport.width);
            py[i] = (x * full[1] + y * full[5] + z * full[9] + full[13]) / d * float(viewport.height);
        }
        const float l1 = std::hypot(px[1] - px[0], py[1] - py[0]), l2 = std::hypot(px[2] - px[0], py[2] - py[0]);
        // Projected coordinates run from -1 to 1, a span of 2 across the viewport, hence the half.
        // The longer axis decides, so uneven scaling does not widen the fringe beyond what that
        // axis allows.
        const float q = std::max(l1, l2) / 2.0f;
        // Turns pixels per unit into units per pixel. At normal size a unit is 0.05 pixels, so the
        // factor is 20 and an offset of length 1 becomes one pixel at level 1.
        f = (q > 0 ? 1.0f / q : 1.0f) * g_antiAliasLevel;
    }
    GRTexture* solidTexture = nullptr;
    float u = 0, v = 0;
    bool textured = false;
    // While a shader is set, solid fills and lines are sent as textured vertices that sample the
    // top-left corner of the sprite's first entry. If that page is not ready they fall back to
    // plain coloured vertices.
    if (Shader_Current() != nullptr && vectorEntryCount > 0 && entries != nullptr && entries[0] != nullptr) {
        const TextureRecord* page = GR_Texture_GetLoaded(entries[0]->texture);
        if (page != nullptr && page->gpu != nullptr) {
            textured = true;
            solidTexture = page->gpu;
            u = float(entries[0]->x) * page->texelWidth;
            v = float(entries[0]->y) * page->texelHeight;
        }
    }
    SWFShape_Draw(this, vector->items[size_t(object.item)].get(), m, f, antiAlias, textured, gradientUnit, colour,
                  colourNoAlpha, object.multiply, object.add, object.fringeAdd, solidTexture, u, v);
}

bool CSprite::DrawVector(int frame, float xo, float yo, float x, float y, float xs, float ys, float angle,
                         int32_t colour, float alpha) {
    if (vector == nullptr || vector->timeline == nullptr || vector->items.empty()) return false;
    const int count = int(vector->timeline->frames.size());
    if (count <= 0) return false;
    // Frames wrap in both directions. The remainder keeps the sign of the frame, so with 10 frames
    // -1 stays -1 and the next line makes it 9, while 12 becomes 2.
    frame %= count;
    if (frame < 0) frame += count;
    const VectorFrame& f = vector->timeline->frames[size_t(frame)];

    // The order matters: contentMode takes the colour write and depth write values from positions
    // 4 and 5.
    const int kSaved[6] = {kRsStencilRef, kRsStencilEnable, kRsStencilFunc, kRsStencilPass, kRsColorWriteEnable,
                           kRsZWriteEnable};
    uint32_t saved[6];
    for (int i = 0; i < 6; ++i) saved[i] = RenderStateManager::GetState(kSaved[i]);
    const uint32_t savedU = RenderStateManager::GetSamplerState(0, kSsAddressU);
    const uint32_t savedV = RenderStateManager::GetSamplerState(0, kSsAddressV);

    int64_t a = static_cast<int64_t>(alpha * 255.0f);
    // Holds alpha to 0..255: 0.5 becomes 127 and 2.0, which gives 510, becomes 255.
    a = a >= 256 ? 255 : (a < 0 ? 0 : a);
    const uint32_t drawColour = (uint32_t(colour) & 0xFFFFFFu) | uint32_t(a) << 24;
    const uint32_t drawNoAlpha = uint32_t(colour) & 0xFFFFFFu;

    float m[16], step[16];
    // The origin is moved in shape units, then the result is scaled to pixels, rotated and placed.
    // With xo 10, xs 2, x 100 and no rotation, shape x 300 goes to 300 - 200 = 100, then 100 * 0.1
    // = 10, then 110.
    Translation(m, -xo / kVectorScale, -yo / kVectorScale);
    Scaling(step, xs * kVectorScale, ys * kVectorScale);
    Then(m, step);
    Matrix44 rotation;
    Matrix_BuildRotationZ(rotation, angle);
    Then(m, rotation.m);
    Translation(step, x, y);
    Then(m, step);
    float unit[16];
    // Maps gradient space onto 0..1 with its centre at 0.5: -16384 gives -0.5 + 0.5 = 0 and 16384
    // gives 1.
    Scaling(unit, 1.0f / 32768.0f, 1.0f / 32768.0f);
    Translation(step, 0.5f, 0.5f);
    Then(unit, step);

    // Makes the following shape change the stencil count alone: it passes everywhere and writes
    // neither colour nor depth.
    auto maskMode = [](uint32_t op) {
        RenderStateManager::SetState(kRsStencilEnable, 1);
        RenderStateManager::SetState(kRsStencilFunc, kCmpAlways);
        RenderStateManager::SetState(kRsStencilPass, op);
        RenderStateManager::SetState(kRsColorWriteEnable, 0);
        RenderStateManager::SetState(kRsZWriteEnable, 0);
    };
    // Lets drawing through only where the stencil equals the number of active masks, which means
    // inside all of them. This relies on the stencil being zero when the frame begins. The stencil
    // test is not switched on here, because maskMode has just done so at each call.
    auto contentMode = [&](uint32_t reference) {
        RenderStateManager::SetState(kRsStencilRef, reference);
        RenderStateManager::SetState(kRsStencilFunc, kCmpEqual);
        RenderStateManager::SetState(kRsStencilPass, kStencilKeep);
        RenderStateManager::SetState(kRsColorWriteEnable, saved[4]);
        RenderStateManager::SetState(kRsZWriteEnable, saved[5]);
    };
    std::vector<const VectorDisplayObject*> masks;
    masks.reserve(f.objects.size());
    uint32_t n = 0;
    for (const VectorDisplayObject& o : f.objects) {
        if (o.present == 0) continue;
        for (size_t i = 0; i < masks.size();) {
            // A mask still covers an object at exactly its clip depth. One with clip depth 5 clips
            // depths up to 5 and is retired when an object at depth 6 arrives.
            if (masks[i]->clipDepth >= o.depth) {
                ++i;
                continue;
            }
            maskMode(kStencilDecr);
            // Redrawing the same shape with the decrement takes back what it added. Anti-aliasing
            // must be off here as it was when the mask went in, or the two passes would cover
            // different pixels.
            DrawVectorShape(*masks[i], m, unit, drawColour, drawNoAlpha, false);
            --n;
            contentMode(n);
            // The next mask moves into position i, so the index is not advanced.
            masks.erase(masks.begin() + long(i));
        }
        const bool isMask = o.clipDepth > 0;
        if (isMask) {
            masks.push_back(&o);
            maskMode(kStencilIncr);
            ++n;
        }
        // With no mask active the test is turned off and objects draw unclipped; the next mask
        // turns it on again.
        if (n == 0) RenderStateManager::SetState(kRsStencilEnable, 0);
        // A mask goes through the same call as visible objects, but maskMode has already
        // redirected it to the stencil.
        DrawVectorShape(o, m, unit, drawColour, drawNoAlpha, g_antiAlias && !isMask);
        if (isMask) contentMode(n);
    }
    // Masks that reach the end of the frame are undone too, so that the stencil count is back at
    // its starting value for the next sprite.
    if (!masks.empty()) {
        maskMode(kStencilDecr);
        for (const VectorDisplayObject* mask : masks) DrawVectorShape(*mask, m, unit, drawColour, drawNoAlpha, false);
    }
    // Needed even after a plain frame, as the stencil test may have been switched off; after a
    // mask pass, colour writes would otherwise stay disabled.
    for (int i = 0; i < 6; ++i) RenderStateManager::SetState(kSaved[i], saved[i]);
    RenderStateManager::SetSamplerState(0, kSsAddressU, savedU);
    RenderStateManager::SetSamplerState(0, kSsAddressV, savedV);
    return true;
}

bool CSprite::DrawVectorTiled(int frame, float x, float y, float xs, float ys, bool tileX, bool tileY, float left,
                              float top, float right, float bottom, int32_t colour, float alpha) {
    // A zero scale has no area to draw and counts as success.
    if (xs == 0 || ys == 0) return true;
    const float w = std::fabs(xs) * float(width), h = std::fabs(ys) * float(height);
    // Distance from a tile's left or top edge to its origin, allowing for mirroring. With width
    // 32, origin 4 and scale -1 it is -4 + 32 = 28.
    const float ox = float(xOrigin) * xs + (xs < 0 ? w : 0), oy = float(yOrigin) * ys + (ys < 0 ? h : 0);
    if (!tileX) left = 0;
    if (!tileY) top = 0;
    // A remainder that stays non-negative for negative input: -5 over 32 gives 27. A zero tile
    // size returns the value unchanged instead of dividing by it.
    auto wrap = [](float a, float b) { return b > 0 ? std::fmod(std::fmod(a, b) + b, b) : a; };
    const float cx = wrap(x - left - ox, w), cy = wrap(y - top - oy, h);
    const float startX = ox + left + (cx > 0 ? cx - w : cx), startY = oy + top + (cy > 0 ? cy - h : cy);
    // The extra column makes up for the first tile starting up to one tile early. When tiling
    // across from left 0 with x 100, no origin offset and width 32, the start is 4 - 32 = -28, and
    // right 320 needs 10 + 1 = 11 columns, reaching 324.
    const int columns = tileX && w > 0 ? int(std::ceil(right / w)) + 1 : 1;
    const int rows = tileY && h > 0 ? int(std::ceil(bottom / h)) + 1 : 1;
    bool drawn = true;
    for (int r = 0; r < rows; ++r) {
        for (int c = 0; c < columns; ++c) {
            // The call stands before the && so that a tile which fails does not stop the remaining
            // ones from being drawn.
            drawn = DrawVector(frame, float(xOrigin), float(yOrigin), startX + float(c) * w, startY + float(r) * h, xs,
                               ys, 0, colour, alpha) && drawn;
        }
    }
    return drawn;
}

// ------------------------------------------------------------------ built-ins

void F_DrawEnableSwfAa(RValue&, CInstance*, CInstance*, int, RValue* args) {
    Vector_SetAntiAliasing(Arg_GetBool(args, 0));
}
void F_DrawSetSwfAaLevel(RValue&, CInstance*, CInstance*, int, RValue* args) {
    // The setter clamps the argument, so a script that sets 3 reads back 1.
    Vector_SetAntiAliasLevel(Arg_GetFloat(args, 0));
}
void F_DrawGetSwfAaLevel(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_AssignReal(result, Vector_AntiAliasLevel());
}

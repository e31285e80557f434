// Nine-slice drawing: a frame cut by the four guides into nine cells, the corners at their pixel
// size, the edges and the centre stretched or tiled to the requested size; and the geometry cache
// that keeps the tiled cells' triangles between draws of one size.
//
// Every cell is a pair of one-dimensional spans (columns and rows), each mapping a destination range
// linearly onto a source range of the frame. A span is clipped to the part of the frame the page
// stores (trimmed frames), which shrinks its destination in proportion, so transparent borders keep
// their place and size.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/base/console.h"
#include "gfx/draw_state.h"
#include "gfx/matrix.h"
#include "gfx/texture_groups.h"
#include "gfx/texture_table.h"
#include "gfx/vertex_batch.h"
#include "sprites/sprite.h"

namespace {

// The most tiles one build makes: beyond it the rest of the cells are left empty.
constexpr int kMaxTiles = 16384;
// Triangles a batch request may hold (16,383 vertices).
constexpr int kTrianglesPerRequest = 5461;

// Where a frame's pixels are: its texture, the stored area inside the frame (left, top, width,
// height) and that area's place and size on the texture.
struct FrameSource {
    TextureRecord* texture = nullptr;
    float storedLeft = 0, storedTop = 0, storedWidth = 0, storedHeight = 0;
    float pageX = 0, pageY = 0, pageWidth = 0, pageHeight = 0;
};

bool FindSource(const CSprite* s, int frame, FrameSource* out) {
    if (s->entries != nullptr) {
        const TexturePageEntry* e = s->GetFrameEntry(frame);
        if (e == nullptr) return false;
        out->texture = GR_Texture_GetLoaded(e->texture);
        out->storedLeft = e->x_offset;
        out->storedTop = e->y_offset;
        out->storedWidth = std::max<int16_t>(e->crop_width, 1);
        out->storedHeight = std::max<int16_t>(e->crop_height, 1);
        out->pageX = e->x;
        out->pageY = e->y;
        out->pageWidth = e->w;
        out->pageHeight = e->h;
    } else {
        if (s->textureCount <= 0) return false;
        int i = frame % s->textureCount;
        if (i < 0) i += s->textureCount;
        out->texture = GR_Texture_GetLoaded(s->textures[i]);
        out->storedWidth = out->pageWidth = float(s->width);
        out->storedHeight = out->pageHeight = float(s->height);
    }
    return out->texture != nullptr && out->texture->gpu != nullptr;
}

// One axis of a cell: destination d0..d1 showing source s0..s1 (s1 < s0 for a flipped tile).
struct Span {
    float d0, d1, s0, s1;
};

// The span clipped to the stored range lo..hi of the source; false when nothing is left.
bool Clip(Span* span, float lo, float hi) {
    const float ds = span->s1 - span->s0;
    if (ds == 0.0f || span->d1 <= span->d0) return false;
    float t0 = (lo - span->s0) / ds, t1 = (hi - span->s0) / ds;
    if (t0 > t1) std::swap(t0, t1);
    t0 = std::max(t0, 0.0f);
    t1 = std::min(t1, 1.0f);
    if (t1 <= t0) return false;
    const float d = span->d1 - span->d0;
    *span = Span{span->d0 + t0 * d, span->d0 + t1 * d, span->s0 + t0 * ds, span->s0 + t1 * ds};
    return true;
}

// The column (or row) edges of one axis: destination size w of a frame of size sw with guides a
// (left or top) and b (right or bottom). Negative guides count as 0 and a + b is kept within sw.
struct Edges {
    float src[4], dst[4];
};
Edges AxisEdges(float w, int32_t guideA, int32_t guideB, int32_t frameSize) {
    const float sw = float(std::max(frameSize, 0));
    const float a = std::min(float(std::max(guideA, 0)), sw);
    const float b = std::min(float(std::max(guideB, 0)), sw - a);
    float first, centreDst, last, lastSrcStart;
    if (w < a) {
        first = w, centreDst = 0, last = 0, lastSrcStart = sw - b;
    } else if (w < a + b) {
        first = a, centreDst = 0, last = w - a, lastSrcStart = sw - b;
    } else {
        first = a, centreDst = w - a - b, last = b, lastSrcStart = sw - b;
    }
    Edges e;
    e.src[0] = 0, e.src[1] = first, e.src[2] = lastSrcStart, e.src[3] = lastSrcStart + last;
    e.dst[0] = 0, e.dst[1] = first, e.dst[2] = first + centreDst, e.dst[3] = first + centreDst + last;
    return e;
}

// Collects the triangles of a build: positions with the mirror signs applied, and UVs.
class Triangles {
public:
    Triangles(const FrameSource& source, float xSign, float ySign, NineSliceGeometry* sink, std::vector<float>* flat)
        : m_source(source), m_xSign(xSign), m_ySign(ySign), m_sink(sink), m_flat(flat) {}

    // One quad of a column span and a row span, each clipped to the stored area.
    void Quad(Span column, Span row) {
        if (!Clip(&column, m_source.storedLeft, m_source.storedLeft + m_source.storedWidth)) return;
        if (!Clip(&row, m_source.storedTop, m_source.storedTop + m_source.storedHeight)) return;
        const float u0 = U(column.s0), u1 = U(column.s1), v0 = V(row.s0), v1 = V(row.s1);
        const float x0 = column.d0 * m_xSign, x1 = column.d1 * m_xSign;
        const float y0 = row.d0 * m_ySign, y1 = row.d1 * m_ySign;
        if ((m_xSign < 0) != (m_ySign < 0)) {
            // One axis mirrored: the same corners in the other order keep the winding on screen.
            Add(x0, y1, u0, v1), Add(x1, y0, u1, v0), Add(x0, y0, u0, v0);
            Add(x1, y1, u1, v1), Add(x1, y0, u1, v0), Add(x0, y1, u0, v1);
        } else {
            Add(x0, y0, u0, v0), Add(x1, y0, u1, v0), Add(x0, y1, u0, v1);
            Add(x0, y1, u0, v1), Add(x1, y0, u1, v0), Add(x1, y1, u1, v1);
        }
    }

private:
    float U(float s) const {
        const float scale = m_source.pageWidth / m_source.storedWidth;
        return (m_source.pageX + (s - m_source.storedLeft) * scale) * m_source.texture->texelWidth;
    }
    float V(float s) const {
        const float scale = m_source.pageHeight / m_source.storedHeight;
        return (m_source.pageY + (s - m_source.storedTop) * scale) * m_source.texture->texelHeight;
    }
    void Add(float x, float y, float u, float v) {
        if (m_sink != nullptr) m_sink->AddVertex(x, y, u, v);
        if (m_flat != nullptr) m_flat->insert(m_flat->end(), {x, y, u, v});
    }

    const FrameSource& m_source;
    float m_xSign, m_ySign;
    NineSliceGeometry* m_sink;
    std::vector<float>* m_flat;
};

// The tiles of one cell in tile mode 1 (repeat), 2 (mirror) or 3 (once) along one axis: spans at the
// source's pixel size from the cell's start, the last cut at the cell's end.
std::vector<Span> Tiles(float d0, float d1, float s0, float s1, int mode) {
    std::vector<Span> out;
    const float size = s1 - s0, cell = d1 - d0;
    if (size <= 0 || cell <= 0) return out;
    const int count = mode == 3 ? 1 : int(std::ceil(cell / size));
    for (int k = 0; k < count; ++k) {
        const float start = d0 + float(k) * size;
        const float end = std::min(start + size, d1);
        if (end <= start) break;
        const float shown = end - start;
        if (mode == 2 && (k & 1) != 0) {
            out.push_back(Span{start, end, s1, s1 - shown});
        } else {
            out.push_back(Span{start, end, s0, s0 + shown});
        }
    }
    return out;
}

// The cells of a build: their spans by mode, into the collector; false when the tile cap was hit.
bool BuildCells(const CNineSliceData& n, const CSprite& s, float width, float height, Triangles* out) {
    const Edges cols = AxisEdges(std::fabs(width), n.left, n.right, s.width);
    const Edges rows = AxisEdges(std::fabs(height), n.top, n.bottom, s.height);
    // Modes by cell, rows from the top: corners stretch.
    const int32_t* m = n.tileModes;  // left, top, right, bottom, centre
    const int32_t modes[3][3] = {{0, m[1], 0}, {m[0], m[4], m[2]}, {0, m[3], 0}};
    int tiles = 0;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            const int mode = std::clamp(modes[r][c], 0, 4);
            if (mode == 4) continue;
            const float sx0 = cols.src[c], sx1 = cols.src[c + 1], sy0 = rows.src[r], sy1 = rows.src[r + 1];
            if (sx1 <= sx0 || sy1 <= sy0) continue;
            const float dx0 = cols.dst[c], dx1 = cols.dst[c + 1], dy0 = rows.dst[r], dy1 = rows.dst[r + 1];
            if (mode == 0) {
                out->Quad(Span{dx0, dx1, sx0, sx1}, Span{dy0, dy1, sy0, sy1});
                continue;
            }
            const std::vector<Span> columns = Tiles(dx0, dx1, sx0, sx1, mode);
            const std::vector<Span> tileRows = Tiles(dy0, dy1, sy0, sy1, mode);
            for (size_t j = 0; j < tileRows.size(); ++j) {
                for (size_t k = 0; k < columns.size(); ++k) {
                    if (++tiles > kMaxTiles) return false;
                    // Mirror mode flips odd rows vertically; Tiles flipped the odd columns.
                    out->Quad(columns[k], tileRows[j]);
                }
            }
        }
    }
    return true;
}

uint32_t PanelColour(int32_t colour, float alpha) {
    const float a = std::clamp(std::trunc(alpha * 255.0f), 0.0f, 255.0f);
    return (uint32_t(colour) & 0xFFFFFFu) | (uint32_t(a) << 24);
}

// Writes vertices (positions and UVs `stride` floats apart) placed at (x, y) after the origin offsets
// and rotation.
void Emit(GRTexture* texture, const float* positions, const float* uvs, int stride, int count, float x, float y,
          float ox, float oy, float angle, uint32_t colour) {
    Matrix44 rotation = Matrix_Identity();
    if (angle != 0.0f) Matrix_BuildRotationZ(rotation, angle);
    const float* r = rotation.m;
    const float z = GR_Draw_GetDepth();
    for (int done = 0; done < count;) {
        const int n = std::min(count - done, kTrianglesPerRequest * 3);
        auto* v = static_cast<VertexTextured*>(VertexBatch_Alloc(kPrimTriangleList, texture, kVertexFormatTextured, n));
        if (v == nullptr) return;
        for (int i = 0; i < n; ++i) {
            const float* p = positions + size_t(stride) * size_t(done + i);
            const float* t = uvs + size_t(stride) * size_t(done + i);
            const float px = p[0] - ox, py = p[1] - oy;
            v[i].x = angle == 0.0f ? px + x : px * r[0] + py * r[4] + x;
            v[i].y = angle == 0.0f ? py + y : px * r[1] + py * r[5] + y;
            v[i].z = z;
            v[i].u = t[0];
            v[i].v = t[1];
            v[i].colour = colour;
        }
        done += n;
    }
}

bool g_capReported = false;

}  // namespace

bool CNineSliceData::Draw(CSprite* sprite, float x, float y, float width, float height, float angle, int32_t colour,
                          float alpha, int frame, int mode) {
    if (sprite == nullptr || sprite->kind != kSpriteBitmap || sprite->frameCount <= 0) return false;
    frame %= sprite->frameCount;
    if (frame < 0) frame += sprite->frameCount;
    const bool tiled = std::any_of(tileModes, tileModes + 5, [](int32_t m) { return m != 0; });
    if (tiled) {
        if (geometry.dirty || geometry.width != width || geometry.height != height || geometry.frame != frame ||
            geometry.spriteIndex != sprite->index) {
            BuildGeometry(width, height, frame, sprite);
        }
        return DrawGeometry(x, y, angle, colour, alpha, sprite, mode);
    }
    // Every cell stretched: nine quads straight into the batch, nothing cached.
    FrameSource source;
    if (!FindSource(sprite, frame, &source)) return false;
    static std::vector<float> flat;  // x, y, u, v per vertex; at most 54 vertices
    flat.clear();
    Triangles triangles(source, width < 0 ? -1.0f : 1.0f, height < 0 ? -1.0f : 1.0f, nullptr, &flat);
    BuildCells(*this, *sprite, width, height, &triangles);
    const bool normal = mode == 0 && sprite->width > 0 && sprite->height > 0;
    const float ox = normal ? width / float(sprite->width) * float(sprite->xOrigin) : 0.0f;
    const float oy = normal ? height / float(sprite->height) * float(sprite->yOrigin) : 0.0f;
    Emit(source.texture->gpu, flat.data(), flat.data() + 2, 4, int(flat.size() / 4), x, y, ox, oy, angle,
         PanelColour(colour, alpha));
    return true;
}

void CNineSliceData::BuildGeometry(float width, float height, int frame, CSprite* sprite) {
    geometry.width = width;
    geometry.height = height;
    geometry.frame = frame;
    geometry.spriteIndex = sprite->index;
    geometry.count = 0;
    geometry.dirty = false;
    FrameSource source;
    if (!FindSource(sprite, frame, &source)) return;
    geometry.xOriginOffset = sprite->width > 0 ? width / float(sprite->width) * float(sprite->xOrigin) : 0.0f;
    geometry.yOriginOffset = sprite->height > 0 ? height / float(sprite->height) * float(sprite->yOrigin) : 0.0f;
    Triangles triangles(source, width < 0 ? -1.0f : 1.0f, height < 0 ? -1.0f : 1.0f, &geometry, nullptr);
    if (!BuildCells(*this, *sprite, width, height, &triangles) && !g_capReported) {
        g_capReported = true;
        DebugConsole().Output("Nine-slice sprite %s needs more than %d tiles; the rest are not drawn\n",
                              sprite->name != nullptr ? sprite->name : "", kMaxTiles);
    }
}

bool CNineSliceData::DrawGeometry(float x, float y, float angle, int32_t colour, float alpha, CSprite* sprite,
                                  int mode) {
    FrameSource source;
    if (sprite == nullptr || !FindSource(sprite, geometry.frame, &source)) return false;
    const float ox = mode == 0 ? geometry.xOriginOffset : 0.0f;
    const float oy = mode == 0 ? geometry.yOriginOffset : 0.0f;
    Emit(source.texture->gpu, geometry.positions, geometry.uvs, 2, geometry.count, x, y, ox, oy, angle,
         PanelColour(colour, alpha));
    return true;
}

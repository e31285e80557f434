/*
 * Turns tilemaps and single tiles into textured geometry. Resolve works out where a tile set's
 * tiles lie on the loaded texture and picks one of two routes: quads written into the vertex batch
 * by PutTile, or DrawTilePart for a cropped page entry. On both routes the word is masked, its
 * tile index taken and the image cell for the frame looked up; index 0 and image cell 0 both mean
 * nothing to draw. The part route reads the global draw depth, so DepthScope sets and restores it.
 */
#include "rooms/tilemap_draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "gfx/draw_state.h"
#include "gfx/texture_draw.h"
#include "gfx/texture_groups.h"
#include "gfx/texture_table.h"
#include "gfx/vertex_batch.h"
#include "rooms/backgrounds.h"
#include "rooms/layers.h"
#include "rooms/rooms_entry.h"

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu;

// Where the tiles lie on the texture the quads sample.
struct TileSource {
    GRTexture* texture = nullptr;
    bool quads = false;  // false: tile by tile through the page entry
    float uBase = 0, vBase = 0;    // the first tile's top-left corner
    float uSize = 0, vSize = 0;    // one tile
    float uStep = 0, vStep = 0;    // from one tile column or row to the next
    float rx = 1, ry = 1;          // page pixels per tile-set pixel
};

// The texture set-up; false when nothing can be drawn (no tile grid, or the texture is not resident:
// asking for it has queued its load).
bool Resolve(const CBackgroundImage& t, TileSource* s) {
    // These checks also protect later code: the column count is a divisor in PutTile and
    // DrawTilePart, and the tile size is one when the visible range is worked out.
    if (t.tileWidth <= 0 || t.tileHeight <= 0 || t.tileColumns <= 0) return false;
    const float tw = float(t.tileWidth), th = float(t.tileHeight);
    const float bx = float(t.tileSeparatorX), by = float(t.tileSeparatorY);
    const BackgroundTexture source = t.GetTexture();
    if (source.entry == nullptr) {
        if (source.index < 0 || source.index >= GR_Texture_Count() || t.width <= 0 || t.height <= 0) return false;
        if (!GR_Texture_EnsureLoaded(source.index)) return false;
        TextureRecord* r = GR_Texture_GetLoaded(source.index);
        if (r == nullptr || r->gpu == nullptr) return false;
        const float W = float(t.width), H = float(t.height);
        *s = TileSource{};
        s->texture = r->gpu;
        s->quads = true;
        s->uBase = bx / W;
        s->vBase = by / H;
        s->uSize = tw / W;
        s->vSize = th / H;
        // Each tile has a separator on both sides, so neighbours are two separators plus a tile
        // apart. With 16-pixel tiles, a separator of 2 and a 200-pixel image, uBase is 2/200 and
        // uStep 20/200, so column 3 starts at 62/200.
        s->uStep = (2.0f * bx + tw) / W;
        s->vStep = (2.0f * by + th) / H;
        return true;
    }
    const TexturePageEntry* e = source.entry;
    if (e->original_width <= 0 || e->original_height <= 0) return false;
    if (!GR_Texture_EnsureLoaded(e->texture)) return false;
    TextureRecord* r = GR_Texture_GetLoaded(e->texture);
    if (r == nullptr || r->gpu == nullptr) return false;
    *s = TileSource{};
    s->texture = r->gpu;
    s->rx = float(e->w) / float(e->original_width);
    s->ry = float(e->h) / float(e->original_height);
    // Quads need the stored picture to cover the whole original image. With a trimmed border a
    // tile may lie partly outside the stored area, and its coordinates would sample other parts of
    // the page.
    s->quads = e->x_offset == 0 && e->y_offset == 0 && e->crop_width == e->original_width &&
               e->crop_height == e->original_height;
    if (s->quads) {
        const float su = r->texelWidth, sv = r->texelHeight;
        s->uBase = float(e->x) * su + bx * su * s->rx;
        s->vBase = float(e->y) * sv + by * sv * s->ry;
        s->uSize = tw * su * s->rx;
        s->vSize = th * sv * s->ry;
        s->uStep = (2.0f * bx + tw) * su * s->rx;
        s->vStep = (2.0f * by + th) * sv * s->ry;
    }
    return true;
}

inline void Put(VertexTextured& v, float x, float y, float z, float u, float vv, uint32_t colour) {
    v = VertexTextured{u, vv, colour, x, y, z};
}

// One tile as a quad of four vertices: the triangles top-left, top-right, bottom-left and
// bottom-left, top-right, bottom-right (the quad P0 bottom-left, P1 top-left, P2 top-right, P3
// bottom-right).
void PutTile(VertexTextured* v, const TileSource& s, int32_t columns, uint32_t cell, TileData word, float x0,
             float y0, float x1, float y1, float z, uint32_t colour) {
    // Cells run left to right, then down: with 8 columns, cell 19 is column 3, row 2.
    float uL = float(cell % uint32_t(columns)) * s.uStep + s.uBase;
    float uR = uL + s.uSize;
    float vT = float(cell / uint32_t(columns)) * s.vStep + s.vBase;
    float vB = vT + s.vSize;
    // Swapping the edges before the corners are assigned makes mirror and flip act before the
    // turn.
    if ((word & kTileMirrorBit) != 0) std::swap(uL, uR);
    if ((word & kTileFlipBit) != 0) std::swap(vT, vB);
    if ((word & kTileRotateBit) != 0) {
        // In a quarter turn clockwise the image's bottom-left corner lands at the top-left, so
        // v[1] takes uL and vB; the positions stay as in the unrotated case.
        Put(v[0], x0, y1, z, uR, vB, colour);
        Put(v[1], x0, y0, z, uL, vB, colour);
        Put(v[2], x1, y0, z, uL, vT, colour);
        Put(v[3], x1, y1, z, uR, vT, colour);
    } else {
        Put(v[0], x0, y1, z, uL, vB, colour);
        Put(v[1], x0, y0, z, uL, vT, colour);
        Put(v[2], x1, y0, z, uR, vT, colour);
        Put(v[3], x1, y1, z, uR, vB, colour);
    }
}

// One tile through the page entry's part drawing at the current draw depth.
void DrawTilePart(const CBackgroundImage& t, const TileSource& s, uint32_t cell, TileData word, float x, float y,
                  int32_t colour, float alpha) {
    const float tw = float(t.tileWidth), th = float(t.tileHeight);
    const float bx = float(t.tileSeparatorX), by = float(t.tileSeparatorY);
    const uint32_t columns = uint32_t(t.tileColumns);
    // The part's corner is in page pixels, hence rx and ry; dividing the draw scale by them below
    // brings the tile back to tile-set size.
    const float left = (2.0f * bx * s.rx + tw * s.rx) * float(cell % columns) + bx * s.rx;
    const float top = (2.0f * by * s.ry + th * s.ry) * float(cell / columns) + by * s.ry;
    const float xs = (word & kTileMirrorBit) != 0 ? -1.0f : 1.0f;
    const float ys = (word & kTileFlipBit) != 0 ? -1.0f : 1.0f;
    const bool rotate = (word & kTileRotateBit) != 0;
    // A negative scale or a turn moves the tile away from its drawing point, so the point is
    // shifted to keep the tile over its cell. For a 16 by 16 tile: mirrored only gives (16, 0),
    // flipped only (0, 16), turned only (16, 0), turned and mirrored (16, 16).
    const float ox = rotate ? th / 2.0f * (1.0f + ys) : tw / 2.0f * (1.0f - xs);
    const float oy = rotate ? tw / 2.0f * (1.0f - xs) : th / 2.0f * (1.0f - ys);
    t.DrawPart(left, top, tw * s.rx, th * s.ry, x + ox, y + oy, xs / s.rx, ys / s.ry, rotate ? -90.0f : 0.0f,
               colour, colour, colour, colour, alpha);
}

// The image cell a tile index shows at an animation frame: the frame table's entry at index x frames
// per tile + frame, 0 (nothing to draw) when that slot lies outside the table.
uint32_t FrameCell(const CBackgroundImage& t, uint32_t index, int64_t frame) {
    uint32_t cell = 0;
    return t.FrameAt(int64_t(index) * t.framesPerTile + frame, &cell) ? cell : 0;
}

// A float position as a column or row bound, kept inside int64 range.
int64_t Trunc(double value) {
    // The negated comparison is also true for NaN, which becomes 0. Converting a double outside
    // the int64 range is undefined, so the limits are applied before the cast.
    if (!(value > -1e15)) return value != value ? 0 : int64_t(-1e15);
    if (value > 1e15) return int64_t(1e15);
    return int64_t(value);
}

// The draw depth set for the calls that read it, put back afterwards.
class DepthScope {
public:
    explicit DepthScope(float depth) : saved_(GR_Draw_GetDepth()) { GR_Draw_SetDepth(depth); }
    ~DepthScope() { GR_Draw_SetDepth(saved_); }
    DepthScope(const DepthScope&) = delete;
    DepthScope& operator=(const DepthScope&) = delete;

private:
    float saved_;
};

}  // namespace

// int64_t(std::floor(q)) without the library call: the truncation, one less where it rounded up (a
// negative fraction). A float of magnitude 2^23 or more is whole, so the test is exact there too.
static inline int64_t FloorToInt64(float q) {
    // For -2.5 the cast gives -2, which is greater than q, so the result is -3. The value must fit
    // int64, since nothing clamps it here.
    const int64_t whole = int64_t(q);
    return float(whole) > q ? whole - 1 : whole;
}

// The outputs are written only when the result is true. With the map at x 32, no layer offset and
// 16-pixel tiles, x = 70 gives dx = 38, and 38 / 16 = 2.375 falls in column 2.
bool Tilemap_CellAtPoint(const LayerElementTilemap& map, const CRoomLayer& layer, int32_t tileWidth,
                         int32_t tileHeight, float x, float y, int64_t* column, int64_t* row) {
    const float dx = x - (map.x + layer.xOffset);
    const float dy = y - (map.y + layer.yOffset);
    const int64_t spanX = int64_t(tileWidth) * map.width, spanY = int64_t(tileHeight) * map.height;
    // The negated test makes NaN count as outside. A zero tile size gives a span of 0 and fails
    // here too, before the reciprocals below could divide by zero.
    if (!(dx >= 0.0f && dx < float(spanX) && dy >= 0.0f && dy < float(spanY))) return false;
    *column = FloorToInt64(dx * (1.0f / float(tileWidth)));
    *row = FloorToInt64(dy * (1.0f / float(tileHeight)));
    return true;
}

void Tilemap_DrawWith(const CBackgroundImage& t, const ViewBounds& bounds, const LayerElementTilemap& map, float x,
                      float y, float depth) {
    if (map.cells == nullptr || map.width <= 0 || map.height <= 0) return;
    TileSource s;
    if (!Resolve(t, &s)) return;
    // A cell bit survives only when both the map's own mask and the global one keep it; this
    // covers index bits as well as mirror, flip and turn.
    const uint32_t mask = map.mask & Layer_GetTileMask();
    const int64_t frame = Trunc(map.animationTime);
    const float tw = float(t.tileWidth), th = float(t.tileHeight);

    if (!s.quads) {
        // A cropped page entry: every cell, tile by tile.
        DepthScope depthScope(depth);
        for (int32_t row = 0; row < map.height; ++row) {
            for (int32_t column = 0; column < map.width; ++column) {
                const TileData word = map.Cell(column, row) & mask;
                const uint32_t index = word & kTileIndexMask;
                if (index == 0) continue;
                const uint32_t cell = FrameCell(t, index, frame);
                if (cell == 0) continue;
                DrawTilePart(t, s, cell, word, float(column) * tw + x, float(row) * th + y, 0xFFFFFF, 1.0f);
            }
        }
        return;
    }

    const double ix = std::trunc(double(x)), iy = std::trunc(double(y));
    // The end bounds are exclusive, and adding one tile before dividing includes the column cut by
    // the right edge. With 16-pixel tiles, the map at 0 and bounds 40 to 200, the range is 40 / 16
    // = 2 up to 216 / 16 = 13, so columns 2 to 12 are visited.
    const int64_t firstColumn = std::max<int64_t>(0, Trunc((bounds.left - ix) / tw));
    const int64_t endColumn = std::min<int64_t>(map.width, Trunc((bounds.right - ix + tw) / tw));
    const int64_t firstRow = std::max<int64_t>(0, Trunc((bounds.top - iy) / th));
    const int64_t endRow = std::min<int64_t>(map.height, Trunc((bounds.bottom - iy + th) / th));
    if (firstColumn >= endColumn || firstRow >= endRow) return;
    // Counts the cells still to visit, empty ones included, as the upper limit for the next
    // reservation. The loop header lowers it, so skipped cells count down too.
    int64_t remaining = (endColumn - firstColumn) * (endRow - firstRow);

    VertexTextured* v = nullptr;
    int32_t free = 0;  // reserved quads not written yet
    for (int64_t row = firstRow; row < endRow; ++row) {
        for (int64_t column = firstColumn; column < endColumn; ++column, --remaining) {
            const TileData word = map.Cell(int32_t(column), int32_t(row)) & mask;
            const uint32_t index = word & kTileIndexMask;
            if (index == 0) continue;
            const uint32_t cell = FrameCell(t, index, frame);
            if (cell == 0) continue;
            // Space is reserved only when a visible tile needs it, so a range of empty cells takes
            // none. A new run starts once the last is fully written, so a failed reservation
            // leaves nothing to give back.
            if (free == 0) {
                const int32_t run = int32_t(std::min<int64_t>(remaining, kQuadRunQuads));
                v = VertexBatch_AllocQuads(s.texture, run);
                if (v == nullptr) return;
                free = run;
            }
            const float x0 = float(column) * tw + x, y0 = float(row) * th + y;
            PutTile(v, s, t.tileColumns, cell, word, x0, y0, x0 + tw, y0 + th, depth, kWhite);
            v += 4;
            --free;
        }
    }
    // The unwritten quads are the tail of the last run; the batch counts vertices, four to a quad.
    VertexBatch_Unreserve(free * 4);
}

void Tilemap_Draw(const ViewBounds& bounds, const CRoomLayer* layer, const LayerElementTilemap& map, float x,
                  float y, float depth) {
    const CBackgroundImage* tileset = Background_Get(map.tileSet);
    if (tileset == nullptr) return;
    // A layer overrides the position and depth passed in, which is why Layer_DrawTilemap can pass
    // zeros; with a null layer those zeros are used as they are.
    if (layer != nullptr) {
        x = map.x + layer->xOffset;
        y = map.y + layer->yOffset;
        depth = GR_Draw_GetDepth();
    }
    Tilemap_DrawWith(*tileset, bounds, map, x, y, depth);
}

void Layer_DrawTilemap(const ViewBounds& bounds, CRoomLayer* layer, LayerElementTilemap* element) {
    if (element != nullptr) Tilemap_Draw(bounds, layer, *element, 0.0f, 0.0f, 0.0f);
}

void Tilemap_DrawTileWith(const CBackgroundImage& t, TileData word, int32_t frame, float x, float y, float depth) {
    word &= Layer_GetTileMask();
    const uint32_t index = word & kTileIndexMask;
    // Frames per tile must be positive because the frame is taken modulo it below.
    if (index == 0 || t.framesPerTile <= 0) return;
    const uint32_t cell = FrameCell(t, index, frame % t.framesPerTile);
    if (cell == 0) return;
    TileSource s;
    if (!Resolve(t, &s)) return;
    // The top byte is cut off because the part drawing takes alpha separately as 0 to 1; an alpha
    // byte of 51 gives 0.2.
    const int32_t colour = int32_t(GR_Draw_GetColour() & 0xFFFFFF);
    if (!s.quads) {
        DepthScope depthScope(depth);
        DrawTilePart(t, s, cell, word, x, y, colour, float(GR_Draw_GetAlphaByte()) / 255.0f);
        return;
    }
    VertexTextured* v = VertexBatch_AllocQuads(s.texture, 1);
    if (v == nullptr) return;
    PutTile(v, s, t.tileColumns, cell, word, x, y, x + float(t.tileWidth), y + float(t.tileHeight), depth,
            GR_Draw_GetColour());
}

void Tilemap_DrawTile(int32_t tileset, TileData word, int32_t frame, float x, float y, float depth) {
    if (const CBackgroundImage* background = Background_Get(tileset)) {
        Tilemap_DrawTileWith(*background, word, frame, x, y, depth);
    }
}

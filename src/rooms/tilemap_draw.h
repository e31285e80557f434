// Tilemap geometry and drawing. A tilemap's visible cells are written as quads straight into the vertex
// batch, reserved in runs of at most kQuadRunQuads and with unused reserved vertices given back; a
// tile set whose texture page entry is cropped is drawn tile by tile through the page-entry part
// drawing instead. Cells are white and opaque whatever the draw colour; a single tile (draw_tile)
// takes the draw colour and alpha. Bit 28 of a tile word mirrors the tile, bit 29 flips it and bit 30
// turns it a quarter clockwise (mirror and flip first). Main thread only.
#pragma once

#include <cstdint>

#include "rooms/room_draw.h"

class CBackgroundImage;

// One tilemap cell: a tile word.
using TileData = uint32_t;
constexpr uint32_t kTileIndexMask = 0x7FFFF;
constexpr uint32_t kTileMirrorBit = 0x10000000;
constexpr uint32_t kTileFlipBit = 0x20000000;
constexpr uint32_t kTileRotateBit = 0x40000000;

// The column and row under the room point (x, y) of a tilemap on a layer (its position plus the
// layer's offsets), in single precision: the distance times the reciprocal of the tile size, floored.
// False outside the tilemap (tile sizes of 0 or less have no inside).
bool Tilemap_CellAtPoint(const LayerElementTilemap& tilemap, const CRoomLayer& layer, int32_t tileWidth,
                         int32_t tileHeight, float x, float y, int64_t* column, int64_t* row);

// Draws the tilemap's cells over the tile set with its top-left corner at (x, y) and z = depth,
// culled to the bounds (the quad path).
void Tilemap_DrawWith(const CBackgroundImage& tileset, const ViewBounds& bounds, const LayerElementTilemap& tilemap,
                      float x, float y, float depth);
// A tilemap of a layer (at its x and y plus the layer's offsets, at the current draw depth) or, with
// no layer, at (x, y) and depth. Nothing without a tile set.
void Tilemap_Draw(const ViewBounds& bounds, const CRoomLayer* layer, const LayerElementTilemap& tilemap, float x,
                  float y, float depth);

// One tile of a tile set at (x, y) and depth; frame wraps by the frames per tile (its sign kept).
// The caller has checked that the tile index is below the tile count.
void Tilemap_DrawTileWith(const CBackgroundImage& tileset, TileData word, int32_t frame, float x, float y, float depth);
void Tilemap_DrawTile(int32_t tileset, TileData word, int32_t frame, float x, float y, float depth);

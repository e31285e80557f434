// Tile word, tilemap element and tile drawing built-ins: tile_set_* and tile_get_* build and read tile
// words, layer_tilemap_* create and find tilemap elements, tilemap_* read and write their properties
// and cells (by cell or by room pixel), draw_tile and draw_tilemap draw. The layer registration binds
// its tilemap names to these natives.
#pragma once

#include <cstdint>

#include "core/runtime/script_ref.h"

class CInstance;
struct RValue;

void F_TileSetEmpty(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileSetIndex(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileSetMirror(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileSetFlip(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileSetRotate(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileGetEmpty(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileGetIndex(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileGetMirror(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileGetFlip(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TileGetRotate(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerTilemapCreate(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerTilemapDestroy(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerTilemapExists(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerTilemapGetId(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TilemapTileset(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TilemapX(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TilemapY(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TilemapGetTileset(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TilemapGetX(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TilemapGetY(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TilemapGetWidth(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TilemapGetHeight(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TilemapSetWidth(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TilemapSetHeight(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TilemapGetTileWidth(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TilemapGetTileHeight(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TilemapGetFrame(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TilemapSetMask(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TilemapGetMask(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TilemapSetGlobalMask(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TilemapGetGlobalMask(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TilemapClear(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TilemapGet(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TilemapSet(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TilemapGetAtPixel(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TilemapSetAtPixel(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TilemapGetCellXAtPixel(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TilemapGetCellYAtPixel(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawTile(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_DrawTilemap(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// The answers of layer_tilemap_get_id(layer) and tilemap_get_at_pixel(tilemap, x, y) for code that
// asks them many times a step (the game's tile probes) without a call by name: the same lookups,
// results and reports as the built-ins (-1 after a missing layer or tilemap is reported).
double Layer_TilemapGetId(const RValue& layer);
double Tilemap_GetAtPixel(const RValue& tilemap, float x, float y);

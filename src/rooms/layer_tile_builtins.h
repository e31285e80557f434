// Legacy tile element built-ins (layer_tile_*): create, test, change, read and destroy single tiles,
// each a rectangle of a sprite placed on an asset layer of the target room, and the two tile-set
// built-ins that tell where a tile set's image lies on its texture page. The layer registration binds
// these names to these natives.
#pragma once

class CInstance;
struct RValue;

void F_LayerTileCreate(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerTileDestroy(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerTileExists(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerTileChange(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerTileX(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerTileY(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerTileXScale(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerTileYScale(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerTileBlend(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerTileAlpha(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerTileVisible(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerTileRegion(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerTileGetSprite(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerTileGetX(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerTileGetY(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerTileGetXScale(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerTileGetYScale(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerTileGetBlend(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerTileGetAlpha(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerTileGetVisible(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_LayerTileGetRegion(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

void F_TilesetGetTexture(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TilesetGetUvs(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TilesetGetName(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);
void F_TilesetGetInfo(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args);

// Nine-slice drawing: the cell geometry of a frame cut by the four guides, the tile modes, and the
// geometry cache.
#include "sprites/sprite.h"

bool CNineSliceData::Draw(CSprite*, float, float, float, float, float, int32_t, float, int, int) {
    return false;
}
void CNineSliceData::BuildGeometry(float, float, int, CSprite*) {}
bool CNineSliceData::DrawGeometry(float, float, float, int32_t, float, CSprite*, int) {
    return false;
}

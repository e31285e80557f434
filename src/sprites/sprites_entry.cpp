#include "sprites/sprites_entry.h"

void Sprite_Init() {}
bool Sprite_Load(const uint8_t*, uint32_t, const uint8_t*) {
    return true;
}
void Sprite_InitTextures() {}
void Sprite_FreeAll() {}
int Skeleton_ErrorCount() {
    return 0;
}
std::string Skeleton_LastError() {
    return {};
}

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

// Sprite work: run-time sprites from downloads.
void* Sprite_CreateForDownload(int32_t* outSprite, int32_t, int32_t, int32_t, int32_t) {
    if (outSprite != nullptr) *outSprite = -1;
    return nullptr;
}
int32_t Sprite_DownloadComplete(HTTP_REQ_CONTEXT*, void*, int32_t* outMap) {
    if (outMap != nullptr) *outMap = -1;
    return 0;
}
void Sprite_DownloadContextFree(void*) {}

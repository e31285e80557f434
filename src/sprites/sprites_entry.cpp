#include "sprites/sprites_entry.h"

int Skeleton_ErrorCount() {
    // Skeleton work: errors of skeleton data that failed to load.
    return 0;
}
std::string Skeleton_LastError() {
    // Skeleton work: the last skeleton error text.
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

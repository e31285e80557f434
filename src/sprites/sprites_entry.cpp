/*
 * Passes each public sprite call straight on to the skeleton or async sprite code, so callers need
 * only the entry header; the context made at creation goes to completion and finally to the free
 * call.
 */
#include "sprites/sprites_entry.h"

#include "sprites/skeleton_sprite.h"
#include "sprites/sprite_runtime.h"

int Skeleton_ErrorCount() {
    return Skeleton_ErrorCountValue();
}
std::string Skeleton_LastError() {
    return Skeleton_LastErrorText();
}

void* Sprite_CreateForDownload(int32_t* outSprite, int32_t xOrigin, int32_t yOrigin, int32_t frames, int32_t flags) {
    return Sprite_CreateAsync(outSprite, xOrigin, yOrigin, frames, flags);
}
int32_t Sprite_DownloadComplete(HTTP_REQ_CONTEXT* request, void* context, int32_t* outMap) {
    return Sprite_AddAsyncComplete(request, context, outMap);
}
void Sprite_DownloadContextFree(void* context) {
    Sprite_AddAsyncFree(context);
}

// Entry points of the sprites subsystem that the runner's start-up, chunk walk and shutdown call: the
// sprite table (sprite.h) and the errors of skeleton records that failed to load.
#pragma once

#include <cstdint>
#include <string>

#include "sprites/sprite.h"  // Sprite_Init, Sprite_Load, Sprite_InitTextures, Sprite_FreeAll

// How many skeleton records failed to load, and the last one's banner text.
int Skeleton_ErrorCount();
std::string Skeleton_LastError();

// Sprites made from downloaded images (the runner interface of extensions). Begin makes an empty
// run-time sprite (its index through outSprite) and the context for the completion routine, which
// decodes the finished request into it and answers the async event kind; free releases the context.
struct HTTP_REQ_CONTEXT;
void* Sprite_CreateForDownload(int32_t* outSprite, int32_t xOrigin, int32_t yOrigin, int32_t frames, int32_t flags);
int32_t Sprite_DownloadComplete(HTTP_REQ_CONTEXT* request, void* context, int32_t* outMap);
void Sprite_DownloadContextFree(void* context);

// Sprites made and changed at run time (sprite_runtime.cpp): the table operations the sprite
// built-ins call, and the completion of sprites loaded from URLs. Main thread only; the HTTP
// transfer runs on a request thread and its completion is called from the frame's async stage.
#pragma once

#include <cstdint>

class CBitmap32;
class CSprite;
class CNineSliceData;
struct HTTP_REQ_CONTEXT;

// What a URL load remembers until its request completes (freed by Sprite_AddAsyncFree).
struct SpriteAsyncInfo {
    int32_t sprite;
    int32_t frames;
    int32_t xOrigin;
    int32_t yOrigin;
    int32_t flags;  // bit 0 precise, 1 remove background, 2 smooth, 3 preload request
};
// The request kind of sprite downloads.
constexpr int32_t kSpriteRequestKind = 5;

// Adds a sprite from an image file, a ".qps" vector file, or an http:// or https:// URL (completed
// later; the slot stays empty until then). The new index, or -1 with the table unchanged.
int32_t Sprite_Add(const char* path, int32_t frames, bool precise, bool removeBackground, bool smooth, bool preload,
                   int32_t xOrigin, int32_t yOrigin, bool placeholder);
// sprite_add's call: no preload request, no placeholder.
int32_t Sprite_AddFromFile(const char* fileName, int32_t frames, bool precise, bool removeBackground, bool smooth,
                           int32_t xOrigin, int32_t yOrigin);
// An empty sprite appended to the table under "__newsprite%d": its index.
int32_t Sprite_AddEmpty();
// Gives the sprite a 64 x 64 filled circle of the draw colour as its only frame; the index, or -1
// when no surface could be made.
int32_t Sprite_SetPlaceholder(int32_t index);
// Reloads a sprite in place from a file (true when loaded), or starts a URL load (false).
bool Sprite_Replace(int32_t index, const char* path, int32_t frames, bool precise, bool removeBackground, bool smooth,
                    bool preload, int32_t xOrigin, int32_t yOrigin);
bool Sprite_Replace(int32_t index, const char* path, int32_t frames, bool precise, bool removeBackground, bool smooth,
                    int32_t xOrigin, int32_t yOrigin);
// A copy named "__newsprite%d" with frame bitmaps of its own (read back from the source's pages);
// -1 when the source is missing.
int32_t Sprite_Duplicate(int32_t sprite);
// Copies the source into the destination slot, keeping the destination's index and name.
bool Sprite_Assign(int32_t sprite, int32_t source);
// Appends copies of the source's frames (raises when either has no frame bitmaps).
void Sprite_Merge(int32_t sprite, int32_t source);
// Frame i takes its alpha from frame i modulo the source's frame count.
void Sprite_SetAlphaFromSprite(CSprite* sprite, CSprite* source);
// Makes the bitmap the sprite's only frame, or appends it as a new frame.
void Sprite_SetFrameFromBitmap(CSprite* sprite, CBitmap32* bitmap, bool precise, bool removeBackground, bool smooth,
                               int32_t xOrigin, int32_t yOrigin);
void Sprite_AppendFrameFromBitmap(CSprite* sprite, CBitmap32* bitmap, bool removeBackground, bool smooth);
// Marks the boxes of the instances drawing the sprite (not those using it only as their mask).
void Sprite_DirtyInstanceBBoxes(int32_t sprite);

// ---- URL loads
// Appends an empty sprite (its index through outIndex) and the info of its load.
SpriteAsyncInfo* Sprite_CreateAsync(int32_t* outIndex, int32_t xOrigin, int32_t yOrigin, int32_t frames, int32_t flags);
// Builds the async_load map ("filename", "id", "http_status", "status") and decodes the body into the
// sprite (JPEG, then GIF, then PNG by their first bytes); answers the image-loaded event (60).
int32_t Sprite_AddAsyncComplete(HTTP_REQ_CONTEXT* request, void* info, int32_t* outMap);
// The same for status 200; otherwise the placeholder frame and no map.
int32_t Sprite_AddAsyncCompleteOrPlaceholder(HTTP_REQ_CONTEXT* request, void* info, int32_t* outMap);
void Sprite_AddAsyncFree(void* info);

// A new settings object with the same distances, enabled flag and tile modes.
CNineSliceData* NineSlice_Copy(const CNineSliceData* source);

// Entry points of the rooms subsystem that the runner's start-up, chunk walk and shutdown call and
// that are not built yet: the background table with its chunk loader, cameras and layers. Each is
// placed where its code will go and does nothing until it arrives. The room table, its chunk loader
// and the saved room state are room.h's.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/game_data_container.h"
#include "core/game_data_records.h"
#include "gfx/texture_page_entry.h"

// Backgrounds (tileset images): table, BGND chunk loader, textures after the device is up, shutdown.
void Background_Init();
bool Background_Load(const uint8_t* payload, uint32_t size, const uint8_t* image);
void Background_InitTextures();
void Background_FreeAll();
// What the asset lookup needs of the background (tile set) table: the first index with exactly that
// name (-1 none), existence and name ("<undefined>"). Nothing exists until backgrounds arrive.
int32_t Background_Find(const char* name);
bool Background_Exists(int32_t index);
const char* Background_GetName(int32_t index);

// What tile drawing and the tilemap built-ins read of a background used as a tile set.
struct TilesetView {
    int32_t width = 0, height = 0;        // the image's size in pixels
    TexturePageEntry* entry = nullptr;    // where the image lies on a texture page; none: `texture`
    int32_t texture = -1;                 // plain texture index, read only without an entry
    int32_t tileWidth = 0, tileHeight = 0;
    int32_t borderX = 0, borderY = 0;     // padding pixels around each tile in the image
    int32_t columns = 0;                  // tiles a row of the image holds
    int32_t framesPerTile = 0;
    int32_t tileCount = 0;
    // tileCount x framesPerTile little-endian 32-bit image cells, tile by tile; maybe unaligned.
    const uint8_t* frameTable = nullptr;
};
// Fills the view of the background of that index; false when there is none.
bool Background_GetTileset(int32_t index, TilesetView* view);

// The camera list reset and the default camera recorded (new-format games only).
void Camera_ResetList();
// The layer manager reset (new-format games only).
void Layer_ResetManager();
// The two lists of instances with pending depth changes emptied (start-up).
void Layer_ClearPendingDepthLists();

// Built-in groups: cameras and views (registered at start-up, before the others), layers ("Tamber..").
void Camera_RegisterFunctions();
void Layer_RegisterFunctions();

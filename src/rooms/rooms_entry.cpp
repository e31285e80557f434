#include "rooms/rooms_entry.h"

#include "rooms/cameras.h"

void Background_Init() {}
bool Background_Load(const uint8_t*, uint32_t, const uint8_t*) {
    return true;
}
void Background_InitTextures() {}
void Background_FreeAll() {}
int32_t Background_Find(const char*) {
    return -1;
}
bool Background_Exists(int32_t) {
    return false;
}
const char* Background_GetName(int32_t) {
    return "<undefined>";
}
bool Background_GetTileset(int32_t, TilesetView*) {
    // Backgrounds work: the tile grid, image and frame table of the background.
    return false;
}

void Camera_ResetList() {
    // The list is emptied and the default camera made, a plain 640 x 480 view until a room sets one.
    Camera_List().Clear();
    DefaultCameraId() = Camera_List().CreateFromRoomView(0, 0, 640, 480, 0, 0, -1, -1, -1)->GetId();
}

void Camera_RegisterFunctions() {}

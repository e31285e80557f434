#include "rooms/rooms_entry.h"

#include "rooms/cameras.h"
#include "rooms/view_setup.h"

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

void Camera_ResetList() {
    // The list and the set-up cache are emptied and the default camera made; the draw pass sets its
    // area every frame.
    Camera_List().Clear();
    CameraSetupCache_Clear();
    View_CreateDefaultCamera();
}

void Layer_RegisterFunctions() {}

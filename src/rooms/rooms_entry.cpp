#include "rooms/rooms_entry.h"

void Background_Init() {}
bool Background_Load(const uint8_t*, uint32_t, const uint8_t*) {
    return true;
}
void Background_InitTextures() {}
void Background_FreeAll() {}

void Camera_ResetList() {}

void Camera_RegisterFunctions() {}
void Layer_RegisterFunctions() {}

#include "rooms/rooms_entry.h"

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

void Camera_ResetList() {}

void Camera_RegisterFunctions() {}
void Layer_RegisterFunctions() {}

#include "gfx/graphics_entry.h"

void EmbeddedImages_SetTable() {}
void TextureLoadManager_Create() {}
void TextureLoadManager_Destroy() {}

bool TextureGroup_Load(const uint8_t*, uint32_t, const uint8_t*) {
    return true;
}
bool Shader_Load(const uint8_t*, uint32_t, const uint8_t*) {
    return true;
}
bool EffectDefs_Load(const uint8_t*, uint32_t, const uint8_t*) {
    return true;
}
bool EmbeddedImage_Load(const uint8_t*, uint32_t, const uint8_t*) {
    return true;
}
int GR_Texture_CreateFromImage(const uint8_t*, uint32_t, bool) {
    return -1;
}
void GR_Texture_SetFileInfo(int, int, uint32_t, uint32_t, uint32_t, uint32_t) {}
void TextureGroup_FinishLoad() {}
void Texture_FindFallback() {}

void Texture_FreeAll() {}

void Graphics_RegisterFunctions() {}
void D3D_RegisterFunctions() {}
void Shader_RegisterFunctions() {}
void ShaderUniform_RegisterFunctions() {}
void GR_DrawSplashQuad(int, float, float, float, float, int, int) {}
bool GR_Texture_GetSize(int, int*, int*) {
    return false;
}

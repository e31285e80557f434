/*
 * Keeps the application surface id and the side of new glyph cache textures as file-level globals;
 * the setters store what they are given.
 */
#include "draw/draw_variables.h"

namespace {
int32_t g_applicationSurface = APPLICATION_SURFACE_INVALID;
int64_t g_fontTexturePageSize = 1024;  // the side of new glyph cache textures
}  // namespace

int32_t ApplicationSurface_Id() {
    return g_applicationSurface;
}
void ApplicationSurface_SetId(int32_t id) {
    g_applicationSurface = id;
}
int64_t Font_TexturePageSize() {
    return g_fontTexturePageSize;
}
void Font_SetTexturePageSize(int32_t size) {
    g_fontTexturePageSize = size;
}

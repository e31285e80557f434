/*
 * Mostly forwards start-up, loading and shutdown calls to the texture, shader, effect and draw
 * modules, keeping no state of its own. The splash quad is the one real piece of work here: it
 * sets its own camera, writes one quad and flushes it at once.
 */
#include "gfx/graphics_entry.h"

#include "core/runtime/builtin_registry.h"
#include "core/base/console.h"
#include "gfx/draw_state.h"
#include "gfx/gpu_state_builtins.h"
#include "gfx/matrix.h"
#include "gfx/state_manager.h"
#include "gfx/texture_blob.h"
#include "gfx/texture_draw.h"


int GR_Texture_CreateFromImage(const uint8_t* data, uint32_t size, bool decodeFlag) {
    return GR_Texture_CreateFromSource(data, size, decodeFlag);
}

void Texture_FindFallback() {
    EMBI_FindFallback();
}

void Texture_FreeAll() {
    GR_Texture_FreeAll();
    TextureGroup_FreeAll();
    EMBI_FreeAll();
    TPE_ClearRegistry();
    ReadPNG_Free();
    Shader_FreeAll();
    Effects_FreeInfos();
}

void Graphics_RegisterFunctions() {
    // Games of the newer format start drawing in opaque white.
    if (Console_Settings().gameFormat2) GR_Draw_SetColourWord(0xFFFFFFFFu);
}
void D3D_RegisterFunctions() {
    int count = 0;
    const BuiltinListEntry* list = GpuStateBuiltins_List(&count);
    for (int i = 0; i < count; ++i) Builtin_Register(list[i].name, list[i].function, list[i].argumentCount, 0);
}

void GR_DrawSplashQuad(int textureId, float x0, float y0, float x1, float y1, int cw, int ch) {
    TextureRecord* r = GR_Texture_GetLoaded(textureId, false, true, true, false);
    if (r == nullptr || r->gpu == nullptr || cw <= 0 || ch <= 0) return;
    // The camera sits over the client centre and looks along +z: for 640 x 480 the eye is (320,
    // 240, -16000). The quad's depth of 1 is then 16001 away, well between the near plane at 1 and
    // the far plane at 32000.
    const float eye[3] = {cw / 2.0f, ch / 2.0f, -16000.0f};
    const float at[3] = {cw / 2.0f, ch / 2.0f, 0.0f};
    const float up[3] = {0.0f, 1.0f, 0.0f};
    Matrix44 view, projection;
    Matrix_BuildLookAt(view, eye, at, up);
    Matrix_BuildOrtho(projection, static_cast<float>(cw), -static_cast<float>(ch), 1.0f, 32000.0f);
    const Matrix44 identity = Matrix_Identity();
    Matrix_SetAll(&identity, &view, &projection);
    const float depth = GR_Draw_GetDepth();
    GR_Draw_SetDepth(1.0f);
    const float p0[2] = {x0, y0}, p1[2] = {x1, y0}, p2[2] = {x1, y1}, p3[2] = {x0, y1};
    GR_Texture_WriteQuad(r->gpu, p0, p1, p2, p3, 0.0f, 0.0f, r->width * r->texelWidth, r->height * r->texelHeight,
                         0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu);
    // Draws the quad before the saved depth goes back. The matrices are not restored, so later
    // drawing has to set its own.
    VertexBatch_Flush();
    GR_Draw_SetDepth(depth);
}

bool GR_Texture_GetSize(int textureId, int* width, int* height) {
    const TextureRecord* r = GR_Texture_Get(textureId);
    // On false both outputs keep whatever the caller had in them.
    if (r == nullptr) return false;
    *width = r->width;
    *height = r->height;
    return true;
}

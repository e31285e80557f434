#include "gfx/gfx_services.h"

namespace {
int g_maxTextureSize = 2048;
}

void GR_D3D_SetMaxTextureSize(GpuFeatureLevel level) {
    switch (level) {
        case GpuFeatureLevel::Level11_0:
        case GpuFeatureLevel::Level11_1:
            g_maxTextureSize = 16384;
            break;
        case GpuFeatureLevel::Level10_0:
        case GpuFeatureLevel::Level10_1:
            g_maxTextureSize = 8192;
            break;
        case GpuFeatureLevel::Level9_3:
            g_maxTextureSize = 4096;
            break;
        default:
            g_maxTextureSize = 2048;
            break;
    }
}

int GR_D3D_GetMaxTextureSize() {
    return g_maxTextureSize;
}

void GR_D3D_CreateFrameTargets() {
    // Texture work: white texture and frame target.
}
void GR_D3D_FreeFrameTargets() {
    // Texture work: free both.
}
void GR_D3D_RecreateFrameTarget() {
    // Texture work: free and create the frame target.
}
bool GR_Screen_ReadPixels(int, int, int, int, std::vector<uint8_t>&, GpuFormat&) {
    // Texture work: read back from the frame target; nothing to read until it exists.
    return false;
}
float GR_RenderTarget_GetFlipFactor() {
    // Render targets here keep row 0 on top, as the device layer guarantees.
    return 1.0f;
}
void GR_D3D_ResetTextureStages() {
    // Texture work: white texture on every stage.
}
void GR_D3D_SetFrameTargetAsRenderTarget() {
    // Texture work: GR_RenderTarget_Set(0, frame target).
}

void GR_Texture_ResetTable() {
    // Texture-table work: empty the table.
}
void GR_Texture_FlushAll() {
    // Texture-table work: release every texture's GPU objects.
}
int GR_Texture_CreateFromData(int, int, const void*, int) {
    // Texture-table work: make the entry.
    return -1;
}
void GR_Texture_Free(int) {
    // Texture-table work: free the entry.
}

void VertexBuffer_FreeAllGPU() {
    // Vertex-buffer work: release frozen buffers' GPU objects.
}

void ShaderProgram_ReleaseAll() {
    // Shader work: release program objects.
}
void ShaderProgram_RecreateAll() {
    // Shader work: recreate program objects.
}

void GR_Texture_SetStage(int, GRTexture*) {
    // Texture work: bind the texture's view to the stage; an empty stage marks its sampler dirty.
}
bool GR_Texture_StageHasTexture(int) {
    // Texture work: answer from the stage table; no texture can be bound before it exists.
    return false;
}
int GR_RenderTarget_GetCurrent(GpuRenderTargetView*[4], GpuDepthStencilView** depth) {
    // Texture work: the current render-target entry; without the stack nothing is bound there.
    *depth = nullptr;
    return 0;
}

bool Shader_HasCurrent() {
    // Shader work: a script shader set by shader_set; none exist yet.
    return false;
}
void Shader_SetUniformMatrices(const Matrix44*) {
    // Shader work: write cv_Matrices of the current shader.
}

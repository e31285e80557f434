/*
 * Keeps one texture-size limit for the process, picked from the GPU feature level by the setter
 * and read back by the getter.
 */
#include "gfx/gfx_services.h"

namespace {
// Until the setter runs, readers get the smallest limit.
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

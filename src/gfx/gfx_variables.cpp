#include "gfx/gfx_variables.h"

int32_t GR_D3D_AntiAliasLevels() {
    // Graphics work: the multisample levels the device supports.
    return 0;
}

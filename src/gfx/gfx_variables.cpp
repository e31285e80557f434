#include "gfx/gfx_variables.h"

__attribute__((weak)) void GR_D3D_FlagViewChange() {
    // Graphics work: set the view-changed flag.
}

__attribute__((weak)) int32_t GR_D3D_AntiAliasLevels() {
    // Graphics work: the multisample levels the device supports.
    return 0;
}

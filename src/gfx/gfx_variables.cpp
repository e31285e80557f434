#include "gfx/gfx_variables.h"

void GR_D3D_FlagViewChange() {
    // Graphics work: set the view-changed flag.
}

int32_t GR_D3D_AntiAliasLevels() {
    // Graphics work: the multisample levels the device supports.
    return 0;
}

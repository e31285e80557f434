#include "gfx/gfx_frame_services.h"

void TextureLoadManager_Update() {
    // Texture groups work: finish loads, fetch requested groups.
}

void EffectLayers_Step() {
    // Effects work: "step" on each effect instance.
}

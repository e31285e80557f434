#include "gfx/gfx_frame_services.h"

void RenderState_ApplyAll() {
    // Render state work: push the pending state to the device.
}

void TextureLoadManager_Update() {
    // Texture groups work: finish loads, fetch requested groups.
}

void EffectLayers_Step() {
    // Effects work: "step" on each effect instance.
}

void GR_D3D_BeginFrame() {
    // Display work: bind the frame target.
}

void GR_D3D_EndFrame(bool) {
    // Display work: orientation pass, pace, present.
}

void Display_ResetForNewSize() {
    // Display work: resize the swap chain and the frame target.
}

bool Display_VsyncSetting() {
    // Display work: the stored vsync choice.
    return false;
}

#include "gfx/gfx_frame_services.h"

void EffectLayers_Step() {
    // Effects work: "step" on each effect instance.
}

void Effects_Init() {
    // Effects work: create the effect instances of the layers with an effect.
}

void Effects_BroadcastRoomEvent(const char*) {
    // Effects work: call the event on each effect host.
}

void Effects_ClearAll() {
    // Effects work: free every effect instance.
}

// What the audio fuzz programs share: the mixer on a manual null device with its bus manager, made
// once for the whole program.
#pragma once

#include "audio/audio_bus.h"
#include "audio/mixer_context.h"
#include "audio/output_devices.h"

inline ALCdevice_null* AudioFuzz_Device() {
    static ALCdevice_null* device = [] {
        MixerDevice_SetFactory([]() -> ALCdevice_struct* { return new ALCdevice_null(true); });
        MixerContext_Create(nullptr, nullptr);
        AudioBusManager_Create();
        return static_cast<ALCdevice_null*>(Mixer_GetContext()->device);
    }();
    return device;
}

// Emitters and the listener: positioned sources whose voices follow them, and the one listener.
//
// Only what the buses need is built here: the emitter record with its bus, and the listener
// record. Emitter creation and freeing, their voices, the falloff models and the listener
// operations arrive with the emitter built-ins; until then the emitter table stays empty.
#pragma once

#include <cstdint>

class AudioBus;

struct CEmitter {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float vx = 0.0f;
    float vy = 0.0f;
    float vz = 0.0f;
    uint8_t active = 0;
    float falloffReference = 100.0f;
    float falloffMax = 100000.0f;
    float falloffFactor = 1.0f;
    float gain = 1.0f;
    float pitch = 1.0f;
    int32_t listenerMask = 1;
    AudioBus* bus = nullptr;  // where its voices are mixed; does not keep the bus alive

    // Records the bus (the voices on the emitter take it on their sources once voices exist).
    void SetBus(AudioBus* newBus);
};

struct AudioListener {
    float position[3] = {};
    float velocity[3] = {};
    float lookAt[3] = {0.0f, 0.0f, 1.0f};
    float up[3] = {0.0f, 1.0f, 0.0f};
    float gain = 1.0f;
    bool changed = false;
};

#include "audio/audio_services.h"

void Audio_PostStep() {
    // Audio work: emitters following instances, queued voice changes.
}

void Audio_Tick() {
    // Audio work: update voices and streams.
}

void Audio_StopAll() {
    // Audio work: stop every voice.
}

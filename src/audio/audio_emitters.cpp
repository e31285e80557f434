#include "audio/audio_emitters.h"

void CEmitter::SetBus(AudioBus* newBus) {
    bus = newBus;
}

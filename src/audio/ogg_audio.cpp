#include "audio/ogg_audio.h"

void COggAudio::Init(int32_t, int32_t) {}

void COggAudio::StopPlayback() {}

int32_t COggAudio::DecodeToBuffer(const uint8_t*, int32_t) {
    return 0;
}

bool COggAudio::ReadInfo(cAudio_Sound*) {
    return false;
}

COggAudio& Audio_OggPlayer() {
    static COggAudio player;
    return player;
}

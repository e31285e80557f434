// The Ogg Vorbis player: compressed sounds decoded whole or while playing, and streams.
//
// Not built yet: these are its entry points, placed where its code will go. Until it arrives no
// Ogg sound decodes: a sound decoded on load gets no buffer and an Ogg sound's length stays unknown.
#pragma once

#include <cstdint>

class cAudio_Sound;

class COggAudio {
public:
    // Ogg work: the decode threads serving the sources.
    void Init(int32_t sources, int32_t threads);
    // Ogg work: stops every channel's playback.
    void StopPlayback();
    // Ogg work: decodes a whole Ogg file into a new mixer buffer; its id, or 0.
    int32_t DecodeToBuffer(const uint8_t* data, int32_t size);
    // Ogg work: reads the header of the sound's file or data into its length, rate, channels and
    // frame count; false when nothing was read.
    bool ReadInfo(cAudio_Sound* sound);
};

COggAudio& Audio_OggPlayer();

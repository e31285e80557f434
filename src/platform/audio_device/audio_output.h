// Sound output as the engine's devices see it: one stream that pulls blocks of interleaved frames
// from a callback on the system's audio thread. Engine code calls this interface and never SDL
// directly.
//
// A stream opens paused; Resume starts the pulls. The obtained format is the system's own mix
// format (rate and channel count may differ from the wanted ones); samples are always of the
// wanted sample type.
#pragma once

#include <cstdint>
#include <string>

enum class AudioSampleType : uint8_t {
    U8,   // unsigned 8-bit
    S16,  // signed 16-bit, native byte order
    F32,  // 32-bit float, native byte order
};

struct AudioOutputFormat {
    int frequency = 48000;
    int channels = 2;
    AudioSampleType type = AudioSampleType::F32;
    int blockFrames = 512;  // frames per pull the system aims for
};

// Fills `bytes` bytes of `out` (whole frames). Runs on the system's audio thread.
using AudioPullFn = void (*)(void* user, uint8_t* out, int bytes);

class AudioOutputStream {
public:
    AudioOutputStream() = default;
    ~AudioOutputStream() { Close(); }
    AudioOutputStream(const AudioOutputStream&) = delete;
    AudioOutputStream& operator=(const AudioOutputStream&) = delete;

    // Opens the default output device. The rate may change to the device's own; the channel count
    // too, when the device offers 1, 2, 4, 6, 7 or 8 channels (any other count is asked for as the
    // wanted count, which the system then converts). False, with the reason in `error`, when no
    // device could be opened.
    bool Open(const AudioOutputFormat& wanted, AudioPullFn pull, void* user, AudioOutputFormat* obtained,
              std::string* error);
    bool IsOpen() const { return m_device != 0; }
    // Stops or starts the pulls; a stopped stream plays silence.
    void Pause();
    void Resume();
    // Stops the pulls, waits for a pull in progress to end and closes the device.
    void Close();

private:
    uint32_t m_device = 0;
};

// Fuzzes Ogg Vorbis data as the engine decodes it from memory: the input is a sound's compressed
// bytes. The stream header is read (length, rate, channels) and the whole stream is decoded into a
// mixer buffer, as for a sound decoded on load.
//
// Invariants: a decoded buffer holds whole frames of mono or stereo 16-bit samples at the stream's
// rate; a header that was read has a rate above 0 and a length of at least 0.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "audio_fuzz_support.h"
#include "audio/audio_bus.h"
#include "audio/audio_system.h"
#include "audio/mixer_context.h"
#include "audio/ogg_audio.h"
#include "audio/output_devices.h"

namespace {

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_ogg_decode: broken invariant: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 18)) return 0;
    AudioFuzz_Device();
    const std::vector<uint8_t> bytes(data, data + size);
    cAudio_Sound sound;
    sound.compressed = 1;
    sound.compressedData = bytes.data();
    sound.compressedSize = static_cast<int32_t>(bytes.size());
    Audio_OggPlayer().ReadSoundInfo(&sound);
    if (sound.sampleRate != 0) {
        Check(sound.sampleRate > 0, "a negative rate");
        Check(sound.length >= 0.0f, "a negative length");
    }
    const int32_t id = DecompressOgg(&sound);
    if (id != 0) {
        const MixerBuffer* buffer = Mixer_GetContext()->FindBuffer(id);
        Check(buffer != nullptr, "the buffer named is missing");
        Check(buffer->format == AL_FORMAT_MONO16 || buffer->format == AL_FORMAT_STEREO16, "not mono or stereo");
        Check(buffer->frequency > 0, "no rate");
        Check(buffer->size % (buffer->format == AL_FORMAT_MONO16 ? 2 : 4) == 0, "not whole frames");
        int32_t buffers[1] = {id};
        alDeleteBuffers(1, buffers);
    }
    alGetError();
    return 0;
}

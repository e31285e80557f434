// Fuzzes RIFF WAVE images as the mixer reads them in place: the input is the image. An accepted one
// is played once through a mixing pass of the manual null device, at a pitch and loop setting the
// image's first byte picks, so the mixer's reads of the samples run under the sanitizers too.
//
// Invariants: an accepted image's samples lie inside the image, in whole frames; a refused one
// leaves no buffer behind and no error set.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio_fuzz_support.h"

namespace {

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_wav_image: broken invariant: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    ALCdevice_null* device = AudioFuzz_Device();
    // The mixer reads the image in place: a copy of exactly the input's size shows reads past it.
    std::vector<uint8_t> image(data, data + size);
    const int32_t id = Mixer_BufferFromWAV(image.data(), static_cast<int32_t>(image.size()));
    Check(alGetError() == AL_NO_ERROR, "an error left set");
    MixerContext* context = Mixer_GetContext();
    if (id == 0) {
        Check(context->bufferHead == nullptr, "a refused image left a buffer");
        return 0;
    }
    const MixerBuffer* buffer = context->FindBuffer(id);
    Check(buffer != nullptr, "the buffer named is missing");
    Check(buffer->data >= image.data() && buffer->data + buffer->size <= image.data() + image.size(),
          "samples outside the image");
    const int32_t frameBytes = Mixer_BytesPerSample(buffer->format) * Mixer_ChannelsOfFormat(buffer->format);
    Check(frameBytes > 0 && buffer->size % frameBytes == 0, "samples not in whole frames");

    int32_t source = 0;
    alGenSources(1, &source);
    const uint8_t pick = size > 0 ? data[0] : 0;
    alSourcei(source, AL_BUFFER, id);
    alSourcei(source, AL_LOOPING, pick & 1);
    alSourcef(source, AL_PITCH, 0.01f + static_cast<float>(pick >> 1) * 0.5f);
    alSourcef(source, AL_SAMPLE_OFFSET, static_cast<float>(pick % 7));
    alSourcePlay(source);
    device->MixBlock(256);
    alSourceStop(source);  // a deleted record comes back as it was: stopped
    alDeleteSources(1, &source);
    alDeleteBuffers(1, &id);
    Check(context->bufferHead == nullptr, "the buffer outlived its deletion");
    Check(alGetError() == AL_NO_ERROR, "playing the buffer left an error");
    return 0;
}

// Fuzzes audio group files ("audiogroup<n>.dat") as a group load reads them: the input is the whole
// file image. Its header is checked; an accepted image binds the four sounds of group 1 (a WAV, an
// Ogg kept in memory, an Ogg decoded whole and a streamed sound) to its entries, and the load body
// makes them playable, decoding through the mixer of a manual null device.
//
// Invariants: a refused header binds nothing; every bound sound's entry, length included, lies
// inside the image; the load advances the progress to 100.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio_fuzz_support.h"
#include "audio/audio_bus.h"
#include "audio/audio_system.h"
#include "audio/mixer_context.h"
#include "audio/output_devices.h"

namespace {

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_audio_group_file: broken invariant: %s\n", what);
    std::abort();
}

// The audio state with a group table of two and four sounds in group 1 (entries 0 to 3).
void Prepare() {
    static const bool ready = [] {
        AudioFuzz_Device();
        Audio_SetNoAudio(false);
        Audio_SetEnabled(true);
        AudioState& audio = Audio_State();
        audio.groups.Create(2);
        audio.sounds.SetLength(4);
        audio.soundNames.SetLength(4);
        const uint8_t kinds[4][3] = {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}};
        for (int32_t i = 0; i < 4; ++i) {
            auto* sound = new cAudio_Sound();
            sound->audioGroup = 1;
            sound->audioDataIndex = i;
            sound->mixerBuffer = 0;
            sound->streamed = kinds[i][0];
            sound->compressed = kinds[i][1];
            sound->decompressOnLoad = kinds[i][2];
            audio.sounds.Set(i, sound);
        }
        audio.groups.AssignSounds();
        // The tables and groups go as in a shutdown, then the device and context.
        std::atexit([] {
            Audio_SetEnabled(false);
            Audio_Quit();
            Mixer_ResetForTest();
            AudioBusManager_Destroy();
        });
        return true;
    }();
    (void)ready;
}

// Forgets what the last input bound and made.
void Reset() {
    AudioState& audio = Audio_State();
    for (int64_t i = 0; i < audio.sounds.Length(); ++i) {
        cAudio_Sound* sound = audio.sounds.Get(i);
        if (sound->mixerBuffer > 0) alDeleteBuffers(1, &sound->mixerBuffer);
        sound->mixerBuffer = 0;
        sound->data = nullptr;
        sound->compressedData = nullptr;
        sound->compressedSize = 0;
    }
    AudioGroup* group = audio.groups.GetGroup(1);
    group->loaded = 0;
    group->percent = 0;
    alGetError();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    Prepare();
    // The loaders read the image in place: a copy of exactly the input's size shows reads past it.
    const std::vector<uint8_t> image(data, data + size);
    const uint8_t* begin = image.data();
    uint32_t chunkSize = 0;
    if (!AudioGroup_CheckFile(begin, image.size(), &chunkSize)) return 0;
    Check(16 + static_cast<uint64_t>(chunkSize) <= image.size(), "an accepted chunk past the end");
    Audio_BindGroupFile(begin + 16, chunkSize, begin, image.size(), 1);
    AudioState& audio = Audio_State();
    for (int64_t i = 0; i < audio.sounds.Length(); ++i) {
        const cAudio_Sound* sound = audio.sounds.Get(i);
        if (sound->data == nullptr) continue;
        Check(sound->data >= begin && sound->data + 4 <= begin + image.size(), "an entry outside the image");
        uint32_t length = 0;
        std::memcpy(&length, sound->data, 4);
        Check(length <= static_cast<size_t>(begin + image.size() - (sound->data + 4)), "entry bytes outside the image");
    }
    AudioGroup* group = audio.groups.GetGroup(1);
    Audio_LoadGroupSounds(1);
    Check(group->percent == 100, "the progress stopped short");
    Reset();
    return 0;
}

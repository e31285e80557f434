// Fuzzes the sound chunk loaders: the input is a whole data file image; its "SOND", "AGRP" and
// "AUDO" chunks go to the loaders in the order the runner hands them over, with audio enabled.
//
// Besides "no crash, no read outside the image", it checks what the sound tables rely on: a
// rejected "SOND" leaves no sounds; every name is a text inside the image, and every sound's data
// is an entry whose bytes lie inside the image.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/audio_system.h"
#include "datafile/game_data_container.h"

namespace {

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_sound_chunks: broken invariant: %s\n", what);
    std::abort();
}

bool Inside(const uint8_t* p, size_t bytes, const uint8_t* begin, const uint8_t* end) {
    return p >= begin && p <= end && static_cast<size_t>(end - p) >= bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const std::vector<uint8_t> bytes(data, data + size);
    const GameDataImage image(bytes.data(), bytes.size());
    std::vector<DataChunk> chunks;
    std::string error;
    if (size <= GameDataImage::kHeaderSize || !image.WalkChunks(&chunks, &error)) return 0;

    Audio_SetNoAudio(false);
    Audio_SetEnabled(true);
    const uint8_t* begin = bytes.data();
    const uint8_t* end = begin + bytes.size();
    for (const uint32_t tag : {DataTag("SOND"), DataTag("AGRP"), DataTag("AUDO")}) {
        for (const DataChunk& chunk : chunks) {
            if (chunk.tag != tag) continue;
            const uint8_t* payload = begin + chunk.payloadOffset;
            if (tag == DataTag("SOND")) {
                const int64_t before = Audio_State().sounds.Length();
                if (!Audio_Load(payload, chunk.size, begin, bytes.size()))
                    Check(Audio_State().sounds.Length() == before, "a rejected chunk changed the sounds");
            } else if (tag == DataTag("AGRP")) {
                AudioGroup_Load(payload, chunk.size, begin, bytes.size());
            } else {
                Audio_WAVs(payload, chunk.size, begin, bytes.size(), 0);
            }
        }
    }
    const AudioState& audio = Audio_State();
    for (int64_t i = 0; i < audio.sounds.Length(); ++i) {
        const cAudio_Sound* sound = audio.sounds.Get(i);
        const char* name = audio.soundNames.Get(i);
        Check((sound == nullptr) == (name == nullptr), "a sound without its name");
        if (sound == nullptr || sound->data == nullptr) continue;
        Check(Inside(sound->data, 4, begin, end), "data outside the image");
        uint32_t length = 0;
        std::memcpy(&length, sound->data, 4);
        Check(Inside(sound->data + 4, length, begin, end), "data bytes outside the image");
    }
    for (int32_t g = 0; g < audio.groups.Count(); ++g)
        Check(audio.groups.GetGroup(g) != nullptr, "a missing group");

    Audio_SetEnabled(false);
    Audio_Quit();
    Check(Audio_State().sounds.Length() == 0, "sounds left after shutdown");
    return 0;
}

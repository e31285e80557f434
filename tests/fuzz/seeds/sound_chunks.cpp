// seed_sound_chunks DIR: writes a small data file with sound chunks for fuzz_sound_chunks, made with
// the builder so it follows the format as it grows: every sound kind, an empty asset index, a
// missing entry and two groups.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "game_data_builder.h"
#include "records.h"
#include "seed_files.h"
#include "sound_records.h"

using namespace gamedata;

namespace {

void Save(const std::string& dir, const char* name, const std::vector<uint8_t>& bytes) {
    Seed_Save("seed_sound_chunks", dir, name, bytes);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: seed_sound_chunks DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::vector<uint8_t> mono8 = MakeWav({0, 64, 128, 192, 255, 128}, 1, 8, 22050);
    const std::vector<uint8_t> stereo16 = MakeWav(SynthesizeTone16(12, 2, 44100, 440.0, 0.5), 2, 16, 44100);

    GameDataBuilder builder;
    HeaderRecord header;
    header.name = "seed";
    WriteHeader(builder, header);
    std::vector<SoundRecord> sounds = {MakeSound("snd_a", kSoundUncompressed, 0, 0),
                                       MakeSound("mus", kSoundStreamed, 1, 1),
                                       MakeSound("snd_b", kSoundCompressed, 1, 0), SoundRecord{}};
    sounds[1].fileName = "mus.ogg";
    sounds[3].empty = true;
    WriteSounds(builder, sounds);
    WriteAudioEntries(builder, {{mono8}, {stereo16}, {{}, true}});
    WriteAudioGroups(builder, {"audiogroup_default", "music"});
    std::vector<uint8_t> bytes;
    std::string error;
    if (!builder.Build(&bytes, &error)) {
        std::fprintf(stderr, "seed_sound_chunks: %s\n", error.c_str());
        return 1;
    }
    Save(dir, "sounds.win", bytes);
    return Seed_Failed() ? 1 : 0;
}

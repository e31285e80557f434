// seed_audio_group_file DIR: writes audio group files for fuzz_audio_group_file with the builder: a
// WAV, an Ogg in memory and an Ogg decoded whole (the streamed fourth sound has no entry), and a
// file whose second entry is missing.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ogg_encoder.h"
#include "seed_files.h"
#include "sound_records.h"

using namespace gamedata;

namespace {

void Write(const std::string& dir, const char* name, const std::vector<AudioEntry>& entries) {
    std::string error;
    if (!WriteAudioGroupFile(dir + "/" + name, entries, &error)) {
        std::fprintf(stderr, "seed_audio_group_file: %s\n", error.c_str());
        Seed_Failed() = true;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: seed_audio_group_file DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::vector<uint8_t> wav = MakeWav(SynthesizeTone16(64, 1, 22050, 440.0, 0.5), 1, 16, 22050);
    const std::vector<uint8_t> ogg = EncodeOggVorbis(SynthesizeTone16(1500, 1, 22050, 440.0, 0.5), 1, 22050);
    Write(dir, "three.dat", {{wav}, {ogg}, {ogg}});
    AudioEntry missing;
    missing.missing = true;
    Write(dir, "missing.dat", {{wav}, missing, {ogg}});
    return Seed_Failed() ? 1 : 0;
}

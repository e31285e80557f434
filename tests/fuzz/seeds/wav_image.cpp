// seed_wav_image DIR: writes small RIFF WAVE images for fuzz_wav_image with the builder's WAV maker:
// 8-bit mono, 16-bit stereo, and an image with an odd-sized chunk before its format.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "seed_files.h"
#include "sound_records.h"

using namespace gamedata;

namespace {

void Save(const std::string& dir, const char* name, const std::vector<uint8_t>& bytes) {
    Seed_Save("seed_wav_image", dir, name, bytes);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: seed_wav_image DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    Save(dir, "mono8.wav", MakeWav({0, 64, 128, 192, 255, 128}, 1, 8, 22050));
    Save(dir, "stereo16.wav", MakeWav(SynthesizeTone16(12, 2, 44100, 440.0, 0.5), 2, 16, 44100));
    std::vector<uint8_t> listed = MakeWav(SynthesizeTone16(5, 1, 48000, 1000.0, 0.9), 1, 16, 48000);
    const std::vector<uint8_t> list = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
    listed.insert(listed.begin() + 12, list.begin(), list.end());
    Save(dir, "listed.wav", listed);
    return Seed_Failed() ? 1 : 0;
}

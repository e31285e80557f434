// seed_ogg_decode DIR: writes small Ogg Vorbis files for fuzz_ogg_decode with the builder's encoder:
// a mono and a stereo tone, and one with three channels.
#include <cstdio>
#include <string>

#include "ogg_encoder.h"
#include "seed_files.h"
#include "sound_records.h"

using namespace gamedata;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: seed_ogg_decode DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    Seed_Save("seed_ogg_decode", dir, "mono.ogg", EncodeOggVorbis(SynthesizeTone16(2000, 1, 22050, 440.0, 0.5), 1, 22050));
    Seed_Save("seed_ogg_decode", dir, "stereo.ogg",
              EncodeOggVorbis(SynthesizeTone16(3000, 2, 44100, 880.0, 0.5), 2, 44100));
    Seed_Save("seed_ogg_decode", dir, "three.ogg", EncodeOggVorbis(SynthesizeTone16(500, 3, 8000, 200.0, 0.5), 3, 8000));
    return Seed_Failed() ? 1 : 0;
}

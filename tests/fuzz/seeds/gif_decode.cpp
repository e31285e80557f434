// seed_gif_decode DIR: writes small GIF files for fuzz_gif_decode with the system's GIF encoder: a
// plain image, an interlaced one with a transparent index, and one smaller than its screen with its
// own colour map.
#include <cstdio>
#include <string>
#include <vector>

#include "../../support/image_encoders.h"
#include "seed_files.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: seed_gif_decode DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::vector<GifColorType> colours = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    TestGif plain;
    plain.screenWidth = plain.width = 6;
    plain.screenHeight = plain.height = 4;
    for (int i = 0; i < 24; ++i) plain.indices.push_back(uint8_t(i % 4));
    plain.globalColours = colours;
    Seed_Save("seed_gif_decode", dir, "plain.gif", EncodeTestGif(plain));

    TestGif interlaced = plain;
    interlaced.screenHeight = interlaced.height = 9;
    interlaced.indices.assign(54, 1);
    interlaced.transparent = 1;
    interlaced.interlace = true;
    Seed_Save("seed_gif_decode", dir, "interlaced.gif", EncodeTestGif(interlaced));

    TestGif part;
    part.screenWidth = 8;
    part.screenHeight = 8;
    part.left = 2;
    part.top = 3;
    part.width = 3;
    part.height = 2;
    part.indices = {0, 1, 2, 3, 2, 1};
    part.localColours = colours;
    Seed_Save("seed_gif_decode", dir, "part.gif", EncodeTestGif(part));
    return Seed_Failed() ? 1 : 0;
}

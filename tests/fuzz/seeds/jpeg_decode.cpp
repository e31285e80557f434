// seed_jpeg_decode DIR: writes small JPEG files for fuzz_jpeg_decode with the system's JPEG encoder: a
// grey image, a colour one, and a progressive colour one.
#include <cstdio>
#include <string>
#include <vector>

#include "../../support/image_encoders.h"
#include "seed_files.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: seed_jpeg_decode DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    std::vector<uint8_t> grey(8 * 8), rgb(16 * 12 * 3);
    for (size_t i = 0; i < grey.size(); ++i) grey[i] = uint8_t(i * 4);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = uint8_t(i * 7);
    Seed_Save("seed_jpeg_decode", dir, "grey.jpg", EncodeTestJpeg(grey, 8, 8, 1, 75));
    Seed_Save("seed_jpeg_decode", dir, "colour.jpg", EncodeTestJpeg(rgb, 16, 12, 3, 90));
    Seed_Save("seed_jpeg_decode", dir, "progressive.jpg", EncodeTestJpeg(rgb, 16, 12, 3, 60, true));
    return Seed_Failed() ? 1 : 0;
}

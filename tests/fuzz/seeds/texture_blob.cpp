// seed_texture_blob DIR: blobs of every kind written by the builder's encoders: raw, PNG, "fioq" and
// "2zoq" images with runs, gradients and noise. (PngSuite is read in place: texture_blob.seeds.)
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "texture_records.h"

using namespace gamedata;

namespace {

bool Save(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: seed_texture_blob DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    bool ok = true;
    Image image = Image::Filled(9, 7, 0xFF000000u);
    uint32_t v = 12345;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            v = v * 1103515245u + 12345u;
            image.Set(x, y, x < 3 ? 0xFF0000FFu : (y < 3 ? 0x80000000u | (x * 20) : v));
        }
    }
    const TextureEncoding encodings[] = {TextureEncoding::Raw, TextureEncoding::Png, TextureEncoding::Qoi,
                                         TextureEncoding::Qoz};
    const char* names[] = {"raw", "png", "fioq", "2zoq"};
    for (int i = 0; i < 4; ++i) ok = Save(dir + "/" + names[i], EncodeTexture(image, encodings[i])) && ok;
    ok = Save(dir + "/flat_fioq", EncodeQoi(Image::Filled(90, 100, 0xFF204080u))) && ok;
    return ok ? 0 : 1;
}

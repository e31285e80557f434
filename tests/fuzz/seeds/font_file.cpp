// seed_font_file DIR: the monospaced faces the project renders its fonts from, whole and cut short.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "seed_files.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string dir = argv[1];
    for (const char* name : {"DejaVuSansMono.ttf", "DejaVuSansMono-Bold.ttf"}) {
        std::ifstream in(std::string("/usr/share/fonts/truetype/dejavu/") + name, std::ios::binary);
        // The extra parentheses keep this from being parsed as a function declaration.
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A face that isn't installed reads as no bytes and is skipped without counting as a
        // failure.
        if (bytes.empty()) continue;
        Seed_Save("seed_font_file", dir, name, bytes);
        // Integer division keeps the first third: 100 bytes would leave 33.
        const std::vector<uint8_t> head(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 3));
        Seed_Save("seed_font_file", dir, (std::string("head_") + name).c_str(), head);
    }
    return Seed_Failed() ? 1 : 0;
}

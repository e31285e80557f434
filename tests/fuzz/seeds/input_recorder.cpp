// Seeds of fuzz_input_recorder: recordings of each device selection, as raw data (first byte 0) and
// as a compressed file (first byte 1).
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "seed_files.h"

namespace {

// Builds recordings in memory and saves each one twice, plain and zlib-packed, so both forms carry
// the same content. Recording writes little-endian words through Put, then a zero-terminated text,
// then the values of each frame. The exit status comes from the failure flag that Seed_Save sets.
void Put(std::vector<uint8_t>& out, int32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * i)));
}

std::vector<uint8_t> Recording(int32_t flags, int frames) {
    std::vector<uint8_t> out;
    Put(out, 20817);
    for (int i = 0; i < 18; ++i) Put(out, i * 7919);  // seed, index, 16 words
    Put(out, 0);
    Put(out, frames);
    Put(out, flags);
    for (char c : std::string("label")) out.push_back(static_cast<uint8_t>(c));
    out.push_back(0);
    // Bit 2 wins over bit 1: flags 7 gives 10 * 21 + 773 = 983 values a frame, flags 5 gives 794,
    // and flags 0 none.
    const int devices = (flags & 2) != 0 ? 10 : (flags & 1) != 0 ? 1 : 0;
    const int values = devices * 21 + ((flags & 4) != 0 ? 2 + 768 + 3 : 0);
    for (int f = 0; f < frames; ++f) {
        for (int v = 0; v < values; ++v) Put(out, (v + f) % 3 == 0 ? 1 : 0);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const std::string dir = argv[1];
    int n = 0;
    for (int32_t flags : {0, 1, 2, 5, 7}) {
        std::vector<uint8_t> raw = Recording(flags, 2);
        std::vector<uint8_t> seed = {0};
        seed.insert(seed.end(), raw.begin(), raw.end());
        Seed_Save(argv[0], dir, ("raw" + std::to_string(n)).c_str(), seed);
        // compress2 takes length as the room available and overwrites it with the size used, hence
        // the resize afterwards.
        uLongf length = compressBound(raw.size());
        std::vector<uint8_t> packed(length);
        if (compress2(packed.data(), &length, raw.data(), raw.size(), 6) != Z_OK) return 1;
        packed.resize(length);
        std::vector<uint8_t> file = {1};
        file.insert(file.end(), packed.begin(), packed.end());
        Seed_Save(argv[0], dir, ("packed" + std::to_string(n)).c_str(), file);
        ++n;
    }
    return Seed_Failed() ? 1 : 0;
}

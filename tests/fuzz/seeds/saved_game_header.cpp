// Writes the seed corpus of fuzz_saved_game_header: a header and the key block at alignments 1 and
// 4 (the first byte picks the alignment), with two keys in use.
#include <cstdio>
#include <string>
#include <vector>

#include "files/buffer.h"
#include "files/game_load_services.h"
#include "input/virtual_keys.h"
#include "seed_files.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: seed_saved_game_header DIR\n");
        return 2;
    }
    VirtualKey_Allocate();
    VirtualKey* table = VirtualKey_Table();
    for (int i = 0; i < kVirtualKeyCount; ++i) table[i].index = uint16_t(i);
    table[0] = VirtualKey{1, 0, 0, 0, 32, 32, 32, 32, {0, 0}, 65, 0};
    table[5] = VirtualKey{3, 5, 40, 0, 72, 16, 32, 16, {0, 0}, 0, 1};
    for (int shift : {0, 2}) {
        Buffer_Standard buffer(64, buffer_grow, 1 << shift);
        Game_WriteStateHeader(buffer);
        VirtualKeys_SaveToBuffer(buffer);
        std::vector<uint8_t> bytes{uint8_t(shift)};
        bytes.insert(bytes.end(), buffer.Data(), buffer.Data() + buffer.Tell());
        Seed_Save("seed_saved_game_header", argv[1], shift == 0 ? "align1" : "align4", bytes);
    }
    return Seed_Failed() ? 1 : 0;
}

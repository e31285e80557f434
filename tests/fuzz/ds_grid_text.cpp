// Fuzzes the reading of grid texts: the input bytes become the hexadecimal text that ds_grid_read
// takes (the first byte chooses the legacy record format), so every record format, count and
// nesting depth is reachable.
//
// Checked besides "no crash": a grid has cells only when its width and height are above 0, and
// the text the read grid writes reads back into a grid of the same size that writes the same text.
#include "collections/ds_grid.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_ds_grid_text: broken invariant: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 1; i < size; ++i) {
        text.push_back(digits[data[i] >> 4]);
        text.push_back(digits[data[i] & 15]);
    }
    CDS_Grid grid(1, 1);
    grid.ReadFromText(text.c_str(), (data[0] & 1) != 0);
    Check(grid.cells == nullptr || (grid.width > 0 && grid.height > 0), "cells in a grid without size");

    std::string written = grid.WriteToText();
    CDS_Grid copy(0, 0);
    copy.ReadFromText(written.c_str(), false);
    if (grid.cells != nullptr) {
        Check(copy.width == grid.width && copy.height == grid.height, "a written grid reads back at another size");
        Check(copy.WriteToText() == written, "a written grid reads back to another text");
    }
    return 0;
}

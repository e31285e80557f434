// seed_vector_data DIR: writes vector sprite data for fuzz_vector_data with the builder: the sample
// of every kind of content with its bitmap inline (format 7) and without fringe counts (format 4),
// and a single fringed rectangle.
#include <cstdio>
#include <string>
#include <vector>

#include "seed_files.h"
#include "vector_records.h"

using namespace gamedata;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: seed_vector_data DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    Seed_Save("seed_vector_data", dir, "sample7.qps", EncodeVectorData(VectorSample(7)));
    Seed_Save("seed_vector_data", dir, "sample4.qps", EncodeVectorData(VectorSample(4)));
    VectorRecord one;
    one.format = 6;
    VectorItemRecord item;
    VectorStyleGroupRecord g;
    g.fills = {VectorFillRecord{}};
    g.subshapes = {FringedRectangle(0, 0, 200, 200, 1, 0)};
    item.groups = {g};
    one.items = {item};
    one.bounds[1] = one.bounds[3] = 200;
    one.frames = {VectorFrameRecord{}};
    one.frames[0].objects = {VectorObjectRecord{}};
    Seed_Save("seed_vector_data", dir, "rectangle.qps", EncodeVectorData(one));
    return Seed_Failed() ? 1 : 0;
}

// Writes the seed corpus of fuzz_rollback_diff: pairs of states (the first one's length, then both)
// that are equal, that differ in one instance's position and a shared struct, and that differ in
// their instance count.
#include <cstdio>

#include "rollback_seed_states.h"

namespace {

std::vector<uint8_t> Pair(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    std::vector<uint8_t> out;
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(a.size() >> (8 * i)));
    out.insert(out.end(), a.begin(), a.end());
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: seed_rollback_diff DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    SeedSetUp();
    const std::vector<CInstance*> base = SeedInstances(0);
    const std::vector<CInstance*> moved = SeedInstances(5);
    const std::vector<uint8_t> a = SeedState(base, 3);
    SeedWrite(dir + "/equal", Pair(a, a));
    SeedWrite(dir + "/moved", Pair(a, SeedState(moved, 3)));
    SeedWrite(dir + "/fewer", Pair(a, SeedState({base[0]}, 4)));
    return 0;
}

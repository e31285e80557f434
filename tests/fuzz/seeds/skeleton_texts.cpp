// seed_skeleton_texts DIR: the test arm's atlas and skeleton texts for fuzz_skeleton_texts, joined by
// a zero byte, and the skeleton alone.
#include <cstdio>
#include <string>
#include <vector>

#include "seed_files.h"
#include "skeleton_records.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: seed_skeleton_texts DIR\n");
        return 2;
    }
    const gamedata::SkeletonSource arm = gamedata::ArmSkeleton();
    std::vector<uint8_t> both(arm.atlas.begin(), arm.atlas.end());
    both.push_back(0);
    both.insert(both.end(), arm.json.begin(), arm.json.end());
    Seed_Save("seed_skeleton_texts", argv[1], "arm", both);
    Seed_Save("seed_skeleton_texts", argv[1], "arm-json", std::vector<uint8_t>(arm.json.begin(), arm.json.end()));
    return Seed_Failed() ? 1 : 0;
}

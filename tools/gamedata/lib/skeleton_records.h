// Skeleton sprites the builder writes: the skeleton part of a sprite record (kind 2) with its texts
// scrambled by the loader's key, the loose ".json", ".atlas" and page images of a skeleton added at
// run time, and a small test skeleton (docs/sprites.md gives the text forms).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "game_data_builder.h"
#include "texture_records.h"

namespace gamedata {

struct SkeletonRecord {
    int32_t version = 3;  // 0 to 3 are read; others are written as given
    std::string json;
    std::string atlas;
    // Versions 2 and 3: one record per page.
    struct Page {
        int32_t width = 0, height = 0, extra = 0;
    };
    std::vector<Page> pages;
    // Versions 0 and 1: the one page's size and further value.
    int32_t value = 0, width = 0, height = 0;
};

// The part after the entry list: version, a word not read, J, A, then by version.
void WriteSkeletonPart(ChunkWriter& w, const SkeletonRecord& skeleton);

// A skeleton's texts and page images.
struct SkeletonSource {
    std::string json;
    std::string atlas;
    std::vector<std::string> pageNames;
    std::vector<Image> pages;
};

// An arm of three bones (root, upper, lower): a region, a mesh, a bounding box and a clipping polygon,
// skins "default" and "red", events "hit", animations "raise" (the upper arm turns from 0 to 90 degrees
// in one second, "hit" at 0.5) and "wave" (stepped turns of the lower arm, slot colour keys).
SkeletonSource ArmSkeleton();

// Writes BASE.json, BASE.atlas and the page PNGs into the folder.
void WriteSkeletonFiles(const std::filesystem::path& folder, const std::string& base, const SkeletonSource& source);

// The record of a data-file sprite made from the source (version 3, one page record per page).
SkeletonRecord SkeletonRecordFrom(const SkeletonSource& source);

}  // namespace gamedata

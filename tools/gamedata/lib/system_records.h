// Writers of the asset tag (TAGS) and language data (LANG) chunks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "game_data_builder.h"

namespace gamedata {

// An asset's tags: its key (asset type in the top 8 bits, index in the low 24) and tag texts.
struct AssetTagsRecord {
    uint32_t key = 0;
    std::vector<std::string> tags;
};

struct TagsRecord {
    int32_t version = 1;
    std::vector<std::string> tags;  // every tag text the project uses
    std::vector<AssetTagsRecord> assets;
};

// Every text is pooled, so an asset's tag points at the same text as the tag list's entry.
void WriteTags(GameDataBuilder& builder, const TagsRecord& tags);

// One language: its name, region and one text per entry; a missing text is written as no text (0).
struct LanguageSource {
    std::optional<std::string> name;
    std::optional<std::string> region;
    std::vector<std::optional<std::string>> texts;
};

struct LanguagesRecord {
    std::vector<std::optional<std::string>> entries;  // the entry names
    std::vector<LanguageSource> languages;
};

// Each language writes exactly one text reference per entry (missing ones as 0).
void WriteLanguages(GameDataBuilder& builder, const LanguagesRecord& languages);

}  // namespace gamedata

/*
 * Serialises two chunks through ChunkWriter: project tags and language texts. Tag assets are
 * variable in length, so a table of references comes first and the labels are placed as the
 * records are written. Language data has no such table and relies on fixed counts, with absent
 * texts going through one helper.
 */
#include "system_records.h"

namespace gamedata {

namespace {

// An engaged but empty string still goes through String; only an absent one becomes no text.
void OptionalString(ChunkWriter& w, const std::optional<std::string>& text) {
    if (text) {
        w.String(*text);
    } else {
        w.NoString();
    }
}

}  // namespace

void WriteTags(GameDataBuilder& builder, const TagsRecord& tags) {
    ChunkWriter& w = builder.Chunk("TAGS");
    w.I32(tags.version);
    w.U32(static_cast<uint32_t>(tags.tags.size()));
    for (const std::string& tag : tags.tags) w.String(tag);
    w.U32(static_cast<uint32_t>(tags.assets.size()));
    std::vector<Label> entries;
    for (size_t i = 0; i < tags.assets.size(); ++i) {
        entries.push_back(w.NewLabel());
        w.Ref(entries.back());
    }
    for (size_t i = 0; i < tags.assets.size(); ++i) {
        w.Place(entries[i]);
        const AssetTagsRecord& asset = tags.assets[i];
        w.U32(asset.key);
        w.U32(static_cast<uint32_t>(asset.tags.size()));
        for (const std::string& tag : asset.tags) w.String(tag);
    }
}

void WriteLanguages(GameDataBuilder& builder, const LanguagesRecord& languages) {
    ChunkWriter& w = builder.Chunk("LANG");
    w.U32(1);
    w.U32(static_cast<uint32_t>(languages.languages.size()));
    w.U32(static_cast<uint32_t>(languages.entries.size()));
    for (const auto& entry : languages.entries) OptionalString(w, entry);
    for (const LanguageSource& language : languages.languages) {
        OptionalString(w, language.name);
        OptionalString(w, language.region);
        // The loop follows the entry count, not the texts: a short list is filled with no text,
        // and surplus texts are dropped.
        for (size_t e = 0; e < languages.entries.size(); ++e)
            OptionalString(w, e < language.texts.size() ? language.texts[e] : std::nullopt);
    }
}

}  // namespace gamedata

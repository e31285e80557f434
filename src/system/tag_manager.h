// Asset tags (the TagManager): the texts the TAGS chunk assigns to assets, and the tags scripts add and remove at run
// time.
//
// Every tag text has one canonical pointer (TagManager_TagNames maps a text to it); once resolved,
// tags are compared by pointer only. Texts from the chunk point into the game data image, which stays
// loaded while the game runs; tags added at run time are engine copies. Both maps are empty until a
// TAGS chunk is read (a game without one has no tags until scripts add some), and everything is
// forgotten when the game ends (TagManager_FreeAll), since the image goes with it.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// An asset's key: the asset type's low 8 bits on top, the low 24 bits of the index below.
inline uint32_t AssetKey_Make(int32_t index, int32_t type) {
    return (static_cast<uint32_t>(type) & 0xFFu) << 24 | (static_cast<uint32_t>(index) & 0xFFFFFFu);
}

struct AssetTagList {
    int32_t count = 0;
    int32_t capacity = 0;
    const char** tags = nullptr;  // capacity canonical pointers; the first count are the tags
};

// The TAGS chunk (payload of size bytes inside the image of imageSize bytes). Fills the maps; a
// version other than 1 prints its notice and leaves them empty; a malformed chunk prints an error
// naming the chunk and offset and leaves them empty. The chunk walk goes on in every case (true).
bool TAGS_Load(const uint8_t* payload, uint32_t size, const uint8_t* image, size_t imageSize);

// Rewrites the texts in place into canonical pointers, packed to the front; the resolved count.
// Unknown texts are dropped, or (with add, when not empty) copied and entered as new tags.
int32_t TagManager_ResolveTags(const char** texts, int32_t count, bool add);
bool TagManager_AddTags(int32_t index, int32_t type, const std::vector<const char*>& texts);
bool TagManager_RemoveTags(int32_t index, int32_t type, const std::vector<const char*>& texts);
bool TagManager_ClearTags(int32_t index, int32_t type);
bool TagManager_HasTags(int32_t index, int32_t type, const std::vector<const char*>& texts, bool all);
const AssetTagList* TagManager_GetTags(int32_t index, int32_t type);
// The names of the assets whose lists hold any of the tags, in the map's bucket order.
std::vector<std::string> TagManager_GetAssets(const std::vector<const char*>& texts);
// The indices of such assets of that type (-1: any type).
std::vector<int32_t> TagManager_GetAssetIds(const std::vector<const char*>& texts, int32_t type);

// The number of tags known and of assets with a list (tests and statistics).
int32_t TagManager_TagCount();
int32_t TagManager_AssetCount();
// Forgets every tag and list and frees the run-time copies (game end).
void TagManager_FreeAll();

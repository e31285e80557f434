/*
 * Gives every known tag text one canonical pointer and keeps, per asset key, a list of such
 * pointers. TAGS_Load empties both maps, parses the whole chunk into temporary vectors and fills
 * the maps only if all of it was readable. The other calls first turn the caller's texts into
 * canonical pointers through the name map, then search the asset lists by pointer. All of them
 * share one TagState, whose maps are made on first use. TagManager_FreeAll drops everything, and a
 * later use that needs the maps starts again with empty ones.
 */
#include "system/tag_manager.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/base/console.h"
#include "datafile/data_image.h"
#include "core/base/memory_manager.h"
#include "core/base/robin_hood_map.h"
#include "system/asset_lookup.h"

namespace {

constexpr int32_t kTagsVersion = 1;
constexpr int32_t kInitialCapacity = 128;

using TagNameMap = RobinHoodMap<TextKeyTraits, const char*>;
using AssetTagMap = RobinHoodMap<IntKeyTraits, AssetTagList*>;

struct TagState {
    // Key and value are the same pointer: the lookup goes by text, and the value hands back the
    // canonical copy of it.
    std::unique_ptr<TagNameMap> TagManager_TagNames;
    // Holds raw pointers to lists that belong to this file, so whoever replaces or drops an entry
    // must call FreeList on its list.
    std::unique_ptr<AssetTagMap> TagManager_AssetTags;
    std::vector<char*> copies;  // run-time tag texts
};

// A function-local static is built on the first call, so no other static constructor can meet it
// unbuilt.
TagState& State() {
    static TagState state;
    return state;
}

// The array comes from QP_ALLOC and the struct from new, so each must go back the matching way.
void FreeList(AssetTagList* list) {
    if (list == nullptr) return;
    QP_FREE(list->tags);
    delete list;
}

// Makes both maps, empty (the chunk loader, or the first use in a game without a TAGS chunk).
void CreateMaps() {
    TagState& s = State();
    // The lists are freed by hand before the old map is replaced below, because afterwards nothing
    // would point to them. Only buckets with a positive hash are taken as occupied.
    if (s.TagManager_AssetTags) {
        for (int32_t i = 0; i < s.TagManager_AssetTags->Capacity(); ++i) {
            if (s.TagManager_AssetTags->Entries()[i].hash > 0) FreeList(s.TagManager_AssetTags->Entries()[i].value);
        }
    }
    s.TagManager_TagNames = std::make_unique<TagNameMap>(kInitialCapacity);
    s.TagManager_AssetTags = std::make_unique<AssetTagMap>(kInitialCapacity);
}

// Testing one map is enough, because CreateMaps makes both and TagManager_FreeAll resets both.
void EnsureMaps() {
    if (!State().TagManager_TagNames) CreateMaps();
}

// The map uses signed keys, so a type of 128 or more gives a negative key. Index 5 of type 1
// becomes 0x01000005. The chunk's keys get the same cast in ParseChunk, so both sides meet in one
// map.
int32_t KeyOf(int32_t index, int32_t type) {
    return static_cast<int32_t>(AssetKey_Make(index, type));
}

AssetTagList* ListOf(int32_t index, int32_t type) {
    EnsureMaps();
    return State().TagManager_AssetTags->Get(KeyOf(index, type), nullptr);
}

// Compares pointers, not characters, so tag must already have gone through TagManager_ResolveTags.
bool Holds(const AssetTagList& list, const char* tag) {
    for (int32_t i = 0; i < list.count; ++i) {
        if (list.tags[i] == tag) return true;
    }
    return false;
}

// Works on a copy, since resolving rewrites the array in place and the caller's vector must stay
// as it is. The result is cut to the resolved count and may be shorter than texts, or empty.
std::vector<const char*> Resolve(const std::vector<const char*>& texts, bool add) {
    std::vector<const char*> resolved(texts);
    resolved.resize(size_t(TagManager_ResolveTags(resolved.data(), static_cast<int32_t>(resolved.size()), add)));
    return resolved;
}

// One chunk entry as read, before anything is applied.
struct ParsedEntry {
    int32_t key;
    std::vector<const char*> tags;
};

// Reads the version-1 layout: version, tag count, tag text offsets, entry count, entry offsets.
// The tables must lie inside the chunk, while entry records and texts are found by image offset
// and are checked against the image. On failure error is set, and the vectors may be partly
// filled, so the caller must discard them.
bool ParseChunk(const uint8_t* payload, uint32_t size, const uint8_t* image, size_t imageSize,
                std::vector<const char*>* tags, std::vector<ParsedEntry>* entries, std::string* error) {
    DataImageReader in(image, imageSize, "TAGS");
    const uint64_t base = in.OffsetOf(payload);
    const uint64_t end = base + size;
    if (!in.Contains(base, size)) {
        in.Fail("chunk payload", base);
        *error = in.Error();
        return false;
    }
    // A field of the payload itself must lie inside the chunk.
    auto payloadU32 = [&](uint64_t offset, uint32_t* out, const char* what) {
        // The sum is done in 64 bits, so a large count or index cannot wrap round and pass the
        // test.
        if (offset + 4 > end) return in.Fail(what, offset, "lies outside the chunk");
        return in.U32(offset, out, what);
    };
    uint32_t tagCount = 0;
    if (!payloadU32(base + 4, &tagCount, "tag count")) {
        *error = in.Error();
        return false;
    }
    // A coarse bound that stops an absurd count before the loop; payloadU32 still checks each
    // slot. In a chunk of 20 bytes a count of 6 fails here (24 > 20), while 5 passes and then
    // fails at its fourth slot, which would start at base + 20.
    if (uint64_t(tagCount) * 4 > end - base) {
        in.Fail("tag count", base + 4, "is larger than the chunk");
        *error = in.Error();
        return false;
    }
    for (uint32_t i = 0; i < tagCount; ++i) {
        uint32_t ref = 0;
        const char* text = nullptr;
        if (!payloadU32(base + 8 + 4ull * i, &ref, "tag text offset") || !in.TextOrNull(ref, &text, "tag text")) {
            *error = in.Error();
            return false;
        }
        tags->push_back(text);
    }
    // The entry table follows the tag offsets directly: with 3 tags its count is at base + 20 and
    // its first offset at base + 24.
    const uint64_t entryTable = base + 8 + 4ull * tagCount;
    uint32_t entryCount = 0;
    if (!payloadU32(entryTable, &entryCount, "asset entry count")) {
        *error = in.Error();
        return false;
    }
    if (uint64_t(entryCount) * 4 > end - entryTable) {
        in.Fail("asset entry count", entryTable, "is larger than the chunk");
        *error = in.Error();
        return false;
    }
    for (uint32_t i = 0; i < entryCount; ++i) {
        uint32_t at = 0;
        uint32_t key = 0;
        uint32_t count = 0;
        if (!payloadU32(entryTable + 4 + 4ull * i, &at, "asset entry offset") || !in.U32(at, &key, "asset key") ||
            !in.U32(uint64_t(at) + 4, &count, "asset tag count")) {
            *error = in.Error();
            return false;
        }
        // Proves that all the offsets are present before reserve below, so a damaged count cannot
        // ask for a huge allocation.
        if (!in.Contains(uint64_t(at) + 8, uint64_t(count) * 4)) {
            in.Fail("asset tag count", uint64_t(at) + 4, "is larger than the file");
            *error = in.Error();
            return false;
        }
        ParsedEntry entry{static_cast<int32_t>(key), {}};
        entry.tags.reserve(count);
        for (uint32_t k = 0; k < count; ++k) {
            uint32_t ref = 0;
            const char* text = nullptr;
            if (!in.U32(uint64_t(at) + 8 + 4ull * k, &ref, "asset tag offset") ||
                !in.TextOrNull(ref, &text, "asset tag text")) {
                *error = in.Error();
                return false;
            }
            entry.tags.push_back(text);
        }
        entries->push_back(std::move(entry));
    }
    return true;
}

}  // namespace

bool TAGS_Load(const uint8_t* payload, uint32_t size, const uint8_t* image, size_t imageSize) {
    // Runs before any check, so each early return below leaves empty maps and nothing from a
    // previous load.
    CreateMaps();
    DataImageReader in(image, imageSize, "TAGS");
    const uint64_t base = in.OffsetOf(payload);
    int32_t version = 0;
    // A size below 4 skips the read and so records no reader error; that is why in.Ok() chooses
    // between the two messages.
    if (size < 4 || !in.I32(base, &version, "version")) {
        ErrorConsole().Output("%s\n", in.Ok() ? "TAGS: version lies outside the chunk" : in.Error().c_str());
        return true;
    }
    if (version != kTagsVersion) {
        OutputConsole().Output("unknown TAGS_VERSION:%d expected:%d\n", version, kTagsVersion);
        return true;
    }
    std::vector<const char*> tags;
    std::vector<ParsedEntry> entries;
    std::string error;
    // Nothing has touched the maps yet, so a fault in the last entry cannot leave half a chunk
    // applied.
    if (!ParseChunk(payload, size, image, imageSize, &tags, &entries, &error)) {
        ErrorConsole().Output("%s\n", error.c_str());
        return true;
    }
    TagState& s = State();
    for (const char* text : tags) {
        if (text == nullptr) continue;
        // The later pointer wins for a text entered twice.
        s.TagManager_TagNames->Remove(text);
        s.TagManager_TagNames->Insert(text, text);
    }
    for (ParsedEntry& entry : entries) {
        auto* list = new AssetTagList;
        list->count = list->capacity = static_cast<int32_t>(entry.tags.size());
        if (list->capacity > 0) {
            list->tags = static_cast<const char**>(QP_ALLOC(sizeof(const char*) * size_t(list->capacity), true));
            std::copy(entry.tags.begin(), entry.tags.end(), list->tags);
        }
        // When a key occurs twice the later entry replaces the earlier list, which must be freed
        // here because the map held the only pointer to it.
        if (AssetTagList* old = s.TagManager_AssetTags->Get(entry.key, nullptr)) {
            s.TagManager_AssetTags->Remove(entry.key);
            FreeList(old);
        }
        s.TagManager_AssetTags->Insert(entry.key, list);
    }
    return true;
}

// The write position never passes the read position, so packing in place overwrites no text still
// to be read. With "a", "x", "b" where x is unknown and add is false, the result is 2 and the
// first two slots hold a and b; the third keeps its old value and must be ignored.
int32_t TagManager_ResolveTags(const char** texts, int32_t count, bool add) {
    EnsureMaps();
    TagState& s = State();
    int32_t resolved = 0;
    for (int32_t i = 0; i < count; ++i) {
        const char* text = texts[i];
        if (text == nullptr) continue;
        if (const TagNameMap::Entry* e = s.TagManager_TagNames->Find(text)) {
            texts[resolved++] = e->value;
            continue;
        }
        if (!add || text[0] == '\0') continue;
        const size_t length = std::strlen(text);
        // The caller's text may not outlive the call, so the map gets its own copy, terminator
        // included. A repeat of the text later in the same array then finds this copy.
        char* copy = static_cast<char*>(QP_ALLOC(length + 1, false));
        std::memcpy(copy, text, length + 1);
        s.copies.push_back(copy);
        s.TagManager_TagNames->Insert(copy, copy);
        texts[resolved++] = copy;
    }
    return resolved;
}

bool TagManager_AddTags(int32_t index, int32_t type, const std::vector<const char*>& texts) {
    if (index < 0) return false;
    EnsureMaps();
    AssetTagList* list = ListOf(index, type);
    // The list is made even when no text resolves. The asset then counts in TagManager_AssetCount,
    // and later calls find an empty list instead of none.
    if (list == nullptr) {
        list = new AssetTagList;
        State().TagManager_AssetTags->Insert(KeyOf(index, type), list);
    }
    const std::vector<const char*> resolved = Resolve(texts, true);
    const int32_t before = list->count;
    // Room for the worst case, in which every resolved tag is new. With 3 tags, capacity 4 and 2
    // texts, needed is 5 and the array grows to 5; if one text is already held, count ends at 4
    // and a slot stays spare.
    const int64_t needed = int64_t(list->count) + int64_t(resolved.size());
    if (needed > list->capacity) {
        auto* grown = static_cast<const char**>(QP_ALLOC(sizeof(const char*) * size_t(needed), true));
        if (list->count > 0) std::memcpy(grown, list->tags, sizeof(const char*) * size_t(list->count));
        QP_FREE(list->tags);
        list->tags = grown;
        list->capacity = static_cast<int32_t>(needed);
    }
    for (const char* tag : resolved) {
        if (!Holds(*list, tag)) list->tags[list->count++] = tag;
    }
    return list->count > before;
}

bool TagManager_RemoveTags(int32_t index, int32_t type, const std::vector<const char*>& texts) {
    if (index < 0) return false;
    AssetTagList* list = ListOf(index, type);
    if (list == nullptr) return false;
    bool removed = false;
    for (const char* tag : Resolve(texts, false)) {
        for (int32_t i = 0; i < list->count; ++i) {
            if (list->tags[i] != tag) continue;
            // The last tag fills the gap, so order is not kept: removing A from A, B, C leaves C,
            // B.
            list->tags[i] = list->tags[--list->count];
            removed = true;
            break;
        }
    }
    return removed;
}

bool TagManager_ClearTags(int32_t index, int32_t type) {
    if (index < 0) return false;
    AssetTagList* list = ListOf(index, type);
    if (list == nullptr) return false;
    // Only the count is reset; the list and its array stay for reuse, and TagManager_GetTags still
    // returns a list.
    list->count = 0;
    return true;
}

bool TagManager_HasTags(int32_t index, int32_t type, const std::vector<const char*>& texts, bool all) {
    const AssetTagList* list = index >= 0 ? ListOf(index, type) : nullptr;
    if (list == nullptr) return false;
    const std::vector<const char*> resolved = Resolve(texts, false);
    // Resolving drops null and unknown texts. No canonical pointer exists for them to match, so
    // asking for all must fail.
    if (all && resolved.size() < texts.size()) return false;
    // With all set, this is reached only for an empty request, which holds trivially; asking for
    // any of nothing is false.
    if (resolved.empty()) return all;
    for (const char* tag : resolved) {
        const bool held = Holds(*list, tag);
        if (all && !held) return false;
        if (!all && held) return true;
    }
    // With all set no tag was missing, and otherwise none was found, so the answer equals all.
    return all;
}

// Returns the live list, not a copy. TagManager_AddTags may replace its tags array, and TAGS_Load
// or TagManager_FreeAll deletes the list, so don't keep the pointer across those calls.
const AssetTagList* TagManager_GetTags(int32_t index, int32_t type) {
    return index >= 0 ? ListOf(index, type) : nullptr;
}

namespace {

// Calls visit(key) for every asset whose list holds any of the resolved tags, in bucket order.
template <typename Visit>
void ForAssetsWithAny(const std::vector<const char*>& resolved, const Visit& visit) {
    // The map must exist here; both callers run Resolve first, which makes it. The visitor must
    // not add or remove assets during the walk.
    AssetTagMap& assets = *State().TagManager_AssetTags;
    for (int32_t i = 0; i < assets.Capacity(); ++i) {
        const AssetTagMap::Entry& entry = assets.Entries()[i];
        if (entry.hash <= 0 || entry.value == nullptr) continue;
        for (const char* tag : resolved) {
            if (Holds(*entry.value, tag)) {
                visit(static_cast<uint32_t>(entry.key));
                // One match is enough, so an asset holding several of the tags is still visited
                // once.
                break;
            }
        }
    }
}

}  // namespace

std::vector<std::string> TagManager_GetAssets(const std::vector<const char*>& texts) {
    std::vector<std::string> names;
    const std::vector<const char*> resolved = Resolve(texts, false);
    if (resolved.empty()) return names;
    names.reserve(256);
    ForAssetsWithAny(resolved, [&](uint32_t key) {
        // Undoes AssetKey_Make: 0x01000005 gives index 5 and type 1. Assets without a name are
        // left out, so the result can be shorter than the number of matches.
        const char* name = Asset_GetNameByType(static_cast<int32_t>(key & 0xFFFFFFu), static_cast<int32_t>(key >> 24));
        if (name != nullptr) names.emplace_back(name);
    });
    return names;
}

std::vector<int32_t> TagManager_GetAssetIds(const std::vector<const char*>& texts, int32_t type) {
    std::vector<int32_t> ids;
    const std::vector<const char*> resolved = Resolve(texts, false);
    if (resolved.empty()) return ids;
    ids.reserve(256);
    ForAssetsWithAny(resolved, [&](uint32_t key) {
        // The -1 test must come before the mask, because -1 & 0xFF is 255, which would select that
        // type alone. Keys hold only 8 type bits, so the wanted type is cut the same way.
        if (type != -1 && static_cast<int32_t>(key >> 24) != (type & 0xFF)) return;
        ids.push_back(static_cast<int32_t>(key & 0xFFFFFFu));
    });
    return ids;
}

// Asks without creating the maps, so a mere count has no side effect.
int32_t TagManager_TagCount() {
    return State().TagManager_TagNames ? State().TagManager_TagNames->Count() : 0;
}

int32_t TagManager_AssetCount() {
    return State().TagManager_AssetTags ? State().TagManager_AssetTags->Count() : 0;
}

void TagManager_FreeAll() {
    TagState& s = State();
    if (s.TagManager_AssetTags) {
        for (int32_t i = 0; i < s.TagManager_AssetTags->Capacity(); ++i) {
            if (s.TagManager_AssetTags->Entries()[i].hash > 0) FreeList(s.TagManager_AssetTags->Entries()[i].value);
        }
    }
    // Both maps go before the copies are freed, since their keys and lists may point into those
    // texts.
    s.TagManager_AssetTags.reset();
    s.TagManager_TagNames.reset();
    for (char* copy : s.copies) QP_FREE(copy);
    s.copies.clear();
}

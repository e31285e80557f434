/*
 * Builds a skeleton sprite's data from a JSON text and an atlas text, and gives each atlas page
 * its engine texture. The texts come from a data-file record or from loose files, and creating the
 * atlas calls back into the page hook. The hook learns through the shared g_pending whether to
 * hand out announced page entries or to decode image files, so g_pending must be set before an
 * atlas is created. Skeleton_InstallHooks has to run before the first load, and atlases are
 * destroyed through Spine_DisposeAtlas so that their page records go with them.
 */
#include "sprites/skeleton_sprite.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "collections/ds_list.h"
#include "collections/ds_map.h"
#include "collections/ds_pools.h"
#include "core/base/console.h"
#include "core/base/memory_manager.h"
#include "core/runtime/script_string.h"
#include "files/load_save.h"
#include "gfx/texture_blob.h"
#include "gfx/texture_page_entry.h"
#include "gfx/texture_table.h"
#include "sprites/skeleton/skeleton_text_key.h"
#include "sprites/sprite.h"

namespace {

// Filled by the chunk loaders and consumed by the create hook. Its vectors keep old contents
// between loads, so only indexes below count mean anything.
SpinePendingPages g_pending;
// The dispose hook acts only while this is set, so destroying an atlas by another route than
// Spine_DisposeAtlas frees no page record.
bool g_disposing = false;
std::string g_lastError;
int g_errorCount = 0;

// A page image's name must stay inside the folder of its atlas.
bool PlainFileName(const std::string& name) {
    // Only a whole name of dots is refused, so "a..b.png" passes while "../b.png" fails on its
    // slash. Both slash kinds and the colon are refused on every platform.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find(':') == std::string::npos;
}

// A file in the save area hides a bundled one of the same name. The caller owns the returned
// buffer and releases it with MemoryManager_Deallocate.
uint8_t* ReadGameFile(const char* name, size_t* size) {
    if (LoadSave_SaveFileExists(name)) return LoadSave_ReadSaveFile(name, size);
    return LoadSave_ReadBundleFile(name, size);
}

// The atlas marks its pages' alpha as premultiplied (the first page speaks for all).
bool PremultipliedPages(const skel::Atlas& atlas) {
    return !atlas.pages.empty() && atlas.pages.front()->premultiplied;
}

void AppendText(CDS_List* list, const std::string& text) {
    RValue v;
    RValue_FromText(v, text.c_str());
    list->Add(v);
    RValue_Release(v);
}

}  // namespace

SpinePendingPages& Spine_PendingPages() {
    return g_pending;
}

// Resizes all five vectors together so that one index is valid in each. It never shrinks them and
// does not set count, which stays the caller's job.
void SpinePendingPages::Grow(int32_t pages) {
    if (pages <= capacity) return;
    capacity = pages;
    entries.resize(size_t(pages));
    widths.resize(size_t(pages));
    heights.resize(size_t(pages));
    values.resize(size_t(pages));
    addresses.resize(size_t(pages));
}

// ------------------------------------------------------------------ page hooks

void SpineAtlasPage_CreateTexture(skel::AtlasPage* page, const char* path) {
    SpinePendingPages& p = g_pending;
    // Announced pages take precedence: the size comes from the record, not from the atlas text,
    // and the texture is looked up later through the entry.
    if (p.count > 0) {
        const size_t at = size_t(p.readPosition);
        auto* record = new SpineAtlasPageTexture;
        record->entry = p.entries[at];
        page->width = p.widths[at];
        page->height = p.heights[at];
        page->rendererObject = record;
        // Stops on the last announced page instead of running past it: with a count of 2, three
        // atlas pages take indexes 0, 1 and 1.
        if (p.readPosition < p.count - 1) ++p.readPosition;
        return;
    }
    // A record's pages come only from the data file.
    if (p.fromDataFile) return;
    if (!PlainFileName(page->name)) {
        DebugConsole().Output("Skeleton atlas page \"%s\" must be a file beside its atlas\n", page->name.c_str());
        return;
    }
    size_t size = 0;
    uint8_t* bytes = ReadGameFile(path, &size);
    if (bytes == nullptr) return;
    int width = 0, height = 0;
    // The decoder takes a 32-bit length, so a larger file counts as undecodable rather than being
    // cut short by the cast.
    uint8_t* pixels = size <= UINT32_MAX ? ReadPNG_DecodeNew(bytes, uint32_t(size), &width, &height) : nullptr;
    if (pixels != nullptr && width > 0 && height > 0) {
        auto* record = new SpineAtlasPageTexture;
        // The decoded image's own size: the atlas text may claim another.
        record->textureId = GR_Texture_CreateFromData(width, height, pixels, width * height * 4);
        page->width = width;
        page->height = height;
        page->rendererObject = record;
    }
    // Reached after a failed decode too, and also when pixels exist but the size is not positive,
    // so both buffers are released on each path from here.
    if (pixels != nullptr) MemoryManager_Deallocate(pixels);
    MemoryManager_Deallocate(bytes);
}

void SpineAtlasPage_DisposeTexture(skel::AtlasPage* page) {
    if (!g_disposing || page->rendererObject == nullptr) return;
    auto* record = static_cast<SpineAtlasPageTexture*>(page->rendererObject);
    // A record made from a page entry keeps textureId at -1, so the entry's texture, which other
    // sprites may use, is left alone.
    if (record->textureId != -1 && !record->borrowed) GR_Texture_Free(record->textureId);
    delete record;
    // Makes a second call for the same page return at the first test instead of deleting the
    // record again.
    page->rendererObject = nullptr;
}

void Skeleton_InstallHooks() {
    skel::AtlasHooks hooks;
    hooks.createTexture = &SpineAtlasPage_CreateTexture;
    hooks.disposeTexture = &SpineAtlasPage_DisposeTexture;
    skel::SetAtlasHooks(hooks);
}

void Spine_DisposeAtlas(std::unique_ptr<skel::Atlas>& atlas) {
    // The earlier value is restored rather than false, so a disposal nested in another does not
    // switch the hook off for the outer one.
    const bool was = g_disposing;
    g_disposing = true;
    atlas.reset();
    g_disposing = was;
}

int32_t Spine_PageTexture(const skel::AtlasPage* page) {
    if (page == nullptr || page->rendererObject == nullptr) return -1;
    const auto* record = static_cast<const SpineAtlasPageTexture*>(page->rendererObject);
    // The issued check comes before the entry is read, so an entry that is not issued yields -1
    // without being dereferenced.
    if (record->entry != nullptr) return TPE_IsIssued(record->entry) ? record->entry->texture : -1;
    return record->textureId;
}

// ------------------------------------------------------------------ errors

void Skeleton_RecordError(const std::string& text) {
    // Only the latest text is kept while the count keeps rising: two failures leave a count of 2
    // and the second text.
    g_lastError = text;
    ++g_errorCount;
}

void Skeleton_ResetErrors() {
    g_lastError.clear();
    g_errorCount = 0;
}

int Skeleton_ErrorCountValue() {
    return g_errorCount;
}
const std::string& Skeleton_LastErrorText() {
    return g_lastError;
}

// ------------------------------------------------------------------ CSpineSpriteData

CSpineSpriteData::~CSpineSpriteData() {
    // The members would be destroyed anyway, but only Clear switches the dispose hook on for the
    // atlas.
    Clear();
}

// The atlas goes last because json was built on a raw pointer to it. The share count is untouched,
// so holders stay counted across a reload.
void CSpineSpriteData::Clear() {
    skeletonData.reset();
    json.reset();
    clipper.reset();
    Spine_DisposeAtlas(atlas);
    premultiplied = false;
}

void CSpineSpriteData::ReleaseShare(CSpineSpriteData* data) {
    // The count starts at 1, so a sprite with two skeleton instances stands at 3 and the third
    // release deletes. The count is not atomic, and a caller must not use the pointer after giving
    // up its share.
    if (data != nullptr && --data->shares <= 0) delete data;
}

bool CSpineSpriteData::IsValid() const {
    // A failed JSON read leaves the atlas and the reader in place, so no single pointer is enough
    // to tell that the load succeeded.
    return json != nullptr && skeletonData != nullptr && atlas != nullptr;
}

// Expects a cleared object and g_pending already prepared. If the atlas fails, nothing else is
// built; if only the JSON fails, the atlas stays and its pages can still be queried.
void CSpineSpriteData::Build(const std::string& jsonText, const std::string& atlasText, const std::string& directory) {
    std::string atlasError;
    atlas = skel::Atlas::Create(atlasText.data(), atlasText.size(), directory, &atlasError);
    if (atlas == nullptr) {
        error = atlasError;
        return;
    }
    json = std::make_unique<skel::SkeletonJson>(atlas.get());
    skeletonData = json->ReadSkeletonData(jsonText.data(), jsonText.size());
    if (skeletonData == nullptr) error = json->error;
    premultiplied = PremultipliedPages(*atlas);
}

namespace {

// Restores both texts into copies and builds the data with the pending pages announced.
std::pair<std::string, std::string> RestoredTexts(const uint8_t* texts, uint32_t jsonLength, uint32_t atlasLength) {
    // The atlas text follows the JSON text directly: with lengths 100 and 40 they occupy bytes 0
    // to 99 and 100 to 139.
    std::string jsonText(reinterpret_cast<const char*>(texts), jsonLength);
    std::string atlasText(reinterpret_cast<const char*>(texts) + jsonLength, atlasLength);
    skel::ScrambleText(reinterpret_cast<uint8_t*>(jsonText.data()), jsonText.size(), -1);
    skel::ScrambleText(reinterpret_cast<uint8_t*>(atlasText.data()), atlasText.size(), -1);
    return {std::move(jsonText), std::move(atlasText)};
}

}  // namespace

void CSpineSpriteData::BuildFromRecord(const uint8_t* texts, uint32_t jsonLength, uint32_t atlasLength) {
    const auto [jsonText, atlasText] = RestoredTexts(texts, jsonLength, atlasLength);
    // The previous record left this on the last page it handed out, so it must be rewound before
    // the hook runs.
    g_pending.readPosition = 0;
    // Needed when a record announces zero pages: the count alone would send the hook to image
    // files.
    g_pending.fromDataFile = true;
    Build(jsonText, atlasText, "");
    g_pending.fromDataFile = false;
    // Ends the announcement, so a later load from files does not pick up this record's entries.
    g_pending.count = 0;
}

void CSpineSpriteData::LoadFromChunkV1(const uint8_t* texts, uint32_t jsonLength, uint32_t atlasLength, int32_t value,
                                       int32_t width, int32_t height, TexturePageEntry* const* entries,
                                       int32_t entryCount) {
    Clear();
    SpinePendingPages& p = g_pending;
    // Page i takes entry i; every page has the record's one size.
    const int32_t count = std::max<int32_t>(1, entryCount);
    // Without entries the count is still 1: the single page gets the record's size and a null
    // entry, and its texture reads as -1.
    p.Grow(count);
    for (int32_t i = 0; i < count; ++i) {
        p.entries[size_t(i)] = i < entryCount ? entries[i] : nullptr;
        p.widths[size_t(i)] = width;
        p.heights[size_t(i)] = height;
        p.values[size_t(i)] = value;
        p.addresses[size_t(i)] = texts + jsonLength + atlasLength;
    }
    p.count = count;
    BuildFromRecord(texts, jsonLength, atlasLength);
}

void CSpineSpriteData::LoadFromChunkV2(const uint8_t* texts, uint32_t jsonLength, uint32_t atlasLength,
                                       uint32_t pageCount, const uint8_t* pageRecords,
                                       TexturePageEntry* const* entries, int32_t entryCount) {
    Clear();
    SpinePendingPages& p = g_pending;
    p.Grow(int32_t(pageCount));
    for (uint32_t i = 0; i < pageCount; ++i) {
        // Page records are 12 bytes apart, so record 2 starts at byte 24. The ull suffix keeps the
        // product from wrapping in 32 bits.
        const uint8_t* r = pageRecords + 12ull * i;
        int32_t w, h, extra;
        // Copied bytewise because the record may not be aligned for an int32_t; the values are
        // taken in the machine's own byte order.
        std::memcpy(&w, r, 4);
        std::memcpy(&h, r + 4, 4);
        std::memcpy(&extra, r + 8, 4);
        // A page beyond the sprite's entries keeps its size but gets no texture.
        p.entries[i] = int32_t(i) < entryCount ? entries[i] : nullptr;
        p.widths[i] = w;
        p.heights[i] = h;
        p.values[i] = extra;
        p.addresses[i] = nullptr;
    }
    p.count = int32_t(pageCount);
    BuildFromRecord(texts, jsonLength, atlasLength);
}

bool CSpineSpriteData::LoadFromPath(const char* path) {
    const std::string full = path != nullptr ? path : "";
    const size_t slash = full.find_last_of("/\\");
    const size_t dot = full.find_last_of('.');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    // A dot counts only after the last slash. "art/hero.v2.json" splits into "art/", "hero.v2" and
    // ".json", while "a.b/hero" has the base "hero" and an empty extension.
    const size_t nameEnd = dot != std::string::npos && dot >= nameStart ? dot : full.size();
    const std::string directory = full.substr(0, nameStart);
    const std::string base = full.substr(nameStart, nameEnd - nameStart);
    g_pending.count = 0;
    // File names are case-sensitive here: the JSON text is read under the extension it was given.
    return LoadFromFiles(base.c_str(), directory.c_str(), full.substr(nameEnd).c_str());
}

// The directory must end in its separator, since the parts are simply joined. If either file is
// missing, nothing is parsed and the object stays cleared.
bool CSpineSpriteData::LoadFromFiles(const char* baseName, const char* directory, const char* jsonExtension) {
    Clear();
    const std::string atlasPath = std::string(directory) + baseName + ".atlas";
    const std::string jsonPath = std::string(directory) + baseName + jsonExtension;
    size_t atlasSize = 0, jsonSize = 0;
    uint8_t* atlasBytes = ReadGameFile(atlasPath.c_str(), &atlasSize);
    uint8_t* jsonBytes = atlasBytes != nullptr ? ReadGameFile(jsonPath.c_str(), &jsonSize) : nullptr;
    bool ok = false;
    if (atlasBytes != nullptr && jsonBytes != nullptr) {
        // Repeated here because callers can enter without going through LoadFromPath.
        g_pending.count = 0;
        std::string atlasError;
        atlas = skel::Atlas::Create(reinterpret_cast<const char*>(atlasBytes), atlasSize, directory, &atlasError);
        if (atlas != nullptr) {
            if (!atlas->regions.empty()) {
                const skel::AtlasRegion& r = *atlas->regions.front();
                DebugConsole().Output("First region name: %s, x: %d, y: %d\n", r.name.c_str(), r.x, r.y);
            }
            if (!atlas->pages.empty()) {
                const skel::AtlasPage& page = *atlas->pages.front();
                DebugConsole().Output("First page name: %s, size: %d, %d\n", page.name.c_str(), page.width,
                                      page.height);
            }
            json = std::make_unique<skel::SkeletonJson>(atlas.get());
            skeletonData = json->ReadSkeletonData(reinterpret_cast<const char*>(jsonBytes), jsonSize);
            premultiplied = PremultipliedPages(*atlas);
            error = skeletonData == nullptr ? json->error : std::string();
        } else {
            error = atlasError;
        }
        if (skeletonData != nullptr) {
            const skel::Skin* skin = skeletonData->defaultSkin;
            DebugConsole().Output("Default skin name: %s\n", skin != nullptr ? skin->name.c_str() : "");
            ok = true;
        } else {
            DebugConsole().Output("Error: %s\n", error.c_str());
        }
    }
    // The texts are released as soon as parsing ends, so nothing built from them may keep a
    // pointer into these buffers.
    if (atlasBytes != nullptr) MemoryManager_Deallocate(atlasBytes);
    if (jsonBytes != nullptr) MemoryManager_Deallocate(jsonBytes);
    return ok;
}

int CSpineSpriteData::GetAtlasPageCount() const {
    return atlas != nullptr ? int(atlas->pages.size()) : 0;
}

int32_t CSpineSpriteData::GetAtlasPageTexture(int n) const {
    if (atlas == nullptr || atlas->pages.empty()) return -1;
    // An index outside the range falls back to the first page: with two pages, both -1 and 5 give
    // page 0.
    if (n <= 0 || n >= int(atlas->pages.size())) n = 0;
    return Spine_PageTexture(atlas->pages[size_t(n)].get());
}

// Like the other List methods, it appends in the data's order without clearing the list, and adds
// nothing when no skeleton is loaded.
void CSpineSpriteData::ListAnimations(CDS_List* list) const {
    if (list == nullptr || skeletonData == nullptr) return;
    for (const auto& a : skeletonData->animations) AppendText(list, a->name);
}

void CSpineSpriteData::ListSkins(CDS_List* list) const {
    if (list == nullptr || skeletonData == nullptr) return;
    for (const auto& s : skeletonData->skins) AppendText(list, s->name);
}

void CSpineSpriteData::ListBones(CDS_List* list) const {
    if (list == nullptr || skeletonData == nullptr) return;
    for (const auto& b : skeletonData->bones) AppendText(list, b.name);
}

void CSpineSpriteData::ListSlots(CDS_List* list) const {
    if (list == nullptr || skeletonData == nullptr) return;
    for (const auto& s : skeletonData->slots) AppendText(list, s.name);
}

// Creates one new map per slot and appends its id as a number. The maps are not destroyed here,
// and those ids are the handles to them.
void CSpineSpriteData::ListSlotData(CDS_List* list) const {
    if (list == nullptr || skeletonData == nullptr) return;
    for (const auto& s : skeletonData->slots) {
        const int32_t id = DsMap_Create();
        {
            // The lock covers the lookup and the filling, the only places where the map pointer is
            // used, and ends before the list is touched.
            DsMutexLock lock;
            CDS_Map* map = DsMap_Find(id);
            if (map == nullptr) continue;
            map->AddRealOrString("name", 0, s.name.c_str());
            // s.bone is an index into the bones and must be in range, as the vector access does
            // not check it.
            map->AddRealOrString("bone", 0, skeletonData->bones[size_t(s.bone)].name.c_str());
            // The key is written for a slot without an attachment too, so each map has the same
            // three keys.
            map->AddRealOrString("attachment", 0, s.attachmentName.empty() ? "(none)" : s.attachmentName.c_str());
        }
        RValue v;
        RValue_FromReal(v, id);
        list->Add(v);
    }
}

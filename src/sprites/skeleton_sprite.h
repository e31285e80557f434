// Skeleton sprites' data: what a sprite of kind 2 holds (the atlas, the skeleton data read from its
// JSON text, the binding of atlas pages to engine textures), loaded from a sprite record of the data
// file or from a ".json" file with its ".atlas" and page images, queried, and shared by count between
// the sprite, the skeleton instances made from it and their skin objects. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sprites/skeleton/skeleton_runtime.h"

class CDS_List;
class CInstance;
class CSkeletonInstance;
class CSprite;
struct SkeletonPose;
struct TexturePageEntry;

// The engine's texture record of one atlas page: a texture page entry of the data file, or an engine
// texture (borrowed textures belong to a sprite and are never freed with the page).
struct SpineAtlasPageTexture {
    TexturePageEntry* entry = nullptr;
    int32_t textureId = -1;
    bool borrowed = false;
};

// The pages of the skeleton record being loaded, announced to the page hook. A count of 0 means
// that pages come from image files (run-time loads only).
struct SpinePendingPages {
    std::vector<TexturePageEntry*> entries;
    std::vector<int32_t> widths, heights, values;
    std::vector<const uint8_t*> addresses;
    int32_t capacity = 0;
    int32_t count = 0;
    int32_t readPosition = 0;
    bool fromDataFile = false;  // a record is loading: pages never come from files
    void Grow(int32_t pages);
};
SpinePendingPages& Spine_PendingPages();

// The atlas page hooks the runtime calls (installed by Skeleton_InstallHooks).
void SpineAtlasPage_CreateTexture(skel::AtlasPage* page, const char* path);
void SpineAtlasPage_DisposeTexture(skel::AtlasPage* page);
// Installs the page hooks into the runtime (sprites' start-up).
void Skeleton_InstallHooks();
// Disposes an atlas with the page hook active (frees each page's record and unborrowed texture).
void Spine_DisposeAtlas(std::unique_ptr<skel::Atlas>& atlas);

class CSpineSpriteData {
public:
    CSpineSpriteData() = default;
    ~CSpineSpriteData();
    CSpineSpriteData(const CSpineSpriteData&) = delete;
    CSpineSpriteData& operator=(const CSpineSpriteData&) = delete;

    // Records of version 0 or 1 and of version 2 or 3: the texts (scrambled; copied before they are
    // restored, so the data file stays as it is), their lengths, the pages and the sprite's entries.
    // Page i takes entry i (pages past the last record take the last one); the callers have checked
    // that every length fits the record. The error text tells what failed.
    void LoadFromChunkV1(const uint8_t* texts, uint32_t jsonLength, uint32_t atlasLength, int32_t value,
                         int32_t width, int32_t height, TexturePageEntry* const* entries, int32_t entryCount);
    void LoadFromChunkV2(const uint8_t* texts, uint32_t jsonLength, uint32_t atlasLength, uint32_t pageCount,
                         const uint8_t* pageRecords, TexturePageEntry* const* entries, int32_t entryCount);
    // A ".json" file: its base name and directory, then LoadFromFiles.
    bool LoadFromPath(const char* path);
    // Reads DIRECTORY/BASE.atlas and DIRECTORY/BASE + the JSON extension; false when either is missing
    // or the texts are no valid skeleton ("Error: ..." on the debug console).
    bool LoadFromFiles(const char* baseName, const char* directory, const char* jsonExtension = ".json");
    bool IsValid() const;

    int GetAtlasPageCount() const;
    int32_t GetAtlasPageTexture(int n) const;
    bool IsPremultiplied() const { return premultiplied; }
    void ListAnimations(CDS_List* list) const;
    void ListSkins(CDS_List* list) const;
    void ListBones(CDS_List* list) const;
    void ListSlots(CDS_List* list) const;
    void ListSlotData(CDS_List* list) const;

    // The names of the slots whose region, bounding-box or mesh attachment lies under the point,
    // topmost first, into the list (cleared first). The instance's own skeleton animation when it
    // has one (the names given set its animation and skin), else a temporary skeleton of this data.
    void FindSlotsAtPoint(CInstance* instance, const char* animation, const char* skin, const SkeletonPose& pose,
                          float px, float py, CDS_List* list);

    // --- drawing (every entry point turns the runtime's y-down switch on)
    // The sprite draws: the current draw instance's own skeleton when it has one (its animation
    // update event fires; outlines when its draw-collision flag is set), else the first animation and
    // the default skin on a temporary skeleton.
    void DrawFrame(float frame, float x, float y, float xScale, float yScale, float angle, int32_t colour,
                   float alpha);
    // The instance's own skeleton when it has one (the names given, or the first animation and the
    // default skin, stay set on it), else a temporary skeleton.
    void Draw(const char* animation, const char* skin, float frame, float x, float y, float xScale, float yScale,
              float angle, int32_t colour, float alpha, CInstance* instance);
    // A temporary skeleton at a time in seconds into the animation; without animations, the setup pose.
    void DrawTime(const char* animation, const char* skin, float time, float x, float y, float xScale, float yScale,
                  float angle, int32_t colour, float alpha);
    // A temporary copy of the source with that animation and skin, showing the source's custom
    // attachments and empty slots.
    void DrawInstance(const CSkeletonInstance& source, const char* animation, const char* skin, float frame, float x,
                      float y, float xScale, float yScale, float angle, int32_t colour, float alpha);
    // The bounding outlines of a temporary skeleton in the draw colour (frame timing by the sprite).
    void DrawCollision(const char* animation, float frame, float x, float y, float xScale, float yScale, float angle,
                       const CSprite* sprite);
    // Every visible region and mesh attachment of a posed skeleton as textured triangles, with slot
    // blend modes when switched on, the tint-black uniform of the current shader and clipping.
    void DrawSkeleton(const skel::Skeleton& skeleton, int32_t colour, float alpha);
    // The extents rectangle, then each polygon's outline.
    static void DrawBounds(const skel::SkeletonBounds& bounds);

    // Shares: the sprite holds one from the start; each skeleton instance and skin object made from
    // the data takes one. The last release destroys the data.
    void AddShare() { ++shares; }
    static void ReleaseShare(CSpineSpriteData* data);

    std::unique_ptr<skel::SkeletonJson> json;
    std::unique_ptr<skel::SkeletonData> skeletonData;
    std::unique_ptr<skel::Atlas> atlas;
    std::unique_ptr<skel::SkeletonClipping> clipper;  // made by the first draw that meets a clipping attachment
    bool premultiplied = false;
    int32_t shares = 1;
    std::string error;  // why the data is not valid

private:
    void Clear();
    void BuildFromRecord(const uint8_t* texts, uint32_t jsonLength, uint32_t atlasLength);
    void Build(const std::string& jsonText, const std::string& atlasText, const std::string& directory);
};

// The texture of a page's record: the entry's when it is an issued entry, else the texture id; -1
// without a record.
int32_t Spine_PageTexture(const skel::AtlasPage* page);

// A line of the bounds outlines: the line primitive without a shader, else a line of the textured
// format on the white texture (no pixel offset), in the draw colour at the draw depth.
void Skeleton_DrawLine(float x1, float y1, float x2, float y2);
// The slot blend-modes switch of skeleton drawing (off at start).
void Skeleton_SetBlendModesEnabled(bool on);
bool Skeleton_BlendModesEnabled();
// The shared vertex scratch of x, y pairs: room for at least `points` points (it grows to the
// largest need met and never shrinks).
float* Skeleton_EnsureVertexScratch(size_t points);
size_t Skeleton_VertexScratchCapacity();
// Forgets the remembered shader, uniform and last tint-black values, and the switch (shutdown, tests).
void Skeleton_ResetDrawState();

// The shared skeleton-error text and the number of sprites whose skeleton data failed to load.
void Skeleton_RecordError(const std::string& text);
void Skeleton_ResetErrors();
int Skeleton_ErrorCountValue();
const std::string& Skeleton_LastErrorText();

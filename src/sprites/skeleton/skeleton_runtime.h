// The skeletal-animation runtime behind skeleton sprites: atlases (pages and regions of a line text),
// skeleton data read from JSON (bones, slots, skins with region, mesh, bounding-box and clipping
// attachments, events, animations), skeletons posed in world space, the animation state with tracks,
// cross-fades and events, and the bounding polygons of a posed skeleton. It uses only the standard
// library and json-c; the engine reaches back through the two atlas page hooks (SetAtlasHooks).
// Formats: docs/sprites.md. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace skel {

struct Color {
    float r = 1, g = 1, b = 1, a = 1;
    void Set(float red, float green, float blue, float alpha) { r = red, g = green, b = blue, a = alpha; }
    void Clamp();
};

// ---------------------------------------------------------------- atlas

struct AtlasPage {
    std::string name;
    int width = 0, height = 0;
    bool premultiplied = false;
    void* rendererObject = nullptr;  // the engine's texture record, set by the create hook
};

struct AtlasRegion {
    std::string name;
    AtlasPage* page = nullptr;
    int x = 0, y = 0, width = 0, height = 0;
    float u = 0, v = 0, u2 = 1, v2 = 1;  // texture coordinates on the page
    void UpdateUVs();
};

// Called for each page while an atlas is made (with the page image's path: the directory followed by
// the page name) and while it is disposed.
struct AtlasHooks {
    void (*createTexture)(AtlasPage* page, const char* path) = nullptr;
    void (*disposeTexture)(AtlasPage* page) = nullptr;
};
void SetAtlasHooks(const AtlasHooks& hooks);

class Atlas {
public:
    Atlas() = default;
    ~Atlas();  // the dispose hook once per page
    Atlas(const Atlas&) = delete;
    Atlas& operator=(const Atlas&) = delete;

    // Reads the line text; null with the line's fault in error. The create hook runs once per page.
    static std::unique_ptr<Atlas> Create(const char* text, size_t length, const std::string& directory,
                                         std::string* error);
    // Builds an atlas in code (custom attachments): a page, then regions on it. No hook runs.
    AtlasPage* AddPage(const std::string& name, int width, int height, void* rendererObject);
    AtlasRegion* AddRegion(const std::string& name, AtlasPage* page, int x, int y, int width, int height);

    const AtlasRegion* FindRegion(const std::string& name) const;
    std::vector<std::unique_ptr<AtlasPage>> pages;
    std::vector<std::unique_ptr<AtlasRegion>> regions;
};

// ---------------------------------------------------------------- attachments

enum class AttachmentType : int32_t { Region = 0, BoundingBox = 1, Mesh = 2, Clipping = 6 };

class Bone;
class Slot;

struct Attachment {
    explicit Attachment(AttachmentType t, std::string n) : type(t), name(std::move(n)) {}
    virtual ~Attachment() = default;
    AttachmentType type;
    std::string name;
};

struct RegionAttachment : Attachment {
    explicit RegionAttachment(std::string n) : Attachment(AttachmentType::Region, std::move(n)) {}
    std::string path;
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, width = 0, height = 0;
    Color color;
    const AtlasRegion* region = nullptr;
    float offset[8] = {};  // the corners in bone space: bottom-left, top-left, top-right, bottom-right
    float uvs[8] = {};
    // Recomputes the corners from position, size, scale and rotation, and the uvs from the region.
    void UpdateOffset();
    // The four corners in world space, (x, y) pairs written from out[offset] every `stride` floats.
    void ComputeWorldVertices(const Bone& bone, float* out, int offset, int stride) const;
};

// Attachments given by vertices in their slot's bone space (unweighted).
struct VertexAttachment : Attachment {
    using Attachment::Attachment;
    std::vector<float> vertices;  // x, y pairs
    int WorldVerticesLength() const { return static_cast<int>(vertices.size()); }
    void ComputeWorldVertices(const Slot& slot, float* out, int offset, int stride) const;
};

struct MeshAttachment : VertexAttachment {
    explicit MeshAttachment(std::string n) : VertexAttachment(AttachmentType::Mesh, std::move(n)) {}
    std::string path;
    std::vector<float> regionUVs;  // 0..1 within the region
    std::vector<float> uvs;        // on the page
    std::vector<uint16_t> triangles;
    Color color;
    const AtlasRegion* region = nullptr;
    void UpdateUVs();
};

struct BoundingBoxAttachment : VertexAttachment {
    explicit BoundingBoxAttachment(std::string n) : VertexAttachment(AttachmentType::BoundingBox, std::move(n)) {}
};

struct ClippingAttachment : VertexAttachment {
    explicit ClippingAttachment(std::string n) : VertexAttachment(AttachmentType::Clipping, std::move(n)) {}
    int endSlot = -1;  // the last slot clipped (-1: to the end)
};

// Makes region attachments whose picture is a region of an atlas (found by path).
class AtlasAttachmentLoader {
public:
    explicit AtlasAttachmentLoader(const Atlas* atlas) : m_atlas(atlas) {}
    // Null when the atlas has no region of that path.
    std::shared_ptr<RegionAttachment> NewRegionAttachment(const std::string& name, const std::string& path) const;

private:
    const Atlas* m_atlas;
};

// ---------------------------------------------------------------- skeleton data

struct BoneData {
    int index = 0;
    std::string name;
    int parent = -1;  // always an earlier bone
    float length = 0, x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;
    int transformMode = 0;  // 0 normal: inherits rotation, scale and shear
};

enum BlendMode : int32_t { kBlendNormal = 0, kBlendAdditive = 1, kBlendMultiply = 2, kBlendScreen = 3 };

struct SlotData {
    int index = 0;
    std::string name;
    int bone = 0;
    Color color;
    bool hasDark = false;
    Color dark{0, 0, 0, 1};
    std::string attachmentName;  // the setup attachment ("" for none)
    int blendMode = kBlendNormal;
};

struct EventData {
    std::string name;
    int intValue = 0;
    float floatValue = 0;
    std::string stringValue;
};

class Skin {
public:
    explicit Skin(std::string n) : name(std::move(n)) {}
    void SetAttachment(int slot, const std::string& attachmentName, std::shared_ptr<Attachment> attachment);
    Attachment* GetAttachment(int slot, const std::string& attachmentName) const;
    // Every attachment of the other skin (shared, not copied) joins this one; this skin's own win.
    void AddSkin(const Skin& other);
    std::string name;
    std::map<std::pair<int, std::string>, std::shared_ptr<Attachment>> attachments;
};

// A fired event: its data and the key's own values (the string only when the key gives one).
struct Event {
    const EventData* data = nullptr;
    float time = 0;
    int intValue = 0;
    float floatValue = 0;
    bool hasString = false;
    std::string stringValue;
};

enum class TimelineType : int32_t { Rotate, Translate, Scale, Attachment, Color, Event };

// Keys of one property of one bone or slot. Values per key: rotate 1 (degrees added to the setup
// rotation), translate 2 (added to the setup position), scale 2 (times the setup scale), colour 4;
// attachment keys carry names ("" hides), event keys events. Between keys values change linearly,
// or not at all after a stepped key; attachment and event keys are always stepped.
struct Timeline {
    TimelineType type = TimelineType::Rotate;
    int target = 0;  // bone or slot index
    std::vector<float> times;
    std::vector<float> values;
    std::vector<uint8_t> stepped;
    std::vector<std::string> names;
    std::vector<Event> events;
    int ValueCount() const;
};

struct Animation {
    std::string name;
    float duration = 0;  // the last key's time
    std::vector<Timeline> timelines;
};

class SkeletonData {
public:
    const BoneData* FindBone(const std::string& name) const;
    int FindBoneIndex(const std::string& name) const;
    int FindSlotIndex(const std::string& name) const;
    const Skin* FindSkin(const std::string& name) const;
    const Animation* FindAnimation(const std::string& name) const;
    const EventData* FindEvent(const std::string& name) const;
    std::vector<BoneData> bones;  // the root first
    std::vector<SlotData> slots;
    std::vector<std::unique_ptr<Skin>> skins;
    const Skin* defaultSkin = nullptr;  // the skin named "default", when there is one
    std::vector<std::unique_ptr<EventData>> events;
    std::vector<std::unique_ptr<Animation>> animations;
};

// Reads skeleton data from JSON text; attachments take their regions from the atlas.
class SkeletonJson {
public:
    explicit SkeletonJson(const Atlas* atlas) : m_atlas(atlas) {}
    // Null with the fault in error.
    std::unique_ptr<SkeletonData> ReadSkeletonData(const char* text, size_t length);
    std::string error;

private:
    const Atlas* m_atlas;
};

// ---------------------------------------------------------------- skeleton

class Bone {
public:
    // y down: the world's y axis points down (screen space); rotations stay counter-clockwise on screen.
    static void SetYDown(bool yDown);
    static bool IsYDown();

    void SetToSetupPose();
    void UpdateWorldTransform(float skeletonX, float skeletonY, float skeletonScaleX, float skeletonScaleY);
    void WorldToLocal(float worldXIn, float worldYIn, float* localX, float* localY) const;
    float WorldRotationX() const;
    float WorldRotationY() const;
    float WorldScaleX() const;
    float WorldScaleY() const;

    const BoneData* data = nullptr;
    Bone* parent = nullptr;
    float x = 0, y = 0, rotation = 0, scaleX = 1, scaleY = 1, shearX = 0, shearY = 0;
    float appliedRotation = 0;
    float a = 1, b = 0, c = 0, d = 1, worldX = 0, worldY = 0;
};

class Slot {
public:
    void SetAttachment(Attachment* value) { attachment = value; }
    const SlotData* data = nullptr;
    Bone* bone = nullptr;
    Color color;
    bool hasDark = false;
    Color dark{0, 0, 0, 1};
    Attachment* attachment = nullptr;
};

class Skeleton {
public:
    explicit Skeleton(const SkeletonData* data);
    Bone* FindBone(const std::string& name);
    Slot* FindSlot(const std::string& name);
    int FindSlotIndex(const std::string& name) const;
    // Sets the skin (null: none); slots keep what they show until SetSlotsToSetupPose.
    void SetSkin(const Skin* skin);
    // False (skin unchanged) when the data has no skin of that name.
    bool SetSkinByName(const std::string& name);
    // The attachment of a slot by name: the current skin's, else the default skin's; null when none.
    Attachment* GetAttachment(int slot, const std::string& name) const;
    void SetBonesToSetupPose();
    void SetSlotsToSetupPose();
    void UpdateWorldTransform();

    const SkeletonData* data;
    std::vector<Bone> bones;
    std::vector<Slot> slots;
    std::vector<Slot*> drawOrder;
    const Skin* skin = nullptr;
    Color color;
    float x = 0, y = 0, scaleX = 1, scaleY = 1;
};

// ---------------------------------------------------------------- animation state

enum EventType : int32_t { kEventStart = 0, kEventInterrupt = 1, kEventEnd = 2, kEventComplete = 3,
                           kEventDispose = 4, kEventFired = 5 };

class AnimationStateData {
public:
    explicit AnimationStateData(const SkeletonData* data) : skeletonData(data) {}
    // False when either name names no animation.
    bool SetMix(const std::string& from, const std::string& to, float duration);
    void SetMix(const Animation* from, const Animation* to, float duration);
    float GetMix(const Animation* from, const Animation* to) const;  // 0 when none is set
    const SkeletonData* skeletonData;
    std::map<std::pair<const Animation*, const Animation*>, float> mixes;
};

struct TrackEntry {
    const Animation* animation = nullptr;
    int trackIndex = 0;
    bool loop = false;
    float trackTime = 0;
    float mixDuration = 0, mixTime = 0;
    std::unique_ptr<TrackEntry> mixingFrom;  // the entry being faded out
    // The time within the animation: wrapped for looping entries, held at the ends otherwise.
    float AnimationTime() const;
};

class AnimationState;
// Called for each fired event after the apply that fired it (DispatchEvents).
using AnimationStateListener = void (*)(AnimationState* state, int type, int trackIndex, const Event* event);

class AnimationState {
public:
    explicit AnimationState(const AnimationStateData* data) : m_data(data) {}
    TrackEntry* GetCurrent(int track) const;
    int TrackCount() const { return static_cast<int>(m_tracks.size()); }
    // Replaces the track's entry; the old one fades out over the data's mix duration.
    TrackEntry* SetAnimation(int track, const Animation* animation, bool loop);
    // An animation with no keys and no length, fading the old entry out over mixDuration.
    TrackEntry* SetEmptyAnimation(int track, float mixDuration);
    void ClearTrack(int track);
    // Advances every track by seconds (also backwards); events fire only forwards, across wraps, and
    // wait in the queue until DispatchEvents.
    void Update(float delta);
    // Poses the skeleton: each track in order, a fading entry under the new one.
    void Apply(Skeleton& skeleton);
    // Hands every queued event to the listener, oldest first, and empties the queue.
    void DispatchEvents();

    void* rendererObject = nullptr;
    AnimationStateListener listener = nullptr;

private:
    struct Queued {
        int trackIndex;
        Event event;
    };
    const AnimationStateData* m_data;
    std::vector<std::unique_ptr<TrackEntry>> m_tracks;
    std::vector<Queued> m_queue;
    Animation m_empty;
};

// Applies an animation's timelines at a time, blending with weight alpha (1 replaces).
void Animation_Apply(const Animation& animation, Skeleton& skeleton, float time, float alpha);
// The event keys in (from, to], to within [0, duration]; from below 0 includes time 0.
void Animation_CollectEvents(const Animation& animation, float from, float to, std::vector<Event>* out);

// ---------------------------------------------------------------- bounds

struct Polygon {
    std::vector<float> vertices;  // x, y pairs in world space
    int Count() const { return static_cast<int>(vertices.size()); }
};

class SkeletonBounds {
public:
    // The world polygons of every bounding-box attachment shown; with extents, their box.
    void Update(const Skeleton& skeleton, bool updateExtents);
    bool ContainsPoint(float x, float y) const;  // any polygon
    bool IntersectsSegment(float x1, float y1, float x2, float y2) const;
    std::vector<Polygon> polygons;
    std::vector<const BoundingBoxAttachment*> boundingBoxes;
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
};

// ---------------------------------------------------------------- clipping

// Clips the triangles of the slots from a clipping attachment's slot to its end slot against its
// polygon in world space (taken as convex: each edge keeps the side the polygon lies on).
class SkeletonClipping {
public:
    // Starts clipping with the slot's polygon; false (nothing changes) while clipping already.
    bool ClipStart(const Slot& slot, const ClippingAttachment& clip);
    // Ends clipping after the clip's end slot.
    void ClipEndSlot(const Slot& slot);
    void ClipEnd();
    bool IsClipping() const { return m_active; }
    // Triangles (index triples into x, y pairs and u, v pairs) into the clipped lists below.
    void ClipTriangles(const float* vertices, const uint16_t* triangles, size_t indexCount, const float* uvs);
    std::vector<float> clippedVertices, clippedUVs;
    std::vector<uint16_t> clippedTriangles;

private:
    std::vector<float> m_polygon;  // world x, y pairs, counter-clockwise in the math sense
    int m_endSlot = -1;
    bool m_active = false;
};

}  // namespace skel

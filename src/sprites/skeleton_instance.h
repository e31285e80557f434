// Skeleton instances: the runtime skeleton, animation state and bounds an instance owns, made from its
// skeleton sprite's shared data; animations on tracks with mixes, the engine's frame index turned into
// animation time, the pose of every draw and test, the animation update and event events; skins
// (also as script objects), attachments (also custom ones made from sprite frames), slot colours and
// bones read and written through maps. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/runtime/object_base.h"
#include "sprites/skeleton/skeleton_runtime.h"
#include "sprites/sprite_services.h"

class CDS_List;
class CDS_Map;
class CInstance;
class CSprite;
class CSpineSpriteData;

// What the pose reaches in the layers above: the instance's "other" events 58 (animation update) and
// 59 (animation event), the event_data variable, and the frame rates. The objects layer fills it and
// the runner installs it at start-up; unset entries do nothing (rates: the room speed 30).
struct SkeletonEventHost {
    // Runs the "other" event of that subtype on the instance of that id while it lives.
    void (*performOther)(int32_t instanceId, int32_t subtype) = nullptr;
    void (*setEventData)(int32_t map) = nullptr;
    int32_t (*eventData)() = nullptr;
    double (*gameSpeed)() = nullptr;      // frames per second
    bool (*gameFormat2)() = nullptr;      // the header's major version is 2 or more
    int32_t (*roomSpeed)() = nullptr;     // the current room's speed, 0 without a room
};
void Skeleton_SetEventHost(const SkeletonEventHost& host);

constexpr int32_t OBJECT_KIND_SKELETON_SKIN = 23;

// A skin made by scripts from the sprite's skins (script object kind 23). While skeletons use it,
// it is a root of the collector.
class CSkeletonSkin : public QPObjectBase {
public:
    CSkeletonSkin(std::unique_ptr<skel::Skin> skin, CSpineSpriteData* data);
    ~CSkeletonSkin() override;
    void Free(bool keepSmallMap) override;
    void FreeDeferred(bool keepSmallMap, DeferredReleaseList* list) override;
    void DropWeakRefs() override;
    void AddReference();
    void ReleaseReference();

    std::unique_ptr<skel::Skin> skin;
    bool owning = true;
    int32_t references = 0;
    CSpineSpriteData* data;  // a share, so the regions the skin's attachments show stay
};

class CSkeletonInstance {
public:
    explicit CSkeletonInstance(CSpineSpriteData* data);
    ~CSkeletonInstance();
    CSkeletonInstance(const CSkeletonInstance&) = delete;
    CSkeletonInstance& operator=(const CSkeletonInstance&) = delete;
    void Init(const skel::SkeletonData* data);
    // A new instance posed and set up as the other (its tracks' animation, skin, custom attachments,
    // slot attachments, mixes and pose).
    static CSkeletonInstance* CopyFrom(const CSkeletonInstance& other);
    // Destroys and frees; an instance held (inside its own pose or draw) is freed when let go.
    void Delete();
    // Keeps the record alive across work that runs scripts (events 58 and 59 may change the sprite or
    // destroy the instance); the last Release frees a record deleted meanwhile.
    void Hold() { ++m_busy; }
    void Release();

    // --- animation
    bool SetAnimation(const char* name, bool loop, CInstance* instance);
    bool SetAnimationOnTrack(const char* name, int track, bool loop, CInstance* instance);
    void ClearTrack(int track);
    void SetMix(const char* from, const char* to, float duration);
    std::string GetTrackAnimationName(int track) const;
    bool IsTrackFinished(int track) const;
    bool IsTrackLooping(int track) const;
    double GetAnimationDuration(const char* name) const;
    unsigned int GetAnimationFrames(const char* name) const;
    // The frames at which the named event's keys of the animation lie; false (with a warning) when none.
    bool GetEventFrames(const char* animation, const char* event, std::vector<float>* frames) const;

    // --- time
    float GetTrackDurationFrames(const CSprite* sprite, int track) const;
    float GetTrackFrame(int track) const;
    void SetTrackFrame(int track, float frame);
    void UpdatePose(float frame, float x, float y, float xScale, float yScale, float angle, CInstance* instance,
                    CSprite* sprite);
    // The runtime's listener: fired events become the draw instance's animation event.
    static void OnAnimationStateEvent(skel::AnimationState* state, int type, int trackIndex, const skel::Event* event);

    // --- skins
    void SetSkin(const char* name);
    void SetSkinObject(CSkeletonSkin* object);
    std::string GetSkinName() const;
    CSkeletonSkin* CreateSkin(const char* name, const char* const* names, int count);

    // --- attachments
    void SetAttachment(const char* slot, const char* attachment, bool customOnly);
    const char* FindAttachment(const char* slot, const char* name, bool customOnly) const;
    std::string GetSlotAttachmentName(const char* slot) const;
    void CreateAttachmentFromSprite(const char* name, CSprite* sprite, int frame, float x, float y, float xScale,
                                    float yScale, float rotation, uint32_t colour, float alpha, bool replace);
    void AddCustomAttachment(const char* name, const char* pageName, int32_t texture, int width, int height,
                             float left, float top, float right, float bottom, float x, float y, float xScale,
                             float yScale, float rotation, const skel::Color& colour, bool replace);
    bool DestroyCustomAttachment(const char* name);
    void ReplaceAttachmentInSlots(const skel::Attachment* oldAttachment, skel::Attachment* newAttachment);

    // --- slots
    float GetSlotAlpha(const char* slot) const;
    void SetSlotAlpha(const char* slot, float alpha);
    uint32_t GetSlotColour(const char* slot) const;
    void SetSlotColour(const char* slot, uint32_t colour);
    void ListSlotsOfInstance(CDS_List* list) const;

    // --- bounds and collision: the bounding-box attachments the pose shows (each test poses first,
    // with no instance). Tests that visit integer points give up past kMaxCandidates and let the
    // boxes decide; a scale of 0 never collides.
    static constexpr int64_t kMaxCandidates = int64_t(1) << 24;
    // The box of the posed polygons (left, top, right, bottom); false while the bounds held no
    // polygon after the previous pose (never posed: no skeleton box yet).
    bool GetBoundingBox(float box[4], const SkeletonPose& pose);
    bool CollidesPoint(const SkeletonPose& pose, float px, float py);
    bool CollidesLine(const SkeletonPose& pose, float x1, float y1, float x2, float y2);
    // The diagonal, then the four edges: a polygon wholly inside the rectangle is no hit.
    bool CollidesRectangle(const SkeletonPose& pose, float x1, float y1, float x2, float y2);
    bool CollidesEllipse(const SkeletonPose& pose, float left, float top, float right, float bottom);
    // Any edge of the other's polygons crossing one of these.
    bool CollidesSkeleton(const SkeletonPose& pose, CSkeletonInstance* other, const SkeletonPose& otherPose);
    // Against a sprite's frame mask placed by the other pose, within the other's box.
    bool CollidesMask(const SkeletonPose& pose, const CSprite* sprite, const float otherBox[4],
                      const SkeletonPose& otherPose);
    // Queries of the pose the skeleton has now (no animation update).
    bool GetBoundsExtents(float* minX, float* minY, float* maxX, float* maxY);
    int GetBoundingPolygonCount();
    // The polygon's attachment name and point count, and its x, y pairs when coordinates is given.
    bool GetBoundingPolygon(int index, std::string* name, int* points, std::vector<float>* coordinates);

    // --- bones (map ids; false for a missing bone or map)
    bool GetBoneData(const char* bone, int32_t map) const;
    bool SetBoneData(const char* bone, int32_t map);
    bool GetBoneState(const char* bone, int32_t map) const;
    bool SetBoneState(const char* bone, int32_t map);

    // Fields.
    float frame = 0;
    int32_t stepDirection = 0;
    bool drawCollision = false;
    bool dirty = false;
    float lastAngle = 0;
    std::vector<std::shared_ptr<skel::RegionAttachment>> customAttachments;
    std::vector<std::unique_ptr<skel::Atlas>> customAtlases;
    std::unique_ptr<skel::Skeleton> skeleton;
    std::unique_ptr<skel::SkeletonBounds> bounds;
    const skel::Animation* currentAnimation = nullptr;
    std::unique_ptr<skel::AnimationState> state;
    std::unique_ptr<skel::AnimationStateData> stateData;
    const skel::SkeletonData* skeletonData = nullptr;
    CSkeletonSkin* skinObject = nullptr;
    CSpineSpriteData* spriteData = nullptr;  // a share

private:
    void ReleaseSkinObject();
    void PoseWorld(float angle);
    // Poses the skeleton for a collision test or a box: the pose's instance (else the current draw
    // instance) is the current draw instance meanwhile and its sprite gives the frame rate.
    void Pose(const SkeletonPose& pose);
    // Whether the integer points from (i0, j0) to (i1, j1) are too many to visit (one console line
    // the first time for this instance).
    bool TooManyCandidates(int64_t i0, int64_t i1, int64_t j0, int64_t j1);
    void UpdateBoundsNow();
    bool m_warnedCandidates = false;
    int32_t m_busy = 0;
    bool m_deletePending = false;
};

// Stores the map's number under the key in out when the key is present.
bool SkeletonMap_ReadFloat(CDS_Map* map, const char* key, float* out);

// Frame rates of skeleton timing: with a sprite, its own speed when it counts frames per second
// (newer games); the game speed truncated (newer games) or the room speed (30 without a room).
float Skeleton_FpsFor(const CSprite* sprite);
int32_t Skeleton_IntFps();
float Skeleton_FloatFps();
// The game speed in frames per second (0 when unknown).
float Skeleton_GameSpeed();

// Measures a skeleton's size from its attachments (region and mesh vertices), trying each skin when
// the current one shows none; false (sizes unchanged) when no skin shows anything.
bool Skeleton_MeasureSize(CSprite* sprite, skel::Skeleton* skeleton, int32_t* width, int32_t* height);

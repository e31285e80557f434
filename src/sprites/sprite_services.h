// What the instance record needs from the sprite subsystem: sprite frame counts and the skeletal
// animation state an instance owns.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CSkeletonInstance;
class CSequence;
class CInstance;
class QPObjectBase;

// The reader of a sprite record's sequence block, which the sequences (above the sprites) install:
// read makes the sequence from the block at an absolute offset of the image and gives its origin
// (null with the error on malformed data); release lets the sequence go when the sprite is cleared.
struct SpriteSequenceReader {
    CSequence* (*read)(const uint8_t* image, size_t size, uint32_t offset, int32_t* xOrigin, int32_t* yOrigin,
                       std::string* error) = nullptr;
    void (*release)(CSequence* sequence) = nullptr;
    // The sequence's playback speed and speed type; sets sprite_get_info's "messages" and
    // "frame_info" members (undefined for a missing track).
    void (*timing)(CSequence* sequence, float* speed, int32_t* speedType) = nullptr;
    void (*describe)(CSequence* sequence, QPObjectBase* info) = nullptr;
    // The sequence animation of an instance whose sprite has this sequence (head, frames track,
    // sprite messages, Animation End).
    void (*advanceInstance)(CInstance* instance) = nullptr;
    // The frames track (the sequence's first track when it is one): its first key's frame, its key
    // count, and the frame and length of key n; false without such a track.
    bool (*firstFrameKeyStart)(CSequence* sequence, float* start) = nullptr;
    bool (*frameTrackKeyCount)(CSequence* sequence, int32_t* count) = nullptr;
    bool (*frameTrackKey)(CSequence* sequence, int32_t n, float* key, float* length) = nullptr;
};
void Sprite_SetSequenceReader(const SpriteSequenceReader& reader);
const SpriteSequenceReader& Sprite_SequenceReaderHooks();
// Through the installed reader: false when none is installed.
struct SpriteSequenceTiming {
    float speed = 1.0f;
    int32_t speedType = -1;
};
bool Sprite_SequenceTiming(CSequence* sequence, SpriteSequenceTiming* out);
bool Sprite_DescribeSequence(CSequence* sequence, QPObjectBase* info);

// Whether a sprite index names a loaded sprite.
bool Sprite_Exists(int32_t sprite);
// The sprite's frame count (a skeleton sprite's: its animation's track 0 in frames); 0 without a sprite.
float Sprite_FrameCountFor(int32_t sprite, CSkeletonInstance* animation);
// Multiplies the animation's current frame by a factor.
void Skeleton_ScaleCurrentFrame(CSkeletonInstance* animation, float factor);
// Deletes an instance's skeletal animation state.
void Skeleton_DeleteInstance(CSkeletonInstance* animation);

// ---- what the per-frame animation pass needs
class CInstance;
// The sprite's playback speed and whether it counts in frames per game frame (else frames per
// second); false without a sprite.
bool Sprite_PlaybackSpeed(int32_t sprite, float* speed, bool* perGameFrame);
// Advances the animation of an instance whose sprite is sequence-based (head movement, frame track,
// broadcast messages, Animation End) through the installed reader; false when the sprite is not
// sequence-based, so the caller advances image_index itself.
bool Sprite_AdvanceSequenceAnimation(CInstance* instance);

// ---- what instance state and collision geometry need
// Whether the sprite is a skeletal sprite.
bool Sprite_IsSkeleton(int32_t sprite);
// The start of the first keyframe of the frames track of a sequence-based sprite; false when the
// sprite has no such track.
bool Sprite_FirstFrameKeyStart(int32_t sprite, float* start);
// The number of keyframes of the frames track (track type 13, the first track) of a sequence-based
// sprite, and the key and length of keyframe n; false when the sprite has no such track with
// keyframes.
bool Sprite_FrameTrackKeyCount(int32_t sprite, int32_t* count);
bool Sprite_FrameTrackKey(int32_t sprite, int32_t n, float* key, float* length);

// Skeletal animation work: the skeleton's pose for an instance's frame, position, scales and angle.
// The instance posed, when given, is the current draw instance while the skeleton is posed, so the
// animation events the pose fires reach it as they do when it draws, and its sprite gives the
// animation's frame rate.
struct SkeletonPose {
    float frame, x, y, xScale, yScale, angle;
    CInstance* instance = nullptr;
};
// Writes the box of the posed skeleton's box attachments (left, top, right, bottom); false when it
// has none yet (never posed, or no box attachment shown).
bool Skeleton_GetBoundingBox(CSkeletonInstance* animation, const SkeletonPose& pose, float box[4]);
// The skeleton's precise tests against a point, a rectangle, a segment and an ellipse's rectangle,
// another skeleton and a sprite's mask placed by its pose within its box.
bool Skeleton_CollidesPoint(CSkeletonInstance* animation, const SkeletonPose& pose, float px, float py);
bool Skeleton_CollidesRectangle(CSkeletonInstance* animation, const SkeletonPose& pose, float x1, float y1, float x2,
                                float y2);
bool Skeleton_CollidesLine(CSkeletonInstance* animation, const SkeletonPose& pose, float x1, float y1, float x2,
                           float y2);
bool Skeleton_CollidesEllipse(CSkeletonInstance* animation, const SkeletonPose& pose, float x1, float y1, float x2,
                              float y2);
bool Skeleton_CollidesSkeleton(CSkeletonInstance* animation, const SkeletonPose& pose, CSkeletonInstance* other,
                               const SkeletonPose& otherPose);
bool Skeleton_CollidesSprite(CSkeletonInstance* animation, const SkeletonPose& pose, int32_t sprite,
                             const float box[4], const SkeletonPose& spritePose);
// A copy of an instance's animation state (null for none).
CSkeletonInstance* Skeleton_CopyInstance(const CSkeletonInstance* animation);

// ---- what sprites made at run time need from the layers above (installed at start-up)
struct HTTP_REQ_CONTEXT;
struct SpriteRuntimeHooks {
    // Starts an HTTP GET whose completion builds the async event and whose clean-up frees the
    // context (the networking layer's request); null: URL loads fail at once.
    int32_t (*httpGet)(const char* url, int32_t flags, int32_t (*completion)(HTTP_REQ_CONTEXT*, void*, int32_t*),
                       void (*cleanup)(void*), void* context) = nullptr;
    // Marks the boxes of the current room's instances (active, then deactivated) whose sprite_index is
    // the sprite, and queues their collision-tree updates.
    void (*dirtyInstanceBoxes)(int32_t sprite) = nullptr;
};
void Sprite_SetRuntimeHooks(const SpriteRuntimeHooks& hooks);
const SpriteRuntimeHooks& Sprite_RuntimeHooks();

/*
 * Ties a CSprite to its skeleton data: loading, drawing, animation length and the search for slots
 * at a point. Both loaders build a CSpineSpriteData whose share the sprite holds in its skeleton
 * member until Sprite_FreeSkeletonData lets it go. They part ways on failure: the file loader
 * leaves the sprite as it was, while the record loader attaches the data even when it is invalid.
 * Drawing therefore tests both for null and for validity before using it.
 */
#include "sprites/sprite_parts.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "core/base/console.h"
#include "core/runtime/instance.h"
#include "sprites/skeleton_instance.h"
#include "sprites/skeleton_sprite.h"
#include "sprites/sprite_draw.h"

namespace {

// Copied bytewise because the record's fields need not be aligned in memory; the value is taken in
// the machine's byte order.
uint32_t ReadU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The banner of a skeleton record that gave no valid data: the sprite stays a skeleton sprite
// without data, and the start-up counts it.
void ReportBadSkeleton(const CSprite* sprite, const std::string& why) {
    char text[1024];
    std::snprintf(text, sizeof text, "Spine Error Detected: %s - %s\n", sprite->name != nullptr ? sprite->name : "",
                  why.c_str());
    Skeleton_RecordError(text);
    const std::string bang(77, '!');
    DebugConsole().Output("%s\n%s\n%s%s\n%s\n", bang.c_str(), bang.c_str(), text, bang.c_str(), bang.c_str());
}

}  // namespace

bool Sprite_LoadSkeletonFile(CSprite* sprite, const char* fileName) {
    auto* data = new CSpineSpriteData;
    if (!data->LoadFromPath(fileName) || !data->IsValid()) {
        CSpineSpriteData::ReleaseShare(data);
        return false;
    }
    Sprite_FreeSkeletonData(sprite);
    sprite->skeleton = data;
    // The largest int32, so a modulo by the frame count leaves any smaller non-negative index
    // unchanged.
    sprite->frameCount = 2147483647;
    sprite->kind = kSpriteSkeleton;
    // The size comes from a temporary instance in its first animation and default skin.
    CSkeletonInstance* measure = new CSkeletonInstance(data);
    // Starts from the present size and is written back only when measuring succeeds, so a failure
    // keeps the old size.
    int32_t width = sprite->width, height = sprite->height;
    if (Skeleton_MeasureSize(sprite, measure->skeleton.get(), &width, &height)) {
        sprite->width = width;
        sprite->height = height;
    }
    measure->Delete();
    return true;
}

// The record holds its version at byte 0 and the two text lengths at 8 and 12. Up to version 1 the
// texts start at byte 28; versions 2 and 3 have a page count at 16, texts from 20, then 12 bytes
// per page. With 100 and 50 bytes of text and 2 pages, version 2 needs 20 + 150 + 24 = 194 bytes.
// Unlike the file loader, this sets neither kind, frame count nor size.
void Sprite_LoadSkeletonData(CSprite* sprite, const uint8_t* data, size_t size, TexturePageEntry* const* entries,
                             uint32_t entryCount) {
    Sprite_FreeSkeletonData(sprite);
    auto* skeleton = new CSpineSpriteData;
    std::string why;
    if (size < 16) {
        why = "the skeleton record is cut short";
    } else {
        const uint32_t version = ReadU32(data);
        // Held in 64 bits so the sums below cannot wrap around and pass the length tests.
        const uint64_t json = ReadU32(data + 8), atlas = ReadU32(data + 12);
        const int32_t count = int32_t(std::min<uint32_t>(entryCount, INT32_MAX));
        if (version <= 1) {
            // The header size is tested first, since size - 28 is unsigned and would wrap for a
            // shorter record.
            if (size < 28 || json + atlas > size - 28) {
                why = "the skeleton texts run past the end of the record";
            } else {
                int32_t value, width, height;
                std::memcpy(&value, data + 16, 4);
                std::memcpy(&width, data + 20, 4);
                std::memcpy(&height, data + 24, 4);
                skeleton->LoadFromChunkV1(data + 28, uint32_t(json), uint32_t(atlas), value, width, height, entries,
                                          count);
            }
        } else if (version <= 3) {
            const uint64_t pages = size >= 20 ? ReadU32(data + 16) : 0;
            if (size < 20 || json + atlas + 12 * pages > size - 20) {
                why = "the skeleton texts or page records run past the end of the record";
            } else {
                skeleton->LoadFromChunkV2(data + 20, uint32_t(json), uint32_t(atlas), uint32_t(pages),
                                          data + 20 + json + atlas, entries, count);
            }
        } else {
            why = "skeleton record version " + std::to_string(version) + " is not understood";
        }
        // An earlier reason is kept; the data's own error is used only when a text was actually
        // handed to the loader.
        if (why.empty() && !skeleton->IsValid()) why = skeleton->error;
    }
    sprite->skeleton = skeleton;
    if (!why.empty()) ReportBadSkeleton(sprite, why);
}

void Sprite_FreeSkeletonData(CSprite* sprite) {
    // The sprite's share: instances and skin objects keep theirs.
    CSpineSpriteData::ReleaseShare(sprite->skeleton);
    sprite->skeleton = nullptr;
}

bool Sprite_DrawSkeleton(CSprite* sprite, float position, float x, float y, float xScale, float yScale, float angle,
                         int32_t colour, float alpha) {
    CSpineSpriteData* data = sprite->skeleton;
    if (data == nullptr || !data->IsValid()) return true;  // nothing to draw, nothing to report
    data->DrawFrame(position, x, y, xScale, yScale, angle, colour, alpha);
    return true;
}

// The instance's own animation, track 0, takes precedence. Otherwise the first animation's
// duration in seconds is multiplied by the speed: 2 seconds at a playback speed of 30 give 60
// frames.
float Sprite_SkeletonLengthFrames(CSprite* sprite, CInstance* instance) {
    CSkeletonInstance* own = instance != nullptr ? instance->GetSkeletonAnimation() : nullptr;
    if (own != nullptr) return own->GetTrackDurationFrames(sprite, 0);
    const CSpineSpriteData* data = sprite->skeleton;
    if (data == nullptr || data->skeletonData == nullptr || data->skeletonData->animations.empty()) return 0.0f;
    const float speed = sprite->playbackSpeedType == 1 ? Skeleton_GameSpeed() : sprite->playbackSpeed;
    return speed * data->skeletonData->animations.front()->duration;
}

bool CSprite::SkeletonSlotsAtPoint(CInstance* instance, float x, float y, void* list) {
    if (skeleton == nullptr || instance == nullptr || list == nullptr) return false;
    float frame = instance->RescaleImageIndex();
    if (CSkeletonInstance* animation = instance->GetSkeletonAnimation()) {
        // A frame past the end wraps into the track, so 65 in a track of 60 becomes 5; a zero
        // length leaves it alone.
        const float length = animation->GetTrackDurationFrames(this, 0);
        if (length > 0) frame = Math_WrapFMod(frame, length);
    }
    const SkeletonPose pose{frame, instance->x, instance->y, instance->imageXScale, instance->imageYScale,
                            instance->imageAngle};
    // The search's outcome is not returned: true means only that it ran.
    skeleton->FindSlotsAtPoint(instance, nullptr, nullptr, pose, x, y, static_cast<CDS_List*>(list));
    return true;
}

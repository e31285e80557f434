// What the instance record needs from the sprite subsystem: sprite frame counts and the skeletal
// animation state an instance owns.
//
// Skeletal animation is not built yet: its entry points do nothing until it arrives.
#pragma once

#include <cstdint>

class CSkeletonInstance;

// Whether a sprite index names a loaded sprite.
bool Sprite_Exists(int32_t sprite);
// The sprite's frame count (a skeletal sprite's animation will answer for it); 0 without a sprite.
float Sprite_FrameCountFor(int32_t sprite, CSkeletonInstance* animation);
// Sprites work: multiplies the animation's current frame by a factor. Empty until skeletons exist.
void Skeleton_ScaleCurrentFrame(CSkeletonInstance* animation, float factor);
// Sprites work: deletes an instance's skeletal animation state. Empty until skeletons exist.
void Skeleton_DeleteInstance(CSkeletonInstance* animation);

// ---- what the per-frame animation pass needs
class CInstance;
// The sprite's playback speed and whether it counts in frames per game frame (else frames per
// second); false without a sprite.
bool Sprite_PlaybackSpeed(int32_t sprite, float* speed, bool* perGameFrame);
// Sequences work: advances the animation of an instance whose sprite is sequence-based (head
// movement, frame track, broadcast messages, Animation End); false when the sprite is not
// sequence-based, so the caller advances image_index itself. False until sequences exist.
bool Sprite_AdvanceSequenceAnimation(CInstance* instance);

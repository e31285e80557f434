// What the instance record needs from the sprite subsystem: sprite frame counts and the skeletal
// animation state an instance owns.
//
// The sprite subsystem is not built yet; these are its entry points, placed where its code will go.
// Until it arrives no sprite exists and no instance has an animation state.
#pragma once

#include <cstdint>

class CSkeletonInstance;

// Sprites work: whether a sprite index names a loaded sprite. False until sprites exist.
bool Sprite_Exists(int32_t sprite);
// Sprites work: the sprite's frame count, asking the animation for a skeletal sprite. 0 until sprites exist.
float Sprite_FrameCountFor(int32_t sprite, CSkeletonInstance* animation);
// Sprites work: multiplies the animation's current frame by a factor. Empty until skeletons exist.
void Skeleton_ScaleCurrentFrame(CSkeletonInstance* animation, float factor);
// Sprites work: deletes an instance's skeletal animation state. Empty until skeletons exist.
void Skeleton_DeleteInstance(CSkeletonInstance* animation);

// ---- what the per-frame animation pass needs
class CInstance;
// Sprites work: the sprite's playback speed and whether it counts in frames per game frame (else
// frames per second). False until sprites exist.
bool Sprite_PlaybackSpeed(int32_t sprite, float* speed, bool* perGameFrame);
// Sequences work: advances the animation of an instance whose sprite is sequence-based (head
// movement, frame track, broadcast messages, Animation End); false when the sprite is not
// sequence-based, so the caller advances image_index itself. False until sequences exist.
bool Sprite_AdvanceSequenceAnimation(CInstance* instance);

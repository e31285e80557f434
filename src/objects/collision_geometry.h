// Collision geometry of instances: the lazily computed axis-aligned bounding box, the oriented box
// of sprites whose collision kind is a rotated rectangle with its separating-axis tests, and the
// shape tests of an instance against another instance, a point, a rectangle, a segment and an
// ellipse (CInstance::Collision*). Per-pixel tests are the sprites' (sprite masks); skeleton tests
// go to the skeletal animation's entry points.
#pragma once

#include <cstdint>

#include "objects/instance_services.h"

class CInstance;
class CSprite;

// The collision kinds of a sprite's mask.
enum SpriteCollisionKind : int32_t { kCollisionBox = 0, kCollisionPrecise = 1, kCollisionRotatedBox = 2 };

// Four corners in order around a rectangle: P0 (left, top), P1 (right, top), P2 (right, bottom),
// P3 (left, bottom) of the local extents, rotated and placed.
struct OrientedBox {
    float x[4];
    float y[4];

    // Separating-axis tests; touching counts as separated.
    bool Overlaps(const OrientedBox& other) const;
    bool ContainsPoint(float px, float py) const;
    bool OverlapsSegment(float x1, float y1, float x2, float y2) const;
    // Scales the corners' x in place (pass a scratch copy).
    bool OverlapsEllipse(float cx, float cy, float rx, float ry);
};

// The whole-pixel option (the options' collision compatibility bit): whole box edges with inclusive
// right and bottom. Set by the options loader; off by default.
void Collision_SetWholePixel(bool on);
bool Collision_WholePixel();

// The mask sprite: mask_index when it is a sprite index, else sprite_index; null when it names no sprite.
CSprite* Instance_MaskSprite(const CInstance* instance);
SpriteCollisionKind Sprite_CollisionKind(const CSprite* sprite);

// The box itself: Compute_BoundingBox (objects/instance_services.h).

// The box a script reads when it moves the instance to (x, y), reads bbox_left ... bbox_bottom and
// moves it back, written to box[4] (left, top, right, bottom), with the same effects on the instance
// and the collision tree as those steps: the move there and back marks the box stale and queues the
// instance for the tree flush and the collision pass, and the read brings a stale box up to date and
// refiles it at (x, y) (so the tree goes through the same changes and keeps the order in which
// searches meet their hits).
void Instance_ProbeBoundingBox(CInstance* instance, float x, float y, float box[4]);

// Whether the two instances' shapes overlap; refreshBoxes recomputes dirty boxes first.
bool Collision_Instance(CInstance* a, CInstance* b, bool refreshBoxes);

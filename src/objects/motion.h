// Motion commands on an instance: towards a point, random placement, snapping and wrapping, moving
// to contact with or out of other instances, bouncing off them, and moving with sliding around
// obstacles. "Free" means no solid instance is touched (the solid variants) or no instance at all
// (the all variants); every test puts the instance at the tested place and back.
#pragma once

#include <cstdint>
#include <vector>

class CInstance;

// Points the motion at (x, y) with the given speed.
void Motion_TowardsPoint(CInstance* self, float x, float y, float speed);
// Up to 100 random free places in the room (keeping the box inside when the instance has a mask),
// snapped down to the grid when a snap is positive; the instance stays when none is free. An empty
// range on an axis keeps its low bound.
void Move_Random(CInstance* self, float hsnap, float vsnap);
// Position to the nearest multiple of each positive snap.
void Move_Snap(CInstance* self, float hsnap, float vsnap);
// Wraps the position around the room's edges, with the margin outside them.
void Move_Wrap(CInstance* self, bool horizontal, bool vertical, float margin);
// One-pixel steps along the direction while the next place is free (at most maxDistance steps, 1000
// when maxDistance <= 0); nothing when the instance is not free where it is.
void Move_Contact(CInstance* self, float direction, float maxDistance, bool all);
// Steps along the direction until the instance is free (same limit); nothing when it is free already.
void Move_Outside(CInstance* self, float direction, float maxDistance, bool all);
// Reverses the motion off what it would hit next: per axis (simple) or by searching free angles on
// both sides of the direction (advanced).
void Move_Bounce(CInstance* self, bool advanced, bool all);

// move_and_collide's settings beyond the motion and target.
struct MoveAndCollideOptions {
    int32_t iterations = 4;
    float xoff = 0.0f, yoff = 0.0f;     // slide direction, (0, 0): the default slides
    float maxX = -1.0f, maxY = -1.0f;  // a maximum >= 0 clamps each axis around the start
};
// Moves by (dx, dy) in steps, sliding around instances of the target; *touched receives every
// instance that blocked a step, once each, in the order met.
void Move_AndCollide(CInstance* self, float dx, float dy, int32_t target, const MoveAndCollideOptions& options,
                     std::vector<CInstance*>* touched);

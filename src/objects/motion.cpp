/*
 * Moves instances and changes their speed: random placement, grid snapping, room wrapping,
 * pixel-wise approach and escape, bouncing, and a stepped move that slides around obstacles. The
 * methods share one pattern: work out a candidate position, ask a collision query about it, and
 * commit through SetPosition or a speed setter. Nothing is kept between calls; the state lives in
 * the instance and the current room. Angles are in degrees, counter-clockwise, with y growing
 * downwards.
 */
#include "objects/motion.h"

#include <algorithm>
#include <cmath>

#include "collections/maths.h"
#include "collections/random.h"
#include "core/runtime/instance.h"
#include "core/runtime/object_base.h"
#include "core/runtime/script_error.h"
#include "objects/collision_geometry.h"
#include "objects/instance_iterator.h"
#include "objects/instance_queries.h"
#include "objects/instance_services.h"
#include "rooms/room.h"
#include "sprites/sprite_services.h"

namespace {

constexpr float kDegreesToRadians = 3.1415927f / 180.0f;
constexpr int kTries = 100;
constexpr int kDefaultSteps = 1000;
constexpr int kAngleTries = 35;
constexpr float kHalfRoot2 = 0.70710677f;

bool IsInstance(const CInstance* self) { return self != nullptr && self->objectKind == OBJECT_KIND_INSTANCE; }

bool CheckSelfIsInstance(const CInstance* self) {
    if (IsInstance(self)) return true;
    Error_Raise("current self is not an instance");
    return false;
}

// With all set, any instance blocks; otherwise Place_Free decides what counts as an obstacle.
bool FreeAt(CInstance* self, float x, float y, bool all) {
    return all ? Place_Empty(self, x, y, TARGET_ALL) : Place_Free(self, x, y);
}

// One step is one pixel. Zero or less means the default of 1000, while 0.4 rounds to no steps at
// all. The limit is applied before the cast, since converting a double beyond the int range is
// undefined.
int StepLimit(float maxDistance) {
    if (maxDistance <= 0.0f) return kDefaultSteps;
    const double steps = std::nearbyint(double(maxDistance));
    return steps > double(INT32_MAX) ? INT32_MAX : int(steps);
}

}  // namespace

// The first two calls only set up the heading; SetSpeed comes last to replace the length they
// produced, which is the distance to the point.
void Motion_TowardsPoint(CInstance* self, float x, float y, float speed) {
    self->SetHSpeed(x - self->x);
    self->SetVSpeed(y - self->y);
    self->SetSpeed(speed);
}

void Move_Random(CInstance* self, float hsnap, float vsnap) {
    CRoom* room = Room_Current();
    if (room == nullptr || self == nullptr) return;
    float lowX = 0.0f, highX = float(room->width), lowY = 0.0f, highY = float(room->height);
    // With a sprite or a mask the box keeps the instance inside the room (a mask naming no sprite
    // gives a box of no size at the position, so the whole room again).
    if (Sprite_Exists(self->spriteIndex) || Sprite_Exists(self->maskIndex)) {
        // The ranges below are taken from the box, so a stale one has to be rebuilt first.
        if ((self->flags & INSTANCE_FLAG_BBOX_DIRTY) != 0) Compute_BoundingBox(self, true);
        // The bounds are positions of the origin, not of the box: at x = 100 with a box from 84 to
        // 116 in a room 640 wide, x may range from 16 to 624.
        lowX = std::nearbyint(self->x - self->bbox[0]);
        highX = std::nearbyint(float(room->width) + self->x - self->bbox[2]);
        lowY = std::nearbyint(self->y - self->bbox[1]);
        highY = std::nearbyint(float(room->height) + self->y - self->bbox[3]);
    }
    auto draw = [](float low, float high, float snap) {
        // An empty range draws 0 (Random_IRandom(0)), so the low bound stays.
        float value = low + float(Random_IRandom(int32_t(high - low)));
        // Snapping comes after the draw and rounds down: 70 with a snap of 32 becomes 64.
        if (snap > 0.0f) value = snap * std::floor(value / snap);
        return value;
    };
    // If none of the 100 draws is free, the instance stays where it was.
    for (int i = 0; i < kTries; ++i) {
        const float x = draw(lowX, highX, hsnap);
        const float y = draw(lowY, highY, vsnap);
        if (Place_Free(self, x, y)) {
            self->SetPosition(x, y);
            return;
        }
    }
}

void Move_Snap(CInstance* self, float hsnap, float vsnap) {
    if (!CheckSelfIsInstance(self)) return;
    float x = self->x, y = self->y;
    // A snap of zero or less leaves that axis alone, which also avoids a division by zero.
    // Otherwise 37 with a snap of 16 goes to 32.
    if (hsnap > 0.0f) x = std::nearbyint(x / hsnap) * hsnap;
    if (vsnap > 0.0f) y = std::nearbyint(y / vsnap) * vsnap;
    self->SetPosition(x, y);
}

void Move_Wrap(CInstance* self, bool horizontal, bool vertical, float margin) {
    CRoom* room = Room_Current();
    if (room == nullptr || self == nullptr) return;
    if (horizontal) {
        const float width = float(room->width);
        // The jump spans the room and both margins: with width 640 and margin 10, x = -12 becomes
        // 648. That is still within 650, so the next test does not send it back.
        if (self->x < -margin) self->SetPosition(self->x + width + 2.0f * margin, self->y);
        if (self->x > width + margin) self->SetPosition(self->x - width - 2.0f * margin, self->y);
    }
    if (vertical) {
        const float height = float(room->height);
        if (self->y < -margin) self->SetPosition(self->x, self->y + height + 2.0f * margin);
        if (self->y > height + margin) self->SetPosition(self->x, self->y - height - 2.0f * margin);
    }
}

void Move_Contact(CInstance* self, float direction, float maxDistance, bool all) {
    if (!CheckSelfIsInstance(self)) return;
    const float d = direction * kDegreesToRadians;
    // The sine is negated because y grows downwards: 90 degrees gives cy = -1, which is up.
    const float cx = std::cos(d), cy = -std::sin(d);
    if (!FreeAt(self, self->x, self->y, all)) return;
    const int limit = StepLimit(maxDistance);
    for (int i = 0; i < limit; ++i) {
        // The next pixel is tested before it is taken, so the instance ends on the last free
        // position.
        const float x = self->x + cx, y = self->y + cy;
        if (!FreeAt(self, x, y, all)) return;
        self->SetPosition(x, y);
    }
}

void Move_Outside(CInstance* self, float direction, float maxDistance, bool all) {
    if (!CheckSelfIsInstance(self)) return;
    const float d = direction * kDegreesToRadians;
    const float cx = std::cos(d), cy = -std::sin(d);
    if (FreeAt(self, self->x, self->y, all)) return;
    const int limit = StepLimit(maxDistance);
    for (int i = 0; i < limit; ++i) {
        // Here the move comes before the test, as the start is known to be blocked. If the limit
        // runs out, the instance keeps the last position reached, still blocked.
        self->SetPosition(self->x + cx, self->y + cy);
        if (FreeAt(self, self->x, self->y, all)) return;
    }
}

void Move_Bounce(CInstance* self, bool advanced, bool all) {
    if (!CheckSelfIsInstance(self)) return;
    bool hit = false;
    if (!FreeAt(self, self->x, self->y, all)) {
        // Probing must start from outside the obstacle, so an overlapping instance first goes back
        // to its previous position.
        self->SetPosition(self->xprevious, self->yprevious);
        hit = true;
    }
    const float x = self->x, y = self->y;
    if (!advanced) {
        const float hs = self->hspeed, vs = self->vspeed;
        const bool h = FreeAt(self, x + hs, y, all);
        const bool v = FreeAt(self, x, y + vs, all);
        // One blocked axis reverses only that axis. If both are free alone but the diagonal is
        // blocked, as at an outer corner, both reverse.
        const bool reverseH = !h || (v && !FreeAt(self, x + hs, y + vs, all));
        const bool reverseV = (h && !v) || (!h && !v) || (h && v && reverseH);
        if (reverseH) self->SetHSpeed(-hs);
        if (reverseV) self->SetVSpeed(-vs);
        return;
    }
    const float speed = self->speed;
    const float base = 10.0f * std::nearbyint(self->direction / 10.0f);
    auto freeAlong = [&](float angle) {
        const float a = angle * kDegreesToRadians;
        return FreeAt(self, x + std::cos(a) * speed, y - std::sin(a) * speed, all);
    };
    float a = base;
    // Searches clockwise in steps of 10 degrees, up to 350, for the first free heading; the loop
    // after it does the same counter-clockwise. A blocked heading on either side counts as a hit.
    for (int k = 1; k <= kAngleTries; ++k) {
        a = base - 10.0f * float(k);
        if (freeAlong(a)) break;
        hit = true;
    }
    float b = base;
    bool freeB = false;
    for (int k = 1; k <= kAngleTries; ++k) {
        b = base + 10.0f * float(k);
        if (freeAlong(b)) {
            freeB = true;
            break;
        }
        hit = true;
    }
    if (freeB && !hit) return;
    // Mirrors the heading about the obstacle's surface. Heading 300 onto a flat floor, with 180
    // and 360 as the first free angles, gives 180 + 360 + 180 - 300 = 420, which is the same
    // heading as 60.
    self->SetDirection(a + b + 180.0f - base);
}

void Move_AndCollide(CInstance* self, float dx, float dy, int32_t target, const MoveAndCollideOptions& options,
                     std::vector<CInstance*>* touched) {
    const float startX = self->x, startY = self->y;
    // The limit is measured from the start of the whole move, not from each step; a negative
    // maximum switches it off.
    auto clampX = [&](float x) {
        return options.maxX >= 0.0f ? std::clamp(x, startX - options.maxX, startX + options.maxX) : x;
    };
    auto clampY = [&](float y) {
        return options.maxY >= 0.0f ? std::clamp(y, startY - options.maxY, startY + options.maxY) : y;
    };
    auto note = [&](CInstance* instance) {
        if (std::find(touched->begin(), touched->end(), instance) == touched->end()) touched->push_back(instance);
    };
    // Moves self to the candidate when nothing of the target is there; else notes what is.
    auto tryMove = [&](float x, float y) {
        x = clampX(x);
        y = clampY(y);
        if (CInstance* blocker = Instance_PlaceQuery(self, x, y, target, nullptr)) {
            note(blocker);
            return false;
        }
        self->SetPosition(x, y);
        return true;
    };
    // An instance that already overlaps the target does not move, and the overlap is not added to
    // touched.
    if (Instance_PlaceQuery(self, self->x, self->y, target, nullptr) != nullptr) return;
    const float epsilon = float(Math_GetEpsilon());
    // Leaving here for a tiny move also keeps the division by len below away from zero.
    if (std::fabs(dx) < epsilon && std::fabs(dy) < epsilon) return;
    const bool slideGiven = options.xoff != 0.0f || options.yoff != 0.0f;
    float sx = 0.0f, sy = 0.0f;
    if (slideGiven) {
        const float length = std::sqrt(options.xoff * options.xoff + options.yoff * options.yoff);
        sx = options.xoff / length;
        sy = options.yoff / length;
    }
    const int32_t iterations = options.iterations;
    if (iterations < 1) return;
    const float len = std::sqrt(dx * dx + dy * dy);
    const float ux = dx / len, uy = dy / len;
    float step = len / float(iterations);
    float remaining = len;
    for (int32_t k = 0; k < iterations; ++k) {
        // Bounds how far sideways a blocked step may look, less with each iteration: with 4
        // iterations the first tries j from 1 to 4, the last only j = 1.
        const int32_t m = iterations + 1 - k;
        if (step > remaining) {
            if (remaining <= 0.0f) return;
            step = remaining;
        }
        if (tryMove(self->x + ux * step, self->y + uy * step)) {
            remaining -= step;
            continue;
        }
        if (m < 2) return;
        bool moved = false;
        for (int32_t j = 1; j < m && !moved; ++j) {
            const float fj = float(j);
            const float x = self->x, y = self->y;
            if (slideGiven) {
                moved = tryMove(x + (fj * sx + ux) * kHalfRoot2 * step, y + (fj * sy + uy) * kHalfRoot2 * step);
            } else {
                // Tries one side and then the other, at right angles to the move. For a move to
                // the right with step 10, j = 1 gives (7.07, -7.07) and then (7.07, 7.07), each 10
                // long; a larger j leans further sideways.
                moved = tryMove(x + (ux + fj * uy) * kHalfRoot2 * step, y + (uy - fj * ux) * kHalfRoot2 * step) ||
                        tryMove(x + (ux - fj * uy) * kHalfRoot2 * step, y + (fj * ux + uy) * kHalfRoot2 * step);
            }
            // A wider detour uses up more of the distance: j = 2 with step 10 costs 20. This can
            // take remaining below zero, which ends the move at the next iteration.
            if (moved) remaining -= fj * step;
        }
        if (!moved) return;
    }
}

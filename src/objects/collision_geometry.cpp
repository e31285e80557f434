/*
 * Computes the bounding boxes of instances and tests instances against each other and against
 * points, rectangles, lines and ellipses. The tests run from cheap to costly: refresh the box
 * where needed, reject by box, require a usable mask, try the oriented box for rotated-rectangle
 * sprites, and only then ask the sprite or skeleton for a precise answer. The whole-pixel switch
 * is shared by all of this: it decides how boxes are rounded and how far their right and bottom
 * edges reach, so box computation and tests must agree on it. The dirty flag says when a box has
 * to be recomputed before it is read.
 */
#include "objects/collision_geometry.h"
#include "core/runtime/profiler_markers.h"

#include <algorithm>
#include <cmath>

#include "core/runtime/instance.h"
#include "sprites/sprite.h"
#include "sprites/sprite_services.h"

namespace {

// When on, Compute_BoundingBox rounds boxes and stores the last covered pixel as right and bottom,
// and the tests add 1 to get back to the edge. When off, right and bottom are the edges
// themselves.
bool g_wholePixel = false;

constexpr float kPiF = 3.14159265358979323846f;
// Added to the right and bottom edges, it pulls them in by a hair, so a shape that only touches
// there misses. Beyond 256 it is less than half a float step and vanishes, leaving the plain edge.
constexpr float kTouchSlack = -0.00001f;

// The nearest integer, halves to the even neighbour (nearbyint under the default rounding mode, which
// the program never changes), without the library call: below 2^23 a float's magnitude plus 2^23 lands
// where floats are one apart, so the addition rounds it to a whole number and the subtraction is exact.
// From 2^23 on every float is whole (NaN and the infinities stay as they are).
float Nearest(float value) {
    const float magnitude = std::fabs(value);
    // Written as a negated comparison so that NaN, for which every comparison is false, returns
    // here too.
    if (!(magnitude < 8388608.0f)) return value;
    // 2.5 becomes 8388610.5, which rounds to the even 8388610 and leaves 2; 3.5 leaves 4. Compiler
    // options that reorder float arithmetic would cancel the two constants and break this.
    return std::copysign((magnitude + 8388608.0f) - 8388608.0f, value);
}
int NearestInt(float value) { return static_cast<int>(std::nearbyint(static_cast<double>(value))); }

bool Gone(const CInstance* instance) {
    return (instance->flags & (INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_REMOVAL_PENDING)) != 0;
}

// The mask sprite when it exists with at least one frame.
CSprite* UsableMask(const CInstance* instance) {
    // The frame test lets callers treat a sprite without frames like a missing one: no collision.
    CSprite* sprite = Instance_MaskSprite(instance);
    return sprite != nullptr && sprite->frameCount >= 1 ? sprite : nullptr;
}

SpriteBox BoxOf(const CInstance* instance) {
    return SpriteBox{instance->bbox[0], instance->bbox[1], instance->bbox[2], instance->bbox[3]};
}

// Truncates towards zero, so 2.9 gives frame 2 and -0.5 gives frame 0; the index is not wrapped to
// the frame count here.
int FrameOf(const CInstance* instance) { return static_cast<int>(std::trunc(instance->imageIndex)); }

// The pose names the instance: its animation events reach it while the collision code poses it.
SkeletonPose PoseOf(const CInstance* instance, bool roundPosition) {
    // Only the ellipse test asks for a rounded position, to match the rounded ellipse bounds it
    // passes along.
    const float x = roundPosition ? Nearest(instance->x) : instance->x;
    const float y = roundPosition ? Nearest(instance->y) : instance->y;
    return SkeletonPose{instance->imageIndex,  x, y, instance->imageXScale, instance->imageYScale,
                        instance->imageAngle, const_cast<CInstance*>(instance)};
}

// The box extents relative to the position, before rotation (nine-slice boxes as the sprite gives them).
void Extents(const CInstance* instance, const CSprite* sprite, float* L, float* T, float* R, float* B) {
    if (sprite->HasNineSlice()) {
        const SpriteBox box = sprite->ComputeBoundingBox(instance->imageXScale, instance->imageYScale, g_wholePixel);
        *L = box.left;
        *T = box.top;
        *R = box.right;
        *B = box.bottom;
        return;
    }
    const SpriteBox& m = sprite->bbox;
    // The 1 added below turns the last mask pixel into an edge: a mask from 0 to 31 with origin 16
    // and scale 2 gives L = -32 and R = 32. A negative scale leaves L greater than R, so callers
    // must not rely on their order.
    const float xo = float(sprite->xOrigin), yo = float(sprite->yOrigin);
    *L = (std::min(m.left, m.right) - xo) * instance->imageXScale;
    *R = (std::max(m.left, m.right) - xo + 1.0f) * instance->imageXScale;
    *T = (std::min(m.top, m.bottom) - yo) * instance->imageYScale;
    *B = (std::max(m.top, m.bottom) - yo + 1.0f) * instance->imageYScale;
}

// A skeleton's box replaces the computed one when the instance has an animation; then a dirty box
// is recomputed.
void RefreshBox(CInstance* instance) {
    if (CSkeletonInstance* animation = instance->GetSkeletonAnimation()) {
        // On success the dirty flag is cleared, which keeps the computation below from overwriting
        // the skeleton's box. On failure a dirty box is still computed from the mask sprite.
        if (Skeleton_GetBoundingBox(animation, PoseOf(instance, false), instance->bbox)) {
            instance->flags &= ~INSTANCE_FLAG_BBOX_DIRTY;
            instance->flags |= INSTANCE_FLAG_SKELETON_PRECISE;
        }
    }
    if ((instance->flags & INSTANCE_FLAG_BBOX_DIRTY) != 0) Compute_BoundingBox(instance, true);
}

// Leaves out the skeleton step: an instance with an animation and a mask of its own gets its box
// from that mask.
void RefreshIfDirty(CInstance* instance) {
    if ((instance->flags & INSTANCE_FLAG_BBOX_DIRTY) != 0) Compute_BoundingBox(instance, true);
}

struct Interval {
    float min, max;
};

Interval Project(const float* xs, const float* ys, int count, float ax, float ay) {
    // The first corner seeds both ends, so count must be at least 1.
    Interval out{xs[0] * ax + ys[0] * ay, xs[0] * ax + ys[0] * ay};
    for (int i = 1; i < count; ++i) {
        const float p = xs[i] * ax + ys[i] * ay;
        out.min = std::min(out.min, p);
        out.max = std::max(out.max, p);
    }
    return out;
}

// The unit normal of the edge from corner i to corner j.
void EdgeNormal(const float* xs, const float* ys, int i, int j, float* ax, float* ay) {
    const float dx = xs[j] - xs[i], dy = ys[j] - ys[i];
    // The edge from (0, 0) to (4, 0) gives the normal (0, 1). Two equal corners give a length of 0
    // and a NaN axis; comparisons with NaN are false, so such an axis separates nothing.
    const float length = std::sqrt(dx * dx + dy * dy);
    *ax = -dy / length;
    *ay = dx / length;
}

}  // namespace

// Only stores the switch; boxes computed earlier keep their old rounding until they are
// recomputed.
void Collision_SetWholePixel(bool on) { g_wholePixel = on; }
bool Collision_WholePixel() { return g_wholePixel; }

CSprite* Instance_MaskSprite(const CInstance* instance) {
    // A mask index of 0 or more overrides the instance's own sprite. The result can be null, which
    // callers check.
    return Sprite_Get(instance->maskIndex >= 0 ? instance->maskIndex : instance->spriteIndex);
}

SpriteCollisionKind Sprite_CollisionKind(const CSprite* sprite) {
    // Tested first, so a sprite with both settings counts as a rotated box and not as precise.
    if (sprite->rotatedRectangle) return kCollisionRotatedBox;
    return sprite->precise ? kCollisionPrecise : kCollisionBox;
}

// ---------------------------------------------------------------- oriented boxes

bool OrientedBox::Overlaps(const OrientedBox& other) const {
    // Separating axes: two convex shapes are apart exactly when their projections onto some edge
    // normal are apart. Opposite sides are parallel, so two normals of each box are enough.
    const OrientedBox* owners[2] = {this, &other};
    for (const OrientedBox* owner : owners) {
        for (int edge = 0; edge < 2; ++edge) {
            float ax, ay;
            EdgeNormal(owner->x, owner->y, edge, edge + 1, &ax, &ay);
            const Interval a = Project(x, y, 4, ax, ay);
            const Interval b = Project(other.x, other.y, 4, ax, ay);
            // Touching counts as apart: an interval ending at 5 does not overlap one starting at
            // 5.
            if (a.max <= b.min || a.min >= b.max) return false;
        }
    }
    return true;
}

// Two axes suffice because a point has no edges of its own. A point on the border is outside.
bool OrientedBox::ContainsPoint(float px, float py) const {
    for (int edge = 0; edge < 2; ++edge) {
        float ax, ay;
        EdgeNormal(x, y, edge, edge + 1, &ax, &ay);
        const Interval box = Project(x, y, 4, ax, ay);
        const float p = px * ax + py * ay;
        if (p >= box.max || p <= box.min) return false;
    }
    return true;
}

bool OrientedBox::OverlapsSegment(float x1, float y1, float x2, float y2) const {
    const float sx[2] = {x1, x2}, sy[2] = {y1, y2};
    // The segment adds its own normal as a third axis, which catches a slanted line passing a
    // corner. A segment of length zero makes that axis NaN, leaving the two box axes to decide.
    for (int axis = 0; axis < 3; ++axis) {
        float ax, ay;
        if (axis < 2) {
            EdgeNormal(x, y, axis, axis + 1, &ax, &ay);
        } else {
            EdgeNormal(sx, sy, 0, 1, &ax, &ay);
        }
        const Interval box = Project(x, y, 4, ax, ay);
        const Interval segment = Project(sx, sy, 2, ax, ay);
        if (box.max <= segment.min || segment.max <= box.min) return false;
    }
    return true;
}

bool OrientedBox::OverlapsEllipse(float cx, float cy, float rx, float ry) {
    // Squeezing x by ry / rx turns the ellipse into a circle of radius |ry|.
    const float k = std::fabs(ry / rx);
    // Overwrites this box's corners, so call it on a scratch copy. rx must not be 0. With rx 20
    // and ry 10, k is 0.5 and a centre at x 40 moves to 20.
    for (float& corner : x) corner *= k;
    cx *= k;
    const float r = std::fabs(ry);
    for (int edge = 0; edge < 2; ++edge) {
        float ax, ay;
        // Squeezing can turn a rotated box into a parallelogram; its opposite sides stay parallel,
        // so two normals still cover it.
        EdgeNormal(x, y, edge, edge + 1, &ax, &ay);
        const Interval box = Project(x, y, 4, ax, ay);
        // The axis has unit length, so the circle projects to its centre plus and minus r.
        const float c = cx * ax + cy * ay;
        if (c - r >= box.max || c + r <= box.min) return false;
    }
    return true;
}

void CInstance::GetOrientedBox(OrientedBox* out) const {
    float L = 0, T = 0, R = 0, B = 0;
    // Without a sprite the extents stay 0 and all four corners fall on one point.
    if (const CSprite* sprite = Instance_MaskSprite(this)) Extents(this, sprite, &L, &T, &R, &B);
    // Negated because y grows downwards: at 90 degrees a corner 10 to the right of the position
    // ends up 10 above it.
    const float theta = -imageAngle * kPiF / 180.0f;
    const float c = std::cos(theta), s = std::sin(theta);
    // The corners go around the box, so corners 0-1 and 1-2 form two adjacent sides, which the
    // axis loops depend on.
    const float u[4] = {L, R, R, L}, v[4] = {T, T, B, B};
    for (int i = 0; i < 4; ++i) {
        // The half-pixel shift cancels out between two oriented boxes, but it does count against
        // points, lines, rectangles and ellipses, which are not shifted.
        out->x[i] = (x - 0.5f) + c * u[i] - s * v[i];
        out->y[i] = (y - 0.5f) + s * u[i] + c * v[i];
    }
}

// ---------------------------------------------------------------- the box

void Compute_BoundingBox(CInstance* instance, bool updateTree) {
    const ProfilerStageScope profile(kProfilerStageComputeBoundingBox);
    // Copied before the box is overwritten, because the tree update at the end needs the old one.
    const float previous[4] = {instance->bbox[0], instance->bbox[1], instance->bbox[2], instance->bbox[3]};
    const CSprite* sprite = Instance_MaskSprite(instance);
    float* box = instance->bbox;
    const float x = instance->x, y = instance->y;
    if (sprite == nullptr) {
        // Without a sprite the box shrinks to the position.
        box[0] = box[2] = x;
        box[1] = box[3] = y;
        instance->flags &= ~(INSTANCE_FLAG_BBOX_DIRTY | INSTANCE_FLAG_SKELETON_PRECISE);
        return;
    }
    const bool nineSlice = sprite->HasNineSlice();
    if (instance->imageAngle != 0.0f) {
        float L, T, R, B;
        Extents(instance, sprite, &L, &T, &R, &B);
        const float a = instance->imageAngle * kPiF / 180.0f;
        const float c = std::cos(a), s = std::sin(a);
        // Compensates in advance for the 1 taken off right and bottom after rounding below.
        if (nineSlice && g_wholePixel) {
            R += 1.0f;
            B += 1.0f;
        }
        // A corner turns to x = c*u + s*v and y = c*v - s*u. As u and v vary independently, the
        // least sum is the sum of the least terms, without visiting four corners. Extents of -10
        // to 10 by -5 to 5 at (100, 100), turned by 90 degrees, give 95, 90, 105, 110.
        box[0] = x + std::min(c * L, c * R) + std::min(s * T, s * B);
        box[2] = x + std::max(c * L, c * R) + std::max(s * T, s * B);
        box[1] = y + std::min(c * T, c * B) - std::max(s * L, s * R);
        box[3] = y + std::max(c * T, c * B) - std::min(s * L, s * R);
        if (g_wholePixel) {
            box[0] = Nearest(box[0]);
            box[1] = Nearest(box[1]);
            // Stores the last covered pixel instead of the edge, so 105 becomes 104.
            box[2] = Nearest(box[2]) - 1.0f;
            box[3] = Nearest(box[3]) - 1.0f;
        }
    } else if (nineSlice) {
        float L, T, R, B;
        Extents(instance, sprite, &L, &T, &R, &B);
        // No rounding here: Extents has already passed the whole-pixel switch to the sprite's own
        // box computation.
        box[0] = L + x;
        box[1] = T + y;
        box[2] = R + x;
        box[3] = B + y;
    } else {
        const SpriteBox& m = sprite->bbox;
        const float xs = instance->imageXScale, ys = instance->imageYScale;
        // A mask from 0 to 31 with origin 16 at x = 100 gives 84 and 116. With scale -1 the same
        // formulas give left 116 and right 84, which the swap below puts in order.
        float left = (m.left - float(sprite->xOrigin)) * xs + x;
        float right = xs * (m.right - m.left + 1.0f) + left;
        float top = (m.top - float(sprite->yOrigin)) * ys + y;
        float bottom = ys * (m.bottom - m.top + 1.0f) + top;
        if (g_wholePixel) {
            left = Nearest(left);
            right = Nearest(right);
            top = Nearest(top);
            bottom = Nearest(bottom);
        }
        if (left > right) std::swap(left, right);
        if (bottom < top) std::swap(top, bottom);
        // Must follow the swap; before it, a mirrored sprite would lose the pixel from its left
        // edge instead of its right.
        if (g_wholePixel) {
            right -= 1.0f;
            bottom -= 1.0f;
        }
        box[0] = left;
        box[1] = top;
        box[2] = right;
        box[3] = bottom;
    }
    // Despite its name, the flag also marks precise sprites without a skeleton; the rectangle,
    // line and ellipse tests read it to decide whether to go beyond the box.
    if (Sprite_CollisionKind(sprite) == kCollisionPrecise) {
        instance->flags |= INSTANCE_FLAG_SKELETON_PRECISE;
    } else {
        instance->flags &= ~INSTANCE_FLAG_SKELETON_PRECISE;
    }
    instance->flags &= ~INSTANCE_FLAG_BBOX_DIRTY;
    if (updateTree) instance->UpdateTreeEntry(previous);
}

void Instance_ProbeBoundingBox(CInstance* instance, float x, float y, float box[4]) {
    const float oldX = instance->x, oldY = instance->y;
    // Moves the instance itself to measure, so the box has to be copied out before the old
    // position is put back.
    instance->SetPosition(x, y);
    if ((instance->flags & INSTANCE_FLAG_BBOX_DIRTY) != 0) Compute_BoundingBox(instance, true);
    for (int i = 0; i < 4; ++i) box[i] = instance->bbox[i];
    instance->SetPosition(oldX, oldY);
}

// ---------------------------------------------------------------- instance against instance

bool Collision_Instance(CInstance* a, CInstance* b, bool refreshBoxes) {
    const ProfilerStageScope profile(kProfilerStageCollisionInstance);
    if (a == b || Gone(a) || Gone(b)) return false;
    // A skeleton without a mask of its own takes the skeleton path, passed as the first argument.
    // If both qualify, a takes that role.
    if (a->skeletonAnimation != nullptr && a->maskIndex < 0) return CInstance::CollisionSkeleton(a, b, true);
    if (b->skeletonAnimation != nullptr && b->maskIndex < 0) return CInstance::CollisionSkeleton(b, a, true);
    if (refreshBoxes) {
        RefreshIfDirty(b);
        RefreshIfDirty(a);
    }
    // In whole-pixel mode the boxes 0 to 9 and 10 to 19 do not meet, since 10 >= 9 + 1, while 0 to
    // 9 and 9 to 19 share pixel 9.
    const float e = g_wholePixel ? 1.0f : 0.0f;
    const float* A = a->bbox;
    const float* B = b->bbox;
    if (B[0] >= A[2] + e || A[0] >= B[2] + e || B[1] >= A[3] + e || A[1] >= B[3] + e) return false;
    const CSprite* sa = UsableMask(a);
    const CSprite* sb = UsableMask(b);
    if (sa == nullptr || sb == nullptr) return false;
    const SpriteCollisionKind ka = Sprite_CollisionKind(sa), kb = Sprite_CollisionKind(sb);
    const bool precise = ka == kCollisionPrecise || kb == kCollisionPrecise;
    const bool turned = a->imageAngle != 0.0f || b->imageAngle != 0.0f;
    // For precise masks this is only an early way out: turned instances have loose upright boxes,
    // and the oriented test may spare the costly mask comparison.
    if (ka == kCollisionRotatedBox || kb == kCollisionRotatedBox || (precise && turned)) {
        OrientedBox oa, ob;
        a->GetOrientedBox(&oa);
        b->GetOrientedBox(&ob);
        if (!oa.Overlaps(ob)) return false;
    }
    if (precise) {
        const ProfilerStageScope preciseProfile(kProfilerStagePreciseCollision);
        if (g_wholePixel) {
            return sa->CollideSpriteLegacy(FrameOf(a), BoxOf(a), a->x, a->y, a->imageXScale, a->imageYScale,
                                           a->imageAngle, sb, FrameOf(b), BoxOf(b), b->x, b->y, b->imageXScale,
                                           b->imageYScale, b->imageAngle);
        }
        return sa->CollideSprite(FrameOf(a), BoxOf(a), a->x, a->y, a->imageXScale, a->imageYScale, a->imageAngle, sb,
                                 FrameOf(b), BoxOf(b), b->x, b->y, b->imageXScale, b->imageYScale, b->imageAngle);
    }
    // Rounded boxes that passed the test above share at least one whole pixel, so the centre test
    // below is not needed.
    if (g_wholePixel) return true;
    // The shared area must hold a pixel centre in both directions.
    if (std::floor(std::max(A[0], B[0]) + 0.5f) == std::floor(std::min(A[2], B[2]) + 0.5f)) return false;
    // A shared strip from 10.6 to 11.4 gives 11 on both sides and misses; one from 10.4 to 10.6
    // gives 10 and 11 and hits, as it holds the centre 10.5.
    if (std::floor(std::max(A[1], B[1]) + 0.5f) == std::floor(std::min(A[3], B[3]) + 0.5f)) return false;
    return true;
}

bool CInstance::CollisionSkeleton(CInstance* s, CInstance* o, bool precise) {
    RefreshBox(s);
    if (o->skeletonAnimation != nullptr) RefreshBox(o);
    const float t = g_wholePixel ? 1.0f : kTouchSlack;
    const float* S = s->bbox;
    const float* O = o->bbox;
    // The two boxes are extended differently: s by t, which depends on the mode, and o by a whole
    // pixel in both modes.
    if (O[0] >= S[2] + t || S[0] >= O[2] + 1.0f || O[1] >= S[3] + t || S[1] >= O[3] + 1.0f) return false;
    const CSprite* mask = UsableMask(o);
    if (mask == nullptr) return false;
    const CSprite* own = Sprite_Get(s->spriteIndex);
    // One precise side is enough to go on to the exact test. The skeleton's side is judged by its
    // own sprite, the other by its mask.
    const bool anyPrecise = (own != nullptr && Sprite_CollisionKind(own) == kCollisionPrecise) ||
                            Sprite_CollisionKind(mask) == kCollisionPrecise;
    if (!precise || !anyPrecise) return true;
    if (o->skeletonAnimation != nullptr) {
        return Skeleton_CollidesSkeleton(s->skeletonAnimation, PoseOf(s, false), o->skeletonAnimation,
                                         PoseOf(o, false));
    }
    // The index follows the same choice as Instance_MaskSprite, so the skeleton meets the mask
    // just checked.
    return Skeleton_CollidesSprite(s->skeletonAnimation, PoseOf(s, false), o->maskIndex >= 0 ? o->maskIndex : o->spriteIndex,
                                   o->bbox, PoseOf(o, false));
}

// ---------------------------------------------------------------- point, rectangle, line, ellipse

bool CInstance::CollisionPoint(float px, float py, bool precise) {
    RefreshBox(this);
    const float t = g_wholePixel ? 1.0f : kTouchSlack;
    // Left and top belong to the box, right and bottom do not: a box from 10 to 20 holds 10 but
    // not 20. In whole-pixel mode the stored 20 is itself covered, and the limit is 21.
    if (px >= bbox[2] + t || px < bbox[0] || py >= bbox[3] + t || py < bbox[1] || Gone(this)) return false;
    const CSprite* sprite = UsableMask(this);
    if (sprite == nullptr) return false;
    const SpriteCollisionKind kind = Sprite_CollisionKind(sprite);
    if (kind == kCollisionRotatedBox) {
        OrientedBox box;
        GetOrientedBox(&box);
        if (!box.ContainsPoint(px, py)) return false;
    }
    if (!precise || kind != kCollisionPrecise) return true;
    if (skeletonAnimation != nullptr) return Skeleton_CollidesPoint(skeletonAnimation, PoseOf(this, false), px, py);
    // The sprite test works on whole pixels, so position and point are rounded alike, halves to
    // even.
    return sprite->CollidePoint(FrameOf(this), BoxOf(this), NearestInt(x), NearestInt(y), imageXScale, imageYScale,
                                imageAngle, NearestInt(px), NearestInt(py));
}

bool CInstance::CollisionRectangle(float x1, float y1, float x2, float y2, bool precise) {
    RefreshBox(this);
    const float e = g_wholePixel ? 1.0f : 0.0f;
    const float minX = std::min(x1, x2), maxX = std::max(x1, x2), minY = std::min(y1, y2), maxY = std::max(y1, y2);
    // A rectangle ending exactly on the box's left or top edge passes here. Without whole pixels
    // or a precise mask, the centre test at the end drops it, because the shared strip has no
    // width.
    if (minX >= bbox[2] + e || bbox[0] > maxX || minY >= bbox[3] + e || bbox[1] > maxY || Gone(this)) return false;
    const CSprite* sprite = UsableMask(this);
    if (sprite == nullptr) return false;
    if (Sprite_CollisionKind(sprite) == kCollisionRotatedBox) {
        // The corners go around the rectangle; swapped input only reverses the direction, which
        // does not change the result.
        OrientedBox own, other{{x1, x2, x2, x1}, {y1, y1, y2, y2}};
        GetOrientedBox(&own);
        if (!own.Overlaps(other)) return false;
    }
    if (precise && (flags & INSTANCE_FLAG_SKELETON_PRECISE) != 0) {
        SpriteBox r{minX, minY, maxX, maxY};
        if (g_wholePixel) r = SpriteBox{Nearest(minX), Nearest(minY), Nearest(maxX), Nearest(maxY)};
        if (skeletonAnimation != nullptr) {
            return Skeleton_CollidesRectangle(skeletonAnimation, PoseOf(this, false), r.left, r.top, r.right, r.bottom);
        }
        return sprite->CollideRectangle(FrameOf(this), BoxOf(this), NearestInt(x), NearestInt(y), imageXScale,
                                        imageYScale, imageAngle, r);
    }
    if (g_wholePixel) return true;
    if (std::floor(std::max(minX, bbox[0]) + 0.5f) == std::floor(std::min(maxX, bbox[2]) + 0.5f)) return false;
    if (std::floor(std::max(minY, bbox[1]) + 0.5f) == std::floor(std::min(maxY, bbox[3]) + 0.5f)) return false;
    return true;
}

bool CInstance::CollisionLine(float x1, float y1, float x2, float y2, bool precise) {
    RefreshBox(this);
    const float t = g_wholePixel ? 1.0f : kTouchSlack;
    const float R = bbox[2] + t, Bt = bbox[3] + t;
    if (std::min(x1, x2) >= R || bbox[0] > std::max(x1, x2) || std::min(y1, y2) >= Bt || bbox[1] > std::max(y1, y2) ||
        Gone(this))
        return false;
    // Ordering the ends by x leaves one end to clip at each side of the box. The y values move
    // along so that each end stays the same point.
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    // The slope of the whole segment; the clipped ends lie on it. (A vertical segment is never clipped.)
    const float rise = y2 - y1, run = x2 - x1;
    // From (0, 0) to (10, 20) with the box starting at 4, the start moves to (4, 8). The division
    // is fine: the test above ensures x2 reaches the box, so run is positive here.
    if (bbox[0] > x1) {
        y1 += (bbox[0] - x1) * rise / run;
        x1 = bbox[0];
    }
    const float xe = std::min(R, x2);
    // Continuing that line with R = 8, the end becomes 20 + (8 - 10) * 20 / 10 = 16.
    const float ye = R < x2 ? y2 + (R - x2) * rise / run : y2;
    // Within the box's columns, a straight line misses only if both clipped ends lie above or both
    // lie below. Ends on different sides mean it crosses.
    if ((bbox[1] > y1 && bbox[1] > ye) || (Bt <= y1 && Bt <= ye)) return false;
    const CSprite* sprite = UsableMask(this);
    if (sprite == nullptr) return false;
    if (Sprite_CollisionKind(sprite) == kCollisionRotatedBox) {
        OrientedBox box;
        GetOrientedBox(&box);
        if (!box.OverlapsSegment(x1, y1, xe, ye)) return false;
    }
    if (precise && (flags & INSTANCE_FLAG_SKELETON_PRECISE) != 0) {
        if (skeletonAnimation != nullptr) {
            return Skeleton_CollidesLine(skeletonAnimation, PoseOf(this, false), x1, y1, xe, ye);
        }
        return sprite->CollideLine(FrameOf(this), BoxOf(this), NearestInt(x), NearestInt(y), imageXScale, imageYScale,
                                   imageAngle, NearestInt(x1), NearestInt(y1), NearestInt(xe), NearestInt(ye));
    }
    return true;
}

bool CInstance::CollisionEllipse(float x1, float y1, float x2, float y2, bool precise) {
    RefreshBox(this);
    const float t = g_wholePixel ? 1.0f : kTouchSlack;
    const float minX = std::min(x1, x2), maxX = std::max(x1, x2), minY = std::min(y1, y2), maxY = std::max(y1, y2);
    if (minX >= bbox[2] + t || bbox[0] > maxX || minY >= bbox[3] + t || bbox[1] > maxY || Gone(this)) return false;
    // An ellipse that rounds to no width or no height is tested as a rectangle. This also keeps
    // the radii used as divisors below from being 0.
    if (Nearest(x1) == Nearest(x2) || Nearest(y1) == Nearest(y2)) return CollisionRectangle(x1, y1, x2, y2, precise);
    const float rl = Nearest(minX), rt = Nearest(minY), rr = Nearest(maxX), rb = Nearest(maxY);
    const float cx = (x1 + x2) / 2.0f, cy = (y1 + y2) / 2.0f;
    // If the centre lies within the box's columns or rows, the overlap of the bounds already
    // proves contact, since the ellipse reaches its full extent along that line.
    const bool centreAcross = (bbox[0] <= cx && cx <= bbox[2]) || (bbox[1] <= cy && cy <= bbox[3]);
    if (!centreAcross) {
        // Otherwise a corner of the box must lie inside the ellipse.
        const double ex = (double(rl) + rr) / 2, rx = (double(rr) - rl) / 2;
        const double ey = (double(rt) + rb) / 2, ry = (double(rb) - rt) / 2;
        const float cornersX[4] = {bbox[0], bbox[0], bbox[2], bbox[2]};
        const float cornersY[4] = {bbox[1], bbox[3], bbox[1], bbox[3]};
        bool inside = false;
        for (int i = 0; i < 4 && !inside; ++i) {
            // Scales the ellipse to a unit circle. For one from (0, 0) to (20, 10), the corner
            // (16, 8) gives 0.36 + 0.36 and is inside; (18, 9) gives 0.64 + 0.64 and is outside.
            const double u = (cornersX[i] - ex) / rx, v = (cornersY[i] - ey) / ry;
            inside = u * u + v * v <= 1.0;
        }
        if (!inside) return false;
    }
    const CSprite* sprite = UsableMask(this);
    if (sprite == nullptr) return false;
    if (Sprite_CollisionKind(sprite) == kCollisionRotatedBox) {
        OrientedBox scratch;
        GetOrientedBox(&scratch);
        if (!scratch.OverlapsEllipse(cx, cy, std::fabs(x2 - x1) / 2.0f, std::fabs(y2 - y1) / 2.0f)) return false;
    }
    if (precise && (flags & INSTANCE_FLAG_SKELETON_PRECISE) != 0) {
        if (skeletonAnimation != nullptr) {
            // Uses the rounded pose together with the rounded bounds, so both sides are on whole
            // pixels.
            return Skeleton_CollidesEllipse(skeletonAnimation, PoseOf(this, true), rl, rt, rr, rb);
        }
        return sprite->CollideEllipse(FrameOf(this), BoxOf(this), NearestInt(x), NearestInt(y), imageXScale,
                                      imageYScale, imageAngle, SpriteBox{rl, rt, rr, rb});
    }
    return true;
}

// Skeleton bounds and collision: the bounding-box attachments a pose shows give a skeleton instance
// its box and its precise shape against points, segments, rectangles, ellipses, other skeletons and
// sprite masks; the slot pick lists the slots under a point.
#include <algorithm>
#include <cmath>
#include <memory>

#include "collections/ds_list.h"
#include "core/base/console.h"
#include "core/runtime/instance.h"
#include "core/runtime/script_string.h"
#include "sprites/skeleton_instance.h"
#include "sprites/skeleton_sprite.h"
#include "sprites/sprite.h"
#include "sprites/sprite_draw.h"

namespace {

// Truncates toward zero, saturating (NaN gives 0), so huge or broken coordinates stay countable.
int64_t Trunc64(double v) {
    // The limit sits below 2^63 (about 9.22e18), so the cast stays defined, and the difference of
    // two saturated values, at most 8e18, still fits int64_t.
    constexpr double kLimit = 4.0e18;
    if (std::isnan(v)) return 0;
    if (v >= kLimit) return int64_t(kLimit);
    if (v <= -kLimit) return -int64_t(kLimit);
    return static_cast<int64_t>(std::trunc(v));
}

int SaturatedInt(double v) {
    const int64_t t = Trunc64(v);
    return static_cast<int>(std::clamp<int64_t>(t, INT32_MIN, INT32_MAX));
}

bool IsUnitPose(const SkeletonPose& pose) {
    return pose.xScale == 1.0f && pose.yScale == 1.0f && std::fabs(pose.angle) < 0.0001f;
}

// The sign tells on which side of the line from a to b the point lies, zero meaning on it. For a
// (0,0), b (10,0) and the point (5,3) it is 10 * 3 - 0 * 5 = 30.
float Cross(const float* a, const float* b, float px, float py) {
    return (b[0] - a[0]) * (py - a[1]) - (b[1] - a[1]) * (px - a[0]);
}

}  // namespace

// Both ranges include their ends, so columns 0 to 9 and rows 0 to 4 make 50 points. The product is
// taken in double, where huge ranges cannot overflow. The message comes once per instance; callers
// take true as a hit.
bool CSkeletonInstance::TooManyCandidates(int64_t i0, int64_t i1, int64_t j0, int64_t j1) {
    const double count = (double(i1) - double(i0) + 1) * (double(j1) - double(j0) + 1);
    if (count <= double(kMaxCandidates)) return false;
    if (!m_warnedCandidates) {
        m_warnedCandidates = true;
        DebugConsole().Output("Skeleton collision: %.0f points to test are too many; the boxes decide\n", count);
    }
    return true;
}

// Works on the skeleton as it stands, without Pose. The world transforms come first because the
// bounds polygons are computed from them.
void CSkeletonInstance::UpdateBoundsNow() {
    skeleton->UpdateWorldTransform();
    bounds->Update(*skeleton, true);
}

// The current draw instance is shared state, so it is swapped for the length of UpdatePose and
// then put back; a return between the two sets would leave the wrong one current. A pose without
// an instance borrows the one already current.
void CSkeletonInstance::Pose(const SkeletonPose& pose) {
    CInstance* previous = Sprite_CurrentDrawInstance();
    CInstance* posed = pose.instance != nullptr ? pose.instance : previous;
    Sprite_SetCurrentDrawInstance(posed);
    CSprite* sprite = posed != nullptr ? Sprite_Get(posed->spriteIndex) : nullptr;
    UpdatePose(pose.frame, pose.x, pose.y, pose.xScale, pose.yScale, pose.angle, nullptr, sprite);
    Sprite_SetCurrentDrawInstance(previous);
}

bool CSkeletonInstance::GetBoundingBox(float box[4], const SkeletonPose& pose) {
    if (skeleton == nullptr || bounds == nullptr || bounds->polygons.empty()) return false;
    Pose(pose);
    box[0] = bounds->minX;
    box[1] = bounds->minY;
    box[2] = bounds->maxX;
    box[3] = bounds->maxY;
    return true;
}

bool CSkeletonInstance::CollidesPoint(const SkeletonPose& pose, float px, float py) {
    if (skeleton == nullptr || bounds == nullptr) return false;
    Pose(pose);
    return bounds->ContainsPoint(px, py);
}

bool CSkeletonInstance::CollidesLine(const SkeletonPose& pose, float x1, float y1, float x2, float y2) {
    if (skeleton == nullptr || bounds == nullptr) return false;
    Pose(pose);
    return bounds->IntersectsSegment(x1, y1, x2, y2);
}

bool CSkeletonInstance::CollidesRectangle(const SkeletonPose& pose, float x1, float y1, float x2, float y2) {
    if (skeleton == nullptr || bounds == nullptr) return false;
    Pose(pose);
    const skel::SkeletonBounds& b = *bounds;
    return b.IntersectsSegment(x1, y1, x2, y2) || b.IntersectsSegment(x1, y1, x2, y1) ||
           b.IntersectsSegment(x2, y1, x2, y2) || b.IntersectsSegment(x2, y2, x1, y2) ||
           b.IntersectsSegment(x1, y2, x1, y1);
}

bool CSkeletonInstance::CollidesSkeleton(const SkeletonPose& pose, CSkeletonInstance* other,
                                         const SkeletonPose& otherPose) {
    if (skeleton == nullptr || bounds == nullptr || other == nullptr || other->skeleton == nullptr ||
        other->bounds == nullptr) {
        return false;
    }
    Pose(pose);
    other->Pose(otherPose);
    for (const skel::Polygon& polygon : other->bounds->polygons) {
        const std::vector<float>& v = polygon.vertices;
        const size_t n = v.size() / 2;
        for (size_t k = 0; k < n; ++k) {
            // Wraps to close the outline: with 4 points, k = 3 pairs the last one with point 0. An
            // empty polygon does not enter the loop, so the modulo has no zero divisor.
            const size_t next = (k + 1) % n;
            if (bounds->IntersectsSegment(v[2 * k], v[2 * k + 1], v[2 * next], v[2 * next + 1])) return true;
        }
    }
    return false;
}

bool CSkeletonInstance::CollidesEllipse(const SkeletonPose& pose, float left, float top, float right, float bottom) {
    if (skeleton == nullptr || bounds == nullptr) return false;
    Pose(pose);
    // Checked after Pose, since the pose decides which polygons there are; a zero scale would be
    // divided by below.
    if (bounds->polygons.empty() || pose.xScale == 0 || pose.yScale == 0) return false;
    const skel::SkeletonBounds& b = *bounds;
    const double cx = (double(left) + right) / 2, cy = (double(top) + bottom) / 2;
    const double rx = (double(right) - left) / 2, ry = (double(bottom) - top) / 2;
    // Whole-number columns are sampled, with both ends truncated: an overlap from 3.7 to 6.2 tests
    // 3, 4, 5 and 6.
    const int64_t i0 = Trunc64(std::max(b.minX, left)), i1 = Trunc64(std::min(b.maxX, right));
    const int64_t j0 = Trunc64(std::max(b.minY, top)), j1 = Trunc64(std::min(b.maxY, bottom));
    if (i0 > i1 || j0 > j1) return false;
    if (TooManyCandidates(i0, i1, j0, j1)) return true;
    const double width = double(b.maxX) - b.minX, height = double(b.maxY) - b.minY;
    const bool unit = IsUnitPose(pose);
    // Unscaled, unrotated poses use a whole-number origin. With minX 10 and maxX 14, ox is 9 and
    // width 4, so columns 10 to 12 pass and 13 and 14 drop out.
    const int64_t ox = Trunc64(double(b.minX) - 0.5), oy = Trunc64(double(b.minY) - 0.5);
    const double theta = -double(pose.angle) * 3.1415927 / 180.0;
    const double s = std::sin(theta), c = std::cos(theta);
    for (int64_t i = i0; i <= i1; ++i) {
        for (int64_t j = j0; j <= j1; ++j) {
            // Scaled so that the ellipse becomes the unit circle; a point exactly on the rim gives
            // 1 and is kept.
            const double dx = (double(i) - cx) / rx, dy = (double(j) - cy) / ry;
            if (dx * dx + dy * dy > 1) continue;
            if (unit) {
                const double lx = double(i - ox), ly = double(j - oy);
                if (lx < 0 || lx >= width || ly < 0 || ly >= height) continue;
            } else {
                const double di = double(i) - pose.x, dj = double(j) - pose.y;
                const double lx = std::floor((dj * s + di * c) / pose.xScale + (double(pose.x) - b.minX));
                const double ly = std::floor((dj * c - di * s) / pose.yScale + (double(pose.y) - b.minY));
                // Written as a negated range test so that NaN is skipped too.
                if (!(lx >= 0 && lx < width && ly >= 0 && ly < height)) continue;
            }
            if (b.ContainsPoint(float(i), float(j))) return true;
        }
    }
    return false;
}

bool CSkeletonInstance::CollidesMask(const SkeletonPose& pose, const CSprite* sprite, const float otherBox[4],
                                     const SkeletonPose& otherPose) {
    if (skeleton == nullptr || bounds == nullptr) return false;
    Pose(pose);
    if (sprite == nullptr || sprite->frameCount <= 0 || bounds->polygons.empty()) return false;
    if (otherPose.xScale == 0 || otherPose.yScale == 0) return false;
    const skel::SkeletonBounds& b = *bounds;
    const uint8_t* mask = sprite->GetMask(SaturatedInt(otherPose.frame));
    const int64_t i0 = Trunc64(std::max(b.minX, otherBox[0])), i1 = Trunc64(std::min(b.maxX, otherBox[2]));
    const int64_t j0 = Trunc64(std::max(b.minY, otherBox[1])), j1 = Trunc64(std::min(b.maxY, otherBox[3]));
    if (i0 > i1 || j0 > j1) return false;
    if (TooManyCandidates(i0, i1, j0, j1)) return true;
    const double theta = -double(otherPose.angle) * 0.017453292;
    const double s = std::sin(theta), c = std::cos(theta);
    const double kx = 1.0 / otherPose.xScale, ky = 1.0 / otherPose.yScale;
    for (int64_t i = i0; i <= i1; ++i) {
        for (int64_t j = j0; j <= j1; ++j) {
            const double di = double(i) - otherPose.x, dj = double(j) - otherPose.y;
            // Takes the world point back into the sprite's pixels. With x 100, scale 2, angle 0
            // and xOrigin 8, column 106 gives 6 * 0.5 + 8 = 11.
            const int64_t mx = Trunc64((dj * s + di * c) * kx + sprite->xOrigin);
            const int64_t my = Trunc64((dj * c - di * s) * ky + sprite->yOrigin);
            // Must precede the mask lookup and the narrowing to int, which rely on coordinates
            // inside the sprite.
            if (mx < 0 || my < 0 || mx >= sprite->width || my >= sprite->height) continue;
            if (!sprite->TestMaskBit(int(mx), int(my), mask)) continue;
            if (b.ContainsPoint(float(i), float(j))) return true;
        }
    }
    return false;
}

// Describes the pose the skeleton already has. On false the four outputs are left untouched, so
// callers supply their own defaults.
bool CSkeletonInstance::GetBoundsExtents(float* minX, float* minY, float* maxX, float* maxY) {
    if (skeleton == nullptr || bounds == nullptr) return false;
    UpdateBoundsNow();
    if (bounds->polygons.empty()) return false;
    *minX = bounds->minX;
    *minY = bounds->minY;
    *maxX = bounds->maxX;
    *maxY = bounds->maxY;
    return true;
}

// Does not refresh the bone transforms first: the number of polygons follows from the attachments
// shown, not from where the bones stand.
int CSkeletonInstance::GetBoundingPolygonCount() {
    if (skeleton == nullptr || bounds == nullptr) return 0;
    bounds->Update(*skeleton, true);
    return static_cast<int>(bounds->polygons.size());
}

// The index counts from 0 and is checked against the list just rebuilt. polygons and boundingBoxes
// run in parallel, and vertices holds x, y pairs, so 8 floats are 4 points. coordinates may be
// null.
bool CSkeletonInstance::GetBoundingPolygon(int index, std::string* name, int* points, std::vector<float>* coordinates) {
    if (skeleton == nullptr || bounds == nullptr || index < 0) return false;
    UpdateBoundsNow();
    if (index >= static_cast<int>(bounds->polygons.size())) return false;
    const std::vector<float>& v = bounds->polygons[index].vertices;
    *name = bounds->boundingBoxes[index]->name;
    *points = static_cast<int>(v.size() / 2);
    if (coordinates != nullptr) *coordinates = v;
    return true;
}

// ---------------------------------------------------------------- slot pick

namespace {

// Whether the point lies under the slot's attachment: strictly inside (zero cross products miss) a
// region's corners turning one way, a bounding polygon turning the other, or one mesh triangle.
bool SlotHit(const skel::Slot& slot, float px, float py, std::vector<float>& world) {
    const skel::Attachment* attachment = slot.attachment;
    if (attachment == nullptr || slot.bone == nullptr) return false;
    switch (attachment->type) {
    case skel::AttachmentType::Region: {
        world.resize(8);
        static_cast<const skel::RegionAttachment*>(attachment)->ComputeWorldVertices(*slot.bone, world.data(), 0, 2);
        // Each corner is joined to the next, wrapping from 3 to 0; the negated test makes NaN a
        // miss.
        for (int k = 0; k < 4; ++k) {
            if (!(Cross(&world[2 * k], &world[2 * ((k + 1) % 4)], px, py) > 0)) return false;
        }
        return true;
    }
    case skel::AttachmentType::BoundingBox: {
        const auto* box = static_cast<const skel::BoundingBoxAttachment*>(attachment);
        const size_t n = box->vertices.size() / 2;
        // Without this the loop below would have nothing to reject and an empty box would count as
        // hit.
        if (n == 0) return false;
        world.resize(2 * n);
        box->ComputeWorldVertices(slot, world.data(), 0, 2);
        for (size_t k = 0; k < n; ++k) {
            if (!(Cross(&world[2 * k], &world[2 * ((k + 1) % n)], px, py) < 0)) return false;
        }
        return true;
    }
    case skel::AttachmentType::Mesh: {
        const auto* mesh = static_cast<const skel::MeshAttachment*>(attachment);
        world.resize(mesh->vertices.size());
        mesh->ComputeWorldVertices(slot, world.data(), 0, 2);
        const std::vector<uint16_t>& t = mesh->triangles;
        // An incomplete triple at the end is ignored. A point on an edge shared by two triangles
        // has a zero cross product in both, so neither counts it.
        for (size_t k = 0; k + 2 < t.size(); k += 3) {
            const float* a = &world[2 * size_t(t[k])];
            const float* b = &world[2 * size_t(t[k + 1])];
            const float* c = &world[2 * size_t(t[k + 2])];
            if (Cross(a, b, px, py) > 0 && Cross(b, c, px, py) > 0 && Cross(c, a, px, py) > 0) return true;
        }
        return false;
    }
    default:
        return false;
    }
}

void AppendText(CDS_List* list, const std::string& text) {
    RValue v;
    RValue_FromText(v, text.c_str());
    list->Add(v);
    RValue_Release(v);
}

}  // namespace

void CSpineSpriteData::FindSlotsAtPoint(CInstance* instance, const char* animation, const char* skin,
                                        const SkeletonPose& pose, float px, float py, CDS_List* list) {
    if (list == nullptr) return;
    // Cleared ahead of the later exits, so an early return leaves an empty list rather than old
    // names.
    list->Clear();
    skel::Bone::SetYDown(true);
    CSkeletonInstance* target = instance != nullptr ? instance->GetSkeletonAnimation() : nullptr;
    std::unique_ptr<CSkeletonInstance> temporary;
    if (target != nullptr) {
        // These changes stay on the instance's own animation after the call; null keeps what is
        // set.
        if (animation != nullptr) target->SetAnimation(animation, true, nullptr);
        if (skin != nullptr) target->SetSkin(skin);
    } else {
        // The constructor already sets the first animation and the default skin.
        temporary = std::make_unique<CSkeletonInstance>(this);
        target = temporary.get();
        if (animation != nullptr) target->SetAnimation(animation, true, nullptr);
        if (skin != nullptr) target->SetSkin(skin);
    }
    // Leaves before Hold, so no Release is owed; past Hold, each way out has to release.
    if (target->skeleton == nullptr) return;
    // The pose runs the instance's animation update event, which may delete the animation: hold it.
    target->Hold();
    target->UpdatePose(pose.frame, pose.x, pose.y, pose.xScale, pose.yScale, pose.angle, instance, nullptr);
    std::vector<const skel::Slot*> hits;
    std::vector<float> world;
    for (const skel::Slot* slot : target->skeleton->drawOrder) {
        if (SlotHit(*slot, px, py, world)) hits.push_back(slot);
    }
    // The draw order runs from back to front, so walking the hits in reverse lists the topmost
    // slot first.
    for (auto it = hits.rbegin(); it != hits.rend(); ++it) {
        if ((*it)->data != nullptr) AppendText(list, (*it)->data->name);
    }
    // The hits point into the held skeleton, so they must be read before this.
    target->Release();
}

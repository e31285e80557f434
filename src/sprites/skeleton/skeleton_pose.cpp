// Skeletons in world space: bone transforms, slots and their setup pose, attachment vertices, skins
// and the bounding polygons.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "sprites/skeleton/skeleton_runtime.h"

namespace skel {

namespace {

// Poses skeletons and turns them into world-space geometry. A Skeleton links its bones and slots
// to the shared setup data, then UpdateWorldTransform turns each bone's local values into a 2x2
// matrix (a, b, c, d) plus worldX and worldY. Attachments send their bone-space points through
// that matrix, and SkeletonBounds keeps the resulting polygons for point and segment queries. The
// order therefore matters: change local values, update the transforms, then compute vertices or
// bounds. The y direction is one flag shared by all skeletons.
bool g_yDown = false;
constexpr float kDegRad = 3.14159265358979323846f / 180.0f;
constexpr float kRadDeg = 180.0f / 3.14159265358979323846f;

}  // namespace

// ---------------------------------------------------------------- attachments

void RegionAttachment::UpdateOffset() {
    // The picture is centred on the attachment's origin, so scale and rotation act about its
    // middle and x, y are added last.
    const float localX = -width / 2 * scaleX, localY = -height / 2 * scaleY;
    const float localX2 = width / 2 * scaleX, localY2 = height / 2 * scaleY;
    const float cosine = std::cos(rotation * kDegRad), sine = std::sin(rotation * kDegRad);
    const float corners[8] = {localX, localY, localX, localY2, localX2, localY2, localX2, localY};
    for (int i = 0; i < 8; i += 2) {
        // At rotation 90 the corner (-10, -5) turns to (5, -10) before x and y are added.
        offset[i] = corners[i] * cosine - corners[i + 1] * sine + x;
        offset[i + 1] = corners[i] * sine + corners[i + 1] * cosine + y;
    }
    float u = 0, v = 0, u2 = 1, v2 = 1;
    if (region != nullptr) u = region->u, v = region->v, u2 = region->u2, v2 = region->v2;
    // The picture's top row is at the higher y of bone space.
    const float texture[8] = {u, v2, u, v, u2, v, u2, v2};
    std::copy(texture, texture + 8, uvs);
}

// Uses the corners cached by UpdateOffset, so that must run after any change to size, position,
// scale or rotation. A stride below 2 would make the pairs overwrite each other.
void RegionAttachment::ComputeWorldVertices(const Bone& bone, float* out, int at, int stride) const {
    for (int i = 0; i < 8; i += 2, at += stride) {
        out[at] = bone.a * offset[i] + bone.b * offset[i + 1] + bone.worldX;
        out[at + 1] = bone.c * offset[i] + bone.d * offset[i + 1] + bone.worldY;
    }
}

void VertexAttachment::ComputeWorldVertices(const Slot& slot, float* out, int at, int stride) const {
    const Bone& bone = *slot.bone;
    // Testing i + 1 leaves out a trailing x that has no y.
    for (size_t i = 0; i + 1 < vertices.size(); i += 2, at += stride) {
        out[at] = bone.a * vertices[i] + bone.b * vertices[i + 1] + bone.worldX;
        out[at + 1] = bone.c * vertices[i] + bone.d * vertices[i + 1] + bone.worldY;
    }
}

void MeshAttachment::UpdateUVs() {
    uvs.resize(regionUVs.size());
    float u = 0, v = 0, width = 1, height = 1;
    if (region != nullptr) u = region->u, v = region->v, width = region->u2 - region->u, height = region->v2 - region->v;
    for (size_t i = 0; i + 1 < regionUVs.size(); i += 2) {
        // With u 0.25 and width 0.5, a region value of 0.5 lands at 0.5 on the page; with no
        // region the values pass through unchanged.
        uvs[i] = u + regionUVs[i] * width;
        uvs[i + 1] = v + regionUVs[i + 1] * height;
    }
}

// ---------------------------------------------------------------- skins

void Skin::SetAttachment(int slot, const std::string& attachmentName, std::shared_ptr<Attachment> attachment) {
    // Replaces an entry with the same slot and name. Slots hold raw pointers, so a slot must not
    // go on showing an attachment whose last owner was this entry.
    attachments[{slot, attachmentName}] = std::move(attachment);
}

Attachment* Skin::GetAttachment(int slot, const std::string& attachmentName) const {
    const auto it = attachments.find({slot, attachmentName});
    return it != attachments.end() ? it->second.get() : nullptr;
}

void Skin::AddSkin(const Skin& other) {
    // emplace leaves a key that is already present alone, which is what lets this skin's own
    // entries win.
    for (const auto& [key, attachment] : other.attachments) attachments.emplace(key, attachment);
}

// ---------------------------------------------------------------- bones

void Bone::SetYDown(bool yDown) {
    // Matrices already computed keep their old direction until the next UpdateWorldTransform.
    g_yDown = yDown;
}
bool Bone::IsYDown() {
    return g_yDown;
}

// Resets local values only; the world matrix stays as it was until it is updated.
void Bone::SetToSetupPose() {
    x = data->x, y = data->y, rotation = data->rotation;
    scaleX = data->scaleX, scaleY = data->scaleY, shearX = data->shearX, shearY = data->shearY;
}

void Bone::UpdateWorldTransform(float skeletonX, float skeletonY, float skeletonScaleX, float skeletonScaleY) {
    appliedRotation = rotation;
    // The y axis sits 90 degrees ahead of the x axis, and each shear turns just its own axis. With
    // no rotation or shear the matrix is simply scaleX and scaleY on the diagonal.
    const float rx = (rotation + shearX) * kDegRad, ry = (rotation + 90 + shearY) * kDegRad;
    const float la = std::cos(rx) * scaleX, lb = std::cos(ry) * scaleY;
    const float lc = std::sin(rx) * scaleX, ld = std::sin(ry) * scaleY;
    if (parent == nullptr) {
        // The flip is applied at the root alone, because children inherit it through the parent's
        // matrix; flipping again would undo it. With y down, y 10, scale 1 and skeletonY 100 give
        // worldY 90.
        const float sx = skeletonScaleX, sy = g_yDown ? -skeletonScaleY : skeletonScaleY;
        a = la * sx, b = lb * sx, c = lc * sy, d = ld * sy;
        worldX = x * sx + skeletonX;
        worldY = y * sy + skeletonY;
        return;
    }
    const Bone& p = *parent;
    // The parent's matrix must already be current, or this bone follows the previous pose.
    worldX = p.a * x + p.b * y + p.worldX;
    worldY = p.c * x + p.d * y + p.worldY;
    a = p.a * la + p.b * lc;
    b = p.a * lb + p.b * ld;
    c = p.c * la + p.d * lc;
    d = p.c * lb + p.d * ld;
}

void Bone::WorldToLocal(float wx, float wy, float* localX, float* localY) const {
    const float det = a * d - b * c;
    // A bone scaled to zero on an axis has no inverse; the zero factor then yields (0, 0) instead
    // of dividing by zero.
    const float inv = det != 0 ? 1 / det : 0;
    const float dx = wx - worldX, dy = wy - worldY;
    *localX = (dx * d - dy * b) * inv;
    *localY = (dy * a - dx * c) * inv;
}

float Bone::WorldRotationX() const {
    // Angle of the matrix's first column, in degrees from -180 to 180. With y down, an unscaled
    // root rotated by 30 reads -30.
    return std::atan2(c, a) * kRadDeg;
}
float Bone::WorldRotationY() const {
    return std::atan2(d, b) * kRadDeg;
}
float Bone::WorldScaleX() const {
    // A column's length is never negative, so a mirrored axis loses its sign here.
    return std::sqrt(a * a + c * c);
}
float Bone::WorldScaleY() const {
    return std::sqrt(b * b + d * d);
}

// ---------------------------------------------------------------- skeleton

Skeleton::Skeleton(const SkeletonData* skeletonData) : data(skeletonData) {
    // Sized once before any address is taken: parents, slot bones and the draw order point into
    // these vectors, so growing them later would leave those pointers dangling.
    bones.resize(data->bones.size());
    for (size_t i = 0; i < bones.size(); ++i) {
        bones[i].data = &data->bones[i];
        const int parent = data->bones[i].parent;
        bones[i].parent = parent >= 0 ? &bones[size_t(parent)] : nullptr;
    }
    slots.resize(data->slots.size());
    for (size_t i = 0; i < slots.size(); ++i) {
        slots[i].data = &data->slots[i];
        slots[i].bone = &bones[size_t(data->slots[i].bone)];
        drawOrder.push_back(&slots[i]);
    }
    SetBonesToSetupPose();
    SetSlotsToSetupPose();
}

Bone* Skeleton::FindBone(const std::string& name) {
    for (Bone& bone : bones) {
        if (bone.data->name == name) return &bone;
    }
    return nullptr;
}

Slot* Skeleton::FindSlot(const std::string& name) {
    const int index = FindSlotIndex(name);
    return index >= 0 ? &slots[size_t(index)] : nullptr;
}

int Skeleton::FindSlotIndex(const std::string& name) const {
    return data->FindSlotIndex(name);
}

void Skeleton::SetSkin(const Skin* value) {
    skin = value;
}

bool Skeleton::SetSkinByName(const std::string& name) {
    const Skin* found = data->FindSkin(name);
    if (found == nullptr) return false;
    SetSkin(found);
    return true;
}

Attachment* Skeleton::GetAttachment(int slot, const std::string& name) const {
    if (name.empty()) return nullptr;
    if (skin != nullptr) {
        // The fallback works per name, so a skin needs to hold only the attachments it changes.
        if (Attachment* attachment = skin->GetAttachment(slot, name)) return attachment;
    }
    return data->defaultSkin != nullptr ? data->defaultSkin->GetAttachment(slot, name) : nullptr;
}

void Skeleton::SetBonesToSetupPose() {
    for (Bone& bone : bones) bone.SetToSetupPose();
}

void Skeleton::SetSlotsToSetupPose() {
    // Undoes any reordering too. Attachments are looked up through the current skin, so calling
    // this after SetSkin makes the new skin show.
    drawOrder.clear();
    for (size_t i = 0; i < slots.size(); ++i) {
        Slot& slot = slots[i];
        drawOrder.push_back(&slot);
        slot.color = slot.data->color;
        slot.hasDark = slot.data->hasDark;
        slot.dark = slot.data->dark;
        slot.attachment = GetAttachment(int(i), slot.data->attachmentName);
    }
}

void Skeleton::UpdateWorldTransform() {
    // Parents come before their children.
    for (Bone& bone : bones) bone.UpdateWorldTransform(x, y, scaleX, scaleY);
}

// ---------------------------------------------------------------- bounds

void SkeletonBounds::Update(const Skeleton& skeleton, bool updateExtents) {
    polygons.clear();
    boundingBoxes.clear();
    // Inverted extremes let the first vertex replace all four values.
    minX = minY = FLT_MAX;
    maxX = maxY = -FLT_MAX;
    for (const Slot* slot : skeleton.drawOrder) {
        if (slot->attachment == nullptr || slot->attachment->type != AttachmentType::BoundingBox) continue;
        const auto* box = static_cast<const BoundingBoxAttachment*>(slot->attachment);
        Polygon polygon;
        polygon.vertices.resize(box->vertices.size());
        // Reads the bone's matrix as it stands, so the skeleton's world transforms must be updated
        // first.
        box->ComputeWorldVertices(*slot, polygon.vertices.data(), 0, 2);
        if (updateExtents) {
            for (size_t i = 0; i + 1 < polygon.vertices.size(); i += 2) {
                minX = std::min(minX, polygon.vertices[i]);
                maxX = std::max(maxX, polygon.vertices[i]);
                minY = std::min(minY, polygon.vertices[i + 1]);
                maxY = std::max(maxY, polygon.vertices[i + 1]);
            }
        }
        polygons.push_back(std::move(polygon));
        // Pushed together with the polygon, so the same index in both lists refers to the same
        // box.
        boundingBoxes.push_back(box);
    }
    // Keeps the inverted extremes from leaking out when nothing was measured.
    if (polygons.empty() || !updateExtents) minX = minY = maxX = maxY = 0;
}

bool SkeletonBounds::ContainsPoint(float px, float py) const {
    for (const Polygon& polygon : polygons) {
        const std::vector<float>& v = polygon.vertices;
        const size_t n = v.size() / 2;
        bool inside = false;
        // j trails i and starts at the last vertex, which closes the polygon. With n 0 the
        // subtraction wraps, but the loop never runs.
        for (size_t i = 0, j = n - 1; i < n; j = i++) {
            const float xi = v[2 * i], yi = v[2 * i + 1], xj = v[2 * j], yj = v[2 * j + 1];
            // Counts the edges crossed to the right of the point; an odd count means inside. The
            // first test also rules out level edges, so yj - yi is never zero. In a square from 0
            // to 10, point (5, 5) crosses only the edge at x 10.
            if ((yi > py) != (yj > py) && px < (xj - xi) * (py - yi) / (yj - yi) + xi) inside = !inside;
        }
        if (inside) return true;
    }
    return false;
}

namespace {

// Positive when c lies to the left of a to b with y up, zero when the three are in line: (0, 0),
// (1, 0), (0, 1) gives 1.
float Cross(float ax, float ay, float bx, float by, float cx, float cy) {
    return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

bool SegmentsMeet(float x1, float y1, float x2, float y2, float x3, float y3, float x4, float y4) {
    const float d1 = Cross(x3, y3, x4, y4, x1, y1), d2 = Cross(x3, y3, x4, y4, x2, y2);
    const float d3 = Cross(x1, y1, x2, y2, x3, y3), d4 = Cross(x1, y1, x2, y2, x4, y4);
    // Four zeros would pass the side test below even for separate segments. For x spans 0 to 1 and
    // 2 to 3, 2 <= 1 fails, so they don't meet.
    if (d1 == 0 && d2 == 0 && d3 == 0 && d4 == 0) {
        // On one line: they meet only where their spans overlap.
        return std::max(std::min(x1, x2), std::min(x3, x4)) <= std::min(std::max(x1, x2), std::max(x3, x4)) &&
               std::max(std::min(y1, y2), std::min(y3, y4)) <= std::min(std::max(y1, y2), std::max(y3, y4));
    }
    // Each segment's ends must lie on different sides of the other's line; a zero means an end is
    // on that line, so touching counts.
    return ((d1 > 0) != (d2 > 0) || d1 == 0 || d2 == 0) && ((d3 > 0) != (d4 > 0) || d3 == 0 || d4 == 0);
}

}  // namespace

// Tests edges only, so a segment wholly inside a polygon returns false.
bool SkeletonBounds::IntersectsSegment(float x1, float y1, float x2, float y2) const {
    for (const Polygon& polygon : polygons) {
        const std::vector<float>& v = polygon.vertices;
        const size_t n = v.size() / 2;
        for (size_t i = 0, j = n - 1; i < n; j = i++) {
            if (SegmentsMeet(x1, y1, x2, y2, v[2 * j], v[2 * j + 1], v[2 * i], v[2 * i + 1])) return true;
        }
    }
    return false;
}

}  // namespace skel

// The world's side of particles: pixel and degree conversions, the group definition scripts fill,
// the group slots, particle data into buffers and the particle draws.
#include <algorithm>
#include <cmath>

#include "core/runtime/rvalue.h"
#include "files/buffer.h"
#include "files/buffer_table.h"
#include "gfx/draw_state.h"
#include "gfx/texture_groups.h"
#include "gfx/texture_page_entry.h"
#include "gfx/texture_table.h"
#include "gfx/vertex_batch.h"
#include "physics/physics_internal.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kSkin = 0.01f;
// Vertices reserved at once: the batch's largest run, a whole number of particles (six vertices).
constexpr int32_t kDrawChunk = 0x4000 / 6 * 6;

// The engine's 24-bit colour (red low) and an alpha of 0 to 1 as the particle's bytes.
uint32_t ParticleColour(int32_t colour, float alpha) {
    // Masking drops the top byte of the given colour, so stray high bits can't mix with the alpha
    // put there below: 0x120000FF with alpha 1 becomes 0xFF0000FF.
    const uint32_t c = uint32_t(colour) & 0xFFFFFFu;
    const float a = alpha * 255.0f;
    // The float is clamped before the cast because converting an out-of-range float to an integer
    // is undefined; the integer clamp then trims -1 and 256 to the byte range. The cast truncates,
    // so an alpha of 0.5 gives 127.5 and then 127. NaN and infinity give alpha 0.
    const uint32_t byte = std::isfinite(a) ? uint32_t(std::clamp(int32_t(std::clamp(a, -1.0f, 256.0f)), 0, 255)) : 0u;
    return c | (byte << 24);
}

// Half extents are in world units and the box is centred on the origin. The caller owns the
// returned shape: one caller holds it in a local unique_ptr, the other hands it to groupShape.
b2PolygonShape* BoxShape(float halfWidth, float halfHeight) {
    auto* box = new b2PolygonShape();
    box->SetAsBox(halfWidth, halfHeight);
    box->m_radius = kSkin;
    return box;
}

// Zero acts as a wildcard in two places: a particle with no flags passes any typeMask, even 0, and
// a requested category of 0 accepts all categories. Otherwise one shared bit is enough: flags 6
// pass mask 4 but fail mask 1. The draws call this once to count and again to write vertices, so
// it must give the same answer both times.
bool Drawn(uint32_t flags, int32_t particleCategory, uint32_t typeMask, int32_t category) {
    return (flags == 0 || (typeMask & flags) != 0) && (category == 0 || particleCategory == category);
}

}  // namespace

PhysicsParticleSystem& CPhysicsWorld::Particles() {
    return m_internals->particles;
}
const PhysicsParticleSystem& CPhysicsWorld::Particles() const {
    return m_internals->particles;
}

// ---------------------------------------------------------------- particles

int32_t CPhysicsWorld::CreateParticle(uint32_t flags, float x, float y, float xSpeed, float ySpeed,
                                      int32_t colour, float alpha, int32_t category) {
    ParticleDefinition d;
    d.flags = flags;
    // Multiplying by scale turns pixels into world units, and the getters divide by it on the way
    // out. With a scale of 0.1, x 32 is stored as 3.2. Speeds are converted the same way.
    d.position.Set(x * scale, y * scale);
    d.velocity.Set(xSpeed * scale, ySpeed * scale);
    d.colour = ParticleColour(colour, alpha);
    d.category = category;
    return Particles().CreateParticle(d);
}

void CPhysicsWorld::DeleteParticle(int32_t index) {
    Particles().DestroyParticle(index);
}

void CPhysicsWorld::DeleteParticlesInCircle(float x, float y, float radius) {
    if (!physics_adapter::Finite(x, y, "position.IsValid()") || !physics_adapter::Finite(radius, "radius is finite")) {
        return;
    }
    b2CircleShape circle;
    circle.m_radius = radius * scale;
    b2Transform at;
    // The circle is centred on its own origin, so the transform is what places it in the world.
    at.Set(b2Vec2(x * scale, y * scale), 0.0f);
    Particles().DestroyParticlesInShape(circle, at);
}

void CPhysicsWorld::DeleteParticlesInBox(float x, float y, float halfWidth, float halfHeight) {
    if (!physics_adapter::Finite(x, y, "position.IsValid()") ||
        !physics_adapter::Finite(halfWidth, halfHeight, "box extents are finite")) {
        return;
    }
    // The sign of an extent is dropped, so with a scale of 0.1 both -16 and 16 give 1.6.
    const float hw = std::fabs(halfWidth * scale), hh = std::fabs(halfHeight * scale);
    // Zero extents would make a polygon without area. Writing the test as a negated comparison
    // also turns away NaN, which fails every ordering comparison.
    if (!(hw > 0.0f) || !(hh > 0.0f)) {
        physics_adapter::Refuse("hx > 0 && hy > 0");
        return;
    }
    std::unique_ptr<b2PolygonShape> box(BoxShape(hw, hh));
    b2Transform at;
    at.Set(b2Vec2(x * scale, y * scale), 0.0f);
    Particles().DestroyParticlesInShape(*box, at);
}

void CPhysicsWorld::DeleteParticlesInPolygon(const float* points, int32_t pointCount) {
    if (pointCount <= 0) return;
    // The points array holds x, y pairs, so n points read 2 * n floats. Points beyond Box2D's
    // vertex limit are ignored, which keeps the loop inside the fixed array.
    const int32_t n = std::min(pointCount, int32_t(b2_maxPolygonVertices));
    b2Vec2 vertices[b2_maxPolygonVertices];
    for (int32_t i = 0; i < n; ++i) vertices[i].Set(points[2 * i] * scale, points[2 * i + 1] * scale);
    // The check has to come before Set, because Box2D asserts on too few or degenerate points
    // instead of reporting an error.
    if (!physics_adapter::PolygonPointsValid(vertices, n)) return;
    b2PolygonShape polygon;
    polygon.Set(vertices, n);
    polygon.m_radius = kSkin;
    b2Transform at;
    // The vertices were converted from world pixels, so they already stand where they belong and
    // no placement is needed, unlike the circle and the box.
    at.SetIdentity();
    Particles().DestroyParticlesInShape(polygon, at);
}

void CPhysicsWorld::SetParticleFlags(int32_t index, uint32_t flags) {
    Particles().SetFlags(index, flags);
}

void CPhysicsWorld::SetParticleCategoryFlags(int32_t category, uint32_t flags) {
    Particles().SetCategoryFlags(category, flags);
}

int32_t CPhysicsWorld::ParticleCount() const {
    return Particles().Count();
}

float CPhysicsWorld::GetParticleRadius() const {
    return Particles().Radius() / scale;
}

bool CPhysicsWorld::SetParticleRadius(float pixels) {
    return Particles().SetRadius(pixels * scale);
}

// ---------------------------------------------------------------- groups

void CPhysicsWorld::BeginParticleGroup(uint32_t flags, uint32_t groupFlags, float x, float y, float angle,
                                       float xSpeed, float ySpeed, float angularSpeed, int32_t colour, float alpha,
                                       float strength, int32_t category) {
    // The definition lives in the internals and is kept until EndParticleGroup reads it. The shape
    // is held separately and isn't touched here, so one set earlier stays in force until a shape
    // call replaces it.
    ParticleGroupDefinition& d = m_internals->groupDefinition;
    d.flags = flags;
    d.groupFlags = groupFlags;
    d.position.Set(x * scale, y * scale);
    // The angle is negated as well as turned into radians: 90 degrees becomes about -1.5708.
    d.angle = float(-double(angle) * kPi / 180.0);
    d.linearVelocity.Set(xSpeed * scale, ySpeed * scale);
    d.angularVelocity = float(double(angularSpeed) * kPi / 180.0);
    d.colour = ParticleColour(colour, alpha);
    d.strength = strength;
    d.category = category;
    d.destroyAutomatically = true;
}

void CPhysicsWorld::SetParticleGroupCircle(float radius) {
    auto* circle = new b2CircleShape();
    circle->m_radius = std::fabs(radius * scale);
    // groupShape owns the shape, so reset deletes the previous one. Clearing the points keeps
    // those collected for an earlier polygon out of the next group.
    m_internals->groupShape.reset(circle);
    m_internals->groupPoints.clear();
}

void CPhysicsWorld::SetParticleGroupBox(float halfWidth, float halfHeight) {
    // A zero half extent is replaced by one pixel before scaling, so the box keeps an area.
    // Non-finite extents return below with the previous shape and points unchanged.
    if (halfWidth == 0.0f) halfWidth = 1.0f;
    if (halfHeight == 0.0f) halfHeight = 1.0f;
    if (!physics_adapter::Finite(halfWidth, halfHeight, "box extents are finite")) return;
    m_internals->groupShape.reset(BoxShape(std::fabs(halfWidth * scale), std::fabs(halfHeight * scale)));
    m_internals->groupPoints.clear();
}

void CPhysicsWorld::SetParticleGroupPolygon() {
    auto* polygon = new b2PolygonShape();
    // A count of zero marks a polygon still waiting for its points. They gather in groupPoints and
    // reach the shape in EndParticleGroup, which refuses a polygon that still has fewer than three
    // vertices.
    polygon->m_count = 0;
    polygon->m_radius = kSkin;
    m_internals->groupShape.reset(polygon);
    m_internals->groupPoints.clear();
}

void CPhysicsWorld::AddParticleGroupPoint(float x, float y) {
    const b2Shape* shape = m_internals->groupShape.get();
    std::vector<float>& points = m_internals->groupPoints;
    // A box is also a polygon shape in Box2D, so points added after a box call are collected too
    // and replace its corners at the end. The size limit guarantees that the points fit the fixed
    // vertex array in EndParticleGroup; further ones are dropped without a message.
    if (shape == nullptr || shape->GetType() != b2Shape::e_polygon ||
        int32_t(points.size() / 2) >= b2_maxPolygonVertices) {
        return;
    }
    if (!physics_adapter::Finite(x, y, "point.IsValid()")) return;
    // Points are scaled as they are stored, so EndParticleGroup copies them as they are.
    points.push_back(x * scale);
    points.push_back(y * scale);
}

// Returns -1 without a shape, 0 for a circle and 2 for a polygon or box. A circle fills radius and
// leaves points alone; a polygon does the reverse. Results are in pixels.
int32_t CPhysicsWorld::ParticleGroupShape(std::vector<float>* points, float* radius) const {
    const b2Shape* shape = m_internals->groupShape.get();
    if (shape == nullptr) return -1;
    if (shape->GetType() == b2Shape::e_circle) {
        *radius = shape->m_radius / scale;
        return 0;
    }
    // The shape setters store circles and polygons, so whatever isn't a circle can be cast to a
    // polygon. One still waiting for its points has a count of zero and yields an empty list.
    const auto* polygon = static_cast<const b2PolygonShape*>(shape);
    points->clear();
    for (int32_t i = 0; i < polygon->m_count; ++i) {
        points->push_back(polygon->m_vertices[i].x / scale);
        points->push_back(polygon->m_vertices[i].y / scale);
    }
    return 2;
}

// Returns the slot of the new group, or -1 when the shape is absent or rejected or no group was
// created. The shape and definition are kept afterwards, so calling this again without new
// settings builds from the same ones.
int32_t CPhysicsWorld::EndParticleGroup() {
    b2Shape* shape = m_internals->groupShape.get();
    if (shape == nullptr) {
        physics_adapter::Refuse("groupDef.shape != nullptr");
        return -1;
    }
    const std::vector<float>& points = m_internals->groupPoints;
    if (shape->GetType() == b2Shape::e_polygon && !points.empty()) {
        // The polygon is set from the points collected since the polygon call.
        const int32_t n = int32_t(points.size() / 2);
        b2Vec2 vertices[b2_maxPolygonVertices];
        for (int32_t i = 0; i < n; ++i) vertices[i].Set(points[size_t(2 * i)], points[size_t(2 * i + 1)]);
        // On rejection the collected points stay in place; the next shape call clears them.
        if (!physics_adapter::PolygonPointsValid(vertices, n)) return -1;
        auto* polygon = static_cast<b2PolygonShape*>(shape);
        polygon->Set(vertices, n);
        polygon->m_radius = kSkin;
        // The polygon now holds the vertices itself. With the list empty, a later call skips this
        // branch and uses the shape as it stands.
        m_internals->groupPoints.clear();
    } else if (shape->GetType() == b2Shape::e_polygon && static_cast<b2PolygonShape*>(shape)->m_count < 3) {
        // Reached when a polygon was begun but no point was accepted. A box has four vertices and
        // doesn't come here.
        physics_adapter::Refuse("3 <= count && count <= b2_maxPolygonVertices");
        return -1;
    }
    // The shape pointer goes into a copy, so the stored definition doesn't keep a pointer that a
    // later shape call would leave dangling. Ownership stays with groupShape.
    ParticleGroupDefinition definition = m_internals->groupDefinition;
    definition.shape = shape;
    PhysicsParticleGroup* group = Particles().CreateGroup(definition);
    if (group == nullptr) return -1;
    // The lowest empty slot is taken first, so a slot number freed by a join or deletion can later
    // name a different group.
    for (size_t i = 0; i < m_groupSlots.size(); ++i) {
        if (m_groupSlots[i] == nullptr) {
            m_groupSlots[i] = group;
            group->SetSlot(int32_t(i));
            return int32_t(i);
        }
    }
    const size_t first = m_groupSlots.size();
    // Growth is by about half, and the added 3 makes even an empty table grow: sizes run 0, 1, 3,
    // 6, 10. The result is at least first + 1, so index first exists and is empty.
    m_groupSlots.resize((first * 3 + 3) / 2, nullptr);
    m_groupSlots[first] = group;
    group->SetSlot(int32_t(first));
    return int32_t(first);
}

// Returns null for an index out of range as well as for an empty slot. The join, delete and flag
// calls rely on this and do nothing in either case.
PhysicsParticleGroup* CPhysicsWorld::ParticleGroup(int32_t slot) const {
    if (slot < 0 || slot >= int32_t(m_groupSlots.size())) return nullptr;
    return m_groupSlots[size_t(slot)];
}

void CPhysicsWorld::JoinParticleGroups(int32_t a, int32_t b) {
    PhysicsParticleGroup* keep = ParticleGroup(a);
    PhysicsParticleGroup* merged = ParticleGroup(b);
    // Without the identity test, joining a group to itself would empty the slot of a group that is
    // still in use.
    if (keep == nullptr || merged == nullptr || keep == merged) return;
    Particles().JoinGroups(keep, merged);
    // The lookup above proved b to be in range. Emptying its slot keeps later calls from reaching
    // the merged group and frees the number for reuse.
    m_groupSlots[size_t(b)] = nullptr;
}

void CPhysicsWorld::DeleteParticleGroup(int32_t slot) {
    PhysicsParticleGroup* group = ParticleGroup(slot);
    if (group == nullptr) return;
    Particles().DestroyParticlesInGroup(group);
    m_groupSlots[size_t(slot)] = nullptr;
}

void CPhysicsWorld::SetParticleGroupFlags(int32_t slot, uint32_t flags) {
    if (PhysicsParticleGroup* group = ParticleGroup(slot)) group->SetGroupFlags(flags);
}

void CPhysicsWorld::ClearParticleGroups() {
    // Iterating by reference to the pointer lets the null below land in the table itself. The
    // table keeps its size, so its slots are ready for new groups.
    for (PhysicsParticleGroup*& group : m_groupSlots) {
        if (group == nullptr) continue;
        Particles().DestroyParticlesInGroup(group);
        group = nullptr;
    }
}

// ---------------------------------------------------------------- particle data

void CPhysicsWorld::WriteParticleData(IBuffer* buffer, uint32_t fields, int32_t first, int32_t end) {
    const PhysicsParticleSystem& particles = Particles();
    const int32_t count = particles.Count();
    // The range is half open, and a bad one writes nothing instead of being trimmed. With 10
    // particles, 8 to 10 writes particles 8 and 9, while 8 to 11 is turned down. Equal bounds pass
    // but write nothing.
    if (buffer == nullptr || first < 0 || first >= count || end < first || end > count) return;
    const int32_t start = Buffer_Tell(buffer);
    RValue value;
    // Values travel as doubles, which hold every 32-bit integer and float exactly, so flags and
    // colours lose no bits on the way.
    const auto write = [&](int32_t code, double number) {
        RValue_FromReal(value, number);
        buffer->Write(code, value);
    };
    for (int32_t i = first; i < end; ++i) {
        // Each particle's selected fields are written together in ascending bit order, so a reader
        // needs the same mask to find them. Mask 3 gives flags, x and y: 12 bytes per particle
        // before any alignment padding.
        if ((fields & 1u) != 0) write(buffer_u32, double(particles.Flags(i)));
        if ((fields & 2u) != 0) {
            write(buffer_f32, double(particles.Position(i).x / scale));
            write(buffer_f32, double(particles.Position(i).y / scale));
        }
        if ((fields & 4u) != 0) {
            write(buffer_f32, double(particles.Velocity(i).x / scale));
            write(buffer_f32, double(particles.Velocity(i).y / scale));
        }
        if ((fields & 8u) != 0) {
            const uint32_t c = particles.Colour(i);
            const uint32_t r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF, a = c >> 24;
            // Red and blue trade places compared with the stored bytes: opaque red, 0xFF0000FF in
            // the particle, is written as 0xFFFF0000.
            write(buffer_u32, double((a << 24) | (r << 16) | (g << 8) | b));
        }
        if ((fields & 16u) != 0) write(buffer_s32, double(particles.Category(i)));
    }
    // Returns the buffer to the position it had before the first write, so a read can follow
    // directly.
    buffer->Seek(0, start);
}

// ---------------------------------------------------------------- drawing

namespace {

// The frame a particle draw uses: its page entry, the sprite's origin and the texture made ready;
// false when there is nothing to draw with.
struct ParticleFrame {
    TexturePageEntry* entry = nullptr;
    TextureRecord* texture = nullptr;
    float xOrigin = 0.0f, yOrigin = 0.0f;
    float uv[4] = {0, 0, 0, 0};  // left, top, right, bottom
};

bool FrameFor(int32_t sprite, int32_t image, ParticleFrame* out) {
    const PhysicsHooks& hooks = Physics_Hooks();
    if (hooks.spriteFrame == nullptr) return false;
    // Asking for frame -1 with null outputs serves to get the frame count; the second call fetches
    // the frame itself.
    const int32_t frames = hooks.spriteFrame(sprite, -1, nullptr, nullptr, nullptr);
    if (frames <= 0) return false;
    int32_t frame = image % frames;
    // The remainder keeps the sign of image, so negative values are lifted into range. With 4
    // frames, image 5 selects frame 1 and image -1 selects frame 3.
    if (frame < 0) frame += frames;
    hooks.spriteFrame(sprite, frame, &out->entry, &out->xOrigin, &out->yOrigin);
    if (out->entry == nullptr) return false;
    out->texture = GR_Texture_GetLoaded(out->entry->texture);
    if (out->texture == nullptr || out->texture->gpu == nullptr) return false;
    // The draws use the crop size as the quad's size, so a zero would collapse it. The change is
    // made in the page entry itself and outlasts this draw.
    if (out->entry->crop_width == 0) out->entry->crop_width = 1;
    if (out->entry->crop_height == 0) out->entry->crop_height = 1;
    const TexturePageEntry& e = *out->entry;
    // Page pixels become texture coordinates by multiplying with the size of one texel: at 1/256,
    // x 64 and w 32 give 0.25 and 0.375.
    out->uv[0] = float(e.x) * out->texture->texelWidth;
    out->uv[1] = float(e.y) * out->texture->texelHeight;
    out->uv[2] = float(e.x + e.w) * out->texture->texelWidth;
    out->uv[3] = float(e.y + e.h) * out->texture->texelHeight;
    return true;
}

// Two triangles over the corners TL, TR, BR, BL.
void PutQuad(VertexTextured* v, const b2Vec2 corner[4], const float uv[4], uint32_t colour, float z) {
    const float us[4] = {uv[0], uv[2], uv[2], uv[0]};
    const float vs[4] = {uv[1], uv[1], uv[3], uv[3]};
    // The triangles are TL, TR, BR and BR, BL, TL. They share the diagonal and wind the same way.
    const int order[6] = {0, 1, 2, 2, 3, 0};
    for (int i = 0; i < 6; ++i) {
        const int k = order[i];
        v[i] = VertexTextured{us[k], vs[k], colour, corner[k].x, corner[k].y, z};
    }
}

}  // namespace

void CPhysicsWorld::DrawParticles(uint32_t typeMask, int32_t category, int32_t sprite, int32_t image) {
    ParticleFrame frame;
    if (!FrameFor(sprite, image, &frame)) return;
    const PhysicsParticleSystem& particles = Particles();
    // Matches are counted first so that the exact number of vertices can be reserved; every
    // reserved vertex is then filled.
    int32_t matching = 0;
    for (int32_t i = 0; i < particles.Count(); ++i) {
        if (Drawn(particles.Flags(i), particles.Category(i), typeMask, category)) ++matching;
    }
    if (matching == 0) return;
    // Places the quad's left edge relative to the particle, so that the sprite's origin falls on
    // the particle's position. An x_offset of 2 with an origin of 16 gives -14.
    const float left = float(frame.entry->x_offset) - frame.xOrigin;
    const float top = float(frame.entry->y_offset) - frame.yOrigin;
    const float width = float(frame.entry->crop_width), height = float(frame.entry->crop_height);
    const float z = GR_Draw_GetDepth();
    const float k = 1.0f / scale;
    // The index is declared outside the loop so that each chunk resumes where the last one
    // stopped.
    int32_t i = 0;
    while (matching > 0) {
        // 3000 matches need 18000 vertices: the first pass takes 16380, or 2730 particles, and the
        // second the remaining 1620, or 270.
        const int32_t chunk = std::min(matching * 6, kDrawChunk);
        auto* v = static_cast<VertexTextured*>(
            VertexBatch_Alloc(kPrimTriangleList, frame.texture->gpu, kVertexFormatTextured, chunk));
        if (v == nullptr) return;
        // There is no bound on i here. The loop ends because the count above promises enough
        // matches, so the particles must not change between the two passes. A skipped particle
        // advances i but not put.
        for (int32_t put = 0; put < chunk / 6; ++i) {
            if (!Drawn(particles.Flags(i), particles.Category(i), typeMask, category)) continue;
            const float px = particles.Position(i).x * k, py = particles.Position(i).y * k;
            const b2Vec2 corner[4] = {{px + left, py + top},
                                      {px + left + width, py + top},
                                      {px + left + width, py + top + height},
                                      {px + left, py + top + height}};
            // The particle's bytes are the vertex colour already: red low, alpha high.
            PutQuad(v + 6 * put, corner, frame.uv, particles.Colour(i), z);
            ++put;
        }
        matching -= chunk / 6;
    }
}

// Unlike DrawParticles, this gives all particles the one colour and alpha passed in and ignores
// their own. The angle is in radians.
void CPhysicsWorld::DrawParticlesExt(uint32_t typeMask, int32_t category, int32_t sprite, int32_t image,
                                     float xScale, float yScale, float angle, int32_t colour, float alpha) {
    ParticleFrame frame;
    if (!FrameFor(sprite, image, &frame)) return;
    const PhysicsParticleSystem& particles = Particles();
    int32_t matching = 0;
    for (int32_t i = 0; i < particles.Count(); ++i) {
        if (Drawn(particles.Flags(i), particles.Category(i), typeMask, category)) ++matching;
    }
    if (matching == 0) return;
    const float left = (float(frame.entry->x_offset) - frame.xOrigin) * xScale;
    // A negative scale puts right to the left of left, which mirrors the image because the texture
    // coordinates stay with their corners.
    const float right = left + float(frame.entry->crop_width) * xScale;
    const float top = (float(frame.entry->y_offset) - frame.yOrigin) * yScale;
    const float bottom = top + float(frame.entry->crop_height) * yScale;
    const b2Vec2 offsets[4] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    // Scaling and rotation are the same for all particles, so the four corners are worked out once
    // and the loop below just adds each position.
    b2Vec2 turned[4];
    const bool rotate = std::fabs(angle) >= 0.001f;
    const float c = std::cos(angle), s = std::sin(angle);
    for (int j = 0; j < 4; ++j) {
        const b2Vec2& o = offsets[j];
        // A quarter turn takes (1, 0) to (0, -1), which is counter-clockwise where y grows
        // downward. Angles under 0.001 leave the corners exactly as they are.
        turned[j] = rotate ? b2Vec2(o.x * c + o.y * s, -o.x * s + o.y * c) : o;
    }
    const float a = alpha * 255.0f;
    const uint32_t alphaByte = std::isfinite(a) ? uint32_t(std::clamp(int32_t(std::clamp(a, -1.0f, 256.0f)), 0, 255)) : 0u;
    // The vertex colour is the engine colour as the batch takes it: red low, alpha high.
    const uint32_t vertexColour = (alphaByte << 24) | (uint32_t(colour) & 0xFFFFFFu);
    const float z = GR_Draw_GetDepth();
    const float k = 1.0f / scale;
    auto* v = static_cast<VertexTextured*>(
        VertexBatch_Alloc(kPrimTriangleList, frame.texture->gpu, kVertexFormatTextured, matching * 6));
    if (v == nullptr) return;
    int32_t put = 0;
    // Stopping once put reaches the count avoids scanning the particles after the last match and
    // keeps writes inside the reservation.
    for (int32_t i = 0; i < particles.Count() && put < matching; ++i) {
        if (!Drawn(particles.Flags(i), particles.Category(i), typeMask, category)) continue;
        const float px = particles.Position(i).x * k, py = particles.Position(i).y * k;
        b2Vec2 corner[4];
        for (int j = 0; j < 4; ++j) corner[j].Set(px + turned[j].x, py + turned[j].y);
        PutQuad(v + 6 * put, corner, frame.uv, vertexColour, z);
        ++put;
    }
}

// The particle layer: storage, groups and the step (see physics_particles.h).
#include "physics/physics_particles.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kStrideFactor = 0.75f;
// Pressure as a share of the critical pressure (density times the squared speed of one diameter a
// step), counted from this neighbour weight up; capped at the maximum weight.
constexpr float kPressureStrength = 0.05f;
constexpr float kMinWeight = 1.0f;
constexpr float kMaxWeight = 5.0f;
// A push between any two overlapping particles, a share of one diameter a step: keeps thin layers
// (too few neighbours for pressure) from sinking into each other.
constexpr float kRepulsion = 0.05f;
// Spring pairs and elastic triads move this share of the way back to rest a step at strength 1; the
// group's strength scales it, up to kMaxStiffness.
constexpr float kSpringStiffness = 0.5f;
constexpr float kElasticStiffness = 0.5f;
constexpr float kMaxStiffness = 0.75f;
// The share of a connection's stretching speed (a triad's motion beyond a rigid one) taken a step.
constexpr float kConnectionDamping = 0.25f;
// Passes over the connections a step: each pass carries a correction one particle further.
constexpr int32_t kConnectionPasses = 3;
// Viscous pairs exchange this share of their velocity difference a step (times the pair's weight).
constexpr float kViscosity = 0.5f;
// Powder: a push once two grains are closer than the fill stride, and friction on the slide of
// touching grains and on fixtures.
constexpr float kPowderStrength = 0.5f;
constexpr float kPowderFriction = 0.4f;
constexpr float kPowderFixtureFriction = 0.8f;
constexpr float kStrideWeight = 1.0f - kStrideFactor;
// Tensile pairs: a pull towards the fill spacing, as a share of one diameter a step per weight.
constexpr float kTensileStrength = 0.2f;
// Colour mixing: each particle of a touching pair moves this share (of 256) of the way to the other.
constexpr int32_t kColourMixing = 64;
// Particles of different groups when one group is solid: a push that keeps them a diameter apart.
constexpr float kSolidStrength = 1.0f;
// Up to this many fixture children near the particles, every particle is tested against each;
// beyond it each particle queries the broad phase.
constexpr size_t kFewFixtures = 16;
// Cells of a fill larger than this are refused before any is visited.
constexpr int64_t kMaxFillCells = int64_t(kParticleGroupMaxAdded) * 16;

uint64_t CellKey(int32_t cx, int32_t cy) {
    return (uint64_t(uint32_t(cy) ^ 0x80000000u) << 32) | uint64_t(uint32_t(cx) ^ 0x80000000u);
}

int32_t CellOf(float v, float inverse) {
    const float c = std::floor(v * inverse);
    if (std::isnan(c)) return 0;
    return int32_t(std::clamp(c, -1.0e9f, 1.0e9f));
}

bool FiniteVec(const b2Vec2& v) {
    return std::isfinite(v.x) && std::isfinite(v.y);
}

// The nearest way out of a fixture for a point (world metres): the surface distance (negative
// inside) and the outward normal. False when the shape has nothing to push with.
bool SurfaceOf(const b2Fixture* fixture, int32_t child, const b2Vec2& p, const b2Vec2& towards, float* distance,
               b2Vec2* normal) {
    const b2Shape* shape = fixture->GetShape();
    const b2Transform& xf = fixture->GetBody()->GetTransform();
    b2DistanceInput input;
    input.proxyA.Set(shape, child);
    input.proxyB.Set(&p, 1, 0.0f);
    input.transformA = xf;
    input.transformB.SetIdentity();
    input.useRadii = false;
    b2SimplexCache cache;
    cache.count = 0;
    b2DistanceOutput output;
    b2Distance(&output, &cache, &input);
    const float skin = shape->m_radius;
    if (output.distance > 10.0f * b2_epsilon) {
        *normal = (p - output.pointA);
        normal->Normalize();
        *distance = output.distance - skin;
        return true;
    }
    // The point lies inside the core: leave through the nearest polygon side, a circle's top or a
    // segment's side facing where the particle came from.
    const b2Vec2 local = b2MulT(xf, p);
    switch (shape->GetType()) {
        case b2Shape::e_polygon: {
            const auto* polygon = static_cast<const b2PolygonShape*>(shape);
            int32_t best = 0;
            float bestSeparation = -b2_maxFloat;
            for (int32_t i = 0; i < polygon->m_count; ++i) {
                const float s = b2Dot(polygon->m_normals[i], local - polygon->m_vertices[i]);
                if (s > bestSeparation) {
                    bestSeparation = s;
                    best = i;
                }
            }
            *normal = b2Mul(xf.q, polygon->m_normals[best]);
            *distance = bestSeparation - skin;
            return true;
        }
        case b2Shape::e_circle:
            *normal = b2Vec2(0.0f, -1.0f);
            *distance = -skin;
            return true;
        case b2Shape::e_edge:
        case b2Shape::e_chain: {
            b2EdgeShape edge;
            if (shape->GetType() == b2Shape::e_chain) {
                static_cast<const b2ChainShape*>(shape)->GetChildEdge(&edge, child);
            } else {
                edge = *static_cast<const b2EdgeShape*>(shape);
            }
            b2Vec2 n = b2Mul(xf.q, b2Cross(edge.m_vertex2 - edge.m_vertex1, 1.0f));
            if (n.Normalize() < b2_epsilon) return false;
            if (b2Dot(n, towards) < 0.0f) n = -n;
            *normal = n;
            *distance = -skin;
            return true;
        }
        default:
            return false;
    }
}

}  // namespace

// ---------------------------------------------------------------- groups

void PhysicsParticleGroup::SetGroupFlags(uint32_t flags) {
    m_groupFlags = flags;
    m_system->m_groupsDirty = true;  // a group that may no longer be empty goes at the step
}

float PhysicsParticleGroup::Mass() const {
    return m_system->ParticleMass() * float(m_count);
}

b2Vec2 PhysicsParticleGroup::Centre() const {
    if (m_count == 0) return b2Vec2(0.0f, 0.0f);
    b2Vec2 sum(0.0f, 0.0f);
    for (int32_t i = m_first; i < m_first + m_count; ++i) sum += m_system->Position(i);
    return (1.0f / float(m_count)) * sum;
}

b2Vec2 PhysicsParticleGroup::LinearVelocity() const {
    if (m_count == 0) return b2Vec2(0.0f, 0.0f);
    b2Vec2 sum(0.0f, 0.0f);
    for (int32_t i = m_first; i < m_first + m_count; ++i) sum += m_system->Velocity(i);
    return (1.0f / float(m_count)) * sum;
}

float PhysicsParticleGroup::Inertia() const {
    const b2Vec2 c = Centre();
    float sum = 0.0f;
    for (int32_t i = m_first; i < m_first + m_count; ++i) sum += b2DistanceSquared(m_system->Position(i), c);
    return m_system->ParticleMass() * sum;
}

float PhysicsParticleGroup::AngularVelocity() const {
    const float inertia = Inertia();
    if (!(inertia > 0.0f)) return 0.0f;
    const b2Vec2 c = Centre(), v = LinearVelocity();
    float sum = 0.0f;
    for (int32_t i = m_first; i < m_first + m_count; ++i) {
        sum += b2Cross(m_system->Position(i) - c, m_system->Velocity(i) - v);
    }
    return m_system->ParticleMass() * sum / inertia;
}

// ---------------------------------------------------------------- settings

PhysicsParticleSystem::PhysicsParticleSystem() = default;
PhysicsParticleSystem::~PhysicsParticleSystem() = default;

bool PhysicsParticleSystem::SetRadius(float radius) {
    if (!std::isfinite(radius) || !(radius > 0.0f)) {
        physics_adapter::Refuse("radius > 0 && radius is finite");
        return false;
    }
    m_radius = radius;
    return true;
}
bool PhysicsParticleSystem::SetDensity(float density) {
    if (!std::isfinite(density) || !(density > 0.0f)) {
        physics_adapter::Refuse("density > 0 && density is finite");
        return false;
    }
    m_density = density;
    return true;
}
bool PhysicsParticleSystem::SetDamping(float damping) {
    if (!physics_adapter::Finite(damping, "damping is finite")) return false;
    m_damping = damping;
    return true;
}
bool PhysicsParticleSystem::SetGravityScale(float scale) {
    if (!physics_adapter::Finite(scale, "gravityScale is finite")) return false;
    m_gravityScale = scale;
    return true;
}
bool PhysicsParticleSystem::SetMaxCount(int32_t count) {
    if (count < 0) {
        physics_adapter::Refuse("count >= 0");
        return false;
    }
    if (count != 0 && count < Count()) {
        physics_adapter::Refuse("count == 0 || GetParticleCount() <= count");
        return false;
    }
    m_maxCount = count;
    return true;
}

float PhysicsParticleSystem::ParticleMass() const {
    const float stride = kStrideFactor * 2.0f * m_radius;
    return m_density * stride * stride;
}

int32_t PhysicsParticleSystem::Capacity() const {
    return m_maxCount > 0 ? std::min(m_maxCount, m_hardLimit) : m_hardLimit;
}

// ---------------------------------------------------------------- particles

void PhysicsParticleSystem::Append(const ParticleDefinition& d, PhysicsParticleGroup* group, b2Vec2 local) {
    m_flags.push_back(d.flags);
    m_position.push_back(d.position);
    m_velocity.push_back(d.velocity);
    m_colour.push_back(d.colour);
    m_category.push_back(d.category);
    m_group.push_back(group);
    m_local.push_back(local);
    if ((d.flags & kParticleZombie) != 0) m_anyZombie = true;
}

int32_t PhysicsParticleSystem::CreateParticle(const ParticleDefinition& definition) {
    if (!FiniteVec(definition.position) || !FiniteVec(definition.velocity)) {
        physics_adapter::Refuse("def.position.IsValid() && def.velocity.IsValid()");
        return -1;
    }
    if (Count() >= Capacity()) return -1;
    Append(definition, nullptr, b2Vec2(0.0f, 0.0f));
    return Count() - 1;
}

void PhysicsParticleSystem::DestroyParticle(int32_t index) {
    if (index < 0 || index >= Count()) return;
    m_flags[size_t(index)] |= kParticleZombie;
    m_anyZombie = true;
}

int32_t PhysicsParticleSystem::DestroyParticlesInShape(const b2Shape& shape, const b2Transform& transform) {
    int32_t marked = 0;
    for (int32_t i = 0; i < Count(); ++i) {
        if ((m_flags[size_t(i)] & kParticleZombie) != 0) continue;
        if (shape.TestPoint(transform, m_position[size_t(i)])) {
            DestroyParticle(i);
            ++marked;
        }
    }
    return marked;
}

void PhysicsParticleSystem::SetFlags(int32_t index, uint32_t flags) {
    if (index < 0 || index >= Count()) return;
    m_flags[size_t(index)] = flags;
    if ((flags & kParticleZombie) != 0) m_anyZombie = true;
}

void PhysicsParticleSystem::SetCategoryFlags(int32_t category, uint32_t flags) {
    for (int32_t i = 0; i < Count(); ++i) {
        if (category == 0 || m_category[size_t(i)] == category) SetFlags(i, flags);
    }
}

// ---------------------------------------------------------------- groups

PhysicsParticleGroup* PhysicsParticleSystem::CreateGroup(const ParticleGroupDefinition& d) {
    if (d.shape == nullptr) {
        physics_adapter::Refuse("groupDef.shape != nullptr");
        return nullptr;
    }
    if (!FiniteVec(d.position) || !FiniteVec(d.linearVelocity) || !std::isfinite(d.angle) ||
        !std::isfinite(d.angularVelocity)) {
        physics_adapter::Refuse("groupDef values are finite");
        return nullptr;
    }
    const float stride = kStrideFactor * 2.0f * m_radius;
    b2Transform identity;
    identity.SetIdentity();
    b2AABB box;
    d.shape->ComputeAABB(&box, identity, 0);
    const double x0 = std::floor(double(box.lowerBound.x) / stride) * stride;
    const double y0 = std::floor(double(box.lowerBound.y) / stride) * stride;
    const double columns = std::floor((double(box.upperBound.x) - x0) / stride) + 1.0;
    const double rows = std::floor((double(box.upperBound.y) - y0) / stride) + 1.0;
    if (!(columns * rows <= double(kMaxFillCells))) {
        physics_adapter::Refuse("particle group fills more than 100000 particles");
        return nullptr;
    }
    std::vector<b2Vec2> points;
    std::vector<int64_t> cells;  // row * columns + column of each point, ascending
    for (int64_t row = 0; row < int64_t(rows); ++row) {
        for (int64_t column = 0; column < int64_t(columns); ++column) {
            const b2Vec2 p(float(x0 + double(column) * stride), float(y0 + double(row) * stride));
            if (!d.shape->TestPoint(identity, p)) continue;
            points.push_back(p);
            cells.push_back(row * int64_t(columns) + column);
            if (int32_t(points.size()) > kParticleGroupMaxAdded) {
                physics_adapter::Refuse("particle group fills more than 100000 particles");
                return nullptr;
            }
        }
    }
    if (int64_t(Count()) + int64_t(points.size()) > int64_t(Capacity())) {
        physics_adapter::Refuse("GetParticleCount() + group particles <= maximum count");
        return nullptr;
    }
    auto owned = std::unique_ptr<PhysicsParticleGroup>(new PhysicsParticleGroup(this));
    PhysicsParticleGroup* group = owned.get();
    group->m_first = Count();
    group->m_count = int32_t(points.size());
    group->m_groupFlags = d.groupFlags;
    group->m_strength = d.strength;
    group->m_category = d.category;
    group->m_destroyAutomatically = d.destroyAutomatically;
    group->m_transform.Set(d.position, d.angle);
    group->m_angle = d.angle;
    for (const b2Vec2& local : points) {
        ParticleDefinition particle;
        particle.flags = d.flags;
        particle.position = b2Mul(group->m_transform, local);
        particle.velocity = d.linearVelocity + b2Cross(d.angularVelocity, particle.position - d.position);
        particle.colour = d.colour;
        particle.category = d.category;
        Append(particle, group, local);
    }
    ConnectFill(points, cells, group->m_first, int64_t(columns), d.flags);
    m_groups.push_back(std::move(owned));
    m_groupsDirty = true;  // an empty fill goes at the step unless it can be empty
    return group;
}

void PhysicsParticleSystem::ConnectFill(const std::vector<b2Vec2>& points, const std::vector<int64_t>& cells,
                                        int32_t first, int64_t columns, uint32_t flags) {
    const bool spring = (flags & kParticleSpring) != 0, elastic = (flags & kParticleElastic) != 0;
    if (!spring && !elastic) return;
    // The point at a grid cell, -1 where the shape left the cell empty.
    const auto at = [&](int64_t cell) -> int32_t {
        const auto found = std::lower_bound(cells.begin(), cells.end(), cell);
        return found != cells.end() && *found == cell ? int32_t(found - cells.begin()) : -1;
    };
    const auto addSpring = [&](int32_t a, int32_t b) {
        if (b < 0) return;
        m_springs.push_back({first + a, first + b, b2Distance(points[size_t(a)], points[size_t(b)])});
    };
    const auto addTriad = [&](int32_t a, int32_t b, int32_t c) {
        const b2Vec2 centre = (1.0f / 3.0f) * (points[size_t(a)] + points[size_t(b)] + points[size_t(c)]);
        m_triads.push_back({first + a, first + b, first + c, points[size_t(a)] - centre,
                            points[size_t(b)] - centre, points[size_t(c)] - centre});
    };
    for (int32_t i = 0; i < int32_t(cells.size()); ++i) {
        const int64_t cell = cells[size_t(i)];
        const bool hasRight = cell % columns + 1 < columns, hasLeft = cell % columns > 0;
        const int32_t right = hasRight ? at(cell + 1) : -1;
        const int32_t up = at(cell + columns);
        const int32_t upRight = hasRight ? at(cell + columns + 1) : -1;
        if (spring) {
            addSpring(i, right);
            addSpring(i, up);
            addSpring(i, upRight);
            if (hasLeft) addSpring(i, at(cell + columns - 1));
        }
        if (elastic) {
            // The grid square with this corner at its low end, as two triangles (one when a corner
            // is missing).
            const int32_t corners[3] = {right, upRight, up};
            const int32_t present = (right >= 0) + (upRight >= 0) + (up >= 0);
            if (present == 3) {
                addTriad(i, right, upRight);
                addTriad(i, upRight, up);
            } else if (present == 2) {
                int32_t pick[2], k = 0;
                for (const int32_t corner : corners) {
                    if (corner >= 0) pick[k++] = corner;
                }
                addTriad(i, pick[0], pick[1]);
            }
        }
    }
    // A square missing its low corner still makes one triangle from the other three.
    if (elastic) {
        for (int32_t i = 0; i < int32_t(cells.size()); ++i) {
            const int64_t cell = cells[size_t(i)];
            if (cell % columns == 0 || cell < columns) continue;
            // i is the high right corner of the square whose low left corner is cell - columns - 1.
            if (at(cell - columns - 1) >= 0) continue;
            const int32_t left = at(cell - 1), down = at(cell - columns);
            if (left >= 0 && down >= 0) addTriad(down, i, left);
        }
    }
}

void PhysicsParticleSystem::Reorder(const std::vector<int32_t>& order) {
    const size_t oldCount = m_flags.size();
    const auto apply = [&order](auto& values) {
        std::remove_reference_t<decltype(values)> moved;
        moved.reserve(order.size());
        for (const int32_t i : order) moved.push_back(values[size_t(i)]);
        values.swap(moved);
    };
    apply(m_flags);
    apply(m_position);
    apply(m_velocity);
    apply(m_colour);
    apply(m_category);
    apply(m_group);
    apply(m_local);
    if (m_springs.empty() && m_triads.empty()) return;
    // Connections follow their particles; those that lost one go.
    m_newIndex.assign(oldCount, -1);
    for (size_t k = 0; k < order.size(); ++k) m_newIndex[size_t(order[k])] = int32_t(k);
    const auto moved = [this](int32_t* i) {
        *i = m_newIndex[size_t(*i)];
        return *i >= 0;
    };
    std::erase_if(m_springs, [&](SpringPair& s) { return !(moved(&s.a) && moved(&s.b)); });
    std::erase_if(m_triads, [&](Triad& t) { return !(moved(&t.a) && moved(&t.b) && moved(&t.c)); });
}

void PhysicsParticleSystem::RecountGroups() {
    for (const auto& group : m_groups) {
        group->m_first = Count();
        group->m_count = 0;
    }
    for (int32_t i = 0; i < Count(); ++i) {
        PhysicsParticleGroup* group = m_group[size_t(i)];
        if (group == nullptr) continue;
        if (group->m_count == 0) group->m_first = i;
        ++group->m_count;
    }
}

void PhysicsParticleSystem::JoinGroups(PhysicsParticleGroup* a, PhysicsParticleGroup* b) {
    if (a == nullptr || b == nullptr || a == b) return;
    std::vector<int32_t> order;
    order.reserve(m_flags.size());
    const int32_t aEnd = a->m_first + a->m_count;
    for (int32_t i = 0; i < Count(); ++i) {
        if (i >= b->m_first && i < b->m_first + b->m_count) continue;
        order.push_back(i);
        if (i == aEnd - 1 || (a->m_count == 0 && i == a->m_first - 1)) {
            for (int32_t j = b->m_first; j < b->m_first + b->m_count; ++j) order.push_back(j);
        }
    }
    if (int32_t(order.size()) < Count()) {  // A empty at the front: B's particles go first
        std::vector<int32_t> front;
        for (int32_t j = b->m_first; j < b->m_first + b->m_count; ++j) front.push_back(j);
        order.insert(order.begin(), front.begin(), front.end());
    }
    Reorder(order);
    const bool rigid = (a->m_groupFlags & kParticleGroupRigid) != 0;
    for (int32_t i = 0; i < Count(); ++i) {
        if (m_group[size_t(i)] != b) continue;
        m_group[size_t(i)] = a;
        if (rigid) m_local[size_t(i)] = b2MulT(a->m_transform, m_position[size_t(i)]);
    }
    DestroyGroup(b);
    RecountGroups();
}

void PhysicsParticleSystem::DestroyParticlesInGroup(PhysicsParticleGroup* group) {
    if (group == nullptr) return;
    for (int32_t i = group->m_first; i < group->m_first + group->m_count; ++i) DestroyParticle(i);
    group->m_deleted = true;
    m_groupsDirty = true;
}

void PhysicsParticleSystem::DestroyGroup(PhysicsParticleGroup* group) {
    for (size_t i = 0; i < m_groups.size(); ++i) {
        if (m_groups[i].get() != group) continue;
        m_groups.erase(m_groups.begin() + std::ptrdiff_t(i));
        return;
    }
}

void PhysicsParticleSystem::Compact() {
    if (m_anyZombie) {
        m_anyZombie = false;
        std::vector<int32_t> order;
        order.reserve(m_flags.size());
        for (int32_t i = 0; i < Count(); ++i) {
            if ((m_flags[size_t(i)] & kParticleZombie) == 0) order.push_back(i);
        }
        if (int32_t(order.size()) < Count()) {
            Reorder(order);
            RecountGroups();
            m_groupsDirty = true;
        }
    }
    if (m_groupsDirty) SweepGroups();
}

void PhysicsParticleSystem::SweepGroups() {
    m_groupsDirty = false;
    // An empty group goes when it was deleted, or when it destroys itself and may not be empty.
    const auto goes = [](const PhysicsParticleGroup& group) {
        if (group.m_count > 0) return false;
        return group.m_deleted ||
               (group.m_destroyAutomatically && (group.m_groupFlags & kParticleGroupCanBeEmpty) == 0);
    };
    for (const auto& group : m_groups) {
        if (goes(*group) && m_groupGone) m_groupGone(group.get());
    }
    std::erase_if(m_groups, [&](const std::unique_ptr<PhysicsParticleGroup>& group) { return goes(*group); });
}

// ---------------------------------------------------------------- the step

void PhysicsParticleSystem::FindPairs() {
    const int32_t n = Count();
    const float diameter = 2.0f * m_radius;
    const float inverse = 1.0f / diameter;
    m_cellKeys.resize(size_t(n));
    m_cellOrder.resize(size_t(n));
    for (int32_t i = 0; i < n; ++i) {
        const b2Vec2& p = m_position[size_t(i)];
        m_cellKeys[size_t(i)] = CellKey(CellOf(p.x, inverse), CellOf(p.y, inverse));
        m_cellOrder[size_t(i)] = i;
    }
    std::sort(m_cellOrder.begin(), m_cellOrder.end(), [this](int32_t a, int32_t b) {
        return m_cellKeys[size_t(a)] != m_cellKeys[size_t(b)] ? m_cellKeys[size_t(a)] < m_cellKeys[size_t(b)]
                                                              : a < b;
    });
    std::vector<uint64_t>& sortedKeys = m_sortedKeys;
    sortedKeys.resize(size_t(n));
    for (int32_t k = 0; k < n; ++k) sortedKeys[size_t(k)] = m_cellKeys[size_t(m_cellOrder[size_t(k)])];

    std::vector<ParticlePair>& pairs = m_pairs;
    pairs.clear();
    const float d2 = diameter * diameter;
    for (int32_t i = 0; i < n; ++i) {
        const b2Vec2& p = m_position[size_t(i)];
        const int32_t cx = CellOf(p.x, inverse), cy = CellOf(p.y, inverse);
        for (int32_t dy = -1; dy <= 1; ++dy) {
            for (int32_t dx = -1; dx <= 1; ++dx) {
                const uint64_t key = CellKey(cx + dx, cy + dy);
                auto range = std::equal_range(sortedKeys.begin(), sortedKeys.end(), key);
                for (auto it = range.first; it != range.second; ++it) {
                    const int32_t j = m_cellOrder[size_t(it - sortedKeys.begin())];
                    if (j <= i) continue;
                    const b2Vec2 delta = m_position[size_t(j)] - p;
                    const float dist2 = delta.LengthSquared();
                    if (dist2 >= d2) continue;
                    const float dist = std::sqrt(dist2);
                    const b2Vec2 normal = dist > b2_epsilon ? (1.0f / dist) * delta : b2Vec2(0.0f, 1.0f);
                    pairs.push_back({i, j, 1.0f - dist / diameter, normal});
                }
            }
        }
    }
    std::vector<float>& weight = m_weight;
    weight.assign(size_t(n), 0.0f);
    for (const ParticlePair& pair : pairs) {
        weight[size_t(pair.a)] += pair.w;
        weight[size_t(pair.b)] += pair.w;
    }
}

void PhysicsParticleSystem::SolvePressure(float dt, uint32_t allFlags) {
    const float diameter = 2.0f * m_radius;
    const float criticalVelocity = diameter / dt;
    const float pressurePerWeight = kPressureStrength * criticalVelocity * criticalVelocity;
    const float velocityPerPressure = dt / diameter;
    const bool special = (allFlags & (kParticlePowder | kParticleTensile)) != 0;
    for (const ParticlePair& pair : m_pairs) {
        const float ia = InverseMass(pair.a), ib = InverseMass(pair.b);
        if (ia + ib == 0.0f) continue;
        const float wa = m_weight[size_t(pair.a)], wb = m_weight[size_t(pair.b)];
        float push = kRepulsion * pair.w * criticalVelocity;
        const uint32_t both = m_flags[size_t(pair.a)] & m_flags[size_t(pair.b)];
        const uint32_t either = m_flags[size_t(pair.a)] | m_flags[size_t(pair.b)];
        if (special && (either & kParticlePowder) != 0) {
            // Grains push only once pressed closer than they were poured: no pressure carries a
            // column's weight sideways, so a heap keeps its slope.
            push += kPowderStrength * std::max(0.0f, pair.w - kStrideWeight) * criticalVelocity;
        } else {
            const float ha = pressurePerWeight * std::max(0.0f, std::min(wa, kMaxWeight) - kMinWeight);
            const float hb = pressurePerWeight * std::max(0.0f, std::min(wb, kMaxWeight) - kMinWeight);
            push += velocityPerPressure * pair.w * (ha + hb);
            if (special && (both & kParticleTensile) != 0) {
                // Tensile pairs hold each other near the spacing they were poured at: farther apart
                // they pull together, so a drop's surface holds it in one piece.
                push += kTensileStrength * (pair.w - kStrideWeight) * criticalVelocity;
            }
        }
        const b2Vec2 f = (push / (ia + ib)) * pair.normal;
        m_velocity[size_t(pair.a)] -= ia * f;
        m_velocity[size_t(pair.b)] += ib * f;
    }
}

void PhysicsParticleSystem::SolvePairFlags(uint32_t allFlags) {
    if ((allFlags & (kParticleViscous | kParticlePowder | kParticleColourMixing)) == 0) return;
    if ((allFlags & kParticleColourMixing) != 0) m_colourChange.assign(m_colour.size() * 4, 0);
    for (const ParticlePair& pair : m_pairs) {
        const uint32_t fa = m_flags[size_t(pair.a)], fb = m_flags[size_t(pair.b)];
        const uint32_t either = fa | fb;
        if ((either & (kParticleViscous | kParticlePowder | kParticleColourMixing)) == 0) continue;
        const float ia = InverseMass(pair.a), ib = InverseMass(pair.b);
        b2Vec2& va = m_velocity[size_t(pair.a)];
        b2Vec2& vb = m_velocity[size_t(pair.b)];
        if ((either & kParticleViscous) != 0 && ia + ib > 0.0f) {
            const b2Vec2 dv = (kViscosity * pair.w * 2.0f / (ia + ib)) * (vb - va);
            va += ia * dv;
            vb -= ib * dv;
        }
        if ((either & kParticlePowder) != 0 && ia + ib > 0.0f) {
            // Friction on the slide of touching grains.
            const b2Vec2 relative = vb - va;
            const b2Vec2 slide = relative - b2Dot(relative, pair.normal) * pair.normal;
            const b2Vec2 dv = (kPowderFriction * 2.0f / (ia + ib)) * slide;
            va += ia * dv;
            vb -= ib * dv;
        }
        if ((fa & fb & kParticleColourMixing) != 0) {
            // From the colours the step began with: a colour spreads one neighbour a step.
            const uint32_t ca = m_colour[size_t(pair.a)], cb = m_colour[size_t(pair.b)];
            for (int channel = 0; channel < 4; ++channel) {
                const int32_t a = int32_t((ca >> (8 * channel)) & 0xFFu), b = int32_t((cb >> (8 * channel)) & 0xFFu);
                const int32_t d = (b - a) * kColourMixing / 256;
                m_colourChange[size_t(4 * pair.a + channel)] += d;
                m_colourChange[size_t(4 * pair.b + channel)] -= d;
            }
        }
    }
    if ((allFlags & kParticleColourMixing) == 0) return;
    for (size_t i = 0; i < m_colour.size(); ++i) {
        uint32_t mixed = 0;
        for (int channel = 0; channel < 4; ++channel) {
            const int32_t c = int32_t((m_colour[i] >> (8 * channel)) & 0xFFu) + m_colourChange[4 * i + size_t(channel)];
            mixed |= uint32_t(std::clamp(c, 0, 255)) << (8 * channel);
        }
        m_colour[i] = mixed;
    }
}

void PhysicsParticleSystem::SolveSolidGroups(float dt) {
    const float criticalVelocity = 2.0f * m_radius / dt;
    for (const ParticlePair& pair : m_pairs) {
        const PhysicsParticleGroup* ga = m_group[size_t(pair.a)];
        const PhysicsParticleGroup* gb = m_group[size_t(pair.b)];
        if (ga == gb) continue;
        const bool solid = (ga != nullptr && (ga->m_groupFlags & kParticleGroupSolid) != 0) ||
                           (gb != nullptr && (gb->m_groupFlags & kParticleGroupSolid) != 0);
        if (!solid) continue;
        const float ia = InverseMass(pair.a), ib = InverseMass(pair.b);
        if (ia + ib == 0.0f) continue;
        // Their approach stops and any overlap is pushed apart: the groups meet at a diameter.
        b2Vec2& va = m_velocity[size_t(pair.a)];
        b2Vec2& vb = m_velocity[size_t(pair.b)];
        const float vn = b2Dot(vb - va, pair.normal);
        const float push = kSolidStrength * pair.w * criticalVelocity - std::min(vn, 0.0f);
        const b2Vec2 f = (push / (ia + ib)) * pair.normal;
        va -= ia * f;
        vb += ib * f;
    }
}

void PhysicsParticleSystem::SolveSprings(float dt) {
    const float inverseDt = 1.0f / dt;
    for (const SpringPair& spring : m_springs) {
        if (((m_flags[size_t(spring.a)] | m_flags[size_t(spring.b)]) & kParticleSpring) == 0) continue;
        const float ia = InverseMass(spring.a), ib = InverseMass(spring.b);
        if (ia + ib == 0.0f) continue;
        b2Vec2& va = m_velocity[size_t(spring.a)];
        b2Vec2& vb = m_velocity[size_t(spring.b)];
        // Where the step would take them, pulled back towards the length at rest.
        const b2Vec2 delta = m_position[size_t(spring.b)] + dt * vb - m_position[size_t(spring.a)] - dt * va;
        const float length = delta.Length();
        if (!(length > b2_epsilon)) continue;
        const float k = Stiffness(spring.a, kSpringStiffness);
        const b2Vec2 along = (1.0f / length) * delta;
        // Back towards the rest length, and the stretching speed damped so the pair settles.
        const float stretch = b2Dot(vb - va, along);
        const float change = k * (spring.rest - length) * inverseDt - kConnectionDamping * stretch;
        const b2Vec2 correction = (change / (ia + ib)) * along;
        va -= ia * correction;
        vb += ib * correction;
    }
}

void PhysicsParticleSystem::SolveTriads(float dt) {
    const float inverseDt = 1.0f / dt;
    for (const Triad& triad : m_triads) {
        const int32_t index[3] = {triad.a, triad.b, triad.c};
        if (((m_flags[size_t(triad.a)] | m_flags[size_t(triad.b)] | m_flags[size_t(triad.c)]) & kParticleElastic) == 0) {
            continue;
        }
        b2Vec2 p[3];
        for (int k = 0; k < 3; ++k) p[k] = m_position[size_t(index[k])] + dt * m_velocity[size_t(index[k])];
        const b2Vec2 centre = (1.0f / 3.0f) * (p[0] + p[1] + p[2]);
        const b2Vec2 rest[3] = {triad.ra, triad.rb, triad.rc};
        // The turn that lays the triangle at rest best onto where it is.
        float c = 0.0f, s = 0.0f;
        for (int k = 0; k < 3; ++k) {
            const b2Vec2 q = p[k] - centre;
            c += b2Dot(rest[k], q);
            s += b2Cross(rest[k], q);
        }
        const float norm = std::sqrt(c * c + s * s);
        if (!(norm > 0.0f)) continue;
        b2Rot turn;
        turn.c = c / norm;
        turn.s = s / norm;
        // The triangle's motion as a rigid body: the corners' velocities beyond it are damped.
        b2Vec2 mean(0.0f, 0.0f);
        for (int j = 0; j < 3; ++j) mean += m_velocity[size_t(index[j])];
        mean *= 1.0f / 3.0f;
        float spin = 0.0f, inertia = 0.0f;
        for (int j = 0; j < 3; ++j) {
            const b2Vec2 q = p[j] - centre;
            spin += b2Cross(q, m_velocity[size_t(index[j])] - mean);
            inertia += q.LengthSquared();
        }
        spin = inertia > 0.0f ? spin / inertia : 0.0f;
        const float k = Stiffness(triad.a, kElasticStiffness) * inverseDt;
        for (int j = 0; j < 3; ++j) {
            const b2Vec2 target = centre + b2Mul(turn, rest[j]);
            b2Vec2& v = m_velocity[size_t(index[j])];
            const b2Vec2 rigid = mean + b2Cross(spin, p[j] - centre);
            v += InverseMass(index[j]) * (k * (target - p[j]) + kConnectionDamping * (rigid - v));
        }
    }
}

float PhysicsParticleSystem::Stiffness(int32_t i, float base) const {
    const PhysicsParticleGroup* group = m_group[size_t(i)];
    const float k = base * (group != nullptr ? group->m_strength : 1.0f);
    return k > 0.0f ? std::min(k, kMaxStiffness) : 0.0f;
}

void PhysicsParticleSystem::SolveDamping(float dt) {
    // Damping of the approach along each pair's normal.
    const float quadratic = dt / (2.0f * m_radius);
    for (const ParticlePair& pair : m_pairs) {
        const float ia = InverseMass(pair.a), ib = InverseMass(pair.b);
        if (ia + ib == 0.0f) continue;
        const float vn = b2Dot(m_velocity[size_t(pair.b)] - m_velocity[size_t(pair.a)], pair.normal);
        if (vn >= 0.0f) continue;
        const float damp = std::max(m_damping * pair.w, std::min(-quadratic * vn, 0.5f));
        const b2Vec2 f = (damp * vn / (ia + ib)) * pair.normal;
        m_velocity[size_t(pair.a)] += ia * f;
        m_velocity[size_t(pair.b)] -= ib * f;
    }
}

void PhysicsParticleSystem::SolveRigid(float dt) {
    for (const auto& owned : m_groups) {
        PhysicsParticleGroup* group = owned.get();
        if ((group->m_groupFlags & kParticleGroupRigid) == 0 || group->m_count == 0) continue;
        const b2Vec2 c = group->Centre();
        const b2Vec2 v = group->LinearVelocity();
        const float w = group->AngularVelocity();
        // The centre in the group's frame before the move, then the frame after it.
        const b2Vec2 localCentre = b2MulT(group->m_transform, c);
        group->m_angle += w * dt;
        const b2Rot q(group->m_angle);
        const b2Vec2 centre = c + dt * v;
        group->m_transform.Set(centre - b2Mul(q, localCentre), group->m_angle);
        for (int32_t i = group->m_first; i < group->m_first + group->m_count; ++i) {
            const b2Vec2 p = b2Mul(group->m_transform, m_local[size_t(i)]);
            m_velocity[size_t(i)] = v + b2Cross(w, p - centre);
            // The step integrates velocity into position; a rigid particle lands exactly on its
            // place in the moved frame.
            m_position[size_t(i)] = p - dt * m_velocity[size_t(i)];
        }
    }
}

void PhysicsParticleSystem::SolveFixtures(b2World* world, float dt) {
    const int32_t n = Count();
    if (n == 0) return;
    // The fixtures near any particle (predicted positions).
    b2AABB all;
    all.lowerBound = all.upperBound = m_position[0];
    for (int32_t i = 0; i < n; ++i) {
        const b2Vec2 p = m_position[size_t(i)] + dt * m_velocity[size_t(i)];
        all.lowerBound = b2Min(all.lowerBound, b2Min(p, m_position[size_t(i)]));
        all.upperBound = b2Max(all.upperBound, b2Max(p, m_position[size_t(i)]));
    }
    const b2Vec2 margin(m_radius, m_radius);
    all.lowerBound -= margin;
    all.upperBound += margin;
    struct Collect : b2QueryCallback {
        std::vector<std::pair<b2Fixture*, int32_t>> found;
        bool ReportFixture(b2Fixture* fixture) override {
            if (fixture->IsSensor()) return true;
            for (int32_t c = 0; c < fixture->GetShape()->GetChildCount(); ++c) found.emplace_back(fixture, c);
            return true;
        }
    } collect;
    world->QueryAABB(&collect, all);
    if (collect.found.empty()) return;

    // Pushes a predicted position out of one fixture child and takes the velocity into it. What a
    // particle loses into a dynamic body the body gains: both take the impulse of an inelastic
    // contact between the particle's mass and the body's mass at the point, so a light body is not
    // thrown and a heavy one barely moves.
    const float particleMass = ParticleMass();
    const auto pushOut = [this, particleMass](b2Fixture* fixture, int32_t child, uint32_t flags, b2Vec2* p,
                                              b2Vec2* v) {
        float distance = 0.0f;
        b2Vec2 normal;
        if (!SurfaceOf(fixture, child, *p, -*v, &distance, &normal) || distance >= m_radius) return;
        *p += (m_radius - distance) * normal;
        b2Body* body = fixture->GetBody();
        const b2Vec2 relative = *v - body->GetLinearVelocityFromWorldPoint(*p);
        const float vn = b2Dot(relative, normal);
        if (vn >= 0.0f) return;
        b2Vec2 change = -vn * normal;
        if ((flags & kParticlePowder) != 0) change -= kPowderFixtureFriction * (relative - vn * normal);
        if (body->GetType() != b2_dynamicBody || !(body->GetMass() > 0.0f)) {
            *v += change;
            return;
        }
        const b2Vec2 r = *p - body->GetWorldCenter();
        const float centralInertia = body->GetInertia() - body->GetMass() * body->GetLocalCenter().LengthSquared();
        const float inverseInertia = centralInertia > 0.0f ? 1.0f / centralInertia : 0.0f;
        const float along = b2Cross(r, normal);
        const float bodyShare = 1.0f / body->GetMass() + inverseInertia * along * along;
        const float particleShare = 1.0f / particleMass;
        // The impulse that stops the approach with both sides moving.
        const b2Vec2 impulse = (1.0f / (particleShare + bodyShare)) * change;
        *v += particleShare * impulse;
        body->ApplyLinearImpulse(-impulse, *p, true);
    };
    // A rigid group's particles are moved here one by one; the step then moves the group by its
    // largest push.
    if (collect.found.size() > kFewFixtures) {
        // Many fixtures near the particles: each particle asks the broad phase for its own.
        for (int32_t i = 0; i < n; ++i) {
            if ((m_flags[size_t(i)] & kParticleWall) != 0) continue;
            b2Vec2& v = m_velocity[size_t(i)];
            b2Vec2 p = m_position[size_t(i)] + dt * v;
            b2AABB box;
            box.lowerBound = p - margin;
            box.upperBound = p + margin;
            collect.found.clear();
            world->QueryAABB(&collect, box);
            for (const auto& [fixture, child] : collect.found) pushOut(fixture, child, m_flags[size_t(i)], &p, &v);
            m_position[size_t(i)] = p - dt * v;
        }
        return;
    }
    std::vector<b2AABB> boxes;
    boxes.reserve(collect.found.size());
    for (const auto& [fixture, child] : collect.found) {
        b2AABB box;
        fixture->GetShape()->ComputeAABB(&box, fixture->GetBody()->GetTransform(), child);
        box.lowerBound -= margin;
        box.upperBound += margin;
        boxes.push_back(box);
    }
    for (int32_t i = 0; i < n; ++i) {
        if ((m_flags[size_t(i)] & kParticleWall) != 0) continue;
        b2Vec2& v = m_velocity[size_t(i)];
        b2Vec2 p = m_position[size_t(i)] + dt * v;
        for (size_t f = 0; f < collect.found.size(); ++f) {
            const b2AABB& box = boxes[f];
            if (p.x < box.lowerBound.x || p.y < box.lowerBound.y || p.x > box.upperBound.x ||
                p.y > box.upperBound.y) {
                continue;
            }
            pushOut(collect.found[f].first, collect.found[f].second, m_flags[size_t(i)], &p, &v);
        }
        m_position[size_t(i)] = p - dt * v;
    }
}

void PhysicsParticleSystem::Step(b2World* world, float dt) {
    Compact();
    const int32_t n = Count();
    if (n == 0 || !(dt > 0.0f)) return;
    const b2Vec2 gravity = (dt * m_gravityScale) * world->GetGravity();
    for (int32_t i = 0; i < n; ++i) {
        if ((m_flags[size_t(i)] & kParticleWall) == 0) m_velocity[size_t(i)] += gravity;
    }
    uint32_t allFlags = 0;
    for (const uint32_t flags : m_flags) allFlags |= flags;
    FindPairs();
    SolvePressure(dt, allFlags);
    SolvePairFlags(allFlags);
    for (const auto& group : m_groups) {
        if ((group->m_groupFlags & kParticleGroupSolid) != 0 && group->m_count > 0) {
            SolveSolidGroups(dt);
            break;
        }
    }
    for (int32_t pass = 0; pass < kConnectionPasses; ++pass) {
        if ((allFlags & kParticleSpring) != 0) SolveSprings(dt);
        if ((allFlags & kParticleElastic) != 0) SolveTriads(dt);
    }
    SolveDamping(dt);
    // No particle moves more than a diameter a step: none jumps through a fixture or a neighbour, and
    // a huge gravity or speed stays finite.
    const float limit = 2.0f * m_radius / dt;
    for (int32_t i = 0; i < n; ++i) {
        b2Vec2& v = m_velocity[size_t(i)];
        const float speed2 = v.LengthSquared();
        if (!(speed2 <= limit * limit)) v = std::isfinite(speed2) ? (limit / std::sqrt(speed2)) * v : b2Vec2(0.0f, 0.0f);
    }
    SolveRigid(dt);
    SolveFixtures(world, dt);
    // A rigid group takes the velocity and spin its particles were left with as one body; it keeps
    // its shape by moving as a whole by its largest push out of a fixture.
    for (const auto& owned : m_groups) {
        PhysicsParticleGroup* group = owned.get();
        if ((group->m_groupFlags & kParticleGroupRigid) == 0 || group->m_count == 0) continue;
        const int32_t first = group->m_first, end = group->m_first + group->m_count;
        b2Vec2 centre(0.0f, 0.0f), velocity(0.0f, 0.0f);
        for (int32_t i = first; i < end; ++i) {
            centre += b2Mul(group->m_transform, m_local[size_t(i)]);
            velocity += m_velocity[size_t(i)];
        }
        centre *= 1.0f / float(group->m_count);
        velocity *= 1.0f / float(group->m_count);
        float turn = 0.0f, inertia = 0.0f;
        b2Vec2 push(0.0f, 0.0f);
        for (int32_t i = first; i < end; ++i) {
            const b2Vec2 placed = b2Mul(group->m_transform, m_local[size_t(i)]);
            const b2Vec2 r = placed - centre;
            turn += b2Cross(r, m_velocity[size_t(i)] - velocity);
            inertia += r.LengthSquared();
            // Positions stand where the fixtures let them, a step back along the velocity.
            const b2Vec2 moved = m_position[size_t(i)] + dt * m_velocity[size_t(i)] - placed;
            if (moved.LengthSquared() > push.LengthSquared()) push = moved;
        }
        const float spin = inertia > 0.0f ? turn / inertia : 0.0f;
        const float pushed = push.Length();
        // Rounding leaves pushes of a few ulps when nothing was hit: those neither move nor stop it.
        if (!(pushed > 1e-3f * m_radius)) push.SetZero();
        group->m_transform.p += push;
        if (pushed > 1e-3f * m_radius) {
            // Pushed out of a fixture: the group stops moving into it.
            const b2Vec2 normal = (1.0f / pushed) * push;
            const float vn = b2Dot(velocity, normal);
            if (vn < 0.0f) velocity -= vn * normal;
        }
        centre += push;
        for (int32_t i = first; i < end; ++i) {
            const b2Vec2 placed = b2Mul(group->m_transform, m_local[size_t(i)]);
            m_velocity[size_t(i)] = velocity + b2Cross(spin, placed - centre);
            m_position[size_t(i)] = placed - dt * m_velocity[size_t(i)];
        }
    }
    for (int32_t i = 0; i < n; ++i) {
        if ((m_flags[size_t(i)] & kParticleWall) != 0) {
            m_velocity[size_t(i)].SetZero();
            continue;
        }
        m_position[size_t(i)] += dt * m_velocity[size_t(i)];
    }
}

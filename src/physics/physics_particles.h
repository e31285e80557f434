// The particle layer of a physics world: single particles and particle groups that fall, press
// against each other and are pushed out of the world's fixtures, stepped with every library step.
//
// Everything here is in metres, seconds and radians; the world converts from room pixels.
//
// - Particles are named by their index in creation order. A delete only marks a particle (the
//   zombie flag); the next step removes marked particles and later indices move down.
// - A group's particles are contiguous; joining moves B's range right after A's.
// - Motion: gravity times the gravity scale; pressure between particles nearer than a diameter,
//   their approach damped by the damping; non-sensor fixtures push particles out, and the normal
//   velocity a particle loses into a dynamic body goes to the body as an equal and opposite impulse;
//   wall particles stay; a rigid group moves as one body. Neighbours come from a uniform grid of one
//   diameter.
// - Particle flags add behaviour: spring pairs keep their length, elastic triads their shape (both as
//   stiff as the group's strength), viscous particles share velocity, powder has no pressure or
//   cohesion but friction, tensile particles pull their surface in, colour-mixing particles blend
//   colours. Pairs and triads are made from the fill grid when a group is made.
// - A solid group keeps other groups' particles out. A group that empties goes at the step (its
//   record freed, the listener told) unless it can be empty; a deleted group goes once its particles
//   are gone.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "physics/box2d_adapter.h"

// Particle flags as scripts pass them.
constexpr uint32_t kParticleZombie = 1u << 1;
constexpr uint32_t kParticleWall = 1u << 2;
constexpr uint32_t kParticleSpring = 1u << 3;
constexpr uint32_t kParticleElastic = 1u << 4;
constexpr uint32_t kParticleViscous = 1u << 5;
constexpr uint32_t kParticlePowder = 1u << 6;
constexpr uint32_t kParticleTensile = 1u << 7;
constexpr uint32_t kParticleColourMixing = 1u << 8;
// Group flags.
constexpr uint32_t kParticleGroupSolid = 1u << 0;
constexpr uint32_t kParticleGroupRigid = 1u << 1;
constexpr uint32_t kParticleGroupCanBeEmpty = 1u << 2;

// Limits that keep one call from asking for more than a machine holds.
constexpr int32_t kParticleGroupMaxAdded = 100000;
constexpr int32_t kParticleSystemDefaultHardLimit = 1000000;

struct ParticleDefinition {
    uint32_t flags = 0;
    b2Vec2 position{0.0f, 0.0f};
    b2Vec2 velocity{0.0f, 0.0f};
    uint32_t colour = 0;  // red in the low byte, then green, blue, alpha
    int32_t category = 0;
};

// A group's definition: the shape is the caller's, in the group's own frame.
struct ParticleGroupDefinition {
    uint32_t flags = 0;
    uint32_t groupFlags = 0;
    b2Vec2 position{0.0f, 0.0f};
    float angle = 0.0f;
    b2Vec2 linearVelocity{0.0f, 0.0f};
    float angularVelocity = 0.0f;
    uint32_t colour = 0;
    float strength = 1.0f;
    const b2Shape* shape = nullptr;
    bool destroyAutomatically = true;
    int32_t category = 0;
};

class PhysicsParticleSystem;

class PhysicsParticleGroup {
public:
    int32_t First() const { return m_first; }
    int32_t Count() const { return m_count; }
    uint32_t GroupFlags() const { return m_groupFlags; }
    void SetGroupFlags(uint32_t flags);
    float Strength() const { return m_strength; }
    // The owner's slot for the group (the world's slot index), -1 until set.
    int32_t Slot() const { return m_slot; }
    void SetSlot(int32_t slot) { m_slot = slot; }
    int32_t Category() const { return m_category; }
    // Mass, inertia about the centre, centre, velocity and angular velocity from the particles.
    float Mass() const;
    float Inertia() const;
    b2Vec2 Centre() const;
    b2Vec2 LinearVelocity() const;
    float AngularVelocity() const;
    // The definition's position and angle; a rigid group's follow its motion.
    b2Vec2 Position() const { return m_transform.p; }
    float Angle() const { return m_angle; }

private:
    friend class PhysicsParticleSystem;
    explicit PhysicsParticleGroup(PhysicsParticleSystem* system) : m_system(system) {}
    PhysicsParticleSystem* m_system;
    int32_t m_first = 0;
    int32_t m_count = 0;
    uint32_t m_groupFlags = 0;
    float m_strength = 1.0f;
    int32_t m_category = 0;
    bool m_destroyAutomatically = true;
    bool m_deleted = false;  // its particles were deleted as a group: it goes once they are
    int32_t m_slot = -1;
    b2Transform m_transform;
    float m_angle = 0.0f;
};

class PhysicsParticleSystem {
public:
    PhysicsParticleSystem();
    ~PhysicsParticleSystem();
    PhysicsParticleSystem(const PhysicsParticleSystem&) = delete;
    PhysicsParticleSystem& operator=(const PhysicsParticleSystem&) = delete;

    // Settings; the setters refuse what the system cannot hold (through the assertion hook) and
    // answer false.
    float Radius() const { return m_radius; }
    float Density() const { return m_density; }
    float Damping() const { return m_damping; }
    float GravityScale() const { return m_gravityScale; }
    int32_t MaxCount() const { return m_maxCount; }
    bool SetRadius(float radius);
    bool SetDensity(float density);
    bool SetDamping(float damping);
    bool SetGravityScale(float scale);
    // 0 is no maximum; a negative maximum or one below the count is refused.
    bool SetMaxCount(int32_t count);
    // The most particles the system ever holds whatever the maximum (1,000,000 unless changed).
    int32_t HardLimit() const { return m_hardLimit; }
    void SetHardLimit(int32_t limit) { m_hardLimit = limit > 0 ? limit : 0; }
    // The mass of one particle: density times the fill stride squared.
    float ParticleMass() const;

    int32_t Count() const { return int32_t(m_flags.size()); }
    // The new particle's index, -1 when the system is full or the numbers are not finite.
    int32_t CreateParticle(const ParticleDefinition& definition);
    // Marks one particle for removal at the next step; an index out of range is ignored.
    void DestroyParticle(int32_t index);
    // Marks every particle inside the shape placed by the transform; the count marked.
    int32_t DestroyParticlesInShape(const b2Shape& shape, const b2Transform& transform);
    void SetFlags(int32_t index, uint32_t flags);
    // Every particle of the category, every particle for category 0.
    void SetCategoryFlags(int32_t category, uint32_t flags);

    // Fills the shape on a grid of 0.75 diameters; null (the check refused through the assertion
    // hook) for no shape, a fill past 100,000 particles or past the system's maximum.
    PhysicsParticleGroup* CreateGroup(const ParticleGroupDefinition& definition);
    // Moves B's particles after A's and into A; B is destroyed.
    void JoinGroups(PhysicsParticleGroup* a, PhysicsParticleGroup* b);
    // Marks the group's particles for removal; the group goes with them at the next step.
    void DestroyParticlesInGroup(PhysicsParticleGroup* group);
    // Told of each group the system frees at a step (emptied or deleted), before it is freed.
    void SetGroupGoneListener(std::function<void(PhysicsParticleGroup*)> listener) {
        m_groupGone = std::move(listener);
    }
    // Group records held, and the spring pairs and elastic triads kept.
    int32_t GroupCount() const { return int32_t(m_groups.size()); }
    int32_t SpringCount() const { return int32_t(m_springs.size()); }
    int32_t TriadCount() const { return int32_t(m_triads.size()); }

    uint32_t Flags(int32_t i) const { return m_flags[size_t(i)]; }
    const b2Vec2& Position(int32_t i) const { return m_position[size_t(i)]; }
    const b2Vec2& Velocity(int32_t i) const { return m_velocity[size_t(i)]; }
    uint32_t Colour(int32_t i) const { return m_colour[size_t(i)]; }
    int32_t Category(int32_t i) const { return m_category[size_t(i)]; }
    PhysicsParticleGroup* GroupOf(int32_t i) const { return m_group[size_t(i)]; }

    // One step of dt seconds in the library world (its gravity and fixtures).
    void Step(b2World* world, float dt);

private:
    friend class PhysicsParticleGroup;
    float InverseMass(int32_t i) const { return (m_flags[size_t(i)] & kParticleWall) != 0 ? 0.0f : 1.0f; }
    // A connection's share of the way back to rest a step: the base times its group's strength.
    float Stiffness(int32_t i, float base) const;
    void Compact();
    void RecountGroups();
    void SweepGroups();
    void Reorder(const std::vector<int32_t>& order);
    void FindPairs();
    void SolvePressure(float dt, uint32_t allFlags);
    void SolvePairFlags(uint32_t allFlags);
    void SolveSolidGroups(float dt);
    void SolveSprings(float dt);
    void SolveTriads(float dt);
    void SolveDamping(float dt);
    void SolveFixtures(b2World* world, float dt);
    void SolveRigid(float dt);
    void Append(const ParticleDefinition& definition, PhysicsParticleGroup* group, b2Vec2 local);
    void ConnectFill(const std::vector<b2Vec2>& points, const std::vector<int64_t>& cells, int32_t first,
                     int64_t columns, uint32_t flags);
    void DestroyGroup(PhysicsParticleGroup* group);
    int32_t Capacity() const;

    float m_radius = 1.0f;
    float m_density = 1.0f;
    float m_damping = 1.0f;
    float m_gravityScale = 1.0f;
    int32_t m_maxCount = 0;
    int32_t m_hardLimit = kParticleSystemDefaultHardLimit;
    bool m_anyZombie = false;
    bool m_groupsDirty = false;  // a group may have to go at the next step
    std::function<void(PhysicsParticleGroup*)> m_groupGone;

    std::vector<uint32_t> m_flags;
    std::vector<b2Vec2> m_position;
    std::vector<b2Vec2> m_velocity;
    std::vector<uint32_t> m_colour;
    std::vector<int32_t> m_category;
    std::vector<PhysicsParticleGroup*> m_group;
    std::vector<b2Vec2> m_local;  // a rigid group's particle in the group's frame
    std::vector<std::unique_ptr<PhysicsParticleGroup>> m_groups;
    // Connections made when a group is filled; particle indices follow compaction and joins.
    struct SpringPair {
        int32_t a, b;
        float rest;  // length at rest (metres)
    };
    struct Triad {
        int32_t a, b, c;
        b2Vec2 ra, rb, rc;  // the corners at rest, about their centre
    };
    std::vector<SpringPair> m_springs;
    std::vector<Triad> m_triads;

    // Work arrays kept from step to step.
    struct ParticlePair {
        int32_t a, b;
        float w;        // 1 - distance / diameter
        b2Vec2 normal;  // from a to b
    };
    std::vector<uint64_t> m_cellKeys;
    std::vector<uint64_t> m_sortedKeys;
    std::vector<int32_t> m_cellOrder;
    std::vector<ParticlePair> m_pairs;
    std::vector<float> m_weight;
    std::vector<int32_t> m_newIndex;
    std::vector<int32_t> m_colourChange;  // four channels a particle
};

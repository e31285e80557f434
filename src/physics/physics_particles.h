// The particle layer of a physics world: single particles and particle groups that fall, press
// against each other and are pushed out of the world's fixtures, stepped with every library step.
//
// Everything here is in metres, seconds and radians; the world converts from room pixels.
//
// - Particles are named by their index in creation order. A delete only marks a particle (the
//   zombie flag); the next step removes marked particles and later indices move down.
// - A group's particles are contiguous; joining moves B's range right after A's.
// - Motion: gravity times the gravity scale; pressure between particles nearer than a diameter,
//   their approach damped by the damping; non-sensor fixtures push particles out and take their
//   normal velocity; wall particles stay; a rigid group moves as one body. Neighbours come from a
//   uniform grid of one diameter.
// - Elastic, spring, viscous, powder, tensile and colour-mixing flags are stored and filtered on but
//   add no behaviour; particles do not push bodies.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "physics/box2d_adapter.h"

// Particle flags as scripts pass them.
constexpr uint32_t kParticleWall = 1u << 2;
constexpr uint32_t kParticleZombie = 1u << 1;
// Group flags.
constexpr uint32_t kParticleGroupSolid = 1u << 0;
constexpr uint32_t kParticleGroupRigid = 1u << 1;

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
    void SetGroupFlags(uint32_t flags) { m_groupFlags = flags; }
    float Strength() const { return m_strength; }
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
    void Compact();
    void RecountGroups();
    void Reorder(const std::vector<int32_t>& order);
    void SolvePressure(float dt);
    void SolveFixtures(b2World* world, float dt);
    void SolveRigid(float dt);
    void Append(const ParticleDefinition& definition, PhysicsParticleGroup* group, b2Vec2 local);
    void DestroyGroup(PhysicsParticleGroup* group);
    int32_t Capacity() const;

    float m_radius = 1.0f;
    float m_density = 1.0f;
    float m_damping = 1.0f;
    float m_gravityScale = 1.0f;
    int32_t m_maxCount = 0;
    int32_t m_hardLimit = kParticleSystemDefaultHardLimit;
    bool m_anyZombie = false;

    std::vector<uint32_t> m_flags;
    std::vector<b2Vec2> m_position;
    std::vector<b2Vec2> m_velocity;
    std::vector<uint32_t> m_colour;
    std::vector<int32_t> m_category;
    std::vector<PhysicsParticleGroup*> m_group;
    std::vector<b2Vec2> m_local;  // a rigid group's particle in the group's frame
    std::vector<std::unique_ptr<PhysicsParticleGroup>> m_groups;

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
};

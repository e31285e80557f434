// The world's parts that hold library types: contact records, the listeners and the debug renderer.
// Only the physics sources include this.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "physics/box2d_adapter.h"
#include "physics/physics_hooks.h"
#include "physics/physics_particles.h"
#include "physics/physics_world.h"

// One fixture pair's contacts of a step: up to 8 manifolds with their world manifolds (metres).
struct ContactRecord {
    int32_t manifoldCount = 0;
    b2Fixture* fixtureA = nullptr;
    b2Fixture* fixtureB = nullptr;
    b2Manifold manifolds[8];
    struct WorldManifold {
        b2Vec2 normal;
        b2Vec2 point0;
        b2Vec2 point1;
    } worlds[8];
};

// Pending records, pushed and popped at the end. While the library steps, the pair index finds a
// fixture pair's record without a scan; it is emptied once the steps are over (records are only
// pushed inside library steps).
struct PhysicsContactStack {
    // Open addressing with linear probing on the unordered fixture pair; no removal, only a reset.
    class PairIndex {
    public:
        int32_t Find(const b2Fixture* a, const b2Fixture* b) const {
            if (m_slots.empty()) return -1;
            const Entry key = Make(a, b, -1);
            for (size_t i = Home(key);; i = (i + 1) & (m_slots.size() - 1)) {
                const Entry& slot = m_slots[i];
                if (slot.index < 0) return -1;
                if (slot.low == key.low && slot.high == key.high) return slot.index;
            }
        }
        void Insert(const b2Fixture* a, const b2Fixture* b, int32_t index) {
            if ((m_used.size() + 1) * 2 > m_slots.size()) Grow();
            Place(Make(a, b, index));
        }
        void Clear() {
            for (const size_t i : m_used) m_slots[i].index = -1;
            m_used.clear();
        }

    private:
        struct Entry {
            const void* low = nullptr;
            const void* high = nullptr;
            int32_t index = -1;
        };
        static Entry Make(const b2Fixture* a, const b2Fixture* b, int32_t index) {
            return a < b ? Entry{a, b, index} : Entry{b, a, index};
        }
        size_t Home(const Entry& key) const {
            const uint64_t h = uint64_t(uintptr_t(key.low)) * 0x9E3779B97F4A7C15ull ^
                               uint64_t(uintptr_t(key.high)) * 0xC2B2AE3D27D4EB4Full;
            return size_t(h ^ (h >> 29)) & (m_slots.size() - 1);
        }
        void Place(const Entry& entry) {
            size_t i = Home(entry);
            while (m_slots[i].index >= 0) i = (i + 1) & (m_slots.size() - 1);
            m_slots[i] = entry;
            m_used.push_back(i);
        }
        void Grow() {
            std::vector<Entry> kept;
            kept.reserve(m_used.size());
            for (const size_t i : m_used) kept.push_back(m_slots[i]);
            m_slots.assign(std::max<size_t>(64, m_slots.size() * 2), Entry{});
            m_used.clear();
            for (const Entry& entry : kept) Place(entry);
        }
        std::vector<Entry> m_slots;  // a power of two long
        std::vector<size_t> m_used;
    };

    PhysicsContactStack() { records.reserve(10); }
    // Grows geometrically and keeps its capacity from step to step: a pile of bodies adds a few
    // contacts a frame, and growing by a fixed step would copy the whole stack each time.
    std::vector<ContactRecord> records;
    PairIndex index;
};

class CRunnerContactListener : public b2ContactListener {
public:
    explicit CRunnerContactListener(CPhysicsWorld* w) : world(w) {}
    void BeginContact(b2Contact* contact) override;
    void EndContact(b2Contact*) override {}
    void PreSolve(b2Contact*, const b2Manifold*) override {}
    void PostSolve(b2Contact* contact, const b2ContactImpulse* impulse) override;
    CPhysicsWorld* world;
};

// Bodies the library destroys take their joints and fixtures with them: the joint table and the
// pending contacts forget them.
class PhysicsDestructionListener : public b2DestructionListener {
public:
    explicit PhysicsDestructionListener(CPhysicsWorld* w) : world(w) {}
    void SayGoodbye(b2Joint* joint) override;
    void SayGoodbye(b2Fixture* fixture) override;
    CPhysicsWorld* world;
};

// Draws what the library's debug pass hands it with the engine's primitives, in room pixels.
class CPhysicsDebugRender : public b2Draw {
public:
    explicit CPhysicsDebugRender(CPhysicsWorld* w) : world(w) {}
    void DrawPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) override;
    void DrawSolidPolygon(const b2Vec2* vertices, int32 count, const b2Color& colour) override;
    void DrawCircle(const b2Vec2& centre, float radius, const b2Color& colour) override;
    void DrawSolidCircle(const b2Vec2& centre, float radius, const b2Vec2& axis,
                         const b2Color& colour) override;
    void DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& colour) override;
    void DrawTransform(const b2Transform& transform) override;
    void DrawPoint(const b2Vec2& p, float size, const b2Color& colour) override;
    CPhysicsWorld* world;
};

// The engine colour of a library colour: each component x 256, truncated, low 8 bits.
int32_t PhysicsDebug_Colour(const b2Color& colour);

struct PhysicsWorldInternals {
    explicit PhysicsWorldInternals(CPhysicsWorld* world)
        : listener(world), destruction(world), debugDraw(world) {}
    PhysicsContactStack contacts;
    ContactRecord delivering;                // the record whose events run
    const ContactRecord* current = nullptr;  // &delivering while they run, else null
    CRunnerContactListener listener;
    PhysicsDestructionListener destruction;
    physics_adapter::ContactFilter filter;
    CPhysicsDebugRender debugDraw;
    PhysicsParticleSystem particles;
    // The group definition scripts fill; its shape is the world's and outlives each group made.
    ParticleGroupDefinition groupDefinition;
    std::unique_ptr<b2Shape> groupShape;
    std::vector<float> groupPoints;  // a polygon's points (metres) before it is set
};

// The joint table's side of library destruction: a joint the library destroys leaves the table; a
// world that goes takes its joints' entries with it.
void PhysicsJoint_Forget(b2Joint* joint);
void PhysicsJoint_ForgetWorld(CPhysicsWorld* world);

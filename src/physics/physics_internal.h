// The world's parts that hold library types: contact records, the listeners and the debug renderer.
// Only the physics sources include this.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

#include "physics/box2d_adapter.h"
#include "physics/physics_hooks.h"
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

// Pending records, pushed and popped at the end; the pair index finds a pair's record without a scan.
struct PhysicsContactStack {
    struct Key {
        Key(const b2Fixture* a, const b2Fixture* b)
            : low(a < b ? a : b), high(a < b ? b : a) {}
        const b2Fixture* low;
        const b2Fixture* high;
        bool operator==(const Key& other) const { return low == other.low && high == other.high; }
    };
    struct KeyHash {
        size_t operator()(const Key& key) const {
            const size_t a = std::hash<const void*>()(key.low);
            return a ^ (std::hash<const void*>()(key.high) + 0x9e3779b97f4a7c15ull + (a << 6) + (a >> 2));
        }
    };
    std::vector<ContactRecord> records;
    int32_t capacity = 10;  // grows by 10 records at a time
    std::unordered_map<Key, int32_t, KeyHash> index;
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
    void DrawSolidCircle(const b2Vec2& centre, float radius, const b2Vec2& axis, const b2Color& colour) override;
    void DrawSegment(const b2Vec2& p1, const b2Vec2& p2, const b2Color& colour) override;
    void DrawTransform(const b2Transform& transform) override;
    void DrawPoint(const b2Vec2& p, float size, const b2Color& colour) override;
    CPhysicsWorld* world;
};

// The engine colour of a library colour: each component x 256, truncated, low 8 bits.
int32_t PhysicsDebug_Colour(const b2Color& colour);

struct PhysicsWorldInternals {
    explicit PhysicsWorldInternals(CPhysicsWorld* world) : listener(world), destruction(world), debugDraw(world) {}
    PhysicsContactStack contacts;
    ContactRecord delivering;                // the record whose events run
    const ContactRecord* current = nullptr;  // &delivering while they run, else null
    CRunnerContactListener listener;
    PhysicsDestructionListener destruction;
    physics_adapter::ContactFilter filter;
    CPhysicsDebugRender debugDraw;
};

// The joint table's side of library destruction: a joint the library destroys leaves the table; a
// world that goes takes its joints' entries with it.
void PhysicsJoint_Forget(b2Joint* joint);
void PhysicsJoint_ForgetWorld(CPhysicsWorld* world);

// A room's physics world, the fixture prototypes scripts bind to instances, the per-instance body
// records and the joints between them.
//
// Units: room pixels times the world's scale are metres; script angles are degrees and the library's
// radians; an instance's image_angle is the negated body angle.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

class CInstance;
class CPhysicsWorld;
class b2Body;
class b2Contact;
class b2Fixture;
class b2Joint;
class b2Shape;
class b2World;
class IBuffer;
class PhysicsParticleGroup;
class PhysicsParticleSystem;
struct b2FixtureDef;

// ---------------------------------------------------------------- fixture prototypes

enum class PhysicsShape : int32_t { None = -1, Circle = 0, Edge = 1, Polygon = 2, Chain = 3 };

// The library fixture settings a prototype hands to every binding.
struct PhysicsFixtureSettings {
    bool sensor = false;
    int16_t group = 0;
    float density = 0.0f;
    float restitution = 0.0f;
    float friction = 0.2f;
};

class CPhysicsFixture {
public:
    explicit CPhysicsFixture(int32_t id);
    ~CPhysicsFixture();
    CPhysicsFixture(const CPhysicsFixture&) = delete;
    CPhysicsFixture& operator=(const CPhysicsFixture&) = delete;

    // Shapes in metres; each replaces the current shape and its points.
    void SetCircleShape(float radius);
    void SetBoxShape(float halfWidth, float halfHeight);
    void SetPolygonShape();
    void SetChainShape(bool loop);
    void SetEdgeShape(float x1, float y1, float x2, float y2);
    // Appends a polygon or chain point (metres); false when refused (see the error raised).
    bool AddPoint(float x, float y);
    // Builds a polygon or chain from the collected points before a binding; false when refused.
    bool Finalise(CInstance* instance);
    // Whether the shape can go to the library (a polygon or chain built from its points).
    bool Bindable() const;
    // Moves the shape by (dx, dy) metres.
    void OffsetShape(float dx, float dy);

    PhysicsFixtureSettings Settings() const;
    void SetSettings(const PhysicsFixtureSettings& settings);

    PhysicsShape ShapeType() const { return m_shapeType; }
    int32_t PointCount() const { return int32_t(m_points.size() / 2); }
    int32_t PointCapacity() const { return m_pointCapacity; }
    b2FixtureDef& Definition() { return *m_definition; }
    const b2FixtureDef& Definition() const { return *m_definition; }

    float linearDamping = 0.0f;
    float angularDamping = 0.0f;
    bool awake = true;
    bool kinematic = false;
    bool loop = false;
    const int32_t id;

private:
    void ClearShape();
    std::vector<float> m_points;  // x, y pairs in metres
    int32_t m_pointCapacity = 0;
    PhysicsShape m_shapeType = PhysicsShape::None;
    std::unique_ptr<b2FixtureDef> m_definition;
    b2Shape* m_shape = nullptr;
    bool m_chainBuilt = false;
};

// The prototype table; ids count up from 1 and are never reused.
CPhysicsFixture* PhysicsFixture_Create();
CPhysicsFixture* PhysicsFixture_Find(int32_t id);
bool PhysicsFixture_Delete(int32_t id);
void PhysicsFixture_ClearTable();
// Ids start again from 1 (a new run).
void PhysicsFixture_ResetIds();
// Binds a prototype to every alive instance of a target in the current room's world; the fixture id
// of the last binding, -1 when none (the errors of a missing prototype or world are raised).
int32_t PhysicsFixture_BindToTarget(CInstance* self, CInstance* other, int32_t fixtureId, int32_t target,
                                    float offsetX, float offsetY);

// ---------------------------------------------------------------- per-instance body record

class CPhysicsObject {
public:
    CPhysicsObject(CPhysicsWorld* world, b2Body* body, CInstance* instance);
    // Deletes the joints attached to the body from the joint table, destroys the body in its own world
    // and clears the instance's pointer. The caller frees the record.
    ~CPhysicsObject();
    CPhysicsObject(const CPhysicsObject&) = delete;
    CPhysicsObject& operator=(const CPhysicsObject&) = delete;

    int32_t AddFixture(b2Fixture* fixture);
    bool RemoveFixture(int32_t id);
    b2Fixture* Fixture(int32_t id) const;
    // A mapped fixture's value; 0 for an id never issued or removed.
    float GetFixtureDensity(int32_t id) const;
    float GetFixtureFriction(int32_t id) const;
    float GetFixtureRestitution(int32_t id) const;
    void SetFixtureDensity(int32_t id, float value);
    void SetFixtureFriction(int32_t id, float value);
    void SetFixtureRestitution(int32_t id, float value);

    // Body operations, metres, radians per second where not stated.
    void SetPosition(float x, float y);
    void SetRotation(float degrees);
    void SetLinearVelocity(float vx, float vy);
    void SetAngularVelocity(float degreesPerSecond);
    void ApplyForce(float x, float y, float fx, float fy);
    void ApplyImpulse(float x, float y, float ix, float iy);
    void ApplyLocalForce(float x, float y, float fx, float fy);
    void ApplyLocalImpulse(float x, float y, float ix, float iy);
    void ApplyTorque(float torque);
    void ApplyAngularImpulse(float impulse);
    void SetMassProperties(float mass, float centreX, float centreY, float inertia);
    // Outlines of the body's circle and polygon fixtures and its joints, in the draw colour; factor
    // turns metres into pixels.
    void DrawDebug(float factor);
    void DrawJoints(float factor);

    CPhysicsWorld* const world;
    b2Body* body;
    CInstance* const instance;
    float offsetX = 0.0f, offsetY = 0.0f;      // room pixels
    float previousX = 0.0f, previousY = 0.0f;  // metres
    int32_t categorySlot = -1;
    int32_t nextFixtureId = 0;
    std::unordered_map<int32_t, b2Fixture*> fixtures;
};

// ---------------------------------------------------------------- joints

// Library joint kinds as the value kinds test them; a rope is a distance joint in the library.
enum PhysicsJointKind : int32_t {
    JOINT_REVOLUTE = 1,
    JOINT_PRISMATIC = 2,
    JOINT_DISTANCE = 3,
    JOINT_PULLEY = 4,
    JOINT_GEAR = 6,
    JOINT_WHEEL = 7,
    JOINT_WELD = 8,
    JOINT_FRICTION = 9,
    JOINT_ROPE = 10,
};

class CPhysicsJoint {
public:
    float GetValue(int32_t kind) const;
    void SetValue(int32_t kind, float value);
    void EnableMotor(bool flag);

    CPhysicsWorld* world = nullptr;
    b2Joint* joint = nullptr;
    int32_t id = 0;
    int32_t kind = 0;
    float frequency = 0.0f;  // springs of distance, wheel and weld joints, as given
    float dampingRatio = 0.0f;
};

CPhysicsJoint* CPhysicsJoint_Find(int32_t id);
CPhysicsJoint* CPhysicsJoint_FindByLibraryJoint(const b2Joint* joint);
// Drops every joint of the table (shutdown and tests); ids keep counting.
void CPhysicsJoint_ClearTable();
// Ids start again from 1 (a new run).
void CPhysicsJoint_ResetIds();

// ---------------------------------------------------------------- the world

struct CollisionCategorySlot {
    int32_t objectIndex = -1;
    uint32_t categoryBit = 0;
    uint32_t mask = 0;
};
constexpr int32_t kPhysicsCategorySlots = 32;
// Limits the engine keeps on script-set values.
constexpr int32_t kPhysicsMaxStepsPerFrame = 100;
constexpr int32_t kPhysicsMaxIterations = 255;

struct PhysicsWorldInternals;

class CPhysicsWorld {
public:
    CPhysicsWorld(float scale, int32_t updateSpeed);
    // A world with the source's update speed, iterations, scale and current gravity; nothing else.
    static CPhysicsWorld* CopyConstruct(const CPhysicsWorld* source);
    ~CPhysicsWorld();
    CPhysicsWorld(const CPhysicsWorld&) = delete;
    CPhysicsWorld& operator=(const CPhysicsWorld&) = delete;

    void SetGravity(float x, float y);
    void GetGravity(float* x, float* y) const;
    int32_t AssignCollisionCategory(int32_t objectIndex);
    const CollisionCategorySlot& Slot(int32_t i) const { return m_slots[i]; }

    // The frame's step (room speed R, whether some instance follows a path).
    void Step(int32_t roomSpeed, bool anyPath);

    // Contacts (pending records of the current step).
    void PushContact(b2Contact* contact);
    // Takes the last pending record into the delivery slot; false when none is left.
    bool PopContact();
    void ForgetFixture(b2Fixture* fixture);
    int32_t PendingContactCount() const;
    int32_t GetContactPointCount(CInstance* instance) const;
    bool GetContactPoint(CInstance* instance, int32_t index, float* x, float* y) const;
    bool GetContactNormal(CInstance* instance, int32_t index, float* x, float* y) const;

    // Bodies.
    int32_t BindFixture(CPhysicsFixture* prototype, CInstance* instance, float offsetX, float offsetY,
                        bool placeByOffset);
    void DestroyBody(CInstance* instance);
    bool TestOverlap(CInstance* a, CInstance* b, float x, float y, float angle) const;

    // Joints (room pixels and degrees as the built-ins take them; -1 when refused).
    CPhysicsJoint* CreateJoint(const struct b2JointDef& definition, int32_t kind);
    bool DeleteJoint(int32_t id);
    int32_t CreateDistanceJoint(CPhysicsObject* a, CPhysicsObject* b, float x1, float y1, float x2, float y2,
                                bool collide);
    int32_t CreateRopeJoint(CPhysicsObject* a, CPhysicsObject* b, float x1, float y1, float x2, float y2,
                            float maxLength, bool collide);
    int32_t CreateRevoluteJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float lower,
                                float upper, bool limit, float maxTorque, float speed, bool motor,
                                bool collide);
    int32_t CreatePrismaticJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float axisX,
                                 float axisY, float lower, float upper, bool limit, float maxForce,
                                 float speed, bool motor, bool collide);
    int32_t CreatePulleyJoint(CPhysicsObject* a, CPhysicsObject* b, float g1x, float g1y, float g2x,
                              float g2y, float l1x, float l1y, float l2x, float l2y, float ratio,
                              bool collide);
    int32_t CreateWheelJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float axisX, float axisY,
                             bool motor, float maxTorque, float speed, float frequency, float damping,
                             bool collide);
    int32_t CreateWeldJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float angle,
                            float frequency, float damping, bool collide);
    int32_t CreateFrictionJoint(CPhysicsObject* a, CPhysicsObject* b, float x, float y, float maxForce,
                                float maxTorque, bool collide);
    int32_t CreateGearJoint(CPhysicsObject* a, CPhysicsObject* b, CPhysicsJoint* j1, CPhysicsJoint* j2,
                            float ratio);

    // Debug drawing with engine flags (1 shapes, 2 joints, 4 centres of mass, 8 boxes, 64 pairs).
    void DrawDebug(uint32_t flags);

    // Particles (room pixels, pixels per second and degrees as the built-ins take them; colours the
    // engine's 24-bit colour with an alpha of 0 to 1).
    int32_t CreateParticle(uint32_t flags, float x, float y, float xSpeed, float ySpeed, int32_t colour,
                           float alpha, int32_t category);
    void DeleteParticle(int32_t index);
    void DeleteParticlesInCircle(float x, float y, float radius);
    void DeleteParticlesInBox(float x, float y, float halfWidth, float halfHeight);
    // Points as x, y pairs in pixels; at most the first 8 are used.
    void DeleteParticlesInPolygon(const float* points, int32_t pointCount);
    void SetParticleFlags(int32_t index, uint32_t flags);
    void SetParticleCategoryFlags(int32_t category, uint32_t flags);
    int32_t ParticleCount() const;
    // Settings: radius in pixels, the rest unconverted; the setters answer false when refused.
    float GetParticleRadius() const;
    bool SetParticleRadius(float pixels);
    PhysicsParticleSystem& Particles();
    const PhysicsParticleSystem& Particles() const;

    // Particle groups: the definition under construction, then the group in a slot.
    void BeginParticleGroup(uint32_t flags, uint32_t groupFlags, float x, float y, float angle, float xSpeed,
                            float ySpeed, float angularSpeed, int32_t colour, float alpha, float strength,
                            int32_t category);
    void SetParticleGroupCircle(float radius);
    void SetParticleGroupBox(float halfWidth, float halfHeight);
    void SetParticleGroupPolygon();
    void AddParticleGroupPoint(float x, float y);
    // The group's slot, -1 when refused (no shape, a polygon under 3 points, a fill past a limit).
    int32_t EndParticleGroup();
    void JoinParticleGroups(int32_t a, int32_t b);
    void DeleteParticleGroup(int32_t slot);
    void SetParticleGroupFlags(int32_t slot, uint32_t flags);
    // Destroys the particles of every group still in a slot and frees the slots (teardown).
    void ClearParticleGroups();
    // The group in a slot, null outside the array or for a free slot.
    PhysicsParticleGroup* ParticleGroup(int32_t slot) const;
    int32_t ParticleGroupSlots() const { return int32_t(m_groupSlots.size()); }
    // The shape the next group takes (circle 0, polygon 2, none -1) and its points in pixels.
    int32_t ParticleGroupShape(std::vector<float>* points, float* radius) const;

    // Writes the fields (1 flags, 2 position, 4 velocity, 8 colour, 16 category) of particles first to
    // end - 1 at the buffer's position, then seeks back there.
    void WriteParticleData(IBuffer* buffer, uint32_t fields, int32_t first, int32_t end);
    // Draws the particles that match the type mask and category with a sprite frame each.
    void DrawParticles(uint32_t typeMask, int32_t category, int32_t sprite, int32_t image);
    void DrawParticlesExt(uint32_t typeMask, int32_t category, int32_t sprite, int32_t image, float xScale,
                          float yScale, float angle, int32_t colour, float alpha);

    b2World* Library() const { return m_world; }
    float scale;
    int32_t updateSpeed;
    int32_t iterations = 10;
    bool paused = false;

private:
    void Init();
    void RefreshFilters();
    // Tears down the body record of an instance (joints out of the table first).
    void DropObject(CInstance* instance);

    b2World* m_world = nullptr;
    std::unique_ptr<PhysicsWorldInternals> m_internals;
    std::vector<PhysicsParticleGroup*> m_groupSlots;  // null marks a free slot
    CollisionCategorySlot m_slots[kPhysicsCategorySlots];
    bool m_filtersDirty = false;
    friend struct PhysicsWorldInternals;
    friend class CPhysicsObject;
};

// The current room's world, null without a room or world.
CPhysicsWorld* Physics_CurrentWorld();

// The library's failed checks: Physics_SetAssertHandler installs Physics_AssertHandler (raising the
// check's text as a script error); until then refusals pass silently.
void Physics_SetAssertHandler();
void Physics_ClearAssertHandler();
void Physics_AssertHandler(bool condition, const wchar_t* expression);

// The physics world: library world, contact records, collision categories, the frame's step and the
// assertion hook.
#include "physics/physics_world.h"

#include <cmath>
#include <cstdio>
#include <cwchar>
#include <string>

#include "core/base/console.h"
#include "core/runtime/instance.h"
#include "core/runtime/script_error.h"
#include "physics/box2d_adapter.h"
#include "physics/physics_internal.h"

namespace {

// Read through Physics_Hooks() by the rest of the physics code. A hook may be null, so its callers
// test it first and go on without it.
PhysicsHooks g_hooks;
// Gates Refuse only. A refused shape or setting is refused whether or not a handler is installed,
// but the script error appears only while this is true.
bool g_assertHandlerInstalled = false;
std::string g_assertSuffix;

constexpr int32_t kEventCollision = 4;
constexpr int32_t kEventOther = 7;
// Passed as the subtype of kEventOther when Step finds that an instance's path has ended.
constexpr int32_t kEventOtherEndOfPath = 8;

}  // namespace

// ---------------------------------------------------------------- hooks

void Physics_SetHooks(const PhysicsHooks& hooks) {
    g_hooks = hooks;
}
const PhysicsHooks& Physics_Hooks() {
    return g_hooks;
}

// The hook gives the address of the room's world field, not the world itself, so two nulls are
// possible: no room (null address) and a room without a world (null field). Both answer null here,
// and PhysicsHooks_HasRoom tells them apart.
CPhysicsWorld* PhysicsHooks_CurrentWorld() {
    CPhysicsWorld** field = g_hooks.roomWorldField != nullptr ? g_hooks.roomWorldField() : nullptr;
    return field != nullptr ? *field : nullptr;
}
// True for a room whose world is still null, so it can be used to decide whether a world could be
// stored at all.
bool PhysicsHooks_HasRoom() {
    return g_hooks.roomWorldField != nullptr && g_hooks.roomWorldField() != nullptr;
}
CPhysicsWorld* Physics_CurrentWorld() {
    return PhysicsHooks_CurrentWorld();
}
CInstance* Physics_FindJointInstance(int32_t value, CInstance* self, CInstance* other) {
    return g_hooks.findJointInstance != nullptr ? g_hooks.findJointInstance(value, self, other) : nullptr;
}

// ---------------------------------------------------------------- assertion hook

void Physics_SetAssertHandler() {
    g_assertSuffix.clear();
    g_assertHandlerInstalled = true;
}
void Physics_ClearAssertHandler() {
    g_assertHandlerInstalled = false;
}

// The condition is the one that should hold: true returns at once, false raises the expression
// text as a script error. Text past 1023 characters is cut off by the buffer size.
void Physics_AssertHandler(bool condition, const wchar_t* expression) {
    if (condition) return;
    char text[1024];
    std::snprintf(text, sizeof text, "%ls %s", expression != nullptr ? expression : L"",
                  g_assertSuffix.c_str());
    Error_RaiseText(text);
}

namespace physics_adapter {

// Only reports. The caller must still return false or leave its value alone, because without an
// installed handler nothing is raised here.
void Refuse(const char* expression) {
    if (!g_assertHandlerInstalled) return;
    wchar_t wide[512];
    std::swprintf(wide, sizeof wide / sizeof wide[0], L"%s", expression);
    Physics_AssertHandler(false, wide);
}

// Checks points before they reach the library, whose own assertions would otherwise stop the
// program or let bad geometry in. The first failed check is reported and the rest are skipped.
bool PolygonPointsValid(const b2Vec2* points, int32_t count) {
    if (count < 3 || count > b2_maxPolygonVertices) {
        Refuse("3 <= count && count <= b2_maxPolygonVertices");
        return false;
    }
    // Box2D welds polygon vertices closer than half a linear slop into one, so each pair must be
    // farther apart than that or the hull could fall under three points.
    const float weld = 0.5f * b2_linearSlop;
    for (int32_t i = 0; i < count; ++i) {
        if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y)) {
            Refuse("points[i].IsValid()");
            return false;
        }
        // Compares with the earlier points only. That covers each pair once, and those points have
        // already passed the finite test.
        for (int32_t j = 0; j < i; ++j) {
            if (b2DistanceSquared(points[i], points[j]) <= weld * weld) {
                Refuse("b2DistanceSquared(points[i], points[j]) > weld * weld");
                return false;
            }
        }
    }
    // Twice the area of the hull is at least that of the polygon through the points in any order;
    // the library needs a hull of three points and a positive area: some triangle must be fat.
    float best = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        for (int32_t j = i + 1; j < count; ++j) {
            for (int32_t k = j + 1; k < count; ++k) {
                // The cross product is twice the area of the triangle i, j, k. Points (0,0),
                // (1,0), (0,1) give 1, while (0,0), (1,0), (2,0) give 0 and are refused below as
                // collinear.
                best = std::max(best, std::fabs(b2Cross(points[j] - points[i], points[k] - points[i])));
            }
        }
    }
    // The factor 2 matches the doubled area held in best. The second limit also refuses slivers
    // whose doubled area is no more than a linear slop squared.
    if (best <= 2.0f * b2_epsilon || best <= b2_linearSlop * b2_linearSlop) {
        Refuse("area > b2_epsilon");
        return false;
    }
    return true;
}

// Unlike a polygon, a chain only needs its neighbouring points apart, since each neighbouring pair
// becomes an edge. Points that are not neighbours may coincide.
bool ChainPointsValid(const b2Vec2* points, int32_t count, bool loop) {
    if (count < (loop ? 3 : 2)) {
        Refuse(loop ? "count >= 3" : "count >= 2");
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y)) {
            Refuse("vertices[i].IsValid()");
            return false;
        }
        if (i > 0 && b2DistanceSquared(points[i - 1], points[i]) <= b2_linearSlop * b2_linearSlop) {
            Refuse("b2DistanceSquared(v1, v2) > b2_linearSlop * b2_linearSlop");
            return false;
        }
    }
    // A loop has one more edge, from the last point back to the first. Repeating the first point
    // at the end to close the loop is therefore refused.
    if (loop && b2DistanceSquared(points[count - 1], points[0]) <= b2_linearSlop * b2_linearSlop) {
        Refuse("b2DistanceSquared(v1, v2) > b2_linearSlop * b2_linearSlop");
        return false;
    }
    return true;
}

void SpringFromFrequency(float frequency, float ratio, const b2Body* a, const b2Body* b, float* stiffness,
                         float* damping, bool angular) {
    *stiffness = 0.0f;
    *damping = 0.0f;
    // Both outputs are already zero, so a refused frequency leaves no spring instead of stale
    // values. Writing the test as !(frequency > 0) also catches NaN, which a test for <= 0 would
    // let through.
    if (!(frequency > 0.0f) || !std::isfinite(frequency) || !std::isfinite(ratio)) return;
    if (angular) {
        b2AngularStiffness(*stiffness, *damping, frequency, ratio, a, b);
    } else {
        b2LinearStiffness(*stiffness, *damping, frequency, ratio, a, b);
    }
}

}  // namespace physics_adapter

// ---------------------------------------------------------------- listeners

void CRunnerContactListener::BeginContact(b2Contact* contact) {
    // Sensor contacts are not solved, so PostSolve never reports them and they must be recorded
    // here. Box2D gives them no manifold points, so their records count zero contact points. Solid
    // contacts wait for PostSolve, which avoids recording them twice.
    if (contact->GetFixtureA()->IsSensor() || contact->GetFixtureB()->IsSensor()) world->PushContact(contact);
}
void CRunnerContactListener::PostSolve(b2Contact* contact, const b2ContactImpulse*) {
    // Runs for each solve of a contact, so a frame with several library steps can push the same
    // fixture pair more than once. PushContact merges those into one record.
    world->PushContact(contact);
}

// The library calls this for joints that go implicitly with a body, which would otherwise leave a
// joint entry holding a freed pointer.
void PhysicsDestructionListener::SayGoodbye(b2Joint* joint) {
    PhysicsJoint_Forget(joint);
}
void PhysicsDestructionListener::SayGoodbye(b2Fixture* fixture) {
    world->ForgetFixture(fixture);
}

// ---------------------------------------------------------------- world

CPhysicsWorld::CPhysicsWorld(float scaleValue, int32_t updateSpeedValue)
    : scale(scaleValue), updateSpeed(updateSpeedValue) {
    m_world = new b2World(b2Vec2(0.0f, 10.0f));
    // Needs m_world to exist, because Init hands it the listeners.
    Init();
}

// The caller owns the new world. It starts unpaused even if the source is paused, and has no
// bodies, joints or contacts.
CPhysicsWorld* CPhysicsWorld::CopyConstruct(const CPhysicsWorld* source) {
    CPhysicsWorld* world = new CPhysicsWorld(source->scale, source->updateSpeed);
    world->iterations = source->iterations;
    world->m_world->SetGravity(source->m_world->GetGravity());
    return world;
}

void CPhysicsWorld::Init() {
    paused = false;
    // The library world keeps plain pointers to these listeners, so the internals must outlive it.
    // They do: the destructor body deletes m_world before the members are destroyed.
    m_internals = std::make_unique<PhysicsWorldInternals>(this);
    m_world->SetContactListener(&m_internals->listener);
    m_world->SetContactFilter(&m_internals->filter);
    m_world->SetDestructionListener(&m_internals->destruction);
    m_world->SetDebugDraw(&m_internals->debugDraw);
    // A group the particle step frees (emptied, or deleted and its particles gone) leaves its slot.
    m_internals->particles.SetGroupGoneListener([this](PhysicsParticleGroup* group) {
        // The slot is cleared only if it still holds this very group. A group that has no slot, or
        // whose slot has passed to another group, must not empty someone else's entry.
        const int32_t slot = group->Slot();
        if (slot >= 0 && slot < int32_t(m_groupSlots.size()) && m_groupSlots[size_t(slot)] == group) {
            m_groupSlots[size_t(slot)] = nullptr;
        }
    });
    // A default slot has objectIndex -1, which is how AssignCollisionCategory recognises a free
    // one.
    for (CollisionCategorySlot& slot : m_slots) slot = CollisionCategorySlot{};
}

CPhysicsWorld::~CPhysicsWorld() {
    if (m_world != nullptr) {
        ClearParticleGroups();
        // The contact listener goes first so that destroying bodies reports no contact changes.
        // The destruction listener stays until the bodies and joints are gone, since it is what
        // clears the pointers to them.
        m_world->SetContactListener(nullptr);
        // Every body record of this world goes, whichever room is current: the instances keep no
        // pointer into a freed world.
        for (b2Body* body = m_world->GetBodyList(); body != nullptr;) {
            // Read before DropObject, which destroys the body and with it the link to the next
            // one.
            b2Body* next = body->GetNext();
            auto* instance = reinterpret_cast<CInstance*>(body->GetUserData().pointer);
            // An instance may by now have a record for a body in another world; comparing the body
            // pointers keeps that record alive.
            if (instance != nullptr && instance->physicsObject != nullptr &&
                instance->physicsObject->body == body) {
                DropObject(instance);
            }
            body = next;
        }
        PhysicsJoint_ForgetWorld(this);
        m_world->SetDestructionListener(nullptr);
        delete m_world;
        m_world = nullptr;
    }
}

void CPhysicsWorld::SetGravity(float x, float y) {
    if (!physics_adapter::Finite(x, y, "gravity.IsValid()")) return;
    m_world->SetGravity(b2Vec2(x, y));
    // Sleeping bodies are not simulated and would ignore a new gravity, so dynamic ones are woken
    // below. With zero gravity there is nothing to start them moving, and they may sleep on.
    if (x == 0.0f && y == 0.0f) return;
    for (b2Body* body = m_world->GetBodyList(); body != nullptr; body = body->GetNext()) {
        if (body->GetType() == b2_dynamicBody) body->SetAwake(true);
    }
}

void CPhysicsWorld::GetGravity(float* x, float* y) const {
    const b2Vec2 g = m_world->GetGravity();
    *x = g.x;
    *y = g.y;
}

// Answers the slot whose bit and mask the object's fixtures use, or -1 when it has no collision
// partners or the 32 slots are taken. Objects share a slot with an ancestor where possible,
// because there is only one category bit per slot.
int32_t CPhysicsWorld::AssignCollisionCategory(int32_t objectIndex) {
    const PhysicsHooks& hooks = Physics_Hooks();
    std::vector<int32_t> partners;
    if (hooks.collisionPartners != nullptr) hooks.collisionPartners(objectIndex, &partners);
    const size_t n = partners.size();
    // This return also covers a null collisionPartners hook, which is why the loop below can call
    // the hook without testing it.
    if (n == 0) return -1;
    int32_t current = objectIndex;
    // Climbs while the parent has the same number of partners. If object 7 and its parent 3 both
    // have two partners and 3 has no parent, 7 uses the slot of 3. The guard ends the climb if the
    // parent links form a cycle.
    for (int32_t guard = 0; guard < 10000 && hooks.objectParent != nullptr; ++guard) {
        const int32_t parent = hooks.objectParent(current);
        if (parent < 0) break;
        std::vector<int32_t> parentPartners;
        hooks.collisionPartners(parent, &parentPartners);
        if (parentPartners.size() != n) break;
        current = parent;
    }
    int32_t slot = -1;
    for (int32_t i = 0; i < kPhysicsCategorySlots; ++i) {
        if (m_slots[i].objectIndex == current) {
            slot = i;
            break;
        }
    }
    if (slot < 0) {
        for (int32_t i = 0; i < kPhysicsCategorySlots; ++i) {
            if (m_slots[i].objectIndex == -1) {
                slot = i;
                // Slot i owns bit i, so slot 5 has category 32. The unsigned 1 keeps the shift
                // valid for slot 31.
                m_slots[i] = CollisionCategorySlot{current, 1u << i, 0u};
                break;
            }
        }
        if (slot < 0) {
            const char* name = hooks.objectName != nullptr ? hooks.objectName(current) : "<undefined>";
            Error_Raise(
                "Unable to assign a collision category for object %s.\n"
                "Consider using parenting to reduce collision overheads where possible.",
                name);
            return -1;
        }
    }
    for (int32_t partner : partners) {
        for (CollisionCategorySlot& other : m_slots) {
            if (other.objectIndex != partner) continue;
            // Masks are widened on both sides: if slot 2 (bit 4) partners slot 0 (bit 1), slot 2's
            // mask gains 1 and slot 0's gains 4. A partner without a slot is passed over. The old
            // masks are kept so that the filters are marked dirty only on a real change.
            const uint32_t slotMask = m_slots[slot].mask, otherMask = other.mask;
            m_slots[slot].mask |= other.categoryBit;
            other.mask |= m_slots[slot].categoryBit;
            if (m_slots[slot].mask != slotMask || other.mask != otherMask) m_filtersDirty = true;
        }
    }
    return slot;
}

// Fixtures carry copies of their slot's bit and mask, and the mask can grow after a fixture was
// bound. This brings the copies up to date.
void CPhysicsWorld::RefreshFilters() {
    for (b2Body* body = m_world->GetBodyList(); body != nullptr; body = body->GetNext()) {
        auto* instance = reinterpret_cast<CInstance*>(body->GetUserData().pointer);
        if (instance == nullptr || instance->physicsObject == nullptr) continue;
        const int32_t slot = instance->physicsObject->categorySlot;
        if (slot < 0) continue;
        for (b2Fixture* fixture = body->GetFixtureList(); fixture != nullptr; fixture = fixture->GetNext()) {
            if (physics_adapter::FilterCategory(fixture) == m_slots[slot].categoryBit &&
                physics_adapter::FilterMask(fixture) == m_slots[slot].mask) {
                continue;
            }
            physics_adapter::SetFilterWords(fixture, m_slots[slot].categoryBit, m_slots[slot].mask);
            // Makes the library filter the fixture's contacts again; new words alone would not
            // affect contacts that already exist. Unchanged fixtures were skipped above to spare
            // this work.
            fixture->Refilter();
        }
    }
}

// ---------------------------------------------------------------- contacts

void CPhysicsWorld::PushContact(b2Contact* contact) {
    // Keeps one record per fixture pair, so a pair yields one round of events per frame however
    // many library steps touched it. The manifolds are copied, because the contact may change or
    // be freed before the events run.
    PhysicsContactStack& stack = m_internals->contacts;
    b2WorldManifold worldManifold;
    contact->GetWorldManifold(&worldManifold);
    b2Fixture* a = contact->GetFixtureA();
    b2Fixture* b = contact->GetFixtureB();
    const int32_t found = stack.index.Find(a, b);
    if (found >= 0) {
        ContactRecord& record = stack.records[size_t(found)];
        // The record's arrays hold eight manifolds. Later ones are dropped with a warning, while
        // the pair still gets its events.
        if (record.manifoldCount >= 8) {
            DebugConsole().Output("WARNING: Too many manifolds in collision\n");
            return;
        }
        const int32_t i = record.manifoldCount++;
        record.manifolds[i] = *contact->GetManifold();
        record.worlds[i] = {worldManifold.normal, worldManifold.points[0], worldManifold.points[1]};
        return;
    }
    ContactRecord record;
    record.manifoldCount = 1;
    record.fixtureA = a;
    record.fixtureB = b;
    record.manifolds[0] = *contact->GetManifold();
    record.worlds[0] = {worldManifold.normal, worldManifold.points[0], worldManifold.points[1]};
    // The size before push_back is the position the new record is about to take: 0 for the first.
    stack.index.Insert(a, b, int32_t(stack.records.size()));
    stack.records.push_back(record);
}

// Blanks the pointers instead of erasing records, so the positions stored in the index stay right.
// Step skips a record with a null fixture.
void CPhysicsWorld::ForgetFixture(b2Fixture* fixture) {
    PhysicsContactStack& stack = m_internals->contacts;
    for (size_t i = 0; i < stack.records.size(); ++i) {
        ContactRecord& record = stack.records[i];
        if (record.fixtureA != fixture && record.fixtureB != fixture) continue;
        if (record.fixtureA == fixture) record.fixtureA = nullptr;
        if (record.fixtureB == fixture) record.fixtureB = nullptr;
    }
    // The record being delivered has already left the stack and needs its own check. Once blanked,
    // contact queries from the event still running answer that there is no contact.
    ContactRecord& delivering = m_internals->delivering;
    if (delivering.fixtureA == fixture) delivering.fixtureA = nullptr;
    if (delivering.fixtureB == fixture) delivering.fixtureB = nullptr;
}

// Copies the record out before removing it. The index is not updated, so Step clears it before the
// first pop.
bool CPhysicsWorld::PopContact() {
    PhysicsContactStack& stack = m_internals->contacts;
    if (stack.records.empty()) return false;
    m_internals->delivering = stack.records.back();
    stack.records.pop_back();
    return true;
}

int32_t CPhysicsWorld::PendingContactCount() const {
    return int32_t(m_internals->contacts.records.size());
}

namespace {

// The current record when it concerns the instance, else null.
const ContactRecord* ContactFor(const PhysicsWorldInternals& internals, CInstance* instance) {
    const ContactRecord* record = internals.current;
    // No current record means that no collision event is running. A null fixture means that one
    // was destroyed during the event.
    if (record == nullptr || record->fixtureA == nullptr || record->fixtureB == nullptr) return nullptr;
    const auto owner = [](b2Fixture* f) {
        return reinterpret_cast<CInstance*>(f->GetBody()->GetUserData().pointer);
    };
    if (owner(record->fixtureA) != instance && owner(record->fixtureB) != instance) return nullptr;
    return record;
}

// The world manifold holding point i of the instance's current contact, and the point's index in
// it; null when there is none.
const ContactRecord::WorldManifold* WorldManifoldOfPoint(const PhysicsWorldInternals& internals,
                                                         CInstance* instance, int32_t index,
                                                         int32_t* inManifold) {
    const ContactRecord* record = ContactFor(internals, instance);
    if (record == nullptr || index < 0) return nullptr;
    int32_t before = 0;
    for (int32_t m = 0; m < record->manifoldCount; ++m) {
        const int32_t count = record->manifolds[m].pointCount;
        // Point indices run on across manifolds. With manifolds of 2 and 1 points, index 2 fails 0
        // + 2 > 2, then passes 2 + 1 > 2 and becomes point 0 of the second. Manifolds without
        // points are passed over.
        if (before + count > index) {
            *inManifold = index - before;
            return &record->worlds[m];
        }
        before += count;
    }
    return nullptr;
}

}  // namespace

// Sums over all manifolds of the record, so the same touching point can count once for each
// library step that reported it.
int32_t CPhysicsWorld::GetContactPointCount(CInstance* instance) const {
    const ContactRecord* record = ContactFor(*m_internals, instance);
    if (record == nullptr) return 0;
    int32_t total = 0;
    for (int32_t m = 0; m < record->manifoldCount; ++m) total += record->manifolds[m].pointCount;
    return total;
}

bool CPhysicsWorld::GetContactPoint(CInstance* instance, int32_t index, float* x, float* y) const {
    int32_t point = 0;
    const ContactRecord::WorldManifold* world = WorldManifoldOfPoint(*m_internals, instance, index, &point);
    if (world == nullptr) return false;
    // A manifold has at most two points. They are stored in metres, and dividing by the scale
    // gives room pixels: 5 metres at a scale of 0.1 is 50.
    const b2Vec2& p = point == 0 ? world->point0 : world->point1;
    *x = p.x / scale;
    *y = p.y / scale;
    return true;
}

// The normal is a direction and needs no scaling, and both points of a manifold share it. It runs
// from fixture A to fixture B, whichever of the two instances asks.
bool CPhysicsWorld::GetContactNormal(CInstance* instance, int32_t index, float* x, float* y) const {
    int32_t point = 0;
    const ContactRecord::WorldManifold* world = WorldManifoldOfPoint(*m_internals, instance, index, &point);
    if (world == nullptr) return false;
    *x = world->normal.x;
    *y = world->normal.y;
    return true;
}

// ---------------------------------------------------------------- the step

void CPhysicsWorld::DropObject(CInstance* instance) {
    CPhysicsObject* object = instance->physicsObject;
    // Cleared before the delete, so code reached while the record is torn down finds no
    // half-destroyed record on the instance.
    instance->physicsObject = nullptr;
    delete object;
}

// Runs in a fixed order: paths, removal of dead bodies, library steps, copying bodies back to
// instances, then collision events. Events come last because scripts may destroy bodies and
// fixtures, which must not happen while the library steps.
void CPhysicsWorld::Step(int32_t roomSpeed, bool anyPath) {
    if (roomSpeed <= 0) return;
    const PhysicsHooks& hooks = Physics_Hooks();
    CInstance* first = hooks.firstActive != nullptr ? hooks.firstActive() : nullptr;

    // Paths move their instances, and non-dynamic bodies follow them.
    if (anyPath) {
        for (CInstance* instance = first; instance != nullptr;) {
            // Taken first because the end-of-path event runs script code that may change this
            // instance's place in the list.
            CInstance* next = instance->nextActive;
            if (instance->HasPathTimeline() && hooks.stepPath != nullptr) {
                if (hooks.stepPath(instance) && hooks.performEvent != nullptr) {
                    hooks.performEvent(instance, instance, kEventOther, kEventOtherEndOfPath);
                }
                // Read after the event, which may have removed or replaced the body record.
                // Dynamic bodies are left to the simulation.
                CPhysicsObject* object = instance->physicsObject;
                if (object != nullptr && object->body->GetType() != b2_dynamicBody) {
                    object->SetPosition(instance->x * scale, instance->y * scale);
                }
            }
            instance = next;
        }
    }
    // A paused world still advances paths and the bodies that follow them, but previous positions,
    // instance positions and collision events stand still.
    if (paused) return;

    // Bodies of destroyed instances go (their records and joints with them); the others remember
    // where they were.
    for (b2Body* body = m_world->GetBodyList(); body != nullptr;) {
        b2Body* next = body->GetNext();
        auto* instance = reinterpret_cast<CInstance*>(body->GetUserData().pointer);
        if (instance != nullptr && instance->physicsObject != nullptr) {
            // Done before the library steps, so a destroyed instance's body takes no part in this
            // frame's collisions.
            if ((instance->flags & INSTANCE_FLAG_DESTROYED) != 0) {
                DropObject(instance);
            } else {
                instance->physicsObject->previousX = body->GetPosition().x;
                instance->physicsObject->previousY = body->GetPosition().y;
            }
        }
        body = next;
    }

    // The one clamped value serves as both the velocity and the position iteration count.
    const int32_t iterationCount = std::clamp(iterations, 0, kPhysicsMaxIterations);
    if (updateSpeed > 0) {
        // The library steps due this frame, possibly with a fraction. At update speed 60 and room
        // speed 40, d is 1.5: one step of 1/60 second, then one of 1/120, together 1/40. At room
        // speed 30 it is two full steps.
        float d = float(updateSpeed) / float(roomSpeed);
        const float dt = 1.0f / float(updateSpeed);
        // The cap bounds the cost of a frame. Update speed 6000 at room speed 30 asks for 200
        // steps but gets 100, so only half the frame's time is simulated.
        for (int32_t steps = 0; d > 0.0f && steps < kPhysicsMaxStepsPerFrame; ++steps) {
            const float stepTime = d > 1.0f ? dt : d * dt;
            m_world->Step(stepTime, iterationCount, iterationCount);
            m_internals->particles.Step(m_world, stepTime);
            d -= 1.0f;
        }
    }
    // Also drops forces when the update speed is 0 or less and no library step ran, so they do not
    // pile up over frames.
    m_world->ClearForces();
    // No more contacts are pushed this frame, and the positions in the index go stale as soon as
    // records are popped.
    m_internals->contacts.index.Clear();

    // Copy back.
    for (b2Body* body = m_world->GetBodyList(); body != nullptr; body = body->GetNext()) {
        auto* instance = reinterpret_cast<CInstance*>(body->GetUserData().pointer);
        if (instance == nullptr || instance->physicsObject == nullptr) continue;
        const CPhysicsObject* object = instance->physicsObject;
        const float a = body->GetAngle();
        float rx = 0.0f, ry = 0.0f;
        // The offset is in room pixels and turns with the body, so the instance's origin keeps its
        // place on it. An offset of (10, 0) at a quarter turn becomes (0, 10).
        if (object->offsetX != 0.0f || object->offsetY != 0.0f) {
            const float c = std::cos(a), s = std::sin(a);
            rx = object->offsetX * c - object->offsetY * s;
            ry = object->offsetY * c + object->offsetX * s;
        }
        instance->x = body->GetPosition().x / scale + rx;
        instance->y = body->GetPosition().y / scale + ry;
        // Image angles run opposite to body angles: a body at half pi gives -90 degrees.
        instance->SetImageAngle(float(-double(a) * 180.0 / double(3.1415927f)));
        // The position was written straight to the fields, so the cached bounding box must be
        // marked stale by hand.
        instance->flags |= INSTANCE_FLAG_BBOX_DIRTY;
        if (hooks.queueTreeUpdate != nullptr) hooks.queueTreeUpdate(instance);
    }

    // Collision events, the last record first. A script error that leaves an event drops the
    // records still pending: the next step starts from an empty stack.
    struct Drain {
        PhysicsWorldInternals& internals;
        ~Drain() {
            internals.contacts.records.clear();
            internals.contacts.index.Clear();
            internals.delivering = ContactRecord{};
        }
    } drain{*m_internals};
    while (PopContact()) {
        const ContactRecord& record = m_internals->delivering;
        // An event for an earlier record may have destroyed one of these fixtures, in which case
        // ForgetFixture has blanked it.
        if (record.fixtureA == nullptr || record.fixtureB == nullptr) continue;
        auto* a = reinterpret_cast<CInstance*>(record.fixtureA->GetBody()->GetUserData().pointer);
        auto* b = reinterpret_cast<CInstance*>(record.fixtureB->GetBody()->GetUserData().pointer);
        constexpr uint32_t gone = INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_REMOVAL_PENDING;
        // Also skips instances that an earlier event of this same drain destroyed or marked for
        // removal.
        if (a == nullptr || b == nullptr || (a->flags & gone) != 0 || (b->flags & gone) != 0) continue;
        if (hooks.performEvent == nullptr) continue;
        // The record being delivered stays where ForgetFixture reaches it: a fixture removed by the
        // first event empties it for the second.
        struct Current {
            PhysicsWorldInternals& internals;
            explicit Current(PhysicsWorldInternals& i) : internals(i) {
                internals.current = &internals.delivering;
            }
            // Runs on a script error too, so contact queries made outside a collision event find
            // no record.
            ~Current() { internals.current = nullptr; }
        } current(*m_internals);
        // Each instance gets the event once as self, with the other's object index as the subtype
        // that selects its handler.
        hooks.performEvent(a, b, kEventCollision, b->objectIndex);
        hooks.performEvent(b, a, kEventCollision, a->objectIndex);
    }
}

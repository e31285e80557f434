// Fixture prototypes, their binding to instances as bodies, and the per-instance body record.
#include <cmath>
#include <map>

#include "core/runtime/instance.h"
#include "core/runtime/script_error.h"
#include "physics/physics_internal.h"

namespace {

// Keeps numbered fixture prototypes and turns them into library fixtures on instance bodies. A
// prototype gets a shape, then points if it is a polygon or chain, and is then bound. Binding
// builds the geometry, shifts the prototype's shape by the offset, lets the library clone it and
// shifts it back, so one prototype can serve many instances. The first bind creates the instance's
// body and its CPhysicsObject record; later binds add fixtures to them. The record checks values
// before passing them to the body, and its destructor takes down joints and body together.
constexpr float kSkinRadius = 0.01f;

// The table owns the prototypes through raw pointers, so removing an entry has to go with deleting
// what it points to. The function-local static is built on first use, whatever the initialisation
// order of other files.
std::map<int32_t, CPhysicsFixture*>& FixtureTable() {
    static std::map<int32_t, CPhysicsFixture*> table;
    return table;
}
// Holds the last id given out; creation increments first, so the first prototype after a reset
// gets id 1.
int32_t g_nextFixtureId = 0;

// Supplies the name for error messages; it reads the instance's object index, so the instance must
// not be null when the hook is set.
const char* ObjectName(const CInstance* instance) {
    const PhysicsHooks& hooks = Physics_Hooks();
    return hooks.objectName != nullptr ? hooks.objectName(instance->objectIndex) : "<undefined>";
}

// (x, y) turned by the angle (radians).
void Rotate(float angle, float* x, float* y) {
    const float c = std::cos(angle), s = std::sin(angle);
    // Both results are computed before either is written back, since each needs the old x and y. A
    // quarter turn, angle pi/2, takes (1, 0) to (0, 1).
    const float rx = *x * c - *y * s;
    const float ry = *y * c + *x * s;
    *x = rx;
    *y = ry;
}

}  // namespace

// ---------------------------------------------------------------- prototypes

CPhysicsFixture::CPhysicsFixture(int32_t idValue)
    : id(idValue), m_definition(std::make_unique<b2FixtureDef>()) {
    m_definition->friction = 0.2f;
    m_definition->restitution = 0.0f;
    // With density left at zero, a first bind creates a static body, or a kinematic one if the
    // prototype asks for it.
    m_definition->density = 0.0f;
    m_definition->isSensor = false;
    m_definition->filter.categoryBits = 1;
    m_definition->filter.maskBits = 0xFFFF;
    // Of the three filter values the group index is the one BindFixture hands on; the category and
    // mask of a bound fixture come from the world's collision slots.
    m_definition->filter.groupIndex = 0;
}

// Fixtures already bound are unaffected, because the library cloned the shape when it created
// them.
CPhysicsFixture::~CPhysicsFixture() {
    ClearShape();
}

PhysicsFixtureSettings CPhysicsFixture::Settings() const {
    PhysicsFixtureSettings settings;
    settings.sensor = m_definition->isSensor;
    settings.group = m_definition->filter.groupIndex;
    settings.density = m_definition->density;
    settings.restitution = m_definition->restitution;
    settings.friction = m_definition->friction;
    return settings;
}

// Values are stored unchecked; BindFixture tests density, friction and restitution before the
// library sees them. Fixtures bound earlier keep their old values.
void CPhysicsFixture::SetSettings(const PhysicsFixtureSettings& settings) {
    m_definition->isSensor = settings.sensor;
    m_definition->filter.groupIndex = settings.group;
    m_definition->density = settings.density;
    m_definition->restitution = settings.restitution;
    m_definition->friction = settings.friction;
}

// Runs at the start of every shape setter, so a prototype owns at most one shape. The definition's
// pointer is cleared with it, as it would otherwise point at freed memory. A point capacity of
// zero also matters later: it is how a box is told from a polygon fed by points.
void CPhysicsFixture::ClearShape() {
    delete m_shape;
    m_shape = nullptr;
    m_definition->shape = nullptr;
    m_shapeType = PhysicsShape::None;
    m_points.clear();
    m_points.shrink_to_fit();
    m_pointCapacity = 0;
    m_chainBuilt = false;
}

void CPhysicsFixture::SetCircleShape(float radius) {
    ClearShape();
    // The old shape is already gone here, so a refused radius leaves the prototype without a
    // shape, and binding it then raises the missing-shape error.
    if (!physics_adapter::NonNegative(radius, "radius >= 0.0f")) return;
    auto* circle = new b2CircleShape();
    circle->m_radius = radius;
    circle->m_p.Set(0.0f, 0.0f);
    m_shape = circle;
    m_shapeType = PhysicsShape::Circle;
    m_definition->shape = m_shape;
}

// The polygon is complete at once and the point capacity stays zero, so AddPoint refuses to extend
// it and Finalise leaves it as built. Negative extents count by their absolute value.
void CPhysicsFixture::SetBoxShape(float halfWidth, float halfHeight) {
    ClearShape();
    auto* polygon = new b2PolygonShape();
    if (physics_adapter::Finite(halfWidth, halfHeight, "hx > 0 && hy > 0")) {
        // The library's box needs extents above its slop; a thinner one becomes that thin.
        polygon->SetAsBox(std::max(std::fabs(halfWidth), b2_linearSlop),
                          std::max(std::fabs(halfHeight), b2_linearSlop));
    } else {
        // A non-finite extent still yields a valid shape, the smallest box, so the prototype
        // remains bindable.
        polygon->SetAsBox(b2_linearSlop, b2_linearSlop);
    }
    m_shape = polygon;
    m_shapeType = PhysicsShape::Polygon;
    m_definition->shape = m_shape;
}

// Only an empty polygon is made here; its vertices arrive through AddPoint and reach the library
// in Finalise. Until then Bindable returns false.
void CPhysicsFixture::SetPolygonShape() {
    ClearShape();
    auto* polygon = new b2PolygonShape();
    polygon->m_radius = kSkinRadius;
    m_shape = polygon;
    m_shapeType = PhysicsShape::Polygon;
    m_definition->shape = m_shape;
    m_pointCapacity = 8;
    // Points are stored as flat x, y pairs, so eight points take sixteen floats.
    m_points.reserve(16);
}

// The loop flag has no effect until Finalise, which picks a closed loop or an open chain by it.
// ClearShape has reset the built mark, so the chain cannot be bound before that.
void CPhysicsFixture::SetChainShape(bool loopFlag) {
    ClearShape();
    auto* chain = new b2ChainShape();
    chain->m_radius = kSkinRadius;
    m_shape = chain;
    m_shapeType = PhysicsShape::Chain;
    m_definition->shape = m_shape;
    loop = loopFlag;
    m_pointCapacity = 8;
    m_points.reserve(16);
}

void CPhysicsFixture::SetEdgeShape(float x1, float y1, float x2, float y2) {
    ClearShape();
    auto* edge = new b2EdgeShape();
    edge->SetTwoSided(b2Vec2(x1, y1), b2Vec2(x2, y2));
    edge->m_radius = kSkinRadius;
    m_shape = edge;
    m_shapeType = PhysicsShape::Edge;
    m_definition->shape = m_shape;
    // The edge is already complete; Finalise has no branch for this type and passes over these
    // stored points.
    m_points = {x1, y1, x2, y2};
    m_pointCapacity = 2;
}

// Returns true when the point is accepted. Circles, edges and boxes take no points and return
// false without an error, as does a ninth polygon point.
bool CPhysicsFixture::AddPoint(float x, float y) {
    if (m_shapeType == PhysicsShape::None) {
        Error_Raise("physics_fixture_add_point called without shape having been set");
        return false;
    }
    if (m_shapeType == PhysicsShape::Polygon && m_pointCapacity > 0) {
        if (PointCount() >= 8) return false;
        m_points.push_back(x);
        m_points.push_back(y);
        const int32_t n = PointCount();
        if (n < 3) return true;
        // For each edge from i to i1, the cross product must put every other vertex on the same
        // side. With (0,0), (1,0), (1,1) the first edge gives 1 * 1 - 1 * 0 = 1 and passes; with
        // (0,0), (1,1), (1,0) it gives 0 * 1 - 1 * 1 = -1 and raises the error. The small
        // tolerance lets points in a straight line through.
        for (int32_t i = 0; i < n; ++i) {
            const int32_t i1 = (i + 1) % n;
            const float px = m_points[2 * i], py = m_points[2 * i + 1];
            const float dx = m_points[2 * i1] - px, dy = m_points[2 * i1 + 1] - py;
            for (int32_t j = 0; j < n; ++j) {
                if (j == i || j == i1) continue;
                if ((m_points[2 * j + 1] - py) * dx - (m_points[2 * j] - px) * dy <= -0.00001f) {
                    Error_Raise(
                        "ERROR: The polygon shape for fixture %d is concave or ordered anti-clockwise", id);
                    return false;
                }
            }
        }
        return true;
    }
    if (m_shapeType == PhysicsShape::Chain) {
        if (PointCount() >= m_pointCapacity) {
            // Capacity grows by half, 8 to 12 to 18 to 27. Integer division would stall at a
            // capacity of 1, so the start value of 8 matters.
            m_pointCapacity = m_pointCapacity * 3 / 2;
            m_points.reserve(size_t(m_pointCapacity) * 2);
        }
        m_points.push_back(x);
        m_points.push_back(y);
        return true;
    }
    return false;
}

bool CPhysicsFixture::Finalise(CInstance* instance) {
    const int32_t n = PointCount();
    // Circles and boxes have no stored points and are ready as they are. An empty polygon or chain
    // also gets through here and is stopped by Bindable.
    if (n == 0) return true;
    std::vector<b2Vec2> points(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) points[size_t(i)].Set(m_points[2 * i], m_points[2 * i + 1]);
    if (m_shapeType == PhysicsShape::Polygon && m_pointCapacity > 0) {
        if (n <= 2) {
            Error_Raise("Too few vertices in polygon shape fixture for %s", ObjectName(instance));
            return false;
        }
        // The points are checked before the library builds from them, so a rejected set leaves the
        // polygon's previous geometry in place.
        if (!physics_adapter::PolygonPointsValid(points.data(), n)) return false;
        auto* polygon = static_cast<b2PolygonShape*>(m_shape);
        polygon->Set(points.data(), n);
        polygon->m_radius = kSkinRadius;
    } else if (m_shapeType == PhysicsShape::Chain) {
        // A chain bound before is built again from its points.
        auto* chain = static_cast<b2ChainShape*>(m_shape);
        // The library expects an empty chain before creating one, so the old vertices go first.
        // The built mark drops with them: if the points are refused below, the chain stays
        // unbindable.
        chain->Clear();
        m_chainBuilt = false;
        if (!physics_adapter::ChainPointsValid(points.data(), n, loop)) return false;
        if (loop) {
            chain->CreateLoop(points.data(), n);
        } else {
            // Ghost vertices continuing the first and last edges: the chain ends as open edges do.
            const b2Vec2 before = points[0] + (points[0] - points[1]);
            // For a chain starting (0,0), (10,0) the vertex before is (-10,0); for one ending
            // (10,0), (10,5) the vertex after is (10,10). Both lines read a neighbouring point, so
            // at least two points are needed.
            const b2Vec2 after = points[size_t(n - 1)] + (points[size_t(n - 1)] - points[size_t(n - 2)]);
            chain->CreateChain(points.data(), n, before, after);
        }
        chain->m_radius = kSkinRadius;
        m_chainBuilt = true;
    }
    return true;
}

// Guards CreateFixture against geometry that Finalise has not built. A box passes the polygon test
// with its four vertices.
bool CPhysicsFixture::Bindable() const {
    if (m_shape == nullptr) return false;
    if (m_shapeType == PhysicsShape::Chain) return m_chainBuilt;
    if (m_shapeType == PhysicsShape::Polygon)
        return static_cast<const b2PolygonShape*>(m_shape)->m_count >= 3;
    return true;
}

// Moves the prototype's own shape in place, in world units. BindFixture calls it with the offset
// before creating a fixture and with the negated offset afterwards; a missed second call would
// carry the shift into the next bind.
void CPhysicsFixture::OffsetShape(float dx, float dy) {
    if (m_shape == nullptr) return;
    const b2Vec2 d(dx, dy);
    switch (m_shapeType) {
        case PhysicsShape::Circle:
            static_cast<b2CircleShape*>(m_shape)->m_p += d;
            break;
        case PhysicsShape::Edge: {
            auto* edge = static_cast<b2EdgeShape*>(m_shape);
            edge->m_vertex0 += d;
            edge->m_vertex1 += d;
            edge->m_vertex2 += d;
            edge->m_vertex3 += d;
            break;
        }
        case PhysicsShape::Polygon: {
            // Every vertex of the polygon, boxes included, and its centroid.
            auto* polygon = static_cast<b2PolygonShape*>(m_shape);
            for (int32_t i = 0; i < polygon->m_count; ++i) polygon->m_vertices[i] += d;
            // Edge normals need no change, since a pure shift does not turn them.
            polygon->m_centroid += d;
            break;
        }
        case PhysicsShape::Chain: {
            auto* chain = static_cast<b2ChainShape*>(m_shape);
            for (int32_t i = 0; i < chain->m_count; ++i) chain->m_vertices[i] += d;
            // The ghost vertices move along, or the end edges would see neighbours in the wrong
            // direction.
            chain->m_prevVertex += d;
            chain->m_nextVertex += d;
            break;
        }
        case PhysicsShape::None:
            break;
    }
}

// The table owns the new prototype; the returned pointer is good until PhysicsFixture_Delete or
// PhysicsFixture_ClearTable frees it.
CPhysicsFixture* PhysicsFixture_Create() {
    auto* fixture = new CPhysicsFixture(++g_nextFixtureId);
    FixtureTable()[fixture->id] = fixture;
    return fixture;
}

CPhysicsFixture* PhysicsFixture_Find(int32_t id) {
    const auto found = FixtureTable().find(id);
    return found != FixtureTable().end() ? found->second : nullptr;
}

// Frees the prototype only. Fixtures made from it live on with their own cloned shapes. Returns
// false for an unknown id.
bool PhysicsFixture_Delete(int32_t id) {
    const auto found = FixtureTable().find(id);
    if (found == FixtureTable().end()) return false;
    delete found->second;
    FixtureTable().erase(found);
    return true;
}

void PhysicsFixture_ClearTable() {
    for (auto& [id, fixture] : FixtureTable()) delete fixture;
    FixtureTable().clear();
}

// Call it after PhysicsFixture_ClearTable: with prototypes still in the table, a new one would
// take a used id and overwrite the entry that owns the old one.
void PhysicsFixture_ResetIds() {
    g_nextFixtureId = 0;
}

int32_t PhysicsFixture_BindToTarget(CInstance* self, CInstance* other, int32_t fixtureId, int32_t target,
                                    float offsetX, float offsetY) {
    CPhysicsFixture* fixture = PhysicsFixture_Find(fixtureId);
    if (fixture == nullptr) {
        Error_Raise("The physics fixture does not exist");
        return -1;
    }
    CPhysicsWorld* world = Physics_CurrentWorld();
    if (world == nullptr) {
        Error_Raise("Cannot bind a fixture if no physics world exists for the current room");
        return -1;
    }
    int32_t result = -1;
    const PhysicsHooks& hooks = Physics_Hooks();
    if (hooks.forEachTarget == nullptr) return -1;
    hooks.forEachTarget(target, self, other, [&](CInstance* instance) {
        if (!instance->IsAlive()) return;
        // Each living target overwrites the result, so with several targets the caller gets the
        // fixture id of the last one visited, or -1 if that bind failed. The final false means the
        // shape is moved by the offset, not the body.
        result = world->BindFixture(fixture, instance, offsetX, offsetY, false);
    });
    return result;
}

// ---------------------------------------------------------------- binding

int32_t CPhysicsWorld::BindFixture(CPhysicsFixture* prototype, CInstance* instance, float ox, float oy,
                                   bool placeByOffset) {
    // Points are turned into geometry on every bind, so points added since the last one take
    // effect for this fixture.
    if (!prototype->Finalise(instance)) return -1;
    if (prototype->ShapeType() == PhysicsShape::None) {
        Error_Raise("No fixture shape data present for %s\n", ObjectName(instance));
        return -1;
    }
    // A polygon or chain whose points were never accepted has nothing the library could build.
    if (!prototype->Bindable()) {
        physics_adapter::Refuse("m_count >= 3");
        return -1;
    }
    if (!physics_adapter::Finite(ox, oy, "offset.IsValid()") ||
        !physics_adapter::Finite(instance->x, instance->y, "position.IsValid()") ||
        !physics_adapter::Finite(instance->imageAngle, "std::isfinite(angle)")) {
        return -1;
    }
    // A reference, not a copy: the filter change below touches the prototype itself. Once the
    // checks that follow have passed there is no early return, so the filter and the shape are
    // restored on every path.
    b2FixtureDef& definition = prototype->Definition();
    if (!physics_adapter::Finite(definition.density, "def->density >= 0.0f") ||
        !physics_adapter::NonNegative(definition.friction, "def->friction >= 0.0f") ||
        !physics_adapter::Finite(definition.restitution, "def->restitution >= 0.0f")) {
        return -1;
    }
    const int32_t slot = AssignCollisionCategory(instance->objectIndex);
    // Without a slot, category and mask are both zero.
    const uint32_t category = slot >= 0 ? m_slots[slot].categoryBit : 0u;
    const uint32_t mask = slot >= 0 ? m_slots[slot].mask : 0u;
    const b2Filter prototypeFilter = definition.filter;
    // The real category and mask are written straight to the fixture by SetFilterWords once it
    // exists; this filter serves only during creation.
    definition.filter = physics_adapter::OpenFilter(prototypeFilter.groupIndex);

    // Positive density wins over the kinematic flag: density 0.5 gives a dynamic body even when
    // kinematic is set.
    const b2BodyType type = definition.density > 0.0f ? b2_dynamicBody
                            : prototype->kinematic    ? b2_kinematicBody
                                                      : b2_staticBody;
    // The instance angle is in degrees and turns the opposite way to the body's radians: 90
    // becomes about -1.5708.
    const float h = float(-double(instance->imageAngle) * 3.14159265358979323846 / 180.0);
    int32_t id = -1;
    if (CPhysicsObject* object = instance->physicsObject) {
        b2Body* body = object->body;
        // The first fixture decides the body type. Later prototypes leave it alone, unless every
        // fixture has been removed in the meantime.
        if (body->GetFixtureList() == nullptr) body->SetType(type);
        float mx = ox * scale, my = oy * scale;
        if (ox != 0.0f || oy != 0.0f) Rotate(h, &mx, &my);
        prototype->OffsetShape(mx, my);
        // The library clones the shape here, so the shift has to come before this call and can be
        // undone right after it.
        b2Fixture* fixture = body->CreateFixture(&definition);
        physics_adapter::SetFilterWords(fixture, category, mask);
        id = object->AddFixture(fixture);
        prototype->OffsetShape(-mx, -my);
    } else {
        b2BodyDef bodyDef;
        bodyDef.type = type;
        bodyDef.angle = h;
        // Damping and the awake state are taken from the prototype that creates the body;
        // prototypes bound later do not change them.
        bodyDef.linearDamping = prototype->linearDamping;
        bodyDef.angularDamping = prototype->angularDamping;
        bodyDef.allowSleep = true;
        bodyDef.awake = prototype->awake;
        bodyDef.fixedRotation = false;
        bodyDef.bullet = false;
        bodyDef.enabled = true;
        // Leads from a library body back to its instance.
        bodyDef.userData.pointer = reinterpret_cast<uintptr_t>(instance);
        bodyDef.gravityScale = 1.0f;
        float rx = ox, ry = oy;
        if (placeByOffset && (ox != 0.0f || oy != 0.0f)) Rotate(h, &rx, &ry);
        // Either the body moves or the shape does. For an instance at (100, 50) with offset (10,
        // 0), angle 0 and scale 0.1, placing by offset puts the body at (9, 5) with the shape
        // unshifted; otherwise the body sits at (10, 5) and the shape is shifted by (1, 0).
        bodyDef.position = placeByOffset ? b2Vec2((instance->x - rx) * scale, (instance->y - ry) * scale)
                                         : b2Vec2(instance->x * scale, instance->y * scale);
        b2Body* body = m_world->CreateBody(&bodyDef);
        float mx = ox * scale, my = oy * scale;
        if (ox != 0.0f || oy != 0.0f) Rotate(h, &mx, &my);
        if (!placeByOffset) prototype->OffsetShape(mx, my);
        b2Fixture* fixture = body->CreateFixture(&definition);
        physics_adapter::SetFilterWords(fixture, category, mask);
        auto* record = new CPhysicsObject(this, body, instance);
        if (placeByOffset) {
            // Kept in pixels and unrotated, as passed in.
            record->offsetX = ox;
            record->offsetY = oy;
        }
        record->categorySlot = slot;
        // From here on the next bind for this instance takes the branch above and adds to the same
        // body.
        instance->physicsObject = record;
        id = record->AddFixture(fixture);
        if (!placeByOffset) prototype->OffsetShape(-mx, -my);
    }
    definition.filter = prototypeFilter;
    // Bodies bound earlier collide with the categories made since, once their masks take them.
    if (m_filtersDirty) {
        RefreshFilters();
        m_filtersDirty = false;
    }
    return id;
}

// Does nothing for a null instance or one without a body, so callers need not check first.
void CPhysicsWorld::DestroyBody(CInstance* instance) {
    if (instance == nullptr || instance->physicsObject == nullptr) return;
    DropObject(instance);
}

bool CPhysicsWorld::TestOverlap(CInstance* a, CInstance* b, float x, float y, float angle) const {
    if (a->physicsObject == nullptr || b->physicsObject == nullptr) return false;
    if (!physics_adapter::Finite(x, y, "position.IsValid()") ||
        !physics_adapter::Finite(angle, "std::isfinite(angle)")) {
        return false;
    }
    // Fixtures of a are tested as if its body stood at this position, in world units, and angle,
    // in radians; the body itself is not moved. Those of b are tested where they are now.
    const b2Transform placed(b2Vec2(x, y), b2Rot(angle));
    const b2Body* bodyB = b->physicsObject->body;
    for (const b2Fixture* fa = a->physicsObject->body->GetFixtureList(); fa != nullptr; fa = fa->GetNext()) {
        for (const b2Fixture* fb = bodyB->GetFixtureList(); fb != nullptr; fb = fb->GetNext()) {
            if (b2TestOverlap(fa->GetShape(), 0, fb->GetShape(), 0, placed, bodyB->GetTransform()))
                return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- the body record

CPhysicsObject::CPhysicsObject(CPhysicsWorld* worldValue, b2Body* bodyValue, CInstance* instanceValue)
    : world(worldValue), body(bodyValue), instance(instanceValue) {
    // The previous position starts at the current one, so a new body shows no movement. The body
    // must therefore exist before its record.
    previousX = body->GetPosition().x;
    previousY = body->GetPosition().y;
    fixtures.reserve(16);
}

CPhysicsObject::~CPhysicsObject() {
    if (body != nullptr) {
        // The joints go from the table first; then the body in its own world, whose destruction
        // listener makes the pending contacts forget its fixtures.
        for (b2JointEdge* edge = body->GetJointList(); edge != nullptr;) {
            // Read before the joint is deleted, because the edge is part of the library joint and
            // goes with it.
            b2JointEdge* next = edge->next;
            if (CPhysicsJoint* joint = CPhysicsJoint_FindByLibraryJoint(edge->joint))
                world->DeleteJoint(joint->id);
            edge = next;
        }
        // Any joint still attached, such as one without a table entry, is destroyed by the library
        // along with the body.
        world->Library()->DestroyBody(body);
        body = nullptr;
    }
    fixtures.clear();
    // The link is cleared only if it still points here, so a newer record on the instance is left
    // alone.
    if (instance != nullptr && instance->physicsObject == this) instance->physicsObject = nullptr;
}

// Ids count per body and are not reused after a removal. An id is used up even when the fixture
// belongs to another body and is not stored; a null fixture is stored as null, and lookups treat
// it like an unknown id.
int32_t CPhysicsObject::AddFixture(b2Fixture* fixture) {
    const int32_t id = nextFixtureId++;
    if (fixture == nullptr || fixture->GetBody() == body) fixtures[id] = fixture;
    return id;
}

b2Fixture* CPhysicsObject::Fixture(int32_t id) const {
    const auto found = fixtures.find(id);
    return found != fixtures.end() ? found->second : nullptr;
}

// An unknown id reads as 0, which a caller cannot tell from a real density of 0; friction and
// restitution below work the same way.
float CPhysicsObject::GetFixtureDensity(int32_t id) const {
    const b2Fixture* fixture = Fixture(id);
    return fixture != nullptr ? fixture->GetDensity() : 0.0f;
}
float CPhysicsObject::GetFixtureFriction(int32_t id) const {
    const b2Fixture* fixture = Fixture(id);
    return fixture != nullptr ? fixture->GetFriction() : 0.0f;
}
float CPhysicsObject::GetFixtureRestitution(int32_t id) const {
    const b2Fixture* fixture = Fixture(id);
    return fixture != nullptr ? fixture->GetRestitution() : 0.0f;
}

bool CPhysicsObject::RemoveFixture(int32_t id) {
    b2Fixture* fixture = Fixture(id);
    if (fixture == nullptr) return false;
    // The world must drop its references while the fixture still exists; after the next line the
    // pointer is dead. The body stays, even with no fixtures left.
    world->ForgetFixture(fixture);
    body->DestroyFixture(fixture);
    fixtures.erase(id);
    return true;
}

void CPhysicsObject::SetFixtureDensity(int32_t id, float value) {
    b2Fixture* fixture = Fixture(id);
    if (fixture == nullptr || !physics_adapter::NonNegative(value, "density >= 0.0f")) return;
    fixture->SetDensity(value);
    // The library does not recompute mass when a density changes. This step does, and it also
    // replaces values set through SetMassProperties.
    body->ResetMassData();
}
// Contacts that already exist keep the friction they were mixed with; the new value applies to
// contacts made later.
void CPhysicsObject::SetFixtureFriction(int32_t id, float value) {
    b2Fixture* fixture = Fixture(id);
    if (fixture != nullptr && physics_adapter::Finite(value, "std::isfinite(friction)"))
        fixture->SetFriction(value);
}
void CPhysicsObject::SetFixtureRestitution(int32_t id, float value) {
    b2Fixture* fixture = Fixture(id);
    if (fixture != nullptr && physics_adapter::Finite(value, "std::isfinite(restitution)"))
        fixture->SetRestitution(value);
}

// Takes world units, not pixels, and keeps the angle. The body is woken because moving it does not
// do so, and a sleeping body would not react to its new surroundings.
void CPhysicsObject::SetPosition(float x, float y) {
    if (!physics_adapter::Finite(x, y, "position.IsValid()")) return;
    body->SetTransform(b2Vec2(x, y), body->GetAngle());
    body->SetAwake(true);
}

void CPhysicsObject::SetRotation(float degrees) {
    // Unlike BindFixture this does not flip the sign, so the caller passes degrees in the body's
    // own direction: 180 becomes about 3.1416.
    const float radians = float(double(degrees) * 3.14159265358979323846 / 180.0);
    if (!physics_adapter::Finite(radians, "std::isfinite(angle)")) return;
    body->SetTransform(body->GetPosition(), radians);
    body->SetAwake(true);
}

void CPhysicsObject::SetLinearVelocity(float vx, float vy) {
    if (!physics_adapter::Finite(vx, vy, "v.IsValid()")) return;
    const float squared = vx * vx + vy * vy;
    // The library ignores velocity on static bodies, so a non-zero one turns the body kinematic,
    // and it stays so afterwards. A zero velocity leaves a static body static.
    if (squared > 0.0f && body->GetType() == b2_staticBody) body->SetType(b2_kinematicBody);
    if (body->GetType() != b2_staticBody) {
        if (squared > 0.0f) body->SetAwake(true);
        body->SetLinearVelocity(b2Vec2(vx, vy));
    }
    body->SetAwake(true);
}

void CPhysicsObject::SetAngularVelocity(float degreesPerSecond) {
    const float radians = float(double(degreesPerSecond) * 3.14159265358979323846 / 180.0);
    if (!physics_adapter::Finite(radians, "std::isfinite(w)")) return;
    // A static body is not converted here as it is in SetLinearVelocity; the spin is dropped.
    if (body->GetType() != b2_staticBody) body->SetAngularVelocity(radians);
    body->SetAwake(true);
}

// Point and force are in world coordinates; a point away from the centre of mass also adds torque.
// The force acts over the next step, and the final true wakes the body.
void CPhysicsObject::ApplyForce(float x, float y, float fx, float fy) {
    if (body->GetType() != b2_dynamicBody) return;
    if (!physics_adapter::Finite(x, y, "point.IsValid()") ||
        !physics_adapter::Finite(fx, fy, "force.IsValid()"))
        return;
    body->ApplyForce(b2Vec2(fx, fy), b2Vec2(x, y), true);
}

// Changes velocity at once instead of over a step: an impulse of 6 on a mass of 2 adds 3 to the
// speed.
void CPhysicsObject::ApplyImpulse(float x, float y, float ix, float iy) {
    if (body->GetType() != b2_dynamicBody) return;
    if (!physics_adapter::Finite(x, y, "point.IsValid()") ||
        !physics_adapter::Finite(ix, iy, "impulse.IsValid()"))
        return;
    body->ApplyLinearImpulse(b2Vec2(ix, iy), b2Vec2(x, y), true);
}

void CPhysicsObject::ApplyLocalForce(float x, float y, float fx, float fy) {
    if (body->GetType() != b2_dynamicBody) return;
    if (!physics_adapter::Finite(x, y, "point.IsValid()") ||
        !physics_adapter::Finite(fx, fy, "force.IsValid()"))
        return;
    const b2Transform& xf = body->GetTransform();
    // The force is a direction and is only rotated; the point is rotated and moved. For a body at
    // (5, 0) turned by 90 degrees, force (1, 0) becomes (0, 1) and point (1, 0) becomes (5, 1).
    body->ApplyForce(b2Mul(xf.q, b2Vec2(fx, fy)), b2Mul(xf, b2Vec2(x, y)), true);
}

void CPhysicsObject::ApplyLocalImpulse(float x, float y, float ix, float iy) {
    if (body->GetType() != b2_dynamicBody) return;
    if (!physics_adapter::Finite(x, y, "point.IsValid()") ||
        !physics_adapter::Finite(ix, iy, "impulse.IsValid()"))
        return;
    const b2Transform& xf = body->GetTransform();
    // Same conversion as ApplyLocalForce, rotation alone for the impulse and the full transform
    // for the point.
    body->ApplyLinearImpulse(b2Mul(xf.q, b2Vec2(ix, iy)), b2Mul(xf, b2Vec2(x, y)), true);
}

void CPhysicsObject::ApplyTorque(float torque) {
    if (body->GetType() != b2_dynamicBody || !physics_adapter::Finite(torque, "std::isfinite(torque)"))
        return;
    body->ApplyTorque(torque, true);
}

void CPhysicsObject::ApplyAngularImpulse(float impulse) {
    if (body->GetType() != b2_dynamicBody || !physics_adapter::Finite(impulse, "std::isfinite(impulse)"))
        return;
    body->ApplyAngularImpulse(impulse, true);
}

void CPhysicsObject::SetMassProperties(float mass, float centreX, float centreY, float inertia) {
    if (!physics_adapter::Finite(mass, "std::isfinite(mass)") ||
        !physics_adapter::Finite(centreX, centreY, "center.IsValid()") ||
        !physics_adapter::Finite(inertia, "std::isfinite(I)")) {
        return;
    }
    // The library refuses an inertia at or below the mass times the squared centre distance.
    if (body->GetType() == b2_dynamicBody && mass > 0.0f && inertia > 0.0f &&
        inertia - mass * (centreX * centreX + centreY * centreY) <= 0.0f) {
        physics_adapter::Refuse("m_I > 0.0f");
        return;
    }
    b2MassData data;
    data.mass = mass;
    data.center.Set(centreX, centreY);
    data.I = inertia;
    // The library ignores this for bodies that are not dynamic and replaces a mass of zero or less
    // with 1. A later mass reset, as in SetFixtureDensity, overwrites these values.
    body->SetMassData(&data);
}

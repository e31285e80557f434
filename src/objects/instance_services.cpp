/*
 * Keeps the global event stamp and gives rooms and instance code plain functions that reach object
 * definitions, instance methods and physics. The calls that take an object definition accept null
 * and then do nothing or answer false. On destruction an instance is taken out of the
 * pending-change lists, so that none of them keeps a pointer to it. A physics body is made by
 * putting the object's settings and scaled points on a temporary fixture, which the room's physics
 * world binds to the instance.
 */
#include "objects/instance_services.h"

#include <cmath>
#include <vector>

#include "core/base/console.h"
#include "core/runtime/instance.h"
#include "core/runtime/instance_world.h"
#include "core/runtime/script_error.h"
#include "objects/instance_world_services.h"
#include "objects/object_def.h"
#include "objects/update_lists.h"
#include "physics/physics_world.h"
#include "rooms/room.h"

namespace {
int64_t g_instancePassCounter = 0;
}  // namespace

int64_t InstancePassCounter_Get() { return g_instancePassCounter; }
// A pass that gets 5 here leaves the stamp at 6, so until a reset, instances made earlier carry 5
// or less and those made during the pass 6 or more.
int64_t InstancePassCounter_Advance() { return g_instancePassCounter++; }
void InstancePassCounter_Reset() { g_instancePassCounter = 0; }

void CObjectDef_LinkInstance(CObjectDef* object, CInstance* instance) {
    if (object != nullptr) object->LinkInstance(instance);
}

void CObjectDef_UnlinkInstance(CObjectDef* object, CInstance* instance) {
    if (object != nullptr) object->UnlinkInstance(instance);
}

bool CObjectDef_UsesPhysics(const CObjectDef* object) { return object != nullptr && object->usesPhysics; }

void Instance_RemoveFromLists(CInstance* instance) {
    std::vector<CInstance*>& activation = ActivationChangeList();
    // The test is on the whole list: another instance waiting there is enough to have this one
    // unlinked from the room.
    if (!activation.empty()) {
        InstanceList_Drop(activation, instance);
        if (CRoom* room = Room_Current()) room->UnlinkInstance(instance);
    }
    InstanceList_Drop(LayerMoveList(), instance);
    InstanceList_Drop(ObjectChangeList(), instance);
}

void Instance_DestroyNow(CInstance* instance) { instance->Destroy(); }

void Instance_CreatePhysicsBody(CInstance* instance, CRoom* room) {
    const CObjectDef* def = instance != nullptr ? instance->object : nullptr;
    if (def == nullptr || !def->usesPhysics || !InstanceWorld_SpriteExists(instance->spriteIndex)) return;
    if (room == nullptr || room->physicsWorld == nullptr) return;
    CPhysicsWorld* world = room->physicsWorld;
    const float k = world->scale;
    const std::vector<float>& points = def->physicsPoints;
    // Points are x, y pairs.
    const size_t count = points.size() / 2;
    if (count == 0) {
        DebugConsole().Output("Physics data with no vertices found, ignoring\n");
        return;
    }
    const char* name = Object_GetName(instance->objectIndex);
    float offsetX = 0.0f, offsetY = 0.0f;
    CPhysicsFixture* fixture = PhysicsFixture_Create();
    // The prototype goes again however the binding ends (a raised error leaves by throwing).
    struct Drop {
        int32_t id;
        ~Drop() { PhysicsFixture_Delete(id); }
    } drop{fixture->id};
    if (def->shape == 0) {
        // A circle takes its offset from the first pair and its radius from points[2], the start
        // of the second, so it needs two pairs.
        if (count < 2) {
            Error_Raise("Corrupt shape data for %s\n", name);
            return;
        }
        // Scales 2 and 2.00005 pass; -1 and 1 differ by 2 and raise the error, while -1 and -1
        // pass.
        if (std::fabs(instance->imageXScale - instance->imageYScale) >= 0.0001f) {
            Error_Raise("Image scale for physics object using circle collision should not vary across axes: %s\n", name);
            return;
        }
        // A mirrored instance's circle is the same circle.
        fixture->SetCircleShape(std::fabs(k * points[2] * instance->imageXScale));
        // The offset is not multiplied by k as the radius is: points starting 16, 16, 8 with scale
        // 2 and k 0.1 give radius 1.6 and offset -32, -32.
        offsetX = -points[0] * instance->imageXScale;
        offsetY = -points[1] * instance->imageXScale;
    } else if (def->shape == 1 || def->shape == 2) {
        fixture->SetPolygonShape();
        // A mirrored instance takes its points the other way round, so the winding stays clockwise.
        const bool reverse = instance->imageXScale * instance->imageYScale < 0.0f;
        // The product is negative when just one axis is mirrored; mirroring both keeps the
        // winding. Reversed, 4 points are taken as 3, 2, 1, 0.
        for (size_t n = 0; n < count; ++n) {
            const size_t i = reverse ? count - 1 - n : n;
            fixture->AddPoint(k * points[2 * i] * instance->imageXScale, k * points[2 * i + 1] * instance->imageYScale);
        }
    }
    fixture->linearDamping = def->linearDamping;
    fixture->angularDamping = def->angularDamping;
    fixture->awake = def->awake;
    fixture->kinematic = def->kinematic;
    PhysicsFixtureSettings settings;
    settings.sensor = def->sensor;
    settings.group = int16_t(def->collisionGroup);
    settings.density = def->density;
    settings.restitution = def->restitution;
    settings.friction = def->friction;
    fixture->SetSettings(settings);
    world->BindFixture(fixture, instance, offsetX, offsetY, true);
}

void Instance_ApplyFrictionGravity(CInstance* instance) { instance->ApplyFrictionGravity(); }

bool Instance_StepPath(CInstance* instance) { return instance->StepPath(); }


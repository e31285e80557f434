// A small physics scene for the unit tests: one world installed as the current room's, instances of
// numbered objects, collision pairs and parents of the test's choosing, and every collision event
// recorded with the contact the variables would read.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/runtime/instance.h"
#include "core/runtime/object_model.h"
#include "core/runtime/rvalue.h"
#include "core/value_test_support.h"
#include "objects/instance_id_map.h"
#include "physics/physics_entry.h"
#include "physics/physics_hooks.h"
#include "physics/physics_world.h"

// Lets a physics world run with no game behind it. The hooks installed in SetUp answer from plain
// fields of the scene, so a test changes room speed, pairs, parents or the path stub by assigning
// them, even between steps. Spawn creates an instance, BindBox gives it a body, and the world's
// Step reports back through performEvent, which queries the contact during the event and stores
// the answers in one of these records. The hooks find the scene through a single static pointer,
// so one scene is live at a time. TearDown deletes the world before it frees the instances.
struct CollisionSeen {
    CInstance* self;
    CInstance* other;
    int32_t subtype;
    int32_t points;
    // Only contact point 0 is kept. The results of both queries are ignored, so check points
    // before relying on these values.
    float x0, y0, nx, ny;
};

class PhysicsScene : public testing::Test {
protected:
    void SetUp() override {
        // The hook lambdas capture nothing and reach the scene through this pointer, so it is set
        // before the world can call one.
        s_scene = this;
        PhysicsHooks hooks;
        // Hands out the address of the pointer, not the world itself, so a test that deletes or
        // replaces world is seen at once.
        hooks.roomWorldField = [] { return s_scene->roomExists ? &s_scene->world : nullptr; };
        hooks.updateSpeed = [] { return s_scene->roomSpeed; };
        hooks.firstActive = [] { return s_scene->instances.empty() ? nullptr : s_scene->instances.front(); };
        hooks.performEvent = [](CInstance* self, CInstance* other, int32_t type, int32_t subtype) {
            if (type == 4) {
                CollisionSeen seen{self, other, subtype, 0, 0, 0, 0, 0};
                seen.points = s_scene->world->GetContactPointCount(self);
                s_scene->world->GetContactPoint(self, 0, &seen.x0, &seen.y0);
                s_scene->world->GetContactNormal(self, 0, &seen.nx, &seen.ny);
                s_scene->collisions.push_back(seen);
                // Runs after the record is stored, so a callback that removes fixtures or bodies
                // cannot alter what this event saw.
                if (s_scene->onCollision) s_scene->onCollision(self, other);
            } else {
                s_scene->otherEvents.push_back({type, subtype});
            }
        };
        hooks.stepPath = [](CInstance* instance) {
            if (s_scene->pathStep == nullptr) return false;
            return s_scene->pathStep(instance);
        };
        hooks.objectName = [](int32_t object) {
            // Static, so the returned characters outlive the call; the next call overwrites them.
            static std::string name;
            name = "obj_" + std::to_string(object);
            return name.c_str();
        };
        hooks.objectParent = [](int32_t object) {
            const auto found = s_scene->parents.find(object);
            return found != s_scene->parents.end() ? found->second : -1;
        };
        hooks.collisionPartners = [](int32_t object, std::vector<int32_t>* out) {
            out->clear();
            // A pair counts in both directions. With {1, 5}, object 1 gets 5 and object 5 gets 1;
            // {3, 3} gives 3 just once because of the else.
            for (const auto& [a, b] : s_scene->pairs) {
                if (a == object) {
                    out->push_back(b);
                } else if (b == object) {
                    out->push_back(a);
                }
            }
        };
        hooks.forEachTarget = [](int32_t target, CInstance* self, CInstance*,
                                 const std::function<void(CInstance*)>& visit) {
            if (target == -1) {
                visit(self);
                return;
            }
            // Iterates over a copy, because a visit that spawns an instance would invalidate
            // iterators into the live vector.
            const std::vector<CInstance*> all = s_scene->instances;
            for (CInstance* instance : all) {
                if (instance->objectIndex == target || instance->id == target) visit(instance);
            }
        };
        hooks.findJointInstance = [](int32_t value, CInstance* self, CInstance* other) -> CInstance* {
            if (value == -1) return self;
            if (value == -2) return other;
            for (CInstance* instance : s_scene->instances) {
                // Spawned ids start at 100000, so a smaller value is an object number and yields
                // its earliest spawned instance.
                if (value < 100000 ? instance->objectIndex == value : instance->id == value) return instance;
            }
            return nullptr;
        };
        Physics_SetHooks(hooks);
        PhysicsFixture_ClearTable();
        PhysicsFixture_ResetIds();
        CPhysicsJoint_ClearTable();
        CPhysicsJoint_ResetIds();
        // One pixel is 0.1 world units, so a half width of 8 pixels becomes 0.8. The update speed
        // matches the default room speed, which gives one library step per frame.
        world = new CPhysicsWorld(0.1f, 60);
    }

    void TearDown() override {
        // A test may already have deleted the world and set the pointer to null; deleting null
        // does nothing.
        delete world;
        world = nullptr;
        PhysicsFixture_ClearTable();
        CPhysicsJoint_ClearTable();
        Physics_ClearAssertHandler();
        Physics_SetHooks(PhysicsHooks{});
        for (CInstance* instance : instances) {
            // The map entry goes first, since its key is read from the instance that is freed
            // next.
            InstanceIdMap().Delete(instance->id);
            QPObjectBase::FreeNow(instance, false);
        }
        instances.clear();
        QPObjectBase::FreeNow(Instance_Prototype(), false);
        Instance_ResetPrototype();
        ObjectModel_Reset();
        s_scene = nullptr;
    }

    // A new instance of the object at (x, y) pixels, last in the active list.
    CInstance* Spawn(int32_t object, float x, float y, float imageAngle = 0.0f) {
        // The id follows from the list size, so ids stay unique only while instances is appended
        // to and never shortened.
        auto* instance = new CInstance(x, y, 100000 + int32_t(instances.size()), object, false);
        instance->imageAngle = imageAngle;
        if (!instances.empty()) instances.back()->nextActive = instance;
        instances.push_back(instance);
        return instance;
    }

    // A box prototype (half extents in pixels) bound to the instance; the fixture id.
    int32_t BindBox(CInstance* instance, float halfWidth, float halfHeight, float density,
                    bool sensor = false) {
        CPhysicsFixture* fixture = PhysicsFixture_Create();
        fixture->SetBoxShape(halfWidth * world->scale, halfHeight * world->scale);
        PhysicsFixtureSettings settings = fixture->Settings();
        // Density 0 gives a static body, which is how the tests make floors.
        settings.density = density;
        settings.sensor = sensor;
        fixture->SetSettings(settings);
        const int32_t id = world->BindFixture(fixture, instance, 0, 0, false);
        // The prototype can go once it is bound: the body has its own fixture, and the id returned
        // belongs to the binding.
        PhysicsFixture_Delete(fixture->id);
        return id;
    }

    // Calls a physics built-in by name with real arguments as the instance; the result's real
    // (-999 when it is no real).
    double Call(const char* name, std::vector<double> args, CInstance* self = nullptr) {
        for (const BuiltinListEntry& entry : Physics_BuiltinList()) {
            if (std::strcmp(entry.name, name) != 0) continue;
            std::vector<RValue> values(args.size());
            for (size_t i = 0; i < args.size(); ++i) RValue_FromReal(values[i], args[i]);
            RValue result;
            RValue_InitUndefined(result);
            // The same instance is passed as self and other.
            entry.function(result, self, self, int(values.size()), values.data());
            return RValue_Kind(result) == VALUE_REAL ? result.real : -999;
        }
        // Marks the test as failed but lets it continue with -999.
        ADD_FAILURE() << "no built-in " << name;
        return -999;
    }

    static inline PhysicsScene* s_scene = nullptr;
    CPhysicsWorld* world = nullptr;
    bool roomExists = true;
    int32_t roomSpeed = 60;
    std::vector<CInstance*> instances;
    std::vector<std::pair<int32_t, int32_t>> pairs;
    std::map<int32_t, int32_t> parents;
    std::vector<CollisionSeen> collisions;
    std::vector<std::pair<int32_t, int32_t>> otherEvents;
    // A plain function pointer, so a path stub cannot capture; onCollision can.
    bool (*pathStep)(CInstance*) = nullptr;
    std::function<void(CInstance* self, CInstance* other)> onCollision;
};

// The objects layer's answers to what the instance record calls above core (core/runtime/instance_world.h):
// object definitions, the frame's lists, the rooms' depth changes, physics, sprites and skeletons.
#pragma once

#include "core/runtime/instance_world.h"
#include "physics/physics_hooks.h"

InstanceWorld Objects_InstanceWorld();
// What the physics subsystem reaches above it: the current room's world and instances, events,
// paths, the collision tree, object definitions and targets.
PhysicsHooks Objects_PhysicsHooks();

// The work of the instance record's members that the objects layer does (through the record):
// binding an object definition (instance_state.cpp), the collision tree's pending update and entry
// (collision_tree.cpp), the physics body from the object's physics settings (instance_services.cpp).
void Instance_SetObjectIndex(CInstance* instance, int32_t index, bool link);
void Instance_QueueTreeUpdate(CInstance* instance);
void Instance_RemoveFromCollisionTree(CInstance* instance);
void Instance_CreatePhysicsBody(CInstance* instance, CRoom* room);

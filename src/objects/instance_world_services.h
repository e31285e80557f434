// The objects layer's answers to what the instance record calls above core (core/instance_world.h):
// object definitions, the frame's lists, the rooms' depth changes, physics, sprites and skeletons.
#pragma once

#include "core/instance_world.h"

InstanceWorld Objects_InstanceWorld();

// The work of the instance record's members that the objects layer does (through the record):
// binding an object definition (instance_state.cpp), the collision tree's pending update and entry
// (collision_tree.cpp), the physics body (instance_services.cpp; physics work, empty until it lands).
void Instance_SetObjectIndex(CInstance* instance, int32_t index, bool link);
void Instance_QueueTreeUpdate(CInstance* instance);
void Instance_RemoveFromCollisionTree(CInstance* instance);
void Instance_CreatePhysicsBody(CInstance* instance, CRoom* room);

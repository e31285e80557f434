// The objects layer's answers to what the instance record calls above core (core/instance_world.h):
// object definitions, the frame's lists, the rooms' depth changes, physics, sprites and skeletons.
#pragma once

#include "core/instance_world.h"

InstanceWorld Objects_InstanceWorld();

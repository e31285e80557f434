// The instance-id table (core/runtime/instance_id_map.h) and its teardown, which deletes the instances.
#pragma once

#include "core/runtime/instance_id_map.h"

// Deletes every instance held in the table and empties it, then tears down the object-definition
// table (shutdown).
void InstanceIdMap_DestroyAll();

// The process-wide table from instance id to instance: a chained hash keyed by the id, 512 buckets
// to start with, doubling as the instances outgrow them (two to a bucket), so a find stays short
// in rooms of tens of thousands of instances.
#pragma once

#include <cstdint>

#include "core/base/chain_hash.h"

class CInstance;

ChainHash<CInstance>& InstanceIdMap();
// The instance with that id, or null (a negative id gives null). Destroyed instances stay findable
// until they leave the table; callers test the instance flags.
CInstance* Instance_FindById(int32_t id);
// Removes the table entry that holds this very instance (ids are unique, but a stale entry of
// another instance with the same id must not be the one removed).
void InstanceIdMap_Remove(CInstance* instance);

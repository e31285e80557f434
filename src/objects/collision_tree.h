// The collision tree and the collision pass. The room's instances that take part in collisions are
// indexed by their boxes in one R-tree. A box change only queues the instance (pending-update
// list); the queue is flushed before the tree is searched. The collision pass tests the queued
// candidates against the tree, fires collision events both ways and moves solid instances back.
#pragma once

#include <cstdint>

#include "core/runtime/instance.h"
#include "objects/rtree.h"

// Each instance keeps the leaf and slot that hold its entry, so its refile starts there: the slot
// rides in the low three bits of the leaf's address (nodes lie on 8-byte boundaries).
struct CollisionTreeLeafHook {
    static void Place(CInstance* instance, void* leaf, uint32_t serial, int32_t slot) {
        instance->collisionTreeLeaf = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(leaf) | uintptr_t(slot));
        instance->collisionTreeSerial = serial;
    }
    static void* Leaf(const CInstance* instance, uint32_t serial) {
        if (instance->collisionTreeSerial != serial) return nullptr;
        return reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(instance->collisionTreeLeaf) & ~uintptr_t(7));
    }
    static int32_t Slot(const CInstance* instance) {
        return int32_t(reinterpret_cast<uintptr_t>(instance->collisionTreeLeaf) & 7u);
    }
};

using CollisionRTree = RTree<CInstance*, CollisionTreeLeafHook>;

// The tree, or null before it is first needed.
CollisionRTree* CollisionTree_Get();
bool CollisionTree_Exists();
// Whether the instance belongs in the tree: its object has collisions enabled and it is solid, its
// object takes part in collision events or keeps its instances in the tree, or the tree holds all
// instances; managed instances not while a rollback game runs.
bool CollisionTree_Belongs(const CInstance* instance);
// An instance entering the room: the tree made when missing, its box computed (which files it),
// and it becomes a collision candidate.
void CollisionTree_AddInstance(CInstance* instance);
// Brings every pending instance's box and tree entry up to date.
void CollisionTree_FlushPending();
// Discards the tree and builds it from the current room's instances; clearObjectMarks clears every
// object's keep-in-tree flag first.
void CollisionTree_Rebuild(bool clearObjectMarks);
// Discards the tree, makes an empty one and empties both lists (room end, game end).
void CollisionTree_Reset();
// Drops the tree alone.
void CollisionTree_Discard();
// Takes every destroyed instance's entry out of the tree in one walk over it (a purge of many dead),
// leaving the other entries where they are; the purge then finds them out of the tree.
void CollisionTree_RemoveDestroyed();
// Frees the tree and empties both lists (shutdown).
void CollisionTree_Free();

// The all-instances byte (queries for all instances set it) and the exclusion mask (instance flags
// that keep an instance out of a rebuild).
void CollisionTree_SetHoldsAllInstances(bool all);
uint32_t& CollisionTree_ExclusionMask();

// How many times a tree was made since the process started, and the instances on the two lists
// (for the overlay and tests).
int32_t CollisionTree_BuildCount();
int32_t CollisionTree_PendingCount();
int32_t CollisionTree_CandidateCount();

// The collision pass, and one candidate pair of it.
void HandleCollision();
void Collision_HandlePair(CInstance* first, CInstance* second);
// Tests and collisions counted by the pass so far (tests, the entries the candidates' searches met, are
// counted while candidates are searched and reset before the pairs are handled; a candidate that
// can take no pair is not searched; collisions are counted while the pairs are handled).
struct CollisionPassCounters {
    int32_t tests = 0;
    int32_t collisions = 0;
};
CollisionPassCounters& CollisionPass_Counters();

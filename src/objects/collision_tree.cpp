#include "objects/collision_tree.h"
#include "core/runtime/profiler_markers.h"

#include <cstddef>
#include <utility>
#include <vector>

#include "core/runtime/instance.h"
#include "core/base/intrusive_list.h"
#include "net/rollback_services.h"
#include "objects/collision_geometry.h"
#include "objects/event_dispatch.h"
#include "objects/instance_services.h"
#include "objects/instance_world_services.h"
#include "objects/object_def.h"
#include "objects/object_variables.h"
#include "rooms/room.h"
#include "sprites/sprite.h"
#include "sprites/sprite_services.h"

namespace {

constexpr int32_t kTreeBlockNodes = 1024;
constexpr uint32_t kDefaultExclusion = INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_DEACTIVATED |
                                       INSTANCE_FLAG_IN_COLLISION_TREE | INSTANCE_FLAG_REMOVAL_PENDING;

// Whether either object of a found pair has a collision event for the other, asked for every pair
// the pass's searches find (a crowd's pass asks hundreds of times for a few hundred pairs of
// objects). The answers are kept for one pass in a direct-mapped table keyed by the two object
// indices (no handler runs while the pairs are collected, so the event maps cannot change
// meanwhile); a slot holds an answer only for the pass whose number it carries.
class PairEventCache {
public:
    bool Either(const CInstance* p, const CInstance* q, int32_t pass) {
        const uint32_t mix = (uint32_t(p->objectIndex) * 2654435761u + uint32_t(q->objectIndex)) * 2654435761u;
        Slot& slot = m_slots[mix >> (32 - kSlotBits)];
        if (slot.pass != pass || slot.first != p->object || slot.second != q->object ||
            slot.firstIndex != p->objectIndex || slot.secondIndex != q->objectIndex) {
            slot = {p->object, q->object, p->objectIndex, q->objectIndex, pass,
                    p->object->FindEvent(EVENT_COLLISION, q->objectIndex) != nullptr ||
                        q->object->FindEvent(EVENT_COLLISION, p->objectIndex) != nullptr};
        }
        return slot.either;
    }

private:
    struct Slot {
        const CObjectDef* first;
        const CObjectDef* second;
        int32_t firstIndex, secondIndex;
        int32_t pass;
        bool either;
    };
    static constexpr int kSlotBits = 9;
    Slot m_slots[size_t(1) << kSlotBits] = {};
};

struct TreeState {
    CollisionRTree* tree = nullptr;
    IntrusiveList<InstanceTreeUpdateTag> pending;     // boxes changed since the last flush
    IntrusiveList<InstanceTreeSecondTag> candidates;  // first instances of the next pass's pairs
    int32_t passNumber = 0;
    std::vector<std::pair<CInstance*, CInstance*>> pairs;
    std::vector<CInstance*> retained;  // scratch: animated precise masks tested again next pass
    CollisionPassCounters counters;
    uint32_t exclusion = kDefaultExclusion;
    bool allInstances = false;
    int32_t builds = 0;
    PairEventCache pairEvents;  // the collision pass's answers, kept for one pass
};

TreeState& State() {
    static TreeState state;
    return state;
}

CInstance* FromPendingLink(IntrusiveLink<InstanceTreeUpdateTag>* link) {
    return reinterpret_cast<CInstance*>(reinterpret_cast<char*>(link) - offsetof(CInstance, treeUpdateLink));
}
CInstance* FromCandidateLink(IntrusiveLink<InstanceTreeSecondTag>* link) {
    return reinterpret_cast<CInstance*>(reinterpret_cast<char*>(link) - offsetof(CInstance, treeSecondLink));
}

CollisionRTree& TreeForWrite() {
    TreeState& state = State();
    if (state.tree == nullptr) {
        state.tree = new CollisionRTree(kTreeBlockNodes);
        ++state.builds;
    }
    return *state.tree;
}

RTreeRect Ordered(const float box[4]) {
    return RTreeRect{box[0] < box[2] ? box[0] : box[2], box[1] < box[3] ? box[1] : box[3],
                     box[0] < box[2] ? box[2] : box[0], box[1] < box[3] ? box[3] : box[1]};
}

// Takes the instance's entry out: from the leaf it keeps (the tree left as the searches below would
// leave it), else under the given box, else under the root's cover, else wherever it is (a box
// holding NaN or an infinity may hide it from both).
void RemoveEntry(CollisionRTree& tree, CInstance* instance, const float box[4]) {
    if (!tree.RemoveLocated(instance)) return;
    if (!tree.Remove(Ordered(box), instance)) return;
    if (!tree.Remove(tree.RootCover(), instance)) return;
    tree.RemoveAnywhere(instance);
}

bool Alive(const CInstance* instance) { return (instance->flags & INSTANCE_NOT_ALIVE_MASK) == 0; }

bool IsSolid(const CInstance* instance) { return (instance->flags & INSTANCE_FLAG_SOLID) != 0; }

void MoveBack(CInstance* instance) {
    instance->SetPosition(instance->xprevious, instance->yprevious);
    if (instance->pathTimeline != nullptr) instance->pathTimeline->pathPosition = instance->pathTimeline->pathPositionPrevious;
}

// Steps 3 to 6 of a pair once its shapes are known to overlap.
void ResolvePair(CInstance* p, CInstance* q) {
    if (IsSolid(p) || IsSolid(q)) {
        MoveBack(p);
        MoveBack(q);
    }
    Instance_PerformEvent(p, q, EVENT_COLLISION, q->objectIndex);
    Instance_PerformEvent(q, p, EVENT_COLLISION, p->objectIndex);
    if (!IsSolid(p) && !IsSolid(q)) return;
    Instance_StepPath(p);
    Instance_StepPath(q);
    p->SetPosition(p->x + p->hspeed, p->y + p->vspeed);
    q->SetPosition(q->x + q->hspeed, q->y + q->vspeed);
    if (Collision_Instance(p, q, false)) {
        MoveBack(p);
        MoveBack(q);
    }
}

// While a rollback game runs, managed instances stay out of the tree: every pair of their
// instances is tested directly.
void HandleManagedPairs() {
    for (uint64_t key : CollisionPairs()) {
        const CObjectDef* a = Object_Lookup(int32_t(uint32_t(key)));
        const CObjectDef* b = Object_Lookup(int32_t(uint32_t(key >> 32)));
        if (a == nullptr || b == nullptr) continue;
        if (((a->flags | b->flags) & OBJECT_FLAG_MANAGED) == 0) continue;
        for (InstanceListNode* c = a->ownInstances.first; c != nullptr;) {
            InstanceListNode* nextC = c->next;
            for (InstanceListNode* d = b->ownInstances.first; d != nullptr;) {
                InstanceListNode* nextD = d->next;
                if (Alive(c->instance) && Alive(d->instance) && Collision_Instance(c->instance, d->instance, true)) {
                    ++State().counters.collisions;
                    ResolvePair(c->instance, d->instance);
                }
                d = nextD;
            }
            c = nextC;
        }
    }
}

}  // namespace

CollisionRTree* CollisionTree_Get() { return State().tree; }
bool CollisionTree_Exists() { return State().tree != nullptr; }

bool CollisionTree_HoldsAllInstances() { return State().allInstances; }
void CollisionTree_SetHoldsAllInstances(bool all) { State().allInstances = all; }
uint32_t& CollisionTree_ExclusionMask() { return State().exclusion; }

int32_t CollisionTree_BuildCount() { return State().builds; }
int32_t CollisionTree_PendingCount() { return int32_t(State().pending.Count()); }
int32_t CollisionTree_CandidateCount() { return int32_t(State().candidates.Count()); }
CollisionPassCounters& CollisionPass_Counters() { return State().counters; }

bool CollisionTree_Belongs(const CInstance* instance) {
    const CObjectDef* object = instance->object;
    if (object == nullptr || (object->flags & OBJECT_FLAG_COLLISION_ENABLED) == 0) return false;
    if ((instance->flags & INSTANCE_FLAG_MANAGED) != 0 && Rollback_SessionActive()) return false;
    return State().allInstances || (object->flags & (OBJECT_FLAG_COLLISION_EVENTS | OBJECT_FLAG_KEEP_IN_TREE)) != 0 ||
           IsSolid(instance);
}

void Instance_QueueTreeUpdate(CInstance* instance) {
    const CObjectDef* object = instance->object;
    if (object == nullptr) return;
    // While all instances are in the tree, an object made after the tree was filled (object_add)
    // carries neither tree flag, yet its instances are in the tree and their moves must reach it.
    if (!State().allInstances && (object->flags & (OBJECT_FLAG_COLLISION_EVENTS | OBJECT_FLAG_KEEP_IN_TREE)) == 0 &&
        !IsSolid(instance)) {
        return;
    }
    IntrusiveList<InstanceTreeUpdateTag>& pending = State().pending;
    pending.MoveToHead(&instance->treeUpdateLink);
    instance->QueueCollisionCheck();
}

void CInstance::QueueCollisionCheck() {
    if (object == nullptr || (object->flags & OBJECT_FLAG_COLLISION_EVENTS) == 0) return;
    State().candidates.MoveToHead(&treeSecondLink);
}

void CInstance::UpdateTreeEntry(const float previousBox[4]) {
    if ((flags & INSTANCE_FLAG_IN_COLLISION_TREE) == 0 && !Alive(this)) return;
    if (!CollisionTree_Belongs(this)) return;
    CollisionRTree& tree = TreeForWrite();
    if ((flags & INSTANCE_FLAG_IN_COLLISION_TREE) != 0) RemoveEntry(tree, this, previousBox);
    tree.Insert(Ordered(bbox), this);
    flags |= INSTANCE_FLAG_IN_COLLISION_TREE;
}

void Instance_RemoveFromCollisionTree(CInstance* instance) {
    TreeState& state = State();
    if (state.tree != nullptr && (instance->flags & INSTANCE_FLAG_IN_COLLISION_TREE) != 0) {
        RemoveEntry(*state.tree, instance, instance->bbox);
    }
    instance->flags &= ~INSTANCE_FLAG_IN_COLLISION_TREE;
    state.pending.Remove(&instance->treeUpdateLink);
    state.candidates.Remove(&instance->treeSecondLink);
}

void CollisionTree_AddInstance(CInstance* instance) {
    TreeForWrite();
    Compute_BoundingBox(instance, true);
    instance->QueueCollisionCheck();
}

void CollisionTree_FlushPending() {
    IntrusiveList<InstanceTreeUpdateTag>& pending = State().pending;
    for (auto* link = pending.First(); link != pending.End();) {
        auto* next = link->next;
        CInstance* instance = FromPendingLink(link);
        if (Alive(instance)) {
            bool skeletonBox = false;
            if (instance->skeletonAnimation != nullptr) {
                const float previous[4] = {instance->bbox[0], instance->bbox[1], instance->bbox[2], instance->bbox[3]};
                const SkeletonPose pose{instance->imageIndex,   instance->x,           instance->y,
                                        instance->imageXScale, instance->imageYScale, instance->imageAngle,
                                        instance};
                if (Skeleton_GetBoundingBox(instance->skeletonAnimation, pose, instance->bbox)) {
                    instance->flags &= ~INSTANCE_FLAG_BBOX_DIRTY;
                    instance->UpdateTreeEntry(previous);
                    skeletonBox = true;
                }
            }
            if (!skeletonBox) Compute_BoundingBox(instance, true);
        }
        pending.Remove(link);
        link = next;
    }
}

void CollisionTree_Discard() {
    TreeState& state = State();
    delete state.tree;
    state.tree = nullptr;
}

void CollisionTree_RemoveDestroyed() {
    CollisionRTree* tree = State().tree;
    if (tree == nullptr) return;
    tree->RemoveWhere([](CInstance* instance) {
        if ((instance->flags & INSTANCE_FLAG_DESTROYED) == 0) return false;
        instance->flags &= ~INSTANCE_FLAG_IN_COLLISION_TREE;
        return true;
    });
}

void CollisionTree_Reset() {
    CollisionTree_Discard();
    TreeForWrite();
    State().pending.Clear();
    State().candidates.Clear();
}

void CollisionTree_Free() {
    CollisionTree_Discard();
    State().pending.Clear();
    State().candidates.Clear();
    State().pairs = {};
    State().retained = {};
    State().allInstances = false;
    State().exclusion = kDefaultExclusion;
}

void CollisionTree_Rebuild(bool clearObjectMarks) {
    CollisionTree_Discard();
    TreeForWrite();
    CRoom* room = Room_Current();
    if (room == nullptr) return;
    if (clearObjectMarks) {
        ChainHash<CObjectDef>& table = Object_Table();
        for (auto* node = table.First(); node != nullptr; node = table.Next(node)) {
            node->value->flags &= ~OBJECT_FLAG_KEEP_IN_TREE;
        }
    }
    TreeState& state = State();
    for (CInstance* instance = room->active.first; instance != nullptr; instance = instance->nextActive) {
        instance->flags &= ~INSTANCE_FLAG_IN_COLLISION_TREE;
        instance->flags |= INSTANCE_FLAG_BBOX_DIRTY;
        const CObjectDef* object = instance->object;
        if (object != nullptr &&
            ((object->flags & (OBJECT_FLAG_COLLISION_EVENTS | OBJECT_FLAG_KEEP_IN_TREE)) != 0 || IsSolid(instance))) {
            state.pending.MoveToHead(&instance->treeUpdateLink);
            instance->QueueCollisionCheck();
        }
        if ((instance->flags & state.exclusion) == 0 && object != nullptr &&
            (object->flags & OBJECT_FLAG_COLLISION_ENABLED) != 0) {
            Compute_BoundingBox(instance, true);
        }
    }
    for (CInstance* instance = room->deactivated.first; instance != nullptr; instance = instance->nextActive) {
        instance->flags &= ~INSTANCE_FLAG_IN_COLLISION_TREE;
    }
}

void HandleCollision() {
    const ProfilerStageScope profile(kProfilerStageHandleCollision);
    TreeState& state = State();
    state.pairs.clear();
    if (state.tree != nullptr) {
        CollisionTree_FlushPending();
        state.retained.clear();
        PairEventCache& events = state.pairEvents;
        for (auto* link = state.candidates.First(); link != state.candidates.End();) {
            auto* next = link->next;
            CInstance* p = FromCandidateLink(link);
            if (!Alive(p)) {
                state.candidates.Remove(link);
                link = next;
                continue;
            }
            // The pairs are taken as the search meets them: nothing here changes the tree.
            const bool hasObject = p->object != nullptr;
            state.tree->Search(Ordered(p->bbox), [&](CInstance* q) {
                ++state.counters.tests;
                if (q == p || q->collisionPassStamp == state.passNumber) return true;
                if (!hasObject || q->object == nullptr) return true;
                if (events.Either(p, q, state.passNumber)) state.pairs.emplace_back(p, q);
                return true;
            });
            state.candidates.Remove(link);
            if ((p->flags & INSTANCE_FLAG_SKELETON_PRECISE) != 0) {
                const CSprite* mask = Instance_MaskSprite(p);
                if (mask != nullptr && mask->frameCount > 1) state.retained.push_back(p);
            }
            p->collisionPassStamp = state.passNumber;
            link = next;
        }
    }
    ++state.passNumber;
    state.counters = {};
    state.candidates.Clear();
    for (CInstance* instance : state.retained) state.candidates.MoveToHead(&instance->treeSecondLink);
    state.retained.clear();
    const size_t count = state.pairs.size();
    for (size_t i = 0; i < count; ++i) Collision_HandlePair(state.pairs[i].first, state.pairs[i].second);
    if (Rollback_SessionActive()) HandleManagedPairs();
}

void Collision_HandlePair(CInstance* p, CInstance* q) {
    if (!Collision_Instance(p, q, false)) return;
    if (((p->flags | q->flags) & INSTANCE_FLAG_DEACTIVATED) != 0) return;
    ++State().counters.collisions;
    q->QueueCollisionCheck();
    ResolvePair(p, q);
}

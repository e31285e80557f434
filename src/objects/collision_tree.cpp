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

CInstance* FromPendingLink(IntrusiveLink<InstanceTreeUpdateTag>* link) {
    return reinterpret_cast<CInstance*>(reinterpret_cast<char*>(link) - offsetof(CInstance, treeUpdateLink));
}
CInstance* FromCandidateLink(IntrusiveLink<InstanceTreeSecondTag>* link) {
    return reinterpret_cast<CInstance*>(reinterpret_cast<char*>(link) - offsetof(CInstance, treeSecondLink));
}

// Whether either object of a found pair has a collision event for the other, asked for every pair
// the pass's searches find and for the look before them. The answers are kept in a direct-mapped
// table keyed by the two objects, each slot carrying the event maps' generation it answers for (no
// handler runs while the pairs are collected, so the maps cannot change meanwhile).
class PairEventCache {
public:
    bool Either(const CInstance* p, const CInstance* q, uint64_t generation) {
        const uint32_t first = uint32_t(p->objectIndex), second = uint32_t(q->objectIndex);
        const uint64_t key = (uint64_t(first) << 32) | second;
        Slot& slot = m_slots[((first * 2654435761u + second) * 2654435761u) >> (32 - kSlotBits)];
        if (slot.key != key || slot.generation != generation || slot.first != p->object || slot.second != q->object) {
            slot = {key, p->object, q->object, generation,
                    p->object->FindEvent(EVENT_COLLISION, q->objectIndex) != nullptr ||
                        q->object->FindEvent(EVENT_COLLISION, p->objectIndex) != nullptr};
        }
        return slot.either;
    }

private:
    struct Slot {
        uint64_t key;  // the two object indices
        const CObjectDef* first;
        const CObjectDef* second;
        uint64_t generation;  // 0: empty
        bool either;
    };
    static constexpr int kSlotBits = 10;
    Slot m_slots[size_t(1) << kSlotBits] = {};
};

// The collision pass's look before each search. In a crowd nearly every candidate's search meets only
// instances whose objects have no collision event with the candidate's either way, and takes no pair.
// Each candidate object's partners (the objects B for which it has a collision event with B, or B has
// one with it) are listed once for each generation of the event maps, from the object table. Once a
// pass, before the searches, one walk over the tree keeps the entries of the candidates' partners by
// object. A candidate is searched only when one of its partners' entries, other than itself and those
// done this pass, has its filed box overlapping the candidate's: any pair the search takes is such an
// entry, since the search meets an entry only where the entry's own box overlaps. A candidate whose
// partners have many entries is searched without the look. An object that is not the table's own
// for its index (deleted and replaced) leaves every candidate of the pass to its search.
class PartnerLook {
public:
    // Returns false when the pass is left to the searches.
    bool Build(const CollisionRTree& tree, IntrusiveList<InstanceTreeSecondTag>& candidates, uint64_t generation,
               int32_t pass) {
        m_pass = pass;
        if (generation != m_generation) {
            m_generation = generation;
            m_partners.clear();
        }
        for (auto* link = candidates.First(); link != candidates.End(); link = link->next) {
            const CInstance* p = FromCandidateLink(link);
            if (p->object == nullptr) continue;
            ByIndex* at = Of(p->objectIndex);
            if (at == nullptr) return false;
            if (at->partnersGeneration != generation) {
                if (!ListPartners(p->object, p->objectIndex)) return false;
                at = Of(p->objectIndex);
            } else if (at->partnersObject != p->object) {
                return false;
            }
            if (at->markedPass == pass) continue;
            at->markedPass = pass;
            for (int32_t i = 0; i < at->partnerCount; ++i) m_byIndex[size_t(m_partners[size_t(at->firstPartner + i)])].wantedPass = pass;
        }
        m_walked.clear();
        bool usable = true;
        tree.ForEachLeaf([this, pass, &usable](const RTreeRect& rect, CInstance* q) {
            const int32_t index = q->objectIndex;
            if (q->object == nullptr || uint32_t(index) >= m_byIndex.size()) return;
            ByIndex& at = m_byIndex[size_t(index)];
            if (at.wantedPass != pass) return;
            if (q->object != at.tableObject) usable = false;
            if (at.bucketPass != pass) {
                at.bucketPass = pass;
                at.bucketCount = 0;
            }
            ++at.bucketCount;
            m_walked.push_back({q, rect, index});
        });
        if (!usable) return false;
        // The kept entries grouped by object.
        int32_t first = 0;
        for (const Walked& walked : m_walked) {
            ByIndex& at = m_byIndex[size_t(walked.index)];
            if (at.bucketPlaced == pass) continue;
            at.bucketPlaced = pass;
            at.bucketFirst = first;
            first += at.bucketCount;
            at.bucketCount = 0;
        }
        m_entries.resize(size_t(first));
        for (const Walked& walked : m_walked) {
            ByIndex& at = m_byIndex[size_t(walked.index)];
            m_entries[size_t(at.bucketFirst + at.bucketCount++)] = {walked.instance, walked.rect};
        }
        return true;
    }

    // False when p's search can take no pair (p has an object and was met by Build).
    bool MayPair(const CInstance* p, const RTreeRect& box) {
        ByIndex& at = m_byIndex[size_t(p->objectIndex)];
        if (at.entriesPass != m_pass) {
            at.entriesPass = m_pass;
            at.entries = 0;
            for (int32_t i = 0; i < at.partnerCount; ++i) at.entries += Bucket(m_partners[size_t(at.firstPartner + i)]);
        }
        if (at.entries > kLookLimit) return true;
        for (int32_t i = 0; i < at.partnerCount; ++i) {
            const ByIndex& partner = m_byIndex[size_t(m_partners[size_t(at.firstPartner + i)])];
            if (partner.bucketPass != m_pass) continue;
            for (int32_t e = partner.bucketFirst, end = partner.bucketFirst + partner.bucketCount; e < end; ++e) {
                const Filed& filed = m_entries[size_t(e)];
                if (filed.instance == p || filed.instance->collisionPassStamp == m_pass) continue;
                if (RTreeRect_Overlaps(box, filed.rect)) return true;
            }
        }
        return false;
    }

private:
    static constexpr int32_t kLookLimit = 32;
    struct Filed {
        CInstance* instance;
        RTreeRect rect;
    };
    struct Walked {
        CInstance* instance;
        RTreeRect rect;
        int32_t index;
    };
    // By object index: as a candidate's object, its partners (for a generation) and their entries in
    // this pass; as a partner, the table's object and its entries kept by this pass's walk.
    struct ByIndex {
        uint64_t partnersGeneration = 0;
        const CObjectDef* partnersObject = nullptr;
        const CObjectDef* tableObject = nullptr;
        int32_t firstPartner = 0, partnerCount = 0;
        int32_t markedPass = -1, entriesPass = -1, entries = 0;
        int32_t wantedPass = -1;
        int32_t bucketPass = -1, bucketPlaced = -1, bucketFirst = 0, bucketCount = 0;
    };

    ByIndex* Of(int32_t index) {
        if (index < 0 || index >= kObjectIndexLimit) return nullptr;
        if (size_t(index) >= m_byIndex.size()) m_byIndex.resize(size_t(index) + 1);
        return &m_byIndex[size_t(index)];
    }
    int32_t Bucket(int32_t index) const {
        const ByIndex& at = m_byIndex[size_t(index)];
        return at.bucketPass == m_pass ? at.bucketCount : 0;
    }
    // The objects of the table that object (at index) pairs with, as Either answers for instances of
    // the two; false when object is not the table's own for its index.
    bool ListPartners(const CObjectDef* object, int32_t index) {
        if (Object_Lookup(index) != object) return false;
        std::vector<int32_t> found;
        ChainHash<CObjectDef>& table = Object_Table();
        for (auto* node = table.First(); node != nullptr; node = table.Next(node)) {
            const CObjectDef* other = node->value;
            const int32_t otherIndex = other->objectIndex;
            if (otherIndex < 0 || otherIndex >= kObjectIndexLimit) continue;  // instances of it are never looked for
            if (object->FindEvent(EVENT_COLLISION, otherIndex) == nullptr &&
                other->FindEvent(EVENT_COLLISION, index) == nullptr) {
                continue;
            }
            found.push_back(otherIndex);
        }
        // Of may grow the vector: the candidate's slot is taken afterwards.
        for (int32_t partner : found) Of(partner)->tableObject = Object_Lookup(partner);
        ByIndex* at = Of(index);
        at->partnersGeneration = m_generation;
        at->partnersObject = object;
        at->firstPartner = int32_t(m_partners.size());
        at->partnerCount = int32_t(found.size());
        at->markedPass = -1;
        m_partners.insert(m_partners.end(), found.begin(), found.end());
        return true;
    }

    int32_t m_pass = -1;
    uint64_t m_generation = 0;
    std::vector<int32_t> m_partners;  // the partner lists, one after another
    std::vector<Walked> m_walked;
    std::vector<Filed> m_entries;  // the walk's kept entries grouped by object
    std::vector<ByIndex> m_byIndex;
};

// Below this many candidates a pass searches for each without the look.
constexpr size_t kLookCandidates = 8;
// When the look rests, and how often it is tried again while it rests.
constexpr int32_t kLookIdleLimit = 4;
constexpr int32_t kLookRetry = 8;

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
    PartnerLook partners;       // the collision pass's look before each search
    int32_t lookIdle = 0;       // passes in a row whose look let no candidate past its search
};

// Made on first use; inlined, since the queueing and refiling of every moved instance asks for it
// several times a step.
[[gnu::always_inline]] inline TreeState& State() {
    static TreeState state;
    return state;
}

[[gnu::always_inline]] inline CollisionRTree& TreeForWrite() {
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

// Whether the instance's object may have a collision handler. A pair is listed when either side
// has one, and the struck side (an enemy hit by shots) usually has none: its dispatch, which would
// find nothing and do nothing, is not made.
bool MayHandleCollision(const CInstance* instance) {
    return instance->object == nullptr || instance->object->MayHaveEventOfType(EVENT_COLLISION);
}

// Steps 3 to 6 of a pair once its shapes are known to overlap.
void ResolvePair(CInstance* p, CInstance* q) {
    if (IsSolid(p) || IsSolid(q)) {
        MoveBack(p);
        MoveBack(q);
    }
    if (MayHandleCollision(p)) Instance_PerformEvent(p, q, EVENT_COLLISION, q->objectIndex);
    if (MayHandleCollision(q)) Instance_PerformEvent(q, p, EVENT_COLLISION, p->objectIndex);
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
    State().lookIdle = 0;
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
        const int32_t pass = state.passNumber;
        const uint64_t generation = Object_EventsGeneration();
        size_t count = 0;
        for (auto* link = state.candidates.First(); link != state.candidates.End() && count < kLookCandidates;
             link = link->next) {
            ++count;
        }
        // After kLookIdleLimit passes in a row whose look let no candidate past its search (every
        // candidate near many partner entries, as in a volley of shots into a crowd), the passes
        // search without it, trying it again every kLookRetry passes.
        const bool lookRested = state.lookIdle >= kLookIdleLimit && pass % kLookRetry != 0;
        const bool look = count >= kLookCandidates && !lookRested &&
                          state.partners.Build(*state.tree, state.candidates, generation, pass);
        int32_t lookedPast = 0;
        std::vector<std::pair<CInstance*, CInstance*>>& pairs = state.pairs;
        for (auto* link = state.candidates.First(); link != state.candidates.End();) {
            auto* next = link->next;
            CInstance* p = FromCandidateLink(link);
            if (!Alive(p)) {
                state.candidates.Remove(link);
                link = next;
                continue;
            }
            // The pairs are taken as the search meets them: nothing here changes the tree. A
            // candidate without an object takes no pair.
            const RTreeRect box = Ordered(p->bbox);
            bool search = p->object != nullptr;
            if (search && look && !state.partners.MayPair(p, box)) {
                search = false;
                ++lookedPast;
            }
            if (search) {
                // A search meets runs of one object's instances (a crowd's neighbours): the answer
                // for the last object met is kept for the next entry of the same object.
                const CObjectDef* lastObject = nullptr;
                int32_t lastIndex = -1;
                bool lastEither = false;
                state.counters.tests += state.tree->Search(box, [&](CInstance* q) {
                    if (q == p || q->collisionPassStamp == pass || q->object == nullptr) return true;
                    if (q->object != lastObject || q->objectIndex != lastIndex) {
                        lastObject = q->object;
                        lastIndex = q->objectIndex;
                        lastEither = events.Either(p, q, generation);
                    }
                    if (lastEither) pairs.emplace_back(p, q);
                    return true;
                });
            }
            state.candidates.Remove(link);
            if ((p->flags & INSTANCE_FLAG_SKELETON_PRECISE) != 0) {
                const CSprite* mask = Instance_MaskSprite(p);
                if (mask != nullptr && mask->frameCount > 1) state.retained.push_back(p);
            }
            p->collisionPassStamp = state.passNumber;
            link = next;
        }
        if (look) state.lookIdle = lookedPast == 0 ? state.lookIdle + 1 : 0;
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

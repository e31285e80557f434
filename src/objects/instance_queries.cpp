#include "objects/instance_queries.h"

#include <cmath>
#include <limits>

#include "core/base/chain_hash.h"
#include "core/runtime/instance.h"
#include "core/runtime/instance_id_map.h"
#include "core/runtime/object_base.h"
#include "core/runtime/script_error.h"
#include "net/rollback_services.h"
#include "objects/collision_geometry.h"
#include "objects/collision_tree.h"
#include "objects/instance_iterator.h"
#include "objects/instance_services.h"
#include "objects/object_def.h"
#include "objects/object_variables.h"
#include "objects/update_lists.h"
#include "rooms/room.h"
#include "sprites/sprite.h"

namespace {

constexpr int32_t kAllInstances = -3;
constexpr float kNoObjectDistance = 1000000.0f;

bool g_directOnly = false;

bool Alive(const CInstance* instance) {
    return instance->IsAlive() && instance->objectKind == OBJECT_KIND_INSTANCE;
}

bool TargetMatches(const CInstance* instance, int32_t target) {
    if (target == kAllInstances) return true;
    if (target >= kObjectIndexLimit) return instance->id == target;
    return instance->objectIndex == target || (instance->object != nullptr && instance->object->InheritsFrom(target));
}

RTreeRect Ordered(float x1, float y1, float x2, float y2) {
    return RTreeRect{std::fmin(x1, x2), std::fmin(y1, y2), std::fmax(x1, x2), std::fmax(y1, y2)};
}

RTreeRect BoxOf(const CInstance* instance) {
    return Ordered(instance->bbox[0], instance->bbox[1], instance->bbox[2], instance->bbox[3]);
}

bool CheckSelfIsInstance(const CInstance* self) {
    if (self != nullptr && self->objectKind == OBJECT_KIND_INSTANCE) return true;
    Error_Raise("current self is not an instance");
    return false;
}

// Collects hits: the first one ends the search, or with a list every one is appended.
struct Hits {
    FoundInstances* list;
    CInstance* first = nullptr;
    // True when the search should stop.
    bool Take(CInstance* instance) {
        if (list != nullptr) {
            list->push_back(instance);
            return false;
        }
        first = instance;
        return true;
    }
};

// Walks the target's instances: the room's active list, the one instance of an id, or the object's
// list with its descendants' instances. Each next link is read before the instance is handled.
template <typename Test>
CInstance* DirectSearch(CInstance* self, int32_t target, bool notMe, Test&& test, FoundInstances* list) {
    CRoom* room = Room_Current();
    if (room == nullptr) return nullptr;
    Hits hits{list};
    auto consider = [&](CInstance* instance) {
        if (!Alive(instance) || (notMe && instance == self) || !test(instance)) return false;
        return hits.Take(instance);
    };
    if (target == kAllInstances) {
        for (CInstance* instance = room->active.first; instance != nullptr;) {
            CInstance* next = instance->nextActive;
            if (consider(instance)) break;
            instance = next;
        }
    } else if (target >= kObjectIndexLimit) {
        if (notMe && self != nullptr && self->id == target) return nullptr;
        if (CInstance* instance = Instance_FindById(target)) consider(instance);
    } else if (target >= 0) {
        CObjectDef* object = Object_Lookup(target);
        if (object == nullptr) return nullptr;
        for (InstanceListNode* node = object->instancesWithDescendants.first; node != nullptr;) {
            InstanceListNode* next = node->next;
            if (consider(node->instance)) break;
            node = next;
        }
    }
    return hits.first;
}

// The tree's candidates for a box, filtered by life, target and self, then by the test. The caller
// has applied the pending tree updates (before moving self to a test position, whose box must not be
// refiled).
template <typename Test>
CInstance* TreeSearch(CInstance* self, const RTreeRect& box, int32_t target, bool notMe, Test&& test,
                      FoundInstances* list) {
    CollisionRTree* tree = CollisionTree_Get();
    if (tree == nullptr || Room_Current() == nullptr) return nullptr;
    Hits hits{list};
    tree->Search(box, [&](CInstance* instance) {
        if (!Alive(instance) || !TargetMatches(instance, target) || (notMe && instance == self)) return true;
        if (!test(instance)) return true;
        return !hits.Take(instance);
    });
    return hits.first;
}

// Puts an instance into the tree (lazy filling): its box brought up to date first.
void InsertIntoTree(CInstance* instance) {
    if ((instance->flags & CollisionTree_ExclusionMask()) != 0) return;
    if ((instance->flags & INSTANCE_FLAG_BBOX_DIRTY) != 0) Compute_BoundingBox(instance, true);
    if ((instance->flags & INSTANCE_FLAG_IN_COLLISION_TREE) == 0) instance->UpdateTreeEntry(instance->bbox);
}

constexpr uint32_t kTreeFlags = OBJECT_FLAG_COLLISION_EVENTS | OBJECT_FLAG_KEEP_IN_TREE;

// The first query for all instances: every object not yet in the tree goes in with its instances
// (those whose mask names a sprite).
void FillTreeWithAll() {
    ChainHash<CObjectDef>& table = Object_Table();
    for (auto* node = table.First(); node != nullptr; node = table.Next(node)) {
        CObjectDef* object = node->value;
        if ((object->flags & kTreeFlags) != 0) continue;
        object->flags |= OBJECT_FLAG_KEEP_IN_TREE;
        for (InstanceListNode* at = object->ownInstances.first; at != nullptr; at = at->next) {
            if (Instance_MaskSprite(at->instance) == nullptr) continue;
            InsertIntoTree(at->instance);
        }
    }
}

// The first query for an object: it, its descendants and all their instances go into the tree.
void FillTreeWithObject(CObjectDef* object) {
    object->MarkInCollisionTree();
    for (InstanceListNode* at = object->instancesWithDescendants.first; at != nullptr; at = at->next) {
        CInstance* instance = at->instance;
        // A descendant below an object that was already in the tree is not marked by the walk.
        if (instance->object != nullptr && (instance->object->flags & kTreeFlags) == 0) {
            instance->object->flags |= OBJECT_FLAG_KEEP_IN_TREE;
        }
        InsertIntoTree(instance);
    }
}

// Self at a test position for a tree search: its box brought up to date and saved, the move, the
// box at the new place (not refiled in the tree); the destructor moves self back and restores the
// saved box exactly, so the tree entry still describes it.
class TreeTestPlacement {
public:
    TreeTestPlacement(CInstance* self, float x, float y) : m_self(self) {
        if ((self->flags & INSTANCE_FLAG_BBOX_DIRTY) != 0) Compute_BoundingBox(self, true);
        for (int i = 0; i < 4; ++i) m_box[i] = self->bbox[i];
        m_x = self->x;
        m_y = self->y;
        self->SetPosition(x, y);
        Compute_BoundingBox(self, false);
    }
    ~TreeTestPlacement() {
        m_self->SetPosition(m_x, m_y);
        for (int i = 0; i < 4; ++i) m_self->bbox[i] = m_box[i];
        m_self->flags &= ~INSTANCE_FLAG_BBOX_DIRTY;
    }
    TreeTestPlacement(const TreeTestPlacement&) = delete;
    TreeTestPlacement& operator=(const TreeTestPlacement&) = delete;

private:
    CInstance* m_self;
    float m_box[4];
    float m_x, m_y;
};

// Self at a test position for a direct walk: moved and moved back; its box is left dirty.
class DirectTestPlacement {
public:
    DirectTestPlacement(CInstance* self, float x, float y) : m_self(self), m_x(self->x), m_y(self->y) {
        self->SetPosition(x, y);
    }
    ~DirectTestPlacement() { m_self->SetPosition(m_x, m_y); }
    DirectTestPlacement(const DirectTestPlacement&) = delete;
    DirectTestPlacement& operator=(const DirectTestPlacement&) = delete;

private:
    CInstance* m_self;
    float m_x, m_y;
};

// Whole-pixel boxes cover their right and bottom pixels: the tree's entries reach one unit past
// their stored right and bottom edges, so shape searches look that much further.
float WholePixelReach() { return Collision_WholePixel() ? 1.0f : 0.0f; }

bool IsSolid(const CInstance* instance) { return (instance->flags & INSTANCE_FLAG_SOLID) != 0; }

// The walk of instance_nearest and instance_furthest: the kept instance changes only on a strictly
// better distance, so the first one met wins ties.
template <typename Better>
CInstance* Extreme(float x, float y, int32_t target, float start, Better&& better) {
    CRoom* room = Room_Current();
    if (room == nullptr || target >= kObjectIndexLimit || (target < 0 && target != kAllInstances)) return nullptr;
    CInstance* kept = nullptr;
    float keptDistance = start;
    auto consider = [&](CInstance* instance) {
        if (!Alive(instance)) return;
        const float dy = instance->y - y, dx = instance->x - x;
        const float distance = dy * dy + dx * dx;
        if (better(distance, keptDistance)) {
            kept = instance;
            keptDistance = distance;
        }
    };
    if (target == kAllInstances) {
        for (CInstance* instance = room->active.first; instance != nullptr; instance = instance->nextActive) {
            consider(instance);
        }
    } else if (CObjectDef* object = Object_Lookup(target)) {
        for (InstanceListNode* node = object->instancesWithDescendants.first; node != nullptr; node = node->next) {
            consider(node->instance);
        }
    }
    return kept;
}

bool IsOrInherits(const CInstance* instance, int32_t target) {
    return instance->object != nullptr &&
           (instance->object->objectIndex == target || instance->object->InheritsFrom(target));
}

void RefreshBox(CInstance* instance) {
    if ((instance->flags & INSTANCE_FLAG_BBOX_DIRTY) != 0) Compute_BoundingBox(instance, true);
}

}  // namespace

void CollisionQuery_SetDirectOnly(bool directOnly) { g_directOnly = directOnly; }

namespace {

QuerySearch Prepare(int32_t target, CObjectDef** objectOut) {
    if (objectOut != nullptr) *objectOut = nullptr;
    if (target >= kObjectIndexLimit) return QuerySearch::kDirect;
    if (target == kAllInstances) {
        if (!CollisionTree_HoldsAllInstances()) {
            CollisionTree_SetHoldsAllInstances(true);
            FillTreeWithAll();
        }
        return QuerySearch::kTree;
    }
    if (target < 0) return QuerySearch::kNothing;
    CObjectDef* object = Object_Lookup(target);
    if (object == nullptr) return QuerySearch::kNothing;
    if (objectOut != nullptr) *objectOut = object;
    if ((object->flags & OBJECT_FLAG_MANAGED) != 0 && Rollback_SessionActive()) return QuerySearch::kDirect;
    const int32_t count = object->instancesWithDescendants.count;
    if (count == 0) return QuerySearch::kNothing;
    const CollisionRTree* tree = CollisionTree_Get();
    if (tree != nullptr && count < tree->Root()->level) return QuerySearch::kDirect;
    if ((object->flags & kTreeFlags) != 0 || CollisionTree_HoldsAllInstances()) return QuerySearch::kTree;
    FillTreeWithObject(object);
    return QuerySearch::kTree;
}

}  // namespace

QuerySearch CollisionQuery_Prepare(int32_t target, CObjectDef** objectOut) {
    const QuerySearch search = Prepare(target, objectOut);
    return g_directOnly && search == QuerySearch::kTree ? QuerySearch::kDirect : search;
}

CInstance* Collision_PointQuery(CInstance* self, float x, float y, int32_t target, bool precise, bool notMe,
                                FoundInstances* list) {
    return DirectSearch(
        self, target, notMe, [&](CInstance* i) { return i->CollisionPoint(x, y, precise); }, list);
}

CInstance* Collision_EllipseQuery(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                                  bool precise, bool notMe, FoundInstances* list) {
    return DirectSearch(
        self, target, notMe, [&](CInstance* i) { return i->CollisionEllipse(x1, y1, x2, y2, precise); }, list);
}

CInstance* Collision_RectangleQuery(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                                    bool precise, bool notMe, FoundInstances* list) {
    auto test = [&](CInstance* i) { return i->CollisionRectangle(x1, y1, x2, y2, precise); };
    switch (CollisionQuery_Prepare(target, nullptr)) {
        case QuerySearch::kTree: {
            CollisionTree_FlushPending();
            RTreeRect box = Ordered(x1, y1, x2, y2);
            box.minX -= WholePixelReach();
            box.minY -= WholePixelReach();
            return TreeSearch(self, box, target, notMe, test, list);
        }
        case QuerySearch::kDirect:
            return DirectSearch(self, target, notMe, test, list);
        default:
            return nullptr;
    }
}

CInstance* Collision_LineQuery(CInstance* self, float x1, float y1, float x2, float y2, int32_t target,
                               bool precise, bool notMe, FoundInstances* list) {
    auto test = [&](CInstance* i) { return i->CollisionLine(x1, y1, x2, y2, precise); };
    switch (CollisionQuery_Prepare(target, nullptr)) {
        case QuerySearch::kTree: {
            CollisionTree_FlushPending();
            CollisionRTree* tree = CollisionTree_Get();
            if (tree == nullptr || Room_Current() == nullptr) return nullptr;
            Hits hits{list};
            int32_t found = 0;
            tree->SearchSegment(RTreeSegment_Make(x1, y1, x2, y2), WholePixelReach(), &found, [&](CInstance* instance) {
                if (!Alive(instance) || !TargetMatches(instance, target) || (notMe && instance == self)) return true;
                if (!test(instance)) return true;
                return !hits.Take(instance);
            });
            return hits.first;
        }
        case QuerySearch::kDirect:
            return DirectSearch(self, target, notMe, test, list);
        default:
            return nullptr;
    }
}

namespace {

// Self's test at a place once the search is decided.
CInstance* PlaceQuery(CInstance* self, float x, float y, int32_t target, QuerySearch search, FoundInstances* list) {
    switch (search) {
        case QuerySearch::kTree: {
            CollisionTree_FlushPending();
            TreeTestPlacement placed(self, x, y);
            return TreeSearch(
                self, BoxOf(self), target, true, [&](CInstance* i) { return Collision_Instance(i, self, false); },
                list);
        }
        case QuerySearch::kDirect: {
            DirectTestPlacement placed(self, x, y);
            return DirectSearch(
                self, target, false, [&](CInstance* i) { return Collision_Instance(i, self, true); }, list);
        }
        default:
            return nullptr;
    }
}

// An object with at most this many instances (its descendants' included) is met by place_meeting
// through its own list rather than the tree's walk, which in a crowd passes every box around self.
constexpr int32_t kFewInstances = 32;

enum class FewAnswer { kMiss, kHit, kAskTheTree };

// Whether self, already at its test place, touches an instance of the object through the object's
// list: the same candidates as the tree's search (in the tree, its box as filed there overlapping
// self's, alive, of the target, not self) and the same test, met in another order, which a yes or no
// does not see. A candidate with a skeleton, whose test refreshes its box, is left to the tree's
// search, so the boxes refreshed are the search's own.
FewAnswer FewInstancesMeet(CInstance* self, const CObjectDef* object, int32_t target) {
    const CollisionRTree* tree = CollisionTree_Get();
    if (tree == nullptr || Room_Current() == nullptr) return FewAnswer::kMiss;
    const RTreeRect box = BoxOf(self);
    for (InstanceListNode* node = object->instancesWithDescendants.first; node != nullptr; node = node->next) {
        CInstance* instance = node->instance;
        RTreeRect filed;
        if (!tree->LocatedRect(instance, &filed) || !RTreeRect_Overlaps(box, filed)) continue;
        if (!Alive(instance) || !TargetMatches(instance, target) || instance == self) continue;
        if (instance->skeletonAnimation != nullptr) return FewAnswer::kAskTheTree;
        if (Collision_Instance(instance, self, false)) return FewAnswer::kHit;
    }
    return FewAnswer::kMiss;
}

}  // namespace

CInstance* Instance_PlaceQuery(CInstance* self, float x, float y, int32_t target, FoundInstances* list) {
    if (!CheckSelfIsInstance(self)) return nullptr;
    return PlaceQuery(self, x, y, target, CollisionQuery_Prepare(target, nullptr), list);
}

CInstance* Instance_PositionQuery(float x, float y, int32_t target, FoundInstances* list) {
    return DirectSearch(
        nullptr, target, false, [&](CInstance* i) { return i->CollisionPoint(x, y, true); }, list);
}

bool Place_Free(CInstance* self, float x, float y) {
    if (Rollback_SessionActive()) {
        CRoom* room = Room_Current();
        if (room == nullptr || self == nullptr) return true;
        DirectTestPlacement placed(self, x, y);
        for (CInstance* instance = room->active.first; instance != nullptr;) {
            CInstance* next = instance->nextActive;
            if (IsSolid(instance) && Collision_Instance(instance, self, true)) return false;
            instance = next;
        }
        return true;
    }
    if (!CheckSelfIsInstance(self)) return true;
    if (Room_Current() == nullptr) return true;
    CollisionTree_FlushPending();
    TreeTestPlacement placed(self, x, y);
    const int32_t selfId = self->id;
    return TreeSearch(
               self, BoxOf(self), kAllInstances, false,
               [&](CInstance* i) { return IsSolid(i) && i->id != selfId && Collision_Instance(i, self, false); },
               nullptr) == nullptr;
}

bool Place_Empty(CInstance* self, float x, float y, int32_t target) {
    if (Room_Current() == nullptr) return true;
    if (!CheckSelfIsInstance(self)) return true;
    if (CollisionQuery_Prepare(target, nullptr) == QuerySearch::kTree) {
        CollisionTree_FlushPending();
        TreeTestPlacement placed(self, x, y);
        return TreeSearch(
                   self, BoxOf(self), target, true, [&](CInstance* i) { return Collision_Instance(i, self, false); },
                   nullptr) == nullptr;
    }
    DirectTestPlacement placed(self, x, y);
    return DirectSearch(
               self, target, false, [&](CInstance* i) { return Collision_Instance(i, self, true); }, nullptr) ==
           nullptr;
}

bool Place_Meeting(CInstance* self, int32_t target, float x, float y) {
    if (!CheckSelfIsInstance(self)) return false;
    CObjectDef* object = nullptr;
    const QuerySearch search = CollisionQuery_Prepare(target, &object);
    // The object lists answer for the target's instances unless an object change waits to relink
    // one; a self with a skeleton refreshes its box in every test, so it keeps the tree's order.
    if (search == QuerySearch::kTree && object != nullptr &&
        object->instancesWithDescendants.count <= kFewInstances && self->skeletonAnimation == nullptr &&
        ObjectChangeList().empty()) {
        CollisionTree_FlushPending();
        FewAnswer answer;
        {
            TreeTestPlacement placed(self, x, y);
            answer = FewInstancesMeet(self, object, target);
        }
        if (answer != FewAnswer::kAskTheTree) return answer == FewAnswer::kHit;
    }
    return PlaceQuery(self, x, y, target, search, nullptr) != nullptr;
}

bool Position_HasInstance(float x, float y, int32_t target) {
    return Instance_PositionQuery(x, y, target, nullptr) != nullptr;
}

bool Position_Meeting(float x, float y, int32_t target) {
    switch (CollisionQuery_Prepare(target, nullptr)) {
        case QuerySearch::kTree: {
            CollisionTree_FlushPending();
            float bx = x, by = y;
            if (Collision_WholePixel()) {
                bx = std::trunc(bx);
                by = std::trunc(by);
            }
            return TreeSearch(
                       nullptr, RTreeRect{bx, by, bx, by}, target, false,
                       [&](CInstance* i) { return i->CollisionPoint(x, y, true); }, nullptr) != nullptr;
        }
        case QuerySearch::kDirect:
            return Position_HasInstance(x, y, target);
        default:
            return false;
    }
}

CInstance* Instance_Nearest(float x, float y, int32_t target) {
    return Extreme(x, y, target, std::numeric_limits<float>::max(), [](float d, float kept) { return d < kept; });
}

CInstance* Instance_Furthest(float x, float y, int32_t target) {
    return Extreme(x, y, target, -1.0f, [](float d, float kept) { return d > kept; });
}

int32_t Instance_Count(int32_t target) {
    CRoom* room = Room_Current();
    if (room == nullptr) return 0;
    if (target == kAllInstances) {
        int32_t count = 0;
        for (CInstance* instance = room->active.first; instance != nullptr; instance = instance->nextActive) {
            if (Alive(instance)) ++count;
        }
        return count;
    }
    if (target >= kObjectIndexLimit) {
        CInstance* instance = Instance_FindById(target);
        return instance != nullptr && Alive(instance) ? 1 : 0;
    }
    if (target < 0) return 0;
    CObjectDef* object = Object_Lookup(target);
    if (object == nullptr) return 0;
    int32_t count = 0;
    for (InstanceListNode* node = object->instancesWithDescendants.first; node != nullptr; node = node->next) {
        const CInstance* instance = node->instance;
        if (Alive(instance) && (instance->flags & INSTANCE_FLAG_OBJECT_CHANGE_PENDING) == 0) ++count;
    }
    for (CInstance* instance : ObjectChangeList()) {
        if (Alive(instance) && IsOrInherits(instance, target)) ++count;
    }
    for (CInstance* instance : ActivationChangeList()) {
        if ((instance->flags & INSTANCE_FLAG_IN_DEACTIVATED_LIST) != 0 && Alive(instance) &&
            IsOrInherits(instance, target)) {
            ++count;
        }
    }
    return count;
}

bool Instance_TargetExists(CInstance* self, CInstance* other, int32_t target) {
    if (target == TARGET_OTHER) return other != nullptr && Alive(other);
    if (target == TARGET_SELF) return self != nullptr && Alive(self);
    return Instance_Count(target) != 0;
}

float Instance_DistanceToObject(CInstance* self, CInstance* other, int32_t target) {
    float best = kNoObjectDistance;
    if (self == nullptr || self->objectKind != OBJECT_KIND_INSTANCE) return best;
    RefreshBox(self);
    InstanceIterator it;
    it.Begin(target, self, other, false);
    for (; it.Current() != nullptr; it.Next()) {
        QPObjectBase* current = it.Current();
        if (current->objectKind != OBJECT_KIND_INSTANCE || current == self) continue;
        auto* instance = static_cast<CInstance*>(current);
        if (!Alive(instance)) continue;
        RefreshBox(instance);
        const float* a = self->bbox;
        const float* b = instance->bbox;
        float dx = 0.0f, dy = 0.0f;
        if (b[0] > a[2]) dx = b[0] - a[2];
        else if (b[2] < a[0]) dx = a[0] - b[2];
        if (b[1] > a[3]) dy = b[1] - a[3];
        else if (b[3] < a[1]) dy = a[1] - b[3];
        const float distance = std::sqrt(dx * dx + dy * dy);
        if (distance < best) best = distance;
    }
    return best;
}

float Instance_DistanceToPoint(CInstance* self, float x, float y) {
    if (self == nullptr || self->objectKind != OBJECT_KIND_INSTANCE) return 0.0f;
    RefreshBox(self);
    const float* b = self->bbox;
    const float dx = x < b[0] ? x - b[0] : (x > b[2] ? x - b[2] : 0.0f);
    const float dy = y < b[1] ? y - b[1] : (y > b[3] ? y - b[3] : 0.0f);
    return std::sqrt(dx * dx + dy * dy);
}

bool Instance_PlaceSnapped(const CInstance* self, float hsnap, float vsnap) {
    auto off = [](float value, float snap) {
        if (snap <= 0.0f) return false;
        const float n = std::nearbyint(value / snap);
        return std::fabs(value - n * snap) >= 0.001f;
    };
    return !(off(self->x, hsnap) || off(self->y, vsnap));
}

void Run_EnterManagedMode() {
    CollisionTree_ExclusionMask() |= INSTANCE_FLAG_MANAGED;
    CollisionTree_Rebuild(false);
}

void Run_LeaveManagedMode() {
    CollisionTree_ExclusionMask() &= ~INSTANCE_FLAG_MANAGED;
    CollisionTree_Rebuild(false);
}

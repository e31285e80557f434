/*
 * Resolves the target of a with statement into a heap array taken before the block runs, then
 * walks that array backward. With_Begin saves self and other, sorts the target by value kind and
 * passes numbers to NumberTargets, which builds a one-entry, room-wide or per-object list.
 * With_Next steps the cursor down to the null in entry 0, and With_End frees the array and
 * restores both pointers. Per-object lists are first collected in one process-wide intrusive list,
 * which is emptied before control returns to the block so that nested statements can use it again.
 */
#include "core/runtime/with_statement.h"

#include <cstddef>

#include "core/runtime/argument_coercion.h"
#include "core/runtime/instance.h"
#include "core/base/intrusive_list.h"
#include "core/base/memory_manager.h"
#include "core/runtime/neighbour_services.h"
#include "core/runtime/instance_targets.h"
#include "core/runtime/script_error.h"
#include "core/runtime/variable_state.h"
#include "core/runtime/instance_id_map.h"

namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr size_t kGatheringLinkOffset = offsetof(CInstance, gatheringLink);
#pragma GCC diagnostic pop

using GatheringList = IntrusiveList<InstanceGatheringTag>;

GatheringList& Gathering() {
    static GatheringList list;
    return list;
}

// Steps back from the link embedded in an instance to the instance itself. A null link would not
// give a null instance, so callers check the gathered count first.
CInstance* FromGatheringLink(IntrusiveLink<InstanceGatheringTag>* link) {
    return reinterpret_cast<CInstance*>(reinterpret_cast<char*>(link) - kGatheringLinkOffset);
}

// A list with only the stop mark: the statement runs once, for the self already set.
void SingleTargetList(WithState* state) {
    state->list = static_cast<QPObjectBase**>(QP_ALLOC(sizeof(QPObjectBase*), true));
    state->list[0] = nullptr;
    // One past the stop mark: the first With_Next steps onto the null and ends the loop after a
    // single run.
    state->cursor = state->list + 1;
}

bool CountAlive(CInstance* instance, void* user) {
    if (instance->IsAlive()) ++*static_cast<int32_t*>(user);
    return true;
}

struct FillContext {
    QPObjectBase** list;
    int32_t n;
    int32_t filled;
    QPObjectBase* last;
};

// Entries 1 .. n-1 take the first n-1 alive instances; the n-th is kept apart to become self.
bool FillAlive(CInstance* instance, void* user) {
    auto* fill = static_cast<FillContext*>(user);
    if (!instance->IsAlive()) return true;
    ++fill->filled;
    // With n = 3 the first two alive instances go to list[1] and list[2] and the third to last;
    // list[3] would lie outside the allocation.
    if (fill->filled < fill->n) fill->list[fill->filled] = instance;
    else fill->last = instance;
    // False ends the walk once the n-th alive instance is found.
    return fill->filled < fill->n;
}

// Walks the room twice, once to size the array and once to fill it, so the set of alive instances
// must not change in between. With three instances the block sees the third as self, then list[2],
// then list[1].
int32_t AllTargets(WithState* state, QPObjectBase** self, QPObjectBase** other) {
    int32_t n = 0;
    InstanceTargets().ForEachRoomInstance(&CountAlive, &n);
    // Returning before the allocation leaves the list null, which With_Next and With_End both
    // accept.
    if (n == 0) return 0;
    state->list = static_cast<QPObjectBase**>(QP_ALLOC(sizeof(QPObjectBase*) * static_cast<size_t>(n), true));
    state->list[0] = nullptr;
    FillContext fill{state->list, n, 0, nullptr};
    InstanceTargets().ForEachRoomInstance(&FillAlive, &fill);
    state->cursor = state->list + n;
    *self = fill.last;
    *other = state->savedSelf;
    return n;
}

struct GatherContext {
    int32_t objectIndex;
    bool filterByObject;
};

bool GatherVisit(CInstance* instance, void* context) {
    auto* gather = static_cast<GatherContext*>(context);
    if (instance == nullptr || !instance->IsAlive()) return true;
    // The pending walks can meet instances of unrelated objects, so those are tested for descent;
    // the object's own walk needs no test.
    if (gather->filterByObject &&
        !InstanceTargets().ObjectDescendsFrom(instance->objectIndex, gather->objectIndex))
        return true;
    // Relinking rather than appending keeps an instance from being listed twice: with A, B
    // gathered, meeting A again gives B, A and a count of 2.
    VMWith_RelinkInstance(instance);
    return true;
}

// Fills the gathering list with the alive instances of an object (its descendants included) and the
// pending ones that join it; the number gathered.
int32_t GatherObjectInstances(int32_t objectIndex) {
    GatheringList& gathering = Gathering();
    // VMWith_RelinkInstance can be called from elsewhere, so links left from before are dropped
    // here and cannot inflate the count.
    gathering.Clear();
    GatherContext own{objectIndex, false};
    // No object of that index: nothing is gathered.
    if (!InstanceTargets().ForEachObjectInstance(objectIndex, &GatherVisit, &own)) {
        gathering.Clear();
        return 0;
    }
    GatherContext pending{objectIndex, true};
    InstanceTargets().ForEachPendingObjectChange(&GatherVisit, &pending);
    InstanceTargets().ForEachPendingActivation(&GatherVisit, &pending);
    return static_cast<int32_t>(gathering.Count());
}

int32_t ObjectTargets(WithState* state, QPObjectBase** self, QPObjectBase** other, int32_t objectIndex) {
    GatheringList& gathering = Gathering();
    const int32_t n = GatherObjectInstances(objectIndex);
    if (n == 0) return 0;
    state->list = static_cast<QPObjectBase**>(QP_ALLOC(sizeof(QPObjectBase*) * static_cast<size_t>(n), true));
    state->list[0] = nullptr;
    auto* link = gathering.First();
    // Copies the first n-1 links and stops with link on the n-th, which becomes self. For n = 1
    // the loop does not run and the first link is used.
    for (int32_t i = 1; i < n; ++i, link = link->next) state->list[i] = FromGatheringLink(link);
    *self = FromGatheringLink(link);
    state->cursor = state->list + n;
    *other = state->savedSelf;
    // The array now holds the instances, so the shared list can be emptied; this has to follow the
    // last use of link.
    gathering.Clear();
    return n;
}

int32_t NumberTargets(WithState* state, QPObjectBase** self, QPObjectBase** other, int32_t number) {
    switch (number) {
        case WITH_TARGET_SELF:
        case -6:
            // Self stays as it is and other becomes the same object for the length of the block.
            SingleTargetList(state);
            *other = state->savedSelf;
            return 1;
        case WITH_TARGET_OTHER:
            // Self and other trade places; both are read from the saved state, so the order of the
            // assignments does not matter.
            SingleTargetList(state);
            *self = state->savedOther;
            *other = state->savedSelf;
            return 1;
        case WITH_TARGET_ALL:
            return AllTargets(state, self, other);
        case WITH_TARGET_NOONE:
        case WITH_TARGET_GLOBAL:
        case -7:
            return -1;
        default:
            break;
    }
    // Negative numbers not handled above give 0 (no targets), unlike the -1 of noone and global.
    if (number < 0) return 0;
    // 99999 is still an object index; 100000 is the first number looked up as an instance id.
    if (number < 100000) return ObjectTargets(state, self, other, number);
    CInstance* instance = Instance_FindById(number);
    if (instance == nullptr || !instance->IsAlive()) return 0;
    SingleTargetList(state);
    *self = instance;
    *other = state->savedSelf;
    return 1;
}

bool TakeFirstAlive(CInstance* instance, void* user) {
    if (!instance->IsAlive()) return true;
    *static_cast<CInstance**>(user) = instance;
    return false;
}

}  // namespace

// Answers one object without building a list. Unlike With_Begin it resolves the global target to
// an object, and noone falls through to null with the other unhandled negatives.
QPObjectBase* Instance_FirstOfTarget(int32_t target, QPObjectBase* self, QPObjectBase* other) {
    switch (target) {
        case WITH_TARGET_SELF:
        case -6:
            return self;
        case WITH_TARGET_OTHER:
            return other;
        case WITH_TARGET_ALL: {
            CInstance* first = nullptr;
            InstanceTargets().ForEachRoomInstance(&TakeFirstAlive, &first);
            return first;
        }
        case WITH_TARGET_GLOBAL:
            return Global_Object();
        default:
            break;
    }
    if (target < 0) return nullptr;
    if (target < 100000) {
        // The count is tested before the first link is converted, and the list is emptied only
        // after the instance has been taken from it.
        QPObjectBase* first = GatherObjectInstances(target) > 0 ? FromGatheringLink(Gathering().First()) : nullptr;
        Gathering().Clear();
        return first;
    }
    CInstance* instance = Instance_FindById(target);
    return instance != nullptr && instance->IsAlive() ? instance : nullptr;
}

void VMWith_RelinkInstance(CInstance* instance) { Gathering().MoveToTail(&instance->gatheringLink); }

int32_t WithGathering_Count() { return static_cast<int32_t>(Gathering().Count()); }

// The state is overwritten without freeing, so one that still holds a list must go through
// With_End first. Since self and other are saved before the target is examined, With_End can
// restore them whatever this returns.
int32_t With_Begin(WithState* state, QPObjectBase** self, QPObjectBase** other, const RValue& target) {
    *state = WithState{*self, *other, nullptr, nullptr};
    switch (RValue_Kind(target)) {
        case VALUE_REAL:
        case VALUE_STRING:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_BOOL:
        case VALUE_REF:
            return NumberTargets(state, self, other, RValue_GetInt32(target));
        case VALUE_UNDEFINED:
            return -1;
        case VALUE_OBJECT:
            // An object value holding no object designates nothing; it must never become self.
            if (target.object == nullptr) return 0;
            SingleTargetList(state);
            *self = target.object;
            *other = state->savedSelf;
            return 1;
        default:
            // When the error returns (quiet mode) the statement runs no time: the value never becomes self.
            Error_Raise("invalid with reference");
            return 0;
    }
}

bool With_Next(WithState* state, QPObjectBase** self) {
    // Once the stop mark has been read the cursor equals list, so further calls keep answering
    // false instead of stepping below the array.
    if (state->list == nullptr || state->cursor == nullptr || state->cursor == state->list) return false;
    --state->cursor;
    QPObjectBase* target = *state->cursor;
    if (target == nullptr) return false;
    *self = target;
    return true;
}

void With_End(WithState* state, QPObjectBase** self, QPObjectBase** other) {
    WithIterator_FreeList(state);
    *self = state->savedSelf;
    *other = state->savedOther;
}

void WithIterator_FreeList(WithState* state) {
    if (state->list != nullptr) QP_FREE(state->list);
    // Clearing the pointers lets the guard's destructor run after With_End without freeing twice.
    state->list = nullptr;
    state->cursor = nullptr;
}

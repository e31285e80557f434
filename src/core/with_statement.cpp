/*
 * Picks the targets of a `with` statement and steps through them. With_Begin saves self and other
 * in the WithState, turns the target value into a list and returns the target count, or 0 or -1
 * when there is no list. The first target to run is already in self at that point, so With_Next is
 * called only after a pass of the body, and With_End restores the saved pair and frees the list.
 * Lists are read backwards from the cursor down to a null stop mark in slot 0. Object targets are
 * first collected in one intrusive list shared by all statements.
 */
#include "core/with_statement.h"

#include <cstddef>

#include "core/instance.h"
#include "core/intrusive_list.h"
#include "core/memory_manager.h"
#include "core/neighbour_services.h"
#include "core/script_error.h"
#include "objects/instance_id_map.h"

namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// The link is a member inside CInstance, so FromGatheringLink subtracts this offset from a link's
// address to get back to its instance.
constexpr size_t kGatheringLinkOffset = offsetof(CInstance, gatheringLink);
#pragma GCC diagnostic pop

using GatheringList = IntrusiveList<InstanceGatheringTag>;

GatheringList& Gathering() {
    static GatheringList list;
    return list;
}

CInstance* FromGatheringLink(IntrusiveLink<InstanceGatheringTag>* link) {
    return reinterpret_cast<CInstance*>(reinterpret_cast<char*>(link) - kGatheringLinkOffset);
}

// A list with only the stop mark: the statement runs once, for the self already set.
void SingleTargetList(WithState* state) {
    // The cursor starts one past the only slot, so the first With_Next steps onto the null and
    // ends the statement.
    state->list = static_cast<QPObjectBase**>(QP_ALLOC(sizeof(QPObjectBase*), true));
    state->list[0] = nullptr;
    state->cursor = state->list + 1;
}

// Fills the list from n targets in visiting order reversed (first target first); the last target
// becomes self.
template <typename NextTarget>
void FillList(WithState* state, int32_t n, QPObjectBase** self, NextTarget next) {
    // n must be at least 1: the n slots hold the stop mark and n - 1 targets, as the last one goes
    // to self. With A, B and C the list is {null, A, B}, self is C and the cursor is list + 3, so
    // With_Next yields B, then A, then stops.
    state->list = static_cast<QPObjectBase**>(QP_ALLOC(sizeof(QPObjectBase*) * static_cast<size_t>(n), true));
    state->list[0] = nullptr;
    for (int32_t i = 1; i < n; ++i) state->list[i] = next();
    *self = next();
    state->cursor = state->list + n;
}

int32_t AllTargets(WithState* state, QPObjectBase** self, QPObjectBase** other) {
    int32_t n = 0;
    for (CInstance* at = Neighbour_FirstActiveInstance(); at != nullptr; at = at->nextActive) {
        if (at->IsAlive()) ++n;
    }
    if (n == 0) return 0;
    CInstance* at = Neighbour_FirstActiveInstance();
    // No end-of-list test is needed here: FillList calls this exactly n times, and the first pass
    // counted n live instances.
    FillList(state, n, self, [&at]() -> QPObjectBase* {
        while (!at->IsAlive()) at = at->nextActive;
        CInstance* target = at;
        at = at->nextActive;
        return target;
    });
    *other = state->savedSelf;
    return n;
}

struct GatherContext {
    int32_t objectIndex;
    bool filterByObject;
};

void GatherVisit(CInstance* instance, void* context) {
    auto* gather = static_cast<GatherContext*>(context);
    if (instance == nullptr || !instance->IsAlive()) return;
    if (gather->filterByObject && !Neighbour_InstanceOfObject(instance, gather->objectIndex)) return;
    // An instance has a single gatheringLink, so one met by several visits takes one place in the
    // list, that of its last visit.
    VMWith_RelinkInstance(instance);
}

int32_t ObjectTargets(WithState* state, QPObjectBase** self, QPObjectBase** other, int32_t objectIndex) {
    if (!Neighbour_ObjectExists(objectIndex)) return 0;
    GatheringList& gathering = Gathering();
    // VMWith_RelinkInstance can also add links from outside this function, so leftovers must go
    // before the visits or they would be counted as targets.
    gathering.Clear();
    GatherContext own{objectIndex, false};
    Neighbour_VisitObjectInstances(objectIndex, &GatherVisit, &own);
    // The first visit is already limited to the object; the two pending visits are not, so they
    // filter by object.
    GatherContext pending{objectIndex, true};
    Neighbour_VisitPendingObjectChange(&GatherVisit, &pending);
    Neighbour_VisitPendingActivation(&GatherVisit, &pending);
    const int32_t n = static_cast<int32_t>(gathering.Count());
    if (n == 0) return 0;
    auto* link = gathering.First();
    FillList(state, n, self, [&link]() -> QPObjectBase* {
        CInstance* target = FromGatheringLink(link);
        link = link->next;
        return target;
    });
    *other = state->savedSelf;
    // The targets now sit in state->list, so the shared list is free for a `with` nested in the
    // body.
    gathering.Clear();
    return n;
}

int32_t NumberTargets(WithState* state, QPObjectBase** self, QPObjectBase** other, int32_t number) {
    switch (number) {
        case WITH_TARGET_SELF:
        case -6:
            SingleTargetList(state);
            *other = state->savedSelf;
            return 1;
        case WITH_TARGET_OTHER:
            SingleTargetList(state);
            *self = state->savedOther;
            *other = state->savedSelf;
            return 1;
        case WITH_TARGET_ALL:
            return AllTargets(state, self, other);
        case WITH_TARGET_NOONE:
        case WITH_TARGET_GLOBAL:
        case -7:
            // Like 0, this leaves self, other and the null list as they were, but the caller can
            // tell it from a search that found nothing.
            return -1;
        default:
            break;
    }
    if (number < 0) return 0;
    // Numbers from 0 to 99999 are object indexes and may give many targets; from 100000 up they
    // are instance ids and give at most one.
    if (number < 100000) return ObjectTargets(state, self, other, number);
    CInstance* instance = Instance_FindById(number);
    if (instance == nullptr || !instance->IsAlive()) return 0;
    SingleTargetList(state);
    *self = instance;
    *other = state->savedSelf;
    return 1;
}

}  // namespace

void VMWith_RelinkInstance(CInstance* instance) { Gathering().MoveToTail(&instance->gatheringLink); }

int32_t WithGathering_Count() { return static_cast<int32_t>(Gathering().Count()); }

int32_t With_Begin(WithState* state, QPObjectBase** self, QPObjectBase** other, const RValue& target) {
    *state = WithState{*self, *other, nullptr, nullptr};
    switch (RValue_Kind(target)) {
        case VALUE_REAL:
        case VALUE_STRING:
        case VALUE_INT32:
        case VALUE_INT64:
        case VALUE_BOOL:
        case VALUE_REF:
            return NumberTargets(state, self, other, Neighbour_ValueToInt32(target));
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
    // After the stop mark has been read the cursor equals the list, so further calls keep
    // returning false instead of stepping before the first slot.
    if (state->list == nullptr || state->cursor == nullptr || state->cursor == state->list) return false;
    --state->cursor;
    QPObjectBase* target = *state->cursor;
    if (target == nullptr) return false;
    *self = target;
    return true;
}

// Also valid when With_Begin returned 0 or -1, because the pair is saved before the target is
// examined.
void With_End(WithState* state, QPObjectBase** self, QPObjectBase** other) {
    WithIterator_FreeList(state);
    *self = state->savedSelf;
    *other = state->savedOther;
}

// Clearing both pointers makes a second call do nothing and With_Next return false.
void WithIterator_FreeList(WithState* state) {
    if (state->list != nullptr) QP_FREE(state->list);
    state->list = nullptr;
    state->cursor = nullptr;
}

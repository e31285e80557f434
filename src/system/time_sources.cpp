/*
 * Implements trees of script timers: time enters at a root, is handed down to the children, and a
 * later walk over the same children fires those whose elapsed time has reached their period. A
 * parent owns its children and keeps their timings in its own list, so a source reads its own
 * state through its parent and must be in that list first. Time may be handed out at once or left
 * for the walk itself, and whatever looks a source up or moves the children hands the waiting part
 * out first. Callbacks can change the trees during a walk, so removal only empties slots until the
 * outermost walk over that list has ended. Settings are checked before a new child joins its
 * parent, and stored afterwards.
 */
#include "system/time_sources.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <new>

#include "core/runtime/builtin_registry.h"
#include "core/base/console.h"
#include "core/runtime/gc.h"
#include "core/base/memory_manager.h"
#include "core/base/real_convert.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_method.h"
#include "core/runtime/variable_state.h"

namespace {

// Shared by all three trees. An id is taken when a source is constructed, so a child whose
// settings are then refused still uses one up and leaves a gap.
int32_t g_nextId = 0;

// The largest double below 2^63: what a period beyond the 64-bit range stores.
constexpr double kPeriodLimit = 9.223372036854775e18;
// The double kPeriodLimit rounds to exactly this integer, 2^63 - 1024, so the limit and the stored
// value agree.
constexpr int64_t kPeriodLimitStored = 9223372036854774784LL;

// Decides whether StoreSettings makes a collector proxy: only a method object gets one, and other
// callables are held by the copied callback value alone.
bool HoldsMethodObject(const RValue& value) {
    return RValue_Kind(value) == VALUE_OBJECT && value.object != nullptr &&
           value.object->objectKind == OBJECT_KIND_METHOD;
}

// The stored period: microseconds for seconds, steps for frames; never below 1.
int64_t PeriodToStored(double period, int32_t units) {
    const double minimum = units == TIME_SOURCE_SECONDS ? 1e-6 : 1.0;
    // A comparison with NaN is false, so NaN needs its own test to end up at the minimum.
    if (std::isnan(period) || period < minimum) period = minimum;
    const double scaled = units == TIME_SOURCE_SECONDS ? period * 1000000.0 : period;
    // Tested before the conversion, because a double of 2^63 or more does not fit in int64_t. 0.5
    // seconds becomes 500000, while 1e13 seconds would be 1e19 and is stored as the limit.
    if (scaled > kPeriodLimit) return kPeriodLimitStored;
    // The floor of 1 is applied again to the integer: CountFiring takes a remainder by the period,
    // and a stored 0 would divide by zero.
    return std::max<int64_t>(Real_ToInt64Trunc(scaled), 1);
}

}  // namespace

// ------------------------------------------------------------------ the callback proxy

TSCallback_GCProxy::TSCallback_GCProxy(QPObjectBase* held) : QPObjectBase(0, VALUE_UNSET), method(held) {
    objectKind = OBJECT_KIND_CONTAINER;
    // Once registered, the proxy is deleted only through Free or FreeDeferred below. The source
    // that made it just clears the method pointer and removes the root.
    RegisterWithCollector();
    GC_AddRoot(this);
}

// Reports the held method to the collector only when the base class answers true for this object.
// The method is null once the source has dropped the proxy, and a dropped proxy then keeps nothing
// alive.
bool TSCallback_GCProxy::Mark(uint32_t* markBits, int32_t bitCount) {
    if (!QPObjectBase::Mark(markBits, bitCount)) return false;
    if (method != nullptr) GC_PushGray(method, false);
    return true;
}

// The method itself is not released here, since the proxy only points at it and marks it.
void TSCallback_GCProxy::Free(bool keepSmallMap) {
    DropWeakRefs();
    ReleaseContents(this, keepSmallMap, nullptr);
    delete this;
}

// Does the same work as Free for a collector that gathers releases in a list, which is passed on
// to ReleaseContents.
void TSCallback_GCProxy::FreeDeferred(bool keepSmallMap, DeferredReleaseList* list) {
    ReleaseContents(this, keepSmallMap, list);
    delete this;
}

// ------------------------------------------------------------------ CTimeSource

CTimeSource::CTimeSource(TimeSourceType t) : type(t), id(g_nextId++) {}

// Sets the counter even when that moves it backwards. The roots are made with ids 1, 0 and 2, so
// the counter goes to 2, then 1, then 3; in another order it could end on an id that is taken.
CTimeSource::CTimeSource(TimeSourceType t, int32_t explicitId) : type(t), id(explicitId) {
    g_nextId = explicitId + 1;
}

// ------------------------------------------------------------------ TimeSourceChildren

void TimeSourceChildren::push_back(CConfigurableTimeSource* child) {
    // The handle stays with the child for as long as it is in the list, while its slot may change.
    // If A, B and C hold handles 0, 1 and 2 and B goes, closing the slots moves C to slot 1 and
    // sets m_where[2] to 1; C still holds 2.
    uint32_t handle;
    if (!m_freeHandles.empty()) {
        handle = m_freeHandles.back();
        m_freeHandles.pop_back();
    } else {
        handle = static_cast<uint32_t>(m_where.size());
        m_where.push_back(0);
    }
    m_where[handle] = static_cast<uint32_t>(m_slots.size());
    child->m_handle = handle;
    m_slots.push_back(child);
    // The three per-slot arrays grow together, because one index must name the same child in each
    // of them. Growth may move the timings, which ends the validity of references to them.
    m_timing.emplace_back();
    m_handles.push_back(handle);
}

// The children's handles mean nothing after this, so they may only be deleted, not asked for their
// timing. Their destructors do not read it.
void TimeSourceChildren::TakeAll(std::vector<CConfigurableTimeSource*>* out) {
    out->clear();
    for (CConfigurableTimeSource* child : *this) out->push_back(child);
    m_slots.clear();
    m_timing.clear();
    m_handles.clear();
    m_where.clear();
    m_freeHandles.clear();
    m_holes = 0;
}

void TimeSourceChildren::ClearSlot(size_t index) {
    // Emptying a slot twice would put its handle on the free list twice, and two later children
    // would then share one handle.
    if (m_slots[index] == nullptr) return;
    m_slots[index] = nullptr;
    // The handle can be reused while its old slot is still empty. That slot keeps a stale entry in
    // m_handles, which does no harm because CloseSlots skips empty slots and never writes through
    // it.
    m_freeHandles.push_back(m_handles[index]);
    ++m_holes;
}

// Moves the remaining children down in order. The target index never passes the source index, so
// nothing is overwritten before it is read. Callers must make sure that no pass and no deferred
// distribution still counts on the old slot numbers.
void TimeSourceChildren::CloseSlots() {
    if (m_holes == 0) return;
    size_t to = 0;
    for (size_t from = 0; from < m_slots.size(); ++from) {
        if (m_slots[from] == nullptr) continue;
        if (to != from) {
            m_slots[to] = m_slots[from];
            m_timing[to] = m_timing[from];
            m_handles[to] = m_handles[from];
            m_where[m_handles[to]] = static_cast<uint32_t>(to);
        }
        ++to;
    }
    m_slots.resize(to);
    m_timing.resize(to);
    m_handles.resize(to);
    m_holes = 0;
}

// The step is recorded whatever the state, but elapsed grows only for an active child. For frame
// units each hand-out counts as one step, whatever the amount. The amount goes on to the children
// even when this child is paused, since each descendant is judged by its own state.
void TimeSourceChildren::HandTo(size_t index, int64_t amount) {
    TimeSourceTiming& timing = m_timing[index];
    timing.step = amount;
    if (timing.state == TIME_SOURCE_ACTIVE) timing.elapsed += timing.units == TIME_SOURCE_SECONDS ? amount : 1;
    if (timing.mayHaveChildren) m_slots[index]->children.HandToAll(amount);
}

void TimeSourceChildren::HandToAll(int64_t amount) {
    for (size_t index = 0; index < m_slots.size(); ++index) {
        if (m_slots[index] != nullptr) HandTo(index, amount);
    }
}

// ------------------------------------------------------------------ CTimeSource (continued)

CTimeSource::~CTimeSource() {
    // A child's destructor deletes its own subtree; a root only ever loses its children here.
    std::vector<CConfigurableTimeSource*> owned;
    // The list is emptied before the first delete, so no child is reachable through it while the
    // subtrees are being destroyed.
    children.TakeAll(&owned);
    for (CConfigurableTimeSource* child : owned) delete child;
}

void CTimeSource::RemoveChild(CTimeSource* child) {
    if (child == this) {
        std::vector<CConfigurableTimeSource*> owned;
        children.TakeAll(&owned);
        // The waiting distribution is dropped, as those who should have received it are going. Its
        // slot numbers would otherwise apply to children added later.
        m_deferredSlots = 0;
        m_deferredFrom = 0;
        // Every nested pass over this list is told, not just the innermost, because each holds a
        // slot index and a source pointer that are now stale.
        for (PassRecord* pass = m_pass; pass != nullptr; pass = pass->outer) pass->cleared = true;
        for (CConfigurableTimeSource* c : owned) delete c;
        return;
    }
    DeleteChild(child);
}

// The pointer must still refer to a living source, as its type is read first. The type test comes
// before the cast because only these two types hold a slot in a parent; the parent test rejects a
// source that belongs elsewhere.
void CTimeSource::DeleteChild(CTimeSource* child) {
    if (child == nullptr || child == this) return;
    if (child->type != TIME_SOURCE_CONFIGURABLE && child->type != TIME_SOURCE_SELF_DESTRUCTING) return;
    if (child->GetParent() != this) return;
    // A child knows its slot.
    const size_t index = static_cast<CConfigurableTimeSource*>(child)->SlotInParent();
    if (index >= children.SlotCount() || children.Slot(index) != child) return;
    EraseChildAt(index);
}

void CTimeSource::EraseChildAt(size_t index) {
    // Outside a pass the time is handed out before the child goes. During a pass this can wait:
    // slots keep their numbers, and an emptied one is skipped both by the walk and by a flush.
    if (m_pass == nullptr) FlushDeferredDistribution();
    CConfigurableTimeSource* doomed = children.Slot(index);
    // The slot is only emptied, so that the later children keep their places (a pass may be walking
    // them); the empty slots are closed once enough of them are.
    children.ClearSlot(index);
    delete doomed;
    CloseSlotsIfWorth();
}

void CTimeSource::CloseSlotsIfWorth() {
    if (m_pass != nullptr || !children.WorthClosing()) return;
    // The deferred range is kept as slot numbers, so it must be used up before CloseSlots
    // renumbers them.
    FlushDeferredDistribution();
    children.CloseSlots();
}

CTimeSource* CTimeSource::FindInCallback() {
    for (CConfigurableTimeSource* child : children) {
        if (CTimeSource* hit = child->FindInCallback()) return hit;
    }
    return nullptr;
}

void CTimeSource::MarkForRemoval(bool recursive) {
    if (!recursive) return;
    for (CConfigurableTimeSource* child : children) child->MarkForRemoval(true);
}

void CTimeSource::DistributeElapsed() {
    // Older time goes first, so that the step each child ends with is that of the newest hand-out.
    FlushDeferredDistribution();
    children.HandToAll(pendingElapsed);
    pendingElapsed = 0;
}

void CTimeSource::DeferDistribution() {
    // There is room for one waiting amount only, so an earlier one is handed out before it is
    // overwritten.
    FlushDeferredDistribution();
    m_deferredElapsed = pendingElapsed;
    // Fixing the number of slots now keeps this time from children added later, which did not
    // exist while it passed.
    m_deferredSlots = children.SlotCount();
    m_deferredFrom = 0;
    pendingElapsed = 0;
}

void CTimeSource::FlushDeferredDistribution() {
    const size_t count = m_deferredSlots;
    const size_t from = m_deferredFrom;
    // The range is cleared before the hand-out, so a second flush finds nothing left and no child
    // gets the same time twice.
    m_deferredSlots = 0;
    m_deferredFrom = 0;
    for (size_t slot = from; slot < count && slot < children.SlotCount(); ++slot) {
        if (children.Slot(slot) != nullptr) children.HandTo(slot, m_deferredElapsed);
    }
}

void CTimeSource::UpdateChildren() {
    // The pass walks the slots in place. While it runs, children only ever leave by emptying their
    // slot (EraseChildAt) and new ones are added after the last slot, so a slot index keeps naming
    // the same child and the pass reads each child once, without a copy of the list. Children added
    // by callbacks wait for the next pass; when a callback removes every child at once the pass
    // ends. Empty slots may be closed when the outermost pass over this list ends. The pass reads
    // the children's timings, not the children: a child is touched only when it fires, has
    // children of its own or goes. A callback may add children, which moves the timings: a timing
    // is read again after every call that may run one.
    const size_t slotCount = children.SlotCount();
    // A deferred distribution is handed out child by child as the walk reaches each one; what a
    // flush meanwhile (a script looking at a source) handed out is not handed out again.
    PassRecord pass;
    // The record lives on the stack and is linked to the pass that was already walking this list,
    // if a callback started another. EndPass unlinks it on every way out of the function.
    pass.outer = m_pass;
    m_pass = &pass;
    struct EndPass {
        CTimeSource* self;
        PassRecord* record;
        ~EndPass() {
            self->m_pass = record->outer;
            if (self->m_pass == nullptr) {
                self->FlushDeferredDistribution();  // what a pass cut short did not reach
                self->CloseSlotsIfWorth();
            }
        }
    } endPass{this, &pass};

    // Tells whether the slot still holds the source the walk took from it. The cleared flag is
    // needed besides the pointer test: after all children are removed, new ones start again at
    // slot 0, and one could have the address of a deleted source.
    auto live = [this, &pass](size_t slot, const CConfigurableTimeSource* source) {
        return !pass.cleared && slot < children.SlotCount() && children.Slot(slot) == source;
    };
    for (size_t slot = 0; slot < slotCount && !pass.cleared; ++slot) {
        if (slot >= children.SlotCount()) break;
        CConfigurableTimeSource* source = children.Slot(slot);
        if (source == nullptr) continue;
        if (slot >= m_deferredFrom && slot < m_deferredSlots) {
            // The start of the range moves past this slot together with its hand-out, so a flush
            // from the callback below continues with the next child.
            m_deferredFrom = slot + 1;
            children.HandTo(slot, m_deferredElapsed);
        }
        const TimeSourceTiming& timing = children.Timing(slot);
        if (timing.marked) {
            EraseChildAt(slot);
            continue;
        }
        if (timing.state == TIME_SOURCE_ACTIVE) {
            if (timing.elapsed >= timing.period) {
                source->Fire();
            } else if (timing.expiryType == TIME_SOURCE_EXPIRY_NEAREST && timing.units == TIME_SOURCE_SECONDS) {
                // Fire early when the target lies nearer to this step than to the next one of the
                // same length.
                const int64_t remaining = timing.period - timing.elapsed;
                // With a period of 100000, elapsed 95000 and a step of 16000, 5000 remain and the
                // next step would overshoot by 11000, so it fires now. At elapsed 90000, 10000
                // remain against an overshoot of 6000, so it waits. On a tie it also waits.
                const int64_t step = timing.step;
                if (step >= remaining && remaining < step - remaining) source->Fire();
            }
        }
        // A running callback is never deleted, so the source outlives its own callback; a callback
        // of its subtree may still have removed it.
        if (!live(slot, source)) continue;
        if (children.Timing(slot).mayHaveChildren) {
            if (source->children.empty()) {
                // Clearing the flag lets later hand-outs and passes leave this child alone until
                // AddChild sets it again.
                children.Timing(slot).mayHaveChildren = false;
            } else {
                source->UpdateChildren();
            }
        }
        // Catches a mark set during this visit, by the last firing of a self-destructing source or
        // by a callback, so the source goes in this pass instead of the next.
        if (live(slot, source) && children.Timing(slot).marked) EraseChildAt(slot);
    }
}

CTimeSource* CTimeSource::FindById(int32_t wanted) {
    if (id == wanted) return this;
    for (CConfigurableTimeSource* child : children) {
        if (CTimeSource* hit = child->FindById(wanted)) return hit;
    }
    return nullptr;
}

// Writes the state directly and does not call Start on the descendants, so their repetitions and
// elapsed time stay as they are.
void CTimeSource::SetStateRecursive(TimeSourceState state) {
    SetOwnState(state);
    for (CConfigurableTimeSource* child : children) child->SetStateRecursive(state);
}

void CTimeSource::CountSubtree(int64_t* counter) const {
    ++*counter;
    for (const CConfigurableTimeSource* child : children) child->CountSubtree(counter);
}

// The new object belongs to the unique_ptr until the checks have passed, so a refused child is
// deleted without ever having been in the list. When allocation fails, the result is null too, but
// refused stays false.
CConfigurableTimeSource* CTimeSource::CreateChild(double period, int32_t units, const RValue& callback,
                                                  const RValue* arguments, int64_t repetitions, int32_t expiry,
                                                  bool* refused) {
    if (refused != nullptr) *refused = false;
    std::unique_ptr<CConfigurableTimeSource> child(new (std::nothrow) CConfigurableTimeSource(this));
    if (!child) return nullptr;
    if (!CConfigurableTimeSource::CheckSettings(period, units, callback, arguments, repetitions, expiry)) {
        if (refused != nullptr) *refused = true;
        return nullptr;
    }
    // The child's timing lives in this list: it joins before its settings are stored.
    CConfigurableTimeSource* added = child.release();
    AddChild(added);
    added->StoreSettings(period, units, callback, arguments, repetitions, expiry);
    return added;
}

void CTimeSource::AddChild(CConfigurableTimeSource* child) {
    children.push_back(child);
    // A root has no parent and therefore no timing to note this in; its children are always
    // walked.
    if (type == TIME_SOURCE_CONFIGURABLE || type == TIME_SOURCE_SELF_DESTRUCTING) {
        static_cast<CConfigurableTimeSource*>(this)->Timing().mayHaveChildren = true;
    }
}

CConfigurableTimeSource* CTimeSource::CreateSelfDestructingChild(double period, int32_t units,
                                                                 const RValue& callback, bool loop, bool* refused) {
    if (refused != nullptr) *refused = false;
    const int64_t repetitions = loop ? -1 : 1;
    std::unique_ptr<CConfigurableTimeSource> child(new (std::nothrow) CSelfDestructingTimeSource(this));
    if (!child) return nullptr;
    if (!CConfigurableTimeSource::CheckSettings(period, units, callback, nullptr, repetitions,
                                                TIME_SOURCE_EXPIRY_AFTER)) {
        if (refused != nullptr) *refused = true;
        return nullptr;
    }
    CConfigurableTimeSource* added = child.release();
    AddChild(added);
    added->StoreSettings(period, units, callback, nullptr, repetitions, TIME_SOURCE_EXPIRY_AFTER);
    // Construction leaves the type as configurable, so it is set here. The state follows
    // StoreSettings, which ends by making the source initial and would undo an earlier activation.
    added->type = TIME_SOURCE_SELF_DESTRUCTING;
    added->SetOwnState(TIME_SOURCE_ACTIVE);
    return added;
}

// ------------------------------------------------------------------ CStatefulTimeSource

void CStatefulTimeSource::Start() {
    SetStateRecursive(TIME_SOURCE_ACTIVE);
}

namespace {

// Visits the source first and then its descendants. Passes look at each child's own state and not
// at its parent's, so a state change has to be written to the whole subtree to stop or resume it.
template <typename Visit>
void VisitStateful(CStatefulTimeSource* source, const Visit& visit) {
    visit(source);
    for (CConfigurableTimeSource* child : source->children) VisitStateful(child, visit);
}

}  // namespace

void CStatefulTimeSource::Pause() {
    VisitStateful(this, [](CStatefulTimeSource* s) {
        if (s->State() == TIME_SOURCE_ACTIVE) s->SetOwnState(TIME_SOURCE_PAUSED);
    });
}

void CStatefulTimeSource::Resume() {
    VisitStateful(this, [](CStatefulTimeSource* s) {
        if (s->State() == TIME_SOURCE_PAUSED) s->SetOwnState(TIME_SOURCE_ACTIVE);
    });
}

void CStatefulTimeSource::Stop() {
    VisitStateful(this, [](CStatefulTimeSource* s) {
        if (s->type != TIME_SOURCE_CONFIGURABLE && s->type != TIME_SOURCE_SELF_DESTRUCTING) return;
        auto* c = static_cast<CConfigurableTimeSource*>(s);
        TimeSourceTiming& timing = c->Timing();
        // A source that has used up its repetitions is left as it is, so its elapsed time stays
        // equal to its period and its remaining time stays 0.
        if (timing.state == TIME_SOURCE_INITIAL || c->repetitionsRemaining == 0) return;
        timing.state = TIME_SOURCE_STOPPED;
        timing.elapsed = 0;
    });
}

// ------------------------------------------------------------------ CConfigurableTimeSource

CConfigurableTimeSource::CConfigurableTimeSource(CTimeSource* owner)
    : CStatefulTimeSource(TIME_SOURCE_CONFIGURABLE), parent(owner) {
    // The destructor releases this value even for a child that was refused before any callback was
    // stored, so it must be set from the start.
    RValue_InitUnset(callback);
}

CConfigurableTimeSource::~CConfigurableTimeSource() {
    // The slot has been emptied by now and the handle may be given to another child, so Timing()
    // must not be used from here on. The steps below touch only this object's own fields.
    parent = nullptr;
    DropCallback();
    DropArguments();
    FreeRetired();
}

// Leaves the callback unset and the proxy null, so it can run again, as it does when a source is
// reconfigured and later destroyed.
void CConfigurableTimeSource::DropCallback() {
    if (callbackProxy != nullptr) {
        callbackProxy->method = nullptr;
        GC_RemoveRoot(callbackProxy);
        callbackProxy = nullptr;
    }
    RValue_Release(callback);
    RValue_InitUnset(callback);
}

void CConfigurableTimeSource::DropArguments() {
    // The pointers lead into the elements of argumentCopy, so the block goes before the copy loses
    // its root.
    if (argumentPointers != nullptr) QP_FREE(argumentPointers);
    argumentPointers = nullptr;
    argumentCount = 0;
    if (argumentCopy != nullptr) GC_RemoveRoot(argumentCopy);
    argumentCopy = nullptr;
}

void CConfigurableTimeSource::FreeRetired() {
    if (m_retired == nullptr) return;
    for (TSCallback_GCProxy* proxy : m_retired->proxies) {
        proxy->method = nullptr;
        GC_RemoveRoot(proxy);
    }
    for (RefDynamicArrayOfRValue* copy : m_retired->copies) GC_RemoveRoot(copy);
    for (RValue** pointers : m_retired->pointers) QP_FREE(pointers);
    m_retired.reset();
}

CTimeSource* CConfigurableTimeSource::FindInCallback() {
    if (inCallback) return this;
    return CTimeSource::FindInCallback();
}

// Only sets the mark; the pass over the parent's list deletes the source when it reaches it. Until
// then TimeSource_Find treats it as absent.
void CConfigurableTimeSource::MarkForRemoval(bool recursive) {
    Timing().marked = true;
    if (!recursive) return;
    for (CConfigurableTimeSource* child : children) child->MarkForRemoval(true);
}

void CConfigurableTimeSource::Start() {
    // A finished source has elapsed equal to its period and would fire at once, so its time is
    // cleared with the refill. The completed count goes on from its old value.
    if (repetitionsRemaining == 0) {
        repetitionsRemaining = repetitions;
        Timing().elapsed = 0;
    }
    SetStateRecursive(TIME_SOURCE_ACTIVE);
}

void CConfigurableTimeSource::CountFiring() {
    ++repetitionsCompleted;
    // Endless sources hold -1 here, which is never decremented and so never reaches 0.
    if (repetitionsRemaining > 0) --repetitionsRemaining;
    TimeSourceTiming& t = Timing();
    if (repetitionsRemaining == 0) {
        t.state = TIME_SOURCE_STOPPED;
        t.elapsed = t.period;
    } else if (t.elapsed < t.period) {
        // With a period of 100 and a firing at 95, elapsed becomes -5, and the next firing is due
        // 105 later, at 200 on the original schedule.
        t.elapsed -= t.period;  // early: the next period is measured from the target
    } else {
        // With a period of 100 and elapsed 250, one firing happens and 50 is carried over.
        t.elapsed %= t.period;  // whole periods beyond the first are dropped
    }
}

// Differs from the base version in its ending: the last firing sets the mark and leaves state and
// elapsed alone, and the parent's pass then deletes the source.
void CSelfDestructingTimeSource::CountFiring() {
    ++repetitionsCompleted;
    if (repetitionsRemaining > 0) --repetitionsRemaining;
    TimeSourceTiming& t = Timing();
    if (repetitionsRemaining == 0) {
        t.marked = true;
    } else if (t.elapsed < t.period) {
        t.elapsed -= t.period;
    } else {
        t.elapsed %= t.period;
    }
}

void CConfigurableTimeSource::Fire() {
    // Counting comes first so that the callback sees the new counters and state, and so that a
    // restart or reconfiguration it makes is not overwritten afterwards.
    CountFiring();
    RunCallback();
}

void CConfigurableTimeSource::RunCallback() {
    // Declared before the other locals and therefore destroyed last: the function copy and the
    // result are released before the replaced argument blocks and proxies are freed.
    struct InCallback {
        CConfigurableTimeSource* source;
        explicit InCallback(CConfigurableTimeSource* s) : source(s) { source->inCallback = true; }
        ~InCallback() {
            source->inCallback = false;
            source->FreeRetired();
        }
    } guard(this);
    // Copies: the callback may reconfigure this source while it runs.
    RValue function;
    RValue_InitCopy(function, callback);
    RValue** arguments = argumentPointers;
    const int32_t count = argumentCount;
    RValue result;
    RValue_InitUndefined(result);
    struct ReleaseResult {
        RValue& value;
        ~ReleaseResult() { RValue_Release(value); }
    } release{result}, releaseFunction{function};
    QPObjectBase* global = Global_Object();
    Method_Invoke(global, global, result, count, function, arguments);
}

bool CConfigurableTimeSource::Configure(double newPeriod, int32_t newUnits, const RValue& newCallback,
                                        const RValue* arguments, int64_t newRepetitions, int32_t expiry) {
    if (!CheckSettings(newPeriod, newUnits, newCallback, arguments, newRepetitions, expiry)) return false;
    StoreSettings(newPeriod, newUnits, newCallback, arguments, newRepetitions, expiry);
    return true;
}

// Static and free of any access to a timing, because the create methods call it before the child
// is in its parent's list. Periods that are too low only give a warning here; PeriodToStored does
// the clipping.
bool CConfigurableTimeSource::CheckSettings(double newPeriod, int32_t newUnits, const RValue& newCallback,
                                            const RValue* arguments, int64_t newRepetitions, int32_t expiry) {
    if (newUnits != TIME_SOURCE_SECONDS && newUnits != TIME_SOURCE_FRAMES) {
        Error_Raise("Illegal time source unit type: %d", newUnits);
        DebugConsole().Output("Error: Time source units were invalid and so the period could not be validated.\n");
        Error_Raise("Illegal time source unit type: %d", newUnits);
        return false;
    }
    if (newUnits == TIME_SOURCE_SECONDS) {
        if (newPeriod < 1e-6) {
            DebugConsole().Output(
                "Warning: Second-based time source period was too low and will be clipped (min: 1e-6).\n");
        }
    } else {
        if (newPeriod < 1.0) {
            DebugConsole().Output(
                "Warning: Frame-based time source period was too low and will be clipped (min: 1).\n");
        }
        if (newPeriod != std::trunc(newPeriod)) {
            DebugConsole().Output(
                "Warning: Non-integral period for a frame-based time source will be converted to an integer.\n");
        }
    }
    if (!RValue_IsCallable(newCallback)) {
        Error_Raise("Time source callback must be a method or function");
        return false;
    }
    if (arguments != nullptr) {
        const bool isArray = RValue_Kind(*arguments) == VALUE_ARRAY && arguments->array != nullptr;
        // An empty array may have no element storage; a missing block is refused only when the
        // length is above 0.
        if (!isArray || (arguments->array->elements == nullptr && arguments->array->length > 0)) {
            Error_Raise("Time source callback arguments must be an array");
            return false;
        }
    }
    // -1 means forever and 1 or more is a count, so 0 and -2 are both refused.
    if (newRepetitions == 0 || newRepetitions < -1) {
        Error_Raise("Illegal time source repetition value: %lld", static_cast<long long>(newRepetitions));
        return false;
    }
    if (expiry != TIME_SOURCE_EXPIRY_NEAREST && expiry != TIME_SOURCE_EXPIRY_AFTER) {
        Error_Raise("Illegal time source expiry type: %d", expiry);
        return false;
    }
    return true;
}

// Expects settings that CheckSettings has accepted and a source that is already in its parent's
// list. It ends in the initial state with full repetitions, so the source has to be activated
// again before it runs.
void CConfigurableTimeSource::StoreSettings(double newPeriod, int32_t newUnits, const RValue& newCallback,
                                            const RValue* arguments, int64_t newRepetitions, int32_t expiry) {
    {
        TimeSourceTiming& t = Timing();
        t.period = PeriodToStored(newPeriod, newUnits);
        t.units = static_cast<uint8_t>(newUnits);
        t.expiryType = static_cast<uint8_t>(expiry);
    }
    repetitions = newRepetitions;

    // What the running callback still reads waits until it returns.
    if (inCallback) {
        // RunCallback holds raw argument pointers, so these are set aside instead of freed. With
        // the fields cleared, DropCallback releases just the stored callback value, of which
        // RunCallback has its own copy, and DropArguments finds nothing to free.
        if (m_retired == nullptr) m_retired = std::make_unique<Retired>();
        if (callbackProxy != nullptr) m_retired->proxies.push_back(callbackProxy);
        callbackProxy = nullptr;
        if (argumentCopy != nullptr) m_retired->copies.push_back(argumentCopy);
        if (argumentPointers != nullptr) m_retired->pointers.push_back(argumentPointers);
        argumentCopy = nullptr;
        argumentPointers = nullptr;
        argumentCount = 0;
    }
    DropCallback();
    if (HoldsMethodObject(newCallback)) {
        callbackProxy = new TSCallback_GCProxy(newCallback.object);
    }
    RValue_InitCopy(callback, newCallback);

    DropArguments();
    if (arguments != nullptr) {
        RefDynamicArrayOfRValue* source = arguments->array;
        source->IncRef();  // the copy takes over one count of its source
        argumentCopy = Array_CopyRange(source, ArrayOwner_Get(), 0, ARRAY_COPY_ALL);
        GC_AddRoot(argumentCopy);
        argumentCount = argumentCopy->Length();
        if (argumentCount > 0) {
            // The pointer table is built once here and reused by each firing. An empty array
            // leaves it null with a count of 0.
            argumentPointers = static_cast<RValue**>(QP_ALLOC(sizeof(RValue*) * size_t(argumentCount), true));
            for (int32_t i = 0; i < argumentCount; ++i) argumentPointers[i] = argumentCopy->ElementAt(i);
        }
    }

    SetStateRecursive(TIME_SOURCE_INITIAL);
    Timing().elapsed = 0;
    repetitionsRemaining = repetitions;
    repetitionsCompleted = 0;
}

void CConfigurableTimeSource::Reset() {
    repetitionsRemaining = repetitions;
    Timing().elapsed = 0;
    repetitionsCompleted = 0;
    SetStateRecursive(TIME_SOURCE_INITIAL);  // the descendants keep their counters
}

// Turns the stored value back into the caller's units: 1500000 microseconds give 1.5, while frame
// counts are returned unchanged.
double CConfigurableTimeSource::PeriodInUnits() const {
    const TimeSourceTiming& t = Timing();
    return t.units == TIME_SOURCE_SECONDS ? double(t.period) / 1000000.0 : double(t.period);
}

double CConfigurableTimeSource::TimeRemainingInUnits() const {
    const TimeSourceTiming& t = Timing();
    // Elapsed may have passed the period before the firing, which gives 0 here. After an early
    // firing it is negative, so a period of 100 with elapsed -5 gives 105.
    const int64_t remaining = std::max<int64_t>(0, t.period - t.elapsed);
    return t.units == TIME_SOURCE_SECONDS ? double(remaining) / 1000000.0 : double(remaining);
}

// ------------------------------------------------------------------ the roots

namespace {

// Made in the order game root, global root, deferred-call root, so that the counter continues at 3.
struct Roots {
    CStatefulTimeSource g_TimeSourceGame{TIME_SOURCE_STATEFUL_ROOT, 1};
    CTimeSource g_TimeSourceGlobal{TIME_SOURCE_ROOT, 0};
    CTimeSource g_TimeSourceCallLater{TIME_SOURCE_ROOT, 2};
};

// Never destroyed: the roots live for the whole process, and their sources were freed with the game.
Roots& TheRoots() {
    static Roots* roots = new Roots;
    return *roots;
}

}  // namespace

CTimeSource& TimeSource_GlobalRoot() {
    return TheRoots().g_TimeSourceGlobal;
}
CStatefulTimeSource& TimeSource_GameRoot() {
    return TheRoots().g_TimeSourceGame;
}
CTimeSource& TimeSource_CallLaterRoot() {
    return TheRoots().g_TimeSourceCallLater;
}

// The global root is not needed here, because TimeSources_Tick hands its time out at once.
void TimeSources_FlushDeferred() {
    TimeSource_GameRoot().HandOutDeferred();
    TimeSource_CallLaterRoot().HandOutDeferred();
}

CTimeSource* TimeSource_Find(int32_t id) {
    // Whoever looks a source up reads or changes its time or state: the trees' time is handed out
    // first, so that a deferred distribution is never seen.
    TimeSources_FlushDeferred();
    CTimeSource* hit = TimeSource_GlobalRoot().FindById(id);
    if (hit == nullptr) hit = TimeSource_GameRoot().FindById(id);
    // The mark is tested after the search, and a marked source in the global tree ends the lookup
    // without trying the game tree.
    if (hit != nullptr && hit->IsMarked()) return nullptr;
    return hit;
}

int64_t TimeSource_Count() {
    int64_t count = 0;
    TimeSource_GlobalRoot().CountSubtree(&count);
    TimeSource_GameRoot().CountSubtree(&count);
    TimeSource_CallLaterRoot().CountSubtree(&count);
    // CountSubtree counts the source it starts from, so the three roots are taken off again.
    // Marked sources count until a pass deletes them.
    return count - 3;
}

void TimeSources_FreeAll() {
    Roots& roots = TheRoots();
    for (CTimeSource* root : {static_cast<CTimeSource*>(&roots.g_TimeSourceGlobal),
                              static_cast<CTimeSource*>(&roots.g_TimeSourceGame), &roots.g_TimeSourceCallLater}) {
        root->RemoveChild(root);
        // Time gathered before the clean-up would otherwise reach the first sources created after
        // it.
        root->pendingElapsed = 0;
    }
    // The game root can be paused or given another state like any stateful source, and removing
    // its children does not change that.
    roots.g_TimeSourceGame.SetOwnState(TIME_SOURCE_ACTIVE);
}

void TimeSources_ResetIdsForTest() {
    // Makes sure the roots exist, as their constructors write the counter too. Sources still alive
    // keep their ids, so a new source could share one with them.
    TheRoots();
    g_nextId = 3;
}

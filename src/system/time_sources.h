// Time sources: the engine's hierarchical timers.
//
// A configurable source calls a script function or method after a period in seconds or in frames,
// once, a number of times or forever. Sources form trees under three roots that the frame loop feeds:
// the global root (id 0) and the deferred-call root (id 2) receive wall-clock microseconds on every
// pass of the main loop, the game root (id 1) receives the frame delta once per Update stage. A
// source gets time only through its parent, so pausing, stopping or destroying a source acts on its
// whole subtree.
//
// Callbacks run inside CTimeSource::UpdateChildren and may create, destroy, reconfigure, start or
// stop any source, their own included. Three rules keep that safe: each pass works on a copy of the
// child list and skips every entry that a removal during the pass named (by id) before touching it; a
// source whose callback runs is only marked, never deleted; the roots are never deleted. What a
// callback's own reconfiguration would free while the callback still reads it (its argument block,
// its method's proxy) is kept until the callback returns.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/object_base.h"
#include "core/rvalue.h"

class RefDynamicArrayOfRValue;

enum TimeSourceType : int32_t {
    TIME_SOURCE_ROOT = 0,
    TIME_SOURCE_STATEFUL_ROOT = 1,
    TIME_SOURCE_CONFIGURABLE = 2,
    TIME_SOURCE_SELF_DESTRUCTING = 3,
};
enum TimeSourceState : int32_t {
    TIME_SOURCE_INITIAL = 0,
    TIME_SOURCE_ACTIVE = 1,
    TIME_SOURCE_PAUSED = 2,
    TIME_SOURCE_STOPPED = 3,
};
enum TimeSourceUnits : int32_t { TIME_SOURCE_SECONDS = 0, TIME_SOURCE_FRAMES = 1 };
enum TimeSourceExpiry : int32_t { TIME_SOURCE_EXPIRY_NEAREST = 0, TIME_SOURCE_EXPIRY_AFTER = 1 };

// Holds a method used as a callback, so that the collector keeps the method while its source lives.
// A collector root from creation until its source drops it.
class TSCallback_GCProxy : public QPObjectBase {
public:
    explicit TSCallback_GCProxy(QPObjectBase* method);
    bool Mark(uint32_t* markBits, int32_t bitCount) override;
    void Free(bool keepSmallMap) override;
    void FreeDeferred(bool keepSmallMap, DeferredReleaseList* list) override;

    QPObjectBase* method;
};

class CConfigurableTimeSource;

// The children of a source in creation order. A pass over them (CTimeSource::UpdateChildren) takes
// out the ones it deletes by leaving an empty slot, and closes the slots once at its end: taking each
// out at once would move every later child, and a step in which many call_later sources fire and go
// would cost the square of their number. Whoever reads the list meanwhile never sees a slot: the
// count and the iteration skip them.
class TimeSourceChildren {
public:
    class Iterator {
    public:
        Iterator(CConfigurableTimeSource* const* at, CConfigurableTimeSource* const* end) : m_at(at), m_end(end) {
            Skip();
        }
        CConfigurableTimeSource* operator*() const { return *m_at; }
        Iterator& operator++() {
            ++m_at;
            Skip();
            return *this;
        }
        bool operator!=(const Iterator& other) const { return m_at != other.m_at; }

    private:
        void Skip() {
            while (m_at != m_end && *m_at == nullptr) ++m_at;
        }
        CConfigurableTimeSource* const* m_at;
        CConfigurableTimeSource* const* m_end;
    };

    size_t size() const { return m_slots.size() - m_holes; }
    bool empty() const { return size() == 0; }
    Iterator begin() const { return {m_slots.data(), m_slots.data() + m_slots.size()}; }
    Iterator end() const { return {m_slots.data() + m_slots.size(), m_slots.data() + m_slots.size()}; }
    void push_back(CConfigurableTimeSource* child) { m_slots.push_back(child); }
    // Lets go of every child (without deleting them) into out.
    void TakeAll(std::vector<CConfigurableTimeSource*>* out);

    // Slots, empty ones included.
    size_t SlotCount() const { return m_slots.size(); }
    CConfigurableTimeSource* Slot(size_t index) const { return m_slots[index]; }
    // The slot of a child, or SlotCount() when it is none.
    size_t SlotOf(const CConfigurableTimeSource* child) const;
    // Takes the child out at once, moving the later ones down.
    void EraseSlot(size_t index);
    // Empties the slot; CloseSlots removes the empty slots, keeping the order.
    void ClearSlot(size_t index);
    void CloseSlots();

private:
    std::vector<CConfigurableTimeSource*> m_slots;
    size_t m_holes = 0;
};

class CTimeSource {
public:
    // A new id from the running counter.
    explicit CTimeSource(TimeSourceType type);
    // An explicit id; the counter continues after it.
    CTimeSource(TimeSourceType type, int32_t id);
    virtual ~CTimeSource();
    CTimeSource(const CTimeSource&) = delete;
    CTimeSource& operator=(const CTimeSource&) = delete;

    // Given the source itself: deletes every child. Given a child: deletes it (and its subtree).
    // A pointer that is no child changes nothing.
    virtual void RemoveChild(CTimeSource* child);
    // A root answers itself.
    virtual CTimeSource* GetParent() { return this; }
    // A root keeps the time for its children.
    virtual void AddElapsed(int64_t amount) { pendingElapsed += amount; }
    // The first source of the subtree whose callback runs, depth-first; null when none.
    virtual CTimeSource* FindInCallback();
    // A root is never marked; with recursive set its children are.
    virtual void MarkForRemoval(bool recursive);
    // Sets the source's own state (a plain root has none).
    virtual void SetOwnState(TimeSourceState) {}
    virtual bool IsMarked() const { return false; }
    virtual bool InCallback() const { return false; }

    void DeleteChild(CTimeSource* child);
    // Hands the pending time to every child, then forgets it.
    void DistributeElapsed();
    // The same hand-out, made by the next UpdateChildren as it reaches each child, so that one walk
    // over the children does both. Until then the children lack the time: whatever reads or changes
    // a source between the two hands the rest out first (HandOutDeferred; TimeSource_Find does it
    // for the scripts). It goes to the children there are now; any change to the list that would
    // move them hands it out at once.
    void DeferDistribution();
    // Hands out what a deferred distribution has not reached yet (also in the middle of a pass).
    void HandOutDeferred() { FlushDeferredDistribution(); }
    // Fires the due sources of the subtree and removes the marked ones.
    void UpdateChildren();
    CTimeSource* FindById(int32_t id);
    void SetStateRecursive(TimeSourceState state);
    void CountSubtree(int64_t* counter) const;
    // A new configurable child, configured; null when it could not be allocated, or when the
    // configuration raised its script error (then *refused is set and nothing was added).
    CConfigurableTimeSource* CreateChild(double period, int32_t units, const RValue& callback, const RValue* arguments,
                                         int64_t repetitions, int32_t expiry, bool* refused = nullptr);
    // A new active self-destructing child without arguments that fires once (or forever with loop).
    CConfigurableTimeSource* CreateSelfDestructingChild(double period, int32_t units, const RValue& callback,
                                                        bool loop, bool* refused = nullptr);

    int64_t pendingElapsed = 0;
    TimeSourceChildren children;  // owned, in creation order
    TimeSourceType type;
    int32_t id;

private:
    // A pass over the children that is running (UpdateChildren); passes can nest through callbacks.
    struct PassRecord {
        bool cleared = false;  // every child was removed at once
        PassRecord* outer = nullptr;
    };
    // Deletes the child at that index; while a pass runs its slot is only emptied.
    void EraseChildAt(size_t index);
    // Hands out a deferred distribution now.
    void FlushDeferredDistribution();
    PassRecord* m_pass = nullptr;
    // A distribution waiting for the next pass: the time, how many slots receive it and the first
    // slot that has not received it yet.
    int64_t m_deferredElapsed = 0;
    size_t m_deferredSlots = 0;
    size_t m_deferredFrom = 0;
};

class CStatefulTimeSource : public CTimeSource {
public:
    explicit CStatefulTimeSource(TimeSourceType type) : CTimeSource(type) {}
    CStatefulTimeSource(TimeSourceType type, int32_t id) : CTimeSource(type, id) {}

    void SetOwnState(TimeSourceState s) override { state = s; }
    // Active for the source and every descendant.
    virtual void Start();
    // Every active source of the subtree becomes paused; every paused one active again.
    void Pause();
    void Resume();
    // Every source of the subtree that has started and has repetitions left becomes stopped with
    // elapsed 0.
    void Stop();

    TimeSourceState state = TIME_SOURCE_ACTIVE;
};

class CConfigurableTimeSource : public CStatefulTimeSource {
public:
    explicit CConfigurableTimeSource(CTimeSource* parent);
    ~CConfigurableTimeSource() override;

    void RemoveChild(CTimeSource* child) override { DeleteChild(child); }
    CTimeSource* GetParent() override { return parent; }
    void AddElapsed(int64_t amount) override;
    CTimeSource* FindInCallback() override;
    void MarkForRemoval(bool recursive) override;
    bool IsMarked() const override { return marked; }
    bool InCallback() const override { return inCallback; }
    // Refills the repetitions when none remain, then activates the subtree.
    void Start() override;
    virtual void Fire();

    // Checks every setting first and raises the script error of the first bad one (nothing changes,
    // false); then stores them and returns the source and its subtree to the initial state.
    bool Configure(double period, int32_t units, const RValue& callback, const RValue* arguments,
                   int64_t repetitions, int32_t expiry);
    // Repetitions, elapsed time and completed count start again; the state of the source and of
    // every descendant becomes initial (the descendants keep their counters).
    void Reset();

    // The period and the time to the next firing in the source's units.
    double PeriodInUnits() const;
    double TimeRemainingInUnits() const;

    // What every frame's passes read comes first, next to the base's fields, so that a pass over
    // many children touches the first two cache lines of each and not the whole object.
    int64_t elapsed = 0;  // microseconds or steps; negative after an early firing
    int64_t period = 1;
    int32_t units = TIME_SOURCE_SECONDS;
    int32_t expiryType = TIME_SOURCE_EXPIRY_AFTER;
    bool marked = false;
    bool inCallback = false;
    CTimeSource* parent;
    TSCallback_GCProxy* callbackProxy = nullptr;
    RValue callback;
    RefDynamicArrayOfRValue* argumentCopy = nullptr;
    RValue** argumentPointers = nullptr;
    int32_t argumentCount = 0;
    int64_t repetitions = 0;
    int64_t repetitionsRemaining = 0;
    int64_t repetitionsCompleted = 0;

protected:
    // Counts the firing and sets the state for what follows it; the subclass marks itself instead of
    // stopping after its last repetition.
    virtual void CountFiring();
    void RunCallback();

private:
    void DropCallback();
    void DropArguments();
    // What a reconfiguration inside the running callback replaced, freed when the callback returns;
    // made only then, so that the many sources that are never reconfigured stay small.
    struct Retired {
        std::vector<TSCallback_GCProxy*> proxies;
        std::vector<RefDynamicArrayOfRValue*> copies;
        std::vector<RValue**> pointers;
    };
    std::unique_ptr<Retired> m_retired;
    void FreeRetired();
};

// What call_later makes: marks itself after its last firing instead of stopping.
class CSelfDestructingTimeSource : public CConfigurableTimeSource {
public:
    explicit CSelfDestructingTimeSource(CTimeSource* parent) : CConfigurableTimeSource(parent) {}

protected:
    void CountFiring() override;
};

// The three roots.
CTimeSource& TimeSource_GlobalRoot();
CStatefulTimeSource& TimeSource_GameRoot();
CTimeSource& TimeSource_CallLaterRoot();

// The source with that id in the global and game trees; marked sources count as absent. The
// deferred-call tree is never searched. Hands out the trees' deferred time first.
CTimeSource* TimeSource_Find(int32_t id);
// Hands out the time the game and deferred-call roots have deferred to their next pass.
void TimeSources_FlushDeferred();
// The sources of the three trees, roots left out.
int64_t TimeSource_Count();

// Deletes every source under the three roots and returns the roots to their first state (the game
// root active, no pending time); ids keep counting. Called when a game ends.
void TimeSources_FreeAll();
// Tests: the id counter starts again at 3, as in a new process.
void TimeSources_ResetIdsForTest();

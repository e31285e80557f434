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
// stop any source, their own included. Three rules keep that safe: while a pass walks a child list,
// a child that goes only empties its slot and new children are added after the last one, so every
// slot keeps naming the same child; a source whose callback runs is only marked, never deleted; the
// roots are never deleted. What a
// callback's own reconfiguration would free while the callback still reads it (its argument block,
// its method's proxy) is kept until the callback returns.
//
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/runtime/object_base.h"
#include "core/runtime/rvalue.h"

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

// What a frame's passes read and change of a child, kept by its parent in one array beside the
// child pointers, in the children's order: a pass over many waiting children walks two dense arrays
// and never touches the children themselves.
struct TimeSourceTiming {
    int64_t elapsed = 0;  // microseconds or steps; negative after an early firing
    int64_t period = 1;   // microseconds or steps, at least 1
    int64_t step = 0;     // the last time handed to the child (what "nearest" expiry compares with)
    TimeSourceState state = TIME_SOURCE_INITIAL;
    uint8_t units = TIME_SOURCE_SECONDS;
    uint8_t expiryType = TIME_SOURCE_EXPIRY_AFTER;
    bool marked = false;
    // Set when the child gets a child; cleared by a pass that finds its list empty.
    bool mayHaveChildren = false;
};
static_assert(sizeof(TimeSourceTiming) == 32, "two timings a cache line");

// The children of a source in creation order, with their timings. A child that goes leaves an empty
// slot; the slots are closed (the later children and their timings moved down) when enough of them
// are empty, never while a pass walks the list: closing after each removal would move every later
// child, and a step in which many call_later sources fire and go would cost the square of their
// number. Whoever reads the list never sees an empty slot: the count and the iteration skip them.
// A child finds its slot through a handle that the list keeps up to date, so that closing the slots
// moves only the list's own arrays and never touches the children.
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
    // Appends the child with a fresh timing and tells the child its slot.
    void push_back(CConfigurableTimeSource* child);
    // Lets go of every child (without deleting them) into out.
    void TakeAll(std::vector<CConfigurableTimeSource*>* out);

    // Slots, empty ones included.
    size_t SlotCount() const { return m_slots.size(); }
    CConfigurableTimeSource* Slot(size_t index) const { return m_slots[index]; }
    TimeSourceTiming& Timing(size_t index) { return m_timing[index]; }
    const TimeSourceTiming& Timing(size_t index) const { return m_timing[index]; }
    // The slot of the child that holds this handle of the list.
    size_t SlotOfHandle(uint32_t handle) const { return m_where[handle]; }
    // Empties the slot; CloseSlots removes the empty slots, keeping the order.
    void ClearSlot(size_t index);
    void CloseSlots();
    // Enough empty slots that closing them pays: a quarter of the slots, so that each child moved
    // stands for at most three that went.
    bool WorthClosing() const { return m_holes != 0 && m_holes * 4 >= m_slots.size(); }

    // Hands an amount of time to the child in the slot and down its subtree: the step it compares
    // with, and its elapsed time while it is active (one step for frame units).
    void HandTo(size_t index, int64_t amount);
    void HandToAll(int64_t amount);

private:
    std::vector<CConfigurableTimeSource*> m_slots;
    std::vector<TimeSourceTiming> m_timing;
    std::vector<uint32_t> m_handles;  // per slot: the handle of its child
    std::vector<uint32_t> m_where;    // per handle: the slot of its child
    std::vector<uint32_t> m_freeHandles;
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
    // Appends a new child (its timing with it); a configurable source notes in its own timing that
    // it has children now.
    void AddChild(CConfigurableTimeSource* child);
    // Deletes the child at that index, leaving its slot empty.
    void EraseChildAt(size_t index);
    // Closes the empty slots when that pays and no pass walks the list (a waiting distribution goes
    // out first, as the children move).
    void CloseSlotsIfWorth();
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

    void SetOwnState(TimeSourceState s) override { m_state = s; }
    virtual TimeSourceState State() const { return m_state; }
    // Active for the source and every descendant.
    virtual void Start();
    // Every active source of the subtree becomes paused; every paused one active again.
    void Pause();
    void Resume();
    // Every source of the subtree that has started and has repetitions left becomes stopped with
    // elapsed 0.
    void Stop();

private:
    TimeSourceState m_state = TIME_SOURCE_ACTIVE;  // a configurable source keeps its state in its timing
};

class CConfigurableTimeSource : public CStatefulTimeSource {
public:
    explicit CConfigurableTimeSource(CTimeSource* parent);
    ~CConfigurableTimeSource() override;

    void RemoveChild(CTimeSource* child) override { DeleteChild(child); }
    CTimeSource* GetParent() override { return parent; }
    void AddElapsed(int64_t amount) override { parent->children.HandTo(SlotInParent(), amount); }
    CTimeSource* FindInCallback() override;
    void MarkForRemoval(bool recursive) override;
    bool IsMarked() const override { return Timing().marked; }
    void SetOwnState(TimeSourceState s) override { Timing().state = s; }
    TimeSourceState State() const override { return Timing().state; }
    bool InCallback() const override { return inCallback; }
    // Refills the repetitions when none remain, then activates the subtree.
    void Start() override;
    virtual void Fire();

    // Checks every setting first and raises the script error of the first bad one (nothing changes,
    // false); then stores them and returns the source and its subtree to the initial state.
    bool Configure(double period, int32_t units, const RValue& callback, const RValue* arguments,
                   int64_t repetitions, int32_t expiry);
    // Configure's two halves: the checks (with their errors and warnings), then the storing.
    static bool CheckSettings(double period, int32_t units, const RValue& callback, const RValue* arguments,
                              int64_t repetitions, int32_t expiry);
    void StoreSettings(double period, int32_t units, const RValue& callback, const RValue* arguments,
                       int64_t repetitions, int32_t expiry);
    // Repetitions, elapsed time and completed count start again; the state of the source and of
    // every descendant becomes initial (the descendants keep their counters).
    void Reset();

    // The period and the time to the next firing in the source's units.
    double PeriodInUnits() const;
    double TimeRemainingInUnits() const;

    // What the passes read every frame (state, time, period, units, expiry, the mark) lives in the
    // parent's list beside the pointer to this source; valid while the source is in that list, which
    // it is from its creation until it is deleted. The reference lasts until children are added to
    // the parent (a callback may do that).
    TimeSourceTiming& Timing() { return parent->children.Timing(SlotInParent()); }
    const TimeSourceTiming& Timing() const { return parent->children.Timing(SlotInParent()); }
    int64_t Elapsed() const { return Timing().elapsed; }
    int64_t Period() const { return Timing().period; }
    int32_t Units() const { return Timing().units; }
    size_t SlotInParent() const { return parent->children.SlotOfHandle(m_handle); }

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
    friend class TimeSourceChildren;
    uint32_t m_handle = 0;  // in the parent's list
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

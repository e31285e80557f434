#include "core/runtime/gc.h"
#include "core/runtime/gc_barrier.h"
#include "core/runtime/gc_profile.h"
#include "core/runtime/gc_mark.h"
#include "core/runtime/gc_sweep.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/base/console.h"
#include "core/runtime/instance.h"
#include "core/runtime/kept_objects.h"
#include "core/base/memory_manager.h"
#include "core/base/memory_manager_runs.h"
#include "core/base/memory_pages.h"
#include "core/runtime/object_base.h"
#include "core/runtime/object_container.h"
#include "core/runtime/object_model.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_method.h"
#include "core/runtime/script_ref.h"
#include "core/runtime/script_string.h"
#include "core/runtime/variable_state.h"
#include "core/runtime/weak_ref.h"
#include "platform/os/os_clock.h"
#include "platform/os/os_thread.h"

namespace {

// ---------------------------------------------------------------- state

constexpr int32_t kSlotTableInitialCapacity = 128;
constexpr int32_t kRememberedInitialCapacity = 16;
constexpr int kClockCheckInterval = 32;
constexpr float kQuotaFactor = 3.0f;
constexpr float kQuotaSmoothing = 0.02f;
constexpr int kRoomRootSources = 8;
// How often the slices after marking read the clock: every this many words of the mark bitmap
// while sweeping, objects while disposing or compacting, entries while moving remembered sets.
constexpr int32_t kSweepWordsPerCheck = 4;
constexpr int32_t kObjectsPerCheck = 64;
constexpr int32_t kEntriesPerCheck = 256;
// A sweep that runs to its end in one call hands dead objects to the free thread in batches of
// this many, so that a thread that is awake frees while the sweep goes on.
constexpr int32_t kForcedHandOffBatch = 8192;
// The fewest emptied dead arrays whose deletion the drain shares with the free thread.
constexpr int32_t kSplitArrayDeletes = 4096;
// The swept objects a full collection lets wait for a busy free thread before it frees them itself.
constexpr int32_t kFullCollectionBacklog = 4 * kForcedHandOffBatch;
// A batch takes at most this many objects, or twice those made since the previous driver call.
constexpr int32_t kHandOffBatch = 8192;
// After marking, a call does at least this many units of work for every object made since the
// previous call (dispose and sweep, then promotion, whose units are cheaper), besides the quota.
constexpr int64_t kSweepPerAllocation = 4;
// In the call that ends marking, each unit of marking it did beyond the call cap (kCallCap below)
// counts for this many units of that pace: marking an object reads it and queues its references,
// several cache misses, where the sweep frees a slot and hands most objects over unread (20 against
// 3.5 ns a unit in the profiles of a young pass over a million-object heap). So the call that ends
// a long marking leaves the sweep to the next calls instead of doing both, while a call whose
// marking was short sweeps at the full pace.
constexpr int64_t kMarkUnitWeight = 8;
// Marking keeps pace too: a call that continues a pass does at least half a unit for every object
// made since the previous call, so a young pass under churn ends within a few frames instead of
// falling behind, while the marking of a young region whose live objects were all made in the
// last frame (each marked and its references queued: about three units an object) is spread over
// several calls instead of one. A pass that runs long raises the pace, by half a unit an object
// for every quarter of its allowance (kBehindSlack below) the allocation since it began has used,
// so it ends before that allowance forces it to run to its end in one call.
constexpr int64_t kMarkHalvesPerAllocation = 1;
constexpr int64_t kPromotionPerAllocation = 8;
// A pass is behind when more objects were made since it began than half of those live then (plus
// this slack, for small heaps): the call that finds it so runs it to its end, so the heap cannot
// grow without bound under an allocation rate the slices cannot follow.
constexpr int64_t kBehindSlack = 65536;
// Otherwise a call stops at this many units of work (about a millisecond on a quiet machine; more
// for a budget above a millisecond) whatever is left of the marking quota, but never before its
// pace with the allocation. The cap counts work, not time, so a loaded machine slows the calls down
// without making the collector fall further behind.
constexpr int64_t kCallCap = 16384;
// The collector keeps to generation 0 while its passes keep the heap near the size it had after
// the last pass of an older generation: an older pass is considered only once the live objects
// have grown by half of that (and by at least this many), so a steady game never stops for a pass
// over its long-lived objects, and garbage left in older generations stays bounded by that growth.
constexpr int32_t kOlderPassGrowthSlack = 4096;
// A young pass re-marks every object of generation 0 it finds alive, so objects that stay (a room's
// instances, say) would be marked again by every one of them. Once a young pass marked more objects
// that were there before the previous pass began than this many, and than a kSurvivorShare-th of
// what the last promoting pass marked, the next pass is of generation 2 and promotes them: the young
// passes after it mark only what was made since. So a young pass re-marks at most about a quarter
// of the long-lived objects, and the promoting pass that marks them all comes at most once per that
// many survivors.
constexpr int32_t kSurvivorFloor = 256;
constexpr int32_t kSurvivorShare = 4;
// The values the free thread hands back (strings, counts of arrays, owned pointers) wait on the
// release queue and go a slice a driver call, so the backlog of a free thread that fell behind and
// catches up (two batches of 8,192 objects in one call) is spread over frames instead of stopping
// one. A call releases at least this many values, at least kReleasePerAllocation for every object
// made since the previous call (so the queue drains while the objects hold no more values than
// that), and at least a kReleaseDivisor-th of the queue (so it stays within that many calls' worth
// of values whatever the objects hold).
constexpr int64_t kReleaseFloor = 1024;
constexpr int64_t kReleasePerAllocation = 2;
constexpr int64_t kReleaseDivisor = 16;
// Runs of strings are released under one hold of the memory manager's lock, this many at most.
constexpr int32_t kStringsPerLock = 256;

// A list block of this many bytes or more is populated when it is made (MemoryManager_Populate): the
// copy into it and the appends that follow would otherwise fault its fresh pages in one by one, and
// a sweep that outgrew its list of dead objects (a few MB) stood still for milliseconds on that.
constexpr size_t kPopulateBytes = size_t{256} << 10;

// Grows a list to the next power of two that holds `needed` items; `count` items are kept. (The new
// block is not cleared: only the kept items are ever read.)
template <typename T>
bool GrowDoubling(T*& items, int32_t& capacity, int32_t needed, int32_t count) {
    if (needed <= capacity) return true;
    int32_t grown = capacity == 0 ? 1 : capacity * 2;
    while (grown < needed) grown *= 2;
    const size_t bytes = sizeof(T) * static_cast<size_t>(grown);
    auto* moved = static_cast<T*>(QP_ALLOC(bytes, false));
    if (moved == nullptr) return false;
    if (bytes >= kPopulateBytes) MemoryManager_Populate(moved, bytes);
    if (count > 0) std::memcpy(static_cast<void*>(moved), items, sizeof(T) * static_cast<size_t>(count));
    QP_FREE(items);
    items = moved;
    capacity = grown;
    return true;
}
template <typename T>
bool GrowDoubling(T*& items, int32_t& capacity, int32_t needed) {
    return GrowDoubling(items, capacity, needed, std::min(capacity, needed));
}

// A first-in first-out list of plain items (main thread only): items[read..count-1] are still to
// be taken, oldest first. Room at the back is made by moving the unread items to the front once
// half of the storage has been read, then by doubling, so the storage grows with the unread items
// only; a queue emptied by Take starts again at the front.
template <typename T>
struct FifoQueue {
    T* items = nullptr;
    int32_t read = 0;
    int32_t count = 0;
    int32_t capacity = 0;

    int32_t Size() const { return count - read; }
    bool Empty() const { return read == count; }
    T& Front() { return items[read]; }
    // Makes room for `more` items at the back and answers where they go (then Commit them); null
    // when memory ran out (the unread items are kept).
    T* Reserve(int32_t more) {
        if (read > 0 && read >= capacity / 2) {
            const int32_t left = Size();
            std::memmove(static_cast<void*>(items), items + read, sizeof(T) * static_cast<size_t>(left));
            read = 0;
            count = left;
        }
        if (!GrowDoubling(items, capacity, count + more, count)) return nullptr;
        return items + count;
    }
    void Commit(int32_t more) { count += more; }
    // Drops the `n` oldest items.
    void Take(int32_t n) {
        read += n;
        if (read == count) read = count = 0;
    }
};

struct GrayEntry {
    QPObjectBase* object;
    uint8_t valueFlag;
    uint8_t force;
    uint8_t holder;  // taken from the remembered set: an older object written into since
    uint8_t unused[5];
};
static_assert(sizeof(GrayEntry) == 16);

struct QueuedValue {
    RValue* value;
    uint8_t flag;  // 1: the value's cell goes back to the cell pool once released
};

// An emptied array whose element block may still hold values on the release queue: it is deleted
// once the queue has released every value queued up to `queued`.
struct WaitingArray {
    QPObjectBase* array;
    int64_t queued;
};

struct OwnerStack {
    QPObjectBase** items = nullptr;
    int count = 0;
    int capacity = 0;
};

struct ObjectList {
    QPObjectBase** items = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};

// What a pass does, in order. Marking is sliced by the marking budget and quota; the steps after
// it are sliced the same way, so the end of a pass over a large heap spans frames instead of
// stopping one:
//   Marking    gray objects are marked; when the gray list empties, the weak references to the
//              objects found dead are cleared at once, before any script runs again;
//   Disposing  the dead objects' dispose methods are called (a pass that calls any frees nothing);
//   Sweeping   the dead objects leave the slot table and go to the free thread (or are freed);
//   Promoting  (generation 2 and up) the remembered sets move up with their objects, and the
//              collected range is compacted while its survivors are promoted.
// The slot window stays in force until the pass ends. An object made meanwhile may take a free slot
// inside it (the young region's holes, so that region stays where it is instead of moving up the
// table pass after pass): it is entered in the mark bitmap as it takes the slot, so the later slices
// keep it. Only the compaction walk keeps new objects out of the rest of its range.
using Phase = GCPhase;

struct CollectorState {
    GCSlotTable slots;
    GCGeneration generations[GC_GENERATION_COUNT];

    bool enabled = true;
    bool collectRequested = false;
    bool marking = false;  // phase == Marking, read by the write barrier
    bool statsValid = false;
    Phase phase = Phase::Idle;
    int32_t collecting = 0;       // g while a pass is under way
    int32_t generationLimit = 5;  // g while marking, 5 otherwise
    int32_t nextGeneration = 0;
    int32_t lastCollected = 0;
    int32_t gcFrame = 0;
    int32_t cycle = 1;
    int64_t touched = 0;
    int32_t windowStart = 0;
    int32_t windowEnd = 0;

    uint32_t* markBits = nullptr;
    int32_t markWords = 0;

    // The gray list is a ring: entries grayRead..grayCount-1 (counted from the start of marking) are
    // unread, at index & (grayCapacity - 1); its capacity is a power of two, so it grows only with
    // the unread entries, not with all those read since the pass began.
    GrayEntry* gray = nullptr;
    int32_t grayCount = 0;
    int32_t grayCapacity = 0;
    int32_t grayRead = 0;
    bool forceByte = false;
    int64_t pushes = 0;  // references offered to the gray list, queued or not
    // How many more objects the current driver call may mark at once (GC_MarkNow) instead of queueing
    // them: each is two units of the call's work, so the call's cap bounds these too.
    int64_t markNowLeft = 0;

    float quota = 0.0f;
    int32_t previousLive = -1;
    bool multithreaded = true;
    bool multithreadedRequested = true;
    bool awaitFreeThread = false;
    int64_t budget = 100;
    int64_t passStart = 0;
    int64_t deadline = 0;

    // The current call's share of the work: units done (objects marked, disposed, freed, walked or
    // moved), the quota they must reach before the deadline may stop the call, whether the call
    // runs the pass to its end, and the units at which it stops whatever is left of its quota.
    int64_t callUnits = 0;
    int64_t callQuota = 0;
    bool callForced = false;
    int64_t callCap = 0;

    // Objects made so far (slots handed out), at the previous driver call and when the pass began,
    // with the live count then: the steps after marking keep pace with the allocation, and a pass
    // that falls behind it altogether runs to its end.
    int64_t allocated = 0;
    int64_t allocatedAtCall = 0;
    // The live count after the last completed pass of generation 1 or older (-1: none yet).
    int32_t liveAfterOlderPass = -1;
    // The objects made between the start of the previous pass and the start of this one: at most
    // that many of what this pass marks were made since the previous pass (the rest survived it).
    int64_t madeBeforePass = 0;
    // What the last pass of generation 2 or older marked (0: none yet).
    int32_t markedByOlderPass = 0;
    int64_t passAllocatedStart = 0;
    int64_t passLiveStart = 0;

    // Dispose and sweep progress through the window.
    int32_t disposeCursor = 0;
    bool disposeCalled = false;
    // Set at the end of marking when a dead object whose dispose method is still to be called keeps
    // its weak references: the pass will free nothing, whatever the dispose calls do.
    bool freesNothing = false;
    int32_t sweepWord = 0;

    // Promotion: the remembered set taken from generation g - 2 that still has to be added to
    // generation g - 1's set (entries whose object was freed meanwhile have a null value), and the
    // compaction walk over [compactLow, compactHigh]: slots below compactCursor are placed, slots
    // from compactScan on are still to be walked, and the slot ranges of generations 0..g being
    // rebuilt.
    ObjectPtrMap* detached = nullptr;
    int32_t detachedCursor = 0;
    int32_t compactHigh = -1;
    int32_t compactScan = 0;
    int32_t compactCursor = 0;
    int32_t pendingLow[GC_GENERATION_COUNT] = {};
    int32_t pendingHigh[GC_GENERATION_COUNT] = {};
    // The lowest and highest slot of the window that the sweep found marked: with the slots of the
    // objects made during the pass (pendingLow/pendingHigh, kept from the pass's start), they bound
    // what is left of the collected generations when a pass without promotion ends, and their slot
    // ranges shrink to that. Without it a young generation's range would only ever widen, and with
    // it the window of every later pass, which both the sweep walks and new objects must stay out of.
    int32_t survivorLow = INT_MAX;
    int32_t survivorHigh = -1;

    // Hand-off to the free thread: the sweep fills `filling`; a hand-off swaps it with `handed`,
    // raises "submitted", and leaves `handed`, the deferred list and the pending pools alone until
    // "completed" has caught up. Whoever claims a batch (the free thread, or the main thread while it
    // waits) processes it.
    ObjectList filling;
    ObjectList handed;
    // The most objects one batch takes: what the main thread flushes after a batch (the values its
    // objects held, released here) grows with the batch, so a free thread that fell behind is not
    // made up for in one call; the limit keeps pace with the allocation.
    int32_t handOffLimit = INT32_MAX;
    // Dead arrays out of the slot table but not freed yet. Other dead objects release their counts
    // of them when they are freed, on either thread and in any slice of the sweep, so the arrays go
    // only once every other dead object of the pass is freed and its deferred releases are done
    // (`dyingReady`: the sweep that found them has ended).
    ObjectList dying;
    bool dyingReady = false;
    // Some array on the dying list was not swept by SweepArray without the free thread (swept
    // unread, or with its elements still in place): the drain detaches and flags them all and drops
    // the dying arrays they hold before any is freed.
    bool dyingUnwalked = false;
    // Arrays on the dying list that SweepArray walked but did not leave emptied (EmptiedArray false:
    // a property map, dense slots, or an element block without elements). While it is 0 and no array
    // went on the list unwalked, the drain gives every one back without reading it again.
    int32_t dyingNotEmptied = 0;
    // Objects of a batch that the free thread found holding main-thread state (weak references, or
    // strings, arrays and owned pointers in dense slots): detached and freed by the next flush.
    ObjectList handedBack;
    std::atomic<int32_t> batchSize{0};
    std::atomic<int32_t> batchesSubmitted{0};
    std::atomic<int32_t> batchesClaimed{0};
    std::atomic<int32_t> batchesCompleted{0};
    std::atomic<int32_t> threadWorkTime{0};
    std::atomic<int32_t> fps{30};  // the game speed as last seen by the main thread
    DeferredReleaseList deferred;
    // The release queue (main thread only): the deferred list's values still to release, oldest
    // first. The counts since the start tell which waiting arrays are done with.
    FifoQueue<QueuedValue> releaseQueue;
    int64_t valuesQueued = 0;
    int64_t valuesReleased = 0;
    FifoQueue<WaitingArray> waitingArrays;

    OwnerStack ownerStack;
    int32_t allocationGeneration = 0;

    // Objects that weak references point at (an object is here exactly while its weak reference
    // list exists), so the end of marking clears the dead ones' without walking the heap.
    ObjectPtrMap* weakTargets = nullptr;

    // The heap verifier borrows the mark operations to list an object's references.
    std::vector<QPObjectBase*>* verifyChildren = nullptr;

    // While an object taken from the remembered set is marked: whether it still refers to an object
    // of a generation the pass collects (otherwise it leaves the sets of those generations).
    bool watchingHolder = false;
    bool holderReachesYoung = false;
    // The last holder the barrier added to the remembered sets, and the youngest generation whose
    // set took it: further stores into it need no set lookups. Cleared whenever an object leaves a
    // set or the sets move up.
    QPObjectBase* lastHolder = nullptr;
    int32_t lastHolderYoung = 0;

    // Roots while a room is current, and the question whether one is.
    GCRoomRootSource roomRoots[kRoomRootSources] = {};
    GCRoomCurrentQuery roomCurrent = nullptr;
};

CollectorState g_gc;
// Beside the slot table, a key byte per slot for the sweep's scan: kFreeKey for a free slot, else the
// object's generation, with kOffThreadKey added where the object can be swept unread (see
// gc_sweep.h). The sweep tests eight keys at a time, so the stretches of free slots and older
// generations inside a young pass's window cost a few loads instead of a read per slot.
uint8_t* g_slotKey = nullptr;
constexpr uint8_t kFreeKey = 0xFF;
constexpr uint8_t kOffThreadKey = 0x40;
// With kOffThreadKey: the object is an array, which the sweep sets aside on the dying list unread.
constexpr uint8_t kArrayKey = 0x80;
constexpr uint8_t kGenerationKeyMask = 0x3F;
// The key array is padded with free keys to whole words of the mark bitmap, which the scan reads.
size_t SlotKeyBytes(int32_t capacity) { return (static_cast<size_t>(capacity) + 31) & ~size_t{31}; }
Thread g_freeThread;
bool g_threadStarted = false;
// Wakes the free thread from its sleep when a batch is handed over.
std::mutex g_wakeLock;
std::condition_variable g_wake;
// How the free thread waits for a batch. While batches keep coming (one came within the last
// kFreeThreadActiveMicros), it looks for the next one every kFreeThreadPollMicros on its own, so a
// hand-off only raises a counter: waking a sleeping thread is a system call that interrupts the
// thread's processor, and on a virtual machine that call now and then holds the main thread for a
// millisecond. After a quiet stretch the thread parks on the condition variable (the flag below
// says so) and the next hand-off wakes it.
constexpr int64_t kFreeThreadPollMicros = 1000;
constexpr int64_t kFreeThreadActiveMicros = 250000;
std::atomic<bool> g_freeThreadParked{false};
// Set while a full collection runs to its end: the main thread frees what it swept whenever the
// thread is busy, so a thread that looked only every kFreeThreadPollMicros would leave it most of
// the work. For that call the thread looks again at once (yielding its processor in between).
std::atomic<bool> g_fullCollection{false};

void FlushDeferred(bool deleteArrays);
void FlushValues(DeferredReleaseList* list);
void DeleteArrays(DeferredReleaseList* list);
void ReleaseValue(RValue* value, uint8_t flag);
int64_t ReleaseQueued(int64_t most);
void PassOnReadyArrays();
void ReleaseSlice(bool forced, int64_t made);

GrayEntry& GrayAt(int32_t position) { return g_gc.gray[position & (g_gc.grayCapacity - 1)]; }

// Makes room for one more gray entry; false when memory ran out.
__attribute__((noinline)) bool GrowGrayRingSlow() {
    const int32_t capacity = g_gc.grayCapacity == 0 ? 64 : g_gc.grayCapacity * 2;
    auto* ring = static_cast<GrayEntry*>(QP_ALLOC(sizeof(GrayEntry) * static_cast<size_t>(capacity), false));
    if (ring == nullptr) return false;
    // The unread entries move to the new ring at the same positions modulo its capacity.
    for (int32_t p = g_gc.grayRead; p < g_gc.grayCount; ++p) ring[p & (capacity - 1)] = GrayAt(p);
    QP_FREE(g_gc.gray);
    g_gc.gray = ring;
    g_gc.grayCapacity = capacity;
    return true;
}

inline bool GrowGrayRing() { return g_gc.grayCount - g_gc.grayRead < g_gc.grayCapacity || GrowGrayRingSlow(); }

int64_t Now() { return Platform_TimeMicros(); }

// The profile of the current driver call (GC_SetCallProfiling): each step's CPU time and units are
// what passed since the previous step ended.
bool g_profiling = false;
GCCallProfile g_profile;
double g_profileClock = 0.0;
int64_t g_profileUnits = 0;

double ThreadCpuMicros() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) * 1e-3;
}

void ProfileStep(GCCallStep step);

GCRunnerValues g_runnerValues;

double RunnerFrameRate() { return g_runnerValues.frameRate != nullptr ? g_runnerValues.frameRate() : 30.0; }

bool InWindow(int32_t slot) { return slot >= g_gc.windowStart && slot < g_gc.windowEnd; }

bool ThreadActive() { return g_threadStarted && g_freeThread.running.load(); }

bool PassUnderWay() { return g_gc.phase != Phase::Idle; }

ObjectPtrMap* NewRememberedSet(int32_t capacity) {
    void* memory = QP_ALLOC(sizeof(ObjectPtrMap), true);
    return memory != nullptr ? new (memory) ObjectPtrMap(capacity) : nullptr;
}

void DeleteRememberedSet(ObjectPtrMap* map) {
    if (map == nullptr) return;
    map->~ObjectPtrMap();
    QP_FREE(map);
}

void InitSlotTable() {
    GCSlotTable& t = g_gc.slots;
    if (t.objects != nullptr) return;
    t.capacity = kSlotTableInitialCapacity;
    t.objects = static_cast<QPObjectBase**>(QP_ALLOC(sizeof(QPObjectBase*) * t.capacity, true));
    t.freeStack = static_cast<int32_t*>(QP_ALLOC(sizeof(int32_t) * t.capacity, true));
    t.generations = static_cast<uint8_t*>(QP_ALLOC(static_cast<size_t>(t.capacity), true));
    g_slotKey = static_cast<uint8_t*>(QP_ALLOC(SlotKeyBytes(t.capacity), false));
    std::memset(g_slotKey, kFreeKey, SlotKeyBytes(t.capacity));
    for (int32_t k = 0; k < t.capacity; ++k) {
        t.objects[k] = nullptr;
        t.freeStack[k] = t.capacity - 1 - k;  // index 0 on top
    }
    t.freeCount = t.capacity;
    t.liveCount = 0;
    t.hint = 0;
}

// Drops unread gray entries (clearing their queued flag) and empties the list.
void ClearGrayList() {
    for (int32_t i = g_gc.grayRead; i < g_gc.grayCount; ++i)
        if (QPObjectBase* o = GrayAt(i).object) o->objectFlags &= ~OBJECT_FLAG_GRAY;
    g_gc.grayCount = 0;
    g_gc.grayRead = 0;
}

// Marking ends (completed or abandoned): the gray list empties and pushes are no longer limited.
void StopMarking() {
    ClearGrayList();
    g_gc.marking = false;
    g_gc.generationLimit = 5;
}

// The pass is over: nothing of it is left to walk.
void EndPass() {
    StopMarking();
    g_gc.phase = Phase::Idle;
    g_gc.windowStart = g_gc.windowEnd = 0;
}

bool IsMarkedInBitmap(int32_t slot) {
    if (slot < 0 || (slot >> 5) >= g_gc.markWords) return false;
    return (g_gc.markBits[slot >> 5] >> (slot & 31)) & 1u;
}

// After marking and until the sweep has passed it: the object in this slot was found dead.
bool SlotFoundDead(int32_t slot) {
    return InWindow(slot) && g_gc.slots.generations[slot] <= g_gc.collecting && !IsMarkedInBitmap(slot);
}

bool FoundDead(const QPObjectBase* object) {
    if (g_gc.phase != Phase::Disposing && g_gc.phase != Phase::Sweeping) return false;
    const int32_t slot = object->slotIndex;
    if (slot < 0 || slot >= g_gc.slots.capacity || g_gc.slots.objects[slot] != object) return false;
    // A slot the sweep has passed holds a live object (the dead ones are gone).
    if (g_gc.phase == Phase::Sweeping && (slot >> 5) < g_gc.sweepWord) return false;
    return SlotFoundDead(slot);
}

// The generation an object counts as while promotion is under way: the compaction walk raises
// the generation of every object it passes that is below g - 1, and the remembered sets moved up
// when promotion began, so an object the walk has not reached yet already counts one up.
int32_t EffectiveGeneration(const QPObjectBase* object) {
    const int32_t generation = object->generation;
    if (g_gc.phase != Phase::Promoting) return generation;
    const int32_t slot = object->slotIndex;
    if (slot >= g_gc.compactScan && slot <= g_gc.compactHigh && generation < g_gc.collecting - 1) return generation + 1;
    return generation;
}

// Frees a slot without touching the object (the sweep's and the release's common part).
void FreeSlotIndex(int32_t slot) {
    GCSlotTable& t = g_gc.slots;
    t.objects[slot] = nullptr;
    t.generations[slot] = 0;
    g_slotKey[slot] = kFreeKey;
    // An index can be on the stack already (taken by a scan, not a pop); the scans find it then.
    if (t.freeCount < t.capacity) t.freeStack[t.freeCount++] = slot;
    if (slot < t.hint) t.hint = slot;
    --t.liveCount;
}

// A slot of the window taken by an object made while the pass is under way: the object counts as
// marked, so the weak reference clearing, the dispose calls and the sweep pass it by (a slot the
// sweep has passed already needs no bit, but one more does no harm). The bitmap covers the window:
// it was sized when the pass began, and the window never grows.
void MarkBornInPass(int32_t slot) {
    if ((slot >> 5) < g_gc.markWords) g_gc.markBits[slot >> 5] |= 1u << (slot & 31);
}

// Made since the pass under way began (the cycle moves on as a pass begins): such an object is
// kept by the pass wherever its slot lies, and is black to the write barrier.
bool BornInPass(const QPObjectBase* object) { return object->birthCycle == g_gc.cycle; }

// The current call may stop once it has done its quota and its time is up, and stops at its cap.
bool CallOutOfTime() {
    if (g_gc.callForced) return false;
    if (g_gc.callUnits >= g_gc.callCap) return true;
    return g_gc.callUnits >= g_gc.callQuota && Now() > g_gc.deadline;
}

// An object's header spans two cache lines, and the walks read both (the map, kind, flags and
// slot words lie in the second): both are fetched, so that the look-ahead steps below, which read
// the header to find what to fetch next, do not wait on its second line. An array's element
// pointer and length lie in a third.
void PrefetchHeader(const QPObjectBase* object, bool array) {
    const char* at = reinterpret_cast<const char*>(object);
    __builtin_prefetch(at, 1);
    __builtin_prefetch(at + 64, 1);
    if (array) __builtin_prefetch(&static_cast<const RefDynamicArrayOfRValue*>(object)->length, 1);
}

// The sweep's free of a plain object and its sweep of an array read and write the header's second
// line only (and an array's third), not the first with the virtual table: only those are fetched.
void PrefetchSweptHeader(const QPObjectBase* object, bool array) {
    __builtin_prefetch(reinterpret_cast<const char*>(object) + 64, 1);
    if (array) __builtin_prefetch(&static_cast<const RefDynamicArrayOfRValue*>(object)->length, 1);
}

// What marking or freeing an object reads besides its header, fetched ahead in two steps: the
// property map record (or an array's first elements), then the map's entries. A map that never
// grew has its tags in the record's line and its eight entries in the two lines after it, so those
// are fetched with the record, without waiting for it to tell where its entries are (for a grown
// map they are two lines of its first block, not read: PrefetchEntries fetches its own). The map's
// own value cells fill the line after those.
[[gnu::always_inline]] inline void PrefetchBody(const QPObjectBase* object) {
    if (const PropertyMap* map = object->propertyMap) {
        const char* at = reinterpret_cast<const char*>(map);
        __builtin_prefetch(at);
        __builtin_prefetch(at + 64);
        __builtin_prefetch(at + 128);
        if ((object->cellBits & OBJECT_CELLS_INLINE_MASK) != 0) __builtin_prefetch(PropertyMap_InlineCells(map));
    }
    if (object->objectKind == OBJECT_KIND_ARRAY) __builtin_prefetch(static_cast<const RefDynamicArrayOfRValue*>(object)->elements);
}

// PrefetchBody for marking: an object whose cells are all its map's own is marked from those cells
// (QPObjectBase::Mark), so only their line is fetched.
[[gnu::always_inline]] inline void PrefetchMarkedBody(const QPObjectBase* object) {
    if (!pool_detail::CellsAllOwn(object)) {
        PrefetchBody(object);
        return;
    }
    if (object->propertyMap != nullptr && (object->cellBits & OBJECT_CELLS_INLINE_MASK) != 0)
        __builtin_prefetch(PropertyMap_InlineCells(object->propertyMap));
    if (object->objectKind == OBJECT_KIND_ARRAY) __builtin_prefetch(static_cast<const RefDynamicArrayOfRValue*>(object)->elements);
}

// Whether freeing the object reads its map's own cells alone (a plain object whose cells are all
// the map's own: see LeaveOwnCells), not the map's record and entries.
[[gnu::always_inline]] inline bool FreedFromOwnCells(const QPObjectBase* object) {
    const int32_t kind = object->objectKind;
    return (kind == OBJECT_KIND_STRUCT || kind == OBJECT_KIND_PROPERTY_DESCRIPTOR || kind == OBJECT_KIND_ACCESSOR) &&
           pool_detail::CellsAllOwn(object);
}

// PrefetchBody for a free: only the cells' line of an object freed from its own cells. (The fetches
// are inlined: a call to a function that only reads and fetches counts as free of effects, and the
// compiler drops it when it is not inlined.)
[[gnu::always_inline]] inline void PrefetchFreedBody(const QPObjectBase* object) {
    if (!FreedFromOwnCells(object)) {
        PrefetchBody(object);
        return;
    }
    if (object->propertyMap != nullptr && (object->cellBits & OBJECT_CELLS_INLINE_MASK) != 0)
        __builtin_prefetch(PropertyMap_InlineCells(object->propertyMap), 1);
}

// Marking reads the first entries; freeing (wholeBlock) walks to the last occupied entry and empties
// the occupied ones, so a larger block's last line comes too. A map whose entries are still the
// block made with its record had them fetched with the record.
void PrefetchEntries(const QPObjectBase* object, bool wholeBlock = false) {
    if (const PropertyMap* map = object->propertyMap) {
        if (map->EntriesEmbedded()) return;
        const char* entries = reinterpret_cast<const char*>(map->Entries());
        __builtin_prefetch(entries);
        __builtin_prefetch(entries + 64);
        const size_t bytes = sizeof(PropertyMap::Entry) * static_cast<size_t>(map->Capacity());
        if (wholeBlock && bytes > 128) __builtin_prefetch(entries + bytes - 1, 1);
    }
}

// Freeing also reads the value cells the map entries point at (an object freed from its own cells
// had them fetched with its body).
void PrefetchCells(const QPObjectBase* object) {
    if (const PropertyMap* map = object->propertyMap; map != nullptr && !FreedFromOwnCells(object))
        map->ForEachOccupied([](const PropertyMap::Entry& entry) { __builtin_prefetch(entry.value, 1); });
}

// The cells of the plain objects freed by this thread's sweep or share of a batch, returned to the
// cell pool in one step when the slice or share ends.
CellChain g_sweptCells;

void ReturnSweptCells() {
    CellPool_ReturnChain(g_sweptCells.first, g_sweptCells.last, g_sweptCells.count);
    g_sweptCells = CellChain{};
}

// Memory latency is hidden by fetching the objects a walk will reach a few steps ahead: the header
// kFar steps ahead, what the header points at kMid steps ahead, the map entries kNear ahead, and
// (when freeing) the value cells kClose ahead.
constexpr int32_t kFar = 16;
constexpr int32_t kMid = 8;
constexpr int32_t kNear = 4;
constexpr int32_t kClose = 2;

// Calls fn on each object of a list, fetching the objects ahead as above.
template <typename Fn>
void ForEachFetchedAhead(QPObjectBase** items, int32_t count, Fn fn, bool arrays = false) {
    for (int32_t i = 0; i < count; ++i) {
        if (i + kFar < count) PrefetchHeader(items[i + kFar], arrays);
        if (i + kMid < count) PrefetchFreedBody(items[i + kMid]);
        if (i + kNear < count && !FreedFromOwnCells(items[i + kNear])) PrefetchEntries(items[i + kNear], true);
        if (i + kClose < count) PrefetchCells(items[i + kClose]);
        fn(items[i]);
    }
}

// ---------------------------------------------------------------- freeing

// The method is called with the object as self and other (Method_InvokeWithSelfIfMethod, through
// Method_CallRef).
void InvokeDispose(QPObjectBase* object, const RValue& method) {
    RValue result;
    RValue_InitUndefined(result);
    Method_InvokeWithSelfIfMethod(object, result, method, 0, nullptr);
    RValue_Release(result);
}

// The dispose method of a dead object: its "@@Dispose@@" property, or a struct's "dispose" method.
RValue* DisposeMethodOf(QPObjectBase* object) {
    if (RValue* method = object->FindDisposeMethod()) return method;
    return ObjectBase_StructDisposeMethod(object);
}

bool ValueTouchesMainThread(const RValue& v) {
    uint32_t kind = RValue_Kind(v);
    return kind == VALUE_STRING || kind == VALUE_ARRAY ||
           (kind == VALUE_PTR && (v.flags & VALUE_FLAG_OWNED_POINTER) != 0);
}

// The main thread's part of freeing an object that goes to the free thread: everything that touches
// state the main thread owns (instance lists, collision tree, weak references, string and array
// counts in dense slots and in the map's own cells, method scopes, the global container record) is
// done here, so the free thread's release and destructor only return memory. (Strings, arrays and
// owned pointers held in cells from the cell pool and in array elements come back to the main thread
// on the deferred list; the map's own cells go with the map, so theirs are released here, as the
// dense slots' are.)
void DetachOnMainThread(QPObjectBase* object) {
    object->DropWeakRefs();
    if (object == ObjectContainer_Global()) ObjectContainer_ResetGlobal();
    if (object->propertyMap != nullptr) {
        PropertyMap_ForEachOwnCellInUse(object->propertyMap, object->cellBits, [](RValue& cell) {
            if (ValueTouchesMainThread(cell)) {
                RValue_Release(cell);
                RValue_InitUndefined(cell);
            }
        });
    }
    if (object->denseSlots != nullptr) {
        for (int32_t i = 0; i < object->denseCapacity; ++i) {
            RValue& slot = object->denseSlots[i];
            if (ValueTouchesMainThread(slot)) {
                RValue_Release(slot);
                RValue_InitUndefined(slot);
            }
        }
    }
    if (object->objectKind == OBJECT_KIND_METHOD) {
        auto* method = static_cast<CScriptRef*>(object);
        RValue_Release(method->scope);
        RValue_InitUnset(method->scope);
        RValue_Release(method->boundSelf);
        RValue_InitUnset(method->boundSelf);
    }
    // What the immediate free does to every object before its release.
    object->generation = 0;
    object->classText = nullptr;
    object->objectFlags = OBJECT_FLAG_EXTENSIBLE;
}

// Whether a swept object still holds something only the main thread may release: weak references,
// or strings, arrays and owned pointers in its dense slots.
bool HoldsMainThreadState(const QPObjectBase* object) {
    if (object->weakRefs != nullptr) return true;
    if (object->denseSlots != nullptr)
        for (int32_t i = 0; i < object->denseCapacity; ++i)
            if (ValueTouchesMainThread(object->denseSlots[i])) return true;
    return false;
}

// DetachOnMainThread for a swept array without weak references or dense slots, from the header's
// second line: an array is never the global container, and its class text is read by nothing
// before it is deleted, so the first line is left alone.
void DetachArrayOnMainThread(RefDynamicArrayOfRValue* array) {
    if (array->weakRefs != nullptr || (array->denseCapacity != 0 && array->denseSlots != nullptr)) {
        DetachOnMainThread(array);
        return;
    }
    array->generation = 0;
    array->objectFlags = OBJECT_FLAG_EXTENSIBLE;
}

// What DetachOnMainThread leaves on an object, for the objects the sweep handed over unread (they
// still name the slot they had). False when the object must go back to the main thread instead.
bool DetachOffThread(QPObjectBase* object) {
    object->slotIndex = -1;
    if (HoldsMainThreadState(object)) {
        GrowDoubling(g_gc.handedBack.items, g_gc.handedBack.capacity, g_gc.handedBack.count + 1);
        g_gc.handedBack.items[g_gc.handedBack.count++] = object;
        return false;
    }
    object->generation = 0;
    object->classText = nullptr;
    object->objectFlags = OBJECT_FLAG_EXTENSIBLE;
    return true;
}

// An array the sweep emptied (no elements, properties or weak references left, out of the slot
// table): only its memory is left to give back.
bool EmptiedArray(const QPObjectBase* object) {
    const auto* array = static_cast<const RefDynamicArrayOfRValue*>(object);
    return object->objectKind == OBJECT_KIND_ARRAY && array->length == 0 && array->elements == nullptr &&
           object->propertyMap == nullptr && (object->denseCapacity == 0 || object->denseSlots == nullptr) &&
           object->weakRefs == nullptr &&
           object->slotIndex < 0;
}

// Blocks a walk frees, given back to the memory manager a run at a time (one hold of its lock a run,
// instead of a trip through the thread's cache and its trims a block). Each thread keeps its own.
// The pool links a freed item through its first bytes, so a run is short enough that the blocks the
// walk just read are still near at hand when it is given back: 256 of the blocks this sees most (an
// array's 64-byte elements, an emptied array's first line) are 16 KB. The main thread's runs are
// that long (runs of 16 held and let go the lock 16 times as often, and the release of each hold
// waited for the run's stores); the free thread keeps short runs, so that an allocation on the main
// thread never waits long for the lock it holds.
struct FreedBlocks {
    static constexpr int32_t kSize = 256;
    static constexpr int32_t kShortRun = 16;
    explicit FreedBlocks(int32_t run) : run(run) {}

    const int32_t run;  // at most kSize
    void* blocks[kSize];
    int32_t count = 0;

    void Add(void* block) {
        blocks[count++] = block;
        if (count == run) Flush();
    }
    void Flush() {
        MemoryManager_DeallocateMany(blocks, static_cast<size_t>(count));
        count = 0;
    }
};
// The main thread's: the sweep's dead arrays' element blocks and the drain's emptied arrays, given
// back by the end of every sweep slice and drain.
FreedBlocks g_freedBlocks(FreedBlocks::kSize);

// An emptied array holds nothing its destructors would release or unlink (no elements, properties,
// weak references or slot; arrays have no subclasses), so its memory goes straight back to the
// memory manager without the destructor chain.
void DeleteEmptiedArray(QPObjectBase* object, FreedBlocks& freed) { freed.Add(object); }

// Set while the handed batch is a share of the emptied dead arrays at the end of a drain (every
// count of them released): the batch deletes them outright. kKnownEmptied: the sweep saw each one
// emptied, so none is read again.
enum EmptiedArrayBatch : int { kNoArrayBatch = 0, kCheckedEmptied = 1, kKnownEmptied = 2 };
std::atomic<int> g_batchOfEmptiedArrays{kNoArrayBatch};

// Gives back arrays the sweep saw emptied without reading them: the memory manager's free writes
// its link into each one's first line, which is fetched for writing a few items ahead.
void DeleteKnownEmptiedArrays(QPObjectBase* const* items, int32_t count, FreedBlocks& freed) {
    constexpr int32_t kAhead = 8;
    for (int32_t i = 0; i < count; ++i) {
        if (i + kAhead < count) __builtin_prefetch(items[i + kAhead], 1);
        DeleteEmptiedArray(items[i], freed);
    }
}

// One batch of the handed list: the free thread's work, or the main thread's while it waits.
void ProcessBatch() {
    DeferredReleaseList& list = g_gc.deferred;
    for (int32_t i = list.arrayCount; i-- > 0;) {
        if (list.arrays[i] == nullptr)
            ErrorConsole().Output("NULL array found in free list\n");
        else
            delete list.arrays[i];
    }
    list.arrayCount = 0;
    CellChain cells;
    const int emptiedArrays = g_batchOfEmptiedArrays.load();
    FreedBlocks freed(FreedBlocks::kShortRun);
    if (emptiedArrays == kKnownEmptied) {
        DeleteKnownEmptiedArrays(g_gc.handed.items, g_gc.batchSize.load(), freed);
        freed.Flush();
        g_gc.batchesCompleted.fetch_add(1);
        return;
    }
    ForEachFetchedAhead(g_gc.handed.items, g_gc.batchSize.load(), [&list, &cells, &freed, emptiedArrays](QPObjectBase* object) {
        if (emptiedArrays != kNoArrayBatch && EmptiedArray(object)) {
            DeleteEmptiedArray(object, freed);
            return;
        }
        // Swept unread: the slot it names was freed (and may hold another object by now).
        if (object->slotIndex >= 0 && !DetachOffThread(object)) return;
        if (ObjectPool_FreePlain(object, &list, cells)) return;
        bool pooled = ObjectPool_IsPooledKind(object->objectKind);
        object->FreeDeferred(true, &list);
        if (pooled) ObjectPool_PushPending(object);
    });
    freed.Flush();
    // The plain objects' cells join the list's recycled ones.
    if (cells.first != nullptr) {
        if (list.cellsLast != nullptr)
            list.cellsLast->ptr = cells.first;
        else
            list.cellsFirst = cells.first;
        list.cellsLast = cells.last;
        list.cellCount += cells.count;
    }
    g_gc.batchesCompleted.fetch_add(1);
}

bool BatchPending() { return g_gc.batchesCompleted.load() < g_gc.batchesSubmitted.load(); }

// Takes the submitted batch for processing; false when there is none or another thread took it.
bool ClaimBatch() {
    int32_t claimed = g_gc.batchesClaimed.load();
    return claimed < g_gc.batchesSubmitted.load() && g_gc.batchesClaimed.compare_exchange_strong(claimed, claimed + 1);
}

// Waits until the handed batch is freed, freeing it on this thread when the free thread has not
// started on it.
void WaitForBatch() {
    while (BatchPending()) {
        if (ClaimBatch()) {
            ProcessBatch();
            continue;
        }
        std::this_thread::yield();
    }
}

void WakeFreeThread() {
    { std::lock_guard<std::mutex> hold(g_wakeLock); }
    g_wake.notify_one();
}

void SubmitFilling() {
    ObjectList& filling = g_gc.filling;
    ObjectList& handed = g_gc.handed;
    const int32_t limit = g_gc.handOffLimit;
    // The lists trade their blocks (a hand-off swaps filling and handed; an ended sweep's dying
    // arrays go over as filling), so each block in turn serves the largest of them. The handed block,
    // free here, grows to the largest now, in the call where a list's growth is due anyway, instead
    // of in whichever later sweep first fills it as the filling list.
    const int32_t widest = std::max(filling.capacity, g_gc.dying.capacity);
    if (handed.capacity < widest) GrowDoubling(handed.items, handed.capacity, widest, 0);
    if (filling.count <= limit ||
        !GrowDoubling(handed.items, handed.capacity, limit, 0)) {
        std::swap(filling, handed);
    } else {
        // The rest waits for the next batch (in order: a sweep's dead arrays stay behind the other
        // objects of their sweep).
        std::memcpy(static_cast<void*>(handed.items), filling.items, sizeof(QPObjectBase*) * static_cast<size_t>(limit));
        handed.count = limit;
        std::memmove(static_cast<void*>(filling.items), filling.items + limit,
                     sizeof(QPObjectBase*) * static_cast<size_t>(filling.count - limit));
        filling.count -= limit;
    }
    g_gc.batchSize.store(handed.count);
    g_gc.batchesSubmitted.fetch_add(1);
    // The free thread reads the counter after it raises the flag, and this reads the flag after the
    // counter was raised (both sequentially consistent): a thread that parks either sees the batch
    // or is woken here.
    if (ThreadActive()) {
        if (g_freeThreadParked.load()) WakeFreeThread();
    } else {
        WaitForBatch();
    }
}

// Frees the swept objects not handed over yet on the main thread, at once: what a call that runs a
// pass to its end does while the free thread is busy with its batch, instead of waiting for it.
void FreeFillingHere() {
    ObjectList& list = g_gc.filling;
    const QPObjectBase* globalContainer = ObjectContainer_Global();
    ForEachFetchedAhead(list.items, list.count, [globalContainer](QPObjectBase* object) {
        if (object->objectKind == OBJECT_KIND_ARRAY) {
            // Arrays of an ended sweep handed over with the rest: freed here one by one, one could
            // release a count of another already gone, so they wait with the dying ones.
            GrowDoubling(g_gc.dying.items, g_gc.dying.capacity, g_gc.dying.count + 1);
            g_gc.dying.items[g_gc.dying.count++] = object;
            g_gc.dyingUnwalked = true;
            return;
        }
        const bool unread = object->slotIndex >= 0;  // swept unread: its slot was freed already
        object->slotIndex = -1;
        // A plain object needs nothing of the detach that its own free does not do.
        if (object != globalContainer && ObjectPool_FreePlain(object, nullptr, g_sweptCells)) return;
        if (unread) DetachOnMainThread(object);
        QPObjectBase::FreeNow(object, true);
    });
    list.count = 0;
    ReturnSweptCells();
}

// Between slices: once the free thread is done with its batch, the main thread flushes what it
// produced and hands over the objects swept since; the dying arrays go in a batch of their own
// once nothing else of their pass is left to free.
void PumpFreeThread() {
    if (BatchPending()) return;
    FlushDeferred(!ThreadActive());
    // (A full collection's sweep emptied its arrays: the drain at its end only deletes them.)
    if (g_gc.filling.count == 0 && g_gc.dyingReady && g_gc.dying.count > 0 && g_gc.dyingUnwalked)
        std::swap(g_gc.filling, g_gc.dying);
    if (g_gc.filling.count > 0) SubmitFilling();
}

// Every swept object freed and every deferred value released, then the dying arrays freed here
// unless the sweep that found them is still under way.
void DrainFreeLists() {
    FreeFillingHere();
    WaitForBatch();
    GC_FlushDeferred();
    if (!g_gc.dyingReady) return;  // a sweep under way may still release counts of them
    ObjectList& list = g_gc.dying;
    // The arrays swept unread are detached and flagged first, so that none releases a count of
    // another one freed before it. Arrays swept without the free thread are already detached,
    // flagged and emptied (SweepArray): then both walks are left out.
    if (g_gc.dyingUnwalked) {
        ForEachFetchedAhead(list.items, list.count, [](QPObjectBase* object) {
            if (object->slotIndex >= 0) {  // swept unread: its slot was freed already
                object->slotIndex = -1;
                DetachOnMainThread(object);
            }
            object->objectFlags |= OBJECT_FLAG_DYING;
        }, true);
        ForEachFetchedAhead(list.items, list.count, [](QPObjectBase* object) {
            auto* array = static_cast<RefDynamicArrayOfRValue*>(object);
            for (int32_t i = 0; i < array->length; ++i) {
                RValue& element = array->elements[i];
                if (RValue_Kind(element) == VALUE_ARRAY && element.array != nullptr &&
                    (element.array->objectFlags & OBJECT_FLAG_DYING) != 0)
                    RValue_InitUndefined(element);
            }
        }, true);
    }
    // Once the sweep emptied every one of them, the free thread (when running) deletes half while
    // this thread deletes the rest.
    // Every array was emptied by its sweep (seen then, while it was at hand): none is read again.
    const bool knownEmptied = !g_gc.dyingUnwalked && g_gc.dyingNotEmptied == 0;
    int32_t here = list.count;
    const bool split = !g_gc.dyingUnwalked && ThreadActive() && list.count >= kSplitArrayDeletes &&
                       g_gc.filling.count == 0 && !BatchPending();
    if (split) {
        const int32_t half = list.count / 2;
        ObjectList& filling = g_gc.filling;
        if (GrowDoubling(filling.items, filling.capacity, half, 0)) {
            here = list.count - half;
            std::memcpy(static_cast<void*>(filling.items), list.items + here, sizeof(QPObjectBase*) * static_cast<size_t>(half));
            filling.count = half;
            g_batchOfEmptiedArrays.store(knownEmptied ? kKnownEmptied : kCheckedEmptied);
            SubmitFilling();
        }
    }
    if (knownEmptied) {
        DeleteKnownEmptiedArrays(list.items, here, g_freedBlocks);
    } else {
        ForEachFetchedAhead(list.items, here, [](QPObjectBase* object) {
            if (EmptiedArray(object))
                DeleteEmptiedArray(object, g_freedBlocks);
            else
                QPObjectBase::FreeNow(object, true);
        }, true);
    }
    g_freedBlocks.Flush();
    if (split) {
        WaitForBatch();
        g_batchOfEmptiedArrays.store(kNoArrayBatch);
        GC_FlushDeferred();  // what the batch could not delete outright went the deferred way
    }
    list.count = 0;
    g_gc.dyingUnwalked = false;
    g_gc.dyingNotEmptied = 0;
}

// The free thread's sleep ends early when a batch is handed over (or the thread is asked to stop):
// found by looking every kFreeThreadPollMicros while `active`, else by being woken.
// It waits in real time whatever clock is installed: a test's fake clock belongs to the thread
// that drives it, and a thread that advanced it would move the main thread's budgets (and spin).
void SleepUntilWork(int64_t micros, Thread* self, bool active) {
    auto workOrStop = [self] {
        return g_gc.batchesClaimed.load() < g_gc.batchesSubmitted.load() || self->stop.load();
    };
    if (active) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::microseconds(micros);
        while (!workOrStop()) {
            const auto left = end - std::chrono::steady_clock::now();
            if (left <= std::chrono::steady_clock::duration::zero()) return;
            if (g_fullCollection.load()) {
                std::this_thread::yield();
                continue;
            }
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                left, std::chrono::microseconds(kFreeThreadPollMicros)));
        }
        return;
    }
    std::unique_lock<std::mutex> lock(g_wakeLock);
    g_freeThreadParked.store(true);
    g_wake.wait_for(lock, std::chrono::microseconds(micros), workOrStop);
    g_freeThreadParked.store(false);
}

int64_t FreeThreadMain(Thread* self) {
    bool havePrevious = false;
    bool firstSleep = true;
    int64_t previousStart = 0;
    double sleepEstimate = 0.0;
    auto lastBatch = std::chrono::steady_clock::now() - std::chrono::microseconds(kFreeThreadActiveMicros);
    while (!self->stop.load()) {
        int64_t t = Now();
        bool pending = BatchPending();
        bool haveDeadline = false;
        int64_t deadline = 0;
        if (havePrevious) {
            int64_t frameTime = 1000000 / std::max<int32_t>(1, g_gc.fps.load());
            int64_t span = pending ? t - previousStart : frameTime;
            deadline = t + std::min<int64_t>(std::min<int64_t>(span, frameTime), 40000);
            haveDeadline = true;
        }
        havePrevious = true;
        previousStart = t;
        bool worked = pending && ClaimBatch();
        if (worked) {
            ProcessBatch();
            lastBatch = std::chrono::steady_clock::now();
        }
        if (haveDeadline) {
            int64_t now = Now();
            if (worked) g_gc.threadWorkTime.store(static_cast<int32_t>(now - t));
            double remaining = static_cast<double>(deadline - now);
            if (firstSleep) {
                sleepEstimate = 0.0;
                firstSleep = false;
            } else if (sleepEstimate > 0.7 * remaining) {
                sleepEstimate = 0.7 * remaining;
            } else {
                sleepEstimate += 0.02 * (remaining - sleepEstimate);
            }
            // The horizon never exceeds 40 ms; a clock that jumped must not make the thread sleep longer.
            sleepEstimate = std::clamp(sleepEstimate, 0.0, 40000.0);
            const bool active =
                std::chrono::steady_clock::now() - lastBatch < std::chrono::microseconds(kFreeThreadActiveMicros);
            SleepUntilWork(static_cast<int64_t>(sleepEstimate), self, active);
        }
    }
    return 0;
}

// ---------------------------------------------------------------- marking

void ResizeMarkBitmap(bool newPass) {
    int32_t words = (g_gc.slots.capacity + 31) / 32;
    if (words > g_gc.markWords) {
        auto* grown = static_cast<uint32_t*>(QP_REALLOC(g_gc.markBits, sizeof(uint32_t) * static_cast<size_t>(words)));
        if (grown == nullptr) return;
        g_gc.markBits = grown;
        for (int32_t i = g_gc.markWords; i < words; ++i) g_gc.markBits[i] = 0;
        g_gc.markWords = words;
    }
    if (newPass) std::memset(g_gc.markBits, 0, sizeof(uint32_t) * static_cast<size_t>(g_gc.markWords));
}

void PushRoots(int32_t g) {
    GCGeneration& gen = g_gc.generations[g];
    gen.rootCount = 0;
    if (QPObjectBase* global = Global_Object()) gen.PushRoot(global, true);
    if (QPObjectBase* container = ObjectContainer_Global()) gen.PushRoot(container, true);
    for (int i = 0; i < g_gc.ownerStack.count; ++i) gen.PushRoot(g_gc.ownerStack.items[i], true);
    // The room's hidden layer and camera script instances and the debugger's evaluation instance.
    if (g_gc.roomCurrent != nullptr && g_gc.roomCurrent()) {
        for (GCRoomRootSource source : g_gc.roomRoots) {
            if (source == nullptr) continue;
            if (QPObjectBase* object = source()) gen.PushRoot(object, true);
        }
    }
    for (int32_t i = 0; i < gen.rootCount; ++i) GC_PushGray(gen.roots[i], true);
}


// A remembered holder that no longer refers to any object of generation g or younger leaves the
// sets of generations 0..g; a later store of a younger object into it puts it back. (Objects of
// those generations in the sets, remembered for themselves, stay until a pass frees or promotes
// them.)
void ReleaseHolder(QPObjectBase* holder) {
    const int32_t g = g_gc.collecting;
    if (holder->generation <= g) return;
    for (int32_t k = 0; k <= g; ++k) g_gc.generations[k].Forget(holder);
}

// Marks from the gray list; false when the clock stopped it. The work is counted in units of one per
// object marked and one per reference its mark queued, so an array of thousands of objects counts
// for what it costs against the quota and between two looks at the clock.
bool MarkGray(bool forced) {
    const int64_t minimum = g_gc.callQuota;
    const int64_t pushesAtStart = g_gc.pushes;
    int64_t processed = 0;
    int64_t nextCheck = kClockCheckInterval;
    int32_t bitCount = g_gc.markWords * 32;
    while (g_gc.grayRead < g_gc.grayCount) {
        const int32_t read = g_gc.grayRead;
        const int32_t count = g_gc.grayCount;
        if (read + kFar < count)
            if (const QPObjectBase* o = GrayAt(read + kFar).object) PrefetchHeader(o, false);
        if (read + kMid < count)
            if (const QPObjectBase* o = GrayAt(read + kMid).object) PrefetchMarkedBody(o);
        if (read + kNear < count)
            if (const QPObjectBase* o = GrayAt(read + kNear).object; o != nullptr && !pool_detail::CellsAllOwn(o))
                PrefetchEntries(o);
        GrayEntry entry = GrayAt(g_gc.grayRead++);
        if (entry.object != nullptr) {
            if (entry.force) g_gc.forceByte = true;
            g_gc.watchingHolder = entry.holder != 0;
            g_gc.holderReachesYoung = false;
            const bool traced = entry.object->Mark(g_gc.markBits, bitCount);
            g_gc.forceByte = false;
            entry.object->objectFlags &= ~OBJECT_FLAG_GRAY;
            if (g_gc.watchingHolder) {
                g_gc.watchingHolder = false;
                if (traced && !g_gc.holderReachesYoung) ReleaseHolder(entry.object);
            }
        }
        if (g_gc.grayRead == g_gc.grayCount) g_gc.grayRead = g_gc.grayCount = 0;
        ++processed;
        const int64_t units = processed + (g_gc.pushes - pushesAtStart);
        if (!forced && units >= nextCheck) {
            nextCheck = units + kClockCheckInterval;
            if (g_gc.callUnits + units >= g_gc.callCap || (units >= minimum && Now() > g_gc.deadline)) {
                g_gc.callUnits += units;
                return false;
            }
        }
    }
    g_gc.callUnits += processed + (g_gc.pushes - pushesAtStart);
    return true;
}

// The end of marking: the weak references to every object found dead are cleared now, before any
// script (a dispose method or the game's next event) can read one and make the object reachable
// again behind the sweep's back. The one exception is a dead object whose dispose method is still
// to be called: it stays readable as it would until its sweep, and the pass frees nothing at all,
// since the dispose call (or a script that read the weak reference) may keep it.
void ClearDeadWeakRefs() {
    ObjectPtrMap* targets = g_gc.weakTargets;
    if (targets == nullptr || targets->Count() == 0) return;
    const bool disposeOn = ObjectBase_DisposeEnabled();
    std::vector<QPObjectBase*> dead;
    for (const ObjectPtrMap::Entry& entry : *targets) {
        auto* object = static_cast<QPObjectBase*>(entry.key);
        const int32_t slot = object->slotIndex;
        if (slot < 0 || slot >= g_gc.slots.capacity || g_gc.slots.objects[slot] != object || !SlotFoundDead(slot))
            continue;
        if (disposeOn && (object->objectFlags & OBJECT_FLAG_DISPOSED) == 0 && DisposeMethodOf(object) != nullptr) {
            g_gc.freesNothing = true;
            continue;
        }
        dead.push_back(object);
    }
    // Only the references to the object go: an instance keeps its engine state until the sweep.
    for (QPObjectBase* object : dead) object->QPObjectBase::DropWeakRefs();
}

// ---------------------------------------------------------------- after marking

// Calls the dispose methods of the dead objects of the window; false when the call's time ran out.
bool DisposeSlice(int32_t g) {
    GCSlotTable& t = g_gc.slots;
    const int32_t end = std::min(g_gc.windowEnd, t.capacity);
    int32_t sinceCheck = 0;
    while (g_gc.disposeCursor < end) {
        const int32_t i = g_gc.disposeCursor;
        if ((i & 31) == 0 && (i >> 5) < g_gc.markWords && g_gc.markBits[i >> 5] == 0xFFFFFFFFu && i + 32 <= end) {
            g_gc.disposeCursor += 32;  // a word of marked objects: nothing dead here
            continue;
        }
        ++g_gc.disposeCursor;
        QPObjectBase* object = t.objects[i];
        if (object != nullptr && !IsMarkedInBitmap(i) && t.generations[i] <= g &&
            (object->objectFlags & OBJECT_FLAG_DISPOSED) == 0) {
            ++g_gc.callUnits;
            if (RValue* found = DisposeMethodOf(object)) {
                RValue method;
                RValue_InitCopy(method, *found);
                object->objectFlags |= OBJECT_FLAG_DISPOSED;
                InvokeDispose(object, method);
                RValue_Release(method);
                g_gc.disposeCalled = true;
                sinceCheck = kObjectsPerCheck;  // a script ran: look at the clock now
            }
        }
        if (++sinceCheck >= kObjectsPerCheck) {
            sinceCheck = 0;
            if (CallOutOfTime()) return false;
        }
    }
    return true;
}

// Whether an array that a dead array holds is dead too: swept already (dying, or swept unread: it
// still names the slot it had, which was freed and may hold an object made since), or found dead
// and not swept yet.
bool ArrayFoundDead(const RefDynamicArrayOfRValue* array) {
    if ((array->objectFlags & OBJECT_FLAG_DYING) != 0) return true;
    const int32_t slot = array->slotIndex;
    if (slot < 0 || slot >= g_gc.slots.capacity) return false;
    return g_gc.slots.objects[slot] != array || SlotFoundDead(slot);
}

// A swept array waits on the dying list (see `dying`). It drops the dead arrays it holds without
// counting them down, so no dying array refers to another and they can go in any order; without
// the free thread, the rest of its elements are released now, while its memory is at hand.
void SweepArray(RefDynamicArrayOfRValue* array) {
    // In a full collection the main thread would empty the arrays at the end anyway, in three walks
    // after the free thread's last batch: it empties each here, while the thread frees the rest.
    const bool emptyNow = !g_gc.multithreaded || g_fullCollection.load();
    // Arrays have no subclasses: the weak references go as the base drops them, and the header's
    // first line (the virtual table) is not read when there are none.
    if (g_gc.multithreaded)
        DetachArrayOnMainThread(array);
    else if (array->weakRefs != nullptr)
        array->DropWeakRefs();
    array->objectFlags |= OBJECT_FLAG_DYING;
    RValue* elements = array->elements;
    const int32_t length = array->length;
    // The arrays held are fetched this many elements ahead: the line with the flags and slot that
    // ArrayFoundDead reads, the header's second (its first line is not read here). At a quarter of
    // the elements arrays, 32 elements keep about eight of those lines on their way.
    constexpr int32_t kAhead = 32;
    for (int32_t i = 0; i < length; ++i) {
        if (i + kAhead < length && RValue_Kind(elements[i + kAhead]) == VALUE_ARRAY &&
            elements[i + kAhead].array != nullptr)
            __builtin_prefetch(&elements[i + kAhead].array->objectFlags);
        RValue& element = elements[i];
        // Only strings, arrays and pointers need anything (one test passes the numbers and objects
        // that fill most arrays).
        static_assert(VALUE_ARRAY == VALUE_STRING + 1 && VALUE_PTR == VALUE_STRING + 2);
        const uint32_t kind = RValue_Kind(element);
        if (kind - VALUE_STRING > VALUE_PTR - VALUE_STRING) continue;
        if (kind == VALUE_ARRAY && element.array != nullptr && ArrayFoundDead(element.array)) {
            // Dropped uncounted: a dead array goes whatever its count says.
            if (!emptyNow) RValue_InitUndefined(element);
        } else if (emptyNow && RValue_NeedsRelease(element)) {
            RValue_Release(element);
        }
    }
    if (emptyNow) {
        // Emptied in the one walk above: the block is freed unread and unwritten from here on.
        if (length > 0) {
            g_freedBlocks.Add(elements);
            array->elements = nullptr;
            array->length = 0;
            array->capacity = 0;
        }
        if (!EmptiedArray(array)) ++g_gc.dyingNotEmptied;
    } else {
        g_gc.dyingUnwalked = true;
    }
    g_gc.dyingReady = false;
    GrowDoubling(g_gc.dying.items, g_gc.dying.capacity, g_gc.dying.count + 1);
    g_gc.dying.items[g_gc.dying.count++] = array;
}

// Removes a dead object from the collector's lists and frees it, or hands it to the free thread.
[[gnu::noinline]] void SweepObject(QPObjectBase* object, int32_t slot, int32_t g) {
    if (object->slotIndex != slot)
        ErrorConsole().Output("Entry in wrong slot - entry = %d, actual = %d\n", object->slotIndex, slot);
    if ((object->objectFlags & OBJECT_FLAG_REMEMBERED) != 0)
        for (int32_t k = 0; k <= g; ++k) g_gc.generations[k].Forget(object);
    FreeSlotIndex(slot);
    object->slotIndex = -1;
    if (object->objectKind == OBJECT_KIND_ARRAY) {
        SweepArray(static_cast<RefDynamicArrayOfRValue*>(object));
        return;
    }
    if (g_gc.multithreaded) {
        DetachOnMainThread(object);
        GrowDoubling(g_gc.filling.items, g_gc.filling.capacity, g_gc.filling.count + 1);
        g_gc.filling.items[g_gc.filling.count++] = object;
    } else if (!ObjectPool_FreePlain(object, nullptr, g_sweptCells)) {
        // Every class clears the weak references to it before it goes, not only those whose own
        // free does so.
        object->DropWeakRefs();
        QPObjectBase::FreeNow(object, true);
    }
}

// The dead objects found by the sweep wait in a short queue while their memory is fetched.
struct SweepQueue {
    static constexpr int32_t kSize = 64;  // a power of two above kFar
    QPObjectBase* objects[kSize];
    // The object's slot; ~slot for a plain object of an immediate sweep (a pooled kind never
    // remembered, as its sweep key says), which the queue frees itself.
    int32_t slots[kSize];
    uint32_t head = 0;  // next to free
    uint32_t tail = 0;  // next to fill

    uint32_t Count() const { return tail - head; }
    void Push(QPObjectBase* object, int32_t slot, bool array, bool plain) {
        if (plain || array)
            PrefetchSweptHeader(object, array);
        else
            PrefetchHeader(object, false);
        objects[tail % kSize] = object;
        slots[tail % kSize] = plain ? ~slot : slot;
        ++tail;
    }
    // Frees the oldest; what the free reads beyond the header (the remembered sets an object may be
    // in, an immediate free's contents) is fetched a few places ahead.
    [[gnu::always_inline]] void FreeOne(int32_t g, bool immediate) {
        if (Count() > uint32_t(kMid)) {
            const uint32_t at = (head + kMid) % kSize;
            const QPObjectBase* ahead = objects[at];
            if (slots[at] >= 0 && (ahead->objectFlags & OBJECT_FLAG_REMEMBERED) != 0)
                for (int32_t k = 0; k <= g; ++k)
                    if (const ObjectPtrMap* set = g_gc.generations[k].remembered) set->Prefetch(const_cast<QPObjectBase*>(ahead));
            if (immediate || ahead->objectKind == OBJECT_KIND_ARRAY) PrefetchFreedBody(ahead);
        }
        if (immediate && Count() > uint32_t(kNear) && !FreedFromOwnCells(objects[(head + kNear) % kSize]))
            PrefetchEntries(objects[(head + kNear) % kSize], true);
        if (immediate && Count() > uint32_t(kClose)) PrefetchCells(objects[(head + kClose) % kSize]);
        QPObjectBase* object = objects[head % kSize];
        const int32_t slot = slots[head % kSize];
        ++head;
        if (slot < 0 && object->slotIndex == ~slot) {
            // On no collector list: the slot goes and the object returns to its pool here.
            FreeSlotIndex(~slot);
            object->slotIndex = -1;
            if (ObjectPool_FreeSweptPlain(object, g_sweptCells)) return;
            object->DropWeakRefs();
            QPObjectBase::FreeNow(object, true);
            return;
        }
        SweepObject(object, slot < 0 ? ~slot : slot, g);
    }
};

// Frees the dead objects of the window, a bitmap word at a time; false when the call's time ran out.
bool SweepSlice(int32_t g) {
    GCGeneration& gen = g_gc.generations[g];
    GCSlotTable& t = g_gc.slots;
    const int32_t start = g_gc.windowStart;
    const int32_t end = std::min(g_gc.windowEnd, t.capacity);
    if (end <= start) return true;
    const int32_t lastWord = (end - 1) >> 5;
    const bool immediate = !g_gc.multithreaded;
    const bool fullCollection = g_fullCollection.load();
    const QPObjectBase* globalContainer = ObjectContainer_Global();
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    SweepQueue queue;
    auto drain = [&] {
        while (queue.Count() > 0) queue.FreeOne(g, immediate);
        ReturnSweptCells();
        g_freedBlocks.Flush();
    };
    int32_t words = 0;
    int32_t handOffAt = g_gc.filling.count + kForcedHandOffBatch;
    while (g_gc.sweepWord <= lastWord) {
        const int32_t word = g_gc.sweepWord++;
        const uint32_t bits = word < g_gc.markWords ? g_gc.markBits[word] : 0;
        const int32_t from = std::max(word * 32, start);
        const int32_t to = std::min(word * 32 + 32, end);
        uint32_t inWindow = ~0u;
        if (from > word * 32) inWindow &= ~0u << (from - word * 32);
        if (to < word * 32 + 32) inWindow &= (1u << (to - word * 32)) - 1u;
        if (const uint32_t survivors = bits & inWindow) {
            g_gc.survivorLow = std::min(g_gc.survivorLow, word * 32 + __builtin_ctz(survivors));
            g_gc.survivorHigh = std::max(g_gc.survivorHigh, word * 32 + 31 - __builtin_clz(survivors));
        }
        if (bits != 0xFFFFFFFFu) {
            // The slots of generations 0..g, not marked: eight keys at a time pass the test
            // "some key below g + 1" (the free key and the flag bit excluded) before any is read alone.
            uint32_t candidates = ~bits;
            for (int32_t k = 0; k < 4; ++k) {
                uint64_t keys;
                std::memcpy(&keys, g_slotKey + word * 32 + k * 8, 8);
                keys &= ~(kOnes * (kOffThreadKey | kArrayKey));
                if (((keys - kOnes * static_cast<uint64_t>(g + 1)) & ~keys & (kOnes * 0x80)) == 0)
                    candidates &= ~(0xFFu << (k * 8));
            }
            candidates &= inWindow;
            for (; candidates != 0; candidates &= candidates - 1) {
                const int32_t i = word * 32 + __builtin_ctz(candidates);
                const uint8_t key = g_slotKey[i];
                if (key == kFreeKey || (key & kGenerationKeyMask) > g) continue;
                QPObjectBase* object = t.objects[i];
                if (object == nullptr) continue;
                if ((key & kOffThreadKey) != 0 && !immediate && object != globalContainer &&
                    ((key & kArrayKey) == 0 || !fullCollection)) {
                    // Nothing of it is on a collector list: the slot goes, the object is not read.
                    // An array waits on the dying list: the other dead objects may still release
                    // their counts of it.
                    FreeSlotIndex(i);
                    ObjectList& list = (key & kArrayKey) != 0 ? g_gc.dying : g_gc.filling;
                    if ((key & kArrayKey) != 0) g_gc.dyingReady = false, g_gc.dyingUnwalked = true;
                    GrowDoubling(list.items, list.capacity, list.count + 1);
                    list.items[list.count++] = object;
                    ++gen.collected;
                    ++g_gc.callUnits;
                    continue;
                }
                queue.Push(object, i, (key & kArrayKey) != 0,
                           immediate && (key & (kOffThreadKey | kArrayKey)) == kOffThreadKey && object != globalContainer);
                if (queue.Count() > uint32_t(kFar)) queue.FreeOne(g, immediate);
                ++gen.collected;
                ++g_gc.callUnits;
            }
        }
        if (g_gc.callForced && g_gc.filling.count >= handOffAt) {
            // The thread frees one part while this one sweeps on; with the thread busy, the main
            // thread frees what it swept itself rather than let it wait. (In a full collection the
            // sweep empties the dead arrays itself, so it lets more wait for the thread.)
            if (BatchPending() && fullCollection && g_gc.filling.count < kFullCollectionBacklog)
                ;
            else if (BatchPending())
                FreeFillingHere();
            else
                PumpFreeThread();
            handOffAt = g_gc.filling.count + kForcedHandOffBatch;
        }
        if (++words >= kSweepWordsPerCheck) {
            words = 0;
            if (CallOutOfTime()) {
                drain();
                return false;
            }
        }
    }
    drain();
    return true;
}

// Remembered sets move up with their objects: generation k's set becomes k + 1's for k from g - 3
// down to 0 and generation 0 starts empty, all at once; g - 2's set is added to g - 1's over the
// slices that follow.
void BeginPromotion(int32_t g) {
    g_gc.lastHolder = nullptr;
    ObjectPtrMap* fresh = NewRememberedSet(kRememberedInitialCapacity);
    // The union goes either way: the smaller set is the one added, entry by entry, to the larger.
    ObjectPtrMap* moving = g_gc.generations[g - 2].remembered;
    ObjectPtrMap*& target = g_gc.generations[g - 1].remembered;
    if (moving != nullptr && (target == nullptr || moving->Count() > target->Count())) std::swap(moving, target);
    g_gc.detached = moving;
    g_gc.detachedCursor = 0;
    for (int32_t k = g - 2; k >= 1; --k) g_gc.generations[k].remembered = g_gc.generations[k - 1].remembered;
    g_gc.generations[0].remembered = fresh;

    int32_t low = INT_MAX;
    int32_t high = -1;
    for (int32_t k = 0; k <= g; ++k) {
        low = std::min(low, g_gc.generations[k].slotLow);
        high = std::max(high, g_gc.generations[k].slotHigh);
        g_gc.pendingLow[k] = INT_MAX;
        g_gc.pendingHigh[k] = -1;
    }
    high = std::min(high, g_gc.slots.capacity - 1);
    if (high < low) low = high + 1;  // nothing to walk
    g_gc.compactScan = low;
    g_gc.compactCursor = low;
    g_gc.compactHigh = high;
    g_gc.windowStart = low;
    g_gc.windowEnd = high + 1;
    g_gc.phase = Phase::Promoting;
}

void NotePendingSlot(int32_t generation, int32_t slot) {
    if (slot < g_gc.pendingLow[generation]) g_gc.pendingLow[generation] = slot;
    if (slot > g_gc.pendingHigh[generation]) g_gc.pendingHigh[generation] = slot;
}

// Adds the detached set to generation g - 1's; false when the call's time ran out.
bool MergeDetachedSlice(int32_t g) {
    ObjectPtrMap* set = g_gc.detached;
    if (set == nullptr) return true;
    GCGeneration& target = g_gc.generations[g - 1];
    int32_t sinceCheck = 0;
    while (g_gc.detachedCursor < set->Capacity()) {
        const ObjectPtrMap::Entry& entry = set->Entries()[g_gc.detachedCursor++];
        if (entry.hash > 0 && entry.value != nullptr) {
            target.Remember(static_cast<QPObjectBase*>(entry.key));
            ++g_gc.callUnits;
        }
        if (++sinceCheck >= kEntriesPerCheck) {
            sinceCheck = 0;
            if (CallOutOfTime()) return false;
        }
    }
    DeleteRememberedSet(set);
    g_gc.detached = nullptr;
    return true;
}

// The compaction walk's step at slot i (see CompactSlice).
inline void CompactOne(int32_t g, int32_t i) {
    GCSlotTable& t = g_gc.slots;
    constexpr int32_t kAhead = 8;
    if (i + kAhead <= g_gc.compactHigh && t.objects[i + kAhead] != nullptr &&
        (t.generations[i + kAhead] < g - 1 || g_gc.compactCursor < i))
        __builtin_prefetch(&t.objects[i + kAhead]->generation, 1);  // the line written below
    QPObjectBase* object = t.objects[i];
    if (object != nullptr) {
        int32_t generation = t.generations[i];
        if (generation < g - 1) {
            ++generation;
            object->generation = generation;
        }
        int32_t place = i;
        // Everything from the cursor to i is empty: the walk has placed every earlier object, and
        // the window keeps new objects out of that stretch.
        if (g_gc.compactCursor < i) {
            place = g_gc.compactCursor;
            t.objects[place] = object;
            t.objects[i] = nullptr;
            t.generations[i] = 0;
            g_slotKey[place] = g_slotKey[i];
            g_slotKey[i] = kFreeKey;
            object->slotIndex = place;
        }
        t.generations[place] = static_cast<uint8_t>(generation);
        g_slotKey[place] = static_cast<uint8_t>((g_slotKey[place] & (kOffThreadKey | kArrayKey)) | generation);
        g_gc.compactCursor = place + 1;
        g_gc.generations[generation].NoteSlot(place);
        if (generation <= g) NotePendingSlot(generation, place);
        ++g_gc.callUnits;
    }
    g_gc.compactScan = i + 1;
}

// The compaction walk: every object of the range is promoted when below g - 1 and moves down to the
// first free slot; false when the call's time ran out.
bool CompactSlice(int32_t g) {
    GCSlotTable& t = g_gc.slots;
    int32_t sinceCheck = 0;
    bool done = true;
    while (g_gc.compactScan <= g_gc.compactHigh) {
        const int32_t i = g_gc.compactScan;
        // Eight free slots in a row (eight free keys) are passed with one load: after a pass that
        // freed most of its range, the walk would otherwise read a pointer a slot.
        uint64_t keys = 0;
        if ((i & 7) == 0 && i + 8 <= g_gc.compactHigh + 1 && (std::memcpy(&keys, g_slotKey + i, 8), keys == ~uint64_t{0})) {
            g_gc.compactScan = i + 8;
            sinceCheck += 7;
        } else {
            CompactOne(g, i);
        }
        if (++sinceCheck >= kObjectsPerCheck) {
            sinceCheck = 0;
            if (CallOutOfTime()) {
                done = g_gc.compactScan > g_gc.compactHigh;
                break;
            }
        }
    }
    g_gc.windowStart = g_gc.compactCursor;
    if (!done) return false;
    for (int32_t k = 0; k <= g; ++k) {
        g_gc.generations[k].slotLow = g_gc.pendingLow[k];
        g_gc.generations[k].slotHigh = g_gc.pendingHigh[k];
    }
    t.freeCount = 0;
    // The holes are now at the top of the compacted range.
    if (g_gc.compactCursor <= g_gc.compactHigh && t.hint >= g_gc.compactCursor) t.hint = g_gc.compactCursor;
    return true;
}

// The end of a sweep without promotion: every object of generations 0..g is now either marked in
// the window or was made during the pass, so each range shrinks to cover those and no more (the
// marked slots may hold older objects too; a range that covers more than its objects is sound).
void ShrinkSlotRanges(int32_t g) {
    for (int32_t k = 0; k <= g; ++k) {
        GCGeneration& gen = g_gc.generations[k];
        int32_t low = g_gc.pendingLow[k];
        int32_t high = g_gc.pendingHigh[k];
        const int32_t survivorLow = std::max(g_gc.survivorLow, gen.slotLow);
        const int32_t survivorHigh = std::min(g_gc.survivorHigh, gen.slotHigh);
        if (survivorLow <= survivorHigh) {
            low = std::min(low, survivorLow);
            high = std::max(high, survivorHigh);
        }
        gen.slotLow = low;
        gen.slotHigh = high;
    }
}

void UpdateStatistics(int32_t g, int32_t frame, int64_t spent) {
    GCGeneration& gen = g_gc.generations[g];
    int32_t touched = static_cast<int32_t>(g_gc.touched);
    if (gen.lastCollectedFrame < 0) {
        gen.referenceTouched = touched;
        gen.referenceCollected = gen.collected;
    } else if (frame - gen.lastCollectedFrame > 1) {
        bool olderSince = false;
        for (int32_t k = g + 1; k < GC_GENERATION_COUNT; ++k)
            if (g_gc.generations[k].lastCollectedFrame > gen.lastCollectedFrame) olderSince = true;
        if (olderSince) {
            gen.referenceTouched = touched;
            gen.referenceRate = touched == 0 ? 4096.0f : static_cast<float>(gen.collected) / static_cast<float>(touched);
        }
    }
    gen.lastCollectedFrame = frame;
    gen.touched = touched;
    gen.traversalTime += spent;
}

// The call must do at least `units` of work; its pace with the allocation goes before the cap, so
// the cap rises with it.
void RaiseCallQuota(int64_t units) {
    g_gc.callQuota = std::max(g_gc.callQuota, units);
    g_gc.callCap = std::max(g_gc.callCap, g_gc.callQuota);
}

// Starts a pass over generations 0..g.
void BeginPass(int32_t g) {
    ++g_gc.cycle;
    g_gc.collecting = g;
    g_gc.generations[g].traversalTime = 0;
    int32_t low = INT_MAX;
    int32_t high = -1;
    for (int32_t k = 0; k <= g; ++k) {
        low = std::min(low, g_gc.generations[k].slotLow);
        high = std::max(high, g_gc.generations[k].slotHigh);
    }
    if (high < low) low = high = -1;
    g_gc.windowStart = low < 0 ? 0 : low;
    g_gc.windowEnd = high + 1;
    ClearGrayList();
    g_gc.phase = Phase::Marking;
    g_gc.marking = true;
    g_gc.madeBeforePass = g_gc.allocated - g_gc.passAllocatedStart;
    g_gc.passAllocatedStart = g_gc.allocated;
    g_gc.passLiveStart = g_gc.slots.liveCount;
    g_gc.touched = 0;
    g_gc.generationLimit = g;
    for (int32_t k = 0; k <= g; ++k) {
        g_gc.pendingLow[k] = INT_MAX;
        g_gc.pendingHigh[k] = -1;
    }
    g_gc.survivorLow = INT_MAX;
    g_gc.survivorHigh = -1;
    g_gc.disposeCursor = g_gc.windowStart;
    g_gc.disposeCalled = false;
    g_gc.freesNothing = false;
    g_gc.sweepWord = g_gc.windowStart >> 5;
    // The remembered objects are roots: the older holders written into since they were last found
    // holding nothing younger are traced for what they hold now, and may leave the sets (MarkGray).
    if (ObjectPtrMap* set = g_gc.generations[g].remembered) {
        for (const ObjectPtrMap::Entry& entry : *set) {
            const int32_t queued = g_gc.grayCount;
            GC_PushGray(static_cast<QPObjectBase*>(entry.key), true);
            if (g_gc.grayCount > queued) GrayAt(queued).holder = 1;
        }
    }
}

// One call's share of a collection pass of generations 0..g. Returns with the phase Idle when the
// pass ended in this call.
void CollectionPass(int32_t g, int32_t frame, bool forced) {
    // Objects kept whole for reuse are referred to by nothing: they go before a pass can see them.
    KeptObjects_FreeAll();
    InitSlotTable();
    bool newPass = g_gc.phase == Phase::Idle;
    if (newPass && (g < 0 || g >= GC_GENERATION_COUNT)) return;
    if (newPass || g_gc.phase == Phase::Marking) ResizeMarkBitmap(newPass);
    if (newPass) BeginPass(g);
    g = g_gc.collecting;
    GCGeneration& gen = g_gc.generations[g];
    g_gc.passStart = Now();
    g_gc.deadline = g_gc.passStart + g_gc.budget;
    g_gc.callUnits = 0;
    g_profileUnits = 0;
    auto account = [&gen] { gen.traversalTime += Now() - g_gc.passStart; };
    const int64_t made = g_gc.allocated - g_gc.allocatedAtCall;
    g_gc.allocatedAtCall = g_gc.allocated;
    const bool behind = g_gc.allocated - g_gc.passAllocatedStart > g_gc.passLiveStart / 2 + kBehindSlack;
    g_gc.callForced = forced || behind;
    g_gc.callCap = std::max<int64_t>(kCallCap, kCallCap * g_gc.budget / 1000);

    if (g_gc.phase == Phase::Marking) PushRoots(g);
    ProfileStep(GC_STEP_BEGIN);
    if (g_profiling) {
        g_profile.generation = g;
        g_profile.newPass = newPass;
        g_profile.runToEnd = g_gc.callForced;
        g_profile.made = made;
        g_profile.window = g_gc.windowEnd - g_gc.windowStart;
    }

    // The quota follows the heap's net growth between calls: under steady churn the calls that
    // sweep give back what the others made, so it stays near zero there and the allocation pace
    // below sets the work (counting only the growth would charge every pass for its whole churn).
    int32_t live = g_gc.slots.liveCount;
    if (g_gc.previousLive >= 0)
        g_gc.quota = (1.0f - kQuotaSmoothing) * g_gc.quota +
                     kQuotaSmoothing * kQuotaFactor * static_cast<float>(live - g_gc.previousLive);
    g_gc.previousLive = live;
    // The call that begins a pass marks its quota; the calls that continue it keep pace with what
    // was made since the previous one.
    g_gc.callQuota = 0;
    const int64_t allowance = g_gc.passLiveStart / 2 + kBehindSlack;
    const int64_t markHalves = kMarkHalvesPerAllocation + 4 * (g_gc.allocated - g_gc.passAllocatedStart) / allowance;
    RaiseCallQuota(std::max<int64_t>(static_cast<int64_t>(std::max(0.0f, g_gc.quota)), newPass ? 0 : markHalves * made / 2));

    if (g_profiling) g_profile.quota = g_gc.callQuota;
    g_gc.markNowLeft = forced ? INT64_MAX : g_gc.callCap / 2;
    const bool markingEnded = g_gc.phase == Phase::Marking;  // when this call gets past marking
    if (g_gc.phase == Phase::Marking) {
        const bool marked = MarkGray(forced);
        ProfileStep(GC_STEP_MARK);
        if (!marked) {
            account();
            return;
        }
        // The sweep fills a list of its own while the free thread works on the last batch, so a
        // call that is not forced goes on sweeping; what the thread produced is flushed once it is
        // done, and the multithreaded switch changes only between batches.
        if (BatchPending() && (forced || !ThreadActive() || g_gc.awaitFreeThread)) WaitForBatch();
        if (!BatchPending()) {
            FlushDeferred(!ThreadActive());
            g_gc.multithreaded = g_gc.multithreadedRequested;
        }
        StopMarking();
        // Marking is over and no script has run since: clear the weak references to the dead now.
        ClearDeadWeakRefs();
        ProfileStep(GC_STEP_END_MARK);
        // Both kinds of dispose method exist only while the process-wide switch is on.
        g_gc.phase = ObjectBase_DisposeEnabled() ? Phase::Disposing : Phase::Sweeping;
        if (g_gc.phase == Phase::Sweeping) gen.collected = 0;
    }

    if (markingEnded) {
        // Only marking has counted units in this call so far; what is left of the marking pace
        // goes too, since the sweep that would do it costs the call as much again.
        const int64_t marked = g_gc.callUnits;
        const int64_t longMarking = std::max<int64_t>(0, marked - kCallCap);
        g_gc.callQuota = marked + std::max<int64_t>(0, kSweepPerAllocation * made - kMarkUnitWeight * longMarking);
        g_gc.callCap = std::max(g_gc.callCap, g_gc.callQuota);
    } else {
        RaiseCallQuota(kSweepPerAllocation * made);
    }
    if (g_profiling) g_profile.quota = std::max(g_profile.quota, g_gc.callQuota);
    if (g_gc.phase == Phase::Disposing) {
        const bool disposed = DisposeSlice(g);
        ProfileStep(GC_STEP_DISPOSE);
        if (!disposed) {
            account();
            return;
        }
        if (g_gc.disposeCalled || g_gc.freesNothing) {
            // Nothing is freed by a pass that called a dispose method: the method may have stored
            // self (or anything dead) where it is reachable again. The next pass frees the rest.
            EndPass();
            return;
        }
        g_gc.phase = Phase::Sweeping;
        gen.collected = 0;
    }

    if (g_gc.phase == Phase::Sweeping) {
        // A dispose method run by this pass may have left objects kept whole: none meets the sweep.
        KeptObjects_FreeAll();
        bool done = SweepSlice(g);
        if (done) {
            g_gc.dyingReady = true;
            if (g_gc.multithreaded) {
                // The dead arrays go in the batch that takes the last other objects of this sweep
                // (or a later one): the free thread only empties them, and deletes them before the
                // batch after, once the main thread has released every count the batch handed back.
                ObjectList& dying = g_gc.dying;
                ObjectList& filling = g_gc.filling;
                // (Those a full collection's sweep emptied stay for the drain at its end.)
                if (dying.count > 0 && g_gc.dyingUnwalked &&
                    GrowDoubling(filling.items, filling.capacity, filling.count + dying.count, filling.count)) {
                    std::memcpy(static_cast<void*>(filling.items + filling.count), dying.items,
                                sizeof(QPObjectBase*) * static_cast<size_t>(dying.count));
                    filling.count += dying.count;
                    dying.count = 0;
                }
            }
            // Without the free thread every other dead object is freed by now.
            if (!g_gc.multithreaded) DrainFreeLists();
        }
        ProfileStep(GC_STEP_SWEEP);
        PumpFreeThread();
        ProfileStep(GC_STEP_HAND_OFF);
        if (!done) {
            account();
            return;
        }
        // Nothing went to the free thread in this pass: it has no work time to report.
        if (gen.collected == 0 || !g_gc.multithreaded) g_gc.threadWorkTime.store(0);
        if (g <= 1) {
            ShrinkSlotRanges(g);
            UpdateStatistics(g, frame, Now() - g_gc.passStart);
            EndPass();
            g_gc.statsValid = true;
            return;
        }
        BeginPromotion(g);
    }

    if (g_gc.phase == Phase::Promoting) {
        RaiseCallQuota(kPromotionPerAllocation * made);
        const bool promoted = MergeDetachedSlice(g) && CompactSlice(g);
        ProfileStep(GC_STEP_PROMOTE);
        if (!promoted) {
            account();
            return;
        }
        UpdateStatistics(g, frame, Now() - g_gc.passStart);
        EndPass();
        g_gc.statsValid = true;
    }
}

void ChooseNextGeneration(int32_t g) {
    GCGeneration& gen = g_gc.generations[g];
    const int32_t live = g_gc.slots.liveCount;
    if (g > 0 || g_gc.liveAfterOlderPass < 0) g_gc.liveAfterOlderPass = live;
    const int32_t base = g_gc.liveAfterOlderPass;
    const bool grown = live - base > std::max(base / 2, kOlderPassGrowthSlack);
    if (g >= 2) g_gc.markedByOlderPass = gen.touched;
    int32_t next = 0;
    if (g == 0 && !grown) {
        // The young passes keep up: the promotion tests wait (their rate test is not run either,
        // so its reference does not drift up meanwhile). What this pass marked beyond the objects
        // made since the previous one had survived a pass already; once those are many they are
        // promoted (see kSurvivorFloor).
        const int64_t survivors = gen.touched - g_gc.madeBeforePass;
        if (survivors > std::max<int64_t>(kSurvivorFloor, g_gc.markedByOlderPass / kSurvivorShare)) next = 2;
    } else if (gen.referenceTouched != 0 && (gen.touched > 200 || gen.traversalTime > 500)) {
        bool promote = false;
        int32_t denominator = gen.referenceTouched - gen.referenceCollected;
        float growth = denominator > 0 ? static_cast<float>(gen.touched - gen.collected) / static_cast<float>(denominator)
                                       : 0.0f;
        if (growth > 2.0f) promote = true;
        if (!promote && g < 3 && gen.touched > 0) {
            float& r = gen.referenceRate;
            if (r == 0.0f) {
                promote = true;
            } else if (r > 0.0f) {
                float rate = static_cast<float>(gen.collected) / static_cast<float>(gen.touched);
                if (rate < 4.0f && rate / r < 0.5f) promote = true;
                r *= 1.1f;
            }
        }
        if (!promote && (g == 1 || g == 2)) {
            int64_t younger = g_gc.generations[g - 1].traversalTime;
            if (younger > 0 && static_cast<double>(gen.traversalTime) / static_cast<double>(younger) > 2.0)
                promote = true;
        }
        if (promote) next = g + 1;
    }
    if (next >= 4) {
        next = 3;
        g_gc.generations[3].referenceTouched = g_gc.generations[3].touched;
    }
    g_gc.nextGeneration = next;
}

// The bookkeeping of a driver call whose pass ended.
void CompleteDriverPass() {
    int32_t g = g_gc.collecting;
    g_gc.lastCollected = g;
    ChooseNextGeneration(g);
    ++g_gc.gcFrame;
}

// A pass under way is settled before anything that needs the collector idle: marking is abandoned
// (nothing was changed yet), while a pass past marking runs to its end, since dead objects that
// refer to freed ones must not stay in the slot table.
void SettlePass() {
    if (g_gc.phase == Phase::Idle) return;
    if (g_gc.phase == Phase::Marking) {
        EndPass();
        return;
    }
    CollectionPass(g_gc.collecting, g_gc.gcFrame, true);
    CompleteDriverPass();
}

void ShrinkRememberedSets(int32_t below) {
    for (int32_t k = 0; k < below; ++k) {
        ObjectPtrMap* set = g_gc.generations[k].remembered;
        if (set == nullptr || set->Capacity() <= kRememberedInitialCapacity) continue;
        int32_t count = set->Count();
        if (count >= set->Capacity() / 16) continue;
        int32_t wanted = std::max(kRememberedInitialCapacity, static_cast<int32_t>(count * 1.6666666));
        int32_t capacity = 1;
        while (capacity < wanted) capacity *= 2;
        if (capacity <= set->Capacity()) set->Rebuild(capacity);
    }
}

}  // namespace

// ---------------------------------------------------------------- slot table and generations

int32_t GCSlotTable::Acquire(QPObjectBase* object) {
    InitSlotTable();
    // Only the compaction walk needs new objects kept out of its range (it moves objects down into
    // the free slots below its scan). Until then a new object may take any free slot, the young
    // region's holes first (the free stack holds the slots the last sweeps freed): one that lands in
    // the window is entered in the mark bitmap below, so the pass keeps it.
    const bool keepOut = g_gc.phase == Phase::Promoting;
    int32_t ws = keepOut ? g_gc.windowStart : 0;
    int32_t we = keepOut ? g_gc.windowEnd : 0;
    int32_t w = std::max(0, we - ws);
    if (liveCount >= capacity - w) {
        int32_t grown = (capacity + w) * 3 / 2;
        auto* moved = static_cast<QPObjectBase**>(QP_REALLOC(objects, sizeof(QPObjectBase*) * static_cast<size_t>(grown)));
        if (moved == nullptr) return -1;
        objects = moved;
        auto* stack = static_cast<int32_t*>(QP_REALLOC(freeStack, sizeof(int32_t) * static_cast<size_t>(grown)));
        if (stack == nullptr) return -1;
        freeStack = stack;
        auto* bytes = static_cast<uint8_t*>(QP_REALLOC(generations, static_cast<size_t>(grown)));
        if (bytes == nullptr) return -1;
        generations = bytes;
        auto* keys = static_cast<uint8_t*>(QP_REALLOC(g_slotKey, SlotKeyBytes(grown)));
        if (keys == nullptr) return -1;
        g_slotKey = keys;
        for (int32_t i = capacity; i < grown; ++i) objects[i] = nullptr;
        std::memset(g_slotKey + capacity, kFreeKey, SlotKeyBytes(grown) - static_cast<size_t>(capacity));
        for (int32_t i = grown - 1; i >= capacity; --i) freeStack[freeCount++] = i;
        capacity = grown;
    }
    auto usable = [&](int32_t i) { return objects[i] == nullptr && !(i >= ws && i < we); };
    int32_t found = -1;
    while (freeCount > 0) {
        int32_t i = freeStack[--freeCount];
        if (i >= 0 && i < capacity && usable(i)) {
            found = i;
            break;
        }
    }
    if (found < 0) {
        for (int32_t i = hint; i < std::min(capacity, ws) && found < 0; ++i)
            if (usable(i)) found = i;
    }
    if (found < 0) {
        int32_t start = std::max(hint, we);
        int32_t n = capacity - start - w + we;
        for (int32_t k = 0, i = start; k < n && found < 0; ++k, ++i) {
            if (i >= capacity) i = 0;
            if (usable(i)) found = i;
        }
    }
    if (found < 0) {
        for (int32_t i = we; i < std::min(capacity, hint) && found < 0; ++i)
            if (usable(i)) found = i;
    }
    if (found < 0) return -1;
    if (!keepOut && PassUnderWay() && InWindow(found)) MarkBornInPass(found);
    objects[found] = object;
    // The object takes the allocation generation as it registers.
    generations[found] = static_cast<uint8_t>(g_gc.allocationGeneration);
    g_slotKey[found] = static_cast<uint8_t>(g_gc.allocationGeneration);
    ++liveCount;
    ++g_gc.allocated;
    hint = found;
    return found;
}

void GCSlotTable::Release(int32_t slot) {
    if (objects == nullptr || slot < 0 || slot >= capacity) return;
    QPObjectBase* object = objects[slot];
    if (object == nullptr) return;
    // An object freed outside the sweep leaves every collector list it is on, the root container
    // included (an instance deleted at shutdown, say).
    GC_ForgetObject(object);
    GCObjectContainer* container = ObjectContainer_Global();
    if (container != nullptr && container != object && container->Contains(object)) container->Remove(object);
    if ((object->objectFlags & OBJECT_FLAG_GRAY) != 0) {
        for (int32_t i = g_gc.grayRead; i < g_gc.grayCount; ++i)
            if (GrayAt(i).object == object) GrayAt(i).object = nullptr;
        object->objectFlags &= ~OBJECT_FLAG_GRAY;
    }
    FreeSlotIndex(slot);
}

void GCGeneration::Remember(QPObjectBase* object) {
    if (object == nullptr) return;
    object->objectFlags |= OBJECT_FLAG_REMEMBERED;
    const int32_t slot = object->slotIndex;
    if (slot >= 0 && slot < g_gc.slots.capacity && g_gc.slots.objects[slot] == object)
        g_slotKey[slot] &= static_cast<uint8_t>(~(kOffThreadKey | kArrayKey));
    if (remembered == nullptr) remembered = NewRememberedSet(kRememberedInitialCapacity);
    if (remembered != nullptr) remembered->Insert(object, object);
}

void GCGeneration::Forget(QPObjectBase* object) {
    g_gc.lastHolder = nullptr;
    if (remembered != nullptr && remembered->Count() > 0) remembered->Remove(object);
}

void GCGeneration::NoteSlot(int32_t slot) {
    if (slot < slotLow) slotLow = slot;
    if (slot > slotHigh) slotHigh = slot;
}

void GCGeneration::PushRoot(QPObjectBase* object, bool) {
    if (object == nullptr) return;
    if (!GrowDoubling(roots, rootCapacity, rootCount + 1)) return;
    roots[rootCount++] = object;
}

void GCGeneration::Reset() {
    g_gc.lastHolder = nullptr;
    if (remembered != nullptr) {
        int32_t capacity = remembered->Capacity();
        remembered->Clear();
        DeleteRememberedSet(remembered);
        remembered = NewRememberedSet(capacity);
    }
    rootCount = 0;
    slotLow = INT_MAX;
    slotHigh = -1;
    lastCollectedFrame = -1;
    referenceTouched = referenceCollected = touched = collected = 0;
    referenceRate = 4096.0f;
    traversalTime = 0;
}

GCSlotTable& GC_SlotTable() { return g_gc.slots; }

bool GC_IsCollectedObject(const void* address) {
    if (address == nullptr) return false;
    const GCSlotTable& table = g_gc.slots;
    for (int32_t i = 0; i < table.capacity; ++i)
        if (table.objects[i] == address) return true;
    return false;
}

GCGeneration& GC_Generation(int32_t generation) {
    return g_gc.generations[std::clamp(generation, 0, GC_GENERATION_COUNT - 1)];
}

int32_t GCSlotTable_Acquire(QPObjectBase* object) { return g_gc.slots.Acquire(object); }
void GCSlotTable_NoteOffThread(int32_t slot) {
    GCSlotTable& t = g_gc.slots;
    if (slot < 0 || slot >= t.capacity || t.objects[slot] == nullptr) return;
    const QPObjectBase* object = t.objects[slot];
    if ((object->objectFlags & OBJECT_FLAG_REMEMBERED) != 0) return;
    g_slotKey[slot] |= kOffThreadKey;
    if (object->objectKind == OBJECT_KIND_ARRAY) g_slotKey[slot] |= kArrayKey;
}
bool GCSlotTable_SweptUnread(int32_t slot) {
    const GCSlotTable& t = g_gc.slots;
    return slot >= 0 && slot < t.capacity && t.objects[slot] != nullptr && (g_slotKey[slot] & kOffThreadKey) != 0;
}
void GCSlotTable_Release(int32_t slot) { g_gc.slots.Release(slot); }

void GCGeneration_NoteSlot(int32_t generation, int32_t slot) {
    if (generation < 0 || generation >= GC_GENERATION_COUNT) return;
    g_gc.generations[generation].NoteSlot(slot);
    // A new object made during a pass belongs to the ranges rebuilt when it ends.
    if (g_gc.phase != Phase::Idle && generation <= g_gc.collecting) NotePendingSlot(generation, slot);
}

void GC_ForgetObject(QPObjectBase* object) {
    if (object == nullptr || (object->objectFlags & OBJECT_FLAG_REMEMBERED) == 0) return;
    int32_t top = std::clamp(EffectiveGeneration(object), 0, GC_GENERATION_COUNT - 1);
    for (int32_t k = 0; k <= top; ++k) g_gc.generations[k].Forget(object);
    // The set still being moved up must not hand the object on either.
    if (g_gc.detached != nullptr && g_gc.detached->Count() > 0)
        if (ObjectPtrMap::Entry* entry = g_gc.detached->Find(object)) entry->value = nullptr;
}

// ---------------------------------------------------------------- barrier, owner stack, gray list

namespace {

// While marking: an object stored into a holder that this pass has marked already, that lies
// outside the window or that was made during the pass (none of these is traced again), is queued
// now, or the pass would miss it. An object made during the pass is kept without being queued.
// Answers whether it was queued.
bool QueueStoredWhileMarking(QPObjectBase* holder, QPObjectBase* stored) {
    const uint32_t cycle = static_cast<uint32_t>(g_gc.cycle);
    if (g_gc.marking && InWindow(stored->slotIndex) && stored->markStamp < cycle && !BornInPass(stored) &&
        stored->generation <= g_gc.collecting &&
        (holder->markStamp == cycle || !InWindow(holder->slotIndex) || BornInPass(holder))) {
        GC_PushGray(stored, false);
        return true;
    }
    return false;
}

void QueueYoungWhileMarking(QPObjectBase* stored) {
    if (InWindow(stored->slotIndex) && stored->markStamp != static_cast<uint32_t>(g_gc.cycle) && !BornInPass(stored) &&
        stored->generation <= g_gc.collecting)
        GC_PushGray(stored, false);
}

// What both barriers work out from a store of `stored` into `holder`: whether the stored object was
// queued for the pass under way, whether promotion is in progress, and the generations the store
// spans (young: the stored object's, old: the holder's). False when the holder is not older.
struct BarrierSpan {
    bool pushed = false;
    bool promoting = false;
    int32_t young = 0;
    int32_t old = 0;
};

bool SpanOfStore(QPObjectBase* holder, QPObjectBase* stored, BarrierSpan& span) {
    span.pushed = QueueStoredWhileMarking(holder, stored);
    span.promoting = g_gc.phase == Phase::Promoting;
    const int32_t holderGeneration = span.promoting ? EffectiveGeneration(holder) : holder->generation;
    const int32_t storedGeneration = span.promoting ? EffectiveGeneration(stored) : stored->generation;
    if (holderGeneration <= storedGeneration) return false;
    span.young = std::clamp(storedGeneration, 0, GC_GENERATION_COUNT - 1);
    span.old = std::clamp(holderGeneration, 0, GC_GENERATION_COUNT - 1);
    return true;
}

}  // namespace

void GC_WriteBarrier(QPObjectBase* holder, QPObjectBase* stored) {
    if (holder == nullptr || stored == nullptr) return;
    BarrierSpan span;
    if (!SpanOfStore(holder, stored, span)) return;
    // An older holder may not be traced by the pass under way (its remembered entry was taken
    // when the pass began): what it takes now is queued.
    if (g_gc.marking && !span.pushed) QueueYoungWhileMarking(stored);
    // The holder is remembered, not the stored object: a pass of any generation from the stored
    // object's up to below the holder's traces what the holder holds at that time, so an object
    // stored and overwritten again is garbage to the next young pass.
    if (holder == g_gc.lastHolder && span.young >= g_gc.lastHolderYoung && !span.promoting) return;
    for (int32_t k = span.young; k < span.old; ++k) g_gc.generations[k].Remember(holder);
    g_gc.lastHolder = span.promoting ? nullptr : holder;
    g_gc.lastHolderYoung = span.young;
}

void GC_WriteBarrierForStored(QPObjectBase* holder, QPObjectBase* stored) {
    if (holder == nullptr || stored == nullptr) return;
    BarrierSpan span;
    if (!SpanOfStore(holder, stored, span)) return;
    g_gc.generations[span.young].Remember(stored);
    if (g_gc.marking && !span.pushed) QueueYoungWhileMarking(stored);
    for (int32_t k = span.young + 1; k < span.old; ++k) g_gc.generations[k].Remember(holder);
}

void CurrentOwnerStack_Push(QPObjectBase* object) {
    OwnerStack& s = g_gc.ownerStack;
    if (s.count == s.capacity) {
        int capacity = s.capacity == 0 ? 1 : s.capacity * 2;
        auto* grown = static_cast<QPObjectBase**>(QP_REALLOC(s.items, sizeof(QPObjectBase*) * capacity));
        if (grown == nullptr) return;
        s.items = grown;
        s.capacity = capacity;
    }
    s.items[s.count++] = object;
}

void CurrentOwnerStack_Pop(int count) {
    OwnerStack& s = g_gc.ownerStack;
    s.count = count >= s.count ? 0 : s.count - count;
}

QPObjectBase* CurrentOwnerStack_Top() {
    return g_gc.ownerStack.count > 0 ? g_gc.ownerStack.items[g_gc.ownerStack.count - 1] : nullptr;
}

int CurrentOwnerStack_Depth() { return g_gc.ownerStack.count; }

int32_t GC_CycleNumber() { return g_gc.cycle; }
int32_t GC_AllocationGeneration() { return g_gc.allocationGeneration; }
void GC_SetAllocationGeneration(int32_t generation) {
    g_gc.allocationGeneration = std::clamp(generation, 0, GC_GENERATION_COUNT - 1);
}

void GC_NoteWeakRefTarget(QPObjectBase* target) {
    if (g_gc.weakTargets == nullptr) g_gc.weakTargets = NewRememberedSet(kRememberedInitialCapacity);
    if (g_gc.weakTargets != nullptr) g_gc.weakTargets->Insert(target, target);
}

void GC_ForgetWeakRefTarget(QPObjectBase* target) {
    if (g_gc.weakTargets != nullptr && g_gc.weakTargets->Count() > 0) g_gc.weakTargets->Remove(target);
}

void GC_AddRoot(QPObjectBase* object) { ObjectContainer_AddRoot(object); }
void GC_RemoveRoot(QPObjectBase* object) { ObjectContainer_RemoveRoot(object); }

// Whether a reference offered to the pass still needs marking: not gray (its entry marks it), not
// marked in this cycle, not made since the pass began and, unless forced, inside the generations
// collected. An object made since the pass began is black already: the pass keeps it, and the write
// barrier queues what is stored into it, so tracing it would only walk the pass's own new objects
// (under churn, most of what the remembered holders refer to by the time they are traced).
static inline bool AwaitsMark(const QPObjectBase* object, bool force) {
    return (object->objectFlags & OBJECT_FLAG_GRAY) == 0 && object->markStamp != static_cast<uint32_t>(g_gc.cycle) &&
           !BornInPass(object) && (force || object->generation <= g_gc.generationLimit);
}

void GC_PushGray(QPObjectBase* object, bool force) {
    if (object == nullptr) return;
    if (g_gc.verifyChildren != nullptr) {
        g_gc.verifyChildren->push_back(object);
        return;
    }
    ++g_gc.pushes;
    if (g_gc.watchingHolder && object->generation <= g_gc.collecting) g_gc.holderReachesYoung = true;
    if (!AwaitsMark(object, force)) return;
    if (!GrowGrayRing()) return;
    object->objectFlags |= OBJECT_FLAG_GRAY;
    GrayAt(g_gc.grayCount++) = GrayEntry{object, 0, static_cast<uint8_t>(force ? 1 : 0), 0, {}};
}

void GC_MarkRootedInstances(CInstance* first, CInstance** firstYoung, uint32_t* markBits, int32_t bitCount) {
    if (!g_gc.marking || g_gc.verifyChildren != nullptr) {
        for (CInstance* at = first; at != nullptr; at = at->rootNext) GC_PushGray(at, false);
        return;
    }
    // The write barrier remembers the container for the generations of each instance added to it,
    // and it leaves a generation's set only once a trace found nothing of that generation on it (an
    // instance remembered for itself is marked from the set). So when a pass collects generations
    // below the container's and finds the container outside its set, no instance on the list is young
    // enough for the pass, and the walk is left out: once the room's instances were promoted, a young
    // pass costs what the frame made, not the room.
    if (const QPObjectBase* container = ObjectContainer_Global();
        container != nullptr && container->generation > g_gc.collecting) {
        const ObjectPtrMap* set = g_gc.generations[g_gc.collecting].remembered;
        const ObjectPtrMap::Entry* entry =
            set != nullptr && (container->objectFlags & OBJECT_FLAG_REMEMBERED) != 0
                ? set->Find(const_cast<QPObjectBase*>(container))
                : nullptr;
        if (entry == nullptr || entry->value == nullptr) return;
    }
    // A young pass leaves out the instances ahead of the list's young mark, all promoted already
    // (the mark moves past the old ones at its place first, those a promotion raised since).
    if (g_gc.collecting == 0 && firstYoung != nullptr) {
        while (*firstYoung != nullptr && (*firstYoung)->generation > 0) *firstYoung = (*firstYoung)->rootNext;
        first = *firstYoung;
    }
    // GC_PushGray's test: an instance it would not queue is left alone (a gray one is
    // marked by its entry). One it would queue is marked here as MarkGray would mark its unforced
    // entry, which is no remembered holder, so the holder watch of the mark under way (the
    // container's) is set aside meanwhile and told afterwards whether any instance is young.
    const bool watching = g_gc.watchingHolder;
    bool reachesYoung = false;
    g_gc.watchingHolder = false;
    const int32_t collecting = g_gc.collecting;
    int64_t units = 0;  // each instance offered, and each marked here (its entry's unit)
    for (CInstance* at = first; at != nullptr;) {
        // The next instance's header and links are fetched while this one is marked.
        CInstance* next = at->rootNext;
        if (next != nullptr) {
            __builtin_prefetch(&next->objectFlags, 1);
            __builtin_prefetch(&next->birthCycle, 1);
            __builtin_prefetch(&next->propertyMap);
            __builtin_prefetch(&next->rootNext);
        }
        const int32_t generation = at->generation;
        reachesYoung |= generation <= collecting;
        if (AwaitsMark(at, false)) {
            if (g_gc.markNowLeft > 0) {
                --g_gc.markNowLeft;
                units += 2;
                g_gc.forceByte = false;
                at->Mark(markBits, bitCount);
            } else {
                GC_PushGray(at, false);  // counts its own unit
                at = next;
                continue;
            }
        } else {
            ++units;
        }
        at = next;
    }
    g_gc.pushes += units;
    g_gc.watchingHolder = watching;
    if (watching && reachesYoung) g_gc.holderReachesYoung = true;
}

int32_t GC_GenerationLimit() { return g_gc.generationLimit; }

bool GC_TakeForceFull() {
    bool forced = g_gc.forceByte;
    g_gc.forceByte = false;
    return forced;
}

void GC_CountVisit() {
    if (g_gc.verifyChildren == nullptr) ++g_gc.touched;
}

bool GC_BeginMark(QPObjectBase* object, uint32_t* markBits, int32_t bitCount) {
    const bool forced = g_gc.forceByte;
    g_gc.forceByte = false;
    if (!forced && object->generation > g_gc.generationLimit) return false;
    const auto cycle = static_cast<uint32_t>(g_gc.cycle);
    if (object->markStamp == cycle) return false;
    object->markStamp = cycle;
    if (g_gc.verifyChildren == nullptr) ++g_gc.touched;
    object->objectFlags &= ~OBJECT_FLAG_DISPOSED;
    const int32_t slot = object->slotIndex;
    if (slot >= 0 && slot < bitCount) markBits[slot >> 5] |= 1u << (slot & 31);
    return true;
}
int64_t GC_VisitCount() { return g_gc.touched; }

// ---------------------------------------------------------------- driving

void GC_Collect(int32_t generation) {
    g_gc.statsValid = false;
    if (g_profiling) {
        g_profile = GCCallProfile{};
        g_profile.phaseAtStart = g_gc.phase;
        g_profileClock = ThreadCpuMicros();
        g_profileUnits = g_gc.callUnits;
    }
    if (!g_gc.enabled && !g_gc.collectRequested) return;
    g_gc.fps.store(static_cast<int32_t>(std::clamp(RunnerFrameRate(), 1.0, 1000000.0)));
    bool forced = g_gc.collectRequested || generation >= 0;
    // Batches are limited only in the calls that keep to their slices.
    struct HandOffLimit {
        explicit HandOffLimit(bool forced) {
            const int64_t made = g_gc.allocated - g_gc.allocatedAtCall;
            if (!forced)
                g_gc.handOffLimit = static_cast<int32_t>(std::min<int64_t>(INT32_MAX, std::max<int64_t>(kHandOffBatch, 2 * made)));
        }
        ~HandOffLimit() { g_gc.handOffLimit = INT32_MAX; }
    } handOffLimit(forced);
    // A forced call starts its own pass: one still marking is abandoned, one past marking finishes.
    if (forced) SettlePass();
    g_gc.collectRequested = false;
    // What the free thread finished since the last call is flushed, and swept objects handed over.
    PumpFreeThread();
    ProfileStep(GC_STEP_FLUSH);
    if (!PassUnderWay()) {
        if (generation >= 0) g_gc.nextGeneration = std::min(generation, GC_GENERATION_COUNT - 1);
        ShrinkRememberedSets(g_gc.nextGeneration);
    }
    const int64_t made = g_gc.allocated - g_gc.allocatedAtCall;
    CollectionPass(PassUnderWay() ? g_gc.collecting : g_gc.nextGeneration, g_gc.gcFrame, forced);
    ReleaseSlice(forced, made);
    ProfileStep(GC_STEP_RELEASE);
    if (g_profiling) {
        g_profile.phaseAtEnd = g_gc.phase;
        g_profile.slotCapacity = g_gc.slots.capacity;
    }
    if (PassUnderWay()) return;
    CompleteDriverPass();
}

void GC_SetCallProfiling(bool on) { g_profiling = on; }
const GCCallProfile& GC_LastCallProfile() { return g_profile; }

namespace {

void ProfileStep(GCCallStep step) {
    if (!g_profiling) return;
    const double now = ThreadCpuMicros();
    g_profile.cpuMicros[step] += now - g_profileClock;
    g_profile.units[step] += g_gc.callUnits - g_profileUnits;
    g_profileClock = now;
    g_profileUnits = g_gc.callUnits;
}

}  // namespace

void GC_CollectAll() {
    if (g_runnerValues.headless != nullptr && g_runnerValues.headless()) return;
    bool saved = g_gc.enabled;
    g_gc.enabled = true;
    g_fullCollection.store(true);
    GC_Collect(4);
    DrainFreeLists();
    g_fullCollection.store(false);
    g_gc.enabled = saved;
}

namespace {

// At exit the free thread is stopped and joined before the statics it reads go away.
void StopThreadAtExit() {
    if (!g_threadStarted) return;
    g_freeThread.RequestStop();
    g_freeThread.Join();
    g_threadStarted = false;
}

}  // namespace

void GC_StartThread() {
    if (g_threadStarted) return;
    static bool s_exitHookInstalled = false;
    if (!s_exitHookInstalled) {
        std::atexit(StopThreadAtExit);
        s_exitHookInstalled = true;
    }
    g_threadStarted = g_freeThread.Start(FreeThreadMain, nullptr, "GC Thread", 1);
}

void GC_StopThread() {
    if (!g_threadStarted) return;
    DrainFreeLists();
    g_freeThread.RequestStop();
    WakeFreeThread();
    g_freeThread.Join();
    g_freeThread.stop.store(false);
    g_threadStarted = false;
}

bool GC_ThreadRunning() { return ThreadActive(); }

void GC_FlushDeferred() {
    FlushDeferred(false);
    ReleaseQueued(INT64_MAX);
    // The arrays done with are deleted; a batch that ended meanwhile is flushed here first, so its
    // arrays wait for the values it queued.
    FlushDeferred(true);
}

int32_t GC_ValuesAwaitingRelease() { return g_gc.releaseQueue.Size(); }

namespace {

// Moves what the free thread left on the deferred list to the main thread's side: its values onto
// the release queue, its recycled cells into the cell pool, its emptied arrays onto the waiting list;
// the waiting arrays whose values are all released go back on the deferred list, to be deleted by
// the free thread before its next batch (or here, with `deleteArrays`).
void FlushDeferred(bool deleteArrays) {
    if (BatchPending()) return;  // the free thread still owns the lists
    ObjectPool_SplicePending();
    ObjectList& back = g_gc.handedBack;
    for (int32_t i = 0; i < back.count; ++i) {
        QPObjectBase* object = back.items[i];
        DetachOnMainThread(object);
        // An array goes the deferred way: other arrays of its batch may hold it, and their counts
        // of it are released below, before it is deleted.
        if (object->objectKind == OBJECT_KIND_ARRAY)
            object->FreeDeferred(true, &g_gc.deferred);
        else
            QPObjectBase::FreeNow(object, true);
    }
    back.count = 0;
    DeferredReleaseList& list = g_gc.deferred;
    if (list.valueCount > 0) {
        if (QueuedValue* queue = g_gc.releaseQueue.Reserve(list.valueCount)) {
            for (int32_t i = 0; i < list.valueCount; ++i) queue[i] = QueuedValue{list.values[i], list.valueFlags[i]};
            g_gc.releaseQueue.Commit(list.valueCount);
            g_gc.valuesQueued += list.valueCount;
        } else {
            // Out of memory: the queue's values and these are released now, in order.
            ReleaseQueued(INT64_MAX);
            for (int32_t i = 0; i < list.valueCount; ++i) ReleaseValue(list.values[i], list.valueFlags[i]);
        }
        list.valueCount = 0;
    }
    // The recycled cells are linked already: the chain goes into the cell pool as it is.
    CellPool_ReturnChain(list.cellsFirst, list.cellsLast, list.cellCount);
    list.cellsFirst = list.cellsLast = nullptr;
    list.cellCount = 0;
    if (list.arrayCount > 0) {
        if (WaitingArray* waiting = g_gc.waitingArrays.Reserve(list.arrayCount)) {
            for (int32_t i = 0; i < list.arrayCount; ++i) waiting[i] = WaitingArray{list.arrays[i], g_gc.valuesQueued};
            g_gc.waitingArrays.Commit(list.arrayCount);
            list.arrayCount = 0;
        } else {
            // Out of memory: every queued value is released now, so the arrays (on the deferred
            // list still) and the waiting ones are done with.
            ReleaseQueued(INT64_MAX);
        }
    }
    PassOnReadyArrays();
    if (deleteArrays) DeleteArrays(&list);
    g_gc.handed.count = 0;
}

// The waiting arrays none of whose values is left on the release queue go on the deferred list.
// Main thread, no batch pending.
void PassOnReadyArrays() {
    FifoQueue<WaitingArray>& waiting = g_gc.waitingArrays;
    while (!waiting.Empty() && waiting.Front().queued <= g_gc.valuesReleased) {
        DeferredReleaseList_AddArray(&g_gc.deferred, waiting.Front().array);
        waiting.Take(1);
    }
}

// Releases up to `most` values from the front of the release queue; returns how many. Runs of
// strings share one hold of the memory manager's lock (each release takes it again, recursively),
// so the free thread's frees and these do not hand the lock back and forth value by value.
int64_t ReleaseQueued(int64_t most) {
    const QueuedValue* queue = g_gc.releaseQueue.items;
    const int32_t start = g_gc.releaseQueue.read;
    const int32_t end = start + static_cast<int32_t>(std::clamp<int64_t>(most, 0, g_gc.releaseQueue.Size()));
    constexpr int32_t kCellAhead = 8;     // the cells are fetched this many values ahead
    constexpr int32_t kPayloadAhead = 4;  // and the string records they name this many
    Mutex& lock = MemoryManager_Mutex();
    int32_t i = start;
    while (i < end) {
        const bool strings = RValue_Kind(*queue[i].value) == VALUE_STRING;
        const int32_t runEnd = std::min(end, i + (strings ? kStringsPerLock : 1));
        if (strings) lock.Lock();
        for (; i < runEnd; ++i) {
            if (i + kCellAhead < end) __builtin_prefetch(queue[i + kCellAhead].value, 1);
            if (i + kPayloadAhead < end) {
                const RValue* ahead = queue[i + kPayloadAhead].value;
                if (RValue_Kind(*ahead) == VALUE_STRING) __builtin_prefetch(ahead->str, 1);
            }
            // Only strings are released under the lock: an owned engine object's deletion may take
            // locks of its own.
            if (strings && RValue_Kind(*queue[i].value) != VALUE_STRING) break;
            ReleaseValue(queue[i].value, queue[i].flag);
        }
        if (strings) lock.Unlock();
    }
    const int64_t released = end - start;
    g_gc.releaseQueue.Take(end - start);
    g_gc.valuesReleased += released;
    if (g_profiling) g_profile.valuesReleased += static_cast<int32_t>(released);
    return released;
}

// A driver call's slice of the release queue (all of it in a forced call, the values of the call's
// own batches included), counted in the call's units; then the arrays done with go on to be
// deleted, unless the free thread holds the lists.
// The deferred list's arrays are never deleted straight from it: a batch freed on this thread
// during the call left its arrays there with the values in their blocks, and the flush puts those
// on the waiting list behind the values.
void ReleaseSlice(bool forced, int64_t made) {
    if (forced) FlushDeferred(false);
    const int64_t queued = g_gc.releaseQueue.Size();
    if (queued > 0) {
        const int64_t slice = forced ? queued
                                     : std::max({kReleaseFloor, kReleasePerAllocation * made,
                                                 (queued + kReleaseDivisor - 1) / kReleaseDivisor});
        g_gc.callUnits += ReleaseQueued(slice);
    }
    FlushDeferred(!ThreadActive());
}

}  // namespace

bool GC_AddRoomRootSource(GCRoomRootSource source) {
    if (source == nullptr) return false;
    GCRoomRootSource* free = nullptr;
    for (GCRoomRootSource& entry : g_gc.roomRoots) {
        if (entry == source) return true;
        if (entry == nullptr && free == nullptr) free = &entry;
    }
    if (free == nullptr) return false;
    *free = source;
    return true;
}

void GC_RemoveRoomRootSource(GCRoomRootSource source) {
    for (GCRoomRootSource& entry : g_gc.roomRoots)
        if (entry == source) entry = nullptr;
}

void GC_SetRoomCurrentQuery(GCRoomCurrentQuery query) { g_gc.roomCurrent = query; }
void GC_SetRunnerValues(const GCRunnerValues& values) { g_runnerValues = values; }

void GC_ReleaseRoots() {
    SettlePass();
    DrainFreeLists();
    if (QPObjectBase* global = Global_Object()) GC_ForgetObject(global);
    // The method prototype (and the function prototype, once made) and the instance prototype are
    // rooted through the container: let them go before the container itself.
    Method_ResetPrototype();
    Instance_ResetPrototype();
    ObjectModel_Reset();
    Global_SetObject(nullptr);
    ObjectContainer_ResetGlobal();
}

void GC_ResetGenerations() {
    SettlePass();
    DrainFreeLists();
    g_gc.nextGeneration = 0;
    g_gc.gcFrame = 0;
    g_gc.liveAfterOlderPass = -1;
    g_gc.markedByOlderPass = 0;
    // The pacing by the allocation rate starts over as well.
    g_gc.quota = 0.0f;
    g_gc.previousLive = -1;
    for (GCGeneration& gen : g_gc.generations) gen.Reset();
    // Objects still alive keep a slot range that covers them, or no later pass could free them.
    const GCSlotTable& t = g_gc.slots;
    for (int32_t i = 0; i < t.capacity; ++i)
        if (QPObjectBase* o = t.objects[i]) GCGeneration_NoteSlot(o->generation, i);
}

// ---------------------------------------------------------------- script controls and statistics

void GC_Enable(bool enabled) { g_gc.enabled = enabled; }
bool GC_IsEnabled() { return g_gc.enabled; }
void GC_RequestCollect() {
    g_gc.collectRequested = true;
    g_gc.nextGeneration = 3;
}
void GC_SetTargetFrameTime(int64_t micros) { g_gc.budget = micros < 0 ? 0 : micros; }
int64_t GC_GetTargetFrameTime() { return g_gc.budget; }
void GC_SetMultithreadRequested(bool on) { g_gc.multithreadedRequested = on; }
void GC_SetAwaitFreeThread(bool on) { g_gc.awaitFreeThread = on; }
bool GC_Multithreaded() { return g_gc.multithreaded; }

GCStats GC_GetStats() {
    GCStats stats;
    if (g_gc.statsValid) {
        const GCGeneration& gen = g_gc.generations[g_gc.lastCollected];
        stats.objectsTouched = gen.touched;
        stats.objectsCollected = gen.collected;
        stats.traversalTime = gen.traversalTime;
    }
    stats.collectionTime = g_gc.threadWorkTime.load();
    stats.gcFrame = g_gc.gcFrame;
    stats.generationCollected = g_gc.lastCollected;
    const GCSlotTable& t = g_gc.slots;
    for (int32_t i = 0; i < t.capacity; ++i)
        if (t.objects[i] != nullptr) ++stats.numObjectsInGeneration[std::min<int32_t>(t.generations[i], 4)];
    return stats;
}

bool GC_IsMarking() { return g_gc.marking; }
bool GC_PassUnderWay() { return PassUnderWay(); }
GCPhase GC_Phase() { return g_gc.phase; }
void GC_SetNextGeneration(int32_t generation) {
    g_gc.nextGeneration = std::clamp(generation, 0, GC_GENERATION_COUNT - 1);
}
int32_t GC_FrameNumber() { return g_gc.gcFrame; }
int32_t GC_NextGeneration() { return g_gc.nextGeneration; }
int32_t GC_LastCollectedGeneration() { return g_gc.lastCollected; }
int32_t GC_BatchesSubmitted() { return g_gc.batchesSubmitted.load(); }
int32_t GC_BatchesCompleted() { return g_gc.batchesCompleted.load(); }
void GC_WindowBounds(int32_t* start, int32_t* end) {
    *start = g_gc.windowStart;
    *end = g_gc.windowEnd;
}

// ---------------------------------------------------------------- heap verifier

namespace {

void ListReferences(QPObjectBase* object, std::vector<QPObjectBase*>& out) {
    out.clear();
    uint32_t savedStamp = object->markStamp;
    int32_t savedFlags = object->objectFlags;
    int64_t savedTouched = g_gc.touched;
    bool savedForce = g_gc.forceByte;
    // Every reference is listed, whatever generations a pass under way leaves alone.
    const int32_t savedLimit = g_gc.generationLimit;
    g_gc.generationLimit = GC_GENERATION_COUNT;
    g_gc.verifyChildren = &out;
    object->markStamp = static_cast<uint32_t>(g_gc.cycle) + 1;  // anything but the current cycle
    g_gc.forceByte = true;
    object->Mark(nullptr, 0);
    g_gc.forceByte = savedForce;
    g_gc.verifyChildren = nullptr;
    g_gc.generationLimit = savedLimit;
    object->markStamp = savedStamp;
    object->objectFlags = savedFlags;
    g_gc.touched = savedTouched;
}

}  // namespace

const char* GC_VerifyHeap() {
    static std::string report;
    report.clear();
    auto problem = [](const char* format, auto... args) {
        char line[256];
        std::snprintf(line, sizeof line, format, args...);
        report += line;
        report += '\n';
    };
    const GCSlotTable& t = g_gc.slots;
    std::unordered_set<const QPObjectBase*> live;
    int32_t occupied = 0;
    for (int32_t i = 0; i < t.capacity; ++i) {
        QPObjectBase* o = t.objects[i];
        if (o == nullptr) continue;
        ++occupied;
        live.insert(o);
        if (o->slotIndex != i) problem("slot %d holds an object that names slot %d", i, o->slotIndex);
        if (o->generation < 0 || o->generation >= GC_GENERATION_COUNT) {
            problem("slot %d: generation %d out of range", i, o->generation);
            continue;
        }
        if (t.generations[i] != o->generation)
            problem("slot %d: the table says generation %d, the object %d", i, t.generations[i], o->generation);
        if ((g_slotKey[i] & kGenerationKeyMask) != t.generations[i])
            problem("slot %d: the sweep key says generation %d, the table %d", i, g_slotKey[i] & kGenerationKeyMask,
                    t.generations[i]);
        const bool unreadKind = ObjectPool_IsPooledKind(o->objectKind) || o->objectKind == OBJECT_KIND_ARRAY;
        if ((g_slotKey[i] & kOffThreadKey) != 0 && (!unreadKind || (o->objectFlags & OBJECT_FLAG_REMEMBERED) != 0 ||
                                                    ((g_slotKey[i] & kArrayKey) != 0) != (o->objectKind == OBJECT_KIND_ARRAY)))
            problem("slot %d is marked to be swept unread but holds a kind %d object with flags %x", i, o->objectKind,
                    static_cast<unsigned>(o->objectFlags));
        const GCGeneration& gen = g_gc.generations[o->generation];
        if (i < gen.slotLow || i > gen.slotHigh)
            problem("slot %d lies outside generation %d's range [%d, %d]", i, o->generation, gen.slotLow, gen.slotHigh);
        if (!g_gc.marking && (o->objectFlags & OBJECT_FLAG_GRAY) != 0) problem("slot %d still queued for marking", i);
    }
    if (occupied != t.liveCount) problem("live count %d, occupied slots %d", t.liveCount, occupied);
    if (t.freeCount > t.capacity) problem("free stack holds %d indices for %d slots", t.freeCount, t.capacity);
    for (int32_t i = 0; i < t.freeCount && i < t.capacity; ++i)
        if (t.freeStack[i] < 0 || t.freeStack[i] >= t.capacity) problem("free stack entry %d out of range", t.freeStack[i]);

    auto checkSet = [&](const ObjectPtrMap* set, const char* what, int32_t k) {
        if (set == nullptr) return;
        for (int32_t e = 0; e < set->Capacity(); ++e) {
            const ObjectPtrMap::Entry& entry = set->Entries()[e];
            if (entry.hash <= 0 || entry.value == nullptr) continue;
            if (live.count(static_cast<const QPObjectBase*>(entry.key)) == 0) problem("%s %d holds a freed object", what, k);
        }
    };
    for (int32_t k = 0; k < GC_GENERATION_COUNT; ++k) checkSet(g_gc.generations[k].remembered, "remembered set", k);
    checkSet(g_gc.detached, "remembered set moving up to", g_gc.collecting - 1);
    checkSet(g_gc.weakTargets, "weak reference target list", 0);

    // While promotion is under way the set moving up counts as part of generation g - 1's.
    auto remembered = [](int32_t k, const QPObjectBase* o) {
        auto in = [o](const ObjectPtrMap* set) {
            if (set == nullptr) return false;
            const ObjectPtrMap::Entry* entry = set->Find(const_cast<QPObjectBase*>(o));
            return entry != nullptr && entry->value != nullptr;
        };
        return in(g_gc.generations[k].remembered) || (k == g_gc.collecting - 1 && in(g_gc.detached));
    };
    // After marking, until the sweep has passed them, the objects found dead are still in the table:
    // what they refer to may be gone already, and no live object may refer to them (unless a dispose
    // method has just made one reachable again, in a pass that will free nothing).
    const bool deadChecked =
        g_gc.phase == Phase::Sweeping || (g_gc.phase == Phase::Disposing && !g_gc.disposeCalled && !g_gc.freesNothing);
    std::vector<QPObjectBase*> children;
    for (int32_t i = 0; i < t.capacity; ++i) {
        QPObjectBase* o = t.objects[i];
        if (o == nullptr || o->generation < 0 || o->generation >= GC_GENERATION_COUNT) continue;
        if (FoundDead(o)) continue;
        const int32_t generation = EffectiveGeneration(o);
        ListReferences(o, children);
        for (QPObjectBase* child : children) {
            if (live.count(child) == 0) {
                problem("slot %d refers to an object that is not in the slot table", i);
                continue;
            }
            if (deadChecked && FoundDead(child)) {
                problem("slot %d refers to slot %d, which the collector found dead", i, child->slotIndex);
                continue;
            }
            const int32_t childGeneration = EffectiveGeneration(child);
            if (childGeneration >= generation) continue;
            for (int32_t k = std::max(childGeneration, 0); k < generation; ++k) {
                if (!remembered(k, child) && !remembered(k, o)) {
                    problem("slot %d (generation %d) refers to slot %d (generation %d), not remembered for generation %d",
                            i, generation, child->slotIndex, childGeneration, k);
                    break;
                }
            }
        }
        if (o->objectKind == OBJECT_KIND_WEAK_REF) {
            QPObjectBase* target = static_cast<CWeakRef*>(o)->target;
            if (target != nullptr && live.count(target) == 0) problem("weak reference in slot %d keeps a freed target", i);
            if (target != nullptr && deadChecked && FoundDead(target))
                problem("weak reference in slot %d keeps a target the collector found dead", i);
        }
        if (o->weakRefs != nullptr && (g_gc.weakTargets == nullptr || g_gc.weakTargets->Find(o) == nullptr))
            problem("slot %d has weak references but is not on the weak reference target list", i);
    }
    return report.c_str();
}

// ---------------------------------------------------------------- deferred release list

void DeferredReleaseList_AddValue(DeferredReleaseList* list, RValue* value, uint8_t flag) {
    int32_t capacity = list->valueCapacity;
    GrowDoubling(list->values, capacity, list->valueCount + 1);
    int32_t flagCapacity = list->valueCapacity;
    GrowDoubling(list->valueFlags, flagCapacity, list->valueCount + 1);
    list->valueCapacity = std::min(capacity, flagCapacity);
    list->values[list->valueCount] = value;
    list->valueFlags[list->valueCount] = flag;
    ++list->valueCount;
}

void DeferredReleaseList_AddMovedValue(DeferredReleaseList* list, RValue* cell) {
    auto* moved = static_cast<RValue*>(QP_ALLOC(sizeof(RValue), false));
    *moved = *cell;
    RValue_InitUnset(*cell);
    DeferredReleaseList_AddValue(list, moved, 2);
}

void DeferredReleaseList_AddCell(DeferredReleaseList* list, RValue* cell) {
    cell->ptr = nullptr;
    if (list->cellsLast != nullptr)
        list->cellsLast->ptr = cell;
    else
        list->cellsFirst = cell;
    list->cellsLast = cell;
    ++list->cellCount;
}

void DeferredReleaseList_AddArray(DeferredReleaseList* list, QPObjectBase* array) {
    GrowDoubling(list->arrays, list->arrayCapacity, list->arrayCount + 1);
    list->arrays[list->arrayCount++] = array;
}

void DeferredReleaseList_Flush(DeferredReleaseList* list) {
    FlushValues(list);
    DeleteArrays(list);
}

namespace {

// One value of a deferred list released on the main thread (an array by a plain decrement of its
// count) and left unset; a flagged cell goes back to the cell pool, a moved value's block is freed.
void ReleaseValue(RValue* value, uint8_t flag) {
    switch (RValue_Kind(*value)) {
        case VALUE_ARRAY:
            if (value->array != nullptr) value->array->DecRef();
            break;
        case VALUE_STRING:
            RValue_Release(*value);
            break;
        case VALUE_PTR:
            // An owned engine object, deleted on the main thread.
            if ((value->flags & VALUE_FLAG_OWNED_POINTER) != 0)
                RValue_Release(*value);
            else
                ErrorConsole().Output("Invalid rval found in decref list\n");
            break;
        default:
            ErrorConsole().Output("Invalid rval found in decref list\n");
            break;
    }
    RValue_InitUnset(*value);
    if (flag == 1)
        CellPool_Return(value);
    else if (flag == 2)
        QP_FREE(value);
}

void FlushValues(DeferredReleaseList* list) {
    if (g_profiling) g_profile.valuesReleased += list->valueCount;
    // Values first: the array elements among them live in the element blocks of the arrays below.
    for (int32_t i = list->valueCount; i-- > 0;) ReleaseValue(list->values[i], list->valueFlags[i]);
    list->valueCount = 0;
    // The recycled cells are linked already: the chain goes into the cell pool as it is.
    CellPool_ReturnChain(list->cellsFirst, list->cellsLast, list->cellCount);
    list->cellsFirst = list->cellsLast = nullptr;
    list->cellCount = 0;
}

void DeleteArrays(DeferredReleaseList* list) {
    for (int32_t i = list->arrayCount; i-- > 0;) {
        if (list->arrays[i] == nullptr)
            ErrorConsole().Output("NULL array found in free list\n");
        else
            delete list->arrays[i];
    }
    list->arrayCount = 0;
}

}  // namespace

void DeferredReleaseList_Free(DeferredReleaseList* list) {
    QP_FREE(list->values);
    QP_FREE(list->valueFlags);
    QP_FREE(list->arrays);
    *list = DeferredReleaseList{};
}

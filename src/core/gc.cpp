/*
 * Reclaims script objects by generational mark and sweep, in passes that may span several
 * GC_Collect calls. State sits in g_gc, so a pass that runs out of time resumes from its gray
 * list. A pass for generations 0..g covers their slot range as its window, marks from a remembered
 * set, the roots and the write barrier's finds, then disposes or sweeps, promotes survivors and
 * picks the next generation. Dead objects are freed at once or handed to the free thread as a
 * batch; the main thread reuses the shared lists once the completed count has caught up with the
 * submitted count.
 */
#include "core/gc.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <new>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "core/console.h"
#include "core/instance.h"
#include "core/memory_manager.h"
#include "core/object_base.h"
#include "core/object_container.h"
#include "core/object_model.h"
#include "core/script_array.h"
#include "core/script_method.h"
#include "core/script_ref.h"
#include "core/script_string.h"
#include "core/variable_state.h"
#include "core/weak_ref.h"
#include "platform/os/os_clock.h"
#include "platform/os/os_thread.h"
#include "runner/command_line.h"
#include "runner/game_speed.h"

namespace {

// ---------------------------------------------------------------- state

constexpr int32_t kSlotTableInitialCapacity = 128;
// Also the floor for ShrinkRememberedSets, which leaves a set of this capacity or less alone.
constexpr int32_t kRememberedInitialCapacity = 16;
// The clock is read once per this many gray entries, so the time check costs little beside the
// marking itself.
constexpr int kClockCheckInterval = 32;
// The quota is a moving average: each call moves it 2% of the way towards three times the growth
// in live objects since the call before.
constexpr float kQuotaFactor = 3.0f;
constexpr float kQuotaSmoothing = 0.02f;
// The source table has a fixed size; GC_AddRoomRootSource answers false when a further distinct
// source finds no empty entry.
constexpr int kRoomRootSources = 8;

// One queued object. GCSlotTable::Release may null the pointer while the entry waits, so readers
// must test it; force lets an object older than the collected generations be marked through.
struct GrayEntry {
    QPObjectBase* object;
    uint8_t valueFlag;
    uint8_t force;
    uint8_t unused[6];
};
static_assert(sizeof(GrayEntry) == 16);

// Objects on this stack are roots on every call of a pass, so what they refer to survives while
// they are pushed.
struct OwnerStack {
    QPObjectBase** items = nullptr;
    int count = 0;
    int capacity = 0;
};

struct CollectorState {
    GCSlotTable slots;
    GCGeneration generations[GC_GENERATION_COUNT];

    bool enabled = true;
    bool collectRequested = false;
    bool marking = false;
    // Cleared on entry to GC_Collect and set once a pass has swept, so GC_GetStats reports pass
    // figures only right after a completed sweep.
    bool statsValid = false;
    int32_t collecting = 0;       // g while a pass is under way
    int32_t generationLimit = 5;  // g while marking, 5 otherwise
    int32_t nextGeneration = 0;
    int32_t lastCollected = 0;
    // Counts finished passes, not calls: a pass spread over five calls raises it once.
    int32_t gcFrame = 0;
    // Raised at the start of each pass. An object whose markStamp equals it counts as marked, so
    // raising it outdates all earlier stamps without touching the objects.
    int32_t cycle = 1;
    int64_t touched = 0;
    // The slots under collection, start included and end excluded; both are 0 when no pass is
    // under way.
    int32_t windowStart = 0;
    int32_t windowEnd = 0;

    // One bit per slot, 32 slots to a word: slot 70 is bit 6 of word 2. The bits must survive
    // between the calls of one pass.
    uint32_t* markBits = nullptr;
    int32_t markWords = 0;

    // Entries from grayRead to grayCount are still to be marked. The list is kept when time runs
    // out, and the write barrier may add to it between calls.
    GrayEntry* gray = nullptr;
    int32_t grayCount = 0;
    int32_t grayCapacity = 0;
    int32_t grayRead = 0;
    // Raised by MarkGray around a single Mark call and consumed by GC_TakeForceFull.
    bool forceByte = false;

    // The least number of gray entries to mark in a call before the clock may stop it.
    float quota = 0.0f;
    int32_t previousLive = -1;
    // The mode in use. A requested change is taken over in CollectionPass once no batch is
    // pending, so one sweep never mixes both ways of freeing.
    bool multithreaded = true;
    bool multithreadedRequested = true;
    // Microseconds allowed for marking per call; passStart plus this gives the deadline.
    int64_t budget = 100;
    int64_t passStart = 0;
    int64_t deadline = 0;

    // Hand-off to the free thread: the main thread fills the list, raises "submitted" and leaves the
    // list, the deferred list and the pending pools alone until "completed" has caught up.
    QPObjectBase** toFree = nullptr;
    int32_t toFreeCount = 0;
    int32_t toFreeCapacity = 0;
    std::atomic<int32_t> batchSize{0};
    std::atomic<int32_t> batchesSubmitted{0};
    std::atomic<int32_t> batchesCompleted{0};
    std::atomic<int32_t> threadWorkTime{0};
    std::atomic<int32_t> fps{30};  // the game speed as last seen by the main thread
    DeferredReleaseList deferred;

    OwnerStack ownerStack;
    int32_t allocationGeneration = 0;

    // The heap verifier borrows the mark operations to list an object's references.
    std::vector<QPObjectBase*>* verifyChildren = nullptr;

    // Roots while a room is current, and the question whether one is.
    GCRoomRootSource roomRoots[kRoomRootSources] = {};
    GCRoomCurrentQuery roomCurrent = nullptr;
};

CollectorState g_gc;
Thread g_freeThread;
bool g_threadStarted = false;

// Doubles from the present capacity, or from 1 when empty, until needed fits: capacity 4 with 9
// needed becomes 16. Items and capacity are assigned only after the new block is there, so a false
// result leaves both as they were.
template <typename T>
bool GrowDoubling(T*& items, int32_t& capacity, int32_t needed) {
    if (needed <= capacity) return true;
    int32_t grown = capacity == 0 ? 1 : capacity * 2;
    while (grown < needed) grown *= 2;
    auto* moved = static_cast<T*>(QP_REALLOC(items, sizeof(T) * static_cast<size_t>(grown)));
    if (moved == nullptr) return false;
    items = moved;
    capacity = grown;
    return true;
}

int64_t Now() { return Platform_TimeMicros(); }

// A slot index of -1 is outside the window, since windowStart is never negative.
bool InWindow(int32_t slot) { return slot >= g_gc.windowStart && slot < g_gc.windowEnd; }

// Having been started is not enough: the thread must also report that it runs. Otherwise the
// caller has to process the batches itself.
bool ThreadActive() { return g_threadStarted && g_freeThread.running.load(); }

// The map is constructed in memory from QP_ALLOC, so it has to go through DeleteRememberedSet, not
// through delete.
ObjectPtrMap* NewRememberedSet(int32_t capacity) {
    void* memory = QP_ALLOC(sizeof(ObjectPtrMap), true);
    return memory != nullptr ? new (memory) ObjectPtrMap(capacity) : nullptr;
}

// Runs the destructor by hand before returning the block, matching the placement new in
// NewRememberedSet. Null is accepted.
void DeleteRememberedSet(ObjectPtrMap* map) {
    if (map == nullptr) return;
    map->~ObjectPtrMap();
    QP_FREE(map);
}

// Does nothing once the table exists, so both Acquire and CollectionPass can call it first,
// whichever comes earlier.
void InitSlotTable() {
    GCSlotTable& t = g_gc.slots;
    if (t.objects != nullptr) return;
    t.capacity = kSlotTableInitialCapacity;
    t.objects = static_cast<QPObjectBase**>(QP_ALLOC(sizeof(QPObjectBase*) * t.capacity, true));
    t.freeStack = static_cast<int32_t*>(QP_ALLOC(sizeof(int32_t) * t.capacity, true));
    for (int32_t k = 0; k < t.capacity; ++k) {
        t.objects[k] = nullptr;
        // With 128 slots, entry 0 holds 127 and entry 127 holds 0, so slots are handed out as 0,
        // 1, 2 and so on.
        t.freeStack[k] = t.capacity - 1 - k;  // index 0 on top
    }
    t.freeCount = t.capacity;
    t.liveCount = 0;
    t.hint = 0;
}

// Drops unread gray entries (clearing their queued flag) and empties the list.
void ClearGrayList() {
    for (int32_t i = g_gc.grayRead; i < g_gc.grayCount; ++i)
        if (QPObjectBase* o = g_gc.gray[i].object) o->objectFlags &= ~OBJECT_FLAG_GRAY;
    g_gc.grayCount = 0;
    g_gc.grayRead = 0;
}

// Closes a pass whether it completed, stopped after dispose methods or was abandoned for a forced
// one. Emptying the window lets Acquire hand out every free slot again; leftover stamps do no harm
// because the next pass raises the cycle.
void EndMarking() {
    ClearGrayList();
    g_gc.marking = false;
    g_gc.generationLimit = 5;
    g_gc.windowStart = g_gc.windowEnd = 0;
}

// A slot beyond the bitmap reads as unmarked, as does a negative one.
bool IsMarkedInBitmap(int32_t slot) {
    if (slot < 0 || (slot >> 5) >= g_gc.markWords) return false;
    return (g_gc.markBits[slot >> 5] >> (slot & 31)) & 1u;
}

// Frees a slot without touching the object (the sweep's and the release's common part).
void FreeSlotIndex(int32_t slot) {
    GCSlotTable& t = g_gc.slots;
    t.objects[slot] = nullptr;
    // An index can be on the stack already (taken by a scan, not a pop); the scans find it then.
    if (t.freeCount < t.capacity) t.freeStack[t.freeCount++] = slot;
    // Scans in Acquire start at the hint, so a lower slot that falls free has to pull it down.
    if (slot < t.hint) t.hint = slot;
    --t.liveCount;
}

// ---------------------------------------------------------------- freeing

// The method is called with the object as self and other (Method_InvokeWithSelfIfMethod, through
// Method_CallRef).
void InvokeDispose(QPObjectBase* object, const RValue& method) {
    RValue result;
    RValue_InitUndefined(result);
    Method_InvokeWithSelfIfMethod(object, result, method, 0, nullptr);
    // The method's return value is not used; releasing it gives up whatever the value holds.
    RValue_Release(result);
}

// The dispose method of a dead object: its "@@Dispose@@" property, or a struct's "dispose" method.
RValue* DisposeMethodOf(QPObjectBase* object) {
    if (RValue* method = object->FindDisposeMethod()) return method;
    return ObjectBase_StructDisposeMethod(object);
}

// Picks the values whose release must stay on the main thread: strings, arrays and pointers
// flagged as owned.
bool ValueTouchesMainThread(const RValue& v) {
    uint32_t kind = RValue_Kind(v);
    return kind == VALUE_STRING || kind == VALUE_ARRAY ||
           (kind == VALUE_PTR && (v.flags & VALUE_FLAG_OWNED_POINTER) != 0);
}

// The main thread's part of freeing an object that goes to the free thread: everything that touches
// state the main thread owns (instance lists, collision tree, weak references, string and array
// counts in dense slots, owned engine objects, the global container record) is done here, so the free
// thread's release and destructor only return memory.
void DetachOnMainThread(QPObjectBase* object) {
    object->DropWeakRefs();
    if (object == ObjectContainer_Global()) ObjectContainer_ResetGlobal();
    if (object->denseSlots != nullptr) {
        for (int32_t i = 0; i < object->denseCapacity; ++i) {
            RValue& slot = object->denseSlots[i];
            if (ValueTouchesMainThread(slot)) {
                RValue_Release(slot);
                // Leaves nothing behind for the later free to release a second time. The same
                // pairing of release and reset is used for the properties and elements below.
                RValue_InitUndefined(slot);
            }
        }
    }
    // Unlike the dense slots above, only owned pointers are released here; string and array values
    // stay in the map until FreeDeferred handles the object.
    if (object->propertyMap != nullptr) {
        for (PropertyMap::Entry& entry : *object->propertyMap) {
            RValue& value = *entry.value;
            if (RValue_Kind(value) == VALUE_PTR && (value.flags & VALUE_FLAG_OWNED_POINTER) != 0) {
                RValue_Release(value);
                RValue_InitUndefined(value);
            }
        }
    }
    if (object->objectKind == OBJECT_KIND_ARRAY) {
        auto* array = static_cast<RefDynamicArrayOfRValue*>(object);
        for (int32_t i = 0; i < array->length; ++i) {
            RValue& element = array->elements[i];
            if (RValue_Kind(element) == VALUE_PTR && (element.flags & VALUE_FLAG_OWNED_POINTER) != 0) {
                RValue_Release(element);
                RValue_InitUndefined(element);
            }
        }
    }
    // Both values are unset after release, so nothing remains in them for the free thread to count
    // down.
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

// One batch of the to-free list: the free thread's work (or the main thread's when no thread runs).
void ProcessBatch() {
    DeferredReleaseList& list = g_gc.deferred;
    for (int32_t i = list.arrayCount; i-- > 0;) {
        if (list.arrays[i] == nullptr)
            ErrorConsole().Output("NULL array found in free list\n");
        else
            delete list.arrays[i];
    }
    list.arrayCount = 0;
    int32_t count = g_gc.batchSize.load();
    for (int32_t i = 0; i < count; ++i) {
        QPObjectBase* object = g_gc.toFree[i];
        // Read before FreeDeferred, since the object's fields cannot be relied on after it.
        bool pooled = ObjectPool_IsPooledKind(object->objectKind);
        object->FreeDeferred(true, &list);
        if (pooled) ObjectPool_PushPending(object);
    }
    // Must stay the last step: it is the signal that the main thread may use the to-free list, the
    // deferred list and the pending pools again.
    g_gc.batchesCompleted.fetch_add(1);
}

// With 3 batches submitted and 2 completed one is outstanding. Only the submitting side raises the
// first counter and only ProcessBatch raises the second.
bool BatchPending() { return g_gc.batchesCompleted.load() < g_gc.batchesSubmitted.load(); }

// Without a running thread the caller does the batch itself. The thread's state is asked again on
// every turn, not just once at the start.
void WaitForBatch() {
    while (BatchPending()) {
        if (!ThreadActive()) {
            ProcessBatch();
            continue;
        }
        std::this_thread::yield();
    }
}

// Each turn processes a pending batch, if there is one, and then sleeps for part of the time left
// to a moving deadline, so that the thread wakes roughly in step with the game's frames.
int64_t FreeThreadMain(Thread* self) {
    bool havePrevious = false;
    bool firstSleep = true;
    int64_t previousStart = 0;
    double sleepEstimate = 0.0;
    while (!self->stop.load()) {
        int64_t t = Now();
        bool pending = BatchPending();
        bool haveDeadline = false;
        int64_t deadline = 0;
        if (havePrevious) {
            // At 60 frames per second this is 16666 microseconds. The lower bound of 1 keeps the
            // division defined.
            int64_t frameTime = 1000000 / std::max<int32_t>(1, g_gc.fps.load());
            // With a batch pending the horizon is the time since the previous turn began, but at
            // most one frame; an idle turn uses a whole frame. Either is cut to 40000
            // microseconds: at 20 frames per second the frame of 50000 becomes 40000.
            int64_t span = pending ? t - previousStart : frameTime;
            deadline = t + std::min<int64_t>(std::min<int64_t>(span, frameTime), 40000);
            haveDeadline = true;
        }
        // The first turn has no earlier start to measure from, so it sets no deadline and goes
        // round again without sleeping.
        havePrevious = true;
        previousStart = t;
        if (pending) ProcessBatch();
        if (haveDeadline) {
            int64_t now = Now();
            if (pending) g_gc.threadWorkTime.store(static_cast<int32_t>(now - t));
            // Negative when the batch ran past the deadline. The estimate then turns negative as
            // well, and the clamp below makes it a sleep of 0.
            double remaining = static_cast<double>(deadline - now);
            if (firstSleep) {
                sleepEstimate = 0.0;
                firstSleep = false;
            } else if (sleepEstimate > 0.7 * remaining) {
                sleepEstimate = 0.7 * remaining;
            } else {
                // The sleep grows by 2% of the gap: with 10000 remaining each time it goes 0, 200,
                // 396. The branch above cuts it sharply instead, so an estimate of 9000 drops to
                // 7000.
                sleepEstimate += 0.02 * (remaining - sleepEstimate);
            }
            // The horizon never exceeds 40 ms; a clock that jumped must not make the thread sleep longer.
            sleepEstimate = std::clamp(sleepEstimate, 0.0, 40000.0);
            Sleep_Micro(static_cast<int64_t>(sleepEstimate), false);
        }
    }
    return 0;
}

// ---------------------------------------------------------------- the pass

void ResizeMarkBitmap(bool newPass) {
    // Rounded up to whole words: 128 slots need 4 words, 129 need 5.
    int32_t words = (g_gc.slots.capacity + 31) / 32;
    if (words > g_gc.markWords) {
        auto* grown = static_cast<uint32_t*>(QP_REALLOC(g_gc.markBits, sizeof(uint32_t) * static_cast<size_t>(words)));
        if (grown == nullptr) return;
        g_gc.markBits = grown;
        // Only the added words are cleared. The table can grow in the middle of a pass, and the
        // marks already set must stay.
        for (int32_t i = g_gc.markWords; i < words; ++i) g_gc.markBits[i] = 0;
        g_gc.markWords = words;
    }
    if (newPass)
        for (int32_t i = 0; i < g_gc.markWords; ++i) g_gc.markBits[i] = 0;
}

// Runs on every call of a pass, so an object pushed as owner since the last call is covered too.
// Roots that already carry the current cycle's stamp are turned away by GC_PushGray.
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
    // Forced, because a root may belong to a generation older than the ones being collected and
    // its references must still be followed.
    for (int32_t i = 0; i < gen.rootCount; ++i) GC_PushGray(gen.roots[i], true);
}

// Marks from the gray list; false when the clock stopped it.
bool MarkGray(bool forced) {
    // With a quota of 40 the clock is first read after 64 entries, the first multiple of 32 that
    // is not below 40. A forced pass does not read it and empties the list.
    int32_t minimum = static_cast<int32_t>(g_gc.quota);
    int32_t processed = 0;
    int32_t bitCount = g_gc.markWords * 32;
    while (g_gc.grayRead < g_gc.grayCount) {
        GrayEntry entry = g_gc.gray[g_gc.grayRead++];
        if (entry.object != nullptr) {
            if (entry.force) g_gc.forceByte = true;
            entry.object->Mark(g_gc.markBits, bitCount);
            g_gc.forceByte = false;
            // Cleared only after Mark, so an object that refers to itself is not queued again
            // while it is being marked.
            entry.object->objectFlags &= ~OBJECT_FLAG_GRAY;
        }
        // Rewinding as soon as the list is drained lets later entries reuse the buffer from the
        // start.
        if (g_gc.grayRead == g_gc.grayCount) g_gc.grayRead = g_gc.grayCount = 0;
        ++processed;
        if (!forced && processed >= minimum && processed % kClockCheckInterval == 0 && Now() > g_gc.deadline)
            return false;
    }
    return true;
}

// Calls the dispose methods of the dead objects of the window; true when any was called.
bool DisposePass(int32_t g) {
    // Both kinds of dispose method exist only while the process-wide switch is on.
    if (!ObjectBase_DisposeEnabled()) return false;
    bool any = false;
    for (int32_t i = g_gc.windowStart; i < g_gc.windowEnd; ++i) {
        if (i >= g_gc.slots.capacity) break;
        // A word is skipped only when all its 32 slots lie inside the window; at a window end of
        // 70, slots 64 to 69 are looked at one by one.
        if ((i & 31) == 0 && (i >> 5) < g_gc.markWords && g_gc.markBits[i >> 5] == 0xFFFFFFFFu &&
            i + 32 <= g_gc.windowEnd) {
            i += 31;  // a word of marked objects: nothing dead here
            continue;
        }
        QPObjectBase* object = g_gc.slots.objects[i];
        // An unmarked object older than g is not dead: this pass was not obliged to visit it.
        if (object == nullptr || IsMarkedInBitmap(i) || object->generation > g) continue;
        if ((object->objectFlags & OBJECT_FLAG_DISPOSED) != 0) continue;
        RValue* found = DisposeMethodOf(object);
        if (found == nullptr) continue;
        // The method is held by a copy during the call, because the script may change or remove
        // the property that found points at.
        RValue method;
        RValue_InitCopy(method, *found);
        // Set before the call, so the object's dispose method runs once even if the object is
        // found dead again in a later pass.
        object->objectFlags |= OBJECT_FLAG_DISPOSED;
        InvokeDispose(object, method);
        RValue_Release(method);
        any = true;
    }
    return any;
}

// Frees the dead arrays of a sweep on this thread. Releasing an element that holds an array counts
// that array down, so the links between dead arrays are cut first (uncounted): the others may go
// first, whatever their slot order.
void FreeDeadArrays(const std::vector<QPObjectBase*>& dead) {
    for (QPObjectBase* object : dead) {
        auto* array = static_cast<RefDynamicArrayOfRValue*>(object);
        for (int32_t i = 0; i < array->length; ++i) {
            RValue& element = array->elements[i];
            if (RValue_Kind(element) == VALUE_ARRAY && element.array != nullptr &&
                (element.array->objectFlags & OBJECT_FLAG_DYING) != 0)
                RValue_InitUndefined(element);
        }
    }
    // Links to arrays that are not dying were left in place, so their counts are still taken down
    // here.
    for (QPObjectBase* object : dead) QPObjectBase::FreeNow(object, true);
}

// liveAtStart is the number of occupied slots when the call began. Once that many have been seen
// the rest of the table is empty and the walk can stop early.
void Sweep(int32_t g, int32_t liveAtStart) {
    GCGeneration& gen = g_gc.generations[g];
    gen.collected = 0;
    GCSlotTable& t = g_gc.slots;
    int32_t end = std::min(g_gc.windowEnd, t.capacity);
    int32_t visited = 0;
    std::vector<QPObjectBase*> deadArrays;
    // Works in whole bitmap words, with the range test inside trimming both ends: a window of 40
    // to 70 reads words 1 and 2 but skips slots 32 to 39 and 70 to 95. An empty window runs no
    // turn.
    for (int32_t word = g_gc.windowStart >> 5; word <= (end - 1) >> 5 && end > g_gc.windowStart; ++word) {
        uint32_t bits = word < g_gc.markWords ? g_gc.markBits[word] : 0;
        if (bits == 0xFFFFFFFFu) {
            visited += 32;
        } else {
            for (int32_t b = 0; b < 32; ++b) {
                int32_t i = word * 32 + b;
                if (i < g_gc.windowStart || i >= end) continue;
                QPObjectBase* object = t.objects[i];
                if (object == nullptr) continue;
                ++visited;
                if (((bits >> b) & 1u) != 0 || object->generation > g) continue;
                if (object->slotIndex != i)
                    ErrorConsole().Output("Entry in wrong slot - entry = %d, actual = %d\n", object->slotIndex, i);
                // A remembered set keeps plain pointers, so the object has to leave the sets
                // before its memory goes, or the next pass would queue a freed object.
                for (int32_t k = 0; k <= g; ++k) g_gc.generations[k].Forget(object);
                if (g_gc.multithreaded) {
                    // Detaching comes first, while the object is still whole. From the moment the
                    // batch is submitted the object belongs to the free thread.
                    DetachOnMainThread(object);
                    FreeSlotIndex(i);
                    // The slot may be given to a new object before the free thread gets here. With
                    // -1, GCSlotTable::Release ignores a late call for the old owner.
                    object->slotIndex = -1;
                    GrowDoubling(g_gc.toFree, g_gc.toFreeCapacity, g_gc.toFreeCount + 1);
                    g_gc.toFree[g_gc.toFreeCount++] = object;
                } else {
                    // Every class clears the weak references to it before it goes, not only those
                    // whose own free does so.
                    object->DropWeakRefs();
                    if (object->objectKind == OBJECT_KIND_ARRAY) {
                        // Other dead objects may still release their counts of it: freed last.
                        object->objectFlags |= OBJECT_FLAG_DYING;
                        deadArrays.push_back(object);
                    } else {
                        QPObjectBase::FreeNow(object, true);
                    }
                }
                ++gen.collected;
            }
        }
        if (visited >= liveAtStart) break;
    }
    FreeDeadArrays(deadArrays);
}

// Matches the promotion that follows, which lifts objects younger than g - 1 by one generation. It
// goes from the top down so that an entry climbs one step: for g = 3, set 1 empties into set 2 and
// then set 0 into set 1. For g below 2 nothing moves.
void MoveRememberedSetsUp(int32_t g) {
    for (int32_t k = g - 2; k >= 0; --k) {
        ObjectPtrMap* set = g_gc.generations[k].remembered;
        if (set == nullptr) continue;
        for (const ObjectPtrMap::Entry& entry : *set)
            g_gc.generations[k + 1].Remember(static_cast<QPObjectBase*>(entry.key));
        set->Clear();
    }
}

// Lifts survivors and slides every object in the covered slot range down over the holes. For g =
// 3, generation 0 becomes 1 and 1 becomes 2, while 2 and older stay. It must not run while marks
// are still needed, since the bitmap goes by slot number.
void PromoteAndCompact(int32_t g) {
    int32_t low = INT_MAX;
    int32_t high = -1;
    for (int32_t k = 0; k <= g; ++k) {
        GCGeneration& gen = g_gc.generations[k];
        low = std::min(low, gen.slotLow);
        high = std::max(high, gen.slotHigh);
        // The ranges of the collected generations are emptied and rebuilt by NoteSlot below; those
        // of older generations are only widened.
        gen.slotLow = INT_MAX;
        gen.slotHigh = -1;
    }
    GCSlotTable& t = g_gc.slots;
    high = std::min(high, t.capacity - 1);
    int32_t cursor = low;
    for (int32_t i = low; i <= high; ++i) {
        QPObjectBase* object = t.objects[i];
        if (object == nullptr) continue;
        if (object->generation < g - 1) ++object->generation;
        int32_t place = i;
        // Everything from the cursor to i is empty: the walk has placed every earlier object.
        if (cursor < i && t.objects[cursor] == nullptr) {
            place = cursor;
            t.objects[place] = object;
            t.objects[i] = nullptr;
            object->slotIndex = place;
        }
        cursor = place + 1;
        g_gc.generations[object->generation].NoteSlot(place);
    }
    // The stacked indices were gathered before the objects moved, so they are dropped; Acquire
    // falls back on scanning from the hint.
    t.freeCount = 0;
    // The holes are now at the top of the compacted range.
    if (low <= high && t.hint >= low) t.hint = cursor;
}

// Records the figures ChooseNextGeneration compares. The first collection of a generation sets its
// reference; later a new one is taken if an older generation has been collected since, because the
// population has then changed.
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
            // The rate is objects collected per object touched, so 50 of 200 gives 0.25. When
            // nothing was touched the value Reset also uses is stored, which avoids dividing by
            // zero.
            gen.referenceRate = touched == 0 ? 4096.0f : static_cast<float>(gen.collected) / static_cast<float>(touched);
        }
    }
    gen.lastCollectedFrame = frame;
    gen.touched = touched;
    gen.traversalTime += spent;
}

// One call's share of a collection pass of generations 0..g.
void CollectionPass(int32_t g, int32_t frame, bool forced) {
    InitSlotTable();
    int32_t liveAtStart = g_gc.slots.liveCount;
    bool newPass = !g_gc.marking;
    // Only a new pass depends on the argument; a resumed one takes its generation from
    // g_gc.collecting.
    if (newPass && (g < 0 || g >= GC_GENERATION_COUNT)) return;
    ResizeMarkBitmap(newPass);
    if (newPass) {
        ++g_gc.cycle;
        g_gc.collecting = g;
        g_gc.generations[g].traversalTime = 0;
        int32_t low = INT_MAX;
        int32_t high = -1;
        // The window spans the ranges of all collected generations: [40, 90] and [10, 30] give
        // slots 10 to 90, with windowEnd 91. Slots between them may hold older objects, which is
        // why the sweep tests the generation again.
        for (int32_t k = 0; k <= g; ++k) {
            low = std::min(low, g_gc.generations[k].slotLow);
            high = std::max(high, g_gc.generations[k].slotHigh);
        }
        if (high < low) low = high = -1;
        g_gc.windowStart = low < 0 ? 0 : low;
        g_gc.windowEnd = high + 1;
        ClearGrayList();
        g_gc.marking = true;
        g_gc.touched = 0;
        g_gc.generationLimit = g;
        // Only set g is read, yet references from older objects into generations 0..g are covered:
        // the write barrier records either the stored object or its holder in each set between the
        // two generations.
        if (ObjectPtrMap* set = g_gc.generations[g].remembered)
            for (const ObjectPtrMap::Entry& entry : *set) GC_PushGray(static_cast<QPObjectBase*>(entry.key), true);
    }
    g = g_gc.collecting;
    GCGeneration& gen = g_gc.generations[g];
    g_gc.passStart = Now();
    // Set afresh on every call, so each call of a long pass gets the full budget.
    g_gc.deadline = g_gc.passStart + g_gc.budget;
    PushRoots(g);

    int32_t live = g_gc.slots.liveCount;
    // A steady growth of 100 objects per call pulls the quota towards 300: 6 after the first call,
    // then 11.88. This makes marking speed up with allocation, even when the time budget is small.
    if (g_gc.previousLive >= 0)
        g_gc.quota = (1.0f - kQuotaSmoothing) * g_gc.quota +
                     kQuotaSmoothing * kQuotaFactor * static_cast<float>(std::max(0, live - g_gc.previousLive));
    g_gc.previousLive = live;

    if (!MarkGray(forced)) {
        gen.traversalTime += Now() - g_gc.passStart;
        return;
    }

    // The sweep refills the to-free list, which the free thread still owns while a batch is
    // pending. An unforced call leaves and retries next time with marking still on; a forced one
    // waits.
    if (g_gc.multithreaded && BatchPending()) {
        if (!forced && ThreadActive()) {
            gen.traversalTime += Now() - g_gc.passStart;
            return;
        }
        WaitForBatch();
    }
    GC_FlushDeferred();

    // The earlier batch is finished and flushed at this point, so the way of freeing can change.
    g_gc.multithreaded = g_gc.multithreadedRequested;
    g_gc.generationLimit = 5;

    // A dispose method can make dead objects reachable again, so the marks are no longer valid and
    // nothing is swept. A later pass marks anew and frees those still dead, without calling their
    // methods again.
    if (DisposePass(g)) {
        EndMarking();
        return;
    }

    Sweep(g, liveAtStart);

    if (g_gc.multithreaded && g_gc.toFreeCount > 0) {
        // The size must be stored before the submitted count rises, because the free thread reads
        // it as soon as it sees the new count.
        g_gc.batchSize.store(g_gc.toFreeCount);
        g_gc.batchesSubmitted.fetch_add(1);
        if (!ThreadActive()) WaitForBatch();
    } else if (g_gc.toFreeCount == 0) {
        g_gc.threadWorkTime.store(0);
    }

    // Has to come before the promotion, while the sets still match the generations the objects had
    // during marking.
    MoveRememberedSetsUp(g);
    // For g = 0 or 1 no object has a generation below g - 1, so there is nothing to promote and
    // the slots stay put.
    if (g > 1) PromoteAndCompact(g);
    UpdateStatistics(g, frame, Now() - g_gc.passStart);
    EndMarking();
    g_gc.statsValid = true;
}

// Falls back to generation 0 unless the pass did enough work (over 200 objects or 500
// microseconds) and one of three signs calls for the next older one: many more survivors, a
// falling yield, or a pass much slower than the younger one.
void ChooseNextGeneration(int32_t g) {
    GCGeneration& gen = g_gc.generations[g];
    int32_t next = 0;
    if (gen.referenceTouched != 0 && (gen.touched > 200 || gen.traversalTime > 500)) {
        bool promote = false;
        // Compares survivors with the reference: 400 touched and 100 collected leave 300, and 900
        // touched with 200 collected now leave 700. The growth of 2.33 is above 2, so the older
        // generation is next.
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
                // The yield has dropped to less than half the reference: a rate of 0.2 against 0.5
                // gives 0.4 and promotes.
                if (rate < 4.0f && rate / r < 0.5f) promote = true;
                // Raising the reference at every look means that even an unchanged yield promotes
                // in the end: after eight raises the reference stands at about 2.14 times its
                // start.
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
    // The automatic choice stops at 3, so a higher generation is collected only on an explicit
    // request. Growth is measured from the present size afterwards, or the same comparison would
    // keep firing.
    if (next >= 4) {
        next = 3;
        g_gc.generations[3].referenceTouched = g_gc.generations[3].touched;
    }
    g_gc.nextGeneration = next;
}

// Rebuilds sets that are less than one sixteenth full. Capacity 1024 with 30 entries is below 64,
// so 49 are wanted and the new capacity is 64, the next power of two.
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
    int32_t ws = g_gc.windowStart;
    int32_t we = g_gc.windowEnd;
    // Window slots are closed to new objects during a pass: such an object would have no mark and
    // the sweep would free it.
    int32_t w = std::max(0, we - ws);
    // Grows when the slots outside the window could all be taken. With 128 slots, a window of 100
    // and 28 live objects, the table becomes (128 + 100) * 3 / 2 = 342 slots.
    if (liveCount >= capacity - w) {
        int32_t grown = (capacity + w) * 3 / 2;
        auto* moved = static_cast<QPObjectBase**>(QP_REALLOC(objects, sizeof(QPObjectBase*) * static_cast<size_t>(grown)));
        if (moved == nullptr) return -1;
        // Stored at once, since the old block may be gone even if growing the free stack then
        // fails. The capacity rises only after both have grown.
        objects = moved;
        auto* stack = static_cast<int32_t*>(QP_REALLOC(freeStack, sizeof(int32_t) * static_cast<size_t>(grown)));
        if (stack == nullptr) return -1;
        freeStack = stack;
        for (int32_t i = capacity; i < grown; ++i) objects[i] = nullptr;
        // Pushed from the highest down, so the lowest of the new slots is popped first.
        for (int32_t i = grown - 1; i >= capacity; --i) freeStack[freeCount++] = i;
        capacity = grown;
    }
    auto usable = [&](int32_t i) { return objects[i] == nullptr && !(i >= ws && i < we); };
    int32_t found = -1;
    // An index may have been filled by a scan or lie in the window, so each pop is checked.
    // Rejected ones are dropped, and the scans below can still find those slots later.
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
        // Covers the tail from the hint and then wraps to the slots before the window. With 128
        // slots, a window of 10 to 20 and hint 50, n is 88: slots 50 to 127, then 0 to 9. The next
        // loop takes the remaining 20 to 49.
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
    objects[found] = object;
    ++liveCount;
    hint = found;
    return found;
}

void GCSlotTable::Release(int32_t slot) {
    // A slot of -1, as the sweep leaves on batched objects, is ignored, and so is a slot that is
    // already empty.
    if (objects == nullptr || slot < 0 || slot >= capacity) return;
    QPObjectBase* object = objects[slot];
    if (object == nullptr) return;
    // An object freed outside the sweep leaves every collector list it is on, the root container
    // included (an instance deleted at shutdown, say).
    GC_ForgetObject(object);
    GCObjectContainer* container = ObjectContainer_Global();
    if (container != nullptr && container != object && container->Contains(object)) container->Remove(object);
    if ((object->objectFlags & OBJECT_FLAG_GRAY) != 0) {
        // The entry is nulled, not removed, because MarkGray reads the list by position and skips
        // null objects.
        for (int32_t i = g_gc.grayRead; i < g_gc.grayCount; ++i)
            if (g_gc.gray[i].object == object) g_gc.gray[i].object = nullptr;
        object->objectFlags &= ~OBJECT_FLAG_GRAY;
    }
    FreeSlotIndex(slot);
}

// The map serves as a set, with the object as both key and value. It is created on first use, so a
// generation that never needed one has a null pointer.
void GCGeneration::Remember(QPObjectBase* object) {
    if (object == nullptr) return;
    if (remembered == nullptr) remembered = NewRememberedSet(kRememberedInitialCapacity);
    if (remembered != nullptr) remembered->Insert(object, object);
}

void GCGeneration::Forget(QPObjectBase* object) {
    if (remembered != nullptr && remembered->Count() > 0) remembered->Remove(object);
}

// Only widens the range, so it may also span empty slots and other generations' objects.
// PromoteAndCompact and Reset are what narrow it.
void GCGeneration::NoteSlot(int32_t slot) {
    if (slot < slotLow) slotLow = slot;
    if (slot > slotHigh) slotHigh = slot;
}

// Duplicates are kept here; GC_PushGray drops them when the roots are queued.
void GCGeneration::PushRoot(QPObjectBase* object, bool) {
    if (object == nullptr) return;
    if (!GrowDoubling(roots, rootCapacity, rootCount + 1)) return;
    roots[rootCount++] = object;
}

// The set is replaced by an empty one of equal capacity. A lastCollectedFrame of -1 makes the next
// collection take its figures as the new reference.
void GCGeneration::Reset() {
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
GCGeneration& GC_Generation(int32_t generation) {
    return g_gc.generations[std::clamp(generation, 0, GC_GENERATION_COUNT - 1)];
}

int32_t GCSlotTable_Acquire(QPObjectBase* object) { return g_gc.slots.Acquire(object); }
void GCSlotTable_Release(int32_t slot) { g_gc.slots.Release(slot); }

void GCGeneration_NoteSlot(int32_t generation, int32_t slot) {
    if (generation >= 0 && generation < GC_GENERATION_COUNT) g_gc.generations[generation].NoteSlot(slot);
}

// The write barrier puts an object in the set of its own generation or of younger ones, so the
// sets above its generation need no search.
void GC_ForgetObject(QPObjectBase* object) {
    if (object == nullptr) return;
    int32_t top = std::clamp(object->generation, 0, GC_GENERATION_COUNT - 1);
    for (int32_t k = 0; k <= top; ++k) g_gc.generations[k].Forget(object);
}

// ---------------------------------------------------------------- barrier, owner stack, gray list

void GC_WriteBarrier(QPObjectBase* holder, QPObjectBase* stored) {
    if (holder == nullptr || stored == nullptr) return;
    const uint32_t cycle = static_cast<uint32_t>(g_gc.cycle);
    bool pushed = false;
    // Marking will not come back to a holder that is already marked, nor visit one outside the
    // window by itself. An unmarked object stored there would be missed and swept, so it is queued
    // now.
    if (g_gc.marking && InWindow(stored->slotIndex) && stored->markStamp < cycle &&
        stored->generation <= g_gc.collecting && (holder->markStamp == cycle || !InWindow(holder->slotIndex))) {
        GC_PushGray(stored, false);
        pushed = true;
    }
    // An older holder is not walked when a younger generation is collected. With holder 3 and
    // stored 0, set 0 gets the stored object and sets 1 and 2 get the holder, so a pass of any of
    // these generations finds the reference.
    if (holder->generation > stored->generation) {
        int32_t young = std::clamp(stored->generation, 0, GC_GENERATION_COUNT - 1);
        int32_t old = std::clamp(holder->generation, 0, GC_GENERATION_COUNT - 1);
        g_gc.generations[young].Remember(stored);
        // Catches the holder that is inside the window but not yet marked: being older, it may not
        // be reached by this pass at all.
        if (g_gc.marking && !pushed && InWindow(stored->slotIndex) && stored->markStamp != cycle &&
            stored->generation <= g_gc.collecting)
            GC_PushGray(stored, false);
        for (int32_t k = young + 1; k < old; ++k) g_gc.generations[k].Remember(holder);
    }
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

// Popping more than the depth empties the stack.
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

// Added roots live in the global container, which PushRoots queues with force on every call.
void GC_AddRoot(QPObjectBase* object) { ObjectContainer_AddRoot(object); }
void GC_RemoveRoot(QPObjectBase* object) { ObjectContainer_RemoveRoot(object); }

void GC_PushGray(QPObjectBase* object, bool force) {
    if (object == nullptr) return;
    // The verifier wants every reference, so this comes before the filters that drop queued,
    // marked or older objects.
    if (g_gc.verifyChildren != nullptr) {
        g_gc.verifyChildren->push_back(object);
        return;
    }
    if ((object->objectFlags & OBJECT_FLAG_GRAY) != 0) return;
    if (object->markStamp == static_cast<uint32_t>(g_gc.cycle)) return;
    // While generation 1 is collected an object of generation 2 is turned away here unless it is
    // forced. Outside marking the limit is 5.
    if (!force && object->generation > g_gc.generationLimit) return;
    if (!GrowDoubling(g_gc.gray, g_gc.grayCapacity, g_gc.grayCount + 1)) return;
    object->objectFlags |= OBJECT_FLAG_GRAY;
    g_gc.gray[g_gc.grayCount++] = GrayEntry{object, 0, static_cast<uint8_t>(force ? 1 : 0), {}};
}

int32_t GC_GenerationLimit() { return g_gc.generationLimit; }

// Reading clears the flag, so it applies to the object being marked and not to whatever asks next.
bool GC_TakeForceFull() {
    bool forced = g_gc.forceByte;
    g_gc.forceByte = false;
    return forced;
}

void GC_CountVisit() {
    if (g_gc.verifyChildren == nullptr) ++g_gc.touched;
}
int64_t GC_VisitCount() { return g_gc.touched; }

// ---------------------------------------------------------------- driving

void GC_Collect(int32_t generation) {
    g_gc.statsValid = false;
    // A requested collection runs even when the collector is switched off.
    if (!g_gc.enabled && !g_gc.collectRequested) return;
    // Published here because the free thread reads only this copy. The clamp keeps the value at 1
    // or more and within the integer's range.
    g_gc.fps.store(static_cast<int32_t>(std::clamp(GameSpeed_GetFPS(), 1.0, 1000000.0)));
    bool forced = g_gc.collectRequested || generation >= 0;
    // A forced collection abandons the unfinished pass and marks from the beginning, since that
    // pass may cover fewer generations.
    if (forced && g_gc.marking) EndMarking();
    g_gc.collectRequested = false;
    if (!g_gc.marking) {
        if (generation >= 0) g_gc.nextGeneration = std::min(generation, GC_GENERATION_COUNT - 1);
        ShrinkRememberedSets(g_gc.nextGeneration);
    }
    // An unfinished pass goes on with its own generation, whatever has been chosen for the next
    // one.
    CollectionPass(g_gc.marking ? g_gc.collecting : g_gc.nextGeneration, g_gc.gcFrame, forced);
    // The pass ran out of time or waits for a batch; the next call resumes it, and the counters
    // move only when it ends.
    if (g_gc.marking) return;
    int32_t g = g_gc.collecting;
    g_gc.lastCollected = g;
    ChooseNextGeneration(g);
    ++g_gc.gcFrame;
}

// Does nothing in a headless run. Otherwise the collector is enabled for this call alone, and the
// wait makes sure a batch handed to the free thread is done on return.
void GC_CollectAll() {
    if (Runner_Settings().headless) return;
    bool saved = g_gc.enabled;
    g_gc.enabled = true;
    GC_Collect(4);
    if (g_gc.multithreaded) {
        WaitForBatch();
        GC_FlushDeferred();
    }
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

// A second call has no effect while the thread is started. The exit hook is installed once,
// however often the thread is stopped and started again. If Start fails, batches are processed by
// the caller.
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
    // The pending batch is finished and flushed before the stop request, so no dead objects remain
    // listed when the thread ends.
    WaitForBatch();
    GC_FlushDeferred();
    g_freeThread.RequestStop();
    g_freeThread.Join();
    // The thread's loop tests this flag, so it is cleared for a later start.
    g_freeThread.stop.store(false);
    g_threadStarted = false;
}

bool GC_ThreadRunning() { return ThreadActive(); }

void GC_FlushDeferred() {
    if (BatchPending()) return;  // the free thread still owns the lists
    ObjectPool_SplicePending();
    DeferredReleaseList_Flush(&g_gc.deferred);
    // Lets the next sweep fill the to-free list from the front; CollectionPass therefore flushes
    // before it sweeps.
    g_gc.toFreeCount = 0;
}

bool GC_AddRoomRootSource(GCRoomRootSource source) {
    if (source == nullptr) return false;
    GCRoomRootSource* free = nullptr;
    for (GCRoomRootSource& entry : g_gc.roomRoots) {
        // The whole table is searched before an empty entry is used, because a removal can leave a
        // gap in front of a source that is already listed. Adding one twice is reported as
        // success.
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

// Until a query is set, PushRoots does not ask the room sources.
void GC_SetRoomCurrentQuery(GCRoomCurrentQuery query) { g_gc.roomCurrent = query; }

void GC_ReleaseRoots() {
    // The batch must be over before the roots go, as the free thread may still be using the lists
    // that are flushed next.
    WaitForBatch();
    GC_FlushDeferred();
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
    WaitForBatch();
    GC_FlushDeferred();
    g_gc.nextGeneration = 0;
    g_gc.gcFrame = 0;
    for (GCGeneration& gen : g_gc.generations) gen.Reset();
    // Objects still alive keep a slot range that covers them, or no later pass could free them.
    const GCSlotTable& t = g_gc.slots;
    for (int32_t i = 0; i < t.capacity; ++i)
        if (QPObjectBase* o = t.objects[i]) GCGeneration_NoteSlot(o->generation, i);
}

// ---------------------------------------------------------------- script controls and statistics

void GC_Enable(bool enabled) { g_gc.enabled = enabled; }
bool GC_IsEnabled() { return g_gc.enabled; }
// Makes the next GC_Collect call forced, for generation 3 unless the caller passes one, and lets
// it run even while collection is disabled.
void GC_RequestCollect() {
    g_gc.collectRequested = true;
    g_gc.nextGeneration = 3;
}
// With a budget of 0 the marking still reaches its quota on each call before the clock can stop
// it.
void GC_SetTargetFrameTime(int64_t micros) { g_gc.budget = micros < 0 ? 0 : micros; }
int64_t GC_GetTargetFrameTime() { return g_gc.budget; }
void GC_SetMultithreadRequested(bool on) { g_gc.multithreadedRequested = on; }
bool GC_Multithreaded() { return g_gc.multithreaded; }

// The pass figures keep their defaults unless the last GC_Collect completed a sweep. Objects per
// generation are counted by walking the whole table, so the cost grows with its capacity.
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
        if (QPObjectBase* o = t.objects[i]) ++stats.numObjectsInGeneration[std::clamp(o->generation, 0, 4)];
    return stats;
}

bool GC_IsMarking() { return g_gc.marking; }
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

// Runs the object's own Mark while GC_PushGray diverts each reference into out. Stamp, flags,
// visit count and force flag are put back afterwards, so the check leaves an unfinished pass
// undisturbed.
void ListReferences(QPObjectBase* object, std::vector<QPObjectBase*>& out) {
    out.clear();
    uint32_t savedStamp = object->markStamp;
    int32_t savedFlags = object->objectFlags;
    int64_t savedTouched = g_gc.touched;
    bool savedForce = g_gc.forceByte;
    g_gc.verifyChildren = &out;
    object->markStamp = static_cast<uint32_t>(g_gc.cycle) + 1;  // anything but the current cycle
    g_gc.forceByte = true;
    object->Mark(nullptr, 0);
    g_gc.forceByte = savedForce;
    g_gc.verifyChildren = nullptr;
    object->markStamp = savedStamp;
    object->objectFlags = savedFlags;
    g_gc.touched = savedTouched;
}

}  // namespace

// Returns one line per problem, or an empty text when none was found. The text is static and is
// overwritten by the next call.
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
        const GCGeneration& gen = g_gc.generations[o->generation];
        // Passes build their window from these ranges, so an object outside its generation's range
        // could escape every sweep.
        if (i < gen.slotLow || i > gen.slotHigh)
            problem("slot %d lies outside generation %d's range [%d, %d]", i, o->generation, gen.slotLow, gen.slotHigh);
        if (!g_gc.marking && (o->objectFlags & OBJECT_FLAG_GRAY) != 0) problem("slot %d still queued for marking", i);
    }
    if (occupied != t.liveCount) problem("live count %d, occupied slots %d", t.liveCount, occupied);
    if (t.freeCount > t.capacity) problem("free stack holds %d indices for %d slots", t.freeCount, t.capacity);
    for (int32_t i = 0; i < t.freeCount && i < t.capacity; ++i)
        if (t.freeStack[i] < 0 || t.freeStack[i] >= t.capacity) problem("free stack entry %d out of range", t.freeStack[i]);

    for (int32_t k = 0; k < GC_GENERATION_COUNT; ++k) {
        const ObjectPtrMap* set = g_gc.generations[k].remembered;
        if (set == nullptr) continue;
        for (int32_t e = 0; e < set->Capacity(); ++e) {
            const ObjectPtrMap::Entry& entry = set->Entries()[e];
            // Entries with a hash of 0 or less are passed over without looking at their key.
            if (entry.hash <= 0) continue;
            if (live.count(static_cast<const QPObjectBase*>(entry.key)) == 0)
                problem("remembered set %d holds a freed object", k);
        }
    }

    auto remembered = [](int32_t k, const QPObjectBase* o) {
        const ObjectPtrMap* set = g_gc.generations[k].remembered;
        return set != nullptr && set->Find(const_cast<QPObjectBase*>(o)) != nullptr;
    };
    std::vector<QPObjectBase*> children;
    for (int32_t i = 0; i < t.capacity; ++i) {
        QPObjectBase* o = t.objects[i];
        if (o == nullptr || o->generation < 0 || o->generation >= GC_GENERATION_COUNT) continue;
        ListReferences(o, children);
        for (QPObjectBase* child : children) {
            if (live.count(child) == 0) {
                problem("slot %d refers to an object that is not in the slot table", i);
                continue;
            }
            if (child->generation >= o->generation) continue;
            // Checks what the write barrier promises: for each generation from the child's up to
            // just below the holder's, the set must contain one of the two. Only the first gap is
            // reported for a reference.
            for (int32_t k = std::max(child->generation, 0); k < o->generation; ++k) {
                if (!remembered(k, child) && !remembered(k, o)) {
                    problem("slot %d (generation %d) refers to slot %d (generation %d), not remembered for generation %d",
                            i, o->generation, child->slotIndex, child->generation, k);
                    break;
                }
            }
        }
        if (o->objectKind == OBJECT_KIND_WEAK_REF) {
            QPObjectBase* target = static_cast<CWeakRef*>(o)->target;
            if (target != nullptr && live.count(target) == 0) problem("weak reference in slot %d keeps a freed target", i);
        }
    }
    return report.c_str();
}

// ---------------------------------------------------------------- deferred release list

void DeferredReleaseList_AddValue(DeferredReleaseList* list, RValue* value, uint8_t flag) {
    // Values and flags share one capacity but are two blocks, so each grows from its own copy of
    // it. The smaller result is kept, so the capacity never exceeds either block.
    int32_t capacity = list->valueCapacity;
    GrowDoubling(list->values, capacity, list->valueCount + 1);
    int32_t flagCapacity = list->valueCapacity;
    GrowDoubling(list->valueFlags, flagCapacity, list->valueCount + 1);
    list->valueCapacity = std::min(capacity, flagCapacity);
    list->values[list->valueCount] = value;
    list->valueFlags[list->valueCount] = flag;
    ++list->valueCount;
}

void DeferredReleaseList_AddCell(DeferredReleaseList* list, RValue* cell) {
    // The list is threaded through the cells' own pointer field and needs no memory of its own.
    // The link overwrites the cell's content, so its value must be finished with before this call.
    cell->ptr = nullptr;
    if (list->cellsLast != nullptr)
        list->cellsLast->ptr = cell;
    else
        list->cellsFirst = cell;
    list->cellsLast = cell;
}

void DeferredReleaseList_AddArray(DeferredReleaseList* list, QPObjectBase* array) {
    GrowDoubling(list->arrays, list->arrayCapacity, list->arrayCount + 1);
    list->arrays[list->arrayCount++] = array;
}

void DeferredReleaseList_Flush(DeferredReleaseList* list) {
    // Values first: the array elements among them live in the element blocks of the arrays below.
    for (int32_t i = list->valueCount; i-- > 0;) {
        RValue* value = list->values[i];
        switch (RValue_Kind(*value)) {
            case VALUE_ARRAY:
                if (value->array != nullptr) value->array->DecRef();
                break;
            case VALUE_STRING:
                RValue_Release(*value);
                break;
            default:
                ErrorConsole().Output("Invalid rval found in decref list\n");
                break;
        }
        RValue_InitUnset(*value);
        // A flag of 1 means the value sits in a pool cell that goes back as well; other values lie
        // in storage that is not returned here.
        if (list->valueFlags[i] == 1) CellPool_Return(value);
    }
    list->valueCount = 0;
    for (RValue* cell = list->cellsFirst; cell != nullptr;) {
        // Read before the cell is returned, because the pool may then reuse it.
        RValue* next = static_cast<RValue*>(cell->ptr);
        CellPool_Return(cell);
        cell = next;
    }
    list->cellsFirst = list->cellsLast = nullptr;
    for (int32_t i = list->arrayCount; i-- > 0;) {
        if (list->arrays[i] == nullptr)
            ErrorConsole().Output("NULL array found in free list\n");
        else
            delete list->arrays[i];
    }
    list->arrayCount = 0;
}

// Frees only the list's own storage. Entries still in it are not released, so a flush has to come
// first.
void DeferredReleaseList_Free(DeferredReleaseList* list) {
    QP_FREE(list->values);
    QP_FREE(list->valueFlags);
    QP_FREE(list->arrays);
    *list = DeferredReleaseList{};
}

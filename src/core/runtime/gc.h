// The garbage collector: a generational, incremental mark-and-sweep collector for every script object.
//
// Every collected object has an entry in the slot table and belongs to one of five generations (0
// youngest). A collection of generation g marks from g's remembered set, the global object, the
// global object container, the current-owner stack and g's root list, then frees the unmarked objects
// of generations 0..g inside the slot window that the pass fixed at its start (a new object that takes
// a free slot inside that window counts as marked, so it survives). Marking, the dispose calls, the sweep and the
// compaction of older generations are all spread over frames in small time slices (the weak
// references to the objects found dead are cleared the moment marking ends); the write barrier keeps an object alive that is stored into an already-marked holder while a pass is
// under way, and records old-to-young references in the remembered sets. Dead objects are emptied on
// the "GC Thread"; the string and array values they held come back to the main thread on the
// DeferredReleaseList and are released there.
//
// Everything here runs on the main thread except the free thread's batch work, which touches only
// the objects of its batch, the deferred list and the pending object pools.
#pragma once

#include <cstdint>

#include "core/base/robin_hood_map.h"
#include "core/runtime/object_base.h"
#include "core/runtime/rvalue.h"

constexpr int GC_GENERATION_COUNT = 5;

// ---------------------------------------------------------------- object bookkeeping

// The table of all collected objects, indexed by slot.
struct GCSlotTable {
    QPObjectBase** objects = nullptr;  // an entry is null when free
    int32_t capacity = 0;
    int32_t liveCount = 0;
    int32_t hint = 0;
    int32_t* freeStack = nullptr;  // free indices, the next one on top
    int32_t freeCount = 0;
    // The generation of the object in each slot, kept beside the objects so that the walks after
    // marking read a byte instead of the object (0 for a free slot).
    uint8_t* generations = nullptr;

    // Gives the object a free slot, the last freed first; while a pass compacts, one outside its
    // range. -1 only when memory ran out.
    int32_t Acquire(QPObjectBase* object);
    // Clears the entry and pushes the index on the free stack.
    void Release(int32_t slot);
};

// One generation's record.
struct GCGeneration {
    ObjectPtrMap* remembered = nullptr;  // treated as roots when this generation is collected
    QPObjectBase** roots = nullptr;      // filled afresh at every pass
    int32_t rootCount = 0;
    int32_t rootCapacity = 0;
    int32_t slotLow = 2147483647;  // slot range of its objects
    int32_t slotHigh = -1;
    int32_t lastCollectedFrame = -1;
    int32_t referenceTouched = 0;
    int32_t referenceCollected = 0;
    int32_t touched = 0;
    int32_t collected = 0;
    float referenceRate = 4096.0f;
    int64_t traversalTime = 0;  // microseconds

    void Remember(QPObjectBase* object);
    void Forget(QPObjectBase* object);
    void NoteSlot(int32_t slot);
    void PushRoot(QPObjectBase* object, bool force);
    // Empties the remembered set (at its capacity), the root list and the slot range; zero statistics.
    void Reset();
};

// The collector's slot table and generation records (tests and the heap verifier read them).
GCSlotTable& GC_SlotTable();
// Whether the address is a live object of the slot table (a walk of the table: for values whose
// origin is unknown, such as pointer values used as objects, never for the objects' own paths).
bool GC_IsCollectedObject(const void* address);
GCGeneration& GC_Generation(int32_t generation);

// Compatibility entry points of the object code.
int32_t GCSlotTable_Acquire(QPObjectBase* object);
void GCSlotTable_Release(int32_t slot);
void GCGeneration_NoteSlot(int32_t generation, int32_t slot);

// Removes the object from the remembered sets of generations 0 to its own.
void GC_ForgetObject(QPObjectBase* object);

// To be called after every store of an object reference into an object.
void GC_WriteBarrier(QPObjectBase* holder, QPObjectBase* stored);

// The objects into which compiled code and the runtime are currently storing values; reference copies
// pass the top as holder to GC_WriteBarrier. They are also marked as roots.
void CurrentOwnerStack_Push(QPObjectBase* object);
void CurrentOwnerStack_Pop(int count);  // never below empty
QPObjectBase* CurrentOwnerStack_Top();  // null when empty
int CurrentOwnerStack_Depth();

// Pushes an owner for its lifetime: popped on every way out of the scope, a thrown error included.
struct CurrentOwnerScope {
    explicit CurrentOwnerScope(QPObjectBase* object) { CurrentOwnerStack_Push(object); }
    ~CurrentOwnerScope() { CurrentOwnerStack_Pop(1); }
    CurrentOwnerScope(const CurrentOwnerScope&) = delete;
    CurrentOwnerScope& operator=(const CurrentOwnerScope&) = delete;
};

// The collector's cycle number (starts at 1) and the generation new objects are born into (0; 4
// while the game data file is loaded).
int32_t GC_CycleNumber();
int32_t GC_AllocationGeneration();
void GC_SetAllocationGeneration(int32_t generation);

// The objects that weak references point at: an object is listed from the moment it gets its weak
// reference list until that list is dropped, so the end of marking can clear the weak references
// to the dead without walking the heap. Called by the object base.
void GC_NoteWeakRefTarget(QPObjectBase* target);
void GC_ForgetWeakRefTarget(QPObjectBase* target);

// Keep an object reachable through the global object container, and let it go again.
void GC_AddRoot(QPObjectBase* object);
void GC_RemoveRoot(QPObjectBase* object);

// Roots that count only while a room is current: the hidden instances that run layer and camera
// scripts and the debugger's evaluation instance. Each owner adds a source once, a function answering
// its object (null while there is none); every collection call marks what the sources answer while
// the installed room query says a room is current. The room query is installed at start-up by the
// code that owns rooms; without it no room root is pushed. Adding a source twice keeps one entry.
using GCRoomRootSource = QPObjectBase* (*)();
bool GC_AddRoomRootSource(GCRoomRootSource source);  // false when the table (8 sources) is full
void GC_RemoveRoomRootSource(GCRoomRootSource source);
using GCRoomCurrentQuery = bool (*)();
void GC_SetRoomCurrentQuery(GCRoomCurrentQuery query);

// What the collector reads from the runner: the game's speed in frames per second (a collection
// spreads its work over one frame) and whether the game runs headless (then the full collection at
// the end is left out). The runner installs these at start-up; without them the speed is 30 and the
// game is not headless.
struct GCRunnerValues {
    double (*frameRate)() = nullptr;
    bool (*headless)() = nullptr;
};
void GC_SetRunnerValues(const GCRunnerValues& values);

// ---- marking, as the object base's mark operations see it ----

// Queues an object for marking.
void GC_PushGray(QPObjectBase* object, bool force);
// Queues the references that marking an object finds (without force), a few at a time: each object
// is fetched from memory as it is added, and the queue checks that read it come once a batch is
// full, so the fetches overlap instead of waiting one after the other.
class GCGrayBatch {
public:
    GCGrayBatch() = default;
    GCGrayBatch(const GCGrayBatch&) = delete;
    GCGrayBatch& operator=(const GCGrayBatch&) = delete;
    ~GCGrayBatch() { Flush(); }
    void Add(QPObjectBase* object) {
        // The queue checks read the flags, mark stamp, generation and birth cycle, which lie in the
        // header's second line (its first holds the table pointer and the links the checks never
        // read): that line is fetched, both ends of the run in case it straddles two lines. The
        // checks set the gray bit, so the fetch is for writing.
        __builtin_prefetch(&object->objectFlags, 1);
        __builtin_prefetch(&object->birthCycle, 1);
        m_items[m_count++] = object;
        if (m_count == kSize) Flush();
    }
    void Flush() {
        for (int i = 0; i < m_count; ++i) GC_PushGray(m_items[i], false);
        m_count = 0;
    }

private:
    static constexpr int kSize = 16;
    QPObjectBase* m_items[kSize];
    int m_count = 0;
};
// Objects of a higher generation are left alone while marking; 5 (every generation) when idle.
int32_t GC_GenerationLimit();
// The force byte of the gray entry being marked: answers it and clears it.
bool GC_TakeForceFull();
// Counts an object marked by the current pass (the touched counter).
void GC_CountVisit();
int64_t GC_VisitCount();

// ---- driving ----

// The per-frame driver: generation -1 lets the collector choose, 0..4 forces that generation.
void GC_Collect(int32_t generation);
// Collects generations 0 to 4 at once and waits for the free thread. Nothing in a headless run.
void GC_CollectAll();
// Creates the free thread once.
void GC_StartThread();
// Waits for the free thread's batch, flushes, then stops and joins the thread (shutdown).
void GC_StopThread();
bool GC_ThreadRunning();
// Main-thread processing of what the free thread produced.
void GC_FlushDeferred();
// Shutdown: drop the runtime's global roots; reset the five generation records.
void GC_ReleaseRoots();
void GC_ResetGenerations();

// ---- script controls ----
void GC_Enable(bool enabled);
bool GC_IsEnabled();
// Requests a collection of generations 0 to 3 at the next driver call.
void GC_RequestCollect();
void GC_SetTargetFrameTime(int64_t micros);  // negative becomes 0
int64_t GC_GetTargetFrameTime();
// "MultithreadGCOn" / "MultithreadGCOff": the multithreaded switch takes the value at the next pass end.
void GC_SetMultithreadRequested(bool on);
bool GC_Multithreaded();
// For tests (off by default): a driver call that ends marking while the free thread still holds
// the previous batch waits for it, freeing it on this thread if the thread has not started on it,
// instead of leaving the pass for the next call; so how far collection keeps up with a game does
// not depend on when the thread gets the processor.
void GC_SetAwaitFreeThread(bool on);

struct GCStats {
    int32_t objectsTouched = 0;
    int32_t objectsCollected = 0;
    int64_t traversalTime = 0;
    int32_t collectionTime = 0;
    int32_t gcFrame = 0;
    int32_t generationCollected = 0;
    int32_t numGenerations = GC_GENERATION_COUNT;
    int32_t numObjectsInGeneration[GC_GENERATION_COUNT] = {};
};
GCStats GC_GetStats();

// State for tests and benchmarks. A pass is under way from its first marking slice until its last
// slice (dispose calls, sweep, promotion and compaction) has run; it is marking only until the gray
// list empties.
bool GC_IsMarking();
bool GC_PassUnderWay();
// The step a pass under way is at: marking, calling dispose methods, sweeping, or promoting and
// compacting (generations 2 and up).
enum class GCPhase { Idle, Marking, Disposing, Sweeping, Promoting };
GCPhase GC_Phase();
// The generation the next pass collects (tests and benchmarks start a pass of their choice with it).
void GC_SetNextGeneration(int32_t generation);
int32_t GC_FrameNumber();
int32_t GC_NextGeneration();
int32_t GC_LastCollectedGeneration();
int32_t GC_BatchesSubmitted();
int32_t GC_BatchesCompleted();
void GC_WindowBounds(int32_t* start, int32_t* end);
// Values the free thread handed back that wait on the release queue (a driver call releases a
// slice of them; GC_FlushDeferred and a forced collection all).
int32_t GC_ValuesAwaitingRelease();

// Checks the collector's invariants and returns the problems found, one per line (empty: sound).
// Slot table: every entry's object names that slot, the live count and free stack agree. Objects:
// generation in range, slot inside its generation's slot range, no gray flag left when idle, every
// object referred to by a live object is itself live, and every old-to-young reference is covered by
// the remembered sets. Main thread, outside a pass's marking.
const char* GC_VerifyHeap();

// ---- values handed back from freed objects ----

// What freeing objects off the main thread hands back: string and array values still to be released
// on the main thread, recycled value cells, and arrays to delete with the next batch.
struct DeferredReleaseList {
    RValue** values = nullptr;        // strings and arrays to release
    uint8_t* valueFlags = nullptr;    // 1: the value's cell goes back to the cell pool afterwards;
                                      // 2: the value is a copy in a block of its own, freed afterwards
    int32_t valueCount = 0;
    int32_t valueCapacity = 0;
    RValue* cellsFirst = nullptr;     // recycled cells, linked through their payload
    RValue* cellsLast = nullptr;
    int64_t cellCount = 0;
    QPObjectBase** arrays = nullptr;  // emptied arrays waiting to be deleted
    int32_t arrayCount = 0;
    int32_t arrayCapacity = 0;
};
void DeferredReleaseList_AddValue(DeferredReleaseList* list, RValue* value, uint8_t flag);
void DeferredReleaseList_AddCell(DeferredReleaseList* list, RValue* cell);
// Moves a value out of a cell that is freed with its holder (a property map's own cell) onto the
// list, in a block of its own; the cell is left unset.
void DeferredReleaseList_AddMovedValue(DeferredReleaseList* list, RValue* cell);
void DeferredReleaseList_AddArray(DeferredReleaseList* list, QPObjectBase* array);
// The main thread's half: values released from the last to the first (an array by a plain decrement
// of its count), each left unset; flagged and recycled cells returned to the cell pool; then the
// arrays deleted (their element blocks held the values just released); the list emptied.
void DeferredReleaseList_Flush(DeferredReleaseList* list);
// Frees the list's own storage.
void DeferredReleaseList_Free(DeferredReleaseList* list);

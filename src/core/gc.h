// The garbage collector: a generational, incremental mark-and-sweep collector for every script object.
//
// Every collected object has an entry in the slot table and belongs to one of five generations (0
// youngest). A collection of generation g marks from g's remembered set, the global object, the
// global object container, the current-owner stack and g's root list, then frees the unmarked objects
// of generations 0..g inside the slot window that the pass fixed at its start (new objects never get
// a slot inside that window, so they survive). Marking is spread over frames in small time slices;
// the write barrier keeps an object alive that is stored into an already-marked holder while a pass is
// under way, and records old-to-young references in the remembered sets. Dead objects are emptied on
// the "GC Thread"; the string and array values they held come back to the main thread on the
// DeferredReleaseList and are released there.
//
// Everything here runs on the main thread except the free thread's batch work, which touches only
// the objects of its batch, the deferred list and the pending object pools.
#pragma once

#include <cstdint>

#include "core/robin_hood_map.h"
#include "core/rvalue.h"

class QPObjectBase;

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

    // Gives the object a slot outside the sweep window of a pass under way; -1 only when memory ran out.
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

// The collector's cycle number (starts at 1) and the generation new objects are born into (0; 4
// while the game data file is loaded).
int32_t GC_CycleNumber();
int32_t GC_AllocationGeneration();
void GC_SetAllocationGeneration(int32_t generation);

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

// State for tests and benchmarks.
bool GC_IsMarking();
int32_t GC_FrameNumber();
int32_t GC_NextGeneration();
int32_t GC_LastCollectedGeneration();
int32_t GC_BatchesSubmitted();
int32_t GC_BatchesCompleted();
void GC_WindowBounds(int32_t* start, int32_t* end);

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
    uint8_t* valueFlags = nullptr;    // 1: the value's cell goes back to the cell pool afterwards
    int32_t valueCount = 0;
    int32_t valueCapacity = 0;
    RValue* cellsFirst = nullptr;     // recycled cells, linked through their payload
    RValue* cellsLast = nullptr;
    QPObjectBase** arrays = nullptr;  // emptied arrays waiting to be deleted
    int32_t arrayCount = 0;
    int32_t arrayCapacity = 0;
};
void DeferredReleaseList_AddValue(DeferredReleaseList* list, RValue* value, uint8_t flag);
void DeferredReleaseList_AddCell(DeferredReleaseList* list, RValue* cell);
void DeferredReleaseList_AddArray(DeferredReleaseList* list, QPObjectBase* array);
// The main thread's half: values released from the last to the first (an array by a plain decrement
// of its count), each left unset; flagged and recycled cells returned to the cell pool; then the
// arrays deleted (their element blocks held the values just released); the list emptied.
void DeferredReleaseList_Flush(DeferredReleaseList* list);
// Frees the list's own storage.
void DeferredReleaseList_Free(DeferredReleaseList* list);

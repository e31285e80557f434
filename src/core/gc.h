// Entry points of the garbage collector that the value and object code call.
//
// The generational collector itself (marking, sweeping, the slot table, remembered sets and the free
// thread) is not built yet: the routines below that belong to it have empty bodies, placed where
// the collector work fills them in. The current-owner stack, the cycle number and the allocation
// generation are plain state that already behaves as the collector will keep it.
#pragma once

#include <cstdint>

#include "core/rvalue.h"

class QPObjectBase;

// To be called after every store of an object reference into an object. Collector work: empty.
void GC_WriteBarrier(QPObjectBase* holder, QPObjectBase* stored);

// The objects into which compiled code and the runtime are currently storing values; reference copies
// pass the top as holder to GC_WriteBarrier.
void CurrentOwnerStack_Push(QPObjectBase* object);
void CurrentOwnerStack_Pop(int count);  // never below empty
QPObjectBase* CurrentOwnerStack_Top();  // null when empty
int CurrentOwnerStack_Depth();

// The collector's cycle number (starts at 1) and the generation new objects are born into (0; 4
// while the game data file is loaded).
int32_t GC_CycleNumber();
int32_t GC_AllocationGeneration();
void GC_SetAllocationGeneration(int32_t generation);

// The table of all collected objects. Acquire returns the object's slot index, or -1 while no slot
// table exists. Collector work: Acquire answers -1 and Release does nothing until the table is built.
int32_t GCSlotTable_Acquire(QPObjectBase* object);
void GCSlotTable_Release(int32_t slot);
// Widens a generation's slot range to include a slot. Collector work: empty.
void GCGeneration_NoteSlot(int32_t generation, int32_t slot);

// Keep an object reachable through the global object container, and let it go again.
// Filled in with the object container (instances and object classes): empty until then.
void GC_AddRoot(QPObjectBase* object);
void GC_RemoveRoot(QPObjectBase* object);

// ---- marking, as the object base's mark operations see it ----

// Queues an object for marking. Collector work: empty until the gray list exists.
void GC_PushGray(QPObjectBase* object, bool force);
// Objects of a higher generation are left alone while marking; 5 (every generation) when idle.
int32_t GC_GenerationLimit();
// The one-shot "full collection forced" switch: answers it and clears it.
bool GC_TakeForceFull();
// Counts an object visited by the marking.
void GC_CountVisit();
int64_t GC_VisitCount();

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
// of its count), each left unset; flagged and recycled cells returned to the cell pool; arrays
// deleted; the list emptied.
void DeferredReleaseList_Flush(DeferredReleaseList* list);
// Frees the list's own storage.
void DeferredReleaseList_Free(DeferredReleaseList* list);

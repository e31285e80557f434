#include "core/gc.h"

#include "core/console.h"
#include "core/memory_manager.h"
#include "core/object_base.h"
#include "core/script_array.h"
#include "core/script_string.h"

namespace {

struct OwnerStack {
    QPObjectBase** items = nullptr;
    int count = 0;
    int capacity = 0;
};
OwnerStack g_ownerStack;
int32_t g_cycleNumber = 1;
int32_t g_allocationGeneration = 0;
int32_t g_generationLimit = 5;
bool g_forceFull = false;
int64_t g_visits = 0;

template <typename T>
void GrowDoubling(T*& items, int32_t& capacity, int32_t needed) {
    if (needed <= capacity) return;
    int32_t grown = capacity == 0 ? 1 : capacity * 2;
    while (grown < needed) grown *= 2;
    items = static_cast<T*>(QP_REALLOC(items, sizeof(T) * static_cast<size_t>(grown)));
    capacity = grown;
}

}  // namespace

void GC_WriteBarrier(QPObjectBase*, QPObjectBase*) {
    // Collector work: remembered sets and gray pushes while marking.
}

void CurrentOwnerStack_Push(QPObjectBase* object) {
    OwnerStack& s = g_ownerStack;
    if (s.count == s.capacity) {
        int capacity = s.capacity == 0 ? 1 : s.capacity * 2;
        s.items = static_cast<QPObjectBase**>(QP_REALLOC(s.items, sizeof(QPObjectBase*) * capacity));
        s.capacity = capacity;
    }
    s.items[s.count++] = object;
}

void CurrentOwnerStack_Pop(int count) {
    OwnerStack& s = g_ownerStack;
    s.count = count >= s.count ? 0 : s.count - count;
}

QPObjectBase* CurrentOwnerStack_Top() {
    return g_ownerStack.count > 0 ? g_ownerStack.items[g_ownerStack.count - 1] : nullptr;
}

int CurrentOwnerStack_Depth() { return g_ownerStack.count; }

int32_t GC_CycleNumber() { return g_cycleNumber; }
int32_t GC_AllocationGeneration() { return g_allocationGeneration; }
void GC_SetAllocationGeneration(int32_t generation) { g_allocationGeneration = generation; }

int32_t GCSlotTable_Acquire(QPObjectBase*) {
    // Collector work: hand out an index of the slot table outside the sweep window.
    return -1;
}

void GCSlotTable_Release(int32_t) {
    // Collector work: clear the entry and push the index on the free stack.
}

void GCGeneration_NoteSlot(int32_t, int32_t) {
    // Collector work: widen the generation's slot range.
}

void GC_AddRoot(QPObjectBase*) {
    // Object container work: insert into the global container's map with the write barrier.
}

void GC_RemoveRoot(QPObjectBase*) {
    // Object container work: remove from the global container's map and shrink it.
}

void GC_PushGray(QPObjectBase*, bool) {
    // Collector work: set the queued flag and append to the gray list.
}

int32_t GC_GenerationLimit() { return g_generationLimit; }

bool GC_TakeForceFull() {
    bool forced = g_forceFull;
    g_forceFull = false;
    return forced;
}

void GC_CountVisit() { ++g_visits; }
int64_t GC_VisitCount() { return g_visits; }

void DeferredReleaseList_AddValue(DeferredReleaseList* list, RValue* value, uint8_t flag) {
    int32_t capacity = list->valueCapacity;
    GrowDoubling(list->values, capacity, list->valueCount + 1);
    int32_t flagCapacity = list->valueCapacity;
    GrowDoubling(list->valueFlags, flagCapacity, list->valueCount + 1);
    list->valueCapacity = capacity;
    list->values[list->valueCount] = value;
    list->valueFlags[list->valueCount] = flag;
    ++list->valueCount;
}

void DeferredReleaseList_AddCell(DeferredReleaseList* list, RValue* cell) {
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
    for (int32_t i = list->arrayCount; i-- > 0;) {
        if (list->arrays[i] == nullptr)
            ErrorConsole().Output("NULL array found in free list\n");
        else
            delete list->arrays[i];
    }
    list->arrayCount = 0;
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
        if (list->valueFlags[i] == 1) CellPool_Return(value);
    }
    list->valueCount = 0;
    for (RValue* cell = list->cellsFirst; cell != nullptr;) {
        RValue* next = static_cast<RValue*>(cell->ptr);
        CellPool_Return(cell);
        cell = next;
    }
    list->cellsFirst = list->cellsLast = nullptr;
}

void DeferredReleaseList_Free(DeferredReleaseList* list) {
    QP_FREE(list->values);
    QP_FREE(list->valueFlags);
    QP_FREE(list->arrays);
    *list = DeferredReleaseList{};
}

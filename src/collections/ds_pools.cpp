/*
 * Keeps six tables of script containers, one per kind, in which an id is simply a slot index,
 * along with the lock, comparison precision and destroy marks that container code shares. Reserve
 * hands out an id with its slot still null, the caller stores the container there, Get finds it
 * again, and Free empties the slot once the container is gone. Clears of maps and lists send their
 * values through the destroy pass, which follows marked ids to nested containers. For the garbage
 * collector, a proxy object stands in for a container and walks its values during marking. At
 * shutdown one function empties the six pools under the lock.
 */
#include "collections/ds_pools.h"

#include <cmath>
#include <cstdlib>

#include "collections/async_load.h"
#include "collections/ds_grid.h"
#include "collections/ds_list.h"
#include "collections/ds_map.h"
#include "collections/ds_queues.h"
#include "core/runtime/argument_coercion.h"
#include "core/runtime/gc.h"
#include "core/base/memory_manager.h"
#include "core/base/real_convert.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_error.h"
#include "platform/os/os_thread.h"

// ---------------------------------------------------------------- pools

template <typename T>
int32_t DsPool<T>::Reserve() {
    // With slots 0 to 2 taken, slot 3 empty and firstFree at 1, the loop passes 1 and 2 and
    // returns 3. Until the caller fills that slot it still counts as empty, so a second call would
    // return 3 again.
    for (int32_t id = firstFree; id < slotCount; ++id) {
        if (slots[id] == nullptr) {
            firstFree = id;  // the caller fills it; the next search starts there
            return id;
        }
    }
    // No gap was found, so the lowest empty slot is now the new one at the end, whose index is the
    // old slotCount.
    firstFree = slotCount;
    // A full pool with slotCount 16 and capacity 16 grows to 32 pointers and returns id 16. The
    // block may move, so a slots pointer read before this call must not be used after it.
    if (slotCount >= capacity) {
        int32_t newCapacity = slotCount + DS_POOL_GROWTH;
        T** grown = static_cast<T**>(QP_REALLOC(slots, sizeof(T*) * static_cast<size_t>(newCapacity)));
        // Reallocation leaves the added tail uninitialised, while lookups and searches rely on
        // null meaning empty.
        for (int32_t i = capacity; i < newCapacity; ++i) grown[i] = nullptr;
        slots = grown;
        capacity = newCapacity;
    }
    return slotCount++;
}

template <typename T>
int32_t DsPool<T>::CountUsed(int32_t* maxIndex, int32_t* slotCountOut) const {
    // Slots holding A, null, B, null give 2 used, a highest id of 2 and a slot count of 4.
    int32_t used = 0;
    int32_t highest = -1;
    for (int32_t id = 0; id < slotCount; ++id) {
        if (slots[id] == nullptr) continue;
        ++used;
        highest = id;
    }
    if (maxIndex != nullptr) *maxIndex = highest;
    if (slotCountOut != nullptr) *slotCountOut = slotCount;
    return used;
}

// The template bodies are defined in this source file, so other files can link only to the
// instantiations listed here. A new kind of container needs its own line.
template struct DsPool<CDS_Map>;
template struct DsPool<CDS_List>;
template struct DsPool<CDS_Stack>;
template struct DsPool<CDS_Queue>;
template struct DsPool<CDS_Grid>;
template struct DsPool<CDS_Priority>;

namespace {
DsPool<CDS_Map> g_maps;
DsPool<CDS_List> g_lists;
DsPool<CDS_Stack> g_stacks;
DsPool<CDS_Queue> g_queues;
DsPool<CDS_Grid> g_grids;
DsPool<CDS_Priority> g_priorities;

double g_precision = 1e-08;
DsDestroyPassState g_destroyPass;

// Constant-initialised and never destroyed (the lock holds no resources), so any thread may take
// it at any time, before main and after exit began included.
constinit Mutex g_dsMutex{"DsMutex"};
}  // namespace

DsPool<CDS_Map>& DsMap_Pool() { return g_maps; }
DsPool<CDS_List>& DsList_Pool() { return g_lists; }
DsPool<CDS_Stack>& DsStack_Pool() { return g_stacks; }
DsPool<CDS_Queue>& DsQueue_Pool() { return g_queues; }
DsPool<CDS_Grid>& DsGrid_Pool() { return g_grids; }
DsPool<CDS_Priority>& DsPriority_Pool() { return g_priorities; }

void DsMutex_Lock() { g_dsMutex.Lock(); }
void DsMutex_Unlock() { g_dsMutex.Unlock(); }

double DsPrecision_Get() { return g_precision; }
void DsPrecision_Set(double precision) { g_precision = std::fabs(precision); }

void Ds_RaiseMissing() { Error_Raise("%s", DS_ERROR_NO_INDEX); }

DsDestroyPassState& DsDestroyPass_State() { return g_destroyPass; }

// The counter starts at 1, so the first pass gets mark 2; after 0xFFFFFFFF it wraps to 0 and is
// moved on to 1. A kind other than DS_KIND_MAP is recorded as a list pass.
uint32_t DsDestroyPass_Begin(int32_t kind) {
    if (++g_destroyPass.counter == 0) g_destroyPass.counter = 1;  // a mark is never 0
    (kind == DS_KIND_MAP ? g_destroyPass.mapPass : g_destroyPass.listPass) = g_destroyPass.counter;
    return g_destroyPass.counter;
}

bool Ds_MarkedId(const RValue& value, int32_t* id) {
    switch (RValue_Kind(value)) {
        case VALUE_REAL:
        case VALUE_BOOL:
            *id = Real_ToInt32Trunc(value.real);
            return true;
        case VALUE_INT32:
            *id = value.i32;
            return true;
        // Only the low 32 bits count as the id: an int64 of 0x100000005 names container 5.
        case VALUE_INT64:
        case VALUE_PTR:
        case VALUE_REF:
            *id = static_cast<int32_t>(static_cast<uint32_t>(value.bits));
            return true;
        case VALUE_STRING:
            return Text_ParseInt32(RValue_TextOrEmpty(value), id);
        default:
            return false;
    }
}

// The mark bits choose the pool and the payload gives the id, so both are needed. The map bit is
// tested first and wins if both are set.
void DsDestroyPass_Value(const RValue& value) {
    int32_t id = 0;
    if (!Ds_IsMarked(value) || !Ds_MarkedId(value, &id)) return;
    // Each destroy leaves a container whose clear or destroy is already under way alone.
    if ((value.kind & DS_MARK_MAP) != 0) DsMap_DestroyAt(id);
    else DsList_DestroyAt(id);
}

// ---------------------------------------------------------------- pool services

int32_t DsMap_NewIndex() {
    // The lock is released on return while the slot is still null. Because it is re-entrant, a
    // caller can hold it around both this call and the store, so that no other thread reserves the
    // same id in between.
    DsMutexLock lock;
    return g_maps.Reserve();
}

int32_t DsList_NewIndex() { return g_lists.Reserve(); }

int32_t DsGrid_New(int32_t width, int32_t height) {
    // Reserve runs in its own statement because it may reallocate the array; slots is read only
    // afterwards.
    int32_t id = g_grids.Reserve();
    g_grids.slots[id] = new CDS_Grid(width, height);
    return id;
}

CDS_Map* DsMap_Get(int32_t id) {
    // Another thread reserving a map may move the slot array, so the read must not overlap with
    // that. The lock does not cover later use of the returned map.
    DsMutexLock lock;
    return g_maps.Get(id);
}

CDS_List* DsList_Get(int32_t id) {
    CDS_List* list = g_lists.Get(id);
    if (list == nullptr) Ds_RaiseMissing();
    return list;
}

// These four accessors expose the live slot array, which may contain nulls and is null itself
// before the first reservation. The pointer holds only until the pool next grows.
CDS_Grid** DsGrid_GetPool(int32_t* slotCount) {
    if (slotCount != nullptr) *slotCount = g_grids.slotCount;
    return g_grids.slots;
}
CDS_Stack** DsStack_GetPool(int32_t* slotCount) {
    if (slotCount != nullptr) *slotCount = g_stacks.slotCount;
    return g_stacks.slots;
}
CDS_Queue** DsQueue_GetPool(int32_t* slotCount) {
    if (slotCount != nullptr) *slotCount = g_queues.slotCount;
    return g_queues.slots;
}
CDS_Priority** DsPriority_GetPool(int32_t* slotCount) {
    if (slotCount != nullptr) *slotCount = g_priorities.slotCount;
    return g_priorities.slots;
}

int32_t DsMap_CountUsed(int32_t* maxIndex, int32_t* slotCount) { return g_maps.CountUsed(maxIndex, slotCount); }
int32_t DsList_CountUsed(int32_t* maxIndex, int32_t* slotCount) { return g_lists.CountUsed(maxIndex, slotCount); }
int32_t DsStack_CountUsed(int32_t* maxIndex, int32_t* slotCount) { return g_stacks.CountUsed(maxIndex, slotCount); }
int32_t DsQueue_CountUsed(int32_t* maxIndex, int32_t* slotCount) { return g_queues.CountUsed(maxIndex, slotCount); }
int32_t DsGrid_CountUsed(int32_t* maxIndex, int32_t* slotCount) { return g_grids.CountUsed(maxIndex, slotCount); }
int32_t DsPriority_CountUsed(int32_t* maxIndex, int32_t* slotCount) {
    return g_priorities.CountUsed(maxIndex, slotCount);
}

void DataStructures_FreeAll() {
    DsMutexLock lock;
    // Destroying one map can also destroy marked maps and lists nested in it, so ids reached later
    // in these loops may already be empty.
    for (int32_t id = 0; id < g_maps.slotCount; ++id) DsMap_DestroyAt(id);
    for (int32_t id = 0; id < g_lists.slotCount; ++id) DsList_DestroyAt(id);
    for (int32_t id = 0; id < g_stacks.slotCount; ++id) DsStack_DestroyAt(id);
    for (int32_t id = 0; id < g_queues.slotCount; ++id) DsQueue_DestroyAt(id);
    for (int32_t id = 0; id < g_priorities.slotCount; ++id) DsPriority_DestroyAt(id);
    for (int32_t id = 0; id < g_grids.slotCount; ++id) {
        CDS_Grid* grid = g_grids.slots[id];
        if (grid == nullptr) continue;
        delete grid;  // releases every cell, frees the block and detaches the proxy
        g_grids.Free(id);
    }
    AsyncEvent_SetCurrentMap(-1);
    DsMap_FreeSpareBlocks();
}

// ---------------------------------------------------------------- the collector proxy

DS_GCProxy::DS_GCProxy(int32_t ownerKindIn, void* containerIn)
    : QPObjectBase(0, VALUE_UNSET), ownerKind(ownerKindIn), container(containerIn) {
    // Rooting lets the collector reach the container's values through Mark even if no other
    // collected object refers to the proxy.
    objectKind = OBJECT_KIND_CONTAINER;
    RegisterWithCollector();
    GC_AddRoot(this);
}

DS_GCProxy::~DS_GCProxy() = default;

void DS_GCProxy::Detach() {
    // The early return keeps the root from being removed twice. The container pointer is a raw
    // one, so this must run before the container's memory goes, or a later Mark would walk freed
    // storage.
    if (ownerKind == DS_PROXY_DETACHED) return;
    ownerKind = DS_PROXY_DETACHED;
    container = nullptr;
    GC_RemoveRoot(this);
}

// Only objects, accessors and arrays are queued; other kinds and null pointers are passed over.
void Ds_MarkValue(const RValue& value) {
    uint32_t kind = RValue_Kind(value);
    if ((kind == VALUE_OBJECT || kind == VALUE_ACCESSOR) && value.object != nullptr) GC_PushGray(value.object, false);
    else if (kind == VALUE_ARRAY && value.array != nullptr) GC_PushGray(value.array, false);
}

bool DS_GCProxy::Mark(uint32_t* markBits, int32_t bitCount) {
    // When the base class returns false, the contained values are not walked.
    if (!QPObjectBase::Mark(markBits, bitCount)) return false;
    if (ownerKind == DS_KIND_GRID && container != nullptr) {
        CDS_Grid* grid = static_cast<CDS_Grid*>(container);
        // The width is widened before multiplying: 50000 by 50000 is 2500000000 cells, more than
        // an int32 can hold.
        if (grid->cells != nullptr)
            for (int64_t i = 0, n = static_cast<int64_t>(grid->width) * grid->height; i < n; ++i)
                Ds_MarkValue(grid->cells[i]);
    }
    if (container == nullptr) return true;
    switch (ownerKind) {
        case DS_KIND_MAP: {
            // Request threads add to maps under the lock.
            DsMutexLock lock;
            const CDS_Map* map = static_cast<const CDS_Map*>(container);
            for (const MapEntry* e = map->FirstEntry(); e != nullptr; e = map->NextOf(e)) {
                Ds_MarkValue(e->key);
                Ds_MarkValue(e->value);
            }
            break;
        }
        case DS_KIND_LIST: {
            const CDS_List* list = static_cast<const CDS_List*>(container);
            for (int32_t i = 0; i < list->count; ++i) Ds_MarkValue(list->items[i]);
            break;
        }
        case DS_KIND_STACK: {
            // Only slots below count are live, so anything left above the top is not marked.
            const CDS_Stack* stack = static_cast<const CDS_Stack*>(container);
            for (int32_t i = 0; i < stack->count; ++i) Ds_MarkValue(stack->block.items[i]);
            break;
        }
        case DS_KIND_QUEUE: {
            // The whole block: a queue read from a text may hold values outside its waiting range.
            const CDS_Queue* queue = static_cast<const CDS_Queue*>(container);
            for (int32_t i = 0; i < queue->block.capacity; ++i) Ds_MarkValue(queue->block.items[i]);
            break;
        }
        case DS_KIND_PRIORITY: {
            // Priorities are script values too and may hold references, so both parallel arrays
            // are walked.
            const CDS_Priority* queue = static_cast<const CDS_Priority*>(container);
            for (int32_t i = 0; i < queue->count; ++i) Ds_MarkValue(queue->values.items[i]);
            for (int32_t i = 0; i < queue->count; ++i) Ds_MarkValue(queue->priorities.items[i]);
            break;
        }
        default:
            break;
    }
    return true;
}

void DS_GCProxy::Free(bool keepSmallMap) {
    // The contents are released while the object still exists, and nothing may touch it after the
    // delete. A proxy must therefore be allocated with new.
    DropWeakRefs();
    ReleaseContents(this, keepSmallMap, nullptr);
    delete this;
}

void DS_GCProxy::FreeDeferred(bool keepSmallMap, DeferredReleaseList* list) {
    ReleaseContents(this, keepSmallMap, list);
    delete this;
}

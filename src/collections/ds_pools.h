// Data-structure pools, ids and the shared lock.
//
// Scripts reach maps, lists, stacks, queues, grids and priority queues through plain integer ids.
// Each kind has its own pool: an id is an index into that pool's slot array, so ids of different
// kinds overlap (map 0 and grid 0 are unrelated). Freed ids are reused lowest first before a pool
// grows, and a pool's slot count never shrinks.
//
// One recursive lock, "DsMutex", guards the map and list work that other threads share; grids,
// stacks, queues and priority queues are used from the main thread only and never take it.
#pragma once

#include <cstdint>

#include "core/runtime/gc.h"
#include "core/runtime/object_base.h"
#include "core/runtime/rvalue.h"

class CDS_Map;
class CDS_List;
class CDS_Stack;
class CDS_Queue;
class CDS_Grid;
class CDS_Priority;

// The six kinds, as ds_exists numbers them and as a proxy names its owner.
enum DsKind : int32_t {
    DS_KIND_MAP = 1,
    DS_KIND_LIST = 2,
    DS_KIND_STACK = 3,
    DS_KIND_QUEUE = 4,
    DS_KIND_GRID = 5,
    DS_KIND_PRIORITY = 6,
};

// Marks in the kind word of a value held by a list or as a map value: the value is the id of a map
// (bit 31) or a list (bit 30) that the holding container owns. The kind itself is the low 24 bits.
constexpr uint32_t DS_MARK_MAP = 0x80000000u;
constexpr uint32_t DS_MARK_LIST = 0x40000000u;

inline bool Ds_IsMarked(const RValue& value) { return (value.kind & (DS_MARK_MAP | DS_MARK_LIST)) != 0; }
// result := a counted copy of a stored value with the top byte of its kind word (the marks) cleared,
// as the built-ins that hand back one stored value give it.
// Between two uncounted values (a real into a real result, the common case) that is a copy of the
// three words, with no reference to take or drop.
inline void Ds_ReturnUnmarked(RValue& result, const RValue& stored) {
    if (!ValueKind_IsCounted(result.kind) && !ValueKind_IsCounted(stored.kind)) {
        result.bits = stored.bits;
        result.flags = stored.flags;
        result.kind = stored.kind & VALUE_KIND_MASK;
        return;
    }
    RValue_Assign(result, stored);
    result.kind &= VALUE_KIND_MASK;
}

constexpr int32_t DS_POOL_GROWTH = 16;

// One kind's pool. Slots between slotCount and capacity are always null.
template <typename T>
struct DsPool {
    T** slots = nullptr;
    int32_t slotCount = 0;  // highest id ever handed out + 1
    int32_t capacity = 0;   // length of the slot array
    int32_t firstFree = 0;  // no slot below it is empty: the search for a free id starts there

    // The lowest free id (the pool grows by 16 slots when none is free); the slot stays null.
    int32_t Reserve();
    // Empties the slot of a container that is gone (every slot is emptied through here).
    void Free(int32_t id) {
        slots[id] = nullptr;
        if (id < firstFree) firstFree = id;
    }
    // The container at an id, or null when the id is outside 0 .. slotCount - 1 or the slot is empty.
    T* Get(int32_t id) const { return id >= 0 && id < slotCount ? slots[id] : nullptr; }
    bool InRange(int32_t id) const { return id >= 0 && id < slotCount; }
    // Non-null slots; the highest non-null id (-1 when none) and the slot count through the outputs.
    int32_t CountUsed(int32_t* maxIndex, int32_t* slotCountOut) const;
};

DsPool<CDS_Map>& DsMap_Pool();
DsPool<CDS_List>& DsList_Pool();
DsPool<CDS_Stack>& DsStack_Pool();
DsPool<CDS_Queue>& DsQueue_Pool();
DsPool<CDS_Grid>& DsGrid_Pool();
DsPool<CDS_Priority>& DsPriority_Pool();

// ---- the lock ----
// Takes and leaves "DsMutex", creating it on first use; re-entrant for the holding thread.
void DsMutex_Lock();
void DsMutex_Unlock();

class DsMutexLock {
public:
    DsMutexLock() { DsMutex_Lock(); }
    ~DsMutexLock() { DsMutex_Unlock(); }
    DsMutexLock(const DsMutexLock&) = delete;
    DsMutexLock& operator=(const DsMutexLock&) = delete;
};

// ---- counts ----
// The count of a list, stack or priority queue (their size built-ins) and whether it is 0 (their
// empty built-ins).
template <typename T>
int32_t Stub_ReturnCount(const T& container) {
    return container.count;
}
template <typename T>
bool Stub_CountIsZero(const T& container) {
    return container.count == 0;
}

// ---- comparison precision ----
// The epsilon every container passes to the value comparison; 1e-08 at start.
double DsPrecision_Get();
// The precision becomes the absolute value of the argument.
void DsPrecision_Set(double precision);

// ---- the error of a missing container ----
constexpr const char* DS_ERROR_NO_INDEX = "Data structure with index does not exist.";
void Ds_RaiseMissing();

// ---- destroy pass for marked nested maps and lists ----
// A map or list holds a destroy mark that is non-zero while its clear or destroy is under way. The
// pass skips such containers, so containers that hold themselves or each other, in any cycle, are
// each destroyed once and never touched after they are freed.
struct DsDestroyPassState {
    uint32_t counter = 1;   // grows by one for every clear or destroy begun
    uint32_t mapPass = 1;   // the counter when the latest map destroy began
    uint32_t listPass = 1;  // the same for lists
};
DsDestroyPassState& DsDestroyPass_State();
// The next non-zero destroy mark; notes it as the latest pass of that kind (DS_KIND_MAP or
// DS_KIND_LIST).
uint32_t DsDestroyPass_Begin(int32_t kind);
// Run by the clear of a map or list for each value before releasing it: destroys, once, the map or
// list that a marked value names, unless its clear or destroy is already under way.
void DsDestroyPass_Value(const RValue& value);
// The id a marked value names, converted without raising: numbers, bools, int32, int64, refs and
// texts that read as an integer give one; any other kind gives none (false).
bool Ds_MarkedId(const RValue& value, int32_t* id);

// Holds a container's destroy mark for the duration of its clear (left alone when a destroy that
// set it is already under way).
class DsClearScope {
public:
    DsClearScope(uint32_t& mark, int32_t kind) : m_mark(mark), m_set(mark == 0) {
        if (m_set) m_mark = DsDestroyPass_Begin(kind);
    }
    ~DsClearScope() {
        if (m_set) m_mark = 0;
    }
    DsClearScope(const DsClearScope&) = delete;
    DsClearScope& operator=(const DsClearScope&) = delete;

private:
    uint32_t& m_mark;
    bool m_set;
};

// ---- pool services ----
// Reserves a map id under the lock; the caller stores its new map in the slot.
int32_t DsMap_NewIndex();
// Reserves a list id without the lock (the JSON decoder's arrays).
int32_t DsList_NewIndex();
// Reserves a grid id without the lock and stores a new grid of that size in it.
int32_t DsGrid_New(int32_t width, int32_t height);
// The map at an id (slot read under the lock), or null.
CDS_Map* DsMap_Get(int32_t id);
// The list at an id; a missing one raises the missing-container error and gives null.
CDS_List* DsList_Get(int32_t id);

CDS_Grid** DsGrid_GetPool(int32_t* slotCount);
CDS_Stack** DsStack_GetPool(int32_t* slotCount);
CDS_Queue** DsQueue_GetPool(int32_t* slotCount);
CDS_Priority** DsPriority_GetPool(int32_t* slotCount);

int32_t DsMap_CountUsed(int32_t* maxIndex, int32_t* slotCount);
int32_t DsList_CountUsed(int32_t* maxIndex, int32_t* slotCount);
int32_t DsStack_CountUsed(int32_t* maxIndex, int32_t* slotCount);
int32_t DsQueue_CountUsed(int32_t* maxIndex, int32_t* slotCount);
int32_t DsGrid_CountUsed(int32_t* maxIndex, int32_t* slotCount);
int32_t DsPriority_CountUsed(int32_t* maxIndex, int32_t* slotCount);

// Shutdown: destroys every remaining container (slots become null, counts stay) and sets async_load
// to -1. Under the lock.
void DataStructures_FreeAll();

// Binds ds_grid_set and ds_grid_get to their checked natives (true) or unchecked ones (false). The
// engine's error-checking switch calls it whenever it is set; the mixed-type warnings of the grid
// minimum and maximum searches follow the same state.
void DsGrid_SelectAccessors(bool checked);
bool DsGrid_ErrorChecksOn();

// Registers the 136 data-structure built-ins in their fixed order.
void DataStructures_RegisterFunctions();

// ---- the families' registrars and destroys ----
void DsStack_RegisterFunctions();
void DsQueue_RegisterFunctions();
void DsList_RegisterFunctions();
void DsMap_RegisterFunctions();
void DsPriority_RegisterFunctions();
void DsGrid_RegisterFunctions();  // the 40 grid built-ins (ds_grid_builtins.cpp)

// Destroy the container at an id as its destroy built-in does (maps, lists) or through its
// destructor (stacks, queues, priority queues), emptying the slot.
void DsMap_DestroyAt(int32_t id);
void DsList_DestroyAt(int32_t id);
void DsStack_DestroyAt(int32_t id);
void DsQueue_DestroyAt(int32_t id);
void DsPriority_DestroyAt(int32_t id);

// ---- the collector's view of a container ----
constexpr int32_t DS_PROXY_DETACHED = -1;

// A collected object standing for one container, so that the collector sees the values it holds.
// Rooted while attached; detaching leaves it to the collector.
class DS_GCProxy : public QPObjectBase {
public:
    DS_GCProxy(int32_t ownerKind, void* container);
    ~DS_GCProxy() override;

    // Marks every object held by the container's values (nothing once detached).
    bool Mark(uint32_t* markBits, int32_t bitCount) override;
    void Free(bool keepSmallMap) override;
    void FreeDeferred(bool keepSmallMap, DeferredReleaseList* list) override;

    // Owner kind -1, no longer a root; the container drops its pointer itself.
    void Detach();

    int32_t ownerKind;  // a DsKind, or -1 once detached
    void* container;
};

// Pushes a container's proxy as the current owner for the stores of one operation (when asked to),
// and pops it however the operation ends.
class DsOwnerScope {
public:
    explicit DsOwnerScope(QPObjectBase* owner, bool push = true) : m_pushed(push) {
        if (m_pushed) CurrentOwnerStack_Push(owner);
    }
    ~DsOwnerScope() {
        if (m_pushed) CurrentOwnerStack_Pop(1);
    }
    DsOwnerScope(const DsOwnerScope&) = delete;
    DsOwnerScope& operator=(const DsOwnerScope&) = delete;

private:
    bool m_pushed;
};

// A value whose store makes a container create its proxy (array, object, accessor).
inline bool Ds_NeedsProxy(const RValue& value) {
    uint32_t kind = RValue_Kind(value);
    return kind == VALUE_ARRAY || kind == VALUE_OBJECT || kind == VALUE_ACCESSOR;
}
// Queues the object a value refers to for marking.
void Ds_MarkValue(const RValue& value);

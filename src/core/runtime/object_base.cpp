#include "core/runtime/object_base.h"

#include <sanitizer/asan_interface.h>

#include <cstddef>
#include <cstring>
#include <new>

#include "core/runtime/builtin_registry.h"
#include "core/runtime/gc.h"
#include "core/runtime/gc_mark.h"
#include "core/runtime/gc_sweep.h"
#include "core/runtime/kept_objects.h"
#include "core/base/memory_manager.h"
#include "core/base/memory_pages.h"
#include "core/runtime/object_model.h"
#include "core/base/robin_hood_map.h"
#include "core/runtime/scratch_arena.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_method.h"
#include "core/runtime/script_string.h"
#include "core/runtime/variable_names.h"
#include "core/runtime/weak_ref.h"

// The field order of the object base is fixed: the dense slot pointer right after the virtual table,
// then the pool links, the prototype, the class text, the three hooks, the map, the weak references
// and the 32-bit bookkeeping words.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(QPObjectBase, denseSlots) == 8);
static_assert(offsetof(QPObjectBase, poolNext) == 16);
static_assert(offsetof(QPObjectBase, poolPrevious) == 24);
static_assert(offsetof(QPObjectBase, prototype) == 32);
static_assert(offsetof(QPObjectBase, classText) == 40);
static_assert(offsetof(QPObjectBase, getOwnProperty) == 48);
static_assert(offsetof(QPObjectBase, deleteProperty) == 56);
static_assert(offsetof(QPObjectBase, defineProperty) == 64);
static_assert(offsetof(QPObjectBase, propertyMap) == 72);
static_assert(offsetof(QPObjectBase, weakRefs) == 80 && offsetof(QPObjectBase, pooledNext) == 80);
static_assert(offsetof(QPObjectBase, weakRefCount) == 88);
static_assert(offsetof(QPObjectBase, slotCount) == 92);
static_assert(offsetof(QPObjectBase, objectFlags) == 96);
static_assert(offsetof(QPObjectBase, denseCapacity) == 100);
static_assert(offsetof(QPObjectBase, cellBits) == 104);
static_assert(offsetof(QPObjectBase, markStamp) == 108);
static_assert(offsetof(QPObjectBase, generation) == 112);
static_assert(offsetof(QPObjectBase, birthCycle) == 116);
static_assert(offsetof(QPObjectBase, slotIndex) == 120);
static_assert(offsetof(QPObjectBase, objectKind) == 124);
static_assert(offsetof(QPObjectBase, defaultKind) == 128);
static_assert(offsetof(QPObjectBase, reserved1) == 132);
static_assert(sizeof(QPObjectBase) == 136);
#pragma GCC diagnostic pop
// A property map entry: value cell pointer, variable id, hash.
static_assert(sizeof(PropertyMap::Entry) == 16 && offsetof(PropertyMap::Entry, key) == 8 &&
              offsetof(PropertyMap::Entry, hash) == 12);

namespace pool_detail {
QPObjectBase* g_pools[OBJECT_POOL_KINDS] = {};
int g_poolCounts[OBJECT_POOL_KINDS] = {};
}  // namespace pool_detail

namespace {

// ---------------------------------------------------------------- shared state

// The object model's ordinary routines unless others are installed.
struct ObjectModelHooks {
    GetOwnPropertyHook getOwn = &JS_GetOwnProperty;
    DeletePropertyHook deleteProperty = &JS_DeleteProperty;
    DefinePropertyHook define = &JS_DefineOwnProperty;
};
ObjectModelHooks g_hooks;
bool g_disposeEnabled = false;
int32_t g_disposeId = -1;

using pool_detail::g_poolCounts;
using pool_detail::g_pools;

constexpr int kMaxPrototypeChain = 65536;  // a cyclic chain ends here instead of hanging

void SetHooks(QPObjectBase* object) {
    object->getOwnProperty = g_hooks.getOwn;
    object->deleteProperty = g_hooks.deleteProperty;
    object->defineProperty = g_hooks.define;
}

bool IsPooledKind(int32_t kind) {
    return kind == OBJECT_KIND_STRUCT || kind == OBJECT_KIND_PROPERTY_DESCRIPTOR || kind == OBJECT_KIND_ACCESSOR;
}

void PoolPush(QPObjectBase* object) { pool_detail::Push(object); }

QPObjectBase* PoolTake(int32_t kind) {
    if (kind < 0 || kind >= OBJECT_POOL_KINDS || g_pools[kind] == nullptr) return nullptr;
    QPObjectBase* object = g_pools[kind];
    g_pools[kind] = object->pooledNext;
    object->weakRefs = nullptr;
    // What the free left for now, in the header's first line.
    object->classText = nullptr;
    object->prototype = nullptr;
    // Its map was left holding the last life's entries, which point at its own cells only.
    if ((object->cellBits & OBJECT_CELLS_STALE_MAP) != 0) object->propertyMap->Clear();
    object->cellBits = 0;
    --g_poolCounts[kind];
    return object;
}

// ---------------------------------------------------------------- property maps

constexpr int32_t kMapInitialCapacity = pool_detail::kSmallMapCapacity;
static_assert(kMapInitialCapacity == OBJECT_MAP_INITIAL_CAPACITY);

// Whether a map has grown past the entries it was made with: such a map is not kept with a freed
// object for the next one, which would carry the larger entry block for a few variables.
bool MapHasGrown(const PropertyMap* map) { return map->Capacity() > kMapInitialCapacity; }

PropertyMap* EnsureMap(QPObjectBase* object) {
    if (object->propertyMap == nullptr) {
        // The record and the small entry block in one allocation: one line and one allocation less
        // for every map that never grows.
        object->propertyMap = PropertyMap::NewWithBlock(kMapInitialCapacity, nullptr, sizeof(RValue) * OBJECT_INLINE_CELLS);
        object->cellBits = 0;
        object->reserved1 = 0;
    }
    return object->propertyMap;
}

void DeleteMap(PropertyMap* map) { PropertyMap::DeleteWithBlock(map); }

RValue* MapFind(const QPObjectBase* object, int32_t id) {
    if (object->propertyMap == nullptr) return nullptr;
    const PropertyMap::Entry* entry = object->propertyMap->Find(id);
    return entry != nullptr ? entry->value : nullptr;
}

RValue* MapInsertNew(QPObjectBase* object, int32_t id) {
    PropertyMap* map = EnsureMap(object);
    // One of the map's own cells while any is free, else one from the cell pool.
    RValue* cell;
    if (const uint32_t free = ~object->cellBits & OBJECT_CELLS_INLINE_MASK) {
        const int32_t at = __builtin_ctz(free);
        cell = PropertyMap_InlineCells(map) + at;
        object->cellBits |= 1u << at;
    } else {
        cell = CellPool_Take();
        object->cellBits |= OBJECT_CELLS_OUTSIDE;
    }
    cell->bits = 0;
    cell->flags = 0;
    cell->kind = object->defaultKind;
    map->Insert(id, cell);
    return cell;
}

RValue* DenseSlot(QPObjectBase* object, int32_t id) {
    if (object->denseSlots == nullptr || id < 0 || id >= object->slotCount || id >= object->denseCapacity)
        return nullptr;
    return &object->denseSlots[id];
}

void SetDenseKinds(QPObjectBase* object, int32_t from) {
    if (object->defaultKind == VALUE_UNDEFINED || object->denseSlots == nullptr) return;
    for (int32_t i = from; i < object->denseCapacity; ++i) object->denseSlots[i].kind = object->defaultKind;
}

// ---------------------------------------------------------------- slot blocks of pooled objects

// Dense slot blocks of freed pooled objects, kept by slot count so that the next object of that size
// (a script's locals, made and freed on every call) takes one back without the memory manager. The
// pools of objects are the main thread's, and so are these lists. Blocks waiting here are poisoned
// for the address sanitizer, so a stale slot pointer is still caught.
constexpr int32_t kSlotBlockMaxSlots = 16;
constexpr int kSlotBlocksPerSize = 8;

struct SlotBlockList {
    RValue* blocks[kSlotBlocksPerSize];
    int count = 0;
};
SlotBlockList g_slotBlocks[kSlotBlockMaxSlots + 1];

// A zero-filled block of `count` slots.
RValue* SlotBlock_Take(int32_t count) {
    const size_t bytes = sizeof(RValue) * static_cast<size_t>(count);
    if (count <= kSlotBlockMaxSlots && g_slotBlocks[count].count > 0) {
        SlotBlockList& list = g_slotBlocks[count];
        RValue* block = list.blocks[--list.count];
        ASAN_UNPOISON_MEMORY_REGION(block, bytes);
        std::memset(static_cast<void*>(block), 0, bytes);
        return block;
    }
    return static_cast<RValue*>(QP_ALLOC(bytes, true));
}

bool SlotBlock_HasRoom(int32_t count) {
    return count > 0 && count <= kSlotBlockMaxSlots && g_slotBlocks[count].count < kSlotBlocksPerSize;
}

// Keeps a block whose values are released (the list has room).
void SlotBlock_Keep(RValue* block, int32_t count) {
    SlotBlockList& list = g_slotBlocks[count];
    ASAN_POISON_MEMORY_REGION(block, sizeof(RValue) * static_cast<size_t>(count));
    list.blocks[list.count++] = block;
}

void SlotBlock_FreeAll() {
    for (int32_t count = 1; count <= kSlotBlockMaxSlots; ++count) {
        SlotBlockList& list = g_slotBlocks[count];
        while (list.count > 0) {
            RValue* block = list.blocks[--list.count];
            ASAN_UNPOISON_MEMORY_REGION(block, sizeof(RValue) * static_cast<size_t>(count));
            QP_FREE(block);
        }
    }
}

}  // namespace

// ---------------------------------------------------------------- cell pool

namespace {

constexpr size_t kCellBlockBytes = 1048608;
constexpr int32_t kCellsPerBlock = 65534;

struct CellPoolState {
    RValue* freeList = nullptr;  // returned cells, linked through their payload
    char* carve = nullptr;
    int32_t carveLeft = 0;
    void* blocks = nullptr;  // linked through their first word; never returned
    int64_t handedOut = 0;
    int64_t returned = 0;
    int64_t uncarved = 0;
};
CellPoolState g_cells;

}  // namespace

RValue* CellPool_Take() {
    CellPoolState& p = g_cells;
    ++p.handedOut;
#if QP_MEMORY_DIRECT
    // Sanitized builds hand every cell out as its own block so that misuse is caught.
    return static_cast<RValue*>(QP_ALLOC(sizeof(RValue), false));
#else
    if (p.freeList != nullptr) {
        RValue* cell = p.freeList;
        p.freeList = static_cast<RValue*>(cell->ptr);
        // The next take reads the new head's link: returned cells lie scattered, so fetch it now.
        if (p.freeList != nullptr) __builtin_prefetch(p.freeList);
        --p.returned;
        return cell;
    }
    if (p.carveLeft == 0) {
        auto* block = static_cast<char*>(MemoryManager_AllocateOnHugePages(kCellBlockBytes, __FILE__, __LINE__));
        std::memset(block, 0x78, kCellBlockBytes);
        *reinterpret_cast<void**>(block) = p.blocks;
        p.blocks = block;
        uintptr_t first = (reinterpret_cast<uintptr_t>(block) + 48 + 15) & ~static_cast<uintptr_t>(15);
        p.carve = reinterpret_cast<char*>(first);
        p.carveLeft = kCellsPerBlock;
        p.uncarved += kCellsPerBlock;
    }
    auto* cell = reinterpret_cast<RValue*>(p.carve);
    p.carve += sizeof(RValue);
    --p.carveLeft;
    --p.uncarved;
    return cell;
#endif
}

void CellPool_Return(RValue* cell) {
    CellPoolState& p = g_cells;
    --p.handedOut;
#if QP_MEMORY_DIRECT
    QP_FREE(cell);
#else
    cell->ptr = p.freeList;
    p.freeList = cell;
    ++p.returned;
#endif
}

void CellPool_ReturnChain(RValue* first, RValue* last, int64_t count) {
    if (first == nullptr) return;
#if QP_MEMORY_DIRECT
    for (RValue* cell = first; cell != nullptr;) {
        RValue* next = cell == last ? nullptr : static_cast<RValue*>(cell->ptr);
        CellPool_Return(cell);
        cell = next;
    }
#else
    CellPoolState& p = g_cells;
    p.handedOut -= count;
    last->ptr = p.freeList;
    p.freeList = first;
    p.returned += count;
#endif
}

int64_t CellPool_Bytes() { return (g_cells.returned + g_cells.uncarved) * static_cast<int64_t>(sizeof(RValue)); }

namespace {
// The memory manager counts the cells held here as free memory in its statistics.
const bool g_cellPoolCounted = (MemoryManager_SetValueRecordFreeBytes(&CellPool_Bytes), true);
}  // namespace
int64_t CellPool_HandedOut() { return g_cells.handedOut; }

void ObjectBase_GiveBackCell(QPObjectBase* object, RValue* cell) {
    if (object->propertyMap != nullptr && PropertyMap_OwnsCell(object->propertyMap, cell))
        object->cellBits &= ~(1u << (cell - PropertyMap_InlineCells(object->propertyMap)));
    else
        CellPool_Return(cell);
}

// ---------------------------------------------------------------- construction

QPObjectBase::QPObjectBase(int32_t capacity, uint32_t defaultKindIn) {
    slotCount = capacity;
    denseCapacity = capacity;
    defaultKind = defaultKindIn;
    birthCycle = GC_CycleNumber();
}

QPObjectBase::~QPObjectBase() {
    // An object deleted without the collector's sweep must not stay in the slot table. (The sweep
    // frees the slot on the main thread first, so a destructor on the free thread never gets here.)
    if (slotIndex >= 0) {
        const GCSlotTable& table = GC_SlotTable();
        if (slotIndex < table.capacity && table.objects[slotIndex] == this) GCSlotTable_Release(slotIndex);
        slotIndex = -1;
    }
    ReleaseContents(this, false, nullptr);
    // Weak references to an object deleted outside the collector lose their target too. (The
    // collector drops them on the main thread before freeing, so the free thread finds none here.)
    if (weakRefs != nullptr) GC_ForgetWeakRefTarget(this);
    for (int32_t i = 0; i < weakRefCount; ++i) CWeakRef_LoseTarget(weakRefs[i]);
    QP_FREE(weakRefs);
    weakRefs = nullptr;
    weakRefCount = 0;
}

void QPObjectBase::RegisterWithCollector() {
    slotIndex = GCSlotTable_Acquire(this);
    generation = GC_AllocationGeneration();
    birthCycle = GC_CycleNumber();
    objectFlags = OBJECT_FLAG_EXTENSIBLE;
    if (slotIndex >= 0) GCGeneration_NoteSlot(generation, slotIndex);
}

QPObjectBase* QPObjectBase::Allocate(int32_t count, uint32_t defaultKind, int32_t objectKind, bool dense) {
    if (count < 0) count = 0;
    QPObjectBase* object = PoolTake(objectKind);
    if (object != nullptr) {
        if (object->denseCapacity < count) {
            object->denseCapacity = count;
            if (dense && object->denseSlots != nullptr)
                object->denseSlots =
                    static_cast<RValue*>(QP_REALLOC(object->denseSlots, sizeof(RValue) * static_cast<size_t>(count)));
        }
        object->slotCount = count;
        object->defaultKind = defaultKind;
        object->objectKind = objectKind;
        SetDenseKinds(object, 0);
    } else {
        object = new QPObjectBase(count, defaultKind);
        object->objectKind = objectKind;
    }
    if (dense && object->denseSlots == nullptr && count > 0) {
        object->denseSlots = SlotBlock_Take(count);
        object->denseCapacity = count;
        object->slotCount = count;
        SetDenseKinds(object, 0);
    }
    object->RegisterWithCollector();
    // A plain pooled object: once dead, the sweep can hand it to the free thread unread.
    if (IsPooledKind(objectKind)) GCSlotTable_NoteOffThread(object->slotIndex);
    return object;
}

// ---------------------------------------------------------------- slots

RValue* QPObjectBase::ReadSlot(int32_t id) {
    EnsureMap(this);
    RValue* found = MapFind(this, id);
    if (found == nullptr) {
        int links = 0;
        for (QPObjectBase* p = prototype; p != nullptr && links < kMaxPrototypeChain; p = p->prototype, ++links) {
            found = MapFind(p, id);
            if (found != nullptr) break;
        }
    }
    if (found == nullptr) return MapInsertNew(this, id);
    if (Object_IsAccessor(*found)) {
        RValue* result = Scratch_NewValue();
        Accessor_Get(found->object, this, ARRAY_INDEX_NONE, *result);
        return result;
    }
    return found;
}

RValue* QPObjectBase::WriteSlot(int32_t id) {
    RValue* found = MapFind(this, id);
    return found != nullptr ? found : MapInsertNew(this, id);
}

RValue* QPObjectBase::SlotById(QPObjectBase* object, int32_t id) {
    if (object->denseSlots != nullptr) {
        // Ids past the dense slots fall back to the map rather than writing outside the array.
        if (RValue* slot = DenseSlot(object, id)) return slot;
    }
    return object->WriteSlot(id);
}

RValue* QPObjectBase::FindSlotById(QPObjectBase* object, int32_t id) { return MapFind(object, id); }

RValue* QPObjectBase::SlotByName(QPObjectBase* object, const char* name) {
    int32_t id = Variable_SlotIdForName(name);
    if (id < 0) return nullptr;
    return SlotById(object, id);
}

RValue* QPObjectBase::FindSlotByName(QPObjectBase* object, const char* name) {
    int32_t id = Variable_FindSlotId(name);
    if (id < 0) return nullptr;
    if (RValue* slot = DenseSlot(object, id)) return slot;
    return MapFind(object, id);
}

RValue* QPObjectBase::FindSlotInChain(QPObjectBase* object, int32_t id) {
    if (RValue* slot = DenseSlot(object, id)) return slot;
    int links = 0;
    for (QPObjectBase* p = object; p != nullptr && links < kMaxPrototypeChain; p = p->prototype, ++links) {
        if (RValue* slot = MapFind(p, id)) return slot;
    }
    return nullptr;
}

bool QPObjectBase::HasProperty(QPObjectBase* object, const char* name) {
    if (object->propertyMap == nullptr) return false;
    int32_t id = Variable_FindSlotId(name);
    if (id < 0) return false;
    RValue* slot = MapFind(object, id);
    return slot != nullptr && RValue_Kind(*slot) != VALUE_UNSET;
}

// ---------------------------------------------------------------- named setters

namespace {

RValue* NamedSlotForStore(QPObjectBase* object, const char* name) {
    if (object == nullptr || !object->IsExtensible()) return nullptr;
    return QPObjectBase::SlotByName(object, name);
}

}  // namespace

void QPObjectBase::SetNamedString(QPObjectBase* object, const char* name, const char* text, uint32_t flags) {
    RValue* slot = NamedSlotForStore(object, name);
    if (slot == nullptr) return;
    // The text may be the slot's own: copy it before the old value goes.
    RValue stored;
    RValue_FromText(stored, text);
    RValue_Release(*slot);
    *slot = stored;
    slot->flags = flags;
}

void QPObjectBase::SetNamedValue(QPObjectBase* object, const char* name, const RValue& value, uint32_t flags) {
    RValue* slot = NamedSlotForStore(object, name);
    if (slot == nullptr) return;
    // Take the new reference before the old value is released: the old value may be the last holder.
    RValue stored;
    CurrentOwnerStack_Push(object);
    RValue_InitCopy(stored, value);
    CurrentOwnerStack_Pop(1);
    if (slot != &value) RValue_Release(*slot);
    else RValue_ReleaseIfCounted(*slot);
    *slot = stored;
    slot->flags = flags;
}

void QPObjectBase::SetNamedInt(QPObjectBase* object, const char* name, int32_t number, uint32_t flags) {
    SetNamedReal(object, name, static_cast<double>(number), flags);
}

void QPObjectBase::SetNamedReal(QPObjectBase* object, const char* name, double number, uint32_t flags) {
    RValue* slot = NamedSlotForStore(object, name);
    if (slot == nullptr) return;
    RValue_Release(*slot);
    RValue_FromReal(*slot, number);
    slot->flags = flags;
}

void QPObjectBase::SetNamedObject(QPObjectBase* object, const char* name, QPObjectBase* stored, uint32_t flags) {
    RValue* slot = NamedSlotForStore(object, name);
    if (slot == nullptr) return;
    RValue_Release(*slot);
    slot->object = stored;
    slot->flags = flags;
    slot->kind = VALUE_OBJECT;
    GC_WriteBarrier(object, stored);
}

void QPObjectBase::SetNamedPointer(QPObjectBase* object, const char* name, void* pointer, uint32_t flags) {
    RValue* slot = NamedSlotForStore(object, name);
    if (slot == nullptr) return;
    RValue_Release(*slot);
    RValue_FromPointer(*slot, pointer, flags);
}

void QPObjectBase::SetNamedInt64(QPObjectBase* object, const char* name, int64_t number, uint32_t flags) {
    RValue* slot = NamedSlotForStore(object, name);
    if (slot == nullptr) return;
    RValue_Release(*slot);
    RValue_FromInt64(*slot, number);
    slot->flags = flags;
}

void QPObjectBase::SetNamedBool(QPObjectBase* object, const char* name, int32_t byte, uint32_t flags) {
    RValue* slot = NamedSlotForStore(object, name);
    if (slot == nullptr) return;
    RValue_Release(*slot);
    RValue_FromBool(*slot, (byte & 0xFF) != 0 ? 1 : 0);
    slot->flags = flags;
}

// ---------------------------------------------------------------- marking

bool QPObjectBase::Mark(uint32_t* markBits, int32_t bitCount) {
    if (!GC_BeginMark(this, markBits, bitCount)) return false;
    GCGrayBatch children;
    // The prototype is shared by every object of a kind and is nearly always older than the pass's
    // generations: it is left alone here instead of being offered and refused once per object.
    if (prototype != nullptr && prototype->generation <= GC_GenerationLimit()) children.Add(prototype);
    auto pushValue = [&children](const RValue& v) {
        uint32_t kind = RValue_Kind(v);
        if ((kind == VALUE_OBJECT || kind == VALUE_ACCESSOR) && v.object != nullptr) children.Add(v.object);
        if (kind == VALUE_ARRAY && v.array != nullptr) children.Add(v.array);
    };
    if (propertyMap != nullptr) {
        // With every cell the map's own, the cells are walked by the bits in the header: the map's
        // record and entries are not read.
        if ((cellBits & OBJECT_CELLS_OUTSIDE) == 0) {
            PropertyMap_ForEachOwnCellInUse(propertyMap, cellBits, pushValue);
        } else {
            for (const PropertyMap::Entry& entry : *propertyMap) pushValue(*entry.value);
        }
    }
    if (denseSlots != nullptr)
        for (int32_t i = 0; i < slotCount && i < denseCapacity; ++i) pushValue(denseSlots[i]);
    for (int32_t i = 0; i < weakRefCount; ++i) children.Add(weakRefs[i]);
    return true;
}

void QPObjectBase::MarkSelf(uint32_t* markBits, int32_t bitCount) {
    uint32_t cycle = static_cast<uint32_t>(GC_CycleNumber());
    if (markStamp >= cycle) return;
    markStamp = cycle;
    if (slotIndex >= 0 && slotIndex < bitCount) markBits[slotIndex >> 5] |= 1u << (slotIndex & 31);
}

void QPObjectBase::MarkChildren(uint32_t* markBits, int32_t bitCount) {
    if (prototype != nullptr) prototype->MarkSelf(markBits, bitCount);
    auto markValue = [&](const RValue& v) {
        uint32_t kind = RValue_Kind(v);
        if ((kind == VALUE_OBJECT || kind == VALUE_ACCESSOR) && v.object != nullptr) v.object->MarkSelf(markBits, bitCount);
    };
    if (propertyMap != nullptr) {
        if ((cellBits & OBJECT_CELLS_OUTSIDE) == 0) {
            PropertyMap_ForEachOwnCellInUse(propertyMap, cellBits, markValue);
        } else {
            for (const PropertyMap::Entry& entry : *propertyMap) markValue(*entry.value);
        }
    }
    if (denseSlots != nullptr)
        for (int32_t i = 0; i < slotCount && i < denseCapacity; ++i) markValue(denseSlots[i]);
}

// ---------------------------------------------------------------- freeing

void QPObjectBase::Free(bool keepSmallMap) {
    DropWeakRefs();
    ReleaseContents(this, keepSmallMap, nullptr);
}

void QPObjectBase::FreeDeferred(bool keepSmallMap, DeferredReleaseList* list) {
    ReleaseContents(this, keepSmallMap, list);
}

void QPObjectBase::DropWeakRefs() {
    if (weakRefs == nullptr) return;
    GC_ForgetWeakRefTarget(this);
    for (int32_t i = 0; i < weakRefCount; ++i) CWeakRef_LoseTarget(weakRefs[i]);
    QP_FREE(weakRefs);
    weakRefs = nullptr;
    weakRefCount = 0;
}

RValue* QPObjectBase::FindDisposeMethod() {
    if (!g_disposeEnabled) return nullptr;
    if (g_disposeId < 0) g_disposeId = Variable_SlotIdForName("@@Dispose@@");
    RValue* slot = MapFind(this, g_disposeId);
    return slot != nullptr && RValue_Kind(*slot) == VALUE_OBJECT ? slot : nullptr;
}

void QPObjectBase::ReleaseContents(QPObjectBase* object, bool keepSmallMap, DeferredReleaseList* list) {
    if (object->denseSlots != nullptr) {
        for (int32_t i = 0; i < object->denseCapacity; ++i) {
            RValue_Release(object->denseSlots[i]);
            RValue_InitUndefined(object->denseSlots[i]);
        }
        QP_FREE(object->denseSlots);
        object->denseSlots = nullptr;
    }
    object->slotCount = 0;
    object->denseCapacity = 0;

    if (PropertyMap* map = object->propertyMap) {
        for (PropertyMap::Entry& entry : *map) {
            RValue* cell = entry.value;
            // The map's own cells go with it: what they hold is released now, or with a list moved
            // onto it for the main thread.
            if (PropertyMap_OwnsCell(map, cell)) {
                if (!RValue_NeedsRelease(*cell)) continue;
                if (list != nullptr)
                    DeferredReleaseList_AddMovedValue(list, cell);
                else
                    RValue_Release(*cell);
                continue;
            }
            uint32_t kind = RValue_Kind(*cell);
            // Strings, arrays and owned engine objects are released on the main thread.
            if (list != nullptr && (kind == VALUE_STRING || kind == VALUE_ARRAY ||
                                    (kind == VALUE_PTR && (cell->flags & VALUE_FLAG_OWNED_POINTER) != 0))) {
                DeferredReleaseList_AddValue(list, cell, 1);
            } else {
                if (RValue_NeedsRelease(*cell)) RValue_Release(*cell);
                if (list != nullptr)
                    DeferredReleaseList_AddCell(list, cell);
                else
                    CellPool_Return(cell);
            }
        }
        object->cellBits = 0;
        // The map has no release callback: clearing only empties the entries, so a map freed next
        // is not emptied first.
        if (!keepSmallMap || MapHasGrown(map)) {
            DeleteMap(map);
            object->propertyMap = nullptr;
        } else {
            map->Clear();
        }
    }
    object->prototype = nullptr;
}

void QPObjectBase::FreeNow(QPObjectBase* object, bool keepSmallMap) {
    if (object == nullptr) return;
    if (object->objectKind == OBJECT_KIND_METHOD) {
        GCSlotTable_Release(object->slotIndex);
        object->slotIndex = -1;
        object->DropWeakRefs();
        delete object;
        return;
    }
    if (object->slotIndex >= 0) {
        GCSlotTable_Release(object->slotIndex);
        object->slotIndex = -1;
    }
    object->generation = 0;
    // A struct's "dispose" method is not called here: the object is already out of the slot table, so
    // a method that stored self would keep a freed object. The collector's dispose pass calls it while
    // the object can still be kept alive (ObjectBase_StructDisposeMethod).
    object->classText = nullptr;
    object->prototype = nullptr;
    object->objectFlags = OBJECT_FLAG_EXTENSIBLE;
    // The plain kinds return to their pool; every other class deletes itself in its Free.
    bool pooled = IsPooledKind(object->objectKind);
    // A pooled object's slot block of a common size waits for the next object of that size. It leaves
    // the object before its values are released, so the object never points at a kept block.
    if (pooled && object->denseSlots != nullptr && SlotBlock_HasRoom(object->denseCapacity)) {
        RValue* block = object->denseSlots;
        const int32_t count = object->denseCapacity;
        object->denseSlots = nullptr;
        object->slotCount = 0;
        object->denseCapacity = 0;
        for (int32_t i = 0; i < count; ++i) RValue_Release(block[i]);
        SlotBlock_Keep(block, count);
    }
    object->Free(keepSmallMap);
    if (pooled) PoolPush(object);
}

namespace {

// Links a value cell at the front of a chain.
inline void ChainCell(RValue* cell, RValue*& first, RValue*& last, int64_t& count) {
    cell->ptr = first;
    if (first == nullptr) last = cell;
    first = cell;
    ++count;
}

// The cells of a freed plain object whose values hold something to release: strings, arrays and
// owned engine objects, released on the main thread (with a list, the list takes the cell and its
// value for the main thread; a value in one of the map's own cells, which stay with the map, is
// moved onto the list). Apart from the walk so that the walk makes no call.
[[gnu::noinline]] void TakeReleasingCells(const PropertyMap* map, RValue* const* held, int32_t count,
                                          DeferredReleaseList* list, CellChain& chain) {
    for (int32_t i = 0; i < count; ++i) {
        RValue* cell = held[i];
        const bool own = PropertyMap_OwnsCell(map, cell);
        if (list != nullptr) {
            if (own)
                DeferredReleaseList_AddMovedValue(list, cell);
            else
                DeferredReleaseList_AddValue(list, cell, 1);
            continue;
        }
        RValue_Release(*cell);
        if (!own) ChainCell(cell, chain.first, chain.last, chain.count);
    }
}

}  // namespace

bool ObjectPool_FreePlain(QPObjectBase* object, DeferredReleaseList* list, CellChain& cells) {
    if (!IsPooledKind(object->objectKind) || !pool_detail::FreesPlainly(object)) return false;
    // What FreeNow and the object's own free do to a pooled object.
    pool_detail::ResetHeader(object);
    if (PropertyMap* map = object->propertyMap; map != nullptr && !pool_detail::CellsAllOwn(object)) {
        // The chain is built in locals (the cells' stores could alias the caller's record) and
        // stored back once.
        RValue* first = cells.first;
        RValue* last = cells.last;
        int64_t count = cells.count;
        if (MapHasGrown(map)) {
            // Freed next: its entries are read for their cells, not emptied.
            map->ForEachOccupied([map, list, &first, &last, &count](PropertyMap::Entry& entry) {
                RValue* cell = entry.value;
                const bool own = PropertyMap_OwnsCell(map, cell);
                if (RValue_NeedsRelease(*cell)) {
                    if (list != nullptr) {
                        if (own)
                            DeferredReleaseList_AddMovedValue(list, cell);
                        else
                            DeferredReleaseList_AddValue(list, cell, 1);
                        return;
                    }
                    RValue_Release(*cell);
                }
                if (!own) ChainCell(cell, first, last, count);
            });
            DeleteMap(map);
            object->propertyMap = nullptr;
            cells = CellChain{first, last, count};
        } else {
            // Kept with the object: emptied in the same walk that takes its cells. The walk makes
            // no call (the few cells with values to release are set aside and taken after it), so
            // the compiler keeps the chain in registers.
            RValue* held[kMapInitialCapacity];
            int32_t heldCount = 0;
            map->ClearEach([&](PropertyMap::Entry& entry) {
                RValue* cell = entry.value;
                if (RValue_NeedsRelease(*cell))
                    held[heldCount++] = cell;
                else if (!PropertyMap_OwnsCell(map, cell))
                    ChainCell(cell, first, last, count);
            });
            cells = CellChain{first, last, count};
            if (heldCount > 0) TakeReleasingCells(map, held, heldCount, list, cells);
        }
        object->cellBits = 0;
    } else if (map != nullptr) {
        pool_detail::LeaveOwnCells(object, map, list);
    }
    if (list != nullptr)
        ObjectPool_PushPending(object);
    else
        PoolPush(object);
    return true;
}

void pool_detail::FreeGrownMap(QPObjectBase* object, CellChain& cells) {
    PropertyMap* map = object->propertyMap;
    RValue* first = cells.first;
    RValue* last = cells.last;
    int64_t count = cells.count;
    map->ForEachOccupied([map, &first, &last, &count](PropertyMap::Entry& entry) {
        RValue* cell = entry.value;
        if (RValue_NeedsRelease(*cell)) RValue_Release(*cell);
        if (!PropertyMap_OwnsCell(map, cell)) ChainCell(cell, first, last, count);
    });
    DeleteMap(map);
    object->propertyMap = nullptr;
    object->cellBits = 0;
    cells = CellChain{first, last, count};
}

void pool_detail::TakeReleasingCells(const PropertyMap* map, RValue* const* held, int32_t count, CellChain& cells) {
    ::TakeReleasingCells(map, held, count, nullptr, cells);
}

void pool_detail::ReleaseOwnCells(QPObjectBase* object, PropertyMap* map, DeferredReleaseList* list) {
    PropertyMap_ForEachOwnCellInUse(map, object->cellBits, [list](RValue& cell) {
        if (!RValue_NeedsRelease(cell)) return;
        if (list != nullptr) {
            DeferredReleaseList_AddMovedValue(list, &cell);
        } else {
            RValue_Release(cell);
            RValue_InitUndefined(cell);
        }
    });
}

// ---------------------------------------------------------------- objects kept whole

namespace kept_detail {
KeptList g_kept[kMaxSlots + 1] = {};
int g_keptTotal = 0;
}  // namespace kept_detail

namespace {

using kept_detail::g_kept;
using kept_detail::g_keptTotal;
using kept_detail::KeptList;

// A kept object's slots as a new object has them: zero, of the default kind.
inline void ResetDenseSlots(QPObjectBase* object, RValue* slots, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        std::memset(static_cast<void*>(&slots[i]), 0, sizeof(RValue));
        slots[i].kind = object->defaultKind;
    }
}

// The end of KeptObjects_Keep for an object with values to release, apart so that the common case
// (plain values only) makes no call.
[[gnu::noinline]] bool KeepReleasing(QPObjectBase* object, int32_t count) {
    RValue* const slots = object->denseSlots;
    for (int32_t i = 0; i < count; ++i)
        if (RValue_NeedsRelease(slots[i])) RValue_Release(slots[i]);
    ResetDenseSlots(object, slots, count);
    // Releasing a value runs no script, but the set is read again after it all the same.
    KeptList& list = g_kept[count];
    if (list.count >= kept_detail::kPerSize) return false;
    list.objects[list.count++] = object;
    ++g_keptTotal;
    return true;
}

}  // namespace

bool KeptObjects_Keep(QPObjectBase* object) {
    const int32_t count = object->denseCapacity;
    // Extensible, perhaps remembered, nothing else (gray, disposed, dying leave it to the free). An
    // empty named-slot map, which a pooled object may bring along, stays with it as in the pool.
    if (static_cast<uint32_t>(count - 1) >= static_cast<uint32_t>(kept_detail::kMaxSlots) ||
        g_kept[count].count >= kept_detail::kPerSize || object->objectKind != OBJECT_KIND_STRUCT ||
        object->slotIndex < 0 || object->denseSlots == nullptr || object->slotCount != count ||
        (object->propertyMap != nullptr && object->propertyMap->Count() != 0) ||
        object->prototype != nullptr || object->weakRefs != nullptr || object->weakRefCount != 0 ||
        (object->objectFlags & ~OBJECT_FLAG_REMEMBERED) != OBJECT_FLAG_EXTENSIBLE)
        return false;
    RValue* const slots = object->denseSlots;
    for (int32_t i = 0; i < count; ++i)
        if (RValue_NeedsRelease(slots[i])) return KeepReleasing(object, count);
    ResetDenseSlots(object, slots, count);
    KeptList& list = g_kept[count];
    list.objects[list.count++] = object;
    ++g_keptTotal;
    return true;
}

void KeptObjects_FreeAll() {
    if (g_keptTotal == 0) return;
    for (int32_t count = 1; count <= kept_detail::kMaxSlots; ++count) {
        KeptList& list = g_kept[count];
        while (list.count > 0) {
            QPObjectBase* object = list.objects[--list.count];
            --g_keptTotal;
            GC_ForgetObject(object);
            QPObjectBase::FreeNow(object, false);
        }
    }
}

namespace {

// The second set of pools: filled by the collector's free thread, spliced by the main thread.
QPObjectBase* g_pendingHeads[OBJECT_POOL_KINDS] = {};
QPObjectBase* g_pendingTails[OBJECT_POOL_KINDS] = {};
int g_pendingCounts[OBJECT_POOL_KINDS] = {};

}  // namespace

bool ObjectPool_IsPooledKind(int32_t objectKind) { return IsPooledKind(objectKind); }

void ObjectPool_PushPending(QPObjectBase* object) {
    int32_t kind = object->objectKind;
    object->pooledNext = g_pendingHeads[kind];
    if (g_pendingHeads[kind] == nullptr) g_pendingTails[kind] = object;
    g_pendingHeads[kind] = object;
    ++g_pendingCounts[kind];
}

void ObjectPool_SplicePending() {
    for (int kind = 0; kind < OBJECT_POOL_KINDS; ++kind) {
        QPObjectBase* head = g_pendingHeads[kind];
        if (head == nullptr) continue;
        QPObjectBase* tail = g_pendingTails[kind];
        tail->pooledNext = g_pools[kind];
        g_pools[kind] = head;
        g_poolCounts[kind] += g_pendingCounts[kind];
        g_pendingHeads[kind] = g_pendingTails[kind] = nullptr;
        g_pendingCounts[kind] = 0;
    }
}

void ObjectPool_FreeAll() {
    KeptObjects_FreeAll();
    for (int kind = 0; kind < OBJECT_POOL_KINDS; ++kind) {
        while (QPObjectBase* object = PoolTake(kind)) delete object;
    }
    SlotBlock_FreeAll();
}

int ObjectPool_Count(int32_t objectKind) {
    return objectKind >= 0 && objectKind < OBJECT_POOL_KINDS ? g_poolCounts[objectKind] : 0;
}

// ---------------------------------------------------------------- weak references, native classes

void QPObjectBase::AddWeakRef(QPObjectBase* target, QPObjectBase* weakRef) {
    if (target->weakRefs == nullptr) GC_NoteWeakRefTarget(target);
    target->weakRefs = static_cast<QPObjectBase**>(
        QP_REALLOC(target->weakRefs, sizeof(QPObjectBase*) * static_cast<size_t>(target->weakRefCount + 1)));
    target->weakRefs[target->weakRefCount++] = weakRef;
    GC_WriteBarrier(target, weakRef);
}

void QPObjectBase::InitNativeClass(QPObjectBase* object, QPObjectBase** prototypeHolder, const char* classText,
                                   const char* prototypeClassText, const NativeProperty* properties, int count) {
    object->objectFlags |= OBJECT_FLAG_EXTENSIBLE;
    SetHooks(object);
    object->classText = classText;
    if (prototypeHolder == nullptr) return;
    if (*prototypeHolder == nullptr) {
        QPObjectBase* proto = Allocate(STRUCT_DEFAULT_SLOT_COUNT, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
        proto->objectFlags |= OBJECT_FLAG_EXTENSIBLE;
        proto->prototype = nullptr;
        proto->classText = prototypeClassText;
        proto->getOwnProperty = g_hooks.getOwn;
        for (int i = 0; i < count; ++i) {
            int32_t id = BuiltinVar_FindByName(properties[i].name);
            if (id < 0) id = Variable_SlotIdForName(properties[i].name);
            if (id < 0) continue;
            QPObjectBase* accessor = Accessor_New(nullptr, properties[i].getter, properties[i].setter);
            RValue* slot = SlotById(proto, id);
            RValue_Release(*slot);
            slot->object = accessor;
            slot->flags = 0;
            slot->kind = VALUE_OBJECT;
            GC_WriteBarrier(proto, accessor);
        }
        GC_AddRoot(proto);
        *prototypeHolder = proto;
    }
    object->prototype = *prototypeHolder;
    GC_WriteBarrier(object, *prototypeHolder);
}

// ---------------------------------------------------------------- accessors

QPObjectBase* Accessor_New(QPObjectBase* owner, CompiledScriptFn getter, CompiledScriptFn setter) {
    QPObjectBase* accessor = QPObjectBase::Allocate(3, VALUE_UNSET, OBJECT_KIND_ACCESSOR, false);
    accessor->prototype = nullptr;
    accessor->objectFlags |= OBJECT_FLAG_EXTENSIBLE;
    accessor->classText = "Property";
    SetHooks(accessor);
    RValue_FromPointer(*QPObjectBase::SlotById(accessor, 0), owner);
    RValue_FromPointer(*QPObjectBase::SlotById(accessor, 1), reinterpret_cast<void*>(getter));
    RValue_FromPointer(*QPObjectBase::SlotById(accessor, 2), reinterpret_cast<void*>(setter));
    return accessor;
}

bool Object_IsAccessor(const RValue& value) {
    return RValue_Kind(value) == VALUE_OBJECT && value.object != nullptr &&
           value.object->objectKind == OBJECT_KIND_ACCESSOR;
}

namespace {

void* AccessorPart(QPObjectBase* accessor, int32_t slot) {
    RValue* value = MapFind(accessor, slot);
    return value != nullptr && RValue_Kind(*value) == VALUE_PTR ? value->ptr : nullptr;
}

QPObjectBase* AccessorHolder(QPObjectBase* accessor, QPObjectBase* self) {
    auto* owner = static_cast<QPObjectBase*>(AccessorPart(accessor, 0));
    QPObjectBase* holder = owner != nullptr ? owner : self;
    if (holder == nullptr) Error_Raise("Dynamically bound property called with NULL self");
    return holder;
}

}  // namespace

void Accessor_Get(QPObjectBase* accessor, QPObjectBase* self, int32_t index, RValue& result) {
    auto getter = reinterpret_cast<CompiledScriptFn>(AccessorPart(accessor, 1));
    if (getter == nullptr) {
        Error_Raise("Unable to get property");
        return;
    }
    QPObjectBase* holder = AccessorHolder(accessor, self);
    if (holder == nullptr) return;
    RValue indexValue;
    RValue_FromInt64(indexValue, index);
    RValue* args[1] = {&indexValue};
    getter(holder, holder, result, 1, args);
}

void Accessor_Set(QPObjectBase* accessor, QPObjectBase* self, const RValue& value, int32_t index) {
    auto setter = reinterpret_cast<CompiledScriptFn>(AccessorPart(accessor, 2));
    if (setter == nullptr) {
        Error_Raise("Unable to set property");
        return;
    }
    QPObjectBase* holder = AccessorHolder(accessor, self);
    if (holder == nullptr) return;
    RValue argValue = value;
    RValue indexValue;
    RValue_FromInt64(indexValue, index);
    RValue* args[2] = {&argValue, &indexValue};
    RValue* result = Scratch_NewValue();
    setter(holder, holder, *result, 1, args);
}

void ObjectModel_SetHooks(GetOwnPropertyHook getOwn, DeletePropertyHook deleteProperty, DefinePropertyHook define) {
    // A null routine means the object model's ordinary one.
    g_hooks = {getOwn != nullptr ? getOwn : &JS_GetOwnProperty,
               deleteProperty != nullptr ? deleteProperty : &JS_DeleteProperty,
               define != nullptr ? define : &JS_DefineOwnProperty};
}

void ObjectModel_ApplyHooks(QPObjectBase* object) {
    if (object != nullptr) SetHooks(object);
}

void ObjectBase_SetDisposeEnabled(bool enabled) { g_disposeEnabled = enabled; }
bool ObjectBase_DisposeEnabled() { return g_disposeEnabled; }

RValue* ObjectBase_StructDisposeMethod(QPObjectBase* object) {
    if (!g_disposeEnabled || object->objectKind != OBJECT_KIND_STRUCT || object->denseSlots != nullptr) return nullptr;
    int32_t id = Variable_FindSlotId("dispose");
    RValue* slot = id >= 0 ? QPObjectBase::FindSlotInChain(object, id) : nullptr;
    if (slot == nullptr || RValue_Kind(*slot) != VALUE_OBJECT || slot->object == nullptr ||
        slot->object->objectKind != OBJECT_KIND_METHOD)
        return nullptr;
    return slot;
}

// Objects the collector's sweep can hand to the free thread without the main thread reading them.
//
// A plain pooled object (struct, property descriptor, accessor) that was never put in a remembered
// set holds nothing the main thread keeps lists of: once found dead, its sweep only frees the slot
// and hands the pointer over. The free thread detaches it, or hands it back to the main thread when
// it turns out to hold weak references or main-thread values in dense slots.
#pragma once

#include <cstdint>

#include "core/base/robin_hood_map.h"
#include "core/runtime/object_base.h"
#include "core/runtime/rvalue.h"

// Notes that the object just registered in this slot is a plain pooled object (nothing when it
// is already in a remembered set).
void GCSlotTable_NoteOffThread(int32_t slot);
// Whether the slot's object would be swept unread (tests and the heap verifier).
bool GCSlotTable_SweptUnread(int32_t slot);

// Value cells on their way back to the cell pool, linked through their payload from first to last
// (the last one's link is null).
struct CellChain {
    RValue* first = nullptr;
    RValue* last = nullptr;
    int64_t count = 0;
};
// The free of a dead plain pooled object, its slot already given up: an object of a pooled kind
// with no dense slots and no weak references. Its map's cells go on `cells` once their values are
// released (with a list, strings, arrays and owned pointers go on the list instead, for the main
// thread), its map is emptied (kept when small) and the object goes to its pool (with a list, the
// pending pool). False, touching nothing, for any other object: the caller frees it the general way.
bool ObjectPool_FreePlain(QPObjectBase* object, DeferredReleaseList* list, CellChain& cells);

namespace pool_detail {
// The per-kind pools of freed plain objects (main thread only), linked through pooledNext, with their
// counts.
extern QPObjectBase* g_pools[OBJECT_POOL_KINDS];
extern int g_poolCounts[OBJECT_POOL_KINDS];
// A map of more entries than this has grown; it is freed with its object instead of kept.
constexpr int32_t kSmallMapCapacity = 8;
// The out-of-line halves of ObjectPool_FreeSweptPlain: a grown map's cells chained and the map
// freed; cells whose values need releasing released and chained.
void FreeGrownMap(QPObjectBase* object, CellChain& cells);
void TakeReleasingCells(const PropertyMap* map, RValue* const* held, int32_t count, CellChain& cells);
// Releases what the map's own cells in use hold (with a list, moves it onto the list for the main
// thread).
void ReleaseOwnCells(QPObjectBase* object, PropertyMap* map, DeferredReleaseList* list);

// Whether every property's cell is one of the map's own (then the map has not grown either: it
// holds at most OBJECT_INLINE_CELLS entries). Read from the header's second line.
inline bool CellsAllOwn(const QPObjectBase* object) { return (object->cellBits & OBJECT_CELLS_OUTSIDE) == 0; }

// The free of a map whose cells are all its own: the map stays with the pooled object as it is,
// and is emptied when the object is taken again (where the new object's properties write the same
// lines). Only the cells' line is read, for the values to release (with a list, the free thread's
// free, they are moved onto it for the main thread), not the map's record or entries.
inline void LeaveOwnCells(QPObjectBase* object, PropertyMap* map, DeferredReleaseList* list) {
    const uint32_t used = object->cellBits & OBJECT_CELLS_INLINE_MASK;
    if (used == 0) {
        object->cellBits = 0;  // no entries
        return;
    }
    bool releasing = false;
    PropertyMap_ForEachOwnCellInUse(
        map, used, [&releasing](const RValue& cell) { releasing |= RValue_NeedsRelease(cell); });
    if (releasing) [[unlikely]]
        ReleaseOwnCells(object, map, list);
    object->cellBits = OBJECT_CELLS_STALE_MAP;
}

// Whether a plain object can be pooled by the short free: no dense slots and no weak references.
// Read from the header's second line (the dense slot pointer is read only when the capacity says
// there may be some).
inline bool FreesPlainly(const QPObjectBase* object) {
    return object->weakRefs == nullptr && (object->denseCapacity == 0 || object->denseSlots == nullptr);
}

// What a free does to a pooled object's header, without the calls through the virtual table and
// the tests that the plain kinds never need. Only the header's second line is written: the class
// text and the prototype in the first are cleared when the object is taken from its pool.
inline void ResetHeader(QPObjectBase* object) {
    object->generation = 0;
    object->objectFlags = OBJECT_FLAG_EXTENSIBLE;
    object->slotCount = 0;
    object->denseCapacity = 0;
}

// Puts a freed object (without weak references) at the head of its kind's pool.
inline void Push(QPObjectBase* object) {
    const int32_t kind = object->objectKind;
    object->pooledNext = g_pools[kind];
    g_pools[kind] = object;
    ++g_poolCounts[kind];
}
}  // namespace pool_detail

// The immediate sweep's free of a dead object it knows to be of a pooled kind and never
// remembered, its slot given up already: what ObjectPool_FreePlain does without a list, kept inline
// so that the sweep's loop makes no call for it (a small map's cells with plain values are chained
// and its entries emptied in one walk; the few cells whose values need releasing are set aside and
// taken after it). False, touching nothing, when the object has dense slots or weak references:
// the caller frees it the general way.
inline bool ObjectPool_FreeSweptPlain(QPObjectBase* object, CellChain& cells) {
    using namespace pool_detail;
    if (!FreesPlainly(object)) [[unlikely]]
        return false;
    ResetHeader(object);
    if (PropertyMap* map = object->propertyMap) {
        if (CellsAllOwn(object)) {
            LeaveOwnCells(object, map, nullptr);
        } else if (map->Capacity() > kSmallMapCapacity) [[unlikely]] {
            FreeGrownMap(object, cells);
        } else {
            RValue* held[kSmallMapCapacity];
            int32_t heldCount = 0;
            RValue* first = cells.first;
            RValue* last = cells.last;
            int64_t count = cells.count;
            map->ClearEach([&](PropertyMap::Entry& entry) {
                RValue* cell = entry.value;
                if (RValue_NeedsRelease(*cell)) [[unlikely]] {
                    held[heldCount++] = cell;
                    return;
                }
                if (PropertyMap_OwnsCell(map, cell)) return;
                cell->ptr = first;
                if (first == nullptr) last = cell;
                first = cell;
                ++count;
            });
            cells = CellChain{first, last, count};
            object->cellBits = 0;
            if (heldCount > 0) [[unlikely]]
                TakeReleasingCells(map, held, heldCount, cells);
        }
    }
    Push(object);
    return true;
}

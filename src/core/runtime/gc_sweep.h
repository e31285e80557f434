// Objects the collector's sweep can hand to the free thread without the main thread reading them.
//
// A plain pooled object (struct, property descriptor, accessor) that was never put in a remembered
// set holds nothing the main thread keeps lists of: once found dead, its sweep only frees the slot
// and hands the pointer over. The free thread detaches it, or hands it back to the main thread when
// it turns out to hold weak references or main-thread values in dense slots.
#pragma once

#include <cstdint>

class QPObjectBase;
struct DeferredReleaseList;
struct RValue;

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

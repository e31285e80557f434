// Objects the collector's sweep can hand to the free thread without the main thread reading them.
//
// A plain pooled object (struct, property descriptor, accessor) that was never put in a remembered
// set holds nothing the main thread keeps lists of: once found dead, its sweep only frees the slot
// and hands the pointer over. The free thread detaches it, or hands it back to the main thread when
// it turns out to hold weak references or main-thread values in dense slots.
#pragma once

#include <cstdint>

// Notes that the object just registered in this slot is a plain pooled object (nothing when it
// is already in a remembered set).
void GCSlotTable_NoteOffThread(int32_t slot);
// Whether the slot's object would be swept unread (tests and the heap verifier).
bool GCSlotTable_SweptUnread(int32_t slot);

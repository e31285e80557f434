// The head of every object's mark, kept in the collector so that marking an object costs one call
// into it rather than one per piece of collector state it reads.
#pragma once

#include <cstdint>

class QPObjectBase;

// Starts marking `object` for the pass under way: false when the pass leaves it alone (it lies above
// the pass's generations and the gray entry does not force it) or marked it already. Otherwise the
// object is stamped with the cycle, counted as visited, loses its disposed flag and has its bit set.
// Takes the gray entry's force flag either way.
bool GC_BeginMark(QPObjectBase* object, uint32_t* markBits, int32_t bitCount);

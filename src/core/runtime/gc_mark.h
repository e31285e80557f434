// The head of every object's mark, kept in the collector so that marking an object costs one call
// into it rather than one per piece of collector state it reads.
#pragma once

#include <cstdint>

class CInstance;
class QPObjectBase;

// Starts marking `object` for the pass under way: false when the pass leaves it alone (it lies above
// the pass's generations and the gray entry does not force it) or marked it already. Otherwise the
// object is stamped with the cycle, counted as visited, loses its disposed flag and has its bit set.
// Takes the gray entry's force flag either way.
bool GC_BeginMark(QPObjectBase* object, uint32_t* markBits, int32_t bitCount);

// Marks the instances of the root container's list (linked through rootNext from `first`) now, as
// the gray list would once it came to the entry that GC_PushGray(instance, false) queues: a room's
// instances are thousands, and each young one would otherwise make a round trip through the list.
// They are queued instead while the heap verifier lists references, outside marking, and once the
// driver call has marked its share of objects this way (so a call's marking still stops at its cap
// between objects rather than inside one mark).
// `firstYoung` is the list's mark ahead of which every instance is older than generation 0: a pass of
// generation 0 starts there, moving the mark past the old instances it finds at its place.
void GC_MarkRootedInstances(CInstance* first, CInstance** firstYoung, uint32_t* markBits, int32_t bitCount);

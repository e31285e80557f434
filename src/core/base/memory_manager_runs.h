// Freeing many blocks at once through the memory manager (core/base/memory_manager.h).
#pragma once

#include <cstddef>

// Frees `count` blocks as MemoryManager_Deallocate would, nulls skipped. Pool items go straight back
// to their pools under one hold of the lock for a run of them, instead of through the thread's cache
// and its trims one at a time.
void MemoryManager_DeallocateMany(void* const* blocks, size_t count);

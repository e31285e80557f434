// Page-level help for large blocks of the memory manager.
#pragma once

#include <cstddef>

// Maps in the pages of a block, writable, in one system call, leaving its bytes as they are: the
// first writes to a large fresh block then take no page fault each. A fault costs far more than a
// page mapped in bulk (on a virtual machine, tens of microseconds against one or two), so a large
// list that grows inside a time-limited call is populated before it is filled. Best effort: where
// the system lacks the call, the pages fault in on first use as before.
void MemoryManager_Populate(void* block, size_t size);

// A tracked block (freed with QP_FREE as usual) for memory that lives long and is read in no useful
// order: a pool's block, a block of value cells. It comes from regions aligned to 2 MiB and advised
// for transparent huge pages, or from the system heap when those cannot be had. Not zeroed.
void* MemoryManager_AllocateOnHugePages(size_t size, const char* file, int line);

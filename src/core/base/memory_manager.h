// The engine's memory manager: every engine allocation passes through here with its source file
// and line. Small sizes come from fixed-size pools (core/base/memory_pool.h); everything else from the
// system heap behind a 32-byte tracking header:
//   8 bytes zero, 4 bytes size (low 32 bits), 0xDEADC0DE, 0xBAADB00B, 12 bytes reserved.
// The full size, the source file and the line of every tracked block are kept in a side table, so
// sizes of 4 GiB and more survive reallocation and live blocks can be listed by file:line.
//
// Builds with QP_MEMORY_DIRECT=1 (the sanitized test build) bypass the pools: every request goes to
// the tracked system-heap path, so AddressSanitizer sees each block. MemoryManager_SetDirect lets a
// test switch the pools back on for a while.
//
// One recursive lock ("MemoryManagerMutex") guards everything shared: any thread may allocate and
// free. Each thread also keeps a small cache of free pool items of its own, so pooled requests in
// the steady state take the lock only when a cache is refilled or trimmed.
// Pool items carry no header: each pool block keeps a table of the allocation site of every item,
// so every block the manager hands out can be traced to its source file and line.
#pragma once

#include <cstddef>
#include <cstdint>

class CBucketBase;
class Mutex;

// Size 0 gives null. With zero set the block is zero-filled.
void* MemoryManager_Allocate(size_t size, const char* file, int line, bool zero);
// A block whose address is a multiple of alignment (a power of two). It can be freed but not
// reallocated.
void* MemoryManager_AllocateAligned(size_t size, size_t alignment, const char* file, int line, bool zero);
// Takes pool items, tracked blocks, aligned blocks and plain system-heap blocks; null is ignored.
void MemoryManager_Deallocate(void* block);
// Null allocates (zeroed); size 0 frees and gives null; otherwise the contents move to a new zeroed
// block, so bytes past the old size read as zero. A block the manager does not know is left alone:
// an error line is printed and null returned.
void* MemoryManager_Reallocate(void* block, size_t size, const char* file, int line);
void* MemoryManager_ReallocateInPlace(void** variable, size_t size, const char* file, int line);
// True for tracked blocks (directly or through an aligned block); false for null, pool items and
// memory from the system heap's own allocation.
bool MemoryManager_IsOwnBlock(const void* block);
// True for every live block the manager handed out: pool items, tracked and aligned blocks.
bool MemoryManager_IsManagedBlock(const void* block);
// The source file and line a live block (pool item, tracked or aligned block) was allocated from;
// false for anything else, including a pool item that is free.
bool MemoryManager_BlockSource(const void* block, const char** file, int* line);
// The usable size of a block the manager handed out (a pool item's class size, a tracked block's
// requested size); 0 for anything else.
size_t MemoryManager_BlockSize(const void* block);

struct MemoryStats {
    int64_t totalUsed = 0;
    int64_t free = 0;
    int64_t peak = 0;
};
MemoryStats MemoryManager_GetStats();
// Hands "totalUsed", "free" and "peakUsage" (each only when non-zero) to the callback and, unless
// quiet, prints them on the output console.
using MemoryStatsCallback = void (*)(void* user, const char* key, int64_t value);
void MemoryManager_ReportStats(MemoryStatsCallback callback, void* user, bool quiet);
// Free bytes held by the eight size classes and the interpreter-stack pool.
int64_t MemoryManager_PoolBytes();
// Bytes currently held by tracked blocks (requested sizes), and the highest value seen.
int64_t MemoryManager_TrackedBytes();
int64_t MemoryManager_PeakTrackedBytes();
void MemoryManager_Init();
// The manager's recursive lock ("MemoryManagerMutex"). Script string releases take it too.
Mutex& MemoryManager_Mutex();
// How many times the manager has taken its lock (tests: the steady state of pooled allocations
// takes almost none; each thread serves them from its own cache of pool items).
int64_t MemoryManager_LockCount();
void MemoryManager_NextFrame();
int64_t MemoryManager_FrameCount();

// Pools owned by other parts of the runtime whose free items count as free memory in the stats:
// the value-record (cell) pool of the object runtime, through a function answering its free bytes,
// and the interpreter's stack pool. Null unregisters.
using MemoryFreeBytesFn = int64_t (*)();
void MemoryManager_SetValueRecordFreeBytes(MemoryFreeBytesFn freeBytes);
void MemoryManager_SetInterpreterStackPool(const CBucketBase* pool);

// Called with the failure text when the heap is exhausted; start-up installs the script error raise.
using OutOfMemoryHandler = void (*)(const char* text);
void MemoryManager_SetOutOfMemoryHandler(OutOfMemoryHandler handler);

// True when the pools are bypassed (the default of QP_MEMORY_DIRECT builds). Switching affects new
// requests only; blocks already handed out are freed correctly either way. Meant for tests.
bool MemoryManager_IsDirect();
void MemoryManager_SetDirect(bool direct);

// The system heap behind tracked blocks: the C library's malloc and free unless a test installs
// another (one that only reserves address space, to follow blocks of 4 GiB and more cheaply). A
// block is always given back to the heap that made it, whatever is installed by then. Null restores
// the C library's heap.
struct MemorySystemHeap {
    void* (*allocate)(size_t bytes);
    void (*free)(void* block, size_t bytes);
};
void MemoryManager_SetSystemHeap(const MemorySystemHeap* heap);

// A tracked system-heap block that never comes from a pool (pool blocks themselves are made so).
void* MemoryManager_AllocateTracked(size_t size, const char* file, int line, bool zero);

// Every live tracked block: address, requested size, source file and line. The blocks are gathered
// under the lock and the callback runs after it is released, so it may allocate.
using MemoryBlockCallback = void (*)(void* user, const void* block, size_t size, const char* file, int line);
void MemoryManager_ForEachTrackedBlock(MemoryBlockCallback callback, void* user);
// Every live pool item of the size classes, with its class size and the source file and line it was
// allocated from.
void MemoryManager_ForEachPoolItem(MemoryBlockCallback callback, void* user);
// Prints the live tracked blocks and pool items grouped by source file and line, largest total
// first, at most maxLines lines, on the error console.
void MemoryManager_DumpLiveBlocks(int maxLines);

// The routines json-c's allocation calls are routed to.
void* MemoryManager_MallocHook(size_t size);
void* MemoryManager_CallocHook(size_t count, size_t size);
void* MemoryManager_ReallocHook(void* block, size_t size);
char* MemoryManager_StrdupHook(const char* text);

#define QP_ALLOC(size, zero) MemoryManager_Allocate((size), __FILE__, __LINE__, (zero))
#define QP_ALLOC_ALIGNED(size, alignment, zero) \
    MemoryManager_AllocateAligned((size), (alignment), __FILE__, __LINE__, (zero))
#define QP_REALLOC(block, size) MemoryManager_Reallocate((block), (size), __FILE__, __LINE__)
#define QP_FREE(block) MemoryManager_Deallocate(block)

// Memory log work: writes an event line ("SwitchRoom to %s") to the memory log. Empty until the
// memory log exists.
void MemoryLog_Event(const char* text);

// Placeholder until the pooled, tracking memory manager lands: plain system-heap blocks.
#include "core/memory_manager.h"

#include <cstdlib>
#include <cstring>

void* MemoryManager_Allocate(size_t size, const char*, int, bool zero) {
    // A zero-size request returns null, the same result as a failed allocation, so null alone does
    // not mean the heap is exhausted.
    if (size == 0) return nullptr;
    return zero ? std::calloc(1, size) : std::malloc(size);
}
void* MemoryManager_AllocateAligned(size_t size, size_t alignment, const char*, int, bool zero) {
    // aligned_alloc expects a size that is a multiple of the alignment, so the size is rounded up:
    // 20 bytes at alignment 16 become 35 / 16 * 16 = 32.
    void* p = std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    // Clears the requested bytes only; the padding added by the rounding stays uninitialised.
    if (p != nullptr && zero) std::memset(p, 0, size);
    return p;
}
// Plain and aligned blocks both come from the C heap, so one free serves both, and null is
// accepted.
void MemoryManager_Deallocate(void* block) { std::free(block); }
void* MemoryManager_Reallocate(void* block, size_t size, const char*, int) { return std::realloc(block, size); }
void* MemoryManager_ReallocateInPlace(void** variable, size_t size, const char* file, int line) {
    *variable = MemoryManager_Reallocate(*variable, size, file, line);
    return *variable;
}
bool MemoryManager_IsOwnBlock(const void*) { return false; }
MemoryStats MemoryManager_GetStats() { return {}; }
void MemoryManager_ReportStats(MemoryStatsCallback, void*, bool) {}
int64_t MemoryManager_PoolBytes() { return 0; }
void MemoryManager_Init() {}
void MemoryManager_NextFrame() {}
void MemoryManager_SetOutOfMemoryHandler(OutOfMemoryHandler) {}
void* MemoryManager_MallocHook(size_t size) { return std::malloc(size); }
void* MemoryManager_CallocHook(size_t count, size_t size) { return std::calloc(count, size); }
void* MemoryManager_ReallocHook(void* block, size_t size) { return std::realloc(block, size); }
char* MemoryManager_StrdupHook(const char* text) { return strdup(text); }

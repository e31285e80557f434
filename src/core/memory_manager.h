// The engine's memory manager: every engine allocation passes through here with its source file
// and line. Small sizes come from fixed-size pools; everything else from the system heap behind a
// 32-byte tracking header.
#pragma once

#include <cstddef>
#include <cstdint>

void* MemoryManager_Allocate(size_t size, const char* file, int line, bool zero);
void* MemoryManager_AllocateAligned(size_t size, size_t alignment, const char* file, int line, bool zero);
void MemoryManager_Deallocate(void* block);
void* MemoryManager_Reallocate(void* block, size_t size, const char* file, int line);
void* MemoryManager_ReallocateInPlace(void** variable, size_t size, const char* file, int line);
bool MemoryManager_IsOwnBlock(const void* block);

struct MemoryStats {
    int64_t totalUsed = 0;
    int64_t free = 0;
    int64_t peak = 0;
};
MemoryStats MemoryManager_GetStats();
using MemoryStatsCallback = void (*)(void* user, const char* key, int64_t value);
void MemoryManager_ReportStats(MemoryStatsCallback callback, void* user, bool quiet);
int64_t MemoryManager_PoolBytes();
void MemoryManager_Init();
void MemoryManager_NextFrame();

// Called with the failure text when the heap is exhausted; start-up installs the script error raise.
using OutOfMemoryHandler = void (*)(const char* text);
void MemoryManager_SetOutOfMemoryHandler(OutOfMemoryHandler handler);

// The routines json-c's allocation calls are routed to.
void* MemoryManager_MallocHook(size_t size);
void* MemoryManager_CallocHook(size_t count, size_t size);
void* MemoryManager_ReallocHook(void* block, size_t size);
char* MemoryManager_StrdupHook(const char* text);

#define QP_ALLOC(size, zero) MemoryManager_Allocate((size), __FILE__, __LINE__, (zero))
#define QP_REALLOC(block, size) MemoryManager_Reallocate((block), (size), __FILE__, __LINE__)
#define QP_FREE(block) MemoryManager_Deallocate(block)

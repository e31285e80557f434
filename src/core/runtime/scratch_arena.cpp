/*
 * Serves allocations by advancing one position through the current block, so nothing is freed
 * singly. A request that doesn't fit chains a new block and raises the target size, which the next
 * reset applies to the main block; pointers handed out earlier die there.
 */
#include "core/runtime/scratch_arena.h"

#include <cstring>

#include "core/base/memory_manager.h"

namespace {

struct ScratchArena {
    char* main = nullptr;
    size_t mainSize = 0;
    size_t targetSize = 0;
    char* position = nullptr;
    size_t left = 0;
    void* extra = nullptr;  // chain: each block begins with the pointer to the next
};
ScratchArena g_arena;

void FreeExtraBlocks() {
    void* block = g_arena.extra;
    while (block != nullptr) {
        // The link lives inside the block, so it must be read before the free.
        void* next = *static_cast<void**>(block);
        QP_FREE(block);
        block = next;
    }
    g_arena.extra = nullptr;
}

}  // namespace

void* Scratch_Alloc(size_t n) {
    n = (n + 7) & ~static_cast<size_t>(7);
    ScratchArena& a = g_arena;
    char* result;
    if (a.left < n) {
        // With target 1000 and n 1200, 1500 loses to 1800, leaving 600 bytes after this request.
        size_t size = a.targetSize * 3 / 2;
        if (size < n * 3 / 2) size = n * 3 / 2;
        // Covers n * 3 wrapping around for a huge n.
        if (size < n) size = n;
        a.targetSize = size;
        auto* block = static_cast<char*>(QP_ALLOC(size + 8, true));
        *reinterpret_cast<void**>(block) = a.extra;
        a.extra = block;
        result = block + 8;
        // Whatever remained in the previous block goes unused until the reset.
        a.left = size - n;
    } else {
        result = a.position;
        a.left -= n;
    }
    a.position = result + n;
    return result;
}

RValue* Scratch_NewValue() {
    auto* value = static_cast<RValue*>(Scratch_Alloc(sizeof(RValue)));
    RValue_InitUndefined(*value);
    return value;
}

void Scratch_Reset() {
    ScratchArena& a = g_arena;
    FreeExtraBlocks();
    if (a.targetSize != a.mainSize) {
        a.main = static_cast<char*>(QP_REALLOC(a.main, a.targetSize));
        // Only a resize clears the block; otherwise old bytes remain.
        if (a.main != nullptr) std::memset(a.main, 0, a.targetSize);
        a.mainSize = a.main != nullptr ? a.targetSize : 0;
    }
    a.position = a.main;
    a.left = a.mainSize;
}

size_t Scratch_MainSize() { return g_arena.mainSize; }
size_t Scratch_TargetSize() { return g_arena.targetSize; }

void Scratch_FreeAll() {
    FreeExtraBlocks();
    QP_FREE(g_arena.main);
    g_arena = ScratchArena{};
}

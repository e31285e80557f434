// Fuzzes the interpreter with arbitrary bytes: the input is checked as any bytecode is before it runs
// and, when the check accepts it, run with quiet errors under an instruction budget, self and other
// a plain struct. Besides "no crash, no bad memory access", the run must end (the budget) and leave
// no interpreter state behind.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/compiled_code.h"
#include "core/memory_manager.h"
#include "core/object_base.h"
#include "core/rvalue.h"
#include "core/script_error.h"
#include "core/vm/vm.h"

namespace {

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_bytecode_run: broken invariant: %s\n", what);
    std::abort();
}

void IgnoreError(const char*) {}

// The heap behind large blocks, with a ceiling: code may ask for arrays of gigabytes, which the
// engine allows and a fuzz run cannot afford; past the ceiling an allocation fails as on a full heap.
constexpr size_t kHeapCeiling = size_t(512) << 20;
size_t g_heapBytes = 0;
void* CappedAllocate(size_t bytes) {
    if (bytes > kHeapCeiling - g_heapBytes) return nullptr;
    void* block = std::malloc(bytes);
    if (block != nullptr) g_heapBytes += bytes;
    return block;
}
void CappedFree(void* block, size_t bytes) {
    std::free(block);
    g_heapBytes -= bytes;
}
const MemorySystemHeap kCappedHeap{CappedAllocate, CappedFree};

QPObjectBase* Setup() {
    MemoryManager_SetSystemHeap(&kCappedHeap);
    Error_SetHandler(IgnoreError);
    Error_State().quietMode = true;
    Code_SetCompiledMode(false);
    return QPObjectBase::Allocate(4, VALUE_UNSET, OBJECT_KIND_STRUCT, true);
}

constexpr int64_t kBudget = 20000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QPObjectBase* const self = Setup();
    if (size == 0 || size > 4096) return 0;
    // Bytecode is made of words: the tail that is not is cut off rather than refused.
    const int32_t length = int32_t(size & ~size_t(3));
    if (length == 0) return 0;
    RValue result;
    RValue_InitUnset(result);
    VM_ErrorOccurred() = false;
    Error_State().quietErrorFlag = false;
    VM_Evaluate(data, length, self, self, nullptr, &result, kBudget);
    RValue_Release(result);
    Check(VM_CurrentState() == nullptr, "a run left its state current");
    return 0;
}

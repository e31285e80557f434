// Fuzzes the interpreter with arbitrary bytes: the input is checked as any bytecode is before it runs
// and, when the check accepts it, run with quiet errors under an instruction budget, self and other
// a plain struct. Besides "no crash, no bad memory access", the run must end (the budget) and leave
// no interpreter state behind. Code that cannot loop (no branch backward or onto itself) also runs
// as a code entry in the interpreter's own loop, with the handlers chosen when code is prepared.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "core/runtime/compiled_code.h"
#include "core/base/memory_manager.h"
#include "core/runtime/object_base.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_error.h"
#include "core/vm/vm.h"
#include "core/vm/vm_code.h"

namespace {

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_bytecode_run: broken invariant: %s\n", what);
    std::abort();
}

void IgnoreError(const char*) {}

// The heap behind large blocks, with a ceiling: code may ask for arrays of gigabytes, which the
// engine allows and a fuzz run cannot afford; past the ceiling an allocation fails as on a full heap.
// Each input also has a total it may allocate over its run: legal code that makes and drops a large
// array on every instruction stays under the ceiling but spends minutes zero-filling blocks, and
// one store to element 16,777,218 fills 268 MB of elements one by one (seven seconds under the
// sanitizers, past the smoke run's timeout on a busy machine).
constexpr size_t kHeapCeiling = size_t(512) << 20;
constexpr size_t kRunAllocationTotal = size_t(64) << 20;
size_t g_heapBytes = 0;
size_t g_runBytes = 0;
void* CappedAllocate(size_t bytes) {
    if (bytes > kHeapCeiling - g_heapBytes) return nullptr;
    if (bytes > kRunAllocationTotal - g_runBytes) return nullptr;
    void* block = std::malloc(bytes);
    if (block != nullptr) {
        g_heapBytes += bytes;
        g_runBytes += bytes;
    }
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

// Whether no b, bt or bf of the code goes backward or onto itself (the code ends by itself).
bool RunsForward(const uint8_t* code, int32_t length) {
    for (int32_t pc = 0; pc + 4 <= length;) {
        uint32_t word = uint32_t(code[pc]) | uint32_t(code[pc + 1]) << 8 | uint32_t(code[pc + 2]) << 16 |
                        uint32_t(code[pc + 3]) << 24;
        const uint8_t op = VMWord_Opcode(word);
        if ((op == VM_OP_B || op == VM_OP_BT || op == VM_OP_BF) && VMWord_BranchOffset(word) <= 0) return false;
        pc += VM_InstructionSize(word);
    }
    return true;
}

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
    g_runBytes = 0;
    VM_Evaluate(data, length, self, self, nullptr, &result, kBudget);
    RValue_Release(result);
    Check(VM_CurrentState() == nullptr, "a run left its state current");
    if (RunsForward(data, length)) {
        std::vector<uint8_t> code(data, data + length);
        std::vector<VMCodeRecord> records(1);
        records[0].name = "fuzz";
        records[0].bytes = code.data();
        records[0].length = length;
        VM_SetCodeRecords(std::move(records));
        RValue_InitUnset(result);
        VM_ErrorOccurred() = false;
        Error_State().quietErrorFlag = false;
        g_runBytes = 0;
        VM_Execute(VM_CodeRecordCode(0), self, self, &result, nullptr, 0, nullptr);
        RValue_Release(result);
        VM_FreeCodeRecords();
        Check(VM_CurrentState() == nullptr, "a code entry's run left its state current");
    }
    return 0;
}

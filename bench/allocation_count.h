// Allocation counting and the built-in call benchmark shared by bench_core_calls and
// bench_core_compiled.
//
// The counter sees the engine allocations (memory manager entry points and the global operator new)
// through linker wraps that bench/CMakeLists.txt sets up for the programs including this header.
// Include it from the one source file of such a program: it defines the wraps. The program defines
// AllocationCounterFlags, how its "allocs" counter is shown (a total, or an average per iteration).
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>

#include "core/runtime/builtin_registry.h"
#include "core/runtime/compiled_code.h"
#include "core/runtime/instance.h"

namespace {
int64_t g_allocations = 0;
}  // namespace

extern "C" {
void* __real__Z22MemoryManager_AllocatemPKcib(size_t, const char*, int, bool);
void* __real__Z24MemoryManager_ReallocatePvmPKci(void*, size_t, const char*, int);
void* __real__Z29MemoryManager_AllocateAlignedmmPKcib(size_t, size_t, const char*, int, bool);
void* __real__Z29MemoryManager_AllocateTrackedmPKcib(size_t, const char*, int, bool);
void* __real__Znwm(size_t);
void* __real__Znam(size_t);

void* __wrap__Z22MemoryManager_AllocatemPKcib(size_t size, const char* file, int line, bool zero) {
    ++g_allocations;
    return __real__Z22MemoryManager_AllocatemPKcib(size, file, line, zero);
}
void* __wrap__Z24MemoryManager_ReallocatePvmPKci(void* block, size_t size, const char* file, int line) {
    ++g_allocations;
    return __real__Z24MemoryManager_ReallocatePvmPKci(block, size, file, line);
}
void* __wrap__Z29MemoryManager_AllocateAlignedmmPKcib(size_t size, size_t alignment, const char* file,
                                                      int line, bool zero) {
    ++g_allocations;
    return __real__Z29MemoryManager_AllocateAlignedmmPKcib(size, alignment, file, line, zero);
}
void* __wrap__Z29MemoryManager_AllocateTrackedmPKcib(size_t size, const char* file, int line, bool zero) {
    ++g_allocations;
    return __real__Z29MemoryManager_AllocateTrackedmPKcib(size, file, line, zero);
}
void* __wrap__Znwm(size_t size) {
    ++g_allocations;
    return __real__Znwm(size);
}
void* __wrap__Znam(size_t size) {
    ++g_allocations;
    return __real__Znam(size);
}
}

// How the including program shows its "allocs" counter; each program defines it.
benchmark::Counter::Flags AllocationCounterFlags();

namespace {

// Counts the allocations of the timed loop; construct right before it, Report right after.
class AllocationCount {
public:
    AllocationCount() : m_start(g_allocations) {}
    void Report(benchmark::State& state) const {
        state.counters["allocs"] =
            benchmark::Counter(static_cast<double>(g_allocations - m_start), AllocationCounterFlags());
    }

private:
    int64_t m_start;
};

// ---------------------------------------------------------------- built-in calls

void SumArguments(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    double sum = 0;
    for (int i = 0; i < argc; ++i) sum += args[i].real;
    RValue_FromReal(result, sum);
}

void BM_BuiltinCallByIndex(benchmark::State& state) {
    const int argc = static_cast<int>(state.range(0));
    Builtin_FreeAll();
    // A realistic table: the called entry sits among some 2,500 others.
    for (int i = 0; i < 2500; ++i) Builtin_Register("bench_filler", SumArguments, -1, 0);
    const int32_t index = 1234;
    RValue values[4];
    RValue* args[4];
    for (int i = 0; i < 4; ++i) {
        RValue_FromReal(values[i], i + 1);
        args[i] = &values[i];
    }
    RValue result;
    RValue_InitUndefined(result);
    AllocationCount count;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Builtin_CallByIndex(nullptr, nullptr, result, argc, index, args));
        benchmark::ClobberMemory();
    }
    count.Report(state);
    Builtin_FreeAll();
}
BENCHMARK(BM_BuiltinCallByIndex)->DenseRange(0, 4);

}  // namespace

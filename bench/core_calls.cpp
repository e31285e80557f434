// Built-in calls by index and variable access by id: the run-time paths of compiled code.
//
// Each case reports "allocs": the engine allocations made inside the timed loop (memory manager
// entry points and the global operator new, counted through linker wraps set up in
// bench/CMakeLists.txt). The steady state must allocate nothing, so every figure should be 0.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>

#include "core/builtin_registry.h"
#include "core/compiled_code.h"
#include "core/instance.h"
#include "core/memory_manager.h"
#include "core/object_base.h"
#include "core/variable_names.h"
#include "core/variable_state.h"
#include "core/variables.h"

// ---------------------------------------------------------------- allocation counting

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

namespace {

// Counts the allocations of the timed loop; construct right before it, Report right after.
class AllocationCount {
public:
    AllocationCount() : m_start(g_allocations) {}
    void Report(benchmark::State& state) const {
        state.counters["allocs"] = benchmark::Counter(static_cast<double>(g_allocations - m_start));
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

// ---------------------------------------------------------------- variables

struct VariableFixture {
    VariableFixture() {
        BuiltinVar_FreeAll();
        BuiltinVars_Init();
        structId = Variable_SlotIdForName("bench_struct_field");
        instance = new CInstance(0, 0, 100001, 0, false);
        instance->denseSlots = static_cast<RValue*>(QP_ALLOC(sizeof(RValue) * kDense, true));
        instance->slotCount = instance->denseCapacity = kDense;
        for (int i = 0; i < kDense; ++i) RValue_FromReal(instance->denseSlots[i], 0);
        plain = QPObjectBase::Allocate(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
        // A struct with a few other properties around the one measured.
        for (int i = 0; i < 8; ++i) {
            RValue v;
            RValue_FromReal(v, i);
            Variable_SetOnObject(plain, Variable_SlotIdForName(i % 2 ? "bench_odd" : "bench_even"),
                                 ARRAY_INDEX_NONE, &v);
        }
        RValue v;
        RValue_FromReal(v, 1);
        Variable_SetOnObject(plain, structId, ARRAY_INDEX_NONE, &v);
        global = QPObjectBase::Allocate(kDense, VALUE_UNSET, OBJECT_KIND_STRUCT, true);
        Global_SetObject(global);
        Globals_SetVariable(kGlobalSlot, ARRAY_INDEX_NONE, &v);
    }
    ~VariableFixture() {
        Global_SetObject(nullptr);
        QPObjectBase::FreeNow(global, false);
        QPObjectBase::FreeNow(plain, false);
        QPObjectBase::FreeNow(instance, false);
        BuiltinVar_FreeAll();
    }
    static constexpr int32_t kDense = 16;
    static constexpr int32_t kDenseId = 5;
    static constexpr int32_t kGlobalSlot = 3;
    int32_t structId = -1;
    CInstance* instance = nullptr;
    QPObjectBase* plain = nullptr;
    QPObjectBase* global = nullptr;
};

template <typename Read>
void ReadLoop(benchmark::State& state, Read read) {
    RValue out;
    RValue_InitUnset(out);
    AllocationCount count;
    for (auto _ : state) {
        benchmark::DoNotOptimize(read(&out));
        benchmark::DoNotOptimize(out);
    }
    count.Report(state);
}

template <typename Write>
void WriteLoop(benchmark::State& state, Write write) {
    RValue value;
    double number = 0;
    AllocationCount count;
    for (auto _ : state) {
        RValue_FromReal(value, number);
        number += 1;
        benchmark::DoNotOptimize(write(&value));
        benchmark::ClobberMemory();
    }
    count.Report(state);
}

void BM_VariableRead_InstanceDense(benchmark::State& state) {
    VariableFixture f;
    ReadLoop(state, [&](RValue* out) {
        return Variable_GetFromObject(f.instance, VariableFixture::kDenseId, ARRAY_INDEX_NONE, out, false,
                                      false);
    });
}
BENCHMARK(BM_VariableRead_InstanceDense);

void BM_VariableWrite_InstanceDense(benchmark::State& state) {
    VariableFixture f;
    WriteLoop(state, [&](RValue* value) {
        return Variable_SetOnObject(f.instance, VariableFixture::kDenseId, ARRAY_INDEX_NONE, value);
    });
}
BENCHMARK(BM_VariableWrite_InstanceDense);

void BM_VariableRead_StructMap(benchmark::State& state) {
    VariableFixture f;
    ReadLoop(state, [&](RValue* out) {
        return Variable_GetFromObject(f.plain, f.structId, ARRAY_INDEX_NONE, out, false, false);
    });
}
BENCHMARK(BM_VariableRead_StructMap);

void BM_VariableWrite_StructMap(benchmark::State& state) {
    VariableFixture f;
    WriteLoop(state, [&](RValue* value) {
        return Variable_SetOnObject(f.plain, f.structId, ARRAY_INDEX_NONE, value);
    });
}
BENCHMARK(BM_VariableWrite_StructMap);

void BM_VariableRead_Global(benchmark::State& state) {
    VariableFixture f;
    ReadLoop(state, [&](RValue* out) {
        return Globals_GetVariable(VariableFixture::kGlobalSlot, ARRAY_INDEX_NONE, out, false, false);
    });
}
BENCHMARK(BM_VariableRead_Global);

void BM_VariableWrite_Global(benchmark::State& state) {
    VariableFixture f;
    WriteLoop(state, [&](RValue* value) {
        return Globals_SetVariable(VariableFixture::kGlobalSlot, ARRAY_INDEX_NONE, value);
    });
}
BENCHMARK(BM_VariableWrite_Global);

// Reference: one allocation and free per iteration, to show that the counter counts.
void BM_AllocationCounterReference(benchmark::State& state) {
    AllocationCount count;
    for (auto _ : state) {
        void* block = QP_ALLOC(48, false);
        benchmark::DoNotOptimize(block);
        QP_FREE(block);
    }
    count.Report(state);
    state.counters["allocs_per_iteration"] =
        benchmark::Counter(state.counters["allocs"].value / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_AllocationCounterReference);

}  // namespace

BENCHMARK_MAIN();

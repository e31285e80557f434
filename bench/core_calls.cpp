// Built-in calls by index and variable access by id: the run-time paths of compiled code.
//
// Each case reports "allocs": the engine allocations made inside the timed loop (memory manager
// entry points and the global operator new, counted through linker wraps set up in
// bench/CMakeLists.txt). The steady state must allocate nothing, so every figure should be 0.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>

#include "allocation_count.h"
#include "core/runtime/builtin_registry.h"
#include "core/runtime/compiled_code.h"
#include "core/runtime/instance.h"
#include "core/base/memory_manager.h"
#include "core/runtime/object_base.h"
#include "core/runtime/variable_names.h"
#include "core/runtime/variable_state.h"
#include "core/runtime/variables.h"
#include "runner/engine_services.h"

// The allocations of a timed loop are shown as a total.
benchmark::Counter::Flags AllocationCounterFlags() {
    // kDefaults leaves the counter undivided, so one allocation in a million iterations still
    // shows as 1, where an average would show 0.000001. The reference case at the end relies on
    // this, as it does its own division.
    return benchmark::Counter::kDefaults;
}

namespace {

// ---------------------------------------------------------------- variables

struct VariableFixture {
    // Runs again for each benchmark call, since the library may call a case several times with
    // growing iteration counts; the state left by an earlier run is therefore dropped before the
    // built-in variables are set up.
    VariableFixture() {
        BuiltinVar_FreeAll();
        EngineServices_Install();
        BuiltinVars_Init();
        structId = Variable_SlotIdForName("bench_struct_field");
        instance = new CInstance(0, 0, 100001, 0, false);
        instance->denseSlots = static_cast<RValue*>(QP_ALLOC(sizeof(RValue) * kDense, true));
        // Count and capacity must match the array allocated by hand above.
        instance->slotCount = instance->denseCapacity = kDense;
        for (int i = 0; i < kDense; ++i) RValue_FromReal(instance->denseSlots[i], 0);
        plain = QPObjectBase::Allocate(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
        // A struct with a few other properties around the one measured.
        for (int i = 0; i < 8; ++i) {
            RValue v;
            RValue_FromReal(v, i);
            // Two names alternate, so the eight stores leave two properties: bench_even ends at 6
            // and bench_odd at 7.
            Variable_SetOnObject(plain, Variable_SlotIdForName(i % 2 ? "bench_odd" : "bench_even"),
                                 ARRAY_INDEX_NONE, &v);
        }
        RValue v;
        RValue_FromReal(v, 1);
        Variable_SetOnObject(plain, structId, ARRAY_INDEX_NONE, &v);
        global = QPObjectBase::Allocate(kDense, VALUE_UNSET, OBJECT_KIND_STRUCT, true);
        Global_SetObject(global);
        // Global access takes a slot but no object, so the global object has to be installed
        // first. The value is still the 1 stored in the struct above.
        Globals_SetVariable(kGlobalSlot, ARRAY_INDEX_NONE, &v);
    }
    ~VariableFixture() {
        // Detached before it is freed, so that the engine does not keep a pointer to a dead
        // object.
        Global_SetObject(nullptr);
        QPObjectBase::FreeNow(global, false);
        QPObjectBase::FreeNow(plain, false);
        QPObjectBase::FreeNow(instance, false);
        BuiltinVar_FreeAll();
    }
    static constexpr int32_t kDense = 16;
    // This id and kGlobalSlot must stay below kDense, the slot count given to both the instance
    // and the global object.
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
    // Counting starts after the fixture and the result value are set up, so their allocations stay
    // out of the figure.
    AllocationCount count;
    for (auto _ : state) {
        // Both the returned status and the value read are marked as used; otherwise the compiler
        // could drop work whose result nobody looks at.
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
        // Successive writes store 0, 1, 2 and so on, so no write repeats the value already there.
        number += 1;
        benchmark::DoNotOptimize(write(&value));
        // Makes the compiler treat the stored value as observed, so stores cannot be merged across
        // iterations.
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
        // The constructor has already stored this property, so even the first timed write replaces
        // a value instead of adding a property.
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
    // Needs the total that Report has just stored: 1000 allocations over 1000 iterations give 1.
    state.counters["allocs_per_iteration"] =
        benchmark::Counter(state.counters["allocs"].value / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_AllocationCounterReference);

}  // namespace

// Stays outside the unnamed namespace because it defines main, which runs the cases registered
// during static initialisation.
BENCHMARK_MAIN();

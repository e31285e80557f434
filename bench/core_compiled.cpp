// The compiled-code paths around every generated function: the call of a built-in by index, the
// trace-frame bracket, the scratch arena in its steady state and a with statement over the room.
//
// Each case reports "allocs": the engine allocations made inside the timed loop (memory manager
// entry points and the global operator new, counted through linker wraps set up in
// bench/CMakeLists.txt).
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "allocation_count.h"
#include "core/runtime/builtin_registry.h"
#include "core/runtime/compiled_code.h"
#include "core/runtime/instance.h"
#include "core/base/memory_manager.h"
#include "core/runtime/scratch_arena.h"
#include "core/runtime/with_statement.h"
#include "core/runtime/instance_targets.h"

// The allocations of a timed loop are shown per iteration.
benchmark::Counter::Flags AllocationCounterFlags() {
    return benchmark::Counter::kAvgIterations;
}

namespace {

// The bracket of a generated function with two statements.
__attribute__((noinline)) void Bracketed(QPObjectBase* self) {
    CompiledFrameScope frame("cvx_Script_bench", self);
    frame.Line(1);
    benchmark::ClobberMemory();
    frame.Line(2);
}

void BM_CompiledFrameScope(benchmark::State& state) {
    AllocationCount count;
    for (auto _ : state) Bracketed(nullptr);
    count.Report(state);
}
BENCHMARK(BM_CompiledFrameScope);

// One frame's temporaries: 64 values and 64 short texts, then the per-frame reset.
void BM_ScratchFrame(benchmark::State& state) {
    Scratch_FreeAll();
    for (int warm = 0; warm < 2; ++warm) {
        for (int i = 0; i < 64; ++i) {
            Scratch_NewValue();
            Scratch_Alloc(24);
        }
        Scratch_Reset();
    }
    AllocationCount count;
    for (auto _ : state) {
        for (int i = 0; i < 64; ++i) {
            benchmark::DoNotOptimize(Scratch_NewValue());
            benchmark::DoNotOptimize(Scratch_Alloc(24));
        }
        Scratch_Reset();
    }
    count.Report(state);
    Scratch_FreeAll();
}
BENCHMARK(BM_ScratchFrame);

class RoomOf : public InstanceTargetSource {
public:
    explicit RoomOf(std::vector<CInstance*>& instances) : m_instances(instances) {}
    bool ForEachRoomInstance(InstanceTargetVisitor visit, void* user) override {
        for (CInstance* i : m_instances)
            if (!visit(i, user)) break;
        return true;
    }

private:
    std::vector<CInstance*>& m_instances;
};

// with (all) over the room's instances, the block touching each self.
void BM_WithAll(benchmark::State& state) {
    std::vector<CInstance*> instances;
    for (int64_t i = 0; i < state.range(0); ++i) instances.push_back(new CInstance(0, 0, 100000 + int32_t(i), 0, false));
    RoomOf room(instances);
    InstanceTargets_Set(&room);
    RValue all;
    RValue_FromReal(all, -3);
    AllocationCount count;
    for (auto _ : state) {
        QPObjectBase* self = nullptr;
        QPObjectBase* other = nullptr;
        WithState with;
        if (With_Begin(&with, &self, &other, all) > 0) {
            do {
                benchmark::DoNotOptimize(self);
            } while (With_Next(&with, &self));
        }
        With_End(&with, &self, &other);
    }
    count.Report(state);
    InstanceTargets_Set(nullptr);
    for (CInstance* i : instances) QPObjectBase::FreeNow(i, false);
}
BENCHMARK(BM_WithAll)->Arg(1)->Arg(16)->Arg(256);

}  // namespace

BENCHMARK_MAIN();

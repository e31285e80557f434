// Script arrays: indexed writes in place, copy-on-write copies, growth by appending, indexed reads.
#include <benchmark/benchmark.h>

#include "core/runtime/object_base.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_array.h"

namespace {

RValue Real(double d) {
    RValue v;
    RValue_FromReal(v, d);
    return v;
}

// An array value of n reals, owned by owner.
RValue NewArray(QPObjectBase* owner, int32_t n) {
    RValue v;
    RValue_InitUndefined(v);
    ArrayOwner_Set(owner);
    for (int32_t i = 0; i < n; ++i) RValue_SetIndexed(v, Real(i), owner, i);
    ArrayOwner_Set(nullptr);
    return v;
}

QPObjectBase* NewOwner() { return QPObjectBase::Allocate(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false); }

// The owner writes into its own shared array: never a copy.
void BM_SetIndexed_OwnerInPlace(benchmark::State& state) {
    QPObjectBase* owner = NewOwner();
    RValue a = NewArray(owner, 16);
    RValue b;
    RValue_InitCopy(b, a);
    ArrayOwner_Set(owner);
    int32_t i = 0;
    for (auto _ : state) {
        RValue_SetIndexed(a, Real(i), owner, i & 15);
        ++i;
        benchmark::ClobberMemory();
    }
    ArrayOwner_Set(nullptr);
    RValue_Release(b);
    QPObjectBase::FreeNow(a.array, false);
    QPObjectBase::FreeNow(owner, false);
}
BENCHMARK(BM_SetIndexed_OwnerInPlace);

// Another owner writes into a shared array of n elements: one copy per write.
void BM_SetIndexed_CopyOnWrite(benchmark::State& state) {
    const auto n = static_cast<int32_t>(state.range(0));
    QPObjectBase* owner = NewOwner();
    QPObjectBase* writer = NewOwner();
    RValue shared = NewArray(owner, n);
    ArrayOwner_Set(writer);
    for (auto _ : state) {
        RValue a;
        RValue_InitCopy(a, shared);
        RValue_SetIndexed(a, Real(1), writer, 0);
        benchmark::DoNotOptimize(a.array);
        state.PauseTiming();
        QPObjectBase::FreeNow(a.array, false);
        state.ResumeTiming();
    }
    ArrayOwner_Set(nullptr);
    QPObjectBase::FreeNow(shared.array, false);
    QPObjectBase::FreeNow(owner, false);
    QPObjectBase::FreeNow(writer, false);
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SetIndexed_CopyOnWrite)->Arg(16)->Arg(1024);

// Building an array of n elements by writing one past the end each time (exact growth).
void BM_AppendGrow(benchmark::State& state) {
    const auto n = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        RValue a;
        RValue_InitUndefined(a);
        for (int32_t i = 0; i < n; ++i) RValue_SetIndexed(a, Real(i), nullptr, i);
        benchmark::DoNotOptimize(a.array);
        state.PauseTiming();
        QPObjectBase::FreeNow(a.array, false);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_AppendGrow)->Arg(16)->Arg(1024);

// Reading an element through the general indexed access.
void BM_ArrayAccess_Read(benchmark::State& state) {
    RValue a = NewArray(nullptr, 16);
    RValue out;
    RValue_InitUndefined(out);
    int32_t i = 0;
    for (auto _ : state) {
        RValue_ArrayAccess(out, a, nullptr, i & 15, ARRAY_ACCESS_READ, false);
        benchmark::DoNotOptimize(out.real);
        ++i;
    }
    QPObjectBase::FreeNow(a.array, false);
}
BENCHMARK(BM_ArrayAccess_Read);

}  // namespace

BENCHMARK_MAIN();

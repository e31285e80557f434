// Values and the object base: copy and release by kind, property reads by id, dense slots.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/runtime/object_base.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_string.h"
#include "core/runtime/variable_names.h"

namespace {

// Measures the basic costs of values and objects: copying and releasing, assigning, reading
// properties and slots, and allocating structs. CopyRelease is the shared loop for the copy
// benchmarks; its caller keeps the source alive during the loop and disposes of it afterwards. The
// property benchmarks get their object and ready-made ids from MakeStruct, so no name is looked up
// while timing. Each benchmark frees the objects it allocates.
void CopyRelease(benchmark::State& state, const RValue& source) {
    RValue copy;
    for (auto _ : state) {
        RValue_InitCopy(copy, source);
        benchmark::DoNotOptimize(copy);
        RValue_ReleaseIfCounted(copy);
        benchmark::ClobberMemory();
    }
}

void BM_CopyRelease_Real(benchmark::State& state) {
    RValue v;
    RValue_FromReal(v, 1.5);
    CopyRelease(state, v);
}
BENCHMARK(BM_CopyRelease_Real);

void BM_CopyRelease_Int64(benchmark::State& state) {
    RValue v;
    RValue_FromInt64(v, 42);
    CopyRelease(state, v);
}
BENCHMARK(BM_CopyRelease_Int64);

void BM_CopyRelease_String(benchmark::State& state) {
    RValue v;
    RValue_FromText(v, "a shared text");
    CopyRelease(state, v);
    // The source keeps its own reference until here, so releasing a copy in the loop never drops
    // the last one and the text is not freed there.
    RValue_Release(v);
}
BENCHMARK(BM_CopyRelease_String);

void BM_CopyRelease_Array(benchmark::State& state) {
    RefDynamicArrayOfRValue* array = Array_New();
    array->SetLength(4);
    RValue v;
    // The value is put together by hand around the array: the pointer, the flags, and the kind
    // that says which member is in use.
    v.array = array;
    v.flags = 0;
    v.kind = VALUE_ARRAY;
    CopyRelease(state, v);
    // The array is freed directly through its pointer, so v must not be used after this.
    QPObjectBase::FreeNow(array, false);
}
BENCHMARK(BM_CopyRelease_Array);

void BM_CopyRelease_Object(benchmark::State& state) {
    RValue v;
    RValue_FromNewStruct(v);
    CopyRelease(state, v);
    QPObjectBase::FreeNow(v.object, false);
}
BENCHMARK(BM_CopyRelease_Object);

void BM_Assign_StringOverString(benchmark::State& state) {
    RValue a;
    RValue b;
    RValue_FromText(a, "first");
    RValue_FromText(b, "second");
    RValue target;
    RValue_InitCopy(target, a);
    bool flip = false;
    for (auto _ : state) {
        // The target starts as a copy of a and flip starts false, so the first pass puts b over a,
        // the next a over b, and so on. Each assignment thus replaces one text with the other, and
        // a and b keep both alive.
        RValue_Assign(target, flip ? a : b);
        flip = !flip;
        benchmark::DoNotOptimize(target);
    }
    RValue_Release(target);
    RValue_Release(a);
    RValue_Release(b);
}
BENCHMARK(BM_Assign_StringOverString);

// A struct with n named properties, and the ids to read.
struct Fixture {
    // Nothing frees this automatically; the benchmark that asked for the fixture must do it.
    QPObjectBase* object;
    std::vector<int32_t> hits;
    std::vector<int32_t> misses;
};

// For n = 4 the struct gets bench_p0 to bench_p3, with values 0 to 3. The misses are ids for
// bench_absent0 to bench_absent3, names that are never set on it.
Fixture MakeStruct(int n) {
    Fixture f;
    f.object = QPObjectBase::Allocate(STRUCT_DEFAULT_SLOT_COUNT, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    for (int i = 0; i < n; ++i) {
        std::string name = "bench_p" + std::to_string(i);
        QPObjectBase::SetNamedReal(f.object, name.c_str(), i, 7);
        f.hits.push_back(Variable_SlotIdForName(name.c_str()));
        f.misses.push_back(Variable_SlotIdForName(("bench_absent" + std::to_string(i)).c_str()));
    }
    return f;
}

void BM_PropertyRead_Hit(benchmark::State& state) {
    Fixture f = MakeStruct(static_cast<int>(state.range(0)));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f.object->ReadSlot(f.hits[i]));
        // The index wraps by comparison, which avoids a division in the timed loop. The list must
        // not be empty, since the read comes before the check; the smallest size used is 4.
        if (++i == f.hits.size()) i = 0;
    }
    QPObjectBase::FreeNow(f.object, false);
}
BENCHMARK(BM_PropertyRead_Hit)->Arg(4)->Arg(32)->Arg(1024);

void BM_PropertyRead_Miss(benchmark::State& state) {
    Fixture f = MakeStruct(static_cast<int>(state.range(0)));
    size_t i = 0;
    for (auto _ : state) {
        // A miss that creates nothing: the own map and the (empty) prototype chain are searched.
        benchmark::DoNotOptimize(QPObjectBase::FindSlotInChain(f.object, f.misses[i]));
        if (++i == f.misses.size()) i = 0;
    }
    QPObjectBase::FreeNow(f.object, false);
}
BENCHMARK(BM_PropertyRead_Miss)->Arg(4)->Arg(32)->Arg(1024);

void BM_PropertyRead_Inherited(benchmark::State& state) {
    Fixture f = MakeStruct(32);
    QPObjectBase* child = QPObjectBase::Allocate(STRUCT_DEFAULT_SLOT_COUNT, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    QPObjectBase::SetNamedReal(child, "bench_own", 1, 7);
    // The child itself holds only bench_own, so none of the 32 ids read below is its own and each
    // read has to go on to the prototype.
    child->prototype = f.object;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(child->ReadSlot(f.hits[i]));
        if (++i == f.hits.size()) i = 0;
    }
    // The child points to f.object as its prototype, so it is freed first.
    QPObjectBase::FreeNow(child, false);
    QPObjectBase::FreeNow(f.object, false);
}
BENCHMARK(BM_PropertyRead_Inherited);

void BM_DenseSlotRead(benchmark::State& state) {
    QPObjectBase* object = QPObjectBase::Allocate(64, VALUE_UNSET, OBJECT_KIND_STRUCT, true);
    int32_t id = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(QPObjectBase::SlotById(object, id));
        // The mask keeps the id within the 64 slots: after 63 comes 64 & 63 = 0. It works because
        // 64 is a power of two, and it must change along with the slot count.
        id = (id + 1) & 63;
    }
    QPObjectBase::FreeNow(object, false);
}
BENCHMARK(BM_DenseSlotRead);

void BM_StructAllocateFree(benchmark::State& state) {
    for (auto _ : state) {
        QPObjectBase* object = QPObjectBase::Allocate(STRUCT_DEFAULT_SLOT_COUNT, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
        QPObjectBase::SetNamedReal(object, "bench_x", 1, 7);
        QPObjectBase::SetNamedReal(object, "bench_y", 2, 7);
        QPObjectBase::FreeNow(object, true);
    }
    // The pool is emptied once, after the loop, so this cost is not in the measured time.
    ObjectPool_FreeAll();
}
BENCHMARK(BM_StructAllocateFree);

}  // namespace

BENCHMARK_MAIN();

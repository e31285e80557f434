// The memory manager against the C library's allocator: allocate + free pairs for each size class
// (and two sizes the pools do not serve), on one thread and on four threads at once, and a batch
// pattern that frees 64 blocks after allocating them. The C library is called through its own
// entry points, since the program's global operators belong to the memory manager.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>

#include "core/base/memory_manager.h"

extern "C" void* __libc_malloc(size_t size);
extern "C" void __libc_free(void* block);

namespace {

void SizeArgs(benchmark::internal::Benchmark* b) {
    // The eight size classes, then a tracked size between classes and a large tracked one.
    for (int64_t size : {8, 16, 32, 64, 128, 256, 512, 16384, 1000, 65536}) b->Arg(size);
}

void BM_ManagerPair(benchmark::State& state) {
    const auto size = size_t(state.range(0));
    for (auto _ : state) {
        void* block = MemoryManager_Allocate(size, __FILE__, __LINE__, false);
        benchmark::DoNotOptimize(block);
        MemoryManager_Deallocate(block);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ManagerPair)->Apply(SizeArgs)->Threads(1)->Threads(4)->UseRealTime();

void BM_LibcPair(benchmark::State& state) {
    const auto size = size_t(state.range(0));
    for (auto _ : state) {
        void* block = __libc_malloc(size);
        benchmark::DoNotOptimize(block);
        __libc_free(block);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LibcPair)->Apply(SizeArgs)->Threads(1)->Threads(4)->UseRealTime();

constexpr int kBatch = 64;

void BM_ManagerBatch64(benchmark::State& state) {
    const auto size = size_t(state.range(0));
    void* blocks[kBatch];
    for (auto _ : state) {
        for (void*& block : blocks) block = MemoryManager_Allocate(size, __FILE__, __LINE__, false);
        benchmark::DoNotOptimize(blocks);
        for (void* block : blocks) MemoryManager_Deallocate(block);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_ManagerBatch64)->Arg(32)->Arg(256)->Arg(1000)->Threads(1)->Threads(4)->UseRealTime();

void BM_LibcBatch64(benchmark::State& state) {
    const auto size = size_t(state.range(0));
    void* blocks[kBatch];
    for (auto _ : state) {
        for (void*& block : blocks) block = __libc_malloc(size);
        benchmark::DoNotOptimize(blocks);
        for (void* block : blocks) __libc_free(block);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_LibcBatch64)->Arg(32)->Arg(256)->Arg(1000)->Threads(1)->Threads(4)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    MemoryManager_Init();  // as the runner does first thing: small blocks come from the pools
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The engine's robin-hood map against std::unordered_map and absl::flat_hash_map: inserting,
// finding (present and absent keys) and removing one million random 32-bit integer keys with
// pointer values. All three allocate through the program's global operators, which are the memory
// manager's.
#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

#include "core/base/robin_hood_map.h"

namespace {

// Each benchmark is written once as a template over a map with Insert, Find and Remove, and Robin,
// Std and Absl adapt the three maps to that shape. Keys() builds the key sets once, and all the
// benchmarks share them, so every map sees the same keys in the same order. The find and remove
// benchmarks start from a map made by Filled, while BM_Insert times the filling itself. Building
// and destroying maps is kept out of the measured time wherever it is not the subject.
constexpr int kKeyCount = 1000000;

struct KeySets {
    std::vector<int32_t> keys;     // distinct, in random order
    std::vector<int32_t> lookups;  // the same keys in another random order
    std::vector<int32_t> absent;   // distinct keys that are not in `keys`
};

// The sets are built on the first call. Each benchmark makes that call before its loop, so the
// cost never falls inside a timed pass.
const KeySets& Keys() {
    static const KeySets sets = [] {
        KeySets s;
        std::mt19937 random(20261213);
        std::vector<int32_t> all;
        // The 2,100,000 draws are values from 0 to 2^31 - 1, of which roughly 1,000 can be
        // expected to be repeats. The surplus of 100,000 covers them, leaving the two million
        // distinct keys that the slices below need.
        all.reserve(size_t(kKeyCount) * 2 + 100000);
        while (all.size() < size_t(kKeyCount) * 2 + 100000) all.push_back(int32_t(random() >> 1));
        // std::unique drops only neighbouring equals, so the sort must come first. The shuffle
        // then undoes the sorted order, which would otherwise put the smallest million in `keys`
        // and larger ones in `absent`.
        std::sort(all.begin(), all.end());
        all.erase(std::unique(all.begin(), all.end()), all.end());
        std::shuffle(all.begin(), all.end(), random);
        s.keys.assign(all.begin(), all.begin() + kKeyCount);
        s.absent.assign(all.begin() + kKeyCount, all.begin() + 2 * kKeyCount);
        s.lookups = s.keys;
        std::shuffle(s.lookups.begin(), s.lookups.end(), random);
        return s;
    }();
    return sets;
}

// The 1 keeps key 0 from becoming a null pointer, which the Find methods return for an absent key.
// Widening before adding lets the largest key, 2147483647, become 2147483648 without overflow
// where pointers have 64 bits. The pointers are never dereferenced.
void* ValueOf(int32_t key) { return reinterpret_cast<void*>(intptr_t(key) + 1); }

struct Robin {
    IntPtrMap map;
    void Insert(int32_t key, void* value) { map.Insert(key, value); }
    void* Find(int32_t key) const {
        const IntPtrMap::Entry* entry = map.Find(key);
        return entry != nullptr ? entry->value : nullptr;
    }
    bool Remove(int32_t key) { return map.Remove(key); }
};

struct Std {
    std::unordered_map<int32_t, void*> map;
    void Insert(int32_t key, void* value) { map[key] = value; }
    void* Find(int32_t key) const {
        const auto it = map.find(key);
        return it != map.end() ? it->second : nullptr;
    }
    // Erasing by key returns how many entries went, 0 or 1 in this map.
    bool Remove(int32_t key) { return map.erase(key) != 0; }
};

struct Absl {
    absl::flat_hash_map<int32_t, void*> map;
    void Insert(int32_t key, void* value) { map[key] = value; }
    void* Find(int32_t key) const {
        const auto it = map.find(key);
        return it != map.end() ? it->second : nullptr;
    }
    bool Remove(int32_t key) { return map.erase(key) != 0; }
};

// Nothing is reserved beforehand, so the map reaches its size by growing, as in BM_Insert.
template <typename Map>
std::unique_ptr<Map> Filled() {
    auto map = std::make_unique<Map>();
    for (int32_t key : Keys().keys) map->Insert(key, ValueOf(key));
    return map;
}

// Inserting every key into an empty map, growth included.
template <typename Map>
void BM_Insert(benchmark::State& state) {
    const std::vector<int32_t>& keys = Keys().keys;
    for (auto _ : state) {
        auto map = std::make_unique<Map>();
        for (int32_t key : keys) map->Insert(key, ValueOf(key));
        benchmark::DoNotOptimize(map.get());
        // Destroying a million entries is not part of inserting, so the map is reset by hand while
        // the clock is stopped.
        state.PauseTiming();
        map.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(keys.size()));
}

template <typename Map>
void Lookups(benchmark::State& state, const std::vector<int32_t>& keys) {
    const auto map = Filled<Map>();
    for (auto _ : state) {
        // Adding up the results makes each Find count, so the compiler cannot drop the calls. The
        // sum is unsigned and may wrap harmlessly; for absent keys it stays 0.
        uintptr_t sum = 0;
        for (int32_t key : keys) sum += reinterpret_cast<uintptr_t>(map->Find(key));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(keys.size()));
}

template <typename Map>
void BM_FindHit(benchmark::State& state) {
    Lookups<Map>(state, Keys().lookups);
}

template <typename Map>
void BM_FindMiss(benchmark::State& state) {
    Lookups<Map>(state, Keys().absent);
}

// Removing every key from a full map, in another order than they were inserted.
template <typename Map>
void BM_Remove(benchmark::State& state) {
    const std::vector<int32_t>& keys = Keys().lookups;
    for (auto _ : state) {
        // A pass empties its map, so each one needs a freshly filled map, made with the clock
        // stopped.
        state.PauseTiming();
        auto map = Filled<Map>();
        state.ResumeTiming();
        int removed = 0;
        for (int32_t key : keys) removed += map->Remove(key) ? 1 : 0;
        benchmark::DoNotOptimize(removed);
        state.PauseTiming();
        map.reset();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(keys.size()));
}

// The last registration has no semicolon, because the line that uses the macro supplies it.
#define MAP_BENCHMARKS(Map)                                                    \
    BENCHMARK_TEMPLATE(BM_Insert, Map)->Unit(benchmark::kMillisecond);   \
    BENCHMARK_TEMPLATE(BM_FindHit, Map)->Unit(benchmark::kMillisecond);  \
    BENCHMARK_TEMPLATE(BM_FindMiss, Map)->Unit(benchmark::kMillisecond); \
    BENCHMARK_TEMPLATE(BM_Remove, Map)->Unit(benchmark::kMillisecond)

MAP_BENCHMARKS(Robin);
MAP_BENCHMARKS(Absl);
MAP_BENCHMARKS(Std);

}  // namespace

int main(int argc, char** argv) {
    MemoryManager_Init();  // as the runner does first thing: small blocks come from the pools
    benchmark::Initialize(&argc, argv);
    // Initialize takes out the flags it knows, so anything left over, such as a mistyped flag,
    // ends the program with status 1.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

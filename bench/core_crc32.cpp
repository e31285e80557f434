// Throughput of the engine's byte hashes: CRC-32 over buffers (the buffer checksum built-in and the
// networking layer), CRC-32 of zero-terminated texts (keys of the data-structure maps) and the
// MurmurHash3 string hash of name-keyed maps.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/base/crc32.h"
#include "core/base/hash_functions.h"
#include "core/runtime/text_utils.h"

namespace {

std::vector<unsigned char> MakeBytes(size_t size) {
    std::vector<unsigned char> bytes(size);
    uint32_t x = 12345;
    for (auto& b : bytes) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<unsigned char>(x >> 24);
    }
    return bytes;
}

void BM_Crc32Buffer(benchmark::State& state) {
    const auto bytes = MakeBytes(static_cast<size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(Crc32_Buffer(bytes.data(), bytes.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc32Buffer)->Arg(4 << 10)->Arg(1 << 20);

// Typical map keys: short identifiers of 8 to 32 characters.
std::vector<std::string> MakeKeys() {
    std::vector<std::string> keys;
    for (int i = 0; i < 256; ++i) keys.push_back("spr_enemy_" + std::string(static_cast<size_t>(i % 23), 'x') + std::to_string(i));
    return keys;
}

void BM_Crc32Text(benchmark::State& state) {
    const auto keys = MakeKeys();
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(Crc32_Text(keys[i++ & 255].c_str()));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_Crc32Text);

void BM_StringHash(benchmark::State& state) {
    const auto keys = MakeKeys();
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(Hash_String(keys[i++ & 255].c_str()));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_StringHash);

}  // namespace

BENCHMARK_MAIN();

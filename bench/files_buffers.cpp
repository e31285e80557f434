// Buffers and digests: typed writes and reads of standard and fast buffers against a plain byte
// vector, and MD5 and SHA-1 throughput against OpenSSL's digests in the same run.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <vector>

#include "files/buffer.h"
#include "files/digest.h"

namespace {

RValue Real(double v) {
    RValue r;
    RValue_FromReal(r, v);
    return r;
}

constexpr int kValues = 4096;

void BM_BufferWriteU32Grow(benchmark::State& state) {
    const RValue value = Real(123456);
    for (auto _ : state) {
        Buffer_Standard buffer(0, buffer_grow, 4);
        for (int i = 0; i < kValues; ++i) buffer.Write(buffer_u32, value);
        benchmark::DoNotOptimize(buffer.Data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kValues);
}
BENCHMARK(BM_BufferWriteU32Grow);

void BM_BufferReadU32(benchmark::State& state) {
    Buffer_Standard buffer(kValues * 4, buffer_fixed, 4);
    RValue out;
    RValue_InitUndefined(out);
    for (auto _ : state) {
        buffer.Seek(0, 0);
        for (int i = 0; i < kValues; ++i) buffer.Read(buffer_u32, out);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kValues);
}
BENCHMARK(BM_BufferReadU32);

void BM_FastBufferWriteU8(benchmark::State& state) {
    const RValue value = Real(7);
    Buffer_Fast buffer(kValues, buffer_fast, 1);
    for (auto _ : state) {
        buffer.Seek(0, 0);
        for (int i = 0; i < kValues; ++i) buffer.Write(buffer_u8, value);
        benchmark::DoNotOptimize(buffer.Data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kValues);
}
BENCHMARK(BM_FastBufferWriteU8);

// The peer: appending the same 32-bit values to a byte vector.
void BM_VectorAppendU32(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<uint8_t> bytes;
        for (int i = 0; i < kValues; ++i) {
            const uint32_t v = 123456;
            bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(&v), reinterpret_cast<const uint8_t*>(&v) + 4);
        }
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kValues);
}
BENCHMARK(BM_VectorAppendU32);

std::vector<uint8_t> MakeBytes(size_t size) {
    std::vector<uint8_t> bytes(size);
    uint32_t x = 12345;
    for (auto& b : bytes) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(x >> 24);
    }
    return bytes;
}

void BM_Md5(benchmark::State& state) {
    const auto bytes = MakeBytes(1 << 20);
    for (auto _ : state) benchmark::DoNotOptimize(Md5_OfBytes(bytes.data(), bytes.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (1 << 20));
}
BENCHMARK(BM_Md5);

void BM_Sha1(benchmark::State& state) {
    const auto bytes = MakeBytes(1 << 20);
    for (auto _ : state) benchmark::DoNotOptimize(Sha1_OfBytes(bytes.data(), bytes.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (1 << 20));
}
BENCHMARK(BM_Sha1);

void OpenSslDigest(benchmark::State& state, const EVP_MD* md) {
    const auto bytes = MakeBytes(1 << 20);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    for (auto _ : state) {
        EVP_Digest(bytes.data(), bytes.size(), digest, &length, md, nullptr);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (1 << 20));
}
void BM_OpenSslMd5(benchmark::State& state) { OpenSslDigest(state, EVP_md5()); }
void BM_OpenSslSha1(benchmark::State& state) { OpenSslDigest(state, EVP_sha1()); }
BENCHMARK(BM_OpenSslMd5);
BENCHMARK(BM_OpenSslSha1);

}  // namespace

BENCHMARK_MAIN();

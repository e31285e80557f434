// Buffers and digests: typed writes and reads of standard and fast buffers against a plain byte
// vector, MD5 and SHA-1 throughput against OpenSSL's digests in the same run, and reading a text
// file of 1,000,000 numbers (file_text_read_real) against strtod over the same text.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <locale.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "files/buffer.h"
#include "files/buffered_file.h"
#include "files/digest.h"

namespace {

// Wraps a number as the RValue that Buffer writes take. The write cases call it before their timed
// loop, so the wrapping is not in the figure.
RValue Real(double v) {
    RValue r;
    RValue_FromReal(r, v);
    return r;
}

// Values per timed pass: 16,384 bytes in the u32 cases, 4,096 in the u8 case.
constexpr int kValues = 4096;

void BM_BufferWriteU32Grow(benchmark::State& state) {
    const RValue value = Real(123456);
    for (auto _ : state) {
        // Made anew at size 0 in each iteration, so growth, construction and release are all
        // timed, as they are for the vector peer.
        Buffer_Standard buffer(0, buffer_grow, 4);
        for (int i = 0; i < kValues; ++i) buffer.Write(buffer_u32, value);
        benchmark::DoNotOptimize(buffer.Data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kValues);
}
BENCHMARK(BM_BufferWriteU32Grow);

void BM_BufferReadU32(benchmark::State& state) {
    // Sized for exactly one pass of 4-byte reads; the size and the loop count both follow kValues
    // and must change together.
    Buffer_Standard buffer(kValues * 4, buffer_fixed, 4);
    RValue out;
    RValue_InitUndefined(out);
    for (auto _ : state) {
        // Without this, the second pass would begin where the first ended, at byte 16,384, with
        // nothing left to read.
        buffer.Seek(0, 0);
        for (int i = 0; i < kValues; ++i) buffer.Read(buffer_u32, out);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kValues);
}
BENCHMARK(BM_BufferReadU32);

void BM_FastBufferWriteU8(benchmark::State& state) {
    const RValue value = Real(7);
    // Allocated once outside the loop with one byte per value, so only the seek and the writes are
    // timed.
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

// The seed is fixed, so the digests here and OpenSSL's hash identical bytes on every run.
std::vector<uint8_t> MakeBytes(size_t size) {
    std::vector<uint8_t> bytes(size);
    uint32_t x = 12345;
    for (auto& b : bytes) {
        // Unsigned arithmetic wraps modulo 2^32: the first step turns 12345 into 87628868, whose
        // top byte is 5.
        x = x * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat after short
        // periods.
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
    // Large enough for any OpenSSL digest, so one body serves both MD5 (16 bytes) and SHA-1 (20).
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

// 1,000,000 numbers, one to a line, as a game's saved table would hold them.
const std::string& NumbersText() {
    // Built on the first call and then shared, so both parsing cases read the same text, from
    // -1000.000000 to 248999.750000. Quarters are exact in binary and to_string's six decimals
    // lose nothing.
    static const std::string text = [] {
        std::string t;
        for (int i = 0; i < 1000000; ++i) t += std::to_string(i * 0.25 - 1000.0) + "\r\n";
        return t;
    }();
    return text;
}

void BM_FileTextReadReal1M(benchmark::State& state) {
    const std::string& text = NumbersText();
    for (auto _ : state) {
        BufferedFile* file = BufferedFile_OpenFromText(text.data(), text.size());
        double sum = 0, value = 0;
        int64_t count = 0;
        // A result of zero or less ends the loop, at the end of the text or on a failed read; the
        // count below tells the two apart.
        while (BufferedFile_ReadReal(file, &value) > 0) {
            sum += value;
            ++count;
        }
        // SkipWithError does not leave the function, so the file is still closed below.
        if (count != 1000000) state.SkipWithError("not every number was read");
        benchmark::DoNotOptimize(sum);
        BufferedFile_Close(file);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 1000000);
}
BENCHMARK(BM_FileTextReadReal1M)->Unit(benchmark::kMillisecond);

// The peer: strtod over the same terminated text in memory.
void BM_StrtodOverText1M(benchmark::State& state) {
    const std::string& text = NumbersText();
    // An explicit "C" locale keeps the point as decimal separator whatever the process locale is.
    // It is made and freed outside the timed loop.
    locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    for (auto _ : state) {
        const char* at = text.c_str();
        double sum = 0;
        for (;;) {
            char* end = nullptr;
            const double value = strtod_l(at, &end, c);
            // strtod_l skips the line ends before each number itself. After the last one it finds
            // only whitespace and the terminator, converts nothing and sets end back to at.
            if (end == at) break;
            sum += value;
            at = end;
        }
        benchmark::DoNotOptimize(sum);
    }
    freelocale(c);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 1000000);
}
BENCHMARK(BM_StrtodOverText1M)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

// Fuzzes the scattered reads over a stream of framed packets cut by random read ends.
//
// The input's even bytes choose the packets (mostly one length, some of other lengths, some empty),
// its odd bytes the reads' sizes. The stream is read as a socket reads it: scattered once a length
// was learnt and no packet is kept by the cutter, cut from the receive buffer otherwise, another
// scattered read after one that filled every place. Checked besides "no crash": the payloads arrive
// whole and in order, exactly as one cut of the whole stream delivers them; a read that ends inside
// a packet leaves nothing in the cutter's keeping; and a kept part handed to the cutter (as when the
// stream is next read plainly) loses nothing.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/memory_manager.h"
#include "net/packet_framing.h"
#include "net/packet_scatter.h"
#include "net/stream_receive.h"

namespace {

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_packet_scatter: broken invariant: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    constexpr uint64_t kCap = 1u << 20;
    const size_t usual = PacketScatter::kMinPayload;
    std::vector<uint8_t> stream;
    std::vector<std::string> expected;
    std::vector<size_t> reads;
    for (size_t i = 0; i + 1 < size && expected.size() < 48; i += 2) {
        const uint8_t pick = data[i];
        const size_t length = pick < 200 ? usual : pick < 240 ? usual + (pick - 200) * 37 : pick < 250 ? 0 : pick;
        std::string payload(length, '\0');
        for (size_t j = 0; j < length; ++j) payload[j] = char((expected.size() * 31 + j) % 253);
        uint8_t header[kPacketHeaderSize];
        Packet_WriteHeader(header, uint32_t(length));
        stream.insert(stream.end(), header, header + kPacketHeaderSize);
        stream.insert(stream.end(), payload.begin(), payload.end());
        expected.push_back(payload);
        // Reads from 1 byte to about two packets, the sizes the byte picks spread over them.
        const uint8_t r = data[i + 1];
        reads.push_back(r < 16 ? size_t(r) + 1 : r < 32 ? usual + 12 - (r - 16) : (size_t(r) * 131) % (2 * usual + 40) + 1);
    }
    const bool releaseAtEnd = (data[size - 1] & 1) != 0;

    PendingBytes reassembly;
    PacketScatter scatter;
    std::vector<std::string> out;
    std::vector<uint8_t> buffer(700 + data[0] * 3);
    const auto cut = [&](const uint8_t* bytes, size_t count) {
        const PacketCutResult result = Packet_Cut(reassembly, bytes, count, kCap, [&](const uint8_t* b, size_t c) {
            const uint8_t* payload = nullptr;
            const size_t length = Packet_Payload(b, c, &payload);
            Check(payload != b, "an unframed chunk in a stream of framed packets");
            scatter.Learn(length);
            out.emplace_back(reinterpret_cast<const char*>(payload), length);
            return true;
        });
        Check(result == PacketCutResult::kDone, "the cutter stopped");
    };
    size_t at = 0;
    size_t next = 0;
    while (at < stream.size()) {
        const size_t end = std::min(stream.size(), at + reads[next++ % reads.size()]);
        // Half way through, a kept part may be handed to the cutter and one read made plainly.
        if (releaseAtEnd && next == reads.size() / 2 && scatter.Holding()) {
            scatter.Release(cut);
            Check(!scatter.Holding(), "still holding after the release");
            cut(stream.data() + at, end - at);
            at = end;
            continue;
        }
        while (at < end) {
            if (!reassembly.Empty() || !scatter.Ready(kCap)) {
                Check(!scatter.Holding(), "a kept part while the stream is cut");
                const size_t n = std::min(buffer.size(), end - at);
                cut(stream.data() + at, n);
                at += n;
                continue;
            }
            bool filled = false;
            const auto adopt = [&](uint8_t* block) {
                out.emplace_back(reinterpret_cast<const char*>(block), scatter.Payload());
                QP_FREE(block);
                return true;
            };
            scatter.Read(StreamReceive(stream.data(), &at, end), buffer.data(), buffer.size(), adopt, cut, &filled);
            if (scatter.Holding()) Check(reassembly.Empty(), "a packet kept twice");
            if (!filled) break;
        }
    }
    Check(!scatter.Holding() && reassembly.Empty(), "bytes left at the end of the stream");
    Check(out == expected, "payloads lost, changed or reordered");
    return 0;
}

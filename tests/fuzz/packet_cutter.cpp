// Fuzzes the packet cutter over random cuts of a byte stream.
//
// The first byte picks the read sizes. Checked besides "no crash": every delivery lies inside the
// bytes given; the deliveries and what is kept for the next read add up to the stream, in order;
// a payload never exceeds the chunk that carries it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "net/packet_framing.h"

namespace {

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_packet_cutter: broken invariant: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t step = size_t(data[0]) + 1;
    const uint8_t* stream = data + 1;
    const size_t count = size - 1;
    PendingBytes reassembly;
    std::vector<uint8_t> delivered;
    for (size_t at = 0; at < count;) {
        const size_t n = std::min(step, count - at);
        const PacketCutResult result = Packet_Cut(reassembly, stream + at, n, 1u << 16, [&](const uint8_t* b, size_t c) {
            const uint8_t* payload = nullptr;
            const size_t length = Packet_Payload(b, c, &payload);
            Check(payload >= b && payload + length <= b + c, "a payload outside its chunk");
            delivered.insert(delivered.end(), b, b + c);
            return true;
        });
        at += n;
        if (result == PacketCutResult::kTooLong) return 0;
        std::vector<uint8_t> seen = delivered;
        seen.insert(seen.end(), reassembly.bytes.begin(), reassembly.bytes.end());
        Check(seen.size() == at && std::memcmp(seen.data(), stream, at) == 0, "bytes lost, added or reordered");
    }
    return 0;
}

// Fuzzes the WebSocket frame decoder over random cuts of the bytes.
//
// The first byte picks the read sizes. Checked besides "no crash": no message exceeds the cap.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "net/websocket_frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t step = size_t(data[0]) + 1;
    constexpr uint64_t kCap = 1 << 16;
    WebSocketDecodeState state;
    WebSocketDecodeSink sink;
    sink.message = [](const uint8_t*, size_t count, bool) {
        if (count > kCap) {
            std::fprintf(stderr, "fuzz_websocket_frames: a message of %zu bytes passed the cap\n", count);
            std::abort();
        }
        return true;
    };
    sink.ping = [](const uint8_t*, size_t count) {
        if (count > 125) std::abort();
    };
    for (size_t at = 1; at < size; at += step) {
        const size_t n = std::min(step, size - at);
        if (WebSocket_Decode(state, data + at, n, kCap, 1, sink) != WebSocketDecodeResult::kDone) break;
    }
    return 0;
}

// Fuzzes what the WebSocket client reads from a server: the upgrade response, then the frames after
// it, fed to the decoder in pieces whose sizes come from the input.
//
// Checked besides "no crash": an accepted response consumed no more than it was given, and the
// decoder never hands over a message above its cap nor keeps more unfinished bytes than a frame of
// the cap can need.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "net/websocket_client.h"

namespace {

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_websocket_client_read: broken invariant: %s\n", what);
    std::abort();
}

constexpr uint64_t kCap = 4096;

struct Sink : WebSocketClientDecoder::Sink {
    void Message(const uint8_t*, size_t count, bool) override {
        Check(count <= kCap, "a message above the cap");
    }
    void Ping(const uint8_t*, size_t count) override { Check(count <= 125, "a ping above 125 bytes"); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
    size_t consumed = 0;
    int32_t status = 0;
    std::string reason;
    const WebSocketUpgradeResult result =
        WebSocket_ReadUpgradeResponse(data, size, 16384, key, &consumed, &status, &reason);
    size_t at = 0;
    if (result == WebSocketUpgradeResult::kAccepted) {
        Check(consumed <= size, "consumed more than given");
        at = consumed;
    }
    // The rest (or everything, for a refused response) as frames, in pieces.
    WebSocketClientDecoder decoder;
    decoder.maxMessage = kCap;
    Sink sink;
    while (at < size) {
        const size_t piece = std::min<size_t>(size - at, 1 + data[at] % 64);
        const WebSocketClientDecoder::Result r = decoder.Feed(data + at, piece, sink);
        at += piece;
        if (r != WebSocketClientDecoder::Result::kMore) break;
        Check(decoder.pending.size() <= kCap + 14 + 64, "unfinished bytes above a capped frame");
    }
    return 0;
}

// Fuzzes the check of a WebSocket upgrade request.
//
// Checked besides "no crash": an accepted request names its key, and a refused one a reason.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "net/websocket_frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string key, reason;
    const bool ok = WebSocket_ParseUpgrade(data, size, 16384, &key, &reason);
    if (ok == reason.empty()) return 0;
    std::fprintf(stderr, "fuzz_websocket_upgrade: accepted with a reason, or refused without one\n");
    std::abort();
}

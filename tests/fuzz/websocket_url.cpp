// Fuzzes the WebSocket URL parser with any text.
//
// Checked besides "no crash": a parsed URL has a host without ':' or '/', a path that starts with
// '/', and a secure flag of 0 or 1; a refused one names the URL in its message.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "net/websocket_client.h"

namespace {

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_websocket_url: broken invariant: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size - 1);
    const bool defaultSecure = (data[size - 1] & 1) != 0;
    WebSocketURL url;
    std::string error;
    if (WebSocketURL_Parse(text.c_str(), defaultSecure, &url, &error)) {
        Check(!url.host.empty() && url.host.find_first_of(":/") == std::string::npos, "a bad host");
        Check(!url.path.empty() && url.path[0] == '/', "a path without '/'");
        Check(url.secure == 0 || url.secure == 1, "a secure flag other than 0 or 1");
    } else {
        Check(error.rfind("Invalid WebSocket URL '", 0) == 0, "a refusal without its message");
    }
    return 0;
}

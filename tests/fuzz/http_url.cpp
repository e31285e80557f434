// Fuzzes the HTTP URL splitter (libcurl's URL parser behind it) with any text.
//
// Checked besides "no crash": a split URL is http or https with a host and a port in range.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "net/http_request.h"

namespace {

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_http_url: broken invariant: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    HttpUrlParts parts;
    std::string error;
    if (Http_CrackUrl(text.c_str(), &parts, &error)) {
        Check(parts.scheme == kHttpSchemeHttp || parts.scheme == kHttpSchemeHttps, "another scheme");
        Check(!parts.host.empty(), "no host");
        Check(parts.port > 0 && parts.port <= 65535, "a port out of range");
    } else {
        Check(!error.empty(), "a refusal without a reason");
    }
    return 0;
}

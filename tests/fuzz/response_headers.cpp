// Fuzzes the split of HTTP response header text into names and values.
//
// Checked besides "no crash": every name and value is a piece of one line (no line end inside), a
// name never holds ": ", and the line "name: value" occurs in the text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "files/async_request.h"

namespace {

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_response_headers: broken invariant: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The engine hands the parser a zero-terminated text: the input up to its first 0 byte.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string terminated = text.c_str();
    AsyncRequest_ForEachHeader(
        terminated.c_str(),
        [](void* context, const std::string& name, const std::string& value) {
            const std::string& whole = *static_cast<const std::string*>(context);
            Check(name.find_first_of("\r\n") == std::string::npos, "a line end inside a name");
            Check(value.find_first_of("\r\n") == std::string::npos, "a line end inside a value");
            Check(name.find(": ") == std::string::npos, "a name holds the separator");
            Check(whole.find(name + ": " + value) != std::string::npos, "a header line not in the text");
        },
        const_cast<std::string*>(&terminated));
    return 0;
}

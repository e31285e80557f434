// Fuzzes zip extraction of any bytes with a recording writer.
//
// Checked besides "no crash": every path written starts with the destination and a separator and,
// read with both separators, never steps above it (no "..", no absolute or drive part after it), no
// written path is longer than the path limit, and no entry passes the size limit.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "core/base/console.h"
#include "files/buffer.h"
#include "files/zip_extract.h"

namespace {

constexpr const char* kDestination = "dest";
constexpr uint64_t kLimit = 1u << 20;

void Check(bool condition, const char* what, const char* path) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_zip_extract: broken invariant: %s (%s)\n", what, path);
    std::abort();
}

// Depth below the destination after each step; false when a step climbs above it.
bool StaysInside(std::string_view rest) {
    int depth = 0;
    size_t start = 0;
    for (size_t i = 0; i <= rest.size(); ++i) {
        if (i < rest.size() && rest[i] != '/' && rest[i] != '\\') continue;
        const std::string_view step = rest.substr(start, i - start);
        if (step == "..") {
            if (--depth < 0) return false;
        } else if (!step.empty() && step != ".") {
            // A drive is a letter and a colon ("C:"); other names with a colon are plain file names here.
            const bool letter = (step[0] >= 'A' && step[0] <= 'Z') || (step[0] >= 'a' && step[0] <= 'z');
            if (step.size() >= 2 && letter && step[1] == ':' && start == 0) return false;
            ++depth;
        } else if (step.empty() && start == 0) {
            return false;  // absolute after the separator
        }
        start = i + 1;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    static bool quiet = [] {
        Console_SetCapture([](const char*) {});
        return true;
    }();
    (void)quiet;
    Buffer_SetDecompressLimit(int32_t(kLimit));
    uint64_t total = 0;
    const std::string prefix = std::string(kDestination) + "/";
    Zip_ExtractFromMemory(data, size, kDestination, [&](const char* path, const uint8_t*, size_t length) {
        Check(std::strncmp(path, prefix.c_str(), prefix.size()) == 0, "path outside the destination", path);
        Check(StaysInside(std::string_view(path).substr(prefix.size())), "path climbs out of the destination", path);
        Check(std::strlen(path) <= kZipMaxPathLength, "path past the limit", path);
        total += length;
        Check(total <= kLimit, "entries past the decompression limit", path);
        return true;
    });
    return 0;
}

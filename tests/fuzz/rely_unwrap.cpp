// Fuzzes the check and strip of received reliable datagrams.
//
// Checked besides "no crash": a payload offset, when one is given, lies inside the datagram.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "net/rely_udp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int calls = 0;
    if (++calls % 4096 == 0) RelyUDP_Reset();  // the peer records stay bounded
    const int32_t start = RelyUDP_Unwrap(3, data, size, "127.0.0.1", 4000);
    if (start >= 0 && size_t(start) > size) {
        std::fprintf(stderr, "fuzz_rely_unwrap: payload offset %d past %zu bytes\n", start, size);
        std::abort();
    }
    return 0;
}

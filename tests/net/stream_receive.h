// A socket's scattered receive simulated over a byte stream, for the scattered-read tests and the
// fuzz target: the bytes from *at up to end fill the places in order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "net/packet_scatter.h"

// The receive of the bytes from stream[*at] up to stream[end] (advancing *at past those taken): the
// bytes received, or -1 when none were left before end, as a socket with nothing waiting answers.
// stream and at must outlive the function; end is taken as it is now.
inline PacketScatter::ReceiveFn StreamReceive(const uint8_t* stream, size_t* at, size_t end) {
    return [stream, at, end](const NetBytes* parts, int count) {
        size_t got = 0;
        for (int i = 0; i < count && *at < end; ++i) {
            const size_t n = std::min(parts[i].count, end - *at);
            std::memcpy(parts[i].bytes, stream + *at, n);
            *at += n;
            got += n;
        }
        return got > 0 ? int64_t(got) : int64_t(-1);
    };
}

// Receiving framed packets straight into the blocks their buffers will own.
//
// A stream that carries packets of one payload length (a game's state packets usually keep theirs)
// is read at a packet boundary with one receive that fills, in turn, a 12-byte header place and a
// block of that length for each packet expected, then the socket's receive buffer for whatever
// follows. Each packet whose header announces exactly that length and whose block was filled is
// handed on with its block: its bytes were copied once, by the system. The bytes from the first
// that do not make such a packet (a packet of another length, unframed bytes, a packet cut by the
// end of the read) go on, contiguous and in order, to the ordinary cutter, which sees the stream
// exactly as an ordinary read would have shown it from there. A read that ends inside a packet of
// that length keeps the part received, and the next read receives the rest into the same block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/net/net_socket.h"

class PacketScatter {
public:
    // Payloads below this length are cut from the receive buffer: copying them costs less than a
    // block and two places each.
    static constexpr uint32_t kMinPayload = 2048;
    // At most this many packets are prepared for one read, and at most this many bytes of blocks.
    static constexpr int32_t kMaxPackets = 64;
    static constexpr size_t kMaxBlockBytes = size_t(1) << 20;

    // One receive into the places given (at most kNetMaxParts): the bytes received, 0 when the peer
    // closed, -1 when nothing was waiting or on error.
    using ReceiveFn = std::function<int64_t(const NetBytes* parts, int count)>;
    // A whole packet's payload block of Payload() bytes; ownership passes with it (also when false is
    // answered: false stops the read's deliveries).
    using AdoptFn = std::function<bool(uint8_t* block)>;
    // Bytes from the first that did not make a whole packet of the expected length, in stream order.
    using RestFn = std::function<void(const uint8_t* bytes, size_t count)>;

    PacketScatter() = default;
    ~PacketScatter();
    PacketScatter(const PacketScatter&) = delete;
    PacketScatter& operator=(const PacketScatter&) = delete;

    // The payload length of a framed packet just delivered: once two packets in a row had it, it is
    // the length the next reads expect (a stream whose lengths change from packet to packet would
    // only pay for places it cannot use and the bytes gathered from them).
    void Learn(size_t payload);
    uint32_t Payload() const { return m_payload; }
    // True when a length worth scattering was learnt and a packet of it fits under the cap.
    bool Ready(uint64_t maxPacket) const {
        return m_repeated && m_payload >= kMinPayload && m_payload <= kMaxBlockBytes &&
               uint64_t(m_payload) + 12 <= maxPacket;
    }

    // One receive at a packet boundary (or into the rest of a packet kept by the last read), only
    // when Ready; the tail place is the receive buffer. Answers the receive's result; *filled is set
    // when every place was filled (more may be waiting).
    int64_t Read(const ReceiveFn& receive, uint8_t* tail, size_t tailSize, const AdoptFn& adopt,
                 const RestFn& rest, bool* filled);

    // True while the last read's end lies inside a packet kept for the next read.
    bool Holding() const { return m_held > 0; }
    // Hands a kept packet's part to rest, before the stream is read any other way than by Read.
    void Release(const RestFn& rest);

private:
    void FreeBlocks();
    // True when the bytes (at most a header's worth are looked at) begin a framing header that
    // announces the learnt length.
    bool StartsPacket(const uint8_t* bytes, size_t count) const;

    uint32_t m_payload = 0;
    bool m_repeated = false;          // the last two packets learnt had m_payload
    int32_t m_expect = 4;             // packets prepared for the next read
    std::vector<uint8_t*> m_blocks;   // blocks of m_payload bytes, ready for the next reads
    std::vector<uint8_t> m_headers;   // a 12-byte place per prepared packet
    std::vector<uint8_t> m_leftover;  // scattered bytes gathered after a mismatch
    size_t m_held = 0;                // bytes of the next packet received (header place 0, block 0)
};

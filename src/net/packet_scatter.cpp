#include "net/packet_scatter.h"

#include <algorithm>
#include <cstring>

#include "core/base/little_endian.h"
#include "core/base/memory_manager.h"
#include "net/packet_framing.h"

PacketScatter::~PacketScatter() {
    FreeBlocks();
}

void PacketScatter::FreeBlocks() {
    for (uint8_t* block : m_blocks) QP_FREE(block);
    m_blocks.clear();
    m_held = 0;
}

void PacketScatter::Learn(size_t payload) {
    if (payload == m_payload) {
        m_repeated = true;
        return;
    }
    FreeBlocks();
    m_payload = payload > UINT32_MAX ? 0 : uint32_t(payload);
    m_repeated = false;
    m_expect = 4;
}

bool PacketScatter::StartsPacket(const uint8_t* bytes, size_t count) const {
    uint8_t header[kPacketHeaderSize];
    Packet_WriteHeader(header, m_payload);
    return std::memcmp(bytes, header, std::min<size_t>(count, kPacketHeaderSize)) == 0;
}

void PacketScatter::Release(const RestFn& rest) {
    if (m_held == 0) return;
    const size_t held = m_held;
    m_held = 0;
    std::vector<uint8_t> bytes(m_headers.begin(), m_headers.begin() + std::min<size_t>(held, kPacketHeaderSize));
    if (held > kPacketHeaderSize) bytes.insert(bytes.end(), m_blocks[0], m_blocks[0] + (held - kPacketHeaderSize));
    rest(bytes.data(), bytes.size());
}

int64_t PacketScatter::Read(const ReceiveFn& receive, uint8_t* tail, size_t tailSize, const AdoptFn& adopt,
                            const RestFn& rest, bool* filled) {
    *filled = false;
    const size_t packet = kPacketHeaderSize + size_t(m_payload);
    const int32_t count = std::max<int32_t>(
        1, std::min({m_expect, kMaxPackets, int32_t(kMaxBlockBytes / m_payload), (kNetMaxParts - 1) / 2}));
    while (int32_t(m_blocks.size()) < count) m_blocks.push_back(static_cast<uint8_t*>(QP_ALLOC(m_payload, false)));
    m_headers.resize(size_t(count) * kPacketHeaderSize);
    // The places in stream order; the first packet's first m_held bytes came with the last read.
    NetBytes parts[kNetMaxParts];
    int parted = 0;
    for (int32_t i = 0; i < count; ++i) {
        parts[parted++] = NetBytes{&m_headers[size_t(i) * kPacketHeaderSize], kPacketHeaderSize};
        parts[parted++] = NetBytes{m_blocks[size_t(i)], m_payload};
    }
    if (tailSize > 0) parts[parted++] = NetBytes{tail, tailSize};
    NetBytes* first = parts;
    size_t skip = m_held;
    while (skip >= first->count) {
        skip -= first->count;
        ++first;
    }
    first->bytes = static_cast<uint8_t*>(first->bytes) + skip;
    first->count -= skip;
    const int64_t got = receive(first, int(parts + parted - first));
    if (got <= 0) return got;
    const size_t received = m_held + size_t(got);
    m_held = 0;
    *filled = received == size_t(count) * packet + tailSize;

    // The whole packets of the expected length, from the front.
    int32_t whole = 0;
    size_t at = 0;
    while (whole < count && received - at >= packet) {
        if (!StartsPacket(&m_headers[size_t(whole) * kPacketHeaderSize], kPacketHeaderSize)) break;
        at += packet;
        ++whole;
    }
    // A read that ended inside a packet of the expected length (its header, as far as it came,
    // announces that length) keeps the part for the next read, which receives the rest into the
    // same block: the stream stays at a packet boundary for the scattered reads.
    size_t left = received - at;
    const bool inPlaces = whole < count;
    const uint8_t* next = inPlaces ? &m_headers[size_t(whole) * kPacketHeaderSize] : tail;
    const bool keep = left > 0 && left < packet && StartsPacket(next, left);
    // Otherwise what follows the whole packets goes to the cutter, contiguous: gathered from the
    // places it was scattered over, unless it all lies in the tail.
    const uint8_t* after = tail;
    if (left > 0 && inPlaces && !keep) {
        m_leftover.clear();
        size_t want = left;
        for (int32_t i = whole; i < count && want > 0; ++i) {
            const uint8_t* header = &m_headers[size_t(i) * kPacketHeaderSize];
            const size_t h = std::min<size_t>(want, kPacketHeaderSize);
            m_leftover.insert(m_leftover.end(), header, header + h);
            want -= h;
            const size_t b = std::min<size_t>(want, m_payload);
            m_leftover.insert(m_leftover.end(), m_blocks[size_t(i)], m_blocks[size_t(i)] + b);
            want -= b;
        }
        m_leftover.insert(m_leftover.end(), tail, tail + want);
        after = m_leftover.data();
    }

    // Packets in the next read: about as many as the reads have been bringing. A burst the system
    // hands over in two reads (its receive window) must not shrink the places for the next burst,
    // so the count falls back slowly; a read that filled every place doubles it.
    const int32_t seen = int32_t(std::min<size_t>(received / packet + (keep ? 1 : 0), size_t(kMaxPackets)));
    const int32_t wanted = std::max(4, seen + seen / 4 + 1);
    m_expect = *filled ? std::min(count * 2, kMaxPackets) : std::max(wanted, m_expect - std::max(1, m_expect / 16));

    // The whole packets' blocks leave with them; the spares beyond the next read's need are freed.
    bool go = true;
    int32_t handed = 0;
    while (handed < whole && go) {
        uint8_t* block = m_blocks[size_t(handed)];
        ++handed;
        go = adopt(block);
    }
    m_blocks.erase(m_blocks.begin(), m_blocks.begin() + handed);
    if (go && keep) {
        // The kept part moves to the first packet's places: from the places of packet `whole`
        // (its block is block 0 now) by its header alone, from the tail by a copy of less than a
        // packet (the cutter would have copied it and every packet of the reads after it).
        if (m_blocks.empty()) m_blocks.push_back(static_cast<uint8_t*>(QP_ALLOC(m_payload, false)));
        if (inPlaces) {
            if (whole > 0) std::memcpy(&m_headers[0], next, kPacketHeaderSize);
        } else {
            std::memcpy(&m_headers[0], tail, std::min<size_t>(left, kPacketHeaderSize));
            if (left > kPacketHeaderSize) std::memcpy(m_blocks[0], tail + kPacketHeaderSize, left - kPacketHeaderSize);
        }
        m_held = left;
        left = 0;
    }
    while (int32_t(m_blocks.size()) > std::max<int32_t>(m_expect, m_held > 0 ? 1 : 0)) {
        QP_FREE(m_blocks.back());
        m_blocks.pop_back();
    }
    if (go && left > 0) rest(after, left);
    return got;
}

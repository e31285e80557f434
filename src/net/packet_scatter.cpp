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

int64_t PacketScatter::Read(const ReceiveFn& receive, uint8_t* tail, size_t tailSize, const AdoptFn& adopt,
                            const RestFn& rest, bool* filled) {
    *filled = false;
    const size_t packet = kPacketHeaderSize + size_t(m_payload);
    const int32_t count = std::max<int32_t>(
        1, std::min({m_expect, kMaxPackets, int32_t(kMaxBlockBytes / m_payload), (kNetMaxParts - 1) / 2}));
    while (int32_t(m_blocks.size()) < count) m_blocks.push_back(static_cast<uint8_t*>(QP_ALLOC(m_payload, false)));
    m_headers.resize(size_t(count) * kPacketHeaderSize);
    NetBytes parts[kNetMaxParts];
    int parted = 0;
    for (int32_t i = 0; i < count; ++i) {
        parts[parted++] = NetBytes{&m_headers[size_t(i) * kPacketHeaderSize], kPacketHeaderSize};
        parts[parted++] = NetBytes{m_blocks[size_t(i)], m_payload};
    }
    if (tailSize > 0) parts[parted++] = NetBytes{tail, tailSize};
    const int64_t got = receive(parts, parted);
    if (got <= 0) return got;
    const size_t received = size_t(got);
    *filled = received == size_t(count) * packet + tailSize;

    // The whole packets of the expected length, from the front.
    int32_t whole = 0;
    size_t at = 0;
    while (whole < count && received - at >= packet) {
        const uint8_t* header = &m_headers[size_t(whole) * kPacketHeaderSize];
        if (GetLittleEndian<uint32_t>(header) != kPacketMagic ||
            GetLittleEndian<uint32_t>(header + 4) != kPacketHeaderSize ||
            GetLittleEndian<uint32_t>(header + 8) != m_payload)
            break;
        at += packet;
        ++whole;
    }
    // What follows them, contiguous: gathered from the places it was scattered over, unless it all
    // lies in the tail.
    const uint8_t* after = tail;
    const size_t left = received - at;
    if (left > 0 && whole < count) {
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

    // Packets in the next read: about as many as this one brought, more when it filled every place.
    const int32_t seen = int32_t(std::min<size_t>(received / packet, size_t(kMaxPackets)));
    m_expect = *filled ? std::min(count * 2, kMaxPackets) : std::max(4, seen + seen / 4 + 1);

    // The whole packets' blocks leave with them; the spares beyond the next read's need are freed.
    bool go = true;
    int32_t handed = 0;
    while (handed < whole && go) {
        uint8_t* block = m_blocks[size_t(handed)];
        ++handed;
        go = adopt(block);
    }
    m_blocks.erase(m_blocks.begin(), m_blocks.begin() + handed);
    while (int32_t(m_blocks.size()) > m_expect) {
        QP_FREE(m_blocks.back());
        m_blocks.pop_back();
    }
    if (go && left > 0) rest(after, left);
    return got;
}

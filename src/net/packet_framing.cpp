/*
 * Cuts a byte stream into packets and builds their 12-byte headers of three little-endian fields:
 * magic, header size and length. Packet_Cut delivers each whole packet in order and leaves an
 * unfinished tail in PendingBytes, so one stream must keep passing the same object. Bytes that
 * start no known header are delivered as they came.
 */
#include "net/packet_framing.h"

#include <algorithm>
#include <cstring>

#include "core/base/little_endian.h"

void PendingBytes::Store(const uint8_t* data, size_t n) {
    if (n == 0) {
        bytes.clear();
        return;
    }
    // Assigning a vector from its own storage is not allowed, so a source inside the block is
    // moved instead, with memmove because the ranges may overlap.
    if (!bytes.empty() && data >= bytes.data() && data < bytes.data() + bytes.size()) {
        // The bytes already lie in the block: move them to the front.
        const size_t offset = size_t(data - bytes.data());
        if (offset != 0) std::memmove(bytes.data(), data, n);
        bytes.resize(n);
        return;
    }
    bytes.assign(data, data + n);
}

int64_t Packet_FramedLength(const uint8_t* bytes, size_t count) {
    if (count < 12) return -1;
    const uint32_t magic = GetLittleEndian<uint32_t>(bytes);
    const uint32_t size = GetLittleEndian<uint32_t>(bytes + 4);
    const uint32_t length = GetLittleEndian<uint32_t>(bytes + 8);
    // Here the length counts the payload alone, so the header is added, in 64 bits so that a huge
    // length cannot wrap.
    if (magic == kPacketMagic && size == kPacketHeaderSize) return int64_t(kPacketHeaderSize) + int64_t(length);
    // This length counts the whole packet. Requiring at least 12 keeps Packet_Cut moving: a length
    // of 0 would never advance its loop.
    if (magic == kDebuggerMagic && size == kDebuggerHeaderSize && length >= 12) return int64_t(length);
    return -1;
}

bool Packet_MayBeHeaderStart(const uint8_t* bytes, size_t count) {
    if (count == 0 || count >= 12) return false;
    uint8_t framing[8], debugger[8];
    PutLittleEndian<uint32_t>(framing, kPacketMagic);
    PutLittleEndian<uint32_t>(framing + 4, kPacketHeaderSize);
    PutLittleEndian<uint32_t>(debugger, kDebuggerMagic);
    PutLittleEndian<uint32_t>(debugger + 4, kDebuggerHeaderSize);
    // Only the two fixed fields can be compared. With 9 to 11 bytes the extra ones belong to the
    // length, which may hold anything.
    const size_t n = count < 8 ? count : 8;
    return std::memcmp(bytes, framing, n) == 0 || std::memcmp(bytes, debugger, n) == 0;
}

void Packet_WriteHeader(uint8_t* out, uint32_t payloadLength) {
    PutLittleEndian<uint32_t>(out, kPacketMagic);
    PutLittleEndian<uint32_t>(out + 4, kPacketHeaderSize);
    PutLittleEndian<uint32_t>(out + 8, payloadLength);
}

size_t Packet_Payload(const uint8_t* bytes, size_t count, const uint8_t** payload) {
    *payload = bytes;
    if (count >= 12 && GetLittleEndian<uint32_t>(bytes) == kPacketMagic && GetLittleEndian<uint32_t>(bytes + 4) == kPacketHeaderSize) {
        const uint64_t announced = GetLittleEndian<uint32_t>(bytes + 8);
        const uint64_t carried = count - 12;
        *payload = bytes + 12;
        // The smaller value wins: 100 announced with 40 carried gives 40, so the caller never
        // reads past the block.
        return size_t(announced < carried ? announced : carried);
    }
    return count;
}

PacketCutResult Packet_Cut(PendingBytes& reassembly, const uint8_t* bytes, size_t count, uint64_t maxPacket,
                           const PacketDeliverFn& deliver) {
    // Declared outside the branch because bytes may point into it during the loop below.
    std::vector<uint8_t> joined;
    if (!reassembly.Empty()) {
        joined.swap(reassembly.bytes);
        // A kept header is completed first, so the packet's length is known.
        if (joined.size() < 12) {
            const size_t take = std::min(12 - joined.size(), count);
            joined.insert(joined.end(), bytes, bytes + take);
            bytes += take;
            count -= take;
        }
        const int64_t length = Packet_FramedLength(joined.data(), joined.size());
        // The kept bytes have already left reassembly, so they are dropped with this result.
        if (length >= 0 && uint64_t(length) > maxPacket) return PacketCutResult::kTooLong;
        if (length >= 0 && uint64_t(length) >= joined.size()) {
            // The kept packet takes only what it lacks from the new bytes; the rest are cut where
            // they lie rather than copied behind it.
            const size_t take = std::min(size_t(length) - joined.size(), count);
            // With 20 bytes kept of a 50-byte packet and 40 new ones, 30 complete it and 10 go on
            // to the loop.
            joined.insert(joined.end(), bytes, bytes + take);
            bytes += take;
            count -= take;
            if (joined.size() < size_t(length)) {
                reassembly.bytes.swap(joined);
                return PacketCutResult::kDone;
            }
            if (!deliver(joined.data(), joined.size())) return PacketCutResult::kStopped;
            joined.clear();
        } else if (joined.size() < 12 && Packet_MayBeHeaderStart(joined.data(), joined.size())) {
            reassembly.bytes.swap(joined);  // still inside a header: nothing more came
            return PacketCutResult::kDone;
        } else {
            // Kept bytes that turn out to start no packet: they and the new bytes are cut as one.
            joined.insert(joined.end(), bytes, bytes + count);
            bytes = joined.data();
            count = joined.size();
        }
    }
    size_t at = 0;
    while (at < count) {
        const size_t left = count - at;
        if (left < 12 && Packet_MayBeHeaderStart(bytes + at, left)) {
            // A read that ends inside a header: the rest of the header comes with the next read.
            reassembly.Store(bytes + at, left);
            return PacketCutResult::kDone;
        }
        const int64_t length = Packet_FramedLength(bytes + at, left);
        // Without a header there is no boundary to find, so everything left goes out as one piece.
        if (length < 0) return deliver(bytes + at, left) ? PacketCutResult::kDone : PacketCutResult::kStopped;
        // Checked before storing, so an announced length over the limit never makes reassembly
        // grow towards it.
        if (uint64_t(length) > maxPacket) return PacketCutResult::kTooLong;
        if (uint64_t(length) > left) {
            reassembly.Store(bytes + at, left);
            return PacketCutResult::kDone;
        }
        if (!deliver(bytes + at, size_t(length))) return PacketCutResult::kStopped;
        at += size_t(length);
    }
    return PacketCutResult::kDone;
}

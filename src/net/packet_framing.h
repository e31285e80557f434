// The engine's packet framing on streams and datagrams: a 12-byte little-endian header
// {0xDEADC0DE, 12, payload length} before every framed packet; remote-debugger packets
// {0xBE11C0DE, 44, whole length} may share a stream. The cutter splits received bytes into packets,
// keeping an unfinished packet's head for the next read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

constexpr uint32_t kPacketMagic = 0xDEADC0DEu;
constexpr uint32_t kPacketHeaderSize = 12;
constexpr uint32_t kDebuggerMagic = 0xBE11C0DEu;
constexpr uint32_t kDebuggerHeaderSize = 44;

// A growable block of bytes kept between reads (an unfinished packet, or a WebSocket frame).
struct PendingBytes {
    std::vector<uint8_t> bytes;

    // Replaces the content with n bytes (which may lie inside the block itself).
    void Store(const uint8_t* data, size_t n);
    void Append(const uint8_t* data, size_t n) { bytes.insert(bytes.end(), data, data + n); }
    size_t Size() const { return bytes.size(); }
    bool Empty() const { return bytes.empty(); }
    void Clear() { bytes.clear(); }
};

// The whole length of the packet starting at bytes (header included), or -1 when the bytes do not
// start with a framing or debugger header (fewer than 12 bytes never do). A debugger header whose
// length is below its own 12 bytes does not count as one: the bytes read as unframed.
int64_t Packet_FramedLength(const uint8_t* bytes, size_t count);

// True when fewer than 12 bytes are the start of a framing or debugger header (its magic and size
// words as far as the bytes go): a stream read that ended inside a header.
bool Packet_MayBeHeaderStart(const uint8_t* bytes, size_t count);

// Writes the 12-byte header of a payload of that length.
void Packet_WriteHeader(uint8_t* out, uint32_t payloadLength);

// The payload a delivered chunk carries: the bytes after a framing header, never more than the
// chunk holds; the chunk itself when it has no framing header.
size_t Packet_Payload(const uint8_t* bytes, size_t count, const uint8_t** payload);

enum class PacketCutResult {
    kDone,     // every byte delivered or kept for the next read
    kStopped,  // a delivery asked to stop (the connection went away)
    kTooLong,  // a header announced more than the cap: the connection must be closed
};

// Receives one chunk: a whole packet (header included), or bytes without framing. Returns false to
// stop cutting.
using PacketDeliverFn = std::function<bool(const uint8_t* bytes, size_t count)>;

// Cuts a block of received bytes into packets. Bytes kept in the reassembly block from the previous
// read come first. Bytes that start with neither header are the rest as one chunk, and so are fewer
// than 12 bytes, unless they are the start of a header (a read that ended inside one), which is kept
// for the next read like a packet not yet complete; a packet longer than what is left is kept in the reassembly block for the next read.
// A packet announcing more than maxPacket bytes stops the cut with kTooLong (nothing kept).
PacketCutResult Packet_Cut(PendingBytes& reassembly, const uint8_t* bytes, size_t count, uint64_t maxPacket,
                           const PacketDeliverFn& deliver);

// The packet cutter over received reads, and the WebSocket frames, fragments and upgrade requests a
// WebSocket server handles.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/base/memory_manager.h"
#include "net/packet_framing.h"
#include "net/packet_scatter.h"
#include "net/stream_receive.h"
#include "net/websocket_frames.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Builds one packet as a peer sends it: a 12-byte header, then the payload from offset 12. The
// tests below depend on this layout, and patch the payload length in header bytes 8 to 11, lowest
// byte first. Framed("hello") is 17 bytes long.
Bytes Framed(const std::string& payload) {
    Bytes out(12 + payload.size());
    Packet_WriteHeader(out.data(), uint32_t(payload.size()));
    std::copy(payload.begin(), payload.end(), out.begin() + 12);
    return out;
}

// Concatenates the parts with nothing between them, so that packet and frame borders lie where the
// parts meet. The read sizes in the tests are counted from there.
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Cuts the bytes in reads of the given sizes (the rest is the last read) and answers the payloads
// the chunks carry, one text per delivery.
std::vector<std::string> CutInReads(const Bytes& bytes, std::vector<size_t> reads, PacketCutResult* last = nullptr) {
    // The bytes of an unfinished packet live here between reads, so one object has to serve the
    // whole loop. A fresh one per read would lose the first half of each split packet.
    PendingBytes reassembly;
    std::vector<std::string> out;
    size_t at = 0;
    // The full size is larger than whatever is left, so the clamp below turns this last entry into
    // "the rest". For 17 bytes and reads of {7}, the reads become 7 and 10.
    reads.push_back(bytes.size());
    for (size_t n : reads) {
        n = std::min(n, bytes.size() - at);
        const PacketCutResult r = Packet_Cut(reassembly, bytes.data() + at, n, 1u << 20, [&](const uint8_t* b, size_t c) {
            const uint8_t* payload = nullptr;
            // For a framed chunk this points past the header and gives the payload's size; for an
            // unframed chunk it gives the bytes unchanged. The text is copied out at once, within
            // the callback.
            const size_t size = Packet_Payload(b, c, &payload);
            out.emplace_back(reinterpret_cast<const char*>(payload), size);
            return true;
        });
        // Each read overwrites the result, so the caller sees that of the last read made. A
        // refusal is not a reason to stop here; the loop ends only when the bytes or the reads run
        // out.
        if (last != nullptr) *last = r;
        at += n;
        if (at == bytes.size()) break;
    }
    return out;
}

// Each case lists a byte stream, the sizes of the first reads and the payloads expected in order.
// The cases cover cuts in the header, in the payload and across two packets, and bytes without a
// header, which must come out unchanged and not be held back for good.
TEST(PacketCutter, DeliversWholePacketsWhateverTheReads) {
    // The packets take 17 and 18 bytes, 35 in all. Reads of {13, 2, 5} thus give the first header
    // and one payload byte, then two more bytes, then the end of "hello" with three bytes of the
    // next header, and 15 bytes for the rest.
    const Bytes two = Join({Framed("hello"), Framed("world!")});
    struct Case {
        const char* what;
        Bytes bytes;
        std::vector<size_t> reads;
        std::vector<std::string> expect;
    } cases[] = {
        {"a packet over two reads comes once, after the second", Framed("hello"), {7}, {"hello"}},
        {"a header cut in two", Framed("hello"), {5}, {"hello"}},
        {"two in one read, two payloads", two, {}, {"hello", "world!"}},
        {"two in byte-sized reads", two, std::vector<size_t>(two.size() - 1, 1), {"hello", "world!"}},
        {"five bytes, a five-byte buffer", Bytes{1, 2, 3, 4, 5}, {}, {std::string("\x01\x02\x03\x04\x05")}},
        {"other bytes as received", Bytes(20, 'x'), {}, {std::string(20, 'x')}},
        {"a short tail unlike a header", Join({Framed("a"), Bytes{0xDE, 0xC0, 0x00}}), {}, {"a", std::string("\xDE\xC0\x00", 3)}},
        {"an empty packet", Framed(""), {}, {""}},
        {"the read that completes a packet carries the next", two, {7}, {"hello", "world!"}},
        {"a completed header, then the rest and the next in one read", two, {5}, {"hello", "world!"}},
        {"a packet over three reads, the next cut too", two, {13, 2, 5}, {"hello", "world!"}},
        {"kept bytes like a header's start that turn out none", Bytes{0xDE, 0xC0, 0xAD, 0xDE, 1, 2, 3, 4, 5, 6, 7, 8, 9},
         {4}, {std::string("\xDE\xC0\xAD\xDE\x01\x02\x03\x04\x05\x06\x07\x08\x09")}},
    };
    for (const Case& c : cases) EXPECT_EQ(CutInReads(c.bytes, c.reads), c.expect) << c.what;
}

// Checks the two extremes of an announced length: a debugger header whose length is smaller than
// the header itself, and a packet far above the 1 MiB limit that CutInReads passes.
TEST(PacketCutter, DebuggerHeadersShortOfTheirOwnSizeAreUnframedAndLongOnesTooLong) {
    Bytes debuggerZero(12, 0);
    // The three words are written lowest byte first, as they stand in a received header. The last
    // one is the length and stays 0, below the header's own size.
    const uint32_t words[3] = {kDebuggerMagic, kDebuggerHeaderSize, 0};
    for (int i = 0; i < 3; ++i)
        for (int b = 0; b < 4; ++b) debuggerZero[size_t(i * 4 + b)] = uint8_t(words[i] >> (8 * b));
    // A length of 0 would never advance: the bytes come as one unframed chunk.
    EXPECT_EQ(CutInReads(debuggerZero, {}).size(), 1u);
    // The value -1 says that these bytes do not start a framed packet, which is why the cutter
    // hands them over as they are.
    EXPECT_EQ(Packet_FramedLength(debuggerZero.data(), debuggerZero.size()), -1);

    // An empty packet whose four length bytes are then set to 0xFF. The refusal must come from the
    // header alone, since no payload follows, and nothing may be delivered.
    Bytes huge = Framed("");
    huge[8] = huge[9] = huge[10] = huge[11] = 0xFF;  // 4 GiB announced
    PacketCutResult result = PacketCutResult::kDone;
    EXPECT_TRUE(CutInReads(huge, {}, &result).empty());
    EXPECT_EQ(result, PacketCutResult::kTooLong);
    // The result is set back so that the second check cannot pass on the value left by the first.
    result = PacketCutResult::kDone;
    EXPECT_TRUE(CutInReads(huge, {9}, &result).empty());  // the header completed by a later read
    EXPECT_EQ(result, PacketCutResult::kTooLong);
    // The total is 4,294,967,307, which does not fit in 32 bits. Computed in 32 bits it would wrap
    // to 11 and look like a short packet, so the length has to be 64 bits wide.
    EXPECT_EQ(Packet_FramedLength(huge.data(), huge.size()), int64_t(12) + 0xFFFFFFFFll);
}

// The chunk holds 16 bytes: the header and four of payload. The size answered must be cut to those
// four, or a reader that relies on it would run 196 bytes past the end of the buffer.
TEST(PacketCutter, APayloadNeverExceedsTheBytesCarried) {
    Bytes datagram = Framed("abcd");
    datagram[8] = 200;  // announces 200, carries 4
    const uint8_t* payload = nullptr;
    EXPECT_EQ(Packet_Payload(datagram.data(), datagram.size(), &payload), 4u);
    EXPECT_EQ(payload, datagram.data() + 12);
}

// ---- scattered reads

// A stream read as a socket reads it, each read ending at the next of the ends: scattered into
// packet blocks once a payload length was learnt and no packet is kept half-read, cut from the
// receive buffer otherwise; a read that fills every place is followed by another. Answers the
// payloads in delivery order and, through scatteredOut, how many came in their own blocks.
std::vector<std::string> ReadAsASocket(const Bytes& stream, std::vector<size_t> ends, size_t* scatteredOut = nullptr) {
    // The cutter's kept bytes and the scatter's learnt length both last over all reads of the
    // stream. What one read leaves behind decides how the next one is made.
    PendingBytes reassembly;
    PacketScatter scatter;
    std::vector<std::string> out;
    Bytes buffer(1024);
    size_t scattered = 0;
    const auto cut = [&](const uint8_t* bytes, size_t count) {
        Packet_Cut(reassembly, bytes, count, 1u << 20, [&](const uint8_t* b, size_t c) {
            const uint8_t* payload = nullptr;
            const size_t size = Packet_Payload(b, c, &payload);
            // The payload pointer equals the chunk's start when there was no header to skip. Only
            // framed packets teach a length; raw bytes of some chance size must not.
            if (payload != b) scatter.Learn(size);
            out.emplace_back(reinterpret_cast<const char*>(payload), size);
            return true;
        });
    };
    size_t at = 0;
    ends.push_back(stream.size());
    for (size_t end : ends) {
        // An end that lies before the current position is raised to it and reads nothing, and one
        // past the stream is lowered to its size. The ends can therefore be given without checking
        // them.
        end = std::min(std::max(end, at), stream.size());
        while (at < end) {
            // While the cutter keeps part of a packet, the following bytes have to go to it as
            // well; scattered into blocks they would be separated from their beginning. The limit
            // is the same 1 MiB the cutter gets.
            if (!reassembly.Empty() || !scatter.Ready(1u << 20)) {
                const size_t n = std::min(buffer.size(), end - at);
                cut(stream.data() + at, n);
                at += n;
                continue;
            }
            // The flag is required by the call but not looked at here, because the surrounding
            // loop reads again anyway until the position reaches the end.
            bool filled = false;
            // The callback takes over the block: it copies the payload out first and then frees it
            // with QP_FREE. Every block handed over here must be freed exactly once.
            const auto adopt = [&](uint8_t* block) {
                out.emplace_back(reinterpret_cast<const char*>(block), scatter.Payload());
                QP_FREE(block);
                ++scattered;
                return true;
            };
            // The receive object advances the position through the pointer it is given and stops
            // at this read's end. The cut callback is passed along for bytes that do not end up as
            // a whole packet in a block.
            scatter.Read(StreamReceive(stream.data(), &at, end), buffer.data(), buffer.size(), adopt, cut, &filled);
        }
    }
    if (scatteredOut != nullptr) *scatteredOut = scattered;
    return out;
}

TEST(PacketScatter, ReadsEndingAnywhereDeliverTheSamePackets) {
    // A learnt length, packets of it, one of another length (it and its successor's header are
    // then scattered over the wrong places), an empty one, the usual length again.
    const size_t usual = PacketScatter::kMinPayload;
    const std::vector<std::string> payloads = {std::string(usual, 'a'), std::string(usual, 'b'),
                                               std::string(usual, 'c'),  std::string(usual + 700, 'd'),
                                               std::string(usual, 'e'),  std::string(),
                                               std::string(usual, 'f'),  std::string(usual, 'g')};
    // The start of each packet is noted before it is appended, so that the read ends below can be
    // placed relative to its header.
    Bytes stream;
    std::vector<size_t> starts;
    for (const std::string& p : payloads) {
        starts.push_back(stream.size());
        const Bytes framed = Framed(p);
        stream.insert(stream.end(), framed.begin(), framed.end());
    }
    // Read ends around every header (inside it, at its end, the payload's first byte) and
    // inside every payload.
    std::vector<size_t> ends;
    for (size_t s : starts) {
        for (size_t d : {0, 1, 4, 8, 11, 12, 13}) ends.push_back(s + d);
        ends.push_back(s + 12 + usual / 2);
        // One byte before a header is the last byte of the packet before it. The first packet has
        // none, and subtracting from 0 would wrap round.
        if (s > 0) ends.push_back(s - 1);
    }
    // The counts show which path was taken, since the payloads alone are the same either way. Two
    // packets of one length in a row have to be seen before a block is used.
    size_t scattered = 0;
    EXPECT_EQ(ReadAsASocket(stream, {}, &scattered), payloads) << "one read";
    EXPECT_EQ(scattered, 0u) << "nothing learnt before the read";
    EXPECT_EQ(ReadAsASocket(stream, {starts[1]}, &scattered), payloads) << "the first packet, then the rest";
    EXPECT_EQ(scattered, 0u) << "one packet of a length does not make it the usual one";
    EXPECT_EQ(ReadAsASocket(stream, {starts[2]}, &scattered), payloads) << "two packets, then the rest";
    EXPECT_EQ(scattered, 1u) << "c in its block; d's length breaks the run and the rest is cut";
    // Eight ends for each of the eight packets, and one more for all but the first, make 71, so
    // more than 2,500 pairs are run.
    for (size_t a : ends) {
        for (size_t b : ends) {
            // A second end before the first would be raised to it and read nothing, which only
            // repeats the pair with both ends equal.
            if (b < a) continue;
            EXPECT_EQ(ReadAsASocket(stream, {a, b}), payloads) << "reads ending at " << a << " and " << b;
        }
    }
}

TEST(PacketScatter, UnframedBytesAfterScatteredPacketsComeAsReceived) {
    const std::string usual(PacketScatter::kMinPayload, 'p');
    Bytes stream = Join({Framed(usual), Framed(usual), Framed(usual), Framed(usual)});
    const Bytes raw = {'r', 'a', 'w', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    stream.insert(stream.end(), raw.begin(), raw.end());
    // Two whole packets are the least that makes their length the usual one, so the third and
    // fourth are the ones expected in blocks.
    const size_t two = 2 * (12 + usual.size());  // the first read: the length is then the usual one
    // The raw bytes land in the places of a packet that never comes, or in the receive buffer. A
    // read that ends inside a packet keeps the part and receives the rest into the same block.
    const struct {
        size_t end;
        size_t scattered;
    } cases[] = {{two, 2}, {two + 5, 2}, {two + 12 + usual.size() + 3, 2}};
    for (const auto& c : cases) {
        size_t scattered = 0;
        const std::vector<std::string> got = ReadAsASocket(stream, {two, c.end}, &scattered);
        // This one has to stop the test on failure, because the lines below index the first five
        // entries.
        ASSERT_EQ(got.size(), 5u) << c.end;
        for (size_t i = 0; i < 4; ++i) EXPECT_EQ(got[i], usual) << c.end << " packet " << i;
        EXPECT_EQ(got[4], std::string(raw.begin(), raw.end()));
        EXPECT_EQ(scattered, c.scattered) << c.end;
    }
}

// The lengths alternate between the usual one and 100 bytes more, so no two packets in a row agree
// and none may get a block.
TEST(PacketScatter, LengthsThatChangeEveryPacketAreNeverScattered) {
    const size_t usual = PacketScatter::kMinPayload;
    std::vector<std::string> payloads;
    Bytes stream;
    for (int i = 0; i < 12; ++i) {
        payloads.emplace_back(usual + size_t(i % 2) * 100, char('a' + i));
        const Bytes framed = Framed(payloads.back());
        stream.insert(stream.end(), framed.begin(), framed.end());
    }
    std::vector<size_t> ends;
    // Steps of 1,000 bytes stay below the helper's 1,024-byte buffer, so each read reaches the
    // cutter in one piece.
    for (size_t at = 1000; at < stream.size(); at += 1000) ends.push_back(at);
    size_t scattered = 0;
    EXPECT_EQ(ReadAsASocket(stream, ends, &scattered), payloads);
    EXPECT_EQ(scattered, 0u);
}

// Payloads of one length whose bytes differ by packet and by place, so that a byte put at the
// wrong offset or into the wrong block shows.
std::vector<std::string> NumberedPayloads(size_t count, size_t length, Bytes* stream) {
    std::vector<std::string> payloads;
    for (size_t i = 0; i < count; ++i) {
        std::string p(length, '\0');
        // Byte 10 of packet 2 is 24, and the same byte of packet 3 is 31. As 251 is prime, the
        // first 251 packets all start with a different value, which covers the 120 used below.
        for (size_t j = 0; j < length; ++j) p[j] = char((i * 7 + j) % 251);
        payloads.push_back(p);
        const Bytes framed = Framed(p);
        stream->insert(stream->end(), framed.begin(), framed.end());
    }
    return payloads;
}

TEST(PacketScatter, ReadsEndingInsidePacketsKeepEveryPacketInItsBlock) {
    // Once the length is learnt (the first two packets, cut), reads that end inside headers and
    // payloads, bursts split unevenly and reads longer than the places prepared (their ends in the
    // receive buffer) still put every later packet into its own block.
    const size_t usual = PacketScatter::kMinPayload;
    const size_t packet = 12 + usual;
    Bytes stream;
    const std::vector<std::string> payloads = NumberedPayloads(120, usual, &stream);
    const struct {
        const char* what;
        size_t step;
    } cases[] = {{"reads of 3000 bytes", 3000},
                 {"reads of five and a half packets", 5 * packet + packet / 2},
                 {"reads ending 5 bytes into a header", 7 * packet + 5},
                 {"reads of 30 packets and 11 bytes", 30 * packet + 11}};
    for (const auto& c : cases) {
        // The first read ends after the two packets that teach the length. Later ends drift
        // through the packet where the step is not a whole number of packets: with 7 packets and 5
        // bytes they fall 5, 10, then 15 bytes in.
        std::vector<size_t> ends;
        for (size_t at = 2 * packet; at < stream.size(); at += c.step) ends.push_back(at);
        size_t scattered = 0;
        EXPECT_EQ(ReadAsASocket(stream, ends, &scattered), payloads) << c.what;
        // The exact count matters: 118 of 120. Equal payloads alone would also pass if packets had
        // quietly gone back to being cut and copied.
        EXPECT_EQ(scattered, payloads.size() - 2) << c.what;
    }
}

// Works on the cutter and the scatter directly, because it has to switch from scattered to plain
// reading in the middle of a packet, which the helper above never does.
TEST(PacketScatter, AKeptPartGoesToTheCutterWhenTheStreamIsReadPlainly) {
    const size_t usual = PacketScatter::kMinPayload;
    const size_t packet = 12 + usual;
    Bytes stream;
    const std::vector<std::string> payloads = NumberedPayloads(5, usual, &stream);
    PendingBytes reassembly;
    PacketScatter scatter;
    std::vector<std::string> out;
    const auto cut = [&](const uint8_t* bytes, size_t count) {
        Packet_Cut(reassembly, bytes, count, 1u << 20, [&](const uint8_t* b, size_t c) {
            const uint8_t* payload = nullptr;
            const size_t size = Packet_Payload(b, c, &payload);
            scatter.Learn(size);
            out.emplace_back(reinterpret_cast<const char*>(payload), size);
            return true;
        });
    };
    cut(stream.data(), 2 * packet);
    ASSERT_TRUE(scatter.Ready(1u << 20));
    // The read ends inside the fourth packet's payload.
    size_t at = 2 * packet;
    // The read covers the third packet, the fourth's header and 100 bytes of its payload.
    const size_t end = 3 * packet + 12 + 100;
    Bytes buffer(1024);
    bool filled = false;
    const auto adopt = [&](uint8_t* block) {
        out.emplace_back(reinterpret_cast<const char*>(block), scatter.Payload());
        QP_FREE(block);
        return true;
    };
    scatter.Read(StreamReceive(stream.data(), &at, end), buffer.data(), buffer.size(), adopt, cut, &filled);
    // Two packets came from the cutter and one in its block. The part of the fourth is held by the
    // scatter, not the cutter, so an empty reassembly does not mean that nothing is pending.
    EXPECT_EQ(out.size(), 3u);
    EXPECT_TRUE(scatter.Holding());
    EXPECT_TRUE(reassembly.Empty());
    // Read plainly from here (as when packets are to be dumped): the kept part comes first.
    scatter.Release(cut);
    EXPECT_FALSE(scatter.Holding());
    cut(stream.data() + at, stream.size() - at);
    EXPECT_EQ(out, payloads);
}

// ---- WebSocket frames

TEST(WebSocketFrames, LengthFormsFollowThePayloadSize) {
    // The lengths sit on both sides of each border: up to 125 the second byte is the length
    // itself, 126 announces two length bytes and 127 announces eight.
    struct Case {
        size_t length;
        size_t header;
        uint8_t second;
    } cases[] = {{125, 2, 125}, {126, 4, 126}, {65535, 4, 126}, {65536, 10, 127}};
    for (const Case& c : cases) {
        const Bytes payload(c.length, 'p');
        size_t space = 0;
        // Without a buffer the call writes nothing, answers false and reports the space needed.
        // The second call then gets a buffer of exactly that size.
        EXPECT_FALSE(WebSocket_WriteFrame(nullptr, &space, payload.data(), payload.size(), false));
        EXPECT_EQ(space, c.header + c.length);
        Bytes frame(space);
        ASSERT_TRUE(WebSocket_WriteFrame(frame.data(), &space, payload.data(), payload.size(), true));
        // 0x81 is a final frame with the text opcode. The second byte has no mask bit, as frames
        // from a server are sent unmasked.
        EXPECT_EQ(frame[0], 0x81);
        EXPECT_EQ(frame[1], c.second) << c.length;
        if (c.header == 4) EXPECT_EQ((size_t(frame[2]) << 8) | frame[3], c.length);
        // The eight length bytes are at 2 to 9, so the 1 of 00 00 00 00 00 01 00 00 is at index 7.
        if (c.header == 10) EXPECT_EQ(frame[7], 1) << "65536 is 0x10000 in 64 bits big-endian";
    }
}

// A client frame: masked with a fixed key.
Bytes ClientFrame(uint8_t first, const std::string& payload, const uint8_t key[4] = nullptr) {
    static const uint8_t kKey[4] = {0x12, 0x34, 0x56, 0x78};
    if (key == nullptr) key = kKey;
    // The first byte is taken as given, so that a test can choose the final bit and the opcode
    // freely, invalid combinations included.
    Bytes frame = {first};
    const size_t n = payload.size();
    if (n <= 125) {
        // The high bit says that the frame is masked; the low seven bits hold the length or the
        // marker 126 or 127.
        frame.push_back(uint8_t(0x80 | n));
    } else if (n < 65536) {
        frame.push_back(0x80 | 126);
        frame.push_back(uint8_t(n >> 8));
        frame.push_back(uint8_t(n));
    } else {
        frame.push_back(0x80 | 127);
        // Highest byte first: 70,000 is 0x11170 and ends in 01 11 70 after five zero bytes.
        for (int i = 7; i >= 0; --i) frame.push_back(uint8_t(uint64_t(n) >> (8 * i)));
    }
    frame.insert(frame.end(), key, key + 4);
    // The key repeats every four payload bytes, counted from the start of this frame's payload. A
    // fragment therefore begins again at key byte 0.
    for (size_t i = 0; i < n; ++i) frame.push_back(uint8_t(payload[i]) ^ key[i % 4]);
    return frame;
}

// What one run of the decoder delivered: the messages with their text flag, the ping payloads, and
// the result of the last call made.
struct Decoded {
    std::vector<std::pair<std::string, bool>> messages;
    std::vector<std::string> pings;
    WebSocketDecodeResult result = WebSocketDecodeResult::kDone;
};

Decoded Decode(const Bytes& bytes, size_t readSize = 0, uint64_t cap = 1 << 20) {
    // The state carries half-read frames and unfinished messages from one read to the next, so it
    // is shared by all calls of the loop.
    WebSocketDecodeState state;
    Decoded out;
    WebSocketDecodeSink sink;
    sink.message = [&](const uint8_t* b, size_t n, bool text) {
        out.messages.emplace_back(std::string(reinterpret_cast<const char*>(b), n), text);
        return true;
    };
    sink.ping = [&](const uint8_t* b, size_t n) { out.pings.emplace_back(reinterpret_cast<const char*>(b), n); };
    // A read size of 0 stands for the whole input at once. Left at 0, the loop's step would never
    // advance.
    if (readSize == 0) readSize = bytes.size();
    for (size_t at = 0; at < bytes.size(); at += readSize) {
        out.result = WebSocket_Decode(state, bytes.data() + at, std::min(readSize, bytes.size() - at), cap, 7, sink);
        // Any result but done ends the run, so the test sees the first refusal or close and not
        // what a later read would answer.
        if (out.result != WebSocketDecodeResult::kDone) break;
    }
    return out;
}

TEST(WebSocketFrames, FragmentsArriveOnceWholeAndControlFramesInterleave) {
    // The first byte of each frame gives its role: 0x02 opens a binary message, 0x89 is a ping in
    // between, 0x00 continues, 0x80 ends the message, and 0x81 is a whole text message.
    const Bytes stream = Join({ClientFrame(0x02, "frag-"), ClientFrame(0x89, "are you there"),
                               ClientFrame(0x00, "ments "), ClientFrame(0x80, "whole"), ClientFrame(0x81, "text")});
    for (size_t read : {size_t(0), size_t(1), size_t(3)}) {
        const Decoded d = Decode(stream, read);
        ASSERT_EQ(d.messages.size(), 2u) << read;
        EXPECT_EQ(d.messages[0].first, "frag-ments whole");
        // The continuation frames carry opcode 0, so the message has to keep the type of its first
        // frame, binary here.
        EXPECT_FALSE(d.messages[0].second);
        EXPECT_EQ(d.messages[1], std::make_pair(std::string("text"), true));
        EXPECT_EQ(d.pings, std::vector<std::string>{"are you there"});
        EXPECT_EQ(d.result, WebSocketDecodeResult::kDone);
    }
    // This needs the eight-byte length form, and with its 14 header bytes it arrives in 18 reads
    // of up to 4,096 bytes.
    const std::string big(70000, 'b');
    const Decoded large = Decode(ClientFrame(0x82, big), 4096);
    ASSERT_EQ(large.messages.size(), 1u);
    EXPECT_EQ(large.messages[0].first, big);
}

TEST(WebSocketFrames, OversizedMessagesAndBadControlFramesClose) {
    EXPECT_EQ(Decode(ClientFrame(0x82, std::string(200, 'x')), 0, 100).result, WebSocketDecodeResult::kTooBig);
    // Each fragment is below the limit of 100, but together they make 120. The limit has to hold
    // for the message as a whole, or many small fragments could grow it without end.
    const Bytes fragments = Join({ClientFrame(0x02, std::string(60, 'a')), ClientFrame(0x80, std::string(60, 'b'))});
    EXPECT_EQ(Decode(fragments, 0, 100).result, WebSocketDecodeResult::kTooBig);
    // A control frame may carry 125 bytes at most and may not be split, so a ping of 126 bytes and
    // one without the final bit are both refused.
    EXPECT_EQ(Decode(ClientFrame(0x89, std::string(126, 'p'))).result, WebSocketDecodeResult::kBadControl);
    EXPECT_EQ(Decode(ClientFrame(0x09, "unfinished ping")).result, WebSocketDecodeResult::kBadControl);
    // The two payload bytes are the close code 1000, a normal close. Opcode 3 in the next line is
    // one the protocol reserves.
    EXPECT_EQ(Decode(ClientFrame(0x88, "\x03\xE8")).result, WebSocketDecodeResult::kPeerClosed);
    EXPECT_EQ(Decode(ClientFrame(0x83, "?")).result, WebSocketDecodeResult::kUnknownOpcode);
}

// ---- upgrade requests

std::string Request(const std::string& headers) {
    // Each header passed in brings its own line end; the CRLF added here makes the empty line that
    // closes the request.
    return "GET /chat HTTP/1.1\r\nHost: localhost\r\n" + headers + "\r\n";
}

TEST(WebSocketUpgrade, RequestsAreCheckedHeaderByHeader) {
    // The cases break one thing at a time, so the reason names the header at fault. They also fix
    // that header names are matched by case, and that a header with an empty value counts as sent
    // and fails on its content.
    const std::string key = "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n";
    struct Case {
        const char* what;
        std::string request;
        const char* reason;  // null: accepted
    } cases[] = {
        {"keep-alive and Upgrade", Request("Upgrade: websocket\r\nConnection: keep-alive, Upgrade\r\n" + key), nullptr},
        {"LF line ends", "GET / HTTP/1.1\nUpgrade: websocket\nConnection: Upgrade\nSec-WebSocket-Key: k\n", nullptr},
        {"lower-case connection", Request("Upgrade: websocket\r\nconnection: Upgrade\r\n" + key),
         "'Connection' was not sent"},
        {"no key", Request("Upgrade: websocket\r\nConnection: Upgrade\r\n"), "'Sec-WebSocket-Key' was not sent"},
        {"no upgrade", Request("Connection: Upgrade\r\n" + key), "'Upgrade' was not sent"},
        {"not websocket", Request("Upgrade: h2c\r\nConnection: Upgrade\r\n" + key), "'Upgrade' is not 'websocket'"},
        {"no Upgrade in Connection", Request("Upgrade: websocket\r\nConnection: close\r\n" + key),
         "'Connection' does not contain 'Upgrade'"},
        {"a header ending at its colon", Request("Upgrade: websocket\r\nConnection:\r\n" + key),
         "'Connection' does not contain 'Upgrade'"},
        {"not HTTP", "POST / HTTP/1.1\r\n", "first packet isn't a HTTP request"},
        {"too short", "GE", "first packet isn't a HTTP request"},
        {"too long", Request(std::string(300, 'x') + ": y\r\n" + key), "request too long"},
    };
    for (const Case& c : cases) {
        std::string gotKey, reason;
        // The limit of 256 bytes is what the 300-character header name exceeds.
        const bool ok = WebSocket_ParseUpgrade(reinterpret_cast<const uint8_t*>(c.request.data()), c.request.size(),
                                               256, &gotKey, &reason);
        EXPECT_EQ(ok, c.reason == nullptr) << c.what << ": " << reason;
        if (c.reason != nullptr) EXPECT_EQ(reason, c.reason) << c.what;
    }
}

// The key and its answer are the example pair of the WebSocket standard, so they check the hash
// and the Base64 step against a value from outside this code. The response must end in an empty
// line, since frames follow it directly.
TEST(WebSocketUpgrade, TheSampleKeyGivesTheSampleAcceptValue) {
    EXPECT_EQ(WebSocket_AcceptValue("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    const std::string response = WebSocket_UpgradeResponse("dGhlIHNhbXBsZSBub25jZQ==");
    EXPECT_EQ(response,
              "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n");
}

}  // namespace

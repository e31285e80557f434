/*
 * Encodes and decodes RFC 6455 frames and answers the upgrade handshake for the server side of a
 * connection. Decoding joins the bytes kept from the previous read with the new ones, walks the
 * complete frames, hands finished messages and pings to the sink, and keeps an unfinished frame
 * for the next read. Fragments and the message type live in the caller's WebSocketDecodeState, so
 * one state must serve one connection and see its reads in order. The handshake parses the request
 * for its key and derives the accept value from it.
 */
#include "net/websocket_frames.h"

#include <cstring>

#include "core/base/console.h"
#include "core/runtime/text_utils.h"
#include "files/digest.h"

namespace {

// Fixed by RFC 6455; the client computes the same value, so a change here makes clients reject the
// handshake.
constexpr const char* kWebSocketGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// The caller must have checked that n bytes are there; n up to 8 fits. The bytes 0x01 0x00 with n
// = 2 give 256.
uint64_t ReadBigEndian(const uint8_t* p, int n) {
    uint64_t value = 0;
    for (int i = 0; i < n; ++i) value = (value << 8) | p[i];
    return value;
}

// The next line of a request: its text without the line end; at moves past CR, LF or CR LF.
bool NextLine(const uint8_t* bytes, size_t count, size_t* at, std::string* line) {
    // An empty line still answers true, so only the end of the bytes ends the caller's loop.
    if (*at >= count) return false;
    size_t end = *at;
    while (end < count && bytes[end] != '\r' && bytes[end] != '\n') ++end;
    line->assign(reinterpret_cast<const char*>(bytes + *at), end - *at);
    if (end < count && bytes[end] == '\r') {
        ++end;
        if (end < count && bytes[end] == '\n') ++end;
    } else if (end < count) {
        ++end;
    }
    *at = end;
    return true;
}

}  // namespace

// 126 and 127 in the 7-bit length field announce a 16-bit or 64-bit length, so 125 is the largest
// length the short header can hold.
size_t WebSocket_HeaderSize(uint64_t length) {
    if (length <= 125) return 2;
    if (length < 65536) return 4;
    return 10;
}

bool WebSocket_WriteFrameOp(uint8_t* out, size_t* space, const uint8_t* payload, size_t length, uint8_t opcode) {
    const size_t header = WebSocket_HeaderSize(length);
    const size_t total = header + length;
    // Checked before the first write, so a failed call leaves out untouched and the caller can
    // retry with a block of the stored size.
    if (*space < total) {
        *space = total;
        return false;
    }
    // 0x80 is the FIN bit; masking the opcode keeps the reserved bits zero.
    out[0] = uint8_t(0x80 | (opcode & 0x0F));
    if (header == 2) {
        out[1] = uint8_t(length);
    } else if (header == 4) {
        out[1] = 126;
        out[2] = uint8_t(length >> 8);
        out[3] = uint8_t(length);
    } else {
        out[1] = 127;
        // Most significant byte first: a length of 65536 puts 1 into out[7] and 0 into the other
        // seven bytes.
        for (int i = 0; i < 8; ++i) out[2 + i] = uint8_t(uint64_t(length) >> (8 * (7 - i)));
    }
    // An empty frame may come with a null payload, which memcpy must not be given.
    if (length > 0) std::memcpy(out + header, payload, length);
    *space = total;
    return true;
}

bool WebSocket_WriteFrame(uint8_t* out, size_t* space, const uint8_t* payload, size_t length, bool text) {
    return WebSocket_WriteFrameOp(out, space, payload, length, text ? kWsOpText : kWsOpBinary);
}

std::vector<uint8_t> WebSocket_Frame(const uint8_t* payload, size_t length, uint8_t opcode) {
    // Sized exactly for the frame, so the write below cannot run short and its result needs no
    // check.
    std::vector<uint8_t> frame(WebSocket_HeaderSize(length) + length);
    size_t space = frame.size();
    WebSocket_WriteFrameOp(frame.data(), &space, payload, length, opcode);
    return frame;
}

WebSocketDecodeResult WebSocket_Decode(WebSocketDecodeState& state, const uint8_t* bytes, size_t count,
                                       uint64_t maxMessage, int32_t socketId, const WebSocketDecodeSink& sink) {
    // A private copy, because unmasking changes the payload in place and the caller's bytes are
    // const.
    std::vector<uint8_t> work;
    work.reserve(state.frameTail.Size() + count);
    work.insert(work.end(), state.frameTail.bytes.begin(), state.frameTail.bytes.end());
    work.insert(work.end(), bytes, bytes + count);
    // The tail now lives in work. Only the normal exit at the end stores a tail again; an early
    // return drops whatever followed the frame that stopped decoding.
    state.frameTail.Clear();

    size_t at = 0;
    while (at < work.size()) {
        const size_t left = work.size() - at;
        uint8_t* frame = work.data() + at;
        if (left < 2) break;
        const uint8_t opcode = frame[0] & 0x0F;
        const bool fin = (frame[0] & 0x80) != 0;
        const bool masked = (frame[1] & 0x80) != 0;
        uint64_t length = frame[1] & 0x7F;
        size_t header = 2;
        if (length == 126) {
            if (left < 4) break;
            length = ReadBigEndian(frame + 2, 2);
            header = 4;
        } else if (length == 127) {
            // The length bytes themselves may still be on their way; breaking here keeps the
            // partial header as the tail.
            if (left < 10) break;
            length = ReadBigEndian(frame + 2, 8);
            header = 10;
        }
        if (opcode >= 8 && (length > 125 || !fin)) return WebSocketDecodeResult::kBadControl;
        // Judged from the header alone, before the completeness test, so an oversized frame is
        // refused without collecting its payload first.
        if (opcode < 8 && length > maxMessage) return WebSocketDecodeResult::kTooBig;
        // Counts what is already joined: with a cap of 100 and 60 bytes held, a continuation of 50
        // is refused. The check above has bounded length, so the sum stays small for ordinary
        // caps.
        if (opcode == kWsOpContinuation && state.fragments.size() + length > maxMessage)
            return WebSocketDecodeResult::kTooBig;
        const size_t keyBytes = masked ? 4 : 0;
        if (uint64_t(left) < header + keyBytes + length) break;  // not complete yet
        uint8_t* payload = frame + header + keyBytes;
        if (masked) {
            const uint8_t* key = frame + header;
            // The key index starts at 0 for each frame, so fragments are unmasked independently of
            // each other.
            for (uint64_t i = 0; i < length; ++i) payload[i] ^= key[i % 4];
        }
        const size_t frameSize = header + keyBytes + size_t(length);

        switch (opcode) {
            case kWsOpText:
            case kWsOpBinary:
            case kWsOpContinuation: {
                // Continuations carry no type of their own; the joined message keeps that of its
                // first frame.
                if (opcode != kWsOpContinuation) state.messageIsText = opcode == kWsOpText;
                if (opcode != kWsOpContinuation && fin) {
                    state.fragments.clear();
                    state.inFragments = false;
                    at += frameSize;
                    // An unfragmented message is passed straight out of work, so the pointer is
                    // good only during the call.
                    if (!sink.message(payload, size_t(length), state.messageIsText))
                        return WebSocketDecodeResult::kStopped;
                    continue;
                }
                if (opcode != kWsOpContinuation) {
                    state.fragments.clear();
                    state.inFragments = true;
                }
                state.fragments.insert(state.fragments.end(), payload, payload + length);
                at += frameSize;
                if (opcode == kWsOpContinuation && fin) {
                    std::vector<uint8_t> whole;
                    // The swap empties the state before the handler runs, leaving nothing of this
                    // message behind even if the handler stops decoding.
                    whole.swap(state.fragments);
                    state.inFragments = false;
                    if (!sink.message(whole.data(), whole.size(), state.messageIsText))
                        return WebSocketDecodeResult::kStopped;
                }
                continue;
            }
            case kWsOpClose:
                // The status code is the first two payload bytes; a shorter payload has none.
                if (length >= 2)
                    DebugConsole().Output("Socket(%d): Connection closed, error code %d.\n", socketId,
                                          int(ReadBigEndian(payload, 2)));
                else
                    DebugConsole().Output("Socket(%d): Connection closed, no error.\n", socketId);
                return WebSocketDecodeResult::kPeerClosed;
            case kWsOpPing:
                // The ping handler is optional, while message is called unchecked and must be set.
                if (sink.ping) sink.ping(payload, size_t(length));
                at += frameSize;
                continue;
            case kWsOpPong:
                at += frameSize;
                continue;
            // Opcodes 3 to 7 and 11 to 15 end here, the latter only after passing the control
            // frame check.
            default:
                DebugConsole().Output("Socket(%d): Unknown WebSocket opcode %d (header is 0x%x, length is %d)\n",
                                      socketId, int(opcode), unsigned(frame[0]), int(left));
                return WebSocketDecodeResult::kUnknownOpcode;
        }
    }
    if (at < work.size()) state.frameTail.Store(work.data() + at, work.size() - at);
    return WebSocketDecodeResult::kDone;
}

// The key is joined as the text it was sent as, without decoding its base64.
std::string WebSocket_AcceptValue(const std::string& key) {
    const std::string joined = key + kWebSocketGuid;
    Sha1Context sha;
    Sha1_Begin(sha);
    Sha1_AddBytes(sha, joined.data(), joined.size());
    Sha1_Finish(sha);
    uint8_t digest[20];
    for (int i = 0; i < 5; ++i) {
        // Takes each 32-bit word apart from the top byte down: 0x01020304 becomes 01 02 03 04, the
        // byte order SHA-1 defines for its digest.
        for (int b = 0; b < 4; ++b) digest[i * 4 + b] = uint8_t(sha.digest[i] >> (8 * (3 - b)));
    }
    char text[64];
    // 20 bytes make 28 base64 characters, so the buffer has room to spare for the terminator the
    // return relies on.
    Base64_EncodeBuffer(digest, 20, text, sizeof(text));
    return text;
}

bool WebSocket_ParseUpgrade(const uint8_t* bytes, size_t count, size_t maxRequest, std::string* key,
                            std::string* reason) {
    // The count test comes first so that memcmp stays within the bytes.
    if (count < 4 || std::memcmp(bytes, "GET", 3) != 0) {
        *reason = "first packet isn't a HTTP request";
        return false;
    }
    if (count > maxRequest) {
        *reason = "request too long";
        return false;
    }
    bool haveKey = false, haveConnection = false, haveUpgrade = false;
    size_t at = 0;
    std::string line;
    while (NextLine(bytes, count, &at, &line)) {
        const size_t colon = line.find(':');
        // Skips the blank line and an ordinary request line, neither of which has a colon.
        if (colon == std::string::npos) continue;
        const std::string name = line.substr(0, colon);
        // The value starts two characters after the colon; a line ending sooner has an empty value.
        const std::string value = colon + 2 <= line.size() ? line.substr(colon + 2) : std::string();
        if (name == "Upgrade") {
            haveUpgrade = true;
            // Only the first nine characters must match, so a value that goes on after "websocket"
            // passes.
            if (value.compare(0, 9, "websocket") != 0) {
                *reason = "'Upgrade' is not 'websocket'";
                return false;
            }
        } else if (name == "Connection") {
            haveConnection = true;
            // A search rather than a comparison, since the header may list several tokens, as in
            // "keep-alive, Upgrade".
            if (value.find("Upgrade") == std::string::npos) {
                *reason = "'Connection' does not contain 'Upgrade'";
                return false;
            }
        } else if (name == "Sec-WebSocket-Key") {
            haveKey = true;
            *key = value;
        }
    }
    // Missing headers are reported only after all lines were read, the key first. The key may
    // already be stored when a later check fails.
    if (!haveKey) {
        *reason = "'Sec-WebSocket-Key' was not sent";
        return false;
    }
    if (!haveConnection) {
        *reason = "'Connection' was not sent";
        return false;
    }
    if (!haveUpgrade) {
        *reason = "'Upgrade' was not sent";
        return false;
    }
    return true;
}

std::string WebSocket_UpgradeResponse(const std::string& key) {
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
           WebSocket_AcceptValue(key) + "\r\n\r\n";
}

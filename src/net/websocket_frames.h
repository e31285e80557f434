// The server side of WebSockets (RFC 6455) that the engine speaks itself on an accepted TCP
// connection: the upgrade request, frames written unmasked, and the frame decoder that reassembles
// messages from fragments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "net/packet_framing.h"

constexpr uint8_t kWsOpContinuation = 0x0;
constexpr uint8_t kWsOpText = 0x1;
constexpr uint8_t kWsOpBinary = 0x2;
constexpr uint8_t kWsOpClose = 0x8;
constexpr uint8_t kWsOpPing = 0x9;
constexpr uint8_t kWsOpPong = 0xA;

// Status codes of the close frames the decoder asks for.
constexpr uint16_t kWsCloseProtocolError = 1002;
constexpr uint16_t kWsCloseTooBig = 1009;

// The header size of a frame carrying length bytes: 2, 4 or 10.
size_t WebSocket_HeaderSize(uint64_t length);
// Writes one unmasked frame with FIN set: text (0x81) or binary (0x82). When space is smaller than
// header plus length, stores that total in space and answers false; else writes, stores the total
// and answers true.
bool WebSocket_WriteFrame(uint8_t* out, size_t* space, const uint8_t* payload, size_t length, bool text);
// The same with any opcode (pong and close frames).
bool WebSocket_WriteFrameOp(uint8_t* out, size_t* space, const uint8_t* payload, size_t length, uint8_t opcode);
// A whole frame in a new block.
std::vector<uint8_t> WebSocket_Frame(const uint8_t* payload, size_t length, uint8_t opcode);

// What a connection keeps between reads while it decodes frames.
struct WebSocketDecodeState {
    PendingBytes frameTail;         // the unfinished frame of the previous read
    std::vector<uint8_t> fragments; // the message being assembled from fragments
    bool messageIsText = false;
    bool inFragments = false;
};

enum class WebSocketDecodeResult {
    kDone,           // every complete frame handled; an unfinished one is kept
    kStopped,        // a message handler asked to stop
    kPeerClosed,     // a close frame came: decoding of this read stopped
    kUnknownOpcode,  // decoding of this read stopped
    kTooBig,         // a message exceeds the cap: close the connection with 1009
    kBadControl,     // a control frame over 125 bytes or fragmented: close with 1002
};

struct WebSocketDecodeSink {
    // A whole message; false stops decoding.
    std::function<bool(const uint8_t* bytes, size_t count, bool text)> message;
    // A ping's payload, to be answered with a pong.
    std::function<void(const uint8_t* bytes, size_t count)> ping;
};

// Decodes the frames of a read (after the tail of the previous one). Masked payloads are unmasked.
// Close frames and unknown opcodes print their lines (with the socket's identifier) on the debug
// console. maxMessage caps a message, fragments together.
WebSocketDecodeResult WebSocket_Decode(WebSocketDecodeState& state, const uint8_t* bytes, size_t count,
                                       uint64_t maxMessage, int32_t socketId, const WebSocketDecodeSink& sink);

// The accept value of a key: base64 of the SHA-1 of the key followed by the protocol's GUID.
std::string WebSocket_AcceptValue(const std::string& key);

// Checks an upgrade request (the first bytes a WebSocket server's client sends). On success the key
// is stored; on failure the reason text (as the handshake-failed line names it). Requests longer
// than maxRequest bytes fail with "request too long".
bool WebSocket_ParseUpgrade(const uint8_t* bytes, size_t count, size_t maxRequest, std::string* key,
                            std::string* reason);
// The 101 response with the accept value.
std::string WebSocket_UpgradeResponse(const std::string& key);

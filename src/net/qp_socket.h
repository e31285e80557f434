// qpSocket: one network endpoint of the engine, a TCP or UDP handle, or a connection accepted by a
// WebSocket server. It connects (blocking or not, bounded by the connect timeout), runs the
// connection handshake that tells an engine peer from a foreign one, sends, receives and cuts
// received streams into packets, each delivered to scripts as a networking async event.
#pragma once

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "net/packet_framing.h"
#include "net/packet_scatter.h"
#include "net/websocket_client.h"
#include "core/runtime/rvalue.h"
#include "net/websocket_frames.h"
#include "platform/net/net_socket.h"

class qpServer;
class WebSocketClient;

// The connection handshake of framed connections. The values are this engine's own; client and
// server use the same ones.
constexpr size_t kHandshakeGreetingSize = 18;
extern const char kHandshakeGreeting[kHandshakeGreetingSize];  // 17 characters and a zero
constexpr uint32_t kHandshakeReplyA = 0x51504E31u;
constexpr uint32_t kHandshakeReplyB = 0x48454C4Fu;
constexpr uint32_t kHandshakeAnswerC = 0x51504E32u;
constexpr uint32_t kHandshakeAnswerD = 0x57454C43u;
constexpr size_t kHandshakeReplySize = 16;
constexpr size_t kHandshakeAnswerSize = 12;
constexpr const char* kHandshakeGoodbye = "CV:BYE";

// Client states of a server's client.
enum ClientState : int32_t {
    kClientNone = 0,
    kClientAwaitReply = 1,
    kClientConnected = 2,
    kClientClosed = 3,
    kClientAwaitUpgrade = 4,
};

// Message types of data events: none for plain sockets, 1 binary and 2 text for WebSocket messages.
constexpr int32_t kMessageTypeNone = 0;
constexpr int32_t kMessageTypeBinary = 1;
constexpr int32_t kMessageTypeText = 2;

// Bytes received into, grown in steps. The block is made when first used, so a socket that never
// receives (a client that only sends, a socket never connected) holds none; it starts zeroed, and so
// does the tail a resize adds, so bytes the reads have not reached read as 0.
class ReceiveBytes {
public:
    ReceiveBytes() = default;
    explicit ReceiveBytes(size_t n) : m_size(n) {}
    // Grows or shrinks to n bytes, keeping the bytes both sizes share.
    void resize(size_t n) {
        if (m_bytes != nullptr) {
            std::unique_ptr<uint8_t[]> next(n > 0 ? new uint8_t[n]() : nullptr);
            if (n > 0) std::memcpy(next.get(), m_bytes.get(), std::min(n, m_size));
            m_bytes = std::move(next);
        }
        m_size = n;
    }
    uint8_t* data() {
        if (m_bytes == nullptr && m_size > 0) m_bytes.reset(new uint8_t[m_size]());
        return m_bytes.get();
    }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

private:
    std::unique_ptr<uint8_t[]> m_bytes;
    size_t m_size = 0;
};

class qpSocket {
public:
    explicit qpSocket(int32_t kind);
    // An accepted connection: the server's kind, the accepted handle, a 4096-byte receive buffer.
    qpSocket(int32_t kind, NetHandle accepted, qpServer* owner);
    ~qpSocket();
    qpSocket(const qpSocket&) = delete;
    qpSocket& operator=(const qpSocket&) = delete;

    int32_t Connect(const char* host, int32_t port);
    void Tick();
    // 0 failed, 1 in progress, 2 done.
    int32_t ProcessCVNHandshake();
    bool ReadStream(qpServer* server);
    void ReadDatagrams();
    void DeliverData(size_t length, const uint8_t* bytes, int32_t messageType);
    // Delivers a payload block of size bytes (1 or more) as a data event's buffer, which owns it.
    void DeliverBlock(uint8_t* block, size_t size, int32_t messageType);
    // A WebSocket server's client: decodes the frames of a read and cuts each message into packets;
    // pings are answered, oversized messages and bad control frames close the connection.
    void DecodeWebSocketFrames(qpServer* server, const uint8_t* bytes, size_t count);

    int64_t SendPacket(const uint8_t* bytes, size_t size);
    int64_t SendTo(const char* host, int32_t port, const uint8_t* bytes, size_t size, bool framed);
    int64_t SendWebSocket(const uint8_t* bytes, size_t size, bool withHeader, bool text);
    int32_t Broadcast(int32_t port, const uint8_t* bytes, size_t size);
    int32_t SendToAddress(const char* host, int32_t port, const uint8_t* bytes, size_t size);
    int64_t Send(const void* bytes, size_t size);
    int64_t Recv(void* bytes, size_t size, int flags);
    int64_t RecvFrom(void* bytes, size_t size);
    int32_t ReadExact(uint8_t* bytes, size_t n);
    int64_t BytesAvailable();
    int32_t PollConnected();
    int32_t Bind(int32_t port);
    // Binds 127.0.0.1 only (the debugger's server).
    int32_t BindLoopback(int32_t port);
    int32_t Listen(int32_t backlog);
    NetHandle Accept(NetAddress* peer);
    void CreateHandle();
    int32_t CreateListenSocket();
    int32_t SetTimeouts(int32_t readMillis, int32_t writeMillis);
    int32_t AvoidTimeWait();
    void FillPeerAddress();
    void Close();
    // The address text as a script string for the events' maps: one record, made again only when
    // the address changed, which every event of the socket shares.
    const RValue& AddressValue();

    NetHandle handle = kNetInvalidHandle;
    NetHandle broadcastHandle = kNetInvalidHandle;
    int32_t kind = 0;
    int32_t flags = 0;
    NetAddress peer;
    int32_t clientState = kClientNone;
    bool connectPending = false;
    bool webSocketConnectPending = false;
    bool framed = false;
    bool handshakeWanted = false;
    bool handshakePending = false;
    bool reliable = false;
    int32_t handshakeState = 0;
    int64_t handshakeStart = 0;
    int64_t connectStart = 0;
    std::vector<uint8_t> datagramBuffer;  // a UDP server's listening socket: its grow buffer
    ReceiveBytes receiveBuffer;
    std::vector<uint8_t> sendBuffer;
    PendingBytes reassembly;
    PacketScatter scatter;  // receives packets of the stream's usual length into their own blocks
    WebSocketDecodeState frames;
    int32_t id = -1;
    std::string address;  // the peer's dotted address (the sender, for datagrams)
    int32_t port = 0;
    int32_t otherPort = 0;
    int32_t readTimeout = 120;
    int32_t writeTimeout = 120;
    std::string webSocketProtocol;
    WebSocketClient* webSocketClient = nullptr;
    WebSocketURL webSocketUrl;  // the URL a WebSocket client connected to, as ConnectWrap settled it
    qpServer* owningServer = nullptr;
    // Set while reading when the connection must go (a bad handshake or upgrade, an oversized packet
    // or message): the owner frees it once the read has returned.
    bool dropRequested = false;
    bool disconnectRequested = false;
    // A client of a debugger server, and the buffer its replies are built in.
    bool debuggerClient = false;
    std::vector<uint8_t> debugReply;

private:
    RValue m_addressValue{};  // a string from the first time it is asked for
    void CutAndDeliver(qpServer* server, const uint8_t* bytes, size_t count, int32_t messageType);
    // True when the next read may be scattered: a plain stream at a packet boundary whose packets
    // would reach DeliverData as they are, with a usual length learnt.
    bool ScatterFits(const qpServer* server) const;
    int64_t ReadScattered(qpServer* server, bool* filled);
    void SendReply();
};

// The connect of the connect built-ins: framed asks for the handshake. 0 or negative.
int32_t ConnectWrap(qpSocket* socket, const char* url, int32_t port, bool framed);

// "localhost" is 127.0.0.1, a dotted text is used as it is, any other name goes to the resolver.
bool Winsock_ResolveAddress(const char* host, uint32_t* ip);
// The dotted text of the resolved address; "" when the host does not resolve.
std::string Winsock_ResolveToText(const char* host);
// Prints the text of the last socket error on the debug console.
void Winsock_PrintError();
// Lines of 16 bytes: offset, hex bytes, then the characters (not letters or digits shown as '.').
void Console_HexDump(const uint8_t* bytes, size_t count);

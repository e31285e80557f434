// The WebSocket client of ws and wss sockets (RFC 6455): its URL parser, the upgrade-response reader
// and frame decoder it reads the server with, and the client itself, which runs its connection on
// a thread of its own over the net layer (TLS through OpenSSL for wss: the system trust store, the
// host name checked). The main thread queues messages and takes whole received ones; the thread
// connects, upgrades with a random key and checks the accept value, writes queued messages one at a
// time as masked frames (a fresh key per frame), and reassembles fragments into messages.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/net/net_socket.h"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

struct WebSocketURL {
    int32_t secure = 0;  // 0 ws, 1 wss
    std::string host;
    uint16_t port = 0;
    std::string path;
};

// Parses "[ws|wss://]host[:port][/path]". Without a scheme, secure takes the default; without a
// port, 80 for ws and 443 for wss; without a path, "/". False with "Invalid WebSocket URL '<url>'"
// for another scheme, an empty host, a ':' without digits, a port above 65535, anything but '/'
// after the port, or a URL holding a space or a control character.
bool WebSocketURL_Parse(const char* url, bool defaultSecure, WebSocketURL* out, std::string* error);

// Reads the server's answer to the upgrade request. kIncomplete until the blank line after the
// headers arrived (responses over maxBytes fail); kAccepted for "101" with "Upgrade: websocket",
// "Connection" holding "upgrade" and the accept value of the key, with the bytes the headers took in
// consumed (what follows is frames); kRefused otherwise, with the reason and the status code.
enum class WebSocketUpgradeResult { kIncomplete, kAccepted, kRefused };
WebSocketUpgradeResult WebSocket_ReadUpgradeResponse(const uint8_t* bytes, size_t count, size_t maxBytes,
                                                     const std::string& key, size_t* consumed,
                                                     int32_t* status, std::string* reason);

// The client's frame decoder: whole messages from the server's frames, fragments joined. Server
// frames must be unmasked, with no reserved bits, control frames whole and at most 125 bytes;
// messages at most maxMessage bytes.
struct WebSocketClientDecoder {
    enum class Result {
        kMore,      // every complete frame handled; the rest is kept
        kClosed,    // the server's close frame
        kProtocol,  // a frame breaking the protocol: close with 1002
        kTooBig,    // a message over the cap: close with 1009
    };
    struct Sink {
        virtual ~Sink() = default;
        virtual void Message(const uint8_t* bytes, size_t count, bool text) = 0;
        virtual void Ping(const uint8_t* bytes, size_t count) = 0;
    };
    uint64_t maxMessage = 64ull << 20;
    std::vector<uint8_t> pending;  // bytes of an unfinished frame
    std::vector<uint8_t> fragments;
    bool inFragments = false;
    bool fragmentsText = false;
    std::string reason;  // what a kProtocol or kTooBig result was about

    Result Feed(const uint8_t* bytes, size_t count, Sink& sink);
};

// A masked client frame (FIN set) with the 4-byte key given.
std::vector<uint8_t> WebSocket_MaskedFrame(const uint8_t* payload, size_t length, uint8_t opcode,
                                           const uint8_t key[4]);

class WebSocketClient {
public:
    virtual ~WebSocketClient() = default;
    // 1 connected, 0 still connecting, 2 failed.
    virtual int32_t GetState() = 0;
    // Waits until connected (1) or failed (2), or the time ran out (0); negative waits without limit.
    virtual int32_t WaitForConnection(int32_t millis) = 0;
    // True when the message was queued for sending.
    virtual bool Send(const uint8_t* bytes, size_t length, bool text) = 0;
    // A complete message (valid until the next call), or false.
    virtual bool Receive(const uint8_t** bytes, size_t* length, bool* text) = 0;
    virtual bool IsClosed() = 0;
};

// The client. Its name keeps the shape of the system interface it stands in for; its connection is
// our own (see above).
class WinHTTPWebSocketClient : public WebSocketClient {
public:
    // Starts connecting at once; a protocol text with control characters fails the client.
    WinHTTPWebSocketClient(int32_t identifier, const WebSocketURL& url, const char* protocol);
    ~WinHTTPWebSocketClient() override;
    WinHTTPWebSocketClient(const WinHTTPWebSocketClient&) = delete;
    WinHTTPWebSocketClient& operator=(const WinHTTPWebSocketClient&) = delete;

    int32_t GetState() override;
    int32_t WaitForConnection(int32_t millis) override;
    bool Send(const uint8_t* bytes, size_t length, bool text) override;
    bool Receive(const uint8_t** bytes, size_t* length, bool* text) override;
    bool IsClosed() override;
    // Ends the connection thread (a connected client says goodbye with a close frame) and closes
    // the TLS session and the socket.
    void CloseHandles();

    const WebSocketURL& url() const { return m_url; }

private:
    struct Message {
        std::vector<uint8_t> bytes;
        bool text = false;
    };
    void Run();
    bool Connect();
    bool Upgrade(std::vector<uint8_t>* leftover);
    void Pump(std::vector<uint8_t> leftover);
    void Fail(const char* line);
    void MarkClosed();
    // Raw transport over the socket or the TLS session: bytes written (all or false), bytes read (0
    // when nothing came within the time, -1 when the peer closed or failed).
    bool WriteAll(const uint8_t* bytes, size_t count);
    int64_t ReadSome(uint8_t* bytes, size_t count, int32_t timeoutMillis);
    bool WriteFrame(const uint8_t* payload, size_t length, uint8_t opcode);

    const int32_t m_identifier;
    const WebSocketURL m_url;
    std::string m_protocol;

    std::mutex m_stateLock;
    std::condition_variable m_stateCondition;
    bool m_connecting = false, m_connected = false, m_failed = false;

    std::mutex m_receiveLock;
    std::deque<Message> m_received;
    Message m_current;  // the message Receive handed out last
    bool m_closed = false;

    std::mutex m_sendLock;
    std::deque<Message> m_sendQueue;
    bool m_sendInFlight = false;

    NetHandle m_handle = kNetInvalidHandle;
    SSL_CTX* m_context = nullptr;
    SSL* m_ssl = nullptr;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

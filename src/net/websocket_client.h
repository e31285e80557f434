// The WebSocket client of ws and wss sockets (its URL parser and its connection over TLS) is its
// own piece of work, not built yet. This is its entry point, placed where it will go: until it
// exists no client can be opened, so WebSocket connects fail.
#pragma once

#include <cstddef>
#include <cstdint>

class WebSocketClient {
public:
    virtual ~WebSocketClient() = default;
    // 1 connected, 0 still connecting, 2 failed.
    virtual int32_t GetState() = 0;
    virtual int32_t WaitForConnection(int32_t millis) = 0;
    virtual bool Send(const uint8_t* bytes, size_t length, bool text) = 0;
    // A complete message (valid until the next call), or false.
    virtual bool Receive(const uint8_t** bytes, size_t* length, bool* text) = 0;
    virtual bool IsClosed() = 0;
};

// Opens a client for a socket: null when none can be made (always, until the client is built).
WebSocketClient* WebSocketClient_Open(int32_t socketId, const char* url, int32_t port, bool secureDefault,
                                      const char* protocol);

// qpServer: a listening socket and the clients it accepted. It accepts or refuses clients against
// its maximum, greets framed clients and checks their handshake reply, answers the upgrade request
// of WebSocket clients, reads every client once per frame and reports connects, disconnects and
// data as networking async events. Each kept client has its own slot in the socket table.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/net/net_socket.h"

class qpSocket;

// The remote debugger's side of a server created with the debugger flag (installed by the runner):
// a complete debugger packet of a client past the login, the login itself and the disconnect of a
// client that had passed it.
struct DebuggerServerHooks {
    void (*packet)(qpSocket* connection, const uint8_t* bytes, size_t length) = nullptr;
    void (*login)() = nullptr;
    void (*disconnect)() = nullptr;
};
void Network_SetDebuggerHooks(const DebuggerServerHooks& hooks);

// The listening socket and every kept client: a handle list and a parallel table of sockets.
class SocketSet {
public:
    static constexpr int32_t kCapacity = 1024;
    SocketSet() : m_sockets(kCapacity, nullptr) {}
    void Add(qpSocket* socket);
    // True when the socket was in the table.
    bool Remove(qpSocket* socket);
    const std::vector<NetHandle>& Handles() const { return m_handles; }
    qpSocket* At(int32_t i) const { return m_sockets[size_t(i)]; }
    // One past the highest place ever used (places are filled lowest first): walks stop there.
    int32_t End() const { return m_end; }

private:
    std::vector<NetHandle> m_handles;
    std::vector<qpSocket*> m_sockets;
    int32_t m_end = 0;
};

class qpServer {
public:
    explicit qpServer(bool raw);
    ~qpServer();
    qpServer(const qpServer&) = delete;
    qpServer& operator=(const qpServer&) = delete;

    int32_t Start(int32_t kind, int32_t port, int32_t maximum);
    void SetId(int32_t index);
    // Asks which handles are readable (one poll without waiting) and serves them.
    void Poll();
    // The handles Poll asks about, in its order (none without a listening socket).
    const NetHandle* PollHandles(int32_t* count) const;
    // Serves the handles with readiness asked beforehand: one flag for each of PollHandles as they
    // stood at that poll (the caller checks they still stand so).
    void PollReady(const bool* ready);
    void RouteData(qpSocket* client, const uint8_t* bytes, size_t length, int32_t messageType);
    void UpgradeWebSocket(qpSocket* client, const uint8_t* bytes, size_t length);
    bool RemoveClient(qpSocket* socket);

    qpSocket* listening = nullptr;
    SocketSet sockets;
    std::vector<uint8_t> readBuffer;
    int32_t datagramBufferSize = 131072;
    int32_t id = -1;
    bool raw;
    int32_t kind = 0;
    int32_t maximumClients = 1014;
    int32_t clientCount = 0;
    // A debugger server: its clients take no slot in the socket table, post no networking events
    // and hand their packets to the debugger; the listening socket binds 127.0.0.1 only.
    bool debugger = false;

private:
    void PollStream();
    // Accepts and reads the ready handles of the set; handles[i] and ready[i] from one poll.
    void ServeStream(const NetHandle* handles, const bool* ready, size_t count);
    void PollDatagrams();
    void ReadDatagrams();
    void Accept();
    // A client that must go: out of the set and its slot freed; the disconnect event when it had
    // counted as connected and wasEvent is set.
    void DropClient(qpSocket* client, bool postDisconnect);
    void PostConnected(qpSocket* client);
    void AcceptDebugger(qpSocket* client);
};

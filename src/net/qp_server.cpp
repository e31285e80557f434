/*
 * Runs a listening socket for a stream or datagram server and takes stream clients from accept
 * through handshake to drop. Poll looks for ready sockets itself, while PollHandles and PollReady
 * let a caller do the waiting; for streams both routes end in ServeStream, which accepts or reads
 * each ready socket. RouteData treats bytes by the client's state: upgrade request, login reply or
 * data. It never deletes a client but sets dropRequested, which ServeStream checks after the read.
 * Ordinary clients hold a slot in the socket table, debugger clients only a place in the server's
 * set.
 */
#include "net/qp_server.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "core/base/console.h"
#include "core/base/little_endian.h"
#include "net/network_events.h"
#include "net/qp_socket.h"
#include "net/socket_table.h"

// Takes the lowest free place, while the handle goes to the end of m_handles, so the two orders
// can differ: with L, A, B in the set, removing A and adding C leaves places L, C, B and handles
// L, B, C.
void SocketSet::Add(qpSocket* socket) {
    for (int32_t i = 0; i < kCapacity; ++i) {
        if (m_sockets[size_t(i)] == nullptr) {
            m_sockets[size_t(i)] = socket;
            if (i >= m_end) m_end = i + 1;
            break;
        }
    }
    if (std::find(m_handles.begin(), m_handles.end(), socket->handle) == m_handles.end() &&
        m_handles.size() < size_t(kCapacity))
        m_handles.push_back(socket->handle);
}

// The handle is found by value, so it must still be the one the socket was added with; DropClient
// therefore removes before it closes. m_end stays as it is, and walks up to End() must skip the
// null left behind.
bool SocketSet::Remove(qpSocket* socket) {
    bool found = false;
    for (qpSocket*& entry : m_sockets) {
        if (entry == socket) {
            entry = nullptr;
            found = true;
            break;
        }
    }
    auto at = std::find(m_handles.begin(), m_handles.end(), socket->handle);
    if (at != m_handles.end()) m_handles.erase(at);
    return found;
}

namespace {
// Shared by all debugger servers of the process; a hook may be null and is tested before each
// call.
DebuggerServerHooks g_debuggerHooks;
}  // namespace

void Network_SetDebuggerHooks(const DebuggerServerHooks& hooks) { g_debuggerHooks = hooks; }

qpServer::qpServer(bool isRaw) : readBuffer(65536), raw(isRaw) {
    Winsock_Init();
}

qpServer::~qpServer() {
    // Debugger clients have no slot in the socket table, so they are deleted from here. The
    // listening socket sits in the same set and is skipped, because it is deleted once below.
    if (debugger) {
        for (int32_t i = 0; i < sockets.End(); ++i) {
            qpSocket* socket = sockets.At(i);
            if (socket == nullptr || socket == listening) continue;
            socket->Close();
            delete socket;
        }
    }
    delete listening;
}

// Answers 0 on success, -1 for a kind not served or a socket that cannot be created, otherwise the
// failing Bind or Listen result. A failure to create, bind or listen leaves listening null, which
// the poll methods take as nothing to do.
int32_t qpServer::Start(int32_t serverKind, int32_t port, int32_t maximum) {
    maximumClients = maximum;
    kind = serverKind;
    if (serverKind == eSocketType_bluetooth || serverKind >= 8) return -1;
    delete listening;
    listening = new qpSocket(serverKind);
    if (listening->CreateListenSocket() == -1 || listening->handle == kNetInvalidHandle) {
        DebugConsole().Output("Error: Can't open main server socket\n");
        delete listening;
        listening = nullptr;
        return -1;
    }
    int32_t result = debugger ? listening->BindLoopback(port) : listening->Bind(port);
    if (result != 0) {
        DebugConsole().Output("cannot bind port ");
        delete listening;
        listening = nullptr;
        return result;
    }
    if (Socket_IsStreamKind(serverKind)) {
        result = listening->Listen(5);
        if (result != 0) {
            DebugConsole().Output("cannot listen on selected port");
            delete listening;
            listening = nullptr;
            return result;
        }
    } else {
        listening->datagramBuffer.resize(size_t(datagramBufferSize));
    }
    listening->port = port;
    listening->owningServer = nullptr;
    sockets = SocketSet();
    sockets.Add(listening);
    return 0;
}

void qpServer::SetId(int32_t index) {
    id = index;
    // Start does not pass the id on, so SetId has to follow it for the listening socket to carry
    // the id.
    if (listening != nullptr) listening->id = index;
}

void qpServer::Poll() {
    if (listening == nullptr) return;
    if (Socket_IsStreamKind(kind))
        PollStream();
    else
        PollDatagrams();
}

// The pointer leads into the set's own list or the listening socket and holds only until either
// changes. PollReady expects its flags in this same order, one per handle.
const NetHandle* qpServer::PollHandles(int32_t* count) const {
    if (listening == nullptr) {
        *count = 0;
        return nullptr;
    }
    if (Socket_IsStreamKind(kind)) {
        *count = int32_t(sockets.Handles().size());
        return sockets.Handles().data();
    }
    *count = 1;
    return &listening->handle;
}

void qpServer::PollReady(const bool* ready) {
    if (listening == nullptr) return;
    if (!Socket_IsStreamKind(kind)) {
        if (ready[0]) ReadDatagrams();
        return;
    }
    // ServeStream takes this mutex again while it is held here, so the same thread must be able to
    // lock it twice.
    MutexLock lock(Network_SocketMutex());
    // The walk may change the set: it reads from a copy of the handles the flags belong to.
    const std::vector<NetHandle>& handles = sockets.Handles();
    const size_t count = handles.size();
    // The count comes from the set, not from the caller, so ready needs a flag for each handle
    // listed now. An empty set returns here too.
    if (std::find(ready, ready + count, true) == ready + count) return;
    NetHandle local[16];
    std::vector<NetHandle> many;
    NetHandle* polled = local;
    if (count > 16) {
        many.resize(count);
        polled = many.data();
    }
    std::copy(handles.begin(), handles.end(), polled);
    ServeStream(polled, ready, count);
}

void qpServer::PostConnected(qpSocket* client) {
    Network_PostConnectEvent(id, client->id, client->port, client->otherPort, client->address.c_str(), true);
}

void qpServer::Accept() {
    NetAddress from;
    const NetHandle accepted = listening->Accept(&from);
    if (accepted == kNetInvalidHandle) return;
    auto* client = new qpSocket(kind, accepted, this);
    Net_SetNonBlocking(accepted, true);
    Net_SetNoDelay(accepted, true);
    if (debugger) {
        AcceptDebugger(client);
        return;
    }
    // At the maximum AllocSocket is not called, so a refused client has no slot to give back: with
    // 4 of 4 clients counted, slot is -1.
    const int32_t slot = clientCount >= maximumClients ? -1 : AllocSocket();
    if (slot < 0) {
        client->FillPeerAddress();
        DebugConsole().Output("Client Refused: %s\n", client->address.c_str());
        if (client->Send(kHandshakeGoodbye, 6) < 6) DebugConsole().Output("send error");
        client->Close();
        delete client;
        return;
    }
    SocketTableEntry& entry = Network_Slot(slot);
    entry.serverClient = 1;
    entry.socket = client;
    ++clientCount;
    sockets.Add(client);
    client->FillPeerAddress();
    DebugConsole().Output("Client(%d) Connected: %s\n", slot, client->address.c_str());
    // Port and id must be set before PostConnected, which reads both for the event.
    client->port = listening->port;
    client->id = slot;
    // A plain client is greeted and must reply. A WebSocket client, raw or not, speaks first with
    // its upgrade request, so nothing is sent yet. Any other raw client has no handshake and is
    // connected at once.
    if (!raw && kind != eSocketType_ws) {
        client->clientState = kClientAwaitReply;
        if (client->Send(kHandshakeGreeting, kHandshakeGreetingSize) < int64_t(kHandshakeGreetingSize)) {
            sockets.Remove(client);
            DebugConsole().Output("send error");
        }
    } else if (kind == eSocketType_ws) {
        client->clientState = kClientAwaitUpgrade;
    } else {
        client->clientState = kClientConnected;
        PostConnected(client);
    }
}

// The client is counted and joins the set, but no connect event is posted for it: RouteData calls
// the login hook instead.
void qpServer::AcceptDebugger(qpSocket* client) {
    client->FillPeerAddress();
    if (clientCount >= maximumClients) {
        DebugConsole().Output("Client Refused: %s\n", client->address.c_str());
        if (client->Send(kHandshakeGoodbye, 6) < 6) DebugConsole().Output("send error");
        client->Close();
        delete client;
        return;
    }
    ++clientCount;
    sockets.Add(client);
    client->debuggerClient = true;
    client->port = listening->port;
    client->clientState = kClientAwaitReply;
    client->debugReply.reserve(131072);
    DebugConsole().Output("Debugger client connected: %s\n", client->address.c_str());
    if (client->Send(kHandshakeGreeting, kHandshakeGreetingSize) < int64_t(kHandshakeGreetingSize)) {
        DebugConsole().Output("send error");
        client->dropRequested = true;
    }
}

// The caller must not use client afterwards. postDisconnect has no effect on a debugger client,
// whose disconnect hook depends only on whether it had logged in.
void qpServer::DropClient(qpSocket* client, bool postDisconnect) {
    if (client->debuggerClient) {
        const bool loggedIn = client->clientState == kClientConnected;
        RemoveClient(client);
        client->Close();
        delete client;
        if (loggedIn && g_debuggerHooks.disconnect != nullptr) g_debuggerHooks.disconnect();
        return;
    }
    // Copied before the slot is freed, because the event below still needs them.
    const int32_t state = client->clientState;
    const int32_t port = client->port;
    const int32_t otherPort = client->otherPort;
    const std::string address = client->address.substr(0, 64);
    if (RemoveClient(client)) {
        // RemoveClient lowered the count.
    }
    client->Close();
    client->clientState = kClientClosed;
    const int32_t slot = FreeSocketByHandle(client);
    // This relies on the order of the state values. A client still at kClientAwaitReply had no
    // connect event, so it gets no disconnect event either.
    if (postDisconnect && state > kClientAwaitReply)
        Network_PostConnectEvent(id, slot, port, otherPort, address.c_str(), false);
}

void qpServer::PollStream() {
    MutexLock lock(Network_SocketMutex());
    // A copy of the set: clients leave the set while it is walked.
    const std::vector<NetHandle> handles = sockets.Handles();
    if (handles.empty()) return;
    // Flags are kept as bytes because vector<bool> packs bits and has no bool array to pass on.
    std::vector<uint8_t> readyFlags(handles.size(), 0);
    bool* ready = reinterpret_cast<bool*>(readyFlags.data());
    const int result = Net_PollReadable(handles.data(), int(handles.size()), ready, 0);
    if (result < 0) {
        Winsock_PrintError();
        return;
    }
    if (result == 0) return;
    ServeStream(handles.data(), ready, handles.size());
}

void qpServer::ServeStream(const NetHandle* handles, const bool* ready, size_t count) {
    MutexLock lock(Network_SocketMutex());
    // The sockets of the set as the walk starts: a client accepted during it waits for the next poll.
    size_t walked = 0;
    for (int32_t i = 0; i < sockets.End(); ++i) walked += sockets.At(i) != nullptr ? 1 : 0;
    qpSocket* local[16];
    std::vector<qpSocket*> many;
    qpSocket** walk = local;
    if (walked > 16) {
        many.resize(walked);
        walk = many.data();
    }
    // Accept and DropClient change the set during the walk, so the pointers are copied first,
    // leaving out the empty places.
    for (int32_t i = 0, w = 0; i < sockets.End(); ++i) {
        if (sockets.At(i) != nullptr) walk[w++] = sockets.At(i);
    }
    for (size_t w = 0; w < walked; ++w) {
        qpSocket* socket = walk[w];
        bool isReady = false;
        // Places and handles may be in different orders, so the flag is looked up by handle value.
        // A socket whose handle is not listed counts as not ready.
        for (size_t h = 0; h < count; ++h) {
            if (handles[h] == socket->handle) {
                isReady = ready[h];
                break;
            }
        }
        if (!isReady) continue;
        if (socket == listening) {
            Accept();
            continue;
        }
        const bool read = socket->ReadStream(this);
        // A lost connection wins over dropRequested and asks for a disconnect event; a drop, such
        // as after a failed login, asks for none.
        if (!read || socket->disconnectRequested) {
            DebugConsole().Output("Client(%d) Disconnected: %s\n", socket->id, socket->address.c_str());
            DropClient(socket, true);
        } else if (socket->dropRequested) {
            DropClient(socket, false);
        }
    }
}

void qpServer::PollDatagrams() {
    const NetHandle handle = listening->handle;
    bool ready = false;
    if (Net_PollReadable(&handle, 1, &ready, 0) <= 0 || !ready) return;
    ReadDatagrams();
}

void qpServer::ReadDatagrams() {
    for (;;) {
        const int64_t waiting = listening->BytesAvailable();
        // This test must precede the unsigned cast below, where a negative count would look huge.
        // The buffer then grows by 32768 until the bytes fit and keeps that size: from 65536,
        // 70000 waiting bytes make it 98304.
        if (waiting <= 0) break;
        while (uint64_t(waiting) > readBuffer.size()) readBuffer.resize(readBuffer.size() + 32768);
        const int64_t got = listening->RecvFrom(readBuffer.data(), readBuffer.size());
        if (got <= 0) break;
        listening->otherPort = listening->port;
        // Datagram servers accept no clients, so the listening socket stands in as the client.
        RouteData(listening, readBuffer.data(), size_t(got), kMessageTypeNone);
    }
}

void qpServer::RouteData(qpSocket* client, const uint8_t* bytes, size_t length, int32_t messageType) {
    if (client->clientState == kClientAwaitUpgrade) {
        UpgradeWebSocket(client, bytes, length);
        return;
    }
    if (client->clientState == kClientAwaitReply) {
        // The length is tested first so that the three reads stay inside the block.
        const bool match = length >= 12 && GetLittleEndian<uint32_t>(bytes) == kHandshakeReplyA &&
                           GetLittleEndian<uint32_t>(bytes + 4) == kHandshakeReplyB &&
                           GetLittleEndian<uint32_t>(bytes + 8) == kHandshakeReplySize;
        if (!match) {
            DebugConsole().Output("ERROR: login failed\n");
            client->dropRequested = true;
            return;
        }
        uint8_t answer[kHandshakeAnswerSize];
        PutLittleEndian<uint32_t>(answer, kHandshakeAnswerC);
        PutLittleEndian<uint32_t>(answer + 4, kHandshakeAnswerD);
        PutLittleEndian<uint32_t>(answer + 8, uint32_t(kHandshakeAnswerSize));
        if (kind == eSocketType_ws)
            client->SendWebSocket(answer, sizeof(answer), false, false);
        else
            client->Send(answer, sizeof(answer));
        // Set before the hook or event, so code reached from them finds the client connected.
        client->clientState = kClientConnected;
        if (client->debuggerClient) {
            if (g_debuggerHooks.login != nullptr) g_debuggerHooks.login();
        } else {
            PostConnected(client);
        }
        return;
    }
    // Datagram kinds pass in any state left here, since their listening socket goes through no
    // login.
    if (client->clientState != kClientConnected && Socket_IsStreamKind(kind)) return;
    if (client->debuggerClient) {
        // Only whole debugger packets are spoken here; anything else ends the connection.
        if (length < 16 || GetLittleEndian<uint32_t>(bytes) != kDebuggerMagic ||
            GetLittleEndian<uint32_t>(bytes + 4) != kDebuggerHeaderSize) {
            DebugConsole().Output("Debugger: %zu bytes without a debugger header, closing the connection\n", length);
            client->dropRequested = true;
            return;
        }
        // Without a packet hook the packet is dropped and the connection stays open.
        if (g_debuggerHooks.packet != nullptr) g_debuggerHooks.packet(client, bytes, length);
        return;
    }
    client->DeliverData(length, bytes, messageType);
}

void qpServer::UpgradeWebSocket(qpSocket* client, const uint8_t* bytes, size_t length) {
    std::string key, reason;
    if (!WebSocket_ParseUpgrade(bytes, length, Network_Config().maxUpgradeRequest, &key, &reason)) {
        DebugConsole().Output("Socket(%d): WS handshake failed (%s).\n", client->id, reason.c_str());
        // The reason is compared as text, so this wording must stay equal to the parser's or the
        // dump no longer appears.
        if (reason == "first packet isn't a HTTP request") {
            std::string dump = "Request data:";
            char cell[8];
            // Bytes above 31 appear as characters, the others as two hex digits: G, E, T, 13, 10
            // become " G E T 0d 0a".
            for (size_t i = 0; i < length; ++i) {
                if (bytes[i] > 31)
                    std::snprintf(cell, sizeof(cell), " %c", bytes[i]);
                else
                    std::snprintf(cell, sizeof(cell), " %02x", bytes[i]);
                dump += cell;
            }
            dump += '\n';
            // Passed as an argument, not as the format, because the request may contain percent
            // signs.
            DebugConsole().Output("%s", dump.c_str());
        }
        client->dropRequested = true;
        return;
    }
    const std::string response = WebSocket_UpgradeResponse(key);
    client->Send(response.data(), response.size());
    DebugConsole().Output("Socket(%d): WebSocket handshake completed, switching to WS protocol.\n", client->id);
    if (raw) {
        client->clientState = kClientConnected;
        PostConnected(client);
    } else {
        // The login starts only now, with the greeting in a WebSocket frame; RouteData then takes
        // the client's next bytes as the reply.
        client->clientState = kClientAwaitReply;
        client->SendWebSocket(reinterpret_cast<const uint8_t*>(kHandshakeGreeting), kHandshakeGreetingSize, false,
                              false);
    }
}

// The count falls only if the socket was in the set, so removing a client twice lowers it once.
// The listening socket was never counted and stays.
bool qpServer::RemoveClient(qpSocket* socket) {
    if (socket == listening) return false;
    if (!sockets.Remove(socket)) return false;
    --clientCount;
    return true;
}

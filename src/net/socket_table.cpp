#include "net/socket_table.h"

#include <algorithm>
#include <vector>

#include "core/base/console.h"
#include "core/runtime/script_error.h"
#include "files/buffer_table.h"
#include "net/qp_server.h"
#include "net/qp_socket.h"
#include "net/rely_udp.h"
#include "platform/net/net_socket.h"

namespace {

SocketTableEntry g_table[kSocketTableSize];
// One past the highest slot ever handed out (slots go lowest free first, so it stays near the most
// sockets open at once): the per-frame walks stop there instead of at the table's end.
int32_t g_tableEnd = 0;
NetworkConfig g_config;
bool g_winsockStarted = false;
// Made at load and never destroyed (its destructor does nothing), so threads still running at exit
// can take it; a plain global, read without a first-use check by every built-in.
constinit Mutex g_socketMutex{"SocketMutex"};

}  // namespace

bool Socket_IsWebSocketKind(int32_t kind) {
    return kind == eSocketType_ws || kind == eSocketType_wss;
}
bool Socket_IsDatagramKind(int32_t kind) {
    return kind == 1 || kind == 4 || kind == 5;
}
bool Socket_IsStreamKind(int32_t kind) {
    return kind == 0 || kind == 3 || kind == 6 || kind == 7;
}

bool Network_IsWebSocketAvailable() {
    return true;
}

NetworkConfig& Network_Config() {
    return g_config;
}

void Network_SetDebug(bool on) {
    g_config.debug = on;
}

Mutex& Network_SocketMutex() {
    return g_socketMutex;
}

SocketTableEntry& Network_Slot(int32_t index) {
    return g_table[index];
}

qpSocket* Network_SlotTarget(int32_t index) {
    if (index < 0 || index >= kSocketTableSize || g_table[index].inUse == 0) return nullptr;
    if (g_table[index].socket != nullptr) return g_table[index].socket;
    return g_table[index].server != nullptr ? g_table[index].server->listening : nullptr;
}

qpSocket* Network_SlotSocket(int32_t index) {
    if (index < 0 || index >= kSocketTableSize || g_table[index].inUse == 0) return nullptr;
    return g_table[index].socket;
}

void Winsock_Init() {
    if (g_winsockStarted) return;
    if (!Net_Startup()) {
        DebugConsole().Output("Error: Cant init winsock\n");
        return;
    }
    g_winsockStarted = true;
}

int32_t AllocSocket() {
    MutexLock lock(Network_SocketMutex());
    for (int32_t i = 0; i < kSocketTableSize; ++i) {
        if (g_table[i].inUse == 0) {
            g_table[i] = SocketTableEntry{};
            g_table[i].inUse = 1;
            if (i >= g_tableEnd) g_tableEnd = i + 1;
            return i;
        }
    }
    return -1;
}

void FreeSocket(int32_t index) {
    if (index < 0 || index >= kSocketTableSize) {
        DebugConsole().Output("FreeSocket: Specified socket %d invalid\n", index);
        return;
    }
    MutexLock lock(Network_SocketMutex());
    SocketTableEntry& entry = g_table[index];
    if (entry.inUse == 0) return;
    entry.inUse = 0;
    entry.serverClient = 0;
    if (entry.server != nullptr) {
        qpServer* server = entry.server;
        for (int32_t i = 0; i < kSocketTableSize; ++i) {
            SocketTableEntry& client = g_table[i];
            if (client.serverClient != 1 || client.socket == nullptr) continue;
            if (server->RemoveClient(client.socket)) {
                RelyUDP_ForgetSocket(i);
                client.serverClient = 0;
                delete client.socket;
                client.socket = nullptr;
                client.inUse = 0;
            }
        }
        delete server;
    }
    if (entry.socket != nullptr) {
        qpSocket* socket = entry.socket;
        for (int32_t i = 0; i < kSocketTableSize; ++i) {
            if (g_table[i].inUse != 0 && g_table[i].server != nullptr) g_table[i].server->RemoveClient(socket);
        }
        socket->Close();
        socket->clientState = kClientClosed;
        delete socket;
    }
    RelyUDP_ForgetSocket(index);
    entry.socket = nullptr;
    entry.server = nullptr;
}

int32_t FreeSocketByHandle(qpSocket* socket) {
    MutexLock lock(Network_SocketMutex());
    for (int32_t i = 0; i < kSocketTableSize; ++i) {
        if (g_table[i].inUse != 0 && g_table[i].socket == socket) {
            FreeSocket(i);
            return i;
        }
    }
    return -1;
}

void Network_ClearTable() {
    MutexLock lock(Network_SocketMutex());
    for (SocketTableEntry& entry : g_table) entry = SocketTableEntry{};
    g_tableEnd = 0;
}

int32_t Network_CreateServer(int32_t kind, int32_t port, int32_t maximum, bool raw) {
    MutexLock lock(Network_SocketMutex());
    Winsock_Init();
    if (maximum >= kServerMaxClientsLimit) {
        Error_Raise("Maximum number of clients for server must be less than %d on this platform",
                    kServerMaxClientsLimit);
        return -1;
    }
    if (maximum < 1) {
        Error_Raise("Maximum number of clients for server cannot be less than 1");
        return -1;
    }
    if (kind == eSocketType_bluetooth) {
        Error_Raise("Error: Bluetooth not yet implemented");
        return -1;
    }
    if (kind == eSocketType_wss) {
        Error_Raise("Error: WSS not yet implemented");
        return -1;
    }
    const int32_t index = AllocSocket();
    if (index < 0) {
        Error_Raise("Cannot allocate anymore sockets");
        return -1;
    }
    auto* server = new qpServer(raw);
    SocketTableEntry& entry = Network_Slot(index);
    entry.server = server;
    if (server->Start(kind, port, maximum) < 0) {
        delete server;
        entry.server = nullptr;
        entry.inUse = 0;
        return -1;
    }
    server->SetId(index);
    return index;
}

void Network_PollServers() {
    MutexLock lock(Network_SocketMutex());
    for (int32_t i = 0; i < g_tableEnd; ++i) {
        if (g_table[i].inUse != 0 && g_table[i].server != nullptr) g_table[i].server->Poll();
    }
}

int32_t Network_SendUDP(int32_t index, const char* address, int32_t port, int32_t buffer, int32_t size,
                        bool framed) {
    MutexLock lock(Network_SocketMutex());
    if (index < 0 || index >= kSocketTableSize || g_table[index].inUse == 0) return -1;
    IBuffer* source = Buffer_Get(buffer);
    if (source == nullptr || size < 0 || size > source->Size()) return -1;
    qpSocket* socket = g_table[index].socket;
    if (socket == nullptr) {
        if (g_table[index].server == nullptr || g_table[index].server->listening == nullptr) return -1;
        socket = g_table[index].server->listening;
    } else if (framed && socket->reliable) {
        return RelyUDP_Send(index, address, port, source->Data(), size);
    }
    return int32_t(socket->SendTo(address, port, source->Data(), size_t(size), framed));
}

int32_t Network_SlotsInUse() {
    MutexLock lock(Network_SocketMutex());
    int32_t count = 0;
    for (const SocketTableEntry& entry : g_table) count += entry.inUse != 0 ? 1 : 0;
    return count;
}

namespace {

// The frame's readiness, asked with one poll before the walk: the handles of every server (its set,
// or its datagram socket) and of every socket the walk reads from its own handle. A handle the poll
// found idle is left alone: its read would have found nothing.
struct FramePoll {
    std::vector<NetHandle> handles;
    std::vector<uint8_t> ready;    // one flag (a bool's byte) per handle
    int32_t at[kSocketTableSize];  // each slot's first handle, -1 for a slot not asked about
    int32_t count[kSocketTableSize];
    uint64_t activity = 0;  // Net_ThreadActivity at the poll
    bool valid = false;     // the poll answered
    bool walking = false;   // a walk is using the answers
};
FramePoll g_framePoll;

// True for a socket the walk reads from its own handle (a WebSocket client takes its messages from
// its client instead; datagram sockets and plain streams read the handle).
bool ReadsOwnHandle(const SocketTableEntry& entry) {
    const qpSocket* socket = entry.socket;
    if (socket == nullptr || entry.server != nullptr || socket->receiveBuffer.empty() ||
        entry.serverClient != 0)
        return false;
    if (socket->connectPending || socket->webSocketConnectPending || socket->handshakePending) return false;
    if (socket->handle == kNetInvalidHandle) return false;
    if (Socket_IsDatagramKind(socket->kind)) return true;
    return Socket_IsStreamKind(socket->kind) &&
           !(Socket_IsWebSocketKind(socket->kind) && socket->owningServer == nullptr);
}

void AskFrameReadiness(FramePoll& poll) {
    poll.handles.clear();
    for (int32_t i = 0; i < g_tableEnd; ++i) {
        poll.at[i] = -1;
        const SocketTableEntry& entry = g_table[i];
        if (entry.inUse == 0) continue;
        if (entry.server != nullptr) {
            int32_t n = 0;
            const NetHandle* handles = entry.server->PollHandles(&n);
            if (n == 0) continue;
            poll.at[i] = int32_t(poll.handles.size());
            poll.count[i] = n;
            poll.handles.insert(poll.handles.end(), handles, handles + n);
        } else if (ReadsOwnHandle(entry)) {
            poll.at[i] = int32_t(poll.handles.size());
            poll.count[i] = 1;
            poll.handles.push_back(entry.socket->handle);
        }
    }
    poll.ready.assign(poll.handles.size(), 0);
    poll.valid = poll.handles.empty() ||
                 Net_PollReadable(poll.handles.data(), int(poll.handles.size()),
                                  reinterpret_cast<bool*>(poll.ready.data()), 0) >= 0;
    poll.activity = Net_ThreadActivity();
}

// The flags of a slot's share of the frame's poll, when they still tell what a poll now would: the
// slot was asked about, with the handles it has now, and nothing this thread did since (a send, a
// connect, a close) can have made one of them readable. Null otherwise.
const bool* FrameReadiness(const FramePoll& poll, int32_t slot, const NetHandle* handles, int32_t count) {
    if (!poll.valid || slot >= kSocketTableSize || poll.at[slot] < 0 || poll.count[slot] != count)
        return nullptr;
    if (Net_ThreadActivity() != poll.activity) return nullptr;
    const int32_t at = poll.at[slot];
    if (!std::equal(handles, handles + count, poll.handles.begin() + at)) return nullptr;
    return reinterpret_cast<const bool*>(poll.ready.data()) + at;
}

}  // namespace

void Network_ProcessLocked() {
    // A walk inside a walk (a handler that pumps the network) polls socket by socket.
    FramePoll* poll = g_framePoll.walking ? nullptr : &g_framePoll;
    if (poll != nullptr) {
        AskFrameReadiness(*poll);
        poll->walking = true;
    }
    struct WalkEnd {
        FramePoll* poll;
        ~WalkEnd() {
            if (poll != nullptr) poll->walking = false;
        }
    } walkEnd{poll};
    const int32_t asked = g_tableEnd;
    // The end is read on every turn: a server's accept may hand out a slot beyond it.
    for (int32_t i = 0; i < g_tableEnd; ++i) {
        SocketTableEntry& entry = g_table[i];
        if (entry.inUse == 0) continue;
        if (entry.socket != nullptr) entry.socket->Tick();
        if (entry.server != nullptr) {
            int32_t n = 0;
            const NetHandle* handles = entry.server->PollHandles(&n);
            const bool* ready = poll != nullptr && i < asked ? FrameReadiness(*poll, i, handles, n) : nullptr;
            if (ready != nullptr)
                entry.server->PollReady(ready);
            else
                entry.server->Poll();
            continue;
        }
        qpSocket* socket = entry.socket;
        if (socket == nullptr || socket->receiveBuffer.empty() || entry.serverClient != 0) continue;
        if (socket->connectPending || socket->webSocketConnectPending || socket->handshakePending) continue;
        if (poll != nullptr && i < asked) {
            const bool* ready = FrameReadiness(*poll, i, &socket->handle, 1);
            if (ready != nullptr && !ready[0]) continue;
        }
        if (Socket_IsStreamKind(socket->kind))
            socket->ReadStream(nullptr);
        else if (Socket_IsDatagramKind(socket->kind))
            socket->ReadDatagrams();
    }
    RelyUDP_Tick();
}

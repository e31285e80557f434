// The socket table: script socket identifiers are indexes 0..1023 into one fixed table whose slots
// hold a socket (qpSocket) or a server (qpServer). "SocketMutex" guards it; every network built-in
// and the frame's network step hold it for their whole run.
#pragma once

#include <cstdint>

#include "platform/os/os_thread.h"

class qpSocket;
class qpServer;

constexpr int32_t kSocketTableSize = 1024;
// network_create_server refuses maximums from this up.
constexpr int32_t kServerMaxClientsLimit = 1014;

// Socket kinds (eSocketType).
enum eSocketType : int32_t {
    eSocketType_tcp = 0,
    eSocketType_udp = 1,
    eSocketType_bluetooth = 2,
    eSocketType_ws = 6,
    eSocketType_wss = 7,
};
bool Socket_IsWebSocketKind(int32_t kind);
bool Socket_IsDatagramKind(int32_t kind);  // 1, 4, 5
bool Socket_IsStreamKind(int32_t kind);    // 0, 3, 6, 7

struct SocketTableEntry {
    uint8_t inUse = 0;
    uint8_t serverClient = 0;  // accepted by a server of this table
    qpSocket* socket = nullptr;
    qpServer* server = nullptr;
};

// The settings of the networking layer. The caps bound what a peer can make the engine hold.
struct NetworkConfig {
    int32_t connectTimeoutMillis = 50000;  // network_set_config option 0
    bool asyncConnect = false;             // g_network_async_connect (option 1)
    bool debug = false;                    // -networkdebug: hex dumps of sent and received packets
    uint64_t maxPacketBytes = 64ull << 20; // a framed packet announcing more closes the connection
    uint64_t maxWebSocketMessage = 64ull << 20;  // a longer message closes with 1009
    uint32_t maxUpgradeRequest = 16384;    // the WebSocket upgrade request
    int32_t maxPeersPerSocket = 256;       // reliable-datagram senders remembered per socket
    int32_t maxPendingPerPeer = 1024;      // unacknowledged reliable datagrams per destination
};
NetworkConfig& Network_Config();
// The runner hands the -networkdebug switch down.
void Network_SetDebug(bool on);

Mutex& Network_SocketMutex();
SocketTableEntry& Network_Slot(int32_t index);
// The socket of an in-use slot, or the listening socket of a server slot; null otherwise.
qpSocket* Network_SlotTarget(int32_t index);
// The socket of an in-use socket slot (never a server's); null otherwise.
qpSocket* Network_SlotSocket(int32_t index);

// Starts the socket layer once; prints "Error: Cant init winsock\n" when it cannot.
void Winsock_Init();

// The lowest free slot, now in use with both pointers null; -1 when all 1024 are taken.
int32_t AllocSocket();
// Frees a slot: a server with every client it accepted, or a socket (taken out of every server's
// set first). An index outside the table prints "FreeSocket: Specified socket %d invalid\n".
void FreeSocket(int32_t index);
// Frees the in-use slot holding the socket; its index, or -1 when no slot holds it.
int32_t FreeSocketByHandle(qpSocket* socket);
// Empties the table without freeing anything (registration does this first).
void Network_ClearTable();
// Every in-use server slot polls its server (while a connect waits).
void Network_PollServers();
// Sends a buffer's bytes as a datagram from a slot (algorithm of network_send_udp): framed with the
// 12-byte header, or through the reliable layer on a reliable socket; unframed as they are.
int32_t Network_SendUDP(int32_t index, const char* address, int32_t port, int32_t buffer, int32_t size,
                        bool framed);
// In use slots (for tests and statistics).
int32_t Network_SlotsInUse();
// The frame's network step without the lock (Network_Process takes it).
void Network_ProcessLocked();

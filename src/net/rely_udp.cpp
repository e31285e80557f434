/*
 * Numbers outgoing datagrams from one shared counter and keeps copies in g_pending, while g_peers
 * holds the numbers that came in, per socket and sender. RelyUDP_Unwrap takes what arrives: a new
 * number enters its sender's ring, and an acknowledgement removes the pending records it lists.
 * RelyUDP_Tick sends the waiting numbers back and resends overdue records. RelyUDP_Send alone
 * takes the socket mutex; the other functions use the lists unlocked, so their callers must hold
 * it.
 */
#include "net/rely_udp.h"

#include <cstring>
#include <list>
#include <vector>

#include "core/base/console.h"
#include "core/base/crc32.h"
#include "core/base/little_endian.h"
#include "net/qp_socket.h"
#include "net/socket_table.h"
#include "platform/os/os_clock.h"

namespace {

// One sender as one socket sees it. received is a ring: the cells from start up to, but not
// including, end wait to be acknowledged, and the rest still serve to spot duplicates. Unwritten
// cells hold 0, while numbering starts at 1.
struct RelyPeer {
    std::string address;
    int32_t port = 0;
    int32_t socket = -1;
    uint32_t received[kRelyRingSize] = {};
    uint8_t start = 0;
    uint8_t end = 0;
    int64_t lastAck = 0;

    void SendAck();
};

// A sent data packet or acknowledgement kept until acknowledged; it holds its own copy of the
// datagram.
struct RelyPending {
    uint32_t sequence = 0;
    std::vector<uint8_t> datagram;
    std::string address;
    int32_t port = 0;
    int32_t socket = -1;
    int64_t sentAt = 0;
};

std::list<RelyPeer> g_peers;       // creation order
std::list<RelyPending> g_pending;  // send order, oldest first
uint32_t g_nextSequence = 1;

// Times are in microseconds, the interval in seconds. The comparison is strict: 3000000
// microseconds against 3.0 has not elapsed yet.
bool Elapsed(int64_t now, int64_t then, double interval) {
    return float(now - then) / 1000000.0f > float(interval);
}

// The remainder is negative once end has wrapped, hence the added ring size: start 250 and end 3
// give -247, then 8, for cells 250 to 254 and 0 to 2.
int32_t Waiting(const RelyPeer& peer) {
    return ((int32_t(peer.end) - int32_t(peer.start)) % kRelyRingSize + kRelyRingSize) % kRelyRingSize;
}

}  // namespace

int64_t RelyUDP_SendRaw(int32_t socket, const std::string& address, int32_t port, const std::vector<uint8_t>& datagram) {
    // Looked up on each send, so a record whose slot no longer has a socket gets -1 and
    // RelyUDP_Tick drops it.
    qpSocket* target = Network_SlotSocket(socket);
    if (target == nullptr) return -1;
    return target->SendTo(address.c_str(), port, datagram.data(), datagram.size(), false);
}

namespace {

int32_t PendingFor(int32_t socket, const std::string& address, int32_t port) {
    int32_t count = 0;
    for (const RelyPending& pending : g_pending)
        count += pending.socket == socket && pending.port == port && pending.address == address ? 1 : 0;
    return count;
}

}  // namespace

void RelyUDP_QueuePending(int32_t socket, const std::string& address, int32_t port, std::vector<uint8_t> datagram,
                          uint32_t sequence) {
    RelyPending pending;
    pending.sequence = sequence;
    pending.datagram = std::move(datagram);
    pending.address = address;
    pending.port = port;
    pending.socket = socket;
    // Stamping and appending together keeps the list in order of send time, which RelyUDP_Tick
    // relies on.
    pending.sentAt = Platform_TimeMicros();
    g_pending.push_back(std::move(pending));
}

namespace {

// A datagram with its header: checksum over everything after the first word.
std::vector<uint8_t> Build(uint32_t type, uint32_t sequence, const uint8_t* body, size_t length) {
    std::vector<uint8_t> datagram(kRelyHeaderSize + length);
    PutLittleEndian<uint32_t>(datagram.data() + 4, type);
    PutLittleEndian<uint32_t>(datagram.data() + 8, sequence);
    if (length > 0) std::memcpy(datagram.data() + kRelyHeaderSize, body, length);
    // Written last because it covers the type, number and body stored above.
    PutLittleEndian<uint32_t>(datagram.data(), Crc32_Buffer(datagram.data() + 4, datagram.size() - 4));
    return datagram;
}

void RelyPeer::SendAck() {
    const int32_t n = Waiting(*this);
    // lastAck stays untouched here, so after a quiet spell a new number is acknowledged at the
    // next tick instead of a full interval later.
    if (n == 0) return;
    std::vector<uint8_t> numbers(size_t(n) * 4);
    int32_t at = start;
    for (int32_t i = 0; i < n; ++i) {
        PutLittleEndian<uint32_t>(numbers.data() + size_t(i) * 4, received[at]);
        at = at == kRelyRingSize - 1 ? 0 : at + 1;
    }
    const uint32_t sequence = g_nextSequence++;
    std::vector<uint8_t> datagram = Build(kRelyAck, sequence, numbers.data(), numbers.size());
    RelyUDP_SendRaw(socket, address, port, datagram);
    // An acknowledgement past the destination's cap is sent once but not kept for resending.
    if (PendingFor(socket, address, port) < Network_Config().maxPendingPerPeer)
        RelyUDP_QueuePending(socket, address, port, std::move(datagram), sequence);
    // Empties the queue but leaves the cells, so acknowledged numbers still count as duplicates
    // until overwritten.
    start = end;
    lastAck = Platform_TimeMicros();
}

}  // namespace

int32_t RelyUDP_Send(int32_t socket, const char* address, int32_t port, const uint8_t* bytes, int32_t size) {
    // Network_SendUDP calls in with this mutex already held, so it must let its owner lock it
    // again.
    MutexLock lock(Network_SocketMutex());
    const std::string destination = address != nullptr ? address : "";
    if (PendingFor(socket, destination, port) >= Network_Config().maxPendingPerPeer) return -1;
    const uint32_t sequence = g_nextSequence++;
    std::vector<uint8_t> datagram = Build(kRelyData, sequence, bytes, size_t(size));
    const int64_t sent = RelyUDP_SendRaw(socket, destination, port, datagram);
    // Queued whatever the send returned, so a datagram whose first send failed is tried again by
    // RelyUDP_Tick.
    RelyUDP_QueuePending(socket, destination, port, std::move(datagram), sequence);
    if (sent < 0) return int32_t(sent);
    if (sent <= int64_t(kRelyHeaderSize)) return -4;
    return int32_t(sent - int64_t(kRelyHeaderSize));
}

int32_t RelyUDP_Unwrap(int32_t socket, const uint8_t* bytes, size_t count, const char* address, int32_t port) {
    if (count < 8) {
        DebugConsole().Output("RELY: malformed packet from %s:%d (too short).  discarding!\n", address, port);
        return -1;
    }
    if (Crc32_Buffer(bytes + 4, count - 4) != GetLittleEndian<uint32_t>(bytes)) {
        DebugConsole().Output("RELY: crc on incoming packet from %s:%d does not match, discarding!\n", address, port);
        return -1;
    }
    const uint32_t type = bytes[4];
    // A plain datagram has only the checksum and type before its payload; it is neither recorded
    // nor acknowledged.
    if (type == kRelyPlain) return 8;
    if (type != kRelyData && type != kRelyAck) {
        DebugConsole().Output("RELY: malformed packet from %s:%d (unknown type).  discarding!\n", address, port);
        return -1;
    }
    if (count < kRelyHeaderSize) {
        DebugConsole().Output("RELY: malformed packet from %s:%d (too short).  discarding!\n", address, port);
        return -1;
    }
    const uint32_t sequence = GetLittleEndian<uint32_t>(bytes + 8);
    // Acknowledgements carry numbers of their own and are recorded too, so a repeated one stops
    // here.
    if (!RelyUDP_NoteReceived(socket, address, port, sequence)) return -1;
    if (type == kRelyData) return int32_t(kRelyHeaderSize);
    // Whole words after the three of the header: 20 bytes give 5 - 3 = 2 numbers.
    const size_t numbers = count / 4 - 3;
    for (size_t i = 0; i < numbers; ++i) {
        const uint32_t acked = GetLittleEndian<uint32_t>(bytes + kRelyHeaderSize + i * 4);
        for (auto it = g_pending.begin(); it != g_pending.end(); ++it) {
            if (it->sequence == acked) {
                g_pending.erase(it);
                break;
            }
        }
    }
    return -1;
}

bool RelyUDP_NoteReceived(int32_t socket, const char* address, int32_t port, uint32_t number) {
    const std::string from = address != nullptr ? address : "";
    RelyPeer* peer = nullptr;
    int32_t peersOfSocket = 0;
    for (RelyPeer& candidate : g_peers) {
        if (candidate.socket != socket) continue;
        ++peersOfSocket;
        if (candidate.port == port && candidate.address == from) {
            peer = &candidate;
            break;
        }
    }
    if (peer == nullptr) {
        // A search that found no match has counted all the socket's peers, so the cap test is
        // exact. The evicted sender's waiting numbers and duplicate history go with it.
        if (peersOfSocket >= Network_Config().maxPeersPerSocket) {
            // The socket's oldest sender makes room.
            for (auto it = g_peers.begin(); it != g_peers.end(); ++it) {
                if (it->socket == socket) {
                    g_peers.erase(it);
                    break;
                }
            }
        }
        RelyPeer fresh;
        fresh.address = from;
        fresh.port = port;
        fresh.socket = socket;
        fresh.lastAck = Platform_TimeMicros();
        g_peers.push_back(std::move(fresh));
        peer = &g_peers.back();
    } else {
        for (uint32_t entry : peer->received) {
            if (entry == number) {
                DebugConsole().Output("Already received packet %d from %s:%d\n", int32_t(number), from.c_str(), port);
                return false;
            }
        }
    }
    peer->received[peer->end] = number;
    peer->end = uint8_t((peer->end + 1) % kRelyRingSize);
    // Flushes at 254 waiting numbers, because one more would bring end round to start and the full
    // ring would read as empty.
    if (Waiting(*peer) == kRelyRingSize - 1) peer->SendAck();
    return true;
}

void RelyUDP_Tick() {
    const int64_t now = Platform_TimeMicros();
    for (RelyPeer& peer : g_peers) {
        if (Elapsed(now, peer.lastAck, kRelyAckInterval)) peer.SendAck();
    }
    const int64_t later = Platform_TimeMicros();
    // The oldest record is in front, so the first one not yet due ends the loop. Resent records go
    // to the back stamped with later, so they are not due again in this pass.
    while (!g_pending.empty() && Elapsed(later, g_pending.front().sentAt, kRelyResendInterval)) {
        RelyPending record = std::move(g_pending.front());
        g_pending.pop_front();
        if (RelyUDP_SendRaw(record.socket, record.address, record.port, record.datagram) < 0) continue;
        record.sentAt = later;
        g_pending.push_back(std::move(record));
    }
}

// AllocSocket hands slot numbers out again, so records left behind would be sent from, or matched
// to, the slot's next socket.
void RelyUDP_ForgetSocket(int32_t socket) {
    g_peers.remove_if([socket](const RelyPeer& peer) { return peer.socket == socket; });
    g_pending.remove_if([socket](const RelyPending& pending) { return pending.socket == socket; });
}

void RelyUDP_Reset() {
    g_peers.clear();
    g_pending.clear();
    g_nextSequence = 1;
}

int32_t RelyUDP_PendingCount() {
    return int32_t(g_pending.size());
}
int32_t RelyUDP_PeerCount() {
    return int32_t(g_peers.size());
}
uint32_t RelyUDP_NextSequence() {
    return g_nextSequence;
}

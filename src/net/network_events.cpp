#include "net/network_events.h"

#include <cstdlib>

#include "collections/ds_map.h"
#include "collections/ds_pools.h"
#include "core/runtime/script_string.h"
#include "files/async_request.h"
#include "net/qp_server.h"
#include "net/qp_socket.h"
#include "net/socket_table.h"

namespace {

// The keys of the networking maps. Each is made once, with its hash: a map holds a counted
// reference to the one record instead of a copy of the text, so a packet's event allocates no key.
enum EventKey { kKeyType, kKeyId, kKeySocket, kKeyBuffer, kKeySize, kKeyIp, kKeyPort, kKeyOtherPort,
                kKeyMessageType, kKeySucceeded, kKeyCount };

struct KeyValue {
    RValue text;
    uint32_t hash = 0;
};

const KeyValue* Keys() {
    static const KeyValue* keys = [] {
        static const char* const texts[kKeyCount] = {"type", "id", "socket", "buffer", "size", "ip", "port",
                                                     "other_port", "message_type", "succeeded"};
        static KeyValue made[kKeyCount];
        for (int i = 0; i < kKeyCount; ++i) {
            RValue_FromConstText(made[i].text, texts[i]);  // the table's count keeps it alive
            made[i].hash = DsValue_Hash(made[i].text);
        }
        return made;
    }();
    return keys;
}

// A networking map: its pairs gathered in the order they are given (the order scripts walk them),
// then laid out in one pass on a kept record and handed an id, all under one hold of "DsMutex"
// (nothing else can reach the map before it has its id).
class NetEventMap {
public:
    NetEventMap() = default;
    ~NetEventMap() {
        for (int32_t i = 0; i < m_count; ++i) RValue_ReleaseIfCounted(m_values[i]);
    }
    NetEventMap(const NetEventMap&) = delete;
    NetEventMap& operator=(const NetEventMap&) = delete;

    NetEventMap& Real(EventKey key, double real) {
        RValue_FromReal(m_values[m_count], real);
        return Key(key);
    }
    // A counted copy of the text, taken now (the caller may hold the lock that keeps it alive).
    NetEventMap& Text(EventKey key, const RValue& text) {
        RValue_InitCopy(m_values[m_count], text);
        return Key(key);
    }
    // The text's own reference passes to the map.
    NetEventMap& TakeText(EventKey key, const RValue& text) {
        m_values[m_count] = text;
        return Key(key);
    }
    int32_t Publish() {
        DsMutexLock lock;
        CDS_Map* map = DsMap_NewRecord();
        map->AppendTaking(m_hashes, m_texts, m_values, m_count);
        m_count = 0;  // the values are the map's now
        const int32_t id = DsMap_Pool().Reserve();
        DsMap_Pool().slots[id] = map;
        return id;
    }

private:
    static constexpr int32_t kMostPairs = 8;
    NetEventMap& Key(EventKey key) {
        if (m_count == kMostPairs) std::abort();  // an event with more pairs than any event has
        m_hashes[m_count] = m_keys[key].hash;
        m_texts[m_count] = m_keys[key].text;
        ++m_count;
        return *this;
    }

    const KeyValue* m_keys = Keys();
    int32_t m_count = 0;
    uint32_t m_hashes[kMostPairs];
    RValue m_texts[kMostPairs];
    RValue m_values[kMostPairs];
};

// The socket whose address and port a data or connect-result map reports for a slot: the slot's
// own, or its server's listening socket; none for an empty slot.
qpSocket* EndpointOf(int32_t index) {
    if (index < 0 || index >= kSocketTableSize) return nullptr;
    return Network_SlotTarget(index);
}

// The address of an endpoint as a map value: the socket's shared string, or an empty one.
void AddEndpoint(NetEventMap& map, qpSocket* endpoint) {
    if (endpoint != nullptr) {
        map.Text(kKeyIp, endpoint->AddressValue()).Real(kKeyPort, double(endpoint->port));
        return;
    }
    RValue empty;
    RValue_FromText(empty, "");
    map.TakeText(kKeyIp, empty).Real(kKeyPort, 0.0);
}

}  // namespace

void Network_PostConnectEvent(int32_t server, int32_t client, int32_t port, int32_t otherPort, const char* address,
                              bool connected) {
    RValue ip;
    RValue_FromText(ip, address != nullptr ? address : "");
    NetEventMap map;
    map.Real(kKeyType, double(connected ? kNetEventConnect : kNetEventDisconnect))
        .Real(kKeyId, double(server))
        .Real(kKeySocket, double(client))
        .Real(kKeyPort, double(port))
        .Real(kKeyOtherPort, double(otherPort))
        .TakeText(kKeyIp, ip);
    AsyncEvent_Queue(map.Publish(), kAsyncNetworking);
}

void Network_PostDataEvent(int32_t socket, int32_t buffer, int32_t size, int32_t messageType) {
    NetEventMap map;
    map.Real(kKeyType, double(kNetEventData))
        .Real(kKeyId, double(socket))
        .Real(kKeyBuffer, double(buffer))
        .Real(kKeySize, double(size));
    {
        MutexLock lock(Network_SocketMutex());
        AddEndpoint(map, EndpointOf(socket));
    }
    if (messageType != kMessageTypeNone) map.Real(kKeyMessageType, double(messageType));
    AsyncEvent_QueueWithBuffer(map.Publish(), kAsyncNetworking, buffer);
}

void Network_PostConnectResultEvent(int32_t socket, bool succeeded) {
    NetEventMap map;
    map.Real(kKeyType, double(kNetEventNonBlockingConnect))
        .Real(kKeySocket, double(socket))
        .Real(kKeyId, double(socket))
        .Real(kKeySucceeded, succeeded ? 1.0 : 0.0);
    {
        MutexLock lock(Network_SocketMutex());
        AddEndpoint(map, EndpointOf(socket));
    }
    AsyncEvent_Queue(map.Publish(), kAsyncNetworking);
}

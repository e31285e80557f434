#include "net/network_events.h"

#include <string>

#include "collections/collections_entry.h"
#include "files/async_request.h"
#include "net/qp_server.h"
#include "net/qp_socket.h"
#include "net/socket_table.h"

namespace {

// The address and port a data or connect-result map reports for a slot.
void SlotEndpoint(int32_t index, std::string* address, int32_t* port) {
    *port = 0;
    address->clear();
    if (index < 0 || index >= kSocketTableSize) return;
    qpSocket* socket = Network_SlotTarget(index);
    if (socket == nullptr) return;
    *address = socket->address;
    *port = socket->port;
}

}  // namespace

void Network_PostConnectEvent(int32_t server, int32_t client, int32_t port, int32_t otherPort, const char* address,
                              bool connected) {
    const int32_t map = DsMap_CreateWith(5, "type", double(connected ? kNetEventConnect : kNetEventDisconnect),
                                         nullptr, "id", double(server), nullptr, "socket", double(client), nullptr,
                                         "port", double(port), nullptr, "other_port", double(otherPort), nullptr);
    if (map < 0) return;
    DsMap_AddString(map, "ip", address != nullptr ? address : "");
    AsyncEvent_Queue(map, kAsyncNetworking);
}

void Network_PostDataEvent(int32_t socket, int32_t buffer, int32_t size, int32_t messageType) {
    std::string address;
    int32_t port = 0;
    {
        MutexLock lock(Network_SocketMutex());
        SlotEndpoint(socket, &address, &port);
    }
    const int32_t map = DsMap_CreateWith(4, "type", double(kNetEventData), nullptr, "id", double(socket), nullptr,
                                         "buffer", double(buffer), nullptr, "size", double(size), nullptr);
    if (map < 0) return;
    DsMap_AddString(map, "ip", address.c_str());
    DsMap_AddReal(map, "port", double(port));
    if (messageType != kMessageTypeNone) DsMap_AddReal(map, "message_type", double(messageType));
    AsyncEvent_QueueWithBuffer(map, kAsyncNetworking, buffer);
}

void Network_PostConnectResultEvent(int32_t socket, bool succeeded) {
    std::string address;
    int32_t port = 0;
    {
        MutexLock lock(Network_SocketMutex());
        SlotEndpoint(socket, &address, &port);
    }
    const int32_t map = DsMap_CreateWith(3, "type", double(kNetEventNonBlockingConnect), nullptr, "socket",
                                         double(socket), nullptr, "id", double(socket), nullptr);
    if (map < 0) return;
    DsMap_AddReal(map, "succeeded", succeeded ? 1.0 : 0.0);
    DsMap_AddString(map, "ip", address.c_str());
    DsMap_AddReal(map, "port", double(port));
    AsyncEvent_Queue(map, kAsyncNetworking);
}

// The networking async events (other, subtype 68): the maps the networking layer posts to scripts
// through the async request list. Each map is filled before it has an id (its keys are shared
// records made once, its "ip" the socket's shared address string), given its id under "DsMutex",
// then queued (under "HttpMutex"), in the list's lock order.
#pragma once

#include <cstdint>

constexpr int32_t kAsyncNetworking = 68;
enum NetworkEventType : int32_t {
    kNetEventConnect = 1,
    kNetEventDisconnect = 2,
    kNetEventData = 3,
    kNetEventNonBlockingConnect = 4,
};

// Type 1 (connected) or 2: "id", "socket", "port", "other_port", "ip".
void Network_PostConnectEvent(int32_t server, int32_t client, int32_t port, int32_t otherPort, const char* address,
                              bool connected);
// Type 3: "id", "buffer", "size", "ip", "port" from the slot of the identifier (a server's listening
// socket for a server), "message_type" for WebSocket messages (1 binary, 2 text; 0 for none). The
// buffer is deleted with the map after delivery.
void Network_PostDataEvent(int32_t socket, int32_t buffer, int32_t size, int32_t messageType);
// Type 4: "socket", "id", "succeeded", "ip", "port".
void Network_PostConnectResultEvent(int32_t socket, bool succeeded);

#include "net/websocket_client.h"

WebSocketClient* WebSocketClient_Open(int32_t, const char*, int32_t, bool, const char*) {
    return nullptr;
}

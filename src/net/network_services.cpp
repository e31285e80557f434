/*
 * Runs networking's share of each frame and passes async events to an installed routine.
 */
#include "net/network_services.h"

#include "files/async_request.h"
#include "net/socket_table.h"

namespace {
AsyncEventDispatcher g_dispatcher = nullptr;
}

void Network_Process() {
    MutexLock lock(Network_SocketMutex());
    Network_ProcessLocked();
}

void AsyncRequest_ProcessAll() {
    // Reaping comes first, so a request whose worker has just ended can be delivered in this
    // frame.
    Http_ReapThreads();
    AsyncRequest_ProcessList(&AsyncEvent_DispatchAll);
}

void AsyncEvent_SetDispatcher(AsyncEventDispatcher dispatcher) {
    g_dispatcher = dispatcher;
}

void AsyncEvent_DispatchAll(int32_t subtype) {
    if (subtype < 60 || subtype > 75 || subtype == 65) return;
    if (g_dispatcher != nullptr) g_dispatcher(subtype);
}

#include "net/network_services.h"

void Network_Process() {
    // Networking work: poll sockets, queue Networking events.
}

void AsyncRequest_ProcessAll() {
    // Networking work: HTTP, dialog and other async results.
}

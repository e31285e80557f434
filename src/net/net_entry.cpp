/*
 * The mutex is taken per slot, so other threads can run between frees.
 */
#include "net/net_entry.h"

#include "net/socket_table.h"

void Network_FreeAllSockets() {
    for (int32_t i = 0; i < kSocketTableSize; ++i) {
        MutexLock lock(Network_SocketMutex());
        if (Network_Slot(i).inUse != 0) FreeSocket(i);
    }
}

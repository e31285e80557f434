#include "net/net_entry.h"

#include "net/socket_table.h"

void Network_FreeAllSockets() {
    for (int32_t i = 0; i < kSocketTableSize; ++i) {
        MutexLock lock(Network_SocketMutex());
        if (Network_Slot(i).inUse != 0) FreeSocket(i);
    }
}
void Rollback_RegisterFunctions() {}

// HTTP work: requests on their own threads.
void Http_Get(const char*, int32_t, HttpCompletionFn, HttpCleanupFn, void*) {}
void Http_Post(const char*, const char*, HttpCompletionFn, HttpCleanupFn, void*) {}
void Http_Request(const char*, const char*, const char*, const void*, HttpCompletionFn, HttpCleanupFn, void*, int32_t,
                  int32_t) {}
void BuiltinVars_RegisterMultiplayerVariables() {}

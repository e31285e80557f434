#include "net/net_entry.h"

void Network_FreeAllSockets() {}
void Network_RegisterFunctions() {}
void Rollback_RegisterFunctions() {}

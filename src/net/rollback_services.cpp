#include "net/rollback_services.h"

// Networking work: the session state of rollback multiplayer.
bool Rollback_SessionActive() { return false; }
bool Rollback_WritesForbidden() { return false; }
const char* Rollback_ReadOnlyReason() { return ""; }

// What variable writes need from rollback multiplayer sessions.
//
// Rollback sessions belong to the networking subsystem, which is not built yet. These are its entry
// points, placed where its code will go. The session state is plain state that the session code
// sets as it starts, changes phase and ends; until it exists no session is ever active.
#pragma once

// A rollback session is running.
bool Rollback_SessionActive();
// The running session forbids writes to managed instances right now.
bool Rollback_WritesForbidden();
// Why writes are forbidden, for the error text; "" when they are not.
const char* Rollback_ReadOnlyReason();
// Records the session state (the session code, and tests). A null reason reads as "".
void Rollback_SetSessionState(bool active, bool writesForbidden, const char* reason);

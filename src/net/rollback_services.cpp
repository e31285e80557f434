/*
 * Holds the rollback session state in globals that one setter replaces together.
 */
#include "net/rollback_services.h"

namespace {
bool g_active = false;
bool g_writesForbidden = false;
const char* g_reason = "";
}  // namespace

bool Rollback_SessionActive() {
    return g_active;
}
bool Rollback_WritesForbidden() {
    return g_active && g_writesForbidden;
}
const char* Rollback_ReadOnlyReason() {
    return g_reason;
}

void Rollback_SetSessionState(bool active, bool writesForbidden, const char* reason) {
    g_active = active;
    g_writesForbidden = writesForbidden;
    // Only the pointer is kept, so the text must outlive its use here.
    g_reason = reason != nullptr ? reason : "";
}

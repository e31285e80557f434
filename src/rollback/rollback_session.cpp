// The session's forwarding to its backend.
#include "rollback/rollback_session.h"

int32_t RollbackSession::StartSinglePlayer(SessionListener& listener, bool manualStart, bool usePlayerPrefs) {
    // The new backend is built before the assignment frees the old one, so for a moment both exist
    // on the same listener. The sync test start below avoids that by resetting first.
    m_backend = std::make_unique<SinglePlayerBackend>(listener, manualStart, usePlayerPrefs);
    return ROLLBACK_OK;
}

int32_t RollbackSession::StartSyncTest(SessionListener& listener, const char* gameName, int32_t players,
                                       int32_t inputBytes, bool manualStart, bool usePlayerPrefs) {
    m_backend.reset();  // the old backend's ring goes back to the listener first
    m_backend = std::make_unique<SyncTestBackend>(listener, gameName, players, inputBytes, manualStart, usePlayerPrefs);
    return ROLLBACK_OK;
}

int32_t RollbackSession::Poll() {
    if (!m_backend) return ROLLBACK_INVALID_SESSION;
    // The result is kept aside so that the statistics are refreshed after each poll, a failed one
    // included, without changing what the caller sees.
    const int32_t result = m_backend->Poll();
    m_backend->ReportStats(m_stats);
    return result;
}

int32_t RollbackSession::AddPlayer(const RollbackPlayerRecord& player, int32_t* handle) {
    // Only the 1-based number reaches the backend; the record's type is not passed on. Without a
    // backend the handle is left unwritten.
    return m_backend ? m_backend->AddPlayer(player.number, handle) : ROLLBACK_INVALID_SESSION;
}

int32_t RollbackSession::SubmitLocalInput(int32_t handle, const uint8_t* bits, int32_t count) {
    return m_backend ? m_backend->SubmitLocalInput(handle, bits, count) : ROLLBACK_INVALID_SESSION;
}

int32_t RollbackSession::ReadFrameInputs(uint8_t* buffer, int32_t count, int32_t* disconnectFlags) {
    // Without a backend neither the buffer nor the disconnect flags are touched, so a caller must
    // look at the result before using them.
    return m_backend ? m_backend->ReadFrameInputs(buffer, count, disconnectFlags) : ROLLBACK_INVALID_SESSION;
}

int32_t RollbackSession::AdvanceFrame() { return m_backend ? m_backend->AdvanceFrame() : ROLLBACK_INVALID_SESSION; }

int32_t RollbackSession::SetInputFrameDelay(int32_t frames) {
    return m_backend ? m_backend->SetInputFrameDelay(frames) : ROLLBACK_INVALID_SESSION;
}

int32_t RollbackSession::SetExtraNetworkLatency(int32_t value) {
    return m_backend ? m_backend->SetExtraNetworkLatency(value) : ROLLBACK_INVALID_SESSION;
}

int32_t RollbackSession::SetUseRandomInput(bool flag) {
    return m_backend ? m_backend->SetUseRandomInput(flag) : ROLLBACK_INVALID_SESSION;
}

// Forwards the room-change flag unchanged; what a sync on this frame means is up to the backend.
int32_t RollbackSession::SyncOnFrame(bool roomChange) {
    return m_backend ? m_backend->SyncOnFrame(roomChange) : ROLLBACK_INVALID_SESSION;
}

int32_t RollbackSession::StartGame() { return m_backend ? m_backend->StartGame() : ROLLBACK_INVALID_SESSION; }

int32_t RollbackSession::SetLocalPlayerPrefs(const uint8_t* data, int32_t size) {
    return m_backend ? m_backend->SetLocalPlayerPrefs(data, size) : ROLLBACK_INVALID_SESSION;
}

int32_t RollbackSession::SetPlayerPrefs(const uint8_t* data, int32_t size, int32_t player) {
    return m_backend ? m_backend->SetPlayerPrefs(data, size, player) : ROLLBACK_INVALID_SESSION;
}

// The answer is a frame number and not a status code, so the missing backend is reported as -1
// instead of ROLLBACK_INVALID_SESSION.
int32_t RollbackSession::GetConfirmedFrame() { return m_backend ? m_backend->GetConfirmedFrame() : -1; }

// A rollback session: the one backend a game drives, created by rollback_create_game and torn down
// by a reset. Every operation forwards to the backend; without one it answers
// ROLLBACK_INVALID_SESSION (the confirmed frame: -1).
#pragma once

#include <cstdint>
#include <memory>

#include "rollback/rollback_backend.h"

// What AddPlayer is given: type 0 for player 0 and 1 for the others, and the 1-based number.
struct RollbackPlayerRecord {
    int32_t type = 0;
    int32_t number = 1;
};

class RollbackSession {
public:
    // Each replaces (and frees) the backend the session had.
    int32_t StartSinglePlayer(SessionListener& listener, bool manualStart, bool usePlayerPrefs);
    int32_t StartSyncTest(SessionListener& listener, const char* gameName, int32_t players, int32_t inputBytes,
                          bool manualStart, bool usePlayerPrefs);

    int32_t Poll();
    int32_t AddPlayer(const RollbackPlayerRecord& player, int32_t* handle);
    int32_t SubmitLocalInput(int32_t handle, const uint8_t* bits, int32_t count);
    int32_t ReadFrameInputs(uint8_t* buffer, int32_t count, int32_t* disconnectFlags);
    int32_t AdvanceFrame();
    int32_t SetInputFrameDelay(int32_t frames);
    int32_t SetExtraNetworkLatency(int32_t value);
    int32_t SetUseRandomInput(bool flag);
    int32_t SyncOnFrame(bool roomChange);
    int32_t StartGame();
    int32_t SetLocalPlayerPrefs(const uint8_t* data, int32_t size);
    int32_t SetPlayerPrefs(const uint8_t* data, int32_t size, int32_t player);
    int32_t GetConfirmedFrame();

    Backend* GetBackend() const { return m_backend.get(); }

private:
    std::unique_ptr<Backend> m_backend;
    // Filled by the backend's statistics report; neither local backend writes it.
    uint8_t m_stats[64] = {};
};

// Rollback backends: what a session drives each frame. A backend collects the frame's inputs and
// calls back into a session listener to save, load and advance the game and to report session
// events. Two backends exist: SinglePlayerBackend (one local player, nothing saved) and
// SyncTestBackend (local players only; every frame is saved, rolled back one frame, simulated again
// and its checksum compared). Sync is the sync test's ring of the last 22 saved states.
// Main thread only.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "rollback/rollback_input.h"

// The result of every session and backend operation.
enum RollbackResult : int32_t {
    ROLLBACK_OK = 0,
    ROLLBACK_INVALID_SESSION = 1,
    ROLLBACK_INVALID_PLAYER = 3,
    ROLLBACK_UNSUPPORTED = 5,
    ROLLBACK_NOT_SYNCHRONIZED = 6,
    ROLLBACK_INVALID_REQUEST = 11,
    ROLLBACK_DATA_TOO_LARGE = 14,
};

// Session event codes.
enum : int32_t {
    ROLLBACK_EVENT_CONNECTED = 1000,
    ROLLBACK_EVENT_SYNCHRONIZING = 1001,
    ROLLBACK_EVENT_SYNCHRONIZED = 1002,
    ROLLBACK_EVENT_RUNNING = 1003,
    ROLLBACK_EVENT_DISCONNECTED = 1004,
    ROLLBACK_EVENT_TIMESYNC = 1005,
    ROLLBACK_EVENT_INTERRUPTED = 1006,
    ROLLBACK_EVENT_RESUMED = 1007,
    ROLLBACK_EVENT_GAME_FULL = 1008,
    ROLLBACK_EVENT_PLAYER_ASSIGNED = 1009,
    ROLLBACK_EVENT_CLIENT_UNSUPPORTED = 1010,
    ROLLBACK_EVENT_PROTOCOL_UNSUPPORTED = 1011,
    ROLLBACK_EVENT_GAME_ENDED = 1012,
    ROLLBACK_EVENT_CHAT = 1013,
    ROLLBACK_EVENT_PREFERENCES = 1014,
    ROLLBACK_EVENT_LATENCY_TOO_HIGH = 1015,
    ROLLBACK_EVENT_LATE_JOIN = 1016,
};

// Chat texts are cut to this many characters; player preferences may take this many bytes.
constexpr int32_t kRollbackChatMaxChars = 128;
constexpr int32_t kRollbackMaxPrefsBytes = 800;

// One event a backend reports. Which fields a code carries:
//   player: the player of 1000-1002, 1004, 1006, 1007, 1009, 1014, 1016; the sender of 1013
//   value: the count of 1001, frames ahead of 1005, the timeout of 1006, the number of players of
//          1009, the target of 1013 (-1 for everyone), the size of 1014
//   total: the total of 1001
//   text: the error text of 1011 and 1012, the message of 1013
//   data: the preferences of 1014
struct SessionEvent {
    int32_t code = 0;
    int32_t player = 0;
    int32_t value = 0;
    int32_t total = 0;
    std::string text;
    std::vector<uint8_t> data;
};

// What a backend calls back into. Buffers handed out by SaveState and AllocBuffer are freed with
// FreeBuffer. The instance list is a count followed by instance ids (s32 each).
class SessionListener {
public:
    virtual bool SaveState(uint8_t** state, int32_t* size, uint8_t** instanceList, int32_t* instanceListSize) = 0;
    virtual bool CompressState(const uint8_t* bytes, int32_t size, uint8_t** out, int32_t* outSize) = 0;
    virtual bool LoadState(const uint8_t* state, int32_t size, const uint8_t* instanceList,
                           int32_t instanceListSize) = 0;
    virtual bool DecompressState(const uint8_t* bytes, int32_t size, uint8_t** out, int32_t* outSize) = 0;
    virtual bool LogState(const char* fileName, const uint8_t* state, int32_t size) = 0;
    virtual bool CompareStates(const uint8_t* original, int32_t originalSize, const uint8_t* rollback,
                               int32_t rollbackSize) = 0;
    virtual uint8_t* AllocBuffer(int32_t size) = 0;
    virtual void FreeBuffer(uint8_t* bytes) = 0;
    virtual bool AdvanceFrame() = 0;
    virtual bool OnEvent(const SessionEvent& event) = 0;
    virtual bool AvatarsReady() = 0;
    virtual ~SessionListener() = default;
};

// The operations a session calls on its backend, with the answers of a backend that does not offer
// them. The slots kept only for layout (they keep their defaults and nothing calls them) are not
// declared.
class Backend {
public:
    virtual ~Backend() = default;
    virtual int32_t Poll() { return ROLLBACK_OK; }
    // Player numbers start at 1; the handle is what SubmitLocalInput takes.
    virtual int32_t AddPlayer(int32_t playerNumber, int32_t* handle) = 0;
    virtual int32_t SubmitLocalInput(int32_t handle, const uint8_t* bytes, int32_t count) = 0;
    virtual int32_t ReadFrameInputs(uint8_t* buffer, int32_t count, int32_t* disconnectFlags) = 0;
    virtual int32_t AdvanceFrame() { return ROLLBACK_OK; }
    virtual int32_t SetInputFrameDelay(int32_t /*frames*/) { return ROLLBACK_UNSUPPORTED; }
    virtual int32_t SetUseRandomInput(bool /*flag*/) { return ROLLBACK_UNSUPPORTED; }
    virtual int32_t SyncOnFrame(bool /*roomChange*/) { return ROLLBACK_UNSUPPORTED; }
    virtual int32_t StartGame() { return ROLLBACK_UNSUPPORTED; }
    virtual int32_t Chat(const char* /*text*/, int32_t /*target*/) { return ROLLBACK_UNSUPPORTED; }
    virtual int32_t SetPlayerPrefs(const uint8_t* /*data*/, int32_t /*size*/, int32_t /*player*/) {
        return ROLLBACK_UNSUPPORTED;
    }
    virtual int32_t SetLocalPlayerPrefs(const uint8_t* /*data*/, int32_t /*size*/) { return ROLLBACK_UNSUPPORTED; }
    virtual int32_t SetExtraNetworkLatency(int32_t /*value*/) { return ROLLBACK_UNSUPPORTED; }
    virtual int32_t GetConfirmedFrame() { return -1; }
    // Fills a statistics block; local backends have none to give.
    virtual void ReportStats(void* /*statistics*/) {}
};

// Sends the chat event (sender 0) both local backends raise.
int32_t RollbackBackend_SendChat(SessionListener& listener, const char* text, int32_t target);

class SinglePlayerBackend : public Backend {
public:
    SinglePlayerBackend(SessionListener& listener, bool manualStart, bool usePlayerPrefs);
    int32_t Poll() override;
    int32_t AddPlayer(int32_t playerNumber, int32_t* handle) override;
    int32_t SubmitLocalInput(int32_t handle, const uint8_t* bytes, int32_t count) override;
    int32_t ReadFrameInputs(uint8_t* buffer, int32_t count, int32_t* disconnectFlags) override;
    int32_t AdvanceFrame() override;
    int32_t SyncOnFrame(bool roomChange) override;
    int32_t StartGame() override;
    int32_t Chat(const char* text, int32_t target) override;
    int32_t SetLocalPlayerPrefs(const uint8_t* data, int32_t size) override;
    int32_t GetConfirmedFrame() override;

private:
    SessionListener& m_listener;
    bool m_running = false;
    int32_t m_frame = -1;
    GameInput m_input;
    bool m_manualStart;
    bool m_usePlayerPrefs;
    bool m_prefsSet = false;
    bool m_started = false;
};

constexpr int32_t kSyncRingSize = 22;

// One saved state in the ring.
struct SavedStateSlot {
    uint8_t* state = nullptr;
    int32_t stateSize = 0;
    uint8_t* instanceList = nullptr;
    int32_t instanceListSize = 0;
    int32_t frame = -1;
    int32_t reserved = 0;  // always 0 here
    uint32_t checksum = 0;
};

struct SyncConfig {
    SessionListener* listener = nullptr;
    int32_t predictionFrames = 0;
    int32_t players = 0;
    int32_t inputBytes = 0;
};

// The ring of saved states, indexed by frame modulo 22, and the frame it stands at.
class Sync {
public:
    explicit Sync(SessionListener& listener);
    ~Sync();
    Sync(const Sync&) = delete;
    Sync& operator=(const Sync&) = delete;

    void Configure(const SyncConfig& config);
    // Saves the state of the current frame into its slot, freeing what the slot held.
    void SaveFrame();
    // Loads the saved state of the frame, which must still be in the ring (else the library's
    // assertion stops the process), and stands at it.
    void RestoreFrame(int32_t frame);
    // Advances one frame and saves it.
    void StepFrame();
    // The slot of the last saved frame.
    const SavedStateSlot& LastSavedFrame() const;
    const SavedStateSlot& Slot(int32_t frame) const;
    int32_t FrameCount() const { return m_frameCount; }
    int32_t LastSavedFrameNumber() const { return m_lastSavedFrame; }

private:
    void FreeSlot(SavedStateSlot& slot);
    SessionListener* m_listener;
    SavedStateSlot m_savedStates[kSyncRingSize];
    int32_t m_lastSavedFrame = -1;
    SyncConfig m_config;
    int32_t m_frameCount = 0;
    bool m_rollingBack = false;
    std::vector<PlayerInputQueue> m_inputQueues;
};

class SyncTestBackend : public Backend {
public:
    // The game name is not kept.
    SyncTestBackend(SessionListener& listener, const char* gameName, int32_t players, int32_t inputBytes,
                    bool manualStart, bool usePlayerPrefs);
    int32_t Poll() override;
    int32_t AddPlayer(int32_t playerNumber, int32_t* handle) override;
    int32_t SubmitLocalInput(int32_t handle, const uint8_t* bytes, int32_t count) override;
    int32_t ReadFrameInputs(uint8_t* buffer, int32_t count, int32_t* disconnectFlags) override;
    int32_t AdvanceFrame() override;
    int32_t SetUseRandomInput(bool flag) override;
    int32_t SyncOnFrame(bool roomChange) override;
    int32_t StartGame() override;
    int32_t Chat(const char* text, int32_t target) override;
    int32_t SetPlayerPrefs(const uint8_t* data, int32_t size, int32_t player) override;
    int32_t SetLocalPlayerPrefs(const uint8_t* data, int32_t size) override;
    int32_t GetConfirmedFrame() override;

    const Sync& GetSync() const { return m_sync; }
    bool RollingBack() const { return m_rollingBack; }

private:
    struct SavedFrame {
        int32_t frame = -1;
        uint32_t checksum = 0;
        std::vector<uint8_t> state;
        std::vector<GameInput> inputs;
    };

    SessionListener& m_listener;
    Sync m_sync;
    int32_t m_players;
    int32_t m_inputBytes;
    int32_t m_lastVerified = 0;
    int32_t m_syncOnFrame = -1;
    bool m_rollingBack = false;
    bool m_running = false;
    bool m_randomInput = true;
    bool m_manualStart;
    bool m_usePlayerPrefs;
    bool m_started = false;
    bool m_prefsSet = false;
    std::vector<GameInput> m_currentInputs;
    std::vector<GameInput> m_lastInputs;
    SavedFrame m_savedFrame;
    // Random input comes from a generator of its own: neither the game's random state nor the C
    // library's shared one is touched.
    std::minstd_rand m_random;
};

// Asks an attached debugger to stop here; without one it does nothing (the reports written before
// it are the output).
void Rollback_DebugBreak();

// Rollback backends and the sync test's ring of saved states.
#include "rollback/rollback_backend.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/os/os_process.h"
#include "rollback/rollback_log.h"
#include "rollback/rollback_state.h"

namespace {

// Bytes a backend may OR into one player's record.
int32_t BoundedCount(int32_t count) { return std::clamp(count, 0, GAMEINPUT_MAX_BYTES * GAMEINPUT_MAX_PLAYERS); }

// ORs rather than copies, so several submissions within one frame add up: 0x01 followed by 0x04
// leaves 0x05. A null pointer or a count of zero or less changes nothing.
void OrInto(GameInput& input, const uint8_t* bytes, int32_t count) {
    if (bytes == nullptr) return;
    const int32_t n = BoundedCount(count);
    for (int32_t i = 0; i < n; ++i) input.bits[i] |= bytes[i];
}

void SendRunning(SessionListener& listener) {
    SessionEvent event;
    event.code = ROLLBACK_EVENT_RUNNING;
    listener.OnEvent(event);
}

// The event's value carries the size as given even when there are no bytes to copy; its data is
// then left empty.
int32_t SendPrefs(SessionListener& listener, const uint8_t* data, int32_t size, int32_t player) {
    SessionEvent event;
    event.code = ROLLBACK_EVENT_PREFERENCES;
    event.player = player;
    event.value = size;
    if (data != nullptr && size > 0) event.data.assign(data, data + size);
    listener.OnEvent(event);
    return ROLLBACK_OK;
}

// The local backends start running on the first poll that finds the game may start: at once, or
// after StartGame when a manual start or preferences are required.
void PollStart(SessionListener& listener, bool& running, bool manualStart, bool usePlayerPrefs, bool started) {
    if (!running && ((!manualStart && !usePlayerPrefs) || started)) {
        // The event goes out before the flag is set, so input submitted from inside the listener's
        // handler is still refused as not synchronized.
        SendRunning(listener);
        running = true;
    }
}

// Only records that the start was asked for; the running event follows from the next poll. Where
// preferences are required, the request is refused until some have been set, so the order is
// preferences, StartGame, Poll.
int32_t StartWhenReady(bool usePlayerPrefs, bool prefsSet, bool& started) {
    if (usePlayerPrefs && !prefsSet) return ROLLBACK_INVALID_REQUEST;
    started = true;
    return ROLLBACK_OK;
}

}  // namespace

void Rollback_DebugBreak() {
    // SIGTRAP ends a process by default when no debugger catches it, hence the test first.
    if (Platform_DebuggerAttached()) std::raise(SIGTRAP);
}

int32_t RollbackBackend_SendChat(SessionListener& listener, const char* text, int32_t target) {
    SessionEvent event;
    event.code = ROLLBACK_EVENT_CHAT;
    event.player = 0;
    event.value = target;
    // strnlen stops at the limit, so a longer text is cut and no terminator is needed within the
    // first 128 bytes.
    if (text != nullptr) event.text.assign(text, strnlen(text, kRollbackChatMaxChars));
    listener.OnEvent(event);
    return ROLLBACK_OK;
}

// ---------------------------------------------------------------- single player

SinglePlayerBackend::SinglePlayerBackend(SessionListener& listener, bool manualStart, bool usePlayerPrefs)
    : m_listener(listener), m_manualStart(manualStart), m_usePlayerPrefs(usePlayerPrefs) {}

int32_t SinglePlayerBackend::Poll() {
    PollStart(m_listener, m_running, m_manualStart, m_usePlayerPrefs, m_started);
    return ROLLBACK_OK;
}

// The only player is number 1, and its handle is 0.
int32_t SinglePlayerBackend::AddPlayer(int32_t playerNumber, int32_t* handle) {
    if (playerNumber != 1) return ROLLBACK_INVALID_PLAYER;
    if (handle != nullptr) *handle = 0;
    return ROLLBACK_OK;
}

// Input is refused until a poll has sent the running event. The handle is not looked at, since
// there is one record for the one player.
int32_t SinglePlayerBackend::SubmitLocalInput(int32_t /*handle*/, const uint8_t* bytes, int32_t count) {
    if (!m_running) return ROLLBACK_NOT_SYNCHRONIZED;
    OrInto(m_input, bytes, count);
    return ROLLBACK_OK;
}

// Reading does not clear the record, so repeated reads within a frame give the same bytes;
// AdvanceFrame clears it.
int32_t SinglePlayerBackend::ReadFrameInputs(uint8_t* buffer, int32_t count, int32_t* disconnectFlags) {
    if (buffer != nullptr) std::memcpy(buffer, m_input.bits, static_cast<size_t>(BoundedCount(count)));
    if (disconnectFlags != nullptr) *disconnectFlags = 0;
    return ROLLBACK_OK;
}

// The counter starts at -1, so the first call makes it 0. Clearing the input here keeps buttons
// from one frame from being ORed into the next.
int32_t SinglePlayerBackend::AdvanceFrame() {
    ++m_frame;
    std::memset(m_input.bits, 0, sizeof(m_input.bits));
    return ROLLBACK_OK;
}

// With no saved states there is nothing to line up, so the request simply succeeds.
int32_t SinglePlayerBackend::SyncOnFrame(bool /*roomChange*/) { return ROLLBACK_OK; }

int32_t SinglePlayerBackend::StartGame() { return StartWhenReady(m_usePlayerPrefs, m_prefsSet, m_started); }

int32_t SinglePlayerBackend::Chat(const char* text, int32_t target) {
    return RollbackBackend_SendChat(m_listener, text, target);
}

// Preferences are taken only by a session that asks for them, and only before it runs. Exactly 800
// bytes still fit; 801 are refused, and no event is sent.
int32_t SinglePlayerBackend::SetLocalPlayerPrefs(const uint8_t* data, int32_t size) {
    if (!m_usePlayerPrefs || m_running) return ROLLBACK_INVALID_REQUEST;
    if (size > kRollbackMaxPrefsBytes) return ROLLBACK_DATA_TOO_LARGE;
    SendPrefs(m_listener, data, size, 0);
    m_prefsSet = true;
    return ROLLBACK_OK;
}

int32_t SinglePlayerBackend::GetConfirmedFrame() { return m_frame; }

// ---------------------------------------------------------------- the ring of saved states

Sync::Sync(SessionListener& listener) : m_listener(&listener) {}

// The buffers go back through the listener, so the listener must outlive this object.
Sync::~Sync() {
    for (SavedStateSlot& slot : m_savedStates) FreeSlot(slot);
}

// Leaves the frame number and checksum alone. SaveFrame relies on this: after a failed save the
// slot still names its frame but has a null state.
void Sync::FreeSlot(SavedStateSlot& slot) {
    if (slot.state != nullptr) m_listener->FreeBuffer(slot.state);
    if (slot.instanceList != nullptr) m_listener->FreeBuffer(slot.instanceList);
    slot.state = nullptr;
    slot.instanceList = nullptr;
    slot.stateSize = 0;
    slot.instanceListSize = 0;
}

// A null listener in the config keeps the current one. The ring's slots are not touched; each is
// freed when SaveFrame next reuses it or on destruction.
void Sync::Configure(const SyncConfig& config) {
    m_config = config;
    if (config.listener != nullptr) m_listener = config.listener;
    m_frameCount = 0;
    m_rollingBack = false;
    m_inputQueues.assign(static_cast<size_t>(std::max(config.players, 0)), PlayerInputQueue());
    for (size_t i = 0; i < m_inputQueues.size(); ++i) m_inputQueues[i].Init(static_cast<int32_t>(i), config.inputBytes);
}

void Sync::SaveFrame() {
    // Frame 25 goes to slot 3 and replaces frame 3, so the ring then reaches back to frame 4.
    SavedStateSlot& slot = m_savedStates[m_frameCount % kSyncRingSize];
    FreeSlot(slot);
    slot.frame = m_frameCount;
    slot.reserved = 0;
    if (!m_listener->SaveState(&slot.state, &slot.stateSize, &slot.instanceList, &slot.instanceListSize)) {
        // A state that could not be written leaves the slot empty; the sync test skips checks
        // against it rather than loading nothing.
        FreeSlot(slot);
    }
    // An empty slot gets checksum 0.
    slot.checksum =
        slot.state != nullptr ? Rollback_StateChecksum(slot.state, static_cast<size_t>(std::max(slot.stateSize, 0))) : 0;
    Rollback_Log("=== Saved frame info %d (size: %d  checksum: %08x).\n", slot.frame, slot.stateSize, slot.checksum);
    // Set even when the save failed, so LastSavedFrame may return a slot with a null state.
    m_lastSavedFrame = m_frameCount;
}

const SavedStateSlot& Sync::Slot(int32_t frame) const {
    // The second modulo keeps negative frames in range: -1 gives 21, not -1. LastSavedFrame asks
    // for -1 before anything has been saved.
    return m_savedStates[((frame % kSyncRingSize) + kSyncRingSize) % kSyncRingSize];
}

void Sync::RestoreFrame(int32_t frame) {
    const SavedStateSlot* state = &Slot(frame);
    ROLLBACK_ASSERT(state->frame == frame, "multiplayer/lib/sync");
    Rollback_Log("=== Loading frame info %d (size: %d  checksum: %08x).\n", state->frame, state->stateSize,
                 state->checksum);
    ROLLBACK_ASSERT(state->state && state->stateSize, "multiplayer/lib/sync");
    m_listener->LoadState(state->state, state->stateSize, state->instanceList, state->instanceListSize);
    // Both counters step back, so the next StepFrame overwrites the slot of the frame being
    // simulated again.
    m_frameCount = m_lastSavedFrame = state->frame;
}

void Sync::StepFrame() {
    ++m_frameCount;
    SaveFrame();
}

const SavedStateSlot& Sync::LastSavedFrame() const { return Slot(m_lastSavedFrame); }

// ---------------------------------------------------------------- sync test

SyncTestBackend::SyncTestBackend(SessionListener& listener, const char* /*gameName*/, int32_t players,
                                 int32_t inputBytes, bool manualStart, bool usePlayerPrefs)
    : m_listener(listener),
      m_sync(listener),
      m_players(std::max(players, 0)),
      m_inputBytes(BoundedCount(inputBytes)),
      m_manualStart(manualStart),
      m_usePlayerPrefs(usePlayerPrefs),
      m_currentInputs(static_cast<size_t>(m_players)),
      m_lastInputs(static_cast<size_t>(m_players)),
      m_random(std::random_device{}()) {
    // Players and input bytes stay 0, so Sync makes no input queues; this backend keeps the inputs
    // in its own vectors.
    SyncConfig config;
    config.listener = &listener;
    config.predictionFrames = 8;
    m_sync.Configure(config);
}

int32_t SyncTestBackend::Poll() {
    PollStart(m_listener, m_running, m_manualStart, m_usePlayerPrefs, m_started);
    return ROLLBACK_OK;
}

int32_t SyncTestBackend::AddPlayer(int32_t playerNumber, int32_t* handle) {
    if (playerNumber < 1 || playerNumber > m_players) return ROLLBACK_INVALID_PLAYER;
    if (handle != nullptr) *handle = playerNumber - 1;
    return ROLLBACK_OK;
}

int32_t SyncTestBackend::SubmitLocalInput(int32_t handle, const uint8_t* bytes, int32_t count) {
    if (!m_running) return ROLLBACK_NOT_SYNCHRONIZED;
    // A handle AddPlayer never gave names no player.
    if (handle < 0 || handle >= m_players) return ROLLBACK_INVALID_PLAYER;
    OrInto(m_currentInputs[static_cast<size_t>(handle)], bytes, count);
    return ROLLBACK_OK;
}

int32_t SyncTestBackend::ReadFrameInputs(uint8_t* buffer, int32_t /*count*/, int32_t* disconnectFlags) {
    // A replayed frame must get exactly the inputs of its first run, random ones included, or the
    // checksums would differ for no fault of the simulation.
    if (m_rollingBack) {
        m_lastInputs = m_savedFrame.inputs;
        m_lastInputs.resize(static_cast<size_t>(m_players));
    } else {
        // The first step needs a state to go back to, and StepFrame saves only after advancing, so
        // frame 0 is saved here.
        if (m_sync.FrameCount() == 0) m_sync.SaveFrame();
        // Player 1 (index 0) keeps the submitted input; the others have theirs overwritten with
        // random bytes.
        if (m_randomInput && m_players >= 2) {
            for (size_t p = 1; p < m_currentInputs.size(); ++p) {
                for (int32_t i = 0; i < m_inputBytes; ++i) m_currentInputs[p].bits[i] = static_cast<uint8_t>(m_random());
            }
        }
        m_lastInputs = m_currentInputs;
    }
    if (buffer != nullptr) {
        for (size_t p = 0; p < m_lastInputs.size(); ++p) {
            // Records are packed by player: with 4 input bytes, the second player's start at
            // offset 4.
            std::memcpy(buffer + p * static_cast<size_t>(m_inputBytes), m_lastInputs[p].bits,
                        static_cast<size_t>(m_inputBytes));
        }
    }
    if (disconnectFlags != nullptr) *disconnectFlags = 0;
    return ROLLBACK_OK;
}

// Steps and saves the frame, then goes back to the last verified one and has the listener simulate
// it again. That simulation is expected to call this method a second time, which is where the
// rolling-back return applies. From frame 1 to 2: frame 2 is saved, frame 1 is loaded, frame 2 is
// simulated and saved again, and the two checksums of frame 2 are compared.
int32_t SyncTestBackend::AdvanceFrame() {
    const int32_t before = m_sync.FrameCount();
    m_sync.StepFrame();
    const int32_t frame = before + 1;
    for (GameInput& input : m_currentInputs) std::memset(input.bits, 0, sizeof(input.bits));
    if (m_rollingBack) return ROLLBACK_OK;

    const SavedStateSlot& saved = m_sync.LastSavedFrame();
    m_savedFrame.frame = frame;
    m_savedFrame.inputs = m_lastInputs;
    // A copy is needed because the replay saves into the same slot and frees this buffer.
    m_savedFrame.state.assign(saved.state, saved.state + (saved.state != nullptr ? std::max(saved.stateSize, 0) : 0));
    m_savedFrame.checksum = saved.checksum;

    // The two steps from a sync frame on are accepted unchecked: after SyncOnFrame at 10, frames
    // 11 and 12 pass and 13 is checked from 12. The initial -1 lets frame 1 pass in the same way.
    if (before == m_syncOnFrame || before == m_syncOnFrame + 1) {
        m_lastVerified = frame;
        return ROLLBACK_OK;
    }
    if (frame <= m_lastVerified) return ROLLBACK_OK;
    // A frame whose state could not be saved cannot be loaded again: it is not checked (loading
    // nothing would stop the process).
    const SavedStateSlot& from = m_sync.Slot(m_lastVerified);
    // Only an empty slot that still belongs to this frame is skipped; a slot holding another frame
    // goes on to RestoreFrame's assertion.
    if (from.frame == m_lastVerified && from.state == nullptr) {
        Rollback_Log("Frame %d has no saved state; frame %d is not checked.\n", m_lastVerified, frame);
        m_lastVerified = frame;
        return ROLLBACK_OK;
    }

    m_sync.RestoreFrame(m_lastVerified);
    // Must be set before the listener runs: ReadFrameInputs uses it to replay the inputs, and the
    // nested AdvanceFrame uses it to return without starting another rollback.
    m_rollingBack = true;
    m_listener.AdvanceFrame();

    // Catches a replay that did not advance exactly one frame.
    if (m_savedFrame.frame != m_sync.FrameCount()) {
        std::fprintf(stderr, "Frame number %d does not match saved frame number %d\n", m_sync.FrameCount(),
                     m_savedFrame.frame);
        Rollback_DebugBreak();
    }
    const SavedStateSlot& again = m_sync.LastSavedFrame();
    if (m_savedFrame.checksum != again.checksum) {
        const int32_t originalSize = static_cast<int32_t>(m_savedFrame.state.size());
        m_listener.LogState("state-original.log", m_savedFrame.state.data(), originalSize);
        m_listener.LogState("state-rollback.log", again.state, again.stateSize);
        m_listener.CompareStates(m_savedFrame.state.data(), originalSize, again.state, again.stateSize);
        std::fprintf(stderr, "Checksum for frame %d does not match saved (%u != %u)\n", frame, again.checksum,
                     m_savedFrame.checksum);
        Rollback_DebugBreak();
    }
    // The frame counts as verified even after a mismatch. The game goes on from the replayed
    // state, so the next check starts from there.
    m_lastVerified = frame;
    m_rollingBack = false;
    return ROLLBACK_OK;
}

int32_t SyncTestBackend::SetUseRandomInput(bool flag) {
    m_randomInput = flag;
    return ROLLBACK_OK;
}

// Marks the current frame, from which AdvanceFrame lets two steps pass unchecked.
int32_t SyncTestBackend::SyncOnFrame(bool /*roomChange*/) {
    m_syncOnFrame = m_sync.FrameCount();
    return ROLLBACK_OK;
}

int32_t SyncTestBackend::StartGame() { return StartWhenReady(m_usePlayerPrefs, m_prefsSet, m_started); }

int32_t SyncTestBackend::Chat(const char* text, int32_t target) {
    return RollbackBackend_SendChat(m_listener, text, target);
}

// One flag serves all players, so the first block accepted, whoever it is for, is enough for
// StartGame.
int32_t SyncTestBackend::SetPlayerPrefs(const uint8_t* data, int32_t size, int32_t player) {
    if (!m_usePlayerPrefs || m_running) return ROLLBACK_INVALID_REQUEST;
    if (size > kRollbackMaxPrefsBytes) return ROLLBACK_DATA_TOO_LARGE;
    SendPrefs(m_listener, data, size, player);
    m_prefsSet = true;
    return ROLLBACK_OK;
}

int32_t SyncTestBackend::SetLocalPlayerPrefs(const uint8_t* data, int32_t size) {
    return SetPlayerPrefs(data, size, 0);
}

// Outside a rollback this is the frame before the current one; during a rollback it is the current
// one. At frame 0 the result is held at 0 instead of -1.
int32_t SyncTestBackend::GetConfirmedFrame() {
    const int32_t frame = m_rollingBack ? m_sync.FrameCount() : m_sync.FrameCount() - 1;
    return std::max(frame, 0);
}

// The rollback frame: the override that runs a rollback game's frames, one simulated frame inside
// it, the session's teardown, and the runner's rollback flag with the managed-change lock.
#include <climits>

#include "collections/random.h"
#include "core/base/console.h"
#include "core/runtime/gc.h"
#include "core/runtime/object_base.h"
#include "core/runtime/room_request.h"
#include "net/rollback_services.h"
#include "objects/instance_queries.h"
#include "objects/room_transitions.h"
#include "objects/run_frame.h"
#include "platform/os/os_clock.h"
#include "rollback/rollback_game.h"
#include "rollback/rollback_input.h"
#include "rollback/rollback_state.h"
#include "rooms/room.h"
#include "sprites/sprite.h"

namespace {

constexpr const char* kBeforeStartMessage = "Managed object can't be changed before the game has started";
constexpr const char* kDrawMessage = "Managed object can't be changed during the draw event";

// The lock's message while it is held ("" otherwise), as the variable code reports it.
const char* g_lockMessage = "";

void PublishSessionState(bool flag) {
    Rollback_SetSessionState(flag, ManagedGuard_Count() > 0, ManagedGuard_Count() > 0 ? g_lockMessage : "");
}

// The random states of the simulation and of drawing: one is installed in the generator while the
// other waits in its record.
class RandomStates {
public:
    // The drawing state goes aside; the simulation's comes in with the seed read-only.
    void EnterSimulation() {
        Random_GetState(&m_drawing);
        Random_SetState(Rollback_State().gameRandom);
        g_RandomSeedReadOnly = true;
    }
    // The simulation's state is kept; drawing's comes back with the seed writable.
    void LeaveSimulation() {
        g_RandomSeedReadOnly = false;
        Random_GetState(&Rollback_State().gameRandom);
        Random_SetState(m_drawing);
    }

private:
    RandomState m_drawing{};
};

// The session goes; the module state starts over, keeping the game's settings (input delay and
// latency, player object and layer, the display, random-input, manual-start and late-join switches,
// the input definition and the service host).
void ResetGame() {
    DebugConsole().Output("Resetting the game state\n");
    Rollback_Session().reset();
    RollbackState& state = Rollback_State();
    if (RValue_Kind(state.eventParam) == VALUE_OBJECT && state.eventParam.object != nullptr) {
        GC_RemoveRoot(state.eventParam.object);
    }
    state.createPlayersPending = true;
    state.firstStartSent = false;
    state.configurationLocked = false;
    state.resetRequested = false;
    state.connected = false;
    state.gameRunning = false;
    state.numPlayers = 0;
    state.playerInstances.clear();
    // The players' avatar pictures go with their records.
    for (const auto& entry : state.playerInfos) {
        if (entry.second.avatarSprite >= 0) Sprite_Delete(entry.second.avatarSprite);
    }
    state.playerInfos.clear();
    state.lateJoinPlayers.clear();
    state.localPlayerId = -1;
    state.sessionSeed = 0;
    state.sessionKind = ROLLBACK_KIND_NONE;
    Rollback_CurrentFrame() = 0;
    // Managed instances destroyed during the session are final now.
    Rollback_FinalFrame() = INT64_MAX;
    state.eventId = 0;
    RValue_InitUndefined(state.eventParam);
    state.usePlayerPrefs = false;
    state.defaultPrefs.Clear();
    state.playerPrefs.clear();
    Rollback_TimeSyncDeadline() = 0;
    Run_SetFrameOverride(nullptr, nullptr);
    Run_SetRollbackActive(false);
    RollbackInput_ClearTables();
}

}  // namespace

RollbackManagedLock::RollbackManagedLock(const char* message) {
    ManagedGuard_Reason() = message;
    g_lockMessage = message;
    ++ManagedGuard_Count();
    PublishSessionState(Rollback_RunnerFlag());
}

RollbackManagedLock::~RollbackManagedLock() {
    --ManagedGuard_Count();
    PublishSessionState(Rollback_RunnerFlag());
}

void Rollback_SetRunnerFlag(bool set) { PublishSessionState(set); }
bool Rollback_RunnerFlag() { return Rollback_SessionActive(); }

void Rollback_RequestReset() {
    RollbackState& state = Rollback_State();
    state.resetRequested = true;
    state.gameRunning = false;
}

void Rollback_DeliverStartEvent(bool firstStart) {
    const RollbackState& state = Rollback_State();
    RValue param;
    RValue_FromNewStruct(param);
    QPObjectBase::SetNamedInt(param.object, "num_players", state.numPlayers, 0);
    QPObjectBase::SetNamedInt(param.object, "player_id", state.localPlayerId, 0);
    QPObjectBase::SetNamedBool(param.object, "first_start", firstStart ? 1 : 0, 0);
    Rollback_DeliverEvent(0, param, true);
}

bool Rollback_AdvanceFrame() {
    RollbackState& state = Rollback_State();
    RollbackSession* session = Rollback_Session().get();
    if (session == nullptr) return false;
    int32_t disconnected = 0;
    const int32_t size = RollbackInput_PlayerCount() * RollbackInput_GetInputBytes();
    if (session->ReadFrameInputs(RollbackInput_FrameInputs(), size, &disconnected) != ROLLBACK_OK) return false;
    RollbackInput_DistributeFrame();
    Run_UpdateThunk();
    if (state.resetRequested) return false;

    const bool roomChange = Run_RoomRequest() != -1;
    if (roomChange) {
        if (session->SyncOnFrame(true) != ROLLBACK_OK) {
            DebugConsole().Output("Failed sync_on_frame: %ld, skip changing rooms to %d and rerun the frame.\n",
                                  static_cast<long>(Rollback_GetCurrentFrame()), Run_RoomRequest());
            Run_RoomRequest() = -1;
            return false;
        }
        DebugConsole().Output("Success sync_on_frame: %ld, change room to %d.\n", static_cast<long>(Rollback_GetCurrentFrame()),
                              Run_RoomRequest());
    }
    ++Rollback_CurrentFrame();
    Rollback_FinalFrame() = session->GetConfirmedFrame();
    if (roomChange) {
        if (Run_HandleRoomRequest()) return false;
        Rollback_CheckPersistentReferences();
        Rollback_CreatePlayerObjects();
        Rollback_DeliverStartEvent(false);
    } else if (!state.lateJoinPlayers.empty()) {
        Rollback_CreatePlayerObjects();
    }
    session->AdvanceFrame();
    return true;
}

void Rollback_RunFrame(void* /*context*/) {
    RollbackState& state = Rollback_State();
    if (state.resetRequested) {
        ResetGame();
        return;
    }
    RollbackSession* session = Rollback_Session().get();
    if (session == nullptr) return;

    RandomStates random;
    random.EnterSimulation();
    Run_FrameBegin();
    session->Poll();
    bool waiting = false;
    if (Rollback_TimeSyncDeadline() != 0) {
        if (Platform_TimeMicros() < Rollback_TimeSyncDeadline()) {
            waiting = true;
        } else {
            Rollback_TimeSyncDeadline() = 0;
        }
    }
    if (!waiting) {
        Run_FrameInput();
        if (!state.gameRunning) {
            const RollbackManagedLock lock(kBeforeStartMessage);
            Run_UpdateThunk();
        } else {
            bool simulate = true;
            if (!state.firstStartSent) {
                state.firstStartSent = true;
                Rollback_DeliverStartEvent(true);
                simulate = !Run_RoomChangePending();
            }
            if (simulate && state.createPlayersPending) {
                state.createPlayersPending = false;
                Rollback_CheckPersistentReferences();
                Rollback_CreatePlayerObjects();
            }
            if (simulate && state.localPlayerId == -1) {
                Rollback_AdvanceFrame();
            } else if (simulate) {
                const uint8_t* bits = RollbackInput_SampleLocal();
                if (session->SubmitLocalInput(state.localPlayerId, bits, RollbackInput_GetInputBytes()) == ROLLBACK_OK) {
                    Rollback_AdvanceFrame();
                }
            }
        }
        random.LeaveSimulation();
        {
            const RollbackManagedLock lock(kDrawMessage);
            if (!Run_RoomChangePending()) Run_FrameDraw();
        }
        random.EnterSimulation();
    }
    if (!Run_RoomChangePending()) Run_FrameCollect();
    random.LeaveSimulation();
}

void Rollback_InitGlobalState() {
    // A game that created or joined a session and never left it leaves the runner in managed mode.
    if (Rollback_RunnerFlag()) Run_LeaveManagedMode();
    g_RandomSeedReadOnly = false;
    Rollback_Session().reset();
    RollbackState& state = Rollback_State();
    if (RValue_Kind(state.eventParam) == VALUE_OBJECT && state.eventParam.object != nullptr) {
        GC_RemoveRoot(state.eventParam.object);
    }
    state = RollbackState();
    RValue_InitUndefined(state.eventParam);
    Rollback_TimeSyncDeadline() = 0;
    Rollback_ApiHost() = kRollbackDefaultApiHost;
    Rollback_CurrentFrame() = 0;
    Rollback_FinalFrame() = INT64_MAX;
    RollbackInput_ClearTables();
    RollbackInput_ClearDefinition();
    Run_SetFrameOverride(nullptr, nullptr);
    Run_SetRollbackActive(false);
    ManagedGuard_Count() = 0;
    ManagedGuard_Reason() = "No error";
    PublishSessionState(false);
}

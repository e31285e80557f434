// Session events: what each does to the module state and how it reaches scripts.
#include <algorithm>
#include <string>

#include "collections/random.h"
#include "core/base/console.h"
#include "core/runtime/gc.h"
#include "core/runtime/instance.h"
#include "core/runtime/object_base.h"
#include "objects/event_dispatch.h"
#include "objects/game_speed.h"
#include "objects/instance_lifecycle.h"
#include "objects/instance_queries.h"
#include "platform/os/os_clock.h"
#include "rollback/rollback_game.h"
#include "rollback/rollback_input.h"
#include "rollback/rollback_state.h"
#include "rooms/room.h"

namespace {

// Subevent numbers under EVENT_OTHER. Rollback_DeliverEvent picks the first for the start event
// and the second for everything that passes through Rollback_HandleEvent.
constexpr int32_t kEventRollbackStart = 77;
constexpr int32_t kEventRollback = 78;


void SetNumber(QPObjectBase* p, const char* name, int32_t value) { QPObjectBase::SetNamedInt(p, name, value, 0); }

}  // namespace

// Handed out by reference because the time sync event sets it here, while Rollback_RunFrame
// compares it with the clock and zeroes it once it has passed.
int64_t& Rollback_TimeSyncDeadline() {
    static int64_t deadline = 0;
    return deadline;
}

// Looks the player up with find, not operator[], so an event for a player without a record doesn't
// create an empty one.
void Rollback_SetPlayerStatus(int32_t player, const char* status) {
    auto& infos = Rollback_State().playerInfos;
    const auto found = infos.find(player);
    if (found != infos.end()) found->second.status = status;
}

// The parameter lives in the module state, so its struct is held by an explicit GC root. That root
// lasts until the next delivery, a reset or a reinitialisation replaces the parameter.
void Rollback_DeliverEvent(int64_t id, const RValue& param, bool start) {
    RollbackState& state = Rollback_State();
    // The old struct must lose its root before the assignment below overwrites the last pointer
    // this record has to it; otherwise the root could no longer be removed.
    if (RValue_Kind(state.eventParam) == VALUE_OBJECT && state.eventParam.object != nullptr) {
        GC_RemoveRoot(state.eventParam.object);
    }
    state.eventParam = param;
    if (RValue_Kind(param) == VALUE_OBJECT && param.object != nullptr) GC_AddRoot(param.object);
    // Id and parameter are both in place before any instance runs its event.
    state.eventId = id;
    Room_PerformEventAll(EVENT_OTHER, start ? kEventRollbackStart : kEventRollback);
}

// Each case updates the module state and fills the parameter struct; delivery waits until after
// the switch, so scripts see the state as the event left it.
bool Rollback_HandleEvent(const SessionEvent& event) {
    RollbackState& state = Rollback_State();
    RValue param;
    RValue_FromNewStruct(param);
    QPObjectBase* p = param.object;
    bool deliver = true;
    switch (event.code) {
        case ROLLBACK_EVENT_CONNECTED:
            DebugConsole().Output("Connected to player %d.\n", event.player);
            // -1 marks a player whose instance is not made yet; Rollback_CreatePlayerObjects fills
            // it in later.
            state.playerInstances[event.player] = -1;
            SetNumber(p, "player_id", event.player);
            break;
        case ROLLBACK_EVENT_SYNCHRONIZING:
            // Prints only for the first step, where progress is one part of the total: a total of
            // 5 gives 20%. The zero test protects the division.
            if (event.value == 1 && event.total != 0) {
                DebugConsole().Output("Synchronizing with player %d, progress: %d%%\n", event.player, 100 / event.total);
            }
            SetNumber(p, "player_id", event.player);
            SetNumber(p, "count", event.value);
            SetNumber(p, "total", event.total);
            break;
        case ROLLBACK_EVENT_SYNCHRONIZED:
            DebugConsole().Output("Synchronized with player %d.\n", event.player);
            SetNumber(p, "player_id", event.player);
            break;
        case ROLLBACK_EVENT_RUNNING: {
            DebugConsole().Output("Game is running! You are player %u.\n", static_cast<uint32_t>(state.localPlayerId));
            state.playerInstances[state.localPlayerId] = -1;
            // A sync test plays every player locally, so all ids from 0 up to numPlayers - 1 get
            // an entry, not just the local one.
            if (state.sessionKind == ROLLBACK_KIND_SYNC_TEST) {
                for (int32_t i = 0; i < state.numPlayers; ++i) state.playerInstances[i] = -1;
            }
            state.gameRunning = true;
            RollbackInput_AllocateTables(state.numPlayers);
            // Frame count, random seed and the managed instances' image index go back to a fixed
            // starting point, because the simulation has to begin identically for every
            // participant.
            Rollback_CurrentFrame() = 0;
            Random_Seed(state.sessionSeed);
            for (CInstance* instance : Rollback_ManagedInstances()) instance->imageIndex = 0.0f;
            // Scripts hear of the start another way: with gameRunning set, Rollback_RunFrame sends
            // the start event once, guarded by firstStartSent.
            deliver = false;
            break;
        }
        case ROLLBACK_EVENT_DISCONNECTED: {
            DebugConsole().Output("Disconnected from player %u.\n", static_cast<uint32_t>(event.player));
            const auto found = state.playerInstances.find(event.player);
            if (found != state.playerInstances.end()) {
                // An entry still at -1 has no instance to destroy, but is erased all the same.
                if (found->second != -1) Instance_DestroyTargets(nullptr, nullptr, found->second, true, false);
                state.playerInstances.erase(found);
            }
            Rollback_SetPlayerStatus(event.player, "DISCONNECTED");
            SetNumber(p, "player_id", event.player);
            break;
        }
        case ROLLBACK_EVENT_TIMESYNC: {
            const double fps = GameSpeed_GetFPS();
            // Guards the division below; without a positive speed the previous deadline stays.
            if (fps > 0) {
                // Turns a number of frames into a wait from now: 3 frames at 60 fps is 3 * 1000000
                // / 60 = 50000 microseconds. Rollback_RunFrame simulates nothing until then.
                Rollback_TimeSyncDeadline() =
                    Platform_TimeMicros() + static_cast<int64_t>(static_cast<double>(event.value) * 1000000.0 / fps);
            }
            deliver = false;
            break;
        }
        case ROLLBACK_EVENT_INTERRUPTED:
            DebugConsole().Output("Connection to player %u interrupted, timeout: %d\n", static_cast<uint32_t>(event.player), event.value);
            Rollback_SetPlayerStatus(event.player, "INTERRUPTED");
            SetNumber(p, "player_id", event.player);
            SetNumber(p, "timeout", event.value);
            break;
        case ROLLBACK_EVENT_RESUMED:
            DebugConsole().Output("Connection to player %u resumed.\n", static_cast<uint32_t>(event.player));
            Rollback_SetPlayerStatus(event.player, "RESUMED");
            SetNumber(p, "player_id", event.player);
            break;
        case ROLLBACK_EVENT_GAME_FULL:
            DebugConsole().Output("Game is full!\n");
            // Only raises the request and stops the game. The session is torn down by the next
            // Rollback_RunFrame, so scripts still receive this event first.
            Rollback_RequestReset();
            break;
        case ROLLBACK_EVENT_PLAYER_ASSIGNED: {
            DebugConsole().Output("Server says you are player %d of total %d players.\n", event.player, event.value);
            Random_Seed(state.sessionSeed);
            state.localPlayerId = event.player;
            // For this event the value carries the number of players.
            state.numPlayers = event.value;
            state.connected = true;
            // The delay, latency and preferences were kept in the module state; they are passed on
            // now that the local player is known.
            if (RollbackSession* session = Rollback_Session().get()) {
                session->SetInputFrameDelay(state.inputFrameDelay);
                session->SetExtraNetworkLatency(state.extraNetworkLatency);
                if (state.usePlayerPrefs && state.defaultPrefs.set != 0) {
                    session->SetLocalPlayerPrefs(state.defaultPrefs.data, static_cast<int32_t>(state.defaultPrefs.size));
                }
            }
            SetNumber(p, "player_id", event.player);
            SetNumber(p, "num_players", event.value);
            break;
        }
        case ROLLBACK_EVENT_CLIENT_UNSUPPORTED:
            DebugConsole().Output("Client version unsupported\n");
            Rollback_RequestReset();
            break;
        case ROLLBACK_EVENT_PROTOCOL_UNSUPPORTED:
            DebugConsole().Output("Unsupported protocol version. Error: %s\n", event.text.c_str());
            Rollback_RequestReset();
            break;
        case ROLLBACK_EVENT_GAME_ENDED:
            DebugConsole().Output("The game has ended. Error: %s\n", event.text.c_str());
            // The runner flag and managed mode end immediately, while the session itself waits for
            // the requested reset.
            Rollback_SetRunnerFlag(false);
            Run_LeaveManagedMode();
            Rollback_RequestReset();
            break;
        case ROLLBACK_EVENT_CHAT:
            // A recipient of -1 means everyone, and scripts get that -1 unchanged in "to".
            if (event.value == -1) {
                DebugConsole().Output("Received chat message from player %d to everyone: \"%s\".\n", event.player, event.text.c_str());
            } else {
                DebugConsole().Output("Received chat message from player %d to %d: \"%s\".\n", event.player, event.value,
                      event.text.c_str());
            }
            QPObjectBase::SetNamedString(p, "message", event.text.c_str(), 0);
            SetNumber(p, "from", event.player);
            SetNumber(p, "to", event.value);
            break;
        case ROLLBACK_EVENT_PREFERENCES: {
            DebugConsole().Output("Preferences set for player %d.\n", event.player);
            RollbackPrefsBlob& blob = state.playerPrefs[event.player];
            // Emptied first, since a shorter payload overwrites only its own length.
            blob.Clear();
            // Data longer than the blob is cut to its capacity, and the size recorded below is the
            // cut length.
            const size_t size = std::min(event.data.size(), sizeof(blob.data));
            std::copy_n(event.data.begin(), size, blob.data);
            blob.size = static_cast<uint32_t>(size);
            blob.set = 1;
            RValue prefs;
            blob.ToValue(prefs);
            QPObjectBase::SetNamedValue(p, "preferences", prefs, 0);
            SetNumber(p, "player_id", event.player);
            break;
        }
        case ROLLBACK_EVENT_LATENCY_TOO_HIGH:
            DebugConsole().Output("Latency too high, not allowed to join game.\n");
            Rollback_RequestReset();
            break;
        case ROLLBACK_EVENT_LATE_JOIN:
            // Rollback_AdvanceFrame finds the set non-empty and makes the player objects. A
            // repeated id changes nothing.
            state.lateJoinPlayers.insert(event.player);
            break;
        // An unknown code changes no state but is still delivered, with an empty struct.
        default:
            break;
    }
    if (deliver) Rollback_DeliverEvent(event.code, param, false);
    return true;
}

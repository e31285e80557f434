// The module state of rollback games: the one record the built-ins, the frame override and the
// session listener share, the session, and the launch parameter that names the service host.
// Main thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>

#include "collections/random.h"
#include "core/runtime/rvalue.h"
#include "rollback/rollback_prefs.h"
#include "rollback/rollback_session.h"

enum RollbackSessionKind : int32_t {
    ROLLBACK_KIND_SINGLE_PLAYER = 0,
    ROLLBACK_KIND_SYNC_TEST = 1,
    ROLLBACK_KIND_ONLINE = 2,
    ROLLBACK_KIND_NONE = 3,
};

struct RollbackPlayerInfo {
    int32_t playerId = 0;
    std::string name;
    std::string avatarUrl;
    int32_t avatarSprite = -1;
    std::string status;
    bool guest = false;
    std::string userId;
};

// The current frame of the simulation is the rooms' Rollback_CurrentFrame(), which a loaded state
// sets back.
struct RollbackState {
    bool createPlayersPending = true;
    bool firstStartSent = false;
    bool configurationLocked = false;
    bool resetRequested = false;
    bool connected = false;
    bool gameRunning = false;
    int32_t numPlayers = 0;
    std::map<int32_t, int32_t> playerInstances;  // player id -> instance id (-1 until made)
    std::map<int32_t, RollbackPlayerInfo> playerInfos;
    int32_t localPlayerId = -1;
    int32_t inputFrameDelay = -1;
    int32_t extraNetworkLatency = 0;
    uint32_t sessionSeed = 0;
    int32_t playerObject = -1;
    std::string playerLayerName;
    std::unordered_set<int32_t> lateJoinPlayers;
    RollbackSessionKind sessionKind = ROLLBACK_KIND_NONE;
    bool displayEvents = true;
    bool randomInput = true;
    bool manualStart = false;
    bool lateJoin = false;
    bool usePlayerPrefs = false;
    RollbackPrefsBlob defaultPrefs;
    std::map<int32_t, RollbackPrefsBlob> playerPrefs;
    int64_t eventId = 0;
    RValue eventParam{};  // undefined until the first event
    RandomState gameRandom{};
};

// The record (built on first use) and the session (null when none).
RollbackState& Rollback_State();
std::unique_ptr<RollbackSession>& Rollback_Session();

// The text after the first '=' of the first program parameter (from index 1) that begins with the
// name and holds a '='; empty when none does.
std::string Rollback_GetLaunchParameter(const char* name);

// The host of the online service ("api.invalid" unless changed; rollback_create_game takes an
// "api_env" launch parameter) and what rollback_api_server reads: "https://" and the host, or the
// launch parameter's text.
constexpr const char* kRollbackDefaultApiHost = "api.invalid";
std::string& Rollback_ApiHost();
std::string Rollback_ApiServer();

// The time-sync wait: frames are not simulated before this clock reading (microseconds; 0 = none).
int64_t& Rollback_TimeSyncDeadline();

// A session event: its console line and effect on the state, then (for all but the running event
// and time sync) delivery to scripts as other event 78 with a parameter struct. Answers true.
bool Rollback_HandleEvent(const SessionEvent& event);
// Sets the event id and parameter (the struct, kept alive while it is the parameter) and performs
// the other event 78 (77 for the rollback start event) on every instance of the room.
void Rollback_DeliverEvent(int64_t id, const RValue& param, bool start);
// The player's status text, when the player has an info record.
void Rollback_SetPlayerStatus(int32_t player, const char* status);

// rollback_get_info's struct for a player (a script error for an id outside the players, or for a
// player of an online session without an info record).
void Rollback_GetPlayerInfoStruct(int32_t player, RValue& out);
// Makes the player objects of the players that have none yet (all of them, or the late joiners) on
// the player layer, sets their player variables and runs their Pre-Create and Create events.
void Rollback_CreatePlayerObjects();
// Makes or updates the player's info record: "player <id>", "JOINED", the guest flag, and a new
// avatar sprite holding the placeholder picture (a filled circle of the draw colour).
void Rollback_AddPlayerInfo(int32_t player, bool guest);
// One simulated frame: the session's inputs for it, the Update stage, a room change synchronised
// with the backend, the frame count, then the backend's advance (which saves and, in a sync test,
// checks). False when the frame was not completed.
bool Rollback_AdvanceFrame();
// The start event scripts get (other event 77): "num_players", "player_id" and "first_start".
void Rollback_DeliverStartEvent(bool firstStart);

// The game stops running and the next rollback frame tears the session down.
void Rollback_RequestReset();
// The frame override while a session exists: polls the backend, runs the Update stage (under the
// managed-change lock until the game runs), sends the first start event, makes the player objects,
// submits the local input and advances one simulated frame, then draws; the simulation and drawing
// each keep their own random state. A requested reset tears the session down instead and does
// nothing else that frame.
void Rollback_RunFrame(void* context);
// The module state as a new process has it: no session, no frame override, every setting at its
// default. The runner calls it at start-up and at shutdown, so nothing of one game reaches the next.
void Rollback_InitGlobalState();

// The runner's rollback flag (rollback_create_game and rollback_join_game set it; leaving the game
// and the game-ended event clear it): while it is set, writes into managed instances follow the
// rollback rules. The networking layer keeps it, with the managed-change lock, for the variable code.
void Rollback_SetRunnerFlag(bool set);
bool Rollback_RunnerFlag();

// The managed-change lock for one phase: managed instances may not be created, destroyed or written
// while it is held; the message says which phase.
class RollbackManagedLock {
public:
    explicit RollbackManagedLock(const char* message);
    ~RollbackManagedLock();
    RollbackManagedLock(const RollbackManagedLock&) = delete;
    RollbackManagedLock& operator=(const RollbackManagedLock&) = delete;
};

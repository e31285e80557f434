// The rollback built-ins ("Multiplayer.." group) and variables: the configuration a game sets before
// it creates a session, the creation of a single-player or sync-test session, starting and leaving
// it, and what scripts read of a running game (inputs, player infos, preferences, frames, events).
// Online sessions are not available in this runner: asking for one raises a script error, joining
// one prints a warning line.
#include "rollback/rollback_builtins.h"

#include <cstdint>
#include <memory>

#include "collections/builtin_args.h"
#include "collections/random.h"
#include "core/runtime/argument_coercion.h"
#include "core/runtime/builtin_list.h"
#include "core/runtime/builtin_registry.h"
#include "core/base/console.h"
#include "core/runtime/instance.h"
#include "core/runtime/object_base.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_string.h"
#include "objects/instance_queries.h"
#include "objects/run_frame.h"
#include "rollback/rollback_game.h"
#include "rollback/rollback_input.h"
#include "rollback/rollback_listener.h"
#include "rooms/room.h"

namespace {

// One text for both refusals: rollback_create_game raises it as a script error, while
// rollback_join_game prints it behind "Warning: " and returns false.
constexpr const char* kOnlineUnavailable = "Online rollback games are not available in this runner.";
// The name the sync test's backend is given.
constexpr const char* kSyncTestGameName = "corvane";

// A notice on the screen for the player; this runner shows none.
void OnScreenNotice(const char* /*text*/) {}

// The console line and, when events are displayed, the same text as an on-screen notice.
void Announce(const char* text) {
    // The text goes in as an argument and not as the format string, so a percent sign in it is
    // printed as it stands.
    DebugConsole().Output("%s\n", text);
    if (Rollback_State().displayEvents) OnScreenNotice(text);
}

// The configuration built-ins run only before a game is created or joined; false after raising
// "<name> must be called before rollback_create_game and rollback_join_game.".
bool ConfigurationOpen(const char* name) {
    // The lock is set by EnterRollbackGame, so the first attempt to create or join a game closes
    // the configuration, even when that attempt fails. Callers must test the result and change
    // nothing on false, because the error has already been raised here.
    if (!Rollback_State().configurationLocked) return true;
    Error_Raise("%s must be called before rollback_create_game and rollback_join_game.", name);
    return false;
}

// What creating and joining a game share: the runner's rollback flag and managed mode, the locked
// configuration and a seed scripts can no longer change.
void EnterRollbackGame() {
    // Both callers run this before they look at their arguments or find out whether a session can
    // exist. A create call with a bad player count therefore still leaves the configuration locked
    // and the random seed read-only. F_RollbackLeaveGame reverses the first two steps itself and
    // requests a reset.
    Rollback_SetRunnerFlag(true);
    Run_EnterManagedMode();
    Rollback_State().configurationLocked = true;
    g_RandomSeedReadOnly = true;
}

// The kind alone is not enough: a value can be of the object kind and still hold a null pointer,
// and callers use value.object directly after this test.
bool IsObjectWithObject(const RValue& value) {
    return RValue_Kind(value) == VALUE_OBJECT && value.object != nullptr;
}

// The player a reading built-in means: its argument, else the caller's variable player_id; false
// after raising the built-in's message when the caller has no such variable.
bool PlayerOfCall(CInstance* self, int argc, RValue* args, const char* missingMessage, int32_t* player) {
    // An explicit argument wins over the instance's own variable, and then self is not looked at,
    // so a call that passes the player works from any caller. The id is not range-checked here.
    if (argc >= 1) {
        *player = Arg_GetInt32(args, 0);
        return true;
    }
    // A missing caller and a caller without player_id end the same way, with a null slot and the
    // message. When the slot exists, a real is read directly and other kinds go through
    // RValue_GetReal; the cast then drops the fraction, so 1.9 means player 1.
    const RValue* slot = self != nullptr ? QPObjectBase::FindSlotByName(self, "player_id") : nullptr;
    if (slot == nullptr) {
        Error_RaiseText(missingMessage);
        return false;
    }
    *player = static_cast<int32_t>(RValue_Kind(*slot) == VALUE_REAL ? slot->real : RValue_GetReal(*slot));
    return true;
}

// A preference value's blob; false after raising failureMessage when the value's bytes would not
// fit the 800 bytes a blob holds.
bool PrefsFromValue(const RValue& value, RollbackPrefsBlob& blob, const char* failureMessage) {
    // The blob is filled in place, and callers pass either a local blob or the stored default
    // itself. Only the message differs between the callers.
    if (blob.FromValue(value)) return true;
    Error_RaiseText(failureMessage);
    return false;
}

// ---------------------------------------------------------------- configuration

void F_RollbackUseManualStart(RValue&, CInstance*, CInstance*, int, RValue*) {
    // The flag is only recorded here. StartSyncTest and StartSinglePlayer hand it to the session
    // when they create it, which is why it has to be set before that.
    if (ConfigurationOpen("rollback_use_manual_start")) Rollback_State().manualStart = true;
}

void F_RollbackUseLateJoin(RValue&, CInstance*, CInstance*, int, RValue*) {
    if (ConfigurationOpen("rollback_use_late_join")) Rollback_State().lateJoin = true;
}

// The message is checked and nothing is sent: the local sessions have no one to send it to.
void F_RollbackChat(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    // Only an online session that is not yet connected is refused. The local kinds have no
    // connection to wait for and go straight to the argument check.
    const RollbackState& state = Rollback_State();
    if (state.sessionKind == ROLLBACK_KIND_ONLINE && !state.connected) {
        Error_Raise(
            "Could not call rollback_chat before fully connected to the game. Try waiting for the rollback_game_info "
            "event.");
        return;
    }
    // The padding makes index 0 readable even when the script passed no argument. The second
    // argument is optional, so it is read from args and only after argc has been tested.
    PaddedArgs<1> padded(argc, args);
    Arg_GetString(padded.args, 0);
    if (argc >= 2) Arg_GetInt32(args, 1);
}

void F_RollbackUsePlayerPrefs(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (!ConfigurationOpen("rollback_use_player_prefs")) return;
    RollbackState& state = Rollback_State();
    // Preferences are switched on before the optional default is converted, so the call without an
    // argument just enables them, and an oversized default raises its error with the switch
    // already on.
    state.usePlayerPrefs = true;
    if (argc >= 1) {
        PrefsFromValue(args[0], state.defaultPrefs,
                       "rollback_use_player_prefs: the preferences take more than 800 bytes.");
    }
}

// Three conditions decide the outcome: preferences must be enabled, the game must not be running,
// and the value must fit a blob. After that the blob goes either to the stored default, when no
// session can take it yet, or to the local player of the live session.
void F_RollbackSetPlayerPrefs(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    RollbackState& state = Rollback_State();
    if (!state.usePlayerPrefs) {
        Error_Raise("rollback_use_player_prefs must be called before rollback_set_player_prefs.");
        return;
    }
    if (state.gameRunning) {
        Error_Raise("rollback_set_player_prefs has to be called before rollback_start_game.");
        return;
    }
    constexpr const char* kFailed = "rollback_set_player_prefs failed to set the preferences.";
    // The value is converted into a local blob first, so a failed conversion leaves the stored
    // default and the session's preferences as they were.
    RollbackPrefsBlob blob;
    if (!PrefsFromValue(Builtin_ArgOrUndefined(argc, args, 0), blob, kFailed)) return;
    RollbackSession* session = Rollback_Session().get();
    // Without a session the blob becomes the default, which the Start functions hand to the
    // session once it has its players. An online session that is still connecting is treated the
    // same way.
    if (session == nullptr || (state.sessionKind == ROLLBACK_KIND_ONLINE && !state.connected)) {
        state.defaultPrefs = blob;
        return;
    }
    if (session->SetLocalPlayerPrefs(blob.data, static_cast<int32_t>(blob.size)) != ROLLBACK_OK) Error_RaiseText(kFailed);
}

void F_RollbackGetPlayerPrefs(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const RollbackState& state = Rollback_State();
    if (!state.usePlayerPrefs) {
        Error_Raise("rollback_use_player_prefs must be called before rollback_get_player_prefs.");
        return;
    }
    // Without an argument the local player is meant, which is player 0 in the sessions created
    // here.
    const int32_t player = argc >= 1 ? Arg_GetInt32(args, 0) : state.localPlayerId;
    if (state.sessionKind == ROLLBACK_KIND_ONLINE && !state.connected && player == state.localPlayerId &&
        state.defaultPrefs.set != 0) {
        state.defaultPrefs.ToValue(result);
        return;
    }
    // A player who is unknown, or whose blob was never set, leaves result as the caller supplied
    // it, and no error is raised.
    const auto found = state.playerPrefs.find(player);
    if (found != state.playerPrefs.end() && found->second.set != 0) found->second.ToValue(result);
}

void F_RollbackDefinePlayer(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    RollbackState& state = Rollback_State();
    PaddedArgs<1> padded(argc, args);
    const int32_t object = Arg_GetInt32(padded.args, 0);
    // Once the configuration is locked, naming the same object again is still accepted, and only a
    // change is refused. If object 5 was defined before the game was created, a later call with 5
    // passes and may still replace the layer name, while a call with 6 raises the error.
    if (state.configurationLocked && object != state.playerObject) {
        Error_Raise("rollback_define_player must be called before rollback_create_game and rollback_join_game.");
        return;
    }
    // The layer is optional and is taken only from a real string. Any other kind is ignored and
    // the earlier layer name stays.
    if (argc >= 2 && RValue_Kind(args[1]) == VALUE_STRING) state.playerLayerName = Arg_GetString(args, 1);
    state.playerObject = object;
}

void F_RollbackDefineInput(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (!ConfigurationOpen("rollback_define_input")) return;
    // A missing argument or one that is not a struct is ignored without an error, and the previous
    // input definition stays in force.
    const RValue& definition = Builtin_ArgOrUndefined(argc, args, 0);
    if (IsObjectWithObject(definition)) RollbackInput_DefineFromStruct(definition.object);
}

void F_RollbackDefineMockInput(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    if (!ConfigurationOpen("rollback_define_mock_input")) return;
    const RValue& definition = Builtin_ArgOrUndefined(argc, args, 1);
    // The struct is the second argument, so passing this test also means that args[0], the player,
    // was supplied and can be read.
    if (!IsObjectWithObject(definition)) return;
    RollbackInput_DefineMock(static_cast<int32_t>(RValue_GetReal(args[0])), definition.object);
}

// The local backends do not offer frame delay or extra latency; their refusal is not reported.
void F_RollbackDefineInputFrameDelay(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    // There is no ConfigurationOpen check, so this can be called at any time. The value is stored
    // in the shared state and also passed to a session if one exists already.
    PaddedArgs<1> padded(argc, args);
    const int32_t frames = Arg_GetInt32(padded.args, 0);
    Rollback_State().inputFrameDelay = frames;
    if (RollbackSession* session = Rollback_Session().get()) session->SetInputFrameDelay(frames);
}

void F_RollbackDefineExtraNetworkLatency(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    // Handled like the input frame delay: stored first, then passed on to an existing session,
    // with no check of the configuration lock.
    PaddedArgs<1> padded(argc, args);
    const int32_t value = Arg_GetInt32(padded.args, 0);
    Rollback_State().extraNetworkLatency = value;
    if (RollbackSession* session = Rollback_Session().get()) session->SetExtraNetworkLatency(value);
}

// ---------------------------------------------------------------- the session

void SetDefaultPrefsFailed(int32_t result) {
    // Called with the result of each attempt to set default preferences. It does nothing on
    // ROLLBACK_OK, so callers need no test of their own.
    if (result != ROLLBACK_OK) Error_Raise("rollback_create_game failed to set the default player preferences.");
}

// Builds a session with 1 to 4 players on this machine, player 0 being the local one. The caller
// has already checked the count and made sure that an input definition exists, since the size of
// the input bytes is passed to the session here.
void StartSyncTest(RollbackState& state, int32_t players) {
    Announce("Starting in local synctest mode, all events will fire twice.");
    auto& session = Rollback_Session();
    // Assigning the new session destroys any earlier one, so at most one is held at a time.
    session = std::make_unique<RollbackSession>();
    session->StartSyncTest(Rollback_GetListener(), kSyncTestGameName, players, RollbackInput_GetInputBytes(),
                           state.manualStart, state.usePlayerPrefs);
    session->SetUseRandomInput(state.randomInput);
    // From here on Rollback_RunFrame is installed as the frame override. The rollback-active flag
    // is set next, a step StartSinglePlayer does not take.
    Run_SetFrameOverride(&Rollback_RunFrame, nullptr);
    Run_SetRollbackActive(true);
    state.localPlayerId = 0;
    for (int32_t i = 0; i < players; ++i) {
        Rollback_AddPlayerInfo(i, i != 0);
        int32_t handle = -1;
        // Player ids count from 0 but the number in the record counts from 1, and the first field
        // is 1 for everyone except the local player. Three players give the records {0, 1}, {1, 2}
        // and {1, 3}. The player is added before preferences are set for index i, so the session
        // knows whom they belong to.
        session->AddPlayer(RollbackPlayerRecord{i != 0 ? 1 : 0, i + 1}, &handle);
        if (state.defaultPrefs.set != 0) {
            SetDefaultPrefsFailed(
                session->SetPlayerPrefs(state.defaultPrefs.data, static_cast<int32_t>(state.defaultPrefs.size), i));
        }
    }
}

// The one-player counterpart of StartSyncTest: no input size, no random input and a single record
// {0, 1}. The default preferences go through the local-player call because there is no one else.
void StartSinglePlayer(RollbackState& state) {
    Announce("Starting in single player mode.");
    auto& session = Rollback_Session();
    session = std::make_unique<RollbackSession>();
    session->StartSinglePlayer(Rollback_GetListener(), state.manualStart, state.usePlayerPrefs);
    Run_SetFrameOverride(&Rollback_RunFrame, nullptr);
    state.localPlayerId = 0;
    Rollback_AddPlayerInfo(0, false);
    int32_t handle = -1;
    session->AddPlayer(RollbackPlayerRecord{0, 1}, &handle);
    if (state.defaultPrefs.set != 0) {
        SetDefaultPrefsFailed(
            session->SetLocalPlayerPrefs(state.defaultPrefs.data, static_cast<int32_t>(state.defaultPrefs.size)));
    }
}

void F_RollbackCreateGame(RValue&, CInstance* self, CInstance*, int argc, RValue* args) {
    RollbackState& state = Rollback_State();
    EnterRollbackGame();
    // Being called from an unmanaged instance only prints a warning; creation goes on.
    if (self != nullptr && (self->flags & INSTANCE_FLAG_MANAGED) == 0) {
        DebugConsole().Output("Warning: Function rollback_create_game is called from an unmanaged instance.\n");
    }
    // A launch parameter replaces the API host only when it is present and not empty; otherwise
    // the current host is kept.
    const std::string host = Rollback_GetLaunchParameter("api_env");
    if (!host.empty()) Rollback_ApiHost() = host;
    PaddedArgs<1> padded(argc, args);
    const int32_t players = Arg_GetInt32(padded.args, 0);
    // The count is stored before it is checked, so after the range error the state holds the
    // rejected number. No session has been created or replaced at that point.
    state.numPlayers = players;
    if (players < 1 || players > 4) {
        Error_Raise("rollback_create_game, number of players set to %d but must be in the range 1 to 4.", players);
        return;
    }
    // The sync test is the default and has to be turned off with an explicit false. A call with
    // (2) or (2, true) starts a sync test for two, (1, false) starts single player, and (2, false)
    // asks for an online game and ends in the error.
    if (argc < 2 || Arg_GetBool(args, 1)) {
        state.sessionKind = ROLLBACK_KIND_SYNC_TEST;
    } else {
        state.sessionKind = players == 1 ? ROLLBACK_KIND_SINGLE_PLAYER : ROLLBACK_KIND_ONLINE;
    }
    if (argc >= 3) Arg_GetStringOnly(args, 2);
    // This must come before the session is created, because StartSyncTest asks for the input size.
    // A definition the script made earlier is kept.
    if (RollbackInput_Definition().empty()) RollbackInput_MakeDefault();
    switch (state.sessionKind) {
        case ROLLBACK_KIND_SYNC_TEST:
            StartSyncTest(state, players);
            break;
        case ROLLBACK_KIND_SINGLE_PLAYER:
            StartSinglePlayer(state);
            break;
        case ROLLBACK_KIND_ONLINE:
            Error_RaiseText(kOnlineUnavailable);
            break;
        default:
            Error_Raise("Failed to create a game (unknown session type).");
            break;
    }
}

void F_RollbackJoinGame(RValue& result, CInstance*, CInstance*, int, RValue*) {
    // The configuration is locked and managed mode entered although no session follows, the same
    // as for a create call that fails.
    EnterRollbackGame();
    DebugConsole().Output("Warning: %s\n", kOnlineUnavailable);
    RValue_AssignBool(result, 0);
}

// Waits for preferences a session requires are not reported: the game simply does not start yet.
void F_RollbackStartGame(RValue&, CInstance*, CInstance*, int, RValue*) {
    RollbackSession* session = Rollback_Session().get();
    // A second call while the game is running has no effect, and neither has a call before a
    // session was created.
    if (session != nullptr && !Rollback_State().gameRunning) session->StartGame();
}

void F_RollbackLeaveGame(RValue&, CInstance*, CInstance*, int, RValue*) {
    Rollback_SetRunnerFlag(false);
    Run_LeaveManagedMode();
    // The session and the locked configuration are not touched here; they are left to the
    // requested reset.
    Rollback_RequestReset();
}

// ---------------------------------------------------------------- the running game

void F_RollbackGetInput(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    const RollbackState& state = Rollback_State();
    if (!state.gameRunning) {
        Error_Raise("Do not read player input before the game has started. Call to rollback_get_input().");
        return;
    }
    int32_t player = 0;
    if (!PlayerOfCall(self, argc, args,
                      "Could not find player_id on this instance, you need to pass it in to rollback_get_input().",
                      &player)) {
        return;
    }
    // The last argument tells the input code whether this is a sync test, the one local kind with
    // more than one player.
    RollbackInput_GetStruct(result, player, state.sessionKind == ROLLBACK_KIND_SYNC_TEST);
}

void F_RollbackGetInfo(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    if (!Rollback_State().gameRunning) {
        Error_Raise("Do not read player info before the game has started. Call to rollback_get_info().");
        return;
    }
    int32_t player = 0;
    if (!PlayerOfCall(self, argc, args,
                      "Could not find player_id on this instance, you need to pass it in to rollback_get_info().",
                      &player)) {
        return;
    }
    // The old value is released before the struct is written into result, since whatever it
    // referred to would otherwise lose its owner without being let go.
    RValue_Release(result);
    Rollback_GetPlayerInfoStruct(player, result);
}

void F_RollbackUseRandomInput(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    PaddedArgs<1> padded(argc, args);
    const bool flag = Arg_GetBool(padded.args, 0);
    // Kept in the state as well as passed on, because StartSyncTest reads it for a session created
    // later. It can therefore be switched before or during a game.
    Rollback_State().randomInput = flag;
    if (RollbackSession* session = Rollback_Session().get()) session->SetUseRandomInput(flag);
}

void F_RollbackDisplayEvents(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    // Calling it without an argument turns the display on; only an explicit false turns it off.
    // Announce reads the flag.
    Rollback_State().displayEvents = argc >= 1 ? Arg_GetBool(args, 0) : true;
}

void F_RollbackSyncOnFrame(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RollbackSession* session = Rollback_Session().get();
    // Returns false when there is no session, so a script cannot tell that case from a failed sync
    // by the result.
    RValue_AssignBool(result, session != nullptr && session->SyncOnFrame(false) == ROLLBACK_OK ? 1 : 0);
}

// The number is the argument count passed on at registration. Handlers do not rely on it: they pad
// the arguments or test argc, and rollback_create_game reads up to three although it is listed
// with one.
const BuiltinListEntry kRollbackBuiltins[] = {
    {"rollback_use_manual_start", F_RollbackUseManualStart, 0},
    {"rollback_use_late_join", F_RollbackUseLateJoin, 0},
    {"rollback_chat", F_RollbackChat, 2},
    {"rollback_use_player_prefs", F_RollbackUsePlayerPrefs, 1},
    {"rollback_set_player_prefs", F_RollbackSetPlayerPrefs, 1},
    {"rollback_get_player_prefs", F_RollbackGetPlayerPrefs, 1},
    {"rollback_define_player", F_RollbackDefinePlayer, 1},
    {"rollback_define_input", F_RollbackDefineInput, 1},
    {"rollback_define_mock_input", F_RollbackDefineMockInput, 1},
    {"rollback_define_input_frame_delay", F_RollbackDefineInputFrameDelay, 1},
    {"rollback_define_extra_network_latency", F_RollbackDefineExtraNetworkLatency, 1},
    {"rollback_create_game", F_RollbackCreateGame, 1},
    {"rollback_join_game", F_RollbackJoinGame, 1},
    {"rollback_start_game", F_RollbackStartGame, 1},
    {"rollback_leave_game", F_RollbackLeaveGame, 1},
    {"rollback_get_input", F_RollbackGetInput, 1},
    {"rollback_get_info", F_RollbackGetInfo, 1},
    {"rollback_use_random_input", F_RollbackUseRandomInput, 1},
    {"rollback_display_events", F_RollbackDisplayEvents, 1},
    {"rollback_sync_on_frame", F_RollbackSyncOnFrame, 1},
};

// ---------------------------------------------------------------- variables

bool GetCurrentFrame(CInstance*, int32_t, RValue* out) {
    RValue_FromInt64(*out, Rollback_CurrentFrame());
    return true;
}

bool GetConfirmedFrame(CInstance*, int32_t, RValue* out) {
    RollbackSession* session = Rollback_Session().get();
    // Without a session the answer is -1, which no real frame number equals, so scripts can tell
    // that nothing has been confirmed.
    RValue_FromInt64(*out, session != nullptr ? session->GetConfirmedFrame() : -1);
    return true;
}

bool GetEventId(CInstance*, int32_t, RValue* out) {
    RValue_FromInt64(*out, Rollback_State().eventId);
    return true;
}

// Before the first event there is no parameter: undefined.
bool GetEventParam(CInstance*, int32_t, RValue* out) {
    const RValue& param = Rollback_State().eventParam;
    if (IsObjectWithObject(param)) {
        RValue_FromObject(*out, param.object);
    } else {
        RValue_InitUndefined(*out);
    }
    return true;
}

bool GetGameRunning(CInstance*, int32_t, RValue* out) {
    RValue_FromBool(*out, Rollback_State().gameRunning ? 1 : 0);
    return true;
}

bool GetApiServer(CInstance*, int32_t, RValue* out) {
    // The text is read within this one expression, so the pointer stays valid for the call even if
    // the server name is returned as a temporary string.
    RValue_FromText(*out, Rollback_ApiServer().c_str());
    return true;
}

}  // namespace

void Rollback_RegisterFunctions() {
    // Names, handlers and counts come from the table alone, so a new built-in needs a handler and
    // a row there and no change here.
    for (const BuiltinListEntry& entry : kRollbackBuiltins) {
        Builtin_Register(entry.name, entry.function, entry.argumentCount, 0);
    }
}

void Rollback_RegisterVariables() {
    // The null in each call is the place of the setter. The getters themselves always return true
    // and put a fallback such as -1 or undefined in out when there is nothing to report.
    BuiltinVar_Register("rollback_current_frame", GetCurrentFrame, nullptr, 0);
    BuiltinVar_Register("rollback_confirmed_frame", GetConfirmedFrame, nullptr, 0);
    BuiltinVar_Register("rollback_event_id", GetEventId, nullptr, 0);
    BuiltinVar_Register("rollback_event_param", GetEventParam, nullptr, 0);
    BuiltinVar_Register("rollback_game_running", GetGameRunning, nullptr, 0);
    BuiltinVar_Register("rollback_api_server", GetApiServer, nullptr, 0);
}

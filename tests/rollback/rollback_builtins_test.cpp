// The rollback built-ins one by one: creating each kind of session, the configuration they lock,
// preferences, reading inputs and infos, and leaving a game.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collections/random.h"
#include "core/runtime/builtin_registry.h"
#include "core/runtime/script_error.h"
#include "draw/surfaces.h"
#include "gfx/texture_table.h"
#include "net/rollback_services.h"
#include "objects/run_frame.h"
#include "rollback/rollback_builtins.h"
#include "rollback/rollback_fixture.h"
#include "rollback/rollback_game.h"
#include "runner/compiled_game_support.h"
#include "sprites/sprite.h"

namespace {

// Calls the rollback built-ins by name through CallBuiltin and checks what they leave in three
// places: the module state, the console text in s_console and the raised errors. A handler
// installed by SetUp appends each error to g_errors, which Raised searches, so a test clears the
// vector before a step whose errors it wants to see alone. Most tests follow a game through its
// life: settings come first, then creation locks some of them, and one Poll gets the sync test
// running. Leaving takes effect in two steps, the second at the next Rollback_RunFrame.
std::vector<std::string> g_errors;

class RollbackBuiltins : public RollbackStateFixture {
protected:
    void SetUp() override {
        RollbackStateFixture::SetUp();
        int32_t id = -1;
        // Registered built-ins outlast a test, so the lookup keeps later set-ups in the same
        // process from registering them twice.
        if (!Builtin_FindId("rollback_create_game", &id)) Rollback_RegisterFunctions();
        g_errors.clear();
        // The handler only records, so a test goes on after a raised error and can check the state
        // it left. The lambda captures nothing, which is why the errors go to a vector at
        // namespace scope and not to a member.
        m_previousHandler = Error_SetHandler([](const char* text) { g_errors.emplace_back(text); });
        Rollback_InitGlobalState();
    }
    // Undoes SetUp from the inside out: the module state is reset while sprites, surfaces and
    // textures still exist, and the base fixture goes last.
    void TearDown() override {
        Rollback_InitGlobalState();
        Error_SetHandler(m_previousHandler);
        Sprite_FreeAll();
        GR_Surface_FreeAll();
        GR_Texture_FreeAll();
        RollbackStateFixture::TearDown();
    }
    // Matches a part of the message and looks at everything since the last clear, so an error left
    // by an earlier call would also count.
    bool Raised(const std::string& text) const {
        for (const std::string& error : g_errors)
            if (error.find(text) != std::string::npos) return true;
        return false;
    }
    // A struct with a text member of the length given.
    static RValue PrefsOfLength(size_t length) {
        RValue prefs;
        RValue_FromNewStruct(prefs);
        // The temporary string lives until the end of this statement, so its c_str() is valid for
        // the whole call.
        QPObjectBase::SetNamedString(prefs.object, "name", std::string(length, 'n').c_str(), 0);
        return prefs;
    }

    ScriptErrorHandler m_previousHandler = nullptr;
};

// One argument, or a true flag, gives a sync test. With the flag at 0 the number of players
// decides: 1 gives single player, 2 asks for an online game. A count outside 1 to 4 leaves the
// kind at NONE, while {2, 0} keeps ONLINE although no session is made.
TEST_F(RollbackBuiltins, CreateGameMakesTheSessionItsArgumentsAskFor) {
    struct Case {
        std::vector<double> args;  // players, then the sync-test flag when given
        RollbackSessionKind kind;
        const char* error;  // null: none
    };
    const Case cases[] = {
        {{2}, ROLLBACK_KIND_SYNC_TEST, nullptr},
        {{2, 1}, ROLLBACK_KIND_SYNC_TEST, nullptr},
        {{1, 0}, ROLLBACK_KIND_SINGLE_PLAYER, nullptr},
        {{2, 0}, ROLLBACK_KIND_ONLINE, "Online rollback games are not available in this runner."},
        {{0}, ROLLBACK_KIND_NONE, "number of players set to 0 but must be in the range 1 to 4."},
        {{5}, ROLLBACK_KIND_NONE, "number of players set to 5 but must be in the range 1 to 4."},
    };
    for (const Case& c : cases) {
        const std::string label = std::to_string(c.args[0]) + (c.args.size() > 1 ? " " + std::to_string(c.args[1]) : "");
        // The case before has locked the configuration and may have left a session, so each case
        // starts from a fresh state.
        Rollback_InitGlobalState();
        g_errors.clear();
        std::vector<RValue> args;
        for (double a : c.args) args.push_back(ScriptReal(a));
        CallBuiltin(nullptr, "rollback_create_game", args);
        const RollbackState& state = Rollback_State();
        // Whatever follows, the game is a rollback game now.
        EXPECT_TRUE(state.configurationLocked) << label;
        EXPECT_TRUE(Rollback_SessionActive()) << label;
        EXPECT_TRUE(g_RandomSeedReadOnly) << label;
        EXPECT_EQ(state.sessionKind, c.kind) << label;
        // A refused game still passes the lock, active and seed checks above, but it has no
        // session. The checks after this block need one, so the case ends here.
        if (c.error != nullptr) {
            EXPECT_TRUE(Raised(c.error)) << label;
            EXPECT_EQ(Rollback_Session(), nullptr) << label;
            continue;
        }
        // The message is evaluated only when the check fails, that is when g_errors has an entry,
        // so front() is never called on an empty vector.
        EXPECT_TRUE(g_errors.empty()) << label << ": " << g_errors.front();
        ASSERT_NE(Rollback_Session(), nullptr) << label;
        EXPECT_EQ(state.localPlayerId, 0);
        // One record for each player: two for {2}, one for {1, 0}.
        EXPECT_EQ(state.playerInfos.size(), size_t(c.args[0]));
        // Only a sync test simulates frames again.
        EXPECT_EQ(Run_RollbackActive(), c.kind == ROLLBACK_KIND_SYNC_TEST) << label;
        EXPECT_FALSE(RollbackInput_Definition().empty()) << "the default input definition";
        EXPECT_NE(s_console.find(c.kind == ROLLBACK_KIND_SYNC_TEST ? "Starting in local synctest mode" : "Starting in single player mode.\n"),
                  std::string::npos) << s_console;
    }
}

// A join that yields no session is enough to set the lock. The rest of the test sorts the
// built-ins into those refused afterwards and those still accepted.
TEST_F(RollbackBuiltins, CreatingAGameLocksTheConfiguration) {
    CallBuiltin(nullptr, "rollback_define_player", {ScriptReal(2), ScriptText("Players")});
    // The refusal to join comes as a console warning, while rollback_create_game raises the same
    // sentence as an error.
    CallBuiltin(nullptr, "rollback_join_game", {});
    EXPECT_NE(s_console.find("Warning: Online rollback games are not available in this runner.\n"), std::string::npos);
    EXPECT_EQ(Rollback_Session(), nullptr);
    for (const char* name : {"rollback_use_manual_start", "rollback_use_late_join", "rollback_use_player_prefs"}) {
        g_errors.clear();
        CallBuiltin(nullptr, name, {});
        EXPECT_TRUE(Raised(std::string(name) + " must be called before rollback_create_game and rollback_join_game."))
            << name;
    }
    g_errors.clear();
    // Object 2 is already the player object, and this call goes through and moves the layer from
    // "Players" to "Elsewhere". The later call with object 1 and no layer is refused.
    CallBuiltin(nullptr, "rollback_define_player", {ScriptReal(2), ScriptText("Elsewhere")});
    EXPECT_TRUE(g_errors.empty());
    EXPECT_EQ(Rollback_State().playerLayerName, "Elsewhere");
    CallBuiltin(nullptr, "rollback_define_player", {ScriptReal(1)});
    EXPECT_TRUE(Raised("rollback_define_player must be called before"));
    g_errors.clear();
    // The input delay and random input are not covered by the lock: both calls succeed and their
    // values are stored.
    CallBuiltin(nullptr, "rollback_define_input_frame_delay", {ScriptReal(3)});
    CallBuiltin(nullptr, "rollback_use_random_input", {ScriptReal(0)});
    EXPECT_TRUE(g_errors.empty());
    EXPECT_EQ(Rollback_State().inputFrameDelay, 3);
    EXPECT_FALSE(Rollback_State().randomInput);
}

// Takes preferences through three stages: refused before they are switched on, refused for their
// size, then accepted and read back from a session.
TEST_F(RollbackBuiltins, PreferencesTooLargeForTheBlobAreRefused) {
    CallBuiltin(nullptr, "rollback_set_player_prefs", {PrefsOfLength(4)});
    EXPECT_TRUE(Raised("rollback_use_player_prefs must be called before rollback_set_player_prefs."));
    // The 900 letters alone exceed the limit of 800 bytes. The error concerns just the initial
    // value: preferences are switched on all the same, with no default set, so the later calls get
    // past the first check.
    CallBuiltin(nullptr, "rollback_use_player_prefs", {PrefsOfLength(900)});
    EXPECT_TRUE(Raised("rollback_use_player_prefs: the preferences take more than 800 bytes."));
    EXPECT_TRUE(Rollback_State().usePlayerPrefs);
    EXPECT_EQ(Rollback_State().defaultPrefs.set, 0);
    g_errors.clear();
    CallBuiltin(nullptr, "rollback_set_player_prefs", {PrefsOfLength(900)});
    EXPECT_TRUE(Raised("rollback_set_player_prefs failed to set the preferences."));

    // Without a session they become the defaults the session hands to every player.
    g_errors.clear();
    CallBuiltin(nullptr, "rollback_set_player_prefs", {PrefsOfLength(5)});
    EXPECT_TRUE(g_errors.empty());
    EXPECT_EQ(Rollback_State().defaultPrefs.set, 1);
    CallBuiltin(nullptr, "rollback_create_game", {ScriptReal(2)});
    EXPECT_TRUE(g_errors.empty()) << g_errors.front();
    // Player 1 is not the local player, who is 0, so finding the text here shows that the default
    // reached the others too.
    RValue got = CallBuiltin(nullptr, "rollback_get_player_prefs", {ScriptReal(1)});
    // Stops the test if no struct came back, since the next line reads through got.object.
    ASSERT_EQ(RValue_Kind(got), VALUE_OBJECT);
    EXPECT_STREQ(RValue_TextOrEmpty(*Slot(got.object, "name")), "nnnnn");
    RValue_Release(got);
}

// Makes the same kinds of call before and after the game runs. Without a game,
// rollback_sync_on_frame answers false quietly, while the input and info built-ins raise an error.
TEST_F(RollbackBuiltins, ReadingBuiltinsWaitForTheRunningGame) {
    RValue sync = CallBuiltin(nullptr, "rollback_sync_on_frame", {});
    EXPECT_EQ(RValue_Kind(sync), VALUE_BOOL);
    EXPECT_EQ(sync.real, 0);
    CallBuiltin(nullptr, "rollback_get_input", {ScriptReal(0)});
    EXPECT_TRUE(Raised("Do not read player input before the game has started. Call to rollback_get_input()."));
    CallBuiltin(nullptr, "rollback_get_info", {ScriptReal(0)});
    EXPECT_TRUE(Raised("Do not read player info before the game has started. Call to rollback_get_info()."));

    CallBuiltin(nullptr, "rollback_create_game", {ScriptReal(2)});
    Rollback_Session()->Poll();  // the sync test starts running at once
    ASSERT_TRUE(Rollback_State().gameRunning);
    g_errors.clear();
    // With no argument the built-in takes the player from the calling instance's player_id. This
    // instance has none yet, so the first call fails and the one after SetReal finds player 1.
    CInstance* caller = Make(0);
    CallBuiltin(caller, "rollback_get_input", {});
    EXPECT_TRUE(Raised("Could not find player_id on this instance, you need to pass it in to rollback_get_input()."));
    SetReal(caller, "player_id", 1);
    RValue info = CallBuiltin(caller, "rollback_get_info", {});
    ASSERT_EQ(RValue_Kind(info), VALUE_OBJECT);
    EXPECT_STREQ(RValue_TextOrEmpty(*Slot(info.object, "player_name")), "player 1");
    EXPECT_STREQ(RValue_TextOrEmpty(*Slot(info.object, "player_type")), "Guest");
    RValue_Release(info);
    // A passed id wins over the caller's player_id of 1. Two players have the ids 0 and 1, so 2 is
    // the first one out of range.
    CallBuiltin(caller, "rollback_get_info", {ScriptReal(2)});
    EXPECT_TRUE(Raised("Info player_id 2 is out of range."));
    sync = CallBuiltin(nullptr, "rollback_sync_on_frame", {});
    EXPECT_EQ(sync.real, 1);
}

// Leaving marks the game as over and asks for a reset, but the session object stays until
// Rollback_RunFrame carries the reset out.
TEST_F(RollbackBuiltins, LeavingTearsTheSessionDownAtTheNextFrame) {
    CallBuiltin(nullptr, "rollback_define_player", {ScriptReal(2)});
    CallBuiltin(nullptr, "rollback_display_events", {ScriptReal(0)});
    CallBuiltin(nullptr, "rollback_create_game", {ScriptReal(2)});
    Rollback_Session()->Poll();
    // The index is copied now because the reset empties playerInfos, and the test still has to
    // look the sprite up afterwards.
    const int32_t avatar = Rollback_State().playerInfos[1].avatarSprite;
    ASSERT_NE(Sprite_Get(avatar), nullptr);
    CallBuiltin(nullptr, "rollback_leave_game", {});
    EXPECT_FALSE(Rollback_SessionActive());
    EXPECT_TRUE(Rollback_State().resetRequested);
    EXPECT_FALSE(Rollback_State().gameRunning);
    ASSERT_NE(Rollback_Session(), nullptr);
    // Cleared so that the exact comparison below sees the output of the reset alone.
    s_console.clear();
    Rollback_RunFrame(nullptr);
    EXPECT_EQ(s_console, "Resetting the game state\n");
    const RollbackState& state = Rollback_State();
    EXPECT_EQ(Rollback_Session(), nullptr);
    EXPECT_FALSE(state.configurationLocked);
    EXPECT_EQ(state.sessionKind, ROLLBACK_KIND_NONE);
    EXPECT_EQ(state.numPlayers, 0);
    EXPECT_TRUE(state.playerInfos.empty());
    EXPECT_EQ(Sprite_Get(avatar), nullptr) << "the avatars go with their players";
    EXPECT_FALSE(Run_RollbackActive());
    // The game's own settings stay.
    EXPECT_EQ(state.playerObject, 2);
    EXPECT_FALSE(state.displayEvents);
    EXPECT_FALSE(RollbackInput_Definition().empty());
    g_errors.clear();
    // This call raises an error while the configuration is locked, so its silence shows that the
    // reset lifted the lock.
    CallBuiltin(nullptr, "rollback_use_manual_start", {});
    EXPECT_TRUE(g_errors.empty());
}

}  // namespace

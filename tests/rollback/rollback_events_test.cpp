// Session events: their console lines, their effect on the module state, and which reach scripts
// (with what parameter).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/runtime/gc.h"
#include "draw/surfaces.h"
#include "gfx/texture_table.h"
#include "sprites/sprite.h"
#include "objects/instance_queries.h"
#include "objects/object_def.h"
#include "rooms/layers.h"
#include "rollback/rollback_fixture.h"
#include "rollback/rollback_game.h"
#include "rollback/rollback_listener.h"

namespace {

// Feeds session events straight into Rollback_HandleEvent and checks the console line, the change
// to the module state and the event id and parameter kept for scripts. Further tests create the
// player objects from prepared player records and run a real sync-test session through its
// listener. The module state is global, so the fixture resets it before and after each test. A
// session must be polled before frames are advanced, and each frame needs its local input
// submitted first.
class RollbackEvents : public RollbackStateFixture {
protected:
    void SetUp() override {
        RollbackStateFixture::SetUp();
        Reset();
    }
    void TearDown() override {
        // The session goes first, while the module state it reports to is still intact. The
        // sprites are freed after the state that holds their indices.
        Rollback_Session().reset();
        Reset();
        // The avatars' sprites and the surface their picture was drawn on.
        Sprite_FreeAll();
        GR_Surface_FreeAll();
        GR_Texture_FreeAll();
        RollbackStateFixture::TearDown();
    }
    static void Reset() {
        RollbackState& state = Rollback_State();
        // A struct held as the event parameter is a root of the garbage collector. It has to be
        // removed before the state is overwritten, because the pointer to it is lost then and the
        // root would stay.
        if (RValue_Kind(state.eventParam) == VALUE_OBJECT && state.eventParam.object != nullptr) {
            GC_RemoveRoot(state.eventParam.object);
        }
        state = RollbackState();
        RValue_InitUndefined(state.eventParam);
    }
    // What value means depends on the code: the steps done while synchronizing, the receiver of a
    // chat message, or the timeout of an interruption.
    static SessionEvent Event(int32_t code, int32_t player = 0, int32_t value = 0, int32_t total = 0) {
        SessionEvent event;
        event.code = code;
        event.player = player;
        event.value = value;
        event.total = total;
        return event;
    }
    // Needs a delivered event whose parameter is a struct, since it reads through the object
    // without a check.
    static double Param(const char* name) { return GetReal(Rollback_State().eventParam.object, name); }
};

TEST_F(RollbackEvents, RunningStartsTheSyncTestsPlayersAndIsNotDelivered) {
    RollbackState& state = Rollback_State();
    state.sessionKind = ROLLBACK_KIND_SYNC_TEST;
    state.numPlayers = 2;
    state.localPlayerId = 0;
    // Frame 9 and image index 3 are set so that their return to 0 shows that the event restarts
    // both.
    Rollback_CurrentFrame() = 9;
    CInstance* managed = Managed(0);
    managed->imageIndex = 3;
    EXPECT_TRUE(Rollback_HandleEvent(Event(ROLLBACK_EVENT_RUNNING)));
    EXPECT_NE(s_console.find("Game is running! You are player 0.\n"), std::string::npos) << s_console;
    // Both players are known now, but -1 says that no instance has been made for them yet.
    EXPECT_EQ(state.playerInstances, (std::map<int32_t, int32_t>{{0, -1}, {1, -1}}));
    EXPECT_TRUE(state.gameRunning);
    EXPECT_EQ(Rollback_GetCurrentFrame(), 0);
    EXPECT_EQ(RollbackInput_PlayerCount(), 2);
    EXPECT_EQ(managed->imageIndex, 0.0f);
    // Id 0 and an undefined parameter show that nothing was handed to scripts.
    EXPECT_EQ(state.eventId, 0);
    EXPECT_EQ(RValue_Kind(state.eventParam), VALUE_UNDEFINED);
}

TEST_F(RollbackEvents, DeliveredEventsCarryTheirParameters) {
    RollbackState& state = Rollback_State();
    // One step of four gives the 25% in the console line.
    Rollback_HandleEvent(Event(ROLLBACK_EVENT_SYNCHRONIZING, 1, 1, 4));
    EXPECT_NE(s_console.find("Synchronizing with player 1, progress: 25%\n"), std::string::npos) << s_console;
    s_console.clear();
    // The second step prints nothing, yet it is still delivered, with its count of 2.
    Rollback_HandleEvent(Event(ROLLBACK_EVENT_SYNCHRONIZING, 1, 2, 4));
    EXPECT_EQ(s_console, "");
    EXPECT_EQ(state.eventId, ROLLBACK_EVENT_SYNCHRONIZING);
    EXPECT_EQ(Param("count"), 2);
    EXPECT_EQ(Param("total"), 4);

    // A receiver of -1 stands for everyone, in the console line as well as in the parameter.
    SessionEvent chat = Event(ROLLBACK_EVENT_CHAT, 0, -1);
    chat.text = "hello";
    Rollback_HandleEvent(chat);
    EXPECT_NE(s_console.find("Received chat message from player 0 to everyone: \"hello\".\n"), std::string::npos);
    EXPECT_EQ(Param("to"), -1);

    SessionEvent prefs = Event(ROLLBACK_EVENT_PREFERENCES, 1);
    RollbackPrefsBlob blob;
    RValue number;
    RValue_FromReal(number, 42);
    // The value travels as bytes: FromValue packs 42 into the blob, the event carries just the
    // used part, and the handler unpacks it for the parameter.
    ASSERT_TRUE(blob.FromValue(number));
    prefs.data.assign(blob.data, blob.data + blob.size);
    Rollback_HandleEvent(prefs);
    // Counted first because operator[] on the next line would add a missing entry itself.
    ASSERT_EQ(state.playerPrefs.count(1), 1u);
    EXPECT_EQ(state.playerPrefs[1].set, 1);
    EXPECT_EQ(Param("preferences"), 42);
    EXPECT_EQ(Param("player_id"), 1);

    for (int32_t code : {ROLLBACK_EVENT_GAME_FULL, ROLLBACK_EVENT_CLIENT_UNSUPPORTED, ROLLBACK_EVENT_LATENCY_TOO_HIGH}) {
        // Each of these events ends the game, so both flags are put back before the next code or
        // its check would prove nothing.
        state.resetRequested = false;
        state.gameRunning = true;
        Rollback_HandleEvent(Event(code));
        EXPECT_TRUE(state.resetRequested) << code;
        EXPECT_FALSE(state.gameRunning) << code;
        EXPECT_EQ(state.eventId, code);
    }
}

TEST_F(RollbackEvents, TheGameEndingLeavesTheRollbackGame) {
    RollbackState& state = Rollback_State();
    // The runner flag, managed mode and the running game are switched on first, so that the event
    // has something to end.
    Rollback_SetRunnerFlag(true);
    Run_EnterManagedMode();
    state.gameRunning = true;
    SessionEvent ended = Event(ROLLBACK_EVENT_GAME_ENDED);
    ended.text = "host left";
    Rollback_HandleEvent(ended);
    EXPECT_NE(s_console.find("The game has ended. Error: host left\n"), std::string::npos) << s_console;
    EXPECT_FALSE(Rollback_RunnerFlag());
    EXPECT_TRUE(state.resetRequested);
    EXPECT_FALSE(state.gameRunning);
    EXPECT_EQ(state.eventId, ROLLBACK_EVENT_GAME_ENDED);
}

TEST_F(RollbackEvents, StatusesFollowTheConnection) {
    RollbackState& state = Rollback_State();
    // Indexing creates the record for player 1, whose status the events then replace.
    state.playerInfos[1].status = "JOINED";
    Rollback_HandleEvent(Event(ROLLBACK_EVENT_INTERRUPTED, 1, 500));
    EXPECT_EQ(state.playerInfos[1].status, "INTERRUPTED");
    EXPECT_EQ(Param("timeout"), 500);
    Rollback_HandleEvent(Event(ROLLBACK_EVENT_RESUMED, 1));
    EXPECT_EQ(state.playerInfos[1].status, "RESUMED");
    // Disconnecting drops the player's entry in playerInstances, but the info record stays and
    // carries the last status.
    state.playerInstances[1] = -1;
    Rollback_HandleEvent(Event(ROLLBACK_EVENT_DISCONNECTED, 1));
    EXPECT_EQ(state.playerInfos[1].status, "DISCONNECTED");
    EXPECT_EQ(state.playerInstances.count(1), 0u);
    Rollback_HandleEvent(Event(ROLLBACK_EVENT_LATE_JOIN, 3));
    EXPECT_EQ(state.lateJoinPlayers.count(3), 1u);
}

// Goes from the failing set-ups to the working one. A missing or unknown player object gives just
// a console message, so the test can go on with the same state.
TEST_F(RollbackEvents, PlayerObjectsAreMadeOnTheInstancesLayerWithTheirPlayerMembers) {
    RollbackState& state = Rollback_State();
    state.playerObject = -1;
    Rollback_CreatePlayerObjects();
    EXPECT_NE(s_console.find("make sure they are managed"), std::string::npos) << s_console;
    state.playerObject = 77;
    Rollback_CreatePlayerObjects();
    EXPECT_NE(s_console.find("Could not find the provided player object: 77.\n"), std::string::npos) << s_console;

    // The player object must be managed, and a layer named "Instances" must exist in the room,
    // before the players are made.
    Object_Lookup(2)->flags |= OBJECT_FLAG_MANAGED;
    ASSERT_NE(Layer_Create(room, 0, "Instances"), nullptr);
    state.playerObject = 2;
    state.sessionKind = ROLLBACK_KIND_SYNC_TEST;
    state.numPlayers = 2;
    state.localPlayerId = 0;
    Rollback_AddPlayerInfo(0, false);
    Rollback_AddPlayerInfo(1, true);
    EXPECT_EQ(state.playerInfos[1].status, "JOINED");
    EXPECT_GE(state.playerInfos[1].avatarSprite, 0);
    EXPECT_NE(state.playerInfos[1].avatarSprite, state.playerInfos[0].avatarSprite);
    state.playerInstances = {{0, -1}, {1, -1}};
    // Without a window the placeholder picture may not be drawn: give the avatars a size here.
    CSprite* avatar0 = Sprite_Get(state.playerInfos[0].avatarSprite);
    CSprite* avatar1 = Sprite_Get(state.playerInfos[1].avatarSprite);
    ASSERT_NE(avatar0, nullptr);
    ASSERT_NE(avatar1, nullptr);
    avatar0->width = avatar0->height = 64;
    avatar1->width = avatar1->height = 1;
    EXPECT_FALSE(Rollback_GetListener().AvatarsReady());  // a 1 x 1 avatar has no picture yet
    avatar1->width = avatar1->height = 64;
    EXPECT_TRUE(Rollback_GetListener().AvatarsReady());
    // Readiness is decided over the players in playerInstances, so one entry without a record is
    // enough to make it false. The entry is erased again so that just players 0 and 1 are created.
    state.playerInstances[2] = -1;  // no info record
    EXPECT_FALSE(Rollback_GetListener().AvatarsReady());
    state.playerInstances.erase(2);
    Rollback_CreatePlayerObjects();
    for (int32_t player : {0, 1}) {
        // Creation replaces each -1 in the map with the id of the new instance, which is how the
        // test finds it.
        CInstance* made = Instance_FindById(state.playerInstances[player]);
        ASSERT_NE(made, nullptr) << player;
        EXPECT_EQ(made->objectIndex, 2);
        EXPECT_NE(made->flags & INSTANCE_FLAG_CREATED, 0u);
        EXPECT_EQ(GetReal(made, "player_id"), player);
        EXPECT_STREQ(RValue_TextOrEmpty(*Slot(made, "player_name")), player == 0 ? "player 0" : "player 1");
        EXPECT_STREQ(RValue_TextOrEmpty(*Slot(made, "player_type")), player == 0 ? "User" : "Guest");
        const RValue* local = Slot(made, "player_local");
        EXPECT_EQ(RValue_Kind(*local), VALUE_BOOL);
        // Only player 0 matches localPlayerId, so the flag is true for that instance alone.
        EXPECT_EQ(local->real != 0, player == 0);
        EXPECT_EQ(RValue_Kind(*Slot(made, "player_prefs")), VALUE_UNDEFINED);
    }

    RValue info;
    Rollback_GetPlayerInfoStruct(1, info);
    EXPECT_STREQ(RValue_TextOrEmpty(*Slot(info.object, "player_type")), "Guest");
    // Without a record the struct is still filled, with the substitute name "local player 1" in
    // place of "player 1".
    state.playerInfos.erase(1);
    Rollback_GetPlayerInfoStruct(1, info);
    EXPECT_STREQ(RValue_TextOrEmpty(*Slot(info.object, "player_name")), "local player 1");
}

// A sync test of two players over the room: each frame reads the inputs, runs the Update stage,
// counts the frame and is saved, loaded and simulated again without a difference.
TEST_F(RollbackEvents, SimulatedFramesOfASyncTestMatchTheirReplay) {
    RollbackState& state = Rollback_State();
    state.sessionKind = ROLLBACK_KIND_SYNC_TEST;
    state.numPlayers = 2;
    state.localPlayerId = 0;
    RollbackInput_MakeDefault();
    // The session and every submitted input must agree on this size, so it is read once, after the
    // definition has been made.
    const int32_t bytes = RollbackInput_GetInputBytes();
    // The session is stored in the module's own slot because Rollback_AdvanceFrame takes no
    // session argument.
    Rollback_Session() = std::make_unique<RollbackSession>();
    RollbackSession& session = *Rollback_Session();
    session.StartSyncTest(Rollback_GetListener(), "corvane", 2, bytes, false, false);
    CInstance* mover = Managed(0, 10, 10);
    // Polling delivers the running event, which sets gameRunning and starts the frame count at 0.
    session.Poll();
    ASSERT_TRUE(state.gameRunning);
    // Checksum mismatches are written to stderr, so an empty capture means that every replay
    // agreed.
    testing::internal::CaptureStderr();
    for (int frame = 0; frame < 12; ++frame) {
        ASSERT_EQ(session.SubmitLocalInput(0, RollbackInput_SampleLocal(), bytes), ROLLBACK_OK);
        ASSERT_TRUE(Rollback_AdvanceFrame()) << frame;
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "");
    EXPECT_EQ(Rollback_GetCurrentFrame(), 12);
    // Twelve frames are numbered 0 to 11, so the last confirmed one is 11 while the current frame
    // is 12.
    EXPECT_EQ(session.GetConfirmedFrame(), 11);
    EXPECT_EQ(RollbackInput_PlayerCount(), 2);

    // A change the saved state cannot explain (made between frames) shows in the next check, with
    // both states logged and their difference on the console; the game goes on.
    mover->x += 1;
    s_console.clear();
    testing::internal::CaptureStderr();
    // The state saved for frame 12 lacks the added 1, so a replay from it reaches frame 13 with
    // another x. The second pass shows that the mismatch is not repeated for frame 14.
    for (int frame = 0; frame < 2; ++frame) {
        session.SubmitLocalInput(0, RollbackInput_SampleLocal(), bytes);
        ASSERT_TRUE(Rollback_AdvanceFrame());
    }
    const std::string mismatch = testing::internal::GetCapturedStderr();
    EXPECT_EQ(mismatch.rfind("Checksum for frame 13 does not match saved (", 0), 0u) << mismatch;
    EXPECT_EQ(mismatch.find("frame 14"), std::string::npos) << mismatch;
    EXPECT_NE(s_console.find("i_x"), std::string::npos) << s_console;
    EXPECT_EQ(Rollback_GetCurrentFrame(), 14);
}

}  // namespace

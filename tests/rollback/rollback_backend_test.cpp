// Rollback backends: starting and preferences, the single player's frames, and the sync test's
// save / roll back / simulate again / compare cycle over a small game of its own.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "rollback/rollback_backend.h"
#include "rollback/rollback_log.h"
#include "rollback/rollback_session.h"
#include "rollback/rollback_state.h"

namespace {

// A game of one number: each frame adds every input byte of every player to it. The listener saves
// and loads (frame, value) and counts what the backend asked of it.
class CountingGame : public SessionListener {
public:
    // Set by each test that simulates frames, since the backend needs the listener in its
    // constructor and can only be linked back afterwards. Frame and AdvanceFrame call through it,
    // so it must be set before either runs.
    Backend* backend = nullptr;
    int32_t players = 2;
    // Together with players this gives the size of the input block read each frame, so both must
    // match what the backend was built with.
    int32_t inputBytes = 2;
    int32_t value = 0;
    int32_t leak = 0;  // added each simulated frame and not saved (a state the sync test cannot see)
    // With 1, leak grows by one at each simulation. A frame and its replay then add different
    // numbers to value, which makes their states differ.
    int32_t leakStep = 0;
    std::vector<SessionEvent> events;
    std::vector<std::vector<uint8_t>> inputsSeen;  // per simulated frame, in order
    std::vector<std::string> logged;
    int32_t loads = 0;
    int32_t compares = 0;
    // A successful save adds two, one for the state and one for its list. It must be back at 0
    // once the backend is gone.
    int32_t buffers = 0;  // outstanding
    bool failSaves = false;

    bool SaveState(uint8_t** state, int32_t* size, uint8_t** list, int32_t* listSize) override {
        // Fails before allocating, so the outputs stay untouched and the buffer count stays
        // balanced.
        if (failSaves) return false;
        *state = AllocBuffer(4);
        std::memcpy(*state, &value, 4);
        *size = 4;
        *list = AllocBuffer(4);
        // The list has no meaning for this game; it is there so that the buffer count also covers
        // the second buffer of each save.
        std::memset(*list, 0, 4);
        *listSize = 4;
        return true;
    }
    bool LoadState(const uint8_t* state, int32_t size, const uint8_t*, int32_t) override {
        EXPECT_EQ(size, 4);
        // Only value comes back. leak keeps what it has, which is how the mismatch test makes a
        // replay go wrong.
        std::memcpy(&value, state, 4);
        ++loads;
        return true;
    }
    bool CompressState(const uint8_t*, int32_t, uint8_t**, int32_t*) override { return false; }
    bool DecompressState(const uint8_t*, int32_t, uint8_t**, int32_t*) override { return false; }
    bool LogState(const char* name, const uint8_t*, int32_t) override {
        // Keeps the name and writes nothing. The mismatch test checks the order of these names.
        logged.emplace_back(name);
        return false;
    }
    bool CompareStates(const uint8_t*, int32_t, const uint8_t*, int32_t) override {
        // Counts the calls, since the sync test asks for a comparison only after a mismatch.
        ++compares;
        return true;
    }
    uint8_t* AllocBuffer(int32_t size) override {
        ++buffers;
        return new uint8_t[static_cast<size_t>(size)];
    }
    void FreeBuffer(uint8_t* bytes) override {
        --buffers;
        // Matches the new[] in AllocBuffer. State buffers have to come back through here, or the
        // count and the memory are both off.
        delete[] bytes;
    }
    // One simulated frame, as the session's advance runs it.
    bool AdvanceFrame() override {
        std::vector<uint8_t> inputs(static_cast<size_t>(players * inputBytes));
        // Starts at -1 so that the check for 0 proves the backend wrote the flags.
        int32_t flags = -1;
        backend->ReadFrameInputs(inputs.data(), static_cast<int32_t>(inputs.size()), &flags);
        EXPECT_EQ(flags, 0);
        // Replayed frames land here too, right after the normal frame they repeat.
        inputsSeen.push_back(inputs);
        for (uint8_t b : inputs) value += b;
        leak += leakStep;
        value += leak;
        // Must stay last. In a sync test the backend saves, rolls back and replays inside this
        // call, which enters this method again, so value has to hold the finished frame by now.
        backend->AdvanceFrame();
        return true;
    }
    bool OnEvent(const SessionEvent& event) override {
        events.push_back(event);
        return true;
    }
    bool AvatarsReady() override { return true; }

    // A runner frame: poll, submit the local player's bytes, simulate.
    void Frame(const std::vector<uint8_t>& local) {
        // The first poll moves an automatically starting backend to running; input submitted
        // before that is refused as not synchronized.
        backend->Poll();
        backend->SubmitLocalInput(0, local.data(), static_cast<int32_t>(local.size()));
        AdvanceFrame();
    }
};

TEST(RollbackBackend, StartWaitsForStartGameAndPreferences) {
    struct Case {
        bool sync, manual, prefs;
    };
    for (const Case c : {Case{false, false, false}, Case{false, true, false}, Case{false, false, true},
                         Case{true, false, false}, Case{true, true, false}, Case{true, true, true}}) {
        SCOPED_TRACE(std::to_string(c.sync) + std::to_string(c.manual) + std::to_string(c.prefs));
        CountingGame game;
        std::unique_ptr<Backend> backend;
        if (c.sync) {
            backend = std::make_unique<SyncTestBackend>(game, "game", 2, 2, c.manual, c.prefs);
        } else {
            backend = std::make_unique<SinglePlayerBackend>(game, c.manual, c.prefs);
        }
        // In a case with neither option the poll below is enough to start; with either one,
        // nothing may be reported yet.
        game.backend = backend.get();
        const uint8_t byte = 1;
        EXPECT_EQ(backend->SubmitLocalInput(0, &byte, 1), ROLLBACK_NOT_SYNCHRONIZED);
        backend->Poll();
        if (c.manual || c.prefs) {
            EXPECT_TRUE(game.events.empty());
            // Preferences outrank the manual start: while they are missing StartGame is refused,
            // and with manual alone it succeeds at once.
            EXPECT_EQ(backend->StartGame(), c.prefs ? ROLLBACK_INVALID_REQUEST : ROLLBACK_OK);
            if (c.prefs) {
                backend->Poll();
                EXPECT_TRUE(game.events.empty());
                const std::vector<uint8_t> prefs(3, 7);
                ASSERT_EQ(backend->SetLocalPlayerPrefs(prefs.data(), 3), ROLLBACK_OK);
                ASSERT_EQ(game.events.size(), 1u);
                EXPECT_EQ(game.events[0].code, ROLLBACK_EVENT_PREFERENCES);
                EXPECT_EQ(game.events[0].data, prefs);
                // Drops the preferences event, so that the count of 1 below covers the running
                // event alone.
                game.events.clear();
                EXPECT_EQ(backend->StartGame(), ROLLBACK_OK);
            }
            backend->Poll();
        }
        ASSERT_EQ(game.events.size(), 1u);
        EXPECT_EQ(game.events[0].code, ROLLBACK_EVENT_RUNNING);
        backend->Poll();
        EXPECT_EQ(game.events.size(), 1u);  // once
        EXPECT_EQ(backend->SubmitLocalInput(0, &byte, 1), ROLLBACK_OK);
    }
}

TEST(RollbackBackend, PreferencesSizeAndState) {
    CountingGame single;
    SinglePlayerBackend one(single, false, false);
    EXPECT_EQ(one.SetLocalPlayerPrefs(nullptr, 0), ROLLBACK_INVALID_REQUEST);  // not required
    EXPECT_EQ(one.SetPlayerPrefs(nullptr, 0, 1), ROLLBACK_UNSUPPORTED);

    for (bool sync : {false, true}) {
        CountingGame game;
        std::unique_ptr<Backend> backend;
        if (sync) {
            backend = std::make_unique<SyncTestBackend>(game, "game", 2, 2, false, true);
        } else {
            backend = std::make_unique<SinglePlayerBackend>(game, false, true);
        }
        const std::vector<uint8_t> data(801, 1);
        // The limit is 800 bytes. One more is refused whole, without an event, and the backend
        // still accepts a smaller block afterwards.
        EXPECT_EQ(backend->SetLocalPlayerPrefs(data.data(), 801), ROLLBACK_DATA_TOO_LARGE);
        EXPECT_TRUE(game.events.empty());
        EXPECT_EQ(backend->SetLocalPlayerPrefs(data.data(), 800), ROLLBACK_OK);
        ASSERT_EQ(game.events.size(), 1u);
        EXPECT_EQ(game.events[0].value, 800);
        EXPECT_EQ(game.events[0].data.size(), 800u);
        backend->StartGame();
        backend->Poll();
        // Once the game runs, preferences can no longer be set, even at a size that would fit.
        EXPECT_EQ(backend->SetLocalPlayerPrefs(data.data(), 10), ROLLBACK_INVALID_REQUEST);
    }

    CountingGame game;
    SyncTestBackend sync(game, "game", 3, 2, false, true);
    const uint8_t byte = 9;
    // Three players make handle 2 the last one, and the event must name that player and not the
    // local one.
    EXPECT_EQ(sync.SetPlayerPrefs(&byte, 1, 2), ROLLBACK_OK);
    EXPECT_EQ(game.events.back().player, 2);
}

TEST(RollbackBackend, PlayersChatAndUnofferedOperations) {
    CountingGame game;
    SinglePlayerBackend single(game, false, false);
    SyncTestBackend sync(game, "game", 2, 2, false, false);
    int32_t handle = -1;
    EXPECT_EQ(single.AddPlayer(1, &handle), ROLLBACK_OK);
    // Player numbers start at 1 and handles at 0, so player 1 gets handle 0 and player 2 gets
    // handle 1.
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(single.AddPlayer(2, &handle), ROLLBACK_INVALID_PLAYER);
    for (int32_t n : {0, 3, -1}) EXPECT_EQ(sync.AddPlayer(n, &handle), ROLLBACK_INVALID_PLAYER) << n;
    EXPECT_EQ(sync.AddPlayer(2, &handle), ROLLBACK_OK);
    EXPECT_EQ(handle, 1);

    const std::string longText(200, 'x');
    EXPECT_EQ(single.Chat(longText.c_str(), -1), ROLLBACK_OK);
    EXPECT_EQ(sync.Chat("hi", 1), ROLLBACK_OK);
    ASSERT_EQ(game.events.size(), 2u);
    EXPECT_EQ(game.events[0].code, ROLLBACK_EVENT_CHAT);
    // Of the 200 characters 128 are kept; the rest is cut and the call still succeeds.
    EXPECT_EQ(game.events[0].text, std::string(128, 'x'));
    EXPECT_EQ(game.events[0].value, -1);
    EXPECT_EQ(game.events[1].text, "hi");
    // The event's player is the sender, here the local player 0, though the text was addressed
    // with 1.
    EXPECT_EQ(game.events[1].player, 0);

    EXPECT_EQ(single.SyncOnFrame(true), ROLLBACK_OK);
    // The single player accepts SyncOnFrame but not this one, which only the sync test offers.
    EXPECT_EQ(single.SetUseRandomInput(false), ROLLBACK_UNSUPPORTED);
    for (Backend* b : {static_cast<Backend*>(&single), static_cast<Backend*>(&sync)}) {
        EXPECT_EQ(b->SetInputFrameDelay(2), ROLLBACK_UNSUPPORTED);
        EXPECT_EQ(b->SetExtraNetworkLatency(2), ROLLBACK_UNSUPPORTED);
    }
}

TEST(RollbackBackend, SinglePlayerFramesAndInput) {
    CountingGame game;
    game.players = 1;
    SinglePlayerBackend backend(game, false, false);
    game.backend = &backend;
    // No frame has been simulated yet. After frame i the answer is i.
    EXPECT_EQ(backend.GetConfirmedFrame(), -1);
    // The zero frame after {1, 2} shows leftovers: with OR-ed inputs it would read {1, 2} again
    // and the third frame {5, 10}.
    const std::vector<std::vector<uint8_t>> submitted = {{1, 2}, {0, 0}, {4, 8}};
    for (size_t i = 0; i < submitted.size(); ++i) {
        game.Frame(submitted[i]);
        EXPECT_EQ(backend.GetConfirmedFrame(), static_cast<int32_t>(i));
        EXPECT_EQ(game.inputsSeen.back(), submitted[i]);  // cleared between frames, never OR-ed across
    }
    EXPECT_EQ(game.loads, 0);
    EXPECT_EQ(game.buffers, 0);  // nothing saved
}

TEST(RollbackBackend, SyncTestRandomInputAndResimulation) {
    CountingGame game;
    // Held by pointer so that it can be destroyed before the buffers are counted at the end.
    auto backend = std::make_unique<SyncTestBackend>(game, "game", 2, 2, false, false);
    game.backend = backend.get();
    // Unlike the single player, the sync test answers 0 and not -1 before the first frame.
    EXPECT_EQ(backend->GetConfirmedFrame(), 0);
    const std::vector<uint8_t> local = {3, 5};
    std::vector<std::vector<uint8_t>> normal;  // inputs of the normal (not re-simulated) frames
    for (int32_t frame = 0; frame < 40; ++frame) {
        // The normal run of this frame will be stored at this index, and its replay at the next
        // one.
        const size_t before = game.inputsSeen.size();
        game.Frame(local);
        EXPECT_GE(backend->GetConfirmedFrame(), 0);
        EXPECT_EQ(backend->GetConfirmedFrame(), frame);
        const size_t simulated = game.inputsSeen.size() - before;
        // The first frame is not checked; every later one is simulated once more.
        ASSERT_EQ(simulated, frame == 0 ? 1u : 2u) << frame;
        normal.push_back(game.inputsSeen[before]);
        // The replay has to read the stored inputs. If it drew player 2's bytes anew, it would end
        // in another state and report a false mismatch.
        if (simulated == 2) EXPECT_EQ(game.inputsSeen[before + 1], game.inputsSeen[before]);
    }
    int32_t sameAsPrevious = 0;
    for (size_t i = 0; i < normal.size(); ++i) {
        EXPECT_EQ(normal[i][0], 3);
        EXPECT_EQ(normal[i][1], 5);
        if (i > 0 && normal[i][2] == normal[i - 1][2] && normal[i][3] == normal[i - 1][3]) ++sameAsPrevious;
    }
    // Two random bytes can repeat by chance, so one repeat is let through.
    EXPECT_LE(sameAsPrevious, 1);  // player 2's bytes are new each frame
    backend.reset();
    EXPECT_EQ(game.buffers, 0);  // the ring's buffers went back to the listener
}

TEST(RollbackBackend, SyncTestWithoutRandomInputKeepsPlayerTwoZero) {
    CountingGame game;
    SyncTestBackend backend(game, "game", 2, 2, false, false);
    game.backend = &backend;
    EXPECT_EQ(backend.SetUseRandomInput(false), ROLLBACK_OK);
    for (int i = 0; i < 3; ++i) game.Frame({1, 1});
    // Replays are checked as well: three frames leave five entries, one for the first frame and
    // two for each later one.
    for (const std::vector<uint8_t>& inputs : game.inputsSeen) EXPECT_EQ(inputs, (std::vector<uint8_t>{1, 1, 0, 0}));
}

TEST(RollbackBackend, SyncOnFrameSkipsTwoChecks) {
    CountingGame game;
    SyncTestBackend backend(game, "game", 2, 2, false, false);
    game.backend = &backend;
    for (int i = 0; i < 5; ++i) game.Frame({0, 0});
    const int32_t mark = backend.GetSync().FrameCount();
    EXPECT_EQ(backend.SyncOnFrame(true), ROLLBACK_OK);
    std::vector<int32_t> loads;
    for (int i = 0; i < 4; ++i) {
        // A check restores one saved state, so the number of loads within a frame tells whether
        // that frame was checked.
        const int32_t before = game.loads;
        const int32_t from = backend.GetSync().FrameCount();
        game.Frame({0, 0});
        loads.push_back(game.loads - before);
        // A replay moves the count back and forward again, so it must still grow by exactly one
        // for each game frame.
        EXPECT_EQ(from, mark + i);
    }
    EXPECT_EQ(loads, (std::vector<int32_t>{0, 0, 1, 1}));
}

TEST(RollbackBackend, SyncTestMismatchIsReportedAndTheGameGoesOn) {
    CountingGame game;
    SyncTestBackend backend(game, "game", 2, 2, false, false);
    backend.SetUseRandomInput(false);
    game.backend = &backend;
    game.Frame({0, 0});
    game.Frame({0, 0});
    // The second frame was checked and matched, and states are compared in detail only after a
    // mismatch.
    EXPECT_EQ(game.compares, 0);
    game.leakStep = 1;  // each simulation now adds a growing number the saved state does not hold
    testing::internal::CaptureStderr();
    // The saved value is 0 here. The normal run adds a leak of 1 and gives 1; the replay starts
    // from 0 again, adds 2 and gives 2, so frame 3 does not match.
    game.Frame({0, 0});
    game.Frame({0, 0});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Checksum for frame 3 does not match saved ("), std::string::npos) << err;
    EXPECT_NE(err.find("Checksum for frame 4 does not match saved ("), std::string::npos) << err;
    EXPECT_EQ(err.find("Frame number"), std::string::npos) << err;
    EXPECT_EQ(game.compares, 2);
    // Each mismatch logs the state of the first run and then that of the replay, in this order.
    EXPECT_EQ(game.logged, (std::vector<std::string>{"state-original.log", "state-rollback.log", "state-original.log",
                                                     "state-rollback.log"}));
    EXPECT_EQ(backend.GetConfirmedFrame(), 3);
    // A mismatch must not leave the backend in its replay state, or the following frames would be
    // taken for replays.
    EXPECT_FALSE(backend.RollingBack());
}

// A state that could not be written is never loaded: the frame after it goes unchecked, and the
// checks resume from the next good state.
TEST(RollbackBackend, SyncTestSkipsChecksFromAStateThatWasNotSaved) {
    CountingGame game;
    SyncTestBackend backend(game, "game", 2, 2, false, false);
    game.backend = &backend;
    game.Frame({0, 0});
    game.failSaves = true;
    game.Frame({0, 0});
    // The state after the second frame has number 2, and the failed save leaves its slot empty.
    EXPECT_EQ(backend.GetSync().Slot(2).state, nullptr);
    game.failSaves = false;
    std::vector<int32_t> loads;
    for (int i = 0; i < 2; ++i) {
        const int32_t before = game.loads;
        game.Frame({0, 0});
        loads.push_back(game.loads - before);
    }
    // The third frame would have to go back to state 2, so nothing is loaded. It saves state 3,
    // from which the fourth frame is checked.
    EXPECT_EQ(loads, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(backend.GetConfirmedFrame(), 3);
}

TEST(RollbackSync, RingSavesRestoresAndChecksums) {
    CountingGame game;
    // The ring is used without a backend, so no frame is simulated here; the game only saves and
    // loads its value.
    Sync sync(game);
    SyncConfig config;
    config.listener = &game;
    config.players = 2;
    config.inputBytes = 2;
    sync.Configure(config);
    EXPECT_EQ(sync.FrameCount(), 0);
    game.value = 10;
    sync.SaveFrame();
    for (int32_t frame = 1; frame <= 30; ++frame) {
        // Each frame has its own value, 10 plus its number, so a restored value tells which frame
        // it came from.
        game.value = 10 + frame;
        sync.StepFrame();
    }
    EXPECT_EQ(sync.LastSavedFrame().frame, 30);
    // 31 states were saved, frames 0 to 30, and the ring holds the last 22, frames 9 to 30. The
    // buffers of the overwritten ones were freed on the way.
    EXPECT_EQ(game.buffers, 2 * kSyncRingSize);  // the ring keeps 22 states and their lists
    // Frame 10 holds the value 20, written here as the four bytes it has in memory, lowest first.
    const uint8_t bytes[4] = {20, 0, 0, 0};
    EXPECT_EQ(sync.Slot(10).checksum, Rollback_StateChecksum(bytes, 4));
    sync.RestoreFrame(10);
    EXPECT_EQ(game.value, 20);
    EXPECT_EQ(sync.FrameCount(), 10);
    // The restored frame becomes the last saved one, although frame 30 was saved later.
    EXPECT_EQ(sync.LastSavedFrameNumber(), 10);

    // Frame 8 was overwritten by frame 30: the library's assertion stops the process.
    auto toStderr = [](const char*, const char* text) { std::fprintf(stderr, "%s\n", text); };
    // The statement runs in a child process, so the hook does not stay installed for other tests.
    // It writes the assertion's text to stderr, where the pattern is looked for, and the exit code
    // is 0.
    EXPECT_EXIT((Rollback_SetWarningBoxHook(toStderr), sync.RestoreFrame(8)), testing::ExitedWithCode(0),
                "state->frame == frame");
}

TEST(RollbackSessionTest, WithoutABackendEveryOperationAnswersInvalidSession) {
    RollbackSession session;
    int32_t handle = -1;
    // The null pointers and zero sizes do not matter: with no backend to pass them to, the session
    // answers first.
    for (int32_t result : {session.Poll(), session.AddPlayer({}, &handle), session.SubmitLocalInput(0, nullptr, 0),
                           session.ReadFrameInputs(nullptr, 0, nullptr), session.AdvanceFrame(),
                           session.SetInputFrameDelay(1), session.SetExtraNetworkLatency(1),
                           session.SetUseRandomInput(true), session.SyncOnFrame(false), session.StartGame(),
                           session.SetLocalPlayerPrefs(nullptr, 0), session.SetPlayerPrefs(nullptr, 0, 0)}) {
        EXPECT_EQ(result, ROLLBACK_INVALID_SESSION);
    }
    // This call returns a frame number and no result code, so -1 stands for no session.
    EXPECT_EQ(session.GetConfirmedFrame(), -1);
}

TEST(RollbackSessionTest, ANewBackendReplacesTheOldOneAndFreesItsRing) {
    // Declared before the session, whose backend hands its buffers back to the game when it is
    // destroyed.
    CountingGame game;
    RollbackSession session;
    session.StartSyncTest(game, "game", 2, 2, false, false);
    // Fetched after the start, because the session owns the backend and destroys it at the next
    // start. No frame is run through this pointer after that.
    game.backend = session.GetBackend();
    for (int i = 0; i < 3; ++i) game.Frame({0, 0});
    EXPECT_GT(game.buffers, 0);
    session.StartSinglePlayer(game, false, false);
    // The old ring is freed during the start itself, not later when the session ends.
    EXPECT_EQ(game.buffers, 0);
    int32_t handle = -1;
    EXPECT_EQ(session.AddPlayer({1, 2}, &handle), ROLLBACK_INVALID_PLAYER);  // one player only now
    EXPECT_EQ(session.GetConfirmedFrame(), -1);
}

}  // namespace

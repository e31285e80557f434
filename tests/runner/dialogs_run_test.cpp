// Script dialogs in whole runs: a builder-made game whose one object calls the dialog built-ins in
// its Create and Step events and records its Dialog events (async "other" 63), answered by a
// scripted dialog back end. Also the clipboard built-ins on the run's own window.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "collections/async_load.h"
#include "compiled_game_support.h"
#include "platform/window/platform_window.h"
#include "platform/window/scripted_dialogs.h"
#include "runner/test_entry.h"

using namespace gamedata;

namespace {

// A case stores a lambda in g_create or g_step, queues the dialog answers and calls Run, which
// plays the game file that SetUp wrote. The engine reaches the test through OnCreate, OnStep and
// OnDialog, plain functions that cannot capture anything, so the lambdas and the recorded events
// pass through these globals. Answers have to be queued before Run and in the order in which the
// dialogs will open. The checks come after the run has ended, on plain copies of what the script
// saw.
std::function<void(CInstance*)> g_create;
std::function<void(CInstance*, int)> g_step;
int g_stepCount = 0;

struct DialogEvent {
    double id;
    double status;
    std::string result;
    double value;
    std::string username;
    std::string password;
};
std::vector<DialogEvent> g_events;

std::string TextOf(RValue value) {
    std::string text = RValue_Kind(value) == VALUE_STRING ? RValue_TextOrEmpty(value) : "<none>";
    RValue_ReleaseIfCounted(value);
    return text;
}

RValue Find(CInstance* self, int32_t map, const char* key) {
    return CallBuiltin(self, "ds_map_find_value", {ScriptReal(map), ScriptText(key)});
}

// Gives -999 when the key holds no real, so a missing entry cannot pass for status 0.
double FindReal(CInstance* self, int32_t map, const char* key) {
    RValue v = Find(self, map, key);
    const double real = RValue_Kind(v) == VALUE_REAL ? v.real : -999;
    RValue_ReleaseIfCounted(v);
    return real;
}

void OnCreate(CInstance* self, CInstance*) {
    if (g_create) g_create(self);
}
// The count goes up before the call, so the lambda sees 1 in the first step.
void OnStep(CInstance* self, CInstance*) {
    ++g_stepCount;
    if (g_step) g_step(self, g_stepCount);
}
void OnDialog(CInstance* self, CInstance*) {
    // The map is looked up inside the event, and its entries are copied into C++ values that can
    // still be checked once the run is over.
    const int32_t map = AsyncEvent_CurrentMap();
    g_events.push_back({FindReal(self, map, "id"), FindReal(self, map, "status"),
                        TextOf(Find(self, map, "result")), FindReal(self, map, "value"),
                        TextOf(Find(self, map, "username")), TextOf(Find(self, map, "password"))});
}

// An accepted answer. Without arguments it is a plain OK with empty text; a default DialogAnswer,
// by contrast, serves the cases as a cancelled dialog.
DialogAnswer Ok(std::string value = {}, std::string second = {}) {
    DialogAnswer a;
    a.ok = true;
    a.value = std::move(value);
    a.second = std::move(second);
    return a;
}

class DialogsRun : public GameRunTest {
protected:
    void SetUp() override {
        m_dir = (std::filesystem::temp_directory_path() / "dialogs-run").string();
        std::filesystem::remove_all(m_dir);
        std::string error;
        AssetTable<ObjectRecord> objects{"object"};
        ObjectRecord asker;
        // The code names must match those given to m_module, whose name table goes into the game
        // file; that is how an event finds its C++ function.
        asker.events = {Event(0, 0, "on_create"), Event(3, 0, "on_step"), Event(7, 63, "on_dialog")};
        ASSERT_TRUE(objects.Add("obj_asker", asker, std::nullopt, &error)) << error;
        AssetTable<RoomSourceRecord> rooms{"room"};
        RoomSourceRecord room;
        room.width = 64;
        room.height = 64;
        room.instances = {Place("obj_asker", 8, 8)};
        ASSERT_TRUE(rooms.Add("rm_ask", room, std::nullopt, &error)) << error;
        HeaderRecord header;
        header.name = "dialogs";
        header.projectName = "dialogs-run";
        // Differs from the other two names, so a check of the dialog caption can tell which of
        // them was used.
        header.displayName = "Dialog Game";
        header.windowWidth = 64;
        header.windowHeight = 64;
        m_path = WriteObjectRoomGame(m_dir, header, {}, objects, rooms, m_module.CodeNames());
        // The globals outlast a fixture, so whatever an earlier test left is cleared here.
        g_create = nullptr;
        g_step = nullptr;
        g_stepCount = 0;
        g_events.clear();
        // The back end that was in place is remembered for TearDown. m_dialogs dies with the
        // fixture and must not stay installed after it.
        m_previous = Platform_SetDialogs(&m_dialogs);
    }
    void TearDown() override {
        Platform_SetDialogs(m_previous);
        // The lambdas hold references to locals of the test body, which are gone by now.
        g_create = nullptr;
        g_step = nullptr;
        std::filesystem::remove_all(m_dir);
    }

    // Plays the game for the given number of frames and returns its exit status and log. A dialog
    // answered through an event needs more than one frame; a modal one is done within the Create
    // event, so those cases run a single frame.
    RunnerTestResult Run(int frames, std::vector<RunnerTestInput> input = {}) {
        RunnerTestOptions options;
        options.dataFile = m_path;
        options.frames = frames;
        options.firstRoom = "rm_ask";
        options.input = std::move(input);
        // Notes how many dialogs were open early in the run, since after the run the list only
        // shows the total.
        options.afterFrame[1] = [this](RunnerTestWatch&) {
            m_openedAfterFirstFrame = m_dialogs.opened.size();
        };
        return Runner_RunForTest(options);
    }

    CompiledTestModule m_module{{"on_create", OnCreate}, {"on_step", OnStep}, {"on_dialog", OnDialog}};
    ScriptedDialogs m_dialogs;
    DialogBackend* m_previous = nullptr;
    size_t m_openedAfterFirstFrame = 0;
    std::string m_dir;
    std::string m_path;
};

// Both calls are made in the same Create event, yet just one dialog may be open at a time. The
// first is held for two polls, so the count taken after the first frame must be 1 while the final
// count is 2. Each call returns an id, and the events must bring back the same ids in the order of
// the calls.
TEST_F(DialogsRun, AsynchronousMessagesOpenOneAfterTheOtherAndAnswerInOrder) {
    std::vector<double> ids;
    g_create = [&](CInstance* self) {
        ids.push_back(CallBuiltinReal(self, "show_message_async", {ScriptText("first")}));
        ids.push_back(CallBuiltinReal(self, "show_message_async", {ScriptText("second")}));
    };
    m_dialogs.Answer(Ok(), 2);  // the first stays open for two polls
    m_dialogs.Answer(Ok());
    // Eight frames leave room for the two polls, the second dialog and both events.
    const RunnerTestResult run = Run(8);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    EXPECT_EQ(m_openedAfterFirstFrame, 1u) << "the second waits for the first";
    ASSERT_EQ(m_dialogs.opened.size(), 2u);
    EXPECT_EQ(m_dialogs.opened[0].text, "first");
    EXPECT_EQ(m_dialogs.opened[1].text, "second");
    EXPECT_FALSE(m_dialogs.opened[0].modal);
    EXPECT_EQ(m_dialogs.opened[0].title, "Dialog Game") << "the caption is the window's";
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_NE(ids[0], ids[1]);
    ASSERT_EQ(g_events.size(), 2u);
    EXPECT_EQ(g_events[0].id, ids[0]);
    EXPECT_EQ(g_events[1].id, ids[1]);
    EXPECT_EQ(g_events[0].status, 1);
    EXPECT_EQ(g_events[1].status, 1);
}

// The first case is accepted and has a password, but the empty name still gives status 0. The
// password arrives all the same, so a script cannot take a filled password as a sign of success.
TEST_F(DialogsRun, LoginAnswersNameAndPasswordWithTheStatusOfTheName) {
    struct Case {
        const char* name;
        DialogAnswer answer;
        const char* username;
        const char* password;
        double status;
    };
    DialogAnswer cancelled;
    const Case cases[] = {
        {"empty user name", Ok("", "secret"), "", "secret", 0},
        {"cancelled", cancelled, "", "", 0},
        {"both given", Ok("ann", "pw"), "ann", "pw", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole loop, so events, step count, leftover answers and opened
        // dialogs are cleared for each run; otherwise the counts of 1 below would add up over the
        // cases.
        g_events.clear();
        g_stepCount = 0;
        m_dialogs.script.clear();
        m_dialogs.opened.clear();
        g_create = [](CInstance* self) {
            CallBuiltinReal(self, "get_login_async", {ScriptText("default user"), ScriptText("default pw")});
        };
        m_dialogs.Answer(c.answer);
        const RunnerTestResult run = Run(3);
        ASSERT_EQ(run.exitStatus, 0) << run.Text();
        ASSERT_EQ(m_dialogs.opened.size(), 1u);
        EXPECT_EQ(m_dialogs.opened[0].kind, DialogKind::Login);
        // The two defaults travel separately, the name in value and the password in second, the
        // same fields that carry the answer back.
        EXPECT_EQ(m_dialogs.opened[0].value, "default user");
        EXPECT_EQ(m_dialogs.opened[0].second, "default pw");
        ASSERT_EQ(g_events.size(), 1u);
        EXPECT_EQ(g_events[0].username, c.username);
        EXPECT_EQ(g_events[0].password, c.password);
        EXPECT_EQ(g_events[0].status, c.status);
    }
}

// For "12abc" the event carries the whole text as result and 12 as value: the number stops at the
// first character that does not belong to it.
TEST_F(DialogsRun, IntegerInputAnswersTheTextAndItsLeadingNumber) {
    g_create = [](CInstance* self) {
        CallBuiltinReal(self, "get_integer_async", {ScriptText("How many?"), ScriptReal(3)});
    };
    m_dialogs.Answer(Ok("12abc"));
    const RunnerTestResult run = Run(3);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    ASSERT_EQ(m_dialogs.opened.size(), 1u);
    EXPECT_EQ(m_dialogs.opened[0].text, "How many?");
    // The default is passed as the real 3 and reaches the dialog as the text "3", without
    // decimals.
    EXPECT_EQ(m_dialogs.opened[0].value, "3");
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].result, "12abc");
    EXPECT_EQ(g_events[0].value, 12);
    EXPECT_EQ(g_events[0].status, 1);
}

// The built-ins return the answer themselves, with no Dialog event. The four answers are used up
// in call order: "42 apples" gives 42, the cancelled one leaves no number, "typed" comes back
// unchanged and the plain OK makes the question return 1.
TEST_F(DialogsRun, ModalInputAndQuestionAnswerAtOnce) {
    // yes starts at -1, which is neither of the answers 0 and 1, so a call that never happened
    // would be noticed.
    double integer = 0, cancelledInteger = 0, yes = -1;
    std::string text;
    g_create = [&](CInstance* self) {
        integer = CallBuiltinReal(self, "get_integer", {ScriptText("n"), ScriptReal(1)});
        cancelledInteger = CallBuiltinReal(self, "get_integer", {ScriptText("n"), ScriptReal(1)});
        text = TextOf(CallBuiltin(self, "get_string", {ScriptText("s"), ScriptText("d")}));
        yes = CallBuiltinReal(self, "show_question", {ScriptText("sure?")});
    };
    m_dialogs.Answer(Ok("42 apples"));
    m_dialogs.Answer(DialogAnswer{});
    m_dialogs.Answer(Ok("typed"));
    m_dialogs.Answer(Ok());
    const RunnerTestResult run = Run(1);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    EXPECT_EQ(integer, 42);
    EXPECT_EQ(cancelledInteger, -999) << "a cancelled get_integer sets no result";
    EXPECT_EQ(text, "typed");
    EXPECT_EQ(yes, 1);
    EXPECT_TRUE(run.Logged("Finished dialog - IDOK\n"));
    ASSERT_EQ(m_dialogs.opened.size(), 4u);
    EXPECT_TRUE(m_dialogs.opened[3].modal);
}

// Step 1 blocks in show_message while the key press is posted, then step 2 asks whether the key
// was just pressed. The answer must be 0, or the key that dismisses a message would also act in
// the game.
TEST_F(DialogsRun, TheKeyThatClosedAMessageIsNotPressedInTheNextStep) {
    // Stays -1 if step 2 never runs, which fails the check for 0.
    double pressedAfter = -1;
    g_step = [&](CInstance* self, int step) {
        if (step == 1) CallBuiltin(self, "show_message", {ScriptText("hello")});
        if (step == 2) pressedAfter = CallBuiltinReal(self, "keyboard_check_pressed", {ScriptReal('B')});
    };
    // Built by hand because it needs the whileOpen hook besides the answer.
    ScriptedDialogAnswer closing;
    closing.answer = Ok();
    closing.whileOpen = [] { Platform_Window().PostKeyEvent('B', true); };
    m_dialogs.script.push_back(closing);
    const RunnerTestResult run = Run(3);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    ASSERT_EQ(m_dialogs.opened.size(), 1u);
    EXPECT_EQ(m_dialogs.opened[0].text, "hello");
    EXPECT_EQ(pressedAfter, 0);
}

// The filter pairs a description with a pattern, and the pattern "*.png" yields the default
// extension "png", without star and dot. The suggested name "shot" is passed on as given, with no
// extension added.
TEST_F(DialogsRun, SaveChooserProposesTheFiltersExtension) {
    std::string chosen;
    g_create = [&](CInstance* self) {
        chosen = TextOf(
            CallBuiltin(self, "get_save_filename", {ScriptText("Pictures|*.png"), ScriptText("shot")}));
    };
    m_dialogs.Answer(Ok(m_dir + "/shot.png"));
    const RunnerTestResult run = Run(1);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    ASSERT_EQ(m_dialogs.opened.size(), 1u);
    EXPECT_EQ(m_dialogs.opened[0].kind, DialogKind::SaveFile);
    EXPECT_EQ(m_dialogs.opened[0].defaultExtension, "png");
    EXPECT_EQ(m_dialogs.opened[0].value, "shot");
    EXPECT_EQ(chosen, m_dir + "/shot.png");
}

TEST_F(DialogsRun, AnOpenedFileReadsOutsideTheSaveArea) {
    // Outside the save area and the game's own folder.
    const std::string outside = m_dir + "-outside";
    std::filesystem::create_directories(outside);
    const std::string picked = outside + "/picked.txt";
    const std::string other = outside + "/other.txt";
    std::ofstream(picked) << "picked text\n";
    std::ofstream(other) << "other text\n";
    std::string chosen, line;
    double pickedFile = -1, otherFile = -1;
    g_create = [&](CInstance* self) {
        // Tried before the chooser opens, to show that a path outside is refused when the player
        // has not picked it.
        otherFile = CallBuiltinReal(self, "file_text_open_read", {ScriptText(other.c_str())});
        chosen = TextOf(CallBuiltin(self, "get_open_filename", {ScriptText("Text|*.txt"), ScriptText("")}));
        pickedFile = CallBuiltinReal(self, "file_text_open_read", {ScriptText(chosen.c_str())});
        // Zero is a valid file number; a negative one means that the file did not open.
        if (pickedFile >= 0) {
            line = TextOf(CallBuiltin(self, "file_text_read_string", {ScriptReal(pickedFile)}));
            CallBuiltin(self, "file_text_close", {ScriptReal(pickedFile)});
        }
    };
    m_dialogs.Answer(Ok(picked));
    DialogAnswer none;
    m_dialogs.Answer(none);
    const RunnerTestResult run = Run(1);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    EXPECT_EQ(chosen, picked);
    EXPECT_LT(otherFile, 0) << "files outside the save area stay closed";
    EXPECT_GE(pickedFile, 0);
    EXPECT_EQ(line, "picked text");
    std::filesystem::remove_all(outside);
}

TEST_F(DialogsRun, ClipboardRoundTripsAndAnEmptyTextClearsIt) {
    // Both flags start at the opposite of the expected value, so a call that did nothing cannot
    // pass.
    bool hasAfterSet = false, hasAfterClear = true;
    std::string got, gotAfterClear;
    double notText = -1;
    g_create = [&](CInstance* self) {
        CallBuiltin(self, "clipboard_set_text", {ScriptText("copied")});
        RValue has = CallBuiltin(self, "clipboard_has_text", {});
        hasAfterSet = RValue_GetBool(has);
        got = TextOf(CallBuiltin(self, "clipboard_get_text", {}));
        // A real in place of text makes the built-in return 0. The text was read back before this
        // call, so the later calls do not disturb that check.
        notText = CallBuiltinReal(self, "clipboard_set_text", {ScriptReal(5)});
        CallBuiltin(self, "clipboard_set_text", {ScriptText("")});
        has = CallBuiltin(self, "clipboard_has_text", {});
        hasAfterClear = RValue_GetBool(has);
        gotAfterClear = TextOf(CallBuiltin(self, "clipboard_get_text", {}));
    };
    const RunnerTestResult run = Run(1);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    EXPECT_TRUE(hasAfterSet);
    EXPECT_EQ(got, "copied");
    EXPECT_EQ(notText, 0) << "a value that is no text changes nothing";
    EXPECT_FALSE(hasAfterClear);
    EXPECT_EQ(gotAfterClear, "");
}

TEST_F(DialogsRun, WindowHandleAndDeviceArePointersToTheRunsWindowAndDevice) {
    void* handle = nullptr;
    void* device = nullptr;
    g_create = [&](CInstance* self) {
        RValue h = CallBuiltin(self, "window_handle", {});
        RValue d = CallBuiltin(self, "window_device", {});
        // The pointer is read only after the kind is known, as other kinds keep something else in
        // the value. The pointers are just compared with null after the run and never followed.
        if (RValue_Kind(h) == VALUE_PTR) handle = h.ptr;
        if (RValue_Kind(d) == VALUE_PTR) device = d.ptr;
    };
    const RunnerTestResult run = Run(1);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    EXPECT_NE(handle, nullptr);
    EXPECT_NE(device, nullptr);
}

// With no back end, show_question returns 0 at once, the same as a refusal. The asynchronous call
// still raises its Dialog event, with status 0 and empty text, so a script waiting for the answer
// is not left hanging.
TEST_F(DialogsRun, WithoutADialogBackEndDialogsAreLoggedAndCancelled) {
    // Takes out the back end that SetUp installed; TearDown restores the earlier one regardless.
    Platform_SetDialogs(nullptr);
    double yes = -1;
    std::vector<double> ids;
    g_create = [&](CInstance* self) {
        yes = CallBuiltinReal(self, "show_question", {ScriptText("really?")});
        ids.push_back(CallBuiltinReal(self, "get_string_async", {ScriptText("name?"), ScriptText("")}));
    };
    const RunnerTestResult run = Run(3);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    EXPECT_EQ(yes, 0);
    EXPECT_TRUE(run.Logged("really?", true)) << run.Text();
    ASSERT_EQ(g_events.size(), 1u);
    EXPECT_EQ(g_events[0].status, 0);
    EXPECT_EQ(g_events[0].result, "");
}

}  // namespace

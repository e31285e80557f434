/*
 * Checks how a script error becomes text and what happens to it: shown, only recorded, thrown as
 * an exception, or ending the game. Before the code counts as loaded, raising an error reports it
 * directly; afterwards it throws, and RaiseAndCatch returns the exception struct for examination.
 * The fixture replaces the dialog and the exit function with recording ones, so a fatal path can
 * run to its end without stopping the test program. Small name tables supply the object, room and
 * timeline names that the texts contain.
 */
#include "core/runtime/script_error.h"

#include <gtest/gtest.h>

#include <string>

#include "core/runtime/script_ref.h"
#include "core/runtime/script_string.h"
#include "error_test_support.h"
#include "objects/event_dispatch.h"
#include "core/runtime/instance_targets.h"

namespace {

struct Exited {
    int code;
};
// Throwing leaves the reporting code the way a real exit would, without returning into it, and
// carries the code to the test.
void ThrowExit(int code) { throw Exited{code}; }

ErrorForm g_shownForm;
int g_dialogAnswer = 0;
int g_dialogCount = 0;
// Stands in for the user: it keeps a copy of the form and returns the prepared answer, where 0
// means Ignore and 1 means Abort.
int RecordDialog(const ErrorForm& form) {
    g_shownForm = form;
    ++g_dialogCount;
    return g_dialogAnswer;
}

// The hooks have empty bodies because only the address of a hook is compared.
void GetOwnHook(QPObjectBase*, RValue*, const char*) {}
void DeleteHook(QPObjectBase*, bool*, const char*, bool) {}

class NamedObjects : public InstanceTargetSource {
public:
    // Index 5 is the only object with a name. Null for the others lets the tests see the
    // <undefined> text.
    const char* ObjectName(int32_t index) override { return index == 5 ? "obj_wall" : nullptr; }
};
const char* RoomNames(int32_t index) { return index == 2 ? "rm_start" : nullptr; }
const char* TimelineNames(int32_t index) { return index == 1 ? "tl_intro" : nullptr; }

class ScriptErrorTest : public testing::Test {
protected:
    void SetUp() override {
        g_shownForm = ErrorForm{};
        g_dialogAnswer = 0;
        g_dialogCount = 0;
        ErrorDialog_SetProvider(&RecordDialog);
        InstanceTargets_Set(&m_objects);
        m_services.roomName = &RoomNames;
        m_services.timelineName = &TimelineNames;
        Neighbour_Install(&m_services);
        m_previousExit = Error_SetExitFunction(&ThrowExit);
    }
    void TearDown() override {
        Error_SetExitFunction(m_previousExit);
        InstanceTargets_Set(nullptr);
    }

    // Raises with the code loaded and returns the caught exception struct (freed by the fixture).
    QPObjectBase* RaiseAndCatch(const char* text) {
        Error_SetCodeLoaded(true);
        QPObjectBase* caught = nullptr;
        try {
            Error_RaiseText(text);
        } catch (const QPCVXException& exception) {
            caught = exception.Value().object;
        }
        m_caught.push_back(caught);
        return caught;
    }
    ~ScriptErrorTest() override {
        for (QPObjectBase* e : m_caught) FreeExceptionGraph(e);
    }

    // Members are destroyed in reverse order, so this scope, declared first, goes last. The
    // exceptions are freed in the destructor body, before any member goes.
    ErrorStateScope m_scope;
    NeighbourServices m_services;
    NamedObjects m_objects;
    ErrorExitFn m_previousExit = nullptr;
    std::vector<QPObjectBase*> m_caught;
};

TEST_F(ScriptErrorTest, LongTextHeaderFollowsTheKindOfCodeThatRan) {
    // The event type selects the heading. Action numbers are printed one higher than stored, so 2
    // becomes 3. For a timeline the object index is the timeline's index and the subtype is the
    // time step. Room creation and shader errors name no action or object.
    struct Case {
        int32_t type, subtype, object, action, room;
        const char* shader;
        bool fragment;
        const char* expected;
    } cases[] = {
        {3, 0, 5, 0, 0, nullptr, false, "ERROR in\naction number 1\nof  Step Event0\nfor object obj_wall:\n\n\nboom\n"},
        {0, 0, 77, 2, 0, nullptr, false, "ERROR in\naction number 3\nof Create Event\nfor object <undefined>:\n\n\nboom\n"},
        {ERROR_EVENT_ROOM_CREATION, 0, 0, 0, 2, nullptr, false,
         "FATAL ERROR in Room Creation Code for room rm_start\n\n\nboom\n\n"},
        {ERROR_EVENT_SHADER, 0, 0, 0, 0, "sh_blur", true,
         "FATAL ERROR in Fragment Shader compilation\n\nShaderName: sh_blur\n\n\nboom\n\n"},
        {ERROR_EVENT_SHADER, 0, 0, 0, 0, "sh_blur", false,
         "FATAL ERROR in Vertex Shader compilation\n\nShaderName: sh_blur\n\n\nboom\n\n"},
        {ERROR_EVENT_TIMELINE, 25, 1, 1, 0, nullptr, false,
         "ERROR in\naction number 2\nat time step25\nof time line tl_intro:\n\n\nboom\n"},
    };
    for (const Case& c : cases) {
        // Each report leaves the state aborting, and in that state further errors are ignored, so
        // every case has to start from a clean one.
        Error_ResetState();
        ErrorContext& context = Error_Context();
        context.eventType = c.type;
        context.eventSubtype = c.subtype;
        context.objectIndex = c.object;
        context.actionIndex = c.action;
        context.roomIndex = c.room;
        context.shaderName = c.shader;
        context.shaderFragment = c.fragment;
        ConsoleLines console;
        Error_Raise("%s", "boom");
        EXPECT_EQ(Error_LastText(), std::string(c.expected)) << c.type;
        EXPECT_TRUE(console.Has(std::string("ERROR!!! :: ") + c.expected + "\n")) << c.type;
    }
}

TEST_F(ScriptErrorTest, BeforeTheCodeIsLoadedAnErrorIsShownAndEndsTheGame) {
    ConsoleLines console;
    Error_Raise("bad %d", 7);
    EXPECT_EQ(g_dialogCount, 1);
    EXPECT_FALSE(g_shownForm.showIgnore);
    // The dialog version joins pairs of line breaks. The three breaks after the colon in the long
    // text become two here: the first two count as one, the third as another.
    EXPECT_EQ(g_shownForm.text,
              "\r\n___________________________________________\r\nERROR in\r\naction number 1\r\nof Create "
              "Event\r\nfor object <undefined>:\r\n\r\nbad 7\r\n");
    EXPECT_TRUE(Error_State().errorOccurred);
    EXPECT_TRUE(Error_State().aborting);
    EXPECT_EQ(Run_RoomRequest(), -400);
    EXPECT_TRUE(Window_QuitPosted());

    // Aborting: a later error is not shown or recorded again.
    const std::string first = Error_LastText();
    Error_Raise("second");
    EXPECT_EQ(g_dialogCount, 1);
    EXPECT_EQ(Error_LastText(), first);
}

// Either setting alone is enough to keep the dialog away. Both the error state and the settings
// are reset in each round, so the two are not tested in combination by accident.
TEST_F(ScriptErrorTest, SuppressedDialogsStillPrintAndRecordTheError) {
    for (int variant = 0; variant < 2; ++variant) {
        Error_ResetState();
        Runner_ResetSettings();
        if (variant == 0) Runner_Settings().errorDialogs = false;  // -noerrors
        else Runner_Settings().noDialogs = true;                   // -headless
        ConsoleLines console;
        Error_Raise("quiet please");
        EXPECT_EQ(g_dialogCount, 0);
        EXPECT_TRUE(Error_State().errorOccurred);
        EXPECT_NE(std::string(Error_LastText()).find("quiet please"), std::string::npos);
        EXPECT_EQ(console.lines().size(), 1u);
    }
}

TEST_F(ScriptErrorTest, ContinuableErrorAsksTheUserUnlessEveryErrorAborts) {
    g_dialogAnswer = 0;  // Ignore
    // Passing false lets the user choose, so the form offers Ignore. Answer 0 carries on and
    // answer 1 aborts.
    Error_ShowFatal("can go on", false);
    EXPECT_TRUE(g_shownForm.showIgnore);
    EXPECT_FALSE(Error_State().aborting);

    g_dialogAnswer = 1;  // Abort
    Error_ShowFatal("stop", false);
    EXPECT_TRUE(Error_State().aborting);

    // The Abort answer above left the state aborting; without this reset the next error would not
    // be shown.
    Error_ResetState();
    GameOptions_Get().flags |= kOptionAbortOnError;
    g_dialogAnswer = 0;
    Error_ShowFatal("abort anyway", false);
    // With the option set there is no Ignore choice, and the prepared answer 0 makes no
    // difference: the game aborts anyway.
    EXPECT_FALSE(g_shownForm.showIgnore);
    EXPECT_TRUE(Error_State().aborting);
}

// Quiet mode uses a flag of its own. The ordinary error flag stays clear and nothing reaches the
// console.
TEST_F(ScriptErrorTest, QuietModeOnlyRecordsThatAnErrorHappened) {
    Error_State().quietMode = true;
    ConsoleLines console;
    Error_Raise("hidden");
    EXPECT_TRUE(Error_State().quietErrorFlag);
    EXPECT_FALSE(Error_State().errorOccurred);
    EXPECT_TRUE(console.lines().empty());
}

// Error text can come from a script and contain percent signs. Read as a format, %s and %d would
// fetch arguments that were not passed, and %n would write to memory.
TEST_F(ScriptErrorTest, RaisedTextsAreNeverReadAsFormats) {
    QPObjectBase* exception = RaiseAndCatch("100% done %s %n %d");
    ASSERT_NE(exception, nullptr);
    EXPECT_EQ(PropertyText(exception, "message"), "100% done %s %n %d");
}

// The excess is dropped silently: of 5000 characters the first 1023 remain, and the error is still
// thrown.
TEST_F(ScriptErrorTest, MessagesAreCutAt1023Characters) {
    const std::string longText(5000, 'x');
    QPObjectBase* exception = RaiseAndCatch(longText.c_str());
    ASSERT_NE(exception, nullptr);
    EXPECT_EQ(PropertyText(exception, "message"), std::string(1023, 'x'));
}

TEST_F(ScriptErrorTest, ExceptionStructCarriesMessageScriptLineAndTrace) {
    // The frames form a stack. The last one opened supplies the script name, and the trace lists
    // it first. A line of -1 means no line: the property reads 0 and the trace entry has no line
    // part.
    CompiledFrameScope outer("cvx_Script_outer", nullptr);
    outer.Line(12);
    CompiledFrameScope inner("cvx_Script_inner", nullptr);
    inner.Line(-1);
    // Installed before the raise, because the exception's prototype takes its hooks over when it
    // is created. Only the own-property hook is copied to it; the delete hook stays null.
    ObjectModel_SetHooks(&GetOwnHook, &DeleteHook, nullptr);
    QPObjectBase* exception = RaiseAndCatch("broken");
    ObjectModel_SetHooks(nullptr, nullptr, nullptr);
    ASSERT_NE(exception, nullptr);
    EXPECT_STREQ(exception->classText, "QPCVXException");
    ASSERT_NE(exception->prototype, nullptr);
    EXPECT_STREQ(exception->prototype->classText, "[[QPCVXException]]");
    EXPECT_EQ(exception->prototype->getOwnProperty, &GetOwnHook);
    EXPECT_EQ(exception->prototype->deleteProperty, nullptr);
    RValue* toString = QPObjectBase::FindSlotByName(exception->prototype, "toString");
    ASSERT_NE(toString, nullptr);
    EXPECT_EQ(toString->flags, 6u);
    EXPECT_EQ(PropertyText(exception, "message"), "broken");
    EXPECT_EQ(PropertyText(exception, "longMessage"),
              "ERROR in\naction number 1\nof Create Event\nfor object <undefined>:\n\n\nbroken\n");
    EXPECT_EQ(PropertyText(exception, "script"), "cvx_Script_inner");
    RValue* line = QPObjectBase::FindSlotByName(exception, "line");
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(RValue_Kind(*line), VALUE_REAL);
    EXPECT_EQ(line->real, 0.0);
    EXPECT_EQ(StackTrace(exception), (std::vector<std::string>{"cvx_Script_inner", "cvx_Script_outer (line 12)"}));
    // Nothing is shown or recorded for a thrown error.
    EXPECT_EQ(g_dialogCount, 0);
    EXPECT_FALSE(Error_State().errorOccurred);
}

// No frame scope is open here, so there is nothing to name or to trace. The exception is complete
// all the same.
TEST_F(ScriptErrorTest, WithoutCompiledFramesTheScriptIsUnknown) {
    QPObjectBase* exception = RaiseAndCatch("nowhere");
    ASSERT_NE(exception, nullptr);
    EXPECT_EQ(PropertyText(exception, "script"), "unknown");
    EXPECT_TRUE(StackTrace(exception).empty());
}

// Two neighbouring break characters count as one break whatever their mix, and a single one counts
// by itself. In "a\n\r\nb" the first two form a pair and the last stands alone, which gives two
// breaks. Every text follows a line of 43 underscores, even an empty one.
TEST_F(ScriptErrorTest, DialogTextCountsEachPairOfBreaksAsOne) {
    const std::string rule = "\r\n" + std::string(43, '_') + "\r\n";
    struct Case {
        const char* text;
        const char* body;
    } cases[] = {
        {"one\n\ntwo", "one\r\ntwo"},       {"one\r\ntwo", "one\r\ntwo"},   {"one\n\rtwo", "one\r\ntwo"},
        {"one\r\rtwo", "one\r\ntwo"},       {"a\n\r\nb", "a\r\n\r\nb"},     {"\tx", "       x"},
        {"end\n", "end\r\n"},               {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(Error_BoxText(c.text), rule + c.body) << c.text;
}

TEST_F(ScriptErrorTest, UnhandledExceptionPrintsBannersAndExitsWithOne) {
    // Opened before the raise, since the trace is recorded in the exception and printed from
    // there, below the second banner.
    CompiledFrameScope frame("cvx_Object_obj_player_Step_0", nullptr);
    frame.Line(4);
    QPObjectBase* exception = RaiseAndCatch("fell over");
    ASSERT_NE(exception, nullptr);
    RValue value;
    RValue_FromObject(value, exception);
    const std::string banner(92, '#');
    const std::string expected = banner + "\n" +
                                 "ERROR in\naction number 1\nof Create Event\nfor object <undefined>:\n\n\nfell over\n" +
                                 banner + "\n" + "cvx_Object_obj_player_Step_0 (line 4)\n";
    EXPECT_EQ(Error_UnhandledText(value), expected);

    ConsoleLines console;
    // Stays at -1 if the exit function is not reached, which the check for 1 then catches.
    int code = -1;
    try {
        Error_HandleUnhandled(value);
    } catch (const Exited& exited) {
        code = exited.code;
    }
    EXPECT_EQ(code, 1);
    EXPECT_EQ(Error_State().exitCode, 1);
    EXPECT_TRUE(console.Has("ERROR!!! :: " + expected + "\n"));
}

// A script can throw any value. Without an exception struct there is no long message or trace, so
// the text is just the value and a line break, without banners.
TEST_F(ScriptErrorTest, UnhandledNonExceptionValueIsPrintedAsItsText) {
    RValue number;
    RValue_FromReal(number, 42);
    EXPECT_EQ(Error_UnhandledText(number), "42\n");
    RValue text;
    RValue_FromText(text, "oops");
    EXPECT_EQ(Error_UnhandledText(text), "oops\n");
    RValue_Release(text);
}

struct HandlerCall {
    int calls = 0;
    double argument = 0;
    bool reportPending = false;
};
HandlerCall g_handlerCall;

// The game's handler: records its argument and whether the error counted as being reported, and
// answers 3.
RValue& GameHandler(QPObjectBase*, QPObjectBase*, RValue& result, int argc, RValue** args) {
    ++g_handlerCall.calls;
    if (argc == 1) g_handlerCall.argument = RValue_GetReal(*args[0]);
    // Taken while the handler runs, because the flag is cleared again before the game exits and
    // could not be seen afterwards.
    g_handlerCall.reportPending = Error_State().pending;
    RValue_Release(result);
    RValue_FromReal(result, 3);
    return result;
}

TEST_F(ScriptErrorTest, HandlerInstalledByTheGameRunsInsteadOfTheReport) {
    g_handlerCall = HandlerCall{};
    RValue handler;
    RValue_FromNewMethod(handler);
    // The method is made without a script behind it; giving it a native function is enough for the
    // handler call to reach GameHandler.
    static_cast<CScriptRef*>(handler.object)->compiledFn = &GameHandler;
    RValue_Assign(Error_UnhandledHandler(), handler);
    RValue value;
    RValue_FromReal(value, 42);
    int code = -1;
    try {
        Error_HandleUnhandled(value);
    } catch (const Exited& exited) {
        code = exited.code;
    }
    // The handler gets the exception, its result becomes the exit code and nothing is shown; Clean
    // Up events wait while it runs.
    EXPECT_EQ(g_handlerCall.calls, 1);
    EXPECT_EQ(g_handlerCall.argument, 42);
    EXPECT_TRUE(g_handlerCall.reportPending);
    EXPECT_FALSE(Error_State().pending);
    EXPECT_EQ(code, 3);
    EXPECT_EQ(Error_State().exitCode, 3);
    // Quiet mode is left on after the handler ran, so an error raised while the game closes would
    // not open a dialog.
    EXPECT_TRUE(Error_State().quietMode);
    EXPECT_EQ(g_dialogCount, 0);
    EXPECT_FALSE(Error_State().errorOccurred);
    // The slot is overwritten without a release, because the method is freed directly below,
    // whatever its count says.
    RValue_InitUndefined(Error_UnhandledHandler());
    QPObjectBase* method = handler.object;
    QPObjectBase::FreeNow(method, false);
    // Creating the method also created the shared prototype. Its pointer is fetched first, then
    // the global is reset, then the object is freed, so the global does not point to freed memory.
    QPObjectBase* prototype = Method_Prototype();
    Method_ResetPrototype();
    QPObjectBase::FreeNow(prototype, false);
}

}  // namespace

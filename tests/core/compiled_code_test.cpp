/*
 * Checks how compiled script code is bound to names and run. The fixture builds a script image,
 * loads it, fills the code table and binds names to ids; the tests then execute code objects and
 * call built-ins and extension functions through those ids. Native functions record what they
 * receive in globals, which the tests read after the call. Much of the state is process-wide (code
 * table, trace chain, array owner, current arguments), so several tests check that it is back to
 * its earlier value after a normal return and after an exception. The conversion and scratch arena
 * tests at the end need no fixture.
 */
#include "core/runtime/object_model.h"
#include "core/runtime/compiled_code.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/runtime/builtin_registry.h"
#include "core/runtime/scratch_arena.h"
#include "core/runtime/script_ref.h"
#include "core/runtime/script_string.h"
#include "core/runtime/scripts.h"
#include "core/runtime/variable_names.h"
#include "core/runtime/variable_state.h"
#include "error_test_support.h"
#include "script_test_module.h"
#include "value_test_support.h"

namespace {

using namespace test_module;

// ---- a built-in and an extension function behind the registries ----

const char* g_nameDuringCall = nullptr;
// Kept only to compare addresses, which shows whether the caller's own array or a gathered one was
// passed.
const RValue* g_argumentsSeen = nullptr;
// The name is recorded here because it is null again once the call returns. The arguments are read
// as reals without conversion, so callers must pass reals; a count other than two yields -1.
void F_AddNumbers(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    g_nameDuringCall = Builtin_CurrentName();
    g_argumentsSeen = args;
    RValue_AssignReal(result, argc == 2 ? args[0].real + args[1].real : -1);
}
int32_t g_extensionId = -1;
int32_t g_extensionStringCount = 0;
// Notes the string's reference count while the call is running, when the copy made for the call is
// still alive. It records -1 if there is no first argument or it is not a string.
void CallExtension(CInstance*, CInstance*, int32_t id, RValue& result, int32_t argc, RValue* args) {
    g_extensionId = id;
    g_extensionStringCount = argc > 0 && RValue_Kind(args[0]) == VALUE_STRING ? args[0].str->count : -1;
    RValue_AssignReal(result, 123);
}

// The module bound as the loader binds it: scripts read, the code table filled, names bound.
class CompiledModuleTest : public testing::Test {
protected:
    // The order matters: built-ins and scripts must be registered before CompiledCode_Bind looks
    // names up, and the descriptor must be filled before it is bound.
    void SetUp() override {
        Builtin_FreeAll();
        // Takes index 0, so that add_numbers gets 1 and a correct binding differs from a zero id.
        Builtin_Register("first_builtin", &F_AddNumbers, 2, 0);
        Builtin_Register("add_numbers", &F_AddNumbers, 2, 0);
        m_services.callExtension = &CallExtension;
        Neighbour_Install(&m_services);
        g_stepArgument = 0;
        g_globalRuns = 0;
        g_globalEndsGame = false;
        g_globalSelf = nullptr;
        // These records are globals that outlive a test. Setting them to -1 keeps ids bound by an
        // earlier test from passing as fresh results.
        for (CodeNameRecord* r : {&g_ownDouble, &g_ownRelay, &g_callDouble, &g_callRelay, &g_callAdd, &g_callMissing,
                                  &g_varHp})
            r->id = -1;

        // Script ids are 100000 plus the position here. The null entry holds position 1 open, so
        // scr_relay becomes 100000 and scr_double 100002.
        m_image = BuildScriptImage({{"cvx_Script_scr_relay", kRelayCode}, {nullptr, 0}, {"cvx_Script_scr_double", kDoubleCode}});
        std::string error;
        ASSERT_TRUE(Script_Load(GameDataImage(m_image.bytes.data(), m_image.bytes.size()), m_image.chunk, &error))
            << error;
        CompiledCode_SetModule(&Fill);
        ASSERT_EQ(CompiledCode_FillInfo(&m_descriptor), 0);
        Code_SetCompiledMode(true);
        CompiledCode_Bind(m_descriptor);

        // The fixture owns both objects through raw pointers and frees them itself in TearDown.
        m_global = QPObjectBase::Allocate(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
        Global_SetObject(m_global);
        m_player = new CInstance(0, 0, 100001, 0, false);
    }
    void TearDown() override {
        Builtin_FreeAll();
        Neighbour_Install(nullptr);
        Script_Free();
        Code_FreeAll();
        Code_SetCompiledMode(false);
        CompiledCode_SetModule(nullptr);
        CodeTable_Reset();
        // The global object is detached before it is freed below, so the runtime never holds a
        // pointer to a freed object.
        Global_SetObject(nullptr);
        QPObjectBase::FreeNow(m_player, false);
        QPObjectBase::FreeNow(m_global, false);
        // The prototype may be absent, hence the check. Its toString object is reachable only
        // through the prototype's slot here, so it is freed first.
        if (QPObjectBase* proto = Method_Prototype()) {
            RValue* toString = QPObjectBase::FindSlotByName(proto, "toString");
            if (toString != nullptr && RValue_Kind(*toString) == VALUE_OBJECT) QPObjectBase::FreeNow(toString->object, false);
            Method_ResetPrototype();
            QPObjectBase::FreeNow(proto, false);
        }
        QPObjectBase::FreeNow(Instance_Prototype(), false);
        Instance_ResetPrototype();
        ObjectModel_Reset();
        // Caught exceptions live until this point so that tests can still read their stack trace
        // and message after RunStep returns.
        for (QPObjectBase* e : m_caught) FreeExceptionGraph(e);
        ObjectPool_FreeAll();
    }

    // Runs the step event through its code object; returns the caught exception struct or null.
    QPObjectBase* RunStep() {
        // Every call adds another code object for the same code index; Code_FreeAll in TearDown
        // removes them.
        const int32_t position = Code_Add(kStepCode, 0);
        CCode* code = Code_Get(position);
        RValue result;
        RValue_InitUndefined(result);
        QPObjectBase* caught = nullptr;
        // A script error arrives as a C++ exception that carries the exception struct. The result
        // was set to undefined beforehand, so the release below is valid whether or not the event
        // finished.
        try {
            Code_Execute(m_player, m_player, code, result, 0);
        } catch (const QPCVXException& exception) {
            caught = exception.Value().object;
            m_caught.push_back(caught);
        }
        RValue_Release(result);
        return caught;
    }

    // Declared first, so it is constructed before the other members and destroyed after them.
    ErrorStateScope m_scope;
    NeighbourServices m_services;
    ScriptImage m_image;
    CompiledCodeDescriptor m_descriptor;
    QPObjectBase* m_global = nullptr;
    CInstance* m_player = nullptr;
    std::vector<QPObjectBase*> m_caught;
};

TEST_F(CompiledModuleTest, NamesBindToScriptsThenBuiltinsAndTheDescriptorPointsAtTheChain) {
    EXPECT_EQ(m_descriptor.traceHead, CodeTrace_HeadAddress());
    EXPECT_EQ(CodeTable_Count(), 4);
    EXPECT_EQ(g_callRelay.id, 100000);
    EXPECT_EQ(g_callDouble.id, 100002);  // the empty position keeps its index
    // Built-in ids are registration indexes, well below the 100000 where script ids start.
    EXPECT_EQ(g_callAdd.id, 1);
    // A name that is neither a script nor a built-in stays at -1.
    EXPECT_EQ(g_callMissing.id, -1);
    EXPECT_EQ(g_ownRelay.id, 100000);
    EXPECT_EQ(g_ownDouble.id, 100002);
    EXPECT_EQ(g_varHp.id, Variable_FindSlotId("hp"));
    EXPECT_GE(g_varHp.id, VARIABLE_SLOT_ID_BASE);
}

TEST_F(CompiledModuleTest, EventRunsScriptsByNameAndStoresItsResult) {
    ASSERT_TRUE(Script_Prepare(nullptr, 0));
    // The value travels from the step event through scr_relay to scr_double, which doubles it; the
    // event stores the 42 in the player's hp.
    g_stepArgument = 21;
    EXPECT_EQ(RunStep(), nullptr);
    RValue* hp = QPObjectBase::FindSlotById(m_player, g_varHp.id);
    ASSERT_NE(hp, nullptr);
    EXPECT_EQ(hp->real, 42.0);
    // The argument variables were the script's while it ran and are restored afterwards.
    EXPECT_EQ(g_argumentCountSeen, 1);
    EXPECT_EQ(g_argumentSeen, 21.0);
    EXPECT_EQ(Arguments_Current(), nullptr);
    EXPECT_EQ(Arguments_CurrentCount(), 0);
    EXPECT_EQ(CodeTrace_Head(), nullptr);
    EXPECT_EQ(ArrayOwner_Get(), nullptr);
}

TEST_F(CompiledModuleTest, ErrorThreeFramesDeepListsThemInnermostFirst) {
    ASSERT_TRUE(Script_Prepare(nullptr, 0));
    Error_SetCodeLoaded(true);
    // A negative argument makes scr_double raise the error, two calls below the step event.
    g_stepArgument = -1;
    QPObjectBase* exception = RunStep();
    ASSERT_NE(exception, nullptr);
    // Each entry gives the line its frame had reached, so the calling frames show the line of the
    // call, not their last line.
    EXPECT_EQ(StackTrace(exception),
              (std::vector<std::string>{"cvx_Script_scr_double (line 9)", "cvx_Script_scr_relay (line 7)",
                                        "cvx_Object_obj_player_Step_0 (line 5)"}));
    EXPECT_EQ(PropertyText(exception, "script"), "cvx_Script_scr_double");
    EXPECT_EQ(PropertyText(exception, "message"), "negative argument -1");
    // The exception left three frames without a normal return, so unwinding alone has to restore
    // the chain, the owner and the arguments.
    EXPECT_EQ(CodeTrace_Head(), nullptr);
    EXPECT_EQ(ArrayOwner_Get(), nullptr);
    EXPECT_EQ(Arguments_Current(), nullptr);
}

TEST_F(CompiledModuleTest, AfterACatchTheChainAndOwnerTokenAreTheCatchers) {
    ASSERT_TRUE(Script_Prepare(nullptr, 0));
    Error_SetCodeLoaded(true);
    g_stepArgument = -5;
    QPObjectBase* outerOwner = m_global;
    ArrayOwner_Set(outerOwner);
    {
        // This scope pushes a trace frame and makes m_player the array owner. Leaving it must
        // bring back m_global, the owner set just before.
        CompiledFrameScope catcher("cvx_Script_catcher", m_player);
        catcher.Line(2);
        QPObjectBase* exception = RunStep();
        ASSERT_NE(exception, nullptr);
        // The three frames of the failing event plus the catcher's, which was still on the chain
        // when the error was raised.
        EXPECT_EQ(StackTrace(exception).size(), 4u);
        // Only the frames below the catcher are popped, and the catcher's line is still 2.
        EXPECT_EQ(CodeTrace_Head(), &catcher.Frame());
        EXPECT_EQ(CodeTrace_Head()->line, 2);
        EXPECT_EQ(ArrayOwner_Get(), m_player);
    }
    EXPECT_EQ(CodeTrace_Head(), nullptr);
    EXPECT_EQ(ArrayOwner_Get(), outerOwner);
}

TEST_F(CompiledModuleTest, GlobalScriptsRunWithTheGlobalObjectUntilTheGameEnds) {
    // The same code three times, so that g_globalRuns counts how many entries were really run.
    const uint32_t globals[] = {kGlobalInitCode, kGlobalInitCode, kGlobalInitCode};
    ASSERT_TRUE(Script_Prepare(globals, 3));
    EXPECT_EQ(g_globalRuns, 3);
    EXPECT_EQ(g_globalSelf, m_global);
    EXPECT_EQ(Script_GlobalCount(), 3);
    ASSERT_NE(Script_GlobalCode(0), nullptr);
    EXPECT_EQ(Script_GlobalCode(0)->isScript, 1);

    g_globalRuns = 0;
    // Now the first script ends the game, which stops the loop. The count drops from 3 to 1, which
    // also shows that a second prepare replaces the earlier list instead of adding to it.
    g_globalEndsGame = true;
    ASSERT_TRUE(Script_Prepare(globals, 3));
    EXPECT_EQ(g_globalRuns, 1);
    EXPECT_EQ(Script_GlobalCount(), 1);
}

TEST_F(CompiledModuleTest, PrepareBindsScriptsAndGivesMethodsTheirText) {
    ASSERT_TRUE(Script_Prepare(nullptr, 0));
    // Scripts are found by the address of their native function. scr_double sits at index 2
    // because of the empty position, and global_init belongs to no script, so it gives null.
    EXPECT_EQ(Script_FindByFunction(&scr_double), Script_ByIndex(2));
    EXPECT_EQ(Script_FindByFunction(&global_init), nullptr);
    RValue* toString = QPObjectBase::FindSlotByName(Method_Prototype(), "toString");
    ASSERT_NE(toString, nullptr);
    EXPECT_EQ(toString->flags, 6u);

    CScriptRef named(0, VALUE_UNSET);
    named.name = "jump";
    CScriptRef anonymous(0, VALUE_UNSET);
    RValue text;
    RValue_InitUndefined(text);
    Method_FunctionText(text, &named);
    EXPECT_STREQ(RValue_TextOrEmpty(text), "function jump");
    // Without a name the text ends after the keyword, with no trailing space.
    Method_FunctionText(text, &anonymous);
    EXPECT_STREQ(RValue_TextOrEmpty(text), "function");
    RValue_Release(text);
}

TEST_F(CompiledModuleTest, BuiltinCallsBorrowArgumentsUnderTheBuiltinsName) {
    RValue a, b, result;
    RValue_FromReal(a, 2);
    RValue_FromReal(b, 3);
    // The result starts as a string, so the call has to replace a value of another kind and not
    // merely write a number.
    RValue_FromText(result, "old");
    // Callers pass an array of pointers to values, whereas a built-in receives one contiguous
    // array of values.
    RValue* args[2] = {&a, &b};
    g_nameDuringCall = nullptr;
    Builtin_CallByIndex(m_player, m_player, result, 2, g_callAdd.id, args);
    EXPECT_EQ(RValue_Kind(result), VALUE_REAL);
    EXPECT_EQ(result.real, 5.0);
    EXPECT_STREQ(g_nameDuringCall, "add_numbers");
    EXPECT_EQ(Builtin_CurrentName(), nullptr);

    // An index without a built-in leaves the result undefined.
    Builtin_CallByIndex(m_player, m_player, result, 2, 99, args);
    EXPECT_EQ(RValue_Kind(result), VALUE_UNDEFINED);
}

TEST_F(CompiledModuleTest, BuiltinCallsLendArgumentsSideBySideAndGatherScatteredOnes) {
    RValue values[3], result;
    RValue_FromReal(values[0], 2);
    RValue_FromReal(values[1], 3);
    RValue_FromReal(values[2], 40);
    RValue_InitUndefined(result);
    // Arguments already in one array reach the built-in as that array.
    RValue* inOrder[2] = {&values[0], &values[1]};
    Builtin_CallByIndex(m_player, m_player, result, 2, g_callAdd.id, inOrder);
    // The same address proves that nothing was copied.
    EXPECT_EQ(g_argumentsSeen, values);
    EXPECT_EQ(result.real, 5.0);
    // Scattered ones are gathered in the order given.
    RValue* scattered[2] = {&values[2], &values[0]};
    Builtin_CallByIndex(m_player, m_player, result, 2, g_callAdd.id, scattered);
    EXPECT_NE(g_argumentsSeen, values);
    // Lending from the first pointer would be wrong here: args[1] would lie past the end of the
    // array. The built-in therefore has to see a separate array holding 40 and 2.
    EXPECT_NE(g_argumentsSeen, values + 2);
    EXPECT_EQ(result.real, 42.0);
}

std::vector<std::string> g_raised;
// Copies the text and returns without throwing, so the built-in call carries on and its result can
// be checked.
void RecordRaised(const char* text) { g_raised.emplace_back(text); }

TEST_F(CompiledModuleTest, SharedNativesRaiseNotBuiltByNameOrAnswerZero) {
    // One native function can stand behind many names; its message takes the name from the
    // built-in being called.
    Builtin_Register("later_builtin", &Builtin_NotBuilt, 1, 0);
    Builtin_Register("fixed_zero", &Builtin_ReturnZero, -1, 0);
    int32_t later = -1, zero = -1;
    ASSERT_TRUE(Builtin_FindId("later_builtin", &later));
    ASSERT_TRUE(Builtin_FindId("fixed_zero", &zero));
    RValue arg, result;
    RValue_FromText(arg, "x");
    RValue_FromText(result, "old");
    RValue* args[1] = {&arg};
    g_raised.clear();
    ScriptErrorHandler previous = Error_SetHandler(&RecordRaised);
    Builtin_CallByIndex(m_player, m_player, result, 1, later, args);
    // Restored before the assertions, since a failed ASSERT returns at once and would leave the
    // recorder installed.
    Error_SetHandler(previous);
    ASSERT_EQ(g_raised.size(), 1u);
    EXPECT_EQ(g_raised[0], "later_builtin: not built yet");
    EXPECT_EQ(RValue_Kind(result), VALUE_UNDEFINED);

    Builtin_CallByIndex(m_player, m_player, result, 1, zero, args);
    EXPECT_EQ(RValue_Kind(result), VALUE_REAL);
    EXPECT_EQ(result.real, 0.0);
    RValue_Release(arg);
    RValue_Release(result);
}

TEST_F(CompiledModuleTest, ExtensionCallsTakeCountedCopiesAndReleaseThem) {
    RValue text, result;
    RValue_FromText(text, "payload");
    RValue_InitUndefined(result);
    RValue* args[1] = {&text};
    // Extension ids start at 500000, so 500004 reaches the callback as 4.
    Extension_CallFunction(m_player, m_player, result, 1, 500004, args);
    EXPECT_EQ(g_extensionId, 4);
    EXPECT_EQ(g_extensionStringCount, 2);  // the caller's and the copy's
    // A count still at 2 here would mean that the copy made for the call was not released.
    EXPECT_EQ(text.str->count, 1);
    EXPECT_EQ(result.real, 123.0);
    RValue_Release(text);
}

TEST_F(CompiledModuleTest, CodeObjectsRunByKindAndSwitch) {
    const int32_t scriptPosition = Code_Add(kDoubleCode, 0);
    CCode* script = Code_Get(scriptPosition);
    ASSERT_NE(script, nullptr);
    EXPECT_EQ(script->kind, 1);
    EXPECT_STREQ(script->name, "cvx_Script_scr_double");
    EXPECT_STREQ(script->source, "");
    EXPECT_EQ(script->isScript, 1);
    EXPECT_EQ(Code_Get(Code_Add(kStepCode, 1))->isScript, 0);
    // A code index of -1 has no code object behind it, and a position one past the last gives null
    // as well.
    EXPECT_EQ(Code_Get(Code_Add(-1, 0)), nullptr);
    EXPECT_EQ(Code_Get(Code_Count()), nullptr);

    // A script entry runs with a result value and no arguments.
    RValue result;
    RValue_FromReal(result, 5);
    EXPECT_TRUE(Code_Execute(m_player, m_player, script, result, 0));
    // With no argument given, scr_double works from 0, and its result replaces the 5.
    EXPECT_EQ(result.real, 0.0);

    // The second argument selects the kind. Executing a constant runs no function; it hands its
    // stored value to the result.
    CCode* constant = Code_Get(Code_Add(kDoubleCode, 2));
    EXPECT_EQ(constant->kind, CODE_KIND_CONSTANT);
    RValue_FromReal(constant->constant, 9);
    EXPECT_TRUE(Code_Execute(m_player, m_player, constant, result, 0));
    EXPECT_EQ(result.real, 9.0);

    // While execution is off, Code_Execute still returns true but leaves the result alone. The
    // error flag is set first because a real run would clear it.
    Code_SetExecutionEnabled(false);
    Error_State().quietErrorFlag = true;
    RValue_FromReal(result, 1);
    EXPECT_TRUE(Code_Execute(m_player, m_player, script, result, 0));
    EXPECT_EQ(result.real, 1.0);
    EXPECT_TRUE(Error_State().quietErrorFlag);  // nothing ran, nothing was cleared
    // The switch is process-wide, so it has to be on again for the tests that follow.
    Code_SetExecutionEnabled(true);
}

TEST_F(CompiledModuleTest, CodeObjectsJoinTheGlobalListUnlessTheTopBitIsSet) {
    const int32_t before = Code_ListCount();
    auto* listed = new CCode(kStepCode, 0);
    // The top bit of the index is a marker, not part of the number: the second object keeps index
    // kStepCode and is flagged as not listed. New objects go to the head of the list.
    auto* unlisted = new CCode(static_cast<int32_t>(0x80000000u | kStepCode), 0);
    EXPECT_EQ(Code_ListCount(), before + 1);
    EXPECT_EQ(Code_ListHead(), listed);
    EXPECT_EQ(unlisted->index, kStepCode);
    EXPECT_EQ(unlisted->notListed, 1);
    // Deleting the unlisted object must not lower the count, or the total would end up one below
    // its start.
    delete unlisted;
    delete listed;
    EXPECT_EQ(Code_ListCount(), before);
}

TEST_F(CompiledModuleTest, FunctionObjectIsMadeOnceAsARootedMethodStruct) {
    CCode* code = Code_Get(Code_Add(kDoubleCode, 0));
    QPObjectBase* function = CCode::GetFunctionObject(code);
    ASSERT_NE(function, nullptr);
    EXPECT_STREQ(function->classText, "[[Method]]");
    // The second request returns the object stored by the first, so it is freed only once.
    EXPECT_EQ(CCode::GetFunctionObject(code), function);
    QPObjectBase::FreeNow(function, false);
}

TEST(CompiledValues, RealAndBoolOfAnyValue) {
    RValue number;
    RValue_FromInt32(number, 7);
    EXPECT_EQ(RValue_AsReal(number), 7.0);
    RValue_FromReal(number, 0.7);
    EXPECT_EQ(RValue_AsReal(number), 0.7);
    EXPECT_TRUE(RValue_AsBool(number));
    RValue_FromReal(number, 0.5);
    // The limit lies at 0.5 and is exclusive: 0.7 is true, 0.5 is false, unlike a C++ conversion
    // of a non-zero number.
    EXPECT_FALSE(RValue_AsBool(number));
}

// ---- the scratch arena ----

TEST(ScratchArena, SettlesAtTheLargestNeedOfAFrame) {
    // The arena is shared by the whole process, so it is emptied first to give the sizes below a
    // known start.
    Scratch_FreeAll();
    Scratch_Reset();
    auto* first = static_cast<char*>(Scratch_Alloc(64));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Scratch_TargetSize(), 96u);  // 3/2 of the need
    // The main block changes size only at a reset, when it takes on the target size reached so
    // far.
    Scratch_Reset();
    EXPECT_EQ(Scratch_MainSize(), 96u);
    // Fits the main block: no growth, consecutive results.
    auto* a = static_cast<char*>(Scratch_Alloc(32));
    auto* b = static_cast<char*>(Scratch_Alloc(32));
    EXPECT_EQ(b, a + 32);
    // More than is left: an extra block of 3/2 of the target size.
    Scratch_Alloc(64);
    EXPECT_EQ(Scratch_TargetSize(), 144u);
    // Larger than everything so far: 3/2 of the request.
    Scratch_Alloc(1000);
    EXPECT_EQ(Scratch_TargetSize(), 1500u);
    Scratch_Reset();
    EXPECT_EQ(Scratch_MainSize(), 1500u);
    // 1400 fits into the 1500 bytes, so the target stays put. The memory is expected to start out
    // zeroed.
    auto* fresh = static_cast<char*>(Scratch_Alloc(1400));
    EXPECT_EQ(fresh[0], 0);
    EXPECT_EQ(Scratch_TargetSize(), 1500u);
    Scratch_FreeAll();
}

}  // namespace

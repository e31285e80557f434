// The miscellaneous and platform-stub built-ins, and the argument rules of script execution, called
// as scripts call them.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/runtime/gc.h"
#include "core/runtime/object_base.h"
#include "core/runtime/script_array.h"
#include "core/vm/vm_services.h"
#include "system_test_support.h"

namespace {

using MiscTest = SystemBuiltinTest;

TEST_F(MiscTest, DebugMessagesFormatAndSplitLongTexts) {
    Text format("a{0}b");
    Call("show_debug_message", {format, Real(5)});
    // A lone argument that is not a string is turned into text first, so the number 5 prints as
    // "5".
    Call("show_debug_message", {Real(5)});
    EXPECT_EQ(Lines(), (std::vector<std::string>{"a5b\n", "5\n"}));

    Lines().clear();
    // A long text is cut into pieces of 1023 characters: 2500 = 1023 + 1023 + 454. Only the last
    // piece carries the newline, so the output still reads as one line.
    const std::string long_text(2500, 'x');
    Text text(long_text.c_str());
    Call("show_debug_message", {text});
    ASSERT_EQ(Lines().size(), 3u);
    EXPECT_EQ(Lines()[0], std::string(1023, 'x'));
    EXPECT_EQ(Lines()[1], std::string(1023, 'x'));
    EXPECT_EQ(Lines()[2], std::string(454, 'x') + "\n");

    Lines().clear();
    // The limit for splitting is not the size of a piece: 1024 characters, one more than a piece
    // holds, still go out whole as a single line.
    const std::string exact(1024, 'y');
    Text whole(exact.c_str());
    Call("show_debug_message", {whole});
    EXPECT_EQ(Lines(), std::vector<std::string>{exact + "\n"});

    Lines().clear();
    // The array value is put together by hand, so the array pointer, kind and flags must all be
    // set before it is used as an argument.
    RValue values;
    values.array = Array_New();
    values.kind = VALUE_ARRAY;
    values.flags = 0;
    values.array->SetLength(2);
    RValue_FromReal(*values.array->ElementAt(0), 1);
    RValue_FromText(*values.array->ElementAt(1), "two");
    // Placeholders pick elements by index and not by order: {1} takes "two" and {0} takes 1,
    // giving "two-1".
    Text pair("{1}-{0}");
    Call("show_debug_message_ext", {pair, values});
    EXPECT_EQ(Lines(), std::vector<std::string>{"two-1\n"});
    // The messages name string_build_ext, not the built-in that was called, and count arguments
    // from 0.
    ExpectErrors({{"show_debug_message_ext", {Real(1), values}, "string_build_ext :: argument 0 is not a string"},
                  {"show_debug_message_ext", {pair, Real(1)}, "string_build_ext :: argument 1 is not an array"}});
    // The array is shared by the calls above, so it is released only after the last of them.
    RValue_Release(values);
}

TEST_F(MiscTest, DebugEventsMatchByPrefixAndAlwaysAnswerAStruct) {
    // Cleared first, so that finding the flag set below can only come from the event.
    Interpreter_TraceFlag() = false;
    // The extra "Now" shows that the command is matched by its beginning and not as a whole word.
    Text traceOn("VMTraceOnNow");
    RValue r = Call("debug_event", {traceOn});
    EXPECT_TRUE(Interpreter_TraceFlag());
    ASSERT_EQ(RValue_Kind(r), VALUE_OBJECT);
    EXPECT_EQ(r.object->objectKind, OBJECT_KIND_STRUCT);
    Text traceOff("VMTraceOff");
    Call("debug_event", {traceOff});
    EXPECT_FALSE(Interpreter_TraceFlag());

    Text ignore("VMBadRefsIgnore");
    Call("debug_event", {ignore});
    EXPECT_TRUE(Variable_UnsetTolerance());
    Text crash("VMBadRefsCrash");
    Call("debug_event", {crash});
    EXPECT_FALSE(Variable_UnsetTolerance());

    Text unknown("NoSuchCommand");
    // An unknown command still answers a struct, so a script can read the result without checking
    // its kind; the struct just lacks the fields of the known commands.
    RValue nothing = Call("debug_event", {unknown});
    ASSERT_EQ(RValue_Kind(nothing), VALUE_OBJECT);
    EXPECT_FALSE(QPObjectBase::HasProperty(nothing.object, "usedMem"));

    Text used("GetUsedMem");
    RValue memory = Call("debug_event", {used});
    RValue* usedMem = QPObjectBase::FindSlotByName(memory.object, "usedMem");
    ASSERT_NE(usedMem, nullptr);
    // The figure is a 64-bit integer, so it must be read from i64 and not from real.
    EXPECT_EQ(RValue_Kind(*usedMem), VALUE_INT64);
    EXPECT_GT(usedMem->i64, 0);

    // Quiet resource counts fill the struct and print nothing.
    Lines().clear();
    Text counts("ResourceCounts");
    // The second argument 1 asks for silence. The same command without it, further down, prints
    // its table line by line.
    RValue table = Call("debug_event", {counts, Real(1)});
    EXPECT_TRUE(Lines().empty());
    for (const char* key : {"listCount", "mapMaxIndex", "bufferArrayAllocatedSize", "timeSourceCount", "spriteCount",
                            "roomCount"}) {
        EXPECT_NE(QPObjectBase::FindSlotByName(table.object, key), nullptr) << key;
    }
    Call("debug_event", {counts});
    ASSERT_FALSE(Lines().empty());
    EXPECT_EQ(Lines()[0], "Resource Counts\n");
    // This line expects no list to be alive at this point, so a list left behind by earlier code
    // in the process would show up here.
    EXPECT_EQ(Lines()[1], "DS Lists: 0\n");
}

TEST_F(MiscTest, CollectorControls) {
    // Negative times are raised to 0: -5 is stored as 0, and it reads back as a 64-bit integer.
    Call("gc_target_frame_time", {Real(-5)});
    RValue target = Call("gc_get_target_frame_time", {});
    ASSERT_EQ(RValue_Kind(target), VALUE_INT64);
    EXPECT_EQ(target.i64, 0);
    Call("gc_target_frame_time", {Real(1500)});
    EXPECT_EQ(GC_GetTargetFrameTime(), 1500);
    // The collector's switch outlives this test, so its state is kept here and put back by
    // GC_Enable once both settings have been tried.
    const bool was = GC_IsEnabled();
    Call("gc_enable", {Real(0)});
    EXPECT_EQ(CallReal("gc_is_enabled", {}), 0);
    Call("gc_enable", {Real(1)});
    EXPECT_EQ(CallReal("gc_is_enabled", {}), 1);
    GC_Enable(was);
    RValue stats = Call("gc_get_stats", {});
    ASSERT_EQ(RValue_Kind(stats), VALUE_OBJECT);
    RValue* generations = QPObjectBase::FindSlotByName(stats.object, "num_objects_in_generation");
    ASSERT_NE(generations, nullptr);
    ASSERT_EQ(RValue_Kind(*generations), VALUE_ARRAY);
    // One element for each generation, so the array's length must agree with num_generations,
    // which is stored as a real.
    EXPECT_EQ(generations->array->Length(), 5);
    EXPECT_EQ(QPObjectBase::FindSlotByName(stats.object, "num_generations")->real, 5);
}

TEST_F(MiscTest, UnsupportedPlatformBuiltinsAnswerZeroWithNotices) {
    struct Case {
        const char* name;
        std::vector<RValue> args;
        const char* line;
    };
    Text text("hello");
    const Case cases[] = {
        {"win8_share_text", {text, text, text}, "Windows8 functionality not supported\n"},
        {"win8_device_touchscreen_available", {}, "Windows8 functionality not supported\n"},
        {"uwp_appbar_enable", {Real(1)}, "Windows UWP functionality not supported\n"},
    };
    for (const Case& c : cases) {
        // Calling twice shows that the notice is printed on each call and not just the first time.
        for (int call = 0; call < 2; ++call) {
            Lines().clear();
            EXPECT_EQ(CallReal(c.name, c.args), 0) << c.name;
            EXPECT_EQ(Lines(), std::vector<std::string>{c.line}) << c.name;
        }
    }
}

TEST_F(MiscTest, ScriptExecutionArgumentRules) {
    RValue three;
    three.array = Array_New();
    three.kind = VALUE_ARRAY;
    three.flags = 0;
    three.array->SetLength(3);
    // Despite its name, this holds the id of time_bpm_to_seconds, which turns beats per minute
    // into seconds per beat.
    int32_t sqrtId = -1;
    ASSERT_TRUE(Builtin_FindId("time_bpm_to_seconds", &sqrtId));
    // The offset may equal the array's length but not pass it: with three elements 3 is allowed
    // and 4 is not. When an offset is given, a value that is no array counts as length 0, hence
    // the range 0..0; without one, the missing array itself is reported.
    ExpectErrors({
        {"script_execute", {}, "Trying to execute non-existing script."},
        {"script_execute", {Real(99999)}, "Trying to execute non-existing script."},
        {"script_execute_ext", {Real(sqrtId)}, "script_execute_ext : argument 2 is not an array"},
        {"script_execute_ext", {Real(sqrtId), three, Real(4)}, "array base offset 4 is out of range 0..3"},
        {"script_execute_ext", {Real(sqrtId), Real(0), Real(1)}, "array base offset 1 is out of range 0..0"},
    });
    // An id below the built-in count calls that built-in with the remaining arguments.
    Errors().clear();
    // 60 seconds / 120 beats = 0.5.
    EXPECT_EQ(CallReal("script_execute", {Real(sqrtId), Real(120)}), 0.5);
    // script_execute_ext passes a range of the array: from the offset, at most count elements.
    int32_t showId = -1;
    ASSERT_TRUE(Builtin_FindId("show_debug_message", &showId));
    RValue_FromText(*three.array->ElementAt(0), "{0}!");
    RValue_FromText(*three.array->ElementAt(1), "x");
    RValue_FromText(*three.array->ElementAt(2), "y");
    Lines().clear();
    // The first element passed acts as the format and the rest as its values, so a count of 2 from
    // offset 0 prints "x!".
    Call("script_execute_ext", {Real(showId), three, Real(0), Real(2)});  // "{0}!" with "x"
    // With no count the range runs to the end of the array. "x" has no placeholder, so "y" is
    // dropped.
    Call("script_execute_ext", {Real(showId), three, Real(1)});           // "x" with "y"
    Call("script_execute_ext", {Real(showId), three, Real(3)});           // nothing
    Call("script_execute_ext", {Real(showId), three, Real(0), Real(-3)}); // a negative count: nothing
    // The last two calls pass an empty range. The built-in still runs, without arguments, and
    // prints "undefined" instead of raising an error.
    EXPECT_EQ(Lines(), (std::vector<std::string>{"x!\n", "x\n", "undefined\n", "undefined\n"}));
    EXPECT_TRUE(Errors().empty());
    RValue_Release(three);

    // Ids without a script fall into two groups: -1 and 104000 answer "<undefined>", while 99999
    // answers "<unknown>". A built-in's id answers the built-in's name.
    EXPECT_EQ(CallText("script_get_name", {Real(-1)}), "<undefined>");
    EXPECT_EQ(CallText("script_get_name", {Real(99999)}), "<unknown>");
    EXPECT_EQ(CallText("script_get_name", {Real(sqrtId)}), "time_bpm_to_seconds");
    EXPECT_EQ(CallText("script_get_name", {Real(100000 + 4000)}), "<undefined>");
}

TEST_F(MiscTest, AssetLookupsTakeOnlyStringNames) {
    Errors().clear();
    EXPECT_EQ(CallReal("asset_get_index", {Real(5)}), -1);
    EXPECT_EQ(CallReal("asset_get_type", {Real(5)}), -1);
    // Each lookup reports the wrong type and still returns -1, the two in call order. These
    // messages count arguments from 1.
    EXPECT_EQ(Errors(), (std::vector<std::string>{
                            "asset_get_index argument 1 incorrect type (number) expecting a String (QPGS)",
                            "asset_get_type argument 1 incorrect type (number) expecting a String (QPGS)"}));
}

}  // namespace

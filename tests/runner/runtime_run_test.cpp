// The script runtime inside a running game: a builder-made data file whose one instance makes
// garbage every frame and meets the runtime's failures (an exhausted heap, text conversions that
// raise), run through the runner's test entry. The event handlers are compiled functions of the
// test bound by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "compiled_game_support.h"
#include "core/runtime/compiled_code.h"
#include "core/base/console.h"
#include "core/runtime/gc.h"
#include "core/base/memory_manager.h"
#include "core/runtime/object_base.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_ref.h"
#include "core/runtime/script_string.h"
#include "core/base/text_builder.h"
#include "core/runtime/weak_ref.h"
#include "game_data_builder.h"
#include "object_room_records.h"
#include "records.h"
#include "runner/test_entry.h"

using namespace gamedata;

namespace {

constexpr int kFrames = 1000;
constexpr int kGarbagePerFrame = 20;
constexpr int kCheckedFrames = 200;

struct RunRecord {
    int steps = 0;
    int32_t liveAtFirstStep = 0;
    int32_t mostLive = 0;
    bool formatTwoWhileRunning = false;
    bool hiddenAliveAtLastStep = false;
    std::vector<std::string> caught;  // messages of the script errors the Step event caught
    std::string textAfterErrors;      // conversions made after the caught errors
    std::string heapProblem;          // the first report of the heap check between two frames' slices
};
RunRecord g_run;

// The hidden instance a room keeps for its scripts: rooted only while a room is current.
QPObjectBase* g_hidden = nullptr;
CWeakRef* g_hiddenWatch = nullptr;
QPObjectBase* HiddenInstance() { return g_hidden; }

// A toString that fails as a script's would.
RValue& FailingToString(QPObjectBase*, QPObjectBase*, RValue& result, int, RValue**) {
    CompiledFrameScope frame("cvx_Script_failing_toString", nullptr);
    Error_Raise("toString failed");
    return result;
}

std::string TextOf(const RValue& value) {
    TextBuilder builder;
    RValue_AppendText(&builder, value);
    return TextBuilder_Text(&builder);
}

// A value holding a new array of the given length (elements real 0).
RValue NewArray(int32_t length) {
    RValue value;
    value.array = Array_New();
    value.flags = 0;
    value.kind = VALUE_ARRAY;
    value.array->SetLength(length);
    return value;
}

// Runs one step that must fail with a script error, and records the error's message.
template <typename Step>
void CatchScriptError(Step step) {
    try {
        step();
        g_run.caught.emplace_back("<no error>");
    } catch (const QPCVXException& exception) {
        RValue* message = QPObjectBase::FindSlotByName(exception.Value().object, "message");
        g_run.caught.emplace_back(message != nullptr ? RValue_TextOrEmpty(*message) : "<no message>");
    }
}

void WorkerCreate(CInstance*, CInstance*) {
    g_hidden = QPObjectBase::Allocate(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    g_hiddenWatch = new CWeakRef();
    g_hiddenWatch->SetTarget(g_hidden);
    GC_AddRoot(g_hiddenWatch);
}

void WorkerStep(CInstance* self, CInstance*) {
    CompiledFrameScope frame("cvx_Object_obj_worker_Step_0", reinterpret_cast<QPObjectBase*>(self));
    ++g_run.steps;
    // The previous frame's collector call left the heap sound, whatever step its pass is at (the
    // first frames hold many passes, the errors raised below among them; the rest repeat them).
    if (g_run.steps <= kCheckedFrames) {
        if (const char* report = GC_VerifyHeap(); *report != '\0' && g_run.heapProblem.empty())
            g_run.heapProblem = "step " + std::to_string(g_run.steps) + ": " + report;
    }
    // Garbage: structs, each holding an array, dropped at once.
    for (int i = 0; i < kGarbagePerFrame; ++i) {
        RValue garbage;
        RValue_FromNewStruct(garbage);
        RValue array = NewArray(2);
        QPObjectBase::SetNamedValue(garbage.object, "items", array, 7);
        RValue_Release(array);
        RValue_Release(garbage);
    }
    const int32_t live = GC_SlotTable().liveCount;
    if (g_run.steps == 1) g_run.liveAtFirstStep = live;
    g_run.mostLive = std::max(g_run.mostLive, live);
    g_run.formatTwoWhileRunning = Console_Settings().gameFormat2;
    g_run.hiddenAliveAtLastStep = g_hiddenWatch != nullptr && g_hiddenWatch->target == g_hidden;

    if (g_run.steps == 10) {
        // An exhausted heap is a script error, never a null written through.
        CatchScriptError([] {
            volatile size_t request = SIZE_MAX - 8;
            if (MemoryManager_Allocate(request, __FILE__, __LINE__, false) == nullptr)
                g_run.caught.emplace_back("<null returned>");
        });
        // An unset element inside an array, and a struct whose toString fails, inside an array.
        CatchScriptError([] {
            RValue array = NewArray(2);
            RValue_InitUnset(*array.array->ElementAt(1));
            struct Release {
                RValue& value;
                ~Release() { RValue_Release(value); }
            } release{array};
            TextOf(array);
        });
        CatchScriptError([] {
            RValue method;
            RValue_FromNewMethod(method);
            static_cast<CScriptRef*>(method.object)->compiledFn = &FailingToString;
            RValue failing;
            RValue_FromNewStruct(failing);
            QPObjectBase::SetNamedValue(failing.object, "toString", method, 7);
            RValue array = NewArray(1);
            RValue_Assign(*array.array->ElementAt(0), failing);
            struct Release {
                RValue& value;
                ~Release() { RValue_Release(value); }
            } release{array};
            TextOf(array);
        });
    }
    if (g_run.steps == 11) {
        // The next frame converts as if nothing had failed: a plain string unquoted, an array and a
        // struct in it not taken for ones already being converted.
        RValue text;
        RValue_FromText(text, "hi");
        RValue array = NewArray(1);
        RValue_Assign(*array.array->ElementAt(0), text);
        g_run.textAfterErrors = TextOf(text) + " " + TextOf(array);
        RValue_Release(array);
        RValue_Release(text);
    }
}

std::string WriteGame(const std::string& dir, const CodeNameTable& code) {
    std::string error;

    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord worker;
    ObjectEventRecord create;
    create.type = 0;
    create.code = "cvx_Object_obj_worker_Create_0";
    ObjectEventRecord step;
    step.type = 3;
    step.code = "cvx_Object_obj_worker_Step_0";
    worker.events = {create, step};
    EXPECT_TRUE(objects.Add("obj_worker", worker, std::nullopt, &error)) << error;

    AssetTable<RoomSourceRecord> rooms{"room"};
    RoomSourceRecord room;
    RoomInstancePlacement placement;
    placement.object = "obj_worker";
    placement.id = 100000;
    room.instances = {placement};
    EXPECT_TRUE(rooms.Add("room_work", room, std::nullopt, &error)) << error;
    HeaderRecord header;
    header.name = "runtime";
    header.projectName = "runtime-test";
    header.displayName = "Runtime";
    header.windowWidth = 64;
    header.windowHeight = 64;
    header.roomOrder = {0};
    header.lastInstanceId = 100000;
    return WriteObjectRoomGame(dir, header, OptionsRecord{}, objects, rooms, code);
}

using RuntimeRun = GameRunTest;

TEST_F(RuntimeRun, GarbageIsCollectedEveryFrameAndFailuresLeaveTheRuntimeUsable) {
    const std::string dir = (std::filesystem::temp_directory_path() / "runtime-run").string();
    std::filesystem::remove_all(dir);
    CompiledTestModule module({{"cvx_Object_obj_worker_Create_0", WorkerCreate},
                               {"cvx_Object_obj_worker_Step_0", WorkerStep}});
    const std::string path = WriteGame(dir, module.CodeNames());
    g_run = RunRecord{};
    ASSERT_TRUE(GC_AddRoomRootSource(&HiddenInstance));
    RunnerTestOptions options;
    options.dataFile = path;
    options.frames = kFrames;
    // A pass never waits for the free thread to get the processor, so the bound below holds however
    // busy the machine is.
    GC_SetAwaitFreeThread(true);
    const RunnerTestResult run = Runner_RunForTest(options);
    GC_SetAwaitFreeThread(false);
    GC_RemoveRoomRootSource(&HiddenInstance);

    EXPECT_EQ(run.exitStatus, 0) << run.Text();
    EXPECT_EQ(run.framesRun, kFrames);
    EXPECT_EQ(g_run.steps, kFrames);
    EXPECT_EQ(g_run.heapProblem, "");
    // Without a collection every frame the count would grow by the garbage of every frame (two objects
    // a piece); the heap is small enough for a pass to end within a frame or two.
    EXPECT_LE(g_run.mostLive, g_run.liveAtFirstStep + 4 * 2 * kGarbagePerFrame)
        << "live objects at the first step " << g_run.liveAtFirstStep;
    // The room's hidden instance stayed while the room was current, and went with the game.
    EXPECT_TRUE(g_run.hiddenAliveAtLastStep);
    EXPECT_EQ(GC_SlotTable().liveCount, 0);

    EXPECT_EQ(g_run.caught, (std::vector<std::string>{
                                "Memory allocation failed: Attempting to allocate 18446744073709551607 bytes\n",
                                "STRING argument is unset", "toString failed"}));
    EXPECT_EQ(g_run.textAfterErrors, "hi [ \"hi\" ]");

    // Lines printed before the next game's header is read go out unchanged again.
    EXPECT_TRUE(g_run.formatTwoWhileRunning);
    EXPECT_FALSE(Console_Settings().gameFormat2);
    g_hidden = nullptr;
    g_hiddenWatch = nullptr;
}

}  // namespace

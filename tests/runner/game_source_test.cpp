// A game written in the builder's JSON source form (tests/fixtures/two_rooms: two objects, two rooms,
// the room order by name), built by the gamedata-build tool and run through the runner's test entry.
// The compiled handlers are the test's own, in the order code.json lists them; they log the events
// each instance receives and read the built-in variables a game reads.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/runtime/builtin_registry.h"
#include "core/runtime/compiled_code.h"
#include "core/runtime/instance.h"
#include "core/runtime/object_base.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_string.h"
#include "draw/draw_services.h"
#include "gfx/draw_state.h"
#include "objects/event_dispatch.h"
#include "objects/object_def.h"
#include "rooms/room.h"
#include "runner/test_entry.h"
#include "runner/window.h"
#include "test_paths.h"

namespace {

std::vector<std::string> g_events;
// Variables read by handlers, "<when>: <name>" -> the value as text.
std::map<std::string, std::string> g_read;
int g_steps = 0;
int32_t g_createdId = -1;
size_t g_pairsAtStart = 99;
uint32_t g_drawColour = 0;
uint32_t g_windowColour = 0;

void Log(const char* what, CInstance* self) {
    g_events.push_back(std::string(what) + " " + (self != nullptr ? std::to_string(self->id) : "-"));
}

std::string ValueText(const RValue& value) {
    if (RValue_Kind(value) == VALUE_STRING) return value.str != nullptr ? value.str->text : "";
    const double real = RValue_GetReal(value);
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", real);
    return text;
}

// Reads built-in variables by name, as compiled code does through the registry.
void Read(const char* when, CInstance* self, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        RValue value;
        const int32_t id = BuiltinVar_FindByName(name);
        std::string text = "(unknown)";
        if (id >= 0 && BuiltinVar_Get(self, id, ARRAY_INDEX_NONE, &value)) text = ValueText(value);
        RValue_ReleaseIfCounted(value);
        g_read[std::string(when) + ": " + name] = text;
    }
}

void CounterCreate(CInstance* self, CInstance*) {
    Log("counter Create", self);
    Read("counter Create", self,
         {"room", "room_first", "room_last", "room_width", "room_height", "room_speed", "room_caption",
          "room_persistent", "caption_health", "game_id", "game_display_name", "game_project_name",
          "working_directory", "temp_directory", "program_directory"});
    g_pairsAtStart = CollisionPairs().size();
    g_drawColour = GR_Draw_GetColour();
    g_windowColour = Window_GetColour();
    self->alarms[0] = 2;
}
void CounterAlarm(CInstance* self, CInstance*) {
    Log("counter Alarm0", self);
    // A new instance in the middle of the alarm pass, as instance_create does: its id follows the
    // ids the data file placed.
    CInstance* made = Room_Current()->CreateInstanceAtDepth(0, 0, 0, Object_FindByName("obj_guard"));
    g_createdId = made->id;
    Instance_PerformEvent(made, made, EVENT_CREATE, 0);
}
void CounterStep(CInstance* self, CInstance*) {
    ++g_steps;
    if (g_steps != 3) return;
    Log("counter Step3", self);
    Read("counter Step3", self, {"fps_real"});
    // room = room_next(room): through the variable a game writes.
    RValue next;
    RValue_FromReal(next, 1.0);
    BuiltinVar_Set(self, BuiltinVar_FindByName("room"), ARRAY_INDEX_NONE, &next);
}
void CounterGameStart(CInstance* self, CInstance*) { Log("counter GameStart", self); }
void CounterRoomStart(CInstance* self, CInstance*) { Log("counter RoomStart", self); }
void CounterRoomEnd(CInstance* self, CInstance*) { Log("counter RoomEnd", self); }
void GuardCreate(CInstance* self, CInstance*) { Log("guard Create", self); }
void GuardRoomStart(CInstance* self, CInstance*) {
    Log("guard RoomStart", self);
    Read(("guard RoomStart " + std::to_string(self->id)).c_str(), self, {"room", "room_caption", "room_width"});
}
void GuardGameEnd(CInstance* self, CInstance*) { Log("guard GameEnd", self); }
void GuardCollision(CInstance* self, CInstance*) { Log("guard Collision", self); }
void FirstRoomCode(CInstance* self, CInstance*) { Log("rm_first code", self); }

// The game's code table: the order code.json gives, which the runner checks at load.
struct Handler {
    const char* name;
    CompiledEventFn function;
};
const Handler kHandlers[] = {
    {"cvx_Object_obj_counter_Create_0", CounterCreate},
    {"cvx_Object_obj_counter_Alarm_0", CounterAlarm},
    {"cvx_Object_obj_counter_Step_0", CounterStep},
    {"cvx_Object_obj_counter_Other_2", CounterGameStart},
    {"cvx_Object_obj_counter_Other_4", CounterRoomStart},
    {"cvx_Object_obj_counter_Other_5", CounterRoomEnd},
    {"cvx_Object_obj_guard_Create_0", GuardCreate},
    {"cvx_Object_obj_guard_Other_4", GuardRoomStart},
    {"cvx_Object_obj_guard_Other_3", GuardGameEnd},
    {"cvx_Object_obj_guard_Collision_obj_counter", GuardCollision},
    {"cvx_Room_rm_first_Create", FirstRoomCode},
};
constexpr int kHandlerCount = int(sizeof kHandlers / sizeof kHandlers[0]);
CodeTableEntry g_codeTable[kHandlerCount];

int FillModule(CompiledCodeDescriptor* descriptor) {
    for (int i = 0; i < kHandlerCount; ++i) g_codeTable[i] = CodeTable_EventEntry(kHandlers[i].name, kHandlers[i].function);
    descriptor->codeCount = kHandlerCount;
    descriptor->codeTable = g_codeTable;
    return 0;
}

int RunTool(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class GameFromSource : public testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        ASSERT_EQ(SDL_GL_LoadLibrary(nullptr), 0) << SDL_GetError();
    }
};

TEST_F(GameFromSource, BuiltByTheToolItEntersItsFirstRoomAndRunsItsEventsInOrder) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "two-rooms";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string data = (dir / "data.win").string();
    const std::string tool = std::string(QP_BINARY_DIR) + "/bin/gamedata-build";
    ASSERT_EQ(RunTool(tool + " " + QP_SOURCE_DIR + "/tests/fixtures/two_rooms " + data), 0);

    g_events.clear();
    g_read.clear();
    g_steps = 0;
    g_createdId = -1;
    CompiledCode_SetModule(FillModule);
    const RunnerTestResult run = Runner_RunForTest({.dataFile = data, .frames = 5});
    CompiledCode_SetModule(nullptr);
    CodeTable_Reset();
    ASSERT_EQ(run.exitStatus, 0) << run.Text();

    // Placed instances take 100000 and 100001 in the first room and 100002 in the second; the
    // builder raised the header's last instance id to 100002, so the instance the alarm makes in
    // frame 2 is 100003 and collides with none of them.
    const std::vector<std::string> expected = {
        "counter Create 100000",  "guard Create 100001",      "counter GameStart 100000", "rm_first code -",
        "counter RoomStart 100000", "guard RoomStart 100001", "counter Alarm0 100000",    "guard Create 100003",
        "counter Step3 100000",   "counter RoomEnd 100000",   "guard Create 100002",      "guard RoomStart 100002",
        "guard GameEnd 100002",
    };
    EXPECT_EQ(g_events, expected);
    EXPECT_EQ(g_createdId, 100003);

    const std::string gameDir = dir.string() + "/";
    const std::map<std::string, std::string> values = {
        {"counter Create: room", "0"},
        {"counter Create: room_first", "0"},
        {"counter Create: room_last", "1"},
        {"counter Create: room_width", "400"},
        {"counter Create: room_height", "300"},
        {"counter Create: room_speed", "60"},  // the header's game speed in this format
        {"counter Create: room_caption", "First"},
        {"counter Create: room_persistent", "0"},
        {"counter Create: caption_health", "Health: "},
        {"counter Create: game_id", "4242"},
        {"counter Create: game_display_name", "Two Rooms"},
        {"counter Create: game_project_name", "two-rooms"},
        {"counter Create: working_directory", gameDir},
        {"guard RoomStart 100002: room", "1"},
        {"guard RoomStart 100002: room_caption", "Second"},
        {"guard RoomStart 100002: room_width", "800"},
    };
    for (const auto& [key, value] : values) EXPECT_EQ(g_read[key], value) << key;
    EXPECT_FALSE(g_read["counter Create: temp_directory"].empty());
    EXPECT_EQ(g_read["counter Create: program_directory"].back(), '/');
    EXPECT_NE(g_read["counter Step3: fps_real"], "0");  // measured by the frame loop

    // The header's feature mask leaves out the collision-pair bit: no pairs, though obj_guard has a
    // collision handler. The options' colours reached the window and the draw colour.
    EXPECT_EQ(g_pairsAtStart, 0u);
    EXPECT_EQ(g_windowColour, 0x203040u);
    EXPECT_EQ(g_drawColour, 0xFF8000u);
}

}  // namespace

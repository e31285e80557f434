// Gamepads as a game sees them: a pad that the raw back end serves, attached before the game starts,
// whose GUID carries the device's version as real pads report it, takes the compiled-in mapping
// written for every version of that device.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "compiled_game_support.h"
#include "objects/event_dispatch.h"
#include "platform/pad/fake_pad.h"
#include "runner/test_entry.h"

using namespace gamedata;

namespace {

std::vector<std::string> g_seen;  // per connected slot: "slot GUID description | mapping"

// Takes over the value: the text is copied out first, since the release may free the string behind
// it. A value of another kind gives a marker text, which then shows in the failed comparison.
std::string Text(RValue value) {
    std::string text = RValue_Kind(value) == VALUE_STRING ? value.str->text : "(not a text)";
    RValue_ReleaseIfCounted(value);
    return text;
}

// Logs one line for each of slots 0 to 11 that holds a pad. A plain function has no test object to
// report to, so the lines go to g_seen, which the test reads after the run.
void Step(CInstance* self, CInstance*) {
    for (int slot = 0; slot < 12; ++slot) {
        if (CallBuiltinReal(self, "gamepad_is_connected", {ScriptReal(slot)}) != 1) continue;
        g_seen.push_back(std::to_string(slot) + " " + Text(CallBuiltin(self, "gamepad_get_guid", {ScriptReal(slot)})) +
                         " " + Text(CallBuiltin(self, "gamepad_get_description", {ScriptReal(slot)})) + " | " +
                         Text(CallBuiltin(self, "gamepad_get_mapping", {ScriptReal(slot)})));
    }
    // The test allows three frames yet expects a single entry, so this request has to keep the
    // step from running again.
    Run_RoomRequest() = -100;
}

// Returns the path of the data file to run. The additions are checked with EXPECT because gtest's
// ASSERT macros return without a value, which a function returning a string cannot do.
std::string WriteGame(const std::string& dir, const CodeNameTable& code) {
    std::string error;
    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord probe;
    probe.events = {Event(3, 0, "pad_step")};
    EXPECT_TRUE(objects.Add("obj_probe", probe, std::nullopt, &error)) << error;
    RoomSourceRecord room;
    room.instances = {Place("obj_probe", 0, 0)};
    AssetTable<RoomSourceRecord> rooms{"room"};
    EXPECT_TRUE(rooms.Add("rm_pads", room, std::nullopt, &error)) << error;
    HeaderRecord header;
    header.name = "pads";
    header.projectName = "pads-test";
    header.windowWidth = 64;
    header.windowHeight = 64;
    header.roomOrder = {0};
    return WriteObjectRoomGame(dir, header, OptionsRecord{}, objects, rooms, code);
}

class GamepadGame : public GameRunTest {
protected:
    // The fake goes in before the test body and by pointer, so joysticks the test adds to pad
    // later are there when the runner starts.
    void SetUp() override { m_previous = Platform_SetPad(&pad); }
    void TearDown() override { Platform_SetPad(m_previous); }
    FakePad pad;

private:
    PadBackend* m_previous = nullptr;
};

TEST_F(GamepadGame, APadWhoseGuidCarriesItsVersionTakesTheMappingForEveryVersion) {
    FakePad::Joystick joystick;
    joystick.info.instance = 7;
    // The GUID holds these four as 16-bit numbers, low byte first, each followed by two zero
    // bytes: bus 0300, vendor 4c05, product cc09, version 1181. The expected mapping line has 0000
    // in place of 1181, so a match on the whole GUID would miss it.
    joystick.info.bus = 3;
    joystick.info.vendor = 0x054C;   // the second model of the compiled-in pads
    joystick.info.product = 0x09CC;
    joystick.info.version = 0x8111;  // as the driver reports it
    joystick.info.instanceName = joystick.info.productName = "Wireless Controller";
    for (PadAxisType axis : {PadAxisType::X, PadAxisType::Y, PadAxisType::Z, PadAxisType::RotationX,
                             PadAxisType::RotationY, PadAxisType::RotationZ}) {
        joystick.objects.push_back({PadObjectKind::Axis, axis});
    }
    joystick.objects.push_back({PadObjectKind::Hat, PadAxisType::Other});
    for (int b = 0; b < 13; ++b) joystick.objects.push_back({PadObjectKind::Button, PadAxisType::Other});
    pad.joysticks.push_back(joystick);
    pad.xboxAvailable = false;

    const std::string dir = (std::filesystem::temp_directory_path() / "gamepad-game").string();
    std::filesystem::remove_all(dir);
    // Made before the game is written, as the file needs its code names, and kept alive through
    // the run.
    CompiledTestModule module({{"pad_step", Step}});
    g_seen.clear();
    RunnerTestOptions options;
    options.dataFile = WriteGame(dir, module.CodeNames());
    options.frames = 3;
    const RunnerTestResult run = Runner_RunForTest(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    ASSERT_EQ(g_seen.size(), 1u) << run.Text();
    // The pad keeps its own GUID and takes the table's line.
    EXPECT_EQ(g_seen[0].rfind("4 030000004c050000cc09000011810000 PS4 Controller | "
                              "030000004c050000cc09000000000000,PS4 Controller,platform:linux,a:b0,b:b1,",
                              0),
              0u)
        << g_seen[0];
    EXPECT_FALSE(run.Logged("No gamepad mapping found", true)) << run.Text();
}

}  // namespace

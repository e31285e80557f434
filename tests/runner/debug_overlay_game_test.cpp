// What the debug overlay draws over a running game, and the virtual keys it shows: the audio debug
// display asked for by audio_debug or -audiodebug, and a virtual key in a GUI half the window's size
// that a touch on its place in the window presses. The Step event reads the window back before the
// frame draws, when it still holds the last frame with its overlay.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "compiled_game_support.h"
#include "gfx/gfx_services.h"
#include "input/input_builtins.h"
#include "objects/event_dispatch.h"
#include "runner/test_entry.h"

using namespace gamedata;

namespace {

enum class Mode { AudioBuiltin, AudioSwitch, VirtualKey, SyncGroups };

struct Seen {
    int frame = 0;
    std::vector<uint32_t> window;  // read in the third frame's step
    bool pressed = false;
};
Mode g_mode = Mode::AudioBuiltin;
Seen g_seen;
int g_width = 0, g_height = 0;

std::vector<uint32_t> ReadWindow() {
    std::vector<uint8_t> bytes;
    GpuFormat format = GpuFormat::Unknown;
    if (!GR_Screen_ReadPixels(0, 0, g_width, g_height, bytes, format)) return {};
    std::vector<uint32_t> words(size_t(g_width * g_height));
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

void Step(CInstance* self, CInstance*) {
    ++g_seen.frame;
    if (g_seen.frame == 1) {
        if (g_mode == Mode::AudioBuiltin) CallBuiltin(self, "audio_debug", {ScriptReal(1)});
        if (g_mode == Mode::SyncGroups) {
            const double group = CallBuiltinReal(self, "audio_create_sync_group", {ScriptReal(1)});
            CallBuiltin(self, "audio_sync_group_debug", {ScriptReal(group)});
        }
        if (g_mode == Mode::VirtualKey) {
            CallBuiltin(self, "display_set_gui_size", {ScriptReal(32), ScriptReal(16)});
            const double key = CallBuiltinReal(
                self, "virtual_key_add", {ScriptReal(16), ScriptReal(8), ScriptReal(8), ScriptReal(4), ScriptReal('K')});
            CallBuiltin(self, "virtual_key_show", {ScriptReal(key)});
        }
    }
    if (g_mode == Mode::VirtualKey && g_seen.frame == 2) {
        // A finger on window pixel (40, 20): GUI (20, 10), inside the key.
        SDL_Event e{};
        e.type = SDL_FINGERDOWN;
        e.tfinger.fingerId = 1;
        e.tfinger.x = 40.5f / 64.0f;
        e.tfinger.y = 20.5f / 32.0f;
        SDL_PushEvent(&e);
    }
    if (g_seen.frame == 3) {
        g_seen.window = ReadWindow();
        g_seen.pressed = Keyboard_TestKeyPressed('K');
    }
    if (g_seen.frame >= 4) Run_RoomRequest() = -100;
}

std::string WriteGame(const std::string& dir, const CodeNameTable& code) {
    std::string error;
    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord probe;
    probe.events = {Event(3, 0, "overlay_step")};
    EXPECT_TRUE(objects.Add("obj_probe", probe, std::nullopt, &error)) << error;
    RoomSourceRecord room;
    room.width = g_width;
    room.height = g_height;
    room.colour = 0;
    room.showColour = true;
    room.instances = {Place("obj_probe", 0, 0)};
    AssetTable<RoomSourceRecord> rooms{"room"};
    EXPECT_TRUE(rooms.Add("rm_overlay", room, std::nullopt, &error)) << error;
    HeaderRecord header;
    header.name = "overlay";
    header.projectName = "overlay-test";
    header.windowWidth = uint32_t(g_width);
    header.windowHeight = uint32_t(g_height);
    header.roomOrder = {0};
    OptionsRecord options;
    options.flags = (1ull << 2) | (1ull << 4);  // audio on
    return WriteObjectRoomGame(dir, header, options, objects, rooms, code);
}

class DebugOverlayGame : public GameRunTest {
protected:
    RunnerTestResult Run(Mode mode, int width, int height, std::vector<std::string> arguments = {}) {
        const std::string dir = (std::filesystem::temp_directory_path() / "debug-overlay-game").string();
        std::filesystem::remove_all(dir);
        CompiledTestModule module({{"overlay_step", Step}});
        g_mode = mode;
        g_seen = Seen{};
        g_width = width;
        g_height = height;
        RunnerTestOptions options;
        options.dataFile = WriteGame(dir, module.CodeNames());
        options.frames = 8;
        options.arguments = std::move(arguments);
        RunnerTestResult run = Runner_RunForTest(options);
        EXPECT_EQ(run.exitStatus, 0) << run.Text();
        return run;
    }
    static uint32_t Rgb(uint32_t pixel) { return pixel & 0xFFFFFFu; }
};

TEST_F(DebugOverlayGame, AudioDebugDrawsTheMixersHeadingOverTheFrame) {
    for (Mode mode : {Mode::AudioBuiltin, Mode::AudioSwitch}) {
        const RunnerTestResult run =
            Run(mode, 160, 120, mode == Mode::AudioSwitch ? std::vector<std::string>{"-audiodebug"} : std::vector<std::string>{});
        ASSERT_EQ(g_seen.window.size(), size_t(160 * 120)) << run.Text();
        // "Audio Debug!" at (10, 100) in white over the black room; nothing above it.
        int white = 0, above = 0;
        for (int y = 0; y < 120; ++y) {
            for (int x = 0; x < 160; ++x) {
                const uint32_t p = Rgb(g_seen.window[size_t(y * 160 + x)]);
                if (y >= 100 && y < 115 && x >= 10 && x < 110 && p == 0xFFFFFFu) ++white;
                if (y < 98 && p != 0) ++above;
            }
        }
        EXPECT_GT(white, 40) << (mode == Mode::AudioSwitch ? "-audiodebug" : "audio_debug");
        EXPECT_EQ(above, 0);
    }
}

TEST_F(DebugOverlayGame, TheSyncGroupPageDrawsItsCountAndQueueLines) {
    const RunnerTestResult run = Run(Mode::SyncGroups, 320, 200);
    ASSERT_EQ(g_seen.window.size(), size_t(320 * 200)) << run.Text();
    // "Audio Sync Count 1 Debug 0, 0 channels, 0 fails" at (10, 100), "0 buffers queued" two lines
    // lower, in white over the black room; nothing above them.
    int heading = 0, queued = 0, above = 0;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            const uint32_t p = Rgb(g_seen.window[size_t(y * 320 + x)]);
            if (y >= 100 && y < 112 && p == 0xFFFFFFu) ++heading;
            if (y >= 118 && y < 150 && p == 0xFFFFFFu) ++queued;
            if (y < 98 && p != 0) ++above;
        }
    }
    EXPECT_GT(heading, 150);
    EXPECT_GT(queued, 40);
    EXPECT_EQ(above, 0);
}

TEST_F(DebugOverlayGame, AVirtualKeyInAHalfSizeGuiAnswersAndShowsWhereItIsInTheWindow) {
    const RunnerTestResult run = Run(Mode::VirtualKey, 64, 32);
    // The GUI rectangle (16, 8) to (24, 12) is window (32, 16) to (48, 24).
    EXPECT_TRUE(g_seen.pressed) << run.Text();
    ASSERT_EQ(g_seen.window.size(), size_t(64 * 32)) << run.Text();
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 64; ++x) {
            const bool key = x >= 32 && x < 48 && y >= 16 && y < 24;
            const uint32_t p = Rgb(g_seen.window[size_t(y * 64 + x)]);
            // Half-alpha green over black.
            if (key) {
                EXPECT_TRUE((p & 0xFF00FFu) == 0 && ((p >> 8) & 0xFF) >= 0x7F && ((p >> 8) & 0xFF) <= 0x80)
                    << x << "," << y << " " << std::hex << p;
            } else {
                EXPECT_EQ(p, 0u) << x << "," << y;
            }
        }
    }
}

}  // namespace

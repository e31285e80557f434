// The overlay's timing bar, FPS line, header panel and taps over a running game, read back from the
// window. Each Step event moves the fake clock by 20 ms, so the frame's segments have widths on the
// bar (1/15 s across the window) and fps_real reads 50. The Step reads the window before the frame
// draws, when it still holds the last frame with its overlay.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "compiled_game_support.h"
#include "gfx/debug_font_layout.h"
#include "gfx/gfx_services.h"
#include "objects/event_dispatch.h"
#include "platform/os/os_clock.h"
#include "runner/command_line.h"
#include "runner/debug_overlay.h"
#include "runner/runner_frame_services.h"
#include "runner/test_entry.h"

using namespace gamedata;

namespace {

// Drives each game from one Step event and judges the overlay by the pixels it leaves. Run stores
// the mode, resets g_seen, writes a one-room game and starts the runner; Step then acts by mode
// and frame number, switching the overlay on, pausing, tapping or drawing text, and stores windows
// and values in g_seen. The tests inspect those with At, Changed and White. Run does not touch
// g_clicks, so a test fills it beforehand and TearDown empties it. The last two tests call the
// overlay and its font table directly, without a game.
constexpr int kWidth = 240, kHeight = 160;
// All three channels are equal, so the value reads the same whichever of red and blue comes first.
constexpr uint32_t kRoomColour = 0x404040;

// Bar and Paused switch the overlay on in frame 1, and Paused also sets the debugger's pause flag
// in every step. Text draws two tabs in frame 2. Clear and Taps leave the overlay to its defaults.
enum class Mode { Clear, Bar, Paused, Taps, Text };

// The button goes down in this frame and up in the next, so taps that must not overlap need to be
// two frames apart.
struct Click {
    int frame;
    int x, y;
};

// The -1 defaults mean "not recorded", so a run that never reaches the frame in question cannot
// pass by accident. Windows are stored in the order the frames come, not in the order of
// readFrames.
struct Seen {
    int frame = 0;
    std::vector<std::vector<uint32_t>> windows;  // read at the frames asked for
    std::vector<int> readFrames;
    float fpsReal = -1.0f;
    std::vector<int> flags;
    float tab64 = -1.0f, tab65 = -1.0f;
};
Mode g_mode = Mode::Clear;
Seen g_seen;
std::vector<Click> g_clicks;

std::vector<uint32_t> ReadWindow() {
    std::vector<uint8_t> bytes;
    GpuFormat format = GpuFormat::Unknown;
    // A failed read gives an empty vector. Otherwise four bytes a pixel are copied, 240 x 160 x 4
    // = 153600 in all.
    if (!GR_Screen_ReadPixels(0, 0, kWidth, kHeight, bytes, format)) return {};
    std::vector<uint32_t> words(size_t(kWidth * kHeight));
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    return words;
}

void PushMouse(Uint32 type, int x, int y) {
    SDL_Event e{};
    e.type = type;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
    e.button.windowID = 0;
    // Pushing only queues the event. The runner sees it when it next takes events from SDL, not
    // within this Step.
    SDL_PushEvent(&e);
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.x = x;
    motion.motion.y = y;
    SDL_PushEvent(&motion);
}

void Step(CInstance* self, CInstance*) {
    ++g_seen.frame;
    // 20000 is in microseconds, so each step lasts 20 ms and the rate is 1 / 0.02 = 50. With any
    // other clock source the cast gives null and time is left alone.
    if (auto* clock = dynamic_cast<FakeClock*>(&Platform_ClockSource())) clock->Advance(20000);
    // Switched on in the first step, so that the window read in frame 3, which still shows frame
    // 2, already has the overlay.
    if (g_seen.frame == 1 && (g_mode == Mode::Bar || g_mode == Mode::Paused)) {
        CallBuiltin(self, "show_debug_overlay", {ScriptReal(1)});
    }
    if (g_mode == Mode::Paused) Debug_Paused() = true;
    for (const Click& c : g_clicks) {
        if (c.frame == g_seen.frame) PushMouse(SDL_MOUSEBUTTONDOWN, c.x, c.y);
        if (c.frame + 1 == g_seen.frame) PushMouse(SDL_MOUSEBUTTONUP, c.x, c.y);
    }
    g_seen.flags.push_back(Runner_Settings().debugOverlayFlags);
    for (int f : g_seen.readFrames) {
        if (f == g_seen.frame) g_seen.windows.push_back(ReadWindow());
    }
    if (g_seen.frame == 3) g_seen.fpsReal = DebugOverlay_FpsReal();
    if (g_mode == Mode::Text && g_seen.frame == 2) {
        g_seen.tab64 = DebugFont_DrawText(64, 0, 1, 1, 0xFFFFFFFFu, "\t", 1);
        g_seen.tab65 = DebugFont_DrawText(65, 0, 1, 1, 0xFFFFFFFFu, "\t", 1);
    }
}

std::string WriteGame(const std::string& dir, const CodeNameTable& code) {
    std::string error;
    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord probe;
    probe.events = {Event(3, 0, "bar_step")};
    EXPECT_TRUE(objects.Add("obj_probe", probe, std::nullopt, &error)) << error;
    RoomSourceRecord room;
    room.width = kWidth;
    room.height = kHeight;
    room.colour = kRoomColour;
    // The room must really be painted in kRoomColour, since Changed counts every pixel of another
    // colour as drawn by the overlay.
    room.showColour = true;
    room.instances = {Place("obj_probe", 0, 0)};
    AssetTable<RoomSourceRecord> rooms{"room"};
    EXPECT_TRUE(rooms.Add("rm_bar", room, std::nullopt, &error)) << error;
    HeaderRecord header;
    header.name = "bar";
    header.projectName = "overlay-bar-test";
    header.windowWidth = uint32_t(kWidth);
    header.windowHeight = uint32_t(kHeight);
    header.roomOrder = {0};
    OptionsRecord options;
    return WriteObjectRoomGame(dir, header, options, objects, rooms, code);
}

class DebugOverlayBarGame : public GameRunTest {
protected:
    // The pause flag belongs to the whole process and would otherwise carry over into the next
    // test.
    void TearDown() override {
        Debug_Paused() = false;
        g_clicks.clear();
        GameRunTest::TearDown();
    }
    RunnerTestResult Run(Mode mode, std::vector<int> readFrames, int frames = 6) {
        const std::string dir = (std::filesystem::temp_directory_path() / "debug-overlay-bar-game").string();
        std::filesystem::remove_all(dir);
        CompiledTestModule module({{"bar_step", Step}});
        g_mode = mode;
        // Reset before readFrames is set, and before each run, because Step counts frames from the
        // value left here.
        g_seen = Seen{};
        g_seen.readFrames = std::move(readFrames);
        RunnerTestOptions options;
        options.dataFile = WriteGame(dir, module.CodeNames());
        options.frames = frames;
        RunnerTestResult run = Runner_RunForTest(options);
        EXPECT_EQ(run.exitStatus, 0) << run.Text();
        return run;
    }
    // Masks off the top byte, so alpha plays no part in the comparisons. Rows are stored one after
    // another: (30, 17) is word 17 * 240 + 30 = 4110.
    static uint32_t At(const std::vector<uint32_t>& w, int x, int y) { return w[size_t(y * kWidth + x)] & 0xFFFFFFu; }
    // Pixels of a region that are not the room's colour.
    static int Changed(const std::vector<uint32_t>& w, int x0, int y0, int x1, int y1) {
        // The right and bottom limits are exclusive, so 0, 0, kWidth, kHeight covers the whole
        // window.
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += At(w, x, y) != kRoomColour ? 1 : 0;
        return n;
    }
    static int White(const std::vector<uint32_t>& w, int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) n += At(w, x, y) == 0xFFFFFFu ? 1 : 0;
        return n;
    }
};

TEST_F(DebugOverlayBarGame, WithEveryBitClearFpsRealIsMeasuredAndNothingDrawn) {
    const RunnerTestResult run = Run(Mode::Clear, {3});
    ASSERT_EQ(g_seen.windows.size(), 1u) << run.Text();
    EXPECT_EQ(Changed(g_seen.windows[0], 0, 0, kWidth, kHeight), 0);
    EXPECT_FLOAT_EQ(g_seen.fpsReal, 50.0f);
}

TEST_F(DebugOverlayBarGame, TimingBarAndFpsLine) {
    const RunnerTestResult run = Run(Mode::Bar, {3});
    ASSERT_EQ(g_seen.windows.size(), 1u) << run.Text();
    const std::vector<uint32_t>& w = g_seen.windows[0];
    // "Update" (blue) covers the step's 20 ms: 0.3 of the width from the frame's start.
    EXPECT_EQ(At(w, 30, 17), 0xFF0000u) << std::hex << At(w, 30, 17);
    // Past the frame's end the bar is empty; white quarter marks at 0, 60, 120, 180.
    EXPECT_EQ(At(w, 100, 17), kRoomColour);
    EXPECT_EQ(At(w, 200, 17), kRoomColour);
    // The mark at 120 lies on a pixel boundary, so either neighbour may be the one that is lit.
    EXPECT_TRUE(At(w, 119, 17) == 0xFFFFFFu || At(w, 120, 17) == 0xFFFFFFu);
    // The FPS line "50fps..." in white at the top left.
    EXPECT_GT(White(w, 0, 0, 60, 10), 20);
}

TEST_F(DebugOverlayBarGame, WhileTheDebuggerPausesTheFpsLineShowsAndTheBarDoesNot) {
    const RunnerTestResult run = Run(Mode::Paused, {3});
    ASSERT_EQ(g_seen.windows.size(), 1u) << run.Text();
    const std::vector<uint32_t>& w = g_seen.windows[0];
    // Rows 15 to 20 enclose row 17, where the bar test finds its segment. Not one pixel may differ
    // from the room there.
    EXPECT_EQ(Changed(w, 0, 15, kWidth, 21), 0);
    EXPECT_GT(White(w, 0, 0, 60, 10), 20);
}

TEST_F(DebugOverlayBarGame, TapsShowThePanelAndCloseHidesPanelAndButtons) {
    // Cells of the 10 x 10 grid: 24 x 16 pixels each. Seven taps open the panel, eight the buttons,
    // then CLOSE at (W - 50, 88).
    const int cells[15][2] = {{0, 0}, {9, 0}, {0, 0}, {9, 0}, {0, 9}, {9, 9}, {5, 5},
                              {0, 9}, {9, 9}, {0, 9}, {9, 9}, {0, 0}, {9, 0}, {0, 0}, {9, 0}};
    // The first press is in frame 2 and each of the 15 taps takes two frames, which puts CLOSE at
    // frame 2 + 30 = 32.
    int frame = 2;
    for (const auto& cell : cells) {
        // Aims at the middle of the cell: (9, 0) becomes x = 9 * 24 + 12 = 228, y = 8.
        g_clicks.push_back(Click{frame, cell[0] * 24 + 12, cell[1] * 16 + 8});
        frame += 2;
    }
    const int closeFrame = frame;
    g_clicks.push_back(Click{closeFrame, kWidth - 50, 88});
    // The panel is read in frame 18, after the seventh tap, pressed in frame 14, is over. The
    // buttons are read in frame 34, which still shows frame 33.
    const int panelFrame = 2 + 2 * 7 + 2, buttonsFrame = closeFrame + 2;
    // The third read is in frame 35, after the release of CLOSE in frame 33 has been handled; 36
    // frames are run so that it takes place.
    const RunnerTestResult run = Run(Mode::Taps, {panelFrame, buttonsFrame, closeFrame + 3}, closeFrame + 4);
    ASSERT_EQ(g_seen.windows.size(), 3u) << run.Text();
    // The panel darkens the top 100 rows and shows its text and CLOSE; no buttons yet.
    const uint32_t dark = At(g_seen.windows[0], 5, 95);
    // The room's 0x40 is darkened to about a quarter, 0x10, with a little room for rounding. The
    // multiplication repeats the low byte in all three channels, so only a pure grey passes.
    EXPECT_TRUE((dark & 0xFF) >= 0x0E && (dark & 0xFF) <= 0x11 && dark == (dark & 0xFF) * 0x010101u) << std::hex << dark;
    EXPECT_GT(White(g_seen.windows[0], kWidth - 80, 80, kWidth, 93), 10);
    EXPECT_EQ(White(g_seen.windows[0], 10, 10, 80, 38), 0);
    // With the buttons "FPS : OFF" and "AUDIO : OFF".
    EXPECT_GT(White(g_seen.windows[1], 10, 10, 80, 23), 10);
    EXPECT_GT(White(g_seen.windows[1], 10, 30, 80, 43), 10);
    // CLOSE hides both.
    EXPECT_EQ(Changed(g_seen.windows[2], 0, 0, kWidth, kHeight), 0);
    // Looks at the last step's flags: neither of the two bits in 0x09 may be left set.
    EXPECT_EQ(g_seen.flags.back() & 0x09, 0);
}

TEST_F(DebugOverlayBarGame, TabsMoveToTheNextMultipleOf64) {
    Run(Mode::Text, {});
    EXPECT_EQ(g_seen.tab64, 0.0f);
    // The call returns the distance moved: from 65 the next stop is 128, which is 63 away. At 64
    // the text is already on a stop and the tab adds nothing.
    EXPECT_EQ(g_seen.tab65, 63.0f);
}

TEST_F(DebugOverlayBarGame, ProfileDumpWritesTheReportAtTheEndOfTheRun) {
    const std::string path = (std::filesystem::temp_directory_path() / "bar-profile.txt").string();
    // An old report must not satisfy the checks when the run writes none.
    std::filesystem::remove(path);
    const std::string dir = (std::filesystem::temp_directory_path() / "debug-overlay-bar-game").string();
    std::filesystem::remove_all(dir);
    CompiledTestModule module({{"bar_step", Step}});
    g_mode = Mode::Clear;
    g_seen = Seen{};
    RunnerTestOptions options;
    options.dataFile = WriteGame(dir, module.CodeNames());
    options.frames = 5;
    options.arguments = {"-profiledump", path, "100"};
    const RunnerTestResult run = Runner_RunForTest(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    EXPECT_TRUE(run.Logged("Dumping profile data to " + path + "\n")) << run.Text();
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[0], options.dataFile + " (Win32)");
    EXPECT_EQ(lines[1], "Frame Count:                   5");
    // Each step took the Step event's 20 ms; the frame that and its present.
    EXPECT_EQ(lines[2].substr(0, 31), "Frame total ms:                ");
    // Five frames of 20 ms give at least 100; the present may add to that. stoi stops at the first
    // character that is no digit.
    EXPECT_GE(std::stoi(lines[2].substr(31)), 100);
    EXPECT_EQ(lines[3].substr(0, 31), "Average frame time(ms):        ");
    // Exact, because the fake clock moves by the same 20 ms inside every Step event.
    EXPECT_EQ(lines[4], "Average step time(ms):         20.00");
    EXPECT_EQ(lines[5], "");
    EXPECT_EQ(lines[6].substr(0, 4), "CALL");
    // The step and the stages inside it.
    std::string all;
    for (const std::string& line : lines) all += line + "\n";
    for (const char* name : {"[DoAStep]", "[HandleStep]", "[DrawRoom]", "[Start_Frame]"}) {
        EXPECT_NE(all.find(std::string(name) + " "), std::string::npos) << name << "\n" << all;
    }
}

TEST(DebugOverlay, SegmentsPastTheFramesLimitAreDropped) {
    DebugBar_BeginFrame();
    // 1100 is more than the limit, so the last 76 segments must be dropped while their begin and
    // end calls stay harmless to the count.
    for (int i = 0; i < 1100; ++i) {
        DebugBar_BeginSegment(0xFF00FF00u, "many");
        DebugBar_EndSegment();
    }
    EXPECT_EQ(DebugBar_SegmentCount(), 1024);
}

// Spot checks of four glyphs. Their rows start at y = 2, 17 and 32, a pitch of 15 that equals the
// line height checked at the end, while the glyphs are 13 high.
TEST(DebugOverlay, GlyphTableRows) {
    struct Row {
        int code;
        DebugGlyph glyph;
    } rows[] = {{' ', {255, 2, 7, 13}}, {'0', {0, 17, 11, 13}}, {'@', {0, 32, 13, 13}}, {'A', {14, 32, 11, 13}}};
    for (const Row& r : rows) {
        const DebugGlyph& g = kDebugGlyphs.glyphs[r.code];
        EXPECT_EQ(g.x, r.glyph.x) << r.code;
        EXPECT_EQ(g.y, r.glyph.y) << r.code;
        EXPECT_EQ(g.width, r.glyph.width) << r.code;
        EXPECT_EQ(g.height, r.glyph.height) << r.code;
    }
    EXPECT_EQ(Overlay_LineHeight(), 15.0f);
}

}  // namespace

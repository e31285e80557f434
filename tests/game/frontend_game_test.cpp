// The front end on the data file built from content/: boot and the settings file, the main menu and
// its options, the story screens and the credits, the top-score screen on the leaderboard
// extension's local store, pause, quit and continue. Each run goes through the runner's test entry;
// a few built-ins are wrapped (the originals still run) so the runs can tell which sounds started,
// which rooms were asked for and what the window was told.
#include <gtest/gtest.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define QP_PAUSE_LEAK_CHECKS 1
#endif
#endif

#include <SDL2/SDL.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "collections/collections_entry.h"
#include "core/runtime/builtin_registry.h"
#include "core/runtime/compiled_code.h"
#include "files/async_request.h"
#include "game/common/game_runtime.h"
#include "game_assets.h"
#include "level_game_support.h"
#include "platform/pad/pad_backend.h"
#include "runner/test_entry.h"
#include "test_paths.h"

namespace {

namespace fs = std::filesystem;

constexpr int kKeyEnter = 0x0D, kKeyEscape = 0x1B, kKeySpace = 0x20, kKeyLeft = 0x25, kKeyUp = 0x26,
              kKeyRight = 0x27, kKeyDown = 0x28, kKeyP = 'P', kKeyZ = 'Z';

// One call of a wrapped built-in: the frame it ran in (frames completed + 1) and its arguments.
struct Call {
    int frame = 0;
    std::string name;
    std::vector<double> numbers;
    std::vector<std::string> texts;
    double result = 0;
};

int g_frame = 0;
std::vector<Call> g_calls;
std::map<std::string, BuiltinFn> g_originals;

const char* const kWrapped[] = {"audio_play_sound", "audio_stop_all", "audio_pause_all", "audio_resume_all",
                                "audio_group_set_gain", "room_goto", "window_set_fullscreen", "game_end"};

double Number(const RValue& value) {
    const uint32_t kind = RValue_Kind(value);
    const bool number = kind == VALUE_REAL || kind == VALUE_INT32 || kind == VALUE_INT64 || kind == VALUE_BOOL;
    return number ? RValue_GetReal(value) : -1e300;  // not a number: matches nothing a test looks for
}

template <size_t I>
void Wrapper(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    Call call;
    call.frame = g_frame + 1;
    call.name = kWrapped[I];
    for (int i = 0; i < argc; ++i) {
        call.numbers.push_back(Number(args[i]));
        call.texts.push_back(RValue_TextOrEmpty(args[i]));
    }
    g_originals[kWrapped[I]](result, self, other, argc, args);
    call.result = Number(result);
    g_calls.push_back(call);
}

template <size_t... I>
void WrapAll(std::index_sequence<I...>) {
    ((void)[] {
        int32_t id = -1;
        BuiltinFunctionEntry* entry = nullptr;
        BuiltinFn function = nullptr;
        ASSERT_TRUE(Builtin_FindId(kWrapped[I], &id)) << kWrapped[I];
        Builtin_GetInfo(id, &entry, &function, nullptr);
        if (function != &Wrapper<I>) g_originals[kWrapped[I]] = function;
        Function_Replace(kWrapped[I], &Wrapper<I>);
    }(), ...);
}

std::vector<Call> CallsOf(const std::string& name) {
    std::vector<Call> found;
    for (const Call& call : g_calls)
        if (call.name == name) found.push_back(call);
    return found;
}
// The frame of the first room_goto to the room; 0 when none.
int RoomAskedAt(int room) {
    for (const Call& call : CallsOf("room_goto"))
        if (call.numbers.at(0) == room) return call.frame;
    return 0;
}
int PlayedAt(int sound) {
    for (const Call& call : CallsOf("audio_play_sound"))
        if (call.numbers.at(0) == sound && call.result >= 0) return call.frame;
    return 0;
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class Frontend : public GameRunTest {
protected:
    // Nothing here reads pixels back.
    level_test::RecordedDisplay display;

    static void SetUpTestSuite() {
        GameRunTest::SetUpTestSuite();
        s_dir = fs::temp_directory_path() / "frontend-content";
        fs::remove_all(s_dir);
        fs::create_directories(s_dir);
        const std::string build = (fs::path(QP_BINARY_DIR) / "bin" / "gamedata-build").string();
        const std::string content = (fs::path(QP_SOURCE_DIR) / "content").string();
        const int status = std::system((build + " " + content + " " + (s_dir / "data.win").string()).c_str());
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        // Extensions load from the data file's folder only.
        fs::copy_file(QP_LEADERBOARD_LIBRARY, s_dir / "libleaderboard.so", fs::copy_options::overwrite_existing);
    }

    void SetUp() override { level_test::FreshSaveArea(); }

    static std::string Settings() { return ReadFile(level_test::SaveArea() / "vosk.ini"); }

    // Runs the game: from the boot room unless a first room is named, with the watches given, every
    // frame counted for the wrapped calls.
    RunnerTestResult Run(RunnerTestOptions options, const std::string& dataFile = "") {
        g_frame = 0;
        g_calls.clear();
        options.dataFile = dataFile.empty() ? (s_dir / "data.win").string() : dataFile;
        if (options.firstRoom.empty()) options.startScript = "";
        std::function<void(RunnerTestWatch&)> before = options.beforeFirstRoom;
        options.beforeFirstRoom = [before](RunnerTestWatch& w) {
            WrapAll(std::make_index_sequence<std::size(kWrapped)>());
            if (before) before(w);
        };
        for (int f = 1; f <= options.frames; ++f) {
            std::function<void(RunnerTestWatch&)> watch = options.afterFrame[f];
            options.afterFrame[f] = [watch](RunnerTestWatch& w) {
                g_frame = w.Frame();
                if (watch) watch(w);
            };
        }
        level_test::GameModuleForTest module({});
#ifdef QP_PAUSE_LEAK_CHECKS
        // Runs of the content leave a few bytes calloc'd by code without symbols (the software
        // rasteriser's generated code); the engine's own allocations stay checked by other tests.
        __lsan::ScopedDisabler leakChecksPaused;
#endif
        display.ForgetCallsEachFrame(options);
        RunnerTestResult run = Runner_RunForTest(options);
        EXPECT_FALSE(run.Logged(std::string(92, '#'), true)) << run.Text();
        return run;
    }

    static RunnerTestInput Press(int frame, int key) { return RunnerTestInput::Key(frame, key, true); }
    static RunnerTestInput Release(int frame, int key) { return RunnerTestInput::Key(frame, key, false); }
    // A press at `frame`, let go one frame later.
    static void Tap(std::vector<RunnerTestInput>& input, int frame, int key) {
        input.push_back(Press(frame, key));
        input.push_back(Release(frame + 1, key));
    }

    static fs::path s_dir;
};
fs::path Frontend::s_dir;

// ---- boot and the settings file ----

TEST_F(Frontend, AFirstBootWritesTheNineDefaultsAsksForFullScreenAndLoopsTheTitleMusic) {
    RunnerTestOptions options;
    options.frames = 30;
    options.afterFrame[1] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.GlobalText("fname").value_or(""), "vosk.ini");
        EXPECT_EQ(w.Global("player_skill").value_or(0), 2);
        EXPECT_EQ(w.Global("joy_fire_button").value_or(0), 32769);
        EXPECT_EQ(w.Global("joy_start_button").value_or(0), 32778);
    };
    const RunnerTestResult run = Run(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    const std::string ini = Settings();
    EXPECT_EQ(ini.find("[main]\r\n"), 0u) << ini;
    for (const char* line : {"highscore=\"0.000000\"", "music_volume=\"0.700000\"", "sfx_volume=\"0.700000\"",
                             "scanlines=\"0.000000\"", "fullscreen=\"1.000000\"", "joypad_button_1=\"A\"",
                             "joypad_button_2=\"B\"", "joypad_button_3=\"X\"", "joypad_button_start=\"START\""}) {
        EXPECT_NE(ini.find(std::string(line) + "\r\n"), std::string::npos) << line << " in\n" << ini;
    }
    const std::vector<Call> fullscreen = CallsOf("window_set_fullscreen");
    ASSERT_FALSE(fullscreen.empty());
    EXPECT_EQ(fullscreen.front().frame, 1);
    EXPECT_EQ(fullscreen.front().numbers.at(0), 1);
    // The music's group loads in the background: tried until it plays, looped.
    const int played = PlayedAt(21);
    ASSERT_GT(played, 0) << run.Text();
    for (const Call& call : CallsOf("audio_play_sound")) {
        if (call.numbers.at(0) == 21) EXPECT_EQ(call.numbers.at(2), 1);
    }
    EXPECT_EQ(CallsOf("audio_group_set_gain").size(), 2u);
}

// The boot's first try at the title music waits for the music's group: a start on which the group
// is still loading logs no error and the music starts once it has loaded. Without the music's file
// the log says once which file is missing, nothing tries the music and the splashes run on.
TEST_F(Frontend, TheTitleMusicWaitsForItsGroupAndAMissingMusicFileIsNamedOnce) {
    {
        level_test::MusicLoadHold hold;
        RunnerTestOptions options;
        options.frames = 40;
        options.afterFrame[5] = [&](RunnerTestWatch&) { hold.Release(); };
        const RunnerTestResult run = Run(options);
        ASSERT_EQ(run.exitStatus, 0) << run.Text();
        EXPECT_GT(PlayedAt(21), 5) << "the music starts once the group, held until step 5, has loaded: " << run.Text();
        EXPECT_FALSE(run.Logged("is not loaded", true)) << run.Text();
    }
    const fs::path dir = fs::temp_directory_path() / "frontend-no-music";
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const fs::directory_entry& entry : fs::directory_iterator(s_dir))
        if (entry.path().filename() != "audiogroup1.dat") fs::copy(entry.path(), dir / entry.path().filename());
    RunnerTestOptions options;
    options.frames = 400;
    double image = 0;
    options.afterFrame[400] = [&](RunnerTestWatch& w) { image = w.Var("obj_intro", "draw_intro").value_or(0); };
    const RunnerTestResult run = Run(options, (dir / "data.win").string());
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    const std::string text = run.Text();
    const std::string missing = "The music file audiogroup1.dat is missing";
    const size_t first = text.find(missing);
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find(missing, first + 1), std::string::npos) << text;
    EXPECT_FALSE(run.Logged("is not loaded", true)) << text;
    EXPECT_EQ(PlayedAt(21), 0);
    EXPECT_GE(image, 2);  // the splashes run on without the music
    fs::remove_all(dir);
}

TEST_F(Frontend, StoredSettingsAreReadBackMissingKeysTakeTheirDefaultsAndNothingIsWritten) {
    struct Case {
        const char* name;
        std::string file;
        double highscore, music, sfx, scanlines, fullscreen, fire;
    };
    const std::string big(1 << 20, 'x');
    const Case cases[] = {
        {"only a high score", "[main]\r\nhighscore=\"12345\"\r\n", 12345, 0.7, 0.7, 0, 0, 32769},
        {"everything set", "[main]\r\nhighscore=\"7\"\r\nmusic_volume=\"0.3\"\r\nsfx_volume=\"0.1\"\r\n"
                           "scanlines=\"1\"\r\nfullscreen=\"1\"\r\njoypad_button_1=\"START\"\r\n",
         7, 0.3, 0.1, 1, 1, 32778},
        {"out of range and odd", "[main]\r\nmusic_volume=\"4\"\r\nsfx_volume=\"-2\"\r\nscanlines=\"2\"\r\n"
                                 "highscore=\"lots\"\r\njoypad_button_1=\"TURBO\"\r\n",
         0, 1, 0, 0, 0, -1},
        {"truncated", "[main]\r\nhighsc", 0, 0.7, 0.7, 0, 0, 32769},
        {"binary", std::string("\x00\xff\x13[main\x00=\"\x01", 11), 0, 0.7, 0.7, 0, 0, 32769},
        {"a megabyte", big, 0, 0.7, 0.7, 0, 0, 32769},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        { std::ofstream(level_test::FreshSaveArea() / "vosk.ini", std::ios::binary) << c.file; }
        RunnerTestOptions options;
        options.frames = 2;
        options.afterFrame[2] = [&](RunnerTestWatch& w) {
            EXPECT_EQ(w.Global("highscore").value_or(-9), c.highscore);
            EXPECT_NEAR(w.Global("music_volume").value_or(-9), c.music, 1e-9);
            EXPECT_NEAR(w.Global("sfx_volume").value_or(-9), c.sfx, 1e-9);
            EXPECT_EQ(w.Global("scanlines").value_or(-9), c.scanlines);
            EXPECT_EQ(w.Global("fullscreen").value_or(-9), c.fullscreen);
            EXPECT_EQ(w.Global("joy_fire_button").value_or(-9), c.fire);
            EXPECT_EQ(w.Global("player_skill").value_or(-9), 2);
        };
        const RunnerTestResult run = Run(options);
        ASSERT_EQ(run.exitStatus, 0) << run.Text();
        EXPECT_TRUE(Settings() == c.file) << "the settings file was rewritten";
    }
}

TEST_F(Frontend, WithoutInputThreeSplashesFadeInTurnAndTheLogoStays401StepsBeforeTheStory) {
    RunnerTestOptions options;
    options.frames = 1400;
    int logo = 0, jump = 0;
    std::vector<double> images;
    for (int f = 1; f <= options.frames; ++f) {
        options.afterFrame[f] = [&, f](RunnerTestWatch& w) {
            if (w.Count("obj_intro") == 0) return;
            const double image = w.Var("obj_intro", "draw_intro").value_or(0);
            if (images.empty() || images.back() != image) images.push_back(image);
            if (logo == 0 && w.Var("obj_intro", "is_showing_logo").value_or(0) == 1) logo = f;
            if (jump == 0 && w.Var("obj_intro", "menu_jump").value_or(0) == 1) jump = f;
        };
    }
    const RunnerTestResult run = Run(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    EXPECT_EQ(images, (std::vector<double>{1, 2, 3}));
    ASSERT_GT(logo, 0);
    EXPECT_EQ(jump - logo, 401);
    EXPECT_EQ(RoomAskedAt(14), jump + 134);
}

// The press comes in the first frame in which the test entry reports a key as pressed: its second (a
// key put down for frame 1 does not read as pressed in any frame).
// The intro's alarm (one second in) makes no second fader after the skip: one would outlive the boot
// room and go to the story a second time.
TEST_F(Frontend, SpaceOnTheFirstFrameGoesToTheStoryAfterOneFade) {
    RunnerTestOptions options;
    options.frames = 150;
    options.input = {Press(2, kKeySpace), Release(3, kKeySpace)};
    options.afterFrame[100] = [](RunnerTestWatch& w) { EXPECT_EQ(w.Var("obj_intro", "draw_intro").value_or(0), 1); };
    options.afterFrame[3] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.Count("obj_fader"), 1);
        EXPECT_EQ(w.Var("obj_fader", "next_room").value_or(-1), 14);
    };
    int mostFaders = 0;
    for (int f = 4; f <= options.frames; ++f)
        options.afterFrame[f] = [&](RunnerTestWatch& w) {
            if (w.Count("obj_intro") > 0) mostFaders = std::max(mostFaders, w.Count("obj_fader"));
        };
    const RunnerTestResult run = Run(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    EXPECT_EQ(RoomAskedAt(14), 2 + 134);  // the fader made in the press's step, black 134 steps later
    EXPECT_EQ(mostFaders, 1);
}

// The boot room's pictures on the real device, read back: each of the three, drawn on the GUI layer
// at the room's centre, fills the 640 x 360 window to its corners, as the story and the menu after it do, instead of standing in a black frame.
// Each is looked at in the first frame it is up with the fader at most half dark, so black there is
// the window's own clear colour showing past the picture's edge.
class FrontendPictures : public GameRunTest {
protected:
    void SetUp() override { level_test::FreshSaveArea(); }
};

TEST_F(FrontendPictures, EachSplashFillsTheWindowToItsCorners) {
    RunnerTestOptions options;
    options.dataFile = level_test::ContentData();
    ASSERT_FALSE(options.dataFile.empty());
    options.startScript = "";
    options.frames = 600;
    // Without the application surface the room and the GUI both draw into the window's own picture,
    // which is what the read-back then sees (it reads the surface, without the GUI, while one exists).
    options.afterFrame[1] = [](RunnerTestWatch&) {
        game::With(assets::object::obj_intro,
                   [](CInstance* intro) { game::Call(intro, "application_surface_enable", {false}); });
    };
    std::map<double, std::vector<uint32_t>> corners;  // by draw_intro
    for (int f = 2; f <= options.frames; ++f) {
        options.afterFrame[f] = [&](RunnerTestWatch& w) {
            if (w.Count("obj_intro") == 0) return;
            const double image = w.Var("obj_intro", "draw_intro").value_or(0);
            if (image < 1 || image > 3 || corners.count(image)) return;
            if (w.Count("obj_fader") > 0 && w.Var("obj_fader", "image_alpha").value_or(1) > 0.5) return;
            corners[image] = {w.Pixel(1, 1), w.Pixel(638, 1), w.Pixel(1, 358), w.Pixel(638, 358)};
        };
    }
    level_test::GameModuleForTest module({});
    const RunnerTestResult run = Runner_RunForTest(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    ASSERT_EQ(corners.size(), 3u);
    for (const auto& [image, pixels] : corners) {
        for (size_t i = 0; i < pixels.size(); ++i)
            EXPECT_NE(pixels[i], 0xFF000000u) << "splash " << image << ", corner " << i;
    }
}

// ---- the main menu ----

TEST_F(Frontend, TheMenuMovesOncePerPushAndItsOptionsAreWrittenAndReadBackAtTheNextStart) {
    std::vector<RunnerTestInput> in;
    in.push_back(Press(5, kKeyDown));  // held: one move
    in.push_back(Release(21, kKeyDown));
    Tap(in, 26, kKeyZ);  // OPTIONS: the page after 22 steps
    Tap(in, 52, kKeyRight);  // FULL SCREEN off
    Tap(in, 54, kKeyDown);
    Tap(in, 56, kKeyDown);  // MUSIC
    Tap(in, 58, kKeyRight);
    Tap(in, 60, kKeyRight);
    Tap(in, 62, kKeyRight);  // 0.7 -> 1
    Tap(in, 64, kKeyDown);
    Tap(in, 66, kKeyDown);
    Tap(in, 68, kKeyDown);  // DIFFICULTY
    Tap(in, 70, kKeyLeft);  // EASY
    Tap(in, 72, kKeyUp);    // CONTROLLERS
    Tap(in, 74, kKeyZ);     // the controllers page at once, FIRE highlighted
    in.push_back(RunnerTestInput::Pad(76, kPadB, true));
    in.push_back(RunnerTestInput::Pad(78, kPadB, false));
    for (int f = 80; f <= 86; f += 2) Tap(in, f, kKeyDown);  // BACK (highlighted once the 22 steps are over)
    Tap(in, 100, kKeyZ);
    RunnerTestOptions options;
    options.firstRoom = "rm_menu";
    options.frames = 104;
    options.input = in;
    options.traceText = true;
    options.beforeFirstRoom = [](RunnerTestWatch& w) { w.SetGlobal("fname", "vosk.ini"); };
    options.afterFrame[25] = [](RunnerTestWatch& w) { EXPECT_EQ(w.Var("obj_menu", "pre_menu_item").value_or(-1), 1); };
    options.afterFrame[47] = [](RunnerTestWatch& w) { EXPECT_EQ(w.Var("obj_menu", "opt_menu_active").value_or(-1), 0); };
    options.afterFrame[48] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.Var("obj_menu", "opt_menu_active").value_or(-1), 1);
        EXPECT_EQ(w.Var("obj_menu", "cur_menu_item").value_or(-1), 0);
    };
    options.afterFrame[53] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.Global("fullscreen").value_or(-1), 0);
        EXPECT_NE(Settings().find("fullscreen=\"0.000000\""), std::string::npos);
    };
    options.afterFrame[63] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.Global("music_volume").value_or(-1), 1);
        EXPECT_EQ(w.Var("obj_menu", "mus_count_tmp").value_or(-1), 10);
        EXPECT_NE(Settings().find("music_volume=\"1.000000\""), std::string::npos) << Settings();
    };
    options.afterFrame[71] = [](RunnerTestWatch& w) { EXPECT_EQ(w.Global("player_skill").value_or(-1), 1); };
    options.afterFrame[75] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.Var("obj_menu", "opt_control_active").value_or(-1), 1);
        EXPECT_EQ(w.Var("obj_menu", "cur_menu_item").value_or(-1), 0);
    };
    options.afterFrame[79] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.GlobalText("joypad_button_1").value_or(""), "B");
        EXPECT_EQ(w.GlobalText("joypad_button_2").value_or(""), "A");
        EXPECT_EQ(w.Global("joy_fire_button").value_or(-1), 32770);
    };
    options.afterFrame[101] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.Var("obj_menu", "opt_control_active").value_or(-1), 0);
        const std::string ini = Settings();
        for (const char* line : {"joypad_button_1=\"B\"", "joypad_button_2=\"A\"", "joypad_button_3=\"X\"",
                                 "joypad_button_start=\"START\""})
            EXPECT_NE(ini.find(line), std::string::npos) << line << " in\n" << ini;
    };
    const RunnerTestResult run = Run(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    int moves = 0;
    for (const Call& call : CallsOf("audio_play_sound"))
        if (call.numbers.at(0) == 15 && call.frame < 26) ++moves;
    EXPECT_EQ(moves, 1);
    EXPECT_NE(run.FindText("DIFFICULTY: EASY"), nullptr);
    EXPECT_NE(run.FindText("FIRE: 'B'"), nullptr);
    EXPECT_NE(run.FindText("FULL SCREEN: OFF"), nullptr);

    // The next start reads it all back; the difficulty is normal again.
    RunnerTestOptions again;
    again.frames = 2;
    again.afterFrame[2] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.Global("music_volume").value_or(-1), 1);
        EXPECT_EQ(w.Global("fullscreen").value_or(-1), 0);
        EXPECT_EQ(w.GlobalText("joypad_button_1").value_or(""), "B");
        EXPECT_EQ(w.Global("joy_fire_button").value_or(-1), 32770);
        EXPECT_EQ(w.Global("joy_second_button").value_or(-1), 32769);
        EXPECT_EQ(w.Global("player_skill").value_or(-1), 2);
    };
    EXPECT_EQ(Run(again).exitStatus, 0);
}

TEST_F(Frontend, StartGameOnEasyStopsTheMusicAndEntersRoomTwoAfter22StepsWithAFreshGame) {
    std::vector<RunnerTestInput> in;
    Tap(in, 5, kKeyZ);
    RunnerTestOptions options;
    options.firstRoom = "rm_menu";
    options.frames = 30;
    options.input = in;
    options.beforeFirstRoom = [](RunnerTestWatch& w) {
        w.SetGlobal("player_skill", 1);
        w.SetGlobal("wave", 7);
        w.SetScore(900);
    };
    options.afterFrame[6] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.Score(), 0);
        EXPECT_EQ(w.Lives(), 5);
        EXPECT_EQ(w.Global("wave").value_or(-1), 1);
        EXPECT_EQ(w.Global("continue_times").value_or(-1), 5);
    };
    const RunnerTestResult run = Run(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    const std::vector<Call> stops = CallsOf("audio_stop_all");
    ASSERT_FALSE(stops.empty());
    EXPECT_EQ(stops.front().frame, 5);
    EXPECT_EQ(PlayedAt(11), 5);
    EXPECT_EQ(RoomAskedAt(2), 5 + 22);
}

TEST_F(Frontend, QuitGameWithYesEndsTheGameWithStatusZero) {
    std::vector<RunnerTestInput> in;
    for (int f = 5; f <= 11; f += 2) Tap(in, f, kKeyDown);  // QUIT GAME
    Tap(in, 13, kKeyEnter);
    Tap(in, 15, kKeyLeft);  // YES
    Tap(in, 17, kKeyZ);
    RunnerTestOptions options;
    options.firstRoom = "rm_menu";
    options.frames = 40;
    options.input = in;
    options.afterFrame[14] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.Count("obj_quit_confirm"), 1);
        EXPECT_EQ(w.Global("begin_quit").value_or(-1), 1);
        EXPECT_EQ(w.Global("pause").value_or(-1), 1);
    };
    const RunnerTestResult run = Run(options);
    EXPECT_EQ(run.exitStatus, 0) << run.Text();
    EXPECT_EQ(CallsOf("game_end").size(), 1u);
    EXPECT_LT(run.framesRun, 40);
}

// Return held through two pages, with the keyboard's own repeats coming in every frame: OPTIONS acts
// once, and BACK once, so the main page it leads to is not entered on START GAME by the same hold.
TEST_F(Frontend, HeldReturnConfirmsOptionsAndBackOnceEachAndTheMainPageComesBack) {
    std::vector<RunnerTestInput> in;
    Tap(in, 5, kKeyDown);  // OPTIONS
    in.push_back(Press(8, kKeyEnter));
    in.push_back(Release(40, kKeyEnter));
    for (int f = 42; f <= 52; f += 2) Tap(in, f, kKeyDown);  // BACK
    in.push_back(Press(60, kKeyEnter));
    in.push_back(Release(110, kKeyEnter));
    RunnerTestOptions options;
    options.firstRoom = "rm_menu";
    options.frames = 115;
    options.input = in;
    const auto repeat = [](RunnerTestWatch&) {
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.state = SDL_PRESSED;
        event.key.repeat = 1;
        event.key.keysym.scancode = SDL_SCANCODE_RETURN;
        event.key.keysym.sym = SDLK_RETURN;
        SDL_PushEvent(&event);
    };
    for (int f = 9; f < 40; ++f) options.afterFrame[f] = repeat;
    for (int f = 61; f < 110; ++f) options.afterFrame[f] = repeat;
    // {frame, opt_menu_active, pre_menu_active, cur_menu_item}
    const double pages[][4] = {{29, 0, 1, 1}, {30, 1, 1, 0}, {59, 1, 1, 6}, {81, 1, 0, 6}, {82, 0, 0, 0}, {115, 0, 0, 0}};
    for (const auto& p : pages) {
        const auto previous = options.afterFrame[int(p[0])];
        options.afterFrame[int(p[0])] = [p, previous](RunnerTestWatch& w) {
            if (previous) previous(w);
            SCOPED_TRACE("frame " + std::to_string(int(p[0])));
            EXPECT_EQ(w.Var("obj_menu", "opt_menu_active").value_or(-1), p[1]);
            EXPECT_EQ(w.Var("obj_menu", "pre_menu_active").value_or(-1), p[2]);
            EXPECT_EQ(w.Var("obj_menu", "cur_menu_item").value_or(-1), p[3]);
        };
    }
    const RunnerTestResult run = Run(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    std::vector<int> confirms;
    for (const Call& call : CallsOf("audio_play_sound"))
        if (call.numbers.at(0) == 11) confirms.push_back(call.frame);
    EXPECT_EQ(confirms, (std::vector<int>{8, 60}));
    EXPECT_EQ(RoomAskedAt(2), 0);
}

// Keys held for whole steps with no step between them, as a step-locked driver gives them: Z goes
// down in the very step Down is let go, and acts there, on OPTIONS and then on BACK. BACK changes
// nothing on screen for 22 steps, and a confirm in that time acts on the main page's START GAME.
TEST_F(Frontend, AConfirmInTheStepAnArrowIsLetGoActsAndAfterBackASecondConfirmStartsTheGame) {
    std::vector<RunnerTestInput> in;
    in.push_back(Press(5, kKeyDown));
    in.push_back(Release(6, kKeyDown));
    Tap(in, 6, kKeyZ);                                       // OPTIONS; its page at 28
    for (int f = 30; f <= 40; f += 2) Tap(in, f, kKeyDown);  // BACK
    Tap(in, 41, kKeyZ);
    Tap(in, 49, kKeyEnter);
    RunnerTestOptions options;
    options.firstRoom = "rm_menu";
    options.frames = 75;
    options.input = in;
    // {frame, pre_menu_active, opt_menu_active, pre_menu_item, game_start}
    const double states[][5] = {{6, 1, 0, 0, 0},  {28, 1, 1, 0, 0}, {40, 1, 1, 6, 0},
                                {41, 0, 1, 0, 0}, {49, 0, 1, 0, 1}, {70, 0, 1, 0, 1}};
    for (const auto& s : states) {
        options.afterFrame[int(s[0])] = [s](RunnerTestWatch& w) {
            SCOPED_TRACE("frame " + std::to_string(int(s[0])));
            EXPECT_EQ(w.Var("obj_menu", "pre_menu_active").value_or(-1), s[1]);
            EXPECT_EQ(w.Var("obj_menu", "opt_menu_active").value_or(-1), s[2]);
            EXPECT_EQ(w.Var("obj_menu", "pre_menu_item").value_or(-1), s[3]);
            EXPECT_EQ(w.Var("obj_menu", "game_start").value_or(-1), s[4]);
        };
    }
    const RunnerTestResult run = Run(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    std::vector<int> confirms;
    for (const Call& call : CallsOf("audio_play_sound"))
        if (call.numbers.at(0) == 11) confirms.push_back(call.frame);
    EXPECT_EQ(confirms, (std::vector<int>{6, 41, 49}));
    EXPECT_EQ(RoomAskedAt(2), 49 + 22);
}

// Return pressed for two steps, as a hand on the keyboard gives it, well into the story and then on
// OPTIONS: the story darkens from the press (the veil, half clear by then, needs 100 steps to close)
// and goes to the menu; OPTIONS shows as chosen at once and its page comes 22 steps later.
TEST_F(Frontend, ReturnForTwoStepsSkipsTheStoryAndConfirmsAMenuEntryAfterTheirDelays) {
    std::vector<RunnerTestInput> in = {Press(100, kKeyEnter), Release(102, kKeyEnter)};
    Tap(in, 215, kKeyDown);  // OPTIONS
    in.push_back(Press(220, kKeyEnter));
    in.push_back(Release(222, kKeyEnter));
    RunnerTestOptions options;
    options.firstRoom = "rm_story";
    options.frames = 245;
    options.input = in;
    double veil = 0;
    options.afterFrame[99] = [&](RunnerTestWatch& w) { veil = w.Var("obj_cutscene_begin", "alpha_var").value_or(-1); };
    options.afterFrame[130] = [&](RunnerTestWatch& w) {
        EXPECT_EQ(w.Var("obj_cutscene_begin", "intro_jump").value_or(-1), 1);
        EXPECT_GT(w.Var("obj_cutscene_begin", "alpha_var").value_or(-1), veil);  // darkening
    };
    options.afterFrame[220] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.Var("obj_menu", "activate_menu").value_or(-1), 1);
        EXPECT_EQ(w.Var("obj_menu", "opt_menu_active").value_or(-1), 0);
    };
    options.afterFrame[241] = [](RunnerTestWatch& w) { EXPECT_EQ(w.Var("obj_menu", "opt_menu_active").value_or(-1), 0); };
    options.afterFrame[242] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.Var("obj_menu", "opt_menu_active").value_or(-1), 1);
        EXPECT_EQ(w.Var("obj_menu", "cur_menu_item").value_or(-1), 0);
    };
    const RunnerTestResult run = Run(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    EXPECT_NEAR(veil, 0.505, 1e-9);
    EXPECT_EQ(RoomAskedAt(1), 200);
    EXPECT_EQ(PlayedAt(11), 220);
}

// Both ways of asking to quit from the menu put the box and its question over the page's entries:
// in every frame that draws the question, it comes after the last entry of the page.
TEST_F(Frontend, TheQuitConfirmationIsDrawnOverTheMenuFromEscapeAndFromQuitGame) {
    std::vector<RunnerTestInput> in;
    Tap(in, 5, kKeyEscape);
    Tap(in, 70, kKeyEnter);  // NO
    for (int f = 74; f <= 80; f += 2) Tap(in, f, kKeyDown);  // QUIT GAME
    Tap(in, 84, kKeyEnter);
    RunnerTestOptions options;
    options.firstRoom = "rm_menu";
    options.frames = 150;
    options.input = in;
    options.traceText = true;
    options.afterFrame[71] = [](RunnerTestWatch& w) { EXPECT_EQ(w.Count("obj_quit_confirm"), 0); };
    const RunnerTestResult run = Run(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    std::map<int, size_t> lastEntry, question;
    for (size_t i = 0; i < run.texts.size(); ++i) {
        const RunnerTextDraw& t = run.texts[i];
        if (t.text == "QUIT GAME") lastEntry[t.frame] = i;
        if (t.text == "ARE YOU SURE") question[t.frame] = i;
    }
    int early = 0, late = 0;
    std::vector<int> under;
    for (const auto& [frame, at] : question) {
        ASSERT_TRUE(lastEntry.count(frame)) << frame;
        if (at < lastEntry[frame]) under.push_back(frame);
        (frame < 70 ? early : late) += 1;
    }
    EXPECT_EQ(under, std::vector<int>{});
    EXPECT_GT(early, 0);
    EXPECT_GT(late, 0);
}

TEST_F(Frontend, AMinuteWithoutNavigationGoesBackToTheOpeningStory) {
    RunnerTestOptions options;
    options.firstRoom = "rm_menu";
    options.frames = 150;
    std::vector<RunnerTestInput> in;
    Tap(in, 40, kKeyRight);  // left and right are no navigation
    options.input = in;
    // 3,550 idle steps already counted: the next second's alarm finds more than 3,600.
    options.afterFrame[1] = [](RunnerTestWatch& w) { w.SetVar("obj_menu", "cutscene_time", 3550); };
    options.afterFrame[45] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.Var("obj_menu", "cutscene_time").value_or(-1), 3550 + 44);
    };
    const RunnerTestResult run = Run(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    const int asked = RoomAskedAt(14);
    EXPECT_GT(asked, 51);  // the first step past 3,600 is frame 52
    EXPECT_LE(asked, 52 + 60);
}

// ---- story screens and credits ----

TEST_F(Frontend, TheOpeningChangesBackdropsAtItsDarkMomentsAndEndsInTheMenuAtStep3398) {
    RunnerTestOptions options;
    options.firstRoom = "rm_story";
    options.frames = 3400;
    options.afterFrame[1131] = [](RunnerTestWatch& w) { EXPECT_EQ(w.Var("obj_cutscene_begin", "sprite_index").value_or(-1), 230); };
    options.afterFrame[1132] = [](RunnerTestWatch& w) { EXPECT_EQ(w.Var("obj_cutscene_begin", "sprite_index").value_or(-1), 251); };
    options.afterFrame[2264] = [](RunnerTestWatch& w) { EXPECT_EQ(w.Var("obj_cutscene_begin", "sprite_index").value_or(-1), 251); };
    options.afterFrame[2265] = [](RunnerTestWatch& w) { EXPECT_EQ(w.Var("obj_cutscene_begin", "sprite_index").value_or(-1), 173); };
    options.afterFrame[349] = [](RunnerTestWatch& w) { EXPECT_EQ(w.Var("obj_cutscene_begin", "next").value_or(-1), 1); };
    const RunnerTestResult run = Run(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    EXPECT_EQ(RoomAskedAt(1), 3398);
}

TEST_F(Frontend, ASkipDarkensTheStoryAndLeavesAtTheNextDarkMoment) {
    std::vector<RunnerTestInput> in;
    Tap(in, 10, kKeySpace);
    Tap(in, 12, kKeySpace);  // a second press changes nothing
    RunnerTestOptions options;
    options.firstRoom = "rm_story";
    options.frames = 30;
    options.input = in;
    const RunnerTestResult run = Run(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    EXPECT_EQ(RoomAskedAt(1), 20);  // the veil at 0.95 darkens back to 1 in ten steps
}

TEST_F(Frontend, TheEndingGoesToTheStageOrTheCreditsByScoreAndLivesLost) {
    RunnerTestOptions full;
    full.firstRoom = "rm_ending";
    full.frames = 1053;
    full.afterFrame[887] = [](RunnerTestWatch& w) { EXPECT_EQ(w.Var("obj_cutscene_end", "next").value_or(-1), 3); };
    const RunnerTestResult run = Run(full);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    EXPECT_EQ(RoomAskedAt(12), 1052);

    // The choice at the dark moment, the page's end brought forward.
    struct Case {
        double score, lost;
        int room;
    } const cases[] = {{500000, 1, 11}, {500001, 1, 12}, {100, 0, 12}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.score);
        RunnerTestOptions options;
        options.firstRoom = "rm_ending";
        options.frames = 6;
        options.beforeFirstRoom = [&](RunnerTestWatch& w) {
            w.SetScore(c.score);
            w.SetGlobal("lost_lifes", c.lost);
        };
        options.afterFrame[1] = [](RunnerTestWatch& w) { w.SetVar("obj_cutscene_end", "screen_timer", 901); };
        const RunnerTestResult quick = Run(options);
        ASSERT_EQ(quick.exitStatus, 0) << quick.Text();
        EXPECT_EQ(RoomAskedAt(c.room), 4);  // the veil, at 0.99 by then, is black again two steps later
    }
}

TEST_F(Frontend, TheCreditsRiseHalfAPixelAStepAndReturnToTheBootRoomKeepingOneFontHolder) {
    RunnerTestOptions options;
    options.firstRoom = "rm_credits";
    options.frames = 330;
    double height = 0, font = -1;
    options.afterFrame[10] = [&](RunnerTestWatch& w) {
        EXPECT_EQ(w.Var("obj_credits", "y").value_or(0), 360 + 40 - 5);
        height = w.Var("obj_credits", "height").value_or(0);
        font = w.Var("obj_bitmap_font", "bitmap_font_3").value_or(-1);
        // Brought forward: ten steps short of having passed.
        w.SetVar("obj_credits", "y", -height + 5);
    };
    options.afterFrame[330] = [&](RunnerTestWatch& w) {
        EXPECT_EQ(w.Count("obj_credits"), 0);
        EXPECT_EQ(w.Count("obj_intro"), 1);
        EXPECT_EQ(w.Count("obj_bitmap_font"), 1);
        EXPECT_EQ(w.Var("obj_bitmap_font", "bitmap_font_3").value_or(-2), font);
    };
    const RunnerTestResult run = Run(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    EXPECT_GE(height, 55 * 10);  // 55 lines of at least ten pixels
    EXPECT_EQ(RoomAskedAt(0), 10 + 10 + 299);
}

// ---- top scores ----

TEST_F(Frontend, TopScoresShowTheStoredRowsInCapitalsAndZLeaves) {
    { std::ofstream(level_test::SaveArea() / "leaderboard_scores.json") <<
        R"({"version": 1, "next": 4, "boards": {"StellaneTopScore": [)"
        R"({"name": "ada", "score": 3000, "order": 1}, {"name": "BO", "score": 2000, "order": 2},)"
        R"({"name": "CY", "score": 1000, "order": 3}]}})"; }
    std::vector<RunnerTestInput> in;
    Tap(in, 5, kKeyDown);
    Tap(in, 7, kKeyDown);
    Tap(in, 9, kKeyZ);
    Tap(in, 30, kKeyZ);
    RunnerTestOptions options;
    options.firstRoom = "rm_menu";
    options.frames = 34;
    options.input = in;
    options.traceText = true;
    options.afterFrame[20] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.Count("obj_leaderboard"), 1);
        EXPECT_EQ(w.Var("obj_leaderboard", "can_draw").value_or(-1), 1);
    };
    options.afterFrame[31] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.Count("obj_leaderboard"), 0);
        EXPECT_EQ(w.Global("leaderboard").value_or(-1), 0);
    };
    const RunnerTestResult run = Run(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    const RunnerTextDraw* title = run.FindText("HI SCORES", 20);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->x, 300);
    EXPECT_NE(run.FindText(" RANK NAME          SCORE", 20), nullptr);
    const char* names[] = {" ADA", " BO", " CY"};
    for (int k = 0; k < 3; ++k) {
        const RunnerTextDraw* row = run.FindText(names[k], 20);
        ASSERT_NE(row, nullptr) << names[k];
        EXPECT_EQ(row->y, 100 + 10 * k);
        EXPECT_EQ(row->x, 252);
    }
    EXPECT_NE(run.FindText(" 3000", 20), nullptr);
    EXPECT_EQ(run.FindText(" ada"), nullptr);
}

// Replies the store would never send: whatever they hold, at most ten rows show and the game runs on.
TEST_F(Frontend, TopScoresSurviveRepliesThatAreNotJsonMistypedOrTooLong) {
    std::string twelve = R"({"entries": [)";
    for (int k = 0; k < 12; ++k) twelve += std::string(k ? "," : "") + R"({"name": "p", "score": 1, "rank": )" + std::to_string(k + 1) + "}";
    twelve += "]}";
    const struct {
        int frame;
        std::string entries;
        int rows;  // rows drawn once the reply is in
    } replies[] = {
        {20, "not json at all", 0},
        {24, R"({"entries": 5})", 0},
        {28, R"({"entries": {"name": "x"}})", 0},
        {32, R"({"entries": [{"name": 5, "score": "x", "rank": 1}, {"score": 10, "rank": 2},)"
             R"( {"name": "ok", "score": 1, "rank": "3"}, 7, {"name": "neg", "score": 1, "rank": -1},)"
             R"( {"name": "zero", "score": 1, "rank": 0}]})", 2},
        {36, twelve, 10},
        {40, R"({"entries": [{"name": "\u00e9t\u00e9_~{}", "score": 2, "rank": 1}]})", 10},
    };
    std::vector<RunnerTestInput> in;
    Tap(in, 5, kKeyDown);
    Tap(in, 7, kKeyDown);
    Tap(in, 9, kKeyZ);
    RunnerTestOptions options;
    options.firstRoom = "rm_menu";
    options.frames = 44;
    options.input = in;
    options.traceText = true;
    for (const auto& reply : replies) {
        options.afterFrame[reply.frame - 1] = [&reply](RunnerTestWatch& w) {
            const double id = w.Var("obj_leaderboard", "score_get").value_or(-1);
            ASSERT_GT(id, 0);
            AsyncEvent_Queue(DsMap_CreateWith(2, "id", id, nullptr, "entries", 0.0, reply.entries.c_str()), 69);
        };
    }
    const RunnerTestResult run = Run(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    for (const auto& reply : replies) {
        SCOPED_TRACE(reply.entries);
        int rows = 0;
        for (const RunnerTextDraw& text : run.texts)
            if (text.frame == reply.frame + 2 && text.x == 252) ++rows;
        EXPECT_EQ(rows, reply.rows);
    }
    EXPECT_NE(run.FindText(" \xc3\x89T\xc3\x89_~{}", 42), nullptr);
}

// ---- pause, quit and continue in a level ----

TEST_F(Frontend, PHoldsThePauseAndTheSoundUntilPAgainButNotInAGameOver) {
    std::vector<RunnerTestInput> in;
    Tap(in, 5, kKeyP);
    Tap(in, 15, kKeyP);
    Tap(in, 25, kKeyP);  // game over: no pause
    RunnerTestOptions options;
    options.firstRoom = "rm_level_1";
    options.frames = 28;
    options.input = in;
    options.traceText = true;
    options.afterFrame[10] = [](RunnerTestWatch& w) { EXPECT_EQ(w.Global("pause").value_or(-1), 1); };
    options.afterFrame[16] = [](RunnerTestWatch& w) { EXPECT_EQ(w.Global("pause").value_or(-1), 0); };
    options.afterFrame[20] = [](RunnerTestWatch& w) { w.SetGlobal("game_over", 1); };
    options.afterFrame[26] = [](RunnerTestWatch& w) { EXPECT_EQ(w.Global("pause").value_or(-1), 0); };
    const RunnerTestResult run = Run(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    const RunnerTextDraw* paused = run.FindText("PAUSED", 10);
    ASSERT_NE(paused, nullptr);
    EXPECT_EQ(paused->x, 320);
    EXPECT_EQ(CallsOf("audio_pause_all").size(), 1u);
    EXPECT_EQ(CallsOf("audio_resume_all").size(), 1u);
}

TEST_F(Frontend, EscapeThenYesInALevelStopsItsSoundsAndReturnsToTheMenuWithTheTitleMusic) {
    std::vector<RunnerTestInput> in;
    Tap(in, 5, kKeyEscape);
    Tap(in, 8, kKeyLeft);
    Tap(in, 10, kKeyZ);
    RunnerTestOptions options;
    options.firstRoom = "rm_level_1";
    options.frames = 14;
    options.input = in;
    options.afterFrame[6] = [](RunnerTestWatch& w) { EXPECT_EQ(w.Count("obj_quit_confirm"), 1); };
    options.afterFrame[12] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.Count("obj_menu"), 1);
        EXPECT_EQ(w.Global("pause").value_or(-1), 0);
        EXPECT_EQ(w.Global("begin_quit").value_or(-1), 0);
    };
    const RunnerTestResult run = Run(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    EXPECT_EQ(RoomAskedAt(1), 10);
    const std::vector<Call> stops = CallsOf("audio_stop_all");
    ASSERT_FALSE(stops.empty());
    EXPECT_EQ(stops.back().frame, 10);
    const int title = PlayedAt(21);
    EXPECT_EQ(title, 10);
    for (const Call& call : CallsOf("audio_play_sound"))
        if (call.numbers.at(0) == 21) EXPECT_EQ(call.numbers.at(2), 1);
}

// The continue screen is reached as a player reaches it: the escape stage from a new game with no
// input, whose waves ram the idle ship until its three lives are gone; the question comes in frame
// kStageAsk (measured).
constexpr int kStageAsk = 1721;

RunnerTestOptions LoseTheStage(int framesAfterAsk) {
    RunnerTestOptions options;
    options.firstRoom = "rm_secret";
    options.frames = kStageAsk + framesAfterAsk;
    options.traceText = true;
    options.pacing = true;
    options.afterFrame[kStageAsk] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.Lives(), 0);
        EXPECT_EQ(w.Global("continue_game").value_or(-1), 1);
    };
    return options;
}

// The first draw of the text from the question on (the stage's HUD draws numbers of its own before).
const RunnerTextDraw* ShownFromTheAsk(const RunnerTestResult& run, const std::string& text) {
    for (const RunnerTextDraw& t : run.texts)
        if (t.frame >= kStageAsk && t.text == text) return &t;
    return nullptr;
}

TEST_F(Frontend, TheContinueScreenCountsNineToOneAndYesGivesTheSkillsLivesAndAZeroScore) {
    constexpr int kAsk = kStageAsk;
    RunnerTestOptions options = LoseTheStage(136);
    Tap(options.input, kAsk + 126, kKeyRight);  // YES
    Tap(options.input, kAsk + 128, kKeyZ);
    // A score the question must clear (the idle ship scored nothing).
    options.afterFrame[kAsk + 1] = [](RunnerTestWatch& w) { w.SetScore(4200); };
    options.afterFrame[kAsk + 129] = [](RunnerTestWatch& w) {
        EXPECT_EQ(w.Global("continue_game").value_or(-1), 0);
        EXPECT_EQ(w.Global("continue_times").value_or(-1), 4);
        EXPECT_EQ(w.Score(), 0);
        EXPECT_EQ(w.Lives(), 3);
    };
    const RunnerTestResult run = Run(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    EXPECT_NE(run.FindText("CONTINUE [5] ?"), nullptr);
    EXPECT_NE(ShownFromTheAsk(run, "9"), nullptr);
    EXPECT_NE(ShownFromTheAsk(run, "8"), nullptr);
    EXPECT_EQ(run.FindText("YES", kAsk + 96), nullptr);  // nothing selected before a move
    EXPECT_NE(run.FindText("YES", kAsk + 127), nullptr);
}

// NO, or no answer for nine seconds (each count shown for a second), ends the game: GAME OVER with the
// continues left as they were.
TEST_F(Frontend, TheContinueScreenEndsTheGameOnNoAndWhenItsCountReachesZero) {
    constexpr int kAsk = kStageAsk;
    const struct {
        const char* name;
        bool answer;
        int over;  // the frame after the question by which the game is over
    } cases[] = {{"NO", true, 26}, {"the countdown", false, 696}};  // nine seconds of frame times
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RunnerTestOptions options = LoseTheStage(c.over + 2);
        if (c.answer) {
            Tap(options.input, kAsk + 6, kKeyRight);   // YES
            Tap(options.input, kAsk + 10, kKeyRight);  // NO
            Tap(options.input, kAsk + 14, kKeyZ);
        }
        options.afterFrame[kAsk + (c.answer ? c.over - 20 : 296)] = [](RunnerTestWatch& w) {
            EXPECT_EQ(w.Global("game_over").value_or(-1), 0);
        };
        options.afterFrame[kAsk + c.over] = [](RunnerTestWatch& w) {
            EXPECT_EQ(w.Global("game_over").value_or(-1), 1);
            EXPECT_EQ(w.Global("continue_game").value_or(-1), 0);
            EXPECT_EQ(w.Global("continue_times").value_or(-1), 5);
            EXPECT_EQ(w.Lives(), 0);
        };
        const RunnerTestResult run = Run(options);
        ASSERT_EQ(run.exitStatus, 0) << run.Text();
        if (c.answer) continue;
        // Each count from 9 down to 1 for a second: its first frame 60 after the one before.
        int last = 0;
        for (int n = 9; n >= 1; --n) {
            const RunnerTextDraw* shown = ShownFromTheAsk(run, std::to_string(n));
            ASSERT_NE(shown, nullptr) << n;
            if (last != 0) EXPECT_NEAR(shown->frame - last, 60, 5) << n;
            last = shown->frame;
        }
    }
}

}  // namespace

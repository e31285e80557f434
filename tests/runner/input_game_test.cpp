// Keyboard, mouse and joystick input through a whole run: a builder-made game whose Step event pushes
// SDL events into the window's queue; the next frame's latch turns them into keyboard_check answers
// and into the objects' keyboard and mouse events, in the order of each header format. A -record run
// and a -playback run of its file see the same events.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "compiled_game_support.h"
#include "core/runtime/instance.h"
#include "input/input_builtins.h"
#include "input/input_recording.h"
#include "platform/pad/fake_pad.h"
#include "rooms/room.h"
#include "runner/test_entry.h"
#include "sprite_records.h"

using namespace gamedata;

namespace {

// Runs a small game under the runner and compares a log of the events its objects receive with a
// fixed list. WriteGame builds a room holding a probe and a button, and kHandlers ties the code
// names in their events to the functions below. The handlers append lines to g_events, and the
// probe's Step also queues the input that the following frame answers. The globals carry settings
// from a test into the handlers and the log back out, so g_inject and g_olderFormat have to be set
// before Run is called.
std::vector<std::string> g_events;
int g_frame = 0;
bool g_inject = true;
bool g_olderFormat = false;
FakePad* g_pad = nullptr;

// The frame number leads the line, so a comparison also fails when an event arrives a frame early
// or late. It is current in the handlers that log because the probe's Begin Step has raised it
// first.
void Log(const std::string& what) {
    g_events.push_back("f" + std::to_string(g_frame) + " " + what);
}

// SDL_PushEvent copies the event into the queue, so the address of this by-value parameter need
// not outlive the call.
void Push(SDL_Event event) {
    SDL_PushEvent(&event);
}
void PushKey(bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = SDL_SCANCODE_A;
    e.key.keysym.sym = SDLK_a;
    Push(e);
}
void PushMove(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    Push(e);
}
void PushButton(bool down, int x, int y) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
    Push(e);
}
// In SDL a positive y is a turn away from the user, which the game sees as wheel up.
void PushWheel() {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = 1;
    Push(e);
}

// The builder writes the newer format only; the older order of the mouse events is reached by
// giving the room state the older format's flag as the game starts.
void ProbeCreate(CInstance*, CInstance*) {
    if (g_olderFormat) Room_SetGameFormat2(false);
}

void ProbeBeginStep(CInstance*, CInstance*) {
    ++g_frame;
}

// The probe's Step (after the keyboard, joystick and mouse events): what keyboard_check answers this
// frame, then the input of the next frame. The window is shown by the first frame's present, so
// input starts after it.
void ProbeStep(CInstance*, CInstance*) {
    // A frame in which all three answers are 0 logs nothing, so Expected has a check line for
    // frames 3 and 4 only. The key pushed down in frame 2 reads 1, 1, 0 in frame 3; its release,
    // pushed in frame 3, reads 0, 0, 1 in frame 4.
    if (Keyboard_TestKeyDown('A') || Keyboard_TestKeyPressed('A') || Keyboard_TestKeyReleased('A')) {
        Log("check held " + std::to_string(Keyboard_TestKeyDown('A')) + " pressed " +
            std::to_string(Keyboard_TestKeyPressed('A')) + " released " + std::to_string(Keyboard_TestKeyReleased('A')));
    }
    // The pad is state rather than a queued event: bit 0 is set in frame 4's Step and cleared in
    // frame 5's, so one frame sees it. This comes before the g_inject test, so the fake pad
    // behaves the same in a playback run.
    if (g_pad != nullptr) g_pad->legacy[0].buttons = g_frame == 4 ? 1u : 0u;  // held in frame 5
    if (!g_inject) return;
    switch (g_frame) {
        case 2:
            // Starts the pointer outside the button, so that the move to (104, 104) counts as
            // entering it.
            PushMove(10, 10);
            PushKey(true);
            break;
        case 3:
            // These three land together in frame 4, which therefore has pressed, held and enter at
            // once: the case where the two formats differ in order. The point (104, 104) is inside
            // the 16 by 16 block placed at (100, 100).
            PushKey(false);
            PushMove(104, 104);
            PushButton(true, 104, 104);
            break;
        case 4:
            PushButton(false, 104, 104);
            PushWheel();
            break;
        case 5:
            // Moving off the button gives frame 6 its leave event, the last line of the log.
            PushMove(10, 10);
            break;
        default:
            break;
    }
}

// The text of each use has to match its line in Expected exactly, after the frame prefix that Log
// adds.
#define LOGGER(fn, text)                 \
    void fn(CInstance*, CInstance*) {    \
        Log(text);                       \
    }
LOGGER(ProbeKeyboardA, "keyboard A")
LOGGER(ProbeKeyPressA, "key press A")
LOGGER(ProbeKeyReleaseA, "key release A")
LOGGER(ProbeGlobalPressed, "global left pressed")
LOGGER(ProbeGlobalHeld, "global left held")
LOGGER(ProbeGlobalReleased, "global left released")
LOGGER(ProbeWheelUp, "wheel up")
LOGGER(ProbeJoystickButton, "joystick 1 button 1")
LOGGER(ButtonPressed, "button left pressed")
LOGGER(ButtonHeld, "button left held")
LOGGER(ButtonReleased, "button left released")
LOGGER(ButtonEnter, "button enter")
LOGGER(ButtonLeave, "button leave")
#undef LOGGER

std::string WriteGame(const std::string& dir, const CodeNameTable& code) {
    std::string error;
    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord probe;
    // The code names here must also be in kHandlers, whose module supplies the code table.
    probe.events = {Event(0, 0, "probe_create"), Event(3, 1, "probe_begin_step"), Event(3, 0, "probe_step"),          Event(5, 'A', "probe_keyboard_a"),
                    Event(9, 'A', "probe_keypress_a"),  Event(10, 'A', "probe_keyrelease_a"),
                    Event(6, 53, "probe_global_pressed"), Event(6, 50, "probe_global_held"),
                    Event(6, 56, "probe_global_released"), Event(6, 60, "probe_wheel_up"),
                    Event(6, 21, "probe_joystick_button")};
    ObjectRecord button;
    // Sprite 0 is spr_block, the only sprite written below; it gives the button the area that the
    // pointer is tested against.
    button.sprite = 0;
    button.events = {Event(6, 4, "button_pressed"), Event(6, 0, "button_held"), Event(6, 7, "button_released"),
                     Event(6, 10, "button_enter"), Event(6, 11, "button_leave")};
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot
    // be used in a function that returns a string.
    EXPECT_TRUE(objects.Add("obj_probe", probe, std::nullopt, &error)) << error;
    EXPECT_TRUE(objects.Add("obj_button", button, std::nullopt, &error)) << error;
    RoomSourceRecord room;
    room.width = 320;
    room.height = 240;
    room.instances = {Place("obj_probe", 0, 0), Place("obj_button", 100, 100)};
    AssetTable<RoomSourceRecord> rooms{"room"};
    EXPECT_TRUE(rooms.Add("rm_input", room, std::nullopt, &error)) << error;

    HeaderRecord header;
    header.name = "input";
    header.projectName = "input-test";
    header.displayName = "Input";
    // The window has the size of the room, so the window positions pushed by the probe are room
    // positions too.
    header.windowWidth = 320;
    header.windowHeight = 240;
    header.roomOrder = {0};
    OptionsRecord options;
    return WriteObjectRoomGame(dir, header, options, objects, rooms, code, [](GameDataBuilder& builder) {
        SpriteSource block;
        block.record.name = "spr_block";
        block.record.width = block.record.height = 16;
        block.frames = {Image::Filled(16, 16, 0xFFFFFFFF)};
        WriteSpritesWithFrames(builder, {block}, TextureEncoding::Raw, 64);
    });
}

class InputGame : public GameRunTest {
protected:
    void SetUp() override {
        // The previous backend is kept so TearDown can put it back before the pad member is
        // destroyed with the fixture.
        m_previousPad = Platform_SetPad(&pad);
        pad.legacyPresent[0] = true;
        g_pad = &pad;
    }
    void TearDown() override {
        g_pad = nullptr;
        Platform_SetPad(m_previousPad);
    }

    // Clears the frame count and the log first, so one test can run the same data file twice and
    // compare the results.
    std::vector<std::string> Run(const std::string& path, std::vector<std::string> arguments = {}) {
        g_frame = 0;
        g_events.clear();
        RunnerTestOptions options;
        options.dataFile = path;
        // The last input is pushed in frame 5 and seen in frame 6; frame 7 shows that nothing
        // follows it.
        options.frames = 7;
        options.arguments = std::move(arguments);
        const RunnerTestResult run = Runner_RunForTest(options);
        EXPECT_EQ(run.exitStatus, 0) << run.Text();
        return g_events;
    }

    FakePad pad;

private:
    PadBackend* m_previousPad = nullptr;
};

// Shared by both tests. At namespace scope the list's backing array lives as long as the list
// itself.
const std::initializer_list<TestHandler> kHandlers = {
    {"probe_create", ProbeCreate},
    {"probe_begin_step", ProbeBeginStep},
    {"probe_step", ProbeStep},
    {"probe_keyboard_a", ProbeKeyboardA},
    {"probe_keypress_a", ProbeKeyPressA},
    {"probe_keyrelease_a", ProbeKeyReleaseA},
    {"probe_global_pressed", ProbeGlobalPressed},
    {"probe_global_held", ProbeGlobalHeld},
    {"probe_global_released", ProbeGlobalReleased},
    {"probe_wheel_up", ProbeWheelUp},
    {"probe_joystick_button", ProbeJoystickButton},
    {"button_pressed", ButtonPressed},
    {"button_held", ButtonHeld},
    {"button_released", ButtonReleased},
    {"button_enter", ButtonEnter},
    {"button_leave", ButtonLeave},
};

// The events of frames 3 to 6, each frame's keyboard_check line after its events; frame 4's mouse
// events in the format's order.
std::vector<std::string> Expected(bool format2) {
    std::vector<std::string> expected = {"f3 keyboard A", "f3 key press A", "f3 check held 1 pressed 1 released 0",
                                         "f4 key release A"};
    const std::vector<std::string> pressed = {"f4 button left pressed", "f4 global left pressed"};
    const std::vector<std::string> held = {"f4 button left held", "f4 global left held"};
    // The newer format runs pressed before held and the older one held before pressed; within each
    // pair the button's own event comes before the global one.
    for (const std::string& line : format2 ? pressed : held) expected.push_back(line);
    for (const std::string& line : format2 ? held : pressed) expected.push_back(line);
    // Frame 5: the joystick's button (between the keyboard and the mouse), the release, the wheel.
    for (const char* line : {"f4 button enter", "f4 check held 0 pressed 0 released 1", "f5 joystick 1 button 1",
                             "f5 button left released", "f5 global left released", "f5 wheel up", "f6 button leave"}) {
        expected.push_back(line);
    }
    return expected;
}

// Both passes use one data file, since the format is switched while the game runs, by ProbeCreate.
// The flag is reset at the end so that the other test gets the newer order.
TEST_F(InputGame, InjectedEventsReachTheObjectsInTheFormatsOrder) {
    CompiledTestModule module(kHandlers);
    const std::string dir = (std::filesystem::temp_directory_path() / "input-game").string();
    std::filesystem::remove_all(dir);
    const std::string path = WriteGame(dir, module.CodeNames());
    g_inject = true;
    for (const bool older : {false, true}) {
        g_olderFormat = older;
        EXPECT_EQ(Run(path), Expected(!older)) << (older ? "older format" : "newer format");
    }
    g_olderFormat = false;
}

TEST_F(InputGame, APlaybackRunSeesTheRecordedRun) {
    CompiledTestModule module(kHandlers);
    const std::string dir = (std::filesystem::temp_directory_path() / "input-game-record").string();
    std::filesystem::remove_all(dir);
    const std::string path = WriteGame(dir, module.CodeNames());
    const std::string file = dir + "/run.rec";
    g_inject = true;
    const std::vector<std::string> recorded = Run(path, {"-record", file});
    // The exact size shows that the file holds one fixed-size record for each of the 7 frames and
    // nothing else.
    EXPECT_EQ(std::filesystem::file_size(file), 7 * kInputFrameRecordSize);
    // With injection off, no key or mouse event is pushed, so those in the second log have to come
    // from the file.
    g_inject = false;
    const std::vector<std::string> played = Run(path, {"-playback", file});
    EXPECT_EQ(played, recorded);
    // Equality with the recorded run alone would also hold for two empty logs; this pins the
    // content.
    EXPECT_EQ(played, Expected(true));
}

}  // namespace

/*
 * Checks the game window's rules on a scripted screen: how creation fits and centres the client,
 * what the built-ins store or pass on, how events turn into input calls, and how monitors are
 * chosen. A test creates the window, calls built-ins or sends events, then reads the scripted
 * window's fields and log, the recorded calls and the getters. Resizing and full-screen switches
 * meet in shared state: the requested size, the size-changed flag and a display reset countdown
 * that a new request sets to 10. Tests often put that countdown back to 0 so that a later check
 * sees the effect of one step alone.
 */
#include <gtest/gtest.h>

#include "gfx/display_view.h"
#include "input/io_input.h"
#include "window_fixture.h"

namespace {

// --- creation ---

struct FitCase {
    int width, height;
    uint32_t flags;
    // Height taken up by caption and borders, which the client has to leave free on the screen.
    int frame;
    int expectW, expectH;
};

TEST_F(WindowTest, CreationFitsTheClientToTheScreen) {
    // Worked through for 4000 x 3000 with aspect kept and a frame of 40: the width is cut to 1920,
    // giving 1920 x 1440, then the height to 1080 - 40 = 1040, giving a width of 1040 * 4 / 3 =
    // 1386 with the fraction dropped. Without the flag the sides are cut separately, to 1920 x
    // 1040.
    const FitCase cases[] = {
        {800, 600, 0, 30, 800, 600},
        // Keep aspect: cut to the screen width, then to the height minus the frame, keeping 4:3.
        {4000, 3000, kInfoKeepAspect, 40, 1386, 1040},
        {4000, 3000, 0, 40, 1920, 1040},
        // A borderless window has no frame.
        {4000, 3000, kInfoKeepAspect | kInfoBorderless, 40, 1440, 1080},
        {1920, 2000, kInfoKeepAspect, 0, 1036, 1080},
        // Sizes below one pixel from a damaged header are taken as one.
        {0, -5, 0, 0, 1, 1},
    };
    for (const FitCase& c : cases) {
        window.frameHeight = c.frame;
        Create(c.width, c.height, c.flags);
        EXPECT_EQ(window.created.width, c.expectW) << c.width << "x" << c.height;
        EXPECT_EQ(window.created.height, c.expectH) << c.width << "x" << c.height;
        EXPECT_LE(window.created.width, 1920);
        EXPECT_LE(window.created.height, 1080);
        EXPECT_EQ(window.created.x, (1920 - c.expectW) / 2);
        // The frame height limits the size but does not enter the position: a client 1040 high
        // starts at (1080 - 1040) / 2 = 20.
        EXPECT_EQ(window.created.y, (1080 - c.expectH) / 2);
        // The start size stays as the header gave it, before any fitting, even for 0 and -5.
        EXPECT_EQ(Window_GetStartWidth(), c.width);
        EXPECT_EQ(Window_GetStartHeight(), c.height);
        Window_Shutdown();
    }
}

TEST_F(WindowTest, CreationCentresTheOuterWindowSoItsCaptionStaysOnScreen) {
    // A screen-high game with a 30-pixel caption and 4-pixel borders: the client is cut to the
    // screen height minus the frame, and the frame, not the client, is centred.
    window.borderLeft = 4;
    window.borderTop = 30;
    window.frameHeight = 34;
    Create(1280, 1080);
    EXPECT_EQ(window.created.height, 1046);
    // The outer width is 1280 + 4 + 4 = 1288, so the frame starts at (1920 - 1288) / 2 = 316 and
    // the client at 320. The outer height, 1046 + 34, fills the screen, which leaves the client's
    // y at the caption height.
    EXPECT_EQ(window.created.x, (1920 - (1280 + 8)) / 2 + 4);
    EXPECT_EQ(window.created.y, 30);  // the caption starts at the screen's top edge
    EXPECT_EQ(window.created.centreIn.w, 1920);  // the platform re-centres once the frame is known
    EXPECT_EQ(window.created.centreIn.h, 1080);
    Window_Shutdown();

    // Without a frame there is nothing to centre later.
    Create(640, 480, kInfoBorderless);
    EXPECT_EQ(window.created.x, (1920 - 640) / 2);
    EXPECT_EQ(window.created.y, (1080 - 480) / 2);
    EXPECT_EQ(window.created.centreIn.w, 0);
}

TEST_F(WindowTest, CreationSetsCaptionStyleAndCursor) {
    Create(640, 480, kInfoSizeable | kInfoShowCursor);
    EXPECT_EQ(window.title, "Test Game");
    EXPECT_EQ(Window_GetCaption(), "Test Game");
    EXPECT_TRUE(window.created.resizable);
    EXPECT_FALSE(window.created.borderless);
    EXPECT_TRUE(window.created.hidden);
    EXPECT_EQ(Window_GetCursor(), 0);
    EXPECT_EQ(window.cursor, 0);
    EXPECT_FALSE(Window_GetFullscreen());
    Window_Shutdown();

    Create(640, 480, kInfoFullscreen);  // no show-cursor flag: no cursor
    EXPECT_EQ(Window_GetCursor(), -1);
    EXPECT_EQ(window.cursor, kCursorNone);
    EXPECT_TRUE(window.created.borderless);
    EXPECT_TRUE(Window_GetFullscreen());
    int w = 0, h = 0;
    // A game that starts in full screen still has the header size recorded as its windowed size.
    Window_GetWindowedSize(w, h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
}

TEST_F(WindowTest, FailedCreationIsReported) {
    window.createFails = true;
    WindowConfig config;
    // Called directly because the fixture's Create asserts that creation succeeds.
    EXPECT_FALSE(Win32_CreateGameWindow(config));
    EXPECT_NE(console.find("Failed to create mainwindow\n"), std::string::npos);
}

// --- built-ins ---

TEST_F(WindowTest, CursorConstantsMapToTheSystemCursors) {
    Create(640, 480);
    // Pairs of the constant a game passes and the expected index. Several constants share one
    // index, such as -1 with -5 and -12 with -21, and values without a cursor, such as 3 and -23,
    // give -1.
    const std::pair<int, int> cases[] = {
        {0, 0},    {-2, 0},   {-1, 1},   {-5, 1},   {-3, 2},   {-4, 3},   {-6, 4},
        {-7, 5},   {-8, 6},   {-9, 7},   {-10, 8},  {-11, 9},  {-12, 10}, {-21, 10},
        {-13, 11}, {-18, 11}, {-19, 12}, {-22, 14}, {-20, -1}, {3, -1},   {-23, -1},
    };
    for (const auto& [constant, index] : cases) {
        EXPECT_EQ(Window_CursorIndex(constant), index) << constant;
    }
    Window_SetCursor(-3);
    EXPECT_EQ(window.cursor, 2);
    // -20 is stored but leaves the cursor as it was.
    window.log.clear();
    Window_SetCursor(-20);
    EXPECT_EQ(Window_GetCursor(), -20);
    EXPECT_EQ(window.cursor, 2);
    EXPECT_TRUE(window.log.empty());
}

// The option wins over the header's show-cursor flag: a later request is still stored and can be
// read back, but the window keeps no cursor.
TEST_F(WindowTest, CursorStaysHiddenWithTheShowCursorOptionOff) {
    Create(640, 480, kInfoShowCursor, /*showCursor=*/false);
    EXPECT_EQ(window.cursor, kCursorNone);
    Window_SetCursor(0);
    Window_SetCursor(-12);
    EXPECT_EQ(Window_GetCursor(), -12);
    EXPECT_EQ(window.cursor, kCursorNone);
}

TEST_F(WindowTest, ColourKeepsItsLow24Bits) {
    Window_SetColour(0x123456);
    EXPECT_EQ(Window_GetColour(), 0x123456u);
    // The top byte 0xAB is dropped, which leaves 0x654321.
    Window_SetColour(0xAB654321u);
    EXPECT_EQ(Window_GetColour(), 0x654321u);
}

TEST_F(WindowTest, FullscreenRequestWithAnUnchangedValueDoesNothing) {
    Create(640, 480);
    Window_SetFullscreen(false);  // the game calls this every frame
    EXPECT_EQ(Window_GetDisplayResetCountdown(), 0);

    window.clientWidth = 700;
    window.clientHeight = 500;
    // Entering full screen saves the client size of this moment, 700 x 500, and not the 640 x 480
    // the window was created with.
    Window_SetFullscreen(true);
    EXPECT_TRUE(Window_GetFullscreen());
    EXPECT_EQ(Window_GetDisplayResetCountdown(), 10);
    int w = 0, h = 0;
    Window_GetWindowedSize(w, h);
    EXPECT_EQ(w, 700);
    EXPECT_EQ(h, 500);

    // The frame loop counts down; repeating the same request neither restarts it nor saves a size.
    Window_SetDisplayResetCountdown(4);
    // If the repeated request saved the size again, this 1920 would replace the 700.
    window.clientWidth = 1920;
    Window_SetFullscreen(true);
    EXPECT_EQ(Window_GetDisplayResetCountdown(), 4);
    Window_GetWindowedSize(w, h);
    EXPECT_EQ(w, 700);

    Window_SetFullscreen(false);
    EXPECT_FALSE(Window_GetFullscreen());
    EXPECT_EQ(Window_GetDisplayResetCountdown(), 10);
    EXPECT_TRUE(window.log.empty());  // the display device applies the switch, not the request
}

// Counts hook calls for a lambda that captures nothing; set to 0 before each part that reads it.
int g_applied = 0;

TEST_F(WindowTest, SetSizeRequestsAResizeOnlyWhenTheSizeChanges) {
    Create(640, 480);
    g_applied = 0;
    WindowDisplayHooks hooks;
    // With this hook installed the resize is handed to the display device, so here the scripted
    // client keeps its 640 x 480.
    hooks.applyRequestedSize = [] { ++g_applied; };
    Window_SetDisplayHooks(hooks);
    int w = 0, h = 0;

    // A width of 0 is recorded as -1, meaning no particular width.
    Window_SetSize(0, 300);
    Window_GetRequestedSize(w, h);
    EXPECT_EQ(w, -1);

    Window_SetSize(640, 480);  // already that size: only recorded
    Window_GetRequestedSize(w, h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(g_applied, 0);
    EXPECT_FALSE(Window_GetSizeChanged());

    Window_SetSize(800, 600);
    EXPECT_EQ(g_applied, 1);
    EXPECT_TRUE(Window_GetSizeChanged());
    EXPECT_EQ(Window_GetDisplayResetCountdown(), 10);

    // A countdown at 1 (display reset this frame) or above 10 is left alone.
    const std::pair<int, int> countdowns[] = {{1, 1}, {15, 15}, {0, 10}, {5, 10}};
    for (const auto& [before, after] : countdowns) {
        Window_SetDisplayResetCountdown(before);
        // The widths 1001, 1015, 1000 and 1005 all differ from the client's 640, so each round
        // counts as a change. A countdown of 5 goes back up to 10, so a new size restarts a
        // running one.
        Window_SetSize(1000 + before, 600);
        EXPECT_EQ(Window_GetDisplayResetCountdown(), after) << before;
    }

    // Full screen requested: the size is remembered for later, nothing else.
    Window_SetFullscreen(true);
    g_applied = 0;
    // The full-screen request started the countdown and the resizes above set the flag; both are
    // cleared so that the checks below show what this SetSize does.
    Window_SetDisplayResetCountdown(0);
    Window_ClearSizeChanged();
    Window_SetSize(1024, 768);
    Window_GetRequestedSize(w, h);
    EXPECT_EQ(w, 1024);
    EXPECT_EQ(g_applied, 0);
    EXPECT_FALSE(Window_GetSizeChanged());
}

TEST_F(WindowTest, WithoutADeviceHookTheWindowResizesItself) {
    Create(640, 480);
    Window_SetSize(800, 600);
    EXPECT_TRUE(window.Logged("SetClientSize 800 600"));
    int w = 0, h = 0;
    // The display size follows the window when no device hook handles the resize.
    GR_D3D_GetDisplaySize(w, h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);

    window.log.clear();
    // Full screen in force is a separate state from full screen requested. Set alone, with no
    // request made, it already keeps both calls below from touching the window.
    Window_SetFullscreenInForce(true);
    Window_SetSize(1024, 768);
    Window_ResizeClientToRequested();
    EXPECT_TRUE(window.log.empty());
}

TEST_F(WindowTest, UnreadableClientSizeIsReportedAndCountsAsDifferent) {
    Create(640, 480);
    window.clientSizeReadable = false;
    // This is the size the window already has, but with no readable client size to compare
    // against, the request goes ahead as a change.
    Window_SetSize(640, 480);
    EXPECT_NE(console.find("GetClientRect failed (0)\n"), std::string::npos);
    EXPECT_TRUE(Window_GetSizeChanged());
    EXPECT_EQ(Window_GetClientWidth(), 0);
    EXPECT_EQ(Window_GetClientHeight(), 0);
}

TEST_F(WindowTest, PositionCentreAndMouseFollowTheRules) {
    window.displays = {PlatformRect{0, 0, 1920, 1080}};
    Create(640, 480);
    window.borderLeft = 4;
    window.borderTop = 30;
    Window_SetPosition(100, 200);
    EXPECT_EQ(Window_GetX(), 100);
    EXPECT_EQ(Window_GetY(), 200);
    Window_Center();
    // Outer 648 x 514 centred on 1920 x 1080, client inside the borders.
    EXPECT_EQ(window.clientX, (1920 - 648) / 2 + 4);
    // The outer height is 480 + 30 + 4 = 514, the bottom border being taken as high as the side
    // border is wide, so y is 283 + 30 = 313.
    EXPECT_EQ(window.clientY, (1080 - 514) / 2 + 30);

    Window_SetMousePosition(10, 10);  // no focus: nothing
    EXPECT_FALSE(window.Logged("WarpMouse 10 10"));
    Send(Event(WindowEventKind::FocusGained));
    Window_SetMousePosition(10, 10);
    EXPECT_TRUE(window.Logged("WarpMouse 10 10"));

    // The request alone is enough to block moving and centring; full screen need not be in force
    // yet.
    Window_SetFullscreen(true);
    window.log.clear();
    Window_SetPosition(5, 5);
    Window_Center();
    EXPECT_TRUE(window.log.empty());
}

TEST_F(WindowTest, SizeLimitsReachTheWindow) {
    Create(640, 480);
    Window_SetMinWidth(320);
    Window_SetMaxHeight(900);
    // A setter passes on the whole set of limits, so setting the maximum height sends the minimum
    // width of 320 again, and limits that were not set go out as 0.
    EXPECT_TRUE(window.Logged("SetSizeLimits 320 0 0 900"));
    EXPECT_EQ(Window_GetMinWidth(), 320);
    EXPECT_EQ(Window_GetMaxHeight(), 900);
}

// --- events ---

TEST_F(WindowTest, FirstResizeAfterStartOnlyClearsTheSkipFlag) {
    Create(640, 480);
    window.clientWidth = 800;
    window.clientHeight = 600;
    // Creation arms a flag that swallows one Resized event, so this one leaves the size and the
    // countdown alone although the client really changed. Tests about later resizes have to use
    // that event up first.
    Send(Resized(800, 600));
    EXPECT_FALSE(Window_GetSizeChanged());
    EXPECT_EQ(Window_GetDisplayResetCountdown(), 0);

    Send(Resized(800, 600));
    EXPECT_TRUE(Window_GetSizeChanged());
    EXPECT_EQ(Window_GetDisplayResetCountdown(), 10);
    int w = 0, h = 0;
    Window_GetRequestedSize(w, h);
    EXPECT_EQ(w, 800);
    EXPECT_EQ(h, 600);

    // A drag goes on: sizes that arrive while its countdown runs replace the requested size and
    // start the countdown again, so the size applied is the one the drag ended with.
    Window_SetDisplayResetCountdown(4);
    window.clientWidth = 900;
    Send(Resized(900, 600));
    window.clientWidth = 950;
    window.clientHeight = 650;
    Send(Resized(950, 650));
    Window_GetRequestedSize(w, h);
    EXPECT_EQ(w, 950);
    EXPECT_EQ(h, 650);
    EXPECT_EQ(Window_GetDisplayResetCountdown(), 10);

    // A countdown the game started is left alone: the size it asked for is applied.
    Window_SetDisplayResetCountdown(0);
    Window_SetSize(700, 500);
    // The value of the countdown does not tell a drag from a game request, as both start it at 10.
    // What counts is that SetSize started this one.
    ASSERT_GT(Window_GetDisplayResetCountdown(), 0);
    window.clientWidth = 1000;
    Send(Resized(1000, 650));
    Window_GetRequestedSize(w, h);
    EXPECT_EQ(w, 700);
    EXPECT_EQ(h, 500);

    // A client area with no size requests no particular size.
    Window_SetDisplayResetCountdown(0);
    window.clientWidth = 0;
    Send(Resized(0, 600));
    Window_GetRequestedSize(w, h);
    // One empty side drops both: the height of 600 is not kept either.
    EXPECT_EQ(w, -1);
    EXPECT_EQ(h, -1);
}

bool g_resizing = false;

TEST_F(WindowTest, ResizeIgnoredInFullscreenWhileMinimisedOrDuringASwapChainResize) {
    Create(640, 480);
    // Without this event the next resize would be swallowed by the start-up flag, and the hook
    // check below would prove nothing.
    Send(Resized(640, 480));  // the start-up one
    g_resizing = true;
    WindowDisplayHooks hooks;
    // Reads the global at the time of the call, so the test can end the swap-chain resize without
    // installing new hooks.
    hooks.resizingSwapChain = [] { return g_resizing; };
    Window_SetDisplayHooks(hooks);
    Send(Resized(800, 600));
    EXPECT_FALSE(Window_GetSizeChanged());

    g_resizing = false;
    window.minimized = true;
    Send(Resized(800, 600));
    EXPECT_FALSE(Window_GetSizeChanged());

    window.minimized = false;
    Window_SetFullscreen(true);
    // The full-screen request has just set this to 10. At 0, a running countdown cannot be the
    // reason the resize is ignored, so the check rests on full screen.
    Window_SetDisplayResetCountdown(0);
    Send(Resized(800, 600));
    EXPECT_FALSE(Window_GetSizeChanged());
}

TEST_F(WindowTest, FocusChangesClearInputAndDriveFullscreen) {
    Create(640, 480);
    Send(Event(WindowEventKind::FocusLost));
    // A key released while another window has focus sends no release here, so the keyboard and
    // mouse device 0 are cleared on losing focus and again on gaining it. In windowed mode the
    // window itself is left alone.
    EXPECT_EQ(calls, (std::vector<InputCall>{{"clearkeys", 0, 0}, {"clearmouse", 0, 0}}));
    EXPECT_TRUE(window.log.empty());

    calls.clear();
    Window_SetFullscreen(true);
    Window_SetDisplayResetCountdown(0);
    Send(Event(WindowEventKind::FocusGained));
    EXPECT_EQ(calls, (std::vector<InputCall>{{"clearkeys", 0, 0}, {"clearmouse", 0, 0}}));
    EXPECT_TRUE(window.Logged("Restore"));
    // Full screen is wanted but the device has not put it in force: the display is reset.
    EXPECT_NE(console.find("Trying to reset display as we're not in fullscreen\n"), std::string::npos);
    EXPECT_EQ(Window_GetDisplayResetCountdown(), 10);

    // Losing focus while full screen is still not in force resets the display as well.
    Window_SetDisplayResetCountdown(0);
    Send(Event(WindowEventKind::FocusLost));
    EXPECT_EQ(Window_GetDisplayResetCountdown(), 10);

    // Once full screen is in force, losing focus minimises the window and neither focus change
    // starts a reset. The countdown is put to 0 first, so a 10 would show up.
    Window_SetFullscreenInForce(true);
    Window_SetDisplayResetCountdown(0);
    Send(Event(WindowEventKind::FocusLost));
    EXPECT_EQ(Window_GetDisplayResetCountdown(), 0);
    EXPECT_TRUE(window.Logged("Minimize"));
    Send(Event(WindowEventKind::FocusGained));
    EXPECT_EQ(Window_GetDisplayResetCountdown(), 0);
}

TEST_F(WindowTest, CloseEndsTheGame) {
    Create(640, 480);
    EXPECT_FALSE(Window_QuitPosted());
    Send(Event(WindowEventKind::CloseRequested));
    EXPECT_TRUE(Window_QuitPosted());
    EXPECT_NE(console.find("###game_end###254\n"), std::string::npos);
}

// Ctrl and Alt are passed on first under their general code and then under a sided one, chosen by
// the extended flag: 17 is followed by 162 or 163, and 18 by 164 or 165. Other keys arrive once,
// with the repeat flag kept.
TEST_F(WindowTest, AltAndControlReachTheInputLayerTwice) {
    Create(640, 480);
    Send(Key(WindowEventKind::KeyDown, 18, /*extended=*/true, /*alt=*/true));
    Send(Key(WindowEventKind::KeyDown, 17));
    Send(Key(WindowEventKind::KeyDown, 'A', false, false, /*repeat=*/true));
    Send(Key(WindowEventKind::KeyUp, 17, /*extended=*/true));
    Send(Key(WindowEventKind::KeyUp, 18));
    Send(Key(WindowEventKind::KeyUp, 'A'));
    const std::vector<InputCall> expected = {
        {"down", 18, 0}, {"down", 165, 0}, {"down", 17, 0}, {"down", 162, 0}, {"down", 'A', 1},
        {"up", 17, 0},   {"up", 163, 0},   {"up", 18, 0},   {"up", 164, 0},   {"up", 'A', 0},
    };
    EXPECT_EQ(calls, expected);
}

TEST_F(WindowTest, AltF4IsLeftToTheDesktop) {
    Create(640, 480);
    // Key 115 is F4. With Alt held it is dropped before the input layer; without Alt it passes
    // like other keys.
    Send(Key(WindowEventKind::KeyDown, 115, false, /*alt=*/true));
    EXPECT_TRUE(calls.empty());
    Send(Key(WindowEventKind::KeyDown, 115));
    EXPECT_EQ(calls, (std::vector<InputCall>{{"down", 115, 0}}));
}

TEST_F(WindowTest, AltEnterSwitchesFullscreenOnlyWithTheOption) {
    Create(640, 480);
    Send(Key(WindowEventKind::KeyDown, 13, false, /*alt=*/true));
    EXPECT_FALSE(Window_GetFullscreen());
    // With the option off, Enter reaches the input layer as an ordinary key even while Alt is
    // held.
    EXPECT_EQ(calls, (std::vector<InputCall>{{"down", 13, 0}}));
    Window_Shutdown();

    Create(640, 480, 0, true, /*altEnter=*/true);
    Send(Key(WindowEventKind::KeyDown, 13, false, true));
    EXPECT_TRUE(Window_GetFullscreen());
    Send(Key(WindowEventKind::KeyDown, 13, false, true, /*repeat=*/true));  // held: no flicker
    EXPECT_TRUE(Window_GetFullscreen());
    // A fresh press toggles the state again, so press, repeat, press gives on, on, off.
    Send(Key(WindowEventKind::KeyDown, 13, false, true));
    EXPECT_FALSE(Window_GetFullscreen());
}

TEST_F(WindowTest, TypedTextArrivesAsUtf16UnitsAfterItsKey) {
    Create(640, 480);
    WindowEvent backspace = Key(WindowEventKind::KeyDown, 8);
    // A key event can bring a character of its own, which is delivered right after its key-down
    // call.
    backspace.charCode = 8;
    Send(backspace);
    WindowEvent text = Event(WindowEventKind::Text);
    text.unitCount = 3;
    text.units[0] = 'h';
    // 0x1F600 - 0x10000 = 0xF600. Its upper ten bits, 0x3D, give 0xD83D and its lower ten, 0x200,
    // give 0xDE00. The two units reach the input layer as separate calls and are not joined.
    text.units[1] = 0xD83D;  // U+1F600 as a surrogate pair
    text.units[2] = 0xDE00;
    Send(text);
    const std::vector<InputCall> expected = {
        {"down", 8, 0}, {"char", 8, 0}, {"char", 'h', 0}, {"char", 0xD83D, 0}, {"char", 0xDE00, 0},
    };
    EXPECT_EQ(calls, expected);
}

TEST_F(WindowTest, MouseButtonsCaptureWhileHeld) {
    Create(640, 480);
    WindowEvent down = Event(WindowEventKind::MouseDown);
    down.button = 1;
    down.x = 5;
    // Copied while the button is still 1, so the releases below are all for button 1. Capture ends
    // at the second one although button 2 went down, because presses and releases are counted
    // without regard to the button.
    WindowEvent up = down;
    up.kind = WindowEventKind::MouseUp;
    Send(down);
    down.button = 2;
    Send(down);
    // Just the first press asks for capture; the second raises the count to 2.
    EXPECT_EQ(window.CountOf("CaptureMouse 1"), 1);
    EXPECT_EQ(Window_GetCaptureCount(), 2);
    Send(up);
    EXPECT_FALSE(window.Logged("CaptureMouse 0"));
    Send(up);
    EXPECT_TRUE(window.Logged("CaptureMouse 0"));
    Send(up);  // an unmatched release (button went down outside) keeps the count at 0
    EXPECT_EQ(Window_GetCaptureCount(), 0);
    // Two presses and three releases: the unmatched release is still passed to the input layer.
    EXPECT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0], (InputCall{"mdown", 1, 5}));
    EXPECT_EQ(calls[2], (InputCall{"mup", 1, 5}));

    WindowEvent wheel = Event(WindowEventKind::Wheel);
    wheel.wheel = 1;
    Send(wheel);
    wheel.wheel = -1;
    Send(wheel);
    EXPECT_EQ(calls[5], (InputCall{"wheelup", 0, 0}));
    EXPECT_EQ(calls[6], (InputCall{"wheeldown", 0, 0}));

    WindowEvent move = Event(WindowEventKind::MouseMove);
    move.x = -20;
    move.y = 70000;  // positions are 16-bit signed, as the window reports them
    Send(move);
    int x = 0, y = 0;
    IO_GetPendingMousePosition(x, y);
    EXPECT_EQ(x, -20);
    // 70000 does not fit in 16 signed bits and wraps to 4464, while -20 fits and is kept.
    EXPECT_EQ(y, 70000 - 65536);
}

TEST_F(WindowTest, TouchContactsFillTheTableAndTheFirstTenDevices) {
    Create(640, 480);
    // One contact more than there are devices. Contact i has id 100 + i and lands in record i, and
    // the first ten also drive device i.
    for (int i = 0; i < 11; ++i) {
        WindowEvent e = Event(WindowEventKind::TouchDown);
        e.pointerId = 100 + i;
        e.x = 10 * i;
        e.y = 7;
        Send(e);
    }
    // Fetched once and read again after later events, so the pointer has to show the live table
    // and not a snapshot.
    const TouchContact* table = Window_GetTouchContacts();
    EXPECT_EQ(table[10].state, kTouchDown);
    EXPECT_EQ(table[10].pointerId, 110);
    EXPECT_EQ(Input_GetDeviceRawX(9), 90);
    // Bit 0 of the flags is set while the device's contact is down and cleared on release.
    EXPECT_EQ(IO_GetTouchFlags(9) & 1, 1);

    // The eleventh contact moves: tracked in the table, no device follows it.
    WindowEvent move = Event(WindowEventKind::TouchMove);
    move.pointerId = 110;
    move.x = 300;
    Send(move);
    EXPECT_EQ(table[10].x, 300);
    EXPECT_EQ(table[10].state, kTouchMoved);
    for (int d = 0; d < 10; ++d) EXPECT_NE(Input_GetDeviceRawX(d), 300);

    WindowEvent up = Event(WindowEventKind::TouchUp);
    up.pointerId = 103;
    up.x = 33;
    Send(up);
    EXPECT_EQ(table[3].state, 0);
    EXPECT_EQ(table[3].pointerId, 0);
    EXPECT_EQ(IO_GetTouchFlags(3) & 1, 0);
    // The release position is still handed to the device, and it stays there after the record is
    // freed.
    EXPECT_EQ(Input_GetDeviceRawX(3), 33);

    // A new pointer whose id is 0 takes the freed record; the freed record's id 0 never matches a
    // pointer that is not down.
    WindowEvent stray = Event(WindowEventKind::TouchMove);
    stray.pointerId = 0;
    stray.x = 555;
    Send(stray);
    EXPECT_EQ(table[3].x, 33);
    WindowEvent zero = Event(WindowEventKind::TouchDown);
    zero.pointerId = 0;
    zero.x = 44;
    Send(zero);
    // A free record is known by its state of 0 and not by its id, which is why 0 can serve as a
    // real pointer id.
    EXPECT_EQ(table[3].state, kTouchDown);
    EXPECT_EQ(Input_GetDeviceRawX(3), 44);
    for (int i = 0; i < 11; ++i) {
        WindowEvent release = Event(WindowEventKind::TouchUp);
        // Record 3 now belongs to pointer 0, so its release has to carry that id; 103 was released
        // earlier.
        release.pointerId = i == 3 ? 0 : 100 + i;
        Send(release);
    }
    for (int i = 0; i < 11; ++i) EXPECT_EQ(table[i].state, 0) << i;
}

TEST_F(WindowTest, ProcessMessagesDrainsTheQueue) {
    Create(640, 480);
    window.Queue(Key(WindowEventKind::KeyDown, 'Q'));
    // A Quit event from the queue sets the quit flag by itself, with no close request before it.
    window.Queue(Event(WindowEventKind::Quit));
    Win32_ProcessMessages();
    EXPECT_TRUE(window.events.empty());
    EXPECT_EQ(calls, (std::vector<InputCall>{{"down", 'Q', 0}}));
    EXPECT_TRUE(Window_QuitPosted());
}

// --- monitors ---

TEST_F(WindowTest, KeepOnScreenMovesAWindowOffEveryMonitorToTheNearest) {
    // The monitors stand side by side and cover x 0 to 1920 and 1920 to 3200; the second is lower,
    // at 1024.
    window.displays = {PlatformRect{0, 0, 1920, 1080}, PlatformRect{1920, 0, 1280, 1024}};
    Create(640, 480);
    window.clientX = 5000;
    window.clientY = 5000;
    Window_KeepOnScreen();
    // The second monitor is nearest, and the window is pushed in until its far corner meets the
    // monitor's: x 3200 - 640 = 2560 and y 1024 - 480 = 544.
    EXPECT_EQ(window.clientX, 3200 - 640);
    EXPECT_EQ(window.clientY, 1024 - 480);
    EXPECT_TRUE(Window_GetSizeChanged());

    window.clientX = -1000;
    window.clientY = 100;
    Window_KeepOnScreen();
    // The window spanned x -1000 to -360, off both monitors. Just the side that is out moves, so y
    // stays at 100.
    EXPECT_EQ(window.clientX, 0);
    EXPECT_EQ(window.clientY, 100);

    // Still partly on a monitor: left where it is.
    window.clientX = -100;
    // At x -100 the window still covers x 0 to 540 of the first monitor, which is enough to leave
    // it alone.
    window.log.clear();
    Window_KeepOnScreen();
    EXPECT_TRUE(window.log.empty());
}

TEST_F(WindowTest, MonitorChoiceAndVisibleRects) {
    window.displays = {PlatformRect{0, 0, 1000, 1000}, PlatformRect{1000, 0, 1000, 1000}};
    Create(640, 480);
    EXPECT_EQ(Monitor_FindBest(WindowRect{900, 0, 1100, 100}, false), 0);  // equal overlap: first
    // The overlap is 50 x 100 on the first monitor and 100 x 100 on the second, so the larger one
    // wins.
    EXPECT_EQ(Monitor_FindBest(WindowRect{950, 0, 1100, 100}, false), 1);
    EXPECT_EQ(Monitor_FindBest(WindowRect{3000, 0, 3100, 100}, false), -1);
    // With the last argument true, a rectangle that overlaps no monitor gets the nearest one
    // instead of -1.
    EXPECT_EQ(Monitor_FindBest(WindowRect{3000, 0, 3100, 100}, true), 1);
    EXPECT_EQ(Monitor_FindBest(WindowRect{-500, 2000, -400, 2100}, true), 0);

    std::vector<double> rects;
    ASSERT_EQ(Window_GetVisibleRects(900, 100, 1100, 300, rects), 2);
    // Each monitor touched adds eight numbers: the corners of the visible part, then the corners
    // of the monitor. The rectangle is split at x 1000, giving 900 to 1000 on the first and 1000
    // to 1100 on the second, and the return value counts monitors, not numbers.
    EXPECT_EQ(rects, (std::vector<double>{900, 100, 1000, 300, 0, 0, 1000, 1000, 1000, 100, 1100, 300, 1000, 0,
                                          2000, 1000}));
}

}  // namespace

// The keyboard and mouse state through the window's event handling and the once-per-frame latch,
// and the keyboard and mouse built-ins over it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/input_builtins.h"
#include "input/input_variables.h"
#include "input_fixture.h"

namespace {

constexpr int kA = 'A', kB = 'B';

double Call(void (*native)(RValue&, CInstance*, CInstance*, int, RValue*), std::vector<double> args = {}) {
    std::vector<RValue> values(args.size());
    for (size_t i = 0; i < args.size(); ++i) RValue_FromReal(values[i], args[i]);
    RValue result;
    RValue_FromReal(result, -99);
    native(result, nullptr, nullptr, static_cast<int>(values.size()), values.data());
    return RValue_Kind(result) == VALUE_REAL ? result.real : -1;
}

TEST_F(InputTest, KeysAndButtonsLatchOncePerFrame) {
    // A key pressed and released between two frames is pressed and released in that step, not held;
    // a button only released.
    KeyDown(kA);
    KeyUp(kA);
    Mouse(WindowEventKind::MouseDown, 1, 5, 6);
    Mouse(WindowEventKind::MouseUp, 1, 5, 6);
    EXPECT_FALSE(Keyboard_IsKeyPressed(kA)) << "nothing changes before the latch";
    Step();
    EXPECT_TRUE(Keyboard_IsKeyPressed(kA));
    EXPECT_TRUE(Keyboard_IsKeyReleased(kA));
    EXPECT_FALSE(Keyboard_IsKeyDown(kA));
    EXPECT_FALSE(Mouse_IsButtonPressed(1, 0));
    EXPECT_TRUE(Mouse_IsButtonReleased(1, 0));
    Step();
    EXPECT_FALSE(Keyboard_IsKeyPressed(kA));
    EXPECT_FALSE(Keyboard_IsKeyReleased(kA));
    EXPECT_FALSE(Mouse_IsButtonReleased(1, 0));

    // Held across frames: pressed in the first only; auto-repeat never presses again.
    KeyDown(kB);
    Mouse(WindowEventKind::MouseDown, 2);
    Step();
    EXPECT_TRUE(Keyboard_IsKeyPressed(kB));
    EXPECT_TRUE(Mouse_IsButtonPressed(2, 0));
    EXPECT_EQ(Mouse_GetButton(), 2);
    KeyDown(kB, true);
    Step();
    EXPECT_TRUE(Keyboard_IsKeyDown(kB));
    EXPECT_FALSE(Keyboard_IsKeyPressed(kB));
    EXPECT_TRUE(Mouse_IsButtonDown(2, 0));
    EXPECT_FALSE(Mouse_IsButtonPressed(2, 0));

    // The wheel lasts one step.
    WindowEvent wheel;
    wheel.kind = WindowEventKind::Wheel;
    wheel.wheel = 1;
    Send(wheel);
    Step();
    EXPECT_TRUE(Mouse_IsWheelUp(0));
    Step();
    EXPECT_FALSE(Mouse_IsWheelUp(0));
}

TEST_F(InputTest, KeyboardKeyFallsBackToTheKeyStillHeld) {
    KeyDown(kA);
    KeyDown(kB);
    KeyUp(kB);
    Step();
    EXPECT_EQ(Keyboard_GetKey(), kA);
    EXPECT_EQ(Keyboard_GetLastKey(), kB);
    KeyUp(kA);
    Step();
    EXPECT_EQ(Keyboard_GetKey(), 0);

    // Releasing the first key leaves the second; releasing the last gives 0.
    KeyDown(kA);
    KeyDown(kB);
    KeyUp(kA);
    Step();
    EXPECT_EQ(Keyboard_GetKey(), kB);
    KeyUp(kB);
    Step();
    EXPECT_EQ(Keyboard_GetKey(), 0);

    // A set outside 0..255 keeps the old value.
    Keyboard_SetKey(65);
    Keyboard_SetKey(300);
    EXPECT_EQ(Keyboard_GetKey(), 65);
}

TEST_F(InputTest, TypedTextAndLastCharacter) {
    // Backspace on an empty text leaves it empty and is still the last character.
    Text({8});
    Step();
    EXPECT_STREQ(Keyboard_GetString(), "");
    EXPECT_EQ(Keyboard_GetLastChar(), 8);

    // UTF-16 units, a surrogate pair among them, come out as UTF-8; control characters are not
    // appended; backspace removes one slot.
    Text({'h', 0xE9, 0xD83D, 0xDE00, 13, 'x', 8});
    Step();
    EXPECT_STREQ(Keyboard_GetString(), "h\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(Keyboard_GetLastChar(), 8);

    // A script's text carries on in the window's pending text.
    Keyboard_SetString("ab");
    Text({'c'});
    Step();
    EXPECT_STREQ(Keyboard_GetString(), "abc");

    // A full text keeps its latest 1,024 characters.
    for (int i = 0; i < 1100; ++i) Text({static_cast<uint16_t>('0' + i % 10)});
    Step();
    const std::string text = Keyboard_GetString();
    EXPECT_EQ(text.size(), 1024u);
    EXPECT_EQ(text.back(), '9');  // the 1,100th character typed

    // keyboard_lastchar keeps the low byte as a signed character.
    Keyboard_SetLastChar(0x1FF);
    EXPECT_EQ(Keyboard_GetLastChar(), -1);
}

TEST_F(InputTest, ShiftSidesComeFromTheKeyState) {
    window.keysDown = {161, 16};
    KeyDown(16);
    Step();
    EXPECT_TRUE(Keyboard_IsKeyDown(161));
    EXPECT_TRUE(Keyboard_IsKeyPressed(161));
    EXPECT_FALSE(Keyboard_IsKeyDown(160));
    EXPECT_TRUE(Keyboard_IsKeyDown(16));
    Step();
    EXPECT_TRUE(Keyboard_IsKeyDown(161));
    EXPECT_FALSE(Keyboard_IsKeyPressed(161));
    window.keysDown.clear();
    KeyUp(16);
    Step();
    EXPECT_FALSE(Keyboard_IsKeyDown(161));
    EXPECT_TRUE(Keyboard_IsKeyReleased(161));
    EXPECT_FALSE(Keyboard_IsKeyReleased(160));
}

TEST_F(InputTest, LosingTheFocusClearsKeysAndMouse) {
    KeyDown(kA);
    Mouse(WindowEventKind::MouseDown, 1);
    Step();
    ASSERT_TRUE(Keyboard_IsKeyDown(kA));
    Send(WindowEvent{WindowEventKind::FocusLost});
    EXPECT_FALSE(Keyboard_IsKeyDown(kA));
    EXPECT_FALSE(Mouse_IsButtonDown(1, 0));
    Step();
    EXPECT_FALSE(Keyboard_IsKeyDown(kA));
    EXPECT_FALSE(Mouse_IsButtonDown(1, 0));
    EXPECT_EQ(Keyboard_GetKey(), 0);
}

TEST_F(InputTest, MousePositionAndTouchDevices) {
    WindowEvent move;
    move.kind = WindowEventKind::MouseMove;
    move.x = 40;
    move.y = 30;
    Send(move);
    EXPECT_EQ(Input_GetDeviceRawX(0), 0) << "the position waits for the latch";
    Step();
    EXPECT_EQ(Input_GetDeviceRawX(0), 40);
    EXPECT_EQ(Input_GetDeviceRawY(0), 30);

    // The second contact is device 1: its button 1 follows the touch.
    Touch(WindowEventKind::TouchDown, 7, 1, 1);
    Touch(WindowEventKind::TouchDown, 8, 100, 50);
    Step();
    EXPECT_TRUE(Mouse_IsButtonPressed(1, 1));
    EXPECT_EQ(Input_GetDeviceRawX(1), 100);
    Step();
    EXPECT_TRUE(Mouse_IsButtonDown(1, 1));
    EXPECT_FALSE(Mouse_IsButtonPressed(1, 1));
    Touch(WindowEventKind::TouchUp, 8, 100, 50);
    Step();
    EXPECT_TRUE(Mouse_IsButtonReleased(1, 1));
    EXPECT_FALSE(Mouse_IsButtonDown(1, 1));
    EXPECT_EQ(Input_GetDeviceRawX(10), 0);
}

TEST_F(InputTest, KeyboardBuiltinsFollowTheKeyRules) {
    EXPECT_EQ(Call(F_KeyboardCheck, {0}), 1) << "no key held";
    EXPECT_EQ(Call(F_KeyboardCheck, {1}), 0);
    KeyDown(kA);
    Step();
    const struct {
        double key;
        double held, pressed, released;
    } cases[] = {{0, 0, 0, 1}, {1, 1, 1, 0}, {kA, 1, 1, 0}, {kB, 0, 0, 0}, {256, 0, 0, 0}, {-1, 0, 0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(Call(F_KeyboardCheck, {c.key}), c.held) << c.key;
        EXPECT_EQ(Call(F_KeyboardCheckPressed, {c.key}), c.pressed) << c.key;
        EXPECT_EQ(Call(F_KeyboardCheckReleased, {c.key}), c.released) << c.key;
    }

    // The key map: B read as A; keys above 255 map to themselves; unset undoes every entry.
    Call(F_KeyboardSetMap, {kB, kA});
    EXPECT_EQ(Call(F_KeyboardGetMap, {kB}), kA);
    EXPECT_EQ(Call(F_KeyboardGetMap, {300}), 300);
    KeyUp(kA);
    KeyDown(kB);
    Step();
    EXPECT_TRUE(Keyboard_IsKeyDown(kA));
    EXPECT_FALSE(Keyboard_IsKeyDown(kB));
    Call(F_KeyboardUnsetMap);
    EXPECT_EQ(Call(F_KeyboardGetMap, {kB}), kB);

    // keyboard_clear pumps the window first, so a key waiting in its queue is cleared too.
    WindowEvent down;
    down.kind = WindowEventKind::KeyDown;
    down.vk = 'C';
    window.Queue(down);
    Call(F_KeyboardClear, {'C'});
    Step();
    EXPECT_FALSE(Keyboard_IsKeyDown('C'));
    EXPECT_FALSE(Keyboard_IsKeyPressed('C'));
}

TEST_F(InputTest, MouseBuiltinsAndClears) {
    Mouse(WindowEventKind::MouseDown, 1);
    Mouse(WindowEventKind::MouseDown, 3);
    Step();
    EXPECT_EQ(Call(F_MouseCheckButton, {1}), 1);
    EXPECT_EQ(Call(F_MouseCheckButton, {-1}), 1);
    EXPECT_EQ(Call(F_MouseCheckButton, {0}), 0);
    EXPECT_EQ(Call(F_MouseCheckButton, {2}), 0);
    EXPECT_EQ(Call(F_MouseCheckButton, {6}), 0);
    EXPECT_EQ(Call(F_MouseCheckButtonPressed, {3}), 1);
    Call(F_MouseClear, {-1});
    EXPECT_EQ(Call(F_MouseCheckButton, {0}), 1) << "mouse_clear(-1) clears buttons 1 to 5";
    EXPECT_EQ(Call(F_MouseCheckButtonPressed, {-1}), 0);
    Step();
    EXPECT_EQ(Call(F_MouseCheckButton, {-1}), 0) << "the pending buttons were cleared too";

    // io_clear clears keys, the text and device 0.
    KeyDown(kA);
    Text({'z'});
    Mouse(WindowEventKind::MouseDown, 2);
    Step();
    Call(F_IoClear);
    EXPECT_STREQ(Keyboard_GetString(), "");
    EXPECT_EQ(Call(F_KeyboardCheck, {0}), 1);
    EXPECT_EQ(Call(F_MouseCheckButton, {0}), 1);
}

TEST_F(InputTest, KeySynthesisStaysInTheProgram) {
    // Presses and Num Lock go to this window's own queue, and reach the game on the next pump.
    Call(F_KeyboardKeyPress, {kA});
    EXPECT_TRUE(window.Logged("PostKey 65 1"));
    Win32_ProcessMessages();
    Step();
    EXPECT_TRUE(Keyboard_IsKeyPressed(kA));
    Call(F_KeyboardKeyRelease, {kA});
    Win32_ProcessMessages();
    Step();
    EXPECT_TRUE(Keyboard_IsKeyReleased(kA));

    EXPECT_EQ(Call(F_KeyboardGetNumlock), 0);
    Call(F_KeyboardSetNumlock, {1});
    EXPECT_EQ(Call(F_KeyboardGetNumlock), 1);
    EXPECT_EQ(window.CountOf("PostKey 144 1"), 1);
    Call(F_KeyboardSetNumlock, {1});
    EXPECT_EQ(window.CountOf("PostKey 144 1"), 1) << "no change, no key";

    // keyboard_check_direct reads the window's keys now, without the latch; key 1 is any key.
    window.keysDown = {'Q'};
    EXPECT_EQ(Call(F_KeyboardCheckDirect, {'Q'}), 1);
    EXPECT_EQ(Call(F_KeyboardCheckDirect, {1}), 1);
    window.keysDown.clear();
    EXPECT_EQ(Call(F_KeyboardCheckDirect, {1}), 0);
}

}  // namespace

/*
 * Checks how SDL input becomes the engine's own window events. The lower-level helpers are tested
 * first: key and scancode to Windows virtual-key code, the way back, control characters, and UTF-8
 * to UTF-16. Sdl_TranslateEvent is then given hand-built SDL events, and the tests read the
 * WindowEvent it fills; a false return means the event is dropped. A last test feeds pseudo-random
 * bytes to the text decoder and checks only that its output is well formed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/window/sdl_keymap.h"
#include "platform/window/sdl_window.h"

namespace {

// Both SDL codes are needed because letters are looked up by what the key types and digits by
// where it sits. The extended flag separates keys that share a virtual code, such as Return and
// keypad Enter (both 13) or left and right Ctrl (both 17); the two Shift keys stay alike in both
// fields.
struct KeyCase {
    SDL_Keycode sym;
    SDL_Scancode scancode;
    int vk;
    bool extended;
};

TEST(Keymap, SdlKeysBecomeVirtualKeyCodes) {
    const KeyCase cases[] = {
        {SDLK_a, SDL_SCANCODE_A, 'A', false},
        {SDLK_z, SDL_SCANCODE_Z, 'Z', false},
        // Letters follow the layout: the key in the A position typing 'q' is Q.
        {SDLK_q, SDL_SCANCODE_A, 'Q', false},
        // Digits follow the position, whatever the layout types there.
        {SDLK_AMPERSAND, SDL_SCANCODE_1, '1', false},
        {SDLK_0, SDL_SCANCODE_0, '0', false},
        {SDLK_RETURN, SDL_SCANCODE_RETURN, 13, false},
        {SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, 13, true},
        {SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 27, false},
        {SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, 8, false},
        {SDLK_TAB, SDL_SCANCODE_TAB, 9, false},
        {SDLK_SPACE, SDL_SCANCODE_SPACE, 32, false},
        {SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, 16, false},
        {SDLK_RSHIFT, SDL_SCANCODE_RSHIFT, 16, false},
        {SDLK_LCTRL, SDL_SCANCODE_LCTRL, 17, false},
        {SDLK_RCTRL, SDL_SCANCODE_RCTRL, 17, true},
        {SDLK_LALT, SDL_SCANCODE_LALT, 18, false},
        {SDLK_RALT, SDL_SCANCODE_RALT, 18, true},
        {SDLK_LEFT, SDL_SCANCODE_LEFT, 37, true},
        {SDLK_UP, SDL_SCANCODE_UP, 38, true},
        {SDLK_RIGHT, SDL_SCANCODE_RIGHT, 39, true},
        {SDLK_DOWN, SDL_SCANCODE_DOWN, 40, true},
        {SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, 33, true},
        {SDLK_HOME, SDL_SCANCODE_HOME, 36, true},
        {SDLK_INSERT, SDL_SCANCODE_INSERT, 45, true},
        {SDLK_DELETE, SDL_SCANCODE_DELETE, 46, true},
        {SDLK_F1, SDL_SCANCODE_F1, 112, false},
        {SDLK_F4, SDL_SCANCODE_F4, 115, false},
        {SDLK_F12, SDL_SCANCODE_F12, 123, false},
        {SDLK_KP_0, SDL_SCANCODE_KP_0, 96, false},
        {SDLK_KP_9, SDL_SCANCODE_KP_9, 105, false},
        {SDLK_KP_MULTIPLY, SDL_SCANCODE_KP_MULTIPLY, 106, false},
        {SDLK_KP_DIVIDE, SDL_SCANCODE_KP_DIVIDE, 111, true},
        {SDLK_NUMLOCKCLEAR, SDL_SCANCODE_NUMLOCKCLEAR, 144, true},
        {SDLK_CAPSLOCK, SDL_SCANCODE_CAPSLOCK, 20, false},
        {SDLK_SEMICOLON, SDL_SCANCODE_SEMICOLON, 0xBA, false},
        {SDLK_EQUALS, SDL_SCANCODE_EQUALS, 0xBB, false},
        {SDLK_COMMA, SDL_SCANCODE_COMMA, 0xBC, false},
        {SDLK_MINUS, SDL_SCANCODE_MINUS, 0xBD, false},
        {SDLK_PERIOD, SDL_SCANCODE_PERIOD, 0xBE, false},
        {SDLK_SLASH, SDL_SCANCODE_SLASH, 0xBF, false},
        {SDLK_BACKQUOTE, SDL_SCANCODE_GRAVE, 0xC0, false},
        {SDLK_LEFTBRACKET, SDL_SCANCODE_LEFTBRACKET, 0xDB, false},
        {SDLK_BACKSLASH, SDL_SCANCODE_BACKSLASH, 0xDC, false},
        {SDLK_RIGHTBRACKET, SDL_SCANCODE_RIGHTBRACKET, 0xDD, false},
        {SDLK_QUOTE, SDL_SCANCODE_APOSTROPHE, 0xDE, false},
        {SDLK_LGUI, SDL_SCANCODE_LGUI, 0x5B, true},
        {SDLK_PAUSE, SDL_SCANCODE_PAUSE, 0x13, false},
        {SDLK_UNKNOWN, SDL_SCANCODE_UNKNOWN, 0, false},
        {SDLK_UNKNOWN, static_cast<SDL_Scancode>(300), 0, false},
    };
    // Uses EXPECT, so one wrong row does not hide the others, and the printed scancode tells which
    // row failed.
    for (const KeyCase& c : cases) {
        const VirtualKey key = Keymap_FromSdl(c.sym, c.scancode);
        EXPECT_EQ(key.vk, c.vk) << "scancode " << c.scancode;
        EXPECT_EQ(key.extended, c.extended) << "scancode " << c.scancode;
    }
}

// This is not the exact inverse of Keymap_FromSdl, which gives 16, 17 or 18 for either side; here
// the codes from 160 up name one side. Codes without a key, including one above 255, give
// SDL_SCANCODE_UNKNOWN.
TEST(Keymap, SidedVirtualKeysFindTheirScancodes) {
    EXPECT_EQ(Keymap_ScancodeForVirtualKey(160), SDL_SCANCODE_LSHIFT);
    EXPECT_EQ(Keymap_ScancodeForVirtualKey(161), SDL_SCANCODE_RSHIFT);
    EXPECT_EQ(Keymap_ScancodeForVirtualKey(163), SDL_SCANCODE_RCTRL);
    EXPECT_EQ(Keymap_ScancodeForVirtualKey(164), SDL_SCANCODE_LALT);
    EXPECT_EQ(Keymap_ScancodeForVirtualKey('W'), SDL_SCANCODE_W);
    EXPECT_EQ(Keymap_ScancodeForVirtualKey(0), SDL_SCANCODE_UNKNOWN);
    EXPECT_EQ(Keymap_ScancodeForVirtualKey(300), SDL_SCANCODE_UNKNOWN);
}

// A result of 0 means that the key types no control character. Ctrl with a letter gives its place
// in the alphabet, so Ctrl+C is 3, while Ctrl turns Backspace from 8 into 127 and Alt suppresses
// Return.
TEST(Keymap, ControlCharactersTypedByKeys) {
    EXPECT_EQ(Keymap_ControlChar(SDL_SCANCODE_BACKSPACE, KMOD_NONE), 8);
    EXPECT_EQ(Keymap_ControlChar(SDL_SCANCODE_TAB, KMOD_NONE), 9);
    EXPECT_EQ(Keymap_ControlChar(SDL_SCANCODE_RETURN, KMOD_NONE), 13);
    EXPECT_EQ(Keymap_ControlChar(SDL_SCANCODE_KP_ENTER, KMOD_NONE), 13);
    EXPECT_EQ(Keymap_ControlChar(SDL_SCANCODE_ESCAPE, KMOD_NONE), 27);
    EXPECT_EQ(Keymap_ControlChar(SDL_SCANCODE_C, KMOD_LCTRL), 3);
    EXPECT_EQ(Keymap_ControlChar(SDL_SCANCODE_BACKSPACE, KMOD_RCTRL), 127);
    EXPECT_EQ(Keymap_ControlChar(SDL_SCANCODE_A, KMOD_NONE), 0);  // printable text comes as text
    EXPECT_EQ(Keymap_ControlChar(SDL_SCANCODE_RETURN, KMOD_LALT), 0);
    EXPECT_EQ(Keymap_ControlChar(SDL_SCANCODE_F1, KMOD_NONE), 0);
}

// Decodes text into a buffer of capacity code units and trims it to the count returned, so a
// comparison covers both content and length. The byte length is passed without the terminator.
std::vector<uint16_t> Units(const char* text, int capacity = 32) {
    std::vector<uint16_t> out(static_cast<size_t>(capacity));
    const int n = Keymap_TextToUtf16(text, static_cast<int>(std::strlen(text)), out.data(), capacity);
    out.resize(static_cast<size_t>(n));
    return out;
}

TEST(Utf16Text, DecodesToCodeUnitsWithSurrogatePairs) {
    EXPECT_EQ(Units("Az"), (std::vector<uint16_t>{0x41, 0x7A}));
    EXPECT_EQ(Units("\xC3\xA9"), (std::vector<uint16_t>{0xE9}));                    // é
    EXPECT_EQ(Units("\xE2\x82\xAC"), (std::vector<uint16_t>{0x20AC}));              // €
    // Worked through: 0x1F600 - 0x10000 = 0xF600; its upper ten bits, 0x3D, give 0xD83D and its
    // lower ten, 0x200, give 0xDE00.
    EXPECT_EQ(Units("\xF0\x9F\x98\x80"), (std::vector<uint16_t>{0xD83D, 0xDE00}));  // U+1F600
    EXPECT_EQ(Units("\xF4\x8F\xBF\xBF"), (std::vector<uint16_t>{0xDBFF, 0xDFFF}));  // U+10FFFF
}

// The number of replacement characters is part of the contract. A complete sequence with a
// forbidden value, such as an encoded surrogate, gives one for all its bytes, while 0xC0 can never
// start a sequence, so it and the byte after it give one each. In the last case the cut-off
// sequence gives one and the 'x' that ended it is kept.
TEST(Utf16Text, MalformedInputBecomesReplacementCharacters) {
    EXPECT_EQ(Units("\x80"), (std::vector<uint16_t>{0xFFFD}));              // stray continuation
    EXPECT_EQ(Units("\xC3"), (std::vector<uint16_t>{0xFFFD}));              // cut short
    EXPECT_EQ(Units("\xC0\xAF"), (std::vector<uint16_t>{0xFFFD, 0xFFFD}));  // overlong
    EXPECT_EQ(Units("\xED\xA0\x80"), (std::vector<uint16_t>{0xFFFD}));      // encoded surrogate
    EXPECT_EQ(Units("\xF4\x90\x80\x80"), (std::vector<uint16_t>{0xFFFD}));  // above U+10FFFF
    EXPECT_EQ(Units("\xE2\x82x"), (std::vector<uint16_t>{0xFFFD, 'x'}));
}

TEST(Utf16Text, NeverWritesHalfAPair) {
    // After 'a' one unit is free, but the emoji needs two, so decoding stops there instead of
    // leaving a lone high surrogate.
    EXPECT_EQ(Units("a\xF0\x9F\x98\x80", 2), (std::vector<uint16_t>{'a'}));
    EXPECT_EQ(Units("abc", 2), (std::vector<uint16_t>{'a', 'b'}));
}

// Builds a keyboard event from zeroed memory. key.state is left at 0 even for presses, so the
// translator has to tell down from up by the event type.
SDL_Event KeyEvent(Uint32 type, SDL_Keycode sym, SDL_Scancode sc, Uint16 mod, Uint8 repeat = 0) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = sc;
    e.key.keysym.mod = mod;
    e.key.repeat = repeat;
    return e;
}

TEST(SdlEvents, KeysCarryVirtualCodesModifiersAndControlCharacters) {
    WindowEvent out;
    // The two zeros are the window size, which matters for touch positions, not for keys.
    ASSERT_TRUE(
        Sdl_TranslateEvent(KeyEvent(SDL_KEYDOWN, SDLK_RALT, SDL_SCANCODE_RALT, KMOD_RALT), 0, 0, out));
    EXPECT_EQ(out.kind, WindowEventKind::KeyDown);
    EXPECT_EQ(out.vk, 18);
    EXPECT_TRUE(out.extended);
    EXPECT_TRUE(out.alt);

    ASSERT_TRUE(
        Sdl_TranslateEvent(KeyEvent(SDL_KEYDOWN, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, 0, 1), 0, 0, out));
    EXPECT_EQ(out.vk, 8);
    EXPECT_TRUE(out.repeat);
    EXPECT_EQ(out.charCode, 8);

    ASSERT_TRUE(
        Sdl_TranslateEvent(KeyEvent(SDL_KEYUP, SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, 0), 0, 0, out));
    EXPECT_EQ(out.kind, WindowEventKind::KeyUp);
    // The same out object held 8 from the key-down before, so this also shows that the field is
    // cleared for each event.
    EXPECT_EQ(out.charCode, 0);  // only key-downs type

    EXPECT_FALSE(Sdl_TranslateEvent(KeyEvent(SDL_KEYDOWN, SDLK_UNKNOWN, SDL_SCANCODE_UNKNOWN, 0), 0, 0, out));
}

TEST(SdlEvents, TextInputBecomesUtf16Units) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    // Five bytes and the terminator, well within SDL's fixed text buffer; they decode to three
    // units, one for 'a' and a pair for the emoji.
    std::strcpy(e.text.text, "a\xF0\x9F\x8E\xAE");  // 'a' and U+1F3AE
    WindowEvent out;
    ASSERT_TRUE(Sdl_TranslateEvent(e, 0, 0, out));
    EXPECT_EQ(out.kind, WindowEventKind::Text);
    ASSERT_EQ(out.unitCount, 3);
    EXPECT_EQ(out.units[0], 'a');
    EXPECT_EQ(out.units[1], 0xD83C);
    EXPECT_EQ(out.units[2], 0xDFAE);
}

TEST(SdlEvents, MouseWheelTouchAndWindowEvents) {
    WindowEvent out;
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_RIGHT;
    e.button.x = 10;
    e.button.y = 20;
    ASSERT_TRUE(Sdl_TranslateEvent(e, 0, 0, out));
    // SDL numbers the middle button 2 and the right one 3, while the engine has them the other way
    // round, so these two are swapped; X2 keeps its 5.
    EXPECT_EQ(out.button, 2);
    EXPECT_EQ(out.x, 10);
    e.button.button = SDL_BUTTON_MIDDLE;
    ASSERT_TRUE(Sdl_TranslateEvent(e, 0, 0, out));
    EXPECT_EQ(out.button, 3);
    e.button.button = SDL_BUTTON_X2;
    ASSERT_TRUE(Sdl_TranslateEvent(e, 0, 0, out));
    EXPECT_EQ(out.button, 5);

    // SDL_Event is a union, so it is zeroed before each new kind of event; otherwise bytes of the
    // button event would be read as wheel fields.
    e = SDL_Event{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = 2;
    e.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    ASSERT_TRUE(Sdl_TranslateEvent(e, 0, 0, out));
    // Only the direction survives: 2 steps up become 1, and the flipped flag turns the sign to -1.
    EXPECT_EQ(out.wheel, -1);
    e.wheel.y = 0;
    e.wheel.x = 3;  // horizontal only: nothing for the engine
    EXPECT_FALSE(Sdl_TranslateEvent(e, 0, 0, out));

    e = SDL_Event{};
    e.type = SDL_FINGERDOWN;
    e.tfinger.fingerId = 7;
    e.tfinger.x = 0.5f;
    e.tfinger.y = 0.25f;
    // SDL gives touch positions as fractions of the window, so 0.5 x 800 = 400 and 0.25 x 600 =
    // 150.
    ASSERT_TRUE(Sdl_TranslateEvent(e, 800, 600, out));
    EXPECT_EQ(out.kind, WindowEventKind::TouchDown);
    EXPECT_EQ(out.pointerId, 7);
    EXPECT_EQ(out.x, 400);
    EXPECT_EQ(out.y, 150);
    // The value has to be limited while it is still a float, because converting one this large to
    // int is undefined. The upper limit is the width itself, 800, not 799.
    e.tfinger.x = 1e30f;  // out-of-range positions are held to the window
    ASSERT_TRUE(Sdl_TranslateEvent(e, 800, 600, out));
    EXPECT_EQ(out.x, 800);

    e = SDL_Event{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    e.window.data1 = 1280;
    e.window.data2 = 720;
    ASSERT_TRUE(Sdl_TranslateEvent(e, 0, 0, out));
    EXPECT_EQ(out.kind, WindowEventKind::Resized);
    // For a resize, x carries the new width from data1.
    EXPECT_EQ(out.x, 1280);
    e.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    ASSERT_TRUE(Sdl_TranslateEvent(e, 0, 0, out));
    EXPECT_EQ(out.kind, WindowEventKind::FocusLost);
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    ASSERT_TRUE(Sdl_TranslateEvent(e, 0, 0, out));
    EXPECT_EQ(out.kind, WindowEventKind::CloseRequested);
}

}  // namespace

namespace {

// Any byte string decodes to well-formed UTF-16: every high surrogate is followed by a low one and
// no low surrogate stands alone.
TEST(Utf16Text, ArbitraryBytesGiveWellFormedUnits) {
    // A fixed seed makes the bytes the same on each run, so a failure can be repeated.
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        // Takes bits 16 to 23, because the lowest bits of such a generator repeat after very few
        // steps.
        return static_cast<char>((seed >> 16) & 0xFF);
    };
    for (int round = 0; round < 2000; ++round) {
        char bytes[24];
        // Lengths run from 1 to 23, which stays inside the 24-byte array; no terminator is needed
        // because the length is passed.
        const int length = 1 + round % 23;
        for (int i = 0; i < length; ++i) bytes[i] = next();
        uint16_t units[32];
        const int n = Keymap_TextToUtf16(bytes, length, units, 32);
        ASSERT_LE(n, 32);
        for (int i = 0; i < n; ++i) {
            if (units[i] >= 0xD800 && units[i] <= 0xDBFF) {
                // Checked before units[i + 1] is read, so a high surrogate at the very end fails
                // the test instead of reading past the output.
                ASSERT_LT(i + 1, n);
                ASSERT_TRUE(units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF);
                // Steps over the low half just checked, so a low surrogate that reaches the other
                // branch is one without a partner.
                ++i;
            } else {
                ASSERT_FALSE(units[i] >= 0xDC00 && units[i] <= 0xDFFF);
            }
        }
    }
}

}  // namespace

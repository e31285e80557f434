/*
 * Answers the built-in keyboard and mouse variables from the shared step state, the mouse ones for
 * device 0. Getters read the step state; the setters for the last key, the last character and the
 * text write the pending state too, as the next latch copies pending over the step.
 */
#include "input/input_variables.h"

#include <cstring>

#include "input/io_input.h"
#include "platform/text/utf8_text.h"

namespace {

// keyboard_string as UTF-8: 1,024 characters of up to four bytes and the terminator.
char g_utf8[kKeyboardStringMax * 4 + 1];

bool IsHighSurrogate(uint32_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(uint32_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

}  // namespace

int32_t Mouse_GetButton() {
    return Mouse_GetDeviceButton(0);
}
int32_t Mouse_GetLastButton() {
    return Mouse_GetDeviceLastButton(0);
}
void Mouse_SetButton(int32_t button) {
    Mouse_SetDeviceButton(0, button);
}
void Mouse_SetLastButton(int32_t button) {
    Mouse_SetDeviceLastButton(0, button);
}

int32_t Keyboard_GetKey() {
    return IO_State().key;
}
int32_t Keyboard_GetLastKey() {
    return IO_State().lastKey;
}
void Keyboard_SetKey(int32_t key) {
    // Just the step's value changes, so the next latch puts the window's key back.
    if (key >= 0 && key < kInputKeys) IO_State().key = key;
}
void Keyboard_SetLastKey(int32_t key) {
    IO_State().lastKey = key;
    IO_Pending().lastKey = key;
    IO_Pending().key = 0;
}

int32_t Keyboard_GetLastChar() {
    return IO_State().lastChar;
}
void Keyboard_SetLastChar(int32_t character) {
    // Keeps the low byte as a signed value: 200 gives -56, and 300 gives 44.
    const int32_t value = static_cast<int8_t>(static_cast<uint8_t>(character & 0xFF));
    IO_State().lastChar = value;
    IO_Pending().lastChar = value;
}

// The result sits in one static buffer that the next call overwrites.
const char* Keyboard_GetString() {
    const InputState& s = IO_State();
    char* out = g_utf8;
    for (int i = 0; i < kKeyboardStringMax && s.text[i] != 0; ++i) {
        uint32_t c = s.text[i];
        // Characters typed outside the basic plane arrive as two UTF-16 units.
        if (IsHighSurrogate(c) && i + 1 < kKeyboardStringMax && IsLowSurrogate(s.text[i + 1])) {
            // The units 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (s.text[i + 1] - 0xDC00);
            ++i;
        } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
            c = 0xFFFD;
        } else if (c > 0x10FFFF) {
            c = 0xFFFD;
        }
        UTF8_PutChar(&out, c);
    }
    *out = '\0';
    return g_utf8;
}

void Keyboard_SetString(const char* text) {
    InputState& s = IO_State();
    int length = 0;
    if (text != nullptr) {
        const char* cursor = text;
        while (*cursor != '\0' && length < kKeyboardStringMax) {
            s.text[length++] = UTF8_GetChar(&cursor);
        }
    }
    // Clearing the rest ends the text and removes what was left of a longer one; input past
    // kKeyboardStringMax characters is cut.
    for (int i = length; i < kKeyboardStringSlots; ++i) s.text[i] = 0;
    s.textLength = length;
    PendingInput& p = IO_Pending();
    std::memcpy(p.text, s.text, sizeof p.text);
    p.textLength = length;
}

/*
 * Maps keys between SDL and virtual-key codes, and typed UTF-8 to UTF-16, with no state but a
 * lookup array built on first use. One table serves both directions: Keymap_FromSdl reads an array
 * indexed by scan code, while Keymap_ScancodeForVirtualKey searches the rows in order, so row
 * order matters when two keys share a code. A key press can go through both Keymap_FromSdl and
 * Keymap_ControlChar, one giving its virtual key and the other the character it types; ordinary
 * text takes the separate path through Keymap_TextToUtf16.
 */
#include "platform/window/sdl_keymap.h"

#include <array>

#include "platform/text/utf8_text.h"

namespace {

// One row of the table. A scan code should have one row, since a later row would replace an
// earlier one in ScanLookup; a virtual key may have several.
struct ScanEntry {
    SDL_Scancode scancode;
    int vk;
    bool extended;
};

// Keys by position. Letters are looked up by key code first (see Keymap_FromSdl).
constexpr ScanEntry kScanTable[] = {
    {SDL_SCANCODE_A, 'A', false},
    {SDL_SCANCODE_B, 'B', false},
    {SDL_SCANCODE_C, 'C', false},
    {SDL_SCANCODE_D, 'D', false},
    {SDL_SCANCODE_E, 'E', false},
    {SDL_SCANCODE_F, 'F', false},
    {SDL_SCANCODE_G, 'G', false},
    {SDL_SCANCODE_H, 'H', false},
    {SDL_SCANCODE_I, 'I', false},
    {SDL_SCANCODE_J, 'J', false},
    {SDL_SCANCODE_K, 'K', false},
    {SDL_SCANCODE_L, 'L', false},
    {SDL_SCANCODE_M, 'M', false},
    {SDL_SCANCODE_N, 'N', false},
    {SDL_SCANCODE_O, 'O', false},
    {SDL_SCANCODE_P, 'P', false},
    {SDL_SCANCODE_Q, 'Q', false},
    {SDL_SCANCODE_R, 'R', false},
    {SDL_SCANCODE_S, 'S', false},
    {SDL_SCANCODE_T, 'T', false},
    {SDL_SCANCODE_U, 'U', false},
    {SDL_SCANCODE_V, 'V', false},
    {SDL_SCANCODE_W, 'W', false},
    {SDL_SCANCODE_X, 'X', false},
    {SDL_SCANCODE_Y, 'Y', false},
    {SDL_SCANCODE_Z, 'Z', false},
    {SDL_SCANCODE_1, '1', false},
    {SDL_SCANCODE_2, '2', false},
    {SDL_SCANCODE_3, '3', false},
    {SDL_SCANCODE_4, '4', false},
    {SDL_SCANCODE_5, '5', false},
    {SDL_SCANCODE_6, '6', false},
    {SDL_SCANCODE_7, '7', false},
    {SDL_SCANCODE_8, '8', false},
    {SDL_SCANCODE_9, '9', false},
    {SDL_SCANCODE_0, '0', false},
    {SDL_SCANCODE_RETURN, 0x0D, false},
    {SDL_SCANCODE_ESCAPE, 0x1B, false},
    {SDL_SCANCODE_BACKSPACE, 0x08, false},
    {SDL_SCANCODE_TAB, 0x09, false},
    {SDL_SCANCODE_SPACE, 0x20, false},
    {SDL_SCANCODE_MINUS, 0xBD, false},
    {SDL_SCANCODE_EQUALS, 0xBB, false},
    {SDL_SCANCODE_LEFTBRACKET, 0xDB, false},
    {SDL_SCANCODE_RIGHTBRACKET, 0xDD, false},
    {SDL_SCANCODE_BACKSLASH, 0xDC, false},
    {SDL_SCANCODE_NONUSHASH, 0xDE, false},
    {SDL_SCANCODE_SEMICOLON, 0xBA, false},
    {SDL_SCANCODE_APOSTROPHE, 0xDE, false},
    {SDL_SCANCODE_GRAVE, 0xC0, false},
    {SDL_SCANCODE_COMMA, 0xBC, false},
    {SDL_SCANCODE_PERIOD, 0xBE, false},
    {SDL_SCANCODE_SLASH, 0xBF, false},
    {SDL_SCANCODE_CAPSLOCK, 0x14, false},
    {SDL_SCANCODE_F1, 0x70, false},
    {SDL_SCANCODE_F2, 0x71, false},
    {SDL_SCANCODE_F3, 0x72, false},
    {SDL_SCANCODE_F4, 0x73, false},
    {SDL_SCANCODE_F5, 0x74, false},
    {SDL_SCANCODE_F6, 0x75, false},
    {SDL_SCANCODE_F7, 0x76, false},
    {SDL_SCANCODE_F8, 0x77, false},
    {SDL_SCANCODE_F9, 0x78, false},
    {SDL_SCANCODE_F10, 0x79, false},
    {SDL_SCANCODE_F11, 0x7A, false},
    {SDL_SCANCODE_F12, 0x7B, false},
    {SDL_SCANCODE_F13, 0x7C, false},
    {SDL_SCANCODE_F14, 0x7D, false},
    {SDL_SCANCODE_F15, 0x7E, false},
    {SDL_SCANCODE_F16, 0x7F, false},
    {SDL_SCANCODE_F17, 0x80, false},
    {SDL_SCANCODE_F18, 0x81, false},
    {SDL_SCANCODE_F19, 0x82, false},
    {SDL_SCANCODE_F20, 0x83, false},
    {SDL_SCANCODE_F21, 0x84, false},
    {SDL_SCANCODE_F22, 0x85, false},
    {SDL_SCANCODE_F23, 0x86, false},
    {SDL_SCANCODE_F24, 0x87, false},
    {SDL_SCANCODE_PRINTSCREEN, 0x2C, true},
    {SDL_SCANCODE_SCROLLLOCK, 0x91, false},
    {SDL_SCANCODE_PAUSE, 0x13, false},
    {SDL_SCANCODE_INSERT, 0x2D, true},
    {SDL_SCANCODE_HOME, 0x24, true},
    {SDL_SCANCODE_PAGEUP, 0x21, true},
    {SDL_SCANCODE_DELETE, 0x2E, true},
    {SDL_SCANCODE_END, 0x23, true},
    {SDL_SCANCODE_PAGEDOWN, 0x22, true},
    {SDL_SCANCODE_RIGHT, 0x27, true},
    {SDL_SCANCODE_LEFT, 0x25, true},
    {SDL_SCANCODE_DOWN, 0x28, true},
    {SDL_SCANCODE_UP, 0x26, true},
    {SDL_SCANCODE_NUMLOCKCLEAR, 0x90, true},
    {SDL_SCANCODE_KP_DIVIDE, 0x6F, true},
    {SDL_SCANCODE_KP_MULTIPLY, 0x6A, false},
    {SDL_SCANCODE_KP_MINUS, 0x6D, false},
    {SDL_SCANCODE_KP_PLUS, 0x6B, false},
    {SDL_SCANCODE_KP_ENTER, 0x0D, true},
    {SDL_SCANCODE_KP_1, 0x61, false},
    {SDL_SCANCODE_KP_2, 0x62, false},
    {SDL_SCANCODE_KP_3, 0x63, false},
    {SDL_SCANCODE_KP_4, 0x64, false},
    {SDL_SCANCODE_KP_5, 0x65, false},
    {SDL_SCANCODE_KP_6, 0x66, false},
    {SDL_SCANCODE_KP_7, 0x67, false},
    {SDL_SCANCODE_KP_8, 0x68, false},
    {SDL_SCANCODE_KP_9, 0x69, false},
    {SDL_SCANCODE_KP_0, 0x60, false},
    {SDL_SCANCODE_KP_PERIOD, 0x6E, false},
    {SDL_SCANCODE_KP_COMMA, 0x6C, false},
    {SDL_SCANCODE_NONUSBACKSLASH, 0xE2, false},
    {SDL_SCANCODE_APPLICATION, 0x5D, true},
    {SDL_SCANCODE_MENU, 0x5D, true},
    {SDL_SCANCODE_HELP, 0x2F, false},
    {SDL_SCANCODE_SELECT, 0x29, false},
    {SDL_SCANCODE_EXECUTE, 0x2B, false},
    {SDL_SCANCODE_MUTE, 0xAD, true},
    {SDL_SCANCODE_VOLUMEUP, 0xAF, true},
    {SDL_SCANCODE_VOLUMEDOWN, 0xAE, true},
    {SDL_SCANCODE_AUDIONEXT, 0xB0, true},
    {SDL_SCANCODE_AUDIOPREV, 0xB1, true},
    {SDL_SCANCODE_AUDIOSTOP, 0xB2, true},
    {SDL_SCANCODE_AUDIOPLAY, 0xB3, true},
    {SDL_SCANCODE_LCTRL, 0x11, false},
    {SDL_SCANCODE_RCTRL, 0x11, true},
    {SDL_SCANCODE_LSHIFT, 0x10, false},
    {SDL_SCANCODE_RSHIFT, 0x10, false},
    {SDL_SCANCODE_LALT, 0x12, false},
    {SDL_SCANCODE_RALT, 0x12, true},
    {SDL_SCANCODE_LGUI, 0x5B, true},
    {SDL_SCANCODE_RGUI, 0x5C, true},
};

// Direct lookup by scan code, built once from the table above.
struct ScanLookup {
    // Value-initialised, so a scan code without a row yields vk 0, the "no code" result.
    std::array<VirtualKey, SDL_NUM_SCANCODES> byScan{};
    ScanLookup() {
        for (const ScanEntry& e : kScanTable) byScan[e.scancode] = VirtualKey{e.vk, e.extended};
    }
};

// The local static is built on the first call, and C++ makes that initialisation thread-safe;
// later calls only return the reference.
const ScanLookup& Lookup() {
    static const ScanLookup lookup;
    return lookup;
}

}  // namespace

VirtualKey Keymap_FromSdl(SDL_Keycode sym, SDL_Scancode scancode) {
    // SDL reports letter keys in lower case even with Shift held, so 'a' becomes 'A' (0x41). On a
    // layout whose key codes are not Latin letters this test fails and the table's letter rows
    // decide by position.
    if (sym >= 'a' && sym <= 'z') return VirtualKey{static_cast<int>(sym - 'a' + 'A'), false};
    // Keeps the array index in range.
    if (scancode < 0 || scancode >= SDL_NUM_SCANCODES) return VirtualKey{};
    return Lookup().byScan[scancode];
}

SDL_Scancode Keymap_ScancodeForVirtualKey(int vk) {
    // The sided codes have no rows of their own, because the table holds only the generic 0x10 to
    // 0x12, so they are resolved before the search.
    switch (vk) {
        case 0xA0:
            return SDL_SCANCODE_LSHIFT;
        case 0xA1:
            return SDL_SCANCODE_RSHIFT;
        case 0xA2:
            return SDL_SCANCODE_LCTRL;
        case 0xA3:
            return SDL_SCANCODE_RCTRL;
        case 0xA4:
            return SDL_SCANCODE_LALT;
        case 0xA5:
            return SDL_SCANCODE_RALT;
        default:
            break;
    }
    if (vk <= 0 || vk > 255) return SDL_SCANCODE_UNKNOWN;
    // The first matching row wins: 0x0D gives the main Return key rather than keypad Enter, and
    // 0x11 gives the left Control. Reordering rows can change these answers.
    for (const ScanEntry& e : kScanTable) {
        if (e.vk == vk) return e.scancode;
    }
    return SDL_SCANCODE_UNKNOWN;
}

int Keymap_ControlChar(SDL_Scancode scancode, uint16_t mod) {
    // Tested first, so Control+Alt+letter gives 0 too.
    if ((mod & KMOD_ALT) != 0) return 0;
    const bool ctrl = (mod & KMOD_CTRL) != 0;
    switch (scancode) {
        case SDL_SCANCODE_BACKSPACE:
            return ctrl ? 127 : 8;
        case SDL_SCANCODE_TAB:
            return ctrl ? 0 : 9;
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_KP_ENTER:
            return ctrl ? 10 : 13;
        case SDL_SCANCODE_ESCAPE:
            return 27;
        default:
            break;
    }
    if (ctrl && scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
        // SDL numbers the letter scan codes consecutively, so Control+C gives 2 + 1 = 3.
        return scancode - SDL_SCANCODE_A + 1;
    }
    return 0;
}

// Decodes one sequence per round: the lead byte sets how many continuation bytes must follow and
// the smallest value that length may encode, then the result is checked and written as one or two
// units.
int Keymap_TextToUtf16(const char* text, int length, uint16_t* units, int capacity) {
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    int i = 0;
    int out = 0;
    while (i < length && s[i] != 0) {
        const unsigned char lead = s[i];
        uint32_t cp = 0xFFFD;
        int need = 0;
        uint32_t min = 0;
        if (lead < 0x80) {
            cp = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            // C0 and C1 are excluded because they could only start overlong forms of values below
            // 0x80. For C3 A9 the lead leaves 3, and the next byte makes it (3 << 6) | 0x29 =
            // 0xE9.
            cp = lead & 0x1F, need = 1, min = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            cp = lead & 0x0F, need = 2, min = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            cp = lead & 0x07, need = 3, min = 0x10000;
        } else {
            need = -1;  // stray continuation byte or invalid lead
        }
        // The lead is consumed even when invalid, so every round advances.
        ++i;
        if (need > 0) {
            int got = 0;
            // Stops at the first byte that is not a continuation and leaves it for the next round:
            // E2 82 41 gives U+FFFD, then 'A'. A 0 byte also ends the sequence here, so nothing
            // past the terminator is read.
            while (got < need && i < length && (s[i] & 0xC0) == 0x80) {
                cp = (cp << 6) | (s[i] & 0x3F);
                ++i;
                ++got;
            }
            // E0 80 80 decodes to 0, below its minimum of 0x800, and ED A0 80 decodes to the
            // surrogate 0xD800; each becomes a single U+FFFD.
            if (got < need || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
        } else if (need < 0) {
            cp = 0xFFFD;
        }
        uint16_t pair[2];
        const int n = UTF16_PutUnits(cp, pair);
        // Checked before writing, so a pair is never split: with capacity 3 and two units written,
        // a character above U+FFFF ends the loop and 2 is returned. The remaining text is dropped,
        // even if a shorter character would still fit.
        if (out + n > capacity) break;
        for (int k = 0; k < n; ++k) units[out++] = pair[k];
    }
    return out;
}

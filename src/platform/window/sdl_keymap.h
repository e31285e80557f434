// Translation of SDL keyboard and text events into what the input layer expects: Windows virtual-key
// codes (one table for every key) and UTF-16 code units.
#pragma once

#include <SDL2/SDL_keyboard.h>

#include <cstdint>

struct VirtualKey {
    int vk = 0;             // 0 when the key has no virtual-key code
    bool extended = false;  // right-hand Alt and Control, navigation and keypad-enter keys
};

// The virtual-key code of a key. Letters follow the keyboard layout (the key code), every other key
// its position (the scan code). Left and right Shift, Control and Alt give the generic codes 16, 17
// and 18; the right-hand Control and Alt are marked extended.
VirtualKey Keymap_FromSdl(SDL_Keycode sym, SDL_Scancode scancode);

// The scan code whose key gives a virtual-key code, including the sided codes 160 to 165 (left and
// right Shift, Control, Alt); SDL_SCANCODE_UNKNOWN when there is none.
SDL_Scancode Keymap_ScancodeForVirtualKey(int vk);

// The control character a key types besides its key event (backspace 8, tab 9, enter 13, escape 27,
// Control+letter 1..26, Control+backspace 127, Control+enter 10), or 0. Alt combinations type none.
int Keymap_ControlChar(SDL_Scancode scancode, uint16_t mod);

// Typed text as UTF-16 code units for the input layer: well-formed UTF-8 (at most `length` bytes,
// stopping at a 0 byte) decodes as usual, and each malformed sequence (stray or missing continuation
// bytes, overlong forms, surrogates, values above U+10FFFF) becomes U+FFFD, so the input layer only
// ever sees well-formed UTF-16. Writes at most `capacity` units (never half a pair) and returns how
// many were written. (The engine's own texts decode without validation: platform/text/utf8_text.h.)
int Keymap_TextToUtf16(const char* text, int length, uint16_t* units, int capacity);

// What the built-in keyboard and mouse variables need from the keyboard and mouse input layer
// (device 0).
//
// The input state of the step is not built yet; these are its entry points, placed where its code
// will go. Until it arrives the getters answer the start state (no button, no key, no text) and the
// setters do nothing.
#pragma once

#include <cstdint>

int32_t Mouse_GetButton();
int32_t Mouse_GetLastButton();
void Mouse_SetButton(int32_t button);
void Mouse_SetLastButton(int32_t button);
int32_t Keyboard_GetKey();
int32_t Keyboard_GetLastKey();
void Keyboard_SetKey(int32_t key);
void Keyboard_SetLastKey(int32_t key);
// The last character typed (one byte; 0 none).
int32_t Keyboard_GetLastChar();
void Keyboard_SetLastChar(int32_t character);
// The typed text; SetString(null) clears it.
const char* Keyboard_GetString();
void Keyboard_SetString(const char* text);

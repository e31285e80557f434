#include "input/input_variables.h"

// Keyboard and mouse work: each routine reads or writes device 0's step state.
int32_t Mouse_GetButton() {
    return 0;
}
int32_t Mouse_GetLastButton() {
    return 0;
}
void Mouse_SetButton(int32_t) {}
void Mouse_SetLastButton(int32_t) {}
int32_t Keyboard_GetKey() {
    return 0;
}
int32_t Keyboard_GetLastKey() {
    return 0;
}
void Keyboard_SetKey(int32_t) {}
void Keyboard_SetLastKey(int32_t) {}
int32_t Keyboard_GetLastChar() {
    return 0;
}
void Keyboard_SetLastChar(int32_t) {}
const char* Keyboard_GetString() {
    return "";
}
void Keyboard_SetString(const char*) {}

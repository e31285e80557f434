// The keyboard and mouse input layer's entry points that the window's event handling calls. They
// write the pending input buffer that the input layer latches once per step.
//
// The keyboard and mouse input work fills these in; until then the key, character, button and wheel
// calls do nothing. The positions the window must record (the mouse position from mouse-move events
// and the positions of touch devices) are kept here already, since the window hands them over
// directly rather than through the pending buffer's flags.
#pragma once

#include <cstdint>

// One touch contact as the window tracks it. state: 0 free, kTouchDown a contact that went down,
// kTouchMoved one that moved (bit 31 marks a live contact); x, y in client pixels.
struct TouchContact {
    int32_t state = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t reserved = 0;
    int64_t pointerId = 0;
};
constexpr int kTouchContacts = 128;
constexpr int32_t kTouchDown = static_cast<int32_t>(0x80000003u);
constexpr int32_t kTouchMoved = static_cast<int32_t>(0x80000002u);

// Key went down (virtual-key code after the window's Alt/Control doubling); repeat: auto-repeat.
void IO_OnKeyDown(int key, bool repeat);
void IO_OnKeyUp(int key);
// One UTF-16 code unit typed (control characters included).
void IO_OnChar(int code);
// Buttons 1 left, 2 right, 3 middle, 4 and 5 the extra buttons; client position.
void IO_OnMouseDown(int button, int x, int y);
void IO_OnMouseUp(int button, int x, int y);
void IO_OnWheelUp();
void IO_OnWheelDown();
// Clears every key flag and the keyboard values, step and pending (not the typed text).
void Keyboard_ClearAll();
// Clears a device's buttons and wheel flags (device 0 also in the pending buffer).
void Mouse_ClearDevice(int device);

// The client position of the last mouse-move event, latched into device 0 once per step.
void IO_SetPendingMousePosition(int x, int y);
void IO_GetPendingMousePosition(int& x, int& y);
// A touch contact in window table record 0..9 moves device `device` directly and sets (down) or
// clears bit 0 of its touch flag word; other devices are ignored.
void IO_SetTouchDevice(int device, int x, int y, bool down);
int IO_GetTouchFlags(int device);
// A device's position in window pixels; 0 for devices outside 0..9.
int Input_GetDeviceRawX(int device);
int Input_GetDeviceRawY(int device);
void Input_SetDeviceRawPosition(int device, int x, int y);

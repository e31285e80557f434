// The keyboard and mouse state that scripts read, and the entry points the window's event handling
// calls.
//
// Input arrives in two places. The window's event handling calls the IO_On* entry points, which
// only ever write the pending buffer (PendingInput) and the window's touch contact table. Once per
// frame, before the Update stage, IO_StartStep (input_frame_services.h) latches the pending buffer
// into the step state (InputState) that every query reads during the step. Main thread only.
//
// Key codes are 0..255 (Windows virtual-key codes after the key map), pointing devices 0..9 (device
// 0 the mouse, 1..9 further touch contacts), buttons 1..5. Codes, devices and buttons out of range
// make queries answer 0 and setters do nothing.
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

constexpr int kInputKeys = 256;
constexpr int kInputDevices = 10;
constexpr int kMouseButtons = 5;
constexpr int kKeyboardStringSlots = 1025;  // 1,024 characters and the terminating 0
constexpr int kKeyboardStringMax = kKeyboardStringSlots - 1;

// One pointing device's state in a step. Flag arrays hold 0 or 1; buttons 1..5 at 0..4.
struct InputDeviceState {
    uint8_t held[kMouseButtons] = {};
    uint8_t pressed[kMouseButtons] = {};
    uint8_t released[kMouseButtons] = {};
    int32_t button = 0;      // mouse_button: the button currently held, 0 none
    int32_t lastButton = 0;  // mouse_lastbutton
    uint8_t wheelUp = 0;
    uint8_t wheelDown = 0;
    int32_t x = 0;  // window client pixels
    int32_t y = 0;
};

// The step state every query reads.
struct InputState {
    uint8_t keyHeld[kInputKeys] = {};
    uint8_t keyPressed[kInputKeys] = {};
    uint8_t keyReleased[kInputKeys] = {};
    int32_t key = 0;       // keyboard_key
    int32_t lastKey = 0;   // keyboard_lastkey
    int32_t lastChar = 0;  // keyboard_lastchar
    uint32_t text[kKeyboardStringSlots] = {};  // keyboard_string, one slot per character
    int32_t textLength = 0;
    int32_t keyMap[kInputKeys] = {};
    // Any key held, pressed, released: set only while a script recording is replayed.
    uint8_t anyHeldOverride = 0;
    uint8_t anyPressedOverride = 0;
    uint8_t anyReleasedOverride = 0;
    InputDeviceState devices[kInputDevices];
    int32_t lastMouseX = 0;  // the last latched mouse position (client pixels)
    int32_t lastMouseY = 0;
    int32_t cursorScreenX = 0;  // the screen cursor position as the system reports it
    int32_t cursorScreenY = 0;
    int32_t stepCounter = 0;
    TouchContact touches[kTouchContacts];  // the copy of the window's table made before each frame
};

// The buffer the window's event handling writes between steps.
struct PendingInput {
    int32_t lastChar = 0;
    uint32_t text[kKeyboardStringSlots] = {};
    int32_t textLength = 0;
    int32_t key = 0;
    int32_t lastKey = 0;
    int32_t previousKey = 0;  // keyboard_key before the latest key went down
    uint8_t keyHeld[kInputKeys] = {};
    uint8_t keyPressed[kInputKeys] = {};
    uint8_t keyReleased[kInputKeys] = {};
    // Device 0 only.
    int32_t lastButton = 0;
    int32_t button = 0;
    uint8_t held[kMouseButtons] = {};
    uint8_t pressed[kMouseButtons] = {};
    uint8_t released[kMouseButtons] = {};
    uint8_t wheelUp = 0;
    uint8_t wheelDown = 0;
    int32_t mouseX = 0;  // from the last mouse-move event
    int32_t mouseY = 0;
    // The window's own contact table and, for devices 0..9, the touch flag word (bit 0 first
    // button held, bit 1 second button held) with the word seen at the previous latch.
    TouchContact windowTouches[kTouchContacts];
    int32_t touchFlags[kInputDevices] = {};
    int32_t touchFlagsPrevious[kInputDevices] = {};
};

InputState& IO_State();
PendingInput& IO_Pending();

// ---- calls made by the window's event handling (pending buffer only) ----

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

// The client position of the last mouse-move event, latched into device 0 once per step.
void IO_SetPendingMousePosition(int x, int y);
void IO_GetPendingMousePosition(int& x, int& y);
// A touch contact in window table record 0..9 moves device `device` directly and sets (down) or
// clears bit 0 of its touch flag word; other devices are ignored.
void IO_SetTouchDevice(int device, int x, int y, bool down);
int IO_GetTouchFlags(int device);
// The window's own table of 128 touch contacts (owned here; the window's pointer handling fills it).
TouchContact* IO_WindowTouchContacts();

// ---- the latch ----

// Turns the pending buffer into the step state (IO_StartStep's latch step).
void IO_LatchState();

// ---- keyboard ----

bool Keyboard_IsKeyDown(int key);
bool Keyboard_IsKeyPressed(int key);
bool Keyboard_IsKeyReleased(int key);
// Clears that key's three flags, step and pending.
void Keyboard_ClearKey(int key);
// Clears every key flag, keyboard_key, keyboard_lastkey, keyboard_lastchar and the override flags,
// step and pending (not the typed text).
void Keyboard_ClearAll();
int Keyboard_GetMap(int key);
void Keyboard_SetMap(int key, int code);
// Every entry back to itself.
void Keyboard_ResetMap();

// ---- mouse and pointing devices ----

bool Mouse_IsButtonDown(int button, int device);
bool Mouse_IsButtonPressed(int button, int device);
bool Mouse_IsButtonReleased(int button, int device);
// Clears the button's three flags (device 0 also in the pending buffer).
void Mouse_ClearButton(int button, int device);
// Clears a device's buttons, mouse_button, mouse_lastbutton and wheel flags (device 0 also in the
// pending buffer).
void Mouse_ClearDevice(int device);
int32_t Mouse_GetDeviceButton(int device);
int32_t Mouse_GetDeviceLastButton(int device);
void Mouse_SetDeviceButton(int device, int32_t button);
void Mouse_SetDeviceLastButton(int device, int32_t button);
bool Mouse_IsWheelUp(int device);
bool Mouse_IsWheelDown(int device);
// The button tests of the mouse built-ins: button 0 answers whether none of buttons 1..5 is in the
// state, -1 whether any is, 1..5 that button's state; anything else false.
bool Mouse_TestButtonDown(int device, int button);
bool Mouse_TestButtonPressed(int device, int button);
bool Mouse_TestButtonReleased(int device, int button);

// A device's position in window pixels; 0 for devices outside 0..9.
int Input_GetDeviceRawX(int device);
int Input_GetDeviceRawY(int device);
void Input_SetDeviceRawPosition(int device, int x, int y);

// The double-click enable byte (device_mouse_dbclick_enable); 1 at start.
void Mouse_SetDoubleClickEnabled(bool enabled);
bool Mouse_GetDoubleClickEnabled();

// Everything back to the start state with the identity key map (IO_Init's clear).
void IO_ResetState();

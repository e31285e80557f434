#include "input/input_frame_services.h"

void IO_StartStep() {
    // Input work: take the state the window events left.
}

void IO_EndStep() {
    // Input work: forget pressed and released keys and buttons.
}

void HandleKeyboard() {
    // Input work: Keyboard, Key Press and Key Release events.
}

void HandleJoystick() {
    // Input work: the joystick mouse-events.
}

void HandleMouse() {
    // Input work: Mouse events, enter and leave, wheel.
}

void IO_Clear() {
    // Input work: forget every key, button and keyboard_string.
}

void IO_ClearRoomState() {
    // Input work: the per-device state a room end clears.
}

void Gamepad_AnnounceConnected() {
    // Gamepad work: one "gamepad discovered" event per connected pad.
}

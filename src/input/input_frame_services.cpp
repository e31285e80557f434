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

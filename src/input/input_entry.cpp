#include "input/input_entry.h"

void IO_Init() {}
void IO_Shutdown() {}
void IO_SaveTouchContacts() {}
void Gesture_Shutdown() {}
void Gamepad_Init() {}

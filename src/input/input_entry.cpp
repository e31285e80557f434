#include "input/input_entry.h"

void IO_Init() {}
void IO_Shutdown() {}
void Gesture_Shutdown() {}
void Gamepad_Init() {}

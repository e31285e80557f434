#include "input/gamepad_backends.h"

// Filled in by the gamepad back-end work.
void Gamepad_PrepareBackEnds() {}
void Gamepad_AttachToWindow() {}
void Gamepad_OnDeviceChange() {}

// Gamepad back-end steps that run around window creation and on device-change events. The gamepad
// back-end work fills these in; until then they do nothing.
#pragma once

// Window-independent preparation, before the window exists.
void Gamepad_PrepareBackEnds();
// Window-dependent set-up, after the window exists.
void Gamepad_AttachToWindow();
// A pad or joystick was connected or removed: re-check presence and re-scan the back ends.
void Gamepad_OnDeviceChange();

// What the frame needs from the input layer each step.
//
// The per-step input work is not built yet; these are its entry points, placed where its code will
// go. They do nothing until it arrives.
#pragma once

// Input work: latches the keys, buttons and pads for this step.
void IO_StartStep();
// Input work: clears the pressed and released states at the end of a step.
void IO_EndStep();
// Input work: the keyboard, joystick and mouse event passes of the Update stage.
void HandleKeyboard();
void HandleJoystick();
void HandleMouse();

// ---- what room transitions need from input. Entry points placed where that code will go.
// Input work: clears all keyboard and mouse state and keyboard_string.
void IO_Clear();
// Input work: clears the input devices' per-room state (room end).
void IO_ClearRoomState();
// Gamepad work: queues a System async event "gamepad discovered" with "pad_index" for each
// connected pad (game restart).
void Gamepad_AnnounceConnected();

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

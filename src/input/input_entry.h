// Entry points of the input subsystem that the runner's start-up, registration and shutdown call.
// Not built yet; placed where their code will go and empty until it arrives.
#pragma once

// Start-up after the graphics device; end of the run.
void IO_Init();
void IO_Shutdown();
// Before each frame: the window's 128 touch contacts copied into their previous-frame copy.
void IO_SaveTouchContacts();
// Touch gestures (shutdown).
void Gesture_Shutdown();
// Built-in group "Gamepad..": the gamepad built-ins and the mapping text.
void Gamepad_Init();

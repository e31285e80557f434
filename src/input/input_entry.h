// Entry points of the input subsystem that the runner's start-up, registration and shutdown call.
#pragma once

#include <cstdint>
#include <string>

// What the command line and the game header tell the input layer; the runner hands it over before
// the window exists (the header part once the header is read).
struct InputOptions {
    std::string recordFile;  // -record / -playback file
    bool record = false;
    bool playback = false;
    bool noDirectInput = false;  // -nodirectinput: no raw joysticks and no joystick events
};
void Input_SetOptions(const InputOptions& options);
// The game header: GameFormat2 (major version 2 or more) and the feature mask.
void Input_SetHeader(bool gameFormat2, uint64_t featureMask);
bool Input_GameFormat2();

// Start-up after the graphics device: clears everything, builds the identity key map, opens the
// -record or -playback file and allocates the virtual keys. End of the run: stops the gamepad back
// ends, closes the file, frees the virtual keys.
void IO_Init();
void IO_Shutdown();
// Before each frame: the window's 128 touch contacts copied into the step state's copy.
void IO_SaveTouchContacts();
// Touch gestures (shutdown).
void Gesture_Shutdown();
// Built-in group "Gamepad..": the gamepad built-ins and the mapping text.
void Gamepad_Init();

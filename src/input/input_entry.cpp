/*
 * Keeps the input options and game header values, and starts and stops the input services around
 * them.
 */
#include "input/input_entry.h"

#include <cstring>

#include "input/gamepad_backends.h"
#include "input/gamepad_mapping.h"
#include "input/input_recording.h"
#include "input/io_input.h"
#include "input/virtual_keys.h"

namespace {

InputOptions g_options;
bool g_gameFormat2 = true;
uint64_t g_featureMask = ~0ull;

}  // namespace

void Input_SetOptions(const InputOptions& options) {
    g_options = options;
    // Both setters reconfigure the gamepads with the latest value of each setting, so they may run
    // in either order.
    Gamepad_Configure(options.noDirectInput, g_featureMask);
}

void Input_SetHeader(bool gameFormat2, uint64_t featureMask) {
    g_gameFormat2 = gameFormat2;
    g_featureMask = featureMask;
    Gamepad_Configure(g_options.noDirectInput, featureMask);
}

bool Input_GameFormat2() {
    return g_gameFormat2;
}

void IO_Init() {
    IO_ResetState();
    // Playback wins: with both flags set, recording is passed as false.
    InputSwitch_Open(g_options.recordFile, g_options.record && !g_options.playback, g_options.playback);
    VirtualKey_Allocate();
}

void IO_Shutdown() {
    Gamepad_Shutdown();
    InputSwitch_Close();
    VirtualKey_Free();
    InputRecorder_Reset();
}

void IO_SaveTouchContacts() {
    // The destination sets the byte count, so the window's array must be at least that large.
    std::memcpy(IO_State().touches, IO_WindowTouchContacts(), sizeof IO_State().touches);
}

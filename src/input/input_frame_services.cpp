/*
 * Drives one step of input: last step's flags are cleared, then the step state comes either from
 * the -playback file or from the live window, gamepads and virtual keys, with the script recorder
 * after them. The -record file is written last, so it holds what the step sees. Room and game
 * transitions clear or announce state through the small calls below.
 */
#include "input/input_frame_services.h"

#include <cstring>

#include "input/gamepad.h"
#include "input/gamepad_backends.h"
#include "input/input_recording.h"
#include "input/io_input.h"
#include "input/virtual_keys.h"

void IO_StartStep() {
    InputState& s = IO_State();
    ++s.stepCounter;
    std::memset(s.keyPressed, 0, sizeof s.keyPressed);
    std::memset(s.keyReleased, 0, sizeof s.keyReleased);
    for (InputDeviceState& device : s.devices) {
        std::memset(device.pressed, 0, sizeof device.pressed);
        std::memset(device.released, 0, sizeof device.released);
        device.wheelUp = device.wheelDown = 0;
    }
    if (InputSwitch_Playing()) {
        // At the end of the file nothing is read and nothing latched: the last record's held state
        // stays.
        InputSwitch_ReadFrame(s);
    } else {
        // The order matters: script playback runs last and overwrites what live input just put in
        // the step state.
        IO_LatchState();
        Gamepad_Poll();
        VirtualKey_Update();
        InputRecorder& recorder = InputRecorder_Get();
        if (recorder.recording) {
            InputRecorder_RecordFrame();
        } else if (recorder.playing) {
            InputRecorder_PlaybackFrame();
        }
    }
    if (InputSwitch_Recording()) InputSwitch_WriteFrame(s);
}

void IO_EndStep() {}

void IO_Clear() {
    InputState& s = IO_State();
    PendingInput& p = IO_Pending();
    // Both copies of the text are cleared, because the next latch copies the pending text over the
    // step's.
    std::memset(s.text, 0, sizeof s.text);
    s.textLength = 0;
    std::memset(p.text, 0, sizeof p.text);
    p.textLength = 0;
    Keyboard_ClearAll();
    Mouse_ClearDevice(0);
}

void IO_ClearRoomState() {
    VirtualKey_ClearAll();
}

void Gamepad_AnnounceConnected() {
    Gamepad_ReportConnected();
}

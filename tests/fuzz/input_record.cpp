// Fuzzes the reading of -playback records: any bytes, read record by record over the step state as
// the playback does, leave a sound state (flags 0 or 1, a terminated text of the counted length).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "input/input_recording.h"
#include "input/input_variables.h"

namespace {

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz_input_record: broken invariant: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static InputState state;
    for (size_t at = 0; at + kInputFrameRecordSize <= size; at += kInputFrameRecordSize) {
        InputRecord_Read(data + at, state);
        Check(state.text[kKeyboardStringMax] == 0, "text not terminated");
        Check(state.textLength >= 0 && state.textLength <= kKeyboardStringMax, "text length out of range");
        for (int i = 0; i < state.textLength; ++i) Check(state.text[i] != 0, "a 0 inside the counted text");
        for (int k = 0; k < kInputKeys; ++k) Check(state.keyHeld[k] <= 1 && state.keyPressed[k] <= 1, "key flag above 1");
        for (const InputDeviceState& d : state.devices) {
            for (int b = 0; b < kMouseButtons; ++b) Check(d.held[b] <= 1 && d.released[b] <= 1, "button flag above 1");
        }
        uint8_t again[kInputFrameRecordSize];
        InputRecord_Write(state, again);
        InputState copy;
        InputRecord_Read(again, copy);
        Check(std::memcmp(copy.keyHeld, state.keyHeld, sizeof copy.keyHeld) == 0, "record does not round-trip");
        IO_State() = state;
        const char* text = Keyboard_GetString();
        Check(std::strlen(text) <= size_t(kKeyboardStringMax) * 4, "keyboard_string past its buffer");
    }
    return 0;
}

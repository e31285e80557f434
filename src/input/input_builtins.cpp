/*
 * Implements the script-callable keyboard, mouse and gesture-setting functions: each one coerces
 * its arguments, acts, and writes a real or undefined into result. The key and mouse checks read
 * the engine's recorded input state, while the Num Lock, key-posting and direct-check functions
 * talk to the platform window instead. The gesture functions read and write the one settings
 * object that recognition uses. The clear functions pump pending window messages before they wipe
 * state.
 */
#include "input/input_builtins.h"

#include "core/runtime/argument_coercion.h"
#include "input/gestures.h"
#include "input/input_frame_services.h"
#include "input/io_input.h"
#include "platform/os/os_clock.h"
#include "platform/window/platform_window.h"

namespace {

// The old value is released before the new one is written, since overwriting a counted value would
// lose its reference.
void ReturnReal(RValue& result, double value) {
    RValue_ReleaseIfCounted(result);
    RValue_FromReal(result, value);
}

// Scripts receive flags as the reals 1.0 and 0.0, not as a separate boolean kind.
void ReturnFlag(RValue& result, bool value) {
    ReturnReal(result, value ? 1.0 : 0.0);
}

using KeyFlags = uint8_t (InputState::*)[kInputKeys];

// Key 0 answers whether no key is in the state, 1 whether any is; a negative key reads as unsigned.
bool TestKey(int key, KeyFlags flags) {
    // The cast lets one comparison reject both ends: -1 becomes 4294967295, fails the 255 limit
    // and never indexes the array.
    const uint32_t code = static_cast<uint32_t>(key);
    if (code > 255) return false;
    const uint8_t* f = IO_State().*flags;
    if (code <= 1) {
        bool any = false;
        // The scan stops at the first set flag. With nothing set, key 0 answers true and key 1
        // false; on the pressed or released array the same codes ask whether any key changed that
        // way.
        for (int k = 0; k < kInputKeys && !any; ++k) any = f[k] != 0;
        return code == 0 ? !any : any;
    }
    return f[code] != 0;
}

void ReturnNone(RValue& result) {
    RValue_ReleaseIfCounted(result);
    RValue_InitUndefined(result);
}

// ---- gesture settings

template <int64_t GestureSettings::*Field>
void SetTime(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    // Scripts give seconds but the field holds whole microseconds: 0.25 is stored as 250000, and
    // any fraction of a microsecond is cut off. The member pointer is a template argument, so each
    // instantiation is a plain function that fits the table below.
    Gesture_Settings().*Field = static_cast<int64_t>(Arg_GetReal(args, 0) * 1000000.0);
    ReturnNone(result);
}
template <int64_t GestureSettings::*Field>
void GetTime(RValue& result, CInstance*, CInstance*, int, RValue*) {
    // Inverse of SetTime: the default drag time of 160000 reads back as 0.16 seconds.
    ReturnReal(result, static_cast<double>(Gesture_Settings().*Field) / 1000000.0);
}
template <double GestureSettings::*Field>
void SetValue(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    // Distances, speeds and angles are stored in the unit the script passes, so no scaling is
    // needed here or in GetValue.
    Gesture_Settings().*Field = Arg_GetReal(args, 0);
    ReturnNone(result);
}
template <double GestureSettings::*Field>
void GetValue(RValue& result, CInstance*, CInstance*, int, RValue*) {
    ReturnReal(result, Gesture_Settings().*Field);
}
void SetTapCount(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Gesture_Settings().tapCount = Arg_GetBool(args, 0);
    ReturnNone(result);
}
void GetTapCount(RValue& result, CInstance*, CInstance*, int, RValue*) {
    ReturnFlag(result, Gesture_Settings().tapCount);
}

// Each row must name the same field in its setter and getter, and use the Time pair for int64_t
// fields and the Value pair for doubles. A row beyond kGestureBuiltinCount fails to compile, but a
// missing one leaves null names and pointers at the end.
const GestureBuiltin kGestureBuiltins[kGestureBuiltinCount] = {
    {"gesture_drag_time", SetTime<&GestureSettings::dragTime>, "gesture_get_drag_time",
     GetTime<&GestureSettings::dragTime>},
    {"gesture_drag_distance", SetValue<&GestureSettings::dragDistance>, "gesture_get_drag_distance",
     GetValue<&GestureSettings::dragDistance>},
    {"gesture_flick_speed", SetValue<&GestureSettings::flickSpeed>, "gesture_get_flick_speed",
     GetValue<&GestureSettings::flickSpeed>},
    {"gesture_double_tap_time", SetTime<&GestureSettings::doubleTapTime>, "gesture_get_double_tap_time",
     GetTime<&GestureSettings::doubleTapTime>},
    {"gesture_double_tap_distance", SetValue<&GestureSettings::doubleTapDistance>, "gesture_get_double_tap_distance",
     GetValue<&GestureSettings::doubleTapDistance>},
    {"gesture_pinch_distance", SetValue<&GestureSettings::pinchDistance>, "gesture_get_pinch_distance",
     GetValue<&GestureSettings::pinchDistance>},
    {"gesture_pinch_angle_towards", SetValue<&GestureSettings::pinchAngleTowards>, "gesture_get_pinch_angle_towards",
     GetValue<&GestureSettings::pinchAngleTowards>},
    {"gesture_pinch_angle_away", SetValue<&GestureSettings::pinchAngleAway>, "gesture_get_pinch_angle_away",
     GetValue<&GestureSettings::pinchAngleAway>},
    {"gesture_rotate_time", SetTime<&GestureSettings::rotateTime>, "gesture_get_rotate_time",
     GetTime<&GestureSettings::rotateTime>},
    {"gesture_rotate_angle", SetValue<&GestureSettings::rotateAngle>, "gesture_get_rotate_angle",
     GetValue<&GestureSettings::rotateAngle>},
    {"gesture_tap_count", SetTapCount, "gesture_get_tap_count", GetTapCount},
};

}  // namespace

// The table has no terminator, so callers must stop at kGestureBuiltinCount.
const GestureBuiltin* Gesture_Builtins() {
    return kGestureBuiltins;
}

bool Keyboard_TestKeyDown(int key) {
    return TestKey(key, &InputState::keyHeld);
}
bool Keyboard_TestKeyPressed(int key) {
    return TestKey(key, &InputState::keyPressed);
}
bool Keyboard_TestKeyReleased(int key) {
    return TestKey(key, &InputState::keyReleased);
}

// Key 144 is the Num Lock key itself, so the answer is 0 while it is physically down even if the
// toggle is on.
void F_KeyboardGetNumlock(RValue& result, CInstance*, CInstance*, int, RValue*) {
    // On and not held.
    ReturnFlag(result, Platform_Window().NumLockOn() && !Platform_Window().IsKeyDown(144));
}

void F_KeyboardSetNumlock(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const bool wish = Arg_GetBool(args, 0);
    PlatformWindow& window = Platform_Window();
    // When the toggle already matches the wish, nothing is changed and no key events are posted.
    // Otherwise a press is followed by a release, so the posted pair ends with the key up.
    if (window.NumLockOn() != wish) {
        window.SetNumLock(wish);
        window.PostKeyEvent(144, true);
        window.PostKeyEvent(144, false);
    }
    ReturnNone(result);
}

// Posts only the press; a script must call F_KeyboardKeyRelease to post the matching release.
void F_KeyboardKeyPress(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Platform_Window().PostKeyEvent(Arg_GetInt32(args, 0), true);
    ReturnNone(result);
}

void F_KeyboardKeyRelease(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Platform_Window().PostKeyEvent(Arg_GetInt32(args, 0), false);
    ReturnNone(result);
}

void F_KeyboardSetMap(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Keyboard_SetMap(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1));
    ReturnNone(result);
}

void F_KeyboardGetMap(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int key = Arg_GetInt32(args, 0);
    // A key outside the table maps to itself, so -1 returns -1 without a lookup.
    ReturnReal(result, key >= 0 && key < kInputKeys ? Keyboard_GetMap(key) : key);
}

// Resets the whole map, not a single key.
void F_KeyboardUnsetMap(RValue& result, CInstance*, CInstance*, int, RValue*) {
    Keyboard_ResetMap();
    ReturnNone(result);
}

void F_KeyboardCheck(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    ReturnFlag(result, Keyboard_TestKeyDown(Arg_GetInt32(args, 0)));
}
void F_KeyboardCheckPressed(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    ReturnFlag(result, Keyboard_TestKeyPressed(Arg_GetInt32(args, 0)));
}
void F_KeyboardCheckReleased(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    ReturnFlag(result, Keyboard_TestKeyReleased(Arg_GetInt32(args, 0)));
}

// Asks the window for the key's present state instead of the recorded flags, so it can differ from
// F_KeyboardCheck.
void F_KeyboardCheckDirect(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int key = Arg_GetInt32(args, 0);
    PlatformWindow& window = Platform_Window();
    bool down = false;
    // Key 1 means any key. The scan starts at 8 because the virtual-key codes below that include
    // the mouse buttons. Key 0 has no special meaning here, unlike in TestKey: it is simply passed
    // to the window.
    if (key == 1) {
        for (int k = 8; k <= 254 && !down; ++k) down = window.IsKeyDown(k);
    } else if (key >= 0 && key < kInputKeys) {
        down = window.IsKeyDown(key);
    }
    ReturnFlag(result, down);
}

// The mouse functions here, wheel and clear included, always use device 0.
void F_MouseCheckButton(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    ReturnFlag(result, Mouse_TestButtonDown(0, Arg_GetInt32(args, 0)));
}
void F_MouseCheckButtonPressed(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    ReturnFlag(result, Mouse_TestButtonPressed(0, Arg_GetInt32(args, 0)));
}
void F_MouseCheckButtonReleased(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    ReturnFlag(result, Mouse_TestButtonReleased(0, Arg_GetInt32(args, 0)));
}

void F_MouseWheelUp(RValue& result, CInstance*, CInstance*, int, RValue*) {
    ReturnFlag(result, Mouse_IsWheelUp(0));
}
void F_MouseWheelDown(RValue& result, CInstance*, CInstance*, int, RValue*) {
    ReturnFlag(result, Mouse_IsWheelDown(0));
}

void F_KeyboardVirtualNothing(RValue& result, CInstance*, CInstance*, int, RValue*) {
    ReturnNone(result);
}

void F_KeyboardClear(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int key = Arg_GetInt32(args, 0);
    // Pumping first handles messages already queued; if they were handled after the clear, they
    // could set the key again.
    Platform_PumpMessages();
    Keyboard_ClearKey(key);
    ReturnNone(result);
}

void F_MouseClear(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int button = Arg_GetInt32(args, 0);
    Platform_PumpMessages();
    // -1 clears every button from 1 to kMouseButtons inclusive; any other value is passed on as a
    // single button.
    if (button == -1) {
        for (int b = 1; b <= kMouseButtons; ++b) Mouse_ClearButton(b, 0);
    } else {
        Mouse_ClearButton(button, 0);
    }
    ReturnNone(result);
}

void F_IoClear(RValue& result, CInstance*, CInstance*, int, RValue*) {
    // The pump comes before the wipe for the same reason as in F_KeyboardClear.
    Platform_PumpMessages();
    IO_Clear();
    ReturnNone(result);
}

void F_DeviceMouseDbclickEnable(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    Mouse_SetDoubleClickEnabled(Arg_GetBool(args, 0));
    ReturnNone(result);
}

// Accepts the call and does nothing, so scripts that use it still run and get undefined.
void F_BrowserInputCapture(RValue& result, CInstance*, CInstance*, int, RValue*) {
    ReturnNone(result);
}

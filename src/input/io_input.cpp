/*
 * Holds input in two copies: window calls write the pending state as events arrive, and
 * IO_LatchState copies it into the step state that the keyboard and mouse queries read. Held
 * values are copied, while pressed and released flags are added to the step's and then cleared in
 * pending. The caller must clear the step's flags before the latch, or old presses would stay. The
 * clearing calls reach into both copies where a pending one exists, since the next latch would
 * undo a change to the step alone.
 */
#include "input/io_input.h"

#include <cstring>
#include <initializer_list>

#include "platform/window/platform_window.h"

namespace {

InputState g_state;
PendingInput g_pending;
bool g_latchedOnce = false;
bool g_doubleClick = true;

bool ValidKey(int key) {
    return key >= 0 && key < kInputKeys;
}
bool ValidDevice(int device) {
    return device >= 0 && device < kInputDevices;
}
// Buttons count from 1 and the flag arrays from 0, hence the button - 1 in the code below.
bool ValidButton(int button) {
    return button >= 1 && button <= kMouseButtons;
}

// The key map applied to a window key; -1 when the result is not a key code.
int MapKey(int key) {
    if (!ValidKey(key)) return -1;
    // The map is looked up once and not followed further: with 65 mapped to 66 and 66 to 67, key
    // 65 gives 66.
    const int mapped = g_state.keyMap[key];
    return ValidKey(mapped) ? mapped : -1;
}

void ClearKeyboardValues(InputState& s, PendingInput& p) {
    std::memset(s.keyHeld, 0, sizeof s.keyHeld);
    std::memset(s.keyPressed, 0, sizeof s.keyPressed);
    std::memset(s.keyReleased, 0, sizeof s.keyReleased);
    std::memset(p.keyHeld, 0, sizeof p.keyHeld);
    std::memset(p.keyPressed, 0, sizeof p.keyPressed);
    std::memset(p.keyReleased, 0, sizeof p.keyReleased);
    s.key = s.lastKey = s.lastChar = 0;
    p.key = p.lastKey = p.lastChar = p.previousKey = 0;
    s.anyHeldOverride = s.anyPressedOverride = s.anyReleasedOverride = 0;
}

void ClearDeviceButtons(InputDeviceState& d) {
    std::memset(d.held, 0, sizeof d.held);
    std::memset(d.pressed, 0, sizeof d.pressed);
    std::memset(d.released, 0, sizeof d.released);
    d.button = d.lastButton = 0;
    d.wheelUp = d.wheelDown = 0;
}

void ClearPendingMouse(PendingInput& p) {
    std::memset(p.held, 0, sizeof p.held);
    std::memset(p.pressed, 0, sizeof p.pressed);
    std::memset(p.released, 0, sizeof p.released);
    p.button = p.lastButton = 0;
    p.wheelUp = p.wheelDown = 0;
}

using ButtonArray = uint8_t (InputDeviceState::*)[kMouseButtons];

// Button 0 asks whether no flag is set, -1 whether at least one is. With button 2 alone held, 0
// gives false, -1 true and 2 true. An invalid device gives false, even for button 0.
bool TestButton(int device, int button, ButtonArray flags) {
    if (!ValidDevice(device)) return false;
    const uint8_t* f = g_state.devices[device].*flags;
    if (button == 0) {
        for (int b = 0; b < kMouseButtons; ++b) {
            if (f[b] != 0) return false;
        }
        return true;
    }
    if (button == -1) {
        for (int b = 0; b < kMouseButtons; ++b) {
            if (f[b] != 0) return true;
        }
        return false;
    }
    return ValidButton(button) && f[button - 1] != 0;
}

}  // namespace

InputState& IO_State() {
    return g_state;
}
PendingInput& IO_Pending() {
    return g_pending;
}

void IO_ResetState() {
    g_state = InputState{};
    g_pending = PendingInput{};
    // The identity map is filled in after the assignment, which replaces the whole state including
    // the map.
    for (int k = 0; k < kInputKeys; ++k) g_state.keyMap[k] = k;
    g_latchedOnce = false;
    g_doubleClick = true;
}

// ---------------------------------------------------------------- window calls

void IO_OnKeyDown(int key, bool repeat) {
    const int code = MapKey(key);
    if (code < 0) return;
    // Remembers one earlier key for IO_OnKeyUp: holding 65 and pressing 66 leaves previousKey 65
    // and key 66.
    g_pending.previousKey = g_pending.key;
    g_pending.key = code;
    g_pending.lastKey = code;
    // Auto-repeat and a key already held do not count as a new press.
    if (g_pending.keyHeld[code] == 0 && !repeat) g_pending.keyPressed[code] = 1;
    g_pending.keyHeld[code] = 1;
}

void IO_OnKeyUp(int key) {
    const int code = MapKey(key);
    if (code < 0) return;
    if (code == g_pending.key) {
        const int previous = g_pending.previousKey;
        // Releasing the current key falls back to the earlier one if that is still held: after 65
        // then 66, releasing 66 gives 65 again. After a repeat of the same key previous equals
        // code, and the key becomes 0.
        if (previous != code && ValidKey(previous) && g_pending.keyHeld[previous] != 0) {
            g_pending.key = previous;
        } else {
            g_pending.key = 0;
        }
    }
    // A pending press is left alone, so a tap between two latches shows as pressed and released in
    // one step with held 0.
    g_pending.keyHeld[code] = 0;
    g_pending.keyReleased[code] = 1;
}

void IO_OnChar(int code) {
    g_pending.lastChar = code;
    int32_t& length = g_pending.textLength;
    // Code 8 removes the last character. Other codes below 32 change lastChar but not the text.
    if (code == 8) {
        if (length > 0) --length;
    } else if (code >= 32) {
        // A full text drops its oldest character, so the latest typing is always kept.
        if (length >= kKeyboardStringMax) {
            std::memmove(g_pending.text, g_pending.text + 1, sizeof(uint32_t) * (kKeyboardStringMax - 1));
            length = kKeyboardStringMax - 1;
        }
        g_pending.text[length++] = static_cast<uint32_t>(code);
    }
    // Terminates the text after adding or removing; at full length this is slot
    // kKeyboardStringMax, one past the last character.
    g_pending.text[length] = 0;
}

void IO_OnMouseDown(int button, int x, int y) {
    if (!ValidButton(button)) return;
    g_pending.lastButton = button;
    g_pending.button = button;
    if (g_pending.held[button - 1] == 0) g_pending.pressed[button - 1] = 1;
    g_pending.held[button - 1] = 1;
    if (button == 1) {
        TouchContact& contact = g_pending.windowTouches[0];
        contact.x = x;
        contact.y = y;
        contact.state = kTouchDown;
    }
}

void IO_OnMouseUp(int button, int x, int y) {
    if (!ValidButton(button)) return;
    g_pending.button = 0;
    g_pending.held[button - 1] = 0;
    // Unlike a key, a button released before the latch loses its pending press, and the step sees
    // the release alone.
    g_pending.pressed[button - 1] = 0;
    g_pending.released[button - 1] = 1;
    if (button == 1) {
        TouchContact& contact = g_pending.windowTouches[0];
        contact.x = x;
        contact.y = y;
        contact.state = 0;
    }
}

void IO_OnWheelUp() {
    g_pending.wheelUp = 1;
}
void IO_OnWheelDown() {
    g_pending.wheelDown = 1;
}

void IO_SetPendingMousePosition(int x, int y) {
    g_pending.mouseX = x;
    g_pending.mouseY = y;
}

void IO_GetPendingMousePosition(int& x, int& y) {
    x = g_pending.mouseX;
    y = g_pending.mouseY;
}

void IO_SetTouchDevice(int device, int x, int y, bool down) {
    if (!ValidDevice(device)) return;
    // The position takes effect at once, while the down bit waits in pending for the latch to turn
    // it into held, pressed or released.
    g_state.devices[device].x = x;
    g_state.devices[device].y = y;
    if (down) {
        g_pending.touchFlags[device] |= 1;
    } else {
        g_pending.touchFlags[device] &= ~1;
    }
}

int IO_GetTouchFlags(int device) {
    return ValidDevice(device) ? g_pending.touchFlags[device] : 0;
}

TouchContact* IO_WindowTouchContacts() {
    return g_pending.windowTouches;
}

// ---------------------------------------------------------------- the latch

void IO_LatchState() {
    InputState& s = g_state;
    PendingInput& p = g_pending;
    InputDeviceState& mouse = s.devices[0];

    if (!g_latchedOnce) {
        // The first latch seeds pending from the step state, so values set before the first step
        // survive; window keys, buttons and text from before it are replaced.
        g_latchedOnce = true;
        p.lastChar = s.lastChar;
        std::memcpy(p.text, s.text, sizeof p.text);
        p.textLength = s.textLength;
        p.key = s.key;
        p.lastKey = s.lastKey;
        std::memcpy(p.keyHeld, s.keyHeld, sizeof p.keyHeld);
        std::memcpy(p.keyPressed, s.keyPressed, sizeof p.keyPressed);
        std::memcpy(p.keyReleased, s.keyReleased, sizeof p.keyReleased);
        p.lastButton = mouse.lastButton;
        p.button = mouse.button;
        std::memcpy(p.held, mouse.held, sizeof p.held);
        std::memcpy(p.pressed, mouse.pressed, sizeof p.pressed);
        std::memcpy(p.released, mouse.released, sizeof p.released);
        p.wheelUp = mouse.wheelUp;
        p.wheelDown = mouse.wheelDown;
    }

    PlatformWindow& window = Platform_Window();
    int sx = 0, sy = 0;
    // When the window cannot tell, the last known screen position stays.
    if (window.GetCursorScreenPosition(sx, sy)) {
        s.cursorScreenX = sx;
        s.cursorScreenY = sy;
    }
    mouse.x = p.mouseX;
    mouse.y = p.mouseY;
    s.lastMouseX = p.mouseX;
    s.lastMouseY = p.mouseY;
    // Contact 0 follows the mouse even without a button event.
    p.windowTouches[0].x = p.mouseX;
    p.windowTouches[0].y = p.mouseY;

    // The window reports Shift only as the generic key 16; its sides come from the key state.
    for (int side : {160, 161}) {
        const bool down = window.IsKeyDown(side);
        // The step's held flag still has last step's value here, so this loop must stay above the
        // copy of keyHeld further down. Key 160 going down with 16 held gives before 0 and a
        // press; on the next step before is 1 and there is no press.
        const uint8_t before = s.keyHeld[side];
        if (down && p.keyHeld[16] != 0) {
            p.keyHeld[side] = 1;
            p.keyReleased[side] = 0;
            p.keyPressed[side] = before == 0 ? 1 : 0;
        } else {
            p.keyHeld[side] = 0;
            p.keyPressed[side] = 0;
            // For a side that is up now but was held last step, 0 differs from 1 and gives a
            // release; a step later 0 equals 0 and gives none.
            p.keyReleased[side] = (down ? 1 : 0) != before ? 1 : 0;
        }
    }

    s.lastChar = p.lastChar;
    std::memcpy(s.text, p.text, sizeof s.text);
    s.textLength = p.textLength;
    s.lastKey = p.lastKey;
    s.key = p.key;
    std::memcpy(s.keyHeld, p.keyHeld, sizeof s.keyHeld);
    for (int k = 0; k < kInputKeys; ++k) {
        // Set rather than copied, so a 0 in pending leaves the step's flag as it is.
        if (p.keyPressed[k] != 0) s.keyPressed[k] = 1;
        if (p.keyReleased[k] != 0) s.keyReleased[k] = 1;
    }

    mouse.lastButton = p.lastButton;
    mouse.button = p.button;
    std::memcpy(mouse.held, p.held, sizeof mouse.held);
    mouse.wheelUp = p.wheelUp;
    mouse.wheelDown = p.wheelDown;
    for (int b = 0; b < kMouseButtons; ++b) {
        if (p.pressed[b] != 0) mouse.pressed[b] = 1;
        if (p.released[b] != 0) mouse.released[b] = 1;
    }

    // Device 0 is the mouse and was done above; the others come from touch bits. Comparing with
    // the last latch gives the edges: 0 then 1 sets pressed, 1 then 1 sets held alone, 1 then 0
    // sets released.
    for (int d = 1; d < kInputDevices; ++d) {
        const int32_t now = p.touchFlags[d];
        const int32_t changed = now ^ p.touchFlagsPrevious[d];
        InputDeviceState& device = s.devices[d];
        for (int b = 0; b < 2; ++b) {
            const int32_t bit = 1 << b;
            device.held[b] = (now & bit) != 0 ? 1 : 0;
            if ((changed & bit) != 0) {
                if ((now & bit) != 0) {
                    device.pressed[b] = 1;
                } else {
                    device.released[b] = 1;
                }
            }
        }
        p.touchFlagsPrevious[d] = now;
    }

    // Cleared so that an event is reported in one step. The held values stay, since they describe
    // what is down until the window says otherwise.
    std::memset(p.keyPressed, 0, sizeof p.keyPressed);
    std::memset(p.keyReleased, 0, sizeof p.keyReleased);
    std::memset(p.pressed, 0, sizeof p.pressed);
    std::memset(p.released, 0, sizeof p.released);
    p.wheelUp = p.wheelDown = 0;
}

// ---------------------------------------------------------------- keyboard

bool Keyboard_IsKeyDown(int key) {
    return ValidKey(key) && g_state.keyHeld[key] != 0;
}
bool Keyboard_IsKeyPressed(int key) {
    return ValidKey(key) && g_state.keyPressed[key] != 0;
}
bool Keyboard_IsKeyReleased(int key) {
    return ValidKey(key) && g_state.keyReleased[key] != 0;
}

void Keyboard_ClearKey(int key) {
    if (!ValidKey(key)) return;
    g_state.keyHeld[key] = g_state.keyPressed[key] = g_state.keyReleased[key] = 0;
    // A later auto-repeat of a key still down sets held again, but no press.
    g_pending.keyHeld[key] = g_pending.keyPressed[key] = g_pending.keyReleased[key] = 0;
}

void Keyboard_ClearAll() {
    ClearKeyboardValues(g_state, g_pending);
}

int Keyboard_GetMap(int key) {
    return ValidKey(key) ? g_state.keyMap[key] : 0;
}
void Keyboard_SetMap(int key, int code) {
    // Any code is stored; MapKey drops window keys whose code is out of range.
    if (ValidKey(key)) g_state.keyMap[key] = code;
}
void Keyboard_ResetMap() {
    for (int k = 0; k < kInputKeys; ++k) g_state.keyMap[k] = k;
}

// ---------------------------------------------------------------- mouse

bool Mouse_IsButtonDown(int button, int device) {
    return ValidDevice(device) && ValidButton(button) && g_state.devices[device].held[button - 1] != 0;
}
bool Mouse_IsButtonPressed(int button, int device) {
    return ValidDevice(device) && ValidButton(button) && g_state.devices[device].pressed[button - 1] != 0;
}
bool Mouse_IsButtonReleased(int button, int device) {
    return ValidDevice(device) && ValidButton(button) && g_state.devices[device].released[button - 1] != 0;
}

void Mouse_ClearButton(int button, int device) {
    if (!ValidDevice(device) || !ValidButton(button)) return;
    InputDeviceState& d = g_state.devices[device];
    d.held[button - 1] = d.pressed[button - 1] = d.released[button - 1] = 0;
    // Touch devices have no pending buttons: their first two held flags are rebuilt from the touch
    // bits at the next latch.
    if (device == 0) g_pending.held[button - 1] = g_pending.pressed[button - 1] = g_pending.released[button - 1] = 0;
}

void Mouse_ClearDevice(int device) {
    if (!ValidDevice(device)) return;
    ClearDeviceButtons(g_state.devices[device]);
    if (device == 0) ClearPendingMouse(g_pending);
}

int32_t Mouse_GetDeviceButton(int device) {
    return ValidDevice(device) ? g_state.devices[device].button : 0;
}
int32_t Mouse_GetDeviceLastButton(int device) {
    return ValidDevice(device) ? g_state.devices[device].lastButton : 0;
}
void Mouse_SetDeviceButton(int device, int32_t button) {
    // Values outside 1 to kMouseButtons are ignored, 0 included. For device 0 the next latch
    // overwrites the value.
    if (ValidDevice(device) && ValidButton(button)) g_state.devices[device].button = button;
}
void Mouse_SetDeviceLastButton(int device, int32_t button) {
    if (ValidDevice(device) && ValidButton(button)) g_state.devices[device].lastButton = button;
}

bool Mouse_IsWheelUp(int device) {
    return ValidDevice(device) && g_state.devices[device].wheelUp != 0;
}
bool Mouse_IsWheelDown(int device) {
    return ValidDevice(device) && g_state.devices[device].wheelDown != 0;
}

bool Mouse_TestButtonDown(int device, int button) {
    return TestButton(device, button, &InputDeviceState::held);
}
bool Mouse_TestButtonPressed(int device, int button) {
    return TestButton(device, button, &InputDeviceState::pressed);
}
bool Mouse_TestButtonReleased(int device, int button) {
    return TestButton(device, button, &InputDeviceState::released);
}

int Input_GetDeviceRawX(int device) {
    return ValidDevice(device) ? g_state.devices[device].x : 0;
}
int Input_GetDeviceRawY(int device) {
    return ValidDevice(device) ? g_state.devices[device].y : 0;
}
void Input_SetDeviceRawPosition(int device, int x, int y) {
    if (!ValidDevice(device)) return;
    // For device 0 the next latch puts the window's mouse position back.
    g_state.devices[device].x = x;
    g_state.devices[device].y = y;
}

void Mouse_SetDoubleClickEnabled(bool enabled) {
    g_doubleClick = enabled;
}
bool Mouse_GetDoubleClickEnabled() {
    return g_doubleClick;
}

// The identity key map from the start, so input works before IO_Init has run.
namespace {
// Globals of one source are initialised in the order they are defined, so this has to stay below
// g_state and g_pending, which its constructor fills.
struct IdentityMapAtStart {
    IdentityMapAtStart() { IO_ResetState(); }
} g_identityAtStart;
}  // namespace

// The input event passes of the Update stage: the keyboard, key-press and key-release events for
// every key code, the legacy joystick events, and the mouse events (buttons 1 to 3, wheel, enter and
// leave) with the gesture recognition before them. They read the step state the input layer latched
// and walk the object event lists.
//
// Each firing takes the next value of the global event stamp; an instance is skipped when it is not
// alive or was created after the firing began. A global firing performs the event on every instance
// of every object having it; a position firing only on those whose shape contains the mouse's room
// position.
#pragma once

#include <cstdint>

struct GestureEventHost;

// Keyboard (5), key press (9) and key release (10) events; after the alarms.
void HandleKeyboard();
// The joystick events (mouse event subtypes 16 to 43); between the keyboard and the mouse events.
void HandleJoystick();
// Gestures, then the mouse events (6); only while the window is visible.
void HandleMouse();

void KeyboardEvent_Dispatch(int32_t subtype);
void KeyPressEvent_Dispatch(int32_t subtype);
void KeyReleaseEvent_Dispatch(int32_t subtype);
void MouseEvent_Dispatch(int32_t subtype);
void MouseEvent_DispatchAtPoint(int32_t subtype);
void MouseEvent_DispatchEnterLeave();

// What the gesture recognition needs of instances and events (installed at start-up).
GestureEventHost InputEvents_GestureHost();
// Forgets the per-game decisions (whether joystick events are used, the mouse room positions).
void InputEvents_Reset();

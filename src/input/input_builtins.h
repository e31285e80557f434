// The keyboard, mouse and gesture natives of the Interaction group. The group's registration list
// (Interaction_RegisterFunctions, objects) binds them by name in its fixed order.
#pragma once

#include "core/runtime/rvalue.h"

class CInstance;

#define QP_INPUT_NATIVE(name) void name(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args)

QP_INPUT_NATIVE(F_KeyboardGetNumlock);
QP_INPUT_NATIVE(F_KeyboardSetNumlock);
QP_INPUT_NATIVE(F_KeyboardKeyPress);
QP_INPUT_NATIVE(F_KeyboardKeyRelease);
QP_INPUT_NATIVE(F_KeyboardSetMap);
QP_INPUT_NATIVE(F_KeyboardGetMap);
QP_INPUT_NATIVE(F_KeyboardUnsetMap);
QP_INPUT_NATIVE(F_KeyboardCheck);
QP_INPUT_NATIVE(F_KeyboardCheckPressed);
QP_INPUT_NATIVE(F_KeyboardCheckReleased);
QP_INPUT_NATIVE(F_KeyboardCheckDirect);
QP_INPUT_NATIVE(F_MouseCheckButton);
QP_INPUT_NATIVE(F_MouseCheckButtonPressed);
QP_INPUT_NATIVE(F_MouseCheckButtonReleased);
QP_INPUT_NATIVE(F_MouseWheelUp);
QP_INPUT_NATIVE(F_MouseWheelDown);
QP_INPUT_NATIVE(F_KeyboardVirtualNothing);  // keyboard_virtual_show/hide/status/height
QP_INPUT_NATIVE(F_KeyboardClear);
QP_INPUT_NATIVE(F_MouseClear);
QP_INPUT_NATIVE(F_IoClear);
QP_INPUT_NATIVE(F_DeviceMouseDbclickEnable);
QP_INPUT_NATIVE(F_BrowserInputCapture);

// The gesture settings: setter and getter of each, in the group's order.
struct GestureBuiltin {
    const char* setterName;
    void (*setter)(RValue&, CInstance*, CInstance*, int, RValue*);
    const char* getterName;
    void (*getter)(RValue&, CInstance*, CInstance*, int, RValue*);
};
constexpr int kGestureBuiltinCount = 11;
const GestureBuiltin* Gesture_Builtins();

// keyboard_check's rule: key 0 none held, 1 any held, 2..255 that key; anything else 0.
bool Keyboard_TestKeyDown(int key);
bool Keyboard_TestKeyPressed(int key);
bool Keyboard_TestKeyReleased(int key);

/*
 * Turns the latched keyboard, joystick and mouse state into events on instances. The Handle
 * functions pick the subtypes and hand them to the Dispatch functions, which fire either globally
 * or only on instances under the mouse. The position firings read the shared g_mouse, so
 * HandleMouse refreshes it before the first of them. Gesture recognition calls back into this code
 * through the functions that InputEvents_GestureHost hands out.
 */
#include "objects/input_events.h"
#include "core/runtime/profiler_markers.h"

#include <algorithm>
#include <vector>

#include "core/runtime/instance.h"
#include "input/gamepad_backends.h"
#include "input/gestures.h"
#include "input/input_host.h"
#include "input/io_input.h"
#include "objects/event_dispatch.h"
#include "objects/event_passes.h"
#include "objects/instance_id_map.h"
#include "objects/instance_services.h"
#include "objects/object_def.h"
#include "platform/window/platform_window.h"
#include "rooms/room.h"
#include "sequences/sequence_variables.h"

namespace {

struct MouseRoomPosition {
    int x = 0;
    int y = 0;
};
MouseRoomPosition g_mouse;
MouseRoomPosition g_mousePrevious;
// Set once the event lists have been searched for joystick events; HandleJoystick does not search
// again until InputEvents_Reset clears it.
bool g_joystickDecided = false;

// Every live instance of every object listed for the event that existed when the firing began; the
// firing takes the next event stamp.
template <typename Work>
void ForEachListed(int32_t type, int32_t subtype, Work work) {
    ForEachListedInstance(type, subtype, InstancePassCounter_Advance(), work);
}

void GlobalFiring(int32_t type, int32_t subtype) {
    ForEachListed(type, subtype, [type, subtype](CInstance* instance) { Instance_PerformEvent(instance, instance, type, subtype); });
}

void PositionFiring(int32_t type, int32_t subtype, float x, float y) {
    ForEachListed(type, subtype, [type, subtype, x, y](CInstance* instance) {
        // The shape is tested right before the instance's own event, so a move made by an earlier
        // handler of the same firing counts.
        if (instance->CollisionPoint(x, y, true)) Instance_PerformEvent(instance, instance, type, subtype);
    });
}

// Held events: the held buttons at the mouse and globally, else "no button" at the mouse.
void FireHeld() {
    bool any = false;
    for (int b = 1; b <= 3; ++b) {
        // A press counts as held, so a button that went down and up within one step still gets its
        // held events.
        if (!Mouse_IsButtonDown(b, 0) && !Mouse_IsButtonPressed(b, 0)) continue;
        any = true;
        // Button 1 fires subtype 0 at the mouse and 50 globally; button 3 fires 2 and 52.
        MouseEvent_DispatchAtPoint(b - 1);
        MouseEvent_Dispatch(b + 49);
    }
    if (!any) MouseEvent_DispatchAtPoint(3);
}

// ---- what the gesture recognition needs of instances

int32_t CountGestureObjects() {
    std::vector<int32_t> objects;
    for (int32_t kind = kGestureTap; kind <= kGestureRotateEnd; ++kind) {
        for (bool global : {false, true}) {
            for (int32_t object : ObjectLists_Get(EVENT_GESTURE, Gesture_EventSubtype(kind, global))) {
                // An object listed for several gesture kinds, or for both the local and global
                // form of one, is counted once.
                if (std::find(objects.begin(), objects.end(), object) == objects.end()) objects.push_back(object);
            }
        }
    }
    return static_cast<int32_t>(objects.size());
}

void CollectGestureInstances(int32_t subtype, float x, float y, std::vector<int32_t>& ids) {
    for (int32_t index : ObjectLists_Get(EVENT_GESTURE, subtype)) {
        CObjectDef* def = Object_Lookup(index);
        if (def == nullptr) continue;
        for (InstanceListNode* node = def->ownInstances.first; node != nullptr; node = node->next) {
            CInstance* instance = node->instance;
            if (!instance->IsAlive() || !instance->CollisionPoint(x, y, true)) continue;
            // Ids already in the vector are kept and not repeated, so calls for several subtypes
            // can add to the same one.
            if (std::find(ids.begin(), ids.end(), instance->id) == ids.end()) ids.push_back(instance->id);
        }
    }
}

void DispatchGestureEvent(int32_t kind, int32_t map, const std::vector<int32_t>& ids) {
    // The map is current for the local and the global firing alike and is replaced by -1 once both
    // are done.
    SequenceEvent_SetCurrentMap(map);
    const int32_t subtype = Gesture_EventSubtype(kind, false);
    const int64_t stamp = InstancePassCounter_Advance();
    for (int32_t id : ids) {
        CInstance* instance = Instance_FindById(id);
        // Each id is looked up afresh because a handler run earlier in this loop may have removed
        // or killed the instance. The stamp comparison leaves out instances created after the
        // firing began.
        if (instance == nullptr || !instance->IsAlive() || instance->eventStamp > stamp) continue;
        // The ids were gathered before this firing, so the instance's present object is asked
        // whether it has the event.
        if (instance->object == nullptr || !instance->object->HasEvent(EVENT_GESTURE, subtype)) continue;
        Instance_PerformEvent(instance, instance, EVENT_GESTURE, subtype);
    }
    GlobalFiring(EVENT_GESTURE, Gesture_EventSubtype(kind, true));
    SequenceEvent_SetCurrentMap(-1);
}

// The joystick subtypes of joystick 1 and 2: left, right, up, down, then buttons 1..8.
constexpr int32_t kJoystickBase[2] = {16, 31};

bool UsesJoystickEvents() {
    for (int32_t base : kJoystickBase) {
        for (int32_t offset = 0; offset <= 12; ++offset) {
            if (offset == 4) continue;  // 20 and 35 are no joystick events
            if (!ObjectLists_Get(EVENT_MOUSE, base + offset).empty()) return true;
        }
    }
    return false;
}

}  // namespace

void KeyboardEvent_Dispatch(int32_t subtype) {
    GlobalFiring(EVENT_KEYBOARD, subtype);
}
void KeyPressEvent_Dispatch(int32_t subtype) {
    GlobalFiring(EVENT_KEYPRESS, subtype);
}
void KeyReleaseEvent_Dispatch(int32_t subtype) {
    GlobalFiring(EVENT_KEYRELEASE, subtype);
}
void MouseEvent_Dispatch(int32_t subtype) {
    GlobalFiring(EVENT_MOUSE, subtype);
}
void MouseEvent_DispatchAtPoint(int32_t subtype) {
    PositionFiring(EVENT_MOUSE, subtype, static_cast<float>(g_mouse.x), static_cast<float>(g_mouse.y));
}

void MouseEvent_DispatchEnterLeave() {
    const float x = static_cast<float>(g_mouse.x), y = static_cast<float>(g_mouse.y);
    // Each instance once, even when its object has both events.
    std::vector<CInstance*> tested;
    // This first pass settles the state of every instance before any event runs, so handlers that
    // move instances cannot alter who enters or leaves in this call.
    for (int32_t subtype : {10, 11}) {
        for (int32_t index : ObjectLists_Get(EVENT_MOUSE, subtype)) {
            CObjectDef* def = Object_Lookup(index);
            if (def == nullptr) continue;
            for (InstanceListNode* node = def->ownInstances.first; node != nullptr; node = node->next) {
                CInstance* instance = node->instance;
                if (!instance->IsAlive() || std::find(tested.begin(), tested.end(), instance) != tested.end()) continue;
                tested.push_back(instance);
                const int16_t old = instance->mouseOverState & 3;
                const int16_t now = instance->CollisionPoint(x, y, true) ? INSTANCE_MOUSE_INSIDE : INSTANCE_MOUSE_OUTSIDE;
                // The low two bits hold the new state and the next two mark which of them changed.
                // With 1 for inside and 2 for outside, as the tests below read them, going from
                // outside to inside gives 1 | (3 << 2) = 13, which passes the enter test (4 and 1)
                // but not the leave test (8 and 2).
                instance->mouseOverState = static_cast<int16_t>(now | ((old ^ now) << 2));
            }
        }
    }
    ForEachListed(EVENT_MOUSE, 10, [](CInstance* instance) {
        if ((instance->mouseOverState & 4) != 0 && (instance->mouseOverState & 1) != 0) {
            Instance_PerformEvent(instance, instance, EVENT_MOUSE, 10);
        }
    });
    ForEachListed(EVENT_MOUSE, 11, [](CInstance* instance) {
        if ((instance->mouseOverState & 8) != 0 && (instance->mouseOverState & 2) != 0) {
            Instance_PerformEvent(instance, instance, EVENT_MOUSE, 11);
        }
    });
}

void HandleKeyboard() {
    const InputState& s = IO_State();
    // A pressed override implies held as well, matching the loop, where a pressed key also sets
    // anyHeld.
    bool anyHeld = s.anyHeldOverride != 0 || s.anyPressedOverride != 0;
    bool anyPressed = s.anyPressedOverride != 0;
    bool anyReleased = s.anyReleasedOverride != 0;
    for (int key = 8; key < kInputKeys; ++key) {
        const bool pressed = Keyboard_IsKeyPressed(key);
        if (Keyboard_IsKeyDown(key) || pressed) {
            KeyboardEvent_Dispatch(key);
            if (pressed) KeyPressEvent_Dispatch(key);
            anyHeld = true;
            anyPressed = anyPressed || pressed;
        }
        // Tested apart from the held state, so a key pressed and released within one step fires
        // all three of its events.
        if (Keyboard_IsKeyReleased(key)) {
            KeyReleaseEvent_Dispatch(key);
            anyReleased = true;
        }
    }
    // Subtype 1 stands for some key and 0 for none, and one of the two fires each time. With only
    // key 65 newly pressed, 65 fires as keyboard and key press, then 1 for both, and key release
    // gets 0.
    KeyboardEvent_Dispatch(anyHeld ? 1 : 0);
    KeyPressEvent_Dispatch(anyPressed ? 1 : 0);
    KeyReleaseEvent_Dispatch(anyReleased ? 1 : 0);
}

void HandleJoystick() {
    if (Joystick_Disabled()) return;
    if (!g_joystickDecided) {
        g_joystickDecided = true;
        Joystick_SetUsed(UsesJoystickEvents());
    }
    if (!Joystick_Used()) return;
    for (int id = 0; id < 2; ++id) {
        uint32_t x = 0, y = 0, buttons = 0;
        if (!Joystick_Read(id, x, y, buttons)) continue;
        const int32_t base = kJoystickBase[id];
        // Readings from 20000 to 44000 are neutral. The axes are tested separately, so a diagonal
        // fires two events.
        if (x < 20000) MouseEvent_Dispatch(base);
        if (x > 44000) MouseEvent_Dispatch(base + 1);
        if (y < 20000) MouseEvent_Dispatch(base + 2);
        if (y > 44000) MouseEvent_Dispatch(base + 3);
        for (int k = 1; k <= 8; ++k) {
            // Bit 0 is button 1: it fires 16 + 4 + 1 = 21 on the first joystick and 36 on the
            // second.
            if ((buttons & (1u << (k - 1))) != 0) MouseEvent_Dispatch(base + 4 + k);
        }
    }
}

void HandleMouse() {
    const ProfilerStageScope profile(kProfilerStageHandleMouse);
    if (!Platform_Window().IsVisible()) return;
    Gesture_Recognise();
    g_mousePrevious = g_mouse;
    Input_DeviceRoomPosition(0, g_mouse.x, g_mouse.y);
    const bool format2 = Room_GameFormat2();
    // Held events come before the presses or after them depending on the game format, so exactly
    // one of the two FireHeld calls runs.
    if (!format2) FireHeld();
    for (int b = 1; b <= 3; ++b) {
        if (!Mouse_IsButtonPressed(b, 0)) continue;
        // Button 1 fires 4 at the mouse, then 12 and 53 globally. Subtype 12 fires once per
        // pressed button, so two presses fire it twice.
        MouseEvent_DispatchAtPoint(b + 3);
        MouseEvent_Dispatch(12);
        MouseEvent_Dispatch(b + 52);
    }
    if (format2) FireHeld();
    for (int b = 1; b <= 3; ++b) {
        if (!Mouse_IsButtonReleased(b, 0)) continue;
        // Releases follow the same pattern: button 1 fires 7 at the mouse, then 13 and 56
        // globally.
        MouseEvent_DispatchAtPoint(b + 6);
        MouseEvent_Dispatch(13);
        MouseEvent_Dispatch(b + 55);
    }
    MouseEvent_DispatchEnterLeave();
    if (Mouse_IsWheelUp(0)) MouseEvent_Dispatch(60);
    if (Mouse_IsWheelDown(0)) MouseEvent_Dispatch(61);
}

GestureEventHost InputEvents_GestureHost() {
    GestureEventHost host;
    host.objectsWithGestureEvents = CountGestureObjects;
    host.collectInstances = CollectGestureInstances;
    host.dispatch = DispatchGestureEvent;
    return host;
}

void InputEvents_Reset() {
    g_mouse = MouseRoomPosition{};
    g_mousePrevious = MouseRoomPosition{};
    g_joystickDecided = false;
}

/*
 * Turns touches into key and mouse button flags through a table of rectangles. VirtualKey_Update
 * maps each live contact to GUI coordinates with Display_WindowToGui, gathers the hits in a 32-bit
 * mask and compares it with the mask of the call before to set flags in the step state. The table,
 * that earlier mask and the matrix are shared by the functions here. VirtualKey_Allocate must run
 * before keys exist; without a table the others do nothing or answer null or false.
 */
#include "input/virtual_keys.h"

#include <cmath>
#include <cstring>
#include <memory>

#include "input/io_input.h"

namespace {

std::unique_ptr<VirtualKey[]> g_keys;
// Bit i is set when record i was hit in the previous update; the difference to the new mask tells
// a press from a hold or a release.
uint32_t g_previousMask = 0;
float g_windowToGui[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

}  // namespace

VirtualKey* VirtualKey_Table() {
    return g_keys.get();
}

// A second call replaces the table, so pointers obtained earlier from VirtualKey_Table or
// VirtualKey_FindFree no longer hold.
void VirtualKey_Allocate() {
    g_keys = std::make_unique<VirtualKey[]>(kVirtualKeyCount);
    for (int i = 0; i < kVirtualKeyCount; ++i) g_keys[i].index = static_cast<uint16_t>(i);
    g_previousMask = 0;
}

void VirtualKey_Free() {
    g_keys.reset();
    g_previousMask = 0;
}

// The record is not reserved: until the caller sets its flags, the next call returns the same one.
VirtualKey* VirtualKey_FindFree() {
    if (!g_keys) return nullptr;
    for (int i = 0; i < kVirtualKeyCount; ++i) {
        if (g_keys[i].flags == 0) return &g_keys[i];
    }
    return nullptr;
}

void VirtualKey_Delete(int index) {
    if (g_keys && index >= 0 && index < kVirtualKeyCount) g_keys[index].flags = 0;
}

void VirtualKey_ClearAll() {
    if (!g_keys) return;
    for (int i = 0; i < kVirtualKeyCount; ++i) g_keys[i].flags = 0;
}

bool VirtualKey_AnyShown() {
    if (!g_keys) return false;
    for (int i = 0; i < kVirtualKeyCount; ++i) {
        if ((g_keys[i].flags & kVirtualKeyInUse) != 0 && (g_keys[i].flags & kVirtualKeyShown) != 0) return true;
    }
    return false;
}

void VirtualKey_Update() {
    if (!g_keys) return;
    InputState& s = IO_State();
    uint32_t mask = 0;
    for (TouchContact& contact : s.touches) {
        if (contact.state >= 0) continue;  // bit 31 marks a live contact
        float gx = 0, gy = 0;
        Display_WindowToGui(static_cast<float>(contact.x), static_cast<float>(contact.y), gx, gy);
        // Consumes the contact in the step's copy, so another update on the same copy does not
        // count it again.
        contact.state = 0;
        // A matrix that sends the point beyond the integers hits nothing.
        if (!(std::fabs(gx) < 2147483520.0f) || !(std::fabs(gy) < 2147483520.0f)) continue;
        // The cast drops the fraction: with left 10 and right 20, a touch at 19.9 becomes 19 and
        // hits, while 20.0 misses.
        const int x = static_cast<int>(gx);
        const int y = static_cast<int>(gy);
        for (int i = 0; i < 32; ++i) {
            const VirtualKey& key = g_keys[i];
            if ((key.flags & kVirtualKeyInUse) == 0) continue;
            if (key.left <= x && x < key.right && key.top <= y && y < key.bottom) mask |= 1u << i;
        }
    }
    // Runs after all contacts are merged, so two fingers on one key count as a single hit.
    for (int i = 0; i < 32; ++i) {
        const VirtualKey& key = g_keys[i];
        if ((key.flags & kVirtualKeyInUse) == 0) continue;
        const bool hit = (mask & (1u << i)) != 0;
        const bool before = (g_previousMask & (1u << i)) != 0;
        uint8_t* pressed = nullptr;
        uint8_t* held = nullptr;
        uint8_t* released = nullptr;
        if (key.keyCode != 0) {
            if (key.keyCode < 0 || key.keyCode >= kInputKeys) continue;
            pressed = &s.keyPressed[key.keyCode];
            held = &s.keyHeld[key.keyCode];
            released = &s.keyReleased[key.keyCode];
        } else {
            if (key.mouseButton < 1 || key.mouseButton > kMouseButtons) continue;
            InputDeviceState& mouse = s.devices[0];
            pressed = &mouse.pressed[key.mouseButton - 1];
            held = &mouse.held[key.mouseButton - 1];
            released = &mouse.released[key.mouseButton - 1];
        }
        // Hits in three updates and a miss in the fourth give pressed, held, held, released. Flags
        // are only ever set here, so those already raised by the real keyboard or mouse survive.
        if (hit && !before) *pressed = 1;
        if (hit && before) *held = 1;
        if (!hit && before) *released = 1;
    }
    g_previousMask = mask;
}

void Display_SetWindowToGuiMatrix(const float m[16]) {
    std::memcpy(g_windowToGui, m, sizeof g_windowToGui);
}

void Display_WindowToGui(float x, float y, float& guiX, float& guiY) {
    const float* m = g_windowToGui;
    guiX = x * m[0] + y * m[4] + m[12];
    guiY = x * m[1] + y * m[5] + m[13];
}

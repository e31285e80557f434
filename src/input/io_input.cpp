#include "input/io_input.h"

namespace {

constexpr int kDevices = 10;

struct DevicePositions {
    int pendingMouseX = 0;
    int pendingMouseY = 0;
    int x[kDevices] = {};
    int y[kDevices] = {};
    int touchFlags[kDevices] = {};
};

DevicePositions g_positions;

bool ValidDevice(int device) {
    return device >= 0 && device < kDevices;
}

}  // namespace

// The pending key, character, button and wheel state belongs to the keyboard and mouse input work;
// these entry points are where it goes.
void IO_OnKeyDown(int, bool) {}
void IO_OnKeyUp(int) {}
void IO_OnChar(int) {}
void IO_OnMouseDown(int, int, int) {}
void IO_OnMouseUp(int, int, int) {}
void IO_OnWheelUp() {}
void IO_OnWheelDown() {}
void Keyboard_ClearAll() {}
void Mouse_ClearDevice(int) {}

void IO_SetPendingMousePosition(int x, int y) {
    g_positions.pendingMouseX = x;
    g_positions.pendingMouseY = y;
}

void IO_GetPendingMousePosition(int& x, int& y) {
    x = g_positions.pendingMouseX;
    y = g_positions.pendingMouseY;
}

void IO_SetTouchDevice(int device, int x, int y, bool down) {
    if (!ValidDevice(device)) return;
    g_positions.x[device] = x;
    g_positions.y[device] = y;
    if (down) {
        g_positions.touchFlags[device] |= 1;
    } else {
        g_positions.touchFlags[device] &= ~1;
    }
}

int IO_GetTouchFlags(int device) {
    return ValidDevice(device) ? g_positions.touchFlags[device] : 0;
}

int Input_GetDeviceRawX(int device) {
    return ValidDevice(device) ? g_positions.x[device] : 0;
}
int Input_GetDeviceRawY(int device) {
    return ValidDevice(device) ? g_positions.y[device] : 0;
}

void Input_SetDeviceRawPosition(int device, int x, int y) {
    if (!ValidDevice(device)) return;
    g_positions.x[device] = x;
    g_positions.y[device] = y;
}

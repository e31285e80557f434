/*
 * Converts window positions to room positions through callbacks copied into one shared table; with
 * a callback unset, the calls fall back to the window position or to view -1.
 */
#include "input/input_host.h"

#include "input/io_input.h"

namespace {

InputWindowHost g_host;

}  // namespace

void Input_SetWindowHost(const InputWindowHost& host) {
    g_host = host;
}

void Input_WindowToRoom(int x, int y, int view, int& roomX, int& roomY) {
    if (view >= 0 && g_host.viewToRoom != nullptr && g_host.viewToRoom(view, x, y, roomX, roomY)) return;
    // Set before the callback runs, so without one the window position comes back.
    roomX = x;
    roomY = y;
    if (g_host.windowToRoom != nullptr) g_host.windowToRoom(x, y, roomX, roomY);
}

int Input_ViewUnderPoint(int x, int y) {
    return g_host.viewUnderPoint != nullptr ? g_host.viewUnderPoint(x, y) : -1;
}

void Input_DeviceRoomPosition(int device, int& roomX, int& roomY) {
    if (device < 0 || device >= kInputDevices) {
        roomX = roomY = 0;
        return;
    }
    Input_WindowToRoom(Input_GetDeviceRawX(device), Input_GetDeviceRawY(device), -1, roomX, roomY);
}

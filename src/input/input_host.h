// What the input layer needs of the window above it, installed by the runner at start-up: the
// conversion of window positions into room positions through the views drawn in the last frame.
// Unset, positions stay window positions and no view lies under any point.
#pragma once

struct InputWindowHost {
    // Window position -> room position of the running room (a position outside every view goes
    // through the room's own mapping).
    void (*windowToRoom)(int x, int y, int& roomX, int& roomY) = nullptr;
    // The view whose port lies under a window position, -1 when none.
    int (*viewUnderPoint)(int x, int y) = nullptr;
    // Window position -> room position through one view; false when that view converts nothing.
    bool (*viewToRoom)(int view, int x, int y, int& roomX, int& roomY) = nullptr;
};
void Input_SetWindowHost(const InputWindowHost& host);

// A device's position in the room (device 0 the mouse); 0 for devices outside 0..9.
void Input_DeviceRoomPosition(int device, int& roomX, int& roomY);
// A window position in the room, through a view when one is given and converts it.
void Input_WindowToRoom(int x, int y, int view, int& roomX, int& roomY);
int Input_ViewUnderPoint(int x, int y);

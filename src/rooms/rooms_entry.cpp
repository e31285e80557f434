#include "rooms/rooms_entry.h"

#include "rooms/cameras.h"

void Camera_ResetList() {
    // The list is emptied and the default camera made, a plain 640 x 480 view until a room sets one.
    Camera_List().Clear();
    DefaultCameraId() = Camera_List().CreateFromRoomView(0, 0, 640, 480, 0, 0, -1, -1, -1)->GetId();
}

void Camera_RegisterFunctions() {}

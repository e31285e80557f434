#include "rooms/rooms_entry.h"

#include "rooms/cameras.h"
#include "rooms/view_setup.h"

void Camera_ResetList() {
    // The list and the set-up cache are emptied and the default camera made; the draw pass sets its
    // area every frame.
    Camera_List().Clear();
    CameraSetupCache_Clear();
    View_CreateDefaultCamera();
}


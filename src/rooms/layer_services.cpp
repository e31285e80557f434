#include "rooms/layer_services.h"

float Layer_DefaultDepth() {
    // Rooms work: the engine's default depth for layer elements.
    return 0.0f;
}

void Sequence_LoadRoomList(CRoom*, uint32_t) {
    // Sequences work: read the room's sequence records.
}

int32_t Camera_CreateFromView(float, float, float, float, int32_t, int32_t, int32_t, int32_t, int32_t) {
    // Cameras work: make a camera in the camera list.
    return -1;
}

int32_t Camera_Copy(int32_t) {
    // Cameras work: copy a camera.
    return -1;
}

void CameraList_MarkRoomData() {
    // Cameras work: flag the cameras made so far.
}

bool Background_GetSize(int32_t, int32_t*, int32_t*) {
    // Backgrounds work: the background's texture size.
    return false;
}

bool Camera_ViewCorners(int32_t, float[4], float[4]) {
    // Cameras work: find the camera, update its follow state, apply the inverse matrix.
    return false;
}

void Room_UpdateLayerElements(CRoom*) {
    // Layers work: layer offsets by their speeds; background, sprite and tilemap animation.
}

bool Camera_Exists(int32_t) {
    // Cameras work: look the id up in the camera list.
    return false;
}

void Camera_SetKeep(int32_t, bool) {
    // Cameras work: set the camera's keep flag.
}

void Room_StartCameras(CRoom*) {
    // Cameras work: make cameras for the room's enabled views.
}

void Room_EndCameras(CRoom*) {
    // Cameras work: destroy the view cameras that are not kept.
}

#include "rooms/layer_services.h"

#include "rooms/backgrounds.h"
#include "rooms/cameras.h"
#include "rooms/room.h"
#include "rooms/rooms_entry.h"

float Layer_DefaultDepth() {
    // Rooms work: the engine's default depth for layer elements.
    return 0.0f;
}

void Sequence_LoadRoomList(CRoom*, uint32_t) {
    // Sequences work: read the room's sequence records.
}

int32_t Camera_CreateFromView(float x, float y, float w, float h, int32_t borderX, int32_t borderY, int32_t hspeed,
                              int32_t vspeed, int32_t object) {
    return Camera_List().CreateFromRoomView(x, y, w, h, borderX, borderY, hspeed, vspeed, object)->GetId();
}

int32_t Camera_Copy(int32_t cameraId) {
    CViewCamera* copy = Camera_List().CreateCopy(cameraId);
    return copy != nullptr ? copy->GetId() : -1;
}

void CameraList_MarkRoomData() {
    Camera_List().MarkRoomData();
}

bool Background_GetSize(int32_t index, int32_t* width, int32_t* height) {
    const CBackgroundImage* background = Background_Get(index);
    if (background == nullptr) return false;
    *width = background->GetWidth();
    *height = background->GetHeight();
    return true;
}

bool Camera_ViewCorners(int32_t cameraId, float cornersX[4], float cornersY[4]) {
    CViewCamera* camera = Camera_List().Find(cameraId);
    if (camera == nullptr) return false;
    if (camera->IsViewChanged()) {
        camera->UpdateFollow();
        // Its update script may have destroyed it.
        if ((camera = Camera_List().Find(cameraId)) == nullptr) return false;
    }
    const float px[4] = {-1, 1, 1, -1}, py[4] = {1, 1, -1, -1};
    const Matrix44& m = camera->invViewProjection;
    for (int i = 0; i < 4; ++i) {
        float x = px[i] * m.m[0] + py[i] * m.m[4] + m.m[12];
        float y = px[i] * m.m[1] + py[i] * m.m[5] + m.m[13];
        const float w = px[i] * m.m[3] + py[i] * m.m[7] + m.m[15];
        if (w != 0.0f) x /= w, y /= w;
        cornersX[i] = x;
        cornersY[i] = y;
    }
    return true;
}

void Room_UpdateLayerElements(CRoom*) {
    // Layers work: layer offsets by their speeds; background, sprite and tilemap animation.
}

bool Camera_Exists(int32_t cameraId) {
    return Camera_List().Find(cameraId) != nullptr;
}

void Camera_SetKeep(int32_t cameraId, bool keep) {
    if (CViewCamera* camera = Camera_List().Find(cameraId)) camera->keep = keep;
}

void Room_StartCameras(CRoom*) {
    Camera_List().RoomStart();
}

void Room_EndCameras(CRoom*) {
    Camera_List().RoomEnd();
}

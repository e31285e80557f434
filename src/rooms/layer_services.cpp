#include "rooms/layer_services.h"

float Layer_DefaultDepth() {
    // Rooms work: the engine's default depth for layer elements.
    return 0.0f;
}

void Room_BuildLayers(CRoom*, uint32_t) {
    // Layers work: read the layer records and their elements.
}

void Room_FreeLayers(CRoom*) {
    // Layers work: free the layer list and the element maps.
}

void Room_CopyLayers(CRoom*, const CRoom*) {
    // Layers work: copy every layer and element.
}

int32_t Layer_GetInstanceLayerId(CRoom*, int32_t) {
    // Layers work: look the instance element up.
    return -1;
}

void Layer_AddInstanceElement(CRoom*, int32_t, CInstance*) {
    // Layers work: add the element.
}

int32_t Room_LayerCount(const CRoom*) {
    // Layers work: the length of the room's layer list.
    return 0;
}

void Layer_SaveToBuffer(CRoom*, int32_t, ValueBuffer&) {
    // Layers work: the saved layer record.
}

bool Layer_LoadFromBuffer(CRoom*, ValueBuffer&) {
    // Layers work: read the saved layer record and insert the layer.
    return false;
}

void Layer_PlaceInstance(CRoom*, CInstance*) {
    // Layers work: find or make the layer for the instance.
}

void Room_RemoveInstanceFromLayer(CRoom*, CInstance*) {
    // Layers work: remove the instance's element.
}

void Layer_UpdateInstanceActivation(CRoom*, CInstance*, bool) {
    // Layers work: move the element within its layer.
}

void Layer_MoveInstanceToItsLayer(CInstance*) {
    // Layers work: move the element to the instance's new layer.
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

int32_t Layer_DepthOf(const CRoomLayer*) {
    // Layers work: the layer's depth field.
    return 0;
}

int32_t Layer_IdOf(const CRoomLayer*) {
    // Layers work: the layer's id field.
    return -1;
}

bool Camera_ViewCorners(int32_t, float[4], float[4]) {
    // Cameras work: find the camera, update its follow state, apply the inverse matrix.
    return false;
}

void Room_UpdateLayerElements(CRoom*) {
    // Layers work: layer offsets by their speeds; background, sprite and tilemap animation.
}

void Room_PrepareLayers(CRoom*) {
    // Layers work: instance elements, effects and the layer order for the running room.
}

void Room_UnprepareLayers(CRoom*) {
    // Layers work: release the running room's layer state.
}

int32_t Layer_FindByName(CRoom*, const char*) {
    // Layers work: search the room's layers by name.
    return -1;
}

int32_t Layer_Create(CRoom*, int32_t, const char*) {
    // Layers work: insert a new layer after the layers of equal depth.
    return -1;
}

const char* Layer_NameForCarry(CRoom*, int32_t) {
    // Layers work: the layer's name unless it is a managed layer.
    return nullptr;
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

// What the instance record needs from the rooms subsystem.
//
// Layers are not built yet; this is their entry point, placed where their code will go.
#pragma once

// Rooms work: the depth drawing uses for objects that are not instances. 0 until layers exist.
float Layer_DefaultDepth();

// ---- what rooms and their instance lists need from layers, cameras, backgrounds and the
// collision tree. Entry points placed where that code will go; they do nothing until it arrives.
#include <cstdint>

class CInstance;
class CRoom;
class ValueBuffer;

// Layers work: builds the room's layers from the layer list of its record (room data level 2 and up).
void Room_BuildLayers(CRoom* room, uint32_t layerListOffset);
// Layers work: frees the room's layers and element maps.
void Room_FreeLayers(CRoom* room);
// Layers work: copies the layers of one room into another.
void Room_CopyLayers(CRoom* destination, const CRoom* source);
// Layers work: the id of the layer whose instance element holds the instance id, -1 none.
int32_t Layer_GetInstanceLayerId(CRoom* room, int32_t instanceId);
// Layers work: adds an instance element for the instance to a layer.
void Layer_AddInstanceElement(CRoom* room, int32_t layerId, CInstance* instance);
// Layers work: puts the instance on its layer or on the managed layer of its depth.
void Layer_PlaceInstance(CRoom* room, CInstance* instance);
// Layers work: takes the instance's element off its layer.
void Room_RemoveInstanceFromLayer(CRoom* room, CInstance* instance);
// Layers work: moves the instance's element to the front (active) or end (deactivated) of its layer.
void Layer_UpdateInstanceActivation(CRoom* room, CInstance* instance, bool active);
// Layers work: moves a queued instance to its new layer.
void Layer_MoveInstanceToItsLayer(CInstance* instance);

// Layers work: the number of layers in the room's list (none until layers exist).
int32_t Room_LayerCount(const CRoom* room);
// Layers work: writes the layer at a position of the room's list as its saved record.
void Layer_SaveToBuffer(CRoom* room, int32_t position, ValueBuffer& buffer);
// Layers work: reads one saved layer record into the room; false when it cannot (no layer record can
// be read until layers exist).
bool Layer_LoadFromBuffer(CRoom* room, ValueBuffer& buffer);

// Sequences work: loads the room's sequence list (room data level 3 and up).
void Sequence_LoadRoomList(CRoom* room, uint32_t sequenceListOffset);

// Cameras work: a camera made from a room view record; its id, or -1 until cameras exist.
int32_t Camera_CreateFromView(float x, float y, float w, float h, int32_t borderX, int32_t borderY,
                              int32_t hspeed, int32_t vspeed, int32_t object);
// Cameras work: a new camera copied from another; its id, or -1 until cameras exist.
int32_t Camera_Copy(int32_t cameraId);
// Cameras work: marks every camera made so far as belonging to room data.
void CameraList_MarkRoomData();

// Backgrounds work: the size of a background; false when it does not exist (none until they load).
bool Background_GetSize(int32_t index, int32_t* width, int32_t* height);

class CRoomLayer;
// Layers work: a layer's depth and id.
int32_t Layer_DepthOf(const CRoomLayer* layer);
int32_t Layer_IdOf(const CRoomLayer* layer);

// Cameras work: the four corners of the view of a camera (its inverse view-projection matrix applied
// to (-1, 1), (1, 1), (1, -1), (-1, -1)), after bringing a changed view up to date; false when no
// camera has the id (none until cameras exist).
bool Camera_ViewCorners(int32_t cameraId, float cornersX[4], float cornersY[4]);
// Layers work: advances the layers' offsets and their elements' animation (one step).
void Room_UpdateLayerElements(CRoom* room);

// ---- what room transitions need from layers and cameras. Entry points placed where that code will
// go; they do nothing until it arrives.
// Layers work: builds the running room's layer state at room start, and takes it down at room end.
void Room_PrepareLayers(CRoom* room);
void Room_UnprepareLayers(CRoom* room);
// Layers work: the id of the room's layer with that name, -1 none (none until layers exist).
int32_t Layer_FindByName(CRoom* room, const char* name);
// Layers work: a new layer with that name at a depth; its id, -1 until layers exist.
int32_t Layer_Create(CRoom* room, int32_t depth, const char* name);
// Layers work: the name of a layer of the room when it exists and is not a managed layer; null
// otherwise (always null until layers exist).
const char* Layer_NameForCarry(CRoom* room, int32_t layerId);
// Cameras work: whether a camera has that id, and its keep flag (a kept camera outlives its room).
bool Camera_Exists(int32_t cameraId);
void Camera_SetKeep(int32_t cameraId, bool keep);
// Cameras work: the room's cameras at room start and room end (cameras made for views and not kept
// are destroyed at the end).
void Room_StartCameras(CRoom* room);
void Room_EndCameras(CRoom* room);

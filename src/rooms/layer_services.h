// What the instance record and the rooms need from parts of the rooms subsystem that are not built
// yet (the layer draw depth, sequences, cameras, backgrounds, the per-step layer update). Entry points
// placed where that code will go; they do nothing until it arrives. Layers themselves are layers.h's.
#pragma once

#include <cstdint>
#include <vector>

class CInstance;
class CRoom;

// Rooms work: the depth drawing uses for objects that are not instances. 0 until layers exist.
float Layer_DefaultDepth();

// Places the room's sequence list (room data level 3 and up) on a "Sequence" layer.
void Sequence_LoadRoomList(CRoom* room, const std::vector<int32_t>& sequences);
// What the sequences need of the rooms (installed at start-up): the "Sequence" layer and its elements.
struct SequenceHostServices;
const SequenceHostServices& Rooms_SequenceHostServices();

// Cameras work: a camera made from a room view record; its id, or -1 until cameras exist.
int32_t Camera_CreateFromView(float x, float y, float w, float h, int32_t borderX, int32_t borderY,
                              int32_t hspeed, int32_t vspeed, int32_t object);
// Cameras work: a new camera copied from another; its id, or -1 until cameras exist.
int32_t Camera_Copy(int32_t cameraId);
// Cameras work: marks every camera made so far as belonging to room data.
void CameraList_MarkRoomData();

// The size of a background (its page entry's frame size); false when it does not exist.
bool Background_GetSize(int32_t index, int32_t* width, int32_t* height);

// Cameras work: the four corners of the view of a camera (its inverse view-projection matrix applied
// to (-1, 1), (1, 1), (1, -1), (-1, -1)), after bringing a changed view up to date; false when no
// camera has the id (none until cameras exist).
bool Camera_ViewCorners(int32_t cameraId, float cornersX[4], float cornersY[4]);
// One step of the layers: offsets move by their speeds; background and sprite elements animate
// (sequence-based sprites wait for sequences); tilemaps advance their tile animation time in frames of
// their tile set; speeds per second count at the game speed (frames per second). A deactivated
// instance element ends its layer's update for the step.
void Room_UpdateLayerElements(CRoom* room, double gameSpeed);

// ---- what room transitions need from cameras. Entry points placed where that code will go; they do
// nothing until it arrives.
// Cameras work: whether a camera has that id, and its keep flag (a kept camera outlives its room).
bool Camera_Exists(int32_t cameraId);
void Camera_SetKeep(int32_t cameraId, bool keep);
// Cameras work: the room's cameras at room start and room end (cameras made for views and not kept
// are destroyed at the end).
void Room_StartCameras(CRoom* room);
void Room_EndCameras(CRoom* room);

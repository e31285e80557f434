// Moving the views and setting up view areas on cameras.
//
// Before the views are drawn, View_UpdateAll moves them: in new-format games each view's camera
// runs its own update, in older games the view follows its target instance itself within borders
// and a speed limit. It records every visible view's placement for the window's mouse conversions
// and computes the port scale that maps view ports onto the application surface.
//
// View_SetAreaOnCamera shows a rectangle of the room through a camera; orthographic set-ups are kept
// in a small cache (16 entries, least recently used replaced by frame stamp) so repeated areas do not
// rebuild matrices. Main thread only.
#pragma once

#include <cstdint>

class CViewCamera;

// The factors the draw pass multiplies view port rectangles by; 1 outside the view loop.
struct PortScaleFactors {
    float x = 1.0f, y = 1.0f;
};
PortScaleFactors& PortScale();

// One visible view's placement as the window's mouse conversions need it: port in pixels of the
// application surface, view in room units, angle in degrees.
struct ViewPlacement {
    float portX = 0, portY = 0, portWidth = 0, portHeight = 0;
    float viewX = 0, viewY = 0, viewWidth = 0, viewHeight = 0;
    float angle = 0;
    int32_t surfaceId = -1;
    int32_t cameraId = -1;
};
// What the view update needs of the runner: the window's placement records (slots 0..31) and the
// application surface's size. Unset entries do nothing; without a size the application surface's
// (when in use) or the back buffer's is used.
struct ViewPlacementHooks {
    void (*set)(int32_t slot, const ViewPlacement& placement) = nullptr;
    void (*clear)(int32_t slot) = nullptr;
    void (*surfaceSize)(int* width, int* height) = nullptr;
};
void View_SetPlacementHooks(const ViewPlacementHooks& hooks);

class CRoom;
struct RoomView;
// Older games: the view follows its own target (an object's first live instance, or an instance id)
// within its borders and speeds, clamped to the room.
void View_FollowTarget(RoomView& view);
// Every view slot's placement record cleared; the visible views' recorded again, and the port scale
// computed from their ports' bounding box.
void View_RecordPlacements(const CRoom& room);
// Views disabled: placement records of slots 0..7 cleared, the port scale left as it was.
void View_ClearPlacements();

// Sets the area on the camera and applies it (nothing without a camera).
void View_SetAreaOnCamera(float x, float y, float width, float height, float angle, CViewCamera* camera);
// The same on the default camera, which becomes the active camera; without a default camera the
// device's view area is set directly.
void View_SetArea(float x, float y, float width, float height, float angle);
// Makes the default camera and records its id (a new game's data is being loaded).
void View_CreateDefaultCamera();

// The orthographic set-up cache: entries in use, whether an area is held, and emptying it (a new
// game).
constexpr int32_t kCameraSetupCacheSize = 16;
int32_t CameraSetupCache_Used();
bool CameraSetupCache_Holds(float x, float y, float width, float height, float angle);
void CameraSetupCache_Clear();

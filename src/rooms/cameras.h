// Cameras and views: a camera says what part of the room is seen (a view rectangle with an angle,
// the matrices built from it or set by script), which instance or object it follows within borders
// and at what speed, and which scripts run at its begin, update and end. All cameras live in one
// camera list where a camera's id is its slot. Each enabled view of a room draws through its camera.
// Main thread only.
#pragma once

#include <cstdint>

#include "core/runtime/object_base.h"
#include "core/runtime/rvalue.h"
#include "gfx/matrix.h"

class CInstance;
class CViewCamera;

// The collector's view of a camera: made when a script value holding an object is first stored in
// the camera, it keeps that object reachable (a collector root) until the camera lets it go.
class Camera_GCProxy : public QPObjectBase {
public:
    explicit Camera_GCProxy(CViewCamera* camera);
    // Marks the objects held by the camera's begin, end and update scripts.
    bool Mark(uint32_t* markBits, int32_t bitCount) override;
    void Free(bool keepSmallMap) override;
    void FreeDeferred(bool keepSmallMap, DeferredReleaseList* list) override;
    // The camera goes away: no longer a root, left to the collector.
    void Detach();

    CViewCamera* camera;
};

class CViewCamera {
public:
    CViewCamera();
    CViewCamera(const CViewCamera&) = delete;
    CViewCamera& operator=(const CViewCamera&) = delete;
    ~CViewCamera();

    void SetViewMatrix(const Matrix44& m);
    void SetProjectionMatrix(const Matrix44& m);
    void UpdateOrthographicFlag();
    void BuildOrthographic(float cx, float cy);
    void BuildPerspective(float cx, float cy);
    void Rebuild();
    // Makes the camera current on the device: view area, visible bounds and matrices.
    void Apply();
    // One update: the update script, else following the target within the borders and speeds.
    void UpdateFollow();
    // False only when the value is a script index of -1.
    bool RunScript(const RValue& script);
    bool RunBeginScript() { return RunScript(beginScript); }
    bool RunEndScript() { return RunScript(endScript); }
    // Copies the six matrices, the view rectangle and the angle.
    void CopyViewState(const CViewCamera& source);
    // Releases the script values and detaches the collector proxy.
    void Release();
    // Store a copy of a script value (a script index, -1 none, or a method); anything else raises
    // "<caller> :: invalid script reference" and stores nothing.
    void SetBeginScript(const RValue& value) { SetScript(beginScript, value, "camera_set_begin_script"); }
    void SetEndScript(const RValue& value) { SetScript(endScript, value, "camera_set_end_script"); }
    void SetUpdateScript(const RValue& value) { SetScript(updateScript, value, "camera_set_update_script"); }

    int32_t GetId() const { return id; }
    bool IsOrthographic() const { return orthographic; }
    bool IsViewChanged() const { return viewChanged; }
    float GetViewX() const { return viewX; }
    float GetViewY() const { return viewY; }
    float GetViewWidth() const { return viewWidth; }
    float GetViewHeight() const { return viewHeight; }
    float GetViewAngle() const { return angle; }
    Matrix44 GetProjectionMatrix() const { return projection; }
    Matrix44 GetViewMatrix() const { return view; }
    Matrix44 GetViewProjMatrix() const { return viewProjection; }
    Matrix44 GetInvViewProjMatrix() const { return invViewProjection; }
    // Store the field only: no flag, no rebuild.
    void SetViewX(float value) { viewX = value; }
    void SetViewY(float value) { viewY = value; }
    void SetViewWidth(float value) { viewWidth = value; }
    void SetViewHeight(float value) { viewHeight = value; }
    void SetViewAngle(float value) { angle = value; }

    Matrix44 projection, view, viewProjection, invProjection, invView, invViewProjection;
    float viewX = 0, viewY = 0, viewWidth = 0, viewHeight = 0;
    float hspeed = 0, vspeed = 0;
    float hborder = 0, vborder = 0;
    float angle = 0;
    int32_t target = -1;
    int32_t id = -1;
    RValue beginScript{}, endScript{}, updateScript{};
    bool orthographic = true;
    bool viewChanged = false;
    bool roomCamera = false;
    bool keep = false;
    Camera_GCProxy* proxy = nullptr;

private:
    void Recompute();
    void SetScript(RValue& field, const RValue& value, const char* caller);
};

class CCameraList {
public:
    CViewCamera* Create();
    // Puts the camera in the slot (-1: the first free slot from the first-search index).
    void Add(CViewCamera* camera, int32_t slot);
    CViewCamera* Find(int32_t id);
    int32_t IndexOf(int32_t id);
    void Destroy(int32_t id);
    CViewCamera* SetActive(int32_t id);
    CViewCamera* Active() const { return active; }
    CViewCamera* CreateFromRoomView(float x, float y, float w, float h, int32_t borderX, int32_t borderY,
                                    int32_t hspeed, int32_t vspeed, int32_t object);
    CViewCamera* CreateCopy(int32_t id);
    void RefreshViewCameras();
    void RoomStart();
    void RoomEnd();
    // Releases every camera (before a data file is read).
    void Clear();
    void SaveToBuffer(ValueBuffer& buffer);
    // Replaces every camera with those saved; false (no camera left) on malformed input.
    bool LoadFromBuffer(ValueBuffer& buffer);

    int32_t Capacity() const { return capacity; }
    int32_t Count() const;
    CInstance* ScriptInstance() const { return scriptInstance; }
    void MarkRoomData();

private:
    CViewCamera* active = nullptr;
    CInstance* scriptInstance = nullptr;
    CViewCamera** cameras = nullptr;
    CViewCamera* viewCameras[9] = {};
    int32_t capacity = 0;
    int32_t firstSearch = 0;
    int32_t cachedSlot = -1;
    void Grow(int32_t newCapacity);
    void DropScriptInstance();
    int32_t FreeSlot();
    void DestroyAll();
};

CCameraList& Camera_List();
// The look-at and projection of a perspective view of the rectangle centred at (cx, cy): the eye a
// width away in front, so that the plane z = 0 shows exactly the rectangle.
void Camera_PerspectiveMatrices(float cx, float cy, float width, float height, float angle, Matrix44& view,
                                Matrix44& projection);
// The window's camera lookup: the camera's inverse view-projection and view-projection matrices (16
// floats each, row by row), rebuilt first when its view changed; false when no camera has the id.
bool Camera_GetMatrices(int cameraId, float invViewProj[16], float viewProj[16]);
// The live instance a target follows: an instance id above 99999, else the oldest live instance of
// that object (descendants included); null for a negative target or when none is live.
CInstance* Camera_FindFollowed(int32_t target);
// One axis of following: the new view position for a view at pos of the size, keeping the target
// coordinate the border away from its edges (centred when the border is at least half the size),
// clamped to the room (0 to roomSize - size, the far edge last) and moved at most speed (negative:
// no limit).
float Camera_FollowAxis(float pos, float size, float border, float speed, float target, float roomSize, bool hasRoom);
int32_t& DefaultCameraId();
// Saved cameras above this capacity are refused before anything is allocated; growth for ids below it
// stops there, so every list the game makes with such ids loads back.
constexpr int32_t kCameraListMaxCapacity = 1 << 16;

// Cameras and views: a camera says what part of the room is seen (a view rectangle with an angle,
// the matrices built from it or set by script), which instance or object it follows within borders
// and at what speed, and which scripts run at its begin, update and end. All cameras live in one
// camera list where a camera's id is its slot. Each enabled view of a room draws through its camera.
// Main thread only.
#pragma once

#include <cstdint>

#include "core/rvalue.h"
#include "gfx/matrix.h"

class CInstance;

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
    // Releases the script values.
    void Release();

    int32_t GetId() const { return id; }
    bool IsOrthographic() const { return orthographic; }
    bool IsViewChanged() const { return viewChanged; }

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

private:
    void Recompute();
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
    // Replaces every camera with those saved; false (the list left empty) on malformed input.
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
};

CCameraList& Camera_List();
int32_t& DefaultCameraId();
// Saved cameras above this capacity are refused before anything is allocated.
constexpr int32_t kCameraListMaxCapacity = 1 << 16;

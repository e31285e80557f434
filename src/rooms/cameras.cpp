/*
 * Holds every camera in one list, moves them after their targets and hands their matrices to the
 * device. The global list owns the cameras, and lookups go through a cached slot and the cameras
 * of the current room's views before falling back to a scan. Whatever changes a view or projection
 * goes through the two matrix setters, which rebuild the product and the inverses. UpdateFollow
 * comes before Apply, so that Apply shows the new position. Scripts may destroy the camera that
 * runs them, so code after a script call must not assume it still exists. The list can also be
 * saved to a buffer and read back.
 */
#include "rooms/cameras.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/runtime/argument_coercion.h"
#include "core/runtime/current_event.h"
#include "core/runtime/gc.h"
#include "core/runtime/instance.h"
#include "core/runtime/instance_id_map.h"
#include "core/runtime/script_method.h"
#include "core/runtime/scripts.h"
#include "gfx/display_view.h"
#include "rooms/room.h"
#include "rooms/room_world.h"

namespace {

CCameraList g_cameras;
// No camera in the list has the id -1, so until this is set the default entry of the view cameras
// resolves to null.
int32_t g_defaultCamera = -1;

Matrix44 Inverse(const Matrix44& m) {
    Matrix44 out = m;
    Matrix_Invert(out.m);  // a singular matrix stays a copy
    return out;
}

// p x M for p = (x, y, 0, 1).
void Transform(const Matrix44& m, float x, float y, float* ox, float* oy) {
    *ox = x * m.m[0] + y * m.m[4] + m.m[12];
    *oy = x * m.m[1] + y * m.m[5] + m.m[13];
    // An affine matrix gives w = 1 and needs no division. A w of 0 has no finite point, so the
    // undivided values are left as they are.
    const float w = x * m.m[3] + y * m.m[7] + m.m[15];
    if (w != 0.0f && w != 1.0f) {
        *ox /= w;
        *oy /= w;
    }
}

// Used directly for an instance id and passed as the callback for an object lookup, so both ways
// of finding a target agree on what counts as live.
bool Live(const CInstance* instance) {
    return instance != nullptr && instance->IsAlive();
}

}  // namespace

CCameraList& Camera_List() {
    return g_cameras;
}

// Callers assign through the reference. The cached entry for the default camera follows only at
// the next RefreshViewCameras.
int32_t& DefaultCameraId() {
    return g_defaultCamera;
}

// Neither output array is written when the id is unknown. The rebuild has to come before the
// copies, or the caller would get matrices of the old rectangle.
bool Camera_GetMatrices(int cameraId, float invViewProj[16], float viewProj[16]) {
    CViewCamera* camera = g_cameras.Find(cameraId);
    if (camera == nullptr) return false;
    if (camera->IsViewChanged()) camera->Rebuild();
    std::memcpy(invViewProj, camera->invViewProjection.m, sizeof camera->invViewProjection.m);
    std::memcpy(viewProj, camera->viewProjection.m, sizeof camera->viewProjection.m);
    return true;
}

// ------------------------------------------------------------------ camera

CViewCamera::CViewCamera() {
    // Identity has m[11] = 0, so a fresh camera counts as orthographic in Rebuild, Apply and
    // UpdateFollow until a projection with a nonzero m[11] is set.
    projection = view = viewProjection = invProjection = invView = invViewProjection = Matrix_Identity();
    RValue_FromReal(beginScript, -1);
    RValue_FromReal(endScript, -1);
    RValue_FromReal(updateScript, -1);
}

CViewCamera::~CViewCamera() {
    Release();
}

// Detaching comes first, so the collector no longer reaches the script values through this camera
// while they are released. The proxy is not deleted here. The fields end as undefined, which
// RunScript reads as no script, so a second call finds nothing to release.
void CViewCamera::Release() {
    if (proxy != nullptr) {
        proxy->Detach();
        proxy = nullptr;
    }
    for (RValue* v : {&beginScript, &endScript, &updateScript}) {
        RValue_Release(*v);
        RValue_InitUndefined(*v);
    }
}

// The proxy is made once, at the first object value, and stays until Release even if the scripts
// are later replaced by plain indices. The owner push and pop must stay paired around the
// assignment.
void CViewCamera::SetScript(RValue& field, const RValue& value, const char* caller) {
    if (!Script_CheckReference(value, caller)) return;
    if (RValue_Kind(value) == VALUE_OBJECT && proxy == nullptr) proxy = new Camera_GCProxy(this);
    // The proxy owns the stored value for the collector's write barrier.
    if (proxy != nullptr) CurrentOwnerStack_Push(proxy);
    RValue_Assign(field, value);
    if (proxy != nullptr) CurrentOwnerStack_Pop(1);
}

// ------------------------------------------------------------------ collector proxy

Camera_GCProxy::Camera_GCProxy(CViewCamera* owner) : QPObjectBase(0, VALUE_UNSET), camera(owner) {
    objectKind = OBJECT_KIND_CONTAINER;
    RegisterWithCollector();
    GC_AddRoot(this);
}

bool Camera_GCProxy::Mark(uint32_t* markBits, int32_t bitCount) {
    if (!QPObjectBase::Mark(markBits, bitCount)) return false;
    // A detached proxy can still be visited before it is freed, and its camera may already be gone
    // by then.
    if (camera == nullptr) return true;
    for (const RValue* v : {&camera->beginScript, &camera->endScript, &camera->updateScript}) {
        if (RValue_Kind(*v) == VALUE_OBJECT && v->object != nullptr) GC_PushGray(v->object, false);
    }
    return true;
}

void Camera_GCProxy::Free(bool keepSmallMap) {
    DropWeakRefs();
    ReleaseContents(this, keepSmallMap, nullptr);
    delete this;
}

void Camera_GCProxy::FreeDeferred(bool keepSmallMap, DeferredReleaseList* list) {
    ReleaseContents(this, keepSmallMap, list);
    delete this;
}

// The null camera doubles as the detached mark, so the root is removed once however often this is
// called.
void Camera_GCProxy::Detach() {
    if (camera == nullptr) return;
    camera = nullptr;
    GC_RemoveRoot(this);
}

// Points are row vectors, so the view must stand on the left of the projection. Both setters end
// here, which keeps the product, the inverses and the flag in step with the two source matrices.
void CViewCamera::Recompute() {
    invProjection = Inverse(projection);
    invView = Inverse(view);
    Matrix_Multiply(viewProjection, view, projection);
    invViewProjection = Inverse(viewProjection);
    UpdateOrthographicFlag();
}

void CViewCamera::SetViewMatrix(const Matrix44& m) {
    view = m;
    Recompute();
}

void CViewCamera::SetProjectionMatrix(const Matrix44& m) {
    projection = m;
    Recompute();
}

// The flag holds when the projection mixes none of the axes through these elements and view depth
// does not depend on x or y. It is stricter than the m[11] test that picks the kind of rebuild, so
// the two can disagree for a matrix set by script.
void CViewCamera::UpdateOrthographicFlag() {
    orthographic = true;
    for (int i : {1, 2, 4, 6, 8, 9, 11}) orthographic = orthographic && projection.m[i] == 0.0f;
    orthographic = orthographic && view.m[2] == 0.0f && view.m[6] == 0.0f;
}

// The angle is in degrees: 0 gives the up vector (0, 1), 90 gives (-1, 0). With the eye at z =
// -16000 and a depth range of 32000, z from -16000 to 16000 is in view. The first setter briefly
// combines the new view with the old projection, and the second one puts that right.
void CViewCamera::BuildOrthographic(float cx, float cy) {
    const float a = -angle * 0.017453292f;
    const float eye[3] = {cx, cy, -16000.0f};
    const float at[3] = {cx, cy, 0.0f};
    const float up[3] = {std::sin(a), std::cos(a), 0.0f};
    Matrix44 v, p;
    Matrix_BuildLookAt(v, eye, at, up);
    Matrix_BuildOrtho(p, viewWidth, viewHeight, 0.0f, 32000.0f);
    SetViewMatrix(v);
    SetProjectionMatrix(p);
    viewChanged = false;
}

void Camera_PerspectiveMatrices(float cx, float cy, float width, float height, float angle, Matrix44& view,
                                Matrix44& projection) {
    const float a = -angle * 0.017453292f;
    const float eye[3] = {cx, cy, -width};
    const float at[3] = {cx, cy, 0.0f};
    const float up[3] = {std::sin(a), std::cos(a), 0.0f};
    Matrix_BuildLookAt(view, eye, at, up);
    // The near plane is 1 wide at distance 1, so at distance width it covers the full width. A 640
    // by 480 view has a near plane 0.75 high, which grows to 480 at the plane z = 0. The height is
    // negated to flip y, and a zero width gives 0 instead of a division by zero.
    Matrix_BuildPerspective(projection, 1.0f, width != 0.0f ? -height / width : 0.0f, 1.0f, 32000.0f);
}

void CViewCamera::BuildPerspective(float cx, float cy) {
    Matrix44 v, p;
    Camera_PerspectiveMatrices(cx, cy, viewWidth, viewHeight, angle, v, p);
    SetViewMatrix(v);
    SetProjectionMatrix(p);
    viewChanged = false;
}

// The current projection decides the kind: a nonzero m[11] lets z feed into w, which means
// perspective. Matrices set by script are replaced by ones built from the rectangle and angle.
void CViewCamera::Rebuild() {
    const float cx = viewX + viewWidth * 0.5f, cy = viewY + viewHeight * 0.5f;
    if (projection.m[11] == 0.0f) {
        BuildOrthographic(cx, cy);
    } else {
        BuildPerspective(cx, cy);
    }
}

void CViewCamera::Apply() {
    if (viewChanged) Rebuild();
    float x = 0, y = 0, w = 1, h = 1, a = 0;
    // A perspective view has no single rectangle to record, so the whole room is used, or a 1 by 1
    // area when there is no room.
    if (projection.m[11] != 0.0f) {
        if (const CRoom* room = Room_Current()) {
            w = float(room->width);
            h = float(room->height);
        }
    } else {
        float x0, y0, x1, y1;
        // The midpoints of opposite screen edges are taken back to room space. Their distances
        // give the size even when the view is rotated or the matrices came from a script.
        Transform(invViewProjection, -1, 0, &x0, &y0);
        Transform(invViewProjection, 1, 0, &x1, &y1);
        w = std::hypot(x1 - x0, y1 - y0);
        Transform(invViewProjection, 0, -1, &x0, &y0);
        Transform(invViewProjection, 0, 1, &x1, &y1);
        const float dx = x1 - x0, dy = y1 - y0;
        h = std::hypot(dx, dy);
        constexpr float kPi = 3.14159265358979f;
        // The angle comes from the bottom-to-top vector. The clamp keeps rounding from pushing the
        // ratio out of the range of acos, and a zero height gives angle 0. Since acos covers only
        // half a turn, a negative dx takes the other half: (-480, 0) gives a quarter turn, then
        // 270 degrees.
        float rad = h > 0 ? std::acos(std::clamp(dy / h, -1.0f, 1.0f)) : 0.0f;
        if (dx < 0) rad = 2 * kPi - rad;
        a = rad * 360.0f / (2 * kPi);
        // The last row of the inverse view is the eye position, which is the view's centre. With
        // the eye at (320, 240) and a size of 640 by 480 the corner is (0, 0), before any
        // rotation.
        x = invView.m[12] - w / 2;
        y = invView.m[13] - h / 2;
    }
    // The device's view area and bounds, then the camera's own matrices with y flipped for the target.
    GR_D3D_RecordViewArea(x, y, w, h, a);
    // The flip goes into a local matrix, so the stored projection and its inverses stay unflipped
    // for later lookups and rebuilds.
    Matrix44 flip = Matrix_Identity();
    flip.m[5] = -1.0f;
    Matrix44 deviceProjection;
    Matrix_Multiply(deviceProjection, projection, flip);
    GR_D3D_SetViewProjection(view.m, deviceProjection.m);
    Matrix_SetAll(nullptr, &view, &deviceProjection);
}

// The event record names this camera while the script runs and is restored afterwards, so nested
// calls leave the outer event intact. After the call no member may be read, since the camera may
// be gone; only locals are used from there on.
bool CViewCamera::RunScript(const RValue& script) {
    CurrentEventRecord saved = CurrentEvent();
    CurrentEvent().object = id;
    CInstance* self = g_cameras.ScriptInstance();
    RValue result{};
    RValue_InitUndefined(result);
    // The script may destroy this camera: run from a copy of the value, not the field.
    RValue held{};
    RValue_InitCopy(held, script);
    bool ran = true;
    if (RValue_Kind(held) == VALUE_OBJECT) {
        Method_InvokeWithSelfIfMethod(self, result, held, 0, nullptr);
    } else {
        // Undefined counts as -1, the same as an unset script. Any other index reports true even
        // when there is no script instance to run it on, so UpdateFollow will not fall back to
        // following.
        const int32_t index = RValue_Kind(held) == VALUE_UNDEFINED ? -1 : RValue_GetInt32(held);
        if (index == -1) {
            ran = false;
        } else if (self != nullptr) {
            Script_RunByIndex(index, self, self, 0, result, nullptr);
        }
    }
    RValue_Release(held);
    RValue_Release(result);
    CurrentEvent() = saved;
    return ran;
}

CInstance* Camera_FindFollowed(int32_t target) {
    if (target > 99999) {
        CInstance* instance = Instance_FindById(target);
        return Live(instance) ? instance : nullptr;
    }
    if (target < 0) return nullptr;
    return RoomWorld_OldestInstance(target, &Live);
}

float Camera_FollowAxis(float pos, float size, float border, float speed, float target, float roomSize, bool hasRoom) {
    float next = pos;
    // For size 640, border 100 and pos 0, a target at 600 needs its right border at 700, so next
    // becomes 60. With border 320 the view is centred instead, and the same target gives 280.
    if (2 * border >= size) {
        next = target - size / 2;
    } else if (pos > target - border) {
        next = target - border;
    } else if (target + border > pos + size) {
        next = target + border - size;
    }
    // Clamped to 0 first, then to the room's far edge (negative for a view larger than the room).
    next = std::max(0.0f, next);
    if (hasRoom && next + size > roomSize) next = roomSize - size;
    // The limit comes after the clamp, so a view outside the room returns at its speed instead of
    // jumping. In the example above, speed 5 gives 5, speed 0 holds the view still and -1 goes
    // straight to 60.
    if (speed >= 0) {
        if (pos - next > speed) return pos - speed;
        if (next - pos > speed) return pos + speed;
    }
    return next;
}

void CViewCamera::UpdateFollow() {
    // The id is copied before the script runs, because reading it afterwards could touch a deleted
    // camera. The check then compares pointers only.
    const int32_t self = id;
    const bool scripted = RunScript(updateScript);
    // An update script that destroyed its own camera ends the update.
    if (self >= 0 && g_cameras.Find(self) != this) return;
    if (!scripted) {
        if (CInstance* followed = Camera_FindFollowed(target)) {
            const float w = viewWidth, h = viewHeight;
            // Whole coordinates keep the view from shifting by fractions of a unit: a target at
            // 100.7 is followed as 100.
            const float tx = std::floor(followed->x), ty = std::floor(followed->y);
            const CRoom* room = Room_Current();
            viewX = Camera_FollowAxis(viewX, w, hborder, hspeed, tx, room ? float(room->width) : 0, room != nullptr);
            viewY = Camera_FollowAxis(viewY, h, vborder, vspeed, ty, room ? float(room->height) : 0, room != nullptr);
            if (projection.m[11] == 0.0f) {
                BuildOrthographic(viewX + w / 2, viewY + h / 2);
            } else {
                BuildPerspective(viewX + w / 2, viewY + h / 2);
            }
        }
    }
    // Following has already rebuilt the matrices and cleared the flag, so this serves a scripted
    // camera or one without a live target.
    if (viewChanged) Rebuild();
}

void CViewCamera::CopyViewState(const CViewCamera& source) {
    projection = source.projection;
    view = source.view;
    viewProjection = source.viewProjection;
    invProjection = source.invProjection;
    invView = source.invView;
    invViewProjection = source.invViewProjection;
    viewX = source.viewX;
    viewY = source.viewY;
    viewWidth = source.viewWidth;
    viewHeight = source.viewHeight;
    angle = source.angle;
}

// ------------------------------------------------------------------ list

namespace {
// Ids below the saved-list limit never take the list past it, so a list that holds them saves with a
// capacity that loads again; only a list that needs a slot at or beyond the limit grows further.
int32_t CappedGrowth(int32_t proposed, int32_t needed) {
    // From capacity 40000, doubling proposes 80000 but 40001 slots are needed, so the result is
    // 65536. When 65537 are needed the proposal stands.
    return needed <= kCameraListMaxCapacity ? std::min(proposed, kCameraListMaxCapacity) : proposed;
}
}  // namespace

void CCameraList::Grow(int32_t newCapacity) {
    // The parentheses zero the new array, and null marks a free slot. The new capacity must not be
    // below the old one, since every old slot is copied.
    auto** grown = new CViewCamera*[size_t(newCapacity)]();
    for (int32_t i = 0; i < capacity; ++i) grown[i] = cameras[i];
    delete[] cameras;
    cameras = grown;
    capacity = newCapacity;
}

// Slots below firstSearch are skipped even when empty. An empty list first grows to 1, because
// doubling 0 would never make room. A freed slot is handed out again, so an old id can come to
// mean a new camera.
int32_t CCameraList::FreeSlot() {
    if (capacity == 0) Grow(1);
    for (int32_t i = std::max(firstSearch, 0); i < capacity; ++i) {
        if (cameras[i] == nullptr) return i;
    }
    const int32_t slot = capacity;
    Grow(CappedGrowth(capacity * 2, capacity + 1));
    return slot;
}

CViewCamera* CCameraList::Create() {
    auto* camera = new CViewCamera;
    Add(camera, -1);
    return camera;
}

// The list takes ownership, and a negative slot other than -1 deletes the camera, so the caller
// must not use it afterwards. An occupied slot has its old camera destroyed first. With capacity
// 4, slot 20 grows the list to 36.
void CCameraList::Add(CViewCamera* camera, int32_t slot) {
    if (slot == -1) {
        slot = FreeSlot();
    } else {
        if (slot < 0) {
            delete camera;
            return;
        }
        if (slot >= capacity) Grow(CappedGrowth(std::max(capacity * 2, slot + 16), slot + 1));
        if (cameras[slot] != nullptr) Destroy(slot);
    }
    cameras[slot] = camera;
    camera->id = slot;
    cachedSlot = slot;
}

CViewCamera* CCameraList::Find(int32_t id) {
    if (cachedSlot >= 0 && cachedSlot < capacity && cameras[cachedSlot] != nullptr && cameras[cachedSlot]->id == id) {
        return cameras[cachedSlot];
    }
    for (CViewCamera* c : viewCameras) {
        if (c != nullptr && c->id == id) return c;
    }
    const int32_t slot = IndexOf(id);
    return slot >= 0 ? cameras[slot] : nullptr;
}

int32_t CCameraList::IndexOf(int32_t id) {
    if (id == -1) return -1;
    for (int32_t i = 0; i < capacity; ++i) {
        if (cameras[i] != nullptr && cameras[i]->id == id) {
            // Moving the cached slot speeds up the next Find, and it also affects MarkRoomData,
            // which reads it.
            cachedSlot = i;
            return i;
        }
    }
    return -1;
}

// Every other pointer to the camera is cleared before the delete, which is what lets Find read the
// view entries without checking them. The refresh then resolves the room's view ids again.
void CCameraList::Destroy(int32_t id) {
    const int32_t slot = IndexOf(id);
    if (slot < 0) return;
    CViewCamera* camera = cameras[slot];
    if (active == camera) active = nullptr;
    for (CViewCamera*& c : viewCameras) {
        if (c == camera) c = nullptr;
    }
    delete camera;
    cameras[slot] = nullptr;
    if (cachedSlot == slot) cachedSlot = -1;
    RefreshViewCameras();
}

CViewCamera* CCameraList::SetActive(int32_t id) {
    active = Find(id);
    return active;
}

int32_t CCameraList::Count() const {
    int32_t n = 0;
    for (int32_t i = 0; i < capacity; ++i) n += cameras[i] != nullptr;
    return n;
}

// The matrices are built at once from the centre, so the view is ready without the changed flag.
// roomCamera stays false, so RoomEnd leaves this camera in place.
CViewCamera* CCameraList::CreateFromRoomView(float x, float y, float w, float h, int32_t borderX, int32_t borderY,
                                             int32_t hspeed, int32_t vspeed, int32_t object) {
    CViewCamera* camera = Create();
    camera->viewX = x;
    camera->viewY = y;
    camera->viewWidth = w;
    camera->viewHeight = h;
    camera->hborder = float(borderX);
    camera->vborder = float(borderY);
    camera->hspeed = float(hspeed);
    camera->vspeed = float(vspeed);
    camera->target = object;
    camera->BuildOrthographic(x + w / 2, y + h / 2);
    return camera;
}

CViewCamera* CCameraList::CreateCopy(int32_t id) {
    CViewCamera* source = Find(id);
    if (source == nullptr) return nullptr;
    CViewCamera* camera = Create();
    camera->viewX = source->viewX;
    camera->viewY = source->viewY;
    camera->viewWidth = source->viewWidth;
    camera->viewHeight = source->viewHeight;
    camera->hspeed = source->hspeed;
    camera->vspeed = source->vspeed;
    camera->hborder = source->hborder;
    camera->vborder = source->vborder;
    camera->angle = source->angle;
    camera->target = source->target;
    // Going through the setters gives the copy its own proxy when a script is an object, so its
    // scripts stay reachable after the source is destroyed.
    camera->SetBeginScript(source->beginScript);
    camera->SetEndScript(source->endScript);
    camera->SetUpdateScript(source->updateScript);
    camera->SetViewMatrix(source->view);
    camera->SetProjectionMatrix(source->projection);
    camera->roomCamera = true;
    camera->keep = source->keep;
    return camera;
}

// Entry 0 is the default camera and room view i sits at i + 1. Without a current room the entries
// stay as they were.
void CCameraList::RefreshViewCameras() {
    CRoom* room = Room_Current();
    if (room == nullptr) return;
    viewCameras[0] = Find(g_defaultCamera);
    for (int i = 0; i < kRoomViewCount; ++i) {
        const int32_t id = room->views[i].cameraId;
        viewCameras[i + 1] = id == -1 ? nullptr : Find(id);
    }
}

void CCameraList::RoomStart() {
    if (scriptInstance == nullptr) {
        scriptInstance = new CInstance(0.0f, 0.0f, 0, -1, false);
        // The collector keeps it while a room is current.
        GC_AddRoomRootSource([]() -> QPObjectBase* { return g_cameras.ScriptInstance(); });
    }
    RefreshViewCameras();
}

void CCameraList::DropScriptInstance() {
    // With the collector on, the instance is only forgotten: the collector owns it.
    if (!GC_IsEnabled()) delete scriptInstance;
    scriptInstance = nullptr;
}

// Only cameras marked roomCamera without keep are destroyed, and only from firstSearch up.
void CCameraList::RoomEnd() {
    DropScriptInstance();
    for (int32_t i = std::max(firstSearch, 0); i < capacity; ++i) {
        if (cameras[i] != nullptr && cameras[i]->roomCamera && !cameras[i]->keep) Destroy(cameras[i]->id);
    }
    // Each Destroy above may have filled these entries again from the current room, so they are
    // cleared last.
    for (CViewCamera*& c : viewCameras) c = nullptr;
}

void CCameraList::Clear() {
    for (int32_t i = 0; i < capacity; ++i) delete cameras[i];
    delete[] cameras;
    cameras = nullptr;
    // Capacity must be 0 before Grow, which would otherwise copy from the array just freed.
    capacity = 0;
    Grow(1);
    for (CViewCamera*& c : viewCameras) c = nullptr;
    active = nullptr;
    DropScriptInstance();
    cachedSlot = -1;
    firstSearch = 0;
}

// The mark is the slot last added or found by a scan, so a lookup between the last creation and
// this call can move it. With slot 3 cached, later free-slot searches and RoomEnd start at 3.
void CCameraList::MarkRoomData() {
    firstSearch = cachedSlot >= 0 ? cachedSlot : 0;
}

namespace {
int32_t ScriptIndexOf(const RValue& v) {
    // A method has no index to write, so it is saved as -1 and the loaded camera has no script
    // there.
    if (RValue_Kind(v) == VALUE_OBJECT) return -1;
    return RValue_Kind(v) == VALUE_UNDEFINED ? -1 : RValue_GetInt32(v);
}
}  // namespace

// The order of fields must match LoadFromBuffer exactly. An empty slot is a single 0. The
// roomCamera and keep flags are not written, so loaded cameras start with both false.
void CCameraList::SaveToBuffer(ValueBuffer& buffer) {
    ValueBuffer_PutS32(buffer, capacity);
    for (int32_t i = 0; i < capacity; ++i) {
        const CViewCamera* c = cameras[i];
        ValueBuffer_PutS32(buffer, c != nullptr ? 1 : 0);
        if (c == nullptr) continue;
        ValueBuffer_PutS32(buffer, c->id);
        for (const Matrix44* m : {&c->projection, &c->view, &c->viewProjection, &c->invProjection, &c->invView,
                                  &c->invViewProjection}) {
            for (float f : m->m) ValueBuffer_PutF32(buffer, f);
        }
        for (float f : {c->viewX, c->viewY, c->viewWidth, c->viewHeight, c->hspeed, c->vspeed, c->hborder,
                        c->vborder, c->angle}) {
            ValueBuffer_PutF32(buffer, f);
        }
        ValueBuffer_PutS32(buffer, c->target);
        for (const RValue* s : {&c->beginScript, &c->endScript, &c->updateScript}) {
            ValueBuffer_PutS32(buffer, ScriptIndexOf(*s));
        }
        ValueBuffer_PutS32(buffer, c->orthographic ? 1 : 0);
        ValueBuffer_PutS32(buffer, c->viewChanged ? 1 : 0);
    }
}

// The slot array keeps its capacity, and firstSearch is not reset.
void CCameraList::DestroyAll() {
    for (int32_t i = 0; i < capacity; ++i) {
        if (cameras[i] != nullptr) Destroy(cameras[i]->id);
    }
}

// The existing cameras are destroyed before anything is read, so a failed load does not bring them
// back.
bool CCameraList::LoadFromBuffer(ValueBuffer& buffer) {
    DestroyAll();
    ValueBufferReader r{buffer};
    // Malformed input leaves no half-loaded list behind.
    auto fail = [this] {
        DestroyAll();
        return false;
    };
    const int32_t count = r.S32();
    // The saved capacity bounds the loop only; slots come from the saved ids, checked one by one.
    if (!r.ok || count < 0 || count > kCameraListMaxCapacity) return fail();
    for (int32_t i = 0; i < count; ++i) {
        const int32_t present = r.S32();
        if (!r.ok) return fail();
        if (present == 0) continue;
        auto* c = new CViewCamera;
        const int32_t id = r.S32();
        for (Matrix44* m : {&c->projection, &c->view, &c->viewProjection, &c->invProjection, &c->invView,
                            &c->invViewProjection}) {
            for (float& f : m->m) f = r.F32();
        }
        for (float* f : {&c->viewX, &c->viewY, &c->viewWidth, &c->viewHeight, &c->hspeed, &c->vspeed, &c->hborder,
                         &c->vborder, &c->angle}) {
            *f = r.F32();
        }
        c->target = r.S32();
        for (RValue* s : {&c->beginScript, &c->endScript, &c->updateScript}) RValue_FromReal(*s, r.S32());
        c->orthographic = r.S32() != 0;
        c->viewChanged = r.S32() != 0;
        // One check covers all the reads of this camera, before it joins the list. The camera is
        // deleted here because fail only sees those already added. A negative id must stop here,
        // since Add would take -1 as a request for a free slot.
        if (!r.ok || id < 0 || id >= kCameraListMaxCapacity) {
            delete c;
            return fail();
        }
        // The highest id, 65535, needs 65536 slots, so growth stays within the limit. If two
        // records share an id, the later one replaces the earlier.
        Add(c, id);
    }
    return true;
}

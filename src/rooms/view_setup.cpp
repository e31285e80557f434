/*
 * Places the views on the display and sets cameras up for a view area. View_RecordPlacements
 * passes the enabled views to the installed hooks and derives the scale from port units to the
 * drawing surface. View_SetArea finds the default camera and goes through View_SetAreaOnCamera,
 * which for an orthographic camera first looks for a matching set-up in a fixed-size cache. The
 * cache, the hooks and the port scale are globals used without locking, so these functions must
 * not run at the same time.
 */
#include "rooms/view_setup.h"

#include <algorithm>
#include <cmath>

#include "core/runtime/instance.h"
#include "draw/gui_layer.h"
#include "draw/surfaces.h"
#include "gfx/display_device.h"
#include "gfx/display_view.h"
#include "gfx/matrix.h"
#include "rooms/cameras.h"
#include "rooms/room.h"

namespace {

PortScaleFactors g_portScale;
ViewPlacementHooks g_hooks;

// Orthographic set-ups made so far: a copy of the camera as set up, stamped with the frame it was
// last used in.
struct CameraSetupCache {
    struct Entry {
        CViewCamera camera;
        int32_t stamp = -1;  // -1: unused
    };
    Entry entries[kCameraSetupCacheSize];
};
using CachedSetup = CameraSetupCache::Entry;
CameraSetupCache g_setups;
CachedSetup (&g_cache)[kCameraSetupCacheSize] = g_setups.entries;

bool Near(float a, float b) {
    // The tolerance is absolute. Floats of 128 and above lie more than 0.00001 apart, so there
    // only equal values match; the slack matters for smaller values.
    return std::fabs(double(a) - double(b)) <= 0.00001;
}

// The camera's view state, the orthographic flag and the changed flag (what a set-up decides).
void CopySetup(CViewCamera& to, const CViewCamera& from) {
    to.CopyViewState(from);
    to.orthographic = from.orthographic;
    to.viewChanged = from.viewChanged;
}

void SurfaceSize(int* width, int* height) {
    if (g_hooks.surfaceSize != nullptr) {
        g_hooks.surfaceSize(width, height);
        return;
    }
    // The application surface when one is in use, else the back buffer the views draw into.
    if (AppSurface_InUse()) {
        *width = AppSurface_Width();
        *height = AppSurface_Height();
        return;
    }
    *width = Display_State().backBufferWidth;
    *height = Display_State().backBufferHeight;
}

}  // namespace

PortScaleFactors& PortScale() {
    return g_portScale;
}

void View_SetPlacementHooks(const ViewPlacementHooks& hooks) {
    g_hooks = hooks;
}

void View_FollowTarget(RoomView& view) {
    CInstance* target = Camera_FindFollowed(view.object);
    if (target == nullptr) return;
    const CRoom* room = Room_Current();
    const float tx = std::floor(target->x), ty = std::floor(target->y);
    // The axes are worked out separately. Without a current room the size passed is 0 and the last
    // argument is false, which tells that 0 from a real room size.
    view.viewX = Camera_FollowAxis(view.viewX, view.viewWidth, float(view.borderX), float(view.hspeed), tx,
                                   room ? float(room->width) : 0, room != nullptr);
    view.viewY = Camera_FollowAxis(view.viewY, view.viewHeight, float(view.borderY), float(view.vspeed), ty,
                                   room ? float(room->height) : 0, room != nullptr);
}

void View_ClearPlacements() {
    if (g_hooks.clear == nullptr) return;
    for (int32_t slot = 0; slot < kRoomViewCount; ++slot) g_hooks.clear(slot);
}

void View_RecordPlacements(const CRoom& room) {
    // The box starts inside out, so the first enabled view replaces these values; with none
    // enabled, right stays below left and the check after the loop returns.
    float left = 999999, top = 999999, right = -999999, bottom = -999999;
    for (int32_t slot = 0; slot < kRoomViewCount; ++slot) {
        // Clearing comes before the enabled test so that a view switched off does not keep an old
        // placement.
        if (g_hooks.clear != nullptr) g_hooks.clear(slot);
        const RoomView& v = room.views[slot];
        if (!v.enabled) continue;
        ViewPlacement p;
        p.portX = float(v.portX);
        p.portY = float(v.portY);
        p.portWidth = float(v.portWidth);
        p.portHeight = float(v.portHeight);
        p.viewX = v.viewX;
        p.viewY = v.viewY;
        p.viewWidth = v.viewWidth;
        p.viewHeight = v.viewHeight;
        p.angle = v.angle;
        p.surfaceId = v.surfaceId;
        p.cameraId = v.cameraId;
        if (g_hooks.set != nullptr) g_hooks.set(slot, p);
        left = std::min(left, p.portX);
        top = std::min(top, p.portY);
        right = std::max(right, p.portX + p.portWidth);
        bottom = std::max(bottom, p.portY + p.portHeight);
    }
    // Without a visible view (or with empty ports) there is nothing to map: the scale stays.
    if (right <= left || bottom <= top) return;
    int width = 0, height = 0;
    SurfaceSize(&width, &height);
    // Nothing to draw into yet (no device): a zero scale would hide every view.
    if (width <= 0 || height <= 0) return;
    // Two 320-wide ports at 0 and 320 span 640; on a surface 1280 wide the scale is 2.
    g_portScale.x = float(width) / (right - left);
    g_portScale.y = float(height) / (bottom - top);
}

namespace {
CachedSetup* FindSetup(float x, float y, float width, float height, float angle) {
    for (CachedSetup& entry : g_cache) {
        const CViewCamera& c = entry.camera;
        if (entry.stamp != -1 && Near(c.GetViewHeight(), height) && Near(c.GetViewWidth(), width) &&
            Near(c.GetViewX(), x) && Near(c.GetViewY(), y) && Near(c.GetViewAngle(), angle)) {
            return &entry;
        }
    }
    return nullptr;
}
}  // namespace

void View_SetAreaOnCamera(float x, float y, float width, float height, float angle, CViewCamera* camera) {
    if (camera == nullptr) return;
    const int32_t now = GR_D3D_FrameCounter();
    if (camera->IsOrthographic()) {
        if (CachedSetup* hit = FindSetup(x, y, width, height, angle)) {
            // Refreshing the stamp keeps a set-up that is in use from being the next one replaced.
            hit->stamp = now;
            CopySetup(*camera, hit->camera);
            camera->Apply();
            return;
        }
        camera->SetViewX(x);
        camera->SetViewY(y);
        camera->SetViewWidth(width);
        camera->SetViewHeight(height);
        camera->SetViewAngle(angle);
        // The build takes the centre of the area: x = 100 with width 640 gives 420. It has to come
        // before the copy into the cache, or a later hit would restore a view state that does not
        // belong to its area.
        camera->BuildOrthographic(x + width / 2, y + height / 2);
        camera->Apply();
        // Into the first unused entry, else the one used longest ago (the first of equal stamps).
        CachedSetup* slot = nullptr;
        for (CachedSetup& entry : g_cache) {
            if (entry.stamp == -1) {
                slot = &entry;
                break;
            }
            if (slot == nullptr || entry.stamp < slot->stamp) slot = &entry;
        }
        CopySetup(slot->camera, *camera);
        slot->stamp = now;
        return;
    }
    // Perspective set-ups are computed on each call and never enter the cache.
    Matrix44 view, projection;
    Camera_PerspectiveMatrices(x + width / 2, y + height / 2, width, height, angle, view, projection);
    camera->SetViewMatrix(view);
    camera->SetProjectionMatrix(projection);
    camera->Apply();
    GR_D3D_RecordViewArea(x, y, width, height, angle);
}

void View_SetArea(float x, float y, float width, float height, float angle) {
    CViewCamera* camera = Camera_List().Find(DefaultCameraId());
    // Without a default camera the area goes straight to the device, and no camera is made active
    // here.
    if (camera == nullptr) {
        GR_D3D_SetViewArea(x, y, width, height, angle);
        return;
    }
    View_SetAreaOnCamera(x, y, width, height, angle, camera);
    Camera_List().SetActive(DefaultCameraId());
}

void View_CreateDefaultCamera() {
    // DefaultCameraId() gives a reference, so this assignment sets the id that View_SetArea looks
    // up.
    DefaultCameraId() = Camera_List().Create()->GetId();
}

int32_t CameraSetupCache_Used() {
    int32_t used = 0;
    for (const CachedSetup& entry : g_cache) used += entry.stamp != -1;
    return used;
}

// Leaves the stamp alone, so asking does not postpone the entry's replacement.
bool CameraSetupCache_Holds(float x, float y, float width, float height, float angle) {
    return FindSetup(x, y, width, height, angle) != nullptr;
}

void CameraSetupCache_Clear() {
    // The old camera values stay in place; resetting the stamps is enough, because lookups skip -1
    // and new set-ups take such entries first.
    for (CachedSetup& entry : g_cache) entry.stamp = -1;
}

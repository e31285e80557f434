// What the rooms give the surface target stack and the GUI layer: the camera a redirection saves
// and restores, the culling region of the GUI pass, and the render size a room asks for.
#include <algorithm>

#include "draw/gui_layer.h"
#include "draw/surface_targets.h"
#include "gfx/display_view.h"
#include "rooms/cameras.h"
#include "rooms/room.h"
#include "rooms/room_draw.h"

namespace {

// Without an active camera the outputs stay untouched, and the false result tells the caller that
// nothing was saved.
bool SaveCamera(ViewArea* area, Matrix44* view, Matrix44* projection) {
    const CViewCamera* camera = Camera_List().Active();
    if (camera == nullptr) return false;
    *area = ViewArea{camera->viewX, camera->viewY, camera->viewWidth, camera->viewHeight, camera->angle};
    *view = camera->view;
    *projection = camera->projection;
    return true;
}

void RestoreCamera(const ViewArea& area, const Matrix44* view, const Matrix44* projection) {
    CViewCamera* camera = Camera_List().Active();
    if (camera == nullptr) {
        // With no camera to carry the area, it is set on the display directly.
        GR_D3D_SetViewArea(area.x, area.y, area.width, area.height, area.angle);
        return;
    }
    camera->viewX = area.x;
    camera->viewY = area.y;
    camera->viewWidth = area.width;
    camera->viewHeight = area.height;
    camera->angle = area.angle;
    // Both matrices are needed to put the view back exactly; then viewChanged is cleared. If
    // either is missing only the area is known, so the camera is marked as changed instead.
    if (view != nullptr && projection != nullptr) {
        camera->SetViewMatrix(*view);
        camera->SetProjectionMatrix(*projection);
        camera->viewChanged = false;
    } else {
        camera->viewChanged = true;
    }
    camera->Apply();
}

// Shows a whole surface from its top left corner without rotation, through the default camera,
// which stays active afterwards.
void ShowSurface(float width, float height) {
    CViewCamera* camera = Camera_List().SetActive(DefaultCameraId());
    if (camera == nullptr) {
        GR_D3D_SetViewArea(0, 0, width, height, 0);
        return;
    }
    camera->viewX = camera->viewY = 0;
    camera->viewWidth = width;
    camera->viewHeight = height;
    camera->angle = 0;
    camera->viewChanged = true;
    camera->Apply();
}

void GuiRegion(float left, float top, float right, float bottom) {
    Draw_SetViewBounds(ViewBounds{left, top, right, bottom});
}

}  // namespace

void RoomDraw_InstallDrawHooks() {
    SurfaceCameraHooks cameras;
    cameras.usesCameras = Room_GameFormat2;
    cameras.save = SaveCamera;
    cameras.restore = RestoreCamera;
    cameras.showSurface = ShowSurface;
    GR_Surface_SetCameraHooks(cameras);
    GUI_SetRegionSink(GuiRegion);
}

void Room_ApplyWindowSize() {
    const CRoom* room = Room_Current();
    // Without a room the render size keeps its last value.
    if (room == nullptr) return;
    int32_t width = room->width, height = room->height;
    if (room->viewsEnabled) {
        // The room's own size is dropped once views are on, and 8 is the floor even if no view is
        // enabled.
        width = height = 8;
        for (const RoomView& view : room->views) {
            if (!view.enabled) continue;
            // The far edge of each enabled port counts, not its size alone: ports at x 0 and x
            // 640, each 640 wide, ask for a width of 1280.
            width = std::max(width, view.portX + view.portWidth);
            height = std::max(height, view.portY + view.portHeight);
        }
    }
    GR_D3D_SetRenderSize(width, height);
}

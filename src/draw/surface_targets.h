// The surface target stack: drawing goes into up to four render targets at once (slot 0 the main
// one, slots 1 to 3 for shaders with several outputs). Binding a surface to slot 0 pushes an entry
// that remembers what to come back to: the four bound ids, the viewport, the view (with cameras,
// the current camera's view and matrices) and the culling-off flag; resetting pops it. The device's
// own render-target stack follows it. Main thread only.
#pragma once

#include <cstdint>

#include "gfx/display_view.h"
#include "gfx/matrix.h"

constexpr int kSurfaceTargetSlots = 4;
constexpr int kSurfaceStackDepth = 17;

// Binds a surface to a slot; slot 0 pushes an entry (also when the surface is bound already).
bool GR_Surface_PushTarget(int32_t slot, int32_t id);
// Pops one entry and restores what it saved.
bool GR_Surface_PopTarget();
// The id is bound now or saved in any entry.
bool GR_Surface_IsTarget(int32_t id);
int32_t GR_Surface_GetTarget();
// -1 for a slot outside 0 to 3.
int32_t GR_Surface_GetTargetExt(int32_t slot);
int32_t GR_Surface_StackDepth();
// Empties the stack and unbinds every slot without touching the device (device rebuilds).
void GR_Surface_ResetStack();
// The call compiled game code makes for surface_set_target.
bool SurfaceSetTarget_Direct(int32_t id);

// How games with cameras keep the view across a redirection. The rooms install these at start-up;
// unset, or for games without cameras, the device's view area is saved and set directly.
struct SurfaceCameraHooks {
    // True when the game uses cameras.
    bool (*usesCameras)() = nullptr;
    // The current camera's view and matrices; false when no camera is current.
    bool (*save)(ViewArea* area, Matrix44* view, Matrix44* projection) = nullptr;
    // Gives the current camera the view area; with matrices, also the matrices, and applies it.
    void (*restore)(const ViewArea& area, const Matrix44* view, const Matrix44* projection) = nullptr;
    // Shows the area (0, 0, width, height) through the default camera, made the active camera.
    void (*showSurface)(float width, float height) = nullptr;
};
void GR_Surface_SetCameraHooks(const SurfaceCameraHooks& hooks);

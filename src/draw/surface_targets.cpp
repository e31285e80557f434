/*
 * Redirects drawing into surfaces and brings the earlier state back afterwards. A push on slot 0
 * saves the bound ids, viewport, view and culling flag in an entry, then moves the device to the
 * new surface; a pop compares the entry with the current slots, undoes the device change if there
 * was one and restores the rest. Both work on one shared stack, so pushes and pops have to pair
 * up. Views pass through the camera hooks when the game uses cameras and go straight to the device
 * otherwise.
 */
#include "draw/surface_targets.h"

#include "core/runtime/script_error.h"
#include "draw/gui_layer.h"
#include "draw/surfaces.h"
#include "gfx/display_device.h"
#include "gfx/draw_state.h"
#include "gfx/gfx_variables.h"
#include "gfx/gr_texture.h"
#include "gfx/texture_table.h"
#include "gfx/vertex_batch.h"

namespace {

struct SurfaceTargetEntry {
    ViewRect viewport;
    ViewArea view;
    Matrix44 viewMatrix{}, projectionMatrix{};
    bool hasMatrices = false;
    bool cullingOff = false;
    int32_t ids[kSurfaceTargetSlots] = {-1, -1, -1, -1};
};

struct TargetStack {
    int32_t slots[kSurfaceTargetSlots] = {-1, -1, -1, -1};
    SurfaceTargetEntry entries[kSurfaceStackDepth];
    int32_t depth = 0;
    SurfaceCameraHooks cameras;
};
TargetStack g_stack;

bool HasDevice() {
    return static_cast<bool>(Display_State().device);
}

bool UsesCameras() {
    return g_stack.cameras.usesCameras != nullptr && g_stack.cameras.usesCameras();
}

// Fills e.view on either path. Entries are reused, so hasMatrices is cleared first; otherwise
// matrices from an earlier push could be handed to the restore hook.
void SaveView(SurfaceTargetEntry& e) {
    e.hasMatrices = false;
    if (UsesCameras() && g_stack.cameras.save != nullptr &&
        g_stack.cameras.save(&e.view, &e.viewMatrix, &e.projectionMatrix)) {
        e.hasMatrices = true;
        return;
    }
    e.view = GR_D3D_GetViewArea();
}

void RestoreView(const SurfaceTargetEntry& e) {
    GR_D3D_SetViewport(e.viewport.x, e.viewport.y, e.viewport.width, e.viewport.height);
    if (UsesCameras() && g_stack.cameras.restore != nullptr) {
        // Null matrices tell the hook that no camera was current at the push, so only the view
        // area is given back.
        g_stack.cameras.restore(e.view, e.hasMatrices ? &e.viewMatrix : nullptr,
                                e.hasMatrices ? &e.projectionMatrix : nullptr);
    } else {
        GR_D3D_SetViewArea(e.view.x, e.view.y, e.view.width, e.view.height, e.view.angle);
    }
    GR_D3D_FlagViewChange();
}

}  // namespace

void GR_Surface_SetCameraHooks(const SurfaceCameraHooks& hooks) {
    g_stack.cameras = hooks;
}

bool GR_Surface_PushTarget(int32_t slot, int32_t id) {
    // The unsigned cast turns a negative slot into a huge number, so this one comparison refuses
    // both -1 and 4.
    if (static_cast<uint32_t>(slot) > 3) return false;
    const bool changing = g_stack.slots[slot] != id;
    if (changing) {
        if (!HasDevice()) return false;
        // Vertices already queued belong to the old target, so they must be drawn before the
        // binding changes.
        VertexBatch_Flush();
    }
    const SurfaceEntry* surface = GR_Surface_Get(id);
    if (surface == nullptr) {
        Error_Raise("Trying to set a surface target that does not exist.");
        return false;
    }
    GRTexture* gpu = GR_Texture_GetGPUTexture(surface->texture);
    if (gpu == nullptr) return false;
    // Applies to slots 1 to 3 as well, although they add no entry. With a depth of 17, entries 0
    // to 16 can be filled and an eighteenth push is refused.
    if (g_stack.depth >= kSurfaceStackDepth) {
        Error_Raise("Surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
        return false;
    }
    // Extra slots need no entry of their own, because the slot 0 entry holds all four ids. If slot
    // 0 is pushed with slot 1 at -1 and slot 1 is then set to 7, the next pop puts slot 1 back to
    // -1.
    if (slot != 0) {
        if (!changing) return true;
        g_stack.slots[slot] = id;
        return GR_RenderTarget_Set(slot, gpu);
    }
    SurfaceTargetEntry& e = g_stack.entries[g_stack.depth];
    e.viewport = GR_D3D_GetViewport();
    SaveView(e);
    e.cullingOff = GR_Draw_CullingOff();
    for (int i = 0; i < kSurfaceTargetSlots; ++i) e.ids[i] = g_stack.slots[i];
    ++g_stack.depth;
    // Pushing the surface that is already bound adds an entry but leaves the device stack alone.
    // The matching pop then finds equal ids and skips the device pop too.
    if (!changing) return true;
    if (!GR_RenderTarget_Push()) {
        // The entry stays pushed with the slots unchanged, so its reset restores an unchanged state.
        Error_Raise("surface stack is full - ensure surface_reset_target() is called for each surface_set_target().");
        return false;
    }
    if (!GR_RenderTarget_Set(0, gpu)) return false;
    GR_D3D_SetViewport(0, 0, surface->width, surface->height);
    const float w = static_cast<float>(surface->width), h = static_cast<float>(surface->height);
    if (UsesCameras() && g_stack.cameras.showSurface != nullptr) {
        g_stack.cameras.showSurface(w, h);
    } else {
        GR_D3D_SetViewArea(0, 0, w, h, 0);
    }
    g_stack.slots[0] = id;
    GR_D3D_FlagViewChange();
    return true;
}

bool GR_Surface_PopTarget() {
    if (g_stack.depth <= 0) {
        Error_Raise("Unbalanced surface stack. you are trying to pop a surface that has not been set.");
        return false;
    }
    const SurfaceTargetEntry& e = g_stack.entries[g_stack.depth - 1];
    bool changing = false;
    // One differing slot is enough to count as a change.
    for (int i = 0; i < kSurfaceTargetSlots; ++i) changing |= e.ids[i] != g_stack.slots[i];
    if (changing) {
        if (!HasDevice()) return false;
        VertexBatch_Flush();
        if (!GR_RenderTarget_Pop()) return false;
    }
    --g_stack.depth;
    // The reference e still reads the popped entry here, since nothing overwrites it before the
    // next push.
    for (int i = 0; i < kSurfaceTargetSlots; ++i) g_stack.slots[i] = e.ids[i];
    GR_Draw_SetCullingOff(e.cullingOff);
    // Leaving the last surface during a GUI pass returns to the GUI's view, not to the one saved
    // in the entry.
    if (GUI_PassActive() && g_stack.depth == 0) {
        GUI_RestoreView();
        if (changing) GR_D3D_FlagViewChange();
        return true;
    }
    if (!changing) return true;
    RestoreView(e);
    return true;
}

bool GR_Surface_IsTarget(int32_t id) {
    for (int32_t d = g_stack.depth - 1; d >= 0; --d) {
        for (int32_t saved : g_stack.entries[d].ids) {
            if (saved == id) return true;
        }
    }
    // Current bindings are searched too, because the entries hold only what was bound before each
    // push.
    for (int32_t bound : g_stack.slots) {
        if (bound == id) return true;
    }
    return false;
}

int32_t GR_Surface_GetTarget() {
    return g_stack.slots[0];
}

int32_t GR_Surface_GetTargetExt(int32_t slot) {
    return slot >= 0 && slot < kSurfaceTargetSlots ? g_stack.slots[slot] : -1;
}

int32_t GR_Surface_StackDepth() {
    return g_stack.depth;
}

// The old entries keep their contents, which later pushes overwrite, and the camera hooks stay
// installed.
void GR_Surface_ResetStack() {
    g_stack.depth = 0;
    for (int32_t& s : g_stack.slots) s = -1;
}

bool SurfaceSetTarget_Direct(int32_t id) {
    return GR_Surface_PushTarget(0, id);
}

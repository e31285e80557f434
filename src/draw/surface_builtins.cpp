/*
 * Gives scripts their surface functions: creating, resizing and freeing, the target stack,
 * copying, pixel reads, PNG saving and drawing. The wrappers coerce their arguments, check ids
 * where a bad one must raise an error, and pass the work to GR_Surface_* or to a helper shared by
 * related functions. Pixel buffers returned by GRTexture::ReadPixels belong to the caller here and
 * go back through MemoryManager_Deallocate. Two hooks set from outside supply the room size and
 * the window geometry; tiled drawing does nothing until the first is set, while screen saving can
 * fall back on the frame target.
 */
#include "draw/surface_builtins.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/runtime/argument_coercion.h"
#include "core/base/memory_manager.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_error.h"
#include "draw/draw_services.h"
#include "draw/surface_targets.h"
#include "draw/surfaces.h"
#include "draw/draw_variables.h"
#include "gfx/display_view.h"
#include "gfx/draw_state.h"
#include "gfx/gfx_services.h"
#include "gfx/gr_texture.h"
#include "gfx/image_codecs.h"
#include "gfx/render_state.h"
#include "gfx/state_manager.h"
#include "gfx/texture_table.h"
#include "gfx/vertex_batch.h"

namespace {

// Scripts give angles in degrees and the draw calls take radians, so 90 becomes about 1.5708.
constexpr float kDegToRad = 0.017453292f;
constexpr const char* kNoSurface = "Trying to use non-existing surface.";
// Stays null until Surface_SetRoomSizeSource is called, so Tiled tests it before use.
SurfaceRoomSizeFn g_roomSize = nullptr;
ScreenSaveWindow g_screenWindow;

float F(RValue* a, int i) {
    return Arg_GetFloat(a, i);
}
int32_t I(RValue* a, int i) {
    return Arg_GetInt32(a, i);
}
bool B(RValue* a, int i) {
    return Arg_GetBool(a, i);
}
void Bool(RValue& r, bool value) {
    RValue_FromReal(r, value ? 1.0 : 0.0);
}

// An id in the table, else the missing-surface error; false then.
bool Known(int32_t id) {
    // Callers must test the result and stop themselves, without counting on Error_Raise to leave
    // the function.
    if (GR_Surface_Exists(id)) return true;
    Error_Raise("%s", kNoSurface);
    return false;
}

#define QP_NATIVE(name) void name(RValue& r, CInstance*, CInstance*, int argc, RValue* a)

// ---- management

QP_NATIVE(F_SurfaceCreate) {
    // Set first, so that the error returns below leave -1 as the id.
    RValue_FromReal(r, -1);
    const int32_t width = I(a, 0), height = I(a, 1);
    if (width <= 0 || height <= 0) {
        Error_Raise("Can't create a surface with either a width or height with a value less than or equal to zero");
        return;
    }
    int32_t format = kSurfaceFormatDefault;
    // The table lists this function with a count of -1, so the number of arguments varies and argc
    // has to be checked before the third is read.
    if (argc > 2) {
        format = I(a, 2);
        if (!GR_Surface_IsValidFormat(format)) {
            Error_Raise("Surface can't be created with format %d\n", format);
            return;
        }
        // A format can be valid for the engine and still be missing on the device, so each case
        // has its own message.
        if (!GR_Texture_IsFormatSupported(format)) {
            Error_Raise("Platform doesn't support surface created with format %d\n", format);
            return;
        }
    }
    RValue_FromReal(r, GR_Surface_Create(width, height, -1, format));
}

QP_NATIVE(F_SurfaceCreateExt) {
    (void)argc, (void)a;
    Error_Raise("surface_create_ext() not supported");
    RValue_FromReal(r, -1);
}

QP_NATIVE(F_SurfaceFree) {
    (void)r, (void)argc;
    const int32_t id = I(a, 0);
    // Negative ids, such as the -1 from a failed create, are ignored without an error.
    if (id < 0) return;
    // A surface on the target stack is still needed for rendering or for a later pop, so it must
    // be taken off the stack before it can be freed.
    if (GR_Surface_IsTarget(id)) {
        Error_Raise(
            "Surface in use via surface_set_target(). It can not be freed until it has been removed from the surface "
            "stack.");
        return;
    }
    GR_Surface_Free(id, false);
}

QP_NATIVE(F_SurfaceExists) {
    (void)argc;
    Bool(r, GR_Surface_Exists(I(a, 0)));
}

QP_NATIVE(F_SurfaceResize) {
    (void)argc;
    const int32_t id = I(a, 0), width = I(a, 1), height = I(a, 2);
    // Both sides must lie in 1 to 8192. The test comes before the branch below, so the application
    // surface obeys the same limits.
    if (width < 1 || width > 8192 || height < 1 || height > 8192) {
        Error_Raise("Invalid surface dimensions");
        return;
    }
    // The application surface goes through a request instead of GR_Surface_Resize. True here means
    // that the request was made, not that the size has changed.
    if (id == ApplicationSurface_Id()) {
        AppSurface_RequestResize(width, height);
        Bool(r, true);
        return;
    }
    if (!GR_Surface_Exists(id)) {
        Error_Raise("Surface does not exist");
        return;
    }
    Bool(r, GR_Surface_Resize(id, width, height));
}

QP_NATIVE(F_SurfaceGetWidth) {
    (void)argc;
    RValue_FromReal(r, GR_Surface_GetWidth(I(a, 0)));
}
QP_NATIVE(F_SurfaceGetHeight) {
    (void)argc;
    RValue_FromReal(r, GR_Surface_GetHeight(I(a, 0)));
}
QP_NATIVE(F_SurfaceGetFormat) {
    (void)argc;
    RValue_FromReal(r, GR_Surface_GetFormat(I(a, 0)));
}
QP_NATIVE(F_SurfaceGetTexture) {
    (void)argc;
    const int32_t id = I(a, 0);
    // A missing surface gives -1 and no error. GR_Draw_PrimitiveBegin takes that same number to
    // mean no texture.
    const intptr_t texture = GR_Surface_Exists(id) ? GR_Surface_GetTexture(id) : -1;
    RValue_FromPointer(r, reinterpret_cast<void*>(texture));
}
QP_NATIVE(F_SurfaceFormatIsSupported) {
    (void)argc;
    const int32_t format = I(a, 0);
    Bool(r, GR_Surface_IsValidFormat(format) && GR_Texture_IsFormatSupported(format));
}
QP_NATIVE(F_SurfaceDepthDisable) {
    (void)r, (void)argc;
    // Scripts state whether depth is disabled and the engine keeps whether it is enabled, so the
    // flag is inverted here and again in the getter.
    GR_Surface_SetDepthEnabled(!B(a, 0));
}
QP_NATIVE(F_SurfaceGetDepthDisable) {
    (void)argc, (void)a;
    Bool(r, !GR_Surface_DepthEnabled());
}

// ---- targets

QP_NATIVE(F_SurfaceSetTarget) {
    (void)argc;
    // The plain form sets target slot 0; the Ext form takes the slot as its first argument.
    Bool(r, GR_Surface_PushTarget(0, I(a, 0)));
}
QP_NATIVE(F_SurfaceSetTargetExt) {
    (void)argc;
    Bool(r, GR_Surface_PushTarget(I(a, 0), I(a, 1)));
}
QP_NATIVE(F_SurfaceResetTarget) {
    (void)argc, (void)a;
    Bool(r, GR_Surface_PopTarget());
}
QP_NATIVE(F_SurfaceGetTarget) {
    (void)argc, (void)a;
    RValue_FromReal(r, GR_Surface_GetTarget());
}
QP_NATIVE(F_SurfaceGetTargetExt) {
    (void)argc;
    RValue_FromReal(r, GR_Surface_GetTargetExt(I(a, 0)));
}

// ---- copying and reading

void Copy(int32_t destination, int32_t x, int32_t y, int32_t source, int32_t sx, int32_t sy, int32_t width,
          int32_t height) {
    // Both ids are checked before any state changes, so a bad one leaves the target stack and
    // render states alone.
    if (!GR_Surface_Exists(destination) || !GR_Surface_Exists(source)) {
        Error_Raise("%s", kNoSurface);
        return;
    }
    // The destination is the render target during the copy. If the push fails there is nothing to
    // undo yet.
    if (!GR_Surface_PushTarget(0, destination)) return;
    RenderStateManager::PushState();
    RenderStateManager::SetState(kRsZTestEnable, 0);
    GRTexture::CopyFrom(GR_Texture_GetGPUTexture(GR_Surface_GetTexture(destination)), x, y,
                        GR_Texture_GetGPUTexture(GR_Surface_GetTexture(source)), sx, sy, width, height);
    // Undoes the two pushes in reverse order. A new early return between push and pop would leave
    // the target stack or the saved states unbalanced.
    RenderStateManager::PopState();
    GR_Surface_PopTarget();
}

QP_NATIVE(F_SurfaceCopy) {
    (void)r, (void)argc;
    const int32_t source = I(a, 3);
    // The whole source is copied from its top left corner. Its size is asked for before Copy has
    // checked the id, but Copy stops on a missing surface before using it.
    Copy(I(a, 0), I(a, 1), I(a, 2), source, 0, 0, GR_Surface_GetWidth(source), GR_Surface_GetHeight(source));
}
QP_NATIVE(F_SurfaceCopyPart) {
    (void)r, (void)argc;
    Copy(I(a, 0), I(a, 1), I(a, 2), I(a, 3), I(a, 4), I(a, 5), I(a, 6), I(a, 7));
}

// The pixel at (x, y) of a surface as a value; false (value 0) when nothing was read.
bool SurfacePixel(RValue& r, int32_t id, int32_t x, int32_t y) {
    RValue_FromReal(r, 0);
    if (!Known(id)) return false;
    GRTexture* gpu = GR_Texture_GetGPUTexture(GR_Surface_GetTexture(id));
    if (gpu == nullptr) return false;
    if (!GR_Surface_IsValidFormat(gpu->format)) {
        Error_Raise("F_SurfaceGetPixelExt trying to get pixel from surface with unsupported format %s",
                    GR_Surface_FormatName(gpu->format));
        return false;
    }
    // Positions outside the surface give 0 without an error. On a surface 64 wide, x may run from
    // 0 to 63.
    if (x < 0 || y < 0 || x >= gpu->width || y >= gpu->height) return false;
    uint8_t* pixel = GRTexture::ReadPixels(gpu, x, y, 1, 1);
    if (pixel == nullptr) return false;
    // The value has to be taken from the buffer before the next line gives it back.
    Pixel_ToValue(pixel, Texture_DeviceFormat(gpu->format), r);
    MemoryManager_Deallocate(pixel);
    return true;
}

// A colour number without its alpha byte; arrays stay as they are.
void WithoutAlpha(RValue& r) {
    // For example, 0xFF336699 becomes 0x336699. The Ext pixel functions skip this step and so keep
    // the alpha.
    if (RValue_Kind(r) == VALUE_REAL) RValue_FromReal(r, double(static_cast<uint32_t>(r.real) & 0xFFFFFFu));
}

QP_NATIVE(F_SurfaceGetPixelExt) {
    (void)argc;
    SurfacePixel(r, I(a, 0), I(a, 1), I(a, 2));
}
QP_NATIVE(F_SurfaceGetPixel) {
    (void)argc;
    if (SurfacePixel(r, I(a, 0), I(a, 1), I(a, 2))) WithoutAlpha(r);
}

// The pixel of the current render target under a position of the view being drawn.
bool GR_Screen_GetPixel(RValue& r, float x, float y) {
    RValue_FromReal(r, 0);
    Matrix44 view, projection, both;
    Matrix_Get(kMatrixView, view);
    Matrix_Get(kMatrixProjection, projection);
    Matrix_Multiply(both, view, projection);
    const float* m = both.m;
    // Transforms the point (x, y, 0, 1), which is why the third row of the matrix does not appear.
    const float cx = x * m[0] + y * m[4] + m[12], cy = x * m[1] + y * m[5] + m[13], w = x * m[3] + y * m[7] + m[15];
    // The division by w below has no meaning for 0, so the result stays 0.
    if (w == 0.0f) return false;
    const ViewRect vp = GR_D3D_GetViewport();
    // Maps -1 to 1 across the viewport. With the viewport at 0 and 640 wide, -1 gives 0, 0 gives
    // 320 and 1 gives 640.
    const float px = float(vp.x) + (cx / w * 0.5f + 0.5f) * float(vp.width);
    // The vertical axis is flipped, so 1 lands on the top edge of the viewport and -1 on the
    // bottom.
    const float py = float(vp.y) + (0.5f - cy / w * 0.5f) * float(vp.height);
    // Converting an infinite or undefined number to an integer has no defined result, so these are
    // turned away before the casts.
    if (!std::isfinite(px) || !std::isfinite(py)) return false;
    // Shapes still in the batch have not reached the target yet, and the read would miss them.
    VertexBatch_Flush();
    const RenderTargetEntry& entry = GR_RenderTarget_Entry(GR_RenderTarget_CurrentLevel());
    // Reads from the bound surface if there is one, otherwise from the frame target.
    GRTexture* target = entry.colour[0] != nullptr ? entry.colour[0] : GR_D3D_GetFrameTarget();
    if (target == nullptr) return false;
    // Rounds down before the cast. A position of -0.3 becomes -1 and is rejected below, where a
    // bare cast would turn it into pixel 0.
    const int32_t ix = static_cast<int32_t>(std::floor(px)), iy = static_cast<int32_t>(std::floor(py));
    if (ix < 0 || iy < 0 || ix >= target->width || iy >= target->height) return false;
    uint8_t* pixel = GRTexture::ReadPixels(target, ix, iy, 1, 1);
    if (pixel == nullptr) return false;
    Pixel_ToValue(pixel, Texture_DeviceFormat(target->format), r);
    MemoryManager_Deallocate(pixel);
    if (RValue_Kind(r) == VALUE_REAL) {
        const double real = r.real;
        // The limit lies just under the largest 64-bit integer and keeps the cast defined. The
        // next step keeps the low 32 bits, so -1 becomes 4294967295.
        const int64_t whole = std::isfinite(real) && std::fabs(real) < 9.2e18 ? static_cast<int64_t>(real) : 0;
        RValue_FromReal(r, double(static_cast<uint32_t>(whole)));
    }
    return true;
}

QP_NATIVE(F_DrawGetPixelExt) {
    (void)argc;
    GR_Screen_GetPixel(r, F(a, 0), F(a, 1));
}
QP_NATIVE(F_DrawGetPixel) {
    (void)argc;
    if (GR_Screen_GetPixel(r, F(a, 0), F(a, 1))) WithoutAlpha(r);
}

// ---- saving

// Writes a rectangle of a surface: width x height pixels, transparent black where the rectangle
// leaves the surface; nothing when it lies wholly outside.
void SaveSurfaceRect(const char* builtin, int32_t id, const char* name, int32_t x, int32_t y, int32_t width,
                     int32_t height) {
    // The id is tested first, so a missing surface raises its error even when the name is null.
    if (!Known(id) || name == nullptr) return;
    GRTexture* gpu = GR_Texture_GetGPUTexture(GR_Surface_GetTexture(id));
    if (gpu == nullptr) return;
    // Only the default format is written to a file; others raise an error that names both formats.
    if (gpu->format != kSurfaceFormatDefault) {
        Error_Raise("%s: surface format is %s but must be %s", builtin, GR_Surface_FormatName(gpu->format),
                    GR_Surface_FormatName(kSurfaceFormatDefault));
        return;
    }
    if (width <= 0 || height <= 0 || width > kImageLargestSide || height > kImageLargestSide) return;
    // Brings the surface up to date with drawing that is still queued before its pixels are read.
    VertexBatch_Flush();
    uint8_t* pixels = GRTexture::ReadPixels(gpu, x, y, width, height);
    if (pixels == nullptr) return;
    write_png_file(name, pixels, width, height);
    MemoryManager_Deallocate(pixels);
}

QP_NATIVE(F_SurfaceSave) {
    (void)r, (void)argc;
    const int32_t id = I(a, 0);
    // The size is needed before SaveSurfaceRect checks the id. A missing surface passes 0 by 0,
    // and the check inside then raises the error.
    const GRTexture* gpu = GR_Surface_Exists(id) ? GR_Texture_GetGPUTexture(GR_Surface_GetTexture(id)) : nullptr;
    SaveSurfaceRect("F_SurfaceSave", id, Arg_GetString(a, 1), 0, 0, gpu != nullptr ? gpu->width : 0,
                    gpu != nullptr ? gpu->height : 0);
}
QP_NATIVE(F_SurfaceSavePart) {
    (void)r, (void)argc;
    SaveSurfaceRect("F_SurfaceSavePart", I(a, 0), Arg_GetString(a, 1), I(a, 2), I(a, 3), I(a, 4), I(a, 5));
}

// Writes a rectangle of the frame target with every pixel opaque.
void SaveScreenRect(const char* builtin, const char* name, int32_t x, int32_t y, int32_t width, int32_t height) {
    const GRTexture* target = GR_D3D_GetFrameTarget();
    if (target == nullptr || name == nullptr) return;
    if (target->format != kSurfaceFormatDefault) {
        Error_Raise("%s trying to save screen from surface with unsupported format %s", builtin,
                    GR_Surface_FormatName(target->format));
        return;
    }
    if (width <= 0 || height <= 0 || width > kImageLargestSide || height > kImageLargestSide) return;
    std::vector<uint8_t> pixels;
    GpuFormat format = GpuFormat::Unknown;
    // Four bytes per pixel are expected, so 100 by 50 needs 20000. A shorter result is dropped,
    // because the writer would read past its end. Widening to size_t first keeps the product from
    // overflowing an int.
    if (!GR_Screen_ReadPixels(x, y, width, height, pixels, format) || pixels.size() < size_t(width) * height * 4) {
        return;
    }
    // Alpha is the fourth byte of each pixel, so the loop starts at 3 and steps by 4.
    for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 0xFF;
    write_png_file(name, pixels.data(), width, height);
}

// The window's client size, or the frame target's when no window answers.
void ClientSize(int* width, int* height) {
    *width = *height = 0;
    // The zeros set above remain if neither source exists, and the screen savers then write
    // nothing.
    if (g_screenWindow.clientSize != nullptr) {
        g_screenWindow.clientSize(width, height);
    } else if (const GRTexture* target = GR_D3D_GetFrameTarget()) {
        *width = target->width;
        *height = target->height;
    }
}

QP_NATIVE(F_ScreenSave) {
    (void)r, (void)argc;
    int left = 0, top = 0, right = 0, bottom = 0;
    // The hook reports edges, not a size, hence the subtractions in the call below. Without it the
    // rectangle runs from 0, 0 to the client size.
    if (g_screenWindow.appSurfaceRect != nullptr) {
        g_screenWindow.appSurfaceRect(&left, &top, &right, &bottom);
    } else {
        ClientSize(&right, &bottom);
    }
    SaveScreenRect("screen_save()", Arg_GetString(a, 0), left, top, right - left, bottom - top);
}
QP_NATIVE(F_ScreenSavePart) {
    (void)r, (void)argc;
    // Kept in 64 bits so that the sums and differences below cannot overflow for extreme script
    // values.
    int64_t x = I(a, 1), y = I(a, 2), width = I(a, 3), height = I(a, 4);
    // Cuts off the part left of the window. With x at -10 and a width of 100, the width becomes 90
    // and x 0; the width must be adjusted before x is cleared.
    if (x < 0) width += x, x = 0;
    if (y < 0) height += y, y = 0;
    int clientWidth = 0, clientHeight = 0;
    ClientSize(&clientWidth, &clientHeight);
    // Trims to the right edge: in a client area 800 wide, x at 750 with a width of 100 leaves 50.
    // A start beyond the edge gives a negative width, which the test below catches.
    width = std::min(width, clientWidth - x);
    height = std::min(height, clientHeight - y);
    if (width <= 0 || height <= 0) return;
    SaveScreenRect("screen_save_part()", Arg_GetString(a, 0), int32_t(x), int32_t(y), int32_t(width),
                   int32_t(height));
}

// ---- drawing

float Alpha() {
    return GR_Draw_GetAlpha();
}

QP_NATIVE(F_DrawSurface) {
    (void)r, (void)argc;
    if (Known(I(a, 0))) GR_Surface_DrawSimple(I(a, 0), F(a, 1), F(a, 2));
}
QP_NATIVE(F_DrawSurfaceExt) {
    (void)r, (void)argc;
    if (!Known(I(a, 0))) return;
    GR_Surface_Draw(I(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5) * kDegToRad, I(a, 6), F(a, 7));
}
QP_NATIVE(F_DrawSurfaceStretched) {
    (void)r, (void)argc;
    // The short form fills in white as the blend colour and the current draw alpha; the Ext form
    // takes both from the script.
    if (Known(I(a, 0))) GR_Surface_DrawStretched(I(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), 0xFFFFFF, Alpha());
}
QP_NATIVE(F_DrawSurfaceStretchedExt) {
    (void)r, (void)argc;
    if (Known(I(a, 0))) GR_Surface_DrawStretched(I(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), I(a, 5), F(a, 6));
}
QP_NATIVE(F_DrawSurfacePart) {
    (void)r, (void)argc;
    if (!Known(I(a, 0))) return;
    // The two ones are the scales, which scripts can set through the Ext form alone.
    GR_Surface_DrawPart(I(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), F(a, 6), 1, 1, 0xFFFFFF, Alpha());
}
QP_NATIVE(F_DrawSurfacePartExt) {
    (void)r, (void)argc;
    if (!Known(I(a, 0))) return;
    GR_Surface_DrawPart(I(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), F(a, 6), F(a, 7), F(a, 8), I(a, 9),
                        F(a, 10));
}
QP_NATIVE(F_DrawSurfaceGeneral) {
    (void)r, (void)argc;
    if (!Known(I(a, 0))) return;
    // Arguments 10 to 13 are four separate colours, followed by a single alpha for the whole draw.
    GR_Surface_DrawGeneral(I(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), F(a, 5), F(a, 6), F(a, 7), F(a, 8),
                           F(a, 9) * kDegToRad, I(a, 10), I(a, 11), I(a, 12), I(a, 13), F(a, 14));
}

void Tiled(int32_t id, float x, float y, float xscale, float yscale, int32_t colour, float alpha) {
    int width = 0, height = 0;
    // Comes before the id check, so when no room size is available even a missing surface raises
    // no error.
    if (g_roomSize == nullptr || !g_roomSize(&width, &height)) return;
    if (!Known(id)) return;
    // Repeats along both axes over an area that starts at 0, 0 and has the size of the room.
    GR_Surface_DrawTiled(id, x, y, xscale, yscale, true, true, 0, 0, float(width), float(height), colour, alpha);
}
QP_NATIVE(F_DrawSurfaceTiled) {
    (void)r, (void)argc;
    Tiled(I(a, 0), F(a, 1), F(a, 2), 1, 1, 0xFFFFFF, Alpha());
}
QP_NATIVE(F_DrawSurfaceTiledExt) {
    (void)r, (void)argc;
    Tiled(I(a, 0), F(a, 1), F(a, 2), F(a, 3), F(a, 4), I(a, 5), F(a, 6));
}

// The number in each row is the argument count, and -1 allows a varying one. The wrappers with a
// fixed count read up to it without looking at argc.
const BuiltinListEntry kSurfaceBuiltins[] = {
    {"surface_create", F_SurfaceCreate, -1},
    {"surface_create_ext", F_SurfaceCreateExt, 3},
    {"surface_format_is_supported", F_SurfaceFormatIsSupported, 1},
    {"surface_get_format", F_SurfaceGetFormat, 1},
    {"surface_resize", F_SurfaceResize, 3},
    {"surface_free", F_SurfaceFree, 1},
    {"surface_exists", F_SurfaceExists, 1},
    {"surface_get_width", F_SurfaceGetWidth, 1},
    {"surface_get_height", F_SurfaceGetHeight, 1},
    {"surface_get_texture", F_SurfaceGetTexture, 1},
    {"surface_get_target", F_SurfaceGetTarget, 0},
    {"surface_set_target", F_SurfaceSetTarget, 1},
    {"surface_get_target_ext", F_SurfaceGetTargetExt, 1},
    {"surface_set_target_ext", F_SurfaceSetTargetExt, 2},
    {"surface_reset_target", F_SurfaceResetTarget, 0},
    {"surface_depth_disable", F_SurfaceDepthDisable, 1},
    {"surface_get_depth_disable", F_SurfaceGetDepthDisable, 0},
    {"draw_surface", F_DrawSurface, 3},
    {"draw_surface_ext", F_DrawSurfaceExt, 8},
    {"draw_surface_stretched", F_DrawSurfaceStretched, 5},
    {"draw_surface_stretched_ext", F_DrawSurfaceStretchedExt, 7},
    {"draw_surface_part", F_DrawSurfacePart, 7},
    {"draw_surface_part_ext", F_DrawSurfacePartExt, 11},
    {"draw_surface_general", F_DrawSurfaceGeneral, 15},
    {"draw_surface_tiled", F_DrawSurfaceTiled, 3},
    {"draw_surface_tiled_ext", F_DrawSurfaceTiledExt, 7},
    {"surface_getpixel", F_SurfaceGetPixel, 3},
    {"surface_getpixel_ext", F_SurfaceGetPixelExt, 3},
    {"surface_copy", F_SurfaceCopy, 4},
    {"surface_copy_part", F_SurfaceCopyPart, 8},
    {"surface_save", F_SurfaceSave, 2},
    {"surface_save_part", F_SurfaceSavePart, 6},
    {"screen_save", F_ScreenSave, 1},
    {"screen_save_part", F_ScreenSavePart, 5},
    {"draw_getpixel", F_DrawGetPixel, 2},
    {"draw_getpixel_ext", F_DrawGetPixelExt, 2},
};

}  // namespace

// The count is written without a test, so count must not be null. The returned table is static and
// stays owned by this code.
const BuiltinListEntry* Surface_Builtins(int* count) {
    *count = static_cast<int>(std::size(kSurfaceBuiltins));
    return kSurfaceBuiltins;
}

void Surface_SetRoomSizeSource(SurfaceRoomSizeFn source) {
    // Replaces the earlier source; passing null switches tiled drawing off again.
    g_roomSize = source;
}

void Surface_SetScreenWindow(const ScreenSaveWindow& window) {
    // Copies the structure, so the caller's own object may go away afterwards, but the functions
    // it points to must stay callable.
    g_screenWindow = window;
}

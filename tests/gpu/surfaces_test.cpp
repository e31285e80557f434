// Surfaces on the OpenGL device through their built-ins: the surface table's ids and formats, the
// target stack's limits and what a reset restores, pixel read-backs per format, and the GUI
// transform with the application surface letterboxed in a wider window.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/runtime/builtin_registry.h"
#include "core/runtime/result_arrays.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_string.h"
#include "draw/draw_colour.h"
#include "draw/draw_services.h"
#include "draw/draw_variables.h"
#include "draw/gui_layer.h"
#include "draw/primitives.h"
#include "draw/surface_targets.h"
#include "draw/surfaces.h"
#include "engine_fixture.h"
#include "files/load_save.h"
#include "gfx/display_device.h"
#include "gfx/display_view.h"
#include "gfx/draw_state.h"
#include "gfx/gfx_services.h"
#include "gfx/gr_texture.h"
#include "gfx/vertex_batch.h"
#include "runner/graphic_builtins.h"

namespace {

// Drives the surface built-ins the way a script would: most tests look a function up by name, pass
// it script values, and check both the returned value and the text of any error raised. The
// fixture collects those errors through a replacement handler and unwinds the surface table and
// target stack, which are process-wide, after each test. Pixels are checked by clearing or drawing
// to a target, restoring or flushing, and reading back. A few tests skip the built-ins and call
// the display, GUI and pixel conversion functions directly.
std::vector<std::string>* g_errors = nullptr;

class Surfaces : public EngineGl {
protected:
    void SetUp() override {
        EngineGl::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so the failure has
        // to be tested here before the device is used.
        if (HasFatalFailure()) return;
        Display_State().deviceReady = true;  // format support comes from the device
        // The handler is a lambda without captures, passed as a plain function, so it reaches the
        // fixture's list through this global. It is set before the handler is installed because
        // the handler dereferences it.
        g_errors = &errors;
        previous = Error_SetHandler([](const char* text) { g_errors->push_back(text); });
        Builtin_FreeAll();
        Graphic_RegisterBuiltins();
        GR_Draw_SetAlpha(1.0f);
    }
    // Undoes SetUp for tests that passed and for those an ASSERT ended early. Targets are popped
    // first, since a surface that is still set as a target is refused when freed by script. The
    // old error handler returns before g_errors is cleared, so a late error cannot go through a
    // null pointer, and the base class comes last.
    void TearDown() override {
        while (GR_Surface_StackDepth() > 0) GR_Surface_PopTarget();
        GR_Surface_ResetStack();
        GR_Surface_FreeAll();
        Builtin_FreeAll();
        Error_SetHandler(previous);
        g_errors = nullptr;
        EngineGl::TearDown();
    }

    // Calls a built-in by name with real arguments.
    RValue Call(const char* name, std::vector<double> args) {
        int32_t id = -1;
        BuiltinFn fn = nullptr;
        EXPECT_TRUE(Builtin_FindId(name, &id)) << name;
        Builtin_GetInfo(id, nullptr, &fn, nullptr);
        std::vector<RValue> values(args.size());
        for (size_t i = 0; i < args.size(); ++i) RValue_FromReal(values[i], args[i]);
        RValue result{};
        // A marker no test expects as a real answer: a built-in that raises and returns without
        // writing its result leaves -12345 behind, which the refused resize to 8193 relies on.
        RValue_FromReal(result, -12345);
        fn(result, nullptr, nullptr, int(values.size()), values.data());
        // The caller owns the result and must release it when it may be an array, as the pixel
        // test does. The arguments are plain reals and need no release.
        return result;
    }
    // Call for built-ins that answer with a number. Any other kind becomes -99999, distinct from
    // the -12345 of an unwritten result, so the two failures can be told apart. The number is
    // copied out before the value is released.
    double Real(const char* name, std::vector<double> args) {
        RValue r = Call(name, std::move(args));
        const double value = RValue_Kind(r) == VALUE_REAL ? r.real : -99999;
        RValue_Release(r);
        return value;
    }
    // Case-sensitive substring search through everything raised since the list was last cleared.
    // Tests clear it between steps so that an older message cannot satisfy a later check.
    bool Raised(const std::string& text) const {
        for (const std::string& e : errors) {
            if (e.find(text) != std::string::npos) return true;
        }
        return false;
    }

    std::vector<std::string> errors;
    // The handler that was installed before SetUp, handed back in TearDown.
    ScriptErrorHandler previous = nullptr;
};

TEST_F(Surfaces, IdsRiseFromTheCounterAndResizingKeepsTheIdWithTheDefaultFormat) {
    const int32_t first = int32_t(Real("surface_create", {8, 8}));
    ASSERT_GE(first, 0);
    EXPECT_EQ(Real("surface_create", {8, 8}), first + 1);
    Call("surface_free", {double(first)});
    EXPECT_EQ(Real("surface_exists", {double(first)}), 0);
    // A freed id is not handed out again.
    const int32_t third = int32_t(Real("surface_create", {8, 8, 15}));
    // Two surfaces were created before this one, so if first is 0 the ids run 0, 1, 2 even though
    // 0 is free by now.
    EXPECT_EQ(third, first + 2);
    EXPECT_EQ(Real("surface_get_format", {double(third)}), 15);
    EXPECT_EQ(Real("surface_resize", {double(third), 4, 6}), 1);
    // The resize was given no format, and the surface goes from format 15 to 6 while its id stays
    // the same.
    EXPECT_EQ(Real("surface_get_format", {double(third)}), 6);
    EXPECT_EQ(Real("surface_get_width", {double(third)}), 4);
    EXPECT_EQ(Real("surface_get_height", {double(third)}), 6);
    // A freed id raises nothing in these queries: the width answers -1 and the format 0.
    EXPECT_EQ(Real("surface_get_width", {double(first)}), -1);
    EXPECT_EQ(Real("surface_get_format", {double(first)}), 0);
    EXPECT_TRUE(errors.empty());

    // The device going away frees every surface; the counter carries on.
    ApplicationSurface_SetId(third);
    GR_Surface_FreeAll();
    EXPECT_EQ(Real("surface_exists", {double(third)}), 0);
    // Freeing all surfaces also forgets the application surface's id, which would otherwise name a
    // surface that is gone.
    EXPECT_EQ(ApplicationSurface_Id(), APPLICATION_SURFACE_INVALID);
    EXPECT_EQ(Real("surface_create", {8, 8}), third + 1);
}

TEST_F(Surfaces, BadSizesAndFormatsAreRefused) {
    const struct {
        std::vector<double> args;
        const char* message;
    } cases[] = {
        {{0, 8}, "Can't create a surface with either a width or height with a value less than or equal to zero"},
        {{8, -1}, "Can't create a surface with either a width or height with a value less than or equal to zero"},
        {{8, 8, 7}, "Surface can't be created with format 7"},
        {{8, 8, 5}, "Surface can't be created with format 5"},
    };
    for (const auto& c : cases) {
        errors.clear();
        // A refused create does both: it returns -1 and raises the message, so scripts can test
        // the id.
        EXPECT_EQ(Real("surface_create", c.args), -1) << c.message;
        EXPECT_TRUE(Raised(c.message)) << c.message;
    }
    // Larger than the device's largest texture: no surface, rather than one that cannot be drawn.
    errors.clear();
    EXPECT_EQ(Real("surface_create", {double(GR_D3D_GetMaxTextureSize() + 1), 8}), -1);
    const int32_t s = int32_t(Real("surface_create", {8, 8}));
    // The width of 8193 is refused before a result is written, so the marker from Call comes back,
    // and the width read below is still the old 8.
    EXPECT_EQ(Real("surface_resize", {double(s), 8193, 8}), -12345);
    EXPECT_TRUE(Raised("Invalid surface dimensions"));
    EXPECT_EQ(Real("surface_get_width", {double(s)}), 8);
    errors.clear();
    // Ids come from a rising counter, so s + 100 has not been handed out yet.
    Call("surface_resize", {double(s + 100), 8, 8});
    EXPECT_TRUE(Raised("Surface does not exist"));
    errors.clear();
    Call("draw_surface", {double(s + 100), 0, 0});
    EXPECT_TRUE(Raised("Trying to use non-existing surface."));
    errors.clear();
    // Freeing -1 is silently ignored, unlike drawing or resizing an id that does not exist.
    Call("surface_free", {-1});
    EXPECT_TRUE(errors.empty());
}

TEST_F(Surfaces, TargetStackLimitsAndWhatAResetRestores) {
    const int32_t a = int32_t(Real("surface_create", {8, 8}));
    const int32_t b = int32_t(Real("surface_create", {4, 4}));
    // Seventeen sets of one surface are taken; the eighteenth is refused.
    for (int i = 0; i < kSurfaceStackDepth; ++i) ASSERT_EQ(Real("surface_set_target", {double(a)}), 1) << i;
    // The refused set takes no entry here: exactly kSurfaceStackDepth resets succeed further down,
    // and after them the target reads -1.
    EXPECT_EQ(Real("surface_set_target", {double(a)}), 0);
    EXPECT_TRUE(Raised("Surface stack is full - ensure surface_reset_target() is called"));
    // A bound surface is neither freed nor resized.
    errors.clear();
    Call("surface_free", {double(a)});
    EXPECT_TRUE(Raised("It can not be freed until"));
    EXPECT_EQ(Real("surface_exists", {double(a)}), 1);
    Call("surface_resize", {double(a), 2, 2});
    EXPECT_TRUE(Raised("It can not be resized until"));
    for (int i = 0; i < kSurfaceStackDepth; ++i) ASSERT_EQ(Real("surface_reset_target", {}), 1) << i;
    EXPECT_EQ(Real("surface_get_target", {}), -1);

    // Sets that change the target each push the device's stack, which fills first.
    errors.clear();
    int accepted = 0;
    // Alternating a, b, a, b makes every set a real change of target. The bound is tested first,
    // so no further set is attempted once accepted reaches kSurfaceStackDepth.
    while (accepted < kSurfaceStackDepth && Real("surface_set_target", {double(accepted % 2 ? b : a)}) == 1) {
        ++accepted;
    }
    EXPECT_EQ(accepted, GR_RenderTarget_CurrentLevel());
    EXPECT_LT(accepted, kSurfaceStackDepth);
    // This message starts with a small "surface" where the earlier one has a capital. As Raised
    // compares case, the check shows that the device's limit was hit and not the script stack's.
    EXPECT_TRUE(Raised("surface stack is full - ensure surface_reset_target() is called")) << accepted;
    // The refused set stays on the stack with nothing changed, so it needs its reset too.
    EXPECT_EQ(GR_Surface_StackDepth(), accepted + 1);
    while (GR_Surface_StackDepth() > 0) EXPECT_EQ(Real("surface_reset_target", {}), 1);
    EXPECT_EQ(GR_RenderTarget_CurrentLevel(), 0);

    // A reset gives back the viewport, the view and the culling flag of its set.
    GR_D3D_SetViewport(2, 3, 20, 10);
    GR_D3D_SetViewArea(5, 6, 40, 20, 0);
    // The three states get values that differ from what the 4 x 4 surface will set, so a restore
    // can be told from a leftover.
    GR_Draw_SetCullingOff(false);
    ASSERT_EQ(Real("surface_set_target", {double(b)}), 1);
    EXPECT_EQ(GR_D3D_GetViewport().width, 4);
    EXPECT_EQ(GR_D3D_GetViewArea().width, 4);
    // Changed while the surface is set, so the reset has something to undo: the flag must read
    // false again afterwards.
    GR_Draw_SetCullingOff(true);
    ASSERT_EQ(Real("surface_reset_target", {}), 1);
    EXPECT_FALSE(GR_Draw_CullingOff());
    const ViewRect vp = GR_D3D_GetViewport();
    EXPECT_EQ(vp.x, 2);
    EXPECT_EQ(vp.width, 20);
    const ViewArea area = GR_D3D_GetViewArea();
    EXPECT_EQ(area.x, 5);
    EXPECT_EQ(area.width, 40);

    // Slot 1 does not push: the reset pops the slot-0 entry and empties slot 1 again.
    ASSERT_EQ(Real("surface_set_target", {double(a)}), 1);
    ASSERT_EQ(Real("surface_set_target_ext", {1, double(b)}), 1);
    EXPECT_EQ(Real("surface_get_target_ext", {1}), b);
    // A slot with nothing to report answers -1, the same as an emptied one, and not an error.
    EXPECT_EQ(Real("surface_get_target_ext", {4}), -1);
    ASSERT_EQ(Real("surface_reset_target", {}), 1);
    EXPECT_EQ(Real("surface_get_target_ext", {1}), -1);
    errors.clear();
    // With the stack empty a reset returns 0 and raises, where a matched one returns 1.
    EXPECT_EQ(Real("surface_reset_target", {}), 0);
    EXPECT_TRUE(Raised("Unbalanced surface stack. you are trying to pop a surface that has not been set."));
}

TEST_F(Surfaces, PixelsReadBackPerFormat) {
    // Each surface is cleared to a colour (0xAABBGGRR); the read-back answers per format.
    const struct {
        int format;
        uint32_t clear;
        // Compared as a whole number. For format 11 each channel is a 4-bit value times 17, for
        // example 12 * 17 = 204 = 0xCC, so 0xFFCC6633 survives the trip through 4 bits unchanged.
        double number;                 // the number formats: the colour with its alpha
        // Left empty for the number formats, which is how the loop picks its branch. For
        // 0xFF336699 red is the low byte, 0x99 = 153, and 153 / 255 = 0.6; green is 0x66 = 0.4 and
        // blue 0x33 = 0.2.
        std::vector<double> channels;  // the float formats: R, G, B, A
    } cases[] = {
        {6, 0x80336699u, double(0x80336699u), {}},
        // Channels exact in 4 bits (3, 6, 12, 15) come back scaled to bytes.
        {11, 0xFFCC6633u, double(0xFFCC6633u), {}},
        {15, 0xFF336699u, 0, {0.6, 0.4, 0.2, 1.0}},
    };
    for (const auto& c : cases) {
        const int32_t s = int32_t(Real("surface_create", {4, 4, double(c.format)}));
        ASSERT_GE(s, 0) << c.format;
        ASSERT_EQ(Real("surface_set_target", {double(s)}), 1);
        GR_Draw_Clear(c.clear);
        ASSERT_EQ(Real("surface_reset_target", {}), 1);
        RValue ext = Call("surface_getpixel_ext", {double(s), 1, 1});
        RValue plain = Call("surface_getpixel", {double(s), 1, 1});
        if (!c.channels.empty()) {
            ASSERT_EQ(RValue_Kind(ext), VALUE_ARRAY) << c.format;
            ASSERT_EQ(RValue_Kind(plain), VALUE_ARRAY) << c.format;
            ASSERT_EQ(ext.array->length, 4);
            for (int i = 0; i < 4; ++i) EXPECT_NEAR(ext.array->ElementAt(i)->real, c.channels[size_t(i)], 0.01) << i;
        } else {
            ASSERT_EQ(RValue_Kind(ext), VALUE_REAL) << c.format;
            EXPECT_EQ(ext.real, c.number) << c.format << std::hex << " " << uint32_t(ext.real);
            // The plain read drops the alpha byte: 0x80336699 comes back as 0x336699.
            EXPECT_EQ(plain.real, double(uint32_t(c.number) & 0xFFFFFFu)) << c.format;
        }
        // The float format returns arrays that this test owns, so both results are released on
        // every pass.
        RValue_Release(ext);
        RValue_Release(plain);
        // Outside the surface: 0.
        EXPECT_EQ(Real("surface_getpixel_ext", {double(s), 4, 0}), 0);
    }
    // The streamed text is evaluated only when the check fails, which is when the list has a front
    // element.
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(Surfaces, CopyPlacesTheSourceAndDrawingShowsIt) {
    const int32_t source = int32_t(Real("surface_create", {4, 4}));
    const int32_t destination = int32_t(Real("surface_create", {8, 8}));
    ASSERT_EQ(Real("surface_set_target", {double(destination)}), 1);
    // Gives the pixels the copy leaves alone a known value, so that the 0 expected outside the
    // copied area means something.
    GR_Draw_Clear(0xFF000000u);
    GR_Surface_PopTarget();
    ASSERT_EQ(Real("surface_set_target", {double(source)}), 1);
    GR_Draw_Clear(0xFF0000FFu);
    GR_Surface_PopTarget();
    Call("surface_copy", {double(destination), 2, 3, double(source)});
    // The 4 x 4 source placed at (2, 3) covers columns 2 to 5 and rows 3 to 6. The first two
    // checks are its opposite corners, the next two the columns just left and right of it.
    EXPECT_EQ(Real("surface_getpixel", {double(destination), 2, 3}), 0x0000FF);
    EXPECT_EQ(Real("surface_getpixel", {double(destination), 5, 6}), 0x0000FF);
    EXPECT_EQ(Real("surface_getpixel", {double(destination), 1, 3}), 0);
    EXPECT_EQ(Real("surface_getpixel", {double(destination), 6, 3}), 0);
    // The destination drawn onto the frame at (10, 10).
    Call("draw_surface", {double(destination), 10, 10});
    // The draw is batched, so it must be flushed before the frame's pixels are read.
    VertexBatch_Flush();
    // Frame pixel (12, 13) is destination pixel (2, 3), the first red one; (11, 13) is column 1,
    // still black.
    EXPECT_EQ(Pixel(12, 13), 0xFF0000FFu);
    EXPECT_EQ(Pixel(11, 13) & 0xFFFFFFu, 0u);
    EXPECT_EQ(Real("draw_getpixel", {12, 13}), 0x0000FF);
    EXPECT_EQ(Real("draw_getpixel_ext", {12, 13}), double(0xFF0000FFu));
    EXPECT_TRUE(errors.empty());
}

// Uses no fixture because the conversion works on bytes in memory and needs no device.
TEST(PixelValues, EachFormatBecomesANumberOrAnArray) {
    RValue v{};
    const uint8_t rgba[4] = {1, 2, 3, 4};
    Pixel_ToValue(rgba, GpuFormat::R8G8B8A8_Unorm, v);
    // Red is the lowest byte, so the bytes 1, 2, 3, 4 give 0x04030201 = 67305985.
    EXPECT_EQ(v.real, 1 + 2 * 256.0 + 3 * 65536.0 + 4 * 16777216.0);
    const uint16_t word = 0xF08F;  // A 15, R 0, G 8, B 15
    Pixel_ToValue(&word, GpuFormat::B4G4R4A4_Unorm, v);
    // Each 4-bit channel is multiplied by 17 to fill a byte: 8 becomes 136 and 15 becomes 255. The
    // result is put in R, G, B, A order although the word stores blue lowest.
    EXPECT_EQ(v.real, 0 + 136 * 256.0 + 255 * 65536.0 + 255 * 16777216.0);
    Pixel_ToValue(rgba, GpuFormat::R8G8_Unorm, v);
    // Only the channels the format has are read: the bytes 3 and 4 in the same buffer do not
    // count.
    EXPECT_EQ(v.real, 1 + 2 * 256.0);
    Pixel_ToValue(rgba, GpuFormat::R8_Unorm, v);
    EXPECT_EQ(v.real, 1);
    const uint16_t half = 0x3C00;  // 1.0
    Pixel_ToValue(&half, GpuFormat::R16_Float, v);
    ASSERT_EQ(RValue_Kind(v), VALUE_ARRAY);
    EXPECT_EQ(v.array->ElementAt(0)->real, 1.0);
    // A float format with one channel still gives four elements, and the missing ones are 0, alpha
    // included.
    EXPECT_EQ(v.array->ElementAt(3)->real, 0.0);
    RValue_Release(v);
}

TEST_F(Surfaces, GuiUnitsFollowTheLetterboxedApplicationSurface) {
    DisplayState& ds = Display_State();
    // The window is wider than the 640 x 480 surface. The scale is the smaller of 1280 / 640 = 2
    // and 720 / 480 = 1.5, so the picture is 960 x 720 with (1280 - 960) / 2 = 160 pixels on
    // either side.
    ds.backBufferWidth = 1280;
    ds.backBufferHeight = 720;
    ds.keepAspect = true;
    AppSurface_ResetSettings();
    GR_D3D_SetRenderSize(640, 480);
    AppSurface_PrepareFrame(1280, 720);
    ASSERT_TRUE(AppSurface_InUse());
    int32_t rect[4];
    AppSurface_WindowRect(1280, 720, rect);
    EXPECT_EQ(rect[0], 160);
    EXPECT_EQ(rect[1], 0);
    EXPECT_EQ(rect[2], 1120);
    EXPECT_EQ(rect[3], 720);

    // Static so that the sink, a lambda without captures, can write to it.
    static float region[4];
    GUI_SetRegionSink([](float l, float t, float r, float b) {
        region[0] = l, region[1] = t, region[2] = r, region[3] = b;
    });
    GUI_ResetDefaults();
    GUI_RestoreView();
    const GUITransform t = GUI_ComputeTransform();
    EXPECT_FLOAT_EQ(t.scaleX, 1.5f);
    EXPECT_FLOAT_EQ(t.scaleY, 1.5f);
    // GUI (0, 0) is the surface's top-left in the window; the region reaches into both margins.
    EXPECT_FLOAT_EQ(GUI_InverseMatrix().m[12], 0.0f * 1.5f - 160.0f / 1.5f);
    // The margins of 160 window pixels are about 106.7 GUI units at scale 1.5, so the region
    // starts left of 0 and ends right of 640. There is no margin above or below, hence exactly 0
    // and 480.
    EXPECT_LT(region[0], 0);
    EXPECT_GT(region[2], 640);
    EXPECT_EQ(region[1], 0);
    EXPECT_EQ(region[3], 480);

    // A GUI size of 0 keeps the transform; -1 follows the surface again.
    GUI_SetSize(0, 0);
    EXPECT_FLOAT_EQ(GUI_ComputeTransform().scaleX, 1.5f);
    GUI_SetSize(320, 240);
    // The picture is still 960 pixels wide, and 960 / 320 = 3.
    EXPECT_FLOAT_EQ(GUI_ComputeTransform().scaleX, 3.0f);
    GUI_SetSize(-1, -1);
    EXPECT_FLOAT_EQ(GUI_ComputeTransform().scaleX, 1.5f);
    // Maximised without offsets: GUI (0, 0) is the window's top-left.
    GUI_SetMaximise(1, 1, kGuiOffsetNotGiven, kGuiOffsetNotGiven);
    const GUITransform m = GUI_ComputeTransform();
    // The view's translation is minus half the 1280 x 720 window, with no 160-pixel margin in it.
    EXPECT_FLOAT_EQ(m.view.m[12], -640.0f);
    EXPECT_FLOAT_EQ(m.view.m[13], -360.0f);
    GUI_ResetDefaults();
    // The sink and the display sizes are shared state, so they are put back for the tests that
    // follow.
    GUI_SetRegionSink(nullptr);

    ds.backBufferWidth = ds.backBufferHeight = kFrameSize;
    GR_Surface_FreeAll();
    AppSurface_ResetSettings();
}

TEST_F(Surfaces, TheApplicationSurfaceKeepsItsAspectInTheWindow) {
    const int32_t s = int32_t(Real("surface_create", {16, 8}));
    ASSERT_EQ(Real("surface_set_target", {double(s)}), 1);
    GR_Draw_Clear(0xFF0000FFu);
    GR_Surface_PopTarget();
    for (bool keep : {true, false}) {
        // Cleared on each pass, so a red pixel left by one pass cannot count in the next.
        Clear(0xFF000000u);
        // The 16 x 8 surface fits a 32 x 32 window at scale 2, which fills rows 8 to 23. The
        // checks sit on both sides of those two edges.
        AppSurface_DrawToWindow(s, 0, 0, kFrameSize, kFrameSize, keep, true);
        // Kept: 32 x 16 with 8-pixel margins above and below; else the whole window.
        EXPECT_EQ(Pixel(5, 7), keep ? 0xFF000000u : 0xFF0000FFu) << keep;
        EXPECT_EQ(Pixel(5, 8), 0xFF0000FFu) << keep;
        EXPECT_EQ(Pixel(30, 23), 0xFF0000FFu) << keep;
        EXPECT_EQ(Pixel(30, 24), keep ? 0xFF000000u : 0xFF0000FFu) << keep;
    }
    EXPECT_TRUE(errors.empty());
}

}  // namespace

namespace {

// The frame target copied onto a stand-in back buffer for each display orientation: where the
// frame's red top-left quarter lands.
TEST_F(Surfaces, PresentBlitTurnsTheFrameForTheOrientation) {
    GpuRef<GpuTexture2D> back;
    GpuRef<GpuRenderTargetView> view = MakeTarget(back, kFrameSize, kFrameSize);
    DisplayState& ds = Display_State();
    // Display_PresentBlit draws to the view held in the display state, so pointing it at this
    // texture lets the result be read back.
    ds.backBufferView = view;
    Clear(0xFF000000u);
    GR_Draw_SetColour(0x0000FF);
    // The far corner is inclusive, so for a 32-pixel frame this fills 0 to 15 both ways: 256
    // pixels, a quarter of 1024.
    GR_Draw_Rectangle(0, 0, kFrameSize / 2 - 1, kFrameSize / 2 - 1, false);
    VertexBatch_Flush();
    const struct {
        int orientation;
        int x, y;  // a pixel of the quarter that is red afterwards
    } cases[] = {{0, 4, 4}, {8, 28, 28}, {1, 4, 28}, {2, 28, 4}};
    // The frame is drawn once and presented four times; the orientation is all that changes
    // between passes.
    for (const auto& c : cases) {
        Display_SetOrientation(c.orientation);
        ASSERT_TRUE(Display_PresentBlit());
        const std::vector<uint32_t> words = ReadWords(back.Get());
        ASSERT_EQ(words.size(), size_t(kFrameSize * kFrameSize));
        int red = 0;
        // Adds 1 for a red word and 0 otherwise, with the alpha byte masked off.
        for (uint32_t w : words) red += (w & 0xFFFFFFu) == 0x0000FFu;
        EXPECT_EQ(red, kFrameSize * kFrameSize / 4) << c.orientation;  // a turn, never a collapse
        EXPECT_EQ(words[size_t(c.y * kFrameSize + c.x)] & 0xFFFFFFu, 0x0000FFu) << c.orientation;
    }
    Display_SetOrientation(0);
    // The display state outlives this test, so its reference to the local target is dropped along
    // with the orientation.
    ds.backBufferView = GpuRef<GpuRenderTargetView>();
}

// The saves refuse surfaces they cannot write and write nothing then; a screen rectangle wholly off
// the window saves nothing.
TEST_F(Surfaces, SavesRaiseForOtherFormatsAndUnknownSurfaces) {
    // Calls a save built-in with the file name put in its place among the numbers. Call cannot be
    // used, as it passes reals only. The lambda returns nothing because ASSERT needs a void
    // function.
    auto save = [&](const char* name, std::vector<double> numbers, const char* file) {
        int32_t id = -1;
        BuiltinFn fn = nullptr;
        ASSERT_TRUE(Builtin_FindId(name, &id)) << name;
        Builtin_GetInfo(id, nullptr, &fn, nullptr);
        std::vector<RValue> values(numbers.size() + 1);
        // Names starting with "screen" take the file first, the others after the surface id. So
        // surface_save_part with {r8, 0, 0, 2, 2} is passed r8, file, 0, 0, 2, 2.
        const size_t fileAt = std::string(name).rfind("screen", 0) == 0 ? 0 : 1;
        for (size_t i = 0, n = 0; i < values.size(); ++i) {
            if (i == fileAt) {
                RValue_FromText(values[i], file);
            } else {
                RValue_FromReal(values[i], numbers[n++]);
            }
        }
        RValue result{};
        fn(result, nullptr, nullptr, int(values.size()), values.data());
        for (RValue& v : values) RValue_Release(v);
    };
    const int32_t r8 = int32_t(Real("surface_create", {4, 4, 12}));
    // A device may not support this format; the create then gives no surface and the two refusals
    // are skipped.
    if (r8 >= 0) {
        save("surface_save", {double(r8)}, "saves-test/r8.png");
        save("surface_save_part", {double(r8), 0, 0, 2, 2}, "saves-test/r8.png");
        EXPECT_TRUE(Raised("F_SurfaceSave: surface format is surface_r8unorm but must be surface_rgba8unorm"));
        EXPECT_TRUE(Raised("F_SurfaceSavePart: surface format is surface_r8unorm but must be surface_rgba8unorm"));
    }
    errors.clear();
    save("surface_save", {9999}, "saves-test/none.png");
    // Compares the whole list, so exactly one error may be raised; that is why it was cleared just
    // above.
    EXPECT_EQ(errors, std::vector<std::string>{"Trying to use non-existing surface."});
    // Column kFrameSize is the first one past the right edge. In the next call columns -20 to -11
    // lie wholly to the left.
    save("screen_save_part", {double(kFrameSize), 0, 10, 10}, "saves-test/off.png");
    save("screen_save_part", {-20, 0, 10, 10}, "saves-test/off.png");
    // Covers all the saves above at once: not even the folder may appear, so nothing else should
    // write to this path.
    EXPECT_FALSE(std::filesystem::exists(Win32_GetSaveDirectory() + "saves-test"));
}

}  // namespace

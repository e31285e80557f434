// The display device over the recording fake and a scripted window (no GL), and end to end on the
// OpenGL device of the hidden test window.
#include "gfx/display_device.h"
#include "gfx/gr_texture.h"
#include "gfx/texture_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/base/console.h"
#include "gfx/display_view.h"
#include "gfx/frame_pacing.h"
#include "gfx/gfx_services.h"
#include "gfx/matrix.h"
#include "gpu_fixture.h"
#include "platform/gpu/recording_gpu.h"
#include "platform/os/os_clock.h"
#include "platform/window/platform_window.h"
#include "platform/window/scripted_window.h"
#include "runner/window.h"

namespace {

std::string* g_console = nullptr;
std::vector<std::string>* g_boxes = nullptr;

// Display state, pacing and window state start clean; the clock only moves when something sleeps.
class DisplayTestBase : public testing::Test {
protected:
    void SetUp() override {
        g_console = &console;
        g_boxes = &boxes;
        Console_SetCapture([](const char* text) { *g_console += text; });
        Display_SetMessageBox([](const char* text, const char*) { g_boxes->push_back(text); });
        m_previousClock = Platform_SetClockSource(&clock);
        Display_ResetPacing();
        Display_SetFrameInputs(60.0, 1, 0);
    }
    void TearDown() override {
        GR_D3D_Shutdown();
        GR_Texture_FreeAll();  // the runner's shutdown frees the table after the device
        Display_State() = DisplayState{};
        Display_ResetPacing();
        Window_Shutdown();
        Platform_SetClockSource(m_previousClock);
        Display_SetMessageBox(nullptr);
        Console_SetCapture(nullptr);
        g_console = nullptr;
        g_boxes = nullptr;
    }

    FakeClock clock{1000000};
    std::string console;
    std::vector<std::string> boxes;

private:
    ClockSource* m_previousClock = nullptr;
};

class DisplayFake : public DisplayTestBase {
protected:
    void SetUp() override {
        DisplayTestBase::SetUp();
        m_previousWindow = Platform_SetWindow(&window);
        window.exists = true;
        window.clientWidth = 640;
        window.clientHeight = 480;
        window.clientX = 100;
        window.clientY = 50;
        window.focused = true;
        m_previousFactory = Gpu_SetDeviceFactory(Gpu_CreateRecordingDevice);
        Gpu_ResetRecording();
    }
    void TearDown() override {
        DisplayTestBase::TearDown();
        Gpu_SetDeviceFactory(m_previousFactory);
        Platform_SetWindow(m_previousWindow);
        EXPECT_EQ(Gpu_Recording().devicesAlive, 0);
        Gpu_ResetRecording();
    }
    bool Init(uint32_t flags = 0, int w = 640, int h = 480) { return GR_D3D_Init(nullptr, w, h, flags); }
    std::vector<uint8_t> BackBufferBytes() { return *Gpu_RecordingBytes(Display_State().backBuffer.Get()); }

    ScriptedWindow window;

private:
    PlatformWindow* m_previousWindow = nullptr;
    GpuDeviceFactory m_previousFactory = nullptr;
};

TEST_F(DisplayFake, StartsWithHardwareDeviceAndBlackBackBuffer) {
    ASSERT_TRUE(Init(kDisplayVsync | kDisplayKeepAspect));
    DisplayState& s = Display_State();
    ASSERT_TRUE(s.device);
    EXPECT_NE(console.find("DirectX11: Using hardware device\n"), std::string::npos);
    EXPECT_EQ(Gpu_Recording().Count("CreateDevice hardware 7"), 1);
    EXPECT_EQ(s.backBufferWidth, 640);
    EXPECT_EQ(s.backBufferHeight, 480);
    EXPECT_EQ(s.desktopWidth, 1920);  // the first output's desktop rectangle
    EXPECT_TRUE(s.vsync);
    EXPECT_TRUE(s.keepAspect);
    EXPECT_FALSE(s.linearFiltering);
    EXPECT_TRUE(s.deviceReady);
    EXPECT_EQ(GR_D3D_GetMaxTextureSize(), 16384);
    EXPECT_EQ(s.multisampleBits, 0u);
    // The back buffer is bound alone and cleared to opaque black.
    const RecordingBindings* b = Gpu_RecordingBindings(s.context.Get());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->targets[0], s.backBufferView.Get());
    EXPECT_EQ(b->depth, nullptr);
    const std::vector<uint8_t> bytes = BackBufferBytes();
    for (size_t i = 0; i < bytes.size(); i += 4) ASSERT_EQ(bytes[i + 3], 255);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(DisplayFake, DeviceCreationFallsBack) {
    struct Case {
        const char* name;
        GpuResult hardware, warp;
        bool reject11_1;
        std::vector<std::string> creations;
        const char* log;
    };
    const Case cases[] = {
        {"runtime without 11_1 retries the same driver",
         GPU_OK,
         GPU_OK,
         true,
         {"CreateDevice hardware 7", "CreateDevice hardware 6"},
         "DirectX11: Using hardware device\n"},
        {"no hardware device takes the software one",
         GPU_E_FAIL,
         GPU_OK,
         false,
         {"CreateDevice hardware 7", "CreateDevice warp 7"},
         "DirectX11: Using warp device\n"},
        {"neither leaves the display without a device",
         GPU_E_FAIL,
         GPU_E_FAIL,
         false,
         {"CreateDevice hardware 7", "CreateDevice warp 7"},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Gpu_ResetRecording();
        console.clear();
        boxes.clear();
        Gpu_Recording().hardwareResult = c.hardware;
        Gpu_Recording().warpResult = c.warp;
        Gpu_Recording().rejectLevel11_1 = c.reject11_1;
        Display_CreateDevice();
        std::vector<std::string> creations;
        for (const std::string& call : Gpu_Recording().calls) {
            if (call.rfind("CreateDevice", 0) == 0) creations.push_back(call);
        }
        EXPECT_EQ(creations, c.creations);
        if (c.log != nullptr) {
            EXPECT_NE(console.find(c.log), std::string::npos);
            EXPECT_TRUE(Display_State().device);
        } else {
            EXPECT_FALSE(Display_State().device);
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_NE(boxes[0].find("HRESULT: 0x80004005"), std::string::npos);
        }
        Display_State().context.Reset();
        Display_State().device.Reset();
    }
    // Without a device, frames neither begin nor end.
    EXPECT_FALSE(GR_D3D_BeginFrame());
    EXPECT_FALSE(GR_D3D_EndFrame(true));
}

TEST_F(DisplayFake, FailureReportNamesTheCallAndTheFileOnly) {
    ASSERT_TRUE(Init());
    Display_CheckResult(GPU_OK, "ignored", "a.cpp", 1);
    Display_CheckResult(GPU_FALSE, "ignored", "a.cpp", 1);
    EXPECT_TRUE(boxes.empty());
    Display_CheckResult(GPU_E_INVALIDARG, "GR_D3D_Device->CreateBuffer", "C:\\src\\gfx/display.cpp", 42);
    Display_CheckResult(GPU_E_OUTOFMEMORY, "X", "nopath.cpp", 7);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0],
              "Win32 function failed: HRESULT: 0x80070057\n\nCall: GR_D3D_Device->CreateBuffer at line 42 in "
              "file /display.cpp");
    EXPECT_EQ(boxes[1], "Win32 function failed: HRESULT: 0x8007000e\n\nCall: X at line 7 in file nopath.cpp");

    // A device loss whose reason is another code is shown once, with the reason; later reports are
    // silent until a device is made again.
    boxes.clear();
    Display_State().device->SimulateDeviceLoss(GPU_ERROR_DEVICE_HUNG);
    Display_CheckResult(GPU_ERROR_DEVICE_REMOVED, "", "d.cpp", 3);
    Display_CheckResult(GPU_E_INVALIDARG, "", "d.cpp", 4);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find("\nDevice lost - reason: 0x887a0006\n"), std::string::npos);
    Display_CreateDevice();
    Display_CheckResult(GPU_E_INVALIDARG, "", "d.cpp", 5);
    EXPECT_EQ(boxes.size(), 2u);

    // A loss reported as removal itself goes to the console only.
    boxes.clear();
    console.clear();
    Display_State().device->SimulateDeviceLoss(GPU_ERROR_DEVICE_REMOVED);
    Display_CheckResult(GPU_ERROR_DEVICE_REMOVED, "", "d.cpp", 6);
    EXPECT_TRUE(boxes.empty());
    EXPECT_NE(console.find("Device lost - reason: 0x887a0005"), std::string::npos);
}

// A lost device found by a present or by the second swap-chain resize is rebuilt with its swap chain;
// frames go on on the new device.
TEST_F(DisplayFake, DeviceLossRebuildsDeviceAndSwapChain) {
    ASSERT_TRUE(Init());
    DisplayState& s = Display_State();
    GpuDevice* first = s.device.Get();
    Gpu_Recording().presentResults = {GPU_ERROR_DEVICE_RESET};
    ASSERT_TRUE(GR_D3D_BeginFrame());
    ASSERT_TRUE(GR_D3D_EndFrame(true));
    EXPECT_EQ(Gpu_Recording().devicesMade, 2);
    EXPECT_NE(s.device.Get(), first);
    EXPECT_TRUE(s.deviceReady);
    ASSERT_TRUE(s.backBufferView);
    EXPECT_EQ(s.backBuffer->Desc().width, 640u);
    EXPECT_EQ(Gpu_RecordingBindings(s.context.Get())->targets[0], s.backBufferView.Get());
    Gpu_Recording().ClearCalls();
    ASSERT_TRUE(GR_D3D_BeginFrame());
    ASSERT_TRUE(GR_D3D_EndFrame(true));
    EXPECT_EQ(Gpu_Recording().Count("Present"), 1);

    // Only the second resize answer counts.
    Gpu_Recording().resizeResults = {GPU_ERROR_DEVICE_REMOVED};
    Display_SetupSwapChain(nullptr, 320, 200, 0);
    EXPECT_EQ(Gpu_Recording().devicesMade, 2);
    EXPECT_EQ(s.backBuffer->Desc().width, 320u);
    Gpu_Recording().resizeResults = {GPU_OK, GPU_ERROR_DEVICE_REMOVED};
    Display_SetupSwapChain(nullptr, 400, 300, 0);
    EXPECT_EQ(Gpu_Recording().devicesMade, 3);
    EXPECT_EQ(s.backBuffer->Desc().width, 400u);
    EXPECT_FALSE(s.resizingSwapChain);
}

TEST_F(DisplayFake, InvalidPresentRebuildsTheSwapChainOnlyWithFocus) {
    ASSERT_TRUE(Init());
    Gpu_Recording().presentResults = {GPU_ERROR_INVALID_CALL, GPU_ERROR_INVALID_CALL};
    window.focused = false;
    const int64_t before = clock.SleptMicros();
    ASSERT_TRUE(Display_Present());
    EXPECT_EQ(Gpu_Recording().Count("ResizeBuffers"), 0);
    window.focused = true;
    ASSERT_TRUE(Display_Present());
    EXPECT_EQ(Gpu_Recording().Count("ResizeBuffers"), 2);
    EXPECT_GE(clock.SleptMicros() - before, 1000000);
    EXPECT_TRUE(boxes.empty());
}

// Headless there is no vertical blank to time: the first paced present falls back to sleeping, and
// presents go out with interval 1 under vsync and 0 without it.
TEST_F(DisplayFake, PresentsPaceBySleepingWithTheSwapInterval) {
    ASSERT_TRUE(Init(kDisplayVsync));
    ASSERT_TRUE(Display_Present());
    EXPECT_TRUE(Display_Pacing().sleepFallback);
    EXPECT_EQ(window.CountOf("Show"), 10);  // shown ten times at the first present
    Gpu_Recording().ClearCalls();
    ASSERT_TRUE(GR_D3D_EndFrame(true));
    Display_SetVsync(false);
    ASSERT_TRUE(GR_D3D_EndFrame(true));
    std::vector<std::string> presents;
    for (const std::string& c : Gpu_Recording().calls) {
        if (c.rfind("Present", 0) == 0) presents.push_back(c);
    }
    EXPECT_EQ(presents, (std::vector<std::string>{"Present 1 0", "Present 0 0"}));
    // In the frame a mode change is applied nothing is presented.
    Display_SetFrameInputs(60.0, 1, 1);
    Gpu_Recording().ClearCalls();
    ASSERT_TRUE(GR_D3D_EndFrame(true));
    EXPECT_EQ(Gpu_Recording().Count("Present"), 0);
}

// The display mode of the monitor the window is on can lower the refresh rate, never raise it above
// the composition rate; an unknown mode keeps the rate.
TEST_F(DisplayFake, PresentTakesTheRefreshRateFromTheMonitorsMode) {
    ASSERT_TRUE(Init());
    window.refreshRates = {144};
    ASSERT_TRUE(Display_Present());
    EXPECT_EQ(Display_Pacing().refreshRate, 60.0);
    window.refreshRates = {30};
    ASSERT_TRUE(Display_Present());
    EXPECT_EQ(Display_Pacing().refreshRate, 30.0);
    window.refreshRates = {};
    ASSERT_TRUE(Display_Present());
    EXPECT_EQ(Display_Pacing().refreshRate, 30.0);
}

TEST_F(DisplayFake, ShowsTheWindowOnceWithTheFlag) {
    ASSERT_TRUE(Init(kDisplayShowWindowOnce));
    ASSERT_TRUE(Display_Present());
    ASSERT_TRUE(Display_Present());
    EXPECT_EQ(window.CountOf("Show"), 1);
}

// Starting in full screen takes the monitor's size; leaving full screen restores the size asked for
// at start-up, once, centred on the monitor.
TEST_F(DisplayFake, FullScreenStartAndLeave) {
    window.displays = {PlatformRect{0, 0, 1280, 1024}};
    ASSERT_TRUE(Init(kDisplayStartFullscreen, 640, 480));
    DisplayState& s = Display_State();
    EXPECT_TRUE(s.fullscreenActive);
    EXPECT_TRUE(Window_GetFullscreenInForce());
    EXPECT_EQ(s.backBufferWidth, 1280);
    EXPECT_EQ(s.backBuffer->Desc().height, 1024u);
    EXPECT_EQ(s.startupWindowedWidth, 640);
    EXPECT_FALSE(window.Logged("SetBordered 1"));

    Window_SetFullscreen(false);
    ASSERT_TRUE(GR_D3D_ApplyDisplayMode());
    EXPECT_FALSE(s.fullscreenActive);
    EXPECT_EQ(window.CountOf("SetBordered 1"), 1);  // the windowed style comes back
    EXPECT_EQ(s.backBufferWidth, 640);
    EXPECT_EQ(s.backBuffer->Desc().height, 480u);
    EXPECT_EQ(s.startupWindowedWidth, -1);
    EXPECT_TRUE(window.Logged("SetClientPosition " + std::to_string((1280 - 640) / 2) + " " +
                              std::to_string((1024 - 480) / 2)));
    EXPECT_NE(console.find("Resizing window..."), std::string::npos);
    int w = 0, h = 0;
    GR_D3D_GetDisplaySize(w, h);
    EXPECT_EQ(w, 640);
    EXPECT_EQ(h, 480);
}

TEST_F(DisplayFake, OccludedFullScreenStaysRequestedAndWindowed) {
    ASSERT_TRUE(Init());
    Gpu_Recording().fullscreenResult = GPU_ERROR_NOT_CURRENTLY_AVAILABLE;
    Window_SetFullscreen(true);
    ASSERT_TRUE(GR_D3D_ApplyDisplayMode());
    DisplayState& s = Display_State();
    EXPECT_TRUE(s.fullscreenRequested);
    EXPECT_FALSE(s.fullscreenActive);
    EXPECT_NE(console.find("occluded by something"), std::string::npos);
    // The next rebuild tries again.
    Gpu_Recording().fullscreenResult = GPU_OK;
    ASSERT_TRUE(GR_D3D_ApplyDisplayMode());
    EXPECT_TRUE(s.fullscreenActive);
    EXPECT_EQ(s.backBufferWidth, 1920);
}

// Full screen refused leaves the window as it is: the back buffer and the display take the window's
// size, not the monitor's, so the frame is drawn for the window it is shown in. Taken, it is the
// monitor's again.
TEST_F(DisplayFake, RefusedFullScreenDrawsForTheWindowItHas) {
    window.displays = {PlatformRect{0, 0, 1280, 800}};
    window.clientWidth = 1280;
    window.clientHeight = 720;
    ASSERT_TRUE(Init(0, 1280, 720));
    Gpu_Recording().fullscreenResult = GPU_ERROR_NOT_CURRENTLY_AVAILABLE;
    Window_SetFullscreen(true);
    ASSERT_TRUE(GR_D3D_ApplyDisplayMode());
    DisplayState& s = Display_State();
    EXPECT_FALSE(s.fullscreenActive);
    EXPECT_EQ(s.backBuffer->Desc().width, 1280u);
    EXPECT_EQ(s.backBuffer->Desc().height, 720u);
    EXPECT_EQ(s.backBufferHeight, 720);
    EXPECT_EQ(s.clientHeight, 720);
    int w = 0, h = 0;
    GR_D3D_GetDisplaySize(w, h);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 720);

    Gpu_Recording().fullscreenResult = GPU_OK;
    ASSERT_TRUE(GR_D3D_ApplyDisplayMode());
    EXPECT_TRUE(s.fullscreenActive);
    EXPECT_EQ(s.backBuffer->Desc().height, 800u);
    GR_D3D_GetDisplaySize(w, h);
    EXPECT_EQ(h, 800);
}

// A start in full screen that is refused draws for the window as created.
TEST_F(DisplayFake, RefusedFullScreenStartDrawsForTheWindow) {
    window.displays = {PlatformRect{0, 0, 1280, 1024}};
    Gpu_Recording().fullscreenResult = GPU_ERROR_NOT_CURRENTLY_AVAILABLE;
    ASSERT_TRUE(Init(kDisplayStartFullscreen, 640, 480));
    DisplayState& s = Display_State();
    EXPECT_FALSE(s.fullscreenActive);
    EXPECT_EQ(s.backBuffer->Desc().width, 640u);
    EXPECT_EQ(s.backBuffer->Desc().height, 480u);
    EXPECT_NE(console.find("occluded by something"), std::string::npos);
}

// A mode change to the size the back buffer has keeps the window in place; another size centres it.
TEST_F(DisplayFake, WindowedSizeChangeCentresOnlyWhenTheSizeChanges) {
    ASSERT_TRUE(Init());
    window.log.clear();
    Window_SetSize(640, 480);  // the size it has: nothing pending
    ASSERT_TRUE(GR_D3D_ApplyDisplayMode());
    for (const std::string& line : window.log)
        EXPECT_EQ(line.rfind("SetClientPosition", 0), std::string::npos) << line;

    Window_SetSize(800, 600);
    ASSERT_TRUE(GR_D3D_ApplyDisplayMode());
    DisplayState& s = Display_State();
    EXPECT_EQ(s.backBufferWidth, 800);
    EXPECT_EQ(s.backBuffer->Desc().width, 800u);
    EXPECT_TRUE(window.Logged("SetClientPosition 560 240"));
    int w = 0, h = 0;
    Window_GetRequestedSize(w, h);
    EXPECT_EQ(w, -1);
}

TEST_F(DisplayFake, AntialiasKeepsOnlyLevelsTheDeviceOffers) {
    Gpu_Recording().multisampleQuality = 1;
    ASSERT_TRUE(Init());
    EXPECT_EQ(Display_State().multisampleBits, 0x1eu);
    Display_SetAntialias(4);
    EXPECT_EQ(Display_State().antialias, 4);
    Display_SetAntialias(3 << 5);
    EXPECT_EQ(Display_State().antialias, 0);
}

// A view area becomes the current view and projection; the world matrix stays.
TEST_F(DisplayFake, ViewAreaSetsTheCurrentMatricesKeepingTheWorld) {
    ASSERT_TRUE(Init());
    Matrix44 world = Matrix_Identity();
    world.m[12] = 5.0f;
    Matrix_Set(kMatrixWorld, world);
    GR_D3D_SetViewArea(10, 20, 300, 200, 30);
    float view[16], projection[16];
    GR_D3D_GetViewAreaMatrices(view, projection);
    Matrix44 current;
    Matrix_Get(kMatrixView, current);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(current.m[i], view[i]) << i;
    Matrix_Get(kMatrixProjection, current);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(current.m[i], projection[i]) << i;
    Matrix_Get(kMatrixWorld, current);
    EXPECT_EQ(current.m[12], 5.0f);
}

// The cursor queries answer the pointer's screen position; the setter moves it only with focus, in
// client coordinates of the window.
TEST_F(DisplayFake, CursorIsReadOnTheScreenAndMovedOnlyWithFocus) {
    ASSERT_TRUE(Init());
    window.cursorScreenX = 1500;
    window.cursorScreenY = -20;
    EXPECT_EQ(Display_GetCursorX(), 1500);
    EXPECT_EQ(Display_GetCursorY(), -20);
    window.cursorReadable = false;  // no answer: the window's mouse position on the screen
    EXPECT_EQ(Display_GetCursorX(), 100 + Window_GetMouseX());
    EXPECT_EQ(Display_GetCursorY(), 50 + Window_GetMouseY());

    Win32_WindowProc(WindowEvent{WindowEventKind::FocusGained});
    Display_SetCursorPos(130, 90);
    EXPECT_TRUE(window.Logged("WarpMouse 30 40"));
    window.focused = false;
    Win32_WindowProc(WindowEvent{WindowEventKind::FocusLost});
    window.log.clear();
    Display_SetCursorPos(10, 10);
    EXPECT_FALSE(window.Logged("WarpMouse -90 -40"));
}

// Frames that begin with a whole clear of their own entry, each in its own colour (0xAABBGGRR):
// what each frame was drawn into, what the back buffer shows after each present (its pixel 0, 0 in
// the same order), and what reads of the frame target saw.
struct DirectFrames {
    std::vector<bool> direct;
    std::vector<uint32_t> presented;
    uint32_t readInFrame = 0, readBetween = 0;
    bool directAfterReadInFrame = true;
    bool directWhenTurned = true;
};
constexpr uint32_t kFrameColours[] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFF00FFFFu, 0xFFFFFF00u, 0xFFFF00FFu};

uint32_t ReadFrameTargetPixel() {
    std::vector<uint8_t> bytes;
    GpuFormat format = GpuFormat::Unknown;
    if (!GR_Screen_ReadPixels(0, 0, 1, 1, bytes, format) || bytes.size() < 4) return 0;
    EXPECT_EQ(format, GpuFormat::R8G8B8A8_Unorm);
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t(bytes[3]) << 24;
}

// Frame 1 knows nothing of the frame before it and keeps the frame target; frames 2 to 4 go straight
// into the back buffer; frame 3 is read while it draws, frame 4 between frames (which keeps the
// frame target for frame 5 on); frame 6 runs again after the reads are forgotten, with a turned present.
DirectFrames RunDirectFrames(int width, int height, const std::function<uint32_t()>& backBufferPixel) {
    DirectFrames run;
    const ViewRect viewport = GR_D3D_GetViewport();
    GR_D3D_SetViewport(0, 0, width, height);
    auto frame = [&](int i, const std::function<void()>& inside) {
        EXPECT_TRUE(GR_D3D_BeginFrame());
        run.direct.push_back(GR_D3D_FrameIsDirect());
        GR_D3D_Clear(kFrameColours[i], 1.0f, 7);
        if (inside) inside();
        EXPECT_TRUE(GR_D3D_EndFrame(true));
        const uint32_t bgra = backBufferPixel();
        run.presented.push_back((bgra & 0xFF00FF00u) | (bgra >> 16 & 0xFFu) | (bgra & 0xFFu) << 16);
    };
    frame(0, nullptr);
    frame(1, nullptr);
    frame(2, [&] {
        run.readInFrame = ReadFrameTargetPixel();
        run.directAfterReadInFrame = GR_D3D_FrameIsDirect();
    });
    frame(3, nullptr);
    run.readBetween = ReadFrameTargetPixel();
    frame(4, nullptr);
    GR_D3D_ForgetFrameTargetReads();
    GR_D3D_SetPresentTurned(true);
    frame(5, [&] { run.directWhenTurned = GR_D3D_FrameIsDirect(); });
    GR_D3D_SetPresentTurned(false);
    GR_D3D_SetViewport(viewport.x, viewport.y, viewport.width, viewport.height);
    return run;
}

TEST_F(DisplayFake, FramesGoStraightIntoTheBackBufferUntilSomethingNeedsTheFrameTarget) {
    ASSERT_TRUE(Init());
    const DirectFrames run = RunDirectFrames(640, 480, [&] {
        const std::vector<uint8_t> bytes = BackBufferBytes();
        return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t(bytes[3]) << 24;
    });
    EXPECT_EQ(run.direct, (std::vector<bool>{false, true, true, true, false, false}));
    // The fake draws no copy of the frame target: only the direct frames' clears reach the back buffer.
    EXPECT_EQ(run.presented[1], kFrameColours[1]);
    EXPECT_EQ(run.presented[3], kFrameColours[3]);
    EXPECT_EQ(run.readInFrame, kFrameColours[2]);
    EXPECT_FALSE(run.directAfterReadInFrame);
    EXPECT_EQ(run.readBetween, kFrameColours[3]);
    EXPECT_NE(console.find("The last frame was read"), std::string::npos) << console;
    EXPECT_FALSE(run.directWhenTurned);
}

// End to end on OpenGL: the display comes up on the hidden window, clears and presents, survives a
// simulated device loss and draws on the new device.
class DisplayGl : public DisplayTestBase {};

TEST_F(DisplayGl, FramesGoStraightIntoTheBackBufferWithTheSamePictures) {
    ASSERT_TRUE(GpuTest_EnsureWindow());
    ASSERT_TRUE(GR_D3D_Init(Platform_Window().NativeHandle(), kTargetSize, kTargetSize, kDisplayVsync));
    DisplayState& s = Display_State();
    ASSERT_TRUE(s.backBuffer);
    const DirectFrames run = RunDirectFrames(kTargetSize, kTargetSize, [&]() -> uint32_t {
        GpuTexture2DDesc d = s.backBuffer->Desc();
        d.usage = kGpuUsageStaging;
        d.bindFlags = 0;
        d.cpuAccess = kGpuCpuRead;
        GpuRef<GpuTexture2D> staging;
        if (s.device->CreateTexture2D(d, nullptr, staging.Put()) != GPU_OK) return 0;
        s.context->CopyResource(staging.Get(), s.backBuffer.Get());
        GpuMappedSubresource m;
        if (s.context->Map(staging.Get(), 0, GpuMap::Read, 0, &m) != GPU_OK) return 0;
        uint32_t word = 0;
        std::memcpy(&word, m.data, 4);
        s.context->Unmap(staging.Get(), 0);
        return word;
    });
    EXPECT_EQ(run.direct, (std::vector<bool>{false, true, true, true, false, false}));
    // Every frame shows its own colour, through the frame target or not.
    EXPECT_EQ(run.presented, std::vector<uint32_t>(std::begin(kFrameColours), std::end(kFrameColours)));
    EXPECT_EQ(run.readInFrame, kFrameColours[2]);
    EXPECT_FALSE(run.directAfterReadInFrame);
    EXPECT_EQ(run.readBetween, kFrameColours[3]);
    EXPECT_FALSE(run.directWhenTurned);
}

TEST_F(DisplayGl, ComesUpPresentsAndRecoversFromDeviceLoss) {
    ASSERT_TRUE(GpuTest_EnsureWindow());
    ASSERT_TRUE(GR_D3D_Init(Platform_Window().NativeHandle(), kTargetSize, kTargetSize, kDisplayVsync));
    DisplayState& s = Display_State();
    ASSERT_TRUE(s.device);
    ASSERT_TRUE(s.backBufferView);

    auto readBack = [&]() {
        GpuTexture2DDesc d = s.backBuffer->Desc();
        d.usage = kGpuUsageStaging;
        d.bindFlags = 0;
        d.cpuAccess = kGpuCpuRead;
        GpuRef<GpuTexture2D> staging;
        EXPECT_EQ(s.device->CreateTexture2D(d, nullptr, staging.Put()), GPU_OK);
        s.context->CopyResource(staging.Get(), s.backBuffer.Get());
        GpuMappedSubresource m;
        EXPECT_EQ(s.context->Map(staging.Get(), 0, GpuMap::Read, 0, &m), GPU_OK);
        std::vector<uint32_t> words(d.width * d.height);
        std::memcpy(words.data(), m.data, words.size() * 4);
        s.context->Unmap(staging.Get(), 0);
        return words;
    };
    for (uint32_t w : readBack()) ASSERT_EQ(w, 0xff000000u);  // cleared to opaque black

    // The frame is drawn into the offscreen frame target, which the present copies to the back buffer.
    const float green[4] = {0, 1, 0, 1};
    ASSERT_TRUE(GR_D3D_BeginFrame());
    ASSERT_NE(GR_D3D_GetFrameTarget(), nullptr);
    s.context->ClearRenderTargetView(GR_D3D_GetFrameTarget()->gpu->targetView.Get(), green);
    ASSERT_TRUE(GR_D3D_EndFrame(true));
    EXPECT_TRUE(Display_Pacing().sleepFallback);
    for (uint32_t w : readBack()) ASSERT_EQ(w, 0xff00ff00u);

    GpuDevice* lost = s.device.Get();
    lost->SimulateDeviceLoss(GPU_ERROR_DEVICE_REMOVED);
    ASSERT_TRUE(GR_D3D_BeginFrame());
    ASSERT_TRUE(GR_D3D_EndFrame(true));
    ASSERT_TRUE(s.device);
    EXPECT_EQ(s.device->GetDeviceRemovedReason(), GPU_OK);
    EXPECT_TRUE(s.deviceReady);
    EXPECT_TRUE(boxes.empty());
    for (uint32_t w : readBack()) ASSERT_EQ(w, 0xff000000u);

    // Drawing continues: a quad through a fresh pipeline lands in the new back buffer, top half only.
    GpuRef<GpuVertexShader> vs;
    GpuRef<GpuPixelShader> ps;
    GpuRef<GpuInputLayout> layout;
    ASSERT_EQ(s.device->CreateVertexShader(kTestVertexShader, sizeof kTestVertexShader - 1, vs.Put()),
              GPU_OK);
    const char solid[] =
        "in vec4 colour;\nin vec2 uv;\nout vec4 SV_Target0;\nvoid main() { SV_Target0 = colour; }\n";
    ASSERT_EQ(s.device->CreatePixelShader(solid, sizeof solid - 1, ps.Put()), GPU_OK);
    const GpuInputElementDesc elements[] = {
        {"POSITION", 0, GpuFormat::R32G32B32_Float, 0, 0, 0, 0},
        {"COLOR", 0, GpuFormat::R32G32B32A32_Float, 0, 12, 0, 0},
        {"TEXCOORD", 0, GpuFormat::R32G32_Float, 0, 28, 0, 0},
    };
    ASSERT_EQ(s.device->CreateInputLayout(elements, 3, kTestVertexShader, sizeof kTestVertexShader - 1,
                                          layout.Put()),
              GPU_OK);
    const float v[6][9] = {{-1, 1, 0.5f, 1, 0, 0, 1, 0, 0}, {1, 1, 0.5f, 1, 0, 0, 1, 0, 0},
                           {-1, 0, 0.5f, 1, 0, 0, 1, 0, 0}, {-1, 0, 0.5f, 1, 0, 0, 1, 0, 0},
                           {1, 1, 0.5f, 1, 0, 0, 1, 0, 0},  {1, 0, 0.5f, 1, 0, 0, 1, 0, 0}};
    GpuBufferDesc bd;
    bd.byteWidth = sizeof v;
    bd.bindFlags = kGpuBindVertexBuffer;
    GpuSubresourceData init{v, 0, 0};
    GpuRef<GpuBuffer> vb;
    ASSERT_EQ(s.device->CreateBuffer(bd, &init, vb.Put()), GPU_OK);
    GpuBuffer* buffers = vb.Get();
    const uint32_t stride = sizeof v[0], offset = 0;
    s.context->IASetVertexBuffers(0, 1, &buffers, &stride, &offset);
    s.context->IASetInputLayout(layout.Get());
    s.context->IASetPrimitiveTopology(GpuTopology::TriangleList);
    s.context->VSSetShader(vs.Get());
    s.context->PSSetShader(ps.Get());
    GpuRenderTargetView* back = s.backBufferView.Get();
    s.context->OMSetRenderTargets(1, &back, nullptr);
    s.context->Draw(6, 0);
    const std::vector<uint32_t> pixels = readBack();
    EXPECT_EQ(pixels[2 * kTargetSize + 3], 0xffff0000u);   // top half red (blue, green, red, alpha bytes)
    EXPECT_EQ(pixels[12 * kTargetSize + 3], 0xff000000u);  // bottom half still black
    vs.Reset();
    ps.Reset();
    layout.Reset();
    vb.Reset();
}

}  // namespace

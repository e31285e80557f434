#include "runner/engine_services.h"

#include "core/compiled_code.h"
#include "core/console.h"
#include "core/gc.h"
#include "core/profiler_markers.h"
#include "draw/draw_services.h"
#include "gfx/display_services.h"
#include "platform/os/platform_log.h"
#include "runner/command_line.h"
#include "runner/game_speed.h"
#include "runner/profiler_services.h"
#include "runner/window.h"

namespace {

// The platform layers' diagnostics are debug-console lines.
void PlatformLine(const char* text) {
    DebugConsole().Output("%s", text);
}

bool Headless() {
    return Runner_Settings().headless;
}

int FindMonitor(int x1, int y1, int x2, int y2, bool nearest) {
    return Monitor_FindBest(WindowRect{x1, y1, x2, y2}, nearest);
}

const char* Caption() {
    return Window_GetCaption().c_str();
}

void InstallDisplayServices() {
    DisplayServices display;
    display.setWindowHooks = &Window_SetDisplayHooks;
    display.setFullscreenInForce = &Window_SetFullscreenInForce;
    display.clearRequestedSize = &Window_ClearRequestedSize;
    display.requestedSize = &Window_GetRequestedSize;
    display.fullscreenRequested = &Window_GetFullscreen;
    display.setWindowedStyle = &Window_SetWindowedStyle;
    display.keepOnScreen = &Window_KeepOnScreen;
    display.resizeClientToRequested = &Window_ResizeClientToRequested;
    display.findMonitor = &FindMonitor;
    display.caption = &Caption;
    display.mouseX = &Window_GetMouseX;
    display.mouseY = &Window_GetMouseY;
    display.setMousePosition = &Window_SetMousePosition;
    display.hasFocus = &Window_HasFocus;
    display.processMessages = &Win32_ProcessMessages;
    display.overlayInit = &Overlay_Init;
    display.overlayBeginFrame = &DebugBar_BeginFrame;
    display.overlayDraw = &DebugOverlay_Draw;
    display.freeSurfaces = &GR_Surface_FreeAll;
    display.drawOrientation = &Display_DrawOrientation;
    display.pixelToValue = &Pixel_ToValue;
    Display_SetServices(display);
}

}  // namespace

void EngineServices_Install() {
    Platform_SetLogSink(&PlatformLine);

    GCRunnerValues collector;
    collector.frameRate = &GameSpeed_GetFPS;
    collector.headless = &Headless;
    GC_SetRunnerValues(collector);

    Code_SetExecutionSwitch(&Runner_Settings().newCodeExecution);
    ProfilerMarkerHooks profiler;
    profiler.active = &Profiler_Active;
    profiler.push = &Profiler_PushMarker;
    profiler.pop = &Profiler_PopMarker;
    ProfilerMarkers_Install(profiler);

    InstallDisplayServices();
}

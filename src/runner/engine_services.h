// The services the layers below the runner call upward, installed by the runner: the platform
// layers' diagnostics, the collector's frame rate and switches, the code runner's execution switch
// and the profiler's markers, the display device's window, overlay and drawing calls, ... Each lower
// layer declares what it needs as a small record or hook of its own and works without it; this is
// the one place that fills them in, first thing at start-up. The test programs' main installs the same, so the layers
// run under test as they run in the game.
#pragma once

// Installs every service; calling it again installs the same.
void EngineServices_Install();

// The services the layers below the runner call upward, installed by the runner: the platform
// layers' diagnostics, the built-in variable lists, the collector's frame rate and switches, the code runner's execution switch
// and the profiler's markers, error reporting's dialog, options and event names, room names, the
// instance targets and the instance record's world (through the objects layer), rollback sessions,
// JSON member values, the program's parameters (file built-ins), the frame loop's runner shell (running flag, window, options, debugger), and
// the display device's window, overlay and drawing calls. Each lower
// layer declares what it needs as a small record or hook of its own and works without it; this is
// the one place that fills them in, first thing at start-up. The test programs' main installs the same, so the layers
// run under test as they run in the game.
#pragma once

// Installs every service; calling it again installs the same.
void EngineServices_Install();
// The saved-game stream's parts above the files layer (game_save_services.cpp).
void Runner_InstallGameSaveServices();

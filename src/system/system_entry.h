// Entry points of the assets, tags, time sources and system built-ins subsystem that the runner
// calls: the chunk loaders, the built-in groups, and what a game's end frees.
#pragma once

#include <cstdint>

#include "system/language_data.h"  // LANG_Load
#include "system/system_hooks.h"   // System_SetHooks
#include "system/tag_manager.h"    // TAGS_Load

// Built-in groups "Resource..", "Misc.." (leaving out external_define, external_call and
// external_free when the Steam flag is set), "Time..", and the platform members of "Tamber..".
void Resource_RegisterFunctions();
void Misc_RegisterFunctions(bool steam);
void TimeSource_RegisterFunctions();
void Win8Uwp_RegisterFunctions();
// The platform services of "Tamber..": 518 names (the operating system, the display, URLs, virtual
// keys, input recording, and the fixed answers of other platforms' calls).
void PlatformServices_RegisterFunctions();
// The platform-services list of built-in variables (os_type, os_device, os_version, os_browser,
// browser_width, browser_height: read-only), registered after the game-wide list.
void PlatformServices_RegisterVariables();

// The game ended: every time source, tag and language table of the game is forgotten, open GIF
// recordings are dropped and dates go back to local time.
void System_FreeGameState();

// The work behind the platform services built-ins: the script's questions to the operating system,
// the window and the display, opening URLs and game files with the desktop, the virtual keys, and the
// GUI layer's size as scripts read it. The natives and their registration are in
// platform_builtins.cpp.
//
// What lives above this folder (the game window, the game data, the frame's pause bookkeeping, the
// release-mode switch) comes through PlatformServiceHooks, which the runner installs at start-up.
// Until then each hook answers as if nothing were there.
#pragma once

#include <cstdint>
#include <string>

struct PlatformServiceHooks {
    // The keyboard focus is on the game window.
    bool (*windowHasFocus)() = nullptr;
    // The rectangle (left, top, right, bottom) the application surface fills in the window.
    void (*applicationSurfaceRect)(int32_t out[4]) = nullptr;
    // The configuration name and the game's name from the game data.
    std::string (*configName)() = nullptr;
    std::string (*gameName)() = nullptr;
    // The paused flag of the frame's pause bookkeeping.
    bool (*paused)() = nullptr;
    // Turns the validating routines off (release) or on, as a whole.
    void (*setReleaseMode)(bool release) = nullptr;
};
void PlatformServices_SetHooks(const PlatformServiceHooks& hooks);
const PlatformServiceHooks& PlatformServices_Hooks();

// ---- the window, the display and the GUI layer

// The screen's logical pixels per inch across and down; 96 when the window layer can't tell.
float Display_GetDpiX();
float Display_GetDpiY();
// The window's size in pixels as the display code keeps it (its back buffer).
int32_t GR_WindowWidth();
int32_t GR_WindowHeight();
// The GUI layer's width and height as scripts read them: the set size, else the window's (maximised
// or no application surface) or the application surface's, divided by the GUI scale (0 counts as 1)
// and truncated.
int32_t GUI_DisplayWidth();
int32_t GUI_DisplayHeight();
// A window position through the window-to-GUI matrix, in single precision, floored.
void GUI_WindowToGuiFloored(int32_t x, int32_t y, double& guiX, double& guiY);

// ---- virtual keys (handles are slot + 1)

// The first free key filled in (in use, hidden); its handle, or -1 when all are in use.
int32_t VirtualKeys_Add(int32_t x, int32_t y, int32_t width, int32_t height, int32_t key);
// A handle names a slot of the table (in use or not).
bool VirtualKeys_ValidHandle(int32_t handle);

// ---- operating system

// "Default" when the game data names no configuration.
std::string Runner_ConfigName();
// The per-game identity of this machine (the info map's "udid"): a SHA-1 of the machine's identity and the game's name, as 40
// hexadecimal digits; "NOT SUPPORTED" when the machine's identity can't be read. The machine's own
// identity never leaves this routine.
std::string OS_GameUdid();
// A new ds_map describing the graphics adapter and device; its index.
int32_t OS_CreateInfoMap();

// ---- URLs

enum class UrlKind {
    GameFile,     // no scheme (or a drive letter): a file of the save area or the game directory
    Web,          // http, https or mailto: handed to the desktop
    Unsupported,  // any other scheme
};
// What url_open makes of a text (letter case of the scheme ignored).
UrlKind Url_Classify(const std::string& url);
// The URL the desktop gets for a file path: "file://" and the path, bytes outside the unreserved set
// and '/' written as %XX.
std::string Url_FromFilePath(const std::string& path);
// The text as the opener gets it: backslashes become slashes and doubled slashes that do not follow
// a ':' collapse into one.
std::string Url_Normalise(const std::string& url);
// The full path of a game file for url_open and cloud_file_save: the save area's copy when there is
// one, else the game directory's; empty when neither holds it. `found` tells whether a copy exists
// (a copy the sandbox refused to map is found with an empty path).
std::string GameFile_Locate(const char* name, bool* found);

/*
 * Answers questions about the window, machine, URLs and files, mostly by combining state held
 * elsewhere: the display state, the GUI settings, the virtual key table and the file layer. The
 * only mutable state kept here is the hook struct, which the configuration name and the per-game
 * identity read on each call, so installing hooks later changes their results. GUI sizes are
 * worked out afresh from the back buffer or the application surface. The URL helpers don't call
 * one another and work on text alone.
 */
#include "system/platform_services.h"

#include <cctype>
#include <cmath>

#include "collections/collections_entry.h"
#include "collections/ds_map.h"
#include "draw/draw_variables.h"
#include "draw/gui_layer.h"
#include "draw/surfaces.h"
#include "files/digest.h"
#include "files/load_save.h"
#include "gfx/display_device.h"
#include "input/virtual_keys.h"
#include "platform/os/machine_id.h"
#include "platform/window/platform_window.h"

namespace {

PlatformServiceHooks g_hooks;

constexpr float kDefaultDpi = 96.0f;
constexpr size_t kMachineIdMax = 2047;

// The GUI size as scripts read it along one axis.
int32_t GuiExtent(int32_t set, bool maximise, int32_t window, int32_t (*surface)(int32_t), float scale) {
    // A negative size means "not set"; zero counts as set and stays 0. With no set size, a 1281
    // pixel window and a scale of 2, the result is 640.5, truncated to 640.
    int32_t extent = set;
    if (extent < 0) {
        const int32_t app = ApplicationSurface_Id();
        extent = maximise || app == APPLICATION_SURFACE_INVALID ? window : surface(app);
    }
    // Guards the division below, since converting an infinite or NaN float to an integer is
    // undefined.
    if (scale == 0.0f) scale = 1.0f;
    return static_cast<int32_t>(static_cast<float>(extent) / scale);
}

// Takes the text before the colon, so `colon` must be a position that was found.
std::string LowerScheme(const std::string& url, size_t colon) {
    std::string scheme = url.substr(0, colon);
    // The cast to unsigned char matters because tolower is undefined for negative values other
    // than EOF, which bytes above 127 can be where char is signed.
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme;
}

}  // namespace

// Replaces the whole struct, so a hook left null in the new one is removed rather than kept from
// before.
void PlatformServices_SetHooks(const PlatformServiceHooks& hooks) {
    g_hooks = hooks;
}
const PlatformServiceHooks& PlatformServices_Hooks() {
    return g_hooks;
}

// ---------------------------------------------------------------- window, display, GUI

float Display_GetDpiX() {
    float x = 0, y = 0;
    // Each axis falls back on its own, so a usable x is kept even when y is zero.
    return Platform_Window().DisplayDpi(x, y) && x > 0 ? x : kDefaultDpi;
}
float Display_GetDpiY() {
    float x = 0, y = 0;
    return Platform_Window().DisplayDpi(x, y) && y > 0 ? y : kDefaultDpi;
}

int32_t GR_WindowWidth() {
    return Display_State().backBufferWidth;
}
int32_t GR_WindowHeight() {
    return Display_State().backBufferHeight;
}

int32_t GUI_DisplayWidth() {
    const GuiLayerSettings gui = GUI_GetSettings();
    return GuiExtent(gui.width, gui.maximise, GR_WindowWidth(), GR_Surface_GetWidth, gui.scaleX);
}
int32_t GUI_DisplayHeight() {
    const GuiLayerSettings gui = GUI_GetSettings();
    return GuiExtent(gui.height, gui.maximise, GR_WindowHeight(), GR_Surface_GetHeight, gui.scaleY);
}

void GUI_WindowToGuiFloored(int32_t x, int32_t y, double& guiX, double& guiY) {
    const float* m = GUI_InverseMatrix().m;
    const float fx = static_cast<float>(x), fy = static_cast<float>(y);
    // The point is taken as (x, y, 0, 1), so the third row drops out and m[12] and m[13] are the
    // translation. Floor rounds towards minus infinity: -0.5 becomes -1, where a cast would give
    // 0.
    guiX = std::floor(fx * m[0] + fy * m[4] + m[12]);
    guiY = std::floor(fx * m[1] + fy * m[5] + m[13]);
}

// ---------------------------------------------------------------- virtual keys

int32_t VirtualKeys_Add(int32_t x, int32_t y, int32_t width, int32_t height, int32_t key) {
    VirtualKey* entry = VirtualKey_FindFree();
    if (entry == nullptr) return -1;
    entry->left = x;
    entry->top = y;
    entry->width = width;
    entry->height = height;
    entry->keyCode = key;
    // Added as unsigned so that a huge position plus width wraps instead of being signed overflow,
    // which is undefined.
    entry->right = static_cast<int32_t>(static_cast<uint32_t>(x) + static_cast<uint32_t>(width));
    entry->bottom = static_cast<int32_t>(static_cast<uint32_t>(y) + static_cast<uint32_t>(height));
    entry->flags = kVirtualKeyInUse;
    entry->state[0] = entry->state[1] = 0;
    entry->mouseButton = 0;
    // Shifted by one so that slot 0 gives handle 1, leaving 0 outside the range
    // VirtualKeys_ValidHandle accepts.
    return entry->index + 1;
}

bool VirtualKeys_ValidHandle(int32_t handle) {
    return VirtualKey_Table() != nullptr && handle >= 1 && handle <= kVirtualKeyCount;
}

// ---------------------------------------------------------------- operating system

std::string Runner_ConfigName() {
    return g_hooks.configName != nullptr ? g_hooks.configName() : std::string("Default");
}

std::string OS_GameUdid() {
    std::string id = Platform_MachineId();
    if (id.empty()) return "NOT SUPPORTED";
    // Capped before the salt is added, so a long identity can't push the game's name out of the
    // hash.
    if (id.size() > kMachineIdMax) id.resize(kMachineIdMax);
    // Salted with the game's name, so two games see unrelated values and none sees the machine's.
    id.push_back('\0');
    if (g_hooks.gameName != nullptr) id += g_hooks.gameName();
    // The length is passed explicitly, so the zero byte between identity and name is hashed too.
    // It marks where one ends and the other begins. Without a gameName hook the hash covers just
    // the identity and that byte.
    return Sha1_OfBytes(id.data(), id.size());
}

int32_t OS_CreateInfoMap() {
    const DisplayState& display = Display_State();
    const int32_t map = DsMap_Create();
    DsMap_AddString(map, "video_adapter_description", display.adapter.description.c_str());
    DsMap_AddReal(map, "video_adapter_vendorid", display.adapter.vendorId);
    DsMap_AddReal(map, "video_adapter_deviceid", display.adapter.deviceId);
    // The entries written as a literal 0 are placeholders, not values read from the adapter.
    DsMap_AddReal(map, "video_adapter_subsysid", 0);
    DsMap_AddReal(map, "video_adapter_revision", 0);
    // A double holds byte counts exactly up to 2^53.
    DsMap_AddReal(map, "video_adapter_dedicatedvideomemory", static_cast<double>(display.adapter.dedicatedVideoMemory));
    DsMap_AddReal(map, "video_adapter_dedicatedsystemmemory", 0);
    DsMap_AddReal(map, "video_adapter_sharedsystemmemory", 0);
    RValue pointer;
    RValue_FromPointer(pointer, display.device.Get());
    DsMap_AddValueIfValid(map, "video_d3d11_device", pointer);
    RValue_FromPointer(pointer, display.context.Get());
    DsMap_AddValueIfValid(map, "video_d3d11_context", pointer);
    RValue_FromPointer(pointer, display.swapChain.Get());
    DsMap_AddValueIfValid(map, "video_d3d11_swapchain", pointer);
    return map;
}

// ---------------------------------------------------------------- URLs

UrlKind Url_Classify(const std::string& url) {
    const size_t colon = url.find(':');
    // A colon at index 1 is a drive letter, as in "C:/a.txt". A colon at index 0 gives an empty
    // scheme, which ends up as Unsupported.
    if (colon == std::string::npos || colon == 1) return UrlKind::GameFile;
    const std::string scheme = LowerScheme(url, colon);
    if (scheme == "http" || scheme == "https" || scheme == "mailto") return UrlKind::Web;
    return UrlKind::Unsupported;
}

std::string Url_FromFilePath(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string url = "file://";
    for (const char c : path) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            url.push_back(c);
        } else {
            url.push_back('%');
            // High four bits first, then the low four: a space is 0x20 and becomes "%20".
            url.push_back(hex[u >> 4]);
            url.push_back(hex[u & 15]);
        }
    }
    return url;
}

std::string Url_Normalise(const std::string& url) {
    std::string out;
    out.reserve(url.size());
    for (char c : url) {
        if (c == '\\') c = '/';
        if (c == '/' && !out.empty() && out.back() == '/' && !(out.size() >= 2 && out[out.size() - 2] == ':'))
            continue;
        out.push_back(c);
    }
    return out;
}

// The save area is tried first, so a saved copy hides a bundled file of the same name. `found` is
// written on every path and must not be null.
std::string GameFile_Locate(const char* name, bool* found) {
    *found = true;
    if (LoadSave_SaveFileExists(name)) return LoadSave_MapSavePath(name);
    if (File_Exists(name)) return LoadSave_MapBundlePath(name);
    *found = false;
    return {};
}

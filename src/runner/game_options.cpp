#include "runner/game_options.h"

#include <string>

#include "core/base/console.h"
#include "core/runtime/script_array.h"
#include "files/load_save.h"
#include "gfx/draw_state.h"
#include "objects/collision_geometry.h"
#include "platform/os/os_clock.h"
#include "runner/command_line.h"
#include "runner/window.h"

namespace {

GameOptions g_options;

}  // namespace

GameOptions& GameOptions_Get() {
    return g_options;
}

void GameOptions_ResetToStart() {
    g_options = GameOptions{};
    Array_SetCopyOnWrite(g_options.Has(kOptionArrayCopyOnWrite));
    Collision_SetWholePixel(g_options.Has(kOptionCollisionCompat));
}

void GameOptions_SetDefaults() {
    g_options.flags |= kOptionShowCursor | kOptionAltEnterFullScreen;
    g_options.flags &= ~(kOptionFreezeWhenInactive | kOptionAbortOnError);
    // A data file without "@@DrawColour" draws in the start colours, whatever the last game set.
    g_options.drawColourSet = false;
    GR_Draw_ResetState();
    // -noerrors keeps dialogs away for the whole run, as -inawindow holds through the options.
    Runner_Settings().errorDialogs = !Runner_Settings().noErrorsSwitch;
}

bool OPTN_Load(const GameDataImage& image, const DataChunk& chunk, uint8_t bytecodeVersion) {
    GameDataOptions chunkOptions;
    std::string error;
    if (!GameData_ParseOptions(image, chunk, bytecodeVersion, &chunkOptions, &error)) {
        ErrorConsole().Output("%s\n", error.c_str());
        return false;
    }
    if (chunkOptions.layout == GameDataOptions::Layout::kUnknownNew) return false;

    RunnerSettings& settings = Runner_Settings();
    g_options.flags = (g_options.flags & ~chunkOptions.flagMask) | chunkOptions.flags;
    if (settings.inAWindow) g_options.flags &= ~kOptionFullScreen;
    g_options.windowColour = chunkOptions.windowColour;
    Window_SetColour(chunkOptions.windowColour);
    LoadSave_SetSandboxEnabled(!g_options.Has(kOptionLeaveSandbox));
    Array_SetCopyOnWrite(g_options.Has(kOptionArrayCopyOnWrite));
    // Whole-pixel bounding boxes are read once, here.
    Collision_SetWholePixel(g_options.Has(kOptionCollisionCompat));

    // A constant without a name or a value text does nothing. Constant texts are zero-terminated
    // in the image, so their data pointers read as C texts.
    for (const GameOptionConstant& c : chunkOptions.constants) {
        if (!c.hasName || !c.hasValue) continue;
        if (c.name == "@@SleepMargin") {
            const int margin = Runner_TextToInt(c.value.data());
            Platform_SetSleepMargin(margin < 0 ? 0 : margin);
        } else if (c.name == "@@DrawColour") {
            g_options.drawColour = Runner_TextToUnsignedPrefixed(c.value.data());
            g_options.drawColourSet = true;
            // Both the default draw colour and the colour in force, alpha bits included.
            GR_Draw_SetDefaultColour(g_options.drawColour);
            GR_Draw_SetColourWord(g_options.drawColour);
        }
    }
    for (const GameOptionConstant& c : chunkOptions.constants) {
        if (!c.hasName || !c.hasValue) continue;
        if (c.name == "VersionMajor") {
            settings.gameVersionMajor = Runner_TextToInt(c.value.data());
        } else if (c.name == "VersionMinor") {
            settings.gameVersionMinor = Runner_TextToInt(c.value.data());
        }
    }
    return true;
}

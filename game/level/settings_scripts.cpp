/*
 * Polls hot keys, pad buttons and Steam, leaving the results in globals, the settings file and the
 * caller's variables. A settings key press flips a global and writes 0 or 1 under the same section
 * of the INI file named by the global `fname`. The two pad functions share one label table, so a
 * label returned by one can be passed to the other to get its code back. Thin adapters at the end
 * give the typed functions the one signature the script table entries take.
 */
#include "game/level/settings_scripts.h"

#include "core/runtime/script_error.h"
#include "game/common/game_text.h"

namespace game {

namespace {

const GameText kMain("main");
const GameText kScanlines("scanlines");
const GameText kFullscreen("fullscreen");
const GameText kLeaderboard("StellaneTopScore");

// The index is the offset from kFirstButton in both directions, so reordering or inserting a label
// changes the code it stands for.
const GameText kLabels[] = {GameText("A"),  GameText("B"),  GameText("X"),  GameText("Y"),      GameText("L1"),
                            GameText("R1"), GameText("L2"), GameText("R2"), GameText("SELECT"), GameText("START")};
constexpr int32_t kFirstButton = 32769;  // "A"; the labels follow in code order
constexpr int32_t kLastButton = 32787;   // the highest pad button code

// Writes one "main" key of the settings file; a file that cannot be written is logged by the INI
// layer and the setting still flips (the caller flips it whatever happens here).
void WriteSetting(CInstance* self, const GameText& key, int value) {
    Call(self, "ini_open", {GetGlobal("fname")});
    Call(self, "ini_write_real", {kMain, key, value});
    // The INI functions hold changes in memory; closing is what puts them on disk.
    Call(self, "ini_close");
}

// One hot key: a press flips the setting and saves it.
void Toggle(CInstance* self, int key, const char* global, const GameText& settingKey) {
    if (CallBool(self, "keyboard_check_pressed", {key}) && GlobalBool(global)) {
        SetGlobal(global, false);
        // The else-if below is skipped once this branch runs, so the global just cleared is not
        // set again by the same press.
        WriteSetting(self, settingKey, 0);
    } else if (CallBool(self, "keyboard_check_pressed", {key}) && !GlobalBool(global)) {
        WriteSetting(self, settingKey, 1);
        SetGlobal(global, true);
    }
}

}  // namespace

void scp_active_scanlines(CInstance* self) { Toggle(self, 116, "scanlines", kScanlines); }
void scp_active_fullscreen(CInstance* self) { Toggle(self, 117, "fullscreen", kFullscreen); }

Value scr_gamepad_key(CInstance* self) {
    for (int32_t code = kFirstButton; code <= kLastButton; ++code) {
        // The first held code ends the search, even one without a label: 32770 gives index 1, "B",
        // while 32780 gives index 11, past the ten labels, and returns false.
        if (CallBool(self, "gamepad_button_check", {0, code})) {
            const int32_t label = code - kFirstButton;
            if (label < static_cast<int32_t>(std::size(kLabels))) return Value(kLabels[label]);
            return Value(false);
        }
    }
    return Value(false);
}

Value scr_get_button_function(CInstance* self, const Value& label) {
    // A non-string, such as the false returned when no button is held, or an unknown label leaves
    // `function_button` as it was. "START" is index 9 and stores 32778.
    if (label.IsString()) {
        const std::string text = label.Text();
        for (int32_t i = 0; i < static_cast<int32_t>(std::size(kLabels)); ++i) {
            if (text == kLabels[i].Text()) Set(self, "function_button", kFirstButton + i);
        }
    }
    return Get(self, "function_button");
}

void scp_check_steam(CInstance* self) {
    // The global is only ever raised here: once true, it stays so even if the overlay is later
    // disabled.
    if (CallBool(self, "steam_initialised") && CallBool(self, "steam_stats_ready") &&
        CallBool(self, "steam_is_overlay_enabled") && !GlobalBool("steam_api")) {
        SetGlobal("steam_api", true);
    }
}

Value Leaderboard_Name() { return Value(kLeaderboard); }

namespace {
Value ScanlinesAdapter(CInstance* self, int, RValue**) {
    scp_active_scanlines(self);
    return Value();
}
Value FullscreenAdapter(CInstance* self, int, RValue**) {
    scp_active_fullscreen(self);
    return Value();
}
Value GamepadKeyAdapter(CInstance* self, int, RValue**) { return scr_gamepad_key(self); }
Value ButtonFunctionAdapter(CInstance* self, int argc, RValue** args) {
    return scr_get_button_function(self, Argument(argc, args, 0));
}
Value CheckSteamAdapter(CInstance* self, int, RValue**) {
    scp_check_steam(self);
    return Value();
}
// scp_macros: a script file of compile-time constants only; its function does nothing.
Value MacrosAdapter(CInstance*, int, RValue**) { return Value(); }
}  // namespace

GAME_SCRIPT(cvx_Script_scp_active_scanlines, cvx_GlobalScript_scp_active_scanlines, ScanlinesAdapter);
GAME_SCRIPT(cvx_Script_scp_active_fullscreen, cvx_GlobalScript_scp_active_fullscreen, FullscreenAdapter);
GAME_SCRIPT(cvx_Script_scr_gamepad_key, cvx_GlobalScript_scr_gamepad_key, GamepadKeyAdapter);
GAME_SCRIPT(cvx_Script_scr_get_button_function, cvx_GlobalScript_scr_get_button_function, ButtonFunctionAdapter);
GAME_SCRIPT(cvx_Script_scp_check_steam, cvx_GlobalScript_scp_check_steam, CheckSteamAdapter);
GAME_SCRIPT(cvx_Script_scp_macros, cvx_GlobalScript_scp_macros, MacrosAdapter);

}  // namespace game

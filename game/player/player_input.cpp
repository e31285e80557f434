// scp_player_get_input: the keyboard and the first pad into the player's nine key_* flags. Each flag
// takes the first source that answers true, in a fixed order; the stick counts only where the spot
// 3 pixels away in its direction is free of solid instances.
#include "game/player/player_internal.h"

namespace game {

namespace {

constexpr int kKeySpace = 32, kKeyLeft = 37, kKeyUp = 38, kKeyRight = 39, kKeyDown = 40;
constexpr int kKeyA = 65, kKeyD = 68, kKeyS = 83, kKeyW = 87, kKeyX = 88, kKeyZ = 90;
constexpr int kPadUp = 32781, kPadDown = 32782, kPadLeft = 32783, kPadRight = 32784;
constexpr int kAxisLh = 32785, kAxisLv = 32786;

bool Key(CInstance* self, int key) { return CallBool(self, "keyboard_check", {key}); }
bool Pad(CInstance* self, int button) { return CallBool(self, "gamepad_button_check", {0, button}); }

// The stick pushed along `axis` toward `direction` (+1 or -1), with the spot (dx, dy) away free.
bool Stick(CInstance* self, int axis, double direction, double dx, double dy) {
    const double value = CallReal(self, "gamepad_axis_value", {0, axis});
    const bool pushed = direction > 0 ? Greater(value, 0) : Less(value, 0);
    if (!pushed) return false;
    return CallBool(self, "place_free", {GetReal(self, "x") + dx, GetReal(self, "y") + dy});
}

}  // namespace

void scp_player_get_input(CInstance* self) {
    const Value jump = GetGlobal("joy_second_button");
    const Value fire = GetGlobal("joy_fire_button");
    const Value grenade = GetGlobal("joy_third_button");
    Set(self, "key_right", Key(self, kKeyRight) || Key(self, kKeyD) || Pad(self, kPadRight) ||
                               Stick(self, kAxisLh, 1, 3, 0));
    Set(self, "key_left", Key(self, kKeyLeft) || Key(self, kKeyA) || Pad(self, kPadLeft) ||
                              Stick(self, kAxisLh, -1, -3, 0));
    Set(self, "key_down", Key(self, kKeyDown) || Key(self, kKeyS) || Pad(self, kPadDown) ||
                              Stick(self, kAxisLv, 1, 0, 3));
    Set(self, "key_up", Key(self, kKeyUp) || Key(self, kKeyW) || Pad(self, kPadUp) || Stick(self, kAxisLv, -1, 0, -3));
    Set(self, "key_jump_fly", Key(self, kKeySpace) || CallBool(self, "gamepad_button_check", {0, jump}));
    Set(self, "key_jump_fly_released", CallBool(self, "keyboard_check_released", {kKeySpace}) ||
                                           CallBool(self, "gamepad_button_check_released", {0, jump}));
    Set(self, "key_fire", Key(self, kKeyZ) || CallBool(self, "gamepad_button_check", {0, fire}));
    Set(self, "key_fire_released", CallBool(self, "keyboard_check_released", {kKeyZ}) ||
                                       CallBool(self, "gamepad_button_check_released", {0, fire}));
    Set(self, "key_grenade", CallBool(self, "keyboard_check_pressed", {kKeyX}) ||
                                 CallBool(self, "gamepad_button_check_pressed", {0, grenade}));
}

namespace {
Value GetInputAdapter(CInstance* self, int, RValue**) {
    scp_player_get_input(self);
    return Value();
}
}  // namespace
GAME_SCRIPT(cvx_Script_scp_player_get_input, cvx_GlobalScript_scp_player_get_input, GetInputAdapter);

}  // namespace game

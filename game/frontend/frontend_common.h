// What the front-end screens share: the pulse that makes a highlighted choice blink, the confirm
// and sideways inputs of pad 0 and the keyboard, the colours of their texts, and the one-key writes
// of the settings file.
#pragma once

#include "game/common/game_colours.h"
#include "game/common/game_runtime.h"

namespace game {

class GameText;

// The front end's colours beside the game's (game_colours.h), as the drawing takes them: 0xBBGGRR.
constexpr int32_t kColourOrange = 4235519;  // 0x40A0FF
constexpr int32_t kColourLime = 65280;      // 0x00FF00
constexpr int32_t kColourGreen = 32768;     // 0x008000
constexpr int32_t kColourTeal = 8421376;    // 0x808000
constexpr int32_t kColourBlue = 16711680;   // 0xFF0000
constexpr int32_t kColourCyan = 16776960;   // 0xFFFF00

// Keys (virtual-key codes) and pad 0's buttons and axes as the screens read them.
constexpr int32_t kKeyEnter = 13;
constexpr int32_t kKeyEscape = 27;
constexpr int32_t kKeySpace = 32;
constexpr int32_t kKeyLeft = 37;
constexpr int32_t kKeyUp = 38;
constexpr int32_t kKeyRight = 39;
constexpr int32_t kKeyDown = 40;
constexpr int32_t kKeyP = 80;
constexpr int32_t kKeyZ = 90;
constexpr int32_t kPadFace1 = 32769;
constexpr int32_t kPadFace3 = 32771;
constexpr int32_t kPadSelect = 32777;
constexpr int32_t kPadStart = 32778;
constexpr int32_t kPadUp = 32781;
constexpr int32_t kPadDown = 32782;
constexpr int32_t kPadLeft = 32783;
constexpr int32_t kPadRight = 32784;
constexpr int32_t kPadAxisLH = 32785;
constexpr int32_t kPadAxisLV = 32786;


// One drawn frame of a pulse: `time` moves by `increase` and turns round at 25 and at 0.
void Frontend_Pulse(CInstance* self);
// The alpha of the pulsing highlight, lerp(0, 1, time / 25).
double Frontend_PulseAlpha(CInstance* self);

bool KeyPressed(CInstance* self, int32_t key);
bool PadPressed(CInstance* self, int32_t button);
// Z, Enter, or pad 0's face button 1 or 3 pressed this step.
bool Frontend_ConfirmPressed(CInstance* self);

// The sideways cursor of the two-answer dialogs (quit and continue): reads the stick and the
// arrows into `joy_axis`, `axis_left`, `axis_right`, latches one move per push in `cursor_moved`,
// sets the pad's dead zone and leaves the move (-1, 0 or 1) in `menu_move`.
int Frontend_SidewaysMove(CInstance* self);

// Writes one number or one text to section "main" of the settings file (open, write, close).
void Settings_WriteReal(CInstance* self, const GameText& key, const Value& value);

// The two answers of a dialog, YES then NO: the selected one pulsing lime over green, the other red
// over purple; `selected` 0 is YES, 1 NO, anything else neither (nothing is drawn).
void Frontend_DrawAnswers(CInstance* self, double yesX, double noX, double y, double selected);

}  // namespace game

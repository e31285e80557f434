// Small helpers the player's sources share.
#pragma once

#include "game/player/player.h"

namespace game::player {

inline double Sign(double v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// An instance query's answer is an instance (not -4).
inline bool Found(const Value& v) { return !Equal(v.Real(), kNoone); }

inline void Add(CInstance* self, const char* name, double amount) { Set(self, name, GetReal(self, name) + amount); }

// The image at which the last step of the current animation begins:
// image_number - sprite_get_speed(sprite_index) / room_speed.
inline double LastFrame(CInstance* self) {
    return GetReal(self, "image_number") -
           CallReal(self, "sprite_get_speed", {Get(self, "sprite_index")}) / GetReal(self, "room_speed");
}

inline bool IsState(CInstance* self, int64_t state) { return PlayerStateOf(self) == state; }

// state = walk when hsp is not 0, else idle.
inline void WalkOrIdle(CInstance* self) {
    SetPlayerState(self, Equal(GetReal(self, "hsp"), 0) ? kStateIdle : kStateWalk);
}

// The down check of the ground states: on a pad, teleport; elsewhere, crouch; hsp 0 either way.
void DownCheck(CInstance* self);
// The turn check of the shooting states: on the ground, the control opposite the side faced turns.
void TurnCheck(CInstance* self, bool grounded);

// The code-table adapter of a player script that takes no arguments and returns nothing:
//   GAME_SCRIPT(cvx_Script_scp_player_idle, cvx_GlobalScript_scp_player_idle, NoArgs<scp_player_idle>);
template <void (*Script)(CInstance*)>
Value NoArgs(CInstance* self, int, RValue**) {
    Script(self);
    return Value();
}

}  // namespace game::player

// The grenade throw: on foot the grenade state plays the throw and releases the grenade on its last
// image (one from the stock); in the air, crouched or driving the firing script throws at once.
#include "game/common/game_text.h"
#include "game/player/player_internal.h"

namespace game {

using namespace player;

namespace {
const GameText kBattlefield("battlefield");
const GameText kFireInTheHole("Fire in the hole!!!");
}  // namespace

void scp_player_fire_grenade(CInstance* self) {
    const double x = GetReal(self, "x");
    const double y = GetReal(self, "y");
    CInstance* grenade =
        InstanceOf(Call(self, "instance_create_layer", {x + 10, y - 14, kBattlefield, assets::object::obj_grenade}));
    if (grenade != nullptr) {
        Set(grenade, "speed", 4);
        Set(grenade, "direction", Equal(GetReal(self, "last_side"), 1) ? 45 : 135);
        Set(grenade, "gravity", 0.1);
        Set(grenade, "gravity_direction", 270);
    }
    Call(self, "audio_play_sound", {assets::sound::snd_throw, 10, false});
    if (NoBalloon(self)) Player_Say(self, assets::sprite::spr_balloon_talk, kFireInTheHole);
}

void scp_player_grenade(CInstance* self) {
    scp_player_get_input(self);
    scp_player_calc_move(self);
    scp_player_jump_fly(self);
    Set(self, "last_frame", LastFrame(self));
    if (GreaterEq(GetReal(self, "image_index"), GetReal(self, "last_frame"))) {
        scp_player_fire_grenade(self);
        SetGlobal("grenade", GlobalReal("grenade") - 1);
        WalkOrIdle(self);
    }
    const bool grounded = scp_player_on_ground(self);
    if (GetBool(self, "key_down") && grounded && GetBool(self, "can_teleport")) DownCheck(self);
    scp_player_collision(self);
    scp_player_animation(self);
}

namespace {
GAME_SCRIPT(cvx_Script_scp_player_fire_grenade, cvx_GlobalScript_scp_player_fire_grenade, player::NoArgs<scp_player_fire_grenade>);
GAME_SCRIPT(cvx_Script_scp_player_grenade, cvx_GlobalScript_scp_player_grenade, player::NoArgs<scp_player_grenade>);
}  // namespace

}  // namespace game

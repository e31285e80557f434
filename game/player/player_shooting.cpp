// The fire input: a tap fires a normal shot (single, or double while double shots are left), a hold
// of 15 steps charges the blaster, a release after 60 fires the charged shot, and a hold of 150
// overheats (a cool-down by difficulty, death on the hardest). The shooting, charging and blasting
// states, and the two charge scripts: one changes state, the other (crouch, flight) fires in place.
#include "game/common/game_text.h"
#include "game/player/player_internal.h"

namespace game {

using namespace player;

namespace {

namespace obj = assets::object;

const GameText kBattlefield("battlefield");

constexpr double kHoldCap = 200, kHoldGlow = 15, kHoldBlast = 60, kHoldHot = 90, kHoldOverheat = 150;

bool FacingRight(CInstance* self) { return Equal(GetReal(self, "image_xscale"), 1); }

// Creates a shot 10 pixels ahead of the player, `rise` above it, pointing the way the player faces.
void Shoot(CInstance* self, int32_t object, double rise) {
    const bool right = FacingRight(self);
    const double x = GetReal(self, "x") + (right ? 10 : -10);
    CInstance* shot =
        InstanceOf(Call(self, "instance_create_layer", {x, GetReal(self, "y") - rise, kBattlefield, object}));
    if (shot == nullptr) return;
    Set(shot, "direction", right ? 0 : 180);
    if (!right) Set(shot, "image_xscale", -1);
}

bool GlowShown(CInstance* self) { return CallBool(self, "instance_exists", {obj::obj_player_charging}); }
void ShowGlow(CInstance* self) {
    Call(self, "instance_create_depth", {Get(self, "x"), Get(self, "y"), -1, obj::obj_player_charging});
}
void HideGlow(CInstance* self) {
    if (GlowShown(self)) Call(self, "instance_destroy", {obj::obj_player_charging});
}
bool CoolingDown(CInstance* self) { return Greater(GetReal(self, "overheat_timer"), 0); }

// The five phases of both charge scripts; `inPlace` fires at once instead of changing state.
// Standing or walking, a tap's shot keeps 8 steps from the last one: `fire_timer` goes on counting
// down here, outside the firing states, and a tap made while it runs is held (one at most) and sent
// into the shooting state on the step the gap ends.
void Charge(CInstance* self, bool inPlace) {
    const bool gated = !inPlace && (GlobalBool("starting_game") || GlobalBool("starting_level") ||
                                    IsState(self, kStateDriving));
    if (Greater(GetReal(self, "fire_timer"), 0)) Add(self, "fire_timer", -1);
    if (inPlace) Set(self, "fire_queued", false);
    if (!gated && GetBool(self, "key_fire")) {
        if (Less(GetReal(self, "buster_key_holdtime"), kHoldCap)) Add(self, "buster_key_holdtime", 1);
        const double hold = GetReal(self, "buster_key_holdtime");
        if (GreaterEq(hold, kHoldGlow)) {
            if (inPlace) {
                if (!GlowShown(self)) {
                    Set(self, "blaster_is_visible", true);
                    ShowGlow(self);
                }
            } else if (!IsState(self, kStateCharging)) {
                Set(self, "blaster_is_visible", true);
                SetPlayerState(self, kStateCharging);
                if (!GlowShown(self)) ShowGlow(self);
            }
        }
        if (GetBool(self, "blaster_is_visible") && Less(hold, kHoldBlast)) Set(self, "sub_blaster", hold / 6);
        if (GreaterEq(hold, kHoldHot) && Less(hold, kHoldOverheat) && !GetBool(self, "getting_hot")) {
            Set(self, "getting_hot", true);
        } else if (Less(hold, kHoldHot)) {
            Set(self, "getting_hot", false);
        }
        if (GreaterEq(hold, kHoldOverheat) && !CoolingDown(self)) Set(self, "overheat", true);
    }
    if (!gated && GetBool(self, "key_fire_released")) {
        const bool blast = GreaterEq(GetReal(self, "buster_key_holdtime"), kHoldBlast) && !CoolingDown(self);
        if (inPlace) {
            if (blast) {
                Set(self, "buster_key_holdtime", 0);
                scp_player_blast(self);
            } else {
                Set(self, "can_shoot", true);
            }
            HideGlow(self);
            Set(self, "blaster_is_visible", false);
        } else {
            if (blast) {
                Set(self, "buster_key_holdtime", 0);
                SetPlayerState(self, kStateBlasting);
                Set(self, "fire_timer", 0);
            }
            HideGlow(self);
            Set(self, "blaster_is_visible", false);
            if (!IsState(self, kStateBlasting)) Set(self, "can_shoot", true);
        }
    }
    if (GetBool(self, "overheat") && !CoolingDown(self)) {
        const double skill = GlobalReal("player_skill");
        if (Equal(skill, 1)) {
            Set(self, "overheat_timer", 180);
        } else if (Equal(skill, 2)) {
            Set(self, "overheat_timer", 320);
        } else if (Equal(skill, 3)) {
            Set(self, "is_alive", false);
        }
        Set(self, "flash_alpha", 0);
        Set(self, "overheat", false);
    } else {
        Add(self, "overheat_timer", -1);
    }
    if (CoolingDown(self) && Equal(GetReal(self, "flash_alpha"), 0)) Set(self, "flash_alpha", 1);
    if (!CoolingDown(self) && GetBool(self, "can_shoot")) {
        Set(self, "buster_key_holdtime", 0);
        if (inPlace) {
            scp_player_fire(self);
        } else {
            Set(self, "fire_queued", true);
        }
        Set(self, "can_shoot", false);
    }
    if (!gated && !inPlace && GetBool(self, "fire_queued") && !Greater(GetReal(self, "fire_timer"), 0)) {
        Set(self, "fire_queued", false);
        SetPlayerState(self, kStateShooting);
    }
}

// The shooting and blasting states: the shot near the end of the animation, every 8 steps at most.
void Firing(CInstance* self, bool blaster) {
    const bool grounded = scp_player_on_ground(self);
    scp_player_get_input(self);
    TurnCheck(self, grounded);
    scp_player_calc_move(self);
    Set(self, "last_frame", LastFrame(self));
    const double lastFrame = GetReal(self, "last_frame");
    // A tap in the gap after a shot is held for the step the gap ends.
    if (!blaster && GetBool(self, "key_fire_released") && Greater(GetReal(self, "fire_timer"), 0)) {
        Set(self, "fire_queued", true);
    }
    if (GreaterEq(GetReal(self, "image_index"), lastFrame - 3) && !Greater(GetReal(self, "fire_timer"), 0)) {
        Set(self, "fire_timer", 8);
        Set(self, "fire_queued", false);
        if (blaster) {
            scp_player_blast(self);
        } else {
            scp_player_fire(self);
        }
    }
    const bool over = GreaterEq(GetReal(self, "image_index"), lastFrame - 1);
    if (blaster && over) WalkOrIdle(self);
    Add(self, "fire_timer", -1);
    if (!blaster && over) WalkOrIdle(self);
    scp_player_jump_fly(self);
    if (GetBool(self, "key_down") && grounded && GetBool(self, "can_teleport")) DownCheck(self);
    if (!blaster && GetBool(self, "key_grenade") && Greater(GlobalReal("grenade"), 0)) {
        SetPlayerState(self, kStateGrenade);
    }
    scp_player_collision(self);
    scp_player_animation(self);
}

}  // namespace

void scp_player_fire(CInstance* self) {
    if (Equal(GlobalReal("double_bullets"), 0)) {
        Shoot(self, obj::obj_bullet_single, IsState(self, kStateCrouch) ? 12 : 16);
    } else {
        Shoot(self, obj::obj_bullet_double, 10);
        SetGlobal("double_bullets", GlobalReal("double_bullets") - 1);
    }
    Call(self, "audio_play_sound", {assets::sound::snd_shot, 10, false});
}

void scp_player_blast(CInstance* self) {
    Shoot(self, obj::obj_bullet_blaster, IsState(self, kStateCrouch) ? 12 : 16);
    Call(self, "audio_play_sound", {assets::sound::snd_blaster, 10, false});
}

void scp_player_shoot_charge_blaster(CInstance* self) { Charge(self, false); }
void scp_player_shoot_charge_blaster_single(CInstance* self) { Charge(self, true); }

void scp_player_shooting(CInstance* self) { Firing(self, false); }
void scp_player_blasting(CInstance* self) { Firing(self, true); }

void scp_player_charging(CInstance* self) {
    const bool grounded = scp_player_on_ground(self);
    scp_player_get_input(self);
    TurnCheck(self, grounded);
    scp_player_calc_move(self);
    scp_player_shoot_charge_blaster(self);
    scp_player_jump_fly(self);
    if (GetBool(self, "key_down") && grounded && GetBool(self, "can_teleport")) DownCheck(self);
    if (GetBool(self, "key_grenade") && Greater(GlobalReal("grenade"), 0)) SetPlayerState(self, kStateGrenade);
    scp_player_collision(self);
    scp_player_animation(self);
}

namespace {
GAME_SCRIPT(cvx_Script_scp_player_fire, cvx_GlobalScript_scp_player_fire, player::NoArgs<scp_player_fire>);
GAME_SCRIPT(cvx_Script_scp_player_blast, cvx_GlobalScript_scp_player_blast, player::NoArgs<scp_player_blast>);
GAME_SCRIPT(cvx_Script_scp_player_shoot_charge_blaster, cvx_GlobalScript_scp_player_shoot_charge_blaster, player::NoArgs<scp_player_shoot_charge_blaster>);
GAME_SCRIPT(cvx_Script_scp_player_shoot_charge_blaster_single, cvx_GlobalScript_scp_player_shoot_charge_blaster_single, player::NoArgs<scp_player_shoot_charge_blaster_single>);
GAME_SCRIPT(cvx_Script_scp_player_shooting, cvx_GlobalScript_scp_player_shooting, player::NoArgs<scp_player_shooting>);
GAME_SCRIPT(cvx_Script_scp_player_blasting, cvx_GlobalScript_scp_player_blasting, player::NoArgs<scp_player_blasting>);
GAME_SCRIPT(cvx_Script_scp_player_charging, cvx_GlobalScript_scp_player_charging, player::NoArgs<scp_player_charging>);
}  // namespace

}  // namespace game

// The player's states on its feet (idle, walk, turn, jump, crouch), in the air (fly), held (freeze)
// and dead. Each is a fixed sequence of the shared scripts with the state's own decisions between
// them; a later assignment of `state` in one call wins, and the new state's script runs next step.
#include "game/common/game_text.h"
#include "game/player/player_internal.h"

namespace game {

using namespace player;

namespace {

namespace obj = assets::object;
namespace spr = assets::sprite;

const GameText kBattlefield("battlefield");
const GameText kStrain("UUU-HUUUUUU");
const GameText kScream("AAAAAHHHHHH");

// Holds spr_player_turn. scp_player_turn both tests sprite_index against it and assigns it, so the
// turn animation starts once and is not restarted on every step.
constexpr double kTeleportStateSprite = spr::spr_player_turn;

// Only asks and spends nothing. Hub answers it by changing to kStateGrenade, while crouch, jump
// and flight call scp_player_fire_grenade directly and keep their own state.
bool GrenadeReady(CInstance* self) { return GetBool(self, "key_grenade") && Greater(GlobalReal("grenade"), 0); }

// Idle and walk differ only in the rule between them.
void Hub(CInstance* self, bool walking) {
    // Read once, before input and movement, so the turn and crouch tests below both judge the
    // footing the step began with.
    const bool grounded = scp_player_on_ground(self);
    scp_player_get_input(self);
    const double side = GetReal(self, "last_side");
    if (grounded && GetBool(self, "can_turn") && !IsState(self, kStateDriving) &&
        ((Equal(side, 1) && GetBool(self, "key_left")) || (Equal(side, -1) && GetBool(self, "key_right")))) {
        SetPlayerState(self, kStateTurn);
    }
    scp_player_calc_move(self);
    const bool moving = !Equal(GetReal(self, "hsp"), 0);
    // Reads the state again because a turn may just have been chosen above. Without this test the
    // change to walk or idle would overwrite it in the same step.
    if (!IsState(self, kStateTurn)) {
        if (!walking && moving) SetPlayerState(self, kStateWalk);
        if (walking && !moving) SetPlayerState(self, kStateIdle);
    }
    scp_player_jump_fly(self);
    if (GetBool(self, "key_down") && grounded && GetBool(self, "can_teleport") && !IsState(self, kStateDriving)) {
        DownCheck(self);
    }
    // Runs after DownCheck, so when the down key and a due shot meet in one step, the shooting
    // state replaces the crouch. The hsp that DownCheck set to zero stays zero.
    scp_player_shoot_charge_blaster(self);
    if (GetBool(self, "freeze")) {
        SetPlayerState(self, kStateFreeze);
        Set(self, "image_speed", 0);
        // With hsp at zero the vehicle test below looks at the player's own position instead of
        // one pixel ahead.
        Set(self, "hsp", 0);
    }
    if (GrenadeReady(self)) SetPlayerState(self, kStateGrenade);
    // One pixel ahead in the direction of movement, whatever the speed: at x 100 with hsp -3 it
    // tests 99, and standing still it tests 100. A jump chosen earlier in the step keeps the
    // player out of the driving state.
    const double ahead = GetReal(self, "x") + Sign(GetReal(self, "hsp"));
    if (CallBool(self, "place_meeting", {ahead, Get(self, "y"), obj::obj_vehicle}) && !IsState(self, kStateDriving) &&
        !IsState(self, kStateJump)) {
        SetPlayerState(self, kStateDriving);
    }
    scp_player_collision(self);
    scp_player_animation(self);
}

}  // namespace

namespace player {

// Chooses between teleport and crouch for the down key. The callers ask for ground and
// can_teleport first, so while can_teleport is false the key does not start a crouch either. Both
// lookups are kept on the player as teleport_a and teleport_b, and hsp is cleared whichever state
// is chosen.
void DownCheck(CInstance* self) {
    const Value x = Get(self, "x");
    const Value y = Get(self, "y");
    Set(self, "teleport_a", Call(self, "instance_place", {x, y, obj::obj_teleport_a}));
    Set(self, "teleport_b", Call(self, "instance_place", {x, y, obj::obj_teleport_b}));
    const Value a = Get(self, "teleport_a");
    const Value b = Get(self, "teleport_b");
    if (!Found(a) && !Found(b)) {
        SetPlayerState(self, kStateCrouch);
    } else if ((Found(a) && CallBool(self, "place_meeting", {x, y, a})) ||
               (Found(b) && CallBool(self, "place_meeting", {x, y, b}))) {
        SetPlayerState(self, kStateTeleport);
    } else {
        SetPlayerState(self, kStateCrouch);
    }
    Set(self, "hsp", 0);
}

// The turn rule for the charging, shooting and blasting states: the key opposite to last_side, on
// the ground. Unlike Hub it does not ask for can_turn. The callers go on after it, so a state they
// set later in the step replaces the turn.
void TurnCheck(CInstance* self, bool grounded) {
    const double side = GetReal(self, "last_side");
    if (grounded &&
        ((Equal(side, 1) && GetBool(self, "key_left")) || (Equal(side, -1) && GetBool(self, "key_right")))) {
        SetPlayerState(self, kStateTurn);
    }
}

}  // namespace player

void scp_player_idle(CInstance* self) { Hub(self, false); }
void scp_player_walk(CInstance* self) { Hub(self, true); }

void scp_player_turn(CInstance* self) {
    scp_player_get_input(self);
    scp_player_calc_move(self);
    // can_turn works as a latch: the first step of the turn switches the sprite, rewinds it and
    // clears the flag, and later steps skip this block. Nothing in this function sets the flag
    // again.
    if (GetBool(self, "can_turn")) {
        if (!Equal(GetReal(self, "sprite_index"), kTeleportStateSprite)) {
            Set(self, "sprite_index", kTeleportStateSprite);
            Set(self, "image_index", 0);
        }
        Set(self, "can_turn", false);
    }
    scp_player_shoot_charge_blaster(self);
    scp_player_jump_fly(self);
    Set(self, "last_frame", LastFrame(self));
    if (GreaterEq(GetReal(self, "image_index"), GetReal(self, "last_frame") - 1)) {
        WalkOrIdle(self);
        // The facing flips only when the animation ends. Until then image_xscale keeps the old
        // side, and Shoot takes a shot's direction from it.
        Set(self, "image_xscale", Get(self, "last_side"));
    }
    scp_player_collision(self);
    scp_player_animation(self);
}

// Runs in three phases told apart by sprite_index and image_up: going down, holding the last frame
// while the key is down, and standing up. Firing and grenades are handled only in the holding
// phase.
void scp_player_crouch(CInstance* self) {
    scp_player_get_input(self);
    scp_player_calc_move(self);
    Set(self, "last_frame", LastFrame(self));
    const double lastFrame = GetReal(self, "last_frame");
    if (GreaterEq(GetReal(self, "image_index"), lastFrame) &&
        Equal(GetReal(self, "sprite_index"), spr::spr_player_crouch) && !GetBool(self, "image_up")) {
        if (GetBool(self, "key_down")) {
            Set(self, "image_speed", 0);
            // The in-place variant leaves the state at crouch, which also makes scp_player_fire
            // place a single shot 12 pixels up instead of 16.
            scp_player_shoot_charge_blaster_single(self);
            if (GrenadeReady(self)) scp_player_fire_grenade(self);
        } else {
            Set(self, "sprite_index", spr::spr_player_stand_up);
            Set(self, "image_up", true);
            // Without this rewind the old index, already at lastFrame, would pass the test below
            // in the same step and end the crouch before the stand-up animation was seen.
            Set(self, "image_index", 0);
            Set(self, "image_speed", 1);
        }
    }
    if (GreaterEq(GetReal(self, "image_index"), lastFrame - 1) &&
        Equal(GetReal(self, "sprite_index"), spr::spr_player_stand_up) && GetBool(self, "image_up")) {
        Set(self, "image_up", false);
        WalkOrIdle(self);
    }
    scp_player_collision(self);
    scp_player_animation(self);
}

void scp_player_jump(CInstance* self) {
    scp_player_get_input(self);
    scp_player_calc_move(self);
    scp_player_shoot_charge_blaster(self);
    if (GrenadeReady(self)) scp_player_fire_grenade(self);
    scp_player_jump_fly(self);
    const bool grounded = scp_player_on_ground(self);
    Set(self, "last_frame", LastFrame(self));
    // If last_frame is 8, this holds from image_index 7 on. In the air the animation stops there
    // until landing; on the ground the speed is restored before the state changes.
    if (GreaterEq(GetReal(self, "image_index"), GetReal(self, "last_frame") - 1)) {
        if (grounded) {
            Set(self, "image_speed", 1);
            WalkOrIdle(self);
        } else {
            Set(self, "image_speed", 0);
        }
    }
    scp_player_collision(self);
    scp_player_animation(self);
}

void scp_player_fly(CInstance* self) {
    scp_player_get_input(self);
    scp_player_calc_move(self);
    scp_player_jump_fly(self);
    const bool grounded = scp_player_on_ground(self);
    // Still in the fly state but on the ground, with neither fire nor a direction held. NoBalloon
    // keeps the remark from being repeated while a balloon is up.
    if (NoBalloon(self) && grounded && !GetBool(self, "key_fire") && !GetBool(self, "key_left") &&
        !GetBool(self, "key_right")) {
        Player_Say(self, spr::spr_balloon_alert, kStrain);
    }
    if (Greater(GlobalReal("jetpack"), 0)) {
        Call(self, "audio_play_sound", {assets::sound::snd_jetpack, 10, false});
        // Fires in place, so shooting does not take the player out of the fly state.
        scp_player_shoot_charge_blaster_single(self);
        if (GrenadeReady(self)) scp_player_fire_grenade(self);
    } else {
        if (CallBool(self, "audio_is_playing", {assets::sound::snd_jetpack})) {
            Call(self, "audio_stop_sound", {assets::sound::snd_jetpack});
        }
        WalkOrIdle(self);
    }
    scp_player_collision(self);
    scp_player_animation(self);
}

// The spider lets go of the player by destroying itself (killing it) or by being destroyed. With the
// oxygen stopped (the boss destroyed, or invincible) nothing else would end the hold, so then a
// player no spider is holding any more (none shows its attack sprite) is released.
void scp_player_freeze(CInstance* self) {
    const bool noBalloon = NoBalloon(self);
    if (GetBool(self, "freeze") && noBalloon) Player_Say(self, spr::spr_balloon_alert, kScream);
    if (GetBool(self, "freeze") && (GlobalBool("boss_is_destroyed") || GlobalBool("invincible"))) {
        bool held = false;
        With(obj::obj_spider, [&](CInstance* spider) {
            if (spider->IsAlive() && Equal(GetReal(spider, "sprite_index"), spr::spr_spider_jump)) held = true;
        });
        // Clearing the flag here lets the block below release the player in this same step.
        if (!held) Set(self, "freeze", false);
    }
    if (!GetBool(self, "freeze")) {
        // Undoes the zero image_speed that Hub set when the hold began. While the hold lasts this
        // state reads no input and runs no movement.
        Set(self, "image_speed", 1);
        WalkOrIdle(self);
    }
}

void scp_player_dead(CInstance* self) {
    Set(self, "player_dead", Call(self, "instance_find", {obj::obj_player_dead, 0}));
    // An obj_player_dead already present is not doubled, and the credits room gets none. The
    // player instance is destroyed in either case.
    if (!Found(Get(self, "player_dead")) && !Equal(GetReal(self, "room"), assets::room::rm_credits)) {
        CInstance* body = InstanceOf(
            Call(self, "instance_create_layer", {Get(self, "x"), Get(self, "y"), kBattlefield, obj::obj_player_dead}));
        if (body != nullptr) Set(body, "last_side", Get(self, "last_side"));
    }
    Call(self, "instance_destroy");
}

namespace {
GAME_SCRIPT(cvx_Script_scp_player_idle, cvx_GlobalScript_scp_player_idle, player::NoArgs<scp_player_idle>);
GAME_SCRIPT(cvx_Script_scp_player_walk, cvx_GlobalScript_scp_player_walk, player::NoArgs<scp_player_walk>);
GAME_SCRIPT(cvx_Script_scp_player_turn, cvx_GlobalScript_scp_player_turn, player::NoArgs<scp_player_turn>);
GAME_SCRIPT(cvx_Script_scp_player_crouch, cvx_GlobalScript_scp_player_crouch, player::NoArgs<scp_player_crouch>);
GAME_SCRIPT(cvx_Script_scp_player_jump, cvx_GlobalScript_scp_player_jump, player::NoArgs<scp_player_jump>);
GAME_SCRIPT(cvx_Script_scp_player_fly, cvx_GlobalScript_scp_player_fly, player::NoArgs<scp_player_fly>);
GAME_SCRIPT(cvx_Script_scp_player_freeze, cvx_GlobalScript_scp_player_freeze, player::NoArgs<scp_player_freeze>);
GAME_SCRIPT(cvx_Script_scp_player_dead, cvx_GlobalScript_scp_player_dead, player::NoArgs<scp_player_dead>);
}  // namespace

}  // namespace game

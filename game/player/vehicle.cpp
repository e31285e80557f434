// obj_vehicle, the drivable car: it creeps while unmanned in view, glides after a driving player,
// runs enemies over (scoring, with wear), flashes when hazards hit it, and past 60 of wear explodes
// for 350 steps and is gone, killing a driver still inside.
#include "game/common/game_text.h"
#include "game/player/player_internal.h"

namespace game {

using namespace player;

namespace {

namespace obj = assets::object;
namespace spr = assets::sprite;
namespace snd = assets::sound;

const GameText kBattlefield("battlefield");
const GameText kEnemies("enemies");

// Compared with a strict greater-than: twelve run-overs at 5 wear each make exactly 60 and the car
// survives, and the thirteenth brings 65 and starts its death.
constexpr double kWearLimit = 60;

CInstance* Follow(CInstance* self) { return InstanceOf(Get(self, "follow")); }

// A run-over: the target destroyed first, then the score and the wear.
void RunOver(CInstance* self, CInstance* other, double points, double wear) {
    Call(self, "instance_destroy", {IdOf(other)});
    // score is GameMaker's built-in global score, so writing it through the car changes the game's
    // total.
    Set(self, "score", GetReal(self, "score") + points);
    Add(self, "hit_count", wear);
}

// A broken block's drop, at the block's (x, y - 16) as it stood.
void Drop(CInstance* self, double x, double y, int32_t object) {
    Call(self, "instance_create_layer", {x, y - 16, kBattlefield, object});
}

}  // namespace

GAME_EVENT(cvx_Object_obj_vehicle_PreCreate_0) {
    // The parent's event goes first so that the values set below win over anything it assigns.
    Call(self, "event_inherited");
    Set(self, "is_alive", true);
    Set(self, "hit_count", 0);
    Set(self, "is_dying", false);
}

GAME_EVENT(cvx_Object_obj_vehicle_Create_0) {
    Call(self, "randomize");
    // Kept because pausing zeroes image_speed, and Step needs the original value to restore it.
    Set(self, "cur_img_speed", Get(self, "image_speed"));
    Set(self, "hsp", 0.3);
    Set(self, "vsp", 0);
    Set(self, "played", false);
    Set(self, "flash_alpha", 0);
    Set(self, "flash_color", 255);
    // Counted in unpaused steps, and only once is_dying is set.
    Set(self, "death_timer", 350);
    Set(self, "explosion_timer", 0);
}

GAME_EVENT(cvx_Object_obj_vehicle_Step_0) {
    // Returning here freezes everything below, including the death countdown, the explosions and
    // the fading flash.
    if (GamePaused()) {
        Set(self, "speed", 0);
        Set(self, "image_speed", 0);
        return;
    }
    Set(self, "image_speed", Get(self, "cur_img_speed"));
    // Looked up again on each unpaused step. Without a player the car neither moves nor changes
    // sprite, but the wear check and death countdown still run.
    Set(self, "follow", Call(self, "instance_find", {obj::obj_player, 0}));
    if (CInstance* player = Follow(self)) {
        const bool driven = PlayerStateOf(player) == kStateDriving;
        if (!driven) {
            const double x = GetReal(self, "x");
            if (Greater(x, GlobalReal("x_camera_begin")) && Less(x, GlobalReal("x_camera_end"))) {
                // Driving sets hsp to 0, so the creeping speed has to be put back once the car is
                // unmanned.
                Set(self, "hsp", 0.3);
                Add(self, "x", GetReal(self, "hsp"));
            }
        } else {
            Set(self, "hsp", 0);
            // Closes a tenth of the gap each step, so the car trails the player: from x 100
            // towards 150 it goes to 105, then 109.5.
            Set(self, "x", Lerp(GetReal(self, "x"), GetReal(player, "x"), 0.1));
            // The tune starts once per car. If it is already playing, played stays false and the
            // test is repeated on the next step.
            if (!CallBool(self, "audio_is_playing", {snd::snd_level_clear}) && !GetBool(self, "played")) {
                Call(self, "audio_play_sound", {snd::snd_level_clear, 10, false});
                Set(self, "played", true);
            }
        }
        const double playerHsp = GetReal(player, "hsp");
        // A driven car has hsp 0, so the player's speed alone decides between standing and
        // rolling.
        if (Equal(playerHsp, 0) && Equal(GetReal(self, "hsp"), 0)) {
            Set(self, "sprite_index", spr::spr_vehicle);
        } else {
            // This overrides the image_speed restored above. A negative player speed runs the
            // wheels backwards, and zero counts as forwards.
            Set(self, "image_speed", Less(playerHsp, 0) ? -1 : 1);
            Set(self, "sprite_index", spr::spr_vehicle_roll);
        }
    }
    // is_dying keeps this from firing again while hit_count stays above the limit, so the alarm
    // sounds once.
    if (Greater(GetReal(self, "hit_count"), kWearLimit) && !GetBool(self, "is_dying")) {
        Set(self, "is_dying", true);
        Call(self, "audio_play_sound", {snd::snd_alarm_beep, 10, false});
    }
    if (GetBool(self, "is_dying")) {
        // The timer is set to 20 and lowered in the same step, so explosions come 20 steps apart.
        // Counting from dying step 0 they fall on 0, 20 and so on up to 340, which makes 18 before
        // death_timer runs out.
        if (Greater(GetReal(self, "death_timer"), 0) && LessEq(GetReal(self, "explosion_timer"), 0)) {
            // irandom includes its upper bound. For x 200 and a sprite 80 wide the base is 200 -
            // 40 + 10 = 170, so the explosion lands between 170 and 230.
            Set(self, "x_explosion_pos", GetReal(self, "x") - GetReal(self, "sprite_width") / 2 + 10 +
                                             CallReal(self, "irandom", {60}));
            Set(self, "y_explosion_pos", GetReal(self, "y") - GetReal(self, "sprite_height") / 2 + 8 +
                                             CallReal(self, "irandom", {48}));
            Call(self, "instance_create_layer",
                 {Get(self, "x_explosion_pos"), Get(self, "y_explosion_pos"), kEnemies, obj::obj_explosion_1});
            Call(self, "audio_play_sound", {snd::snd_explosion_big, 10, false});
            Set(self, "explosion_timer", 20);
        }
        // An exact test for 0 works because the timer starts at a whole number and drops by 1. It
        // is read before the decrement, so 350 dying steps pass before this one.
        if (Equal(GetReal(self, "death_timer"), 0)) {
            Set(self, "is_dying", false);
            Set(self, "is_alive", false);
        }
        Add(self, "explosion_timer", -1);
        Add(self, "death_timer", -1);
    }
    // Must follow the countdown in the same step: is_dying has just been cleared while hit_count
    // is still over the limit, so a surviving car would start dying again.
    if (!GetBool(self, "is_alive")) Call(self, "instance_destroy");
    if (Greater(GetReal(self, "flash_alpha"), 0)) Add(self, "flash_alpha", -0.05);
}

GAME_EVENT(cvx_Object_obj_vehicle_Draw_0) {
    Call(self, "draw_self");
    // The flash is a second copy of the sprite drawn over the first through the shader, at the
    // fading alpha.
    if (Greater(GetReal(self, "flash_alpha"), 0)) {
        Call(self, "shader_set", {assets::shader::shd_flash});
        Call(self, "draw_sprite_ext",
             {Get(self, "sprite_index"), Get(self, "image_index"), Get(self, "x"), Get(self, "y"),
              Get(self, "image_xscale"), Get(self, "image_yscale"), Get(self, "image_angle"), Get(self, "flash_color"),
              Get(self, "flash_alpha")});
        // Without the reset, whatever is drawn next would also go through the flash shader.
        Call(self, "shader_reset");
    }
}

GAME_EVENT(cvx_Object_obj_vehicle_Destroy_0) {
    // This is the player found by the last unpaused Step, which may have gone since, hence the
    // liveness test. A player outside the driving state is left alone.
    CInstance* player = Follow(self);
    if (player != nullptr && player->IsAlive() && PlayerStateOf(player) == kStateDriving) {
        Set(player, "is_alive", false);
    }
}

// ---- run-overs: +100, +150 or +200 and 5 of wear ----

#define VEHICLE_RUN_OVER(target, points)                                 \
    GAME_EVENT(cvx_Object_obj_vehicle_Collision_##target) { RunOver(self, other, points, 5); }
// The target is pasted into the event's name, so it has to match the object's name exactly. These
// rows have no guard: contact destroys the target whatever state it is in.
VEHICLE_RUN_OVER(obj_drone, 100)
VEHICLE_RUN_OVER(obj_robot_1, 100)
VEHICLE_RUN_OVER(obj_roll, 100)
VEHICLE_RUN_OVER(obj_spider, 100)
VEHICLE_RUN_OVER(obj_tardigrade, 100)
VEHICLE_RUN_OVER(obj_wasp, 100)
VEHICLE_RUN_OVER(obj_worm_1, 100)
VEHICLE_RUN_OVER(obj_worm_2, 100)
VEHICLE_RUN_OVER(obj_mine, 100)
VEHICLE_RUN_OVER(obj_robot_4, 100)
VEHICLE_RUN_OVER(obj_cannon_laser, 150)
VEHICLE_RUN_OVER(obj_enemy_1, 150)
VEHICLE_RUN_OVER(obj_enemy_2, 150)
VEHICLE_RUN_OVER(obj_drone_door, 150)
VEHICLE_RUN_OVER(obj_killer_ball, 200)
VEHICLE_RUN_OVER(obj_enemy_mom, 200)
VEHICLE_RUN_OVER(obj_enemy_ship_1, 200)
VEHICLE_RUN_OVER(obj_robot_2, 200)
VEHICLE_RUN_OVER(obj_astronaut, 200)
VEHICLE_RUN_OVER(obj_astronaut_2, 200)
VEHICLE_RUN_OVER(obj_secret_enemy_2, 200)
#undef VEHICLE_RUN_OVER

// The squid shows no popup of its own: the car makes it.
GAME_EVENT(cvx_Object_obj_vehicle_Collision_obj_squid) {
    RunOver(self, other, 150, 5);
    // The popup is placed from the car's position, 10 above its origin, not from the squid's.
    Set(self, "points", Call(self, "instance_create_layer",
                             {Get(self, "x"), GetReal(self, "y") - 10, kBattlefield, obj::obj_points_hundred}));
    SetOn(Get(self, "points"), "image_index", 1);
}

GAME_EVENT(cvx_Object_obj_vehicle_Collision_obj_rock_big) {
    // Only a live rock still showing its whole sprite counts, so a rock in any other state costs
    // no wear and gives no points. The wear of 10 is twice that of an enemy.
    if (GetBool(other, "is_alive") && Equal(GetReal(other, "sprite_index"), spr::spr_rock_big)) {
        RunOver(self, other, 150, 10);
    }
}

GAME_EVENT(cvx_Object_obj_vehicle_Collision_obj_antenna) { RunOver(self, other, 150, 0); }

GAME_EVENT(cvx_Object_obj_vehicle_Collision_obj_block) {
    // Read before RunOver, which destroys the block, so the drop doesn't depend on a destroyed
    // instance.
    const double x = GetReal(other, "x"), y = GetReal(other, "y");
    RunOver(self, other, 100, 0);
    static constexpr int32_t kDrops[] = {obj::obj_pu_new_life, obj::obj_pu_double_bullets, obj::obj_pu_grenade};
    // irandom_range includes both ends, giving 1, 2 or 3. Subtracting 1 makes the index, so 2
    // picks obj_pu_double_bullets, and a value outside the range falls back to the first entry.
    const int pick = static_cast<int>(CallReal(self, "irandom_range", {1, 3}));
    Drop(self, x, y, kDrops[(pick >= 1 && pick <= 3 ? pick : 1) - 1]);
}

GAME_EVENT(cvx_Object_obj_vehicle_Collision_obj_block_o2) {
    // The position is taken before the block is destroyed, as for obj_block, but the drop here is
    // fixed.
    const double x = GetReal(other, "x"), y = GetReal(other, "y");
    RunOver(self, other, 100, 0);
    Drop(self, x, y, obj::obj_pu_oxygen);
}

}  // namespace game

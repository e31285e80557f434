// The two-hit rule of the enemy shots: every bomb, beam and bolt binds its collision events with the
// player and the vehicle to these two bodies.
#include "game/common/game_objects.h"
#include "game/common/game_text.h"
#include "game/hazards/hazards.h"
#include "game/level/collision_scripts.h"
#include "game/player/player.h"
#include "game_assets.h"
#include "runner/variable_builtin.h"

namespace game::hazards {

namespace {
namespace obj = assets::object;
const GameText kBattlefield("battlefield");
const GameText kCollision("collision");
const GameText kDamnIt("DAMN IT!");

void CreateOnBattlefield(CInstance* self, double x, double y, int32_t object) {
    Call(self, "instance_create_layer", {x, y, kBattlefield, object});
}
}  // namespace

void ShotHitsPlayer(CInstance* self, CInstance* player) {
    // Both early returns leave the shot alive, so nothing is spent on a player who cannot be hurt.
    // Every path past them ends in DestroySelf.
    if (GlobalBool("respawn") || GlobalBool("invincible")) return;
    const double state = GetReal(player, "state");
    if (Equal(state, kStateDriving)) return;  // the vehicle takes the shot
    // Charging spares the player but not the shot. With player_damage unset neither branch below
    // runs, so the shot vanishes without an explosion or a damage mark.
    const bool charging = Equal(state, kStateCharging) || Equal(state, kStateBlasting);
    const double x = GetReal(self, "x");
    const double y = GetReal(self, "y");
    // player_damage is global, so hits add up across shot kinds: a bomb sets it, and a later beam
    // that gets past the tests above finds it set and kills.
    if (GlobalBool("player_damage")) {
        CreateOnBattlefield(self, x, y, obj::obj_explosion_4);
        // A charging player whose suit is already damaged still gets the explosion but stays
        // alive.
        if (!charging) Set(player, "is_alive", false);
    } else if (!charging) {
        // Set only on an accepted hit, so an absorbed shot never uses up the player's first hit.
        SetGlobal("player_damage", true);
        CreateOnBattlefield(self, GetReal(player, "x"), GetReal(player, "y"), obj::obj_player_damage);
        // The marker sits 80 px in from the window's top right corner: with x_camera_end 1280 and
        // y_camera_begin 0 it is created at (1200, 80). The test keeps a second one from being
        // stacked on it.
        if (!CallBool(self, "instance_exists", {obj::obj_damage_marker}))
            CreateOnBattlefield(self, GlobalReal("x_camera_end") - 80, GlobalReal("y_camera_begin") + 80,
                                obj::obj_damage_marker);
        CreateOnBattlefield(self, x, y, obj::obj_explosion_4);
        // The balloon stands 10 px right of and 34 px above the shot, whatever balloon is up.
        Player_Say(self, assets::sprite::spr_balloon_alert, kDamnIt);
    }
    DestroySelf(self);
}

void ShotHitsVehicle(CInstance* self, CInstance* vehicle) {
    CInstance* player = FirstOf(self, kObjPlayer);
    // The null test must come first, since the state is read from the player found. This is the
    // counterpart of the driving test in ShotHitsPlayer: one shot hurts either the driver's
    // vehicle or the player on foot.
    if (player == nullptr || !Equal(GetReal(player, "state"), kStateDriving)) return;
    CreateOnBattlefield(self, GetReal(self, "x"), GetReal(self, "y"), obj::obj_explosion_3);
    Call(self, "audio_play_sound", {assets::sound::snd_hit, 10, false});
    Set(vehicle, "flash_alpha", 1);
    // The hit is only counted here; no limit is tested.
    Set(vehicle, "hit_count", GetReal(vehicle, "hit_count") + 1);
    DestroySelf(self);
}

void FindCollisionTiles(CInstance* self) {
    // The order matters: the tilemap lookup reads layer_id back from the instance. Run this before
    // OriginOffOpenGround, which relies on tiles_collision.
    Set(self, "layer_id", Call(self, "layer_get_id", {kCollision}));
    Set(self, "tiles_collision", Call(self, "layer_tilemap_get_id", {Get(self, "layer_id")}));
}

// tilemap_get_at_pixel's answer read without the call by name (every shot asks every step): the same
// lookup, the same reports for a missing or broken map, the point in single precision.
bool OriginOffOpenGround(CInstance* self, double x, double y) {
    return !Equal(TileAtPixel(Get(self, "tiles_collision"), x, y), 0);
}

// The value is narrowed to single precision, so a speed such as 0.1 is stored as the nearest
// float.
void SetSpeed(CInstance* self, const Value& speed) { self->SetSpeed(static_cast<float>(BuiltinVar_Real(speed.Raw()))); }

}  // namespace game::hazards

namespace game {

// In the event, self is the shot and other is the instance it touched.
#define SHOT_HITS_PLAYER(event) \
    GAME_EVENT(event) { hazards::ShotHitsPlayer(self, other); }
#define SHOT_HITS_VEHICLE(event) \
    GAME_EVENT(event) { hazards::ShotHitsVehicle(self, other); }

// The same ten shot kinds appear in both lists; a kind left out of one would not run that body on
// contact.
SHOT_HITS_PLAYER(cvx_Object_obj_bomb_1_Collision_obj_player)
SHOT_HITS_PLAYER(cvx_Object_obj_bomb_2_Collision_obj_player)
SHOT_HITS_PLAYER(cvx_Object_obj_bomb_3_Collision_obj_player)
SHOT_HITS_PLAYER(cvx_Object_obj_bomb_4_Collision_obj_player)
SHOT_HITS_PLAYER(cvx_Object_obj_bomb_5_Collision_obj_player)
SHOT_HITS_PLAYER(cvx_Object_obj_laser_gun_Collision_obj_player)
SHOT_HITS_PLAYER(cvx_Object_obj_laser_gun_horizontal_Collision_obj_player)
SHOT_HITS_PLAYER(cvx_Object_obj_eye_3_ray_Collision_obj_player)
SHOT_HITS_PLAYER(cvx_Object_obj_mini_laser_Collision_obj_player)
SHOT_HITS_PLAYER(cvx_Object_obj_bullet_laser_Collision_obj_player)

SHOT_HITS_VEHICLE(cvx_Object_obj_bomb_1_Collision_obj_vehicle)
SHOT_HITS_VEHICLE(cvx_Object_obj_bomb_2_Collision_obj_vehicle)
SHOT_HITS_VEHICLE(cvx_Object_obj_bomb_3_Collision_obj_vehicle)
SHOT_HITS_VEHICLE(cvx_Object_obj_bomb_4_Collision_obj_vehicle)
SHOT_HITS_VEHICLE(cvx_Object_obj_bomb_5_Collision_obj_vehicle)
SHOT_HITS_VEHICLE(cvx_Object_obj_laser_gun_Collision_obj_vehicle)
SHOT_HITS_VEHICLE(cvx_Object_obj_laser_gun_horizontal_Collision_obj_vehicle)
SHOT_HITS_VEHICLE(cvx_Object_obj_eye_3_ray_Collision_obj_vehicle)
SHOT_HITS_VEHICLE(cvx_Object_obj_mini_laser_Collision_obj_vehicle)
SHOT_HITS_VEHICLE(cvx_Object_obj_bullet_laser_Collision_obj_vehicle)

}  // namespace game

// The player's shots: a bolt that flies straight at its speed, stands still while the game is
// paused, leaves the camera window sideways or sparks on the "collision" tiles; and the bodies of
// every weapon's collision events (the sparks, the hit sound, the flash, hits, kills, drops and the
// score).
#include "game/common/game_text.h"
#include "game/level/collision_scripts.h"
#include "game/weapons/weapons.h"
#include "game_assets.h"

namespace game::weapons {

namespace {

namespace obj = assets::object;

const GameText kBattlefield("battlefield");
const GameText kCollision("collision");

constexpr double kSingleSpeed = 10, kCarSpeed = 8;

void Destroy(CInstance* self) { DestroySelf(self); }
// The hit spark (83) or the wall spark (39) at the shot's own position.
void Spark(CInstance* self, int32_t object) {
    CreateOnLayer(GetReal(self, "x"), GetReal(self, "y"), kBattlefield, object);
}
void HitSound(CInstance* self) { Call(self, "audio_play_sound", {assets::sound::snd_hit, 10, false}); }
void AddScore(double points) {
    if (points != 0) AddToScore(points);
}

bool InBossFight() { return GlobalBool("boss_is_alive") && !GlobalBool("boss_is_dying"); }
bool Exists(CInstance* self, int32_t object) { return CallBool(self, "instance_exists", {object}); }
bool SpriteIs(CInstance* other, int32_t sprite) { return Equal(GetReal(other, "sprite_index"), sprite); }

// A target's `is_alive`. A target placed without its variable definitions (its own events not bound
// yet) has none: it counts as not alive, so the guarded hits pass it by instead of stopping the game
// on an unset value.
bool Alive(CInstance* other) {
    const Value alive = Get(other, "is_alive");
    return !alive.IsUndefined() && alive.Bool();
}

bool GuardHolds(const HitRow& row, CInstance* self, CInstance* other) {
    if (row.once && GetBool(self, "is_touched")) return false;
    switch (row.guard) {
        case Guard::None: return true;
        case Guard::SpriteIs: return SpriteIs(other, row.sprite);
        case Guard::SpriteIsNot: return !SpriteIs(other, row.sprite);
        case Guard::Alive: return Alive(other);
        case Guard::AliveAndSprite: return Alive(other) && SpriteIs(other, row.sprite);
        case Guard::BossFight: return InBossFight();
        case Guard::BossFightNoShield: return InBossFight() && !Exists(self, obj::obj_boss_6_shield);
        case Guard::BossFightNoEyes: {
            if (!InBossFight()) return false;
            // All three are asked before the answers are combined.
            const bool eye1 = Exists(self, obj::obj_boss_7_eye_1);
            const bool eye2 = Exists(self, obj::obj_boss_7_eye_2);
            const bool eye3 = Exists(self, obj::obj_boss_7_eye_3);
            return !eye1 && !eye2 && !eye3;
        }
        case Guard::BossAlive: return GlobalBool("boss_is_alive");
    }
    return false;
}

// The instance that takes the flash and the hits: the target, or for the boss-3 hitbox the boss it
// belongs to (null while the hitbox has not found its boss yet).
CInstance* Struck(const HitRow& row, CInstance* other) {
    return row.forward ? InstanceOf(Get(other, "boss")) : other;
}

void FlashAndHit(CInstance* target, double hits) {
    if (target == nullptr) return;
    Set(target, "flash_alpha", 1);
    if (hits != 0) Set(target, "hit_count", GetReal(target, "hit_count") + hits);
}

// A broken block's drop at (x, y - 16) of where it stood: its own object, or one of three by
// irandom_range(1, 3).
void Drop(CInstance* self, const HitRow& row, double x, double y) {
    int32_t object = row.drop;
    if (object < 0) {
        const double n = CallReal(self, "irandom_range", {1, 3});
        object = Equal(n, 1)   ? obj::obj_pu_new_life
                 : Equal(n, 2) ? obj::obj_pu_double_bullets
                 : Equal(n, 3) ? obj::obj_pu_grenade
                               : -1;
    }
    if (object >= 0) CreateOnLayer(x, y - 16, kBattlefield, object);
}

}  // namespace

void Weapon_Hit(const HitRow& row, CInstance* self, CInstance* other) {
    if (!GuardHolds(row, self, other)) return;
    switch (row.body) {
        case Body::Kill:
            DestroyInstance(self, other);
            AddScore(row.points);
            if (row.popup) {
                Set(self, "points", CreatedRef(CreateOnLayer(GetReal(self, "x"), GetReal(self, "y") - 10,
                                                             kBattlefield, obj::obj_points_hundred)));
                SetOn(Get(self, "points"), "image_index", 1);
            }
            break;
        case Body::Break:
            DestroyInstance(self, other);
            AddScore(row.points);
            // The destroyed block stays readable until the event ends.
            Drop(self, row, GetReal(other, "x"), GetReal(other, "y"));
            break;
        case Body::Damage:
            Spark(self, obj::obj_explosion_3);
            HitSound(self);
            FlashAndHit(Struck(row, other), row.hits);
            AddScore(row.points);
            break;
        case Body::Finish:
            Set(other, "is_alive", false);
            break;
        case Body::Shield:
            Spark(self, obj::obj_explosion_3);
            HitSound(self);
            Set(other, "flash_alpha", 1);
            break;
        case Body::Platform:
            Spark(self, obj::obj_explosion_4);
            HitSound(self);
            break;
        case Body::Detonate:
            break;
        case Body::BlastHit:
            FlashAndHit(Struck(row, other), row.hits);
            AddScore(row.points);
            Set(self, "is_touched", true);
            break;
    }
    if (row.spent) Destroy(self);
}

void Shot_Create(CInstance* self, double speed) {
    Call(self, "randomize");
    Set(self, "speed", speed);
    Set(self, "cur_speed", Get(self, "speed"));
}

// `growingBolt`: the charged shot's own frame sequence (frame 0 for two unpaused steps, 1 to the
// thirteenth, then 2).
void Shot_Step(CInstance* self, bool growingBolt) {
    if (GamePaused()) {
        Set(self, "speed", 0);
        return;
    }
    Set(self, "speed", Get(self, "cur_speed"));
    if (growingBolt) {
        const double image = GetReal(self, "image_index");
        const double count = GetReal(self, "img_count");
        if (GreaterEq(count, 2) && Equal(image, 0)) {
            Set(self, "image_index", 1);
        } else if (GreaterEq(count, 12) && Equal(image, 1)) {
            Set(self, "image_index", 2);
        } else {
            Set(self, "img_count", count + 1);
        }
    }
    // Both tests run: a shot that left the window on a wall still sparks.
    const double x = GetReal(self, "x");
    if (Less(x, GlobalReal("x_camera_begin"))) {
        Destroy(self);
    } else if (Greater(x, GlobalReal("x_camera_end"))) {
        Destroy(self);
    }
    if (scp_tile_meeting(self, Get(self, "x"), Get(self, "y"), kCollision)) {
        Spark(self, obj::obj_explosion_4);
        Destroy(self);
    }
}

GAME_EVENT(cvx_Object_obj_bullet_single_Create_0) { Shot_Create(self, kSingleSpeed); }
GAME_EVENT(cvx_Object_obj_bullet_single_Step_0) { Shot_Step(self, false); }

GAME_EVENT(cvx_Object_obj_bullet_double_PreCreate_0) {
    Call(self, "event_inherited");
    Set(self, "cur_speed", 0);
}
GAME_EVENT(cvx_Object_obj_bullet_double_Create_0) { Shot_Create(self, kSingleSpeed); }
GAME_EVENT(cvx_Object_obj_bullet_double_Step_0) { Shot_Step(self, false); }

GAME_EVENT(cvx_Object_obj_bullet_blaster_Create_0) {
    Shot_Create(self, kSingleSpeed);
    Set(self, "image_speed", 0);
    Set(self, "img_count", 0);
}
GAME_EVENT(cvx_Object_obj_bullet_blaster_Step_0) { Shot_Step(self, true); }

GAME_EVENT(cvx_Object_obj_bullet_car_Create_0) { Shot_Create(self, kCarSpeed); }
GAME_EVENT(cvx_Object_obj_bullet_car_Step_0) { Shot_Step(self, false); }

GAME_EVENT(cvx_Object_obj_bullet_car_up_Create_0) { Shot_Create(self, kCarSpeed); }
GAME_EVENT(cvx_Object_obj_bullet_car_up_Step_0) { Shot_Step(self, false); }

}  // namespace game::weapons

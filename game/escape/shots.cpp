// The ship's five shots and the stage's rules for what a shot does to each target.
//
// Every shot flies at 8 pixels per step until its x passes the view's right edge. Single, double and
// triple end on whatever they touch; laser and vanish play their animation once, hold the last
// frame and fly on through every enemy they kill, ending only on the mini boss, the boss or an
// asteroid. Each collision event is one cell of the table below.
#include "game/common/game_runtime.h"
#include "game/common/game_text.h"
#include "game_assets.h"

namespace game::escape {

namespace {

namespace obj = assets::object;

constexpr double kShotSpeed = 8;

const GameText kBattlefield("battlefield");

enum Shot : uint8_t { kSingle, kDouble, kTriple, kLaser, kVanish, kShotKinds };

// What must hold before a collision acts; otherwise the shot passes through without effect.
enum class Guard : uint8_t {
    None,
    NotDying,    // other.is_dying is false (the mini boss and the boss)
    FullyShown,  // other.image_alpha equals 1 (enemy 9 fading in)
};

// A kill (value: points, 0 for none) or a hit (value: hits; ten points each).
struct Cell {
    bool hit;
    double value;
};
constexpr Cell K(double points) { return {false, points}; }
constexpr Cell H(double hits) { return {true, hits}; }

enum Target : uint8_t {
    kEnemy1, kEnemy2, kEnemy3, kEnemy4, kEnemy5, kEnemy6, kEnemy7, kEnemy8, kEnemy9, kEnemy10,
    kMiniBoss, kBoss, kAsteroid, kTargets
};

struct Row {
    Guard guard;
    Cell cells[kShotKinds];  // single, double, triple, laser, vanish
};

const Row kTable[kTargets] = {
    {Guard::None, {K(100), K(100), K(100), K(100), K(100)}},        // enemy 1
    {Guard::None, {K(100), K(100), K(100), K(100), K(100)}},        // enemy 2
    {Guard::None, {K(150), K(150), K(150), K(150), K(150)}},        // enemy 3
    {Guard::None, {K(200), K(200), K(200), K(200), K(200)}},        // enemy 4
    {Guard::None, {K(200), K(200), K(200), K(200), K(200)}},        // enemy 5
    {Guard::None, {K(150), K(150), K(150), K(150), K(150)}},        // enemy 6
    {Guard::None, {H(1), H(2), H(1), K(250), K(250)}},              // enemy 7
    {Guard::None, {K(150), K(150), K(150), K(150), K(150)}},        // enemy 8
    {Guard::FullyShown, {H(1), H(2), H(1), K(0), K(0)}},            // enemy 9
    {Guard::None, {H(1), H(2), H(1), K(0), K(0)}},                  // enemy 10
    {Guard::NotDying, {H(1), H(2), H(1), H(4), H(6)}},              // mini boss
    {Guard::NotDying, {H(1), H(2), H(1), H(4), H(6)}},              // boss
    {Guard::None, {H(1), H(2), H(1), H(4), H(6)}},                  // asteroid
};

bool GuardHolds(Guard guard, CInstance* other) {
    switch (guard) {
        case Guard::NotDying: return !GetBool(other, "is_dying");
        case Guard::FullyShown: return Equal(GetReal(other, "image_alpha"), 1);
        case Guard::None: break;
    }
    return true;
}

void AddScore(CInstance* self, double points) { Set(self, "score", GetReal(self, "score") + points); }

// One collision of a shot (self) with a target (other).
void Shot_Collide(CInstance* self, CInstance* other, Shot shot, Target target) {
    const Row& row = kTable[target];
    if (!GuardHolds(row.guard, other)) return;
    const Cell cell = row.cells[shot];
    if (!cell.hit) {
        Set(other, "is_alive", false);
        if (!Equal(cell.value, 0)) AddScore(self, cell.value);
        if (shot != kLaser && shot != kVanish) Call(self, "instance_destroy");
        return;
    }
    Call(self, "instance_create_layer", {Get(self, "x"), Get(self, "y"), kBattlefield, obj::obj_explosion_3});
    Call(self, "audio_play_sound", {assets::sound::snd_hit, 10, false});
    Set(other, "flash_alpha", 1);
    Set(other, "hit_count", GetReal(other, "hit_count") + cell.value);
    AddScore(self, 10 * cell.value);
    Call(self, "instance_destroy");
}

void Shot_Create(CInstance* self) {
    Set(self, "speed", kShotSpeed);
    Set(self, "cur_speed", Get(self, "speed"));
}

void Shot_Step(CInstance* self, bool playOnce) {
    if (GamePaused()) {
        Set(self, "speed", 0);
        return;
    }
    Set(self, "speed", Get(self, "cur_speed"));
    if (playOnce && Greater(GetReal(self, "image_speed"), 0)) {
        Set(self, "last_frame", GetReal(self, "image_number") -
                                    CallReal(self, "sprite_get_speed", {Get(self, "sprite_index")}) /
                                        GetReal(self, "room_speed"));
        if (GreaterEq(GetReal(self, "image_index"), GetReal(self, "last_frame"))) Set(self, "image_speed", 0);
    }
    if (Greater(GetReal(self, "x"), GlobalReal("x_camera_end"))) Call(self, "instance_destroy");
}

}  // namespace

#define SHOT_EVENTS(K, kind, playOnce)                                                        \
    GAME_EVENT(cvx_Object_obj_secret_bullet_##K##_Create_0) { Shot_Create(self); }            \
    GAME_EVENT(cvx_Object_obj_secret_bullet_##K##_Step_0) { Shot_Step(self, playOnce); }      \
    SHOT_HIT(K, kind, obj_secret_enemy_1, kEnemy1)                                            \
    SHOT_HIT(K, kind, obj_secret_enemy_2, kEnemy2)                                            \
    SHOT_HIT(K, kind, obj_secret_enemy_3, kEnemy3)                                            \
    SHOT_HIT(K, kind, obj_secret_enemy_4, kEnemy4)                                            \
    SHOT_HIT(K, kind, obj_secret_enemy_5, kEnemy5)                                            \
    SHOT_HIT(K, kind, obj_secret_enemy_6, kEnemy6)                                            \
    SHOT_HIT(K, kind, obj_secret_enemy_7, kEnemy7)                                            \
    SHOT_HIT(K, kind, obj_secret_enemy_8, kEnemy8)                                            \
    SHOT_HIT(K, kind, obj_secret_enemy_9, kEnemy9)                                            \
    SHOT_HIT(K, kind, obj_secret_enemy_10, kEnemy10)                                          \
    SHOT_HIT(K, kind, obj_secret_mini_boss, kMiniBoss)                                        \
    SHOT_HIT(K, kind, obj_secret_boss, kBoss)                                                 \
    SHOT_HIT(K, kind, obj_secret_asteroid, kAsteroid)

#define SHOT_HIT(K, kind, T, target) \
    GAME_EVENT(cvx_Object_obj_secret_bullet_##K##_Collision_##T) { Shot_Collide(self, other, kind, target); }

SHOT_EVENTS(single, kSingle, false)
SHOT_EVENTS(double, kDouble, false)
SHOT_EVENTS(triple, kTriple, false)
SHOT_EVENTS(laser, kLaser, true)
SHOT_EVENTS(vanish, kVanish, true)

#undef SHOT_HIT
#undef SHOT_EVENTS

}  // namespace game::escape

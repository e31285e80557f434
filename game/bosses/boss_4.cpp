// Boss 4, the walker: rises into place, walks between two walls with a turn animation at each, and
// with the player above it runs one of three series of strikes; the second throws fans of bombs.
#include "game/bosses/bosses.h"
#include "game/common/game_text.h"
#include "game_assets.h"

namespace game {

namespace {
namespace obj = assets::object;
namespace spr = assets::sprite;

// An unpaused step moves the boss, may raise a running flag, returns a finished strike animation
// to the walk, then advances the series and its bombs. Move and ChooseAttack wait for the fight,
// and the choice also needs a player; Strikes needs just the flag, so a chosen series runs to its
// count after the player leaves. Attacking reads the same flags to halt the walk. Create has to
// set these fields before the first step.
const GameText kEnemies("enemies");
// The rise ends on exact equality, so the starting y must be a whole number of pixels below this
// line: from 400 it takes 82 steps.
constexpr double kRestY = 318;

void AddReal(CInstance* self, const char* name, double amount) { Set(self, name, GetReal(self, name) + amount); }

struct Attack {
    const char* running;
    const char* count;
    const char* delay;
    const char* max;
    int32_t sprite;
};
// The index is the value drawn in ChooseAttack, 0 to 2. Another row also needs a wider draw and
// loop there, and its maximum set in Create.
const Attack kAttacks[3] = {
    {"is_attacking_1", "attack_count_1", "attack_delay_1", "attack_max_1", spr::spr_boss_4_attack_1},
    {"is_attacking_2", "attack_count_2", "attack_delay_2", "attack_max_2", spr::spr_boss_4_attack_2},
    {"is_attacking_3", "attack_count_3", "attack_delay_3", "attack_max_3", spr::spr_boss_4_attack_3},
};

bool Attacking(CInstance* self) {
    for (const Attack& attack : kAttacks)
        if (GetBool(self, attack.running)) return true;
    return false;
}

void Move(CInstance* self) {
    if (GetBool(self, "move_first")) {
        AddReal(self, "y", -1);
        if (Equal(GetReal(self, "y"), kRestY)) Set(self, "move_first", false);
    }
    if (!GetBool(self, "move_first") && !Attacking(self)) {
        const double pace = GlobalReal("player_skill") + 1;
        const bool left = GetBool(self, "going_left");
        AddReal(self, "x", left ? -pace : pace);
        // Uses the direction read before the flip below, so the new facing is stored a step after
        // the marker is met and shown when the turn animation ends.
        Set(self, "cur_xscale", left ? -1 : 1);
        // is_turning keeps the boss from flipping again while it still overlaps the marker. The
        // turn must last long enough to walk clear, or the boss would be sent back.
        if (!GetBool(self, "is_turning") &&
            CallBool(self, "place_meeting", {Get(self, "x"), Get(self, "y"), obj::obj_turn_marker})) {
            Set(self, "going_left", !left);
            Set(self, "is_turning", true);
        }
    }
    if (GetBool(self, "is_turning") && !Equal(GetReal(self, "sprite_index"), spr::spr_boss_4_turn))
        Set(self, "sprite_index", spr::spr_boss_4_turn);
    Set(self, "last_frame_turn", bosses::LastFrame(self));
    if (Equal(GetReal(self, "sprite_index"), spr::spr_boss_4_turn) &&
        GreaterEq(GetReal(self, "image_index"), GetReal(self, "last_frame_turn"))) {
        Set(self, "sprite_index", spr::spr_boss_4_walk);
        Set(self, "image_xscale", Get(self, "cur_xscale"));
        Set(self, "is_turning", false);
    }
}

void ChooseAttack(CInstance* self, CInstance* player) {
    const double x = GetReal(self, "x");
    const double y = GetReal(self, "y");
    // The area is 256 pixels wide and reaches 128 up from the boss's y; attack_timer counts just
    // the steps the player spends there.
    if (!CallBool(self, "collision_rectangle", {x - 128, y - 128, x + 128, y, IdOf(player), false, true})) return;
    // The threshold is drawn anew in each call: below 200 no attack can start, at 350 about half
    // the draws pass, at 500 all do.
    if (GreaterEq(GetReal(self, "attack_timer"), CallReal(self, "irandom_range", {200, 500})) && !Attacking(self)) {
        Set(self, "attack_choose", Call(self, "irandom_range", {0, 2}));
        const double choice = GetReal(self, "attack_choose");
        for (int a = 0; a < 3; ++a)
            if (Equal(choice, a)) Set(self, kAttacks[a].running, true);
    } else {
        AddReal(self, "attack_timer", 1);
    }
}

void Strikes(CInstance* self, const Attack& attack) {
    if (!GetBool(self, attack.running)) return;
    // The first strike comes at once, and a delay of 60 puts the next 61 steps later. In the first
    // series the fifth strike raises the count to 5 and the test below ends the series in the same
    // call, so no sixth follows.
    if (LessEq(GetReal(self, attack.delay), 0) && LessEq(GetReal(self, attack.count), GetReal(self, attack.max))) {
        Set(self, "sprite_index", attack.sprite);
        Set(self, "image_index", 0);
        Call(self, "audio_play_sound", {assets::sound::snd_enemy_attack, 10, false});
        AddReal(self, attack.count, 1);
        Set(self, attack.delay, 60);
    } else {
        AddReal(self, attack.delay, -1);
    }
    if (Equal(GetReal(self, attack.count), GetReal(self, attack.max))) {
        Set(self, "attack_timer", 0);
        Set(self, attack.count, 0);
        Set(self, attack.delay, 0);
        Set(self, attack.running, false);
    }
}

// Six bombs from the side the boss walks to, when the second strike's animation passes its throw.
void ThrowBombs(CInstance* self) {
    // Equality with a single image keeps a strike from throwing on step after step: with
    // last_frame 20 it is image 14. last_frame comes from the Step event, which sets it before
    // this call.
    if (!Equal(GetReal(self, "sprite_index"), spr::spr_boss_4_attack_2) ||
        !Equal(GetReal(self, "image_index"), GetReal(self, "last_frame") - 6))
        return;
    const double x = GetReal(self, "x") + (Equal(GetReal(self, "cur_xscale"), 1) ? 48 : -48);
    for (double i = 0; Less(i, 6); i += 1) {
        Set(self, "i", i);
        const Value bomb = Call(self, "instance_create_layer", {x, Get(self, "y"), kEnemies, obj::obj_bomb_5});
        // 90 is straight up, so the bombs leave within 40 degrees to either side and gravity
        // brings them down.
        SetOn(bomb, "direction", Call(self, "irandom_range", {50, 130}));
        SetOn(bomb, "speed", Call(self, "irandom_range", {2, 5}));
        SetOn(bomb, "gravity", 0.1);
        SetOn(bomb, "gravity_direction", 270);
    }
}

}  // namespace

GAME_EVENT(cvx_Object_obj_boss_4_Create_0) {
    Call(self, "randomize");
    Set(self, "cur_xscale", 1);
    Set(self, "cur_speed", Get(self, "speed"));
    SetGlobal("boss_is_alive", true);
    Set(self, "move_first", true);
    Set(self, "going_left", false);
    Set(self, "is_turning", false);
    Set(self, "attack_choose", 0);
    Set(self, "attack_timer", 0);
    for (const Attack& attack : kAttacks) Set(self, attack.delay, 0);
    for (const Attack& attack : kAttacks) Set(self, attack.running, false);
    for (const Attack& attack : kAttacks) Set(self, attack.count, 0);
    Set(self, "attack_max_1", 5);
    Set(self, "attack_max_2", 6);
    Set(self, "attack_max_3", 8);
    bosses::ProtocolCreate(self);
}

GAME_EVENT(cvx_Object_obj_boss_4_Step_0) {
    if (bosses::Paused(self, {"speed", "image_speed"})) return;
    Set(self, "image_speed", 1);
    CInstance* player = bosses::ThePlayer(self);
    const bool fight = GlobalBool("boss_time") && !GlobalBool("boss_is_dying");
    if (fight) Move(self);
    // ChooseAttack takes the player's id without a test of its own, so the null check belongs
    // here.
    if (fight && !GlobalBool("respawn") && GetBool(self, "is_alive") && player != nullptr) ChooseAttack(self, player);
    Set(self, "last_frame", bosses::LastFrame(self));
    const double sprite = GetReal(self, "sprite_index");
    if ((Equal(sprite, spr::spr_boss_4_attack_1) || Equal(sprite, spr::spr_boss_4_attack_2) ||
         Equal(sprite, spr::spr_boss_4_attack_3)) &&
        GreaterEq(GetReal(self, "image_index"), GetReal(self, "last_frame") - 1))
        Set(self, "sprite_index", spr::spr_boss_4_walk);
    for (const Attack& attack : kAttacks) Strikes(self, attack);
    ThrowBombs(self);
    bosses::HitLimit(self, 120);
    bosses::DeathSequence(self, {.fadeOut = bosses::FadeAlpha, .explosionAt = bosses::ExplodeAroundBody});
    bosses::FadeFlash(self);
    bosses::TintBands(self, bosses::kBands);
}

}  // namespace game

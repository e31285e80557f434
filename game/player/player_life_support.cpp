// The life-support and remark sections of the player's Step: the oxygen countdown in real time,
// hypoxia and its dizziness overlay, suffocation; the dizziness, sleep, breath and heat remarks.
#include "game/common/game_text.h"
#include "game/player/player_internal.h"

namespace game {

using namespace player;

namespace {

namespace obj = assets::object;
namespace spr = assets::sprite;

const GameText kCough("COUGH COUGH");
const GameText kDizzy("I'm dizzy!");
const GameText kSleepy("zzZZZzzZZzz");
const GameText kShortOfBreath("I'm short of breath.");
const GameText kHot("It's HOT! It's HOT!");

// Microseconds of play that use one unit of oxygen; 0 when none is used.
double OxygenDivisor() {
    // The player_damage flag outranks the skill and gives the fastest drain: at 500000 a unit
    // lasts half a second, so 99 units run out in about 50 seconds.
    if (GlobalBool("player_damage")) return 500000;
    const double skill = GlobalReal("player_skill");
    if (Equal(skill, 1)) return 1100000;
    if (Equal(skill, 2)) return 1000000;
    if (Equal(skill, 3)) return 900000;
    // Any other skill uses no oxygen; the caller divides only by a divisor above 0, so this 0 is
    // never a denominator.
    return 0;
}

// The oxygen counter at which the suit is empty for good.
constexpr double kSuffocation = -20;

}  // namespace

void Player_OxygenStep(CInstance* self, const Value& balloon) {
    if (!GlobalBool("boss_is_destroyed")) {
        const double divisor = OxygenDivisor();
        if (divisor > 0) Add(self, "o2_timer", -GetReal(self, "delta_time") / divisor);
    }
    // The timer is the master value: a change to global.oxygen alone is overwritten here. ceil
    // publishes 0.4 as 1, so 0 is reached only when the timer really gets there.
    SetGlobal("oxygen", CallReal(self, "ceil", {Get(self, "o2_timer")}));
    const double oxygen = GlobalReal("oxygen");
    // True from 0 down to -19; at skill 2, one unit a second, that lasts about 20 seconds.
    SetGlobal("hypoxia", LessEq(oxygen, 0) && Greater(oxygen, kSuffocation));

    const Value dizzy = Call(self, "instance_find", {obj::obj_player_dizzy, 0});
    if (!Found(dizzy) && GlobalBool("hypoxia")) {
        Call(self, "instance_create_depth", {Get(self, "x"), Get(self, "y"), -1, obj::obj_player_dizzy});
    }

    // The old balloon goes first so that the cough does not overlap it. The Step tests is_alive
    // before it calls this method, so the death is acted on in the next step.
    if (LessEq(oxygen, kSuffocation) && !GlobalBool("invincible")) {
        SetGlobal("hypoxia", false);
        if (Found(balloon)) Call(self, "instance_destroy", {balloon});
        Player_Say(self, spr::spr_balloon_alert, kCough);
        Set(self, "is_alive", false);
    }
    if (Greater(GetReal(self, "o2_timer"), 99)) Set(self, "o2_timer", 99);
}

void Player_RemarksStep(CInstance* self, const Value& balloon) {
    const bool quiet = !Found(balloon);

    // Counts steps in a row with both directions held; under a balloon it keeps growing, so the
    // remark follows once the balloon is gone.
    if (GetBool(self, "key_left") && GetBool(self, "key_right")) Add(self, "dizzy", 1);
    else Set(self, "dizzy", 0);
    if (Greater(GetReal(self, "dizzy"), 100) && quiet) {
        Set(self, "dizzy", 0);
        Player_Say(self, spr::spr_balloon_alert, kDizzy);
    }

    const bool anyInput = GetBool(self, "key_down") || GetBool(self, "key_up") || GetBool(self, "key_left") ||
                          GetBool(self, "key_right") || GetBool(self, "key_fire") || GetBool(self, "key_grenade") ||
                          GetBool(self, "key_jump_fly");
    if (!anyInput) Add(self, "sleeping", 1);
    else Set(self, "sleeping", 0);
    if (GreaterEq(GetReal(self, "sleeping"), 500) && quiet) {
        Set(self, "sleeping", 0);
        Player_Say(self, spr::spr_balloon_alert, kSleepy);
    }

    // The published oxygen is whole and reads 20 for a full unit, so this holds for many steps;
    // the balloon raised here keeps the line from repeating in each.
    if (Equal(GlobalReal("oxygen"), 20) && quiet) {
        Set(self, "sleeping", 0);
        Player_Say(self, spr::spr_balloon_talk, kShortOfBreath);
    }
    if (Greater(GetReal(self, "overheat_timer"), 50) && quiet) Player_Say(self, spr::spr_balloon_talk, kHot);
}

}  // namespace game

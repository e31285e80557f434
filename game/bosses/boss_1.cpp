// Boss 1: the inner body grows in, patrols a cross-shaped route around its home point, stops for
// bursts of three-shot fans, and shrinks away when it dies; its shell follows it and turns against it.
#include "game/bosses/bosses.h"
#include "game/common/game_text.h"
#include "game_assets.h"

namespace game {

namespace {
namespace obj = assets::object;

const GameText kEnemies("enemies");

// Read afresh at each use. The value is the route's distance per step, selects the wait between
// bursts and adds to the shots' speed.
double Skill() { return GlobalReal("player_skill"); }

// From 0.1 this takes about 45 steps. The cap makes the scale land on 1 itself, the value the Step
// event waits for before it starts the route.
void Grow(CInstance* self) {
    if (!Less(GetReal(self, "image_xscale"), 1)) return;
    Set(self, "image_xscale", CallReal(self, "min", {GetReal(self, "image_xscale") + 0.02, 1}));
    Set(self, "image_yscale", Get(self, "image_xscale"));
}

// Reversing the sign of angle_toggle turns the spin of the body around, and the shell's with it,
// since the shell reads the same field.
void Bounce(CInstance* self, const char* flag) {
    Set(self, flag, !GetBool(self, flag));
    Set(self, "angle_toggle", -CallReal(self, "sign", {Get(self, "angle_toggle")}));
}

// One step along the route: vertically on the home column, sideways on the two rows.
void Route(CInstance* self) {
    // Position decides the axis: y moves only while x is at home, and x only on the home row or 50
    // below it. At skill 2 the rows are 25 steps apart.
    const double skill = Skill();
    if (Equal(GetReal(self, "x"), GetReal(self, "x_pos")))
        Set(self, "y", GetReal(self, "y") + (GetBool(self, "going_up") ? -skill : skill));
    if (CallBool(self, "place_meeting", {Get(self, "x"), Get(self, "y"), obj::obj_boss_1_bounce}))
        Bounce(self, "going_up");
    // Read again after the vertical move, so the body can start sideways in the same step in which
    // it reaches a row.
    const double y = GetReal(self, "y");
    const double row = GetReal(self, "y_pos");
    if (Equal(y, row) || Equal(y, row + 50))
        Set(self, "x", GetReal(self, "x") + (GetBool(self, "going_left") ? -skill : skill));
    if (CallBool(self, "place_meeting", {Get(self, "x"), Get(self, "y"), obj::obj_turn_marker}))
        Bounce(self, "going_left");
}

// A fan of three shots at 170, 180 and 190 degrees.
void Volley(CInstance* self) {
    Set(self, "speed", 0);
    // The Step event takes 1 off later in this same step, so the next fan comes exactly 15 steps
    // after this one.
    Set(self, "shooting_new", 15);
    Set(self, "shooting_count", GetReal(self, "shooting_count") + 1);
    for (double i = 170; Less(i, 200); i += 10) {
        Set(self, "i", i);
        const Value shot =
            Call(self, "instance_create_layer", {Get(self, "x"), Get(self, "y"), kEnemies, obj::obj_bomb_2});
        SetOn(shot, "depth", -1000);
        SetOn(shot, "direction", Get(self, "i"));
        SetOn(shot, "image_angle", Get(self, "i"));
        SetOn(shot, "speed", 2 + Skill());
        SetOn(shot, "cur_speed", GetOn(shot, "speed"));
    }
}

}  // namespace

// Records the spot where the body was placed as the home point that the route is measured from.
// The check_timer of 500 holds until a step of the fight finds a skill of 1, 2 or 3; another skill
// leaves the last value standing.
GAME_EVENT(cvx_Object_obj_boss_1_in_Create_0) {
    Set(self, "cur_img_speed", 1);
    Set(self, "cur_speed", Get(self, "speed"));
    SetGlobal("boss_is_alive", true);
    Set(self, "image_xscale", 0.1);
    Set(self, "image_yscale", 0.1);
    Set(self, "going_up", true);
    Set(self, "going_left", false);
    Set(self, "shooting_timer", 0);
    Set(self, "check_timer", 500);
    Set(self, "is_shooting", false);
    Set(self, "shooting_count", 0);
    Set(self, "shooting_max", 5);
    Set(self, "shooting_new", 0);
    Set(self, "x_pos", Get(self, "x"));
    Set(self, "y_pos", Get(self, "y"));
    Set(self, "angle_toggle", 1);
    bosses::ProtocolCreate(self);
}

// Runs growth, route, burst timer, spin and shots in that order, then the shared boss routines.
// The route waits for full size and stands still during a burst, while the burst timer already
// counts during growth.
GAME_EVENT(cvx_Object_obj_boss_1_in_Step_0) {
    if (bosses::Paused(self, {"speed", "image_speed"})) return;
    Set(self, "image_speed", Get(self, "cur_img_speed"));
    const bool fight = GlobalBool("boss_time") && !GlobalBool("boss_is_dying");
    if (fight) {
        Grow(self);
        if (Equal(GetReal(self, "image_xscale"), 1) && !GetBool(self, "is_shooting")) Route(self);
    }
    if (fight && !GlobalBool("respawn") && GetBool(self, "is_alive")) {
        const double skill = Skill();
        if (Equal(skill, 1)) Set(self, "check_timer", 500);
        else if (Equal(skill, 2)) Set(self, "check_timer", 300);
        else if (Equal(skill, 3)) Set(self, "check_timer", 200);
        // At skill 3 the timer needs 200 steps to reach 200; the step after that sets is_shooting,
        // and the first fan can leave in that same step.
        if (Less(GetReal(self, "shooting_timer"), GetReal(self, "check_timer")))
            Set(self, "shooting_timer", GetReal(self, "shooting_timer") + 1);
        else
            Set(self, "is_shooting", true);
    }
    const double toggle = GetReal(self, "angle_toggle");
    if (GetBool(self, "is_shooting")) {
        Set(self, "image_angle", GetReal(self, "image_angle") + 5 * toggle);
        if (Less(GetReal(self, "shooting_count"), GetReal(self, "shooting_max")) &&
            LessEq(GetReal(self, "shooting_new"), 0))
            Volley(self);
    } else {
        Set(self, "image_angle", GetReal(self, "image_angle") + 2.5 * toggle);
    }
    // Also counts down between bursts, so it is below zero when a new one begins and the first fan
    // does not wait.
    Set(self, "shooting_new", GetReal(self, "shooting_new") - 1);
    // Volley has already counted this step's fan, so the burst closes with the fifth one: fans at
    // steps 0, 15, 30, 45 and 60, then the wait starts over.
    if (Equal(GetReal(self, "shooting_count"), GetReal(self, "shooting_max"))) {
        Set(self, "is_shooting", false);
        Set(self, "shooting_count", 0);
        Set(self, "shooting_timer", 0);
    }
    bosses::HitLimit(self, 120);
    bosses::DeathSequence(self, {.fadeOut = bosses::Shrink, .explosionAt = bosses::ExplodeOverSprite});
    bosses::FadeFlash(self);
    bosses::TintBands(self, bosses::kBands);
}

// ---- the shell, obj_boss_1_out: drawn as it is, with no events but these two ----

GAME_EVENT(cvx_Object_obj_boss_1_out_Create_0) {
    // Starts at the same tenth of full size as the body, before the first Step copies the body's
    // scale.
    Set(self, "cur_img_speed", 1);
    Set(self, "cur_speed", Get(self, "speed"));
    Set(self, "image_xscale", 0.1);
    Set(self, "image_yscale", 0.1);
}

// Keeps no route or growth of its own: size, place and spin direction are taken from the body in
// each step that is not paused.
GAME_EVENT(cvx_Object_obj_boss_1_out_Step_0) {
    if (bosses::Paused(self, {"speed", "image_speed"})) return;
    Set(self, "image_speed", Get(self, "cur_img_speed"));
    const Value inner = Call(self, "instance_find", {obj::obj_boss_1_in, 0});
    Set(self, "in_obj", inner);
    // Must come before the reads below, which need a living body.
    if (Equal(inner.Real(), kNoone)) {
        Call(self, "instance_destroy");
        return;
    }
    Set(self, "image_xscale", GetOn(inner, "image_xscale"));
    Set(self, "image_yscale", GetOn(inner, "image_yscale"));
    const Value body(obj::obj_boss_1_in);
    Set(self, "x", GetOn(body, "x"));
    Set(self, "y", GetOn(body, "y"));
    if (GlobalBool("boss_is_dying")) {
        Set(self, "image_blend", -1);
        Set(self, "speed", 0);
        bosses::Shrink(self);
        if (Equal(GetOn(inner, "death_timer").Real(), 0)) Call(self, "instance_destroy");
    }
    // The minus sign turns the shell against the body. Its rate stays at 2.5 degrees when a burst
    // doubles the body's to 5, so they part by 5 degrees a step on the route and 7.5 in a burst.
    Set(self, "image_angle", GetReal(self, "image_angle") - 2.5 * GetOn(inner, "angle_toggle").Real());
}

}  // namespace game

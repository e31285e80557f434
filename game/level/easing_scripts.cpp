/*
 * Computes eased values, oscillations and pushes for scripts. The easing function depends only on
 * its arguments, while the oscillation and both pushes also leave their working values on the
 * calling instance. The pushes differ only in the point they push away from, and share the last
 * stage that adds the motion and limits the speed.
 */
#include "game/level/easing_scripts.h"

#include <cmath>

#include "core/runtime/script_error.h"

namespace game {

namespace {

// The sqrt built-in's rule: a negative argument is a script error.
double Sqrt(double v) {
    if (v < 0) {
        Error_Raise("Cannot apply sqrt to negative number.");
        // Gives the caller a plain number in case raising the error returns here.
        return 0;
    }
    return std::sqrt(v);
}

// Four parabolas over t / d, each meeting the next at the full change. The second dips to 0.75 of
// it, the third to 0.9375 and the last to 0.984375, so the rebounds shrink until t = d gives b +
// c.
double Bounce(double t, double b, double c, double d) {
    t = t / d;
    if (t < 0.36363636363636365) return c * 7.5625 * t * t + b;
    if (t < 0.7272727272727273) {
        t = t - 0.5454545454545454;
        return c * (7.5625 * t * t + 0.75) + b;
    }
    if (t < 0.9090909090909091) {
        t = t - 0.8181818181818182;
        return c * (7.5625 * t * t + 0.9375) + b;
    }
    t = t - 0.9545454545454546;
    return c * (7.5625 * t * t + 0.984375) + b;
}

}  // namespace

// Goes from b at t = 0 to b + c at t = d; d must not be zero. A curve outside 1 to 5 gives an
// empty Value, not a number.
Value scp_easy(const Value& tv, const Value& bv, const Value& cv, const Value& dv, const Value& curveValue) {
    const double t = tv.Real(), b = bv.Real(), c = cv.Real(), d = dv.Real();
    const double curve = curveValue.Real();
    if (Equal(curve, 1)) return Value(c * t / d + b);
    if (Equal(curve, 2)) {
        // u runs from -1 to 0, giving a fast start and a slow finish: halfway, about 0.866 of the
        // change is done. A t below 0 or above 2 * d makes the root's argument negative and raises
        // the error.
        const double u = t / d - 1;
        return Value(c * Sqrt(1 - u * u) + b);
    }
    if (Equal(curve, 3)) return Value(c * std::pow(t / d, 5) + b);
    if (Equal(curve, 4)) {
        // u runs from 0 to 2 and each branch covers half the change. They meet at u = 1, where
        // both give c * 0.5 + b.
        double u = t / (d * 0.5);
        if (u < 1) return Value(c * 0.5 * (1 - Sqrt(1 - u * u)) + b);
        u = u - 2;
        return Value(c * 0.5 * (Sqrt(1 - u * u) + 1) + b);
    }
    if (Equal(curve, 5)) return Value(Bounce(t, b, c, d));
    return Value();
}

double scp_sin_oscillate(CInstance* self, int argc, RValue** args) {
    const Value from = Argument(argc, args, 0), to = Argument(argc, args, 1), period = Argument(argc, args, 2);
    if (argc > 3) {
        Set(self, "position", Argument(argc, args, 3));
    } else {
        // get_timer counts microseconds, so without a fourth argument the position, and with it
        // the period, is in seconds.
        Set(self, "position", CallReal(self, "get_timer") / 1000000);
    }
    const double angle = GetReal(self, "position") * 2 * 3.141592653589793 / period.Real();
    // Swings around the midpoint: from 10 to 20 with period 4, position 1 gives 20 and position 3
    // gives 10.
    return (to.Real() - from.Real()) / 2 * std::sin(angle) + (from.Real() + to.Real()) / 2;
}

namespace {
// Steps 3 and 4 of both pushes: the push joins self's motion, whose speed is then capped.
void PushAndCap(CInstance* self) {
    Call(self, "motion_add", {Get(self, "_bounce_direction"), Get(self, "_acceleration")});
    // Lowering speed keeps the direction that motion_add produced.
    if (Greater(GetReal(self, "speed"), GetReal(self, "_max_speed"))) Set(self, "speed", Get(self, "_max_speed"));
}
}  // namespace

void scp_bounce_enemies(CInstance* self, const Value& other, const Value& acceleration, const Value& maxSpeed) {
    Set(self, "_object", other);
    Set(self, "_acceleration", acceleration);
    Set(self, "_max_speed", maxSpeed);
    const Value object = Get(self, "_object");
    // Measured from the other object to self, so the push leads away from it. It must be stored
    // before PushAndCap, which reads it back from self.
    Set(self, "_bounce_direction", Call(self, "point_direction", {GetOn(object, "x"), GetOn(object, "y"),
                                                                   Get(self, "x"), Get(self, "y")}));
    PushAndCap(self);
}

void scp_bounce_center(CInstance* self, const Value& acceleration, const Value& maxSpeed) {
    Set(self, "_acceleration", acceleration);
    Set(self, "_max_speed", maxSpeed);
    // Pushes outward from the middle of the camera window, using the centre the camera step last
    // stored.
    Set(self, "_bounce_direction", Call(self, "point_direction", {GetGlobal("x_camera_center"),
                                                                   GetGlobal("y_camera_center"), Get(self, "x"),
                                                                   Get(self, "y")}));
    PushAndCap(self);
}

namespace {
Value Easy(CInstance*, int argc, RValue** args) {
    return scp_easy(Argument(argc, args, 0), Argument(argc, args, 1), Argument(argc, args, 2),
                    Argument(argc, args, 3), Argument(argc, args, 4));
}
// Passes the argument count on, because the script chooses between the clock and a given position
// by it.
Value SinOscillate(CInstance* self, int argc, RValue** args) { return Value(scp_sin_oscillate(self, argc, args)); }
Value BounceEnemies(CInstance* self, int argc, RValue** args) {
    scp_bounce_enemies(self, Argument(argc, args, 0), Argument(argc, args, 1), Argument(argc, args, 2));
    return Value();
}
Value BounceCenter(CInstance* self, int argc, RValue** args) {
    scp_bounce_center(self, Argument(argc, args, 0), Argument(argc, args, 1));
    return Value();
}
}  // namespace

GAME_SCRIPT(cvx_Script_scp_easy, cvx_GlobalScript_scp_easy, Easy);
GAME_SCRIPT(cvx_Script_scp_sin_oscillate, cvx_GlobalScript_scp_sin_oscillate, SinOscillate);
GAME_SCRIPT(cvx_Script_scp_bounce_enemies, cvx_GlobalScript_scp_bounce_enemies, BounceEnemies);
GAME_SCRIPT(cvx_Script_scp_bounce_center, cvx_GlobalScript_scp_bounce_center, BounceCenter);

}  // namespace game

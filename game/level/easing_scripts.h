// Eased moves, a sine wave, and the soft push that keeps enemies of one kind apart.
#pragma once

#include "game/common/game_runtime.h"

namespace game {

// One of five easing curves from b (t = 0) to b + c (t = d); undefined for another curve number.
Value scp_easy(const Value& t, const Value& b, const Value& c, const Value& d, const Value& curve);
// (to - from) / 2 * sin(position * 2 pi / period) + (from + to) / 2; position is the fourth argument
// when one is passed, else the running time in seconds; stored in self's `position`.
double scp_sin_oscillate(CInstance* self, int argc, RValue** args);
void scp_bounce_enemies(CInstance* self, const Value& other, const Value& acceleration, const Value& maxSpeed);
void scp_bounce_center(CInstance* self, const Value& acceleration, const Value& maxSpeed);

}  // namespace game

// The life-support and remark sections of the player's Step: the oxygen countdown, hypoxia and
// suffocation, and the dizziness, sleep and discomfort remarks. Not built yet: the Step calls them
// where they run, and they leave the player as it is (the oxygen stays as the Create set it).
#include "game/player/player.h"

namespace game {

void Player_OxygenStep(CInstance*, const Value&) {}
void Player_RemarksStep(CInstance*, const Value&) {}

}  // namespace game

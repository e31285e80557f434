// obj_player's four self-re-arming alarms: the spawn blink, the jetpack smoke, the jetpack refill
// on the ground and the hallucinations of a hypoxic player.
#include "game/common/game_text.h"
#include "game/player/player_internal.h"

namespace game {

using namespace player;

namespace {

const GameText kMom("Mom, is that you?");
const GameText kDizzy("Ahmmmm.. I'm dizzy");
const GameText kGoodbye("Never can say goodbye");
const GameText kWhere("Hey... Where am I?");
const GameText kAlone("I'll never be alone!");

void Rearm(CInstance* self, int alarm, const Value& steps) { Call(self, "alarm_set", {alarm, steps}); }

}  // namespace

// Spawn blink: full and 0.2 opacity every 6 steps while the spawn protection lasts.
GAME_EVENT(cvx_Object_obj_player_Alarm_0) {
    if (!GamePaused()) Set(self, "image_alpha", Equal(GetReal(self, "image_alpha"), 1) ? 0.2 : 1.0);
    if (GetBool(self, "is_respawn")) {
        Rearm(self, 0, 6);
    } else {
        Set(self, "image_alpha", 1);
    }
}

// Jetpack smoke: one particle at the nozzle behind the player every 5 steps from the first take-off.
GAME_EVENT(cvx_Object_obj_player_Alarm_1) {
    const Value system = GetGlobal("trail_sys");
    if (CallBool(self, "part_system_exists", {system})) {
        const double dx = Equal(GetReal(self, "last_side"), 1) ? -8 : 8;
        Call(self, "part_particles_create",
             {system, GetReal(self, "x") + dx, GetReal(self, "y") - 7, GetGlobal("trail"), 1});
    }
    Rearm(self, 1, 5);
}

// Jetpack refill: 4 units a second of real time while standing on the ground.
GAME_EVENT(cvx_Object_obj_player_Alarm_2) {
    const bool grounded = scp_player_on_ground(self);
    if (!IsState(self, kStateFly) && Less(GlobalReal("jetpack"), 20) && grounded) {
        Add(self, "jet_timer", GetReal(self, "delta_time") / 250000);
    }
    Rearm(self, 2, 1);
}

// Hallucinations: a line every 3.5 seconds while hypoxic and no balloon is up.
GAME_EVENT(cvx_Object_obj_player_Alarm_3) {
    if (GlobalBool("hypoxia")) {
        const Value balloon = Call(self, "instance_find", {assets::object::obj_balloon, 0});
        const GameText* lines[] = {&kMom, &kDizzy, &kGoodbye, &kWhere, &kAlone};
        if (!Found(balloon)) {
            const auto pick = static_cast<size_t>(CallReal(self, "irandom", {4}));
            Player_Say(self, assets::sprite::spr_balloon_talk, *lines[pick < 5 ? pick : 0]);
        }
    }
    Rearm(self, 3, GetReal(self, "room_speed") * 3.5);
}

}  // namespace game

// The player's sprite by state, the speech balloon's word wrap, and the jetpack smoke's particle
// type.
#include "game/player/player_internal.h"

namespace game {

using namespace player;

namespace {
namespace spr = assets::sprite;
constexpr int kSmokeShape = 12;  // the smoke particle shape
}  // namespace

void scp_player_animation(CInstance* self) {
    switch (PlayerStateOf(self)) {
        case kStateIdle: Set(self, "sprite_index", spr::spr_player_idle); break;
        case kStateWalk: Set(self, "sprite_index", spr::spr_player_walk); break;
        case kStateJump: Set(self, "sprite_index", spr::spr_player_jump); break;
        case kStateShooting: Set(self, "sprite_index", spr::spr_player_shoot); break;
        case kStateCharging:
            Set(self, "sprite_index", Equal(GetReal(self, "hsp"), 0) ? spr::spr_player_idle : spr::spr_player_walk);
            break;
        case kStateBlasting: Set(self, "sprite_index", spr::spr_player_blast); break;
        case kStateCrouch:
            if (!GetBool(self, "image_up")) Set(self, "sprite_index", spr::spr_player_crouch);
            break;
        case kStateFreeze: Set(self, "sprite_index", spr::spr_player_frozen); break;
        case kStateFly: Set(self, "sprite_index", spr::spr_player_fly); break;
        case kStateGrenade: Set(self, "sprite_index", spr::spr_player_grenade); break;
        default: break;  // turn, teleport, dead and driving keep their sprite
    }
}

// Greedy word wrap: a line is cut after the last space that still fits, the space kept at its end;
// a word wider than the width is never split. A line feed already in the text starts a new line, so
// wrapping a wrapped text changes nothing (the balloon wraps its line again every frame; were the
// feed measured as part of the line, a word wider than the width would gain an empty line a frame).
std::string scp_player_balloon(CInstance* self, const std::string& input, double width) {
    std::string text = input;
    std::string result;
    int64_t breakAt = -1;
    int64_t position = 1;
    while (position <= static_cast<int64_t>(text.size())) {
        if (text[static_cast<size_t>(position - 1)] == '\n') {
            result += text.substr(0, static_cast<size_t>(position));
            text = text.substr(static_cast<size_t>(position));
            position = 1;
            breakAt = -1;
            continue;
        }
        const std::string head = text.substr(0, static_cast<size_t>(position));
        if (Greater(CallReal(self, "string_width", {head}), width) && breakAt != -1) {
            result += text.substr(0, static_cast<size_t>(breakAt)) + "\n";
            text = text.substr(static_cast<size_t>(breakAt));
            position = 1;
            breakAt = -1;
        }
        if (text[static_cast<size_t>(position - 1)] == ' ') breakAt = position;
        ++position;
    }
    if (!text.empty()) result += text;
    return result;
}

void scp_jet_trail(CInstance* self) {
    Set(self, "smoke_count", 50);
    const Value trail = GetGlobal("trail");
    Call(self, "part_type_shape", {trail, kSmokeShape});
    Call(self, "part_type_life", {trail, 35, 35});
    Call(self, "part_type_alpha3", {trail, 1, 1, 0});
    Call(self, "part_type_size", {trail, 0.1, 0.2, 0, 0});
    // The smoke's alarm re-arms itself every 5 steps once started. The take-off calls this script
    // in every held step of the flight while the system is empty; arming the alarm afresh each time
    // would hold it at 5 and keep the smoke from ever starting, so a running alarm is left alone.
    if (Less(GetElement(self, "alarm", 1).Real(), 0)) Call(self, "alarm_set", {1, 5});
}

namespace {
GAME_SCRIPT(cvx_Script_scp_player_animation, cvx_GlobalScript_scp_player_animation, player::NoArgs<scp_player_animation>);
GAME_SCRIPT(cvx_Script_scp_jet_trail, cvx_GlobalScript_scp_jet_trail, player::NoArgs<scp_jet_trail>);
Value BalloonAdapter(CInstance* self, int argc, RValue** args) {
    return Value(scp_player_balloon(self, Argument(argc, args, 0).Text(), Argument(argc, args, 1).Real()));
}
}  // namespace
GAME_SCRIPT(cvx_Script_scp_player_balloon, cvx_GlobalScript_scp_player_balloon, BalloonAdapter);

}  // namespace game

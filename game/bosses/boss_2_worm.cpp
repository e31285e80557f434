// Boss 2, the segmented worm: a head and eight segments of one object, each on its own copy of the
// worm's path; the head fires aimed volleys; the first instance to take 100 hits ends the fight.
#include "game/bosses/bosses.h"
#include "game/common/game_text.h"
#include "game_assets.h"

namespace game {

namespace {
namespace obj = assets::object;
namespace spr = assets::sprite;

// Growth runs as a chain: an instance whose alarm 0 has fired makes one follower in a later Step,
// hands it the reduced count and its own id, and the follower repeats this until the count is 0.
// Head and segments share all events, and the follow flag separates them: false fires volleys,
// true trails a leader. Create resets the fields that are handed over, so it has to run first. The
// path carries each instance, at the speed the Step event sets.
const GameText kEnemies("enemies");
const GameText kCollision("collision");
constexpr double kSegmentGap = 14;  // steps between two segments, and between two sprite turns
constexpr double kPathSpeed = 2.5;

double Steps(CInstance* self, double seconds) { return GetReal(self, "room_speed") * seconds; }

// The next segment, below the creator at the head's starting x.
void GrowSegment(CInstance* self) {
    // The count is lowered before use: the head goes from 8 to 7 and makes a segment holding 7;
    // the one holding 1 goes to 0 and makes the tail, which grows nothing.
    Set(self, "tail_parts", GetReal(self, "tail_parts") - 1);
    Set(self, "check_once", true);
    Set(self, "sprite_boss", Greater(GetReal(self, "tail_parts"), 0) ? spr::spr_boss_2_segment : spr::spr_boss_2_tail);
    const Value segment = Call(self, "instance_create_layer",
                               {Get(self, "start_x"), GetReal(self, "y") + 28, kEnemies, obj::obj_boss_2});
    // Create has already run inside the create call and set tail_parts to 8 and follow to false.
    // These values must be written afterwards, or the segment would act as a second head.
    SetOn(segment, "tail_parts", Get(self, "tail_parts"));
    SetOn(segment, "follow", true);
    SetOn(segment, "follow_this_one", Get(self, "take_this_id"));
    SetOn(segment, "sprite_index", Get(self, "sprite_boss"));
}

}  // namespace

GAME_EVENT(cvx_Object_obj_boss_2_Create_0) {
    SetGlobal("boss_is_alive", true);
    Set(self, "tail_parts", 8);
    Set(self, "sprite_boss", kNoone);
    Set(self, "follow", false);
    Set(self, "take_this_id", Get(self, "id"));
    Set(self, "follow_this_one", Get(self, "id"));
    Set(self, "check_once", false);
    Set(self, "start_x", Get(self, "x"));
    Set(self, "start_checking", false);
    Set(self, "death_timer", 250);
    Set(self, "explosion_timer", 0);
    Set(self, "layer_id", Call(self, "layer_get_id", {kCollision}));
    Set(self, "tiles_collision", Call(self, "layer_tilemap_get_id", {Get(self, "layer_id")}));
    SetElement(self, "alarm", 0, kSegmentGap);
    SetElement(self, "alarm", 1, 1);
    SetElement(self, "alarm", 2, Steps(self, CallReal(self, "irandom_range", {3, 10})));
    bosses::ProtocolCreate(self);
    Set(self, "cur_img_speed", Get(self, "image_speed"));
    Call(self, "path_start", {assets::path::pth_boss_2, GlobalReal("player_skill") + 1, 2, 0});
}

GAME_EVENT(cvx_Object_obj_boss_2_Alarm_0) { Set(self, "start_checking", true); }

GAME_EVENT(cvx_Object_obj_boss_2_Alarm_1) {
    if (GetBool(self, "follow")) Set(self, "image_angle", Get(self, "direction"));
    SetElement(self, "alarm", 1, kSegmentGap);
}

// The head's volley: three shots aimed around the player.
GAME_EVENT(cvx_Object_obj_boss_2_Alarm_2) {
    const Value player = Call(self, "instance_find", {assets::object::obj_player, 0});
    Set(self, "player", player);
    if (!Equal(player.Real(), kNoone) && !GetBool(self, "follow") && !GlobalBool("boss_is_dying") &&
        GetBool(self, "is_alive") && !GlobalBool("boss_is_destroyed")) {
        for (double i = 0; Less(i, 3); i += 1) {
            Set(self, "i", i);
            const Value shot =
                Call(self, "instance_create_layer", {Get(self, "x"), Get(self, "y"), kEnemies, obj::obj_bomb_3});
            CInstance* s = InstanceOf(shot);
            // For a player at (100, 200) the three aims are (100, 185), (115, 200) and (130, 215).
            const double px = GetOn(player, "x").Real() + i * 15;
            const double py = GetOn(player, "y").Real() - 15 + i * 15;
            Set(s, "direction", Call(s, "point_direction", {Get(s, "x"), Get(s, "y"), px, py}));
            Set(s, "speed", 1 + GlobalReal("player_skill"));
            Set(s, "cur_speed", Get(s, "speed"));
        }
    }
    // Re-armed outside the test, so a volley skipped for a missing player does not end the cycle.
    // Segments keep this alarm running too, without firing.
    SetElement(self, "alarm", 2, Steps(self, CallReal(self, "irandom_range", {3, 6})));
}

GAME_EVENT(cvx_Object_obj_boss_2_Step_0) {
    if (bosses::Paused(self, {"image_speed", "path_speed"})) return;
    Set(self, "image_speed", Get(self, "cur_img_speed"));
    Set(self, "path_speed", kPathSpeed);
    // check_once limits an instance to one follower, and start_checking holds it back for 14
    // steps, at 2.5 pixels a step about 35 pixels of path.
    if (Greater(GetReal(self, "tail_parts"), 0) && !GetBool(self, "check_once") && GetBool(self, "start_checking"))
        GrowSegment(self);
    const Value leader = Get(self, "follow_this_one");
    if (!GlobalBool("boss_is_dying") && GetBool(self, "follow") && CallBool(self, "instance_exists", {leader})) {
        Set(self, "x", Lerp(GetReal(self, "x"), GetOn(leader, "x").Real(), 0.1));
        Set(self, "y", Lerp(GetReal(self, "y"), GetOn(leader, "y").Real(), 0.1));
    } else {
        // The head turns with its path here. A follower gets here when the boss is dying or its
        // leader is gone; otherwise alarm 1 turns it every 14 steps.
        Set(self, "image_angle", Get(self, "direction"));
    }
    bosses::HitLimit(self, 100, true);
    bosses::DeathSequence(self, {.stopPath = true, .fadeOut = bosses::Shrink, .explosionAt = bosses::ExplodeOverSprite});
    bosses::FadeFlash(self);
    bosses::TintBands(self, bosses::kWormBands);
}

}  // namespace game

// The shared bodies of the stage's enemies (stage_enemy.h).
#include "game/escape/stage_enemy.h"

#include "game/common/game_text.h"
#include "game/level/easing_scripts.h"
#include "game_assets.h"

namespace game::escape {

namespace {
namespace obj = assets::object;
const GameText kBattlefield("battlefield");
}  // namespace

bool StageFrozen(CInstance* self, bool stopSpeed) {
    if (GamePaused()) {
        Set(self, "image_speed", 0);
        // The old speed is not remembered here. A caller that passes true must set its speed again
        // itself, as enemies 7 and 9 do from cur_speed.
        if (stopSpeed) Set(self, "speed", 0);
        return true;
    }
    // Overwritten on every unpaused Step, so an enemy must change cur_img_speed, not image_speed,
    // to alter its animation.
    Set(self, "image_speed", Get(self, "cur_img_speed"));
    return false;
}

void StageEnemy_PreCreate(CInstance* self, bool groupWave) {
    // The inherited event goes first, so the values below win over any it sets.
    Call(self, "event_inherited");
    Set(self, "is_alive", true);
    Set(self, "is_out", false);
    if (groupWave) Set(self, "group_wave", 0);
}

void StageEnemy_EndStep(CInstance* self, int32_t sound) {
    if (GetBool(self, "is_alive")) return;
    Call(self, "audio_play_sound", {sound, 10, false});
    Call(self, "instance_destroy");
}

void StageEnemy_Destroy(CInstance* self, double frame, double points) {
    if (!GetBool(self, "is_out")) StageEnemy_Remains(self, frame, points);
}

void StageEnemy_Remains(CInstance* self, double frame, double points) {
    const Value x = Get(self, "x");
    const double y = GetReal(self, "y");
    Call(self, "instance_create_layer", {x, y, kBattlefield, obj::obj_explosion_1});
    // The variable `points` holds the popup instance, not the number; the parameter of the same
    // name is the score to add.
    Set(self, "points", Call(self, "instance_create_layer", {x, y - 10, kBattlefield, obj::obj_points_hundred}));
    SetOn(Get(self, "points"), "image_index", CallReal(self, "floor", {frame}));
    if (points != 0) Set(self, "score", GetReal(self, "score") + points);
}

void StageEnemy_Ram(CInstance* self, CInstance* ship, double points, bool testSpecial) {
    if ((testSpecial && GlobalBool("is_special")) || GlobalBool("respawn") || GlobalBool("invincible")) return;
    // The Destroy event runs inside this call, so its own points come on top of those below: a ram
    // by enemy 7 gives 250 + 150 = 400.
    Call(self, "instance_destroy");
    Set(ship, "is_alive", false);
    if (points != 0) Set(self, "score", GetReal(self, "score") + points);
}

void StageEnemy_Leave(CInstance* self) {
    // This must come before instance_destroy, whose Destroy event reads is_out to decide on the
    // remains.
    Set(self, "is_out", true);
    Call(self, "instance_destroy");
}

void StageEnemy_Push(CInstance* self, CInstance* other) { scp_bounce_enemies(self, IdOf(other), 1, Get(self, "speed")); }

void StageEnemy_Ring(CInstance* self, int32_t bomb, double first, double step, double end, double wait) {
    Set(self, "speed", 0);
    Set(self, "shooting_new", wait);
    Set(self, "shooting_count", GetReal(self, "shooting_count") + 1);
    Call(self, "audio_play_sound", {assets::sound::snd_car_shot, 10, false});
    Set(self, "cur_img_speed", 0);
    Set(self, "image_index", 0);
    // `end` is excluded and `step` must be above 0 for the loop to finish. Enemy 10 passes 1, 45
    // and 360, giving eight headings: 1, 46, 91 and so on to 316.
    for (double i = first; i < end; i += step) {
        Set(self, "i", i);
        const Value shot = Call(self, "instance_create_layer", {Get(self, "x"), Get(self, "y"), kBattlefield, bomb});
        SetOn(shot, "depth", -1000);
        SetOn(shot, "direction", Get(self, "i"));
        SetOn(shot, "image_angle", Get(self, "i"));
        SetOn(shot, "speed", 2);
        SetOn(shot, "cur_speed", 2);
    }
}

CInstance* TheShip(CInstance* self) { return FirstOf(self, obj::obj_player_vosk); }

bool AtLastFrame(CInstance* self) {
    // The fraction is how far the image moves in one step. With 6 images, a sprite speed of 15 and
    // a room_speed of 60, last_frame is 6 - 0.25 = 5.75, so the answer is true from image_index
    // 4.75 on.
    Set(self, "last_frame", GetReal(self, "image_number") -
                                CallReal(self, "sprite_get_speed", {Get(self, "sprite_index")}) /
                                    GetReal(self, "room_speed"));
    return GreaterEq(GetReal(self, "image_index"), GetReal(self, "last_frame") - 1);
}

Value GroupWave_Get(CInstance* self, const char* name, const Value& kind, const Value& turn) {
    const Value outer = GetGlobal(name);
    // Only the upper bounds are tested, so kind and turn must not be negative.
    if (!Less(kind.Real(), CallReal(self, "array_length", {outer}))) return 0;
    const Value row = Call(self, "array_get", {outer, kind});
    // A row may not be an array yet, so is_array is asked before its length is taken.
    if (!CallBool(self, "is_array", {row}) || !Less(turn.Real(), CallReal(self, "array_length", {row}))) return 0;
    return Call(self, "array_get", {row, turn});
}

void GroupWave_Set(CInstance* self, const char* name, const Value& kind, const Value& turn, const Value& value) {
    Call(self, "array_set_2D", {GetGlobal(name), kind, turn, value});
}

}  // namespace game::escape

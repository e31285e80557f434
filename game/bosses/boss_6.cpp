// Boss 6: flies in to x 7800 and then along its path, raises a shield for a while every few seconds
// (no hits land while it stands), and between shields fires bursts of turning four-shot crosses.
#include "game/bosses/bosses.h"
#include "game/common/game_text.h"
#include "game_assets.h"

namespace game {

namespace {
namespace obj = assets::object;

// Two alarms run the shield, while the Step event runs flight and fire. They meet in ShieldUp,
// which holds back a burst, and in is_shooting, which holds back a new shield. shooting_timer
// counts to 500 and a burst then waits for the shield to go. cur_dir turns in every unpaused step
// and is read when a volley leaves. The path starts when the entry flight ends.
constexpr double kEntryEndX = 7800;

void AddReal(CInstance* self, const char* name, double amount) { Set(self, name, GetReal(self, name) + amount); }
double Skill() { return GlobalReal("player_skill"); }
double Seconds(CInstance* self, double seconds) { return GetReal(self, "room_speed") * seconds; }
bool ShieldUp(CInstance* self) { return CallBool(self, "instance_exists", {obj::obj_boss_6_shield}); }

void Volley(CInstance* self) {
    // Has to come after the Step event's own path_speed line, which has just set the speed in the
    // first step of a burst. Later steps of the burst skip that line, so the 0 lasts.
    Set(self, "path_speed", 0);
    Set(self, "shooting_new", 10);
    AddReal(self, "shooting_count", 1);
    Call(self, "audio_play_sound", {assets::sound::snd_volley, 10, false});
    const double aim = GetReal(self, "cur_dir");
    // An aim of 30 gives 30, -150, -60 and -240, the same as 30, 210, 300 and 120.
    for (const double direction : {aim, aim - 180, aim - 90, aim - 270}) {
        const Value shot = Call(self, "instance_create_depth",
                                {Get(self, "x"), GetReal(self, "y") + 25, 0, obj::obj_bomb_4});
        SetOn(shot, "direction", direction);
        SetOn(shot, "speed", 1);
        SetOn(shot, "cur_speed", 1);
    }
}

// The dying boss shows its dying sprite and shrinks.
void ShrinkDying(CInstance* self) {
    Set(self, "sprite_index", assets::sprite::spr_boss_6_dying);
    bosses::Shrink(self);
}

}  // namespace

GAME_EVENT(cvx_Object_obj_boss_6_Create_0) {
    Set(self, "cur_img_speed", 1);
    Set(self, "move_first", true);
    SetGlobal("boss_is_alive", true);
    Set(self, "is_shooting", false);
    Set(self, "cur_dir", 0);
    Set(self, "rotate_speed", 1);
    Set(self, "shooting_timer", 0);
    Set(self, "shooting_max", 5);
    Set(self, "shooting_count", 0);
    Set(self, "shooting_new", 0);
    Set(self, "appear_time", 1);
    SetElement(self, "alarm", 0, 1);
    // With a room speed of 60 the first shield rises at step 1 and goes at step 60. A draw of 4
    // then raises the next at step 241 and, with the extra 10 steps, removes it at step 310.
    SetElement(self, "alarm", 1, Seconds(self, GetReal(self, "appear_time")));
    bosses::ProtocolCreate(self);
}

// The shield comes, unless one stands, a burst runs or the boss dies.
GAME_EVENT(cvx_Object_obj_boss_6_Alarm_0) {
    if (!ShieldUp(self) && !GetBool(self, "is_shooting") && !GlobalBool("boss_is_dying"))
        Call(self, "instance_create_depth", {Get(self, "x"), Get(self, "y"), -1, obj::obj_boss_6_shield});
    // Drawn even when no shield came, since alarm 1 reads the same value for its next wait.
    Set(self, "appear_time", Call(self, "irandom_range", {3, 5}));
    SetElement(self, "alarm", 0, Seconds(self, GetReal(self, "appear_time")));
}

// The shield goes.
GAME_EVENT(cvx_Object_obj_boss_6_Alarm_1) {
    if (ShieldUp(self)) Call(self, "instance_destroy", {obj::obj_boss_6_shield});
    SetElement(self, "alarm", 1, Seconds(self, GetReal(self, "appear_time")) + 10);
}

GAME_EVENT(cvx_Object_obj_boss_6_Step_0) {
    if (bosses::Paused(self, {"image_speed", "path_speed"})) return;
    Set(self, "image_speed", Get(self, "cur_img_speed"));
    const bool bossTime = GlobalBool("boss_time");
    if (bossTime && !GlobalBool("boss_is_dying")) {
        if (GetBool(self, "move_first")) {
            AddReal(self, "x", -1);
            // Exact equality: the boss has to start a whole number of pixels to the right of 7800,
            // or the path would not start.
            if (Equal(GetReal(self, "x"), kEntryEndX)) {
                Set(self, "move_first", false);
                Call(self, "path_start", {assets::path::pth_boss_6, Skill() + 1, 2, false});
            }
        }
        if (!GetBool(self, "move_first") && !GetBool(self, "is_shooting")) Set(self, "path_speed", Skill() + 1);
    }
    if (bossTime) {
        // While a shield stands the timer counts on past 500, so the burst begins in the first
        // step without one.
        if (GreaterEq(GetReal(self, "shooting_timer"), 500) && !GlobalBool("respawn") && GetBool(self, "is_alive") &&
            !GlobalBool("boss_is_dying") && !ShieldUp(self))
            Set(self, "is_shooting", true);
        else
            AddReal(self, "shooting_timer", 1);
    }
    // Ten volleys with the 5 from Create. They leave 10 steps apart while cur_dir gains 1 a step,
    // so a cross stands about 10 degrees further round than the one before. The test below ends
    // the burst in the step of the tenth.
    const double volleys = GetReal(self, "shooting_max") + 5;
    if (GetBool(self, "is_shooting") && Less(GetReal(self, "shooting_count"), volleys) &&
        LessEq(GetReal(self, "shooting_new"), 0))
        Volley(self);
    AddReal(self, "shooting_new", -1);
    if (Equal(GetReal(self, "shooting_count"), volleys)) {
        Set(self, "is_shooting", false);
        Set(self, "shooting_count", 0);
        Set(self, "shooting_timer", 0);
    }
    AddReal(self, "cur_dir", GetReal(self, "rotate_speed"));
    if (Greater(GetReal(self, "cur_dir"), 360)) Set(self, "cur_dir", 0);
    bosses::HitLimit(self, 120);
    bosses::DeathSequence(self, {.stopPath = true, .fadeOut = ShrinkDying, .explosionAt = bosses::ExplodeOverSprite});
    bosses::FadeFlash(self);
    bosses::TintBands(self, bosses::kBands);
}

// ---- the shield: sits on the boss and shows the flash of the shots it stops ----

GAME_EVENT(cvx_Object_obj_boss_6_shield_Create_0) {
    Set(self, "flash_alpha", 0);
    Set(self, "flash_color", 16777215);
}

GAME_EVENT(cvx_Object_obj_boss_6_shield_Step_0) {
    if (GamePaused()) return;
    const Value boss = Call(self, "instance_find", {obj::obj_boss_6, 0});
    Set(self, "boss", boss);
    // The position is copied anew each unpaused step, as the boss moves on under the shield;
    // without a boss the shield stays where it is.
    if (!Equal(boss.Real(), kNoone)) {
        Set(self, "x", GetOn(boss, "x"));
        Set(self, "y", GetOn(boss, "y"));
    }
    bosses::FadeFlash(self);
}

}  // namespace game

// obj_level_8, the controller of the escape-module stage: the stage's start, the scrolling view, the
// respawn of the ship, continue and game over, the group waves and their option pickup, the quit
// request, the timed pickups and enemies, and the stage's HUD.
#include "game/common/game_colours.h"
#include "game/common/game_objects.h"
#include "game/common/game_text.h"
#include "game/frontend/boot.h"
#include "game/frontend/sprite_fonts.h"
#include "game/level/hud_text.h"
#include "game/level/settings_scripts.h"
#include "game_assets.h"

namespace game {

namespace {

namespace obj = assets::object;

constexpr int32_t kEscKey = 27;
constexpr int32_t kPadSelect = 32777;
constexpr double kShipStartY = 192;
// Distance left of the view at which a ship is created. It enters at 2 pixels a step to 220 past
// the left edge, 142 steps, then backs up to 100, another 60, so the 202-step entry fits inside
// its 300 protected steps.
constexpr double kShipOutside = 64;
// Length of the per-kind arrays, so a group kind used as an index must lie in 0 to 25.
constexpr int32_t kGroupKinds = 26;

const GameText kBattlefield("battlefield");
const GameText kEnemies("enemies");
const GameText kHud("hud");
const GameText k1P("1P");
const GameText kHi("HI");
const GameText kBonusLevel("BONUS LEVEL");

Value Camera(CInstance* self) { return GetElement(self, "view_camera", 0); }

void CreateShip(CInstance* self, double x) {
    Call(self, "instance_create_layer", {x, kShipStartY, kBattlefield, obj::obj_player_vosk});
}

// An element of a two-level group-wave array: global.NAME[kind][turn].
Value GroupEntry(CInstance* self, const char* name, const Value& kind, const Value& turn) {
    const Value row = Call(self, "array_get", {GetGlobal(name), kind});
    return Call(self, "array_get", {row, turn});
}

bool GroupActive(CInstance* self, const Value& kind) {
    return Call(self, "array_get", {GetGlobal("group_wave_active"), kind}).Bool();
}

// The group-wave follow-up: picks up a registered group, re-reads its count and, once every member
// has gone, drops the option pickup where the last one left play.
void FollowGroupWave(CInstance* self) {
    const Value kind = GetGlobal("group_wave_enemy");
    // A negative gw_total means no group is being followed. Only then are the kind and its turn
    // latched, so a newly named group cannot replace one still in progress.
    if (GroupActive(self, kind) && Less(GetReal(self, "gw_total"), 0)) {
        Set(self, "gw_enemy", kind);
        Set(self, "gw_turn", Call(self, "array_get", {GetGlobal("group_wave_turn"), Get(self, "gw_enemy")}));
        Set(self, "gw_total", GroupEntry(self, "group_wave_total", Get(self, "gw_enemy"), Get(self, "gw_turn")));
        Set(self, "gw_valid", GroupEntry(self, "group_wave_valid", Get(self, "gw_enemy"), Get(self, "gw_turn")));
    } else if (GroupActive(self, kind) && GreaterEq(GetReal(self, "gw_total"), 0)) {
        // The re-read uses the latched kind and turn, not the kind now named in the global, though
        // it runs only while that named kind is active.
        Set(self, "gw_total", GroupEntry(self, "group_wave_total", Get(self, "gw_enemy"), Get(self, "gw_turn")));
        Set(self, "gw_valid", GroupEntry(self, "group_wave_valid", Get(self, "gw_enemy"), Get(self, "gw_turn")));
    }
    const Value followed = Get(self, "gw_enemy");
    // The count must be exactly 0, which keeps the idle value -1 from passing as a finished group.
    // With kind 4 active and valid, a count going 3, 2, 1, 0 is done on the step that reads 0.
    const bool done = GroupActive(self, followed) && Equal(GetReal(self, "gw_total"), 0) && GetBool(self, "gw_valid");
    // With two options already held the group still finishes below, but no pickup is dropped.
    if (done && Less(GlobalReal("option"), 2)) {
        Call(self, "instance_create_layer", {GetGlobal("group_wave_enemy_x"), GetGlobal("group_wave_enemy_y"),
                                             kBattlefield, obj::obj_player_option_pu});
    }
    // An invalid group is released without a reward. Returning gw_total to -1 lets the next step
    // latch another group, and clearing the active flag stops this one from being latched and
    // rewarded again.
    if (done || !GetBool(self, "gw_valid")) {
        Set(self, "gw_total", -1);
        Call(self, "array_set", {GetGlobal("group_wave_active"), followed, false});
    }
}

// The gate of the enemy alarms: nothing is created while paused, while the ship is being brought
// back or while the bomb blast burns.
bool EnemyGate() { return !GamePaused() && !GlobalBool("respawn") && !GlobalBool("is_special"); }

bool WaveIs(std::initializer_list<double> waves) {
    const double wave = GlobalReal("wave");
    for (double w : waves)
        if (Equal(wave, w)) return true;
    return false;
}

void CreateEnemy(CInstance* self, double x, double y, int32_t object) {
    Call(self, "instance_create_layer", {x, y, kEnemies, object});
}

// Alarms count in steps, hence the product: at a room speed of 60, 30 seconds become 1800 steps.
void Rearm(CInstance* self, int32_t alarm, double seconds) {
    Call(self, "alarm_set", {alarm, GetReal(self, "room_speed") * seconds});
}

}  // namespace

GAME_EVENT(cvx_Object_obj_level_8_Create_0) {
    Boot_StartInPlayRoom(self);
    Set(self, "checkpoint_x", 0);
    // The view is moved before the ship is created, because the ship's starting x is read back
    // from the camera. Only x changes here; the y is kept and stored for the scrolling in Step.
    Call(self, "camera_set_view_pos",
         {Camera(self), Get(self, "checkpoint_x"), Call(self, "camera_get_view_y", {Camera(self)})});
    Set(self, "y_camera_begin", Call(self, "camera_get_view_y", {Camera(self)}));

    Set(self, "view_speed", 0.5);
    Set(self, "show_level_delay", 0);
    Set(self, "time", 0);
    Set(self, "increase", 1);
    Set(self, "time2", 0);
    Set(self, "increase2", 1);
    // Above 0 this counts down, at 0 a ship may be created, and -1 is idle. The ship's Destroy
    // event sets it to 50.
    Set(self, "respawn_delay", -1);
    Set(self, "game_over_delay", 400);
    Set(self, "sound_over", false);

    CreateShip(self, CallReal(self, "camera_get_view_x", {Camera(self)}) - kShipOutside);

    const double skill = GlobalReal("player_skill");
    // Any other skill value leaves lives as they were.
    if (Equal(skill, 1)) Set(self, "lives", 5);
    else if (Equal(skill, 2) || Equal(skill, 3)) Set(self, "lives", 3);

    SetGlobal("new_level", false);
    SetGlobal("boss_time", false);
    SetGlobal("boss_is_destroyed", false);
    SetGlobal("cur_gun", 0);
    SetGlobal("bomb", 3);
    SetGlobal("option", 0);
    SetGlobal("group_wave_enemy_x", 0);
    SetGlobal("group_wave_enemy_y", 0);
    SetGlobal("group_wave_enemy", 0);

    // Every kind starts inactive at turn 0; the counts and the validity are filled per kind and turn
    // by the stage's spawner.
    Value active = Call(self, "array_create", {kGroupKinds, false});
    Value turns = Call(self, "array_create", {kGroupKinds, 0});
    SetGlobal("group_wave_active", active);
    SetGlobal("group_wave_turn", turns);
    Set(self, "i", kGroupKinds);
    SetGlobal("group_wave_total", Call(self, "array_create", {0}));
    SetGlobal("group_wave_valid", Call(self, "array_create", {0}));

    Set(self, "gw_enemy", 0);
    Set(self, "gw_turn", 0);
    // Starts idle. gw_valid has to start true, since false would send the follow-up into its
    // release branch on each step.
    Set(self, "gw_total", -1);
    Set(self, "gw_valid", true);

    // The first pickup is due after 30 seconds, while the five enemy alarms fire almost at once.
    // Each alarm then rearms itself, so none needs starting again.
    Rearm(self, 0, 30);
    for (int32_t alarm = 1; alarm <= 5; ++alarm) Call(self, "alarm_set", {alarm, 1});
}

GAME_EVENT(cvx_Object_obj_level_8_Step_0) {
    scp_active_scanlines(self);
    scp_active_fullscreen(self);

    if (Greater(GetReal(self, "score"), GlobalReal("highscore"))) SetGlobal("highscore", Get(self, "score"));

    // Pause is not part of this flag, so it can stay true in a paused game; whatever moves by it
    // has to test for pause as well.
    SetGlobal("screen_scrolling", CallBool(self, "instance_exists", {obj::obj_player_vosk}) &&
                                      !GlobalBool("is_special") && !GlobalBool("boss_time") &&
                                      !GlobalBool("respawn") && !GlobalBool("game_over"));

    const Value camera = Camera(self);
    const double cameraX = CallReal(self, "camera_get_view_x", {camera});
    const double width = CallReal(self, "camera_get_view_width", {camera});
    // The edges are taken before the scroll below, so on a scrolling step they trail the camera by
    // view_speed, 0.5 pixels, until the next step. The ship's limits, the shots' end and the enemy
    // positions all use these values.
    SetGlobal("x_camera_begin", cameraX);
    SetGlobal("x_camera_end", cameraX + width);
    SetGlobal("x_camera_center", cameraX + width / 2);

    if (GlobalBool("screen_scrolling") && !GamePaused()) {
        Call(self, "camera_set_view_pos",
             {camera, GlobalReal("x_camera_begin") + GetReal(self, "view_speed"), Get(self, "y_camera_begin")});
    }

    // The countdown runs before the test, so a delay of 50 creates the ship on the 50th step. The
    // delay then rests at 0 and the instance check prevents a second ship. With no lives left it
    // also rests at 0, so a ship appears as soon as lives rise above 0.
    if (Greater(GetReal(self, "respawn_delay"), 0)) Set(self, "respawn_delay", GetReal(self, "respawn_delay") - 1);
    const double lives = GetReal(self, "lives");
    if (Greater(lives, 0) && Equal(GetReal(self, "respawn_delay"), 0) &&
        !CallBool(self, "instance_exists", {obj::obj_player_vosk})) {
        CreateShip(self, GlobalReal("x_camera_begin") - kShipOutside);
    }
    // Out of lives, the stage offers a continue while any remain and otherwise ends. Once
    // game_over is set neither branch runs again.
    if (LessEq(lives, 0) && Greater(GlobalReal("continue_times"), 0) && !GlobalBool("game_over")) {
        SetGlobal("continue_game", true);
    } else if (LessEq(lives, 0) && Equal(GlobalReal("continue_times"), 0) && !GlobalBool("game_over")) {
        SetGlobal("game_over", true);
    }

    FollowGroupWave(self);

    // The launcher of enemy 6 keeps launching from inside the scrolling view. A room without one has
    // nothing to hold.
    if (Equal(GlobalReal("wave"), 11)) {
        const double x = GlobalReal("x_camera_end") - 90;
        With(obj::obj_laucher_secret_6, [x](CInstance* launcher) { Set(launcher, "x", x); });
    }

    // The pad button is tested as held, not as newly pressed, so begin_quit is what keeps a long
    // press from creating a confirmation on every step.
    Set(self, "quit", CallBool(self, "keyboard_check_pressed", {kEscKey}) ||
                          CallBool(self, "gamepad_button_check", {0, kPadSelect}));
    if (GetBool(self, "quit") && !GlobalBool("begin_quit") && !GlobalBool("continue_game") &&
        !GlobalBool("game_over")) {
        SetGlobal("begin_quit", true);
        Call(self, "instance_create_layer",
             {GetGlobal("x_camera_center"), GetGlobal("y_camera_center"), kHud, kObjQuitConfirm});
    }
}

// ---- the timed pickups and enemies ----

GAME_EVENT(cvx_Object_obj_level_8_Alarm_0) {
    // Only pause blocks the pickup, not the enemy gate, so one can arrive while the ship is being
    // brought back. A turn that falls in a pause is skipped, and the next comes 30 seconds later.
    if (!GamePaused()) {
        Call(self, "instance_create_layer", {GlobalReal("x_camera_end") + 40, Call(self, "irandom_range", {50, 300}),
                                             kBattlefield, obj::obj_pu_secret});
    }
    Rearm(self, 0, 30);
}

GAME_EVENT(cvx_Object_obj_level_8_Alarm_1) {
    // Waves 2 to 5. The alarm is rearmed even when the gate is shut, here and in the alarms below;
    // otherwise one blocked turn would end that enemy for the rest of the stage.
    if (EnemyGate() && Greater(GlobalReal("wave"), 1) && Less(GlobalReal("wave"), 6))
        CreateEnemy(self, GlobalReal("x_camera_end"), 400, obj::obj_secret_enemy_3);
    Rearm(self, 1, CallReal(self, "irandom_range", {10, 30}));
}

GAME_EVENT(cvx_Object_obj_level_8_Alarm_2) {
    if (EnemyGate() && WaveIs({2, 6, 8})) {
        const double e = GlobalReal("x_camera_end");
        // Each pair is an offset past the view's right edge and a fixed room y. With the edge at
        // 1000, the first enemy is created at 1080, 240.
        static const double kPlaces[6][2] = {{80, 240}, {40, 280}, {60, 320}, {240, 120}, {200, 160}, {220, 200}};
        for (const auto& place : kPlaces) CreateEnemy(self, e + place[0], place[1], obj::obj_secret_enemy_5);
    }
    Rearm(self, 2, 10);
}

GAME_EVENT(cvx_Object_obj_level_8_Alarm_3) {
    if (EnemyGate() && WaveIs({5, 9})) {
        const double e = GlobalReal("x_camera_end");
        for (double y : {140.0, 220.0, 300.0}) CreateEnemy(self, e, y, obj::obj_secret_enemy_7);
    }
    Rearm(self, 3, 10);
}

GAME_EVENT(cvx_Object_obj_level_8_Alarm_4) {
    // The count is tested before creating, so a second mini boss can join one still alive, but
    // this alarm never adds a third.
    if (EnemyGate() && !GlobalBool("boss_is_dying") && WaveIs({4, 7, 10, 16}) &&
        Less(CallReal(self, "instance_number", {obj::obj_secret_mini_boss}), 2)) {
        CreateEnemy(self, GlobalReal("x_camera_end"), 180, obj::obj_secret_mini_boss);
    }
    Rearm(self, 4, 10);
}

GAME_EVENT(cvx_Object_obj_level_8_Alarm_5) {
    if (EnemyGate() && WaveIs({7, 9, 10})) CreateEnemy(self, GlobalReal("x_camera_end"), 160, obj::obj_secret_enemy_10);
    Rearm(self, 5, 10);
}

// ---- the function keys ----

GAME_EVENT(cvx_Object_obj_level_8_KeyPress_113) { SetGlobal("invincible", !GlobalBool("invincible")); }

// Brings the mini boss alarm forward to the next step. Its gate, wave and count conditions still
// apply, and its 10-second cycle restarts from there.
GAME_EVENT(cvx_Object_obj_level_8_KeyPress_115) { Call(self, "alarm_set", {4, 1}); }

// ---- the HUD and the game-over sequence ----

GAME_EVENT(cvx_Object_obj_level_8_Draw_64) {
    SpriteFont_Select(self, "bitmap_font_2");
    Call(self, "draw_set_colour", {kColourWhite});
    Call(self, "draw_set_halign", {0});

    Hud_Text(self, 10, 12, k1P);
    Hud_Text(self, 40, 12, Hud_EightDigits(self, Get(self, "score")));
    Hud_Text(self, 260, 12, kHi);
    Hud_Text(self, 290, 12, Hud_EightDigits(self, Hud_HighScore(self)));

    Call(self, "draw_sprite", {assets::sprite::spr_secret_hud_lives, 0, 23, 40});
    Hud_Text(self, 39, 36, Hud_Bracketed(self, Get(self, "lives")));
    const double gun = GlobalReal("cur_gun");
    // The gun number is also the frame of spr_hud_guns, so guns 1 to 4 need no table. Gun 0, the
    // starting gun, has a sprite of its own, and frame 5 marks the bombs further along.
    if (Greater(gun, 0)) Call(self, "draw_sprite", {assets::sprite::spr_hud_guns, gun, 110, 40});
    else Call(self, "draw_sprite", {assets::sprite::spr_secret_hud_gun, 0, 110, 40});
    // A constant, not a counter: the gun's figure reads 99 whatever is fired.
    Hud_Text(self, 127, 36, Hud_Bracketed(self, 99));
    Call(self, "draw_sprite", {assets::sprite::spr_hud_guns, 5, 198, 40});
    Hud_Text(self, 215, 36, Hud_Bracketed(self, GetGlobal("bomb")));

    Hud_BannerAndGameOver(self, kBonusLevel, true, {});
}

GAME_EVENT(cvx_Object_obj_level_8_Draw_75) {
    // This event draws after the HUD's, so the scanlines cover the HUD too.
    if (GlobalBool("scanlines")) Call(self, "draw_sprite", {assets::sprite::spr_scanlines, 0, 0, 0});
    Call(self, "window_set_fullscreen", {GlobalBool("fullscreen")});
}

}  // namespace game

// obj_player_vosk, the escape-module ship: one life each. It flies in from the left of the view,
// blinks while it cannot be hurt, then steers in eight directions inside the view, fires its gun and
// launches bombs; a hazard that sets its `is_alive` false makes its next step take a life.
// Its two weapons are the scripts scp_vosk_shoot and scp_vosk_bomb.
#include "game/common/game_music.h"
#include "game/common/game_text.h"
#include "game/escape/escape.h"
#include "game_assets.h"

namespace game::escape {

namespace {

namespace obj = assets::object;
namespace spr = assets::sprite;

constexpr int32_t kKeyLeft = 37, kKeyUp = 38, kKeyRight = 39, kKeyDown = 40, kKeyFire = 90, kKeyBomb = 88;
constexpr int32_t kPadUp = 32781, kPadDown = 32782, kPadLeft = 32783, kPadRight = 32784;
constexpr int32_t kStickX = 32785, kStickY = 32786;
constexpr double kFlyInStep = 2, kFlyInTurn = 220, kFlyInStopLow = 98, kFlyInStopHigh = 100;
constexpr double kProtectedSteps = 300, kBlinkEvery = 6;
constexpr double kFireEvery = 8, kBombEvery = 200;
constexpr double kMarginLeft = 22, kMarginRight = 26, kMarginY = 22, kScrollDrift = 0.5, kTiltPush = 0.5;

const GameText kBattlefield("battlefield");

bool Held(CInstance* self, int32_t key, int32_t button) {
    return CallBool(self, "keyboard_check", {key}) || CallBool(self, "gamepad_button_check", {0, button});
}

double Axis(CInstance* self, int32_t axis) { return CallReal(self, "gamepad_axis_value", {0, axis}); }

// The tilt plays once and holds its last frame.
void Tilt(CInstance* self, int32_t sprite) {
    Set(self, "sprite_index", sprite);
    if (GreaterEq(GetReal(self, "image_index"), GetReal(self, "image_number") - 1)) Set(self, "image_speed", 0);
}

void FlyIn(CInstance* self) {
    const double begin = GlobalReal("x_camera_begin");
    Set(self, "respawn_time", GetReal(self, "respawn_time") + 1);
    if (Equal(GetReal(self, "moving"), 1)) Set(self, "x", GetReal(self, "x") + kFlyInStep);
    if (Equal(GetReal(self, "moving"), 2)) Set(self, "x", GetReal(self, "x") - kFlyInStep);
    const double x = GetReal(self, "x");
    if (Equal(GetReal(self, "moving"), 1) && GreaterEq(x, begin + kFlyInTurn)) Set(self, "moving", 2);
    if (Equal(GetReal(self, "moving"), 2) && GreaterEq(x, begin + kFlyInStopLow) && LessEq(x, begin + kFlyInStopHigh)) {
        Set(self, "moving", 0);
        Set(self, "is_appearing", false);
    }
}

void Music(CInstance* self) {
    const Value song = GetGlobal("current_song");
    // Counted as started only when a voice began: while the music's group is still loading the
    // ship tries again on its next step.
    if (!GetBool(self, "level_song_is_playing") && !CallBool(self, "audio_is_playing", {song}) &&
        Music_Start(self, song))
        Set(self, "level_song_is_playing", true);
    if (CallBool(self, "audio_is_paused", {song})) Call(self, "audio_resume_sound", {song});
}

void ReadInput(CInstance* self) {
    Set(self, "move_right", Held(self, kKeyRight, kPadRight) || Greater(Axis(self, kStickX), 0));
    Set(self, "move_left", Held(self, kKeyLeft, kPadLeft) || Less(Axis(self, kStickX), 0));
    Set(self, "move_up", Held(self, kKeyUp, kPadUp) || Less(Axis(self, kStickY), 0));
    Set(self, "move_down", Held(self, kKeyDown, kPadDown) || Greater(Axis(self, kStickY), 0));
}

void Steer(CInstance* self) {
    const double speed = GetReal(self, "max_speed");
    if (GetBool(self, "move_right")) Set(self, "x", GetReal(self, "x") + speed);
    if (GetBool(self, "move_left")) Set(self, "x", GetReal(self, "x") - speed);
    const bool down = GetBool(self, "move_down"), up = GetBool(self, "move_up");
    if (down) {
        Set(self, "y", GetReal(self, "y") + speed);
        Set(self, "x", GetReal(self, "x") + kTiltPush);
        Tilt(self, spr::spr_vosk_down);
    }
    if (up) {
        Set(self, "y", GetReal(self, "y") - speed);
        Set(self, "x", GetReal(self, "x") + kTiltPush);
        Tilt(self, spr::spr_vosk_up);
    }
    if (!down && !up) {
        const double sprite = GetReal(self, "sprite_index");
        if (Equal(sprite, spr::spr_vosk_down) || Equal(sprite, spr::spr_vosk_up)) Set(self, "image_speed", -1);
        else Set(self, "sprite_index", spr::spr_escape_boarded);
        if (Equal(GetReal(self, "image_speed"), -1) && Less(GetReal(self, "image_index"), 1)) {
            Set(self, "sprite_index", spr::spr_escape_boarded);
            Set(self, "image_speed", 1);
        }
    }
}

void KeepInView(CInstance* self, bool appearing) {
    const double begin = GlobalReal("x_camera_begin"), end = GlobalReal("x_camera_end");
    if (!appearing && LessEq(GetReal(self, "x"), begin + kMarginLeft)) Set(self, "x", begin + kMarginLeft);
    if (GreaterEq(GetReal(self, "x"), end - kMarginRight)) Set(self, "x", end - kMarginRight);
    if (LessEq(GetReal(self, "y"), kMarginY)) Set(self, "y", kMarginY);
    const double bottom = GetReal(self, "room_height") - kMarginY;
    if (GreaterEq(GetReal(self, "y"), bottom)) Set(self, "y", bottom);
}

// An idle ship keeps its place on the screen while the view scrolls, unless something solid is just
// ahead.
void DriftWithScroll(CInstance* self) {
    if (!GlobalBool("screen_scrolling")) return;
    if (GetBool(self, "move_right") || GetBool(self, "move_left") || GetBool(self, "move_up") ||
        GetBool(self, "move_down"))
        return;
    if (CallBool(self, "place_free", {GetReal(self, "x") + 3, Get(self, "y")}))
        Set(self, "x", GetReal(self, "x") + kScrollDrift);
}

void Weapons(CInstance* self) {
    Set(self, "is_shooting", CallBool(self, "keyboard_check", {kKeyFire}) ||
                                 CallBool(self, "gamepad_button_check", {0, GetGlobal("joy_fire_button")}));
    if (GetBool(self, "is_shooting") && LessEq(GetReal(self, "fire_timer"), 0)) {
        scp_vosk_shoot(self, Get(self, "type_bullet"));
        Set(self, "fire_timer", kFireEvery);
    }
    Set(self, "fire_timer", GetReal(self, "fire_timer") - 1);

    if (Greater(GlobalReal("bomb"), 0) && LessEq(GetReal(self, "bomb_timer"), 0)) {
        Set(self, "is_bombing",
            CallBool(self, "keyboard_check_pressed", {kKeyBomb}) ||
                CallBool(self, "gamepad_button_check_pressed", {0, GetGlobal("joy_second_button")}));
        if (GetBool(self, "is_bombing") && !GetBool(self, "is_respawn")) {
            Set(self, "bomb_timer", kBombEvery);
            SetGlobal("bomb", GlobalReal("bomb") - 1);
            scp_vosk_bomb(self);
        }
    }
    Set(self, "bomb_timer", GetReal(self, "bomb_timer") - 1);
}

}  // namespace

GAME_EVENT(cvx_Object_obj_player_vosk_PreCreate_0) {
    Set(self, "is_alive", true);
    Set(self, "is_appearing", true);
    Set(self, "is_respawn", true);
    Set(self, "respawn_time", 0);
    Set(self, "max_speed", 2.7);
    Set(self, "level_song_is_playing", false);
}

GAME_EVENT(cvx_Object_obj_player_vosk_Create_0) {
    Set(self, "cur_img_speed", Get(self, "image_speed"));
    Set(self, "is_shooting", false);
    Set(self, "type_bullet", 0);
    Set(self, "fire_timer", 0);
    Set(self, "bomb_timer", 0);
    Set(self, "moving", 1);
    SetGlobal("cur_gun", 0);
    SetGlobal("show_level", true);
    // The ship appears protected, and the view holds from the step it is made in: the controller,
    // which steps before it, would otherwise scroll once before the ship's first step says so.
    SetGlobal("respawn", true);
    Call(self, "alarm_set", {0, 1});
    SetGlobal("current_song", assets::sound::snd_song_secret);
}

GAME_EVENT(cvx_Object_obj_player_vosk_Step_0) {
    if (GamePaused()) {
        Set(self, "speed", 0);
        Set(self, "image_speed", 0);
        return;
    }
    Set(self, "image_speed", Get(self, "cur_img_speed"));
    SetGlobal("respawn", GetBool(self, "is_respawn"));
    if (GetBool(self, "is_respawn")) FlyIn(self);
    if (GreaterEq(GetReal(self, "respawn_time"), kProtectedSteps)) Set(self, "is_respawn", false);
    Music(self);
    ReadInput(self);
    const bool appearing = GetBool(self, "is_appearing");
    if (!appearing) Steer(self);
    KeepInView(self, appearing);
    if (!appearing) {
        DriftWithScroll(self);
        Weapons(self);
    }
    // Once the stage's boss is destroyed the ship is hidden and out of play until the room changes:
    // an enemy still on screen during the fade to the credits cannot take a life.
    if (!GetBool(self, "is_alive") && !GlobalBool("boss_is_destroyed")) {
        Set(self, "lives", GetReal(self, "lives") - 1);
        Call(self, "audio_play_sound", {assets::sound::snd_explosion_big, 10, false});
        SetGlobal("respawn", true);
        Call(self, "instance_destroy");
    }
}

// The blink while the ship cannot be hurt; it stops on full alpha once the protection ends.
GAME_EVENT(cvx_Object_obj_player_vosk_Alarm_0) {
    if (!GamePaused()) Set(self, "image_alpha", Equal(GetReal(self, "image_alpha"), 1) ? 0.2 : 1);
    if (GetBool(self, "is_respawn")) {
        Call(self, "alarm_set", {0, kBlinkEvery});
    } else {
        Set(self, "image_alpha", 1);
    }
}

GAME_EVENT(cvx_Object_obj_player_vosk_Destroy_0) {
    With(obj::obj_level_8, [](CInstance* controller) { Set(controller, "respawn_delay", 50); });
    Call(self, "instance_create_layer", {Get(self, "x"), Get(self, "y"), kBattlefield, obj::obj_explosion_1});
}

}  // namespace game::escape

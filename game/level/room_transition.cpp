// The end of a level: the black fade between rooms, the general-purpose fader, the two kinds of
// level exit, the pad by the exit, the escape module and the escape music.
#include "game/common/game_colours.h"
#include "game/common/game_objects.h"
#include "game/common/game_runtime.h"
#include "game/level/level_furniture.h"
#include "game_assets.h"

namespace game {

namespace {

constexpr double kTransitionSpeed = 0.04;  // 25 steps from clear to black and back
constexpr double kTransitionDepth = -1000;
constexpr double kRespawnX = 96;
constexpr double kRespawnY = 296;
constexpr double kRespawnYTallRoom = 7273;  // the climb of level 4 starts at its bottom
constexpr double kModuleParkedY = 297;
constexpr double kModuleCountdown = 300;
constexpr int32_t kSoundLevelClear = assets::sound::snd_level_clear;
constexpr int32_t kSoundEscape = assets::sound::snd_song_escape;
constexpr int32_t kSpriteModuleBoarded = assets::sprite::spr_escape_boarded;
constexpr int32_t kSpriteFader = assets::sprite::spr_black;

// Starts the fade to the next room; the transition's `is_in` is the inverse of its creator's.
void StartTransition(CInstance* self) {
    const Value transition =
        Call(self, "instance_create_depth", {0, 0, kTransitionDepth, kObjRoomTransition});
    SetOn(transition, "is_in", !GetBool(self, "is_in"));
}

void HidePlayer(CInstance* self) {
    if (CallBool(self, "instance_exists", {kObjPlayer})) SetOn(Value(kObjPlayer), "visible", false);
}

bool InRoom(CInstance* self, int32_t room) {
    return Equal(GetReal(self, "room"), room);
}

// A level exit touched by the player: after the boss the level advances (with the jingle when
// `jingle` says so); the transition starts then, or at any time in the two rooms without a boss.
void ExitStep(CInstance* self, bool jingle) {
    if (!CallBool(self, "place_meeting", {Get(self, "x"), Get(self, "y"), kObjPlayer})) return;
    if (GlobalBool("boss_is_destroyed")) {
        SetGlobal("new_level", true);
        SetGlobal("starting_level", true);
        SetGlobal("level", GlobalReal("level") + 1);
        SetGlobal("player_damage", false);
        if (jingle && !CallBool(self, "audio_is_playing", {kSoundLevelClear}))
            Call(self, "audio_play_sound", {kSoundLevelClear, 10, false});
        if (CallBool(self, "instance_exists", {kObjPlayer})) {
            SetOn(Value(kObjPlayer), "visible", false);
            SetGlobal("invincible", false);
        }
    }
    if (GlobalBool("new_level") || InRoom(self, assets::room::rm_level_1_out) ||
        InRoom(self, assets::room::rm_level_6_out)) {
        StartTransition(self);
        Call(self, "instance_destroy");
    }
}

}  // namespace

// ---- obj_room_transition: darkens, changes room at full black, lightens in the new room ----

GAME_EVENT(cvx_Object_obj_room_transition_PreCreate_0) {
    Call(self, "event_inherited");
    Set(self, "is_in", false);
}

GAME_EVENT(cvx_Object_obj_room_transition_Create_0) {
    Set(self, "alpha", 0);
    Set(self, "changed", false);
}

// Created during a step of the old room, the instance receives only the new room's start.
GAME_EVENT(cvx_Object_obj_room_transition_Other_4) {
    Set(self, "changed", true);
}

GAME_EVENT(cvx_Object_obj_room_transition_Step_0) {
    const bool changed = GetBool(self, "changed");
    Set(self, "alpha", GetReal(self, "alpha") + (changed ? -kTransitionSpeed : kTransitionSpeed));
    if (GreaterEq(GetReal(self, "alpha"), 1) && GetBool(self, "is_in")) {
        SetGlobal("respawn_point_x", kRespawnX);
        SetGlobal("respawn_point_y", Equal(GlobalReal("transition_room"), assets::room::rm_level_4)
                                         ? kRespawnYTallRoom
                                         : kRespawnY);
        const Value player = Call(self, "instance_find", {kObjPlayer, 0});
        if (!Equal(player.Real(), kNoone)) {
            SetOn(player, "x", GetGlobal("respawn_point_x"));
            SetOn(player, "y", GetGlobal("respawn_point_y"));
        }
        // The rooms whose way on is fixed, whatever the boss left in the global.
        if (InRoom(self, assets::room::rm_level_1_out)) {
            SetGlobal("transition_room", assets::room::rm_level_2);
        } else if (InRoom(self, assets::room::rm_level_6_out)) {
            SetGlobal("transition_room", assets::room::rm_level_7);
        } else if (InRoom(self, assets::room::rm_level_7)) {
            SetGlobal("transition_room", assets::room::rm_escape);
        }
        Call(self, "room_goto", {GetGlobal("transition_room")});
    }
    if (changed && LessEq(GetReal(self, "alpha"), 0)) Call(self, "instance_destroy");
}

GAME_EVENT(cvx_Object_obj_room_transition_Draw_64) {
    Call(self, "draw_set_colour", {kColourBlack});
    Call(self, "draw_set_alpha", {Get(self, "alpha")});
    Call(self, "draw_rectangle",
         {-1, -1, GetElement(self, "view_wport", 0).Real() + 1, GetElement(self, "view_hport", 0).Real() + 1,
          false});
    Call(self, "draw_set_colour", {-1});
    Call(self, "draw_set_alpha", {1});
}

// ---- obj_fader: to black at the creator's speed, optionally to another room, and back ----

GAME_EVENT(cvx_Object_obj_fader_PreCreate_0) {
    Call(self, "event_inherited");
    Set(self, "fade_in_speed", 0);
    Set(self, "fade_out_speed", 0);
    Set(self, "next_room", kNoone);
}

GAME_EVENT(cvx_Object_obj_fader_Create_0) {
    Set(self, "image_alpha", 0);
    Set(self, "fade_in", 0);
    Set(self, "fade_out", 1);
    Set(self, "state", Get(self, "fade_in"));
}

GAME_EVENT(cvx_Object_obj_fader_Step_0) {
    if (Same(Get(self, "state"), Get(self, "fade_in"))) {
        Set(self, "image_alpha", GetReal(self, "image_alpha") + GetReal(self, "fade_in_speed"));
        if (GreaterEq(GetReal(self, "image_alpha"), 1)) {
            Set(self, "image_alpha", 1);
            Set(self, "state", Get(self, "fade_out"));
            if (!Equal(GetReal(self, "next_room"), kNoone)) Call(self, "room_goto", {Get(self, "next_room")});
        }
    } else if (Same(Get(self, "state"), Get(self, "fade_out"))) {
        Set(self, "image_alpha", GetReal(self, "image_alpha") - GetReal(self, "fade_out_speed"));
        if (LessEq(GetReal(self, "image_alpha"), 0)) {
            Set(self, "image_alpha", 0);
            Set(self, "state", Get(self, "fade_in"));
            Call(self, "instance_destroy");
        }
    }
}

GAME_EVENT(cvx_Object_obj_fader_Draw_64) {
    Call(self, "draw_sprite_ext", {kSpriteFader, 0, 0, 0, 640, 360, 0, -1, Get(self, "image_alpha")});
}

// ---- the level exits: the door (any room plays the jingle) and the hatch (only room 10's does) ----

GAME_EVENT(cvx_Object_obj_end_point_ver_Create_0) {
    Set(self, "is_in", false);
}
GAME_EVENT(cvx_Object_obj_end_point_ver_Step_0) {
    ExitStep(self, true);
}
GAME_EVENT(cvx_Object_obj_end_point_hor_Create_0) {
    Set(self, "is_in", false);
}
GAME_EVENT(cvx_Object_obj_end_point_hor_Step_0) {
    ExitStep(self, InRoom(self, assets::room::rm_level_6_out));
}

// ---- obj_end_place: the pad animates only under the player ----

GAME_EVENT(cvx_Object_obj_end_place_Create_0) {
    Set(self, "cur_img_speed", Get(self, "image_speed"));
}

GAME_EVENT(cvx_Object_obj_end_place_Step_0) { AnimateUnderPlayer(self); }

// ---- obj_vosk, the escape module: parks, is boarded, counts down and leaves ----

GAME_EVENT(cvx_Object_obj_vosk_Create_0) {
    Set(self, "is_in", false);
    Set(self, "vosk_timer", kModuleCountdown);
    Set(self, "is_played", false);
}

GAME_EVENT(cvx_Object_obj_vosk_Step_0) {
    if (Less(GetReal(self, "y"), kModuleParkedY)) Set(self, "y", GetReal(self, "y") + 1);
    if (Equal(GetReal(self, "y"), kModuleParkedY) &&
        Equal(GetReal(self, "sprite_index"), kSpriteModuleBoarded)) {
        if (LessEq(GetReal(self, "vosk_timer"), 0)) {
            StartTransition(self);
            Call(self, "instance_destroy");
        } else {
            Set(self, "vosk_timer", GetReal(self, "vosk_timer") - 1);
        }
    }
}

GAME_EVENT(cvx_Object_obj_vosk_Collision_obj_player) {
    if (!Equal(GetReal(self, "y"), kModuleParkedY)) return;
    Set(self, "sprite_index", kSpriteModuleBoarded);
    HidePlayer(self);
    if (GlobalBool("boss_is_destroyed")) {
        SetGlobal("player_damage", false);
        if (!CallBool(self, "audio_is_playing", {kSoundLevelClear}) && !GetBool(self, "is_played")) {
            Call(self, "audio_play_sound", {kSoundLevelClear, 10, false});
            Set(self, "is_played", true);
        }
    }
}

// ---- obj_escape: the escape music plays while it exists ----

GAME_EVENT(cvx_Object_obj_escape_Create_0) {
    if (!CallBool(self, "audio_is_playing", {kSoundEscape}))
        Call(self, "audio_play_sound", {kSoundEscape, 10, true});
}

GAME_EVENT(cvx_Object_obj_escape_Destroy_0) {
    Call(self, "audio_stop_sound", {kSoundEscape});
}

}  // namespace game

// obj_level, the controller of the platform level rooms: the level's rules, the respawn after a
// death, continue and game over, the quit request, the parallax and the HUD.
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

constexpr int32_t kSpriteBalloonRespawn = assets::sprite::spr_balloon_talk;
constexpr int32_t kSpriteBalloonQuit = assets::sprite::spr_balloon_alert;
constexpr int32_t kSpriteScanlines = assets::sprite::spr_scanlines;
constexpr int32_t kEscKey = 27;
constexpr int32_t kPadSelect = 32777;

const GameText kBackObjects("back_objects");
const GameText kCollision("collision");
const GameText kBattlefield("battlefield");
const GameText kHud("hud");
const GameText kFloor("floor");
const GameText kCraters("craters");
const GameText kMountains("mountains");
const GameText kStuffs("element_stuffs");
const GameText kTakeCare("Hey dude, take care");
const GameText kWait("Hey, wait!");
const GameText k1P("1P");
const GameText kHi("HI");
const GameText kLevel("LEVEL ");
const GameText kEventType("event_type");
const GameText kLeaderboardUpload("leaderboard_upload");
const GameText kPostId("post_id");
const GameText kLbName("lb_name");
const GameText kSuccess("success");
const GameText kScore("score");
const GameText kUpdated("updated");
const GameText kPostIdText("leaderboard post id:");
const GameText kToLb(" to lb:");
const GameText kWithScore(" with score:");
const GameText kUpdatedText(" updated=");
const GameText kSucceeded("- Succeeded");
const GameText kFailed("- Failed");


// Places a speech balloon 10 pixels right of and 34 above the given point, and puts its line in
// element 0 of the balloon's `text` array. If no instance results, nothing is written.
void Balloon(CInstance* self, double x, double y, int32_t sprite, const GameText& line) {
    CInstance* balloon = InstanceOf(Call(self, "instance_create_layer", {x + 10, y - 34, kBattlefield, kObjBalloon}));
    if (balloon == nullptr) return;
    Set(balloon, "sprite_index", sprite);
    SetElement(balloon, "text", 0, line);
}

// The final true asks Steam to replace the stored entry even when the old score was better. The
// returned id is what the Steam event further down compares with `post_id`, so callers keep it in
// `upload_ID`.
Value Upload(CInstance* self) {
    return Call(self, "steam_upload_score_ext", {Leaderboard_Name(), Get(self, "score"), true});
}

}  // namespace

GAME_EVENT(cvx_Object_obj_level_Create_0) {
    Boot_StartInPlayRoom(self);
    SetGlobal("grav", 0.12);
    Set(self, "show_level_delay", 0);
    Set(self, "time", 0);
    Set(self, "increase", 1);
    SetGlobal("trail_sys", Call(self, "part_system_create_layer", {kBackObjects, false}));
    SetGlobal("trail", Call(self, "part_type_create"));
    Set(self, "time2", 0);
    Set(self, "increase2", 1);
    // -1 means that no respawn is pending. The Step counts down only values above 0 and creates a
    // player only at exactly 0, so nothing appears until other code sets a delay.
    Set(self, "respawn_delay", -1);
    // Counted in GUI draws by Hud_BannerAndGameOver, and only once the game is over and neither
    // paused nor waiting on a continue.
    Set(self, "game_over_delay", 400);
    Set(self, "sound_over", false);
}

// Room Start: prepares the globals that belong to one room. It runs for each room the controller
// enters, while Create runs once per instance, so per-room values belong here.
GAME_EVENT(cvx_Object_obj_level_Other_4) {
    const double room = GetReal(self, "room");
    // The tilemap belongs to the room's own layer, so its id has to be fetched again in every
    // room.
    SetGlobal("map", Call(self, "layer_tilemap_get_id", {kCollision}));
    SetGlobal("new_level", false);
    SetGlobal("boss_time", false);
    SetGlobal("boss_is_destroyed", false);
    // In this one room the flag keeps the value it already had, so entering it does not announce
    // the level by itself.
    if (!Equal(room, assets::room::rm_level_2)) SetGlobal("show_level", true);
    static const int32_t kSongs[] = {assets::sound::snd_song_level_1, assets::sound::snd_song_level_2,
                                     assets::sound::snd_song_level_3, assets::sound::snd_song_level_4,
                                     assets::sound::snd_song_level_5, assets::sound::snd_song_level_6,
                                     assets::sound::snd_song_level_7};
    const double level = GlobalReal("level");
    for (int32_t i = 0; i < 7; ++i) {
        // Level 1 picks the first song and level 7 the last; any other level number leaves
        // `current_song` unchanged. The song is only chosen here, not started.
        if (Equal(level, i + 1)) SetGlobal("current_song", kSongs[i]);
    }
    // The two excluded rooms let the sound that is already playing carry on. Elsewhere everything
    // is silenced and the player's flag is cleared to match, so the two calls belong together.
    if (CallBool(self, "instance_exists", {kObjPlayer}) && !Equal(room, assets::room::rm_level_1_out) &&
        !Equal(room, assets::room::rm_level_6_out)) {
        Call(self, "audio_stop_all");
        SetOn(Value(kObjPlayer), "level_song_is_playing", false);
    }
    SetGlobal("oxygen", 99);
    SetGlobal("jetpack", 20);
    // Replaces any checkpoint reached in the previous room, whose coordinates would mean nothing
    // in this one.
    SetGlobal("respawn_point_x", 96);
    SetGlobal("respawn_point_y", Equal(room, assets::room::rm_level_4) ? 7273 : 296);
}

// Runs the level's rules once per step. Parallax, respawn and the game-over decision stop during a
// pause, while the display settings, high score, quit request and Steam check go on.
GAME_EVENT(cvx_Object_obj_level_Step_0) {
    scp_active_scanlines(self);
    scp_active_fullscreen(self);

    if (!GamePaused()) {
        Set(self, "bkg_floor", Call(self, "layer_get_id", {kFloor}));
        Set(self, "bkg_craters", Call(self, "layer_get_id", {kCraters}));
        Set(self, "bkg_mountains", Call(self, "layer_get_id", {kMountains}));
        Set(self, "bkg_stuffs", Call(self, "layer_get_id", {kStuffs}));
        const double begin = GlobalReal("x_camera_begin");
        // Shifting a layer along with the camera makes it appear to scroll more slowly. With the
        // camera's left edge at 100 the offsets are 0 for the floor, 20 for craters and stuffs,
        // and 40 for the mountains, which therefore seem farthest away.
        Call(self, "layer_x", {Get(self, "bkg_floor"), 0});
        Call(self, "layer_x", {Get(self, "bkg_craters"), begin * 0.2});
        Call(self, "layer_x", {Get(self, "bkg_stuffs"), begin * 0.2});
        Call(self, "layer_x", {Get(self, "bkg_mountains"), begin * 0.4});
    }

    if (Greater(GetReal(self, "score"), GlobalReal("highscore"))) SetGlobal("highscore", Get(self, "score"));

    if (!GamePaused()) {
        // The countdown comes before the test below, so a delay of 60 brings the player back on
        // the 60th unpaused step.
        if (Greater(GetReal(self, "respawn_delay"), 0)) Set(self, "respawn_delay", GetReal(self, "respawn_delay") - 1);
        const double lives = GetReal(self, "lives");
        // The delay stays at 0 after a respawn, and only the check for an existing player prevents
        // a second one. Code that removes the player must set a new delay, or the replacement
        // appears on the next unpaused step.
        if (Greater(lives, 0) && Equal(GetReal(self, "respawn_delay"), 0) &&
            !CallBool(self, "instance_exists", {kObjPlayer})) {
            Set(self, "player", Call(self, "instance_create_layer", {GetGlobal("respawn_point_x"),
                                                                     GetGlobal("respawn_point_y"), kBattlefield,
                                                                     kObjPlayer}));
            // The flag is cleared as it is used, so the greeting shows for one respawn only. The
            // balloon takes its position from the new player, hence the order.
            if (GlobalBool("respawn_dialog")) {
                SetGlobal("respawn_dialog", false);
                const Value player = Get(self, "player");
                Balloon(self, GetOn(player, "x").Real(), GetOn(player, "y").Real(), kSpriteBalloonRespawn, kTakeCare);
            }
        }
        // With no lives left, a remaining continue raises `continue_game`, and a count of exactly
        // 0 raises `game_over`. Neither flag is cleared here and no continue is deducted, so the
        // code that handles the offer must do both.
        if (LessEq(lives, 0) && !GlobalBool("continue_game") && Greater(GlobalReal("continue_times"), 0) &&
            !GlobalBool("game_over")) {
            SetGlobal("continue_game", true);
        } else if (LessEq(lives, 0) && Equal(GlobalReal("continue_times"), 0) && !GlobalBool("game_over")) {
            SetGlobal("game_over", true);
        }
    }

    // The key counts only on the step it goes down, but the pad button counts for as long as it is
    // held. `begin_quit` below keeps a held button from opening a dialog on every step.
    Set(self, "quit", CallBool(self, "keyboard_check_pressed", {kEscKey}) ||
                          CallBool(self, "gamepad_button_check", {0, kPadSelect}));
    if (GetBool(self, "quit") && !GlobalBool("begin_quit") && !GlobalBool("continue_game") &&
        !GlobalBool("game_over")) {
        Balloon(self, GetReal(self, "x"), GetReal(self, "y"), kSpriteBalloonQuit, kWait);
        SetGlobal("begin_quit", true);
        // This room places the dialog at a fixed point; the others centre it on the camera through
        // its globals.
        if (Equal(GetReal(self, "room"), assets::room::rm_level_1_out)) {
            Call(self, "instance_create_layer", {320, 180, kHud, kObjQuitConfirm});
        } else {
            Call(self, "instance_create_layer",
                 {GetGlobal("x_camera_center"), GetGlobal("y_camera_center"), kHud, kObjQuitConfirm});
        }
    }

    scp_check_steam(self);
    // The overlay is queried only while the Steam flag is set. Closing the overlay does not resume
    // the game here, since this line only ever sets `pause`.
    if (GlobalBool("steam_api") && CallBool(self, "steam_is_overlay_activated")) SetGlobal("pause", true);
}

GAME_EVENT(cvx_Object_obj_level_Draw_64) {
    // Hud_Text relies on the current font, colour and alignment. They are set anew on each draw
    // because the banner and game-over texts below leave the alignment centred.
    SpriteFont_Select(self, "bitmap_font_2");
    Call(self, "draw_set_colour", {kColourWhite});
    Call(self, "draw_set_halign", {0});

    Hud_Text(self, 10, 12, k1P);
    Hud_Text(self, 40, 12, Hud_EightDigits(self, Get(self, "score")));
    Hud_Text(self, 260, 12, kHi);
    Hud_Text(self, 290, 12, Hud_EightDigits(self, Hud_HighScore(self)));
    Call(self, "draw_sprite", {assets::sprite::spr_hud_lives, 0, 23, 40});
    Hud_Text(self, 39, 35, Hud_Bracketed(self, Get(self, "lives")));
    Call(self, "draw_sprite", {assets::sprite::spr_hud_oxygen, 0, 110, 40});
    const double oxygen = GlobalReal("oxygen");
    const bool damage = GlobalBool("player_damage");
    const Value oxygenText = Hud_Bracketed(self, GetGlobal("oxygen"));
    // An oxygen of 40 or more draws plainly, values between 20 and 40 draw yellow, and 20 or less
    // pulses red. Damage forces the red pulse at any level, which is why the yellow case has to
    // exclude it.
    if (Greater(oxygen, 20) && Less(oxygen, 40) && !damage) {
        Hud_TextColour(self, 127, 35, oxygenText, kColourYellow, kColourYellow, kColourYellow, kColourYellow, 1);
    } else if (LessEq(oxygen, 20) || damage) {
        Hud_Pulse(self, "time", "increase", 20);
        Hud_TextColour(self, 127, 35, oxygenText, kColourRed, kColourRed, kColourRed, kColourRed,
                   Lerp(0, 1, GetReal(self, "time") / 20));
    } else {
        Hud_Text(self, 127, 35, oxygenText);
    }
    Call(self, "draw_sprite", {assets::sprite::spr_hud_jetpack, 0, 198, 40});
    Hud_Text(self, 215, 35, Hud_Bracketed(self, GetGlobal("jetpack")));
    Call(self, "draw_sprite", {assets::sprite::spr_hud_grenade, 0, 286, 40});
    Hud_Text(self, 303, 35, Hud_Bracketed(self, GetGlobal("grenade")));
    Call(self, "draw_sprite", {assets::sprite::spr_hud_double, 0, 374, 40});
    Hud_Text(self, 391, 35, Hud_Bracketed(self, GetGlobal("double_bullets")));

    const std::string banner = std::string(kLevel.Text()) + Hud_String(self, GetGlobal("level"));
    // Either boss flag rules the banner out. The callback runs inside this call, after the high
    // score is saved and before the controller is destroyed, so its use of `self` is valid.
    Hud_BannerAndGameOver(self, banner, !GlobalBool("boss_time") && !GlobalBool("alert_time"), [self] {
        Set(self, "upload_ID", Upload(self));
        if (!GetBool(self, "upload_ID")) Call(self, "alarm_set", {0, Get(self, "room_speed")});
    });
}

GAME_EVENT(cvx_Object_obj_level_Draw_75) {
    // This event follows the main GUI draw, so the scanlines lie over the HUD as well as the
    // level.
    if (GlobalBool("scanlines")) Call(self, "draw_sprite", {kSpriteScanlines, 0, 0, 0});
    // Applied on every draw, so changing the global is enough to switch the window mode.
    Call(self, "window_set_fullscreen", {GlobalBool("fullscreen")});
}

// The retry of a failed upload. The game-over sequence arms it just before the controller destroys
// itself, so in the game's flow it never fires: a failed upload is not retried.
GAME_EVENT(cvx_Object_obj_level_Alarm_0) {
    Set(self, "upload_ID", Upload(self));
    Call(self, "steam_update");
    Call(self, "alarm_set", {0, Get(self, "room_speed")});
}

GAME_EVENT(cvx_Object_obj_level_Other_69) {
    // The engine provides this map only for the duration of the event, so whatever is needed later
    // is copied to the instance.
    const Value asyncLoad = Get(self, "async_load");
    Set(self, "type", Call(self, "ds_map_find_value", {asyncLoad, kEventType}));
    // Steam reports other kinds of results through the same event; they are ignored here.
    if (!Same(Get(self, "type"), kLeaderboardUpload)) return;
    Set(self, "lb_ID", Call(self, "ds_map_find_value", {asyncLoad, kPostId}));
    // A reply before any upload of this controller has nothing to compare with.
    const Value uploadId = Get(self, "upload_ID");
    // A missing key reads as undefined, so both ids must be present before they are compared. A
    // reply to some other upload stops here and leaves the `lb_*` result fields untouched.
    if (uploadId.IsUndefined() || Get(self, "lb_ID").IsUndefined() || !Same(Get(self, "lb_ID"), uploadId)) return;
    Set(self, "lb_name", Call(self, "ds_map_find_value", {asyncLoad, kLbName}));
    Set(self, "lb_done", Call(self, "ds_map_find_value", {asyncLoad, kSuccess}));
    Set(self, "lb_score", Call(self, "ds_map_find_value", {asyncLoad, kScore}));
    Set(self, "lb_updated", Call(self, "ds_map_find_value", {asyncLoad, kUpdated}));
    const std::string line = std::string(kPostIdText.Text()) + Hud_String(self, Get(self, "lb_ID")) + kToLb.Text() +
                             Hud_String(self, Get(self, "lb_name")) + kWithScore.Text() + Hud_String(self, Get(self, "lb_score")) +
                             kUpdatedText.Text() + Hud_String(self, Get(self, "lb_updated"));
    Call(self, "show_debug_message", {line});
    Call(self, "show_debug_message", {GetBool(self, "lb_done") ? Value(kSucceeded) : Value(kFailed)});
}

// F1 to F4 do nothing in a level.
GAME_EVENT(cvx_Object_obj_level_KeyPress_112) {}
GAME_EVENT(cvx_Object_obj_level_KeyPress_113) {}
GAME_EVENT(cvx_Object_obj_level_KeyPress_114) {}
GAME_EVENT(cvx_Object_obj_level_KeyPress_115) {}

}  // namespace game

// obj_menu, the main menu of room 1: a new game's state in its Create, the cursor over the main,
// options and controllers pages, the confirmed entries, the options applied and written to the
// settings file at once, the top-score screen and the quit confirmation opened over the menu, and
// the idle timer that goes back to the opening story.
#include "game/common/game_objects.h"
#include "game/common/game_text.h"
#include "game_assets.h"
#include "game/frontend/frontend_common.h"
#include "game/level/game_globals.h"
#include "game/level/settings_scripts.h"

namespace game {

namespace {

// Runs the menu as a set of flags and counters kept in instance variables and advanced by the Step
// event. Navigate moves pre_menu_item, Entries acts on a confirm press, then OptionRows and
// ControllersPage work on cur_menu_item. The pre_ variables hold the cursor and page asked for,
// while cur_menu_item and opt_menu_active hold what is in force; Entries copies the first to the
// second when menu_start_time is 0. The call order matters, because menu_start is set in Entries
// and read again by ControllersPage in the same step. The globals begin_quit and leaderboard
// suspend cursor and entries while another screen is open.
const GameText kHud("hud");
// Keys handed to Settings_WriteReal, spelled like the globals whose values they store.
const GameText kFullscreen("fullscreen");
const GameText kScanlines("scanlines");
const GameText kMusicVolume("music_volume");
const GameText kSfxVolume("sfx_volume");
const GameText kButton1("joypad_button_1");
const GameText kButton2("joypad_button_2");
const GameText kButton3("joypad_button_3");
const GameText kButtonStart("joypad_button_start");
// Compared with what scr_gamepad_key answers, to tell these two buttons from the ones an action
// row accepts.
const GameText kStart("START");
const GameText kSelect("SELECT");

constexpr int32_t kObjArrow = assets::object::obj_menu_arrow;
constexpr int32_t kObjLeaderboard = assets::object::obj_leaderboard;
constexpr int32_t kSoundConfirm = assets::sound::snd_menu_confirm;
constexpr int32_t kSoundMove = assets::sound::snd_menu_move;
constexpr int32_t kFirstLevelRoom = assets::room::rm_level_1;
constexpr int32_t kCreditsRoom = assets::room::rm_credits;
constexpr int32_t kStoryRoom = assets::room::rm_story;
// Steps between confirming an entry and its effect; Entries counts them down in menu_start_time.
constexpr double kTransitionSteps = 22;
// Applies to the vertical axis in Navigate; SlideRight and SlideLeft compare the horizontal axis
// with 0 instead.
constexpr double kStickThreshold = 0.18;

bool Is(CInstance* self, const char* name, double value) { return Equal(GetReal(self, name), value); }
void Add(CInstance* self, const char* name, double delta) { Set(self, name, GetReal(self, name) + delta); }
void PlaySound(CInstance* self, int32_t sound) { Call(self, "audio_play_sound", {sound, 10, false}); }

// Step 2: up and down move the cursor, one move per push.
void Navigate(CInstance* self) {
    Set(self, "joy_axis", Call(self, "gamepad_axis_value", {0, kPadAxisLV}));
    const double axis = GetReal(self, "joy_axis");
    Set(self, "axis_down", Greater(axis, kStickThreshold) || KeyPressed(self, kKeyDown) || PadPressed(self, kPadDown));
    Set(self, "axis_up", Less(axis, -kStickThreshold) || KeyPressed(self, kKeyUp) || PadPressed(self, kPadUp));
    const bool down = GetBool(self, "axis_down");
    const bool up = GetBool(self, "axis_up");
    if (GetBool(self, "cursor_moved")) {
        Set(self, "menu_move", 0);
        Set(self, "cutscene_time", 0);
    } else if (down) {
        Set(self, "menu_move", 1);
        Set(self, "cursor_moved", true);
    } else if (up) {
        Set(self, "menu_move", -1);
        Set(self, "cursor_moved", true);
    }
    if (!up && !down) {
        Set(self, "cursor_moved", false);
        // Idle time is counted in steps, and just here, so it stands still while a direction is
        // held or while the Step event skips Navigate.
        Add(self, "cutscene_time", 1);
    }
    // Inside the dead zone the axis reads 0, which SlideRight and SlideLeft depend on, as they
    // take a reading other than 0 as a push. It is set after this step's vertical read, so it
    // takes effect from the next read.
    Call(self, "gamepad_set_axis_deadzone", {0, 0.5});
    if (Is(self, "menu_move", -1)) {
        Add(self, "pre_menu_item", -1);
        PlaySound(self, kSoundMove);
    }
    if (Is(self, "menu_move", 1)) {
        Add(self, "pre_menu_item", 1);
        PlaySound(self, kSoundMove);
    }
    const double item = GetReal(self, "pre_menu_item");
    const bool options = GetBool(self, "opt_menu_active");
    const bool controls = GetBool(self, "opt_control_active");
    // The cursor stops at the ends of a page and does not wrap: moving up from 0 gives -1, which
    // becomes 0 again. The last entry is 4 on the main page, 6 on the options page and 4 on the
    // controllers page.
    if (Less(item, 0)) Set(self, "pre_menu_item", 0);
    const double limited = GetReal(self, "pre_menu_item");
    if (Greater(limited, 4) && !options && !controls) {
        Set(self, "pre_menu_item", 4);
    } else if (Greater(limited, 6) && options) {
        Set(self, "pre_menu_item", 6);
    } else if (Greater(limited, 4) && controls) {
        Set(self, "pre_menu_item", 4);
    }
}

// Acts on pre_menu_item, the cursor as Navigate left it this step. The entries that change page or
// room just raise flags and start the countdown; Entries makes the change when it reaches 0.
void MainPageEntries(CInstance* self) {
    if (!GetBool(self, "menu_start")) return;
    const double item = GetReal(self, "pre_menu_item");
    if (Equal(item, 0)) {  // START GAME
        // Must come before the confirm sound, which it would otherwise cut off.
        Call(self, "audio_stop_all");
        PlaySound(self, kSoundConfirm);
        Set(self, "score", 0);
        const double skill = GlobalReal("player_skill");
        // Difficulty 1 gives 5 lives, 2 and 3 give 3. DifficultyRow keeps the global within 1 to
        // 3, so its choices are covered here.
        if (Equal(skill, 1)) Set(self, "lives", 5);
        if (Equal(skill, 2) || Equal(skill, 3)) Set(self, "lives", 3);
        Set(self, "activate_menu", true);
        Set(self, "game_start", true);
        Set(self, "menu_start_time", kTransitionSteps);
    } else if (Equal(item, 1)) {  // OPTIONS
        PlaySound(self, kSoundConfirm);
        Set(self, "pre_menu_active", true);
        // Needed for the same press as well as for the new page: Entries calls OptionsPageEntries
        // right after this with menu_start still true, and item 0 matches nothing there.
        Set(self, "pre_menu_item", 0);
        Set(self, "activate_menu", true);
        Set(self, "menu_start_time", kTransitionSteps);
    } else if (Equal(item, 2)) {  // TOP SCORES
        // Holds back Navigate and Entries from the next step on. The Step event clears it once no
        // leaderboard instance is found.
        SetGlobal("leaderboard", true);
        Call(self, "instance_create_depth",
             {GetReal(self, "room_width") / 2, GetReal(self, "room_height") / 2, -1000, kObjLeaderboard});
    } else if (Equal(item, 3)) {  // CREDITS
        Set(self, "activate_menu", true);
        Set(self, "credits_start", true);
        Set(self, "menu_start_time", kTransitionSteps);
    } else if (Equal(item, 4) && !CallBool(self, "instance_exists", {kObjQuitConfirm})) {  // QUIT GAME
        PlaySound(self, kSoundConfirm);
        Set(self, "pre_menu_item", 0);
        Set(self, "activate_menu", false);
        // The count does not run while begin_quit is set, since Entries is skipped. If the player
        // answers NO, it resumes, and the highlight goes from QUIT GAME to the first entry when it
        // reaches 0.
        Set(self, "menu_start_time", kTransitionSteps);
        SetGlobal("begin_quit", true);
        Call(self, "instance_create_depth",
             {GetReal(self, "room_width") / 2, GetReal(self, "room_height") / 2, -1000, kObjQuitConfirm});
    }
}

// Only the rows that open something are handled here; rows 0 to 3 and 5 react to left and right in
// OptionRows.
void OptionsPageEntries(CInstance* self) {
    if (!GetBool(self, "menu_start")) return;
    const double item = GetReal(self, "pre_menu_item");
    if (Equal(item, 4)) {  // CONTROLLERS
        Set(self, "opt_control_active", true);
        PlaySound(self, kSoundConfirm);
        Set(self, "pre_menu_active", false);
        Set(self, "pre_menu_item", 0);
        // cur_menu_item is set directly, without waiting for the countdown. ControllersPage runs
        // later in this step with menu_start still true, and a value of 4 would be its BACK row,
        // closing the page at once.
        Set(self, "cur_menu_item", 0);
        Set(self, "activate_menu", true);
        Set(self, "menu_start_time", kTransitionSteps);
    } else if (Equal(item, 6)) {  // BACK
        PlaySound(self, kSoundConfirm);
        Set(self, "pre_menu_active", false);
        Set(self, "pre_menu_item", 0);
        Set(self, "activate_menu", true);
        Set(self, "menu_start_time", kTransitionSteps);
    }
}

// Step 3: the confirmed entry of the page the flags allow, the settle of a transition and its end.
void Entries(CInstance* self) {
    const Value arrow = Get(self, "option_arrow");
    // The Step event hides the arrow while the quit question or the scores are open; the first
    // step back here shows it again.
    if (!GetOn(arrow, "visible").Bool()) SetOn(arrow, "visible", true);
    Set(self, "menu_start", Frontend_ConfirmPressed(self));
    if (GetBool(self, "menu_start")) Set(self, "cutscene_time", 0);
    // The main page has to be tested before the options page. BACK clears pre_menu_active and sets
    // the item to 0, so in the opposite order the same press would go on to START GAME.
    if (!GetBool(self, "pre_menu_active") && !GetBool(self, "opt_control_active")) MainPageEntries(self);
    if (GetBool(self, "pre_menu_active") && !GetBool(self, "opt_control_active")) OptionsPageEntries(self);
    const bool settled = Is(self, "menu_start_time", 0);
    // With no transition running this happens on each step, so the highlight follows the cursor
    // without delay. During a transition cur_menu_item and opt_menu_active keep their values, and
    // the old main or options page stays up with its entry highlighted.
    if (settled) {
        Set(self, "activate_menu", false);
        Set(self, "opt_menu_active", Get(self, "pre_menu_active"));
        Set(self, "cur_menu_item", Get(self, "pre_menu_item"));
    }
    // On the step of the press the count was just set to 22, so the room cannot change before the
    // countdown has finished.
    if (GetBool(self, "game_start") && Is(self, "menu_start_time", 0)) {
        Set(self, "activate_menu", false);
        Call(self, "room_goto", {kFirstLevelRoom});
    }
    if (GetBool(self, "credits_start") && Is(self, "menu_start_time", 0)) {
        Set(self, "activate_menu", false);
        Call(self, "room_goto", {kCreditsRoom});
    }
    // Counting starts on the press step itself: 22 becomes 21 there, 21 steps later it is 0, and
    // the step after that, the 22nd, takes the settled branch.
    if (Greater(GetReal(self, "menu_start_time"), 0)) Add(self, "menu_start_time", -1);
}

// Left and right of this step, for the rows that toggle or step (the stick counts whenever it is off
// centre, so a held stick acts every step).
bool SlideRight(CInstance* self) {
    return KeyPressed(self, kKeyRight) || PadPressed(self, kPadRight) ||
           Greater(CallReal(self, "gamepad_axis_value", {0, kPadAxisLH}), 0);
}
bool SlideLeft(CInstance* self) {
    return KeyPressed(self, kKeyLeft) || PadPressed(self, kPadLeft) ||
           Less(CallReal(self, "gamepad_axis_value", {0, kPadAxisLH}), 0);
}

// Left and right do the same thing, flipping the global. The new state is stored as 0 or 1, and
// the display picks it up from the global, so nothing else is applied here.
void ToggleRow(CInstance* self, const char* global, const GameText& key) {
    Set(self, "skill_slide_right", SlideRight(self));
    Set(self, "skill_slide_left", SlideLeft(self));
    if (!GetBool(self, "skill_slide_right") && !GetBool(self, "skill_slide_left")) return;
    PlaySound(self, kSoundConfirm);
    if (GlobalBool(global)) {
        SetGlobal(global, false);
        Settings_WriteReal(self, key, 0);
    } else {
        SetGlobal(global, true);
        Settings_WriteReal(self, key, 1);
    }
}

// group is the audio group whose gain follows the global. If left and right are both active, one
// step up and one step down are applied in turn.
void VolumeRow(CInstance* self, const char* global, int32_t group, const GameText& key) {
    Set(self, "snd_slide_right", SlideRight(self));
    Set(self, "snd_slide_left", SlideLeft(self));
    if (GetBool(self, "snd_slide_right")) {
        SetGlobal(global, GlobalReal(global) + 0.1);
        Call(self, "audio_group_set_gain", {group, GetGlobal(global), 0});
        PlaySound(self, kSoundConfirm);
    }
    if (GetBool(self, "snd_slide_left")) {
        SetGlobal(global, GlobalReal(global) - 0.1);
        Call(self, "audio_group_set_gain", {group, GetGlobal(global), 0});
        PlaySound(self, kSoundConfirm);
    }
    // The limits are applied before the write below, so the stored volume lies within 0 to 1: 0.95
    // plus 0.1 gives 1.05, which is kept as 1.
    if (LessEq(GlobalReal(global), 0)) {
        SetGlobal(global, 0);
    } else if (GreaterEq(GlobalReal(global), 1)) {
        SetGlobal(global, 1);
    }
    Settings_WriteReal(self, key, GetGlobal(global));
}

// Steps through 1, 2 and 3 without wrapping, so right at 3 gives 4 and then 3 again. It changes
// the global alone and writes no setting; MainPageEntries reads it at START GAME.
void DifficultyRow(CInstance* self) {
    Set(self, "skill_slide_right", SlideRight(self));
    Set(self, "skill_slide_left", SlideLeft(self));
    if (GetBool(self, "skill_slide_right")) {
        PlaySound(self, kSoundConfirm);
        SetGlobal("player_skill", GlobalReal("player_skill") + 1);
    }
    if (GetBool(self, "skill_slide_left")) {
        PlaySound(self, kSoundConfirm);
        SetGlobal("player_skill", GlobalReal("player_skill") - 1);
    }
    if (LessEq(GlobalReal("player_skill"), 1)) {
        SetGlobal("player_skill", 1);
    } else if (GreaterEq(GlobalReal("player_skill"), 3)) {
        SetGlobal("player_skill", 3);
    }
}

// Step 5: the highlighted row of the options page reacts to left and right.
void OptionRows(CInstance* self) {
    // opt_menu_active turns true only when the transition has settled, so the rows do not react
    // while the main page is still shown.
    if (!GetBool(self, "opt_menu_active") || GetBool(self, "opt_control_active")) return;
    const double item = GetReal(self, "cur_menu_item");
    if (Equal(item, 0)) ToggleRow(self, "fullscreen", kFullscreen);
    if (Equal(item, 1)) ToggleRow(self, "scanlines", kScanlines);
    if (Equal(item, 2)) VolumeRow(self, "music_volume", 1, kMusicVolume);
    if (Equal(item, 3)) VolumeRow(self, "sfx_volume", 2, kSfxVolume);
    if (Equal(item, 5)) DifficultyRow(self);
}

// joy_fire_button is derived from the fire label, so changes to that label in ControllersPage go
// through here to keep the two in step.
void SetFireLabel(CInstance* self, const Value& label) {
    SetGlobal("joypad_button_1", label);
    SetGlobal("joy_fire_button", scr_get_button_function(self, GetGlobal("joypad_button_1")));
}

// Step 6: a held pad button takes the highlighted row; the label it had goes to the row that held
// the new one. BACK writes the four labels.
void ControllersPage(CInstance* self) {
    // Read before anything is changed, because the swaps below need the label the row had at the
    // start of the step.
    const Value oldFire = GetGlobal("joypad_button_1");
    const Value oldJump = GetGlobal("joypad_button_2");
    const Value oldGrenade = GetGlobal("joypad_button_3");
    Set(self, "button_pressed", scr_gamepad_key(self));
    if (!GetBool(self, "opt_control_active")) return;
    const Value button = Get(self, "button_pressed");
    const bool held = !Same(button, Value(0));
    // START and SELECT are refused by the three action rows, and they are the only buttons the
    // pause row accepts.
    const bool action = held && !Same(button, Value(kStart)) && !Same(button, Value(kSelect));
    const double item = GetReal(self, "cur_menu_item");
    if (held && Equal(item, 0)) {
        if (!action) return;
        // With FIRE on A and JUMP on B, holding B here makes FIRE B, finds JUMP equal to it and
        // gives JUMP the old A. On the next step B is already in place and no row matches it, so a
        // held button does not swap back and forth.
        if (!Same(GetGlobal("joypad_button_1"), button)) SetFireLabel(self, button);
        if (Same(GetGlobal("joypad_button_2"), GetGlobal("joypad_button_1"))) {
            SetGlobal("joypad_button_2", oldFire);
        } else if (Same(GetGlobal("joypad_button_3"), GetGlobal("joypad_button_1"))) {
            SetGlobal("joypad_button_3", oldFire);
        }
    } else if (held && Equal(item, 1)) {
        if (!action) return;
        if (!Same(GetGlobal("joypad_button_2"), button)) SetGlobal("joypad_button_2", button);
        if (Same(GetGlobal("joypad_button_3"), GetGlobal("joypad_button_2"))) {
            SetGlobal("joypad_button_3", oldJump);
        } else if (Same(GetGlobal("joypad_button_1"), GetGlobal("joypad_button_2"))) {
            SetFireLabel(self, oldJump);
        }
    } else if (held && Equal(item, 2)) {
        if (!action) return;
        if (!Same(GetGlobal("joypad_button_3"), button)) SetGlobal("joypad_button_3", button);
        if (Same(GetGlobal("joypad_button_1"), GetGlobal("joypad_button_3"))) {
            SetFireLabel(self, oldGrenade);
        } else if (Same(GetGlobal("joypad_button_2"), GetGlobal("joypad_button_3"))) {
            SetGlobal("joypad_button_2", oldGrenade);
        }
    } else if (held && Equal(item, 3)) {
        if (!action) SetGlobal("joypad_button_start", button);
    } else if (GetBool(self, "menu_start") && Equal(item, 4)) {
        // Asks for the options page with the cursor on CONTROLLERS. No countdown is started, so if
        // none is running the next call of Entries brings the page in.
        Set(self, "pre_menu_active", true);
        Set(self, "pre_menu_item", 4);
        Set(self, "activate_menu", true);
        Set(self, "opt_control_active", false);
        Set(self, "cur_menu_item", 4);
        Settings_WriteReal(self, kButton1, GetGlobal("joypad_button_1"));
        Settings_WriteReal(self, kButton2, GetGlobal("joypad_button_2"));
        Settings_WriteReal(self, kButton3, GetGlobal("joypad_button_3"));
        Settings_WriteReal(self, kButtonStart, GetGlobal("joypad_button_start"));
    }
}

}  // namespace

// Every flag the Step and Draw events read from this instance gets its start value here. The arrow
// must be created too, since both events change it through option_arrow.
GAME_EVENT(cvx_Object_obj_menu_Create_0) {
    Globals_NewGame(self);
    Set(self, "time", 0);
    Set(self, "increase", 1);
    Set(self, "cursor_moved", false);
    Set(self, "menu_move", 0);
    Set(self, "option_arrow", Call(self, "instance_create_depth", {240, 173, 0, kObjArrow}));
    Set(self, "pre_menu_item", 0);
    Set(self, "cur_menu_item", 0);
    Set(self, "pre_menu_active", false);
    Set(self, "opt_control_active", false);
    Set(self, "opt_menu_active", false);
    Set(self, "activate_menu", false);
    Set(self, "game_start", false);
    Set(self, "credits_start", false);
    Set(self, "menu_start_time", 0);
    Set(self, "cutscene_time", 0);
    Call(self, "alarm_set", {0, GetReal(self, "room_speed") * 1});
}

// An alarm fires once, so it is set again each time and checks about once a second. At a
// room_speed of 30 the story starts at the first check after more than 1800 idle steps.
GAME_EVENT(cvx_Object_obj_menu_Alarm_0) {
    if (Greater(GetReal(self, "cutscene_time"), GetReal(self, "room_speed") * 60)) Call(self, "room_goto", {kStoryRoom});
    Call(self, "alarm_set", {0, GetReal(self, "room_speed") * 1});
}

GAME_EVENT(cvx_Object_obj_menu_Step_0) {
    scp_active_scanlines(self);
    scp_active_fullscreen(self);
    // Both flags are read once, so Navigate and Entries are decided alike even if Entries opens
    // another screen during this step.
    const bool quitting = GlobalBool("begin_quit");
    const bool scores = GlobalBool("leaderboard");
    if (!quitting && !GlobalBool("continue_game") && !scores) Navigate(self);
    if (!quitting && !scores) {
        Entries(self);
    } else {
        SetOn(Get(self, "option_arrow"), "visible", false);
    }
    // Runs after Entries, so a leaderboard created in this step is already found and keeps its
    // flag.
    if (Equal(CallReal(self, "instance_find", {kObjLeaderboard, 0}), kNoone)) SetGlobal("leaderboard", false);
    OptionRows(self);
    ControllersPage(self);
    // The globals are read afresh, because QUIT GAME may have set begin_quit earlier in this step
    // and a second dialog must not open. The controllers page is left out because SELECT can be
    // assigned to PAUSE there.
    if (!GlobalBool("begin_quit") && !GlobalBool("continue_game") && !GetBool(self, "opt_control_active") &&
        !GlobalBool("leaderboard")) {
        Set(self, "quit", KeyPressed(self, kKeyEscape) || CallBool(self, "gamepad_button_check", {0, kPadSelect}));
        if (GetBool(self, "quit")) {
            SetGlobal("begin_quit", true);
            const Value surface = Get(self, "application_surface");
            Set(self, "view_midw", CallReal(self, "surface_get_width", {surface}) / 2);
            Set(self, "view_midh", CallReal(self, "surface_get_height", {surface}) / 2);
            // This is only a starting position: the dialog's own Step event sets its x and y
            // again.
            Call(self, "instance_create_layer", {Get(self, "view_midw"), Get(self, "view_midh"), kHud, kObjQuitConfirm});
        }
    }
}

}  // namespace game

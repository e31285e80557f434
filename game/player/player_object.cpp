// obj_player: the hero's variables and table of state scripts (Pre-Create, Create), its Step (the
// state script of the step, the level music, the spawn protection, the start pose, death, the
// counters, the jetpack, the arena boundary), its Room Start and its Destroy (the hand-over to the
// level controller's respawn).
#include "game/common/game_music.h"
#include "game/common/game_text.h"
#include "game/player/player_internal.h"

namespace game {

using namespace player;

namespace {

namespace obj = assets::object;
namespace rm = assets::room;
namespace snd = assets::sound;

const GameText kBattlefield("battlefield");
const GameText kHereWeGo("Here we go!");

// The state scripts by state number, as script asset indices.
constexpr int32_t kStateScripts[kPlayerStateCount] = {
    assets::script::scp_player_idle,     assets::script::scp_player_walk,     assets::script::scp_player_turn,
    assets::script::scp_player_teleport, assets::script::scp_player_jump,     assets::script::scp_player_shooting,
    assets::script::scp_player_charging, assets::script::scp_player_blasting, assets::script::scp_player_crouch,
    assets::script::scp_player_freeze,   assets::script::scp_player_dead,     assets::script::scp_player_fly,
    assets::script::scp_player_grenade,  assets::script::scp_player_driving};
// A script's id as script_execute takes it.
constexpr int32_t kScriptIdBase = 100000;

// The level music of levels 1 to 7.
constexpr int32_t kLevelSongs[] = {snd::snd_song_level_1, snd::snd_song_level_2, snd::snd_song_level_3,
                                   snd::snd_song_level_4, snd::snd_song_level_5, snd::snd_song_level_6,
                                   snd::snd_song_level_7};

// Where each room's arena boundary goes when its alert begins: `count` instances, the i-th (from 1)
// at (x0 + dx * i, y0 + dy * i), hidden unless `shown`.
struct ArenaLimit {
    int32_t room;
    int count;
    double x0, dx, y0, dy;
    bool shown;
};
// i starts at 1, so the first wall stands one step away from (x0, y0). Level 1 gets a column at x
// 7360 from y 32 to 320, level 2 one at x 4232 from y 1279 up to 991, and level 4 a row at y 320
// from x 672 to 768.
constexpr ArenaLimit kArenaLimits[] = {
    {rm::rm_level_1, 10, 7360, 0, 0, 32, false},   {rm::rm_level_2, 10, 4232, 0, 1311, -32, false},
    {rm::rm_level_3, 10, 7360, 0, 0, 32, false},   {rm::rm_level_4, 4, 640, 32, 320, 0, true},
    {rm::rm_level_5, 10, 7360, 0, 0, 32, false},   {rm::rm_level_6, 10, 7360, 0, 0, 32, false},
    {rm::rm_level_7, 10, 7360, 0, 0, 32, false},
};

bool InRoom(CInstance* self, int32_t room) { return Equal(GetReal(self, "room"), room); }

// Runs every step, but has_limit lets it build the boundary once per alert; without that latch
// each step of the alert would add another set of walls.
void PlaceArenaLimit(CInstance* self) {
    for (const ArenaLimit& limit : kArenaLimits) {
        if (!InRoom(self, limit.room)) continue;
        if (GlobalBool("alert_time") && !GetBool(self, "has_limit")) {
            Set(self, "has_limit", true);
            // The counter is the instance variable i, not a local, and is left at count + 1 when
            // the loop ends.
            for (Set(self, "i", 1); LessEq(GetReal(self, "i"), limit.count); Add(self, "i", 1)) {
                const double i = GetReal(self, "i");
                CInstance* wall = InstanceOf(Call(self, "instance_create_layer",
                                                  {limit.x0 + limit.dx * i, limit.y0 + limit.dy * i, kBattlefield,
                                                   obj::obj_arena_limit}));
                if (wall != nullptr && !limit.shown) Set(wall, "visible", false);
            }
        }
        break;
    }
}

}  // namespace

// Goes through RValue_FromInt64 so that the state is stored as an integer; PlayerStateOf reads it
// back as a real and casts it.
Value StateValue(int64_t state) {
    Value v;
    RValue_FromInt64(v.Raw(), state);
    return v;
}
int64_t PlayerStateOf(CInstance* self) { return static_cast<int64_t>(GetReal(self, "state")); }
void SetPlayerState(CInstance* self, int64_t state) { Set(self, "state", StateValue(state)); }

bool NoBalloon(CInstance* self) { return !Found(Call(self, "instance_find", {obj::obj_balloon, 0})); }

// Does not look for a balloon already on screen; callers that must not stack two check first. The
// line is written after the creation, when the balloon's own Create event has already run, so that
// event cannot overwrite it.
void Player_Say(CInstance* self, int32_t balloonSprite, const Value& line) {
    CInstance* balloon = InstanceOf(Call(
        self, "instance_create_layer", {GetReal(self, "x") + 10, GetReal(self, "y") - 34, kBattlefield, obj::obj_balloon}));
    if (balloon == nullptr) return;
    Set(balloon, "sprite_index", balloonSprite);
    SetElement(balloon, "text", 0, line);
}

GAME_EVENT(cvx_Object_obj_player_PreCreate_0) {
    Call(self, "event_inherited");
    Set(self, "is_alive", true);
    // Starts false for each new player, so the Step checks the level music again after a respawn.
    Set(self, "level_song_is_playing", false);
}

GAME_EVENT(cvx_Object_obj_player_Create_0) {
    Call(self, "randomize");
    Set(self, "hsp", 0);
    Set(self, "vsp", 0);
    Set(self, "max_hsp", 2);
    Set(self, "hsp_spd", 1.5);
    Set(self, "hsp_decimal", 0);
    Set(self, "vsp_decimal", 0);
    Set(self, "can_turn", false);
    // Negative is upward, since y grows down the room; gravity is added to vsp each step and turns
    // the jump into a fall.
    Set(self, "jump_spd", -4.5);
    Set(self, "last_side", 1);
    Set(self, "fire_timer", 0);
    Set(self, "fire_queued", false);
    Set(self, "drag", 0.12);
    Set(self, "image_up", false);
    // A new player begins protected; the Step counts respawn_time up to 300 before it clears this.
    Set(self, "is_respawn", true);
    Set(self, "respawn_time", 0);
    Set(self, "start_level_time", 0);
    Set(self, "freeze", false);
    Set(self, "can_teleport", false);
    Set(self, "dizzy", 0);
    Set(self, "sleeping", 0);
    Set(self, "death_timer", 0);
    Set(self, "has_limit", false);
    Set(self, "blaster_is_visible", false);
    Set(self, "jump_key_holdtime", 0);
    Set(self, "buster_key_holdtime", 0);
    Set(self, "getting_hot", false);
    Set(self, "overheat", false);
    Set(self, "overheat_timer", 0);
    Set(self, "can_jump", false);
    Set(self, "can_shoot", false);
    Set(self, "time", 0);
    Set(self, "increase", 1);
    SetGlobal("show_level", true);
    SetGlobal("player_damage", false);
    SetPlayerState(self, kStateIdle);
    // The Step uses the state number as the index into this array, so the order of kStateScripts
    // must match the kState constants.
    for (int i = 0; i < kPlayerStateCount; ++i) SetElement(self, "states_array", i, kScriptIdBase + kStateScripts[i]);
    // Alarms 0, 2 and 3 need this one start and then re-arm themselves. Alarm 1, the smoke, is
    // left to scp_jet_trail at the first take-off.
    Call(self, "alarm_set", {0, 1});
    Set(self, "flash_alpha", 0);
    Set(self, "flash_color", 255);
    SetGlobal("oxygen", 99);
    Set(self, "o2_timer", GetGlobal("oxygen"));
    Call(self, "alarm_set", {3, 1});
    // In flight vsp moves 7.5% of the way to -4 each step: from rest it goes to -0.3, then to
    // about -0.58.
    Set(self, "fly_acceleration", 0.075);
    Set(self, "fly_max_speed", 4);
    Set(self, "fly_deceleration", 0.05);
    Set(self, "fly_grav", 1.5);
    SetGlobal("jetpack", 20);
    Set(self, "jet_timer", GetGlobal("jetpack"));
    Call(self, "alarm_set", {2, 1});
    Set(self, "smoke_count", 50);
    const double level = GlobalReal("level");
    // A level outside 1 to 7 leaves current_song as it was. A player created while the boss is
    // alive gets the boss song instead of the level's.
    for (int n = 1; n <= 7; ++n) {
        if (!Equal(level, n)) continue;
        SetGlobal("current_song", GlobalBool("boss_is_alive") ? snd::snd_song_boss : kLevelSongs[n - 1]);
    }
}

// A paused game returns before anything is counted, so protection, oxygen and jetpack all stand
// still. The state script runs first, and the later sections work on the state it leaves behind; a
// state set further down gets its script in the next step.
GAME_EVENT(cvx_Object_obj_player_Step_0) {
    if (GamePaused()) {
        Set(self, "image_speed", 0);
        return;
    }
    Set(self, "image_speed", 1);
    Call(self, "script_execute", {GetElement(self, "states_array", static_cast<int32_t>(PlayerStateOf(self)))});

    const Value song = GetGlobal("current_song");
    // The song may still be playing from the previous player, whose flag is gone with it; asking
    // the audio engine avoids a second voice on top.
    if (!CallBool(self, "audio_is_playing", {snd::snd_song_escape}) && !GetBool(self, "level_song_is_playing") &&
        !CallBool(self, "audio_is_playing", {song}) && Music_Ready(self, song)) {
        // Counted as started only when a voice began; otherwise the next step tries again.
        Call(self, "audio_sound_gain", {song, GetGlobal("music_volume"), 0});
        if (Music_Start(self, song)) Set(self, "level_song_is_playing", true);
    }
    if (CallBool(self, "audio_is_paused", {song})) Call(self, "audio_resume_sound", {song});

    const Value balloon = Call(self, "instance_find", {obj::obj_balloon, 0});

    // Published before the counter can end the protection, so global.respawn turns false one step
    // after is_respawn does.
    SetGlobal("respawn", Get(self, "is_respawn"));
    if (GetBool(self, "is_respawn")) Add(self, "respawn_time", 1);
    if (GreaterEq(GetReal(self, "respawn_time"), 300)) {
        Set(self, "is_respawn", false);
        Set(self, "respawn_time", 0);
    }

    // Must follow the state script, whose sprite it replaces, and the image_speed of 1 set above,
    // which it undoes to hold image 2.
    if (GlobalBool("starting_game") || GlobalBool("starting_level")) {
        Set(self, "sprite_index", assets::sprite::spr_player_turn);
        Set(self, "image_index", 2);
        Set(self, "image_speed", 0);
    }
    if (GlobalBool("starting_game") && GreaterEq(GetReal(self, "respawn_time"), 100)) {
        SetGlobal("starting_game", false);
        Player_Say(self, assets::sprite::spr_balloon_alert, kHereWeGo);
    }
    // The level start has its own counter because respawn_time stands at 0 once the protection is
    // over; it is reset so that the same player can start another level.
    if (GlobalBool("starting_level")) Add(self, "start_level_time", 1);
    if (GlobalBool("starting_level") && GreaterEq(GetReal(self, "start_level_time"), 100)) {
        SetGlobal("starting_level", false);
        Set(self, "start_level_time", 0);
    }

    // The Destroy event returns early in this room, so no life is lost. The rest of this Step
    // still runs after the call.
    if (InRoom(self, rm::rm_credits)) Call(self, "instance_destroy");

    if (!GetBool(self, "is_alive") && !InRoom(self, rm::rm_escape) && !InRoom(self, rm::rm_ending)) {
        SetGlobal("lost_lifes", true);
        SetPlayerState(self, kStateDead);
        if (Less(GetReal(self, "death_timer"), 200) && !Found(balloon)) {
            Set(self, "death_timer", 0);
            SetGlobal("respawn_dialog", true);
        }
    } else {
        Add(self, "death_timer", 1);
    }

    if (Greater(GetReal(self, "flash_alpha"), 0)) Add(self, "flash_alpha", -0.05);
    if (Greater(GetReal(self, "lives"), 15)) Set(self, "lives", 15);

    Player_OxygenStep(self, balloon);

    // Drains 10 units a second, so a full 20 lasts two seconds; Alarm 2 gives back 4 a second on
    // the ground.
    if (IsState(self, kStateFly) && Greater(GlobalReal("jetpack"), 0)) {
        Add(self, "jet_timer", -GetReal(self, "delta_time") / 100000);
    }
    // The last drain of a flight can take more than the charge left (a long frame takes a tenth of
    // the tank for every 10 ms): the charge published to the HUD and the flight checks stops at 0,
    // and a plain 0 rather than the -0 that ceil gives for an overdraft under one unit.
    const double charge = CallReal(self, "ceil", {Get(self, "jet_timer")});
    // Only the published charge stops at 0; jet_timer keeps its overdraft, and a refill from -0.5
    // must first earn that half unit back. ceil also makes 19.1 read as 20, at which Alarm 2 stops
    // refilling.
    SetGlobal("jetpack", Greater(charge, 0) ? charge : 0.0);
    if (Greater(GetReal(self, "jet_timer"), 20)) Set(self, "jet_timer", 20);
    if (Greater(GlobalReal("double_bullets"), 99)) SetGlobal("double_bullets", 99);
    if (Greater(GlobalReal("grenade"), 99)) SetGlobal("grenade", 99);

    const Value trailSys = GetGlobal("trail_sys");
    // Alarm 1 goes on emitting after the flight, so the system would not empty by itself. This
    // allows 50 more steps of smoke; at 0 every new particle is cleared, until scp_jet_trail sets
    // the count to 50 again at a take-off with the system empty.
    if (!IsState(self, kStateFly) && Greater(GetReal(self, "smoke_count"), 0) &&
        Greater(CallReal(self, "part_particles_count", {trailSys}), 0)) {
        Add(self, "smoke_count", -1);
    }
    if (LessEq(GetReal(self, "smoke_count"), 0) && Greater(CallReal(self, "part_particles_count", {trailSys}), 0)) {
        Call(self, "part_system_clear", {trailSys});
    }

    if (IsState(self, kStateIdle) || IsState(self, kStateWalk)) {
        Set(self, "can_turn", true);
        Set(self, "can_teleport", true);
    }

    Player_RemarksStep(self, balloon);

    PlaceArenaLimit(self);
    // Waits for both flags, so the latch holds when the alert passes into the boss fight and the
    // walls are not built twice.
    if (!GlobalBool("boss_time") && !GlobalBool("alert_time")) Set(self, "has_limit", false);
}

// The Step publishes the globals from these timers, so a room that began without this copy would
// overwrite the globals with old timer values. The globals are rounded up: 41.3 units carry over
// as 42.
GAME_EVENT(cvx_Object_obj_player_Other_4) {
    Set(self, "o2_timer", GetGlobal("oxygen"));
    Set(self, "jet_timer", GetGlobal("jetpack"));
    Set(self, "visible", true);
}

// Quitting and the credits remove the player without costing a life. The escape, ending and secret
// rooms only silence the death sound; the life is still taken.
GAME_EVENT(cvx_Object_obj_player_Destroy_0) {
    if (GlobalBool("begin_quit")) return;
    if (InRoom(self, rm::rm_credits)) return;
    Set(self, "lives", GetReal(self, "lives") - 1);
    if (!InRoom(self, rm::rm_escape) && !InRoom(self, rm::rm_ending) && !InRoom(self, rm::rm_secret)) {
        Call(self, "audio_play_sound", {snd::snd_player_die, 10, false});
    }
    // Without a level controller the hand-over is skipped and the rest still runs.
    if (CInstance* level = InstanceOf(Call(self, "instance_find", {obj::obj_level, 0}))) Set(level, "respawn_delay", 120);
    SetGlobal("oxygen", 99);
    SetGlobal("jetpack", 20);
}

}  // namespace game

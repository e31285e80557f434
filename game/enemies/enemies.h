// What the enemies of the platform levels share: the pause freeze at the top of their Steps, the
// camera-window gate, the hit-count limit and flash fade of the tough kinds, the player-touch kill,
// the hit-flash draw and the standard death of their Destroy events.
//
// Each family's source file (one per family in this folder) gives its own Create, Step and Alarm
// events and calls these bodies where its Step or events use them.
#pragma once

#include <cstdint>
#include <functional>

#include "game/common/game_runtime.h"

namespace game::enemies {

// What the pause freeze tests and what it stops.
enum class Freeze : uint8_t {
    Pause,              // global.pause; image_speed to 0
    PauseOrSpecial,     // global.pause or global.is_special; image_speed to 0
    PauseWithMotion,    // global.pause; speed and image_speed to 0
    PauseStopOnly,      // global.pause; nothing is set, the Step only stops
};

// The first thing of a frozen kind's Step: answers true (and sets the frozen variables to 0) while
// the freeze holds, when the Step must do nothing else. Otherwise gives back `cur_img_speed` (and
// `cur_speed` for the kinds frozen with their motion) and answers false.
bool Frozen(CInstance* self, Freeze kind);

// The camera-window gate: the point (x, y + dy) lies inside the window widened by the margins.
// Kinds that keep the answer in a temporary of their event call it directly; CameraGate also stores
// it in is_in_camera (1 or 0).
bool InCameraWindow(CInstance* self, double dy, double left, double top, double right, double bottom);
bool CameraGate(CInstance* self, double dy, double left, double top, double right, double bottom);

// The tough kinds' hit-count limit (is_alive falls when hit_count passes `limit`; a dead one is
// destroyed) and then the flash fade. Answers true when the instance was destroyed.
bool HitLimitAndFlash(CInstance* self, double limit);
// The hit-count limit alone (for a kind that fades its flash its own way).
bool HitLimit(CInstance* self, double limit);
// The flash fade alone: flash_alpha falls by 0.05 while above 0.
void FadeFlash(CInstance* self);
// The tough kinds' Create values of the flash.
void FlashCreate(CInstance* self);

// The six player-touch rules of the Collision events with obj_player.
enum class Touch : uint8_t {
    A,  // kills the player unless charging or blasting; the enemy stays
    B,  // kills the player unless charging or blasting; the enemy always dies
    C,  // charging or blasting: the enemy dies; otherwise the player dies
    D,  // as C, also spared while global.is_special
    E,  // kills the player unless charging or blasting and scores 100; the enemy stays
    F,  // the enemy dies first, the player unless charging or blasting, then `points`
};
void TouchKill(CInstance* self, CInstance* player, Touch rule, double points = 0);

// Where an enemy's death puts its effects and what it shows.
struct Death {
    bool outTest = false;          // a kind that sets or defines is_out: leaving shows nothing
    int32_t sound = 0;             // played at priority 10
    double explosionDy = 0;        // explosion effect at (x + ex, y + dy)
    bool onEnemies = false;        // the explosion on "enemies" instead of "battlefield"
    int32_t leaves = -1;           // an object left at (x, y); -1 for none
    bool leavesOnBack = false;     // ... on "back_objects" instead of "battlefield"
    bool popup = true;             // a score popup at (x + ex, y - popupDy)
    double popupDy = 10;
    double frame = 0;              // the popup's frame
    double score = 0;              // added to `score` (none when 0)
    bool centreOnWidth = false;    // ex = sprite_width / 2 (the worms); 0 otherwise
};
void StandardDeath(CInstance* self, const Death& death);

// The player's line after the death of a cannon or the arm: a balloon over the player, only when
// a player exists and no balloon is up.
void PlayerLine(CInstance* self, const Value& line);

// The end of a one-shot animation: image_number - sprite_get_speed(sprite_index) / room_speed.
double LastFrame(CInstance* self);

// One patrol step between turn markers (object 132): face the way it goes (going_left), move `move`
// pixels unless `stand`, and turn once at each new marker overlap (is_turning latches until it leaves
// every marker). Answers true when it turned.
bool Patrol(CInstance* self, double move, bool stand);

// The attack masks' touch: kills the player unless charging or blasting, then shows the impact and
// ends the mask; nothing at all while spared (special scene, respawn, invincible, the vehicle).
void MaskStrike(CInstance* self, CInstance* player);

// The guard of the patrolling shooters, inside the camera window only: with a player in the box
// reaching `reach` pixels to either side of the origin and `above` pixels up from it, face the player
// and set `seen`; with a player elsewhere clear `seen` and walk (skill - 0.5 pixels a step) the way
// it goes; with no player stand. Then turn once at each new turn-marker overlap.
void Sentry(CInstance* self, double reach, double above, const char* seen);

// The hovering jitter: take back last step's offset, set a new one on the unit circle at the angle
// current_time + (time_offset mod 360) degrees, and sink by `speed`.
void Jitter(CInstance* self);

// The release and end of a running wave, shared by the hive and the hazards' launchers and doors
// (wave_turn > 0, spawn_time_max already counted): when spawn_count is below spawn_max and spawn_new
// is due (0 or below), `release(spawn_count)` may let one out and answers whether it did, after which
// spawn_count rises and spawn_new becomes `pause`; then spawn_new falls by 1; once the wave is out,
// has lasted time_max active steps and the pause has run out, the counters clear and wave_turn
// falls by 1.
void WaveRelease(CInstance* self, double pause, const std::function<bool(double count)>& release);

// The first obj_player instance, or null.
CInstance* ThePlayer(CInstance* self);

}  // namespace game::enemies

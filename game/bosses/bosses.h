// What the level bosses share: the protocol variables of their PreCreate, the hit-flash draw (also
// drawn by three objects of the escape stage), the end step that removes a dead boss, the contact
// with the player, the Destroy that ends the level, and the two procedures every boss Step runs in
// its own shape (the damage tint bands and the death sequence).
//
// Each boss's source file in this folder gives its own Create, Step and Alarm events and calls
// these where its events use them; boss_framework.cpp binds the shared bodies to every boss.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "game/common/game_runtime.h"

namespace game::bosses {

// The variable definitions: the parent's PreCreate first, then is_alive true and hit_count 0.
void DefineVariables(CInstance* self);

// draw_self, then, while flash_alpha is above 0, the same frame again through the flash shader in
// flash_color at flash_alpha.
void FlashDraw(CInstance* self);

// A dead boss (is_alive false) ends the fight: global.boss_is_alive falls, the music stops when it
// still plays, and the boss is destroyed (its Destroy runs).
void EndStep(CInstance* self);

// The touch of bosses 2 to 5: unless the player respawns, is invincible or the boss dies, a hit
// spark, the flash, 10 hits on the boss, the player's death and 1000 points.
void TouchPlayer(CInstance* self, CInstance* player);

// The end of the level: the boss is destroyed, the transition goes to `room`, and the sign board
// stands 60 pixels above the room's end place.
void EndLevel(CInstance* self, double room);

// The pause freeze of the boss Steps: while global.pause holds, the named variables go to 0 and the
// Step must do nothing else (answers true).
bool Paused(CInstance* self, std::initializer_list<const char*> stopped);

// The hit limit: from `limit` hits on the boss is dying, every obj_boss_debris goes and the music
// stops (on every step while the count stays there). `endPath` ends the path first (boss 2, boss 3).
void HitLimit(CInstance* self, double limit, bool endPath = false);

// How a boss dies: what it zeroes to stand still, how it fades, where its explosions go.
struct DeathStyle {
    bool stopPath = false;                        // path_speed to 0 where the others set speed
    void (*fadeOut)(CInstance* self) = nullptr;   // the shrink or the fade of each step
    void (*explosionAt)(CInstance* self) = nullptr;  // sets x_explosion_pos and y_explosion_pos
};
// The death sequence, run while global.boss_is_dying holds: the player invincible, the boss
// untinted and still, faded, an explosion every 20 steps (13 in all), and after 251 steps is_alive
// false and global.boss_is_dying false.
void DeathSequence(CInstance* self, const DeathStyle& style);

// The explosion rules: around the sprite's top-left quarter (x - sprite_width / 2 + irandom(64),
// likewise y), or within 64 pixels of (x, y - 64).
void ExplodeOverSprite(CInstance* self);
void ExplodeAroundBody(CInstance* self);
// The fade-outs: shrinking by 0.005 of scale down to 0.01, or fading by 0.005 of alpha.
void Shrink(CInstance* self);
void FadeAlpha(CInstance* self);

// The damage tint bands: above `first` hits (first itself outside) yellow, from `second` orange,
// from `third` red, below `limit`; 20 steps untinted, 20 steps tinted.
struct Bands {
    double first, second, third, limit;
};
constexpr Bands kBands{30, 60, 90, 120};
constexpr Bands kWormBands{40, 60, 80, 100};
void TintBands(CInstance* self, const Bands& bands);

// flash_alpha falls by 0.05 while above 0.
void FadeFlash(CInstance* self);

// The protocol's Create values: death_timer 250, explosion_timer 0, the flash and the tint blink.
void ProtocolCreate(CInstance* self);

// image_number - sprite_get_speed(sprite_index) / room_speed: where an animation counts as ended.
double LastFrame(CInstance* self);

// The first obj_player, or null.
CInstance* ThePlayer(CInstance* self);

}  // namespace game::bosses

// The hero's weapons: the five shots, the grenade and its blast, and the three one-shot effects.
//
// Every collision event of a shot, the grenade or the blast is one row of a hit table
// (hit_tables.cpp): a guard that decides whether the event acts at all, and a body of one of a few
// shapes. Each row is entered in the code table under its own event name and runs `Weapon_Hit` with
// its row.
#pragma once

#include <cstdint>

#include "game/common/game_runtime.h"

namespace game::weapons {

// What must hold before a collision body runs; when it does not, the event does nothing and the shot
// flies on through the target.
enum class Guard : uint8_t {
    None,
    SpriteIs,           // other.sprite_index = row.sprite
    SpriteIsNot,        // other.sprite_index != row.sprite
    Alive,              // other.is_alive
    AliveAndSprite,     // other.is_alive, then other.sprite_index = row.sprite
    BossFight,          // global.boss_is_alive and not global.boss_is_dying
    BossFightNoShield,  // the boss fight, and no boss-6 shield exists
    BossFightNoEyes,    // the boss fight, and none of boss 7's three eyes exists
    BossAlive,          // global.boss_is_alive (the blast on the shield: the dying boss is not asked)
};

// The shapes of the collision bodies.
enum class Body : uint8_t {
    Kill,      // destroy the target; score; the squid's popup when `popup`
    Break,     // destroy the block; score; its drop 16 above where it stood
    Damage,    // hit spark; sound 31; flash and hits (on other.boss when `forward`); score
    Finish,    // other.is_alive = false
    Shield,    // hit spark; sound 31; flash
    Platform,  // wall spark; sound 31
    Detonate,  // nothing but the grenade's end (its Destroy makes the blast)
    BlastHit,  // flash and hits (on other.boss when `forward`); score; the blast's one touch spent
};

// One collision event.
struct HitRow {
    const char* target;  // the other object's name, as the event's name carries it
    Body body;
    Guard guard = Guard::None;
    int32_t sprite = -1;   // the sprite guards' sprite
    double points = 0;     // added to `score` (none when 0)
    double hits = 0;       // added to the target's `hit_count`
    bool spent = true;     // the shot (grenade, blast) destroys itself at the end
    bool popup = false;    // Kill: a "150" popup 10 above the shot, held in its `points`
    int32_t drop = -1;     // Break: the drop object; -1 draws one of the three of a plain block
    bool forward = false;  // the boss-3 hitbox: flash and hits go to the instance in its `boss`
    bool once = false;     // the blast's boss-type rows: act only while `is_touched` is false
};

// Runs one collision event's row with self = the shot and other = the target.
void Weapon_Hit(const HitRow& row, CInstance* self, CInstance* other);

// The shots' shared Create and Step.
void Shot_Create(CInstance* self, double speed);
void Shot_Step(CInstance* self, bool growingBolt);

}  // namespace game::weapons

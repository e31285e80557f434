// The hit tables: one row per collision event of each shot, the grenade and its blast. The rows of
// one table share a handful of body shapes (weapons.h); each row is entered in the code table under
// its own name, "cvx_Object_<weapon>_Collision_<target>", and runs Weapon_Hit with its row.
#include <array>
#include <string>
#include <utility>

#include "game/weapons/weapons.h"
#include "game_assets.h"

namespace game::weapons {

namespace {

namespace obj = assets::object;
namespace spr = assets::sprite;

// N is written by hand for each table. Too many rows fail to compile, but with too few the array
// is silently filled up with default rows, which would be entered as events too, so change N
// together with the list.
template <size_t N>
struct HitTable {
    // The shot's object name, which becomes the middle part of each event name built from this
    // table.
    const char* weapon;
    std::array<HitRow, N> rows;
};

// ---- row makers ----

constexpr HitRow Kill(const char* target, double points, bool spent = true) {
    // Only the named fields are set; the others keep the defaults that HitRow declares. `spent`
    // says whether the hit uses up the shot, and true is the default here, so piercing weapons
    // must pass false explicitly.
    return {.target = target, .body = Body::Kill, .points = points, .spent = spent};
}
// The sprite is the one the guard compares with, so the two must be chosen together: obj_worm_1
// passes SpriteIs with its up sprite, while obj_spider passes SpriteIsNot with its jump sprite.
constexpr HitRow KillIf(const char* target, Guard guard, int32_t sprite, double points, bool spent = true) {
    return {.target = target, .body = Body::Kill, .guard = guard, .sprite = sprite, .points = points, .spent = spent};
}
// The points are fixed at 150 because the popup goes with that amount; a target worth something
// else needs a row of another kind.
constexpr HitRow KillWithPopup(const char* target, bool spent = true) {
    return {.target = target, .body = Body::Kill, .points = 150, .spent = spent, .popup = true};
}
// `drop` is the object index of the pickup to leave, and blocks that leave none keep -1. It comes
// before `spent`, so a piercing shot has to write the -1 out, as in Break("obj_block", -1, false).
constexpr HitRow Break(const char* target, int32_t drop = -1, bool spent = true) {
    return {.target = target, .body = Body::Break, .points = 100, .spent = spent, .drop = drop};
}
// `hits` is how much damage one contact does and `points` is what that contact scores, so a target
// worn down by several shots can pay several times. `spent` cannot be chosen here and stays at
// HitRow's default.
constexpr HitRow Damage(const char* target, double hits, double points, Guard guard = Guard::None,
                        int32_t sprite = -1) {
    return {.target = target, .body = Body::Damage, .guard = guard, .sprite = sprite, .points = points, .hits = hits};
}
// Kept apart from Damage because it also sets `forward`, which Damage has no parameter for. The
// row is bound to the hitbox object, not to obj_boss_3 itself.
constexpr HitRow HitboxDamage(double hits, double points) {
    return {.target = "obj_boss_3_hitbox", .body = Body::Damage, .guard = Guard::BossFight, .points = points,
            .hits = hits, .forward = true};
}
// `spent` has no default because the charged shot uses both values: obj_hive_1 passes false and
// obj_robot_2 passes true. No points or hits are set, so those fields keep HitRow's defaults.
constexpr HitRow Finish(const char* target, Guard guard, bool spent, int32_t sprite = -1) {
    return {.target = target, .body = Body::Finish, .guard = guard, .sprite = sprite, .spent = spent};
}
// No hits, points or guard are given, so what happens on the shield rests entirely on the body's
// handling in Weapon_Hit.
constexpr HitRow Shield() { return {.target = "obj_boss_6_shield", .body = Body::Shield}; }
constexpr HitRow Platform(const char* target) { return {.target = target, .body = Body::Platform}; }
// A grenade row carries no points or hits, since the damage is done by the separate blast object
// that the grenade's Destroy event creates. The guard only decides whether the contact sets it
// off.
constexpr HitRow Detonate(const char* target, Guard guard = Guard::None) {
    return {.target = target, .body = Body::Detonate, .guard = guard};
}
// The blast stays in place while its animation plays, and a collision event repeats on each step
// of overlap. `once` therefore limits the damage to a single touch of 15 hits and 150 points, and
// `spent` is false so that the touch doesn't end the blast.
constexpr HitRow BlastHit(const char* target, Guard guard = Guard::BossFight, bool forward = false) {
    return {.target = target, .body = Body::BlastHit, .guard = guard, .points = 150, .hits = 15, .spent = false,
            .forward = forward, .once = true};
}

// ---- the hand shots: single and double differ only in the hits and points of a damaging hit ----

constexpr std::array<HitRow, 54> HandShotRows(double hits, double points) {
    // The two parameters reach only the damaging rows; kills and breaks are the same for both
    // shots. Rows guarded by Alive or AliveAndSprite take the hits but score 0: a single shot
    // gives obj_enemy_1 1 hit and 10 points, and obj_hive_1 1 hit and no points.
    return {{
        Kill("obj_tardigrade", 100), Kill("obj_drone", 100), Kill("obj_bat", 100), Kill("obj_router", 100),
        Kill("obj_droid", 100), Kill("obj_droid_2", 100), Kill("obj_droid_3", 100), Kill("obj_droid_4", 100),
        Kill("obj_eye_1", 100),
        Kill("obj_wasp", 150), Kill("obj_robot_1", 150), Kill("obj_enemy_2", 150), Kill("obj_robot_4", 150),
        Kill("obj_eye_2", 150), Kill("obj_eye_3", 150),
        Kill("obj_killer_ball", 200), Kill("obj_killer_ball_2", 200), Kill("obj_enemy_mom", 200),
        Kill("obj_enemy_ship_1", 200),
        KillWithPopup("obj_squid"),
        KillIf("obj_spider", Guard::SpriteIsNot, spr::spr_spider_jump, 100),
        KillIf("obj_worm_1", Guard::SpriteIs, spr::spr_worm_1_up, 100),
        KillIf("obj_worm_2", Guard::SpriteIs, spr::spr_worm_2_up, 100),
        Damage("obj_enemy_1", hits, points), Damage("obj_robot_2", hits, points), Damage("obj_robot_3", hits, points),
        Damage("obj_astronaut", hits, points), Damage("obj_astronaut_2", hits, points),
        Damage("obj_antenna", hits, 0, Guard::Alive), Damage("obj_cannon_laser", hits, 0, Guard::Alive),
        Damage("obj_cannon_laser_2", hits, 0, Guard::Alive), Damage("obj_arm", hits, 0, Guard::Alive),
        Damage("obj_hive_1", hits, 0, Guard::Alive), Damage("obj_hive_2", hits, 0, Guard::Alive),
        Damage("obj_hive_wasp", hits, 0, Guard::Alive), Damage("obj_drone_door", hits, 0, Guard::Alive),
        Damage("obj_hide_brick", hits, 0, Guard::Alive),
        Damage("obj_rock_big", hits, 0, Guard::AliveAndSprite, spr::spr_rock_big),
        Damage("obj_boss_1_in", hits, points, Guard::BossFight), Damage("obj_boss_2", hits, points, Guard::BossFight),
        Damage("obj_boss_4", hits, points, Guard::BossFight), Damage("obj_boss_5", hits, points, Guard::BossFight),
        Damage("obj_boss_7_eye_1", hits, points, Guard::BossFight),
        Damage("obj_boss_7_eye_2", hits, points, Guard::BossFight),
        Damage("obj_boss_7_eye_3", hits, points, Guard::BossFight),
        HitboxDamage(hits, points),
        Damage("obj_boss_6", hits, points, Guard::BossFightNoShield),
        Damage("obj_boss_7", hits, points, Guard::BossFightNoEyes),
        Shield(),
        Platform("obj_platform_64"), Platform("obj_platform_movement"),
        Break("obj_block"), Break("obj_block_blue"), Break("obj_block_o2", obj::obj_pu_oxygen),
    }};
}

constexpr HitTable<54> kSingle{"obj_bullet_single", HandShotRows(1, 10)};
// Twice the hits for twice the points keeps the rate at 10 points a hit: ten hits bring 100 points
// whether they come from ten single shots or five double ones.
constexpr HitTable<54> kDouble{"obj_bullet_double", HandShotRows(2, 20)};

// ---- the charged shot: kills without being spent, finishes the tough targets ----

constexpr HitTable<54> kBlaster{"obj_bullet_blaster", {{
    Kill("obj_tardigrade", 100, false), Kill("obj_drone", 100, false), Kill("obj_bat", 100, false),
    Kill("obj_router", 100, false), Kill("obj_droid", 100, false), Kill("obj_droid_2", 100, false),
    Kill("obj_droid_3", 100, false), Kill("obj_droid_4", 100, false), Kill("obj_eye_1", 100, false),
    Kill("obj_wasp", 150, false), Kill("obj_robot_1", 150, false), Kill("obj_enemy_2", 150, false),
    Kill("obj_robot_4", 150, false), Kill("obj_eye_2", 150, false), Kill("obj_eye_3", 150, false),
    Kill("obj_killer_ball", 200, false), Kill("obj_killer_ball_2", 200, false), Kill("obj_enemy_mom", 200, false),
    Kill("obj_enemy_ship_1", 200, false),
    KillWithPopup("obj_squid", false),
    KillIf("obj_spider", Guard::SpriteIsNot, spr::spr_spider_jump, 100, false),
    KillIf("obj_worm_1", Guard::SpriteIs, spr::spr_worm_1_up, 100, false),
    KillIf("obj_worm_2", Guard::SpriteIs, spr::spr_worm_2_up, 100, false),
    Break("obj_block", -1, false), Break("obj_block_blue", -1, false), Break("obj_block_o2", obj::obj_pu_oxygen, false),
    Finish("obj_enemy_1", Guard::Alive, false), Finish("obj_antenna", Guard::Alive, false),
    Finish("obj_hive_1", Guard::Alive, false), Finish("obj_hive_2", Guard::Alive, false),
    Finish("obj_robot_2", Guard::Alive, true), Finish("obj_robot_3", Guard::Alive, true),
    Finish("obj_cannon_laser", Guard::Alive, true), Finish("obj_cannon_laser_2", Guard::Alive, true),
    Finish("obj_arm", Guard::Alive, true), Finish("obj_hive_wasp", Guard::Alive, true),
    Finish("obj_drone_door", Guard::Alive, true), Finish("obj_hide_brick", Guard::Alive, true),
    Finish("obj_astronaut", Guard::None, true), Finish("obj_astronaut_2", Guard::None, true),
    Finish("obj_rock_big", Guard::AliveAndSprite, false, spr::spr_rock_big),
    Damage("obj_boss_1_in", 10, 100, Guard::BossFight), Damage("obj_boss_2", 10, 100, Guard::BossFight),
    Damage("obj_boss_4", 10, 100, Guard::BossFight), Damage("obj_boss_5", 10, 100, Guard::BossFight),
    Damage("obj_boss_7_eye_1", 10, 100, Guard::BossFight), Damage("obj_boss_7_eye_2", 10, 100, Guard::BossFight),
    Damage("obj_boss_7_eye_3", 10, 100, Guard::BossFight),
    HitboxDamage(10, 100),
    Damage("obj_boss_6", 10, 100, Guard::BossFightNoShield),
    Damage("obj_boss_7", 10, 100, Guard::BossFightNoEyes),
    Shield(),
    Platform("obj_platform_64"), Platform("obj_platform_movement"),
}}};

// ---- the car's shots: five hits where a single shot makes one (one on obj_robot_2); no bosses ----

// The 30 targets that both car shots have.
#define CAR_SHOT_COMMON_ROWS                                                                                    \
    Kill("obj_tardigrade", 100), Kill("obj_drone", 100), Kill("obj_bat", 100), Kill("obj_droid", 100),          \
    Kill("obj_droid_2", 100), Kill("obj_droid_3", 100),                                                         \
    Kill("obj_wasp", 150), Kill("obj_robot_1", 150), Kill("obj_enemy_2", 150), Kill("obj_robot_4", 150),        \
    Kill("obj_killer_ball", 200), Kill("obj_killer_ball_2", 200), Kill("obj_enemy_ship_1", 200),                \
    Kill("obj_enemy_mom", 200),                                                                                 \
    KillWithPopup("obj_squid"),                                                                                 \
    KillIf("obj_spider", Guard::SpriteIsNot, spr::spr_spider_jump, 100),                                        \
    KillIf("obj_worm_1", Guard::SpriteIs, spr::spr_worm_1_up, 100),                                             \
    KillIf("obj_worm_2", Guard::SpriteIs, spr::spr_worm_2_up, 100),                                             \
    Damage("obj_enemy_1", 5, 10), Damage("obj_robot_3", 5, 10), Damage("obj_astronaut", 5, 10),                 \
    Damage("obj_astronaut_2", 5, 10), Damage("obj_robot_2", 1, 10),                                             \
    Damage("obj_cannon_laser", 5, 0, Guard::Alive), Damage("obj_cannon_laser_2", 5, 0, Guard::Alive),           \
    Damage("obj_arm", 5, 0, Guard::Alive), Damage("obj_hive_wasp", 5, 0, Guard::Alive),                         \
    Damage("obj_rock_big", 5, 0, Guard::AliveAndSprite, spr::spr_rock_big),                                     \
    Platform("obj_platform_64"), Platform("obj_platform_movement")

// The 30 shared rows plus seven that only the forward shot has: four damaging ones and the three
// blocks. The shared macro ends without a comma, so the one after it here is needed.
constexpr HitTable<37> kCar{"obj_bullet_car", {{
    CAR_SHOT_COMMON_ROWS,
    Damage("obj_antenna", 5, 0, Guard::Alive), Damage("obj_hive_1", 5, 0, Guard::Alive),
    Damage("obj_hive_2", 5, 0, Guard::Alive), Damage("obj_drone_door", 5, 0, Guard::Alive),
    Break("obj_block"), Break("obj_block_blue"), Break("obj_block_o2", obj::obj_pu_oxygen),
}}};

// No extra rows, so touching a block, an antenna, a hive or a drone door enters no event for the
// upward shot. A target added to the shared macro changes both car tables, and both sizes must
// grow with it.
constexpr HitTable<30> kCarUp{"obj_bullet_car_up", {{CAR_SHOT_COMMON_ROWS}}};

#undef CAR_SHOT_COMMON_ROWS

// ---- the grenade: every target only decides whether it explodes ----

constexpr HitTable<50> kGrenade{"obj_grenade", {{
    Detonate("obj_antenna"), Detonate("obj_arm"), Detonate("obj_astronaut"), Detonate("obj_astronaut_2"),
    Detonate("obj_bat"), Detonate("obj_block"), Detonate("obj_block_blue"), Detonate("obj_block_o2"),
    Detonate("obj_boss_6_shield"), Detonate("obj_cannon_laser"), Detonate("obj_cannon_laser_2"),
    Detonate("obj_droid"), Detonate("obj_droid_2"), Detonate("obj_droid_3"), Detonate("obj_droid_4"),
    Detonate("obj_drone"), Detonate("obj_drone_door"), Detonate("obj_enemy_1"), Detonate("obj_enemy_2"),
    Detonate("obj_eye_1"), Detonate("obj_eye_2"), Detonate("obj_eye_3"), Detonate("obj_hive_1"),
    Detonate("obj_hive_2"), Detonate("obj_hive_wasp"), Detonate("obj_killer_ball"), Detonate("obj_killer_ball_2"),
    Detonate("obj_platform_64"), Detonate("obj_robot_1"), Detonate("obj_robot_2"), Detonate("obj_robot_3"),
    Detonate("obj_robot_4"), Detonate("obj_rock_big"), Detonate("obj_router"), Detonate("obj_spider"),
    Detonate("obj_squid"), Detonate("obj_tardigrade"), Detonate("obj_wasp"), Detonate("obj_worm_1"),
    Detonate("obj_worm_2"),
    Detonate("obj_boss_1_in", Guard::BossFight), Detonate("obj_boss_2", Guard::BossFight),
    Detonate("obj_boss_3", Guard::BossFight), Detonate("obj_boss_4", Guard::BossFight),
    Detonate("obj_boss_5", Guard::BossFight), Detonate("obj_boss_6", Guard::BossFight),
    Detonate("obj_boss_7_eye_1", Guard::BossFight), Detonate("obj_boss_7_eye_2", Guard::BossFight),
    Detonate("obj_boss_7_eye_3", Guard::BossFight),
    Detonate("obj_boss_7", Guard::BossFightNoEyes),
}}};

// ---- the grenade's blast: kills what it reaches, one boss-type touch per blast ----

constexpr HitTable<52> kBlast{"obj_grenade_explosion", {{
    Kill("obj_bat", 100, false), Kill("obj_droid", 100, false), Kill("obj_droid_2", 100, false),
    Kill("obj_droid_3", 100, false), Kill("obj_droid_4", 100, false), Kill("obj_drone", 100, false),
    Kill("obj_eye_1", 100, false), Kill("obj_router", 100, false), Kill("obj_tardigrade", 100, false),
    Kill("obj_worm_1", 100, false), Kill("obj_worm_2", 100, false),
    Kill("obj_arm", 150, false), Kill("obj_cannon_laser", 150, false), Kill("obj_cannon_laser_2", 150, false),
    Kill("obj_drone_door", 150, false), Kill("obj_enemy_1", 150, false), Kill("obj_enemy_2", 150, false),
    Kill("obj_eye_2", 150, false), Kill("obj_eye_3", 150, false), Kill("obj_hide_brick", 150, false),
    Kill("obj_hive_1", 150, false), Kill("obj_hive_2", 150, false), Kill("obj_hive_wasp", 150, false),
    Kill("obj_robot_1", 150, false), Kill("obj_robot_2", 150, false), Kill("obj_robot_3", 150, false),
    Kill("obj_robot_4", 150, false), Kill("obj_wasp", 150, false),
    Kill("obj_astronaut", 200, false), Kill("obj_astronaut_2", 200, false), Kill("obj_killer_ball", 200, false),
    Kill("obj_killer_ball_2", 200, false),
    Kill("obj_enemy_mom", 200, true), Kill("obj_enemy_ship_1", 200, true),
    Kill("obj_antenna", 0, false),  // the antenna's own Destroy scores it
    KillIf("obj_spider", Guard::SpriteIsNot, spr::spr_spider_jump, 100, false),
    KillIf("obj_rock_big", Guard::AliveAndSprite, spr::spr_rock_big, 150, false),
    KillWithPopup("obj_squid", false),
    Break("obj_block", -1, false), Break("obj_block_blue", -1, false), Break("obj_block_o2", obj::obj_pu_oxygen, true),
    BlastHit("obj_boss_1_in"), BlastHit("obj_boss_2"), BlastHit("obj_boss_4"), BlastHit("obj_boss_5"),
    BlastHit("obj_boss_7_eye_1"), BlastHit("obj_boss_7_eye_2"), BlastHit("obj_boss_7_eye_3"),
    BlastHit("obj_boss_3_hitbox", Guard::BossFight, true),
    BlastHit("obj_boss_6", Guard::BossFightNoShield),
    BlastHit("obj_boss_7", Guard::BossFightNoEyes),
    {.target = "obj_boss_6_shield", .body = Body::BlastHit, .guard = Guard::BossAlive, .spent = false, .once = true},
}}};

// ---- entering the rows in the code table ----

template <const auto& Table, size_t I>
const char* EventName() {
    // Each pair of table and row has its own static string, built on the first call. Row 0 of
    // kSingle gives "cvx_Object_obj_bullet_single_Collision_obj_tardigrade". A target listed twice
    // in one table would produce the same name twice.
    static const std::string name =
        std::string("cvx_Object_") + Table.weapon + "_Collision_" + Table.rows[I].target;
    // The pointer stays valid after the return because the string is static; a local string would
    // leave the registrar and the frame with a dangling name.
    return name.c_str();
}

// An event function receives only the two instances and has no argument for a row. The table and
// index are therefore template arguments, and each row gets a function of its own with its data
// built in.
template <const auto& Table, size_t I>
void CollisionEvent(CInstance* self, CInstance* other) {
    // Opened before the hit and held until the function returns, so all the work of Weapon_Hit
    // runs inside the frame that carries this event's name.
    CompiledFrameScope frame(EventName<Table, I>(), static_cast<QPObjectBase*>(self));
    // Here `self` is the shot, grenade or blast that owns the event, and `other` is the target it
    // touched.
    Weapon_Hit(Table.rows[I], self, other);
}

// The fold over the comma operator creates one registrar per index, in row order. These are
// temporaries that are gone when the statement ends, so whatever is entered has to outlive them,
// as the static names and the event functions do.
template <const auto& Table, size_t... I>
void Enter(std::index_sequence<I...>) {
    (CodeRegistrar(EventName<Table, I>(), static_cast<CompiledEventFn>(&CollisionEvent<Table, I>)), ...);
}

// Takes the table by reference as a template argument, which works because the tables are
// constexpr objects at namespace scope.
template <const auto& Table>
struct TableRegistrar {
    // Turns the row count into the list of indexes, 0 to 53 for kSingle, so the number of events
    // follows the array's size and needs no second count.
    TableRegistrar() { Enter<Table>(std::make_index_sequence<Table.rows.size()>{}); }
};

// Constructing these objects is what enters the events, and it happens during static
// initialization, before any game event can run. A new table needs its own line here: without one
// it still compiles, but none of its rows is ever entered.
const TableRegistrar<kSingle> kSingleEntered;
const TableRegistrar<kDouble> kDoubleEntered;
// The charged shot's kills and breaks pass `spent` as false, so it flies on through them, while
// its Damage rows leave `spent` to HitRow's default.
const TableRegistrar<kBlaster> kBlasterEntered;
const TableRegistrar<kCar> kCarEntered;
const TableRegistrar<kCarUp> kCarUpEntered;
// Separate from kBlast because the grenade and its blast are different objects: a contact first
// runs a Detonate row here, and the blast then meets its targets through its own table.
const TableRegistrar<kGrenade> kGrenadeEntered;
// Nearly all of the blast's rows pass `spent` as false so that it can reach several targets;
// obj_enemy_mom, obj_enemy_ship_1 and obj_block_o2 pass true. Keep that difference when adding
// rows, because Kill and Break default to true.
const TableRegistrar<kBlast> kBlastEntered;

}  // namespace

}  // namespace game::weapons

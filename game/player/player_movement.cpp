// The player's physics: the speeds from the input (scp_player_calc_move), the jump and the jetpack
// take-off (scp_player_jump_fly), the move by whole pixels against the collision tiles and the solid
// objects (scp_player_collision), and the ground test (scp_player_on_ground).
#include <cmath>
#include <cstdint>

#include "game/level/collision_scripts.h"
#include "game/player/player_internal.h"

namespace game {

using namespace player;

namespace {

namespace obj = assets::object;

// Solids met moving sideways, and moving up or down, in the order they are resolved. The breakable
// block is met only up and down: the player walks into its side.
constexpr int32_t kSolidsH[] = {obj::obj_hide_brick, obj::obj_hive_2,  obj::obj_block_o2,   obj::obj_block_blue,
                                obj::obj_quicksand,  obj::obj_hive_1,  obj::obj_broken_ground, obj::obj_arena_limit,
                                obj::obj_platform_movement, obj::obj_rock_big, obj::obj_drone_door};
constexpr int32_t kSolidsV[] = {obj::obj_hide_brick, obj::obj_hive_2, obj::obj_block_o2,    obj::obj_block_blue,
                                obj::obj_quicksand,  obj::obj_hive_1, obj::obj_broken_ground, obj::obj_arena_limit,
                                obj::obj_block,      obj::obj_rock_big, obj::obj_drone_door};
// What counts as ground under the feet.
constexpr int32_t kGround[] = {obj::obj_hide_brick, obj::obj_hive_2,  obj::obj_block_blue,   obj::obj_platform_64,
                               obj::obj_platform_movement, obj::obj_teleport_a, obj::obj_teleport_b,
                               obj::obj_quicksand, obj::obj_hive_1, obj::obj_broken_ground, obj::obj_arena_limit};

constexpr int64_t kTileIndexMask = 0x7FFFF;
constexpr int64_t kCellMask = ~int64_t{31};

bool OnPad(CInstance* self) {
    const Value x = Get(self, "x");
    const Value y = Get(self, "y");
    return Found(Call(self, "instance_place", {x, y, obj::obj_teleport_a})) ||
           Found(Call(self, "instance_place", {x, y, obj::obj_teleport_b}));
}

// A cell of the collision tilemap holds a tile. A point outside the map reads -1 and stops the
// player like a wall, except below the room: the map reaches past the room's bottom, so a floor
// there would catch a fall into a pit before the player could leave the room and die.
bool Solid(CInstance* self, const Value& map, double px, double py) {
    const double data = CallReal(self, "tilemap_get_at_pixel", {map, px, py});
    if (Equal(data, -1) && GreaterEq(py, GetReal(self, "room_height"))) return false;
    return (static_cast<int64_t>(data) & kTileIndexMask) != 0;
}

// Distance from the origin to one edge of the current sprite's mask.
double MaskOffset(CInstance* self, const char* edge, const char* origin) {
    const Value sprite = Get(self, "sprite_index");
    return CallReal(self, edge, {sprite}) - CallReal(self, origin, {sprite});
}

int64_t Whole(CInstance* self, const char* name) { return static_cast<int64_t>(GetReal(self, name)); }

// Splits a speed into its whole part (toward zero), carrying the fraction in `decimal`.
void Carry(CInstance* self, const char* speed, const char* decimal) {
    double v = GetReal(self, speed) + GetReal(self, decimal);
    const double fraction = v - std::floor(std::fabs(v)) * Sign(v);
    v -= fraction;
    Set(self, decimal, fraction);
    Set(self, speed, v);
}

}  // namespace

void scp_player_calc_move(CInstance* self) {
    const int64_t state = PlayerStateOf(self);
    if (state != kStateCrouch && state != kStateFly && !OnPad(self) &&
        !(GetBool(self, "key_down") && GetBool(self, "key_up"))) {
        Add(self, "vsp", GlobalReal("grav"));
    }
    if (GlobalBool("starting_game") || GlobalBool("starting_level")) {
        Set(self, "hsp", 0);
        return;
    }
    if (state != kStateCrouch && state != kStateTeleport) {
        const double spd = GlobalBool("hypoxia") ? 0.8 : 1.5;
        Set(self, "hsp_spd", spd);
        const double input = (GetBool(self, "key_right") ? 1 : 0) - (GetBool(self, "key_left") ? 1 : 0);
        double hsp = GetReal(self, "hsp") + input * spd;
        hsp = Lerp(hsp, 0, GetReal(self, "drag"));
        if (!Greater(std::fabs(hsp) - 0.1, 0)) hsp = 0;
        if (!Equal(hsp, 0)) {
            Set(self, "last_side", Sign(hsp));
            if (state != kStateTurn) Set(self, "image_xscale", Sign(hsp));
        }
        hsp = std::fmin(std::fabs(hsp), GetReal(self, "max_hsp")) * GetReal(self, "last_side");
        Set(self, "hsp", hsp);
    }
    // The boss arena of room 2 keeps the player inside once the boss part has begun.
    if (GlobalBool("boss_time") && Equal(GetReal(self, "room"), assets::room::rm_level_1) &&
        Less(GetReal(self, "x"), 7376)) {
        Set(self, "x", 7376);
    }
    if (state == kStateFly) {
        Set(self, "vsp", Lerp(GetReal(self, "vsp"), -GetReal(self, "fly_max_speed"), GetReal(self, "fly_acceleration")));
        if (LessEq(GetReal(self, "y"), 50)) {
            Set(self, "y", Get(self, "yprevious"));
            Set(self, "vsp", 0);
        }
    }
    if (OnPad(self)) Set(self, "vsp", 0);
}

void scp_player_jump_fly(CInstance* self) {
    const bool grounded = scp_player_on_ground(self);
    if (GetBool(self, "key_jump_fly")) {
        Add(self, "jump_key_holdtime", 1);
        if (GreaterEq(GetReal(self, "jump_key_holdtime"), 10) && Greater(GlobalReal("jetpack"), 0) &&
            !IsState(self, kStateDriving)) {
            SetPlayerState(self, kStateFly);
            if (Equal(CallReal(self, "part_particles_count", {GetGlobal("trail_sys")}), 0)) scp_jet_trail(self);
        }
    }
    if (GetBool(self, "key_jump_fly_released")) {
        if (Less(GetReal(self, "jump_key_holdtime"), 15)) {
            Set(self, "can_jump", true);
        } else {
            SetPlayerState(self, kStateIdle);
        }
        Set(self, "jump_key_holdtime", 0);
    }
    if (GetBool(self, "can_jump")) {
        Set(self, "can_jump", false);
        if (grounded) {
            Set(self, "vsp", Get(self, "jump_spd"));
            SetPlayerState(self, kStateJump);
        } else {
            SetPlayerState(self, kStateIdle);
        }
    }
}

void scp_player_collision(CInstance* self) {
    Carry(self, "hsp", "hsp_decimal");
    Carry(self, "vsp", "vsp_decimal");
    const Value map = GetGlobal("map");

    Add(self, "x", GetReal(self, "hsp"));
    const double leftOff = MaskOffset(self, "sprite_get_bbox_left", "sprite_get_xoffset");
    const double rightOff = MaskOffset(self, "sprite_get_bbox_right", "sprite_get_xoffset");
    if (Greater(GetReal(self, "hsp"), 0)) {
        const double right = GetReal(self, "bbox_right");
        if (Solid(self, map, right, GetReal(self, "bbox_top")) || Solid(self, map, right, GetReal(self, "bbox_bottom"))) {
            Set(self, "x", static_cast<double>((Whole(self, "bbox_right") & kCellMask) - 1) - rightOff);
        }
    } else {
        const double left = GetReal(self, "bbox_left");
        if (Solid(self, map, left, GetReal(self, "bbox_top")) || Solid(self, map, left, GetReal(self, "bbox_bottom"))) {
            Set(self, "x", static_cast<double>((Whole(self, "bbox_left") + 32) & kCellMask) - leftOff);
            Set(self, "hsp", 0);
        }
    }
    for (int32_t solid : kSolidsH) scp_object_collision_h(self, solid);

    // A player inside a breakable block before moving up or down came into it from the side. Rising
    // out of it is no bump of the head: resolved as one, it would put the mask under the block's
    // bottom edge, into the floor the block stands on, and the player would fall out of the level.
    const bool inBlock = CallBool(self, "place_meeting", {Get(self, "x"), Get(self, "y"), obj::obj_block});
    Add(self, "y", GetReal(self, "vsp"));
    const double topOff = MaskOffset(self, "sprite_get_bbox_top", "sprite_get_yoffset");
    const double bottomOff = MaskOffset(self, "sprite_get_bbox_bottom", "sprite_get_yoffset");
    if (Greater(GetReal(self, "vsp"), 0)) {
        const double bottom = GetReal(self, "bbox_bottom");
        if (Solid(self, map, GetReal(self, "bbox_left"), bottom) || Solid(self, map, GetReal(self, "bbox_right"), bottom)) {
            Set(self, "y", static_cast<double>((Whole(self, "bbox_bottom") & kCellMask) - 1) - bottomOff);
            Set(self, "vsp", 0);
        }
    } else {
        const double top = GetReal(self, "bbox_top");
        if (Solid(self, map, GetReal(self, "bbox_left"), top) || Solid(self, map, GetReal(self, "bbox_right"), top)) {
            Set(self, "y", static_cast<double>((Whole(self, "bbox_top") + 32) & kCellMask) - topOff);
            Set(self, "vsp", 0);
        }
    }
    scp_object_1_way_collision(self, obj::obj_platform_64);
    scp_object_collision_floating(self, obj::obj_platform_movement);
    for (int32_t solid : kSolidsV) {
        if (solid == obj::obj_block && inBlock && Less(GetReal(self, "vsp"), 0)) continue;
        scp_object_collision_v(self, solid);
    }

    if (Greater(GetReal(self, "y"), GetReal(self, "room_height"))) Set(self, "is_alive", false);
}

bool scp_player_on_ground(CInstance* self) {
    const Value map = GetGlobal("map");
    const double bottom = GetReal(self, "bbox_bottom");
    const double left = GetReal(self, "bbox_left");
    const double right = GetReal(self, "bbox_right");
    const double tileLeft = CallReal(self, "tilemap_get_at_pixel", {map, left, bottom + 1});
    const double tileRight = CallReal(self, "tilemap_get_at_pixel", {map, right, bottom + 1});
    bool ground = Greater(tileLeft, 0) || Greater(tileRight, 0);
    for (int32_t object : kGround) {
        const Value found = Call(self, "collision_rectangle", {left, bottom + 2, right, bottom + 2, object, false, true});
        if (Greater(found.Real(), 0)) ground = true;
    }
    return ground;
}

namespace {
Value CalcMoveAdapter(CInstance* self, int, RValue**) {
    scp_player_calc_move(self);
    return Value();
}
Value JumpFlyAdapter(CInstance* self, int, RValue**) {
    scp_player_jump_fly(self);
    return Value();
}
Value CollisionAdapter(CInstance* self, int, RValue**) {
    scp_player_collision(self);
    return Value();
}
Value OnGroundAdapter(CInstance* self, int, RValue**) { return Value(scp_player_on_ground(self)); }
}  // namespace

GAME_SCRIPT(cvx_Script_scp_player_calc_move, cvx_GlobalScript_scp_player_calc_move, CalcMoveAdapter);
GAME_SCRIPT(cvx_Script_scp_player_jump_fly, cvx_GlobalScript_scp_player_jump_fly, JumpFlyAdapter);
GAME_SCRIPT(cvx_Script_scp_player_collision, cvx_GlobalScript_scp_player_collision, CollisionAdapter);
GAME_SCRIPT(cvx_Script_scp_player_on_ground, cvx_GlobalScript_scp_player_on_ground, OnGroundAdapter);

}  // namespace game

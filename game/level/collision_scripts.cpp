/*
 * Resolves contact between a moving instance and objects or tiles by probing just beyond its box
 * and then correcting its position and speed. The solid-object and platform scripts write x or y
 * and clear hsp or vsp, and the one-way script also flags the platforms it meets. The tile probes
 * and the two enemy checks only answer whether something is there, leaving the body's speed to the
 * caller. Both forms of the tile probe end in the same four-corner test, and small adapters at the
 * end unpack script arguments for these functions.
 */
#include "game/level/collision_scripts.h"

#include <vector>

#include "game/common/game_objects.h"
#include "objects/collision_geometry.h"
#include "rooms/tilemap_builtins.h"
#include "runner/variable_builtin.h"

namespace game {

namespace {

// Zero stays zero, so a body at rest is probed where it stands instead of one pixel to a side.
double Sign(double v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

// The edges of the sprite's collision-mask box relative to its origin, unscaled.
double MaskEdge(CInstance* self, const char* edgeGetter, const char* offsetGetter) {
    // Subtracting the origin offset turns a sprite coordinate into a distance from x or y: a mask
    // starting at column 4 with its origin at 16 gives -12.
    const Value sprite = Get(self, "sprite_index");
    return CallReal(self, edgeGetter, {sprite}) - CallReal(self, offsetGetter, {sprite});
}

}  // namespace

void scp_object_collision_h(CInstance* self, const Value& obj) {
    const double left = MaskEdge(self, "sprite_get_bbox_left", "sprite_get_xoffset");
    const double right = MaskEdge(self, "sprite_get_bbox_right", "sprite_get_xoffset");
    const double hsp = GetReal(self, "hsp");
    const double probeX = GetReal(self, "x") + Sign(hsp);
    const Value y = Get(self, "y");
    // The probe looks one pixel ahead in the direction of hsp. With no contact, position and speed
    // are both left alone.
    if (!CallBool(self, "place_meeting", {probeX, y, obj})) return;
    const Value inst = Call(self, "instance_place", {probeX, y, obj});
    if (Greater(hsp, 0)) {
        // Leaves the body's edge one pixel short of the obstacle. For an obstacle whose left edge
        // is 100 and a mask reaching 12 right of the origin, x becomes 87 and the body ends at 99.
        Set(self, "x", GetOn(inst, "bbox_left").Real() - 1 - right);
    } else if (Less(hsp, 0)) {
        Set(self, "x", GetOn(inst, "bbox_right").Real() + 1 - left);
    }
    // Also reached when hsp was already zero and the body overlaps the object; in that case x is
    // not corrected.
    Set(self, "hsp", 0);
}

void scp_object_collision_v(CInstance* self, const Value& obj) {
    const double top = MaskEdge(self, "sprite_get_bbox_top", "sprite_get_yoffset");
    const double bottom = MaskEdge(self, "sprite_get_bbox_bottom", "sprite_get_yoffset");
    const double vsp = GetReal(self, "vsp");
    const Value x = Get(self, "x");
    const double probeY = GetReal(self, "y") + Sign(vsp);
    if (!CallBool(self, "place_meeting", {x, probeY, obj})) return;
    const Value inst = Call(self, "instance_place", {x, probeY, obj});
    if (Greater(vsp, 0)) {
        // The vertical counterpart: a floor at 200 and a mask reaching 16 below the origin give y
        // 183, with the feet at 199. When rising, the branch below puts the head one pixel under
        // the obstacle instead.
        Set(self, "y", GetOn(inst, "bbox_top").Real() - 1 - bottom);
    } else if (Less(vsp, 0)) {
        Set(self, "y", GetOn(inst, "bbox_bottom").Real() + 1 - top);
    }
    Set(self, "vsp", 0);
}

// A platform of `obj` on the line just below the feet carries self 12 pixels above its origin. The
// platform that carries is the one found under the feet (taking the object's first instance would
// snap a body onto another platform of the same kind anywhere in the room).
void scp_object_collision_floating(CInstance* self, const Value& obj) {
    // Adding vsp looks ahead to where the fall will take the feet: with the box's bottom at 100
    // and vsp 4, the line lies at 106. Top and bottom of the rectangle are equal, so it is a
    // single horizontal line.
    const double line = GetReal(self, "bbox_bottom") + 2 + GetReal(self, "vsp");
    const Value found = Call(self, "collision_rectangle",
                             {Get(self, "bbox_left"), line, Get(self, "bbox_right"), line, obj, false, true});
    // A miss answers noone, which is negative and reads as false.
    if (!found.Bool()) return;
    Set(self, "y", GetOn(found, "y").Real() - 12);
    Set(self, "vsp", 0);
}

void scp_object_1_way_collision(CInstance* self, const Value& obj) {
    const Value me = IdOf(self);
    std::vector<Value> platforms;
    // The touching platforms are gathered before self is moved, so that snapping to one cannot
    // change which others are considered.
    With(static_cast<int32_t>(obj.Real()), [&](CInstance* platform) {
        if (CallBool(platform, "place_meeting", {Get(platform, "x"), Get(platform, "y"), me}))
            platforms.push_back(IdOf(platform));
    });
    for (const Value& platform : platforms) {
        // Read again for each platform, because the previous one may have moved self.
        const double row = GetReal(self, "bbox_bottom") + 1;
        const bool coll = CallBool(self, "collision_rectangle",
                                   {Get(self, "bbox_left"), row, Get(self, "bbox_right"), row, platform, false, true});
        // Only a body that is not rising is caught, which is what makes the platform one-way;
        // state 4 lets the body pass downwards as well.
        if (coll && GreaterEq(GetReal(self, "vsp"), 0) && !Equal(GetReal(self, "state"), 4)) {
            // The bracket is the distance from origin to feet, which the move must preserve. With
            // the platform's top at 200, feet at 205 and y at 189, that distance is 16 and y
            // becomes 184. The feet end on the top edge itself, not one pixel above it as in
            // scp_object_collision_v.
            Set(self, "y", GetOn(platform, "bbox_top").Real() - (GetReal(self, "bbox_bottom") - GetReal(self, "y")));
            Set(self, "vsp", 0);
        }
        // Here vsp is read after the snap may have cleared it, so a body that has just been
        // snapped does not set the flag in this pass. The is_touched test keeps a platform already
        // reacting from being restarted.
        if (coll && !Equal(GetReal(self, "vsp"), 0) && !GetOn(platform, "is_touched").Bool()) {
            SetOn(platform, "is_touched", true);
            // obj_platform_64 plays its reaction only with is_touched set and is_back clear, so
            // both must be written together.
            SetOn(platform, "is_back", false);
        } else if (!coll && GetOn(platform, "is_touched").Bool()) {
            SetOn(platform, "is_touched", false);
        }
    }
}

// Self is moved to (x, y) for the read of its box and back (x and y converted as the position's
// setters convert them), the engine's steps of those writes and reads taken directly rather than by
// name; the layer's tilemap and its cells are read as layer_tilemap_get_id and tilemap_get_at_pixel
// read them. A probe is asked several times a step by every killer ball and every shot.
namespace {
bool TileMeetingOnLayer(CInstance* self, const Value& x, const Value& y, const RValue& layer) {
    const Value tilemap(Layer_TilemapGetId(layer));
    return TileMeetingOnMap(self, static_cast<float>(BuiltinVar_Real(x.Raw())),
                            static_cast<float>(BuiltinVar_Real(y.Raw())), tilemap);
}
}  // namespace

bool scp_tile_meeting(CInstance* self, const Value& x, const Value& y, const Value& layer) {
    return TileMeetingOnLayer(self, x, y, layer.Raw());
}
bool scp_tile_meeting(CInstance* self, const Value& x, const Value& y, const GameText& layer) {
    return TileMeetingOnLayer(self, x, y, layer.Raw());
}

// Samples only the corners of the box, as it would lie at (x, y); a tile that falls wholly between
// two corners is not noticed. The first hit ends the search.
bool TileMeetingOnMap(CInstance* self, float x, float y, const Value& tilemap) {
    float box[4];
    Instance_ProbeBoundingBox(self, x, y, box);
    const float left = box[0], top = box[1], right = box[2], bottom = box[3];
    const float corners[4][2] = {{right, top}, {right, bottom}, {left, top}, {left, bottom}};
    for (const auto& corner : corners) {
        // An empty cell reads as 0, so it stays under the threshold, as would a negative answer.
        if (TileAtPixel(tilemap, corner[0], corner[1]) > 0.5) return true;
    }
    return false;
}

double TilemapOfLayer(const Value& layer) { return Layer_TilemapGetId(layer.Raw()); }
double TilemapOfLayer(const GameText& layer) { return Layer_TilemapGetId(layer.Raw()); }

double TileAtPixel(const Value& map, double x, double y) {
    return Tilemap_GetAtPixel(map.Raw(), static_cast<float>(x), static_cast<float>(y));
}

// Reads the tilemap held in the global `map`, which must be set beforehand, one pixel under both
// lower corners. One foot over a tile is enough, so an enemy half over an edge still counts as
// grounded.
bool scp_enemy_on_ground(CInstance* self) {
    const double below = GetReal(self, "bbox_bottom") + 1;
    const Value map = GetGlobal("map");
    const double left = TileAtPixel(map, GetReal(self, "bbox_left"), below);
    const double right = TileAtPixel(map, GetReal(self, "bbox_right"), below);
    return Greater(left, 0) || Greater(right, 0);
}

bool scp_enemy_on_object(CInstance* self) {
    const double below = GetReal(self, "bbox_bottom") + 1;
    const int32_t objects[] = {47, 87, 14, kObjPlatform64, kObjTeleportA, kObjTeleportB};
    std::vector<bool> hits;
    for (int32_t object : objects) {
        // place_meeting shifts the whole mask so that its origin lies at the given point; this is
        // not a single-pixel test at the corner.
        hits.push_back(CallBool(self, "place_meeting", {Get(self, "bbox_left"), below, object}));
        hits.push_back(CallBool(self, "place_meeting", {Get(self, "bbox_right"), below, object}));
    }
    // All twelve probes, two for each of six objects, have been made by now; a hit does not cut
    // them short.
    for (bool hit : hits) {
        if (hit) return true;
    }
    return false;
}

namespace {
Value CollisionH(CInstance* self, int argc, RValue** args) {
    // The adapters for the correcting scripts return an empty Value, since their result is what
    // they wrote on self.
    scp_object_collision_h(self, Argument(argc, args, 0));
    return Value();
}
Value CollisionV(CInstance* self, int argc, RValue** args) {
    scp_object_collision_v(self, Argument(argc, args, 0));
    return Value();
}
Value CollisionFloating(CInstance* self, int argc, RValue** args) {
    scp_object_collision_floating(self, Argument(argc, args, 0));
    return Value();
}
Value OneWay(CInstance* self, int argc, RValue** args) {
    scp_object_1_way_collision(self, Argument(argc, args, 0));
    return Value();
}
Value TileMeeting(CInstance* self, int argc, RValue** args) {
    return Value(scp_tile_meeting(self, Argument(argc, args, 0), Argument(argc, args, 1), Argument(argc, args, 2)));
}
Value EnemyOnGround(CInstance* self, int, RValue**) { return Value(scp_enemy_on_ground(self)); }
Value EnemyOnObject(CInstance* self, int, RValue**) { return Value(scp_enemy_on_object(self)); }
}  // namespace

GAME_SCRIPT(cvx_Script_scp_object_collision_h, cvx_GlobalScript_scp_object_collision_h, CollisionH);
GAME_SCRIPT(cvx_Script_scp_object_collision_v, cvx_GlobalScript_scp_object_collision_v, CollisionV);
GAME_SCRIPT(cvx_Script_scp_object_collision_floating, cvx_GlobalScript_scp_object_collision_floating, CollisionFloating);
GAME_SCRIPT(cvx_Script_scp_object_1_way_collision, cvx_GlobalScript_scp_object_1_way_collision, OneWay);
GAME_SCRIPT(cvx_Script_scp_tile_meeting, cvx_GlobalScript_scp_tile_meeting, TileMeeting);
GAME_SCRIPT(cvx_Script_scp_enemy_on_ground, cvx_GlobalScript_scp_enemy_on_ground, EnemyOnGround);
GAME_SCRIPT(cvx_Script_scp_enemy_on_object, cvx_GlobalScript_scp_enemy_on_object, EnemyOnObject);

}  // namespace game

// The killer balls: they roll under gravity, rebound from the collision tiles keeping 80 % of their
// speed, and leave without a trace past the window's right edge, in liquid or on thorns. The first
// ball flickers through five colours, one a step.
#include <cmath>

#include "game/common/game_objects.h"
#include "game/common/game_text.h"
#include "game/enemies/enemies.h"
#include "game/level/collision_scripts.h"

namespace game {

namespace {
using enemies::Freeze;
using enemies::Frozen;

const GameText kCollision("collision");
// aqua, green, blue, black, red (0xBBGGRR)
constexpr double kBallColours[] = {16776960, 32768, 16711680, 0, 255};

void BallCreate(CInstance* self) {
    Set(self, "cur_img_speed", Get(self, "image_speed"));
    Set(self, "hsp", GlobalReal("player_skill"));
    Set(self, "vsp", 0);
    Set(self, "grav", 0.1);
    Set(self, "bounce", 0.8);
}

// The collision layer's tilemap is looked up once a step; when it is missing every probe asks again
// (and reports it again), as the script's own probes do.
struct Tiles {
    Value map;
    bool found;
    explicit Tiles(double id) : map(id), found(id >= 0) {}
};

// x and y are read as their getters read them (the single-precision fields, widened) and written as
// their setters write them (the number in single precision, the other coordinate kept), without the
// reads and stores by name: every ball moves every step.
void SetX(CInstance* self, double x) { self->SetPosition(static_cast<float>(x), self->y); }
void SetY(CInstance* self, double y) { self->SetPosition(self->x, static_cast<float>(y)); }

bool Solid(CInstance* self, const Tiles& tiles, double x, double y) {
    if (!tiles.found) return scp_tile_meeting(self, x, y, kCollision);
    return TileMeetingOnMap(self, static_cast<float>(x), static_cast<float>(y), tiles.map);
}

// One rebounding step: creep up to an obstacle ahead on either axis and turn the speed back, shrunk;
// then move. The creep never goes further than the speed would have carried the ball (the obstacle
// lies within it), so a ball wedged in tiles cannot loop for ever. Answers false while paused.
bool Roll(CInstance* self) {
    if (Frozen(self, Freeze::Pause)) return false;
    const Tiles tiles(TilemapOfLayer(kCollision));
    Set(self, "vsp", GetReal(self, "vsp") + GetReal(self, "grav"));
    const double bounce = GetReal(self, "bounce");
    double x = self->x;
    double y = self->y;
    double hsp = GetReal(self, "hsp");
    if (Solid(self, tiles, x + hsp, y)) {
        const double step = CallReal(self, "sign", {hsp});
        for (double left = std::ceil(std::fabs(hsp)) + 1; left > 0 && !Solid(self, tiles, x + step, y); --left) {
            x += step;
            SetX(self, x);
        }
        hsp = hsp * -bounce;
        Set(self, "hsp", hsp);
    }
    double vsp = GetReal(self, "vsp");
    if (Solid(self, tiles, x, y + vsp)) {
        const double step = CallReal(self, "sign", {vsp});
        for (double left = std::ceil(std::fabs(vsp)) + 1; left > 0 && !Solid(self, tiles, x, y + step); --left) {
            y += step;
            SetY(self, y);
        }
        vsp = vsp * -bounce;
        Set(self, "vsp", vsp);
    }
    SetX(self, x + hsp);
    SetY(self, y + vsp);
    return true;
}

void LeaveOnTheRight(CInstance* self) {
    if (!Greater(self->x, GlobalReal("x_camera_end") + 24)) return;
    Set(self, "is_out", true);
    DestroySelf(self);
}

// Liquid and thorns take a ball without explosion or popup.
void Vanish(CInstance* self) {
    Set(self, "is_out", true);
    DestroySelf(self);
}

}  // namespace

GAME_EVENT(cvx_Object_obj_killer_ball_Create_0) {
    BallCreate(self);
    Set(self, "blend", 0);
}

GAME_EVENT(cvx_Object_obj_killer_ball_Step_0) {
    if (!Roll(self)) return;
    int phase = static_cast<int>(GetReal(self, "blend"));
    if (phase < 0 || phase > 4) phase = 0;
    Set(self, "image_blend", kBallColours[phase]);
    Set(self, "blend", phase + 1 >= 5 ? 0 : phase + 1);
    LeaveOnTheRight(self);
}

GAME_EVENT(cvx_Object_obj_killer_ball_2_Create_0) { BallCreate(self); }

GAME_EVENT(cvx_Object_obj_killer_ball_2_Step_0) {
    if (!Roll(self)) return;
    LeaveOnTheRight(self);
}

#define BALL_HAZARD(event) \
    GAME_EVENT(event) { Vanish(self); }

BALL_HAZARD(cvx_Object_obj_killer_ball_Collision_obj_liquid)
BALL_HAZARD(cvx_Object_obj_killer_ball_Collision_obj_thorns_hor_bottom)
BALL_HAZARD(cvx_Object_obj_killer_ball_Collision_obj_thorns_hor_top)
BALL_HAZARD(cvx_Object_obj_killer_ball_Collision_obj_thorns_ver_left)
BALL_HAZARD(cvx_Object_obj_killer_ball_Collision_obj_thorns_ver_right)
BALL_HAZARD(cvx_Object_obj_killer_ball_2_Collision_obj_liquid)
BALL_HAZARD(cvx_Object_obj_killer_ball_2_Collision_obj_thorns_hor_bottom)
BALL_HAZARD(cvx_Object_obj_killer_ball_2_Collision_obj_thorns_hor_top)
BALL_HAZARD(cvx_Object_obj_killer_ball_2_Collision_obj_thorns_ver_left)
BALL_HAZARD(cvx_Object_obj_killer_ball_2_Collision_obj_thorns_ver_right)

}  // namespace game

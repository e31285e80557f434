// The motion built-ins: exact speeds, contact, outside, bounce, random placement, wrapping and
// move_and_collide, called as scripts call them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/runtime/result_arrays.h"
#include "core/runtime/script_array.h"
#include "objects_test_support.h"

namespace {

class Motion : public InstanceFixture {
protected:
    // Object 0 moves, object 1 is a solid wall, object 2 a plain block; all 16 x 16 boxes.
    void SetUp() override {
        InstanceFixture::SetUp();
        Define(3);
        const int32_t square = BoxSprite(16, 16, {0, 0, 15, 15});
        for (int32_t i = 0; i < 3; ++i) Def(i)->spriteIndex = square;
        Def(1)->flags |= OBJECT_FLAG_SOLID;
        Link();
    }
    CInstance* Wall(float x, float y, double yscale = 1) {
        CInstance* wall = Make(1, x, y);
        Set(wall, "image_yscale", yscale);
        return wall;
    }
    static std::vector<int32_t> Ids(const RValue& array) {
        std::vector<int32_t> ids;
        const int32_t n = Array_LengthOfValue(array);
        for (int32_t k = 0; k < n; ++k) ids.push_back(RefId(*array.array->ElementAt(k)));
        return ids;
    }
};

TEST_F(Motion, SpeedsComeOutExact) {
    CInstance* self = Make(0, 0, 0);
    Call("move_towards_point", self, {Num(30), Num(-40), Num(5)});
    EXPECT_EQ(self->hspeed, 3.0f);
    EXPECT_EQ(self->vspeed, -4.0f);
    EXPECT_EQ(self->speed, 5.0f);
    CInstance* still = Make(0, 0, 0);
    Call("motion_add", still, {Num(90), Num(5)});
    EXPECT_EQ(still->vspeed, -5.0f);
    EXPECT_NEAR(still->hspeed, 0.0f, 1e-6);
    EXPECT_EQ(still->direction, 90.0f);
    EXPECT_EQ(still->speed, 5.0f);
    Call("motion_set", still, {Num(180), Num(2)});
    EXPECT_EQ(still->hspeed, -2.0f);
    EXPECT_EQ(still->vspeed, 0.0f);
}

TEST_F(Motion, ContactAndOutsideStepAPixelAtATime) {
    CInstance* self = Make(0, 0, 0);
    Call("move_contact_solid", self, {Num(0), Num(-1)});
    EXPECT_EQ(self->x, 1000.0f) << "no solid: at most 1000 steps";
    self->SetPosition(0, 0);
    Wall(52, 0);
    Call("move_contact_solid", self, {Num(0), Num(100)});
    EXPECT_EQ(self->x, 36.0f) << "stops touching the wall";
    Call("move_contact_solid", self, {Num(0), Num(100)});
    EXPECT_EQ(self->x, 36.0f);
    self->SetPosition(0, 0);
    Call("move_contact_solid", self, {Num(0), Num(10)});
    EXPECT_EQ(self->x, 10.0f) << "the distance limits the steps";
    // Inside the wall: contact does nothing, outside steps out and stops at the first free place.
    self->SetPosition(50, 0);
    Call("move_contact_solid", self, {Num(0), Num(100)});
    EXPECT_EQ(self->x, 50.0f);
    Call("move_outside_solid", self, {Num(0), Num(0)});
    EXPECT_EQ(self->x, 68.0f);
    Call("move_outside_solid", self, {Num(180), Num(0)});
    EXPECT_EQ(self->x, 68.0f) << "already free";
    // A plain block only counts for the all variants.
    Make(2, 100, 0);
    self->SetPosition(90, 0);
    Call("move_outside_solid", self, {Num(0), Num(0)});
    EXPECT_EQ(self->x, 90.0f);
    Call("move_outside_all", self, {Num(0), Num(0)});
    EXPECT_EQ(self->x, 116.0f);
}

TEST_F(Motion, SimpleAndAdvancedBounces) {
    struct Case {
        const char* name;
        float wallX, wallY;
        double wallScale;
        float hspeed, vspeed;
        float expectH, expectV;
    };
    const Case cases[] = {
        {"horizontal step blocked", 18, -40, 10, 4, 4, -4, 4},
        {"diagonal step blocked", 20, 20, 1, 6, 6, -6, -6},
        {"vertical step blocked", -40, 18, 0.1, 4, 4, 4, -4},
        {"nothing blocked", 200, 200, 1, 4, 4, 4, 4},
    };
    for (const Case& c : cases) {
        CInstance* wall = Wall(c.wallX, c.wallY, c.wallScale);
        if (c.wallScale == 0.1) {
            Set(wall, "image_yscale", 1);
            Set(wall, "image_xscale", 10);
        }
        CInstance* self = Make(0, 0, 0);
        self->SetHSpeed(c.hspeed);
        self->SetVSpeed(c.vspeed);
        Call("move_bounce_solid", self, {Num(0)});
        EXPECT_FLOAT_EQ(self->hspeed, c.expectH) << c.name;
        EXPECT_FLOAT_EQ(self->vspeed, c.expectV) << c.name;
        Call("instance_destroy", wall, {});
        Call("instance_destroy", self, {});
    }
    CInstance* self = Make(0, 100, 100);
    Call("motion_set", self, {Num(30), Num(4)});
    Call("move_bounce_solid", self, {Num(1)});
    EXPECT_FLOAT_EQ(self->direction, 30.0f) << "open space leaves the motion";
    // Heading straight at a tall wall: the direction turns back.
    Wall(120, 0, 20);
    Call("motion_set", self, {Num(0), Num(8)});
    Call("move_bounce_solid", self, {Num(1)});
    EXPECT_GT(self->direction, 90.0f);
    EXPECT_LT(self->direction, 270.0f);
}

TEST_F(Motion, RandomPlacementWrapAndSnap) {
    CInstance* self = Make(0, 5, 5);
    // A room full of solids: the instance stays after its tries.
    room->width = 64;
    room->height = 64;
    for (float y = 0; y < 64; y += 16) {
        for (float x = 0; x < 64; x += 16) Wall(x, y);
    }
    Call("move_random", self, {Num(1), Num(1)});
    EXPECT_EQ(self->x, 5.0f);
    EXPECT_EQ(self->y, 5.0f);
    std::vector<CInstance*> all = m_made;
    for (CInstance* i : all) {
        if (i != self) Call("instance_destroy", i, {});
    }
    // A room as wide as the box: the range is empty and x keeps its low bound.
    room->width = 16;
    room->height = 480;
    Call("move_random", self, {Num(0), Num(8)});
    EXPECT_EQ(self->x, 0.0f);
    EXPECT_GE(self->y, 0.0f);
    EXPECT_LE(self->y, 464.0f);
    EXPECT_EQ(std::fmod(self->y, 8.0f), 0.0f);
    room->width = 640;
    self->SetPosition(-1, 10);
    Call("move_wrap", self, {Num(1), Num(0), Num(0)});
    EXPECT_EQ(self->x, 639.0f);
    self->SetPosition(700, -30);
    Call("move_wrap", self, {Num(1), Num(1), Num(20)});
    EXPECT_EQ(self->x, 20.0f);
    EXPECT_EQ(self->y, 490.0f);
    self->SetPosition(37, 41);
    Call("move_snap", self, {Num(16), Num(0)});
    EXPECT_EQ(self->x, 32.0f);
    EXPECT_EQ(self->y, 41.0f);
    s_errors.clear();
    Call("move_snap", nullptr, {Num(16), Num(16)});
    Call("move_contact_solid", nullptr, {Num(0), Num(1)});
    EXPECT_EQ(s_errors, (std::vector<std::string>{"current self is not an instance", "current self is not an instance"}));
}

TEST_F(Motion, MoveAndCollideSlidesAndReportsEachBlockerOnce) {
    CInstance* self = Make(0, 0, 0);
    CInstance* wall = Wall(20, -100, 20);
    // Blocked straight ahead and on every slide: the wall once, no move.
    RValue touched = Call("move_and_collide", self, {Num(40), Num(0), Num(1)});
    EXPECT_EQ(Ids(touched), std::vector<int32_t>{wall->id});
    EXPECT_EQ(self->x, 0.0f);
    RValue_Release(touched);
    // Below the epsilon, or already overlapping: an empty array and no move.
    touched = Call("move_and_collide", self, {Num(0.000001), Num(0), Num(1)});
    EXPECT_EQ(Array_LengthOfValue(touched), 0);
    RValue_Release(touched);
    self->SetPosition(25, 0);
    touched = Call("move_and_collide", self, {Num(-20), Num(0), Num(1)});
    EXPECT_EQ(Array_LengthOfValue(touched), 0);
    EXPECT_EQ(self->x, 25.0f);
    RValue_Release(touched);
    // Free way: the whole motion, clamped by a maximum.
    self->SetPosition(100, 300);
    touched = Call("move_and_collide", self, {Num(40), Num(10), Num(1), Num(4), Num(0), Num(0), Num(30), Num(-1)});
    EXPECT_EQ(Array_LengthOfValue(touched), 0);
    EXPECT_FLOAT_EQ(self->x, 130.0f);
    EXPECT_FLOAT_EQ(self->y, 310.0f);
    RValue_Release(touched);
    // A block in the way of a diagonal move: it slides along and names the block.
    CInstance* block = Make(2, 160, 300);
    self->SetPosition(130, 300);
    touched = Call("move_and_collide", self, {Num(30), Num(30), Num(2)});
    EXPECT_EQ(Ids(touched), std::vector<int32_t>{block->id});
    EXPECT_GT(self->y, 300.0f);
    EXPECT_FALSE(Collision_Instance(self, block, true));
    RValue_Release(touched);
    s_errors.clear();
    Call("move_and_collide", nullptr, {Num(1), Num(1), Num(1)});
    EXPECT_EQ(s_errors, std::vector<std::string>{"Error:: move_and_collide::current self is not an instance"});
}

}  // namespace

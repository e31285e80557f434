// Collision geometry and the collision pass: boxes from mask, origin, scale and angle (with and
// without whole pixels), the shape tests' edges, rotated boxes, and pairs found through the tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "objects_test_support.h"

namespace {

class Collision : public InstanceFixture {
protected:
    // Object 0 with a 16 x 16 box sprite, mask (0, 0, 15, 15), origin (0, 0).
    void SetUp() override {
        InstanceFixture::SetUp();
        Define(3);
        square = BoxSprite(16, 16, {0, 0, 15, 15});
        for (int32_t i = 0; i < 3; ++i) Def(i)->spriteIndex = square;
    }
    CInstance* At(int32_t object, float x, float y) { return Make(object, x, y); }
    static std::vector<float> Box(CInstance* i) {
        Compute_BoundingBox(i, true);
        return {i->bbox[0], i->bbox[1], i->bbox[2], i->bbox[3]};
    }
    int32_t square = -1;
};

TEST_F(Collision, BoxesFollowMaskOriginScaleAndTheWholePixelOption) {
    struct Case {
        const char* name;
        bool wholePixel;
        double xscale, angle;
        int32_t xOrigin;
        std::vector<float> box;
    };
    const Case cases[] = {
        {"plain", false, 1, 0, 0, {10, 20, 26, 36}},
        {"whole pixels", true, 1, 0, 0, {10, 20, 25, 35}},
        {"mirrored", false, -1, 0, 0, {-6, 20, 10, 36}},
        {"origin", false, 1, 0, 8, {2, 20, 18, 36}},
        {"turned 90", false, 1, 90, 0, {10, 4, 26, 20}},
        {"turned 90, whole pixels", true, 1, 90, 0, {10, 4, 25, 19}},
    };
    for (const Case& c : cases) {
        Collision_SetWholePixel(c.wholePixel);
        Sprite_Get(square)->xOrigin = c.xOrigin;
        CInstance* i = At(0, 10, 20);
        ASSERT_TRUE(Set(i, "image_xscale", c.xscale));
        ASSERT_TRUE(Set(i, "image_angle", c.angle));
        std::vector<float> box = Box(i);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(box[size_t(k)], c.box[size_t(k)], 1e-4) << c.name << " edge " << k;
        EXPECT_EQ(Get(i, "bbox_right"), double(i->bbox[2])) << c.name;
    }
}

TEST_F(Collision, TouchingBoxesAndOverlapsWithoutAPixelCentreDoNotCollide) {
    CInstance* a = At(0, 0, 0);
    CInstance* b = At(1, 16, 0);  // A.right == B.left
    EXPECT_FALSE(Collision_Instance(a, b, true));
    ASSERT_TRUE(Set(b, "x", 15.4));
    EXPECT_TRUE(Collision_Instance(a, b, true));
    // 0.3 of overlap between 9.9 and 10.2 covers no pixel centre.
    Sprite_Get(square)->bbox = {0, 0, 9.2f, 15};
    ASSERT_TRUE(Set(b, "x", 9.9));
    Compute_BoundingBox(a, true);
    EXPECT_NEAR(a->bbox[2], 10.2f, 1e-5);
    EXPECT_FALSE(Collision_Instance(a, b, true));
    Sprite_Get(square)->bbox = {0, 0, 15, 15};
    Collision_SetWholePixel(true);
    ASSERT_TRUE(Set(b, "x", 16));  // whole pixels: A.right + 1 == B.left
    a->flags |= INSTANCE_FLAG_BBOX_DIRTY;
    EXPECT_FALSE(Collision_Instance(a, b, true));
    ASSERT_TRUE(Set(b, "x", 15));
    EXPECT_TRUE(Collision_Instance(a, b, true));
}

TEST_F(Collision, ARotatedBoxTestsTheTurnedRectangleNotItsBoundingBox) {
    Sprite_Get(square)->rotatedRectangle = true;
    Sprite_Get(square)->xOrigin = Sprite_Get(square)->yOrigin = 8;
    CInstance* i = At(0, 100, 100);
    ASSERT_TRUE(Set(i, "image_angle", 45));
    Compute_BoundingBox(i, true);
    // The corner of the axis-aligned box lies outside the diamond; the centre inside.
    EXPECT_TRUE(i->CollisionPoint(i->bbox[0] + 1, i->bbox[1] + 1, false) == false);
    EXPECT_TRUE(i->CollisionPoint(100, 100, false));
    EXPECT_FALSE(i->CollisionRectangle(i->bbox[0], i->bbox[1], i->bbox[0] + 2, i->bbox[1] + 2, false));
    EXPECT_TRUE(i->CollisionLine(80, 100, 120, 100, false));
    EXPECT_FALSE(i->CollisionLine(i->bbox[0], i->bbox[1] + 1, i->bbox[0] + 1, i->bbox[1], false));
    EXPECT_TRUE(i->CollisionEllipse(95, 95, 105, 105, false));
}

TEST_F(Collision, ShapeTestsAtTheirEdges) {
    CInstance* i = At(0, 10, 10);  // box (10, 10, 26, 26)
    struct Case {
        const char* name;
        bool hit;
        bool (*test)(CInstance*);
    };
    const Case cases[] = {
        {"point on the left edge", true, [](CInstance* s) { return s->CollisionPoint(10, 12, false); }},
        {"point on the right edge", false, [](CInstance* s) { return s->CollisionPoint(26, 12, false); }},
        {"rectangle touching the right edge", false, [](CInstance* s) { return s->CollisionRectangle(26, 0, 40, 40, false); }},
        {"rectangle reversed corners", true, [](CInstance* s) { return s->CollisionRectangle(30, 30, 20, 20, false); }},
        {"vertical segment", true, [](CInstance* s) { return s->CollisionLine(15, 0, 15, 40, false); }},
        {"vertical segment beside", false, [](CInstance* s) { return s->CollisionLine(30, 0, 30, 40, false); }},
        // From (0, 20) the segment reaches x 10 at y 30: clipped there, it stays below the box.
        {"segment clipped at the left edge", false, [](CInstance* s) { return s->CollisionLine(0, 20, 40, 60, false); }},
        {"segment through the box", true, [](CInstance* s) { return s->CollisionLine(0, 0, 40, 40, false); }},
        // 0.4 wide: the same nearest integer on both sides, tested as a rectangle.
        {"thin ellipse", true, [](CInstance* s) { return s->CollisionEllipse(15.1f, 0, 15.5f, 40, false); }},
        {"ellipse missing the corner", false, [](CInstance* s) { return s->CollisionEllipse(24, 24, 40, 40, false); }},
        {"ellipse holding the corner", true, [](CInstance* s) { return s->CollisionEllipse(20, 20, 40, 40, false); }},
    };
    for (const Case& c : cases) EXPECT_EQ(c.test(i), c.hit) << c.name;
}

TEST_F(Collision, DestroyedInstancesNeverCollideButDeactivatedOnesStillDo) {
    CInstance* a = At(0, 0, 0);
    CInstance* b = At(1, 4, 4);
    EXPECT_TRUE(Collision_Instance(a, b, true));
    b->Deactivate();
    EXPECT_TRUE(Collision_Instance(a, b, true));
    b->Activate();
    for (uint32_t flag : {INSTANCE_FLAG_DESTROYED, INSTANCE_FLAG_REMOVAL_PENDING}) {
        b->flags |= flag;
        EXPECT_FALSE(Collision_Instance(a, b, true)) << flag;
        EXPECT_FALSE(b->CollisionPoint(5, 5, false)) << flag;
        b->flags &= ~flag;
    }
    EXPECT_FALSE(Collision_Instance(a, a, true));
}

// A crowd of movers (enough for the pass to look at each one's partners before searching): movers of
// object 0 beside instances of object 1 (0 has the event), of object 3 beside instances of object 4
// (only 4 has the event), and many movers touching only plain solids of object 2, with which nobody
// has an event until one is added between frames. Every frame the events run are the overlapping
// pairs' and no others, the added event included.
TEST_F(Collision, ACrowdsPassRunsTheEventsOfEveryOverlappingPartnerAndNoOthers) {
    Define(2);  // objects 3 and 4
    for (int32_t i = 3; i < 5; ++i) Def(i)->spriteIndex = square;
    Def(0)->AddEvent(EVENT_COLLISION, 1, 40);
    Def(4)->AddEvent(EVENT_COLLISION, 3, 44);
    Def(2)->flags |= OBJECT_FLAG_SOLID;
    Build();
    CreateColPairs();
    CollisionTree_Rebuild(true);
    std::vector<CInstance*> movers;
    std::vector<std::pair<CInstance*, CInstance*>> meet;  // (mover, partner) that overlap
    std::vector<std::pair<CInstance*, CInstance*>> solids;  // (mover, solid) that overlap
    for (int i = 0; i < 4; ++i) {
        movers.push_back(At(0, float(i) * 100, 0));
        meet.push_back({movers.back(), At(1, float(i) * 100 + 4, 4)});
    }
    for (int i = 0; i < 3; ++i) {
        movers.push_back(At(3, float(i) * 100, 200));
        meet.push_back({movers.back(), At(4, float(i) * 100 + 4, 204)});
    }
    for (int i = 0; i < 8; ++i) {
        movers.push_back(At(0, float(i) * 100, 400));
        CInstance* solid = At(2, float(i) * 100 + 4, 404);
        solid->flags |= INSTANCE_FLAG_SOLID;
        solids.push_back({movers.back(), solid});
    }
    At(1, 2000, 0);  // partners elsewhere in the room
    At(4, 2000, 200);
    auto step = [&](float dx) {
        for (CInstance* mover : movers) mover->SetPosition(mover->x + dx, mover->y);
        s_runs.clear();
        HandleCollision();
        UpdateActiveLists();
    };
    auto ran = [&](int32_t code, CInstance* self, CInstance* other) {
        for (const HandlerRun& run : s_runs) {
            if (run.code == code && run.self == self && run.other == other) return true;
        }
        return false;
    };
    for (int frame = 0; frame < 3; ++frame) {
        step(frame % 2 == 0 ? 1.0f : -1.0f);
        ASSERT_EQ(s_runs.size(), meet.size()) << "frame " << frame;
        for (size_t i = 0; i < 4; ++i) EXPECT_TRUE(ran(40, meet[i].first, meet[i].second)) << "frame " << frame;
        for (size_t i = 4; i < meet.size(); ++i) EXPECT_TRUE(ran(44, meet[i].second, meet[i].first)) << "frame " << frame;
    }
    // Object 2 takes an event with object 0: the solids' pairs now run it too.
    Def(2)->AddEvent(EVENT_COLLISION, 0, 42);
    step(1.0f);
    ASSERT_EQ(s_runs.size(), meet.size() + solids.size());
    for (const auto& [mover, solid] : solids) EXPECT_TRUE(ran(42, solid, mover));
}

// ---------------------------------------------------------------- the pass

class CollisionPass : public Collision {
protected:
    // Objects 0 and 1 collide (0 has the handler, code 40); object 2 is a plain solid.
    void SetUp() override {
        Collision::SetUp();
        Def(0)->AddEvent(EVENT_COLLISION, 1, 40);
        Def(1)->AddEvent(EVENT_COLLISION, 0, 41);
        Def(2)->flags |= OBJECT_FLAG_SOLID;
        Build();
        CreateColPairs();  // marks both objects as taking part in collision events
        CollisionTree_Rebuild(true);
    }
    // One frame's motion step and collision pass.
    void Frame() {
        for (CInstance* at = room->active.first; at != nullptr; at = at->nextActive) {
            at->xprevious = at->x;
            at->yprevious = at->y;
            at->SetPosition(at->x + at->hspeed, at->y + at->vspeed);
        }
        HandleCollision();
        UpdateActiveLists();
    }
};

TEST_F(CollisionPass, StillOverlappingInstancesGetTheirEventsOnceEveryFrame) {
    CInstance* a = At(0, 0, 0);
    CInstance* b = At(1, 4, 4);
    for (int frame = 0; frame < 4; ++frame) {
        s_runs.clear();
        Frame();
        ASSERT_EQ(s_runs.size(), 2u) << "frame " << frame;
        EXPECT_EQ(s_runs[0].code + s_runs[1].code, 81) << "frame " << frame;
        for (const HandlerRun& run : s_runs) EXPECT_EQ(run.self == a ? b : a, run.other) << "frame " << frame;
    }
}

// A crowd's pass, where every candidate is near many partners (the look lets none past, so the
// passes after search without it): the events come pair by pair in the order of the candidates,
// each partner in the order the candidate's search meets it, partners already done as candidates
// left out. Scattered overlapping squares of the two objects, one wide box and one far off.
TEST_F(CollisionPass, ACrowdsPairsComeInTheOrderTheTreeSearchesMeetThem) {
    uint32_t seed = 12345;
    auto draw = [&](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    std::vector<CInstance*> all;
    for (int i = 0; i < 90; ++i) all.push_back(At(i % 2, float(draw(300)), float(draw(300))));
    CInstance* wide = At(1, 40, 60);
    wide->imageXScale = 40;
    wide->imageYScale = 10;
    all.push_back(wide);
    all.push_back(At(0, 1000, 1000));
    for (int frame = 0; frame < 10; ++frame) {
        for (size_t i = all.size() - 1; i > 0; --i) std::swap(all[i], all[draw(uint32_t(i + 1))]);
        for (CInstance* at : all) at->SetPosition(at->x + (frame % 2 == 0 ? 3.0f : -2.0f), at->y);
        CollisionTree_FlushPending();
        // The last moved is the first candidate; each searches the tree for partners not yet done.
        std::vector<std::pair<CInstance*, CInstance*>> expected;
        std::vector<CInstance*> done;
        for (auto it = all.rbegin(); it != all.rend(); ++it) {
            CInstance* p = *it;
            const RTreeRect box{p->bbox[0], p->bbox[1], p->bbox[2], p->bbox[3]};
            CollisionTree_Get()->Search(box, [&](CInstance* q) {
                const bool isDone = std::find(done.begin(), done.end(), q) != done.end();
                if (q->objectIndex != p->objectIndex && !isDone && Collision_Instance(p, q, false)) {
                    expected.push_back({p, q});
                    expected.push_back({q, p});
                }
                return true;
            });
            done.push_back(p);
        }
        ASSERT_GT(expected.size(), 40u) << "frame " << frame;
        s_runs.clear();
        HandleCollision();
        UpdateActiveLists();
        std::vector<std::pair<CInstance*, CInstance*>> got;
        for (const HandlerRun& run : s_runs) got.push_back({run.self, run.other});
        EXPECT_EQ(got, expected) << "frame " << frame;
    }
}

TEST_F(CollisionPass, AMoverHittingASolidIsPutBackBeforeTheEvents) {
    Def(1)->flags |= OBJECT_FLAG_SOLID;
    CInstance* mover = At(0, 0, 0);
    CInstance* wall = At(1, 30, 0);
    wall->flags |= INSTANCE_FLAG_SOLID;
    ASSERT_TRUE(Set(mover, "hspeed", 10));
    std::vector<float> seen;
    static std::vector<float>* s_seen;
    s_seen = &seen;
    s_onRun = [](CEvent*, CInstance* self, CInstance*) {
        if (self->objectIndex == 0) s_seen->push_back(self->x);
    };
    for (int frame = 0; frame < 3; ++frame) Frame();
    // Frame 2 reaches x 20 and overlaps the wall: the event sees x 10, and the renewed step to 20
    // overlaps again, so it stays at 10.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], 10.0f);
    EXPECT_EQ(mover->x, 10.0f);
}

TEST_F(CollisionPass, DeactivatedInstancesTakeNoPartAndNonCollidersStayOutOfTheTree) {
    CInstance* a = At(0, 0, 0);
    CInstance* b = At(1, 4, 4);
    CInstance* idle = Make(2, 100, 100);
    Def(2)->flags &= ~OBJECT_FLAG_SOLID;
    idle->flags &= ~INSTANCE_FLAG_SOLID;
    idle->RemoveFromCollisionTree();
    ASSERT_TRUE(Set(idle, "x", 101));
    EXPECT_EQ(idle->flags & INSTANCE_FLAG_IN_COLLISION_TREE, 0u);
    b->Deactivate();
    s_runs.clear();
    Frame();
    Frame();
    EXPECT_TRUE(s_runs.empty());
    EXPECT_EQ(CollisionTree_CandidateCount(), 0);
    b->Activate();
    UpdateActiveLists();
    Frame();
    EXPECT_EQ(s_runs.size(), 2u);
    EXPECT_NE(a->flags & INSTANCE_FLAG_IN_COLLISION_TREE, 0u);
    EXPECT_EQ(idle->flags & INSTANCE_FLAG_IN_COLLISION_TREE, 0u);
}

TEST_F(CollisionPass, AProbedBoxIsTheBoxAtThePlaceAndLeavesWhatAScriptsMoveThereAndBackLeaves) {
    CInstance* a = At(0, 10, 20);
    At(1, 100, 100);
    CollisionTree_FlushPending();
    auto filed = [&] {
        std::vector<float> box;
        CollisionTree_Get()->ForEachLeaf([&](const RTreeRect& r, CInstance* data) {
            if (data == a) box = {r.minX, r.minY, r.maxX, r.maxY};
        });
        return box;
    };
    const std::vector<float> home = {10, 20, 26, 36};
    struct Case {
        const char* name;
        float x, y;
        bool moved;
    };
    const Case cases[] = {{"another place", 13.5f, 27.25f, true}, {"its own place", 10, 20, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float box[4];
        Instance_ProbeBoundingBox(a, c.x, c.y, box);
        const std::vector<float> there = {c.x, c.y, c.x + 16, c.y + 16};
        EXPECT_EQ(std::vector<float>(box, box + 4), there);
        EXPECT_EQ(a->x, 10.0f);
        EXPECT_EQ(a->y, 20.0f);
        // As after the script's read there: the entry filed at the probed place, the box stale and
        // the instance queued until the next flush files it at home again.
        EXPECT_EQ(filed(), there);
        EXPECT_EQ((a->flags & INSTANCE_FLAG_BBOX_DIRTY) != 0, c.moved);
        EXPECT_EQ(CollisionTree_PendingCount() > 0, c.moved);
        CollisionTree_FlushPending();
        EXPECT_EQ(filed(), home);
    }
}

TEST_F(CollisionPass, AnInstanceMovedToNaNLeavesTheTreeWhenItGoes) {
    CInstance* a = At(0, 0, 0);
    At(1, 40, 40);
    CollisionTree_FlushPending();
    ASSERT_TRUE(Set(a, "x", std::numeric_limits<double>::quiet_NaN()));
    CollisionTree_FlushPending();
    room->RemoveInstance(a, true);
    bool left = false;
    CollisionTree_Get()->ForEachLeaf([&](const RTreeRect&, CInstance* data) { left = left || data == a; });
    EXPECT_FALSE(left);
}

}  // namespace

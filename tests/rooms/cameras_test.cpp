// Cameras: following an instance within borders and speeds, clamping to the room, which instance of
// an object is followed, slots and their reuse, and saved camera lists.
#include <gtest/gtest.h>

#include <vector>

#include "core/runtime/instance.h"
#include "core/runtime/rvalue.h"
#include "objects/objects_test_support.h"
#include "rooms/cameras.h"
#include "rooms/room.h"

namespace {

class Cameras : public InstanceFixture {
protected:
    void SetUp() override {
        InstanceFixture::SetUp();
        Define(1);
        Link();
        room->width = 2000;
        room->height = 1000;
        Camera_List().Clear();
    }
    void TearDown() override {
        Camera_List().Clear();
        InstanceFixture::TearDown();
    }
    CViewCamera* Follower(int32_t target, int32_t border, int32_t speed) {
        return Camera_List().CreateFromRoomView(0, 0, 640, 360, border, border, speed, speed, target);
    }
};

TEST_F(Cameras, FollowsWithinBordersAndStopsAtTheRoomEdge) {
    CInstance* player = Make(0, 100, 50);
    CViewCamera* camera = Follower(player->id, 32, -1);
    const float expected[][2] = {{100, 0}, {608, 0}, {700, 92}, {1990, 1360}};
    for (const auto& [x, viewX] : expected) {
        player->x = x;
        camera->UpdateFollow();
        EXPECT_EQ(camera->viewX, viewX) << x;
    }
    // A border of at least half the view centres the instance, then the room clamps.
    camera->hborder = 400;
    player->x = 1000;
    camera->UpdateFollow();
    EXPECT_EQ(camera->viewX, 680);
}

TEST_F(Cameras, SpeedLimitsTheMove) {
    CInstance* player = Make(0, 1000, 50);
    CViewCamera* camera = Follower(player->id, 32, 4);
    camera->UpdateFollow();
    EXPECT_EQ(camera->viewX, 4);
    camera->hspeed = 0;
    camera->UpdateFollow();
    EXPECT_EQ(camera->viewX, 4);
}

TEST_F(Cameras, ObjectTargetFollowsTheOldestInstanceAndRoomsSmallerThanTheView) {
    CInstance* first = Make(0, 900, 0);
    Make(0, 100, 0);
    CViewCamera* camera = Follower(0, 400, -1);
    camera->UpdateFollow();
    EXPECT_EQ(camera->viewX, first->x - 320);
    room->width = 500;
    camera->UpdateFollow();
    EXPECT_EQ(camera->viewX, -140);
}

TEST_F(Cameras, SlotsAreIdsAndAreReused) {
    CCameraList& list = Camera_List();
    CViewCamera* a = list.Create();
    CViewCamera* b = list.Create();
    EXPECT_EQ(a->GetId(), 0);
    EXPECT_EQ(b->GetId(), 1);
    list.SetActive(0);
    list.Destroy(0);
    EXPECT_EQ(list.Active(), nullptr);
    EXPECT_EQ(list.Find(0), nullptr);
    EXPECT_EQ(list.Create()->GetId(), 0);
}

TEST_F(Cameras, SavedSlotsLoadBackExactly) {
    CCameraList& list = Camera_List();
    for (int i = 0; i < 4; ++i) list.Create()->viewX = float(i * 10);
    list.Destroy(1);
    list.Destroy(2);
    ByteValueBuffer saved;
    list.SaveToBuffer(saved);
    list.Clear();
    list.Create();
    saved.Seek(0);
    ASSERT_TRUE(list.LoadFromBuffer(saved));
    EXPECT_EQ(list.Count(), 2);
    ASSERT_NE(list.Find(0), nullptr);
    ASSERT_NE(list.Find(3), nullptr);
    EXPECT_EQ(list.Find(3)->viewX, 30.0f);

    // A capacity or id beyond the limit is refused before anything is made.
    for (int32_t bad : {-1, kCameraListMaxCapacity + 1}) {
        ByteValueBuffer hostile;
        ValueBuffer_PutS32(hostile, bad);
        hostile.Seek(0);
        EXPECT_FALSE(list.LoadFromBuffer(hostile)) << bad;
        EXPECT_EQ(list.Count(), 0);
    }
    // A record cut short after a whole camera keeps none of what it read.
    ByteValueBuffer cut(saved.Data(), saved.Size() - 4);
    EXPECT_FALSE(list.LoadFromBuffer(cut));
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(Cameras, ListsWithIdsNearTheLimitSaveAndLoadAgain) {
    // Growth for a slot near the limit (slot + 16) or far into the list (doubling) stops at the limit,
    // so the capacity that is saved never exceeds what the load accepts.
    CCameraList& list = Camera_List();
    const std::vector<std::vector<int32_t>> cases = {{3, kCameraListMaxCapacity - 6},
                                                     {kCameraListMaxCapacity - 1},
                                                     {3, 40000, 50000}};
    for (const std::vector<int32_t>& ids : cases) {
        list.Clear();
        for (int32_t id : ids) list.Add(new CViewCamera, id);
        EXPECT_LE(list.Capacity(), kCameraListMaxCapacity) << ids.back();
        ByteValueBuffer saved;
        list.SaveToBuffer(saved);
        saved.Seek(0);
        ASSERT_TRUE(list.LoadFromBuffer(saved)) << ids.back();
        EXPECT_EQ(list.Count(), int32_t(ids.size())) << ids.back();
        for (int32_t id : ids) EXPECT_NE(list.Find(id), nullptr) << id;
    }
    list.Clear();
}

}  // namespace

// Moving views and setting up view areas: the set-up cache and its least-recently-used replacement,
// older games' own following, the placement records with the port scale, and the default camera.
#include <gtest/gtest.h>

#include <vector>

#include "core/runtime/instance.h"
#include "gfx/display_view.h"
#include "objects/objects_test_support.h"
#include "rooms/cameras.h"
#include "rooms/room.h"
#include "rooms/room_draw.h"
#include "rooms/room_variables.h"
#include "rooms/view_setup.h"

namespace {

struct Recorded {
    std::vector<int32_t> set, cleared;
    std::vector<ViewPlacement> placements;
};
Recorded g_recorded;

class ViewSetup : public InstanceFixture {
protected:
    void SetUp() override {
        InstanceFixture::SetUp();
        Define(1);
        Link();
        room->width = 2000;
        room->height = 1000;
        Camera_List().Clear();
        CameraSetupCache_Clear();
        g_recorded = Recorded{};
        ViewPlacementHooks hooks;
        hooks.set = [](int32_t slot, const ViewPlacement& p) {
            g_recorded.set.push_back(slot);
            g_recorded.placements.push_back(p);
        };
        hooks.clear = [](int32_t slot) { g_recorded.cleared.push_back(slot); };
        hooks.surfaceSize = [](int* w, int* h) {
            *w = 1280;
            *h = 480;
        };
        View_SetPlacementHooks(hooks);
        PortScale() = PortScaleFactors{};
    }
    void TearDown() override {
        View_SetPlacementHooks(ViewPlacementHooks{});
        PortScale() = PortScaleFactors{};
        CameraSetupCache_Clear();
        Camera_List().Clear();
        DefaultCameraId() = -1;
        InstanceFixture::TearDown();
    }
};

TEST_F(ViewSetup, CacheHitsRepeatedAreasAndReplacesTheLeastRecentlyUsed) {
    CViewCamera* camera = Camera_List().Create();
    View_SetAreaOnCamera(10, 20, 320, 240, 0, camera);
    View_SetAreaOnCamera(0, 0, 64, 64, 0, camera);
    View_SetAreaOnCamera(10, 20, 320, 240, 0, camera);
    EXPECT_EQ(CameraSetupCache_Used(), 2);
    EXPECT_EQ(camera->viewX, 10);
    EXPECT_FLOAT_EQ(camera->invView.m[12], 170);  // centred on the area
    EXPECT_FLOAT_EQ(GR_D3D_GetViewArea().width, 320);

    // Sixteen areas fill the cache over sixteen frames; the first is used again, so the seventeenth
    // area replaces the second.
    CameraSetupCache_Clear();
    for (int i = 0; i < kCameraSetupCacheSize; ++i) {
        GR_D3D_AdvanceFrameCounter();
        View_SetAreaOnCamera(float(i), 0, 100, 100, 0, camera);
    }
    GR_D3D_AdvanceFrameCounter();
    View_SetAreaOnCamera(0, 0, 100, 100, 0, camera);
    GR_D3D_AdvanceFrameCounter();
    View_SetAreaOnCamera(500, 0, 100, 100, 0, camera);
    EXPECT_EQ(CameraSetupCache_Used(), kCameraSetupCacheSize);
    EXPECT_TRUE(CameraSetupCache_Holds(0, 0, 100, 100, 0));
    EXPECT_FALSE(CameraSetupCache_Holds(1, 0, 100, 100, 0));
    EXPECT_TRUE(CameraSetupCache_Holds(500, 0, 100, 100, 0));
    EXPECT_TRUE(CameraSetupCache_Holds(2.000001f, 0, 100, 100, 0));  // within the tolerance
}

TEST_F(ViewSetup, OlderGamesFollowTheirTargetAtTheirSpeed) {
    CInstance* target = Make(0, 100, 50);
    RoomView& view = room->views[0];
    view.viewWidth = 200;
    view.viewHeight = 200;
    view.borderX = view.borderY = 32;
    view.hspeed = 4;
    view.object = target->id;
    View_FollowTarget(view);
    EXPECT_EQ(view.viewX, 0);
    target->x = 300;
    for (float expected : {4.0f, 8.0f}) {
        View_FollowTarget(view);
        EXPECT_EQ(view.viewX, expected);
    }
    for (int i = 0; i < 40; ++i) View_FollowTarget(view);
    EXPECT_EQ(view.viewX, 132);  // the target is 32 pixels inside the right edge again

    // A deactivated target leaves the view alone.
    target->flags |= INSTANCE_FLAG_DEACTIVATED;
    target->x = 1900;
    View_FollowTarget(view);
    EXPECT_EQ(view.viewX, 132);
}

TEST_F(ViewSetup, PlacementsAndPortScale) {
    room->viewsEnabled = true;
    for (int i = 0; i < 2; ++i) {
        RoomView& view = room->views[i];
        view.enabled = true;
        view.portX = 320 * i;
        view.portWidth = 320;
        view.portHeight = 240;
        view.cameraId = 7 + i;
    }
    View_UpdateAll();
    EXPECT_EQ(g_recorded.set, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(g_recorded.cleared, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    ASSERT_EQ(g_recorded.placements.size(), 2u);
    EXPECT_EQ(g_recorded.placements[1].portX, 320);
    EXPECT_EQ(g_recorded.placements[1].cameraId, 8);
    // The ports cover 640 x 240 of a 1280 x 480 surface.
    EXPECT_EQ(PortScale().x, 2);
    EXPECT_EQ(PortScale().y, 2);

    // Views disabled: the records are cleared and the scale stays.
    g_recorded = Recorded{};
    room->viewsEnabled = false;
    View_UpdateAll();
    EXPECT_TRUE(g_recorded.set.empty());
    EXPECT_EQ(g_recorded.cleared.size(), 8u);
    EXPECT_EQ(PortScale().x, 2);
}

TEST_F(ViewSetup, SetAreaGoesThroughTheDefaultCamera) {
    // Without a default camera the device's area is set directly.
    View_SetArea(0, 0, 50, 40, 0);
    EXPECT_EQ(GR_D3D_GetViewArea().width, 50);
    EXPECT_EQ(Camera_List().Active(), nullptr);

    View_CreateDefaultCamera();
    View_SetArea(5, 6, 300, 200, 0);
    CViewCamera* camera = Camera_List().Find(DefaultCameraId());
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(Camera_List().Active(), camera);
    EXPECT_EQ(camera->viewWidth, 300);
    EXPECT_NEAR(GR_D3D_GetViewArea().x, 5, 1e-3);
    EXPECT_NEAR(GR_D3D_GetViewArea().height, 200, 1e-3);
}

}  // namespace

namespace {

// The view variables read and write the running room's view records; the view being drawn is 0
// outside the draw pass.
TEST_F(ViewSetup, ViewVariablesOfTheRunningRoom) {
    RoomVariableSource& source = Room_RunningVariables();
    const std::pair<ViewField, double> fields[] = {
        {ViewField::XView, 12.5}, {ViewField::WView, 300},  {ViewField::XPort, 40},   {ViewField::HPort, 200},
        {ViewField::Angle, 30},   {ViewField::HBorder, 64}, {ViewField::VSpeed, 3},   {ViewField::Object, 2},
        {ViewField::SurfaceId, 5}, {ViewField::Camera, 9},  {ViewField::Visible, 1}};
    for (const auto& [field, value] : fields) {
        source.SetView(3, field, value);
        double read = -1;
        ASSERT_TRUE(source.GetView(3, field, &read));
        EXPECT_EQ(read, value) << int(field);
    }
    EXPECT_EQ(room->views[3].portHeight, 200);
    EXPECT_TRUE(room->views[3].enabled);
    EXPECT_EQ(source.ViewCurrent(), 0);
    Room_SetCurrent(nullptr);
    double read = 0;
    EXPECT_FALSE(source.GetView(3, ViewField::XView, &read));
    EXPECT_EQ(source.ViewCurrent(), -1);
    Room_SetCurrent(room);
}

}  // namespace

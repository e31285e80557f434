#include <gtest/gtest.h>

#include "input/io_input.h"
#include "rooms/room.h"
#include "window_fixture.h"

namespace {

class FakeRoom : public WindowRoomSource {
public:
    int width = 1280;
    int height = 960;
    bool onScreen[8] = {};
    int Width() const override { return width; }
    int Height() const override { return height; }
    bool ViewDrawnToScreen(int view) const override { return view >= 0 && view < 8 && onScreen[view]; }
};

DrawnViewPort Port(float vx, float vy, float vw, float vh, float px, float py, float pw, float ph,
                   float angle = 0.0f, int camera = -1) {
    DrawnViewPort p;
    p.viewX = vx, p.viewY = vy, p.viewWidth = vw, p.viewHeight = vh;
    p.portX = px, p.portY = py, p.portWidth = pw, p.portHeight = ph;
    p.angle = angle;
    p.cameraId = camera;
    return p;
}

class CoordinatesTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        Console_Settings().gameFormat2 = false;
        Create(640, 480);
        Window_InitViews();
    }
    void TearDown() override {
        Runner_SetCurrentRoom(nullptr);
        WindowTest::TearDown();
    }
    void UseRoom() { Runner_SetCurrentRoom(&room); }
    void ShowPort(int index, const DrawnViewPort& port) {
        View_RecordPort(index, port);
        room.onScreen[index] = true;
    }
    void ExpectRoom(int x, int y, int rx, int ry) {
        int ox = 0, oy = 0;
        Window_ToRoomPosition(x, y, ox, oy);
        EXPECT_EQ(ox, rx) << "window " << x << "," << y;
        EXPECT_EQ(oy, ry) << "window " << x << "," << y;
    }
    FakeRoom room;
};

TEST_F(CoordinatesTest, WithoutViewsTheWindowScalesToTheRoom) {
    ExpectRoom(100, 50, 100, 50);  // no room: the window position itself
    UseRoom();
    ExpectRoom(100, 50, 200, 100);
    View_RecordPort(0, Port(0, 0, 100, 100, 0, 0, 640, 480));  // recorded but its view is hidden
    ExpectRoom(100, 50, 200, 100);
    Input_SetDeviceRawPosition(0, 320, 240);
    EXPECT_EQ(Mouse_GetRoomX(0), 640);
    EXPECT_EQ(Mouse_GetRoomY(0), 480);
    EXPECT_EQ(Mouse_GetRoomX(10), 0);
    Runner_SetCurrentRoom(nullptr);
    EXPECT_EQ(Mouse_GetRoomX(0), 320);
}

// The window follows the running room through the rooms' current-room hook: its size and which of
// its views are drawn to the screen.
TEST_F(CoordinatesTest, TheWindowFollowsTheRunningRoom) {
    CRoom running;
    running.width = 1280;
    running.height = 960;
    Room_SetCurrentHook(Window_FollowRoom);
    Room_SetCurrent(&running);
    ExpectRoom(100, 50, 200, 100);
    // A view drawn to the screen takes over; one drawn to a surface does not.
    View_RecordPort(0, Port(0, 0, 100, 100, 0, 0, 640, 480));
    running.views[0].enabled = true;
    running.views[0].surfaceId = 3;
    ExpectRoom(100, 50, 200, 100);
    running.views[0].surfaceId = -1;
    ExpectRoom(320, 240, 50, 50);
    Room_SetCurrent(nullptr);
    ExpectRoom(100, 50, 100, 50);
    Room_SetCurrentHook(nullptr);
}

TEST_F(CoordinatesTest, AMinimisedWindowConvertsWithItsLastSize) {
    UseRoom();
    window.clientWidth = 0;
    window.clientHeight = 0;
    ExpectRoom(100, 50, 200, 100);
    ShowPort(0, Port(100, 200, 320, 240, 0, 0, 640, 480));
    ExpectRoom(320, 240, 260, 320);
    int rx = 0, ry = 0;
    EXPECT_TRUE(View_WindowToRoom(0, 320, 240, rx, ry));
    EXPECT_EQ(rx, 260);
    EXPECT_EQ(Window_GetApplicationSurfaceRect().x2, 0);
    // Zero scale factors from the drawing code cannot divide by zero either.
    Window_SetAppSurfaceScale(0.0f, 0.0f);
    ExpectRoom(320, 240, 260, 320);
}

TEST_F(CoordinatesTest, LegacyViewPortsConvertAndContain) {
    UseRoom();
    ShowPort(0, Port(100, 200, 320, 240, 0, 0, 640, 480));
    ShowPort(1, Port(1000, 1000, 160, 120, 320, 0, 320, 240));
    struct Case {
        int x, y, rx, ry, index;
    };
    const Case cases[] = {
        {400, 100, 1040, 1050, 1},  // inside port 1, which is visited first
        {100, 400, 150, 400, 0},    // port 1's conversion falls outside its view: port 0
        {320, 240, 260, 320, 0},
    };
    for (const Case& c : cases) {
        ExpectRoom(c.x, c.y, c.rx, c.ry);
        EXPECT_EQ(View_FindUnderPoint(c.x, c.y), c.index);
    }
    // No port contains the point: the conversion through the lowest candidate stands.
    View_ClearPort(0);
    room.onScreen[0] = false;
    ExpectRoom(10, 400, 845, 1200);
    EXPECT_EQ(View_FindUnderPoint(10, 400), -1);
}

TEST_F(CoordinatesTest, RotatedViewsRoundTrip) {
    UseRoom();
    ShowPort(0, Port(0, 0, 640, 480, 0, 0, 640, 480, 90.0f));
    ExpectRoom(330, 240, 320, 250);
    int wx = 0, wy = 0;
    View_RoomToWindow(0, 320.0f, 250.0f, wx, wy);
    EXPECT_EQ(wx, 330);
    EXPECT_EQ(wy, 240);
    View_RoomToWindow(0, 40.0f, 30.0f, wx, wy);
    int rx = 0, ry = 0;
    ASSERT_TRUE(View_WindowToRoom(0, wx, wy, rx, ry));
    EXPECT_EQ(rx, 40);
    EXPECT_EQ(ry, 30);
}

TEST_F(CoordinatesTest, PortsWithoutAreaOrRecordConvertNothing) {
    int rx = 7, ry = 7;
    EXPECT_FALSE(View_WindowToRoom(0, 1, 1, rx, ry));
    View_RecordPort(0, Port(0, 0, 100, 100, 0, 0, 0, 480));
    EXPECT_FALSE(View_WindowToRoom(0, 1, 1, rx, ry));
    EXPECT_FALSE(View_WindowToRoom(40, 1, 1, rx, ry));
    EXPECT_EQ(rx, 7);
    int wx = 0, wy = 0;
    View_RoomToWindow(5, 2.5f, 3.5f, wx, wy);  // not recorded: rounded to even
    EXPECT_EQ(wx, 2);
    EXPECT_EQ(wy, 4);
    View_RecordPort(1, Port(0, 0, 0, 100, 0, 0, 640, 480));
    View_RoomToWindow(1, 10.4f, 3.0f, wx, wy);
    EXPECT_EQ(wx, 10);
}

TEST_F(CoordinatesTest, RecordedPortCountFollowsTheFlags) {
    View_RecordPort(0, Port(0, 0, 1, 1, 0, 0, 1, 1));
    View_RecordPort(0, Port(0, 0, 1, 1, 0, 0, 1, 1));
    View_RecordPort(31, Port(0, 0, 1, 1, 0, 0, 1, 1));
    View_RecordPort(32, Port(0, 0, 1, 1, 0, 0, 1, 1));
    EXPECT_EQ(View_RecordedPortCount(), 2);
    View_ClearPort(0);
    View_ClearPort(0);
    View_ClearPort(-1);
    EXPECT_EQ(View_RecordedPortCount(), 1);
    Window_InitViews();
    EXPECT_EQ(View_RecordedPortCount(), 0);
    EXPECT_TRUE(Window_GetAppSurfaceAutoDraw());
}

TEST_F(CoordinatesTest, KeepAspectLetterboxesOnlyAnApplicationSurfaceInUse) {
    // Without an application surface the room is drawn over the whole client, kept aspect or not, so
    // the conversions use all of it (the letterbox of a surface in use: the surfaces game test).
    Window_Shutdown();
    Create(640, 480, kInfoKeepAspect);
    window.clientWidth = 1000;
    window.clientHeight = 480;
    const WindowRect full = Window_GetApplicationSurfaceRect();
    EXPECT_EQ(full.x1, 0);
    EXPECT_EQ(full.y1, 0);
    EXPECT_EQ(full.x2, 1000);
    EXPECT_EQ(full.y2, 480);
    ExpectRoom(500, 240, 500, 240);
    UseRoom();
    ExpectRoom(500, 240, 640, 480);
}

bool FakeCamera(int id, float inv[16], float viewProj[16]) {
    if (id != 3) return false;
    for (int i = 0; i < 16; ++i) inv[i] = viewProj[i] = 0.0f;
    // Normalised device coordinates -1..1 cover room x 100..740 and y 50..530.
    inv[0] = 320.0f, inv[12] = 420.0f, inv[5] = 240.0f, inv[13] = 290.0f, inv[15] = 1.0f;
    viewProj[0] = 1.0f / 320.0f, viewProj[12] = -420.0f / 320.0f;
    viewProj[5] = 1.0f / 240.0f, viewProj[13] = -290.0f / 240.0f, viewProj[15] = 1.0f;
    return true;
}

TEST_F(CoordinatesTest, CamerasConvertThroughTheirMatrices) {
    Console_Settings().gameFormat2 = true;
    Window_SetCameraLookup(&FakeCamera);
    UseRoom();
    ShowPort(0, Port(0, 0, 640, 480, 0, 0, 640, 480, 0.0f, 3));
    ExpectRoom(320, 240, 420, 290);
    ExpectRoom(0, 0, 100, 50);
    int wx = 0, wy = 0;
    View_RoomToWindow(0, 420.0f, 290.0f, wx, wy);
    EXPECT_EQ(wx, 320);
    EXPECT_EQ(wy, 240);

    // A port whose camera is gone gives the point in port pixels.
    ShowPort(1, Port(0, 0, 640, 480, 100, 100, 200, 200, 0.0f, 9));
    ExpectRoom(150, 120, 50, 20);
    EXPECT_EQ(View_FindUnderPoint(150, 120), 1);
    EXPECT_EQ(View_FindUnderPoint(50, 50), 0);
}

}  // namespace

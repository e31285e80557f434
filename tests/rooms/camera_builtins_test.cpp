// The camera and view built-ins called as compiled code calls them: new cameras' defaults, setters
// that mark the view changed and getters that rebuild, matrix arrays and their errors, targets as
// references, the view records of the current room, and the registration order.
#include <gtest/gtest.h>

#include <cmath>

#include "core/runtime/builtin_registry.h"
#include "core/runtime/result_arrays.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_string.h"
#include "objects/objects_test_support.h"
#include "rooms/cameras.h"
#include "rooms/room.h"
#include "rooms/rooms_entry.h"

namespace {

// Camera and view functions are called by name and judged twice: by what they answer, and by the
// state behind them, read straight from Camera_List() or room->views. SetUp empties the camera
// list and registers the functions after the base fixture is ready; TearDown empties the list
// before the base goes. Errors gather in s_errors, which tests compare in full and in order, so an
// unexpected one fails them too. Real and Matrix read a result and then release it, while tests
// that need its kind use Call directly.
class CameraBuiltins : public InstanceFixture {
protected:
    void SetUp() override {
        InstanceFixture::SetUp();
        Camera_List().Clear();
        // Taken before registering, so the offsets in the order test count from the first camera
        // entry, whatever is in the registry already.
        firstEntry = Builtin_Count();
        Camera_RegisterFunctions();
    }
    void TearDown() override {
        Camera_List().Clear();
        InstanceFixture::TearDown();
    }
    static double Real(const char* name, std::vector<RValue> args) {
        RValue v = Call(name, nullptr, std::move(args));
        const double real = RValue_GetReal(v);
        RValue_ReleaseIfCounted(v);
        return real;
    }
    // The 16 reals of a matrix result.
    static std::vector<float> Matrix(const char* name, int32_t camera) {
        RValue v = Call(name, nullptr, {Num(camera)});
        std::vector<float> out;
        // Anything but an array gives an empty vector, so callers assert a size of 16 before they
        // index. Elements are narrowed to float for comparison with the camera's own matrices.
        if (RValue_Kind(v) == VALUE_ARRAY && v.array != nullptr) {
            for (int i = 0; i < v.array->Length(); ++i) out.push_back(float(v.array->ElementAt(i)->real));
        }
        RValue_ReleaseIfCounted(v);
        return out;
    }
    static RValue Array(int n) {
        RValue v;
        std::vector<double> reals(size_t(n), 1.0);
        Array_FromReals(v, n, reals.data());
        return v;
    }
    int32_t firstEntry = 0;
};

TEST_F(CameraBuiltins, RegisteredOnceInOrder) {
    ASSERT_EQ(Builtin_Count() - firstEntry, 47);
    // An entry inserted or moved shifts the ones behind it, so a few names along the list pin the
    // order; offset 46 is the last of the 47.
    const std::pair<int, const char*> spots[] = {
        {0, "camera_create"},         {7, "camera_set_view_mat"},     {9, "camera_set_update_script"},
        {32, "camera_get_view_target"}, {33, "view_get_camera"},      {46, "view_set_surface_id"}};
    for (const auto& [offset, name] : spots) EXPECT_STREQ(Builtin_EntryAt(firstEntry + offset).name, name);
    // The registered count is a minimum here: the defaults test passes ten arguments, and a call
    // with three is refused.
    EXPECT_EQ(Builtin_EntryAt(firstEntry + 1).argumentCount, 4);  // camera_create_view
}

TEST_F(CameraBuiltins, CreateViewHasTheDefaultsAndIsCentred) {
    const int32_t id = int32_t(Real("camera_create_view", {Num(0), Num(0), Num(640), Num(360)}));
    const CViewCamera* camera = Camera_List().Find(id);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera->target, -1);
    EXPECT_EQ(camera->hspeed, -1);
    EXPECT_EQ(camera->vspeed, -1);
    EXPECT_EQ(camera->hborder, 0);
    EXPECT_EQ(camera->vborder, 0);
    EXPECT_EQ(camera->angle, 0);
    EXPECT_FALSE(camera->IsViewChanged());
    // The inverse view carries the camera's centre: 0 + 640 / 2 = 320 across and 0 + 360 / 2 = 180
    // down.
    EXPECT_FLOAT_EQ(camera->invView.m[12], 320);
    EXPECT_FLOAT_EQ(camera->invView.m[13], 180);
    // Optional arguments in order: angle, target, speeds, borders.
    const int32_t full = int32_t(Real("camera_create_view",
                                      {Num(0), Num(0), Num(100), Num(50), Num(0), Num(7), Num(2), Num(3), Num(4), Num(5)}));
    // The tenth and the seventh argument: after x, y, width and height come angle 0, target 7,
    // speeds 2 and 3, and borders 4 and 5.
    EXPECT_EQ(Real("camera_get_view_border_y", {Num(full)}), 5);
    EXPECT_EQ(Real("camera_get_view_speed_x", {Num(full)}), 2);
}

TEST_F(CameraBuiltins, CountErrorsAndMissingCameras) {
    EXPECT_EQ(Real("camera_create", {Num(1)}), -1);
    EXPECT_EQ(Camera_List().Count(), 0);
    EXPECT_EQ(Real("camera_create_view", {Num(0), Num(0), Num(1)}), -1);
    EXPECT_EQ(Real("camera_get_view_x", {}), -1);
    const std::vector<std::string> expected = {"camera_create() - doesn't take any arguments",
                                               "camera_create_view() - must have at least 4 arguments",
                                               "camera_get_view_x() - wrong number of arguments"};
    EXPECT_EQ(s_errors, expected);
    EXPECT_EQ(Camera_List().Count(), 0);

    // A destroyed camera reads as the preset; a missing default id is not taken.
    const int32_t id = int32_t(Real("camera_create", {}));
    // Written through the reference that DefaultCameraId returns, so the built-in is first tried
    // with an id that names no camera.
    DefaultCameraId() = id;
    Real("camera_set_default", {Num(99)});
    EXPECT_EQ(Real("camera_get_default", {}), id);
    Real("camera_destroy", {Num(id)});
    EXPECT_EQ(Real("camera_get_view_x", {Num(id)}), -1);
    EXPECT_EQ(Real("camera_get_default", {}), -1);
    // Still the three count errors from above: a missing camera answers its preset without raising
    // one.
    EXPECT_EQ(s_errors.size(), 3u);
}

TEST_F(CameraBuiltins, PositionMarksTheViewAndGettersFollow) {
    const int32_t id = int32_t(Real("camera_create_view", {Num(0), Num(0), Num(640), Num(360)}));
    Real("camera_set_view_speed", {Num(id), Num(4), Num(4)});
    // Setting the speed leaves the view as built. A new position marks it as changed, and by the
    // time the matrix getter further down has answered, the view is rebuilt and the mark is gone.
    EXPECT_FALSE(Camera_List().Find(id)->IsViewChanged());
    Real("camera_set_view_pos", {Num(id), Num(100), Num(40)});
    EXPECT_TRUE(Camera_List().Find(id)->IsViewChanged());
    EXPECT_EQ(Real("camera_get_view_x", {Num(id)}), 100);
    EXPECT_EQ(Real("camera_get_view_y", {Num(id)}), 40);
    EXPECT_EQ(Real("camera_get_view_width", {Num(id)}), 640);

    // The matrix returned is the one a camera built at the new position has.
    CViewCamera reference;
    reference.viewWidth = 640;
    reference.viewHeight = 360;
    // Takes the centre, not the corner: 100 + 640 / 2 = 420 and 40 + 360 / 2 = 220.
    reference.BuildOrthographic(420, 220);
    const std::vector<float> view = Matrix("camera_get_view_mat", id);
    ASSERT_EQ(view.size(), 16u);
    for (int i = 0; i < 16; ++i) EXPECT_FLOAT_EQ(view[size_t(i)], reference.view.m[i]) << i;
    EXPECT_FALSE(Camera_List().Find(id)->IsViewChanged());
    // The projection comes back as the device gets it: y flipped.
    const std::vector<float> projection = Matrix("camera_get_proj_mat", id);
    ASSERT_EQ(projection.size(), 16u);
    EXPECT_FLOAT_EQ(projection[5], -reference.projection.m[5]);
    EXPECT_FLOAT_EQ(projection[0], reference.projection.m[0]);
}

TEST_F(CameraBuiltins, MatrixArraysAreCheckedBeforeAnythingChanges) {
    const int32_t id = int32_t(Real("camera_create_view", {Num(0), Num(0), Num(640), Num(360)}));
    const Matrix44 before = Camera_List().Find(id)->view;
    Call("camera_set_view_mat", nullptr, {Num(id), Array(9)});
    Call("camera_set_view_mat", nullptr, {Num(id), Num(3)});
    Call("camera_set_proj_mat", nullptr, {Num(id), Array(15)});
    const std::vector<std::string> expected = {"camera_set_view_mat() - must be 16 entries in array",
                                               "camera_set_view_mat() - array invalid (has it been created properly?)",
                                               "camera_set_proj_mat() - must be 16 entries in array"};
    EXPECT_EQ(s_errors, expected);
    // Compared byte for byte with the copy made before the refused calls, so even a partly copied
    // array would show.
    EXPECT_EQ(std::memcmp(before.m, Camera_List().Find(id)->view.m, sizeof before.m), 0);

    // A pending position is built first, then the matrix set wins.
    Real("camera_set_view_pos", {Num(id), Num(50), Num(50)});
    Call("camera_set_view_mat", nullptr, {Num(id), Array(16)});
    const CViewCamera* camera = Camera_List().Find(id);
    // The mark has to be gone: a rebuild still pending would replace the array's matrix at the
    // next getter.
    EXPECT_FALSE(camera->IsViewChanged());
    EXPECT_EQ(camera->view.m[0], 1.0f);
    // Array(16) holds sixteen ones, so a 1 off the diagonal shows that the array itself arrived,
    // not an identity matrix.
    EXPECT_EQ(camera->view.m[1], 1.0f);
    EXPECT_FALSE(camera->IsOrthographic());
}

TEST_F(CameraBuiltins, ScriptsTargetsAndTheActiveCamera) {
    const int32_t id = int32_t(Real("camera_create", {}));
    Real("camera_set_update_script", {Num(id), Num(4)});
    EXPECT_EQ(Real("camera_get_update_script", {Num(id)}), 4);
    EXPECT_EQ(Real("camera_get_begin_script", {Num(id)}), -1);
    Call("camera_set_end_script", nullptr, {Num(id), Num(2)});
    RValue name;
    RValue_FromText(name, "not a script");
    Call("camera_set_end_script", nullptr, {Num(id), name});
    ASSERT_EQ(s_errors.size(), 1u);
    EXPECT_EQ(s_errors[0], "camera_set_end_script :: invalid script reference");
    // The refused text leaves the earlier script number in place.
    EXPECT_EQ(Real("camera_get_end_script", {Num(id)}), 2);

    // Object and instance targets come back as references of their number; none as a real.
    for (int32_t target : {3, 100005}) {
        Real("camera_set_view_target", {Num(id), Num(target)});
        RValue v = Call("camera_get_view_target", nullptr, {Num(id)});
        EXPECT_EQ(RValue_Kind(v), VALUE_REF) << target;
        EXPECT_EQ(RefId(v), target);
    }
    Real("camera_set_view_target", {Num(id), Num(-1)});
    RValue none = Call("camera_get_view_target", nullptr, {Num(id)});
    EXPECT_EQ(RValue_Kind(none), VALUE_REAL);
    EXPECT_EQ(none.real, -1);

    EXPECT_EQ(Real("camera_get_active", {}), -1);
    Camera_List().SetActive(id);
    EXPECT_EQ(Real("camera_get_active", {}), id);
    Real("camera_destroy", {Num(id)});
    // Destroying the active camera also ends its being active, so no stale id is answered.
    EXPECT_EQ(Real("camera_get_active", {}), -1);
}

TEST_F(CameraBuiltins, ViewsOfTheCurrentRoom) {
    // Setters round halves to even; indices outside 0..7 address view 0.
    Real("view_set_visible", {Num(0), Num(0.6)});
    EXPECT_TRUE(room->views[0].enabled);
    // 0.5 rounds to the even 0 and hides the view, while 0.6 rounds to 1. In the same way 12.5
    // below gives 12 and 7.5 gives 8.
    Real("view_set_visible", {Num(0), Num(0.5)});
    EXPECT_FALSE(room->views[0].enabled);
    Real("view_set_xport", {Num(9), Num(12.5)});
    EXPECT_EQ(room->views[0].portX, 12);
    EXPECT_EQ(Real("view_get_xport", {Num(9)}), 12);
    EXPECT_EQ(Real("view_get_xport", {Num(-3)}), 12);
    Real("view_set_camera", {Num(2), Num(5)});
    Real("view_set_surface_id", {Num(2), Num(7.5)});
    EXPECT_EQ(Real("view_get_camera", {Num(2)}), 5);
    EXPECT_EQ(Real("view_get_surface_id", {Num(2)}), 8);

    // Without a room the getters answer their column and the setters do nothing.
    Room_SetCurrent(nullptr);
    EXPECT_EQ(Real("view_get_camera", {Num(0)}), 0);
    EXPECT_EQ(Real("view_get_visible", {Num(0)}), -1);
    EXPECT_EQ(Real("view_get_hport", {Num(0)}), -1);
    Real("view_set_hport", {Num(0), Num(1)});
    // The room comes back so that its view can be read: the height is still 480, so the 1 was not
    // stored.
    Room_SetCurrent(room);
    EXPECT_EQ(room->views[0].portHeight, 480);
}

}  // namespace

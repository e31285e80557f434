// The camera and view built-ins: cameras are made, destroyed, set up and read through their ids in
// the camera list; the view built-ins read and change the eight views of the current room.
//
// Camera built-ins preset their result to -1, check their argument count, and do nothing more when
// no camera has the id given (no message). View built-ins address view 0 for an index outside 0..7
// and are silent without a current room.
#include <cmath>

#include "core/runtime/argument_coercion.h"
#include "core/runtime/builtin_registry.h"
#include "core/runtime/result_arrays.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_error.h"
#include "rooms/cameras.h"
#include "rooms/room.h"
#include "rooms/rooms_entry.h"

namespace {

// Presets the result and checks the count; false (error raised) when it is not the one required.
bool Begin(RValue& result, int argc, int required, const char* name) {
    RValue_FromReal(result, -1.0);
    if (argc == required) return true;
    Error_Raise("%s() - wrong number of arguments", name);
    return false;
}

// The camera named by the first argument, after Begin; null when the count is wrong or no camera
// has that id.
CViewCamera* CameraArg(RValue& result, int argc, RValue* args, int required, const char* name) {
    if (!Begin(result, argc, required, name)) return nullptr;
    // Reached only when the count matched, so argument 0 is there to read. Built-ins that take no
    // camera id call Begin directly instead.
    return Camera_List().Find(Arg_GetInt32(args, 0));
}

void F_CameraCreate(RValue& result, CInstance*, CInstance*, int argc, RValue*) {
    RValue_FromReal(result, -1.0);
    if (argc != 0) {
        Error_Raise("camera_create() - doesn't take any arguments");
        return;
    }
    // Scripts hold only this number; the other built-ins turn it back into a camera with Find,
    // which is why a destroyed camera shows up as an unknown id and not as a bad pointer.
    RValue_FromReal(result, Camera_List().Create()->GetId());
}

void F_CameraCreateView(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    RValue_FromReal(result, -1.0);
    if (argc < 4) {
        Error_Raise("camera_create_view() - must have at least 4 arguments");
        return;
    }
    CViewCamera* camera = Camera_List().Create();
    // The id is kept because the lookup after the arguments works from it and not from the
    // pointer. The result is already set by then, so the script gets the id even when that lookup
    // finds nothing.
    const int32_t id = camera->GetId();
    RValue_FromReal(result, id);
    camera->viewX = Arg_GetFloat(args, 0);
    camera->viewY = Arg_GetFloat(args, 1);
    camera->viewWidth = Arg_GetFloat(args, 2);
    camera->viewHeight = Arg_GetFloat(args, 3);
    // Each optional argument is tested by its own position, so a call may stop after any of them.
    // With 6 arguments the angle and target are taken, both speeds become -1 and both borders 0.
    camera->angle = argc > 4 ? Arg_GetFloat(args, 4) : 0.0f;
    camera->target = argc > 5 ? Arg_GetInt32(args, 5) : -1;
    camera->hspeed = argc > 6 ? Arg_GetFloat(args, 6) : -1.0f;
    camera->vspeed = argc > 7 ? Arg_GetFloat(args, 7) : -1.0f;
    camera->hborder = argc > 8 ? Arg_GetFloat(args, 8) : 0.0f;
    camera->vborder = argc > 9 ? Arg_GetFloat(args, 9) : 0.0f;
    // Reading an argument may run code that destroys cameras: find it again by id.
    if ((camera = Camera_List().Find(id)) == nullptr) return;
    // The position is the top left corner while the projection is built around the centre: x 100
    // with width 640 gives 420, and y 50 with height 360 gives 230.
    camera->BuildOrthographic(camera->viewX + camera->viewWidth * 0.5f, camera->viewY + camera->viewHeight * 0.5f);
}

void F_CameraDestroy(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (CViewCamera* camera = CameraArg(result, argc, args, 1, "camera_destroy")) {
        // The result stays at the preset -1 here, whether a camera was found or not.
        Camera_List().Destroy(camera->GetId());
    }
}

void F_CameraApply(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (CViewCamera* camera = CameraArg(result, argc, args, 1, "camera_apply")) camera->Apply();
}

void F_CameraGetActive(RValue& result, CInstance*, CInstance*, int argc, RValue*) {
    if (!Begin(result, argc, 0, "camera_get_active")) return;
    // With no active camera the preset -1 remains as the answer.
    if (const CViewCamera* camera = Camera_List().Active()) RValue_FromReal(result, camera->GetId());
}

void F_CameraGetDefault(RValue& result, CInstance*, CInstance*, int argc, RValue*) {
    if (!Begin(result, argc, 0, "camera_get_default")) return;
    // The default is stored as a bare id that may outlive its camera. Looking it up first gives -1
    // in that case instead of an id that no longer leads anywhere.
    if (Camera_List().Find(DefaultCameraId()) != nullptr) RValue_FromReal(result, DefaultCameraId());
}

void F_CameraSetDefault(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    // The count is not compared; without an argument there is no id to take.
    if (argc < 1) return;
    const int32_t id = Arg_GetInt32(args, 0);
    // DefaultCameraId hands out the stored id by reference, so this assignment changes the default
    // itself. An unknown id leaves the earlier default in force, and the result is not written on
    // any path.
    if (Camera_List().Find(id) != nullptr) DefaultCameraId() = id;
}

// camera_set_view_mat and camera_set_proj_mat: a 16-entry array, row by row.
template <bool View>
void F_CameraSetMatrix(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const char* name = View ? "camera_set_view_mat" : "camera_set_proj_mat";
    // On a wrong count Begin has raised the error and no argument is read; the next line then
    // returns. The camera is looked up before the array is examined, so an unknown id stays silent
    // even when the array is bad too.
    const int32_t id = Begin(result, argc, 2, name) ? Arg_GetInt32(args, 0) : -1;
    if (argc != 2 || Camera_List().Find(id) == nullptr) return;
    if (RValue_Kind(args[1]) != VALUE_ARRAY || args[1].array == nullptr) {
        Error_Raise("%s() - array invalid (has it been created properly?)", name);
        return;
    }
    RefDynamicArrayOfRValue* array = args[1].array;
    // Exactly 16 entries are required; a longer array is refused and not cut short, so the loop
    // below has an entry for each matrix cell.
    if (array->Length() != 16) {
        Error_Raise("%s() - must be 16 entries in array", name);
        return;
    }
    Matrix44 m;
    // Entry i goes to m[i], so array entries 0 to 3 are the first row. The values collect in a
    // local matrix, and the camera is not touched until all 16 are converted.
    for (int i = 0; i < 16; ++i) m.m[i] = Arg_GetFloat(array->ElementAt(0), i);
    // Looked up a second time because converting the entries may run code that destroys the
    // camera; the earlier lookup only showed that it existed at that moment.
    CViewCamera* camera = Camera_List().Find(id);
    if (camera == nullptr) return;
    // A pending rectangle change must not later overwrite the matrix being set.
    if (camera->IsViewChanged()) camera->Rebuild();
    if (View) {
        camera->SetViewMatrix(m);
    } else {
        camera->SetProjectionMatrix(m);
    }
}

// Chosen at compile time: one template body serves three built-ins, and the argument picks both
// the name used in errors and the camera field.
enum class Script { Begin, End, Update };

template <Script S>
void F_CameraSetScript(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const char* name = S == Script::Begin ? "camera_set_begin_script"
                       : S == Script::End ? "camera_set_end_script"
                                          : "camera_set_update_script";
    CViewCamera* camera = CameraArg(result, argc, args, 2, name);
    if (camera == nullptr) return;
    // The script argument is handed over as it came, with no conversion to a number. S is a
    // constant in each instantiation, so one of these three tests holds.
    if (S == Script::Begin) camera->SetBeginScript(args[1]);
    if (S == Script::End) camera->SetEndScript(args[1]);
    if (S == Script::Update) camera->SetUpdateScript(args[1]);
}

template <Script S>
void F_CameraGetScript(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const char* name = S == Script::Begin ? "camera_get_begin_script"
                       : S == Script::End ? "camera_get_end_script"
                                          : "camera_get_update_script";
    CViewCamera* camera = CameraArg(result, argc, args, 1, name);
    if (camera == nullptr) return;
    // Replaces the preset -1 with the value the camera holds for that script.
    RValue_Assign(result, S == Script::Begin ? camera->beginScript
                          : S == Script::End ? camera->endScript
                                             : camera->updateScript);
}

// Two floats into a pair of camera fields; the rectangle setters mark the view changed.
template <float CViewCamera::*A, float CViewCamera::*B, bool MarksChange>
void SetPair(CViewCamera* camera, RValue* args) {
    // Argument 0 is the camera id, so the pair starts at 1: camera_set_view_pos(id, 32, 64) puts
    // 32 in viewX and 64 in viewY.
    camera->*A = Arg_GetFloat(args, 1);
    camera->*B = Arg_GetFloat(args, 2);
    // Only marks the matrices as out of date. The matrix built-ins call Rebuild when IsViewChanged
    // reports it, so a position and a size set in a row need not each rebuild. Speeds and borders
    // are stored without the mark.
    if (MarksChange) camera->viewChanged = true;
}

void F_CameraSetViewPos(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (CViewCamera* c = CameraArg(result, argc, args, 3, "camera_set_view_pos")) {
        SetPair<&CViewCamera::viewX, &CViewCamera::viewY, true>(c, args);
    }
}
void F_CameraSetViewSize(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (CViewCamera* c = CameraArg(result, argc, args, 3, "camera_set_view_size")) {
        SetPair<&CViewCamera::viewWidth, &CViewCamera::viewHeight, true>(c, args);
    }
}
void F_CameraSetViewSpeed(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (CViewCamera* c = CameraArg(result, argc, args, 3, "camera_set_view_speed")) {
        SetPair<&CViewCamera::hspeed, &CViewCamera::vspeed, false>(c, args);
    }
}
void F_CameraSetViewBorder(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (CViewCamera* c = CameraArg(result, argc, args, 3, "camera_set_view_border")) {
        SetPair<&CViewCamera::hborder, &CViewCamera::vborder, false>(c, args);
    }
}
void F_CameraSetViewAngle(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    if (CViewCamera* c = CameraArg(result, argc, args, 2, "camera_set_view_angle")) {
        // A single value, so SetPair does not fit; the change is marked by hand in the same way.
        c->angle = Arg_GetFloat(args, 1);
        c->viewChanged = true;
    }
}
void F_CameraSetViewTarget(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // The target is stored as a plain integer, with no check that such an instance or object
    // exists, and does not mark the view changed.
    if (CViewCamera* c = CameraArg(result, argc, args, 2, "camera_set_view_target")) c->target = Arg_GetInt32(args, 1);
}

// camera_get_view_mat and camera_get_proj_mat: 16 reals row by row, rebuilt first when the view
// changed. The projection is the one the device gets (y flipped for the render target).
template <bool View>
void F_CameraGetMatrix(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    CViewCamera* camera = CameraArg(result, argc, args, 1, View ? "camera_get_view_mat" : "camera_get_proj_mat");
    if (camera == nullptr) return;
    // Without this, a script that moves the camera and then asks for a matrix would get the one
    // from before the move.
    if (camera->IsViewChanged()) camera->Rebuild();
    Matrix44 m = camera->view;
    if (!View) {
        Matrix44 flip = Matrix_Identity();
        // Entry 5 is row 1, column 1, the y scale: a projection with 0.01 there is answered with
        // -0.01. The product goes into the local copy, so the camera's own projection keeps its
        // sign.
        flip.m[5] = -1.0f;
        Matrix_Multiply(m, camera->projection, flip);
    }
    double reals[16];
    // Widens each float to a double, the type Array_FromReals is given.
    for (int i = 0; i < 16; ++i) reals[i] = m.m[i];
    Array_FromReals(result, 16, reals);
}

// The names are arrays with static storage because a string literal cannot be a template argument,
// and F_CameraGetField takes its name as one.
constexpr char kGetX[] = "camera_get_view_x", kGetY[] = "camera_get_view_y", kGetW[] = "camera_get_view_width",
               kGetH[] = "camera_get_view_height", kGetSpeedX[] = "camera_get_view_speed_x",
               kGetSpeedY[] = "camera_get_view_speed_y", kGetBorderX[] = "camera_get_view_border_x",
               kGetBorderY[] = "camera_get_view_border_y", kGetAngle[] = "camera_get_view_angle";

template <const char* Name, float CViewCamera::*Field>
void F_CameraGetField(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    // Reads the stored field and does not rebuild, so a value just set is visible at once, even
    // while the matrices are still waiting to be rebuilt.
    if (const CViewCamera* camera = CameraArg(result, argc, args, 1, Name)) RValue_FromReal(result, camera->*Field);
}

void F_CameraGetViewTarget(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const CViewCamera* camera = CameraArg(result, argc, args, 1, "camera_get_view_target");
    if (camera == nullptr) return;
    // An instance id or an object index alike comes back as a reference of that number.
    if (camera->target < 0) {
        // A negative number names nothing and goes back as a plain real, such as the -1 that
        // camera_create_view stores without a target. A target of 5 takes the other branch.
        RValue_FromReal(result, camera->target);
    } else {
        RValue_FromRef(result, camera->target);
    }
}

// ---- views

RoomView* ViewArg(RValue* args) {
    CRoom* room = Room_Current();
    // Checked before the index is converted, so without a room the argument is not read at all.
    if (room == nullptr) return nullptr;
    const int32_t index = Arg_GetInt32(args, 0);
    // An index of 3 gives the fourth view, while -1 and 8 both give the first. The pointer leads
    // into the room itself, so what F_ViewSet writes through it changes that room.
    return &room->views[index >= 0 && index < kRoomViewCount ? index : 0];
}

// Selects the view field at compile time for F_ViewGet and F_ViewSet, so a new part needs a case
// in both switches and its own entries in the table.
enum class ViewPart { Camera, Visible, XPort, YPort, WPort, HPort, Surface };

template <ViewPart P>
void F_ViewGet(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const RoomView* view = ViewArg(args);
    // The answers without a current room: camera 0 for view_get_camera, -1 for the rest. For
    // view_get_visible this differs from both real answers, 1 and 0.
    double value = P == ViewPart::Camera ? 0.0 : -1.0;
    if (view != nullptr) {
        switch (P) {
            case ViewPart::Camera: value = view->cameraId; break;
            case ViewPart::Visible: value = view->enabled ? 1.0 : 0.0; break;
            case ViewPart::XPort: value = view->portX; break;
            case ViewPart::YPort: value = view->portY; break;
            case ViewPart::WPort: value = view->portWidth; break;
            case ViewPart::HPort: value = view->portHeight; break;
            case ViewPart::Surface: value = view->surfaceId; break;
        }
    }
    RValue_FromReal(result, value);
}

template <ViewPart P>
void F_ViewSet(RValue&, CInstance*, CInstance*, int, RValue* args) {
    RoomView* view = ViewArg(args);
    if (view == nullptr) return;
    // Rounded to the nearest integer, halves to even.
    const double rounded = std::nearbyint(Arg_GetReal(args, 1));
    // Clamped while still a double, because casting a value outside the int32 range is undefined.
    // 3000000000 becomes 2147483647, and so does a NaN, since fmin returns its other operand. From
    // the rounding above, 2.5 gives 2 and 3.5 gives 4.
    const auto whole = static_cast<int32_t>(std::fmax(std::fmin(rounded, 2147483647.0), -2147483648.0));
    switch (P) {
        case ViewPart::Camera: view->cameraId = whole; break;
        // Tests the rounded value, so visible means 1 or more: 0.6 rounds to 1 and shows the view,
        // while 0.5 rounds to 0 and hides it, as does a negative number.
        case ViewPart::Visible: view->enabled = rounded > 0.5; break;
        case ViewPart::XPort: view->portX = whole; break;
        case ViewPart::YPort: view->portY = whole; break;
        case ViewPart::WPort: view->portWidth = whole; break;
        case ViewPart::HPort: view->portHeight = whole; break;
        case ViewPart::Surface: view->surfaceId = whole; break;
    }
}

struct Entry {
    const char* name;
    BuiltinFn function;
    // For camera_create_view this is the minimum of 4; the function itself accepts up to 10 and
    // looks at argc for the others.
    int32_t argumentCount;
};

// Binds each script name to its function or template instantiation. The counts repeat those the
// camera functions check themselves, so the two must be changed together.
const Entry kCameraBuiltins[] = {
    {"camera_create", F_CameraCreate, 0},
    {"camera_create_view", F_CameraCreateView, 4},
    {"camera_destroy", F_CameraDestroy, 1},
    {"camera_apply", F_CameraApply, 1},
    {"camera_get_active", F_CameraGetActive, 0},
    {"camera_get_default", F_CameraGetDefault, 0},
    {"camera_set_default", F_CameraSetDefault, 1},
    {"camera_set_view_mat", F_CameraSetMatrix<true>, 2},
    {"camera_set_proj_mat", F_CameraSetMatrix<false>, 2},
    {"camera_set_update_script", F_CameraSetScript<Script::Update>, 2},
    {"camera_set_begin_script", F_CameraSetScript<Script::Begin>, 2},
    {"camera_set_end_script", F_CameraSetScript<Script::End>, 2},
    {"camera_set_view_pos", F_CameraSetViewPos, 3},
    {"camera_set_view_size", F_CameraSetViewSize, 3},
    {"camera_set_view_speed", F_CameraSetViewSpeed, 3},
    {"camera_set_view_border", F_CameraSetViewBorder, 3},
    {"camera_set_view_angle", F_CameraSetViewAngle, 2},
    {"camera_set_view_target", F_CameraSetViewTarget, 2},
    {"camera_get_view_mat", F_CameraGetMatrix<true>, 1},
    {"camera_get_proj_mat", F_CameraGetMatrix<false>, 1},
    {"camera_get_update_script", F_CameraGetScript<Script::Update>, 1},
    {"camera_get_begin_script", F_CameraGetScript<Script::Begin>, 1},
    {"camera_get_end_script", F_CameraGetScript<Script::End>, 1},
    {"camera_get_view_x", F_CameraGetField<kGetX, &CViewCamera::viewX>, 1},
    {"camera_get_view_y", F_CameraGetField<kGetY, &CViewCamera::viewY>, 1},
    {"camera_get_view_width", F_CameraGetField<kGetW, &CViewCamera::viewWidth>, 1},
    {"camera_get_view_height", F_CameraGetField<kGetH, &CViewCamera::viewHeight>, 1},
    {"camera_get_view_speed_x", F_CameraGetField<kGetSpeedX, &CViewCamera::hspeed>, 1},
    {"camera_get_view_speed_y", F_CameraGetField<kGetSpeedY, &CViewCamera::vspeed>, 1},
    {"camera_get_view_border_x", F_CameraGetField<kGetBorderX, &CViewCamera::hborder>, 1},
    {"camera_get_view_border_y", F_CameraGetField<kGetBorderY, &CViewCamera::vborder>, 1},
    {"camera_get_view_angle", F_CameraGetField<kGetAngle, &CViewCamera::angle>, 1},
    {"camera_get_view_target", F_CameraGetViewTarget, 1},
    {"view_get_camera", F_ViewGet<ViewPart::Camera>, 1},
    {"view_get_visible", F_ViewGet<ViewPart::Visible>, 1},
    {"view_get_xport", F_ViewGet<ViewPart::XPort>, 1},
    {"view_get_yport", F_ViewGet<ViewPart::YPort>, 1},
    {"view_get_wport", F_ViewGet<ViewPart::WPort>, 1},
    {"view_get_hport", F_ViewGet<ViewPart::HPort>, 1},
    {"view_get_surface_id", F_ViewGet<ViewPart::Surface>, 1},
    {"view_set_camera", F_ViewSet<ViewPart::Camera>, 2},
    {"view_set_visible", F_ViewSet<ViewPart::Visible>, 2},
    {"view_set_xport", F_ViewSet<ViewPart::XPort>, 2},
    {"view_set_yport", F_ViewSet<ViewPart::YPort>, 2},
    {"view_set_wport", F_ViewSet<ViewPart::WPort>, 2},
    {"view_set_hport", F_ViewSet<ViewPart::HPort>, 2},
    {"view_set_surface_id", F_ViewSet<ViewPart::Surface>, 2},
};
// Stops the build when an entry is added or lost without changing this number: 33 camera and 14
// view built-ins.
static_assert(sizeof kCameraBuiltins / sizeof kCameraBuiltins[0] == 47, "the camera and view list has 47 entries");

}  // namespace

void Camera_RegisterFunctions() {
    // The table is constant and its names are string literals, so the pointers passed here stay
    // valid for the whole run.
    for (const Entry& e : kCameraBuiltins) Builtin_Register(e.name, e.function, e.argumentCount, 0);
}

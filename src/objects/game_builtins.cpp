// The Game group of built-ins in its registration order: instance creation, copying, changing,
// destruction and activation here; the queries and geometry (query_builtins.cpp), motion
// (motion_builtins.cpp), motion planning (path_builtins.cpp) and room and game built-ins
// (room_game_builtins.cpp) bound by their natives.
#include "core/runtime/argument_coercion.h"
#include "core/runtime/builtin_list.h"
#include "core/runtime/builtin_registry.h"
#include "core/runtime/instance.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_error.h"
#include "objects/game_natives.h"
#include "objects/instance_lifecycle.h"
#include "objects/object_def.h"
#include "objects/objects_entry.h"
#include "objects/path_natives.h"
#include "rooms/room.h"

namespace {

// The id returned when creation by depth, or a copy, yields no instance.
constexpr int32_t kNoInstanceDepth = -1;
// The id returned when creation on a layer yields no instance; it differs from the depth form's,
// so the two must not be merged.
constexpr int32_t kNoInstanceLayer = -4;

// An instance reference: a ref value holding the instance's id, or the failure id.
void InstanceRef(RValue& result, const CInstance* instance, int32_t failedId) {
    // Failure is a ref value too, holding -1 or -4, so the result has the same kind either way.
    RValue_FromRef(result, instance != nullptr ? instance->id : failedId);
}

// The optional fifth creation argument: a struct, else the error and no struct.
QPObjectBase* InitStructArgument(int argc, RValue* args) {
    // args[4] may be read only when argc says it is there. Leaving the argument out is no error.
    if (argc <= 4) return nullptr;
    if (RValue_Kind(args[4]) == VALUE_OBJECT && args[4].object != nullptr) return args[4].object;
    // Raised both for a value of another kind and for an object value whose pointer is null.
    Error_Raise("argument 5 needs to be a struct");
    return nullptr;
}

// The pointer's type does not prove that self is an instance, so objectKind is checked before it
// is used as one. A caller must test for null, which follows the raised error.
CInstance* SelfInstance(CInstance* self) {
    if (self != nullptr && self->objectKind == OBJECT_KIND_INSTANCE) return self;
    Error_Raise("current self is not an instance");
    return nullptr;
}

// Script order is x, y, depth, object, while Instance_CreateDepth takes the object first. The
// arguments, including the optional struct, are read before the call, so a bad one is reported
// before anything is created.
void F_InstanceCreateDepth(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    const int32_t depth = Arg_GetInt32(args, 2), object = Arg_GetInt32(args, 3);
    QPObjectBase* init = InitStructArgument(argc, args);
    InstanceRef(result, Instance_CreateDepth(object, x, y, depth, nullptr, init), kNoInstanceDepth);
}

void F_InstanceCreateLayer(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    // The object at index 3 is read ahead of the layer at index 2, because how the layer is read
    // depends on its kind.
    const int32_t object = Arg_GetInt32(args, 3);
    QPObjectBase* init = InitStructArgument(argc, args);
    // A string is taken as a layer name; a value of any other kind is coerced to an integer layer
    // id.
    CInstance* made = RValue_Kind(args[2]) == VALUE_STRING
                          ? Instance_CreateLayerByName(object, x, y, Arg_GetString(args, 2), nullptr, init)
                          : Instance_CreateLayer(object, x, y, Arg_GetInt32(args, 2), nullptr, init);
    InstanceRef(result, made, kNoInstanceLayer);
}

void F_InstanceCopy(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    const bool runEvents = Arg_GetBool(args, 0);
    if (Room_Current() == nullptr) {
        // Without a current room the answer is a plain real -1, not the ref that InstanceRef
        // makes. This test precedes the check of self, so a wrong self raises no error here.
        RValue_FromReal(result, -1.0);
        return;
    }
    CInstance* instance = SelfInstance(self);
    // The result is left as it came in, because SelfInstance has already raised the error.
    if (instance == nullptr) return;
    InstanceRef(result, Instance_Copy(instance, runEvents), kNoInstanceDepth);
}

// Unlike instance_copy, this does not go through SelfInstance: a self that is null or not an
// instance raises no error here and is handed on to Instance_Change.
void F_InstanceChange(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    const int32_t object = Arg_GetInt32(args, 0);
    const bool runEvents = Arg_GetBool(args, 1);
    // The order of the tests matters: null first, then the kind, then the object pointer, before
    // its flags are read. A managed object is refused only while the guard count is above 0; with
    // no guard held it may change like any other.
    if (self != nullptr && self->objectKind == OBJECT_KIND_INSTANCE && self->object != nullptr &&
        (self->object->flags & OBJECT_FLAG_MANAGED) != 0 && ManagedGuard_Count() > 0) {
        Error_Raise("Unable to change managed object: %s", ManagedGuard_Reason().c_str());
    }
    Instance_Change(self, object, runEvents);
}

// Works by position alone, so self and other are not used. The arguments are x, y, the object and
// the flag for running events.
void F_PositionChange(RValue&, CInstance*, CInstance*, int, RValue* args) {
    Position_Change(Arg_GetFloat(args, 0), Arg_GetFloat(args, 1), Arg_GetInt32(args, 2), Arg_GetBool(args, 3));
}

// Registered with a count of -1, so argc decides what may be read. A call without arguments gives
// target -1 with events on; instance_destroy(id, false) gives that id with events off.
void F_InstanceDestroy(RValue&, CInstance* self, CInstance* other, int argc, RValue* args) {
    const int32_t target = argc > 0 ? Arg_GetInt32(args, 0) : -1;
    const bool runEvent = argc > 1 ? Arg_GetBool(args, 1) : true;
    Instance_DestroyTargets(self, other, target, runEvent, false);
}

void F_PositionDestroy(RValue&, CInstance*, CInstance*, int, RValue* args) {
    Position_Destroy(Arg_GetFloat(args, 0), Arg_GetFloat(args, 1));
}

void F_InstanceActivateAll(RValue&, CInstance*, CInstance*, int, RValue*) { Instance_ActivateAll(); }

void F_InstanceActivateObject(RValue&, CInstance* self, CInstance* other, int, RValue* args) {
    Instance_ActivateTargets(self, other, Arg_GetInt32(args, 0));
}

// Four floats and one flag, matching the count of 5 in the table. Self plays no part, whereas the
// deactivating form passes it on.
void F_InstanceActivateRegion(RValue&, CInstance*, CInstance*, int, RValue* args) {
    Instance_ActivateRegion(Arg_GetFloat(args, 0), Arg_GetFloat(args, 1), Arg_GetFloat(args, 2),
                            Arg_GetFloat(args, 3), Arg_GetBool(args, 4));
}

// Self is handed on together with the flag, whereas activating everything needs neither.
void F_InstanceDeactivateAll(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    Instance_DeactivateAll(self, Arg_GetBool(args, 0));
}

void F_InstanceDeactivateObject(RValue&, CInstance* self, CInstance* other, int, RValue* args) {
    Instance_DeactivateTargets(self, other, Arg_GetInt32(args, 0));
}

// Takes one flag more than the activating form, at index 5, hence the count of 6 in the table. The
// indexes read here and that count must change together.
void F_InstanceDeactivateRegion(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    Instance_DeactivateRegion(self, Arg_GetFloat(args, 0), Arg_GetFloat(args, 1), Arg_GetFloat(args, 2),
                              Arg_GetFloat(args, 3), Arg_GetBool(args, 4), Arg_GetBool(args, 5));
}

// The answer is a plain real number, whereas the creation built-ins return a ref value.
void F_InstanceIdGet(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_FromReal(result, Instance_IdGet(Arg_GetInt32(args, 0)));
}

// The whole group in its registration order: lifecycle, queries, motion, geometry, rooms and game.
const BuiltinListEntry kGameBuiltins[] = {
    {"instance_create_depth", &F_InstanceCreateDepth, 4},
    {"instance_create_layer", &F_InstanceCreateLayer, 4},
    {"instance_copy", &F_InstanceCopy, 1},
    {"instance_change", &F_InstanceChange, 2},
    {"position_change", &F_PositionChange, 4},
    {"instance_destroy", &F_InstanceDestroy, -1},
    {"position_destroy", &F_PositionDestroy, 2},
    {"instance_activate_all", &F_InstanceActivateAll, 0},
    {"instance_activate_object", &F_InstanceActivateObject, 1},
    {"instance_activate_region", &F_InstanceActivateRegion, 5},
    {"instance_deactivate_all", &F_InstanceDeactivateAll, 1},
    {"instance_deactivate_object", &F_InstanceDeactivateObject, 1},
    {"instance_deactivate_region", &F_InstanceDeactivateRegion, 6},
    {"instance_id_get", &F_InstanceIdGet, 1},
    // Instance and collision queries.
    {"collision_point", &F_CollisionPoint, 5},
    {"collision_point_list", &F_CollisionPointList, 7},
    {"collision_circle", &F_CollisionCircle, 6},
    {"collision_circle_list", &F_CollisionCircleList, 8},
    {"collision_ellipse", &F_CollisionEllipse, 7},
    {"collision_ellipse_list", &F_CollisionEllipseList, 9},
    {"collision_rectangle", &F_CollisionRectangle, 7},
    {"collision_rectangle_list", &F_CollisionRectangleList, 9},
    {"collision_line", &F_CollisionLine, 7},
    {"collision_line_list", &F_CollisionLineList, 9},
    {"instance_place", &F_InstancePlace, 3},
    {"instance_place_list", &F_InstancePlaceList, 5},
    {"instance_position", &F_InstancePosition, 3},
    {"instance_position_list", &F_InstancePositionList, 5},
    {"instance_nearest", &F_InstanceNearest, 3},
    {"instance_furthest", &F_InstanceFurthest, 3},
    {"instance_number", &F_InstanceNumber, 1},
    {"instance_find", &F_InstanceFind, 2},
    {"instance_exists", &F_InstanceExists, 1},
    {"place_free", &F_PlaceFree, 2},
    {"place_empty", &F_PlaceEmpty, 2},
    {"place_meeting", &F_PlaceMeeting, 3},
    {"place_snapped", &F_PlaceSnapped, 2},
    {"position_empty", &F_PositionEmpty, 2},
    {"position_meeting", &F_PositionMeeting, 3},
    {"distance_to_object", &F_DistanceToObject, 1},
    {"distance_to_point", &F_DistanceToPoint, 2},
    // Motion, paths and motion planning.
    {"motion_set", &F_MotionSet, 2},
    {"motion_add", &F_MotionAdd, 2},
    {"move_towards_point", &F_MoveTowardsPoint, 3},
    {"move_random", &F_MoveRandom, 2},
    {"move_snap", &F_MoveSnap, 2},
    {"move_wrap", &F_MoveWrap, 3},
    {"move_contact_solid", &F_MoveContactSolid, 2},
    {"move_contact_all", &F_MoveContactAll, 2},
    {"move_outside_solid", &F_MoveOutsideSolid, 2},
    {"move_outside_all", &F_MoveOutsideAll, 2},
    {"move_bounce_solid", &F_MoveBounceSolid, 1},
    {"move_bounce_all", &F_MoveBounceAll, 1},
    {"move_and_collide", &F_MoveAndCollide, 5},
    {"path_start", &F_PathStart, 4},
    {"path_end", &F_PathEnd, 0},
    {"mp_grid_create", &F_MpGridCreate, 6},
    {"mp_grid_destroy", &F_MpGridDestroy, 1},
    {"mp_grid_clear_all", &F_MpGridClearAll, 1},
    {"mp_grid_clear_cell", &F_MpGridClearCell, 3},
    {"mp_grid_clear_rectangle", &F_MpGridClearRectangle, 5},
    {"mp_grid_add_cell", &F_MpGridAddCell, 3},
    {"mp_grid_get_cell", &F_MpGridGetCell, 3},
    {"mp_grid_add_rectangle", &F_MpGridAddRectangle, 5},
    {"mp_grid_add_instances", &F_MpGridAddInstances, 3},
    {"mp_grid_path", &F_MpGridPath, 7},
    {"mp_grid_draw", &F_MpGridDraw, 1},
    {"mp_grid_to_ds_grid", &F_MpGridToDsGrid, 2},
    {"mp_linear_step", &F_MpLinearStep, 4},
    {"mp_linear_step_object", &F_MpLinearStepObject, 4},
    {"mp_linear_path", &F_MpLinearPath, 5},
    {"mp_linear_path_object", &F_MpLinearPathObject, 5},
    {"mp_potential_settings", &F_MpPotentialSettings, 4},
    {"mp_potential_step", &F_MpPotentialStep, 4},
    {"mp_potential_step_object", &F_MpPotentialStepObject, 4},
    {"mp_potential_path", &F_MpPotentialPath, 6},
    {"mp_potential_path_object", &F_MpPotentialPathObject, 6},
    // Geometry.
    {"point_in_circle", &F_PointInCircle, 5},
    {"point_in_rectangle", &F_PointInRectangle, 6},
    {"point_in_triangle", &F_PointInTriangle, 8},
    {"rectangle_in_rectangle", &F_RectangleInRectangle, 8},
    {"rectangle_in_circle", &F_RectangleInCircle, 7},
    {"rectangle_in_triangle", &F_RectangleInTriangle, 10},
    // Rooms and the game.
    {"room_goto", &F_RoomGoto, 1},
    {"room_goto_next", &F_RoomGotoNext, 0},
    {"room_goto_previous", &F_RoomGotoPrevious, 0},
    {"room_restart", &F_RoomRestart, 0},
    {"room_next", &F_RoomNext, 1},
    {"room_previous", &F_RoomPrevious, 1},
    {"game_end", &F_GameEnd, -1},
    {"game_restart", &F_GameRestart, 0},
    {"game_save", &F_GameSave, 1},
    {"game_save_buffer", &F_GameSaveBuffer, 1},
    {"game_load", &F_GameLoad, 1},
    {"game_load_buffer", &F_GameLoadBuffer, 1},
    {"sleep", &F_Sleep, 1},
    {"scheduler_resolution_set", &F_SchedulerResolutionSet, 1},
    {"scheduler_resolution_get", &F_SchedulerResolutionGet, 0},
    {"transition_define", &F_TransitionUnsupported, 2},
    {"transition_exists", &F_TransitionUnsupported, 1},
};

}  // namespace

// Walks the table from top to bottom, so an entry's place decides when it is registered. A new
// built-in goes where its registration order requires, not simply at the end of its topic.
void Game_RegisterFunctions() {
    for (const BuiltinListEntry& entry : kGameBuiltins) {
        // The count is passed on as the table gives it, including the -1 of natives that look at
        // argc themselves. The table and its names have static storage, so the pointers handed
        // over stay valid while the program runs.
        Builtin_Register(entry.name, entry.function, entry.argumentCount, 0);
    }
}

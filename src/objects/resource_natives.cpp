/*
 * Implements the script functions that create, query and edit object definitions, paths, rooms and
 * timelines, and finds them by name. A native reads its arguments from args, usually turns the
 * first one into a record pointer through helpers such as ObjectArg or PathArg, and works directly
 * on that record. For an unknown index, getters write a fallback such as -1, while simple setters
 * do nothing and leave result untouched. Reparenting or deleting an object is followed by
 * ObjectLists_Build. ResourceNatives_Find hands out the function pointers from kNatives and passes
 * other names on to the effect lookup.
 */
#include "objects/resource_natives.h"

#include <cstring>
#include <memory>
#include <string>

#include "collections/type_builtins.h"
#include "core/runtime/argument_coercion.h"
#include "core/runtime/result_arrays.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_method.h"
#include "core/runtime/script_string.h"
#include "objects/event_dispatch.h"
#include "objects/object_def.h"
#include "objects/objects_entry.h"
#include "objects/path.h"
#include "objects/timeline.h"
#include "rooms/cameras.h"
#include "rooms/effect_builtins.h"
#include "rooms/room.h"

namespace {

// Gives each native the one signature that BuiltinFn needs to go into kNatives. The two instance
// parameters stay unnamed because nothing here uses them, and the bodies cast argc to void to
// silence the unused warning. Argument counts are not checked in the natives.
#define NATIVE(name) void name(RValue& result, CInstance*, CInstance*, int argc, RValue* args)

// Integer indices and counts also come through here and widen to double, so scripts receive them
// as reals.
void Real(RValue& result, double value) { RValue_AssignReal(result, value); }
// Scripts get booleans from these natives as the reals 1 and 0, not as a separate boolean kind.
void Flag(RValue& result, bool value) { RValue_AssignReal(result, value ? 1.0 : 0.0); }

// ---- objects

CObjectDef* ObjectArg(const RValue* args) { return Object_Lookup(Arg_GetInt32(args, 0)); }

NATIVE(F_ObjectExists) { (void)argc, Flag(result, Object_Exists(Arg_GetInt32(args, 0))); }
NATIVE(F_ObjectGetName) { (void)argc, RValue_AssignText(result, Object_GetName(Arg_GetInt32(args, 0))); }
// An unknown object reads as -1, so a script can't tell it from a definition whose stored sprite
// index is itself -1; object_exists makes that distinction.
NATIVE(F_ObjectGetSprite) {
    (void)argc;
    const CObjectDef* def = ObjectArg(args);
    Real(result, def != nullptr ? def->spriteIndex : -1);
}
NATIVE(F_ObjectGetMask) {
    (void)argc;
    const CObjectDef* def = ObjectArg(args);
    Real(result, def != nullptr ? def->maskIndex : -1);
}
NATIVE(F_ObjectGetParent) {
    (void)argc;
    const CObjectDef* def = ObjectArg(args);
    Real(result, def != nullptr ? def->parentIndex : -1);
}
// One body serves every flag getter: Bit is fixed at compile time by the instantiation in
// kNatives. An unknown object reads as false.
template <uint32_t Bit>
NATIVE(F_ObjectGetFlag) {
    (void)argc;
    const CObjectDef* def = ObjectArg(args);
    Flag(result, def != nullptr && (def->flags & Bit) != 0);
}
// Physics is a separate member of the definition and not a bit in flags, so F_ObjectGetFlag can't
// serve it.
NATIVE(F_ObjectGetPhysics) {
    (void)argc;
    const CObjectDef* def = ObjectArg(args);
    Flag(result, def != nullptr && def->usesPhysics);
}

// True when walking up from the object's parent reaches the parent index; the walk is bounded by
// the table size so that a damaged chain cannot loop.
bool IsAncestor(int32_t object, int32_t parent) {
    const CObjectDef* def = Object_Lookup(object);
    if (def == nullptr) return false;
    // Starting at the parent means an object does not count as its own ancestor. With 5 under 3
    // and 3 under 1, asking for (5, 1) visits 3, then 1, and answers true, while (5, 5) runs off
    // the top and answers false.
    int32_t index = def->parentIndex;
    // A negative index marks the top of the hierarchy and ends the walk. A chain without a loop
    // has at most as many links as there are objects, so the step limit doesn't cut it short.
    for (int32_t steps = Object_Count() + 1; steps > 0 && index >= 0; --steps) {
        if (index == parent) return true;
        const CObjectDef* up = Object_Lookup(index);
        // A parent index that names no definition ends the chain and counts as not found.
        if (up == nullptr) return false;
        index = up->parentIndex;
    }
    return false;
}

NATIVE(F_ObjectIsAncestor) {
    (void)argc;
    Flag(result, IsAncestor(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1)));
}
NATIVE(F_ObjectSetSprite) {
    (void)argc, (void)result;
    if (CObjectDef* def = ObjectArg(args)) def->spriteIndex = Arg_GetInt32(args, 1);
}
NATIVE(F_ObjectSetMask) {
    (void)argc, (void)result;
    if (CObjectDef* def = ObjectArg(args)) def->maskIndex = Arg_GetInt32(args, 1);
}
// The counterpart of F_ObjectGetFlag: it sets or clears just Bit and keeps the other flags of the
// definition as they were.
template <uint32_t Bit>
NATIVE(F_ObjectSetFlag) {
    (void)argc, (void)result;
    CObjectDef* def = ObjectArg(args);
    if (def == nullptr) return;
    if (Arg_GetBool(args, 1)) {
        def->flags |= Bit;
    } else {
        def->flags &= ~Bit;
    }
}

NATIVE(F_ObjectSetParent) {
    (void)argc, (void)result;
    const int32_t object = Arg_GetInt32(args, 0);
    const int32_t parent = Arg_GetInt32(args, 1);
    // Making an object its own parent is ignored without an error, before its events are touched.
    if (object == parent) return;
    CObjectDef* def = Object_Lookup(object);
    if (def == nullptr) return;
    // Inherited events are dropped while the old parent link is still in place; InheritEvents at
    // the end fills them in again from whichever parent the object has by then.
    def->RemoveInheritedEvents();
    // Any negative parent detaches the object. The link is held in three places that must agree:
    // the parent pointer, parentIndex and the parent's children table, which is keyed by the
    // object's index.
    if (parent < 0) {
        if (def->parent != nullptr) def->parent->children.Remove(object);
        def->parent = nullptr;
        def->parentIndex = -1;
        ObjectLists_Build();
    } else if (CObjectDef* up = Object_Lookup(parent); up == nullptr) {
        // The old link is left alone here, so a refused parent does not detach the object.
        Error_Raise("Setting a non-existing parent.");
    } else if (IsAncestor(parent, object)) {
        // The new parent must not already descend from the object. If 7 is a child of 4, setting
        // the parent of 4 to 7 asks IsAncestor(7, 4), which is true, and the change is refused.
        Error_Raise("Creating a cycle in the parent relation.");
    } else {
        // The old parent has to forget the child before def->parent is overwritten, since that
        // pointer is what leads to its children table.
        if (def->parent != nullptr) def->parent->children.Remove(object);
        def->parentIndex = parent;
        def->parent = up;
        up->children.Insert(object, def);
        // Runs once both directions of the link are in place, so the lists are built from the new
        // hierarchy.
        ObjectLists_Build();
    }
    // The refused branches arrive here too when Error_Raise returns; their parent link is
    // unchanged, so the events removed above are inherited again.
    def->InheritEvents();
}

NATIVE(F_ObjectAdd) { (void)argc, (void)args, Real(result, Object_Add()); }

NATIVE(F_ObjectDelete) {
    (void)argc;
    const int32_t object = Arg_GetInt32(args, 0);
    // The answer starts as 0 so that the error path already has its result; 1 is written only
    // after the deletion and the rebuild.
    Real(result, 0);
    if (!Object_Exists(object)) {
        Error_Raise("Trying to delete non-existing object.");
        return;
    }
    Object_Delete(object);
    // The rebuild has to follow the deletion, so that the lists are made from the table without
    // the object.
    ObjectLists_Build();
    Real(result, 1);
}

NATIVE(F_ObjectEventClear) {
    (void)argc, (void)result;
    const CObjectDef* def = ObjectArg(args);
    if (def != nullptr && def->FindOwnEvent(Arg_GetInt32(args, 1), Arg_GetInt32(args, 2)) != nullptr) {
        ObjectLists_Build();
    }
}

// ---- paths

CPath* PathArg(const RValue* args) { return Path_Get(Arg_GetInt32(args, 0)); }

NATIVE(F_PathExists) { (void)argc, Flag(result, Path_Exists(Arg_GetInt32(args, 0))); }
NATIVE(F_PathGetName) { (void)argc, RValue_AssignText(result, Path_GetName(Arg_GetInt32(args, 0))); }
// A missing path gives -1, which can't be mistaken for the length 0 of a path without extent.
NATIVE(F_PathGetLength) {
    (void)argc;
    const CPath* path = PathArg(args);
    Real(result, path != nullptr ? path->GetLength() : -1.0);
}
NATIVE(F_PathGetKind) {
    (void)argc;
    const CPath* path = PathArg(args);
    Real(result, path != nullptr ? path->GetKind() : -1);
}
NATIVE(F_PathGetPrecision) {
    (void)argc;
    const CPath* path = PathArg(args);
    Real(result, path != nullptr ? path->GetPrecision() : -1);
}
NATIVE(F_PathGetNumber) {
    (void)argc;
    const CPath* path = PathArg(args);
    Real(result, path != nullptr ? path->GetPointCount() : -1);
}
// Unlike the numeric getters, this one has no -1 for a missing path: it reads as not closed.
NATIVE(F_PathGetClosed) {
    (void)argc;
    const CPath* path = PathArg(args);
    Flag(result, path != nullptr && path->IsClosed());
}

// A control point's field; a point outside the path reads as x 0, y 0, speed 1.
template <int Field>
NATIVE(F_PathGetPoint) {
    (void)argc;
    const CPath* path = PathArg(args);
    if (path == nullptr) {
        // A missing path is told apart from a missing point: the first gives -1 for every field,
        // the second the defaults below.
        Real(result, -1);
        return;
    }
    const int32_t n = Arg_GetInt32(args, 1);
    PathPoint point{0.0f, 0.0f, 1.0f};
    // Points count from 0, so a path with 3 points accepts 0 to 2; for 3 or -1 the default point
    // stands and GetPoint is not called.
    if (n >= 0 && n < path->GetPointCount()) point = path->GetPoint(n);
    // Field is 0 for x, 1 for y and anything else for speed; kNatives instantiates it with 0, 1
    // and 2.
    Real(result, Field == 0 ? point.x : Field == 1 ? point.y : point.speed);
}

// Reads the path at a position along it, where F_PathGetPoint reads a stored control point by
// index. The position goes to GetPosition as the script gave it, and Field picks the member in the
// same way.
template <int Field>
NATIVE(F_PathGetAt) {
    (void)argc;
    const CPath* path = PathArg(args);
    if (path == nullptr) {
        Real(result, -1);
        return;
    }
    const PathPoint point = path->GetPosition(Arg_GetFloat(args, 1));
    Real(result, Field == 0 ? point.x : Field == 1 ? point.y : point.speed);
}

// The kind is handed to the path as given; this native does not restrict its range.
NATIVE(F_PathSetKind) {
    (void)argc, (void)result;
    if (CPath* path = PathArg(args)) path->SetKind(Arg_GetInt32(args, 1));
}
NATIVE(F_PathSetClosed) {
    (void)argc, (void)result;
    if (CPath* path = PathArg(args)) path->SetClosed(Arg_GetBool(args, 1));
}
NATIVE(F_PathSetPrecision) {
    (void)argc, (void)result;
    if (CPath* path = PathArg(args)) path->SetPrecision(Arg_GetInt32(args, 1));
}
NATIVE(F_PathAdd) { (void)argc, (void)args, Real(result, Path_Add()); }

NATIVE(F_PathDuplicate) {
    (void)argc;
    // The 0 stands for failure only together with the raised error, because Path_Duplicate's own
    // answer replaces it on success.
    Real(result, 0);
    const int32_t source = Arg_GetInt32(args, 0);
    if (Path_Get(source) == nullptr) {
        Error_Raise("Trying to duplicate non-existing path.");
        return;
    }
    Real(result, Path_Duplicate(source));
}

NATIVE(F_PathAssign) {
    (void)argc, (void)result;
    const int32_t destination = Arg_GetInt32(args, 0);
    const int32_t source = Arg_GetInt32(args, 1);
    if (destination == source) {
        // Path_Assign raises the self-assignment itself; nothing else is raised after it.
        Path_Assign(destination, source);
        return;
    }
    // Covers the case where the two indices differ and Path_Assign reports failure by returning
    // false.
    if (!Path_Assign(destination, source)) Error_Raise("Error assigning a path.");
}

NATIVE(F_PathAppend) {
    (void)argc, (void)result;
    CPath* destination = PathArg(args);
    const CPath* source = Path_Get(Arg_GetInt32(args, 1));
    // The destination is tested first, so when both paths are missing just the destination error
    // is raised.
    if (destination == nullptr) {
        Error_Raise("Appending to non-existing path.");
    } else if (source == nullptr) {
        Error_Raise("Appending a non-existing path.");
    } else {
        destination->Append(source);
    }
}

NATIVE(F_PathDelete) {
    (void)argc;
    Real(result, 0);
    const int32_t index = Arg_GetInt32(args, 0);
    if (Path_Get(index) == nullptr) {
        Error_Raise("Trying to delete non-existing path.");
        return;
    }
    // The path existed a moment ago, yet the table can still decline the deletion, and the script
    // then gets 0 without an error.
    Real(result, Path_Delete(index) ? 1 : 0);
}

NATIVE(F_PathAddPoint) {
    (void)argc, (void)result;
    if (CPath* path = PathArg(args)) path->AddPoint(Arg_GetFloat(args, 1), Arg_GetFloat(args, 2), Arg_GetFloat(args, 3));
}
NATIVE(F_PathInsertPoint) {
    (void)argc, (void)result;
    if (CPath* path = PathArg(args)) {
        path->InsertPoint(Arg_GetInt32(args, 1), Arg_GetFloat(args, 2), Arg_GetFloat(args, 3), Arg_GetFloat(args, 4));
    }
}
NATIVE(F_PathChangePoint) {
    (void)argc, (void)result;
    if (CPath* path = PathArg(args)) {
        path->ChangePoint(Arg_GetInt32(args, 1), Arg_GetFloat(args, 2), Arg_GetFloat(args, 3), Arg_GetFloat(args, 4));
    }
}
NATIVE(F_PathDeletePoint) {
    (void)argc, (void)result;
    CPath* path = PathArg(args);
    const int32_t n = Arg_GetInt32(args, 1);
    // The index is checked against the current count, so deleting point 3 of a path with points 0
    // to 2 does nothing.
    if (path != nullptr && n >= 0 && n < path->GetPointCount()) path->DeletePoint(n);
}
NATIVE(F_PathClearPoints) {
    (void)argc, (void)result;
    // Clear keeps the settings and leaves nothing to rebuild: the computed points go with the points.
    if (CPath* path = PathArg(args)) path->SetPoints({});
}
NATIVE(F_PathReverse) {
    (void)argc, (void)result;
    if (CPath* path = PathArg(args)) path->Reverse();
}
NATIVE(F_PathMirror) {
    (void)argc, (void)result;
    if (CPath* path = PathArg(args)) path->Mirror();
}
NATIVE(F_PathFlip) {
    (void)argc, (void)result;
    if (CPath* path = PathArg(args)) path->Flip();
}
NATIVE(F_PathRotate) {
    (void)argc, (void)result;
    if (CPath* path = PathArg(args)) path->Rotate(Arg_GetFloat(args, 1));
}
NATIVE(F_PathRescale) {
    (void)argc, (void)result;
    if (CPath* path = PathArg(args)) path->Scale(Arg_GetFloat(args, 1), Arg_GetFloat(args, 2));
}
NATIVE(F_PathShift) {
    (void)argc, (void)result;
    if (CPath* path = PathArg(args)) path->Shift(Arg_GetFloat(args, 1), Arg_GetFloat(args, 2));
}

// ---- rooms

CRoom* RoomArg(const RValue* args) { return Room_Get(Arg_GetInt32(args, 0)); }

// The view record of view 0..7 of the room, or null.
RoomView* ViewArg(CRoom* room, const RValue* args) {
    // The view is argument 1 behind the room, so the natives using this helper find their own
    // values from argument 2 onwards.
    const int32_t view = Arg_GetInt32(args, 1);
    // A null room is accepted, which lets callers nest RoomArg straight into the call and test one
    // pointer for both failures.
    if (room == nullptr || view < 0 || view >= kRoomViewCount) return nullptr;
    // Points into the room itself, so writes through it change the room, and the pointer is of no
    // use once the room is gone.
    return &room->views[view];
}

NATIVE(F_RoomExists) { (void)argc, Flag(result, Room_Exists(Arg_GetInt32(args, 0))); }
NATIVE(F_RoomGetName) { (void)argc, RValue_AssignText(result, Room_GetName(Arg_GetInt32(args, 0))); }
NATIVE(F_RoomSetWidth) {
    (void)argc, (void)result;
    if (CRoom* room = RoomArg(args)) room->width = Arg_GetInt32(args, 1);
}
NATIVE(F_RoomSetHeight) {
    (void)argc, (void)result;
    if (CRoom* room = RoomArg(args)) room->height = Arg_GetInt32(args, 1);
}
NATIVE(F_RoomSetCaption) {
    (void)argc, (void)result;
    if (CRoom* room = RoomArg(args)) {
        const char* text = Arg_GetString(args, 1);
        // A null string argument becomes an empty caption, since building a std::string from null
        // is undefined.
        room->caption = text != nullptr ? text : "";
        // Set for an empty caption as well, so an explicitly blank caption differs from one that
        // was not given.
        room->hasCaption = true;
    }
}
NATIVE(F_RoomSetPersistent) {
    (void)argc, (void)result;
    if (CRoom* room = RoomArg(args)) room->persistent = Arg_GetBool(args, 1);
}
// The colour and the switch that shows it are set together: a script that changes one has to pass
// the other too.
NATIVE(F_RoomSetBackgroundColour) {
    (void)argc, (void)result;
    if (CRoom* room = RoomArg(args)) {
        room->colour = Arg_GetUInt32(args, 1);
        room->showColour = Arg_GetBool(args, 2);
    }
}
NATIVE(F_RoomSetViewEnabled) {
    (void)argc, (void)result;
    if (CRoom* room = RoomArg(args)) room->viewsEnabled = Arg_GetBool(args, 1);
}
NATIVE(F_RoomGetCamera) {
    (void)argc;
    const RoomView* view = ViewArg(RoomArg(args), args);
    Real(result, view != nullptr ? view->cameraId : -1);
}
NATIVE(F_RoomSetCamera) {
    (void)argc, (void)result;
    if (RoomView* view = ViewArg(RoomArg(args), args)) view->cameraId = Arg_GetInt32(args, 2);
}
// Answers five reals in a fixed order: enabled, x, y, width, height. F_RoomSetViewport takes the
// same order from argument 2.
NATIVE(F_RoomGetViewport) {
    (void)argc;
    const RoomView* view = ViewArg(RoomArg(args), args);
    if (view == nullptr) {
        // An unknown room or view still gives five elements, so a script can index the array
        // without testing it first; enabled then reads 0.
        Array_FromReals(result, {0, 0, 0, 0, 0});
        return;
    }
    Array_FromReals(result, {view->enabled ? 1.0 : 0.0, double(view->portX), double(view->portY),
                             double(view->portWidth), double(view->portHeight)});
}
NATIVE(F_RoomSetViewport) {
    (void)argc, (void)result;
    if (RoomView* view = ViewArg(RoomArg(args), args)) {
        view->enabled = Arg_GetBool(args, 2);
        view->portX = Arg_GetInt32(args, 3);
        view->portY = Arg_GetInt32(args, 4);
        view->portWidth = Arg_GetInt32(args, 5);
        view->portHeight = Arg_GetInt32(args, 6);
    }
}
NATIVE(F_RoomAdd) { (void)argc, (void)args, Real(result, Room_Add()); }

NATIVE(F_RoomDuplicate) {
    (void)argc;
    const int32_t added = Room_Duplicate(Arg_GetInt32(args, 0));
    Real(result, added);
    // A negative index means no room was made, and Room_Get must not be dereferenced for it below.
    if (added < 0) return;
    // The copy shares its views' cameras with the source: they must outlive the room that made them.
    for (const RoomView& view : Room_Get(added)->views) {
        if (view.cameraId == -1) continue;
        // The camera may be gone although the view still names its id, hence the test. The camera
        // object is common to both rooms, so clearing the mark affects the source room's use of it
        // too.
        if (CViewCamera* camera = Camera_List().Find(view.cameraId)) camera->roomCamera = false;
    }
}

NATIVE(F_RoomAssign) {
    (void)argc, (void)result;
    if (!Room_Assign(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1))) Error_Raise("Error assigning a room.");
}

NATIVE(F_RoomInstanceAdd) {
    (void)argc;
    // The failure branch writes the fields of result directly, so whatever result held has to be
    // released first or its reference would be lost.
    RValue_Release(result);
    CRoom* room = RoomArg(args);
    if (room == nullptr) {
        // An unknown room answers a reference with all 64 bits set, so the script still receives a
        // value of the reference kind.
        result.bits = ~uint64_t(0);
        result.flags = 0;
        result.kind = VALUE_REF;
        return;
    }
    const int32_t id = room->AddInstanceRecord(Arg_GetInt32(args, 1), Arg_GetInt32(args, 2), Arg_GetInt32(args, 3));
    RValue_FromRef(result, id);
}

NATIVE(F_RoomInstanceClear) {
    (void)argc, (void)result;
    CRoom* room = RoomArg(args);
    if (room == nullptr || room->data == nullptr) return;
    // A count of 1 means this room is the sole owner and can clear in place. With two rooms on the
    // same data the count is 2, and clearing in place would empty both.
    if (room->data.use_count() > 1) {
        // The list is shared with another room (an assigned room or a running copy): this room
        // takes a copy of its own without instances and the other keeps its list.
        auto own = std::make_shared<RoomData>(*room->data);
        // Only the instances are emptied; the rest of the room data stays as copied.
        own->instances.clear();
        // Replacing the pointer gives up this room's share of the old data, which lives on through
        // its other owners.
        room->data = std::move(own);
        return;
    }
    room->data->instances.clear();
}

// ---- timelines

CTimeLine* TimeLineArg(const RValue* args) { return TimeLine_Get(Arg_GetInt32(args, 0)); }

NATIVE(F_TimelineExists) { (void)argc, Flag(result, TimeLine_Exists(Arg_GetInt32(args, 0))); }
NATIVE(F_TimelineGetName) { (void)argc, RValue_AssignText(result, TimeLine_GetName(Arg_GetInt32(args, 0))); }
NATIVE(F_TimelineAdd) { (void)argc, (void)args, Real(result, TimeLine_Add()); }
NATIVE(F_TimelineDelete) {
    (void)argc;
    // As with paths, 0 is in place before the existence check, and the table's answer replaces it.
    Real(result, 0);
    const int32_t index = Arg_GetInt32(args, 0);
    if (!TimeLine_Exists(index)) {
        Error_Raise("Trying to delete non-existing timeline.");
        return;
    }
    Real(result, TimeLine_Delete(index) ? 1 : 0);
}
NATIVE(F_TimelineClear) {
    (void)argc, (void)result;
    if (CTimeLine* timeline = TimeLineArg(args)) timeline->Clear();
}
NATIVE(F_TimelineMomentClear) {
    (void)argc, (void)result;
    if (CTimeLine* timeline = TimeLineArg(args)) timeline->ClearMoment(Arg_GetInt32(args, 1));
}
NATIVE(F_TimelineMomentAddScript) {
    (void)argc, (void)result;
    CTimeLine* timeline = TimeLineArg(args);
    if (timeline == nullptr) return;
    const int32_t step = Arg_GetInt32(args, 1);
    // A script may pass either a method value, whose script index is taken out, or a plain script
    // index.
    const int32_t script = JS_IsCallable(args[2]) ? Method_GetScriptIndex(args[2]) : Arg_GetInt32(args, 2);
    // A negative result means the step has no moment yet. An existing moment gets the new script
    // in place, so adding twice at step 30 does not create a second moment for 30.
    if (timeline->FindMoment(step) < 0) {
        timeline->AddMomentScript(step, script);
    } else {
        timeline->SetMomentScript(step, script);
    }
}
NATIVE(F_TimelineSize) {
    (void)argc;
    const CTimeLine* timeline = TimeLineArg(args);
    Real(result, timeline != nullptr ? timeline->MomentCount() : -1);
}
NATIVE(F_TimelineMaxMoment) {
    (void)argc;
    const CTimeLine* timeline = TimeLineArg(args);
    // Takes the time of the last moment in the list, so with 3 moments it reads index 2. This is
    // the highest step as long as the moments are kept in ascending order.
    Real(result, timeline != nullptr ? timeline->GetMomentTime(timeline->MomentCount() - 1) : -1);
}

#undef NATIVE

// Pairs a script-visible name with its native; the name must be a string that outlives the table,
// as the literals below do.
struct Named {
    const char* name;
    BuiltinFn function;
};

// A native can be reached from scripts only through an entry here. Both spellings of the
// background colour setter share one function, and the templates appear once per flag or field.
const Named kNatives[] = {
    {"object_exists", F_ObjectExists},
    {"object_get_name", F_ObjectGetName},
    {"object_get_sprite", F_ObjectGetSprite},
    {"object_get_mask", F_ObjectGetMask},
    {"object_get_parent", F_ObjectGetParent},
    {"object_get_solid", F_ObjectGetFlag<OBJECT_FLAG_SOLID>},
    {"object_get_visible", F_ObjectGetFlag<OBJECT_FLAG_VISIBLE>},
    {"object_get_persistent", F_ObjectGetFlag<OBJECT_FLAG_PERSISTENT>},
    {"object_get_physics", F_ObjectGetPhysics},
    {"object_is_ancestor", F_ObjectIsAncestor},
    {"object_set_sprite", F_ObjectSetSprite},
    {"object_set_mask", F_ObjectSetMask},
    {"object_set_solid", F_ObjectSetFlag<OBJECT_FLAG_SOLID>},
    {"object_set_visible", F_ObjectSetFlag<OBJECT_FLAG_VISIBLE>},
    {"object_set_persistent", F_ObjectSetFlag<OBJECT_FLAG_PERSISTENT>},
    {"object_set_parent", F_ObjectSetParent},
    {"object_add", F_ObjectAdd},
    {"object_delete", F_ObjectDelete},
    {"object_event_clear", F_ObjectEventClear},
    {"path_exists", F_PathExists},
    {"path_get_name", F_PathGetName},
    {"path_get_length", F_PathGetLength},
    {"path_get_kind", F_PathGetKind},
    {"path_get_precision", F_PathGetPrecision},
    {"path_get_number", F_PathGetNumber},
    {"path_get_closed", F_PathGetClosed},
    {"path_get_point_x", F_PathGetPoint<0>},
    {"path_get_point_y", F_PathGetPoint<1>},
    {"path_get_point_speed", F_PathGetPoint<2>},
    {"path_get_x", F_PathGetAt<0>},
    {"path_get_y", F_PathGetAt<1>},
    {"path_get_speed", F_PathGetAt<2>},
    {"path_set_kind", F_PathSetKind},
    {"path_set_closed", F_PathSetClosed},
    {"path_set_precision", F_PathSetPrecision},
    {"path_add", F_PathAdd},
    {"path_duplicate", F_PathDuplicate},
    {"path_assign", F_PathAssign},
    {"path_append", F_PathAppend},
    {"path_delete", F_PathDelete},
    {"path_add_point", F_PathAddPoint},
    {"path_insert_point", F_PathInsertPoint},
    {"path_change_point", F_PathChangePoint},
    {"path_delete_point", F_PathDeletePoint},
    {"path_clear_points", F_PathClearPoints},
    {"path_reverse", F_PathReverse},
    {"path_mirror", F_PathMirror},
    {"path_flip", F_PathFlip},
    {"path_rotate", F_PathRotate},
    {"path_rescale", F_PathRescale},
    {"path_shift", F_PathShift},
    {"room_exists", F_RoomExists},
    {"room_get_name", F_RoomGetName},
    {"room_set_width", F_RoomSetWidth},
    {"room_set_height", F_RoomSetHeight},
    {"room_set_caption", F_RoomSetCaption},
    {"room_set_persistent", F_RoomSetPersistent},
    {"room_set_background_colour", F_RoomSetBackgroundColour},
    {"room_set_background_color", F_RoomSetBackgroundColour},
    {"room_set_view_enabled", F_RoomSetViewEnabled},
    {"room_get_camera", F_RoomGetCamera},
    {"room_set_camera", F_RoomSetCamera},
    {"room_get_viewport", F_RoomGetViewport},
    {"room_set_viewport", F_RoomSetViewport},
    {"room_add", F_RoomAdd},
    {"room_duplicate", F_RoomDuplicate},
    {"room_assign", F_RoomAssign},
    {"room_instance_add", F_RoomInstanceAdd},
    {"room_instance_clear", F_RoomInstanceClear},
    {"timeline_exists", F_TimelineExists},
    {"timeline_get_name", F_TimelineGetName},
    {"timeline_add", F_TimelineAdd},
    {"timeline_delete", F_TimelineDelete},
    {"timeline_clear", F_TimelineClear},
    {"timeline_moment_clear", F_TimelineMomentClear},
    {"timeline_moment_add_script", F_TimelineMomentAddScript},
    {"timeline_size", F_TimelineSize},
    {"timeline_max_moment", F_TimelineMaxMoment},
};

}  // namespace

BuiltinFn ResourceNatives_Find(const char* name) {
    // strcmp needs a real string, so null is answered before the search.
    if (name == nullptr) return nullptr;
    // A linear, case-sensitive search that stops at the first match, so a duplicate name further
    // down would not be reached.
    for (const Named& entry : kNatives) {
        if (std::strcmp(entry.name, name) == 0) return entry.function;
    }
    // The effect built-ins live with the effect layers, in the rooms folder.
    return EffectNatives_Find(name);
}

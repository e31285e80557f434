// draw_path and the motion-planning natives: argument reading and the errors scripts see.
#include "core/runtime/argument_coercion.h"
#include "core/runtime/instance.h"
#include "core/runtime/object_base.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_error.h"
#include "objects/instance_iterator.h"
#include "objects/motion_grid.h"
#include "objects/motion_planners.h"
#include "objects/path.h"
#include "objects/path_natives.h"

namespace {

// The calling instance, else the error and null.
CInstance* SelfInstance(CInstance* self) {
    // The null test has to come first, since the kind is read through the pointer. Self may also
    // be an object of another kind, so the kind is tested before a caller runs CInstance's planner
    // members on it.
    if (self != nullptr && self->objectKind == OBJECT_KIND_INSTANCE) return self;
    // Both lookup helpers return null after raising, and their callers leave on null, so nothing
    // here depends on the raise ending the call.
    Error_Raise("current self is not an instance");
    return nullptr;
}

// The path a planner fills, else the error and null.
CPath* FilledPath(const RValue* args, int i) {
    // The script's number is looked up afresh on each call, so a path deleted in the meantime
    // gives null here and never a stale pointer.
    CPath* path = Path_Get(Arg_GetInt32(args, i));
    if (path == nullptr) Error_Raise("Trying to assign to a non-existing path.");
    return path;
}

// Planner answers reach the script as the reals 1 and 0, not as a boolean value.
void Answer(RValue& result, bool value) { RValue_FromReal(result, value ? 1.0 : 0.0); }

}  // namespace

void F_DrawPath(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const CPath* path = Path_Get(Arg_GetInt32(args, 0));
    // The remaining arguments are converted before the path is tested, so the missing-path error
    // comes after any trouble in reading them.
    const float x = Arg_GetFloat(args, 1), y = Arg_GetFloat(args, 2);
    const bool absolute = Arg_GetBool(args, 3);
    if (path == nullptr) {
        Error_Raise("Trying to drawn non-existing path.");
        return;
    }
    // In absolute mode the script's x and y are read but not used: the zeros make the path draw at
    // its own coordinates with no shift. Otherwise the path starts at (x, y).
    if (absolute) {
        path->Draw(0.0f, 0.0f, true);
    } else {
        path->Draw(x, y, false);
    }
}

// ------------------------------------------------------------------ the grid

void F_MpGridCreate(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    // The number returned is what the script hands back as argument 0 of the other grid natives.
    RValue_FromReal(result, MPGrid_Create(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), Arg_GetInt32(args, 2),
                                          Arg_GetInt32(args, 3), Arg_GetInt32(args, 4), Arg_GetInt32(args, 5)));
}

// No result is set here, nor in the other natives that only change a grid.
void F_MpGridDestroy(RValue&, CInstance*, CInstance*, int, RValue* args) { MPGrid_Destroy(Arg_GetInt32(args, 0)); }

void F_MpGridClearAll(RValue&, CInstance*, CInstance*, int, RValue* args) { MPGrid_ClearAll(Arg_GetInt32(args, 0)); }

void F_MpGridClearCell(RValue&, CInstance*, CInstance*, int, RValue* args) {
    MPGrid_ClearCell(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), Arg_GetInt32(args, 2));
}

void F_MpGridClearRectangle(RValue&, CInstance*, CInstance*, int, RValue* args) {
    MPGrid_ClearRectangle(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), Arg_GetInt32(args, 2), Arg_GetInt32(args, 3),
                          Arg_GetInt32(args, 4));
}

void F_MpGridAddCell(RValue&, CInstance*, CInstance*, int, RValue* args) {
    MPGrid_AddCell(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), Arg_GetInt32(args, 2));
}

void F_MpGridGetCell(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    RValue_FromReal(result, MPGrid_GetCell(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), Arg_GetInt32(args, 2)));
}

void F_MpGridAddRectangle(RValue&, CInstance*, CInstance*, int, RValue* args) {
    MPGrid_AddRectangle(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1), Arg_GetInt32(args, 2), Arg_GetInt32(args, 3),
                        Arg_GetInt32(args, 4));
}

void F_MpGridAddInstances(RValue&, CInstance* self, CInstance* other, int, RValue* args) {
    const int32_t grid = Arg_GetInt32(args, 0);
    const int32_t target = Arg_GetInt32(args, 1);
    const bool precise = Arg_GetBool(args, 2);
    // A grid number that names nothing ends the call quietly, before the instances are walked.
    if (MPGrid_Get(grid) == nullptr) return;
    InstanceIterator it;
    // Self and other go to the iterator because the target may be one of the markers that stand
    // for them, not only an object or an instance id.
    for (it.Begin(target, self, other, false); it.Current() != nullptr; it.Next()) {
        QPObjectBase* candidate = it.Current();
        // The static_cast below checks nothing at run time, so objects of other kinds have to be
        // dropped first.
        if (candidate->objectKind != OBJECT_KIND_INSTANCE) continue;
        auto* instance = static_cast<CInstance*>(candidate);
        // Instances that are no longer alive leave no mark in the grid.
        if (instance->IsAlive()) MPGrid_AddInstance(grid, instance, precise);
    }
}

void F_MpGridPath(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    // The path is argument 1 here, after the grid. When it names nothing, the other arguments stay
    // unread and no result is set.
    CPath* path = FilledPath(args, 1);
    if (path == nullptr) return;
    // The path goes in by pointer for the search to fill; the script itself only gets 1 or 0.
    Answer(result, MPGrid_FindPath(Arg_GetInt32(args, 0), path, Arg_GetInt32(args, 2), Arg_GetInt32(args, 3),
                                   Arg_GetInt32(args, 4), Arg_GetInt32(args, 5), Arg_GetBool(args, 6)));
}

void F_MpGridDraw(RValue&, CInstance*, CInstance*, int, RValue* args) { MPGrid_Draw(Arg_GetInt32(args, 0)); }

void F_MpGridToDsGrid(RValue&, CInstance*, CInstance*, int, RValue* args) {
    MPGrid_ToDsGrid(Arg_GetInt32(args, 0), Arg_GetInt32(args, 1));
}

// ------------------------------------------------------------------ the step planners

namespace {

// The steps: (xgoal, ygoal, stepsize, checkall) against every instance, or (..., obj) against obj's.
template <bool (CInstance::*Step)(float, float, float, int32_t, bool), bool kObject>
void StepNative(RValue& result, CInstance* self, RValue* args) {
    const float xgoal = Arg_GetFloat(args, 0), ygoal = Arg_GetFloat(args, 1), stepSize = Arg_GetFloat(args, 2);
    // Argument 3 has two meanings. A call (100, 50, 4, false) of the plain form gives target
    // TARGET_ALL and checkAll false; (100, 50, 4, obj) of the object form gives target obj and
    // checkAll true, since no flag is passed.
    const int32_t target = kObject ? Arg_GetInt32(args, 3) : TARGET_ALL;
    const bool checkAll = kObject ? true : Arg_GetBool(args, 3);
    CInstance* instance = SelfInstance(self);
    // Step is a pointer to a CInstance member fixed at compile time, so one body serves the linear
    // and the potential step. Without a valid instance no result is set.
    if (instance != nullptr) Answer(result, (instance->*Step)(xgoal, ygoal, stepSize, target, checkAll));
}

// The walks: (path, xgoal, ygoal, stepsize, [factor,] checkall or obj).
template <bool kPotential, bool kObject>
void PathNative(RValue& result, CInstance* self, RValue* args) {
    const int32_t pathIndex = Arg_GetInt32(args, 0);
    const float xgoal = Arg_GetFloat(args, 1), ygoal = Arg_GetFloat(args, 2), stepSize = Arg_GetFloat(args, 3);
    // The potential walk has its factor in slot 4, which moves the final argument to slot 5. So
    // (path, 200, 80, 4, true) reads checkall from 4, while (path, 200, 80, 4, 3, true) reads
    // factor 3 from 4 and checkall from 5.
    const int last = kPotential ? 5 : 4;
    const float factor = kPotential ? Arg_GetFloat(args, 4) : 0.0f;
    const int32_t target = kObject ? Arg_GetInt32(args, last) : TARGET_ALL;
    const bool checkAll = kObject ? true : Arg_GetBool(args, last);
    // Only the existence of the path matters here: the planners take its index, so the pointer is
    // dropped. This test precedes the one for self, so with both wrong the path error is raised
    // first.
    if (FilledPath(args, 0) == nullptr) return;
    CInstance* instance = SelfInstance(self);
    if (instance == nullptr) return;
    // This is an ordinary conditional, so both calls must compile in each instantiation. The zero
    // factor of the linear form never leaves this function.
    Answer(result, kPotential ? instance->PotentialPath(pathIndex, xgoal, ygoal, stepSize, factor, target, checkAll)
                              : instance->LinearPath(pathIndex, xgoal, ygoal, stepSize, target, checkAll));
}

}  // namespace

void F_MpLinearStep(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    StepNative<&CInstance::LinearStep, false>(result, self, args);
}
void F_MpLinearStepObject(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    StepNative<&CInstance::LinearStep, true>(result, self, args);
}
void F_MpPotentialStep(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    StepNative<&CInstance::PotentialStep, false>(result, self, args);
}
void F_MpPotentialStepObject(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    StepNative<&CInstance::PotentialStep, true>(result, self, args);
}
void F_MpLinearPath(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    PathNative<false, false>(result, self, args);
}
void F_MpLinearPathObject(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    PathNative<false, true>(result, self, args);
}
void F_MpPotentialPath(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    PathNative<true, false>(result, self, args);
}
void F_MpPotentialPathObject(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    PathNative<true, true>(result, self, args);
}

void F_MpPotentialSettings(RValue&, CInstance*, CInstance*, int, RValue* args) {
    // No calling instance is needed: the values go to a free function that is not told who called.
    MPPotential_Settings(Arg_GetFloat(args, 0), Arg_GetFloat(args, 1), Arg_GetFloat(args, 2), Arg_GetBool(args, 3));
}

// The motion built-ins of the Game group: argument reading; the moves are motion.cpp's. Paths are
// reached through their entry point (CInstance::StartPath).
#include <vector>

#include "core/runtime/argument_coercion.h"
#include "core/runtime/instance.h"
#include "core/runtime/object_base.h"
#include "core/runtime/result_arrays.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_error.h"
#include "objects/game_natives.h"
#include "objects/instance_iterator.h"
#include "objects/instance_services.h"
#include "objects/motion.h"

namespace {

// As a collision target this value ends F_MoveAndCollide before any movement, with an empty array
// as the result.
constexpr int32_t kNoInstance = -4;

// The kind is checked as well as null, because a CInstance pointer alone does not show that the
// object behind it is an instance.
bool IsInstance(const CInstance* self) { return self != nullptr && self->objectKind == OBJECT_KIND_INSTANCE; }

}  // namespace

// Both arguments are converted before self is checked, so their conversion takes place even when
// the call then changes nothing.
void F_MotionSet(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    const float direction = Arg_GetFloat(args, 0), speed = Arg_GetFloat(args, 1);
    if (!IsInstance(self)) return;
    self->SetDirection(direction);
    self->SetSpeed(speed);
}

void F_MotionAdd(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    const float direction = Arg_GetFloat(args, 0), speed = Arg_GetFloat(args, 1);
    if (IsInstance(self)) self->AddMotion(direction, speed);
}

void F_MoveTowardsPoint(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1), speed = Arg_GetFloat(args, 2);
    if (IsInstance(self)) Motion_TowardsPoint(self, x, y, speed);
}

void F_MoveRandom(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    const float hsnap = Arg_GetFloat(args, 0), vsnap = Arg_GetFloat(args, 1);
    if (IsInstance(self)) Move_Random(self, hsnap, vsnap);
}

void F_MoveSnap(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    Move_Snap(self, Arg_GetFloat(args, 0), Arg_GetFloat(args, 1));
}

void F_MoveWrap(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    const bool horizontal = Arg_GetBool(args, 0), vertical = Arg_GetBool(args, 1);
    const float margin = Arg_GetFloat(args, 2);
    if (IsInstance(self)) Move_Wrap(self, horizontal, vertical, margin);
}

// This and the next five functions differ in the last flag they pass: false makes solid instances
// the obstacles, true makes it every instance.
void F_MoveContactSolid(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    Move_Contact(self, Arg_GetFloat(args, 0), Arg_GetFloat(args, 1), false);
}
void F_MoveContactAll(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    Move_Contact(self, Arg_GetFloat(args, 0), Arg_GetFloat(args, 1), true);
}
void F_MoveOutsideSolid(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    Move_Outside(self, Arg_GetFloat(args, 0), Arg_GetFloat(args, 1), false);
}
void F_MoveOutsideAll(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    Move_Outside(self, Arg_GetFloat(args, 0), Arg_GetFloat(args, 1), true);
}
void F_MoveBounceSolid(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    Move_Bounce(self, Arg_GetBool(args, 0), false);
}
void F_MoveBounceAll(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    Move_Bounce(self, Arg_GetBool(args, 0), true);
}

// Moves self and returns references to the instances that blocked it. A self that is not an
// instance raises the error before result is written or an argument is read.
void F_MoveAndCollide(RValue& result, CInstance* self, CInstance* other, int argc, RValue* args) {
    if (!IsInstance(self)) {
        Error_Raise("Error:: move_and_collide::current self is not an instance");
        return;
    }
    // The empty array is set up first, so the early return below and a move that touches nothing
    // both give an array of length 0.
    Array_FromReals(result, 0, nullptr);
    const float dx = Arg_GetFloat(args, 0), dy = Arg_GetFloat(args, 1);
    int32_t target = Arg_GetInt32(args, 2);
    MoveAndCollideOptions options;
    // An explicit undefined keeps the default of 4 iterations, which lets a caller skip this
    // argument and still pass later ones.
    if (argc > 3 && RValue_Kind(args[3]) != VALUE_UNDEFINED) options.iterations = Arg_GetInt32(args, 3);
    // Offsets are read as a pair: with five arguments the lone fifth is ignored and the default
    // slides stay. The maxima work the same way, so seven arguments leave both at -1, which means
    // no clamping.
    if (argc >= 6) {
        options.xoff = Arg_GetFloat(args, 4);
        options.yoff = Arg_GetFloat(args, 5);
    }
    if (argc >= 8) {
        options.maxX = Arg_GetFloat(args, 6);
        options.maxY = Arg_GetFloat(args, 7);
    }
    // The self and other keywords become concrete ids here. When there is no other instance,
    // TARGET_OTHER is passed on unchanged.
    if (target == TARGET_SELF) target = self->id;
    if (target == TARGET_OTHER && other != nullptr) target = other->id;
    if (target == kNoInstance) return;
    std::vector<CInstance*> touched;
    Move_AndCollide(self, dx, dy, target, options, &touched);
    // The references follow the order in which the instances were met, and are built after the
    // whole move is done.
    for (CInstance* instance : touched) {
        RValue ref;
        RValue_FromRef(ref, instance->id);
        Array_PushValue(result, ref);
    }
}

void F_PathStart(RValue&, CInstance* self, CInstance*, int, RValue* args) {
    const int32_t path = Arg_GetInt32(args, 0);
    const float speed = Arg_GetFloat(args, 1);
    const int32_t endAction = Arg_GetInt32(args, 2);
    const bool absolute = Arg_GetBool(args, 3);
    // StartPath takes the opposite flag to the script's, so absolute is inverted here.
    if (IsInstance(self)) self->StartPath(path, speed, 1.0f, 0.0f, !absolute, endAction);
}

// Ends the path through the same entry point that starts one, with path index -1 and speed 0.
void F_PathEnd(RValue&, CInstance* self, CInstance*, int, RValue*) {
    if (IsInstance(self)) self->StartPath(-1, 0.0f, 1.0f, 0.0f, false, 0);
}

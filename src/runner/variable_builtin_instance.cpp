// The per-instance built-in variables: the fields of the instance running the code (position,
// motion, flags, sprite and image, path and timeline, layer and sequence), its physics body, and a
// few process-wide values registered with them. Registered before the game-wide list, so their ids
// lie below the instance-variable mark.
#include <cmath>
#include <cstring>

#include "collections/async_load.h"
#include "core/runtime/argument_coercion.h"
#include "core/runtime/builtin_registry.h"
#include "core/runtime/instance.h"
#include "core/runtime/object_base.h"
#include "core/runtime/script_error.h"
#include "runner/variable_builtin.h"
#include "gfx/gfx_variables.h"
#include "objects/instance_services.h"
#include "core/runtime/instance_targets.h"
#include "objects/object_def.h"
#include "objects/object_variables.h"
#include "physics/physics_variables.h"
#include "rooms/room_variables.h"
#include "runner/runner_variables.h"
#include "sequences/sequence_variables.h"
#include "sprites/sprite_variables.h"

namespace {

// The instance behind self; null for a missing self or an object that is not an instance, whose
// record has none of the instance fields.
CInstance* AsInstance(CInstance* self) {
    // Null is tested first because objectKind is read through self. Almost every routine below
    // starts with this call and answers false on null; GV_Id, the physics rows and the
    // process-wide values are the exceptions.
    if (self == nullptr || self->objectKind != OBJECT_KIND_INSTANCE) return nullptr;
    return self;
}

// Scripts work in doubles and these fields hold floats, so a written value loses precision here:
// 0.1 is kept as about 0.10000000149, and reading the field back gives that number, not 0.1.
float Single(const RValue& value) {
    return static_cast<float>(BuiltinVar_Real(value));
}

// ---------------------------------------------------------------- plain float fields

template <float CInstance::*Field>
bool GV_Float(CInstance* self, int32_t, RValue* out) {
    CInstance* instance = AsInstance(self);
    // The caller gets false and out is not touched, so a struct or a missing self has no value for
    // this name.
    if (instance == nullptr) return false;
    RValue_FromReal(*out, instance->*Field);
    return true;
}
// A bare store: it marks no bounding box dirty and updates no related field. Use it just for
// fields that nothing else is derived from; the rest need SV_FloatCall or a setter of their own.
template <float CInstance::*Field>
bool SV_Float(CInstance* self, int32_t, RValue* value) {
    CInstance* instance = AsInstance(self);
    if (instance == nullptr) return false;
    instance->*Field = Single(*value);
    return true;
}
// Fields whose setter keeps others in step.
template <void (CInstance::*Setter)(float)>
bool SV_FloatCall(CInstance* self, int32_t, RValue* value) {
    // The setter is a template argument, so each variable gets its own plain function that fits
    // the registry's setter signature without any lookup at run time.
    CInstance* instance = AsInstance(self);
    if (instance == nullptr) return false;
    (instance->*Setter)(Single(*value));
    return true;
}

// SetPosition takes both coordinates, so the one the script did not write is passed back
// unchanged. Storing x directly would bypass whatever SetPosition does for a move.
bool SV_X(CInstance* self, int32_t, RValue* value) {
    CInstance* instance = AsInstance(self);
    if (instance == nullptr) return false;
    instance->SetPosition(Single(*value), instance->y);
    return true;
}
bool SV_Y(CInstance* self, int32_t, RValue* value) {
    CInstance* instance = AsInstance(self);
    if (instance == nullptr) return false;
    // The current x goes in unchanged, as y does in SV_X.
    instance->SetPosition(instance->x, Single(*value));
    return true;
}

// ---------------------------------------------------------------- flags

template <uint32_t Flag>
bool GV_Flag(CInstance* self, int32_t, RValue* out) {
    CInstance* instance = AsInstance(self);
    if (instance == nullptr) return false;
    RValue_FromReal(*out, (instance->flags & Flag) != 0 ? 1.0 : 0.0);
    return true;
}
// Changes just the bits given and leaves the rest of the flag word alone. It does no follow-up
// work, which is why solid, whose change also affects the collision tree, has a setter of its own.
void SetFlag(CInstance* instance, uint32_t flag, bool on) {
    if (on) {
        instance->flags |= flag;
    } else {
        instance->flags &= ~flag;
    }
}
// Non-zero after rounding the single-precision form.
template <uint32_t Flag>
bool SV_FlagSingle(CInstance* self, int32_t, RValue* value) {
    CInstance* instance = AsInstance(self);
    if (instance == nullptr) return false;
    // The test is for non-zero, not for positive: 0.5 rounds to 0 and clears the flag, 0.6 rounds
    // to 1 and sets it, and -1 also sets it.
    SetFlag(instance, Flag, BuiltinVar_RoundSingle(BuiltinVar_Real(*value)) != 0);
    return true;
}
// The rounded value is 1 or more.
template <uint32_t Flag>
bool SV_FlagRounded(CInstance* self, int32_t, RValue* value) {
    CInstance* instance = AsInstance(self);
    if (instance == nullptr) return false;
    // Negative numbers clear the flag here, where SV_FlagSingle would set it: -1 turns
    // timeline_loop off but turns visible on. Swapping one setter for the other changes what
    // scripts see.
    SetFlag(instance, Flag, BuiltinVar_Flag(BuiltinVar_Real(*value)));
    return true;
}

bool SV_Solid(CInstance* self, int32_t, RValue* value) {
    CInstance* instance = AsInstance(self);
    if (instance == nullptr) return false;
    // The same non-zero test as SV_FlagSingle, so -1 makes the instance solid.
    if (BuiltinVar_RoundSingle(BuiltinVar_Real(*value)) != 0) {
        // The box is marked dirty along with the solid bit and before the update is queued, so the
        // old box is not taken as current. This happens even when the instance was solid already.
        instance->flags |= INSTANCE_FLAG_SOLID | INSTANCE_FLAG_BBOX_DIRTY;
        instance->QueueTreeUpdate();
        return true;
    }
    // Just the solid bit is cleared; a pending dirty mark stays, so a box that still has to be
    // recomputed is not forgotten.
    instance->flags &= ~INSTANCE_FLAG_SOLID;
    // An instance without an object definition has no object flags to keep it in the tree and
    // counts as not colliding.
    bool collides = instance->object != nullptr &&
                    (instance->object->flags & (OBJECT_FLAG_COLLISION_EVENTS | OBJECT_FLAG_KEEP_IN_TREE)) != 0;
    // Losing solidity is not enough to leave the tree. The instance is removed only if the tree
    // does not hold all instances and its object has neither of the two flags; otherwise it would
    // go missing from a tree it still belongs in.
    if (!CollisionTree_HoldsAllInstances() && !collides) instance->RemoveFromCollisionTree();
    return true;
}

bool SV_DrawnBySequence(CInstance* self, int32_t, RValue* value) {
    CInstance* instance = AsInstance(self);
    if (instance == nullptr) return false;
    // Converted with the runtime's own boolean rule, not by the rounding that the numeric flag
    // setters use.
    SetFlag(instance, INSTANCE_FLAG_DRAWN_BY_SEQUENCE, RValue_GetBool(*value));
    return true;
}

// ---------------------------------------------------------------- identity

bool GV_ObjectIndex(CInstance* self, int32_t, RValue* out) {
    CInstance* instance = AsInstance(self);
    if (instance == nullptr) return false;
    RValue_FromReal(*out, instance->objectIndex);
    return true;
}

// A struct answers -1 (it has no instance id); an instance answers a reference to its id.
bool GV_Id(CInstance* self, int32_t, RValue* out) {
    CInstance* instance = AsInstance(self);
    // AsInstance gives null both for a missing self and for a struct, so self has to be tested
    // again to tell them apart: the first fails, the second answers -1.
    if (instance == nullptr) {
        if (self == nullptr) return false;
        RValue_FromReal(*out, -1.0);
        return true;
    }
    RValue_FromRef(*out, instance->id);
    return true;
}

// The cast to unsigned makes one comparison cover both ends: -1 becomes 4294967295 and fails the
// test just as INSTANCE_ALARM_COUNT does. Every index outside the range falls back to slot 0, so
// no access goes past the alarms and no error is raised.
int32_t AlarmSlot(int32_t arrayIndex) {
    return static_cast<uint32_t>(arrayIndex) < static_cast<uint32_t>(INSTANCE_ALARM_COUNT) ? arrayIndex : 0;
}
bool GV_Alarm(CInstance* self, int32_t arrayIndex, RValue* out) {
    CInstance* instance = AsInstance(self);
    if (instance == nullptr) return false;
    // Reading and writing both go through AlarmSlot, so an index out of range reads the same slot
    // 0 that it would write.
    RValue_FromReal(*out, instance->GetAlarm(AlarmSlot(arrayIndex)));
    return true;
}
bool SV_Alarm(CInstance* self, int32_t arrayIndex, RValue* value) {
    CInstance* instance = AsInstance(self);
    if (instance == nullptr) return false;
    // The fraction is dropped, not rounded: 2.9 sets 2 and -0.5 sets 0.
    instance->SetAlarm(AlarmSlot(arrayIndex), BuiltinVar_Truncate(BuiltinVar_Real(*value)));
    return true;
}

bool SV_Depth(CInstance* self, int32_t, RValue* value) {
    CInstance* instance = AsInstance(self);
    if (instance == nullptr) return false;
    // The write is handed to the layer code with the whole instance, while the getter reads the
    // depth field directly.
    Layer_SetInstanceDepth(instance, Single(*value));
    return true;
}

// ---------------------------------------------------------------- bounding box

template <int Side>
bool GV_BBox(CInstance* self, int32_t, RValue* out) {
    CInstance* instance = AsInstance(self);
    if (instance == nullptr) return false;
    // The box is computed on demand. Code that changes it may just set the dirty bit, as SV_Solid
    // does, so a read that skipped this step could answer stale edges.
    if ((instance->flags & INSTANCE_FLAG_BBOX_DIRTY) != 0) Compute_BoundingBox(instance);
    RValue_FromReal(*out, instance->bbox[Side]);
    return true;
}

// ---------------------------------------------------------------- sprite and image

bool GV_SpriteIndex(CInstance* self, int32_t, RValue* out) {
    CInstance* instance = AsInstance(self);
    if (instance == nullptr) return false;
    RValue_FromReal(*out, instance->spriteIndex);
    return true;
}
bool SV_SpriteIndex(CInstance* self, int32_t, RValue* value) {
    CInstance* instance = AsInstance(self);
    if (instance == nullptr) return false;
    // This uses the runtime's int32 conversion, whereas mask_index rounds the single-precision
    // form, so the two need not agree on fractions.
    instance->SetSpriteIndex(RValue_GetInt32(*value));
    return true;
}

bool GV_ImageIndex(CInstance* self, int32_t, RValue* out) {
    CInstance* instance = AsInstance(self);
    if (instance == nullptr) return false;
    // The answer comes from an instance method, not straight from the field, although the setter
    // registered for image_index is a plain store into imageIndex.
    RValue_FromReal(*out, instance->RescaleImageIndex());
    return true;
}

// Combines two fields into one number: -1 while the image is animating (any non-zero speed),
// otherwise the frame it is held on.
bool GV_ImageSingle(CInstance* self, int32_t, RValue* out) {
    CInstance* instance = AsInstance(self);
    if (instance == nullptr) return false;
    RValue_FromReal(*out, instance->imageSpeed != 0.0f ? -1.0 : instance->imageIndex);
    return true;
}
bool SV_ImageSingle(CInstance* self, int32_t, RValue* value) {
    CInstance* instance = AsInstance(self);
    if (instance == nullptr) return false;
    double real = BuiltinVar_Real(*value);
    // A negative number resumes animation at speed 1 from the current frame; the speed in force
    // before is not remembered. With speed 0.5, writing 3 holds frame 3 and sets speed 0, and then
    // writing -1 leaves the frame at 3 with speed 1.
    if (real < 0.0) {
        instance->imageSpeed = 1.0f;
    } else {
        // Frame and speed are set together, so that GV_ImageSingle reads the held frame back
        // instead of -1.
        instance->imageIndex = static_cast<float>(real);
        instance->imageSpeed = 0.0f;
    }
    return true;
}

bool GV_ImageNumber(CInstance* self, int32_t, RValue* out) {
    CInstance* instance = AsInstance(self);
    if (instance == nullptr) return false;
    RValue_FromReal(*out, instance->GetImageNumber());
    return true;
}

// Picks, at compile time, which geometry field GV_SpriteMeasure reads and which scale goes with
// it: the x scale for Width and XOffset, the y scale for Height and YOffset.
enum class SpriteMeasure { Width, Height, XOffset, YOffset };

// Nothing is cached: the size is worked out on each read from the sprite's geometry and the
// instance's current scale.
template <SpriteMeasure M>
bool GV_SpriteMeasure(CInstance* self, int32_t, RValue* out) {
    CInstance* instance = AsInstance(self);
    if (instance == nullptr) return false;
    SpriteGeometry geometry;
    // This 0 is the answer when the sprite index gives no geometry, so an instance without a
    // sprite measures 0 and raises no error.
    double number = 0.0;
    if (Sprite_GetGeometry(instance->spriteIndex, &geometry)) {
        switch (M) {
            case SpriteMeasure::Width:
                // The sign of the scale is kept: a sprite 32 wide at x scale -2 gives -64, not 64.
                number = geometry.width * instance->imageXScale;
                break;
            case SpriteMeasure::Height:
                number = geometry.height * instance->imageYScale;
                break;
            case SpriteMeasure::XOffset:
                number = geometry.xOrigin * instance->imageXScale;
                break;
            case SpriteMeasure::YOffset:
                number = geometry.yOrigin * instance->imageYScale;
                break;
        }
    }
    RValue_FromReal(*out, number);
    return true;
}

bool SV_ImageAlpha(CInstance* self, int32_t, RValue* value) {
    CInstance* instance = AsInstance(self);
    if (instance == nullptr) return false;
    instance->imageAlpha = Single(*value);
    // Must come after the store, since the flag has to be worked out from the new alpha.
    // SV_ImageBlend does the same for the colour.
    instance->UpdatePlainDrawFlag();
    return true;
}
bool GV_ImageBlend(CInstance* self, int32_t, RValue* out) {
    CInstance* instance = AsInstance(self);
    if (instance == nullptr) return false;
    RValue_FromReal(*out, instance->imageBlend);
    return true;
}
bool SV_ImageBlend(CInstance* self, int32_t, RValue* value) {
    CInstance* instance = AsInstance(self);
    if (instance == nullptr) return false;
    // Goes through 64 bits and keeps the low 32, so colours above the int32 range survive:
    // 4278190335 stays 0xFF0000FF. A negative number wraps, -1 giving 0xFFFFFFFF.
    instance->imageBlend = static_cast<uint32_t>(RValue_GetInt64(*value));
    instance->UpdatePlainDrawFlag();
    return true;
}

bool GV_MaskIndex(CInstance* self, int32_t, RValue* out) {
    CInstance* instance = AsInstance(self);
    if (instance == nullptr) return false;
    RValue_FromReal(*out, instance->maskIndex);
    return true;
}
bool SV_MaskIndex(CInstance* self, int32_t, RValue* value) {
    CInstance* instance = AsInstance(self);
    if (instance == nullptr) return false;
    // Ties go to the even number, so 2.5 selects mask 2 and 3.5 selects mask 4.
    instance->SetMaskIndex(BuiltinVar_RoundSingle(BuiltinVar_Real(*value)));
    return true;
}

// ---------------------------------------------------------------- path and timeline

// Reads a field of the path and timeline record, or the stated answer when the instance has none.
template <typename T, T CInstancePathTimeline::*Field, int Missing>
bool GV_PathTimeline(CInstance* self, int32_t, RValue* out) {
    CInstance* instance = AsInstance(self);
    if (instance == nullptr) return false;
    // Reading does not make a record, so a script that just looks at these variables leaves the
    // instance as it was. PathTimeline() is called only after HasPathTimeline() has answered true.
    RValue_FromReal(*out, instance->HasPathTimeline() ? static_cast<double>(instance->PathTimeline().*Field)
                                                      : static_cast<double>(Missing));
    return true;
}
// Writes a float field, making the record when missing.
template <float CInstancePathTimeline::*Field>
bool SV_PathTimelineFloat(CInstance* self, int32_t, RValue* value) {
    CInstance* instance = AsInstance(self);
    if (instance == nullptr) return false;
    // Once a write has made the record, the other variables kept in it are read from it too, not
    // from their stated answers. Writing path_speed can therefore change what timeline_position
    // reads.
    instance->PathTimelineForWrite().*Field = Single(*value);
    return true;
}
// Writes an integer field with the single-precision form rounded.
template <int32_t CInstancePathTimeline::*Field>
bool SV_PathTimelineRounded(CInstance* self, int32_t, RValue* value) {
    CInstance* instance = AsInstance(self);
    if (instance == nullptr) return false;
    instance->PathTimelineForWrite().*Field = BuiltinVar_RoundSingle(BuiltinVar_Real(*value));
    return true;
}

// ---------------------------------------------------------------- process-wide values

bool GV_AsyncLoad(CInstance*, int32_t, RValue* out) {
    // The getters in this section ignore self, so they answer for structs and without an instance
    // as well.
    RValue_FromReal(*out, AsyncEvent_CurrentMap());
    return true;
}
bool GV_EventData(CInstance*, int32_t, RValue* out) {
    RValue_FromReal(*out, SequenceEvent_CurrentMap());
    return true;
}
bool GV_DisplayAA(CInstance*, int32_t, RValue* out) {
    RValue_FromReal(*out, GR_D3D_AntiAliasLevels());
    return true;
}
bool GV_DeltaTime(CInstance*, int32_t, RValue* out) {
    RValue_FromReal(*out, static_cast<double>(Runner_DeltaTime()));
    return true;
}
bool GV_WebGLEnabled(CInstance*, int32_t, RValue* out) {
    // A constant with no setter: scripts can test it but not change it.
    RValue_FromReal(*out, 1.0);
    return true;
}

// ---------------------------------------------------------------- layers and sequences

bool GV_Layer(CInstance* self, int32_t, RValue* out) {
    CInstance* instance = AsInstance(self);
    if (instance == nullptr) return false;
    // The answer stays -1 unless the instance is flagged as on a layer, there is a current room,
    // and that room can use the stored id. The room is tested before it is asked about the layer.
    int32_t layer = -1;
    if ((instance->flags & INSTANCE_FLAG_ON_LAYER) != 0 && RoomVariables().HasCurrentRoom() &&
        RoomVariables().LayerUsable(instance->layer))
        layer = instance->layer;
    RValue_FromReal(*out, layer);
    return true;
}
// Without a current room there is no layer to leave or join, and nothing changes.
bool SV_Layer(CInstance* self, int32_t, RValue* value) {
    CInstance* instance = AsInstance(self);
    if (instance == nullptr) return false;
    // The conversion comes before the room test, so a value that cannot be converted raises its
    // error even when there is no room.
    int32_t layer = BuiltinVar_Truncate(BuiltinVar_Real(*value));
    RoomVariableSource& room = RoomVariables();
    if (!room.HasCurrentRoom()) return true;
    // Removal runs while instance->layer still holds the old id; storing the new id first would
    // lose track of the layer being left.
    room.RemoveInstanceFromLayer(instance);
    instance->layer = layer;
    // An id the room cannot use is stored all the same, but the instance joins no layer. If 7 is
    // such an id, writing it leaves 7 in the field while the variable reads -1.
    if (room.LayerUsable(layer)) room.AddInstanceToLayer(layer, instance);
    return true;
}

bool GV_SequenceInstance(CInstance* self, int32_t, RValue* out) {
    CInstance* instance = AsInstance(self);
    if (instance == nullptr) return false;
    // No sequence gives undefined, not 0 or -1, so scripts have to test for undefined.
    if (instance->sequenceInstance == nullptr) {
        RValue_InitUndefined(*out);
    } else {
        RValue_FromObject(*out, instance->sequenceInstance);
    }
    return true;
}

// ---------------------------------------------------------------- physics

constexpr double kPhysicsDegreesPerRadian = 180.0 / static_cast<double>(3.1415927f);

// What a physics getter or setter works on; the world parts only for rows that need the room.
struct PhysicsContext {
    // Filled in by PhysicsForRead or PhysicsForWrite, and complete only when they succeed; after a
    // failure some members may be set and others not.
    CInstance* instance = nullptr;
    CPhysicsObject* body = nullptr;
    // Stays null, and scale stays 0, for rows that did not ask for the world, so those rows must
    // not divide by scale.
    CPhysicsWorld* world = nullptr;
    double scale = 0.0;
};

// Getters: false (the answer is undefined) when the body, or for world rows the room or its world,
// is missing.
bool PhysicsForRead(CInstance* self, bool needsWorld, PhysicsContext* context) {
    context->instance = AsInstance(self);
    // The body is tested before the room, the opposite order to PhysicsForWrite. It makes no
    // difference to a getter, since each missing piece gives the same undefined answer.
    if (context->instance == nullptr || context->instance->physicsObject == nullptr) return false;
    context->body = context->instance->physicsObject;
    // Rows that need no world stop here, so phy_mass or phy_rotation can be read without a current
    // room.
    if (!needsWorld) return true;
    RoomVariableSource& room = RoomVariables();
    if (!room.HasCurrentRoom()) return false;
    context->world = room.PhysicsWorld();
    if (context->world == nullptr) return false;
    context->scale = room.PhysicsScale();
    return true;
}

// Tells a setter how to end: Done means the context is filled in and the write goes ahead, Nothing
// means skip the write and answer true, Refused means answer false.
enum class PhysicsWrite { Done, Nothing, Refused };

// Setters: world rows do nothing without a room and refuse a room without a world; every row
// refuses an instance without a body.
PhysicsWrite PhysicsForWrite(CInstance* self, bool needsWorld, PhysicsContext* context) {
    context->instance = AsInstance(self);
    if (context->instance == nullptr) return PhysicsWrite::Refused;
    // For world rows the room comes before the body. Without a current room, phy_position_x on an
    // instance with no body is therefore skipped quietly, while phy_rotation on the same instance
    // raises the error below.
    if (needsWorld) {
        RoomVariableSource& room = RoomVariables();
        if (!room.HasCurrentRoom()) return PhysicsWrite::Nothing;
        context->world = room.PhysicsWorld();
        if (context->world == nullptr) {
            Error_Raise("Can not set any physics properties as physics has not been in this room.");
            return PhysicsWrite::Refused;
        }
        context->scale = room.PhysicsScale();
    }
    // Fetched last, so that for world rows a room without physics is reported ahead of an object
    // without physics.
    context->body = context->instance->physicsObject;
    if (context->body == nullptr) {
        Error_Raise(
            "Can not set the physics property for object \"%s\", as physics have not been enabled for this "
            "object.",
            InstanceTargets_ObjectName(context->instance->objectIndex));
        return PhysicsWrite::Refused;
    }
    return PhysicsWrite::Done;
}

// A value of the body, optionally in degrees or divided by the world's scale (and the frame rate).
enum class PhysicsRead { Plain, Degrees, Scaled, PerStep, Asleep };

// V selects the number to fetch and R how it is turned into the script's unit, so a new read-only
// variable usually needs just another registration line.
template <PhysicsBodyValue V, PhysicsRead R>
bool GV_Physics(CInstance* self, int32_t, RValue* out) {
    // Has to list every kind that divides by context.scale. A kind left out would leave the scale
    // at 0 and divide by it.
    constexpr bool needsWorld = R == PhysicsRead::Scaled || R == PhysicsRead::PerStep;
    PhysicsContext context;
    if (!PhysicsForRead(self, needsWorld, &context)) {
        // A missing body is not an error for a read: the answer is undefined with true. That
        // covers a null self or a struct too, where the plain getters answer false.
        RValue_InitUndefined(*out);
        return true;
    }
    double number = PhysicsVariables().Get(context.body, V);
    switch (R) {
        case PhysicsRead::Degrees:
            // The factor comes from single-precision pi, about 57.2957779 instead of 57.2957795,
            // so angles differ from an exact conversion in the eighth digit.
            number *= kPhysicsDegreesPerRadian;
            break;
        case PhysicsRead::Scaled:
            // Scale is world units per pixel: a body at 5 with scale 0.05 reads as 100 pixels.
            number /= context.scale;
            break;
        case PhysicsRead::PerStep:
            // Per second to per step: a velocity of 6 at scale 0.1 is 60 pixels a second, and at
            // frame rate 60 that reads as 1.
            number = number / context.scale / BuiltinVar_FrameRate();
            break;
        case PhysicsRead::Asleep:
            // The body reports whether it is awake and the variable asks whether it sleeps, so the
            // answer is inverted.
            number = number != 0.0 ? 0.0 : 1.0;
            break;
        case PhysicsRead::Plain:
            break;
    }
    RValue_FromReal(*out, number);
    return true;
}

// The length of the velocity in pixels per step, the unit of phy_speed_x and phy_speed_y, not that
// of phy_linear_velocity_x. Components of 3 and 4 give 5, and the result is never negative.
bool GV_PhysicsSpeed(CInstance* self, int32_t, RValue* out) {
    PhysicsContext context;
    if (!PhysicsForRead(self, true, &context)) {
        RValue_InitUndefined(*out);
        return true;
    }
    double rate = BuiltinVar_FrameRate();
    double vx =
        PhysicsVariables().Get(context.body, PhysicsBodyValue::LinearVelocityX) / context.scale / rate;
    double vy =
        PhysicsVariables().Get(context.body, PhysicsBodyValue::LinearVelocityY) / context.scale / rate;
    RValue_FromReal(*out, std::sqrt(vx * vx + vy * vy));
    return true;
}

bool GV_CollisionPoints(CInstance* self, int32_t, RValue* out) {
    PhysicsContext context;
    // Asks for the world although no scale is used, because the contacts are looked up in it.
    if (!PhysicsForRead(self, true, &context)) {
        RValue_InitUndefined(*out);
        return true;
    }
    RValue_FromReal(*out, PhysicsVariables().ContactPointCount(context.world, context.instance));
    return true;
}

// The order must match kNames in GV_Contact, which is indexed by these values; a new entry needs
// its name at the same place.
enum class ContactRead { PointX, PointY, NormalX, NormalY };

template <ContactRead C>
bool GV_Contact(CInstance* self, int32_t arrayIndex, RValue* out) {
    // Tested before the physics state, so a negative index raises an error even for an instance
    // without a body, which would otherwise read as undefined.
    if (arrayIndex < 0) {
        static constexpr const char* kNames[] = {"phy_collision_x", "phy_collision_y", "phy_col_normal_x",
                                                 "phy_col_normal_y"};
        Error_Raise("Invalid index passed to %s %d", kNames[static_cast<int>(C)], arrayIndex);
        return false;
    }
    PhysicsContext context;
    if (!PhysicsForRead(self, true, &context)) {
        RValue_InitUndefined(*out);
        return true;
    }
    double x = 0.0;
    double y = 0.0;
    // Points and normals come from different calls, but both fill x and y, and the last step picks
    // the one this variable stands for. The numbers are passed on as received; context.scale is
    // not applied here.
    bool found = C == ContactRead::PointX || C == ContactRead::PointY
                     ? PhysicsVariables().ContactPoint(context.world, context.instance, arrayIndex, &x, &y)
                     : PhysicsVariables().ContactNormal(context.world, context.instance, arrayIndex, &x, &y);
    // When no contact is found at this index, out is not written and the getter still answers
    // true, so running past the last contact raises no error. phy_collision_points gives the
    // count.
    if (found) RValue_FromReal(*out, C == ContactRead::PointX || C == ContactRead::NormalX ? x : y);
    return true;
}

bool SV_PhysicsRotation(CInstance* self, int32_t, RValue* value) {
    PhysicsContext context;
    // The value is converted first in all the physics setters, so a bad value raises its
    // conversion error whatever state the body is in.
    double real = BuiltinVar_Real(*value);
    PhysicsWrite state = PhysicsForWrite(self, false, &context);
    // Turns the outcome into the setter's answer: Nothing gives true, Refused gives false.
    if (state != PhysicsWrite::Done) return state == PhysicsWrite::Nothing;
    // The number is passed on without a change of unit, while the getter multiplies the body's
    // angle by kPhysicsDegreesPerRadian. SetAngularVelocity below is called in the same way.
    PhysicsVariables().SetRotation(context.body, real);
    return true;
}
bool SV_PhysicsAngularVelocity(CInstance* self, int32_t, RValue* value) {
    PhysicsContext context;
    double real = BuiltinVar_Real(*value);
    PhysicsWrite state = PhysicsForWrite(self, false, &context);
    if (state != PhysicsWrite::Done) return state == PhysicsWrite::Nothing;
    PhysicsVariables().SetAngularVelocity(context.body, real);
    return true;
}
// Damping: stored as it is; the three switches: true above 0.5.
template <PhysicsBodyValue V, bool Switch>
bool SV_PhysicsValue(CInstance* self, int32_t, RValue* value) {
    PhysicsContext context;
    double real = BuiltinVar_Real(*value);
    PhysicsWrite state = PhysicsForWrite(self, false, &context);
    if (state != PhysicsWrite::Done) return state == PhysicsWrite::Nothing;
    // A switch is stored as exactly 1 or 0: 0.5 gives 0 and 0.6 gives 1. A negative number gives
    // 0, so -1 switches phy_bullet off although it would turn visible on.
    PhysicsVariables().SetValue(context.body, V, Switch ? (real > 0.5 ? 1.0 : 0.0) : real);
    return true;
}

// Position in room pixels, the other coordinate kept.
template <bool IsX>
bool SV_PhysicsPosition(CInstance* self, int32_t, RValue* value) {
    PhysicsContext context;
    double real = BuiltinVar_Real(*value);
    PhysicsWrite state = PhysicsForWrite(self, true, &context);
    if (state != PhysicsWrite::Done) return state == PhysicsWrite::Nothing;
    PhysicsVariableSource& physics = PhysicsVariables();
    // The reverse of the Scaled read: 100 pixels at scale 0.05 become 5.
    double metres = real * context.scale;
    if (IsX) {
        // The kept coordinate comes straight from the body and is already in world units. Only the
        // written one is scaled; scaling both would move the body along the other axis.
        physics.SetPosition(context.body, metres, physics.Get(context.body, PhysicsBodyValue::PositionY));
    } else {
        physics.SetPosition(context.body, physics.Get(context.body, PhysicsBodyValue::PositionX), metres);
    }
    return true;
}

// Velocity in pixels per second (PerStep: pixels per step), the other component kept.
template <bool IsX, bool PerStep>
bool SV_PhysicsVelocity(CInstance* self, int32_t, RValue* value) {
    PhysicsContext context;
    double real = BuiltinVar_Real(*value);
    PhysicsWrite state = PhysicsForWrite(self, true, &context);
    if (state != PhysicsWrite::Done) return state == PhysicsWrite::Nothing;
    PhysicsVariableSource& physics = PhysicsVariables();
    double velocity = real * context.scale;
    // The reverse of the PerStep read: 2 pixels per step at scale 0.1 and frame rate 60 become 0.2
    // and then 12 per second. The kept component below is already in the body's unit and gets
    // neither factor.
    if (PerStep) velocity *= BuiltinVar_FrameRate();
    if (IsX) {
        physics.SetLinearVelocity(context.body, velocity,
                                  physics.Get(context.body, PhysicsBodyValue::LinearVelocityY));
    } else {
        physics.SetLinearVelocity(context.body, physics.Get(context.body, PhysicsBodyValue::LinearVelocityX),
                                  velocity);
    }
    return true;
}

// ---------------------------------------------------------------- registration

void Register(const char* name, BuiltinVarGetter getter, BuiltinVarSetter setter = nullptr) {
    // A variable registered without a setter passes null here, which is how the read-only names in
    // the list below are marked.
    BuiltinVar_Register(name, getter, setter, 0);
}

// Only for fields where a bare store is enough, since it pairs the getter with SV_Float.
template <float CInstance::*Field>
void RegisterFloat(const char* name) {
    Register(name, GV_Float<Field>, SV_Float<Field>);
}

using PT = CInstancePathTimeline;

}  // namespace

void BuiltinVars_RegisterInstanceVariables() {
    // Reads take the field directly, but writes go through SetPosition. Registering x with
    // RegisterFloat would compile and skip that call.
    Register("x", GV_Float<&CInstance::x>, SV_X);
    Register("y", GV_Float<&CInstance::y>, SV_Y);
    RegisterFloat<&CInstance::xprevious>("xprevious");
    RegisterFloat<&CInstance::yprevious>("yprevious");
    RegisterFloat<&CInstance::xstart>("xstart");
    RegisterFloat<&CInstance::ystart>("ystart");
    // These four are read as plain fields, so their answers agree with each other only because
    // each write goes through a method of the instance.
    Register("hspeed", GV_Float<&CInstance::hspeed>, SV_FloatCall<&CInstance::SetHSpeed>);
    Register("vspeed", GV_Float<&CInstance::vspeed>, SV_FloatCall<&CInstance::SetVSpeed>);
    Register("direction", GV_Float<&CInstance::direction>, SV_FloatCall<&CInstance::SetDirection>);
    Register("speed", GV_Float<&CInstance::speed>, SV_FloatCall<&CInstance::SetSpeed>);
    RegisterFloat<&CInstance::friction>("friction");
    RegisterFloat<&CInstance::gravity>("gravity");
    RegisterFloat<&CInstance::gravityDirection>("gravity_direction");
    Register("in_collision_tree", GV_Flag<INSTANCE_FLAG_IN_COLLISION_TREE>);
    Register("object_index", GV_ObjectIndex);
    Register("id", GV_Id);
    Register("alarm", GV_Alarm, SV_Alarm);
    Register("solid", GV_Flag<INSTANCE_FLAG_SOLID>, SV_Solid);
    Register("visible", GV_Flag<INSTANCE_FLAG_VISIBLE>, SV_FlagSingle<INSTANCE_FLAG_VISIBLE>);
    Register("managed", GV_Flag<INSTANCE_FLAG_MANAGED>);
    Register("persistent", GV_Flag<INSTANCE_FLAG_PERSISTENT>, SV_FlagSingle<INSTANCE_FLAG_PERSISTENT>);
    Register("depth", GV_Float<&CInstance::depth>, SV_Depth);
    // The template number is the place in the bbox array, which runs left, top, right, bottom; the
    // names are registered in another order, so the numbers go 0, 2, 1, 3.
    Register("bbox_left", GV_BBox<0>);
    Register("bbox_right", GV_BBox<2>);
    Register("bbox_top", GV_BBox<1>);
    Register("bbox_bottom", GV_BBox<3>);
    Register("sprite_index", GV_SpriteIndex, SV_SpriteIndex);
    Register("image_index", GV_ImageIndex, SV_Float<&CInstance::imageIndex>);
    Register("image_single", GV_ImageSingle, SV_ImageSingle);
    Register("image_number", GV_ImageNumber);
    Register("sprite_width", GV_SpriteMeasure<SpriteMeasure::Width>);
    Register("sprite_height", GV_SpriteMeasure<SpriteMeasure::Height>);
    Register("sprite_xoffset", GV_SpriteMeasure<SpriteMeasure::XOffset>);
    Register("sprite_yoffset", GV_SpriteMeasure<SpriteMeasure::YOffset>);
    Register("image_xscale", GV_Float<&CInstance::imageXScale>, SV_FloatCall<&CInstance::SetImageXScale>);
    Register("image_yscale", GV_Float<&CInstance::imageYScale>, SV_FloatCall<&CInstance::SetImageYScale>);
    Register("image_angle", GV_Float<&CInstance::imageAngle>, SV_FloatCall<&CInstance::SetImageAngle>);
    Register("image_alpha", GV_Float<&CInstance::imageAlpha>, SV_ImageAlpha);
    Register("image_blend", GV_ImageBlend, SV_ImageBlend);
    RegisterFloat<&CInstance::imageSpeed>("image_speed");
    Register("mask_index", GV_MaskIndex, SV_MaskIndex);
    // Without a record, path_index and the timeline values read -1 and the other path values read
    // 0. This one has no setter, so a script cannot change it by assignment.
    Register("path_index", GV_PathTimeline<int32_t, &PT::pathIndex, -1>);
    // The two position variables are written through instance methods, unlike path_speed and those
    // after it, which are stored straight into the record.
    Register("path_position", GV_PathTimeline<float, &PT::pathPosition, 0>,
             SV_FloatCall<&CInstance::SetPathPosition>);
    Register("path_positionprevious", GV_PathTimeline<float, &PT::pathPositionPrevious, 0>,
             SV_FloatCall<&CInstance::SetPathPositionPrevious>);
    Register("path_speed", GV_PathTimeline<float, &PT::pathSpeed, 0>, SV_PathTimelineFloat<&PT::pathSpeed>);
    Register("path_scale", GV_PathTimeline<float, &PT::pathScale, 0>, SV_PathTimelineFloat<&PT::pathScale>);
    Register("path_orientation", GV_PathTimeline<float, &PT::pathOrientation, 0>,
             SV_PathTimelineFloat<&PT::pathOrientation>);
    Register("path_endaction", GV_PathTimeline<int32_t, &PT::pathEndAction, 0>,
             SV_PathTimelineRounded<&PT::pathEndAction>);
    Register("timeline_index", GV_PathTimeline<int32_t, &PT::timelineIndex, -1>,
             SV_PathTimelineRounded<&PT::timelineIndex>);
    Register("timeline_position", GV_PathTimeline<float, &PT::timelinePosition, -1>,
             SV_PathTimelineFloat<&PT::timelinePosition>);
    Register("timeline_speed", GV_PathTimeline<float, &PT::timelineSpeed, -1>,
             SV_PathTimelineFloat<&PT::timelineSpeed>);
    // Running and looping are bits in the instance's flags, not fields of the record, so writing
    // them does not make one.
    Register("timeline_running", GV_Flag<INSTANCE_FLAG_TIMELINE_RUNNING>,
             SV_FlagRounded<INSTANCE_FLAG_TIMELINE_RUNNING>);
    Register("timeline_loop", GV_Flag<INSTANCE_FLAG_TIMELINE_LOOP>,
             SV_FlagRounded<INSTANCE_FLAG_TIMELINE_LOOP>);
    Register("async_load", GV_AsyncLoad);
    Register("event_data", GV_EventData);
    // In the physics rows the getter's unit and the setter's form must fit together, or a value
    // written by a script would not read back the same.
    Register("phy_rotation", GV_Physics<PhysicsBodyValue::Angle, PhysicsRead::Degrees>, SV_PhysicsRotation);
    Register("phy_position_x", GV_Physics<PhysicsBodyValue::PositionX, PhysicsRead::Scaled>,
             SV_PhysicsPosition<true>);
    Register("phy_position_y", GV_Physics<PhysicsBodyValue::PositionY, PhysicsRead::Scaled>,
             SV_PhysicsPosition<false>);
    Register("phy_angular_velocity", GV_Physics<PhysicsBodyValue::AngularVelocity, PhysicsRead::Degrees>,
             SV_PhysicsAngularVelocity);
    Register("phy_linear_velocity_x", GV_Physics<PhysicsBodyValue::LinearVelocityX, PhysicsRead::Scaled>,
             SV_PhysicsVelocity<true, false>);
    Register("phy_linear_velocity_y", GV_Physics<PhysicsBodyValue::LinearVelocityY, PhysicsRead::Scaled>,
             SV_PhysicsVelocity<false, false>);
    // The same body velocity as phy_linear_velocity_x in another unit: PerStep on the read goes
    // with true as the setter's second argument. Changing one without the other puts reads and
    // writes apart by the frame rate.
    Register("phy_speed_x", GV_Physics<PhysicsBodyValue::LinearVelocityX, PhysicsRead::PerStep>,
             SV_PhysicsVelocity<true, true>);
    Register("phy_speed_y", GV_Physics<PhysicsBodyValue::LinearVelocityY, PhysicsRead::PerStep>,
             SV_PhysicsVelocity<false, true>);
    Register("phy_angular_damping", GV_Physics<PhysicsBodyValue::AngularDamping, PhysicsRead::Plain>,
             SV_PhysicsValue<PhysicsBodyValue::AngularDamping, false>);
    Register("phy_linear_damping", GV_Physics<PhysicsBodyValue::LinearDamping, PhysicsRead::Plain>,
             SV_PhysicsValue<PhysicsBodyValue::LinearDamping, false>);
    Register("phy_bullet", GV_Physics<PhysicsBodyValue::Bullet, PhysicsRead::Plain>,
             SV_PhysicsValue<PhysicsBodyValue::Bullet, true>);
    Register("phy_fixed_rotation", GV_Physics<PhysicsBodyValue::FixedRotation, PhysicsRead::Plain>,
             SV_PhysicsValue<PhysicsBodyValue::FixedRotation, true>);
    Register("phy_active", GV_Physics<PhysicsBodyValue::Active, PhysicsRead::Plain>,
             SV_PhysicsValue<PhysicsBodyValue::Active, true>);
    Register("phy_mass", GV_Physics<PhysicsBodyValue::Mass, PhysicsRead::Plain>);
    Register("phy_inertia", GV_Physics<PhysicsBodyValue::Inertia, PhysicsRead::Plain>);
    Register("phy_com_x", GV_Physics<PhysicsBodyValue::WorldCentreX, PhysicsRead::Scaled>);
    Register("phy_com_y", GV_Physics<PhysicsBodyValue::WorldCentreY, PhysicsRead::Scaled>);
    Register("phy_speed", GV_PhysicsSpeed);
    Register("phy_dynamic", GV_Physics<PhysicsBodyValue::Dynamic, PhysicsRead::Plain>);
    Register("phy_kinematic", GV_Physics<PhysicsBodyValue::Kinematic, PhysicsRead::Plain>);
    // Reads the Awake value; Asleep inverts it to suit the name.
    Register("phy_sleeping", GV_Physics<PhysicsBodyValue::Awake, PhysicsRead::Asleep>);
    Register("phy_position_xprevious", GV_Physics<PhysicsBodyValue::PreviousPositionX, PhysicsRead::Scaled>);
    Register("phy_position_yprevious", GV_Physics<PhysicsBodyValue::PreviousPositionY, PhysicsRead::Scaled>);
    Register("phy_collision_points", GV_CollisionPoints);
    Register("phy_collision_x", GV_Contact<ContactRead::PointX>);
    Register("phy_collision_y", GV_Contact<ContactRead::PointY>);
    Register("phy_col_normal_x", GV_Contact<ContactRead::NormalX>);
    Register("phy_col_normal_y", GV_Contact<ContactRead::NormalY>);
    Register("display_aa", GV_DisplayAA);
    Register("delta_time", GV_DeltaTime);
    Register("webgl_enabled", GV_WebGLEnabled);
    Register("layer", GV_Layer, SV_Layer);
    Register("in_sequence", GV_Flag<INSTANCE_FLAG_IN_SEQUENCE>);
    Register("sequence_instance", GV_SequenceInstance);
    Register("drawn_by_sequence", GV_Flag<INSTANCE_FLAG_DRAWN_BY_SEQUENCE>, SV_DrawnBySequence);
}

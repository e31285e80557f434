// The skeleton built-ins of the graphics group: they read their arguments, find the calling
// instance's skeleton animation (or a sprite's skeleton data, or another instance) and call the
// skeleton instance and sprite data operations. Without an animation a built-in does nothing and its
// result keeps its initial value (real -1 unless a row says otherwise).
#include "sprites/skeleton_builtins.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "collections/ds_list.h"
#include "collections/ds_pools.h"
#include "core/runtime/argument_coercion.h"
#include "core/base/console.h"
#include "core/runtime/instance.h"
#include "core/runtime/instance_id_map.h"
#include "core/runtime/result_arrays.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_string.h"
#include "sprites/skeleton_instance.h"
#include "sprites/skeleton_sprite.h"
#include "sprites/sprite.h"

namespace {

// self can be null or an object of another kind; both come back as null, which callers treat as
// having no instance.
CInstance* InstanceOf(CInstance* self) {
    return self != nullptr && self->objectKind == OBJECT_KIND_INSTANCE ? self : nullptr;
}

// Null covers two cases at once: no calling instance, and an instance without a skeleton
// animation. A built-in that works on the caller tests this one pointer before it uses the
// skeleton.
CSkeletonInstance* AnimationOf(CInstance* self) {
    CInstance* instance = InstanceOf(self);
    return instance != nullptr ? instance->GetSkeletonAnimation() : nullptr;
}

void SetReal(RValue& result, double value) {
    RValue_AssignReal(result, value);
}

void SetText(RValue& result, const std::string& text) {
    RValue_AssignText(result, text.c_str());
}

// Releases first because the result may already hold a value, such as the undefined that
// F_SkeletonAttachmentExists puts there.
void SetBool(RValue& result, bool value) {
    RValue_Release(result);
    RValue_FromBool(result, value ? 1 : 0);
}

// The list of argument i: the missing-container error when the pool has none.
CDS_List* ListArg(const RValue* args, int i) {
    const int32_t id = Arg_GetInt32(args, i);
    CDS_List* list = DsList_Find(id);
    // Null is still returned after the error is raised, so callers must test the list before using
    // it.
    if (list == nullptr) Error_Raise("Data structure with index does not exist.");
    return list;
}

// The skeleton data of argument 0's sprite; the script error when it is not a skeleton sprite.
CSpineSpriteData* SkeletonSpriteArg(const RValue* args, const char* error) {
    // Checks the sprite's kind and its data pointer but not IsValid, which SkeletonSprite asks for
    // as well.
    CSprite* sprite = Sprite_Get(Arg_GetInt32(args, 0));
    if (sprite == nullptr || sprite->kind != kSpriteSkeleton || sprite->skeleton == nullptr) {
        Error_Raise("%s", error);
        return nullptr;
    }
    return sprite->skeleton;
}

// A skeleton sprite with valid data, or null.
CSprite* SkeletonSprite(int32_t index) {
    // Fails silently, unlike SkeletonSpriteArg, so a draw built-in given a wrong sprite draws
    // nothing and raises no error. The tests must keep their order: each one reads through a
    // pointer that an earlier one has found not to be null.
    CSprite* sprite = Sprite_Get(index);
    if (sprite == nullptr || sprite->kind != kSpriteSkeleton || sprite->skeleton == nullptr ||
        !sprite->skeleton->IsValid()) {
        return nullptr;
    }
    return sprite;
}

// Restarts track 0 at frame 0 after an animation set without a mix.
void RestartTrack(CInstance* self, CSkeletonInstance* animation) {
    // The instance's image index goes back together with the track, so that both stand at frame 0.
    // Callers have found an animation already, so the animation pointer is used unchecked.
    if (CInstance* instance = InstanceOf(self)) instance->imageIndex = 0.0f;
    animation->SetTrackFrame(0, 0.0f);
}

// ------------------------------------------------------------------ animations

void F_SkeletonAnimationSet(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    SetReal(result, 0);
    CSkeletonInstance* animation = AnimationOf(self);
    if (animation == nullptr) return;
    const char* name = Arg_GetString(args, 0);
    // A script that leaves out the second argument gets a looping animation; argc is tested first
    // so that a missing argument is not read.
    const bool loop = argc < 2 || Arg_GetBool(args, 1);
    // Tells whether the data knows the name, and nothing more: the set below is tried either way.
    // The result is therefore 1 for a known animation and 0 for an unknown one, whatever
    // SetAnimation answers.
    const bool exists = animation->skeletonData != nullptr && animation->skeletonData->FindAnimation(name) != nullptr;
    // False means the animation was set without a mix, so it has to start from its first frame.
    // With a mix the image index and track frame are left alone here.
    if (!animation->SetAnimation(name, loop, InstanceOf(self))) RestartTrack(self, animation);
    SetReal(result, exists ? 1 : 0);
}

// Without an animation the result is an empty text, not -1, so a script gets a string in both
// cases. Track 0 is the one reported; F_SkeletonAnimationGetExt takes the others.
void F_SkeletonAnimationGet(RValue& result, CInstance* self, CInstance*, int, RValue*) {
    CSkeletonInstance* animation = AnimationOf(self);
    SetText(result, animation != nullptr ? animation->GetTrackAnimationName(0) : std::string());
}

// Both names are copied into strings, so they stay valid through the later argument reads. The
// result is 1 once the mix has been handed on and does not tell whether the two names are known.
void F_SkeletonAnimationMix(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    SetReal(result, -1);
    CSkeletonInstance* animation = AnimationOf(self);
    if (animation == nullptr) return;
    const std::string from = Arg_GetString(args, 0);
    const std::string to = Arg_GetString(args, 1);
    animation->SetMix(from.c_str(), to.c_str(), Arg_GetFloat(args, 2));
    SetReal(result, 1);
}

// The looping flag is the third argument here and defaults to true. Unlike F_SkeletonAnimationSet,
// the result is 1 for whatever name was given, as long as the caller has an animation.
void F_SkeletonAnimationSetExt(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    SetReal(result, -1);
    CSkeletonInstance* animation = AnimationOf(self);
    if (animation == nullptr) return;
    const std::string name = Arg_GetString(args, 0);
    const int32_t track = Arg_GetInt32(args, 1);
    const bool loop = argc < 3 || Arg_GetBool(args, 2);
    // The set runs on the asked track in each case, because it stands first in the condition. The
    // restart is for track 0 alone, since RestartTrack resets the image index and track 0 and
    // would disturb them when another track is changed.
    if (!animation->SetAnimationOnTrack(name.c_str(), track, loop, InstanceOf(self)) && track == 0) {
        RestartTrack(self, animation);
    }
    SetReal(result, 1);
}

void F_SkeletonAnimationGetExt(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    // The track is read when exactly one argument was passed; with none, or with more than one,
    // track 0 is meant.
    const int32_t track = argc == 1 ? Arg_GetInt32(args, 0) : 0;
    CSkeletonInstance* animation = AnimationOf(self);
    SetText(result, animation != nullptr ? animation->GetTrackAnimationName(track) : std::string());
}

// The 0 set first is what a caller without an animation gets; the name is then not read at all.
void F_SkeletonAnimationGetDuration(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    SetReal(result, 0);
    if (CSkeletonInstance* animation = AnimationOf(self)) {
        SetReal(result, animation->GetAnimationDuration(Arg_GetString(args, 0)));
    }
}

// Follows the same pattern as the duration built-in above, with 0 as the answer when there is no
// animation.
void F_SkeletonAnimationGetFrames(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    SetReal(result, 0);
    if (CSkeletonInstance* animation = AnimationOf(self)) {
        SetReal(result, animation->GetAnimationFrames(Arg_GetString(args, 0)));
    }
}

// The result is 0 whether or not a track was cleared, so a script cannot tell the two apart by it.
void F_SkeletonAnimationClear(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    SetReal(result, 0);
    if (CSkeletonInstance* animation = AnimationOf(self)) animation->ClearTrack(Arg_GetInt32(args, 0));
}

// A missing animation gives -1, which keeps it apart from frame 0.
void F_SkeletonAnimationGetFrame(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    SetReal(result, -1);
    if (CSkeletonInstance* animation = AnimationOf(self)) SetReal(result, animation->GetTrackFrame(Arg_GetInt32(args, 0)));
}

void F_SkeletonAnimationSetFrame(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    SetReal(result, 0);
    CSkeletonInstance* animation = AnimationOf(self);
    if (animation == nullptr) return;
    const int32_t track = Arg_GetInt32(args, 0);
    // The frame is read as a whole number and then widened, so a script cannot place a track
    // between two frames this way. The result stays 0 on success too.
    animation->SetTrackFrame(track, float(Arg_GetInt32(args, 1)));
}

// A missing animation reads as false; the test stops there, before the track argument is read.
void F_SkeletonAnimationIsLooping(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    CSkeletonInstance* animation = AnimationOf(self);
    SetBool(result, animation != nullptr && animation->IsTrackLooping(Arg_GetInt32(args, 0)));
}

// Also false when there is no animation, so a script that waits for the end must not take false as
// proof that something is playing.
void F_SkeletonAnimationIsFinished(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    CSkeletonInstance* animation = AnimationOf(self);
    SetBool(result, animation != nullptr && animation->IsTrackFinished(Arg_GetInt32(args, 0)));
}

void F_SkeletonAnimationGetPosition(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    SetReal(result, -1);
    CSkeletonInstance* animation = AnimationOf(self);
    if (animation == nullptr) return;
    const int32_t track = Arg_GetInt32(args, 0);
    // Length and frame are cut to whole numbers before the division. A track of 40 frames standing
    // at frame 10 gives 0.25.
    const int64_t length = int64_t(animation->GetTrackDurationFrames(nullptr, track));
    const int64_t frame = int64_t(animation->GetTrackFrame(track));
    // A length of zero would divide by zero, so the result keeps its -1. The clamp covers a frame
    // beyond the length: frame 50 of 40 gives 1, not 1.25.
    if (length != 0) SetReal(result, std::clamp(double(frame) / double(length), 0.0, 1.0));
}

void F_SkeletonAnimationSetPosition(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    SetReal(result, 0);
    CSkeletonInstance* animation = AnimationOf(self);
    if (animation == nullptr) return;
    const int32_t track = Arg_GetInt32(args, 0);
    const float position = Arg_GetFloat(args, 1);
    // Infinity minus its own truncation is NaN, and casting NaN to an integer is undefined, so
    // such input leaves the track as it is.
    if (!std::isfinite(position)) return;
    float p = position - std::trunc(position);  // 1.0 is the start again
    // Brings negative positions into the same turn: 1.25 becomes 0.25, and -0.25 becomes 0.75, a
    // quarter before the end.
    if (p < 0) p += 1.0f;
    const int64_t length = int64_t(animation->GetTrackDurationFrames(nullptr, track));
    // Has to come before the clamp, whose upper bound length - 1 would otherwise fall below its
    // lower bound 0, which std::clamp does not allow.
    if (length <= 0) return;
    // With 40 frames, 0.25 gives frame 10. The upper bound matters for a tiny negative position:
    // adding 1 to it can round to exactly 1.0, which would give frame 40, one past the last, and
    // is held at 39.
    const int64_t frame = std::clamp<int64_t>(int64_t(float(length) * p), 0, length - 1);
    animation->SetTrackFrame(track, float(frame));
}

void F_SkeletonAnimationGetEventFrames(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    std::vector<float> frames;
    CSkeletonInstance* animation = AnimationOf(self);
    const std::string name = Arg_GetString(args, 0);
    const std::string event = Arg_GetString(args, 1);
    // Three cases share one answer, an array holding the single value -1: no animation, a failed
    // lookup, and a lookup that finds no frames. A script can therefore index element 0 without
    // checking the length.
    if (animation == nullptr || !animation->GetEventFrames(name.c_str(), event.c_str(), &frames) || frames.empty()) {
        RValue_Release(result);
        Array_FromReals(result, {-1.0});
        return;
    }
    // Copied to double because the array builder takes doubles, while the event frames arrive as
    // floats.
    const std::vector<double> reals(frames.begin(), frames.end());
    RValue_Release(result);
    Array_FromReals(result, int32_t(reals.size()), reals.data());
}

// ------------------------------------------------------------------ skins

void F_SkeletonSkinSet(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    SetReal(result, -1);
    CSkeletonInstance* animation = AnimationOf(self);
    if (animation == nullptr) return;
    // The skin argument may be a skin object, as F_SkeletonSkinCreate returns, or a name. The
    // value kind, the null test and the object kind must all hold before the cast, which does no
    // checking of its own.
    if (RValue_Kind(args[0]) == VALUE_OBJECT && args[0].object != nullptr &&
        args[0].object->objectKind == OBJECT_KIND_SKELETON_SKIN) {
        // This path returns with the result still -1; the 1 below belongs to a skin given by name.
        animation->SetSkinObject(static_cast<CSkeletonSkin*>(args[0].object));
        return;
    }
    animation->SetSkin(Arg_GetString(args, 0));
    SetReal(result, 1);
}

// The result changes type: the real -1 without an animation, the skin's name as text with one.
void F_SkeletonSkinGet(RValue& result, CInstance* self, CInstance*, int, RValue*) {
    SetReal(result, -1);
    if (CSkeletonInstance* animation = AnimationOf(self)) SetText(result, animation->GetSkinName());
}

// The result is undefined unless a skin is made. The argument types are checked before the
// animation is looked up, so wrong arguments raise their error even for a caller that has no
// skeleton.
void F_SkeletonSkinCreate(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    RValue_Release(result);
    RValue_InitUndefined(result);
    const std::string name = Arg_GetString(args, 0);
    if (RValue_Kind(args[1]) != VALUE_ARRAY) {
        Error_Raise("skeleton_skin_create argument 2 incorrect type (%s) expecting an Array", RValue_KindName(args[1]));
        return;
    }
    std::vector<std::string> names;
    // An array value may have no storage behind it; it then counts as an empty list of names, and
    // the skin is still created.
    if (RefDynamicArrayOfRValue* array = args[1].array) {
        for (int32_t i = 0; i < array->Length(); ++i) {
            const RValue& element = *array->ElementAt(i);
            // One wrong element gives up the whole call before any skin exists, so no half-filled
            // skin is left behind.
            if (RValue_Kind(element) != VALUE_STRING) {
                Error_Raise("skeleton_skin_create argument 2 [array element %d] incorrect type (%s) expecting a String",
                            i, RValue_KindName(element));
                return;
            }
            names.push_back(RValue_ToText(element));
        }
    }
    CSkeletonInstance* animation = AnimationOf(self);
    if (animation == nullptr) return;
    std::vector<const char*> pointers;
    // The pointers lead into names, which must not grow or change from here until CreateSkin has
    // returned; that is why they are collected in a second pass and not while names is being
    // filled.
    for (const std::string& n : names) pointers.push_back(n.c_str());
    CSkeletonSkin* skin = animation->CreateSkin(name.c_str(), pointers.data(), int(pointers.size()));
    // When CreateSkin gives null the result keeps the undefined set at the start.
    if (skin != nullptr) RValue_FromObject(result, skin);
}

// ------------------------------------------------------------------ attachments

void F_SkeletonAttachmentSet(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    SetReal(result, -1);
    CSkeletonInstance* animation = AnimationOf(self);
    if (animation == nullptr) return;
    const std::string slot = Arg_GetString(args, 0);
    std::string name;
    // Stays true for a text argument, even an empty one. It turns false when a number matches no
    // sprite, and the call below then passes a null name in place of a text.
    bool named = true;
    if (RValue_Kind(args[1]) == VALUE_STRING) {
        name = Arg_GetString(args, 1);
    } else {
        const int32_t index = Arg_GetInt32(args, 1);
        CSprite* sprite = Sprite_Exists(index) ? Sprite_Get(index) : nullptr;
        named = sprite != nullptr;
        if (named) {
            // The sprite's own name doubles as the attachment name, so a later call with the same
            // sprite finds what this one made.
            name = sprite->name != nullptr ? sprite->name : "";
            // Creates the attachment the first time only: image 0, the sprite's own origin, scale
            // 1, no rotation and full white. If the name is already found for this slot, that
            // attachment is used and the sprite is not turned into a new one.
            if (animation->FindAttachment(slot.c_str(), name.c_str(), false) == nullptr) {
                animation->CreateAttachmentFromSprite(name.c_str(), sprite, 0, float(sprite->xOrigin),
                                                      float(sprite->yOrigin), 1, 1, 0, 0xFFFFFFFFu, 1, false);
            }
        }
    }
    // Reached in all three cases: a name from the script, a name taken from a sprite, or null.
    animation->SetAttachment(slot.c_str(), named ? name.c_str() : nullptr, false);
    SetReal(result, 1);
}

// Gives the name as text when there is an animation and the real -1 when there is none.
void F_SkeletonAttachmentGet(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    SetReal(result, -1);
    if (CSkeletonInstance* animation = AnimationOf(self)) {
        SetText(result, animation->GetSlotAttachmentName(Arg_GetString(args, 0)));
    }
}

// The argument reads of the draw and attachment built-ins, which a script may call with fewer
// arguments than they are registered with: argument i when it was passed, else the fallback (the
// defaults draw_skeleton_instance documents: positions and angle 0, scales 1, white, alpha 1).
float FloatOr(int argc, const RValue* args, int i, float fallback) {
    return i < argc ? Arg_GetFloat(args, i) : fallback;
}
int32_t IntOr(int argc, const RValue* args, int i, int32_t fallback) {
    return i < argc ? Arg_GetInt32(args, i) : fallback;
}
std::string TextOr(int argc, const RValue* args, int i) {
    return i < argc ? Arg_GetString(args, i) : std::string();
}
// 0xFFFFFF, three colour bytes at full.
constexpr int32_t kWhite = 16777215;

// The create and replace family: (name, sprite, image, x origin, y origin, xscale, yscale, rotation
// [, colour, alpha]).
void CreateAttachment(RValue& result, CInstance* self, int argc, RValue* args, bool coloured, bool replace) {
    // The four built-ins below share this body and differ in the two flags. The -1 stays for each
    // refusal: no animation, no such sprite, a negative image, a number that is not finite, or a
    // sprite of the wrong kind.
    SetReal(result, -1);
    CSkeletonInstance* animation = AnimationOf(self);
    if (animation == nullptr) return;
    const std::string name = TextOr(argc, args, 0);
    const int32_t index = IntOr(argc, args, 1, -1);
    const int32_t image = IntOr(argc, args, 2, 0);
    const float x = FloatOr(argc, args, 3, 0), y = FloatOr(argc, args, 4, 0), xScale = FloatOr(argc, args, 5, 1),
                yScale = FloatOr(argc, args, 6, 1), rotation = FloatOr(argc, args, 7, 0);
    // Without the colour arguments the colour is full white with all 32 bits set; with them, a
    // missing one falls back to the 24-bit kWhite.
    const uint32_t colour = coloured ? uint32_t(IntOr(argc, args, 8, kWhite)) : 0xFFFFFFFFu;
    const float alpha = coloured ? FloatOr(argc, args, 9, 1) : 1.0f;
    // A sprite argument that was not passed reads as -1. This test must come before Sprite_Get,
    // whose result is used below without a null check.
    if (!Sprite_Exists(index) || image < 0) return;
    // One NaN or infinity refuses the call before anything is created, so broken geometry does not
    // reach the skeleton.
    for (const float v : {x, y, xScale, yScale, rotation, alpha}) {
        if (!std::isfinite(v)) return;
    }
    CSprite* sprite = Sprite_Get(index);
    // The one refusal that writes a message; the others are silent and show in the result alone.
    if (sprite->kind != kSpriteBitmap) {
        DebugConsole().Output("ERROR: Sprite '%s' is not valid for use as an attachment (must be a bitmap)\n",
                              sprite->name != nullptr ? sprite->name : "");
        return;
    }
    animation->CreateAttachmentFromSprite(name.c_str(), sprite, image, x, y, xScale, yScale, rotation, colour, alpha,
                                          replace);
    SetReal(result, 1);
}

// The plain variants do not read arguments 8 and 9, even if a script passes them.
void F_SkeletonAttachmentCreate(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    CreateAttachment(result, self, argc, args, false, false);
}
void F_SkeletonAttachmentCreateColour(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    CreateAttachment(result, self, argc, args, true, false);
}
// The replace flag goes unchanged to CreateAttachmentFromSprite, the one place where it has an
// effect.
void F_SkeletonAttachmentReplace(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    CreateAttachment(result, self, argc, args, false, true);
}
void F_SkeletonAttachmentReplaceColour(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    CreateAttachment(result, self, argc, args, true, true);
}

// The result is undefined whether or not the attachment was there; an unknown name shows up as a
// console message and does not stop the script.
void F_SkeletonAttachmentDestroy(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    RValue_Release(result);
    RValue_InitUndefined(result);
    CSkeletonInstance* animation = AnimationOf(self);
    if (animation == nullptr) return;
    const std::string name = Arg_GetString(args, 0);
    if (!animation->DestroyCustomAttachment(name.c_str())) {
        DebugConsole().Output("skeleton_attachment_destroy: Attempted to destroy non-existant attachment '%s'\n",
                              name.c_str());
    }
}

// Has three answers: undefined without an animation, otherwise true or false. No slot is given to
// the search, so the name is not tied to one.
void F_SkeletonAttachmentExists(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    RValue_Release(result);
    RValue_InitUndefined(result);
    CSkeletonInstance* animation = AnimationOf(self);
    if (animation == nullptr) return;
    SetBool(result, animation->FindAttachment(nullptr, Arg_GetString(args, 0), true) != nullptr);
}

void F_SkeletonCollisionDrawSet(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    SetReal(result, -1);
    CSkeletonInstance* animation = AnimationOf(self);
    if (animation == nullptr) return;
    // The flag is kept on this skeleton instance, so switching it does not touch other instances
    // that use the same sprite.
    animation->drawCollision = Arg_GetBool(args, 0);
    SetReal(result, 1);
}

// ------------------------------------------------------------------ bones

// (bone, map): 1 or 0 by the operation's answer.
template <typename Operation>
void BoneCall(RValue& result, CInstance* self, RValue* args, Operation operation) {
    // A result of -1 means that there was no animation, while 0 means the operation was tried and
    // refused. The map's id is handed on as it came; no check is made here that such a map exists.
    SetReal(result, -1);
    CSkeletonInstance* animation = AnimationOf(self);
    if (animation == nullptr) return;
    const std::string bone = Arg_GetString(args, 0);
    SetReal(result, operation(animation, bone.c_str(), Arg_GetInt32(args, 1)) ? 1 : 0);
}

// The four built-ins of this group differ only in the member they call. Each lambda captures
// nothing and gets the animation, the bone name and the map id from BoneCall.
void F_SkeletonBoneDataGet(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    BoneCall(result, self, args, [](CSkeletonInstance* a, const char* b, int32_t m) { return a->GetBoneData(b, m); });
}
void F_SkeletonBoneDataSet(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    BoneCall(result, self, args, [](CSkeletonInstance* a, const char* b, int32_t m) { return a->SetBoneData(b, m); });
}
void F_SkeletonBoneStateGet(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    BoneCall(result, self, args, [](CSkeletonInstance* a, const char* b, int32_t m) { return a->GetBoneState(b, m); });
}
void F_SkeletonBoneStateSet(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    BoneCall(result, self, args, [](CSkeletonInstance* a, const char* b, int32_t m) { return a->SetBoneState(b, m); });
}

// ------------------------------------------------------------------ drawing

// The arguments of the draw built-ins from the animation on: (animation, skin, frame or time, x, y,
// xscale, yscale, angle, colour, alpha), read from `first`.
struct SkeletonDrawArgs {
    // Owned copies, so the c_str() pointers given to the draw calls stay good for as long as the
    // struct lives.
    std::string animation, skin;
    // For F_DrawSkeletonTime the frame field carries the time instead.
    float frame, x, y, xScale, yScale, angle;
    int32_t colour;
    float alpha;
};
// The values fill the struct by position, so their order must match the order of its fields. With
// first = 1, x is argument 4, the colour argument 9 and alpha argument 10, which makes 11
// arguments together with the leading sprite or instance.
SkeletonDrawArgs ReadDrawArgs(int argc, const RValue* args, int first) {
    return SkeletonDrawArgs{TextOr(argc, args, first),           TextOr(argc, args, first + 1),
                            FloatOr(argc, args, first + 2, 0),   FloatOr(argc, args, first + 3, 0),
                            FloatOr(argc, args, first + 4, 0),   FloatOr(argc, args, first + 5, 1),
                            FloatOr(argc, args, first + 6, 1),   FloatOr(argc, args, first + 7, 0),
                            IntOr(argc, args, first + 8, kWhite), FloatOr(argc, args, first + 9, 1)};
}

// The result is -1 even after a successful draw. The arguments are read before the sprite is
// looked up.
void F_DrawSkeleton(RValue& result, CInstance* self, CInstance*, int argc, RValue* args) {
    SetReal(result, -1);
    const int32_t index = IntOr(argc, args, 0, -1);
    const SkeletonDrawArgs a = ReadDrawArgs(argc, args, 1);
    CSprite* sprite = SkeletonSprite(index);
    if (sprite == nullptr) return;
    CInstance* instance = InstanceOf(self);
    // The caller is passed along only if the sprite it currently has is the one being drawn; for a
    // different sprite Draw gets null.
    CInstance* own = instance != nullptr && instance->spriteIndex == index ? instance : nullptr;
    sprite->skeleton->Draw(a.animation.c_str(), a.skin.c_str(), a.frame, a.x, a.y, a.xScale, a.yScale, a.angle, a.colour,
                           a.alpha, own);
}

// Takes the same arguments as F_DrawSkeleton, but ignores the caller altogether and passes no
// instance on.
void F_DrawSkeletonTime(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    SetReal(result, -1);
    const int32_t index = IntOr(argc, args, 0, -1);
    const SkeletonDrawArgs a = ReadDrawArgs(argc, args, 1);
    CSprite* sprite = SkeletonSprite(index);
    if (sprite == nullptr) return;
    sprite->skeleton->DrawTime(a.animation.c_str(), a.skin.c_str(), a.frame, a.x, a.y, a.xScale, a.yScale, a.angle,
                               a.colour, a.alpha);
}

// Registered with 4 arguments: only what was passed is read; missing positions are 0, scales 1,
// angle 0, colour white and alpha 1.
void F_DrawSkeletonInstance(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    SetReal(result, -1);
    const int32_t id = IntOr(argc, args, 0, -1);
    const SkeletonDrawArgs a = ReadDrawArgs(argc, args, 1);
    // Negative ids, including the -1 that stands for a missing argument, are not looked up and end
    // in the message below.
    CInstance* instance = id >= 0 ? Instance_FindById(id) : nullptr;
    if (instance == nullptr) {
        DebugConsole().Output("skeleton_draw_instance: could not find specified instance %d\n", id);
        return;
    }
    CSkeletonInstance* source = instance->GetSkeletonAnimation();
    if (source == nullptr) {
        DebugConsole().Output("skeleton_draw_instance: specified instance %d does not have skeleton data\n", id);
        return;
    }
    // The data comes from the sprite the instance has now, and its animation serves as the source.
    // If that sprite is not a valid skeleton sprite, the call ends without a message, unlike the
    // two failures above.
    CSprite* sprite = SkeletonSprite(instance->spriteIndex);
    if (sprite == nullptr) return;
    sprite->skeleton->DrawInstance(*source, a.animation.c_str(), a.skin.c_str(), a.frame, a.x, a.y, a.xScale, a.yScale,
                                   a.angle, a.colour, a.alpha);
}

void F_DrawSkeletonCollision(RValue& result, CInstance*, CInstance*, int argc, RValue* args) {
    SetReal(result, -1);
    // Reads its arguments one by one because this list has no skin: the frame is argument 2 here,
    // not 3, and those after it move down by one as well. ReadDrawArgs would take the frame for a
    // skin name.
    const int32_t index = IntOr(argc, args, 0, -1);
    const std::string animation = TextOr(argc, args, 1);
    const float frame = FloatOr(argc, args, 2, 0), x = FloatOr(argc, args, 3, 0), y = FloatOr(argc, args, 4, 0),
                xScale = FloatOr(argc, args, 5, 1), yScale = FloatOr(argc, args, 6, 1), angle = FloatOr(argc, args, 7, 0);
    // Argument 8, the colour, is not used: outlines take the draw colour.
    CSprite* sprite = SkeletonSprite(index);
    if (sprite == nullptr) return;
    sprite->skeleton->DrawCollision(animation.c_str(), frame, x, y, xScale, yScale, angle, sprite);
}

// The switch takes no instance or sprite, so it holds for skeleton drawing in general and stays
// until it is set again.
void F_DrawEnableSkeletonBlendmodes(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, -1);
    Skeleton_SetBlendModesEnabled(Arg_GetBool(args, 0));
}

// Gives 1 or 0 as a real, not as a bool value.
void F_DrawGetEnableSkeletonBlendmodes(RValue& result, CInstance*, CInstance*, int, RValue*) {
    SetReal(result, Skeleton_BlendModesEnabled() ? 1 : 0);
}

// ------------------------------------------------------------------ lists of a sprite's data

// (sprite, list): the sprite check, the list check, then the data's list operation.
void ListOfData(RValue& result, RValue* args, const char* error, void (CSpineSpriteData::*fill)(CDS_List*) const) {
    // The result stays -1 even when the list was filled, so a script has to look at the list
    // itself. The sprite is checked first; if it fails, the list argument is not read and one
    // error is raised, not two.
    SetReal(result, -1);
    CSpineSpriteData* data = SkeletonSpriteArg(args, error);
    if (data == nullptr) return;
    if (CDS_List* list = ListArg(args, 1)) (data->*fill)(list);
}

// The error text is passed in so that the message names the built-in the script called. The member
// pointer picks which list operation of the sprite's data fills the list.
void F_SkeletonAnimationList(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    ListOfData(result, args, "skeleton_animation_list: Sprite is not a Skeleton", &CSpineSpriteData::ListAnimations);
}
void F_SkeletonSkinList(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    ListOfData(result, args, "skeleton_skin_list: Sprite is not a Skeleton", &CSpineSpriteData::ListSkins);
}
void F_SkeletonBoneList(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    ListOfData(result, args, "skeleton_bone_list: Sprite is not a Skeleton", &CSpineSpriteData::ListBones);
}
void F_SkeletonSlotList(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    ListOfData(result, args, "skeleton_slot_list: Sprite is not a Skeleton", &CSpineSpriteData::ListSlots);
}

// Kept apart from ListOfData because it reports 1 on success. Both helpers have already raised
// their error when they return null, so this just leaves.
void F_SkeletonSlotData(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    SetReal(result, -1);
    CSpineSpriteData* data = SkeletonSpriteArg(args, "skeleton_slot_map: Sprite is not a Skeleton");
    if (data == nullptr) return;
    CDS_List* list = ListArg(args, 1);
    if (list == nullptr) return;
    data->ListSlotData(list);
    SetReal(result, 1);
}

// Reads the slots of the caller's own skeleton, not those of a sprite's data, so the list is
// argument 0. The animation is tested first; without one, a wrong list id raises no error.
void F_SkeletonSlotDataInstance(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    SetReal(result, -1);
    CSkeletonInstance* animation = AnimationOf(self);
    if (animation == nullptr) return;
    CDS_List* list = ListArg(args, 0);
    if (list == nullptr) return;
    animation->ListSlotsOfInstance(list);
    SetReal(result, 1);
}

// ------------------------------------------------------------------ slots

void F_SkeletonSlotColourSet(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    SetReal(result, -1);
    CSkeletonInstance* animation = AnimationOf(self);
    if (animation == nullptr) return;
    const std::string slot = Arg_GetString(args, 0);
    const uint32_t colour = uint32_t(Arg_GetInt32(args, 1));
    const float alpha = Arg_GetFloat(args, 2);
    animation->SetSlotColour(slot.c_str(), colour);
    // The colour has been set by now. An alpha that is not finite is skipped, the slot keeps the
    // one it had, and the result is still 1.
    if (std::isfinite(alpha)) animation->SetSlotAlpha(slot.c_str(), alpha);
    SetReal(result, 1);
}

// Answers -1 when there is no animation; the slot's name is then not read.
void F_SkeletonSlotColourGet(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    SetReal(result, -1);
    if (CSkeletonInstance* animation = AnimationOf(self)) {
        SetReal(result, double(animation->GetSlotColour(Arg_GetString(args, 0))));
    }
}

// The -1 for a missing animation lies outside the usual alpha range of 0 to 1, so a script can
// tell it from a real alpha.
void F_SkeletonSlotAlphaGet(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    SetReal(result, -1);
    if (CSkeletonInstance* animation = AnimationOf(self)) SetReal(result, animation->GetSlotAlpha(Arg_GetString(args, 0)));
}

// ------------------------------------------------------------------ bounds

void F_SkeletonGetMinmax(RValue& result, CInstance* self, CInstance*, int, RValue*) {
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    CSkeletonInstance* animation = AnimationOf(self);
    // GetBoundsExtents fails when the pose shows no bounding box. The four numbers then become 0,
    // so a script gets an array of four in either case, ordered left x, top y, right x, bottom y.
    if (animation == nullptr || !animation->GetBoundsExtents(&minX, &minY, &maxX, &maxY)) minX = minY = maxX = maxY = 0;
    RValue_Release(result);
    Array_FromReals(result, {minX, minY, maxX, maxY});
}

// Gives 0 both without an animation and with one that shows no bounding boxes. Indexes for
// F_SkeletonGetBounds run from 0 to this number minus 1.
void F_SkeletonGetNumBounds(RValue& result, CInstance* self, CInstance*, int, RValue*) {
    SetReal(result, 0);
    if (CSkeletonInstance* animation = AnimationOf(self)) SetReal(result, animation->GetBoundingPolygonCount());
}

// The array starts with the point count and the attachment's name, followed by x and y of each
// point. A box of 4 points gives 2 + 8 = 10 elements, and point k has its x at index 2 + 2 * k.
void F_SkeletonGetBounds(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    const int32_t index = Arg_GetInt32(args, 0);
    CSkeletonInstance* animation = AnimationOf(self);
    std::string name;
    int points = 0;
    std::vector<float> coordinates;
    RValue_Release(result);
    if (animation == nullptr || !animation->GetBoundingPolygon(index, &name, &points, &coordinates)) {
        // A bad index or a missing animation gives the same two leading elements, 0 points and an
        // empty name, so a script can read the count before anything else.
        Array_FromRealsAndTexts(result, {{0.0, nullptr}, {0.0, ""}});
        return;
    }
    std::vector<RealOrText> items;
    // An entry with a null text is a real; otherwise the text counts and the number beside it is a
    // filler.
    items.push_back({double(points), nullptr});
    // The entry keeps a bare pointer, so name must stay alive and unchanged until the array has
    // been built.
    items.push_back({0.0, name.c_str()});
    for (const float c : coordinates) items.push_back({double(c), nullptr});
    Array_FromRealsAndTexts(result, int32_t(items.size()), items.data());
}

void F_SkeletonFindSlot(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    RValue_Release(result);
    // The result is an array value without storage and stays so on each path; the slots found go
    // into the list given as argument 2.
    result.kind = VALUE_ARRAY;
    result.array = nullptr;
    CSkeletonInstance* animation = AnimationOf(self);
    if (animation == nullptr) return;
    const float x = Arg_GetFloat(args, 0), y = Arg_GetFloat(args, 1);
    CDS_List* list = ListArg(args, 2);
    if (list == nullptr) return;
    CInstance* instance = InstanceOf(self);
    // instance needs no null test: the animation found above came through the same InstanceOf, so
    // the caller is known to be an instance.
    CSprite* sprite = Sprite_Get(instance->spriteIndex);
    if (sprite == nullptr) return;
    // An instance whose sprite is gone has left already, with its list untouched.
    sprite->SkeletonSlotsAtPoint(instance, x, y, list);
}

// Each row gives the script name, the function and the argument count it is registered with. Both
// spellings, colour and color, lead to the same function, so a change to one of these reaches
// both. A count can be lower than what the function understands: skeleton_animation_set is
// registered with 1 and tests argc for its optional second argument.
const BuiltinListEntry kSkeletonBuiltins[] = {
    {"skeleton_animation_set", F_SkeletonAnimationSet, 1},
    {"skeleton_animation_get", F_SkeletonAnimationGet, 0},
    {"skeleton_animation_mix", F_SkeletonAnimationMix, 3},
    {"skeleton_animation_set_ext", F_SkeletonAnimationSetExt, 2},
    {"skeleton_animation_get_ext", F_SkeletonAnimationGetExt, 1},
    {"skeleton_animation_get_duration", F_SkeletonAnimationGetDuration, 1},
    {"skeleton_animation_get_frames", F_SkeletonAnimationGetFrames, 1},
    {"skeleton_animation_clear", F_SkeletonAnimationClear, 1},
    {"skeleton_skin_set", F_SkeletonSkinSet, 2},
    {"skeleton_skin_get", F_SkeletonSkinGet, 2},
    {"skeleton_skin_create", F_SkeletonSkinCreate, 2},
    {"skeleton_attachment_set", F_SkeletonAttachmentSet, 2},
    {"skeleton_attachment_get", F_SkeletonAttachmentGet, 2},
    {"skeleton_attachment_create", F_SkeletonAttachmentCreate, 8},
    {"skeleton_attachment_create_colour", F_SkeletonAttachmentCreateColour, 10},
    {"skeleton_attachment_create_color", F_SkeletonAttachmentCreateColour, 10},
    {"skeleton_attachment_replace", F_SkeletonAttachmentReplace, 8},
    {"skeleton_attachment_replace_colour", F_SkeletonAttachmentReplaceColour, 10},
    {"skeleton_attachment_replace_color", F_SkeletonAttachmentReplaceColour, 10},
    {"skeleton_attachment_destroy", F_SkeletonAttachmentDestroy, 1},
    {"skeleton_attachment_exists", F_SkeletonAttachmentExists, 1},
    {"skeleton_collision_draw_set", F_SkeletonCollisionDrawSet, 1},
    {"skeleton_bone_data_get", F_SkeletonBoneDataGet, 2},
    {"skeleton_bone_data_set", F_SkeletonBoneDataSet, 2},
    {"skeleton_bone_state_get", F_SkeletonBoneStateGet, 2},
    {"skeleton_bone_state_set", F_SkeletonBoneStateSet, 2},
    {"draw_skeleton", F_DrawSkeleton, 11},
    {"draw_skeleton_time", F_DrawSkeletonTime, 11},
    {"draw_skeleton_instance", F_DrawSkeletonInstance, 4},
    {"draw_skeleton_collision", F_DrawSkeletonCollision, 9},
    {"draw_enable_skeleton_blendmodes", F_DrawEnableSkeletonBlendmodes, 1},
    {"draw_get_enable_skeleton_blendmodes", F_DrawGetEnableSkeletonBlendmodes, 0},
    {"skeleton_animation_list", F_SkeletonAnimationList, 2},
    {"skeleton_skin_list", F_SkeletonSkinList, 2},
    {"skeleton_bone_list", F_SkeletonBoneList, 2},
    {"skeleton_slot_list", F_SkeletonSlotList, 2},
    {"skeleton_slot_data", F_SkeletonSlotData, 2},
    {"skeleton_slot_data_instance", F_SkeletonSlotDataInstance, 1},
    {"skeleton_slot_colour_set", F_SkeletonSlotColourSet, 3},
    {"skeleton_slot_color_set", F_SkeletonSlotColourSet, 3},
    {"skeleton_slot_colour_get", F_SkeletonSlotColourGet, 1},
    {"skeleton_slot_color_get", F_SkeletonSlotColourGet, 1},
    {"skeleton_slot_alpha_get", F_SkeletonSlotAlphaGet, 1},
    {"skeleton_animation_get_frame", F_SkeletonAnimationGetFrame, 1},
    {"skeleton_animation_set_frame", F_SkeletonAnimationSetFrame, 2},
    {"skeleton_animation_is_looping", F_SkeletonAnimationIsLooping, 1},
    {"skeleton_animation_is_finished", F_SkeletonAnimationIsFinished, 1},
    {"skeleton_animation_get_position", F_SkeletonAnimationGetPosition, 1},
    {"skeleton_animation_set_position", F_SkeletonAnimationSetPosition, 2},
    {"skeleton_animation_get_event_frames", F_SkeletonAnimationGetEventFrames, 2},
    {"skeleton_get_minmax", F_SkeletonGetMinmax, 0},
    {"skeleton_get_num_bounds", F_SkeletonGetNumBounds, 0},
    {"skeleton_get_bounds", F_SkeletonGetBounds, 1},
    {"skeleton_find_slot", F_SkeletonFindSlot, 3},
};

}  // namespace

// count must point to a valid int, as it is written without a check. It comes from the table's own
// size, so a new row needs no other change here.
const BuiltinListEntry* Skeleton_Builtins(int* count) {
    *count = int(std::size(kSkeletonBuiltins));
    // The table has static storage, so the pointer stays valid for the whole run and the caller
    // must not free it.
    return kSkeletonBuiltins;
}

// The sprite query built-ins of the graphics group: sprite_get_info (a struct describing the whole
// sprite), sprite_get_uvs (where a frame lies on its page) and sprite_get_texture (a frame's texture
// handle). They read sprites and change nothing.
#include "sprites/sprite_query.h"

#include <cmath>

#include "core/runtime/argument_coercion.h"
#include "core/runtime/builtin_registry.h"
#include "core/runtime/instance.h"
#include "core/runtime/object_base.h"
#include "core/runtime/result_arrays.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_string.h"
#include "gfx/texture_page_entry.h"
#include "sprites/skeleton_sprite.h"
#include "sprites/sprite.h"
#include "sprites/sprite_parts.h"
#include "sprites/sprite_services.h"

namespace {

// The value ends up holding the new struct, so the caller must either release it or hand it on as
// a built-in's result.
void NewStruct(RValue& value) {
    RValue_FromNewStruct(value);
    JS_MakePlainObject(&value);
}

// Stores an array of n new plain structs under the name; fill(i, struct) sets each one's members.
template <typename Fill>
void SetStructArray(QPObjectBase* target, const char* name, int32_t n, Fill fill) {
    RValue list;
    list.kind = VALUE_ARRAY;
    list.flags = 0;
    list.array = Array_New();
    // The length is set before any element is written, so the loop can run from the last index
    // down; fill must not count on ascending order. With n = 0 the member is still set, to an
    // empty array.
    list.array->SetLength(n);
    for (int32_t i = n - 1; i >= 0; --i) {
        RValue element;
        NewStruct(element);
        fill(i, element.object);
        // The array's element takes its own hold on the struct, so the local one is released
        // straight after. The list is treated the same way below, once the target has it.
        RValue_Assign(*list.array->ElementAt(i), element);
        RValue_Release(element);
    }
    QPObjectBase::SetNamedValue(target, name, list, 0);
    RValue_Release(list);
}

// Stores the member with the value undefined instead of leaving it out, so scripts find the name
// on the struct and can test its value.
void SetUndefined(QPObjectBase* target, const char* name) {
    RValue undefined;
    RValue_InitUndefined(undefined);
    QPObjectBase::SetNamedValue(target, name, undefined, 0);
}

void FrameMembers(QPObjectBase* frame, const TexturePageEntry* e) {
    // A null entry (offset 0 in the data file) reports zeros.
    const TexturePageEntry zero{};
    // From here on the pointer can be read without a test, as the local zero entry lives until the
    // function ends.
    if (e == nullptr) e = &zero;
    // Brace initialisation refuses narrowing, so a TexturePageEntry field widened beyond int16_t
    // stops this table from compiling until the value type is widened too.
    const struct {
        const char* name;
        int16_t value;
    } members[] = {{"x", e->x},
                   {"y", e->y},
                   {"w", e->w},
                   {"h", e->h},
                   {"x_offset", e->x_offset},
                   {"y_offset", e->y_offset},
                   {"crop_width", e->crop_width},
                   {"crop_height", e->crop_height},
                   {"original_width", e->original_width},
                   {"original_height", e->original_height},
                   {"texture", e->texture}};
    for (const auto& m : members) QPObjectBase::SetNamedReal(frame, m.name, m.value, 0);
}

// A negative frame stands for the calling instance's own frame.
int32_t ResolveFrame(int32_t frame, CInstance* self) {
    // A negative frame passes through unchanged when there is no caller or the caller is not an
    // ordinary instance, so the code after this call can still receive one.
    if (frame >= 0 || self == nullptr || self->objectKind != OBJECT_KIND_INSTANCE) return frame;
    // Rounds down, not towards zero: 2.9 gives 2, and -0.5 gives -1.
    return static_cast<int32_t>(std::floor(self->RescaleImageIndex()));
}


// An array of texts under the name.
void SetTextArray(QPObjectBase* target, const char* name, const std::vector<std::string>& texts) {
    // Builds the list as SetStructArray does: length first, each element assigned and then
    // released, and the list released once the target holds it.
    RValue list;
    list.kind = VALUE_ARRAY;
    list.flags = 0;
    list.array = Array_New();
    list.array->SetLength(int32_t(texts.size()));
    for (size_t i = 0; i < texts.size(); ++i) {
        RValue element;
        RValue_FromText(element, texts[i].c_str());
        RValue_Assign(*list.array->ElementAt(int32_t(i)), element);
        RValue_Release(element);
    }
    QPObjectBase::SetNamedValue(target, name, list, 0);
    RValue_Release(list);
}

}  // namespace

void Sprite_DescribeSkeleton(CSprite* s, QPObjectBase* info) {
    const CSpineSpriteData* data = s->skeleton;
    // Without parsed data none of the skeleton members is set, not even as undefined. A sprite
    // whose record failed to load can come here, as it keeps its data object.
    if (data == nullptr || data->skeletonData == nullptr) return;
    const skel::SkeletonData& d = *data->skeletonData;
    const int pages = data->GetAtlasPageCount();
    QPObjectBase::SetNamedReal(info, "num_atlas", pages, 0);
    std::vector<double> textures;
    for (int i = 0; i < pages; ++i) textures.push_back(data->GetAtlasPageTexture(i));
    RValue atlasTextures;
    // Gives the local a defined kind before Array_FromReals stores the array in it.
    RValue_InitUndefined(atlasTextures);
    Array_FromReals(atlasTextures, int32_t(textures.size()), textures.data());
    QPObjectBase::SetNamedValue(info, "atlas_textures", atlasTextures, 0);
    RValue_Release(atlasTextures);
    QPObjectBase::SetNamedBool(info, "premultiplied", data->IsPremultiplied(), 0);
    std::vector<std::string> names;
    for (const auto& a : d.animations) names.push_back(a->name);
    SetTextArray(info, "animation_names", names);
    // The vector is reused; without clearing it, the skin list would begin with the animation
    // names.
    names.clear();
    for (const auto& k : d.skins) names.push_back(k->name);
    SetTextArray(info, "skin_names", names);
    // The lambda may hold d by reference because SetStructArray calls it before returning and does
    // not keep it.
    SetStructArray(info, "bones", int32_t(d.bones.size()), [&d](int32_t i, QPObjectBase* bone) {
        const skel::BoneData& b = d.bones[size_t(i)];
        // A negative parent index marks a bone without a parent; for others the index is turned
        // into the parent's name, which is what scripts see.
        if (b.parent >= 0) {
            QPObjectBase::SetNamedString(bone, "parent", d.bones[size_t(b.parent)].name.c_str(), 0);
        } else {
            SetUndefined(bone, "parent");
        }
        QPObjectBase::SetNamedString(bone, "name", b.name.c_str(), 0);
        const struct {
            const char* name;
            double value;
        } reals[] = {{"index", double(b.index)}, {"length", b.length}, {"x", b.x}, {"y", b.y},
                     {"rotation", b.rotation}, {"scale_x", b.scaleX}, {"scale_y", b.scaleY},
                     {"shear_x", b.shearX}, {"shear_y", b.shearY}};
        for (const auto& r : reals) QPObjectBase::SetNamedReal(bone, r.name, r.value, 0);
        QPObjectBase::SetNamedInt(bone, "transform_mode", b.transformMode, 0);
    });
    SetStructArray(info, "slots", int32_t(d.slots.size()), [&d](int32_t i, QPObjectBase* slot) {
        const skel::SlotData& sd = d.slots[size_t(i)];
        QPObjectBase::SetNamedString(slot, "name", sd.name.c_str(), 0);
        QPObjectBase::SetNamedReal(slot, "index", sd.index, 0);
        // An index outside the bone list is reported as the text "(none)", not as undefined as a
        // bone's missing parent is.
        const bool hasBone = sd.bone >= 0 && size_t(sd.bone) < d.bones.size();
        QPObjectBase::SetNamedString(slot, "bone", hasBone ? d.bones[size_t(sd.bone)].name.c_str() : "(none)", 0);
        QPObjectBase::SetNamedString(slot, "attachment", sd.attachmentName.c_str(), 0);
        QPObjectBase::SetNamedReal(slot, "red", sd.color.r, 0);
        QPObjectBase::SetNamedReal(slot, "green", sd.color.g, 0);
        QPObjectBase::SetNamedReal(slot, "blue", sd.color.b, 0);
        QPObjectBase::SetNamedReal(slot, "alpha", sd.color.a, 0);
        QPObjectBase::SetNamedInt(slot, "blend_mode", sd.blendMode, 0);
        // The four dark members exist only on slots that have a dark colour, so a script has to
        // check for them before reading.
        if (sd.hasDark) {
            QPObjectBase::SetNamedReal(slot, "dark_red", sd.dark.r, 0);
            QPObjectBase::SetNamedReal(slot, "dark_green", sd.dark.g, 0);
            QPObjectBase::SetNamedReal(slot, "dark_blue", sd.dark.b, 0);
            QPObjectBase::SetNamedReal(slot, "dark_alpha", sd.dark.a, 0);
        }
    });
}

void F_SpriteGetInfo(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    CSprite* s = Sprite_Get(Arg_GetInt32(args, 0));
    // An unknown sprite raises no error here, unlike in the two built-ins below; the result stays
    // as the caller set it up.
    if (s == nullptr) return;
    NewStruct(result);
    // A borrowed pointer: the result owns the struct, so nothing is released at the end.
    QPObjectBase* info = result.object;
    QPObjectBase::SetNamedReal(info, "width", s->width, 0);
    QPObjectBase::SetNamedReal(info, "height", s->height, 0);
    QPObjectBase::SetNamedReal(info, "xoffset", s->xOrigin, 0);
    QPObjectBase::SetNamedReal(info, "yoffset", s->yOrigin, 0);
    QPObjectBase::SetNamedBool(info, "transparent", s->transparent, 0);
    QPObjectBase::SetNamedBool(info, "smooth", s->smooth, 0);
    QPObjectBase::SetNamedBool(info, "preload", s->preload, 0);
    QPObjectBase::SetNamedReal(info, "type", s->kind, 0);
    QPObjectBase::SetNamedReal(info, "bbox_left", s->bbox.left, 0);
    QPObjectBase::SetNamedReal(info, "bbox_top", s->bbox.top, 0);
    QPObjectBase::SetNamedReal(info, "bbox_right", s->bbox.right, 0);
    QPObjectBase::SetNamedReal(info, "bbox_bottom", s->bbox.bottom, 0);
    QPObjectBase::SetNamedString(info, "name", s->name != nullptr ? s->name : "", 0);
    QPObjectBase::SetNamedReal(info, "num_subimages", s->frameCount, 0);
    SpriteSequenceTiming timing;
    // The timing is read below only when this is true. Without a sequence, or when its timing
    // cannot be had, speed 1 and type -1 are reported.
    const bool timed = s->sequence != nullptr && Sprite_SequenceTiming(s->sequence, &timing);
    QPObjectBase::SetNamedReal(info, "frame_speed", timed ? timing.speed : 1.0, 0);
    QPObjectBase::SetNamedReal(info, "frame_type", timed ? timing.speedType : -1.0, 0);
    QPObjectBase::SetNamedBool(info, "use_mask", s->precise, 0);
    // The count comes from whichever set of masks the sprite is using, its own or those from the
    // data file.
    QPObjectBase::SetNamedReal(info, "num_masks", s->masksOwned ? s->ownedMaskCount : s->fileMaskCount, 0);
    // The kind test matters for the size of the list: a skeleton sprite loaded from a file has a
    // frame count of 2147483647, and a struct would be made for each frame.
    if (s->kind == kSpriteBitmap) {
        SetStructArray(info, "frames", s->frameCount,
                       [s](int32_t i, QPObjectBase* frame) { FrameMembers(frame, s->GetFrameEntry(i)); });
    } else if (s->kind == kSpriteSkeleton && s->skeleton != nullptr) {
        Sprite_DescribeSkeleton(s, info);
    }
    if (s->nineSlice != nullptr) {
        QPObjectBase::SetNamedObject(info, "nineslice", NineSlice_Object(s->nineSlice), 0);
    } else {
        SetUndefined(info, "nineslice");
    }
    // When the sequence is missing or cannot be described, both members are still set, as
    // undefined.
    if (s->sequence == nullptr || !Sprite_DescribeSequence(s->sequence, info)) {
        SetUndefined(info, "messages");
        SetUndefined(info, "frame_info");
    }
}

void F_SpriteGetUVs(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    const int32_t frame = ResolveFrame(Arg_GetInt32(args, 1), self);
    const CSprite* s = Sprite_Get(Arg_GetInt32(args, 0));
    if (s == nullptr) {
        Error_Raise("Trying to get texture from non-existing sprite.");
        return;
    }
    // Anything but a bitmap stops here, skeleton sprites included, since the answer is worked out
    // from a frame's texture page entry.
    if (s->kind != kSpriteBitmap) {
        Error_Raise("sprite_get_uvs: not supported for vector sprites");
        return;
    }
    double uvs[8];
    // Fills all eight numbers, which go back to the script as one array.
    TPE_GetUVs(s->GetFrameEntry(frame), uvs);
    Array_FromReals(result, 8, uvs);
}

void F_SpriteGetTexture(RValue& result, CInstance* self, CInstance*, int, RValue* args) {
    const int32_t frame = ResolveFrame(Arg_GetInt32(args, 1), self);
    const CSprite* s = Sprite_Get(Arg_GetInt32(args, 0));
    if (s == nullptr) {
        Error_Raise("Trying to get texture from non-existing sprite.");
        return;
    }
    if (s->kind == kSpriteVector || s->kind == kSpriteSkeleton) {
        // The result is set before the error is raised, so it is already -1 whether or not
        // Error_Raise returns. The missing sprite above leaves the result untouched.
        RValue_AssignReal(result, -1.0);
        Error_Raise(s->kind == kSpriteVector ? "sprite_get_texture: not supported for vector sprites"
                                             : "sprite_get_texture: not supported for skeleton based sprites");
        return;
    }
    // The handle goes back as a pointer value, whereas the refusal above gives a real.
    RValue_FromPointer(result, reinterpret_cast<void*>(s->GetFrameTexture(frame)));
}

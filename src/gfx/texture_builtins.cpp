#include "gfx/texture_builtins.h"

#include <cstdint>

#include "core/runtime/argument_coercion.h"
#include "core/runtime/result_arrays.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_error.h"
#include "gfx/texture_blob.h"
#include "gfx/texture_groups.h"
#include "gfx/texture_page_entry.h"
#include "gfx/texture_table.h"

namespace {

// The texture a texture value names, made ready: its low 32 bits as a texture index. An issued page
// entry names no texture, whatever its address's low bits are.
TextureRecord* LoadedTexture(const RValue* args, int i) {
    const int64_t value = Arg_GetNumberOrPointer(args, i);
    if (TPE_IsIssued(reinterpret_cast<const void*>(static_cast<uintptr_t>(value)))) return nullptr;
    return GR_Texture_GetLoaded(static_cast<int32_t>(value));
}

// The share of the allocated width (height) that the image covers; 1 when the value names no texture.
template <bool Width>
void F_TextureGetShare(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const TextureRecord* r = LoadedTexture(args, 0);
    if (r == nullptr) {
        RValue_FromReal(result, 1.0);
    } else if (Width) {
        RValue_FromReal(result, static_cast<float>(r->width) * r->texelWidth);
    } else {
        RValue_FromReal(result, static_cast<float>(r->height) * r->texelHeight);
    }
}

void F_TexturePreload(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int64_t value = Arg_GetNumberOrPointer(args, 0);
    if (TPE_IsIssued(reinterpret_cast<const void*>(static_cast<uintptr_t>(value)))) return;
    GR_Texture_Preload(static_cast<int32_t>(value));
}

// The priority is read but this device keeps none; the texture is made ready.
void F_TextureSetPriority(RValue&, CInstance*, CInstance*, int, RValue* args) {
    LoadedTexture(args, 0);
    Arg_GetInt32(args, 1);
}

void F_TextureGlobalScale(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int32_t scale = Arg_GetInt32(args, 0);
    if (scale <= 0 || (scale & (scale - 1)) != 0) {
        Error_Raise("texture global scale needs to be a positive power of 2 integer (i.e. 1, 2, 4, 8....)");
        return;
    }
    Texture_SetGlobalScale(scale);
}

void F_TextureGetUvs(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int64_t value = Arg_GetNumberOrPointer(args, 0);
    double uvs[8];
    TPE_GetUVs(reinterpret_cast<const void*>(static_cast<uintptr_t>(value)), uvs);
    Array_FromReals(result, 8, uvs);
}

const BuiltinListEntry kBuiltins[] = {
    {"texture_get_width", F_TextureGetShare<true>, 1}, {"texture_get_height", F_TextureGetShare<false>, 1},
    {"texture_preload", F_TexturePreload, 1},          {"texture_set_priority", F_TextureSetPriority, 2},
    {"texture_global_scale", F_TextureGlobalScale, 1}, {"texture_get_uvs", F_TextureGetUvs, 1},
};

}  // namespace

const BuiltinListEntry* Texture_Builtins(int* count) {
    *count = static_cast<int>(sizeof kBuiltins / sizeof kBuiltins[0]);
    return kBuiltins;
}

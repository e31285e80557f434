// The shader built-ins ("Shaders.." group): selecting shaders, their names and uniforms, uniform
// writes, texture stages and texel sizes. Arguments are checked here; the work is shaders.cpp's.
#include <algorithm>
#include <cstring>
#include <vector>

#include "core/runtime/argument_coercion.h"
#include "core/runtime/builtin_registry.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_string.h"
#include "files/buffer.h"
#include "files/buffer_table.h"
#include "gfx/gfx_services.h"
#include "gfx/gr_texture.h"
#include "gfx/matrix.h"
#include "gfx/shaders.h"
#include "gfx/texture_groups.h"
#include "gfx/texture_page_entry.h"
#include "gfx/texture_table.h"
#include "gfx/vertex_batch.h"

namespace {

// Uniform writes go to the shader that will draw: the pending one is applied first.
void PrepareUniformWrite() {
    // Vertices already batched must be drawn with the uniform values they were added under, so
    // they go out before a value changes.
    VertexBatch_Flush();
    if (Shader_Changed()) Shader_ApplyPending();
}

// Raises the error and returns null for a bad handle. Execution can continue after the raise, so
// callers must test the pointer before using it.
ShaderRecord* ShaderArgument(const RValue* args, int i) {
    ShaderRecord* r = Shader_Get(Arg_GetInt32(args, i));
    if (r == nullptr) Error_Raise("Illegal shader handle");
    return r;
}

GRTexture* ResolveTexture(const RValue* args, int i, bool* known) {
    return Texture_ResolveValue(Arg_GetNumberOrPointer(args, i), known);
}

void F_ShaderSet(RValue&, CInstance*, CInstance*, int, RValue* args) {
    // -1 is accepted as well and selects no shader. The switch takes effect at once, inside
    // Shader_Select.
    if (!Shader_Select(Arg_GetInt32(args, 0))) Error_Raise("Illegal shader handle");
}

void F_ShaderReset(RValue&, CInstance*, CInstance*, int, RValue*) {
    VertexBatch_Flush();
    Shader_SetPending(nullptr);
    // With no shader in force the pending record already equals the current one, so nothing is
    // applied.
    if (Shader_Changed()) Shader_ApplyPending();
}

void F_ShaderCurrent(RValue& result, CInstance*, CInstance*, int, RValue*) {
    const ShaderRecord* r = Shader_Pending();
    // Reports the pending shader, which may not have been applied yet; -1 means none.
    RValue_FromReal(result, r != nullptr ? r->index : -1);
}

void F_ShaderGetName(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const int index = Arg_GetInt32(args, 0);
    const ShaderRecord* r = Shader_Get(index);
    if (r == nullptr) {
        Error_Raise("Illegal shader index %d", index);
        return;
    }
    RValue_FromText(result, r->name);
}

void F_ShaderIsCompiled(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const ShaderRecord* r = ShaderArgument(args, 0);
    // The error flag covers both a shader stored with an error text and one the device refused
    // when it was prepared.
    if (r != nullptr) RValue_FromReal(result, r->hasError ? 0 : 1);
}

void F_ShaderGetUniform(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const ShaderRecord* r = ShaderArgument(args, 0);
    // The result is a position in the program's uniform list, or -1 for an unknown name. Writing
    // to -1 has no effect, so a script may set a uniform the shader lacks without raising an
    // error.
    if (r != nullptr) RValue_FromReal(result, Shader_FindUniform(r, Arg_GetString(args, 1)));
}

void F_ShaderGetSamplerIndex(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    const ShaderRecord* r = ShaderArgument(args, 0);
    // Gives the slot stored with the sampler, not its place in the list, and -1 when the name is
    // unknown.
    if (r != nullptr) RValue_FromReal(result, Shader_FindSampler(r, Arg_GetString(args, 1)));
}

void SetUniformNumbers(int argc, RValue* args, bool floats) {
    PrepareUniformWrite();
    const int uniform = Arg_GetInt32(args, 0);
    double values[4] = {};
    // The handle is counted in argc, so three arguments mean two values; values after the fourth
    // are ignored.
    const int count = std::min(argc - 1, 4);
    // Doubles hold each 32-bit integer exactly, so one path serves both the float and the integer
    // built-ins without loss.
    for (int i = 0; i < count; ++i) values[i] = Arg_GetReal(args, i + 1);
    if (floats) {
        Shader_SetUniformFloats(uniform, count, values);
    } else {
        Shader_SetUniformInts(uniform, count, values);
    }
}

void F_ShaderSetUniformF(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    SetUniformNumbers(argc, args, true);
}
void F_ShaderSetUniformI(RValue&, CInstance*, CInstance*, int argc, RValue* args) {
    SetUniformNumbers(argc, args, false);
}

// The elements of an array argument as 32-bit words; null (raised) when it is no array or empty.
bool ArrayWords(RValue* args, int i, bool floats, std::vector<uint32_t>* out) {
    if (RValue_Kind(args[i]) != VALUE_ARRAY || args[i].array == nullptr) {
        Error_Raise("Illegal argument type");
        return false;
    }
    RefDynamicArrayOfRValue* array = args[i].array;
    if (array->Length() <= 0) {
        Error_Raise("Illegal array count");
        return false;
    }
    out->resize(static_cast<size_t>(array->Length()));
    for (int32_t k = 0; k < array->Length(); ++k) {
        const double v = RValue_GetReal(*array->ElementAt(k));
        if (floats) {
            const float f = static_cast<float>(v);
            // The float's bits are stored unchanged, so 1.0 becomes 0x3F800000. Floats and
            // integers can then share one word array and one upload call.
            std::memcpy(&(*out)[static_cast<size_t>(k)], &f, 4);
        } else {
            (*out)[static_cast<size_t>(k)] = static_cast<uint32_t>(RValue_GetInt32(*array->ElementAt(k)));
        }
    }
    return true;
}

void SetUniformArray(RValue* args, bool floats) {
    const int uniform = Arg_GetInt32(args, 0);
    std::vector<uint32_t> words;
    // The array is checked before the flush, so a bad argument raises its error without forcing
    // out the batch or applying a pending shader.
    if (!ArrayWords(args, 1, floats, &words)) return;
    PrepareUniformWrite();
    Shader_SetUniformArray(uniform, static_cast<int>(words.size()), words.data());
}

void F_ShaderSetUniformFArray(RValue&, CInstance*, CInstance*, int, RValue* args) {
    SetUniformArray(args, true);
}
void F_ShaderSetUniformIArray(RValue&, CInstance*, CInstance*, int, RValue* args) {
    SetUniformArray(args, false);
}

// count floats read from a byte buffer at offset, offset + 4, ...
void F_ShaderSetUniformFBuffer(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int uniform = Arg_GetInt32(args, 0);
    const int32_t index = Arg_GetInt32(args, 1);
    const int32_t offset = Arg_GetInt32(args, 2);
    const int32_t count = Arg_GetInt32(args, 3);
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) {
        Error_Raise("Illegal Buffer Index %d", index);
        return;
    }
    if (offset < 0) {
        Error_Raise("Illegal Buffer Offset %d", offset);
        return;
    }
    // The sum is done in 64 bits because offset plus four times count can pass the 32-bit range.
    // In a 16-byte buffer, offset 4 with count 3 ends exactly at 16 and passes; count 4 would end
    // at 20 and raises.
    if (count <= 0 || int64_t(offset) + 4 * int64_t(count) > buffer->Size()) {
        Error_Raise("Illegal Buffer Count %d. Trying to read outside of the buffer.", count);
        return;
    }
    std::vector<uint32_t> words(static_cast<size_t>(count));
    for (int32_t k = 0; k < count; ++k) {
        RValue value;
        RValue_InitUndefined(value);
        buffer->Peek(offset + 4 * k, buffer_f32, value);
        const float f = static_cast<float>(RValue_GetReal(value));
        // Released in the same round it was filled, so no value is carried from one read to the
        // next.
        RValue_Release(value);
        std::memcpy(&words[static_cast<size_t>(k)], &f, 4);
    }
    PrepareUniformWrite();
    Shader_SetUniformArray(uniform, count, words.data());
}

void F_ShaderSetUniformMatrix(RValue&, CInstance*, CInstance*, int, RValue* args) {
    PrepareUniformWrite();
    Matrix44 world;
    // Sends the world matrix in force at this moment; a later change of that matrix does not
    // update the uniform by itself.
    Matrix_Get(kMatrixWorld, world);
    Shader_SetUniformMatrices(Arg_GetInt32(args, 0), 1, &world);
}

void F_ShaderSetUniformMatrixArray(RValue&, CInstance*, CInstance*, int, RValue* args) {
    const int uniform = Arg_GetInt32(args, 0);
    if (RValue_Kind(args[1]) != VALUE_ARRAY || args[1].array == nullptr) {
        Error_Raise("Illegal argument type");
        return;
    }
    RefDynamicArrayOfRValue* array = args[1].array;
    // Fewer than 16 numbers would make no matrix at all.
    if (array->Length() < 16) {
        Error_Raise("Illegal array count");
        return;
    }
    PrepareUniformWrite();
    // The division drops an incomplete last matrix: 40 elements give two matrices and the final 8
    // are not read.
    std::vector<Matrix44> matrices(static_cast<size_t>(array->Length() / 16));
    for (size_t m = 0; m < matrices.size(); ++m) {
        for (int k = 0; k < 16; ++k) {
            // Elements are taken in order, 16 per matrix, so element 17 is entry 1 of the second
            // matrix. Any transposing is left to the uniform write.
            matrices[m].m[k] = static_cast<float>(RValue_GetReal(*array->ElementAt(static_cast<int32_t>(m * 16 + k))));
        }
    }
    Shader_SetUniformMatrices(uniform, static_cast<int>(matrices.size()), matrices.data());
}

void F_ShadersAreSupported(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_FromReal(result, 1);
}

void F_TextureSetStage(RValue&, CInstance*, CInstance*, int, RValue* args) {
    // Batched vertices must be drawn with the texture that was bound when they were added.
    VertexBatch_Flush();
    const int stage = Arg_GetInt32(args, 0);
    bool known = true;
    GRTexture* texture = ResolveTexture(args, 1, &known);
    if (!known) return;  // a page still loading leaves the stage as it was
    // A value that names no texture comes back as null but known, and that null is passed on to
    // the stage.
    GR_Texture_SetStage(stage, texture);
}

void TexelSize(RValue& result, RValue* args, bool width) {
    bool known = true;
    const GRTexture* t = ResolveTexture(args, 0, &known);
    // A 256-pixel width gives 1/256 = 0.00390625. No texture, a page still loading or a zero size
    // gives 1.0, which also avoids dividing by zero.
    const int size = t == nullptr ? 0 : (width ? t->width : t->height);
    RValue_FromReal(result, size > 0 ? 1.0 / size : 1.0);
}

void F_TextureGetTexelWidth(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    TexelSize(result, args, true);
}
void F_TextureGetTexelHeight(RValue& result, CInstance*, CInstance*, int, RValue* args) {
    TexelSize(result, args, false);
}

}  // namespace

// A value below the texture count is a texture index; a larger one is taken as the address of a
// texture page entry. Null is returned both for "no texture" and for "not loaded yet", and the
// known flag, which must not be a null pointer, tells them apart.
GRTexture* Texture_ResolveValue(int64_t value, bool* known) {
    *known = true;
    if (value >= 0 && value < GR_Texture_Count()) {
        if (!GR_Texture_EnsureLoaded(static_cast<int>(value))) return nullptr;
        TextureRecord* r = GR_Texture_GetLoaded(static_cast<int>(value));
        // A borrowed record gives null even though it is loaded.
        return r != nullptr && r->borrowed == 0 ? r->gpu : nullptr;
    }
    // Only entries the engine issued are read: any other number names no texture.
    const auto* entry = reinterpret_cast<const TexturePageEntry*>(static_cast<uintptr_t>(value));
    if (value < 0 || !TPE_IsIssued(entry)) return nullptr;
    if (!GR_Texture_EnsureLoaded(entry->texture)) {
        *known = false;
        // The one path that clears the flag: the entry is genuine but its texture is not ready. An
        // index whose texture fails to load returns null with the flag still true.
        return nullptr;
    }
    return GR_Texture_GetGPUTexture(entry->texture);
}

void Shader_RegisterFunctions() {
    Builtin_Register("shader_set", F_ShaderSet, 1, 0);
    Builtin_Register("shader_reset", F_ShaderReset, 1, 0);
    Builtin_Register("shader_current", F_ShaderCurrent, 0, 0);
    Builtin_Register("shader_get_name", F_ShaderGetName, 1, 0);
    Builtin_Register("shader_is_compiled", F_ShaderIsCompiled, 1, 0);
    Builtin_Register("shader_get_uniform", F_ShaderGetUniform, 2, 0);
    Builtin_Register("shader_get_sampler_index", F_ShaderGetSamplerIndex, 2, 0);
    // These two accept any number of arguments because the count of values after the handle
    // varies; SetUniformNumbers works it out from argc. The other built-ins read fixed positions
    // and rely on the count given here.
    Builtin_Register("shader_set_uniform_f", F_ShaderSetUniformF, BUILTIN_ARGS_ANY, 0);
    Builtin_Register("shader_set_uniform_i", F_ShaderSetUniformI, BUILTIN_ARGS_ANY, 0);
    Builtin_Register("shader_set_uniform_f_array", F_ShaderSetUniformFArray, 2, 0);
    Builtin_Register("shader_set_uniform_i_array", F_ShaderSetUniformIArray, 2, 0);
    Builtin_Register("shader_set_uniform_f_buffer", F_ShaderSetUniformFBuffer, 4, 0);
    Builtin_Register("shader_set_uniform_matrix", F_ShaderSetUniformMatrix, 1, 0);
    Builtin_Register("shader_set_uniform_matrix_array", F_ShaderSetUniformMatrixArray, 2, 0);
    Builtin_Register("shaders_are_supported", F_ShadersAreSupported, 0, 0);
    Builtin_Register("texture_set_stage", F_TextureSetStage, 2, 0);
    Builtin_Register("texture_get_texel_width", F_TextureGetTexelWidth, 1, 0);
    Builtin_Register("texture_get_texel_height", F_TextureGetTexelHeight, 1, 0);
}

// The texture built-ins on the OpenGL device: a texture's share of its allocation, where page entries
// lie on their pages (only entries the engine issued are read), and the global texture scale.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/runtime/builtin_registry.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_error.h"
#include "draw/surfaces.h"
#include "engine_fixture.h"
#include "gfx/display_device.h"
#include "gfx/gr_texture.h"
#include "gfx/texture_blob.h"
#include "gfx/texture_page_entry.h"
#include "gfx/texture_table.h"
#include "runner/graphic_builtins.h"
#include "texture_records.h"

namespace {

std::vector<std::string>* g_errors = nullptr;

class TextureBuiltins : public EngineGl {
protected:
    void SetUp() override {
        EngineGl::SetUp();
        if (HasFatalFailure()) return;
        Display_State().deviceReady = true;
        g_errors = &errors;
        previous = Error_SetHandler([](const char* text) { g_errors->push_back(text); });
        Builtin_FreeAll();
        Graphic_RegisterBuiltins();
    }
    void TearDown() override {
        Texture_SetGlobalScale(1);
        GR_Surface_FreeAll();
        Builtin_FreeAll();
        Error_SetHandler(previous);
        g_errors = nullptr;
        EngineGl::TearDown();
    }

    static RValue Call(const char* name, RValue arg) {
        int32_t id = -1;
        BuiltinFn fn = nullptr;
        EXPECT_TRUE(Builtin_FindId(name, &id)) << name;
        Builtin_GetInfo(id, nullptr, &fn, nullptr);
        RValue result{};
        RValue_InitUndefined(result);
        fn(result, nullptr, nullptr, 1, &arg);
        return result;
    }
    static RValue Number(double v) {
        RValue r;
        RValue_FromReal(r, v);
        return r;
    }
    static RValue Pointer(const void* p) {
        RValue r;
        RValue_FromPointer(r, const_cast<void*>(p));
        return r;
    }
    static double Real(const char* name, RValue arg) {
        RValue r = Call(name, arg);
        const double v = RValue_Kind(r) == VALUE_REAL ? r.real : -99999;
        RValue_Release(r);
        return v;
    }
    static std::vector<double> Reals(const char* name, RValue arg) {
        RValue r = Call(name, arg);
        std::vector<double> out;
        if (RValue_Kind(r) == VALUE_ARRAY) {
            for (int32_t i = 0; i < r.array->Length(); ++i) out.push_back(r.array->ElementAt(i)->real);
        }
        RValue_Release(r);
        return out;
    }

    std::vector<std::string> errors;
    ScriptErrorHandler previous = nullptr;
};

const std::vector<double> kWhole = {0, 0, 1, 1, 0, 0, 1, 1};

TEST_F(TextureBuiltins, ShareOfTheAllocationAndTheWholeTextureForIndices) {
    const int32_t surface = GR_Surface_Create(32, 16, -1, 0);
    ASSERT_GE(surface, 0);
    const int32_t full = GR_Surface_GetTexture(surface);
    EXPECT_EQ(Real("texture_get_width", Number(full)), 1.0);
    EXPECT_EQ(Real("texture_get_height", Number(full)), 1.0);
    // A texture index is never a page entry: a surface's texture gives the whole texture.
    EXPECT_EQ(Reals("texture_get_uvs", Number(full)), kWhole);

    // An image of 100 x 50 in an allocation of 128 x 128 (textures here are allocated at their image's
    // size, so the record is given the larger allocation).
    const int32_t part =
        GR_Texture_CreateFromGPUTexture(GRTexture::Create(128, 128, 0, 0, kTexFormatRGBA8), 100, 50);
    ASSERT_GE(part, 0);
    TextureRecord* record = GR_Texture_Get(part);
    record->textureWidth = record->textureHeight = 128;
    record->texelWidth = record->texelHeight = 1.0f / 128;
    EXPECT_EQ(Real("texture_get_width", Number(part)), 0.78125);
    EXPECT_EQ(Real("texture_get_height", Number(part)), 0.390625);
    // No texture behind the value: 1.
    EXPECT_EQ(Real("texture_get_width", Number(9999)), 1.0);
    EXPECT_EQ(Real("texture_get_height", Number(-1)), 1.0);
    GR_Texture_Free(part);
    EXPECT_TRUE(errors.empty());
}

TEST_F(TextureBuiltins, IssuedEntriesGiveTheirPlaceOnThePageAndNothingElseIsRead) {
    const int32_t page =
        GR_Texture_CreateFromGPUTexture(GRTexture::Create(64, 32, 0, 0, kTexFormatRGBA8), 64, 32);
    ASSERT_GE(page, 0);
    // A frame of 8 x 8 cropped to the 6 x 5 in it at (1, 2), kept at (8, 4) on the page.
    TexturePageEntry cropped{8, 4, 6, 5, 1, 2, 6, 5, 8, 8, static_cast<int16_t>(page)};
    TexturePageEntry whole{0, 0, 16, 16, 0, 0, 16, 16, 16, 16, static_cast<int16_t>(page)};
    TPE_Register(&cropped);
    TPE_Register(&whole);
    const std::vector<double> uvs = Reals("texture_get_uvs", Pointer(&cropped));
    const float iw = 1.0f / 64, ih = 1.0f / 32;
    EXPECT_EQ(uvs, (std::vector<double>{8 * iw, 4 * ih, 14 * iw, 9 * ih, 1, 2, 0.75, 0.625}));
    EXPECT_LT(uvs[6], 1.0);
    EXPECT_EQ(Reals("texture_get_uvs", Pointer(&whole)).back(), 1.0);
    // An entry is not a texture index, whatever its address.
    EXPECT_EQ(Real("texture_get_width", Pointer(&whole)), 1.0);

    // An address the engine did not hand out, a number and an entry whose page is gone give the
    // default array.
    TexturePageEntry stray = whole;
    EXPECT_EQ(Reals("texture_get_uvs", Pointer(&stray)), kWhole);
    EXPECT_EQ(Reals("texture_get_uvs", Number(double(reinterpret_cast<uintptr_t>(&stray)))), kWhole);
    GR_Texture_Free(page);
    EXPECT_EQ(Reals("texture_get_uvs", Pointer(&whole)), kWhole);
    TPE_Unregister(&cropped);
    TPE_Unregister(&whole);
    EXPECT_TRUE(errors.empty());
}

TEST_F(TextureBuiltins, GlobalScaleTakesPowersOfTwoAndHalvesLaterPngs) {
    const char* text = "texture global scale needs to be a positive power of 2 integer (i.e. 1, 2, 4, 8....)";
    for (double bad : {3.0, 0.0, -2.0, 6.0}) {
        errors.clear();
        Call("texture_global_scale", Number(bad));
        ASSERT_EQ(errors.size(), 1u) << bad;
        EXPECT_NE(errors[0].find(text), std::string::npos) << errors[0];
        EXPECT_EQ(Texture_GetGlobalScale(), 1) << bad;
    }
    errors.clear();
    Call("texture_global_scale", Number(1));
    Call("texture_global_scale", Number(4));
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(Texture_GetGlobalScale(), 4);
    const std::vector<uint8_t> png = gamedata::EncodePng(gamedata::Image::Filled(40, 24, 0xFF00FF00u));
    int w = 0, h = 0;
    ASSERT_NE(ReadPNG_Decode(png.data(), static_cast<uint32_t>(png.size()), &w, &h, true), nullptr);
    EXPECT_EQ(w, 10);
    EXPECT_EQ(h, 6);
    ReadPNG_Free();
}

}  // namespace

// Script shaders: builder-made SHDR chunks (GLSL with std140 reflection) loaded into the shader
// table, uniform and sampler look-ups, the uniform writers' packing rules, values kept across a
// device release, drawing through a shader, and the error raised by applying a failed one.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/runtime/argument_coercion.h"
#include "core/runtime/builtin_registry.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_error.h"
#include "files/buffer.h"
#include "files/buffer_table.h"
#include "engine_fixture.h"
#include "game_data_builder.h"
#include "gfx/draw_state.h"
#include "gfx/gfx_services.h"
#include "gfx/gr_texture.h"
#include "gfx/shaders.h"
#include "gfx/texture_draw.h"
#include "gfx/texture_table.h"
#include "records.h"
#include "datafile/game_data_container.h"
#include "shader_records.h"

using namespace gamedata;

namespace {

// Starts right at the opening quote so that #version is the first thing in the source. All four
// test shaders share this vertex stage, which reads only entry 4 of the matrix array and hands
// colour and texture coordinate through.
constexpr char kPassVertex[] = R"(#version 330 core
in vec3 in_Position;
in vec4 in_Colour;
in vec2 in_TextureCoord;
uniform mat4 cv_Matrices[5];
out vec4 v_colour;
out vec2 v_uv;
void main() {
    gl_Position = cv_Matrices[4] * vec4(in_Position, 1.0);
    v_colour = in_Colour;
    v_uv = in_TextureCoord;
}
)";

// Opaque texels in the vertex colour at the vertex alpha; everything else transparent.
constexpr char kFlashPixel[] = R"(in vec4 v_colour;
in vec2 v_uv;
uniform sampler2D cv_BaseTexture;
out vec4 colour;
void main() {
    vec4 texel = texture(cv_BaseTexture, v_uv);
    colour = vec4(v_colour.rgb, texel.a >= 1.0 ? v_colour.a : 0.0);
}
)";

// The output equals tint, because everything else is multiplied by 0.0. Those terms are there so
// that each uniform and the sampler is used by the shader. The two-element vec2 array matters for
// packing: std140 puts its elements 16 bytes apart, so pair[1] starts at byte 16 and the array
// ends at byte 24.
constexpr char kUniformPixel[] = R"(in vec4 v_colour;
in vec2 v_uv;
uniform float _time;
uniform vec2 pair[2];
uniform vec3 tint;
uniform mat4 m;
uniform sampler2D sampler__tex;
out vec4 colour;
void main() {
    colour = vec4(tint, 1.0) + 0.0 * (vec4(_time) + vec4(pair[1], 0.0, 0.0) + m[0] + texture(sampler__tex, v_uv));
}
)";

// The error handler is a plain function pointer, so its lambda cannot capture locals. These
// globals point it at the running test's variables and are valid only while that test's handler is
// installed.
std::string* g_raised = nullptr;
ErrorContext* g_raisedContext = nullptr;

// Loads four shaders into the table for each test. Tests address them by their position in the
// SetUp list: 0 is the flash, 1 the uniform shader, 2 and 3 the ones that fail.
class ShaderGl : public EngineGl {
protected:
    void SetUp() override {
        EngineGl::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so this check is
        // what stops the rest from running without a working base.
        if (HasFatalFailure()) return;
        GameDataBuilder builder;
        WriteHeader(builder, HeaderRecord{});
        // The order here fixes the indices the tests use, so add new shaders at the end and raise
        // the expected count. The third entry has sound sources but carries an error text, and the
        // fourth has a pixel stage declaring a double-precision uniform.
        WriteShaders(builder, {{"sh_flash", 4, kPassVertex, kFlashPixel, {"in_Position"}, "", 0},
                               {"sh_uniforms", 4, kPassVertex, kUniformPixel, {}, "", 0},
                               {"sh_broken", 4, kPassVertex, kFlashPixel, {}, "ERROR: 0:3: 'x' : undeclared", 0},
                               {"sh_bad_type", 4, kPassVertex, "uniform dvec2 d;\nvoid main() {}\n", {}, "", 0}});
        std::string error;
        ASSERT_TRUE(builder.Build(&image, &error)) << error;
        GameDataImage view(image.data(), image.size());
        std::vector<DataChunk> chunks;
        ASSERT_TRUE(view.WalkChunks(&chunks, &error));
        for (const DataChunk& c : chunks) {
            if (c.tag == DataTag("SHDR")) {
                // The loader gets the chunk's payload and also the whole image, so payloadOffset
                // must count from the start of the image.
                ASSERT_TRUE(Shader_LoadChunk(image.data() + c.payloadOffset, c.size, image.data(), image.size())) << log;
            }
        }
        // Shaders that failed still take up a slot, hence 4 and not 2; otherwise the indices of
        // later shaders would shift.
        ASSERT_EQ(Shader_Count(), 4);
    }
    // Shaders are freed before the base fixture is torn down, the reverse of the order in SetUp.
    void TearDown() override {
        Shader_FreeAll();
        EngineGl::TearDown();
    }
    // The bytes of a uniform in the CPU copy of the current shader.
    std::vector<uint8_t> UniformBytes(int uniform) {
        // Needs a selected shader with a built program and a valid uniform index, as none of these
        // is checked. The returned range includes padding between array elements, so pair gives 24
        // bytes for its four floats.
        ShaderProgram* p = ShaderProgram_Get(Shader_Current()->programIndex);
        const ShaderUniform& u = p->uniforms[static_cast<size_t>(uniform)];
        const uint8_t* at = p->buffers[static_cast<size_t>(u.buffer)].cpu.data() + u.offset;
        return std::vector<uint8_t>(at, at + u.size);
    }
    // A member and not a local of SetUp, so the bytes given to the loader stay in place for the
    // whole test.
    std::vector<uint8_t> image;
};

// Gives the floats' exact bit patterns, so comparisons have no tolerance. Padding has to be
// spelled out as zeros by the caller.
std::vector<uint8_t> FloatBytes(std::initializer_list<float> values) {
    std::vector<uint8_t> out(values.size() * 4);
    std::memcpy(out.data(), values.begin(), out.size());
    return out;
}

}  // namespace

TEST_F(ShaderGl, LoadsCompilesAndFindsNames) {
    EXPECT_EQ(Shader_Find("sh_uniforms"), 1);
    // Names are matched by case: a single capital letter makes the look-up fail.
    EXPECT_EQ(Shader_Find("sh_Uniforms"), -1);
    EXPECT_STREQ(Shader_GetNameOrUndefined(9), "<undefined>");
    const ShaderRecord* flash = Shader_Get(0);
    ASSERT_GE(flash->programIndex, 0) << flash->errorText;
    EXPECT_EQ(flash->baseTextureSlot, 0);
    EXPECT_GE(flash->uMatrices, 0);
    // The vertex source declares three inputs, but the record was built with a list of one, and
    // that list is what is kept.
    EXPECT_EQ(flash->attributes.size(), 1u);
    const ShaderRecord* u = Shader_Get(1);
    ASSERT_GE(u->programIndex, 0) << u->errorText;
    EXPECT_GE(Shader_FindUniform(u, "time"), 0);  // reflected as _time
    EXPECT_EQ(Shader_FindUniform(u, "nothing"), -1);
    EXPECT_EQ(Shader_FindSampler(u, "tex"), 0);   // reflected as sampler__tex
    // Slot -1 because this shader's only sampler is not called cv_BaseTexture, unlike the flash
    // shader's, which is found at slot 0.
    EXPECT_EQ(u->baseTextureSlot, -1);
    // Failed builds keep their text; a stage the builder could not translate becomes one.
    EXPECT_TRUE(Shader_Get(2)->hasError);
    EXPECT_EQ(Shader_Get(2)->errorText, "ERROR: 0:3: 'x' : undeclared");
    EXPECT_TRUE(Shader_Get(3)->hasError);
    // Stage 1 is the pixel stage here: the vertex source is the same one that compiles for shaders
    // 0 and 1.
    EXPECT_EQ(Shader_Get(3)->errorStage, 1);
}

TEST_F(ShaderGl, UniformWritersPackAsTheReflectionSays) {
    ASSERT_TRUE(Shader_Select(1));
    const ShaderRecord* r = Shader_Current();
    const int tint = Shader_FindUniform(r, "tint"), pair = Shader_FindUniform(r, "pair"),
              m = Shader_FindUniform(r, "m");
    const double three[3] = {0.25, 0.5, 1.0};
    // The values come in as doubles and are stored as floats; 0.25, 0.5 and 1.0 are exact in both,
    // so the bytes can be compared directly.
    ASSERT_TRUE(Shader_SetUniformFloats(tint, 3, three));
    EXPECT_EQ(UniformBytes(tint), FloatBytes({0.25f, 0.5f, 1.0f}));

    // Five floats on two two-float elements (size 24): elements at 0 and 16, the fifth dropped.
    const float five[5] = {1, 2, 3, 4, 5};
    // The array writer takes raw 32-bit words, so the floats are copied in bit for bit instead of
    // being converted to integers. Seven words leave room for the oversized case below.
    uint32_t words[7];
    std::memcpy(words, five, sizeof five);
    ASSERT_TRUE(Shader_SetUniformArray(pair, 5, words));
    EXPECT_EQ(UniformBytes(pair), FloatBytes({1, 2, 0, 0, 3, 4}));
    // Seven floats are too many: a message and nothing written.
    const float seven[7] = {9, 9, 9, 9, 9, 9, 9};
    // Seven floats take 28 bytes against the uniform's 24, while the five above took 20. The nines
    // differ from what is stored, so even a partial write would show up.
    std::memcpy(words, seven, sizeof seven);
    EXPECT_FALSE(Shader_SetUniformArray(pair, 7, words));
    EXPECT_NE(log.find("Trying to set too much data for shader uniform pair...\n"), std::string::npos);
    EXPECT_EQ(UniformBytes(pair), FloatBytes({1, 2, 0, 0, 3, 4}));

    // A 4 x 4 matrix is taken as given, except on shaders of kind 1, which get its transpose.
    Matrix44 given;
    // Each entry holds its own index, so a transpose is visible at once: entry 1 (row 0, column 1)
    // swaps with entry 4 (row 1, column 0).
    for (int i = 0; i < 16; ++i) given.m[i] = static_cast<float>(i);
    ASSERT_TRUE(Shader_SetUniformMatrices(m, 1, &given));
    std::vector<uint8_t> bytes = UniformBytes(m);
    float stored[16];
    std::memcpy(stored, bytes.data(), 64);
    EXPECT_EQ(stored[1], 1.0f);
    // Changes the loaded record in place. This does not leak into other tests, since the fixture
    // loads the shaders afresh for each one.
    Shader_Current()->kind = 1;
    ASSERT_TRUE(Shader_SetUniformMatrices(m, 1, &given));
    bytes = UniformBytes(m);
    std::memcpy(stored, bytes.data(), 64);
    EXPECT_EQ(stored[1], 4.0f);
    EXPECT_EQ(stored[4], 1.0f);
    // Nothing is written without a current shader or to an absent uniform.
    EXPECT_FALSE(Shader_SetUniformFloats(-1, 1, three));
    ASSERT_TRUE(Shader_Select(-1));
    // The index is still the valid one found earlier, so the refusal comes from having no current
    // shader.
    EXPECT_FALSE(Shader_SetUniformFloats(tint, 3, three));
}

// Uniform values survive the device objects being released and made again, and reach the draw.
TEST_F(ShaderGl, UniformValuesSurviveADeviceReleaseAndDraw) {
    const uint32_t white = 0xFFFFFFFFu;
    const int texture = GR_Texture_CreateFromData(1, 1, &white, 4);
    ASSERT_TRUE(Shader_Select(1));
    const double red[3] = {1, 0, 0};
    ASSERT_TRUE(Shader_SetUniformFloats(Shader_FindUniform(Shader_Current(), "tint"), 3, red));
    // The value was set before the release and is not set again after the rebuild, so a red pixel
    // can only come from the kept copy.
    ShaderProgram_ReleaseAll();
    ShaderProgram_RecreateAll();
    // A single texel scaled by 4 at (2, 2) covers pixels 2 to 5 on each axis: (3, 3) is inside and
    // (7, 7) outside. The draw colour is white, so red has to come from tint.
    ASSERT_TRUE(GR_Texture_Draw(texture, 0, 0, 2, 2, 4, 4, 0, 0xFFFFFF, 1));
    // Drawing only adds to a batch; the flush sends it out while the shader and its uniforms are
    // still selected.
    VertexBatch_Flush();
    EXPECT_EQ(Pixel(3, 3), 0xFF0000FFu);
    EXPECT_EQ(Pixel(7, 7), 0xFF000000u);
    ASSERT_TRUE(Shader_Select(-1));
    ASSERT_TRUE(GR_Texture_Draw(texture, 0, 0, 10, 10, 1, 1, 0, 0xFFFFFF, 1));
    EXPECT_EQ(Pixel(10, 10), 0xFFFFFFFFu);  // the built-in shaders again
}

// The hit flash: opaque texels drawn red at half alpha over black read (127 +- 1, 0, 0), transparent
// ones leave black.
TEST_F(ShaderGl, HitFlashDrawsOpaqueTexelsInTheDrawColour) {
    // The opaque texels lie on one diagonal. The second is green rather than white, which shows
    // that the shader takes only alpha from the texture.
    const uint32_t pixels[4] = {0xFFFFFFFFu, 0x00FFFFFFu, 0x00FFFFFFu, 0xFF00FF00u};
    const int texture = GR_Texture_CreateFromData(2, 2, pixels, sizeof pixels);
    ASSERT_TRUE(Shader_Select(0));
    // Two texels scaled by 8 from (4, 4) cover pixels 4 to 19, with the border between texels at
    // 12. So 6 samples the first texel and 17 the second on either axis.
    ASSERT_TRUE(GR_Texture_Draw(texture, 0, 0, 4, 4, 8, 8, 0, 0x0000FF, 0.5f));
    ASSERT_TRUE(Shader_Select(-1));
    const std::vector<uint32_t> frame = Frame();
    // Alpha is masked off, so only the colour channels are compared. Red is the low byte, and half
    // of 255 is 127.5, hence the tolerance of 1 around 0x7F.
    auto at = [&](int x, int y) { return frame[static_cast<size_t>(y) * kFrameSize + x] & 0xFFFFFFu; };
    EXPECT_TRUE(NearColour(at(6, 6), 0x00007F, 1)) << std::hex << at(6, 6);
    EXPECT_TRUE(NearColour(at(17, 17), 0x00007F, 1)) << std::hex << at(17, 17);
    EXPECT_EQ(at(17, 6), 0u);
    EXPECT_EQ(at(6, 17), 0u);
}

TEST_F(ShaderGl, ApplyingAFailedShaderRaisesItsTextAsAShaderError) {
    std::string raised;
    ErrorContext context;
    g_raised = &raised;
    g_raisedContext = &context;
    // The context is copied inside the handler because it describes the error only while it is
    // being raised; the check after the call expects it to be no longer a shader error.
    const ScriptErrorHandler previous = Error_SetHandler([](const char* text) {
        *g_raised = text;
        *g_raisedContext = Error_Context();
    });
    // Selecting a failed shader still returns true, with the failure reported through the handler.
    // Only an index outside the table, such as 4 below, returns false.
    EXPECT_TRUE(Shader_Select(2));
    Error_SetHandler(previous);
    EXPECT_EQ(raised, "ERROR: 0:3: 'x' : undeclared");
    EXPECT_EQ(context.eventType, ERROR_EVENT_SHADER);
    EXPECT_STREQ(context.shaderName, "sh_broken");
    EXPECT_FALSE(context.shaderFragment);  // "FATAL ERROR in Vertex Shader compilation"
    EXPECT_NE(Error_Context().eventType, ERROR_EVENT_SHADER);
    EXPECT_FALSE(Shader_Select(4));
    ASSERT_TRUE(Shader_Select(-1));
}

namespace {
// Collects every message in order, where the pointer used by the earlier test keeps only the last
// one.
std::vector<std::string>* g_errors = nullptr;
}

// The shader built-ins, called through the built-in table.
TEST_F(ShaderGl, BuiltinsSelectNameAndResolveTextures) {
    std::vector<std::string> errors;
    g_errors = &errors;
    const ScriptErrorHandler previous = Error_SetHandler([](const char* text) { g_errors->push_back(text); });
    // Empties the table first so that it holds just the functions registered on the next line.
    Builtin_FreeAll();
    Shader_RegisterFunctions();
    // Calls a built-in by name with null for both instance arguments. The result starts as
    // undefined, and the current built-in name is set around the call and then put back.
    auto call = [](const char* name, std::vector<RValue> args) {
        int32_t id = -1;
        EXPECT_TRUE(Builtin_FindId(name, &id)) << name;
        BuiltinFn fn = nullptr;
        Builtin_GetInfo(id, nullptr, &fn, nullptr);
        RValue result;
        result.kind = VALUE_UNDEFINED;
        result.flags = 0;
        result.i64 = 0;
        const char* outer = Builtin_SetCurrentName(name);
        fn(result, nullptr, nullptr, static_cast<int>(args.size()), args.data());
        Builtin_SetCurrentName(outer);
        return result;
    };
    auto real = [](double v) {
        RValue r;
        RValue_FromReal(r, v);
        return r;
    };
    call("shader_set", {real(1)});
    EXPECT_EQ(Shader_Current(), Shader_Get(1));
    EXPECT_EQ(call("shader_current", {}).real, 1);
    EXPECT_EQ(call("shader_is_compiled", {real(2)}).real, 0);
    EXPECT_EQ(call("shader_is_compiled", {real(0)}).real, 1);
    call("shader_get_name", {real(99)});
    call("shader_set", {real(4)});
    // Exactly two messages: asking whether the failed shader 2 is compiled raises nothing. The
    // refused index 4 also leaves shader 1 selected, which the tint look-up below relies on.
    EXPECT_EQ(errors, (std::vector<std::string>{"Illegal shader index 99", "Illegal shader handle"}));
    // Uniform floats from a byte buffer, read within its size.
    errors.clear();
    const float floats[4] = {0.25f, 0.5f, 1.0f, 7.0f};
    const int32_t buffer = Buffer_Create(16, buffer_fixed, 1);
    std::memcpy(Buffer_Get(buffer)->Data(), floats, sizeof floats);
    const double tint = Shader_FindUniform(Shader_Current(), "tint");
    call("shader_set_uniform_f_buffer", {real(tint), real(buffer + 1), real(0), real(3)});
    call("shader_set_uniform_f_buffer", {real(tint), real(buffer), real(-4), real(3)});
    // Three floats from byte 8 would end at byte 20 of a 16-byte buffer, whereas three from byte 0
    // end at 12 and fit.
    call("shader_set_uniform_f_buffer", {real(tint), real(buffer), real(8), real(3)});
    call("shader_set_uniform_f_buffer", {real(tint), real(buffer), real(0), real(0)});
    EXPECT_EQ(errors, (std::vector<std::string>{
                          "Illegal Buffer Index " + std::to_string(buffer + 1), "Illegal Buffer Offset -4",
                          "Illegal Buffer Count 3. Trying to read outside of the buffer.",
                          "Illegal Buffer Count 0. Trying to read outside of the buffer."}));
    call("shader_set_uniform_f_buffer", {real(tint), real(buffer), real(0), real(3)});
    EXPECT_EQ(UniformBytes(static_cast<int>(tint)), FloatBytes({0.25f, 0.5f, 1.0f}));
    Buffer_Delete(buffer);
    errors.clear();
    // Unlike 4, the index -1 is accepted and means no shader.
    call("shader_set", {real(-1)});
    EXPECT_EQ(call("shader_current", {}).real, -1);
    EXPECT_EQ(Shader_Current(), nullptr);

    // Texel sizes: a loaded texture's, else 1; a number that is neither a texture index nor an
    // entry the engine issued names no texture, so the stage is emptied.
    const uint32_t pixels[8] = {};
    const int texture = GR_Texture_CreateFromData(4, 2, pixels, sizeof pixels);
    // One texel of a 4 by 2 texture is 1/4 of its width and 1/2 of its height.
    EXPECT_EQ(call("texture_get_texel_width", {real(texture)}).real, 0.25);
    EXPECT_EQ(call("texture_get_texel_height", {real(texture)}).real, 0.5);
    EXPECT_EQ(call("texture_get_texel_width", {real(-1)}).real, 1.0);
    // Fills the stage first, so that the null after the next call shows it was emptied and not
    // merely never set.
    call("texture_set_stage", {real(1), real(texture)});
    EXPECT_NE(GR_Texture_StageTexture(1), nullptr);
    call("texture_set_stage", {real(1), real(123456789)});
    EXPECT_EQ(GR_Texture_StageTexture(1), nullptr);
    Builtin_FreeAll();
    // The old handler goes back before g_errors is cleared, because the test's handler
    // dereferences that pointer.
    Error_SetHandler(previous);
    g_errors = nullptr;
}

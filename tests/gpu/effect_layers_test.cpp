// Effect hosts on the OpenGL device: a filter's time and a missing sampler sprite at its layer end
// under a fake clock, and a host shared by two layers stepping once a frame.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/runtime/argument_coercion.h"
#include "core/runtime/current_event.h"
#include "datafile/game_data_container.h"
#include "core/runtime/object_model.h"
#include "draw/surface_targets.h"
#include "draw/surfaces.h"
#include "engine_fixture.h"
#include "game_data_builder.h"
#include "gfx/gfx_services.h"
#include "gfx/shaders.h"
#include "platform/os/os_clock.h"
#include "records.h"
#include "rooms/effect_layers.h"
#include "rooms/layers.h"
#include "rooms/room.h"
#include "rooms/rooms_entry.h"
#include "shader_records.h"

using namespace gamedata;

namespace {

// Positions go through the last of the five matrices alone.
constexpr char kVertex[] = R"(in vec3 in_Position;
in vec2 in_TextureCoord;
uniform mat4 cv_Matrices[5];
out vec2 v_uv;
void main() {
    gl_Position = cv_Matrices[4] * vec4(in_Position, 1.0);
    v_uv = in_TextureCoord;
}
)";
// The noise sample and the time are multiplied by zero, so they leave the colour unchanged, yet
// the shader reads them. That keeps both uniforms in the program, where the test looks up their
// indices.
constexpr char kPixel[] = R"(in vec2 v_uv;
uniform sampler2D cv_BaseTexture;
uniform sampler2D g_Noise;
uniform float cv_vTime;
out vec4 colour;
void main() {
    colour = texture(cv_BaseTexture, v_uv) + texture(g_Noise, v_uv) * 0.0 + vec4(cv_vTime * 0.0);
}
)";

// Builds a small game file in memory with one shader and one filter, loads both chunks on the live
// device and replaces the engine's clock with one the tests move by hand.
class EffectHosts : public EngineGl {
protected:
    void SetUp() override {
        EngineGl::SetUp();
        if (HasFatalFailure()) return;
        previousClock = Platform_SetClockSource(&clock);
        GameDataBuilder builder;
        WriteHeader(builder, HeaderRecord{});
        // The shader's name has to be the filter's name plus "_shader", since that is how the
        // filter finds its program.
        WriteShaders(builder, {{"fx_time_shader", 4, kVertex, kPixel, {}, "", 0}});
        WriteEffectDefinitions(builder, {{"fx_time", R"({"name": "fx_time", "type": "filter", "parameters": [
            {"name": "g_Noise", "type": "sampler", "elements": 1, "default": "spr_missing"}]})"}});
        std::string error;
        ASSERT_TRUE(builder.Build(&image, &error)) << error;
        GameDataImage view(image.data(), image.size());
        std::vector<DataChunk> chunks;
        ASSERT_TRUE(view.WalkChunks(&chunks, &error));
        for (const DataChunk& c : chunks) {
            const uint8_t* payload = image.data() + c.payloadOffset;
            // Each chunk gets the image base too, because its offsets are relative to the file.
            // The host is created later, in the test, when both shader and description are loaded
            // whatever their order in the file.
            if (c.tag == DataTag("SHDR")) ASSERT_TRUE(Shader_LoadChunk(payload, c.size, image.data(), image.size()));
            if (c.tag == DataTag("FEDS")) ASSERT_TRUE(EffectDefs_Load(payload, c.size, image.data(), image.size()));
        }
    }
    void TearDown() override {
        // Effects go first, while their descriptions, shaders and surfaces still exist. The base
        // class comes last because it takes the device down.
        Effects_Shutdown();
        Effects_FreeInfos();
        Shader_FreeAll();
        GR_Surface_FreeAll();
        Platform_SetClockSource(previousClock);
        EngineGl::TearDown();
    }
    // The float a uniform of the host's shader holds in the program's copy.
    static float UniformFloat(const FilterHost* host, int uniform) {
        // Reads four bytes from the CPU-side copy of the uniform buffer, so no GPU read-back is
        // needed. The index must be a valid one; the test checks that it is not negative before
        // calling.
        ShaderProgram* p = ShaderProgram_Get(host->shader->programIndex);
        const ShaderUniform& u = p->uniforms[static_cast<size_t>(uniform)];
        float value = -1;
        std::memcpy(&value, p->buffers[static_cast<size_t>(u.buffer)].cpu.data() + u.offset, 4);
        return value;
    }

    // Counted in microseconds and started at 5 seconds, so a filter that used the absolute time
    // would show 5.0 instead of 0.
    FakeClock clock{5000000};
    ClockSource* previousClock = nullptr;
    std::vector<uint8_t> image;
};

// Runs two frames of step and layer end with 1.5 seconds between them. The time must read 0 and
// then 1.5, and the sampler whose sprite does not exist must leave its texture stage empty.
TEST_F(EffectHosts, AFiltersTimeStartsAtItsFirstStepAndAMissingSamplerBindsNothing) {
    EffectInstance* instance = EffectInstance_Create("fx_time");
    ASSERT_NE(instance, nullptr);
    auto* host = static_cast<FilterHost*>(instance->host);
    ASSERT_EQ(host->objectKind, OBJECT_KIND_FILTER_HOST);
    ASSERT_GE(host->uTime, 0);
    RValue* noise = EffectInstance_GetParameter(instance, "g_Noise");
    ASSERT_NE(noise, nullptr);
    EXPECT_EQ(RValue_GetInt32(*noise), -1);  // no sprite of that name
    // For a sampler parameter this index is the texture stage, which is checked below after each
    // layer end.
    const int slot = host->paramIndex[0];
    ASSERT_GE(slot, 0);

    const int32_t surface = GR_Surface_Create(8, 8, -1, kSurfaceFormatDefault);
    ASSERT_TRUE(GR_Surface_PushTarget(0, surface));
    // The current event is global; it is replaced for the two frames and put back before the
    // results are judged.
    const CurrentEventRecord saved = CurrentEvent();
    CurrentEvent() = CurrentEventRecord{0, 8, 0};
    RValue layerId;
    RValue_FromInt32(layerId, 0);
    std::vector<float> times;
    for (int frame = 0; frame < 2; ++frame) {
        Effects_CallHostEvent(host, "step", 0, nullptr);
        // Emptied before every layer end, so a texture found there afterwards could only have been
        // bound by the filter.
        GR_Texture_SetStage(slot, nullptr);
        Effects_CallHostEvent(host, "layer_end", 1, &layerId);
        times.push_back(UniformFloat(host, host->uTime));
        EXPECT_FALSE(GR_Texture_StageHasTexture(slot));
        // Moved after the reading, so the first frame sees no time pass and the second sees
        // 1500000 microseconds.
        clock.Advance(1500000);
    }
    CurrentEvent() = saved;
    EXPECT_TRUE(GR_Surface_PopTarget());
    EXPECT_EQ(times, (std::vector<float>{0.0f, 1.5f}));
    // Two frames leave one temporary surface, so the second frame took the first one's copy from
    // the pool.
    EXPECT_EQ(TempSurface_Count(), 1);  // the full filter's copy, pooled
}

// The counter is at file scope because the native function below has no instance to keep it in.
int g_steps = 0;
void CountStep(RValue&, CInstance*, CInstance*, int, RValue*) {
    ++g_steps;
}

// Two layers hold the same effect value, and so the same host. Two frames must give 2 steps;
// stepping once for each layer would give 4.
TEST_F(EffectHosts, AHostSharedByTwoLayersStepsOnceAFrame) {
    // The format flag is global, so the old value is kept and restored at the end.
    const bool format2 = Room_GameFormat2();
    Room_SetGameFormat2(true);
    Layer_InitPools();
    CRoom room;
    CRoomLayer* a = Layer_Create(&room, 0, "a");
    CRoomLayer* b = Layer_Create(&room, 10, "b");
    RValue host;
    RValue_FromNewStruct(host);
    // The host is a plain struct with a native "step" method, which is enough to be stepped
    // without a shader.
    QPObjectBase::SetNamedObject(host.object, "step", JS_NewNativeFunction(CountStep, 0, false), 0);
    EffectInfo info;
    info.type = kEffectTypeEffect;
    RValue effect;
    RValue_FromObject(effect, new EffectInstance(host.object, info));
    for (CRoomLayer* layer : {a, b}) {
        Layer_SetEffect(layer, effect);
        room.AddEffectLayerId(layer->id);
    }
    g_steps = 0;
    Effects_Step(&room);
    Effects_Step(&room);
    EXPECT_EQ(g_steps, 2);
    // A layer whose effect is disabled latches the flag and does not step it.
    a->effectEnabled = false;
    // With one layer disabled and the other hidden, neither may step the shared host, so the count
    // stays at 2.
    b->visible = false;
    Effects_Step(&room);
    EXPECT_EQ(g_steps, 2);
    EXPECT_FALSE(a->effectEnabledThisFrame);
    // The test gives up its own two values, then frees the layers while the room still exists.
    RValue_Release(effect);
    RValue_Release(host);
    Room_FreeLayers(&room);
    Room_SetGameFormat2(format2);
}

}  // namespace

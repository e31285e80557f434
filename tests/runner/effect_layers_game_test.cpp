// Effect layers end to end: a full filter found by its layer's name inverts everything drawn before
// it; a single-layer filter named in the room data (its description from the data file's FEDS chunk,
// a parameter from the room data) composites its layer premultiplied; the pooled surface goes once
// the filter stops; a restart makes the effects afresh. The picture is read back after frames.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "compiled_game_support.h"
#include "core/runtime/argument_coercion.h"
#include "core/runtime/object_base.h"
#include "draw/primitives.h"
#include "draw/draw_colour.h"
#include "objects/event_dispatch.h"
#include "rooms/effect_layers.h"
#include "rooms/layers.h"
#include "rooms/room.h"
#include "runner/test_entry.h"
#include "shader_records.h"

using namespace gamedata;

namespace {

constexpr int kWidth = 16, kHeight = 8;

constexpr char kVertex[] = R"(in vec3 in_Position;
in vec4 in_Colour;
in vec2 in_TextureCoord;
uniform mat4 cv_Matrices[5];
out vec2 v_uv;
void main() {
    gl_Position = cv_Matrices[4] * vec4(in_Position, 1.0);
    v_uv = in_TextureCoord;
}
)";
// The inverse colour, with cv_pPreMultiplyAlpha added to blue (0 for a full filter).
constexpr char kInvert[] = R"(in vec2 v_uv;
uniform sampler2D cv_BaseTexture;
uniform float cv_pPreMultiplyAlpha;
out vec4 colour;
void main() {
    vec4 texel = texture(cv_BaseTexture, v_uv);
    colour = vec4(1.0 - texel.rgb + vec3(0.0, 0.0, cv_pPreMultiplyAlpha), 1.0);
}
)";
// Green from the parameter times cv_pPreMultiplyAlpha (1 in single-layer mode) times coverage.
constexpr char kMark[] = R"(in vec2 v_uv;
uniform sampler2D cv_BaseTexture;
uniform float cv_pPreMultiplyAlpha;
uniform float g_Green;
out vec4 colour;
void main() {
    vec4 texel = texture(cv_BaseTexture, v_uv);
    colour = vec4(texel.r, g_Green * cv_pPreMultiplyAlpha * texel.a, texel.b, texel.a);
}
)";

// The painter's Draw event: opaque red over the left half of the room.
void PainterDraw(CInstance*, CInstance*) {
    GR_Draw_SetColour(0x0000FF);
    GR_Draw_Rectangle(0, 0, kWidth / 2 - 1, kHeight - 1, false);
}

RoomLayerRecord Layer(const std::string& name, int32_t id, int32_t depth, int32_t kind = 2) {
    RoomLayerRecord layer;
    layer.name = name;
    layer.id = id;
    layer.depth = depth;
    layer.kind = kind;
    return layer;
}

std::string WriteGame(const std::string& dir, const CodeNameTable& code, uint32_t roomColour,
                      std::vector<RoomLayerRecord> layers, const std::vector<ScriptRecord>& scripts = {}) {
    std::string error;
    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord painter;
    painter.events = {Event(8, 0, "painter_draw")};
    EXPECT_TRUE(objects.Add("obj_painter", painter, std::nullopt, &error)) << error;
    RoomSourceRecord room;
    room.width = kWidth;
    room.height = kHeight;
    room.colour = roomColour;
    room.layers = std::move(layers);
    room.instances = {Place("obj_painter", 0, 0, "paint")};
    AssetTable<RoomSourceRecord> rooms{"room"};
    EXPECT_TRUE(rooms.Add("rm_effects", room, std::nullopt, &error)) << error;
    HeaderRecord header;
    header.name = "effects";
    header.projectName = "effects-test";
    header.windowWidth = kWidth;
    header.windowHeight = kHeight;
    header.roomOrder = {0};
    return WriteObjectRoomGame(dir, header, OptionsRecord{}, objects, rooms, code, [](GameDataBuilder& builder) {
        WriteShaders(builder, {{"_filter_invert_shader", 4, kVertex, kInvert, {}, "", 0},
                               {"fx_mark_shader", 4, kVertex, kMark, {}, "", 0}});
        WriteEffectDefinitions(builder, {{"fx_mark", R"({"name": "fx_mark", "type": "filter", "parameters": [
                                              {"name": "g_Green", "type": "float", "elements": 1, "default": 0.0}]})"}});
    }, 0, scripts);
}

CRoomLayer* CurrentLayer(const char* name) {
    return Layer_FindByName(Room_Current(), name);
}

int32_t EffectSerial(const char* layer) {
    CRoomLayer* l = CurrentLayer(layer);
    if (l == nullptr || !Value_IsEffectInstance(l->effect)) return -1;
    return static_cast<EffectInstance*>(l->effect.object)->serial;
}

// The constructor of the "effect_rain" layer's effect: marks the struct it makes.
RValue& RainConstructor(QPObjectBase* self, QPObjectBase*, RValue& result, int, RValue**) {
    QPObjectBase::SetNamedReal(self, "made", 1, 0);
    return result;
}

class EffectLayersGame : public GameRunTest {
protected:
    std::string Dir(const char* name) {
        const std::string dir = (std::filesystem::temp_directory_path() / name).string();
        std::filesystem::remove_all(dir);
        return dir;
    }
};

TEST_F(EffectLayersGame, AFullFilterNamedByItsLayerInvertsWhatWasDrawnBeforeIt) {
    CompiledTestModule module({{"painter_draw", PainterDraw}});
    RunnerTestOptions options;
    // White room; the painter's layer below the filter's.
    options.dataFile = WriteGame(Dir("effect-layers-invert"), module.CodeNames(), 0xFFFFFF,
                                 {Layer("filter_invert", 1, 0), Layer("paint", 2, 100)});
    options.frames = 2;
    std::vector<uint32_t> pixels;
    options.afterFrame[2] = [&](RunnerTestWatch& w) { pixels = w.Pixels(0, 0, kWidth, kHeight); };
    const RunnerTestResult run = Runner_RunForTest(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    ASSERT_EQ(pixels.size(), size_t(kWidth * kHeight));
    EXPECT_EQ(pixels[size_t(2 * kWidth + 2)], 0xFFFFFF00u);   // red becomes cyan
    EXPECT_EQ(pixels[size_t(2 * kWidth + 12)], 0xFF000000u);  // white becomes black: no premultiply
}

TEST_F(EffectLayersGame, ASingleLayerFilterCompositesItsLayerAndItsSurfaceGoesWhenItStops) {
    CompiledTestModule module({{"painter_draw", PainterDraw}});
    RoomLayerRecord paint = Layer("paint", 2, 100);
    paint.effectType = "fx_mark";
    paint.params = {{0, "g_Green", "1"}};
    RunnerTestOptions options;
    // Blue room: the layer's uncovered half leaves it as it is.
    options.dataFile = WriteGame(Dir("effect-layers-single"), module.CodeNames(), 0xFF0000, {paint});
    options.frames = 7;
    std::vector<uint32_t> pixels;
    int32_t surfacesWhileOn = -1, surfacesAfter = -1, serialBefore = -1, serialAfter = -1;
    options.afterFrame[2] = [&](RunnerTestWatch& w) {
        pixels = w.Pixels(0, 0, kWidth, kHeight);
        surfacesWhileOn = TempSurface_Count();
        CurrentLayer("paint")->effectEnabled = false;
    };
    // Released in frame 2's draw, kept through the steps of frames 3 and 4, freed by frame 5's.
    options.afterFrame[5] = [&](RunnerTestWatch&) {
        surfacesAfter = TempSurface_Count();
        serialBefore = EffectSerial("paint");
        Run_RoomRequest() = -200;  // restart
    };
    options.afterFrame[7] = [&](RunnerTestWatch&) { serialAfter = EffectSerial("paint"); };
    const RunnerTestResult run = Runner_RunForTest(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    ASSERT_EQ(pixels.size(), size_t(kWidth * kHeight));
    EXPECT_EQ(pixels[size_t(2 * kWidth + 2)], 0xFF00FFFFu);   // red, green from the filter: yellow
    EXPECT_EQ(pixels[size_t(2 * kWidth + 12)], 0xFFFF0000u);  // the room's blue
    EXPECT_EQ(surfacesWhileOn, 1);
    EXPECT_EQ(surfacesAfter, 0);
    EXPECT_GE(serialBefore, 0);
    EXPECT_GE(serialAfter, 0);
    EXPECT_NE(serialAfter, serialBefore);  // the restart cleared the effects and made them again
}

TEST_F(EffectLayersGame, AnEffectLayerIsMadeByItsScriptConstructor) {
    CompiledTestModule module({{"painter_draw", PainterDraw}, {"cvx_Script__effect_rain", RainConstructor}});
    const CodeNameTable code = module.CodeNames();
    ScriptRecord rain;
    rain.name = "cvx_Script__effect_rain";
    rain.codeIndex = *code.IndexOf("cvx_Script__effect_rain");
    rain.constructor = true;
    RunnerTestOptions options;
    options.dataFile = WriteGame(Dir("effect-layers-rain"), code, 0, {Layer("effect_rain", 1, 0), Layer("paint", 2, 100)},
                                 {rain});
    options.frames = 1;
    double made = 0, singleLayer = -1;
    bool disposes = false;
    options.afterFrame[1] = [&](RunnerTestWatch&) {
        CRoomLayer* layer = CurrentLayer("effect_rain");
        ASSERT_NE(layer, nullptr);
        QPObjectBase* host = EffectInstance_GetHost(layer->effect);
        ASSERT_NE(host, nullptr);
        if (RValue* v = QPObjectBase::FindSlotByName(host, "made")) made = RValue_GetReal(*v);
        if (RValue* v = QPObjectBase::FindSlotByName(host, "cvAffectsSingleLayerOnly")) singleLayer = RValue_GetReal(*v);
        disposes = QPObjectBase::HasProperty(host, "@@Dispose@@");
    };
    const RunnerTestResult run = Runner_RunForTest(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    EXPECT_EQ(made, 1);
    EXPECT_EQ(singleLayer, 0);
    EXPECT_TRUE(disposes);
}

}  // namespace

// What a game's shader receives of the lights the scripts define: the step event draws with two
// shaders of the data file, one showing cv_AmbientColour, one light 0's entry of cv_Lights_Direction,
// before and after defining the ambient colour and a directional light, and reads the pixels back.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "compiled_game_support.h"
#include "draw/draw_colour.h"
#include "draw/primitives.h"
#include "gfx/gfx_services.h"
#include "gfx/matrix_builtins.h"
#include "objects/event_dispatch.h"
#include "runner/test_entry.h"
#include "shader_records.h"

using namespace gamedata;

namespace {

constexpr int kWidth = 16, kHeight = 4;

std::vector<uint32_t> g_pixels;

constexpr char kVertex[] = R"(in vec3 in_Position;
in vec4 in_Colour;
uniform mat4 cv_Matrices[5];
void main() {
    gl_Position = cv_Matrices[4] * vec4(in_Position, 1.0);
}
)";
constexpr char kAmbient[] = R"(uniform vec4 cv_AmbientColour;
out vec4 colour;
void main() {
    colour = vec4(cv_AmbientColour.rgb, 1.0);
}
)";
// Light 0's direction mapped from -1..1 to 0..1, its fourth value as alpha.
constexpr char kDirection[] = R"(uniform vec4 cv_Lights_Direction[8];
out vec4 colour;
void main() {
    colour = vec4(cv_Lights_Direction[0].xyz * 0.5 + 0.5, cv_Lights_Direction[0].w);
}
)";

void Square(CInstance* self, int shader, float x) {
    CallBuiltin(self, "shader_set", {ScriptReal(shader)});
    GR_Draw_Rectangle(x, 0, x + 3, 3, false);
    CallBuiltin(self, "shader_reset", {});
}

void Step(CInstance* self, CInstance*) {
    GR_D3D_Clear(0xFF000000u, 1.0f, 7);
    // Blending off: the direction's fourth value reaches the target as it is.
    CallBuiltin(self, "gpu_set_blendenable", {ScriptReal(0)});
    Square(self, 0, 0);
    Square(self, 1, 4);
    CallBuiltin(self, "draw_light_define_ambient", {ScriptReal(0x204080)});
    CallBuiltin(self, "draw_light_define_direction",
                {ScriptReal(0), ScriptReal(2), ScriptReal(0), ScriptReal(0), ScriptReal(0xFFFFFF)});
    Square(self, 0, 8);
    Square(self, 1, 12);
    std::vector<uint8_t> bytes;
    GpuFormat format = GpuFormat::Unknown;
    if (GR_Screen_ReadPixels(0, 0, kWidth, kHeight, bytes, format)) {
        g_pixels.resize(size_t(kWidth * kHeight));
        std::memcpy(g_pixels.data(), bytes.data(), g_pixels.size() * 4);
    }
    Run_RoomRequest() = -100;
}

std::string WriteGame(const std::string& dir, const CodeNameTable& code) {
    std::string error;
    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord lighter;
    lighter.events = {Event(3, 0, "lights_step")};
    EXPECT_TRUE(objects.Add("obj_lighter", lighter, std::nullopt, &error)) << error;
    RoomSourceRecord room;
    room.width = kWidth;
    room.height = kHeight;
    room.instances = {Place("obj_lighter", 0, 0)};
    AssetTable<RoomSourceRecord> rooms{"room"};
    EXPECT_TRUE(rooms.Add("rm_lights", room, std::nullopt, &error)) << error;
    HeaderRecord header;
    header.name = "lights";
    header.projectName = "lights-test";
    header.windowWidth = kWidth;
    header.windowHeight = kHeight;
    header.roomOrder = {0};
    return WriteObjectRoomGame(dir, header, OptionsRecord{}, objects, rooms, code, [](GameDataBuilder& builder) {
        WriteShaders(builder, {{"sh_ambient", 4, kVertex, kAmbient, {}, "", 0},
                               {"sh_direction", 4, kVertex, kDirection, {}, "", 0}});
    });
}

class ShaderLightsGame : public GameRunTest {};

TEST_F(ShaderLightsGame, ShadersSeeTheLightsAndAmbientColourTheScriptsDefined) {
    const std::string dir = (std::filesystem::temp_directory_path() / "shader-lights-game").string();
    std::filesystem::remove_all(dir);
    CompiledTestModule module({{"lights_step", Step}});
    g_pixels.clear();
    RunnerTestOptions options;
    options.dataFile = WriteGame(dir, module.CodeNames());
    options.frames = 3;
    const RunnerTestResult run = Runner_RunForTest(options);
    MatrixBuiltins_Lights() = ScriptLightState{};
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    ASSERT_EQ(g_pixels.size(), size_t(kWidth * kHeight)) << run.Text();
    auto at = [](int x) { return g_pixels[size_t(kWidth + x)]; };
    // The ambient colour starts white; defined, it arrives as stored, red from the low byte.
    EXPECT_EQ(at(1), 0xFFFFFFFFu);
    EXPECT_EQ(at(9), 0xFF204080u);
    // No light yet: a zero direction; light 0 pointing along +x arrives negated, its fourth value 1.
    EXPECT_EQ(at(5), 0x00808080u);
    EXPECT_EQ(at(13), 0xFF808000u);
}

}  // namespace

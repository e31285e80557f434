// Drawing with the built-in shaders after a game's shader was set and reset: the game's shader binds
// its own uniform blocks to the slots the built-in matrices (vertex stage) and material switches
// (pixel stage) use, so a draw after shader_reset must find the built-in blocks bound again even
// though no matrix or render state changed in between. Each case draws a built-in square, one with
// the game's shader, then another built-in square, and reads the pixels back.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "compiled_game_support.h"
#include "draw/primitives.h"
#include "gfx/gfx_services.h"
#include "objects/event_dispatch.h"
#include "runner/test_entry.h"
#include "shader_records.h"

using namespace gamedata;

namespace {

constexpr int kWidth = 12, kHeight = 4;

std::vector<uint32_t> g_pixels;

// The hit-flash shape: the matrices in the vertex stage's block, the vertex colour out.
constexpr char kVertex[] = R"(in vec3 in_Position;
in vec4 in_Colour;
uniform mat4 cv_Matrices[5];
out vec4 v_colour;
void main() {
    gl_Position = cv_Matrices[4] * vec4(in_Position, 1.0);
    v_colour = in_Colour;
}
)";
constexpr char kPlain[] = R"(in vec4 v_colour;
out vec4 colour;
void main() {
    colour = v_colour;
}
)";
// A pixel stage with a block of its own; the second vector lies where the built-in material block
// keeps its alpha-test switch and reference.
constexpr char kWithBlock[] = R"(in vec4 v_colour;
uniform vec4 u_tint;
uniform vec4 u_extra;
out vec4 colour;
void main() {
    colour = v_colour * u_tint + u_extra * 0.0;
}
)";

int g_shader = 0;

void Square(float x, int32_t colour) {
    GR_Draw_RectangleGeneral(x, 0, x + 3, 3, colour, colour, colour, colour, false);
}

void Step(CInstance* self, CInstance*) {
    GR_D3D_Clear(0xFF000000u, 1.0f, 7);
    CallBuiltin(self, "gpu_set_blendenable", {ScriptReal(0)});
    // Alpha testing on (every pixel passes): the built-in pixel stage reads its material block.
    CallBuiltin(self, "gpu_set_alphatestenable", {ScriptReal(1)});
    CallBuiltin(self, "gpu_set_alphatestref", {ScriptReal(0)});
    Square(0, 0x0000FF);  // red: the built-in blocks are uploaded and bound here
    CallBuiltin(self, "shader_set", {ScriptReal(g_shader)});
    if (g_shader == 1) {
        const double tint = CallBuiltinReal(self, "shader_get_uniform", {ScriptReal(1), ScriptText("u_tint")});
        const double extra = CallBuiltinReal(self, "shader_get_uniform", {ScriptReal(1), ScriptText("u_extra")});
        CallBuiltin(self, "shader_set_uniform_f",
                    {ScriptReal(tint), ScriptReal(1), ScriptReal(1), ScriptReal(1), ScriptReal(1)});
        CallBuiltin(self, "shader_set_uniform_f",
                    {ScriptReal(extra), ScriptReal(1), ScriptReal(1), ScriptReal(1), ScriptReal(1)});
    }
    Square(4, 0x00FF00);  // green, through the game's shader
    CallBuiltin(self, "shader_reset", {});
    Square(8, 0xFF0000);  // blue, built-in again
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
    ObjectRecord drawer;
    drawer.events = {Event(3, 0, "reset_step")};
    EXPECT_TRUE(objects.Add("obj_drawer", drawer, std::nullopt, &error)) << error;
    RoomSourceRecord room;
    room.width = kWidth;
    room.height = kHeight;
    room.instances = {Place("obj_drawer", 0, 0)};
    AssetTable<RoomSourceRecord> rooms{"room"};
    EXPECT_TRUE(rooms.Add("rm_reset", room, std::nullopt, &error)) << error;
    HeaderRecord header;
    header.name = "reset";
    header.projectName = "shader-reset-test";
    header.windowWidth = kWidth;
    header.windowHeight = kHeight;
    header.roomOrder = {0};
    return WriteObjectRoomGame(dir, header, OptionsRecord{}, objects, rooms, code, [](GameDataBuilder& builder) {
        WriteShaders(builder, {{"sh_plain", 4, kVertex, kPlain, {}, "", 0},
                               {"sh_with_block", 4, kVertex, kWithBlock, {}, "", 0}});
    });
}

class ShaderResetGame : public GameRunTest {};

TEST_F(ShaderResetGame, BuiltInDrawsAfterAGameShaderUseTheirOwnBlocks) {
    struct Case {
        int shader;
        const char* what;
    };
    for (const Case& c : {Case{0, "vertex block only"}, Case{1, "pixel block too"}}) {
        SCOPED_TRACE(c.what);
        const std::string dir = (std::filesystem::temp_directory_path() / "shader-reset-game").string();
        std::filesystem::remove_all(dir);
        CompiledTestModule module({{"reset_step", Step}});
        g_pixels.clear();
        g_shader = c.shader;
        RunnerTestOptions options;
        options.dataFile = WriteGame(dir, module.CodeNames());
        options.frames = 3;
        const RunnerTestResult run = Runner_RunForTest(options);
        ASSERT_EQ(run.exitStatus, 0) << run.Text();
        ASSERT_EQ(g_pixels.size(), size_t(kWidth * kHeight)) << run.Text();
        auto at = [](int x) { return g_pixels[size_t(kWidth + x)]; };
        EXPECT_EQ(at(1), 0xFF0000FFu);
        EXPECT_EQ(at(5), 0xFF00FF00u);
        EXPECT_EQ(at(9), 0xFFFF0000u);
        std::filesystem::remove_all(dir);
    }
}

}  // namespace

// A game's vertex buffers end to end: the step event builds one triangle four ways (strict writers,
// frozen, release writers switched on by cvx_release_mode, and copied through a byte buffer) and
// submits each side by side, then reads a surface into a byte buffer; the picture is read back.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "compiled_game_support.h"
#include "core/runtime/argument_coercion.h"
#include "gfx/display_device.h"
#include "gfx/gfx_services.h"
#include "objects/event_dispatch.h"
#include "runner/test_entry.h"

using namespace gamedata;

namespace {

// Step does the drawing and reading inside the running game, and the test checks what it left in
// g_pixels and g_surfaceBytes. The 32-pixel width is four columns of 8, one for each way of
// building the triangle, so the columns can be compared pixel by pixel. The screen is read back
// before the surface part begins. Step then requests the end of the run, so both globals hold the
// result of a single pass.
constexpr int kWidth = 32, kHeight = 8;

std::vector<uint32_t> g_pixels;
std::vector<double> g_surfaceBytes;

// Wraps plain numbers as script values, so it serves only built-ins whose arguments are all
// numeric.
double Real(CInstance* self, const char* name, std::vector<double> numbers = {}) {
    std::vector<RValue> args;
    for (double n : numbers) args.push_back(ScriptReal(n));
    return CallBuiltinReal(self, name, std::move(args));
}

// A red right triangle with its corner at (x, 0) and legs of 6 pixels.
double Triangle(CInstance* self, double format, float x) {
    const double vb = Real(self, "vertex_create_buffer");
    Real(self, "vertex_begin", {vb, format});
    const float corners[3][2] = {{x, 0}, {x + 6, 0}, {x, 6}};
    for (const auto& c : corners) {
        // Position then colour for each corner, matching the order in which Step adds them to the
        // format. For x = 8 the corners are (8, 0), (14, 0) and (8, 6).
        Real(self, "vertex_position", {vb, c[0], c[1]});
        // Script colours keep red in the low byte, so 0x0000FF is red; with full alpha it reads
        // back as 0xFF0000FF.
        Real(self, "vertex_colour", {vb, 0x0000FF, 1});
    }
    Real(self, "vertex_end", {vb});
    return vb;
}

void Step(CInstance* self, CInstance*) {
    // An opaque black background gives the pixels outside the triangles a known value.
    GR_D3D_Clear(0xFF000000u, 1.0f, 7);
    Real(self, "vertex_format_begin");
    Real(self, "vertex_format_add_position");
    Real(self, "vertex_format_add_colour");
    const double format = Real(self, "vertex_format_end");
    Real(self, "vertex_submit", {Triangle(self, format, 0), 4, -1});
    const double frozen = Triangle(self, format, 8);
    // Freezing comes after vertex_end, which Triangle has already called, and before the submit,
    // so the draw uses the frozen buffer.
    Real(self, "vertex_freeze", {frozen});
    Real(self, "vertex_submit", {frozen, 4, -1});
    Real(self, "cvx_release_mode", {1});
    // Triangle runs as an argument here, between the two mode switches, so its writers are the
    // release ones. The mode goes back to 0 before the fourth triangle is built.
    Real(self, "vertex_submit", {Triangle(self, format, 16), 4, -1});
    Real(self, "cvx_release_mode", {0});
    const double bytes = Real(self, "buffer_create_from_vertex_buffer", {Triangle(self, format, 24), 0, 1});
    // The byte buffer is turned back into a vertex buffer with the same format, which tells how to
    // read the copied bytes.
    Real(self, "vertex_submit", {Real(self, "vertex_create_buffer_from_buffer", {bytes, format}), 4, -1});
    std::vector<uint8_t> read;
    GpuFormat pixelFormat = GpuFormat::Unknown;
    // If the read fails, g_pixels stays empty and the test's size check reports it. The copy takes
    // 4 bytes a pixel.
    if (GR_Screen_ReadPixels(0, 0, kWidth, kHeight, read, pixelFormat)) {
        g_pixels.resize(size_t(kWidth * kHeight));
        std::memcpy(g_pixels.data(), read.data(), g_pixels.size() * 4);
    }
    // A surface cleared to one colour, read into a byte buffer.
    const double surface = Real(self, "surface_create", {2, 2});
    Real(self, "surface_set_target", {surface});
    // Blue is 0x33, green 0x66 and red 0x99. The clear must fall between setting and resetting the
    // target, or it would paint over the screen instead of the surface.
    Real(self, "draw_clear_alpha", {0x336699, 1});
    Real(self, "surface_reset_target");
    // 2 x 2 pixels of 4 bytes fill the 16 bytes exactly; the loop below reads just the first
    // pixel.
    const double buffer = Real(self, "buffer_create", {16, 0, 1});
    Real(self, "buffer_get_surface", {buffer, surface, 0});
    for (int i = 0; i < 4; ++i) {
        RValue byte = CallBuiltin(self, "buffer_peek", {ScriptReal(buffer), ScriptReal(i), ScriptReal(1)});
        g_surfaceBytes.push_back(RValue_GetReal(byte));
        RValue_ReleaseIfCounted(byte);
    }
    // Ends the run after this step. The test allows two frames, and a second pass would append
    // four more bytes to g_surfaceBytes.
    Run_RoomRequest() = -100;
}

std::string WriteGame(const std::string& dir, const CodeNameTable& code) {
    std::string error;
    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord drawer;
    drawer.events = {Event(3, 0, "vertex_step")};
    EXPECT_TRUE(objects.Add("obj_vertices", drawer, std::nullopt, &error)) << error;
    RoomSourceRecord room;
    // Room and window share one size, so a vertex at (x, y) lands on the picture's pixel (x, y).
    room.width = kWidth;
    room.height = kHeight;
    room.instances = {Place("obj_vertices", 0, 0)};
    AssetTable<RoomSourceRecord> rooms{"room"};
    EXPECT_TRUE(rooms.Add("rm_vertices", room, std::nullopt, &error)) << error;
    HeaderRecord header;
    header.name = "vertices";
    header.projectName = "vertices-test";
    header.windowWidth = kWidth;
    header.windowHeight = kHeight;
    header.roomOrder = {0};
    return WriteObjectRoomGame(dir, header, OptionsRecord{}, objects, rooms, code);
}

class VertexBufferGame : public GameRunTest {};

TEST_F(VertexBufferGame, OneTriangleDrawsTheSameFromEveryKindOfBuffer) {
    const std::string dir = (std::filesystem::temp_directory_path() / "vertex-buffer-game").string();
    std::filesystem::remove_all(dir);
    CompiledTestModule module({{"vertex_step", Step}});
    g_pixels.clear();
    g_surfaceBytes.clear();
    RunnerTestOptions options;
    options.dataFile = WriteGame(dir, module.CodeNames());
    options.frames = 2;
    const RunnerTestResult run = Runner_RunForTest(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    EXPECT_EQ(run.Text().find("ERROR"), std::string::npos) << run.Text();
    ASSERT_EQ(g_pixels.size(), size_t(kWidth * kHeight)) << run.Text();
    for (int copy = 0; copy < 4; ++copy) {
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < 8; ++x) {
                // Each column is held against the first: for copy 2 at (1, 1), index 1 * 32 + 16 +
                // 1 = 49 is compared with 33.
                EXPECT_EQ(g_pixels[size_t(y * kWidth + copy * 8 + x)], g_pixels[size_t(y * kWidth + x)])
                    << "copy " << copy << " at " << x << ", " << y;
            }
        }
    }
    // Equal columns could all be blank, so two fixed pixels settle the shape: (1, 1) lies inside
    // the legs of 6, while (6, 6) lies beyond the slanted edge.
    EXPECT_EQ(g_pixels[size_t(1 * kWidth + 1)], 0xFF0000FFu);
    EXPECT_EQ(g_pixels[size_t(6 * kWidth + 6)], 0xFF000000u);
    // The clear colour 0x336699 comes back in memory order as red, green, blue, alpha.
    EXPECT_EQ(g_surfaceBytes, (std::vector<double>{0x99, 0x66, 0x33, 0xFF}));
}

}  // namespace

// A whole game run through the runner's test entry on a builder-made data file with texture pages,
// sprites, a shader, a texture group kept in an external file and the fallback image. The object's
// Step event draws through the engine as compiled code does and reads the frame target back; the test
// checks the pixels: the hit-flash shader, a plain sprite, and an external texture that shows the
// fallback until the job workers have loaded it.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime/compiled_code.h"
#include "core/runtime/instance.h"
#include "draw/draw_colour.h"
#include "game_data_builder.h"
#include "gfx/display_device.h"
#include "gfx/gfx_services.h"
#include "gfx/texture_groups.h"
#include "objects/event_dispatch.h"
#include "object_room_records.h"
#include "records.h"
#include "runner/test_entry.h"
#include "shader_records.h"
#include "sprite_records.h"
#include "sprites/sprite.h"
#include "sprites/sprite_draw.h"
#include "texture_records.h"

using namespace gamedata;

namespace {

constexpr uint32_t kWhite = 0xFFFFFFFFu, kMagenta = 0xFFFF00FFu, kOrange = 0xFF0080FFu;

struct Observed {
    std::vector<uint32_t> first;      // the frame target after the first Step
    std::vector<uint32_t> loaded;     // after the external texture arrived
    int framesUntilLoaded = -1;
    int steps = 0;
    bool ready = false;
};
Observed g_seen;

std::vector<uint32_t> ReadFrame() {
    std::vector<uint8_t> bytes;
    GpuFormat format = GpuFormat::Unknown;
    if (!GR_Screen_ReadPixels(0, 0, 48, 16, bytes, format)) return {};
    std::vector<uint32_t> words(bytes.size() / 4);
    for (size_t i = 0; i < words.size(); ++i) {
        words[i] = bytes[i * 4] | (bytes[i * 4 + 1] << 8) | (bytes[i * 4 + 2] << 16) | (uint32_t(bytes[i * 4 + 3]) << 24);
    }
    return words;
}

void DrawerStep(CInstance* self, CInstance*) {
    ++g_seen.steps;
    GR_D3D_Clear(0xFF000000u, 1.0f, 7);
    // The hit flash: shader 0 draws the sprite's opaque texels red at half alpha.
    ShaderSet_Direct(0);
    DrawSpriteExt_Direct(self, Sprite_Find("spr_flash"), 0, 0, 0, 1, 1, 0, 0x0000FF, 0.5f);
    ShaderSet_Direct(-1);
    DrawSprite_Direct(self, Sprite_Find("spr_flash"), 0, 16, 0);
    // A sprite whose page lives in an external file: the fallback until it is loaded.
    DrawSprite_Direct(self, Sprite_Find("spr_far"), 0, 32, 0);
    std::vector<uint32_t> frame = ReadFrame();
    if (g_seen.steps == 1) g_seen.first = frame;
    const int group = 0;
    if (!g_seen.ready && TextureGroup_GetStatus(group) >= 2 && frame.size() > 33 && frame[33] == kOrange) {
        g_seen.ready = true;
        g_seen.loaded = frame;
        g_seen.framesUntilLoaded = g_seen.steps;
    }
    // The workers read and decode on their own threads: give them real time between frames; once the
    // page is in, the game ends.
    if (!g_seen.ready) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } else {
        Run_RoomRequest() = -100;
    }
}

CodeTableEntry g_codeTable[1];
int FillModule(CompiledCodeDescriptor* descriptor) {
    g_codeTable[0] = CodeTable_EventEntry("cvx_Object_obj_drawer_Step_0", DrawerStep);
    descriptor->codeCount = 1;
    descriptor->codeTable = g_codeTable;
    return 0;
}

constexpr char kVertex[] = R"(in vec3 in_Position;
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
constexpr char kFlash[] = R"(in vec4 v_colour;
in vec2 v_uv;
uniform sampler2D cv_BaseTexture;
out vec4 colour;
void main() {
    vec4 texel = texture(cv_BaseTexture, v_uv);
    colour = vec4(v_colour.rgb, texel.a >= 1.0 ? v_colour.a : 0.0);
}
)";

Image Framed(int size, int inset, uint32_t colour) {
    Image image = Image::Filled(size, size, 0);
    for (int y = inset; y < size - inset; ++y) {
        for (int x = inset; x < size - inset; ++x) image.Set(x, y, colour);
    }
    return image;
}

std::string WriteGame(const std::string& dir) {
    GameDataBuilder builder;
    HeaderRecord header;
    header.name = "textures";
    header.projectName = "textures-test";
    header.windowWidth = 48;
    header.windowHeight = 16;
    header.roomOrder = {0};
    WriteHeader(builder, header);
    WriteOptions(builder, OptionsRecord{});
    WriteScripts(builder, {});
    WriteGlobalScripts(builder, {});
    WriteFunctionReferences(builder, {});
    WriteVariableReferences(builder, 0, 0, {});

    // Page 0 (in the file): spr_flash, an 8 x 8 frame opaque in its middle 4 x 4; page 1 (an external
    // file): spr_far; page 2 (raw pixels): the fallback image.
    const PackedTextures packed = PackFrames({Framed(8, 2, kWhite)}, 64);
    TexturePageRecord inside;
    inside.blob = EncodeQoz(packed.pages[0]);
    TexturePageRecord external;
    external.width = external.height = 8;
    TexturePageRecord fallback;
    fallback.blob = EncodeRaw(Image::Filled(8, 8, kMagenta));
    WriteTexturePages(builder, {inside, external, fallback});
    std::vector<TexturePageEntryRecord> entries = packed.entries;
    TexturePageEntryRecord whole;
    whole.w = whole.h = whole.crop_width = whole.crop_height = whole.original_width = whole.original_height = 8;
    whole.texture = 1;
    entries.push_back(whole);
    whole.texture = 2;
    entries.push_back(whole);
    const std::vector<Label> labels = WriteTexturePageEntries(builder, entries);
    SpriteRecord flash;
    flash.name = "spr_flash";
    flash.width = flash.height = 8;
    flash.frames = {labels[0]};
    SpriteRecord farSprite;
    farSprite.name = "spr_far";
    farSprite.width = farSprite.height = 8;
    farSprite.frames = {labels[1]};
    WriteSprites(builder, {flash, farSprite});
    WriteEmbeddedImages(builder, {{"engine_fallbacktexture", labels[2]}});
    WriteTextureGroups(builder, {{"faraway", "pages", ".png", 2, {1}, {1}, {}, {}}});
    WriteShaders(builder, {{"sh_flash", 4, kVertex, kFlash, {}, "", 0}});

    CodeNameTable code;
    code.Add("cvx_Object_obj_drawer_Step_0");
    std::string error;
    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord drawer;
    ObjectEventRecord step;
    step.type = 3;
    step.code = "cvx_Object_obj_drawer_Step_0";
    drawer.events = {step};
    EXPECT_TRUE(objects.Add("obj_drawer", drawer, std::nullopt, &error)) << error;
    AssetTable<RoomSourceRecord> rooms{"room"};
    RoomSourceRecord room;
    RoomInstancePlacement placement;
    placement.object = "obj_drawer";
    placement.id = 100001;
    room.instances = {placement};
    EXPECT_TRUE(rooms.Add("room_a", room, std::nullopt, &error)) << error;
    EXPECT_TRUE(objects.Resolve(&error)) << error;
    EXPECT_TRUE(rooms.Resolve(&error)) << error;
    EXPECT_TRUE(WriteObjects(builder, objects, code, &error)) << error;
    EXPECT_TRUE(WriteRooms(builder, rooms, objects, code, &error)) << error;

    std::filesystem::create_directories(dir + "/pages");
    const std::vector<uint8_t> png = EncodePng(Image::Filled(8, 8, kOrange));
    std::ofstream(dir + "/pages/faraway_0.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    const std::string path = dir + "/data.win";
    EXPECT_TRUE(builder.WriteFile(path, &error)) << error;
    return path;
}

class TextureGame : public testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
        ASSERT_EQ(SDL_GL_LoadLibrary(nullptr), 0) << SDL_GetError();
    }
};

}  // namespace

TEST_F(TextureGame, DrawsSpritesShadersAndExternalPagesFromItsDataFile) {
    const std::string dir = (std::filesystem::temp_directory_path() / "texture-game").string();
    std::filesystem::remove_all(dir);
    const std::string path = WriteGame(dir);
    g_seen = Observed{};
    CompiledCode_SetModule(FillModule);
    RunnerTestOptions options;
    options.dataFile = path;
    options.frames = 400;
    const RunnerTestResult run = Runner_RunForTest(options);
    CompiledCode_SetModule(nullptr);
    CodeTable_Reset();
    EXPECT_EQ(run.exitStatus, 0) << run.Text();
    ASSERT_EQ(g_seen.first.size(), 48u * 16u) << run.Text();
    auto rgb = [](uint32_t w) { return w & 0xFFFFFFu; };
    // The hit flash: opaque texels (2..5) red at half alpha over black, the border untouched.
    for (int x : {2, 5}) {
        const uint32_t p = rgb(g_seen.first[size_t(3 * 48 + x)]);
        EXPECT_NEAR(int(p & 0xFF), 127, 1) << x;
        EXPECT_EQ(p & 0xFFFF00u, 0u) << x;
    }
    EXPECT_EQ(rgb(g_seen.first[size_t(3 * 48 + 1)]), 0u);
    EXPECT_EQ(rgb(g_seen.first[size_t(3 * 48 + 6)]), 0u);
    // The plain sprite: white where opaque, its trimmed border left black.
    EXPECT_EQ(g_seen.first[size_t(3 * 48 + 18)], kWhite);
    EXPECT_EQ(rgb(g_seen.first[size_t(3 * 48 + 17)]), 0u);
    // The external page shows the fallback image first, its own pixels once loaded.
    EXPECT_EQ(g_seen.first[size_t(1 * 48 + 33)], kMagenta);
    ASSERT_TRUE(g_seen.ready) << run.Text();
    EXPECT_GT(g_seen.framesUntilLoaded, 1);
    EXPECT_EQ(g_seen.loaded[size_t(7 * 48 + 39)], kOrange);
    EXPECT_TRUE(run.Logged("Loaded texture - pages/faraway_0.png", true)) << run.Text();
}

// Text in a running game: a builder-made data file holds a font rendered from a face on disk; the
// draw event writes a word with it, a word with the built-in font and a word with a font added from
// a font file, and the application surface read back shows each glyph's coverage where the layout puts it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "compiled_game_support.h"
#include "core/runtime/argument_coercion.h"
#include "core/runtime/instance.h"
#include "core/base/memory_manager.h"
#include "draw/draw_variables.h"
#include "draw/surfaces.h"
#include "gfx/gr_texture.h"
#include "gfx/texture_table.h"
#include "core/runtime/script_string.h"
#include "draw/font.h"
#include "draw/font_services.h"
#include "draw/text.h"
#include "font_records.h"
#include "gfx/draw_state.h"
#include "gfx/gfx_services.h"
#include "core/runtime/room_request.h"
#include "runner/test_entry.h"

using namespace gamedata;

namespace {

// The tests render a font, build a one-room game around it, run it and examine the pixels that
// came out. The draw handler writes words at fixed places, and TextPost copies the application
// surface into g_pixels on frame 2, the only link between the running game and the checks after
// it. The handlers share their state through globals that outlast a run, so each test resets the
// ones it uses first. A font must be rendered before the game is written, since the data file
// takes its glyphs from it.
constexpr int kWidth = 96, kHeight = 32;

int g_frame = 0;
// -2 means that font_add has not been called yet. It cannot be -1, because that number selects the
// built-in font in draw_set_font.
int32_t g_added = -2;
std::vector<uint32_t> g_pixels;

void TextStep(CInstance*, CInstance*) {
    ++g_frame;
}
RValue Real(double value) {
    RValue v;
    RValue_FromReal(v, value);
    return v;
}
RValue Text(const char* text) {
    RValue v;
    RValue_FromText(v, text);
    return v;
}

// Through the registered built-ins, as a script draws.
void TextDraw(CInstance* self, CInstance*) {
    GR_Draw_SetColour(0xFFFFFF);
    // Index 0 is the data file's only font and -1 the built-in one. The three words start at x 2,
    // 34 and 66, so each has its own 32-pixel third of the 96-pixel room.
    CallBuiltin(self, "draw_set_font", {Real(0)});
    CallBuiltin(self, "draw_text", {Real(2), Real(2), Text("Hi")});
    CallBuiltin(self, "draw_set_font", {Real(-1)});
    CallBuiltin(self, "draw_text", {Real(34), Real(2), Text("Hi")});
    // The draw event runs every frame, but the font is added only on the first; later frames reuse
    // the index. The arguments after the name are size 11, no bold, no italic and the characters
    // 32 to 127.
    if (g_added == -2) {
        const RValue added = CallBuiltin(self, "font_add", {Text("DejaVuSansMono.ttf"), Real(11), Real(0), Real(0),
                                                            Real(32), Real(127)});
        g_added = static_cast<int32_t>(RValue_GetReal(added));
    }
    CallBuiltin(self, "draw_set_font", {Real(g_added)});
    CallBuiltin(self, "draw_text", {Real(66), Real(2), Text("Hi")});
}
void TextPost(CInstance*, CInstance*) {
    // Only frame 2 is captured, so g_pixels holds one complete picture and later frames cannot
    // overwrite it.
    if (g_frame != 2) return;
    // The room was drawn into the application surface, which reaches the window after this event.
    GRTexture* surface = GR_Texture_GetGPUTexture(GR_Surface_GetTexture(ApplicationSurface_Id()));
    uint8_t* bytes = GRTexture::ReadPixels(surface, 0, 0, kWidth, kHeight);
    // Leaves g_pixels empty, which the size check after the run then reports.
    if (bytes == nullptr) return;
    g_pixels.resize(size_t(kWidth * kHeight));
    // Four bytes a pixel, one uint32_t each: 96 x 32 pixels are 12288 bytes.
    std::memcpy(g_pixels.data(), bytes, g_pixels.size() * 4);
    // The buffer belongs to the caller and is released with the memory manager once the pixels are
    // copied.
    MemoryManager_Deallocate(bytes);
    Run_RoomRequest() = -100;
}

ObjectEventRecord Event(int32_t type, int32_t subtype, const std::string& code) {
    ObjectEventRecord event;
    event.type = type;
    event.subtype = subtype;
    event.code = code;
    return event;
}

// Filled by the test before it calls WriteGame, which writes it into the data file. The test later
// compares the screen with this same page, so it must not change in between.
RenderedFont g_font;

std::string WriteGame(const std::string& dir, const CodeNameTable& code) {
    std::string error;
    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord writer;
    writer.events = {Event(3, 0, "text_step"), Event(8, 0, "text_draw"), Event(8, 77, "text_post")};
    EXPECT_TRUE(objects.Add("obj_writer", writer, std::nullopt, &error)) << error;
    RoomSourceRecord room;
    room.width = kWidth;
    room.height = kHeight;
    // The layer name ties the instance to the layer declared below; the two strings have to match.
    room.instances = {Place("obj_writer", 0, 0, "Things")};
    RoomLayerRecord things;
    things.name = "Things";
    things.id = 3;
    room.layers = {things};
    AssetTable<RoomSourceRecord> rooms{"room"};
    EXPECT_TRUE(rooms.Add("rm_text", room, std::nullopt, &error)) << error;

    HeaderRecord header;
    header.name = "text";
    header.projectName = "text-test";
    header.displayName = "Text";
    header.windowWidth = kWidth;
    header.windowHeight = kHeight;
    header.roomOrder = {0};
    OptionsRecord options;
    return WriteObjectRoomGame(dir, header, options, objects, rooms, code, [](GameDataBuilder& builder) {
        WriteSpritesAndFonts(builder, {}, {g_font}, TextureEncoding::Png);
    });
}

class TextGame : public GameRunTest {};

TEST_F(TextGame, DataFileBuiltinAndFontFileTextReachTheScreen) {
    FontSource source;
    source.name = "fnt_hud";
    source.faceName = "DejaVu Sans Mono";
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", std::ios::binary);
    // If the face cannot be opened, this leaves faceBytes empty instead of failing here.
    source.faceBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    source.size = 11.0f;
    std::string error;
    ASSERT_TRUE(RenderFont(source, &g_font, &error)) << error;

    const std::string dir = (std::filesystem::temp_directory_path() / "text-game").string();
    std::filesystem::remove_all(dir);
    CompiledTestModule module({{"text_step", TextStep}, {"text_draw", TextDraw}, {"text_post", TextPost}});
    const std::string path = WriteGame(dir, module.CodeNames());
    g_frame = 0;
    // Without this reset a second run in the same process would keep the old index and never call
    // font_add in the new game.
    g_added = -2;
    g_pixels.clear();
    RunnerTestOptions options;
    options.dataFile = path;
    options.frames = 6;
    const RunnerTestResult run = Runner_RunForTest(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    // The data file's font has index 0, so an added font must come after it.
    EXPECT_GE(g_added, 1) << run.Text();
    ASSERT_EQ(g_pixels.size(), size_t(kWidth * kHeight)) << run.Text();

    // The data-file font: each pixel of H is white at its page texel's coverage over the background.
    const double back = g_pixels[size_t((kHeight - 1) * kWidth)] & 0xFF;
    const FontGlyphRecord* h = nullptr;
    for (const FontGlyphRecord& g : g_font.record.glyphs) {
        if (g.codePoint == 'H') h = &g;
    }
    ASSERT_NE(h, nullptr);
    int lit = 0;
    for (int row = 0; row < h->h; ++row) {
        for (int column = 0; column < h->w; ++column) {
            // The page keeps a glyph's coverage in the top byte of each texel.
            const uint32_t alpha = g_font.page.At(h->x + column, h->y + row) >> 24;
            // The word is drawn at (2, 2), and the glyph's own offset moves it further right. The
            // text is white, so reading the lowest channel is enough.
            const uint32_t red = g_pixels[size_t((2 + row) * kWidth + 2 + h->offset + column)] & 0xFF;
            // Ordinary alpha blending of white over the background: over 0, a coverage of 128
            // gives 128. The tolerance of 2 leaves room for rounding.
            EXPECT_NEAR(double(red), back + (255.0 - back) * alpha / 255.0, 2.0) << column << "," << row;
            lit += alpha > 128;
            // Stops at the first wrong pixel instead of reporting the whole glyph. An earlier
            // failed EXPECT also counts, so after one of those the loop ends on its first pixel.
            if (HasFailure()) return;
        }
    }
    // Makes sure the loop compared a visible glyph; a fully transparent one would match the
    // background everywhere.
    EXPECT_GT(lit, 10);
    // The built-in font and the font file light pixels in their own thirds, and nothing below them.
    auto litIn = [&](int x0, int x1, int y0, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y) {
            // A pixel counts only if it is more than 40 brighter than the background, so faint
            // edges are left out.
            for (int x = x0; x < x1; ++x) n += (g_pixels[size_t(y * kWidth + x)] & 0xFF) > back + 40;
        }
        return n;
    };
    EXPECT_GT(litIn(34, 60, 0, 20), 10);
    EXPECT_GT(litIn(66, 92, 0, 20), 10);
    EXPECT_EQ(litIn(0, kWidth, 24, kHeight), 0);
}

// A distance-field font of the data file beside the same face rendered plainly: drawn through the
// distance-field shader, "H" covers about the pixels the plain one covers, not the glow of raw
// distances around it.
void SdfDraw(CInstance* self, CInstance*) {
    // Font 0 is the plain one and font 1 the distance field, in the order the test passes them to
    // WriteSpritesAndFonts. Their letters start at x 2 and x 50, one in each half of the room.
    GR_Draw_SetColour(0xFFFFFF);
    CallBuiltin(self, "draw_set_font", {Real(0)});
    CallBuiltin(self, "draw_text", {Real(2), Real(2), Text("H")});
    CallBuiltin(self, "draw_set_font", {Real(1)});
    CallBuiltin(self, "draw_text", {Real(50), Real(2), Text("H")});
}

TEST_F(TextGame, DistanceFieldFontsDrawTheirOutlineThroughTheShader) {
    FontSource source;
    source.faceName = "DejaVu Sans Mono";
    std::ifstream in("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf", std::ios::binary);
    source.faceBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    source.size = 14.0f;
    // A single glyph is enough, as SdfDraw writes only "H".
    source.first = source.last = 'H';
    std::string error;
    RenderedFont plain, field;
    source.name = "fnt_plain";
    ASSERT_TRUE(RenderFont(source, &plain, &error)) << error;
    source.name = "fnt_field";
    // Set only after the plain font is rendered. Both fonts come from the same source, so the
    // spread and the name are all that differs between them.
    source.sdfSpread = 8;
    ASSERT_TRUE(RenderFont(source, &field, &error)) << error;

    const std::string dir = (std::filesystem::temp_directory_path() / "sdf-text-game").string();
    std::filesystem::remove_all(dir);
    // The code names are those of the other test, but text_draw now leads to SdfDraw.
    CompiledTestModule module({{"text_step", TextStep}, {"text_draw", SdfDraw}, {"text_post", TextPost}});
    std::string pathError;
    AssetTable<ObjectRecord> objects{"object"};
    ObjectRecord writer;
    writer.events = {Event(3, 0, "text_step"), Event(8, 0, "text_draw"), Event(8, 77, "text_post")};
    EXPECT_TRUE(objects.Add("obj_writer", writer, std::nullopt, &pathError)) << pathError;
    RoomSourceRecord room;
    room.width = kWidth;
    room.height = kHeight;
    // A black background makes a pixel's red value the brightness of the text itself, so the count
    // below needs no background sample.
    room.colour = 0;
    room.showColour = true;
    room.instances = {Place("obj_writer", 0, 0)};
    AssetTable<RoomSourceRecord> rooms{"room"};
    EXPECT_TRUE(rooms.Add("rm_text", room, std::nullopt, &pathError)) << pathError;
    HeaderRecord header;
    header.name = "sdftext";
    header.projectName = "sdf-text-test";
    header.windowWidth = kWidth;
    header.windowHeight = kHeight;
    header.roomOrder = {0};
    RunnerTestOptions options;
    options.dataFile = WriteObjectRoomGame(dir, header, OptionsRecord{}, objects, rooms, module.CodeNames(),
                                           [&](GameDataBuilder& builder) {
                                               WriteSpritesAndFonts(builder, {}, {plain, field}, TextureEncoding::Png);
                                           });
    g_frame = 0;
    g_pixels.clear();
    options.frames = 6;
    const RunnerTestResult run = Runner_RunForTest(options);
    ASSERT_EQ(run.exitStatus, 0) << run.Text();
    ASSERT_EQ(g_pixels.size(), size_t(kWidth * kHeight)) << run.Text();

    // Pixels lit past an eighth, in each half of the room.
    auto lit = [&](int x0, int x1) {
        int n = 0;
        for (int y = 0; y < kHeight; ++y) {
            for (int x = x0; x < x1; ++x) n += (g_pixels[size_t(y * kWidth + x)] & 0xFF) > 32;
        }
        return n;
    };
    // The room is split at x 48, between the two letters.
    const int plainLit = lit(0, 48), fieldLit = lit(48, kWidth);
    EXPECT_GT(plainLit, 40);
    // The distance-field letter may differ from the plain one by about a quarter. If the plain one
    // lights 60 pixels, the other must light 46 to 74; a glow around the outline would go past the
    // upper bound.
    EXPECT_GT(fieldLit, plainLit * 3 / 4) << run.Text();
    EXPECT_LT(fieldLit, plainLit * 5 / 4);
}

}  // namespace

// Fonts and text: line splitting and wrapping, placement by alignment (through a sprite font whose
// frame draws are recorded), FONT records of both layouts and malformed ones, sprite fonts, fonts made
// from font files with their glyph cache, and the font query built-ins.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/runtime/argument_coercion.h"
#include "core/base/console.h"
#include "datafile/game_data_container.h"
#include "core/runtime/script_error.h"
#include "draw/draw_entry.h"
#include "draw/draw_variables.h"
#include "draw/font.h"
#include "draw/font_freetype.h"
#include "draw/font_services.h"
#include "draw/text.h"
#include "draw/text_builtins.h"
#include "core/runtime/object_base.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_string.h"
#include "engine_fixture.h"
#include "gfx/draw_state.h"
#include "font_records.h"
#include "gfx/texture_page_entry.h"
#include "gfx/texture_table.h"
#include "gfx/vertex_batch.h"
#include "sprites/sprite_font_services.h"

using namespace gamedata;

namespace {

// Used only to open the reference face with FreeType directly in the last test. The engine is
// given bare file names and finds the folder itself.
const char* const kFontFolder = "/usr/share/fonts/truetype/dejavu";

// Splits the text and turns the lines back into byte strings for comparison. Each code point is
// narrowed to one char, so only ASCII texts compare correctly here. The default width of -1 turns
// wrapping off, leaving just the breaks in the text.
std::vector<std::string> Lines(const char* text, int32_t width = -1) {
    TStringList list;
    GR_Text_SplitLines(text, width, &list);
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i) {
        std::string line;
        for (const uint32_t* c = list.Line(i); *c != 0; ++c) line += static_cast<char>(*c);
        out.push_back(line);
    }
    return out;
}

// A carriage return and a line feed in either order make one break, while two equal characters
// make two, so "a\n\nb" keeps an empty line. A break at the very end adds no line, the empty text
// gives none at all, and '#' is ordinary text.
TEST(TextLines, BreaksAndPairs) {
    using V = std::vector<std::string>;
    const struct {
        const char* text;
        V lines;
    } cases[] = {
        {"a\r\nb", {"a", "b"}}, {"a\n\rb", {"a", "b"}}, {"a\nb", {"a", "b"}}, {"a\rb", {"a", "b"}},
        {"a\n\nb", {"a", "", "b"}}, {"a\n", {"a"}}, {"", {}}, {"a#b", {"a#b"}},
    };
    for (const auto& c : cases) EXPECT_EQ(Lines(c.text), c.lines) << c.text;
}

// ------------------------------------------------------------------ a recorded sprite font

struct SpriteDraw {
    int frame;
    float x, y;
    int32_t colours[4];
};
// The recording callbacks capture nothing, so they write to this list and read the frame count
// below from file scope. SetUp resets both, because one test lowers the count to 3.
std::vector<SpriteDraw> g_draws;
int32_t g_frames = 95;

FontSpriteServices FakeSprites() {
    FontSpriteServices s;
    s.describe = [](int32_t sprite, FontSpriteInfo* out) {
        // Sprite 0 is the only one that exists. Tests pass other numbers to reach the failure
        // paths.
        if (sprite != 0) return false;
        out->name = "spr_glyphs";
        out->frameCount = g_frames;
        out->width = 7;
        out->height = 10;
        out->hasEntries = true;
        return true;
    };
    s.frameExtent = [](int32_t, int32_t frame, float* left, float* right) {
        *left = 1.0f;
        *right = 4.0f + static_cast<float>(frame % 3);  // widths 3, 4 and 5
    };
    // The one colour is stored four times, so a test can read a plain draw and a gradient draw in
    // the same way.
    s.drawExt = [](int32_t, int32_t frame, float x, float y, float, float, float, int32_t colour, float) {
        g_draws.push_back({frame, x, y, {colour, colour, colour, colour}});
    };
    s.drawGeneral = [](int32_t, int32_t frame, float, float, float, float, float x, float y, float, float, float,
                       int32_t c1, int32_t c2, int32_t c3, int32_t c4, float) {
        g_draws.push_back({frame, x, y, {c1, c2, c3, c4}});
    };
    return s;
}

class SpriteFonts : public testing::Test {
protected:
    // All of this is process-wide state, so it is put back to a known start before each test. The
    // capture appends to Log(), which is emptied last so that nothing printed during setup reaches
    // a test's checks.
    void SetUp() override {
        Font_SetSpriteServices(FakeSprites());
        Font_Init();
        GR_Text_ResetState();
        g_frames = 95;
        g_draws.clear();
        Console_SetCapture([](const char* text) { Log() += text; });
        Log().clear();
    }
    // The real sprite services go back in, so that fixtures running later do not see the fake
    // sprite.
    void TearDown() override {
        Console_SetCapture(nullptr);
        Font_FreeAll();
        GR_Text_Free();
        Font_SetSpriteServices(SpriteFont_Services());
    }
    // A function-local static lets the captureless console callback reach the text without a
    // fixture pointer.
    static std::string& Log() {
        static std::string log;
        return log;
    }
    // A fixed-width font of 7-pixel glyphs for a to z (and a space), set as the current font.
    int32_t UseFixedFont() {
        // With proportional spacing off, a glyph advances by the sprite's full width of 7 and the
        // separation adds 0, so a text measures 7 times its characters. Only 26 of the 95 frames
        // are mapped. The map holds no space, so the font adds one, which the wrapping tests rely
        // on.
        const int32_t font = Font_AddSpriteExt(0, "abcdefghijklmnopqrstuvwxyz", false, 0);
        GR_Text_SetFont(font);
        return font;
    }
};

TEST_F(SpriteFonts, FramesFromFirstAndTheAddedSpace) {
    // Maps 95 frames from character 32. The reported last is first plus the glyph count, 32 + 95 =
    // 127, although the last frame stands for character 126.
    const int32_t a = Font_AddSprite(0, 32, true, 1);
    FontFaceInfo info;
    ASSERT_TRUE(Font_GetFaceInfo(a, &info));
    EXPECT_EQ(info.first, 32);
    EXPECT_EQ(info.last, 127);
    EXPECT_STREQ(info.faceName, "spr_glyphs");
    EXPECT_EQ(Font_Get(a)->glyphs.size(), 95u);  // the map holds a space: none added

    // Three frames from 65 give A, B and C. The added space makes the fourth glyph and pulls first
    // down to 32, so last becomes 32 + 4 = 36, which is not the highest character in the map.
    g_frames = 3;
    const int32_t b = Font_AddSprite(0, 65, true, 1);
    EXPECT_EQ(b, a + 1);
    EXPECT_STREQ(Font_GetName(a), ("__newfont" + std::to_string(a)).c_str());
    EXPECT_STREQ(Font_GetName(b), ("__newfont" + std::to_string(b)).c_str());
    CFontCV* font = Font_Get(b);
    ASSERT_EQ(font->glyphs.size(), 4u);
    EXPECT_EQ(font->first, 32);
    EXPECT_EQ(font->last, 36);
    // Proportional spans of 3, 4 and 5 pixels plus the separation; the space takes the widest.
    EXPECT_EQ(font->GetShift('A'), 4);
    EXPECT_EQ(font->GetShift('C'), 6);
    EXPECT_EQ(font->GetShift(' '), 6);
    // The offset is minus the left edge of 1 that the fake reports for every frame.
    EXPECT_EQ(font->GetGlyph('A')->offset, -1);

    // More characters than frames: one glyph a frame; the map's only space lies beyond them.
    const int32_t c = Font_AddSpriteExt(0, "xyz w", false, 2);
    // The map does contain a space, so none is added, but it sits at position 3 and the frames end
    // at 2. The lookup therefore finds nothing.
    EXPECT_EQ(Font_Get(c)->glyphs.size(), 3u);
    EXPECT_EQ(Font_Get(c)->GetGlyph(' '), nullptr);
    EXPECT_EQ(Font_AddSpriteExt(7, "abc", false, 0), -1);  // no such sprite: no slot left behind
    // The next font takes the number straight after c, which shows that the failed call used up no
    // slot.
    EXPECT_EQ(Font_AddSpriteExt(0, "q", false, 0), c + 1);
}

TEST_F(SpriteFonts, ReplaceKeepsSlotAndDeleteEmptiesIt) {
    const int32_t font = Font_AddSpriteExt(0, "ab", false, 0);
    // Character 70 is 'F', so finding 'F' afterwards proves that the new map replaced "ab". The
    // generated name depends on the slot and does not change.
    EXPECT_TRUE(Font_ReplaceSprite(font, 0, 70, false, 0));
    EXPECT_STREQ(Font_GetName(font), ("__newfont" + std::to_string(font)).c_str());
    EXPECT_NE(Font_Get(font)->GetGlyph('F'), nullptr);
    EXPECT_FALSE(Font_ReplaceSprite(font, 9, 70, false, 0));
    // The sprite is valid here but the slot number is past the last font, so replacing never
    // creates a font.
    EXPECT_FALSE(Font_ReplaceSpriteExt(font + 1, 0, "a", false, 0));

    EXPECT_TRUE(Font_Delete(font));
    EXPECT_FALSE(Font_Exists(font));
    EXPECT_STREQ(Font_GetName(font), "<undefined>");
    FontFaceInfo info;
    EXPECT_FALSE(Font_GetFaceInfo(font, &info));
    EXPECT_FALSE(Font_Delete(font));
    // The emptied slot is not handed out again, so a stale font number cannot come to mean a newer
    // font.
    EXPECT_EQ(Font_AddSpriteExt(0, "a", false, 0), font + 1);
    // A deleted current font draws with the built-in font and still reads back.
    GR_Text_SetFont(font + 1);
    Font_Delete(font + 1);
    // The getter returns the number that was set, even though its slot is now empty. Only the
    // selection made for drawing falls back to the built-in font.
    EXPECT_EQ(GR_Text_GetFont(), font + 1);
    CFontCV* selected = GR_Text_SelectFont();
    EXPECT_EQ(selected, Font_Builtin());
    EXPECT_NE(selected, nullptr);
}

TEST_F(SpriteFonts, Wrapping) {
    UseFixedFont();
    // Leading spaces stay in the line but are not measured; a word is never split.
    EXPECT_EQ(Lines("  abc de", 21), (std::vector<std::string>{"  abc", "de"}));
    // The first word measures 56 against a limit of 21 and still gets a line of its own, whole.
    // The next word starts a new line.
    EXPECT_EQ(Lines("abcdefgh ij", 21), (std::vector<std::string>{"abcdefgh", "ij"}));
    // "ab cd" measures exactly 35, so a line equal to the limit still fits. The break in the text
    // then starts a new line as usual.
    EXPECT_EQ(Lines("ab cd\nef", 35), (std::vector<std::string>{"ab cd", "ef"}));
    EXPECT_TRUE(Log().empty()) << Log();
    // Nothing fits: the message, and only the lines before.
    EXPECT_EQ(Lines("ab\ncd", 5), (std::vector<std::string>{}));
    EXPECT_NE(Log().find("string \"ab\ncd\" with width 5 - unable to fit\ncallstack - \n"), std::string::npos) << Log();
    // The text wraps into three lines of two characters, so the width is that of the widest line,
    // 2 * 7 = 14, and the height is 3 * 10 = 30.
    EXPECT_EQ(GR_Text_Width("ab cd ef", -1, 21), 14);
    EXPECT_EQ(GR_Text_Height("ab cd ef", -1, 21), 30);
    // With a separation of 4 the second line starts 4 below the first and is 10 high itself,
    // giving 4 + 10 = 14. The empty text has no lines and so no height.
    EXPECT_EQ(GR_Text_Height("ab\ncd", 4, -1), 14);
    EXPECT_EQ(GR_Text_Height("", -1, -1), 0);
}

TEST_F(SpriteFonts, Placement) {
    UseFixedFont();
    GR_Text_SetHalign(1);
    GR_Text_Draw(100, 50, "a", -1, -1);  // width 7 centres by 3
    ASSERT_EQ(g_draws.size(), 1u);
    // Half of 7 is taken as a whole number, 3, so the glyph lands at 100 - 3 = 97 and not at 96.5.
    EXPECT_FLOAT_EQ(g_draws[0].x, 97.0f);
    GR_Text_SetHalign(2);
    g_draws.clear();
    GR_Text_Draw(100, 50, "ab", -1, -1);
    // Right alignment moves the line left by its full width: 100 - 14 = 86.
    EXPECT_FLOAT_EQ(g_draws[0].x, 86.0f);
    GR_Text_SetHalign(7);
    // An alignment outside the known values is stored as 0, which is left.
    EXPECT_EQ(GR_Text_GetHalign(), 0);

    // Line height 10; a separation of 20 places the blocks of the two drawers differently.
    // Three lines (the middle one empty, skipped but stepped over).
    const struct {
        int valign;
        int separation;
        bool colour;
        // The expected y of the first line, drawn at 50. The plain drawer counts the block as one
        // line height plus two separations, 10 + 40 = 50, so centring starts at 50 - 25 = 25 and
        // bottom alignment at 0. The coloured drawer counts three separations, 60, and starts at
        // 20 and -10.
        float first;
    } cases[] = {
        {1, 20, false, 50 - 5 - 20}, {1, 20, true, 50 - 30}, {2, 20, false, 50 - 10 - 40},
        {2, 20, true, 50 - 60},      {0, 0, false, 50},      {0, 0, true, 50},
        {0, -1, true, 50},
    };
    for (const auto& c : cases) {
        GR_Text_SetValign(c.valign);
        g_draws.clear();
        if (c.colour) {
            GR_Text_DrawColour(0, 50, "a\n\nb", c.separation, -1, 0xFF, 0xFF00, 0xFF0000, 0, 1.0f);
        } else {
            GR_Text_Draw(0, 50, "a\n\nb", c.separation, -1);
        }
        // Only 'a' and 'b' are drawn, so the second recorded draw belongs to the third line.
        ASSERT_EQ(g_draws.size(), 2u) << c.valign << " " << c.separation;
        EXPECT_FLOAT_EQ(g_draws[0].y, c.first) << c.valign << " " << c.separation << " " << c.colour;
        // The drawers disagree on a separation of 0. The coloured one takes it literally and puts
        // all lines at the same y, while the plain one uses the line height of 10 instead. A
        // negative separation means the line height for both.
        const float step = c.colour ? (c.separation >= 0 ? c.separation : 10) : (c.separation > 0 ? c.separation : 10);
        EXPECT_FLOAT_EQ(g_draws[1].y, g_draws[0].y + 2 * step) << c.valign;
    }
}

// Colours are interpolated by position within the line's width of 14. The right edge of 'a' is at
// 7, halfway from 0 to 0xFE, which gives 0x7F, and the right edge of 'b' reaches the end colour.
// The four colours run clockwise from the top left.
TEST_F(SpriteFonts, GradientAcrossTheLine) {
    UseFixedFont();
    GR_Text_DrawColour(0, 0, "ab", -1, -1, 0x000000, 0x0000FE, 0x0000FE, 0x000000, 1.0f);
    ASSERT_EQ(g_draws.size(), 2u);
    EXPECT_EQ(g_draws[0].colours[0], 0);
    EXPECT_EQ(g_draws[0].colours[1], 0x7F);
    EXPECT_EQ(g_draws[1].colours[1], 0xFE);
    // A line that measures nothing (only characters of no width) takes the first colours.
    Font_AddSpriteExt(0, "z", false, -7);
    // The separation of -7 cancels the glyph width of 7, so the line's width is 0 and there is no
    // span to divide a position by. The font just added is in the last slot.
    GR_Text_SetFont(Font_Count() - 1);
    g_draws.clear();
    GR_Text_DrawColour(0, 0, "zz", -1, -1, 0x10, 0x20, 0x30, 0x40, 1.0f);
    ASSERT_EQ(g_draws.size(), 2u);
    EXPECT_EQ(g_draws[1].colours[1], 0x10);
}

// ------------------------------------------------------------------ FONT records

std::vector<uint8_t> g_image;

// Builds a file holding a FONT chunk of the records and loads it as a file of that version.
bool LoadRecords(const std::vector<std::optional<FontRecord>>& records, bool legacy, uint8_t version,
                 std::string* log = nullptr) {
    GameDataBuilder builder;
    WriteFonts(builder, records, legacy);
    std::string error;
    // The image is kept at file scope because it must outlive this call: the malformed-record test
    // edits its bytes in place and loads them again.
    g_image.clear();
    EXPECT_TRUE(builder.Build(&g_image, &error)) << error;
    const GameDataImage view(g_image.data(), g_image.size());
    std::vector<DataChunk> chunks;
    EXPECT_TRUE(view.WalkChunks(&chunks, &error)) << error;
    for (const DataChunk& c : chunks) {
        if (DataTag_Text(c.tag) != "FONT") continue;
        // Font_Load takes no version argument, so the version has to be set before the load.
        Font_SetBytecodeVersion(version);
        static std::string* sink;
        // The console callback cannot capture, so it goes through a static pointer. The pointer is
        // assigned separately because a static's initialiser would run only on the first call,
        // leaving later calls writing to the first caller's string.
        sink = log;
        if (log != nullptr) {
            log->clear();
            Console_SetCapture([](const char* text) { *sink += text; });
        }
        const bool ok = Font_Load(g_image.data() + c.payloadOffset, c.size, g_image.data(), g_image.size());
        // The capture ends before returning, since the caller's string may be gone when something
        // is printed next.
        if (log != nullptr) Console_SetCapture(nullptr);
        return ok;
    }
    return false;
}

// One font with three glyphs in ascending code order: an empty space, 'A' and 'V'. 'V' is the
// tallest at 12, which the tests expect as the line height. The size is passed in because its sign
// matters to the loader.
FontRecord Record(float size) {
    FontRecord r;
    r.name = "fnt_hud";
    r.faceName = "Face";
    r.size = size;
    r.bold = true;
    r.first = 32;
    r.last = 127;
    r.antialias = 2;
    r.ascenderOffset = 3;
    r.sdfSpread = 4;
    for (uint16_t c : {uint16_t(32), uint16_t('A'), uint16_t('V')}) {
        FontGlyphRecord g;
        g.codePoint = c;
        g.w = c == 32 ? 0 : 6;
        g.h = c == 'V' ? 12 : 9;
        g.shift = 7;
        // A kerning pair is stored with its second character and names the one before it, so this
        // moves a 'V' that follows an 'A' by -2.
        if (c == 'V') g.kerning = {{'A', -2}};
        r.glyphs.push_back(g);
    }
    return r;
}

class FontRecords : public testing::Test {
protected:
    void SetUp() override { Font_Init(); }
    // The bytecode version is global and one test loads with 16, so 17 is restored for the tests
    // that follow.
    void TearDown() override {
        Font_FreeAll();
        Font_SetBytecodeVersion(17);
    }
};

TEST_F(FontRecords, BothLayoutsLoad) {
    // The missing record still takes slot 0, so font numbers match record positions and the real
    // font is number 1.
    ASSERT_TRUE(LoadRecords({std::nullopt, Record(-11.5f)}, false, 17));
    EXPECT_EQ(Font_Count(), 2);
    EXPECT_FALSE(Font_Exists(0));
    EXPECT_EQ(Font_Find("fnt_hud"), 1);
    CFontCV* font = Font_Get(1);
    // The font object's own name is the face name. Font_Find above goes by the asset name,
    // "fnt_hud".
    EXPECT_EQ(font->name, "Face");
    // The record holds -11.5 and the font reports the size without its sign.
    EXPECT_FLOAT_EQ(font->size, 11.5f);
    EXPECT_TRUE(font->bold);
    EXPECT_EQ(font->antialias, 2);
    EXPECT_EQ(font->ascenderOffset, 3);
    EXPECT_TRUE(font->IsSDFEnabled());
    EXPECT_EQ(font->GetLineHeight(), 12);
    const FontGlyph* v = font->GetGlyph('V');
    ASSERT_NE(v, nullptr);
    ASSERT_NE(font->FindKerning('A', v), nullptr);
    EXPECT_EQ(font->FindKerning('A', v)->amount, -2);
    EXPECT_EQ(font->FindKerning('B', v), nullptr);
    // Kerning does not count in widths; missing characters without U+25AF measure nothing.
    const uint32_t text[] = {'A', 'V', 'x', 0x1F600, 0};
    // The last argument is extra space put between characters. Four characters have three gaps,
    // and the two missing ones add no width of their own but still count for gaps: 7 + 7 + 3 * 1 =
    // 17. For the first two alone it is 14 + 1 * 0.5 = 14.5.
    EXPECT_EQ(font->TextWidth(text, 1.0f), 7 + 1 + 7 + 1 + 1);
    EXPECT_FLOAT_EQ(font->TextWidthN(text, 2, 0.5f), 14.5f);

    ASSERT_TRUE(LoadRecords({Record(14.0f)}, true, 16));
    font = Font_Get(0);
    EXPECT_FLOAT_EQ(font->size, 14.0f);
    // Record sets an ascender offset of 3 and a spread of 4, but a font from the older layout
    // comes out with neither.
    EXPECT_EQ(font->ascenderOffset, 0);
    EXPECT_FALSE(font->IsSDFEnabled());
    EXPECT_EQ(font->glyphs.size(), 3u);
}

TEST_F(FontRecords, MalformedRecordsAreRefused) {
    FontRecord unordered = Record(10.0f);
    // Puts 'V' before 'A'. The loader insists on ascending codes and refuses the font when they
    // are not.
    std::swap(unordered.glyphs[1], unordered.glyphs[2]);
    std::string log;
    EXPECT_FALSE(LoadRecords({unordered}, false, 17, &log));
    EXPECT_NE(log.find("not in ascending order"), std::string::npos) << log;
    // A record read with the other layout runs its glyph list off the file or into nonsense.
    EXPECT_FALSE(LoadRecords({Record(10.0f)}, true, 17, &log));
    EXPECT_FALSE(log.empty());

    // A kerning count that runs past the file.
    ASSERT_TRUE(LoadRecords({Record(10.0f)}, false, 17));
    const uint8_t* image = g_image.data();
    const FontGlyph* v = Font_Get(0)->GetGlyph('V');
    ASSERT_NE(v, nullptr);
    // Finds the glyph's record in the image by its first 16 bytes, whose last two hold the kerning
    // count, and overwrites that with 0x7000, or 28672 pairs, far more than this small file can
    // hold. The chunk sizes are untouched, so the file still walks and only Font_Load can object.
    for (size_t at = 0; at + 16 <= g_image.size(); at += 2) {
        if (std::memcmp(image + at, v, 16) == 0) {
            const int16_t huge = 0x7000;
            std::memcpy(g_image.data() + at + 14, &huge, 2);
        }
    }
    const GameDataImage view(g_image.data(), g_image.size());
    std::vector<DataChunk> chunks;
    std::string error;
    ASSERT_TRUE(view.WalkChunks(&chunks, &error));
    for (const DataChunk& c : chunks) {
        if (DataTag_Text(c.tag) == "FONT") {
            EXPECT_FALSE(Font_Load(g_image.data() + c.payloadOffset, c.size, g_image.data(), g_image.size()));
        }
    }
    const uint8_t shortChunk[8] = {9, 0, 0, 0, 0, 0, 0, 0};
    // The chunk and the whole image are the same eight bytes here, so there is nothing beyond them
    // to read.
    EXPECT_FALSE(Font_Load(shortChunk, sizeof shortChunk, shortChunk, sizeof shortChunk));
}

// ------------------------------------------------------------------ font files

class FontFiles : public EngineGl {
protected:
    void SetUp() override {
        EngineGl::SetUp();
        // A fatal assertion in the base SetUp only leaves that function, so without this check the
        // font setup would go on with no graphics to work on.
        if (HasFatalFailure()) return;
        Font_Init();
        errors.clear();
        // The error handler cannot capture, so it finds the current test's list through this
        // static pointer.
        g_errors = &errors;
        previous = Error_SetHandler([](const char* text) { g_errors->push_back(text); });
    }
    // The handler goes back first, as the list it writes to dies with the fixture. Page size and
    // antialiasing are global and some tests change them. The base comes down last, so fonts are
    // freed while the graphics they use still exist.
    void TearDown() override {
        Error_SetHandler(previous);
        Font_FreeAll();
        GR_Text_Free();
        Font_SetTexturePageSize(1024);
        Font_SetAddAntialias(true);
        EngineGl::TearDown();
    }
    std::vector<std::string> errors;
    ScriptErrorHandler previous = nullptr;
    static inline std::vector<std::string>* g_errors = nullptr;
};

TEST_F(FontFiles, FoundByBareNameInTheFontsFolder) {
    // The name has no extension and still finds the file. The range -5 to 300 is cut to 0 to 255.
    const int32_t font = Font_AddFile("DejaVuSansMono", 12.0f, false, false, -5, 300);
    ASSERT_GE(font, 0) << log;
    FontFaceInfo info;
    ASSERT_TRUE(Font_GetFaceInfo(font, &info));
    EXPECT_EQ(info.first, 0);
    EXPECT_EQ(info.last, 255);
    EXPECT_STREQ(info.faceName, "DejaVuSansMono");
    CFontCV* f = Font_Get(font);
    EXPECT_TRUE(f->IsFreeType());
    EXPECT_EQ(f->antialias, 3);
    EXPECT_FLOAT_EQ(f->pad, 0.0f);
    EXPECT_GT(f->GetLineHeight(), 12);
    Font_SetAddAntialias(false);
    // The switch is read when a font is added, so this font gets 0 while the one above was made
    // with 3.
    EXPECT_EQ(Font_Get(Font_AddFile("DejaVuSansMono.ttf", 9.0f, false, false, 32, 127))->antialias, 0);

    for (const char* name : {"dejavu/DejaVuSansMono.ttf", "../DejaVuSansMono.ttf", "..", "", "NoSuchFace"}) {
        // Cleared for each name, so the message found must come from this attempt. Names with a
        // folder part are refused just like a name that does not exist.
        log.clear();
        EXPECT_EQ(Font_AddFile(name, 12.0f, false, false, 32, 127), -1) << name;
        EXPECT_NE(log.find(std::string("FreeType :: unable to find font file ") + name), std::string::npos) << log;
    }
}

TEST_F(FontFiles, GlyphCacheReusesCellsLeastRecentlyUsedFirst) {
    Font_SetTexturePageSize(64);
    const int32_t font = Font_AddFile("DejaVuSansMono.ttf", 12.0f, false, false, 32, 127);
    ASSERT_GE(font, 0) << log;
    CFontCV* f = Font_Get(font);
    FontGlyph* a = f->GetGlyph('A');
    // The grid is made on the first glyph, which takes the last cell made (the lowest).
    for (const FontGlyphCacheCell& cell : f->cache.cells) EXPECT_LE(cell.y, a->y);
    EXPECT_EQ(f->cache.cells.front().glyph, a);

    // Once every glyph below has been seen the cell size stays; then A, touched last, is evicted
    // only after as many other glyphs as there are cells have been rasterised.
    const std::string glyphs = "Aabcdefghijklmnopqrstuvwxyz0123456789";
    // The first pass lets the cells reach their final size, as a larger glyph may force the grid
    // to be made again.
    for (char c : glyphs) f->GetGlyph(static_cast<uint8_t>(c));
    const int cells = f->cache.cellCount;
    ASSERT_GT(cells, 1);
    // There are 36 glyphs besides 'A', and with 'A' in one cell at most cells - 1 of them are
    // cached. At least 37 - cells then remain to be rasterised, which must be no fewer than cells.
    // With 17 cells that leaves 20, which is enough.
    ASSERT_LT(cells, 18);
    // This lookup also makes 'A' the most recently used glyph, the starting point for the count
    // below.
    ASSERT_NE(f->GetGlyph('A')->x, -1);
    int rasterised = 0;
    for (char c : glyphs) {
        // Reads the glyph from the array because GetGlyph would rasterise it and change the order
        // of use that is being tested.
        FontGlyph* g = f->glyphs[static_cast<size_t>(f->GlyphIndex(static_cast<uint8_t>(c)))];
        if (g == a || g->x != -1 || rasterised == cells) continue;
        // Checked before each new glyph, the last one included: the first cells - 1 glyphs must
        // push out older ones, and only the final one may take the cell of 'A'.
        EXPECT_EQ(a->x == -1, false) << rasterised;
        f->GetGlyph(static_cast<uint8_t>(c));
        ++rasterised;
    }
    ASSERT_EQ(rasterised, cells);
    EXPECT_EQ(a->x, -1);
    EXPECT_EQ(a->y, -1);
    // An evicted glyph is marked by a position of -1 and is simply rasterised again when next
    // looked up.
    EXPECT_NE(f->GetGlyph('A')->x, -1);
    for (const FontGlyphCacheCell& cell : f->cache.cells) {
        EXPECT_LE(cell.x + f->cache.cellGlyphWidth, f->cache.textureWidth);
        EXPECT_LE(cell.y + f->cache.cellGlyphHeight, f->cache.textureHeight);
    }

    // A page smaller than one cell gives no cells: glyphs still measure but are never written.
    Font_SetTexturePageSize(4);
    CFontCV* tiny = Font_Get(Font_AddFile("DejaVuSansMono.ttf", 24.0f, false, false, 32, 127));
    ASSERT_NE(tiny, nullptr);
    EXPECT_GT(tiny->GetShift('W'), 0);
    EXPECT_EQ(tiny->cache.cellCount, 0);
    EXPECT_EQ(tiny->GetGlyph('W')->x, -1);
}

TEST_F(FontFiles, DistanceFieldSwitches) {
    const int32_t font = Font_AddFile("DejaVuSansMono.ttf", 12.0f, false, false, 32, 127);
    ASSERT_GE(font, 0);
    CFontCV* f = Font_Get(font);
    f->GetGlyph('A');
    const int cells = f->cache.cellCount;
    f->SetSDFSpread(6);  // SDF off: the cache stays
    EXPECT_NE(f->GetGlyph('A')->x, -1);
    EXPECT_EQ(f->cache.cellCount, cells);
    f->EnableSDF(true);
    // Turning the distance field on drops the cached images, since they hold plain coverage. The
    // array is read directly, because a GetGlyph call would already have put the glyph back.
    EXPECT_EQ(f->glyphs[static_cast<size_t>(f->GlyphIndex('A'))]->x, -1);
    const FontGlyph* sdf = f->GetGlyph('A');
    EXPECT_GT(sdf->w, 7);  // a distance field reaches the spread beyond the outline
    EXPECT_EQ(f->GetSDFSpread(), 6);
}

// A 32-pixel page has fewer than four cells, so drawing four different glyphs must reuse a cell
// while quads that refer to it may still be waiting. If those were not drawn first, an earlier
// letter would show a later one's pixels. The roomy page holds all four and gives the reference.
TEST_F(FontFiles, SameFrameEvictionDrawsTheSamePixels) {
    GR_Draw_SetColour(0xFFFFFF);
    auto draw = [&](int pageSize, int* cells) {
        Clear(0xFF000000u);
        Font_SetTexturePageSize(pageSize);
        const int32_t font = Font_AddFile("DejaVuSansMono.ttf", 10.0f, false, false, 32, 127);
        EXPECT_GE(font, 0) << log;
        GR_Text_SetFont(font);
        GR_Text_Draw(1, 1, "AB\nCD", -1, -1);
        std::vector<uint32_t> frame = Frame();
        *cells = Font_Get(font)->cache.cellCount;
        return frame;
    };
    int roomy = 0, tight = 0;
    const std::vector<uint32_t> reference = draw(1024, &roomy);
    const std::vector<uint32_t> evicted = draw(32, &tight);
    EXPECT_GE(roomy, 4);
    EXPECT_LT(tight, 4);
    // Two blank frames would also be equal, so this makes sure text was really drawn.
    EXPECT_GT(std::count(reference.begin(), reference.end(), 0xFFFFFFFFu), 20);
    EXPECT_EQ(evicted, reference);
}

// ------------------------------------------------------------------ the query built-ins

RValue Call(const char* name, std::initializer_list<double> args) {
    int count = 0;
    const BuiltinListEntry* list = Text_Builtins(&count);
    std::vector<RValue> values(args.size());
    size_t i = 0;
    for (double a : args) RValue_FromReal(values[i++], a);
    RValue result;
    // The result starts as undefined, so a name missing from the list also gives undefined and not
    // a leftover value.
    result.kind = VALUE_UNDEFINED;
    for (int k = 0; k < count; ++k) {
        if (std::strcmp(list[k].name, name) == 0) {
            list[k].function(result, nullptr, nullptr, static_cast<int>(values.size()), values.data());
        }
    }
    return result;
}

// Returns -999 when the value is not an object or lacks the member. That differs from -1, which is
// a real answer for a glyph with no cell.
double Member(const RValue& value, const char* name) {
    if (value.kind != VALUE_OBJECT) return -999;
    const RValue* slot = QPObjectBase::FindSlotByName(value.object, name);
    return slot != nullptr ? RValue_GetReal(*slot) : -999;
}

TEST_F(FontFiles, QueryBuiltins) {
    // The font from the data takes slot 0 and the font file slot 1, so both kinds can be queried
    // side by side.
    ASSERT_TRUE(LoadRecords({Record(10.0f)}, false, 17));
    const int32_t data = 0;
    const int32_t added = Font_AddFile("DejaVuSansMono.ttf", 12.0f, false, false, 32, 127);
    ASSERT_EQ(added, 1);

    log.clear();
    // 1 and 33 lie just outside the allowed 2 to 32. They are reported on the console, not raised
    // as script errors, and leave the spread at the library's default.
    Call("font_sdf_spread", {double(added), 1});
    Call("font_sdf_spread", {double(added), 33});
    EXPECT_NE(log.find("specified spread value 1 out of range (must be between 2 and 32)"), std::string::npos);
    EXPECT_NE(log.find("specified spread value 33 out of range"), std::string::npos);
    EXPECT_EQ(Font_Get(added)->GetSDFSpread(), Font_LibrarySpread());
    Call("font_sdf_spread", {double(added), 32});
    EXPECT_EQ(RValue_GetReal(Call("font_get_sdf_spread", {double(added)})), 32);
    EXPECT_TRUE(errors.empty());

    // A data-file font made as a distance field cannot be switched, but reports it.
    Call("font_enable_sdf", {double(data), 0});
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "font_enable_sdf() - SDF rendering can only be enabled for freetype fonts");
    // The record's spread of 4 made this font a distance field, and the refused call has not
    // changed that.
    EXPECT_EQ(RValue_GetReal(Call("font_get_sdf_enabled", {double(data)})), 1);

    // Glyph positions and kerning.
    const RValue info = Call("font_get_info", {double(data)});
    ASSERT_EQ(info.kind, VALUE_OBJECT);
    EXPECT_EQ(Member(info, "size"), 10);
    const RValue* glyphs = QPObjectBase::FindSlotByName(info.object, "glyphs");
    ASSERT_NE(glyphs, nullptr);
    const RValue* v = QPObjectBase::FindSlotByName(glyphs->object, "V");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(Member(*v, "shift"), 7);
    const RValue* kerning = QPObjectBase::FindSlotByName(v->object, "kerning");
    ASSERT_NE(kerning, nullptr);
    EXPECT_EQ(kerning->kind, VALUE_ARRAY);

    // A character the face lacks reports the position of U+25AF.
    const RValue missing = Call("font_cache_glyph", {double(added), 0x4E00});
    // Looked up after the built-in has run, so the box glyph should still be in the cell whose
    // position was reported.
    const FontGlyph* box = Font_Get(added)->GetGlyph(0x25AF);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(Member(missing, "x"), box->x);
    EXPECT_EQ(Member(missing, "y"), box->y);

    // Font files have no page entry: whole-texture UVs, and an entry the engine registered.
    const RValue uvs = Call("font_get_uvs", {double(added), 0});
    ASSERT_EQ(uvs.kind, VALUE_ARRAY);
    const RValue texture = Call("font_get_texture", {double(added)});
    ASSERT_EQ(texture.kind, VALUE_PTR);
    EXPECT_TRUE(TPE_IsIssued(texture.ptr));
    EXPECT_EQ(static_cast<const TexturePageEntry*>(texture.ptr)->texture, Font_Get(added)->ownTexture);

    Font_Delete(added);
    // For a deleted font this query gives undefined, while the spread query below raises a script
    // error.
    EXPECT_EQ(Call("font_get_info", {double(added)}).kind, VALUE_UNDEFINED);
    errors.clear();
    Call("font_get_sdf_spread", {double(added)});
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "font_get_sdf_spread() - font not found");
}

// A font file's glyph metrics are read when a glyph is first looked up; what scripts see must be what
// reading every glyph at load gives: each glyph's metrics from the face at the font's size, kerning
// pairs within the range, and U+25AF for characters the face lacks.
TEST_F(FontFiles, GlyphMetricsReadOnFirstUseMatchTheFace) {
    constexpr float kSize = 11.0f;
    const std::string path = std::string(kFontFolder) + "/DejaVuSans.ttf";
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    ASSERT_EQ(FT_New_Face(library, path.c_str(), 0, &face), 0);
    // The size is in 1/64 points, so 11 becomes 704, and at 96 dpi that is 11 * 96 / 72, about
    // 14.67 pixels. The zero width means the same as the height.
    ASSERT_EQ(FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(kSize * 64), 96, 96), 0);
    ASSERT_EQ(FT_Select_Charmap(face, FT_ENCODING_UNICODE), 0);
    ASSERT_TRUE(FT_HAS_KERNING(face));
    // Rounds 1/64 pixels up to whole ones: 64 gives 1 and 65 gives 2.
    auto up = [](FT_Pos v) { return static_cast<double>((v + 63) >> 6); };
    struct Metrics {
        double w, h, shift, offset;
    };
    auto expected = [&](uint32_t code) {
        EXPECT_EQ(FT_Load_Glyph(face, FT_Get_Char_Index(face, code), FT_LOAD_DEFAULT), 0) << code;
        const FT_Glyph_Metrics& m = face->glyph->metrics;
        // The height runs from the top of the line to the bottom of the glyph, that is the
        // ascender plus the part below the bearing. It is summed in 1/64 pixels and rounded once,
        // since rounding the parts could give one pixel more. The values are returned by copy
        // because the next load overwrites the face's glyph slot.
        return Metrics{up(m.width), up(face->size->metrics.ascender + m.height - m.horiBearingY),
                       up(m.horiAdvance), up(m.horiBearingX)};
    };
    FT_Vector av{};
    ASSERT_EQ(FT_Get_Kerning(face, FT_Get_Char_Index(face, 'A'), FT_Get_Char_Index(face, 'V'), FT_KERNING_DEFAULT,
                             &av), 0);
    // With no kerning between 'A' and 'V' in the face, the search for the pair below would prove
    // nothing.
    ASSERT_NE(av.x, 0);
    const Metrics v = expected('V'), zhe = expected(0x416), box = expected(0x25AF), a = expected('A');

    // font_get_info on a font none of whose glyphs was looked up yet.
    const int32_t font = Font_AddFile("DejaVuSans.ttf", kSize, false, false, 32, 127);
    ASSERT_GE(font, 0) << log;
    const RValue info = Call("font_get_info", {double(font)});
    ASSERT_EQ(info.kind, VALUE_OBJECT);
    const RValue* glyphs = QPObjectBase::FindSlotByName(info.object, "glyphs");
    ASSERT_NE(glyphs, nullptr);
    // The last two characters lie outside the range 32 to 127, and the font must list them with
    // the face's own metrics all the same.
    for (const auto& [name, m] : {std::pair{"V", v}, std::pair{"\u0416", zhe}, std::pair{"\u25AF", box}}) {
        const RValue* g = QPObjectBase::FindSlotByName(glyphs->object, name);
        ASSERT_NE(g, nullptr) << name;
        EXPECT_EQ(Member(*g, "w"), m.w) << name;
        EXPECT_EQ(Member(*g, "h"), m.h) << name;
        EXPECT_EQ(Member(*g, "shift"), m.shift) << name;
        EXPECT_EQ(Member(*g, "offset"), m.offset) << name;
    }
    const RValue* kerning = QPObjectBase::FindSlotByName(
        QPObjectBase::FindSlotByName(glyphs->object, "V")->object, "kerning");
    ASSERT_NE(kerning, nullptr);
    ASSERT_EQ(kerning->kind, VALUE_ARRAY);
    bool found = false;
    // The array is flat: the preceding character at even positions and the amount after it. The
    // amount is rounded up like the other metrics.
    for (int32_t i = 0; i + 1 < kerning->array->Length(); i += 2) {
        if (RValue_GetReal(*kerning->array->ElementAt(i)) == 'A') {
            found = true;
            EXPECT_EQ(RValue_GetReal(*kerning->array->ElementAt(i + 1)), up(av.x));
        }
    }
    EXPECT_TRUE(found);
    // Beyond the range no pairs are made.
    EXPECT_EQ(QPObjectBase::FindSlotByName(QPObjectBase::FindSlotByName(glyphs->object, "\u0416")->object,
                                           "kerning"),
              nullptr);

    // string_width on another font of the face, its glyphs met first there: advances without the
    // kerning, and a character the face lacks measures as U+25AF.
    const int32_t other = Font_AddFile("DejaVuSans.ttf", kSize, false, false, 32, 127);
    ASSERT_GE(other, 0);
    Call("draw_set_font", {double(other)});
    // Call passes only numbers, so text needs its own path. The argument holds a string and is
    // released after the call.
    auto width = [](const char* text) {
        RValue argument;
        RValue_FromText(argument, text);
        RValue result;
        result.kind = VALUE_UNDEFINED;
        int count = 0;
        const BuiltinListEntry* list = Text_Builtins(&count);
        for (int k = 0; k < count; ++k) {
            if (std::strcmp(list[k].name, "string_width") == 0) list[k].function(result, nullptr, nullptr, 1, &argument);
        }
        RValue_Release(argument);
        return RValue_GetReal(result);
    };
    EXPECT_EQ(width("AV"), a.shift + v.shift);
    EXPECT_EQ(width("\u4E00\u4E00"), 2 * box.shift);
    EXPECT_EQ(width("\u0416"), zhe.shift);
    // The face goes first, because closing the library also destroys the faces it still owns.
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

}  // namespace

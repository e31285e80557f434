// Text blocks of sequence text tracks: paragraphs, word wrap, space runs, spacing, alignment and
// justification laid out with a fixed-width sprite font (7-pixel glyphs a to z and space, lines of
// 10), and the spaced line drawer's glyph places recorded from the font's sprite draws.
#include "draw/text_block.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "draw/draw_entry.h"
#include "draw/font.h"
#include "draw/font_services.h"
#include "draw/text.h"
#include "gfx/draw_state.h"
#include "sprites/sprite_font_services.h"

namespace {

struct Drawn {
    int frame;
    float x, y;
};
std::vector<Drawn> g_drawn;

FontSpriteServices RecordingSprites() {
    FontSpriteServices s;
    s.describe = [](int32_t sprite, FontSpriteInfo* out) {
        if (sprite != 0) return false;
        out->name = "spr_letters";
        out->frameCount = 27;
        out->width = 7;
        out->height = 10;
        out->hasEntries = true;
        return true;
    };
    s.frameExtent = [](int32_t, int32_t, float* left, float* right) {
        *left = 0.0f;
        *right = 7.0f;
    };
    s.drawExt = [](int32_t, int32_t frame, float x, float y, float, float, float, int32_t, float) {
        g_drawn.push_back({frame, x, y});
    };
    return s;
}

struct Line {
    std::string text;
    float x, y, gap, width;
    bool last;
    int words;
    bool operator==(const Line&) const = default;
};
void PrintTo(const Line& l, std::ostream* os) {
    *os << "{\"" << l.text << "\" x" << l.x << " y" << l.y << " gap" << l.gap << " w" << l.width
        << (l.last ? " last" : "") << " n" << l.words << "}";
}

class TextBlocks : public testing::Test {
protected:
    void SetUp() override {
        Font_SetSpriteServices(RecordingSprites());
        Font_Init();
        GR_Text_ResetState();
        GR_Text_SetFont(Font_AddSpriteExt(0, "abcdefghijklmnopqrstuvwxyz ", false, 0));
        g_drawn.clear();
    }
    void TearDown() override {
        TextLineList_Free(&list);
        Font_FreeAll();
        GR_Text_Free();
        Font_SetSpriteServices(SpriteFont_Services());
    }
    std::vector<Line> Layout(const char* text, int32_t w, int32_t h, int32_t align, bool wrap, float cs = 0,
                             float ls = 0, float ps = 0) {
        GR_Text_LayoutBlock(text, &list, w, h, align, wrap, cs, ls, ps, &widest, &total);
        std::vector<Line> out;
        for (const TextBlockLine* l = list.head; l != nullptr; l = l->next) {
            std::string s;
            for (const uint32_t* c = l->text; *c != 0; ++c) s += char(*c);
            out.push_back({s, l->x, l->y, l->wordGap, l->width, l->last != 0, l->wordCount});
        }
        EXPECT_EQ(int32_t(out.size()), list.count);
        return out;
    }
    TextLineList list;
    float widest = -1, total = -1;
};

TEST_F(TextBlocks, ParagraphsBreakRunsAndLeadingBreaks) {
    using L = std::vector<Line>;
    // A run of line breaks is one break: no empty line between.
    EXPECT_EQ(Layout("one\n\n\ntwo", 100, 100, 0, false),
              (L{{"one", 0, 0, 0, 21, false, 0}, {"two", 0, 10, 0, 21, true, 0}}));
    EXPECT_EQ(total, 20);
    EXPECT_EQ(widest, 21);
    // A leading break gives an empty first paragraph; a trailing one adds nothing.
    EXPECT_EQ(Layout("\r\nab\n", 100, 100, 0, false),
              (L{{"", 0, 0, 0, 0, false, 0}, {"ab", 0, 10, 0, 14, true, 0}}));
    // With wrapping an empty or all-space paragraph makes no line but takes its height.
    EXPECT_EQ(Layout("\n   \nab", 100, 100, 0, true, 0, 0, 3), (L{{"ab", 0, 26, 0, 14, true, 1}}));
    // Nothing given: the list stays as it was.
    GR_Text_LayoutBlock(nullptr, &list, 10, 10, 0, true, 0, 0, 0, nullptr, nullptr);
    EXPECT_EQ(list.count, 1);
}

TEST_F(TextBlocks, WrappingWordsAndSpaces) {
    using L = std::vector<Line>;
    // Three spaces become one before measuring and drawing.
    EXPECT_EQ(Layout("ab   cd", 100, 100, 0, true), (L{{"ab cd", 0, 0, 0, 35, true, 2}}));
    // A word wider than the box stands alone and is not split.
    EXPECT_EQ(Layout("abcdefgh ij", 21, 100, 0, true),
              (L{{"abcdefgh", 0, 0, 0, 56, false, 1}, {"ij", 0, 10, 0, 14, true, 1}}));
    // The fit test leaves out the gap before the word: a line may pass the box by one gap.
    EXPECT_EQ(Layout("ab cd ef", 28, 100, 0, true),
              (L{{"ab cd", 0, 0, 0, 35, false, 2}, {"ef", 0, 10, 0, 14, true, 1}}));
    // Character and line spacing widen words and lines.
    EXPECT_EQ(Layout("ab cd", 20, 100, 0, true, 1, 2),
              (L{{"ab", 0, 0, 0, 15, false, 1}, {"cd", 0, 12, 0, 15, true, 1}}));
    EXPECT_EQ(total, 22);
}

TEST_F(TextBlocks, AlignmentSpacingAndJustification) {
    using L = std::vector<Line>;
    // Without wrapping: no vertical alignment, paragraph spacing only in the total, added and removed.
    EXPECT_EQ(Layout("ab\ncd", 100, 100, (2 << 8) | 2, false, 0, 0, 5),
              (L{{"ab", 0, 0, 0, 14, false, 0}, {"cd", 0, 10, 0, 14, true, 0}}));
    EXPECT_EQ(total, 20);
    // With wrapping the paragraph spacing separates paragraphs and the block moves to the bottom.
    EXPECT_EQ(Layout("ab\ncd", 100, 100, (2 << 8) | 1, true, 0, 0, 5),
              (L{{"ab", 43, 75, 0, 14, true, 1}, {"cd", 43, 90, 0, 14, true, 1}}));
    EXPECT_EQ(total, 25);
    Layout("ab", 100, 40, 1 << 8, true);
    EXPECT_EQ(list.head->y, 15);
    // Justified: the gap spreads the free width; last lines and one-word lines are never justified.
    EXPECT_EQ(Layout("ab cd ef", 40, 100, 3, true),
              (L{{"ab cd", 0, 0, 5, 35, false, 2}, {"ef", 0, 10, 0, 14, true, 1}}));
    EXPECT_EQ(Layout("abcd efghij", 35, 100, 3, true),
              (L{{"abcd", 0, 0, 0, 28, false, 1}, {"efghij", 0, 10, 0, 42, true, 1}}));
    // Without wrapping the reference is the widest line.
    EXPECT_EQ(Layout("abcd\nab", 100, 100, 2, false),
              (L{{"abcd", 0, 0, 0, 28, false, 0}, {"ab", 14, 10, 0, 14, true, 0}}));
}

TEST_F(TextBlocks, DrawsNonEmptyLinesWithCharacterSpacingBelowTheLineTop) {
    Layout("\nab c", 100, 100, 0, false);
    GR_Text_DrawBlock(5, 7, &list, 2);
    // Line 2 at y 10; the glyphs sit a line height below the line's top (the sprite font has no
    // ascender); the pen moves 7 + 2 a character, spaces included, and spaces draw nothing.
    ASSERT_EQ(g_drawn.size(), 3u);
    EXPECT_EQ(g_drawn[0].x, 5);
    EXPECT_EQ(g_drawn[0].y, 27);
    EXPECT_EQ(g_drawn[1].x, 14);
    EXPECT_EQ(g_drawn[2].x, 32);
}

}  // namespace

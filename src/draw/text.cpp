/*
 * Keeps the current font and alignments, and turns UTF-8 strings into placed lines for drawing or
 * measuring. A draw reports to the hook if one is set, then Prepare selects a font and has
 * GR_Text_SplitLines decode and cut the text. The draw moves its start for vertical alignment, and
 * one of two line loops works out the horizontal offset and hands non-empty lines to the font. The
 * measures go through the same Prepare, so for the same font and width they break lines exactly
 * where the draws do.
 */
#include "draw/text.h"
#include "core/runtime/profiler_markers.h"

#include <algorithm>
#include <cmath>

#include "core/base/console.h"
#include "draw/draw_entry.h"
#include "draw/font.h"
#include "draw/font_services.h"
#include "gfx/draw_state.h"
#include "platform/text/utf8_text.h"

namespace {

// The index can outlive the font it names, so GR_Text_SelectFont checks it again on each use.
int32_t g_font = -1;
int32_t g_halign = 0;
int32_t g_valign = 0;

constexpr int32_t kNoWrap = 10000000;
constexpr float kDegreesToRadians = 0.017453292f;

bool IsBreak(uint32_t c) {
    return c == 13 || c == 10;
}
// True for CR LF and for LF CR, which count as one break. Two equal characters are two breaks, so
// LF LF leaves an empty line between.
bool IsPair(uint32_t remembered, uint32_t current) {
    return (remembered == 13 && current == 10) || (remembered == 10 && current == 13);
}

int AlignOffset(int width) {
    if (g_halign == 1) return -(width / 2);
    if (g_halign == 2) return -width;
    return 0;
}

}  // namespace

void GR_Text_SetFont(int32_t index) {
    if (Font_Exists(index)) {
        g_font = index;
        return;
    }
    // An index without a font selects the built-in one, created here so that it is ready before
    // the first draw.
    GR_Text_CreateBuiltinFont();
    g_font = -1;
}
int32_t GR_Text_GetFont() {
    return g_font;
}
void GR_Text_SetHalign(int32_t value) {
    // Values other than 1 and 2 become 0, so the placement code has three cases to handle.
    g_halign = value == 1 || value == 2 ? value : 0;
}
int32_t GR_Text_GetHalign() {
    return g_halign;
}
void GR_Text_SetValign(int32_t value) {
    g_valign = value == 1 || value == 2 ? value : 0;
}
int32_t GR_Text_GetValign() {
    return g_valign;
}

void GR_Text_ResetState() {
    // Written directly instead of through GR_Text_SetFont, which creates the built-in font for an
    // index that names none; GR_Text_Free calls this just after deleting that font.
    g_font = -1;
    g_halign = g_valign = 0;
    GR_Draw_SetColourWord(GR_Draw_GetDefaultColour());
    GR_Draw_SetAlphaByte(255);
}

void GR_Text_Free() {
    Font_DeleteBuiltin();
    GR_Text_ResetState();
}

void Text_Free() {
    GR_Text_Free();
}

CFontCV* GR_Text_SelectFont() {
    return Font_Exists(g_font) ? Font_Get(g_font) : GR_Text_CreateBuiltinFont();
}

void DrawSetFont_Direct(int32_t font) {
    GR_Text_SetFont(font);
}
void DrawSetHalign_Direct(int32_t value) {
    GR_Text_SetHalign(value);
}
void DrawSetValign_Direct(int32_t value) {
    GR_Text_SetValign(value);
}

// The terminating 0 counts as a space, which stops the splitter's forward scan at the end of the
// text. The no-break space (160) and the figure space (8199) are left out, so they hold words
// together.
bool GR_Text_IsBreakSpace(uint32_t c) {
    return c == 0 || (c >= 9 && c <= 13) || c == 32 || c == 133 || c == 5760 || c == 6158 ||
           (c >= 8192 && c <= 8198) || (c >= 8200 && c <= 8205) || c == 8232 || c == 8233 || c == 8287 ||
           c == 12288;
}

// ------------------------------------------------------------------ line splitting

void GR_Text_SplitLines(const char* text, int32_t width, TStringList* list) {
    // A null argument leaves the list as it was; an empty text leaves it cleared, with no lines.
    if (text == nullptr || list == nullptr) return;
    list->Clear();
    const int32_t n = UTF8_Length(text);
    if (n <= 0) return;
    std::vector<uint32_t>& buf = list->buffer;
    // The extra slot holds a final 0. It ends the last line and stops the scans that do not test
    // against n.
    buf.resize(static_cast<size_t>(n) + 1);
    const char* cursor = text;
    for (int32_t i = 0; i < n; ++i) buf[static_cast<size_t>(i)] = UTF8_GetChar(&cursor);
    buf[static_cast<size_t>(n)] = 0;
    const int32_t w = width < 0 ? kNoWrap : width;
    auto at = [&](int32_t i) -> uint32_t& { return buf[static_cast<size_t>(i)]; };
    auto emit = [&](int32_t start) { list->lines.push_back(static_cast<size_t>(start)); };

    // The last break character consumed, so that the second half of a CR LF pair can be recognised
    // at the start of the next pass.
    uint32_t remembered = at(0);
    int32_t start = 0;
    if (w == kNoWrap) {
        while (start < n) {
            int32_t i = start;
            while (i < n && !IsBreak(at(i))) ++i;
            // Text before the break means it cannot be the second half of a pair; making both
            // values equal turns the pair test off. In "a", CR, LF, "b" the CR ends the first
            // line, then LF is found right at start and skipped, giving two lines.
            if (i != start) remembered = at(i);
            if (IsPair(remembered, at(i))) {
                start = i + 1;
                continue;
            }
            remembered = at(i);
            at(i) = 0;
            emit(start);
            // A break at the very end puts start at n, so it adds no empty last line.
            start = i + 1;
        }
        return;
    }

    // Measuring needs a font; Prepare returns before splitting when none is selected.
    CFontCV* font = GR_Text_SelectFont();
    while (start < n) {
        // Leading spaces are not measured but stay in the line, so an indented line may be wider
        // than w.
        int32_t i = start;
        while (at(i) == 32) ++i;
        int64_t sum = 0;
        while (i < n && !IsBreak(at(i))) {
            sum += font->GetShift(at(i));
            if (sum >= w) {
                // A character that fills the width exactly still belongs to the line. With glyphs
                // 10 wide and w 50, "hello world" is cut at index 5, the space.
                if (sum == w) ++i;
                break;
            }
            ++i;
        }
        const int32_t cut = i;
        if (cut != start) remembered = at(cut);
        if (IsBreak(at(cut))) {
            if (IsPair(remembered, at(cut))) {
                start = cut + 1;
                continue;
            }
            remembered = at(cut);
            at(cut) = 0;
            emit(start);
            start = cut + 1;
            continue;
        }
        // Not even the first character fits. Stopping here avoids a loop that makes no progress;
        // lines found so far stay in the list.
        if (cut == start) {
            OutputConsole().Output("string \"%s\" with width %d - unable to fit\ncallstack - %s\n", text, w, "");
            return;
        }
        int32_t breakAt = cut;
        // The cut fell inside a word, so go back to the last space. With glyphs 10 wide and w 40,
        // "ab cd" is cut at 'd' and breaks at index 2. With no earlier space, the break moves
        // forward to the end of the word, which then overruns the width rather than being split.
        if (cut < n && !GR_Text_IsBreakSpace(at(cut))) {
            int32_t j = cut - 1;
            while (j > start && at(j) != 32) --j;
            if (j > start) {
                breakAt = j;
            } else {
                while (!GR_Text_IsBreakSpace(at(breakAt))) ++breakAt;
            }
        }
        if (breakAt > start) {
            // Spaces before the break are dropped so that they do not count in the width used for
            // alignment.
            int32_t end = breakAt;
            while (end > start && GR_Text_IsBreakSpace(at(end - 1))) --end;
            at(end) = 0;
        }
        at(breakAt) = 0;
        emit(start);
        start = breakAt + 1;
    }
}

// ------------------------------------------------------------------ drawing

namespace {

struct Layout {
    CFontCV* font = nullptr;
    TStringList lines;
    int h = 0;
};

TextDrawHook g_drawHook = nullptr;

// Callers test the hook first. This runs before Prepare, so draws that produce no lines are
// reported too.
void ReportDraw(float x, float y, const char* text, uint32_t colour, float alpha) {
    g_drawHook(TextDrawRecord{x, y, GR_Text_GetFont(), colour & 0xFFFFFFu, alpha, text != nullptr ? text : ""});
}

bool Prepare(const char* text, int32_t width, Layout* layout) {
    layout->font = GR_Text_SelectFont();
    if (layout->font == nullptr || text == nullptr) return false;
    GR_Text_SplitLines(text, width, &layout->lines);
    layout->h = layout->font->GetLineHeight();
    return layout->lines.Count() > 0;
}

template <typename DrawFn>
void DrawPlainLines(Layout& l, float x, float y, int s, DrawFn draw) {
    for (int i = 0; i < l.lines.Count(); ++i) {
        const uint32_t* line = l.lines.Line(i);
        // Empty lines draw nothing but still move y down below.
        if (line[0] != 0) {
            const int w = l.font->TextWidth(line, 0.0f);
            draw(line, x + static_cast<float>(AlignOffset(w)), y);
        }
        y += static_cast<float>(s);
    }
}

template <typename DrawFn>
void DrawTransformedLines(Layout& l, float x, float y, int s, float xscale, float yscale, float angle, DrawFn draw) {
    // A line runs along (cs, -sn) and the next one starts at right angles to it, s * yscale
    // further on. At 90 degrees with s 20 and yscale 1 the step is about (20, 0), so lines advance
    // in x.
    const float a = angle * kDegreesToRadians;
    const float sn = std::sin(a), cs = std::cos(a);
    const float stepX = static_cast<float>(s) * yscale * sn, stepY = static_cast<float>(s) * yscale * cs;
    const int count = l.lines.Count();
    // The block moves back along the line step, by half or all of count steps.
    if (g_valign == 1) {
        x -= static_cast<float>(count) * stepX / 2.0f;
        y -= static_cast<float>(count) * stepY / 2.0f;
    } else if (g_valign == 2) {
        x -= static_cast<float>(count) * stepX;
        y -= static_cast<float>(count) * stepY;
    }
    for (int i = 0; i < count; ++i) {
        const uint32_t* line = l.lines.Line(i);
        if (line[0] != 0) {
            const float w = static_cast<float>(l.font->TextWidth(line, 0.0f));
            float g = 0.0f;
            if (g_halign == 1) g = -w * xscale * 0.5f;
            if (g_halign == 2) g = -w * xscale;
            draw(line, x + g * cs, y - g * sn, xscale * l.font->xScale, yscale * l.font->yScale);
        }
        x += stepX;
        y += stepY;
    }
}

}  // namespace

void GR_Text_SetDrawHook(TextDrawHook hook) { g_drawHook = hook; }

void GR_Text_Draw(float x, float y, const char* text, int32_t separation, int32_t width) {
    if (g_drawHook != nullptr) ReportDraw(x, y, text, GR_Draw_GetColour(), GR_Draw_GetAlpha());
    const TimingSegmentScope segment(kTextSegmentColour, "Text");
    Layout l;
    if (!Prepare(text, width, &l)) return;
    // Here a separation of 0 also means the font's line height; the other draws take 0 literally
    // and put the lines on top of each other.
    const int s = separation > 0 ? separation : l.h;
    const int count = l.lines.Count();
    if (g_valign == 1) {
        // The block height is one line height plus count - 1 separations. With h 20, s 30 and
        // three lines, middle moves up by 10 + 30 = 40 and bottom by 20 + 60 = 80.
        y -= static_cast<float>(l.h / 2);
        y -= static_cast<float>(s * (count - 1) / 2);
    } else if (g_valign == 2) {
        y -= static_cast<float>(l.h);
        y -= static_cast<float>(s * (count - 1));
    }
    const int32_t colour = static_cast<int32_t>(GR_Draw_GetColour());
    const float alpha = GR_Draw_GetAlpha();
    DrawPlainLines(l, x, y, s, [&](const uint32_t* line, float lx, float ly) {
        l.font->DrawLine(lx, ly, line, colour, alpha);
    });
}

void GR_Text_DrawColour(float x, float y, const char* text, int32_t separation, int32_t width, int32_t c1,
                        int32_t c2, int32_t c3, int32_t c4, float alpha) {
    if (g_drawHook != nullptr) ReportDraw(x, y, text, static_cast<uint32_t>(c1), alpha);
    Layout l;
    if (!Prepare(text, width, &l)) return;
    const int s = separation >= 0 ? separation : l.h;
    const int count = l.lines.Count();
    // Unlike GR_Text_Draw, this counts a full separation for each line: s 30 and three lines move
    // up by 45 for middle and 90 for bottom.
    if (g_valign == 1) y -= static_cast<float>(s * count / 2);
    if (g_valign == 2) y -= static_cast<float>(s * count);
    DrawPlainLines(l, x, y, s, [&](const uint32_t* line, float lx, float ly) {
        l.font->DrawLineColour(lx, ly, line, c1, c2, c3, c4, alpha);
    });
}

void GR_Text_DrawTransformed(float x, float y, const char* text, int32_t separation, int32_t width, float xscale,
                             float yscale, float angle) {
    if (g_drawHook != nullptr) ReportDraw(x, y, text, GR_Draw_GetColour(), GR_Draw_GetAlpha());
    const TimingSegmentScope segment(kTextSegmentColour, "Text");
    Layout l;
    if (!Prepare(text, width, &l)) return;
    const int s = separation >= 0 ? separation : l.h;
    const int32_t colour = static_cast<int32_t>(GR_Draw_GetColour());
    const float alpha = GR_Draw_GetAlpha();
    DrawTransformedLines(l, x, y, s, xscale, yscale, angle,
                         [&](const uint32_t* line, float lx, float ly, float xs, float ys) {
                             l.font->DrawLineTransformed(lx, ly, line, xs, ys, angle, colour, alpha);
                         });
}

void GR_Text_DrawTransformedColour(float x, float y, const char* text, int32_t separation, int32_t width,
                                   float xscale, float yscale, float angle, int32_t c1, int32_t c2, int32_t c3,
                                   int32_t c4, float alpha) {
    if (g_drawHook != nullptr) ReportDraw(x, y, text, static_cast<uint32_t>(c1), alpha);
    Layout l;
    if (!Prepare(text, width, &l)) return;
    const int s = separation >= 0 ? separation : l.h;
    DrawTransformedLines(l, x, y, s, xscale, yscale, angle,
                         [&](const uint32_t* line, float lx, float ly, float xs, float ys) {
                             l.font->DrawLineTransformedColour(lx, ly, line, xs, ys, angle, c1, c2, c3, c4, alpha);
                         });
}

// The separation is unnamed because it has no effect on width.
int32_t GR_Text_Width(const char* text, int32_t, int32_t width) {
    Layout l;
    if (!Prepare(text, width, &l)) return 0;
    int32_t widest = 0;
    for (int i = 0; i < l.lines.Count(); ++i) widest = std::max(widest, l.font->TextWidth(l.lines.Line(i), 0.0f));
    return widest;
}

int32_t GR_Text_Height(const char* text, int32_t separation, int32_t width) {
    Layout l;
    if (!Prepare(text, width, &l)) return 0;
    const int s = separation < 0 ? l.h : separation;
    // The last line adds its own height, not a separation: h 20, separation 30 and three lines
    // give 80.
    return l.h + s * (l.lines.Count() - 1);
}

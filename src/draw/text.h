// Text drawing: the text state (current font, alignments), the line splitter with word wrapping, the
// placement of lines by alignment, and the measures string_width and string_height. Lines are drawn
// by the line drawers of CFontCV (font.h). Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CFontCV;

// A text split into lines: the decoded code points with a 0 after every line, and where each starts.
struct TStringList {
    std::vector<uint32_t> buffer;
    std::vector<size_t> lines;
    int Count() const { return static_cast<int>(lines.size()); }
    const uint32_t* Line(int i) const { return buffer.data() + lines[static_cast<size_t>(i)]; }
    void Clear() {
        buffer.clear();
        lines.clear();
    }
};

void GR_Text_SetFont(int32_t index);
int32_t GR_Text_GetFont();
void GR_Text_SetHalign(int32_t value);
int32_t GR_Text_GetHalign();
void GR_Text_SetValign(int32_t value);
int32_t GR_Text_GetValign();
// Font -1, alignments 0, the default draw colour at full alpha (game restart).
void GR_Text_ResetState();
// Shutdown: the built-in font goes, and the state is reset.
void GR_Text_Free();
// The font draws and measures use: the current font when it exists, else the built-in font.
CFontCV* GR_Text_SelectFont();

// Splits with the font in use measuring; a negative width means no wrapping.
void GR_Text_SplitLines(const char* text, int32_t width, TStringList* list);
bool GR_Text_IsBreakSpace(uint32_t c);

void GR_Text_Draw(float x, float y, const char* text, int32_t separation, int32_t width);
void GR_Text_DrawColour(float x, float y, const char* text, int32_t separation, int32_t width, int32_t c1,
                        int32_t c2, int32_t c3, int32_t c4, float alpha);
void GR_Text_DrawTransformed(float x, float y, const char* text, int32_t separation, int32_t width, float xscale,
                             float yscale, float angle);
void GR_Text_DrawTransformedColour(float x, float y, const char* text, int32_t separation, int32_t width,
                                   float xscale, float yscale, float angle, int32_t c1, int32_t c2, int32_t c3,
                                   int32_t c4, float alpha);
// What a text draw was asked for: the position given (before alignment), the font in use (the
// current font index, -1 the built-in font), the colour (the draw colour, or the first corner's of
// the colour forms) and alpha, and the text.
struct TextDrawRecord {
    float x;
    float y;
    int32_t font;
    uint32_t colour;
    float alpha;
    const char* text;
};
// The debug bar's timing segment "Text" opened around text drawing (draw_text, draw_text_transformed,
// a sequence text track), in this colour: its alpha byte is 0, as the runner has always had it.
constexpr uint32_t kTextSegmentColour = 0x00FFFF00u;

// Installs (or, with null, removes) a routine every text draw above reports to before it draws
// (tests trace what a game writes); an unset hook costs one compare per draw.
using TextDrawHook = void (*)(const TextDrawRecord& record);
void GR_Text_SetDrawHook(TextDrawHook hook);

int32_t GR_Text_Width(const char* text, int32_t separation, int32_t width);
int32_t GR_Text_Height(const char* text, int32_t separation, int32_t width);

// Entries the game's compiled code calls in place of the built-ins.
void DrawSetFont_Direct(int32_t font);
void DrawSetHalign_Direct(int32_t value);
void DrawSetValign_Direct(int32_t value);

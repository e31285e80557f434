/*
 * Keeps one shared record of drawing settings and packs colours into words with the alpha in the
 * top byte. The alpha byte is stored apart from the colour word, so setting a colour picks up the
 * last alpha set. Quad colours are built in arrays inside the same record, and callers get a
 * pointer into it, so a later quad request can change what an earlier pointer shows.
 */
#include "gfx/draw_state.h"

#include <cmath>
#include <cstdlib>

namespace {

struct DrawState {
    uint32_t colourWord = 0xFF000000u;
    uint32_t alphaByte = 255;
    uint32_t DefaultDrawColour = 0xFFFFFFFFu;
    bool CornerIdMode = false;
    // Must agree with the initial plain and corner arrays, which hold white at alpha 1; otherwise
    // a first white quad at this alpha would be given the wrong words.
    float cachedAlpha = 1.0f;
    uint32_t plain[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    uint32_t corner[4] = {0xFFFEFFFEu, 0xFFFEFFFFu, 0xFFFFFFFEu, 0xFFFFFFFFu};
    uint32_t other[4] = {};
    float depth = 0.0f;
    bool cullingOff = false;
};
DrawState g_draw;

// Clears bits 0 and 16, then writes the corner's number into them: 0xFF808080 gives 0xFF808080,
// 0xFF808081, 0xFF818080 and 0xFF818081.
void CornerCodes(uint32_t word, uint32_t out[4]) {
    const uint32_t base = word & ~0x10001u;
    out[0] = base;
    out[1] = base | 0x1u;
    out[2] = base | 0x10000u;
    out[3] = base | 0x10001u;
}

}  // namespace

uint32_t Colour_AlphaToByte(float alpha) {
    float a = alpha;
    if (std::isnan(a)) a = 0.0f;
    if (a < 0.0f) a = 0.0f;
    if (a > 1.0f) a = 1.0f;
    return static_cast<uint32_t>(a * 255.0f);
}

uint32_t Colour_CombineAlpha(int32_t colour, uint32_t alphaByte) {
    return (alphaByte << 24) | (static_cast<uint32_t>(colour) & 0xFFFFFFu);
}

uint32_t GR_Draw_SetColour(int32_t colour) {
    g_draw.colourWord = Colour_CombineAlpha(colour, g_draw.alphaByte);
    return g_draw.colourWord;
}

uint32_t GR_Draw_SetAlpha(float alpha) {
    g_draw.alphaByte = Colour_AlphaToByte(alpha);
    g_draw.colourWord = Colour_CombineAlpha(static_cast<int32_t>(g_draw.colourWord), g_draw.alphaByte);
    return g_draw.colourWord;
}

float GR_Draw_GetAlpha() {
    return static_cast<float>(g_draw.alphaByte) / 255.0f;
}
uint32_t GR_Draw_GetColour() {
    return g_draw.colourWord;
}
uint32_t GR_Draw_GetAlphaByte() {
    return g_draw.alphaByte;
}
void GR_Draw_SetColourWord(uint32_t word) {
    g_draw.colourWord = word;
}
void GR_Draw_SetAlphaByte(uint32_t alpha) {
    // The colour word keeps its old alpha until the next GR_Draw_SetColour or GR_Draw_SetAlpha.
    g_draw.alphaByte = alpha & 0xFFu;
}
uint32_t GR_Draw_GetDefaultColour() {
    return g_draw.DefaultDrawColour;
}
void GR_Draw_SetDefaultColour(uint32_t colour) {
    g_draw.DefaultDrawColour = colour;
}

void GR_Draw_ResetState() {
    // Depth outlives the reset. Replacing the whole record also puts cachedAlpha and the white
    // arrays back together, so they still match.
    const float depth = g_draw.depth;
    g_draw = DrawState{};
    g_draw.depth = depth;
}

uint32_t Colour_AlphaToByteTruncated(float alpha) {
    const double scaled = static_cast<double>(alpha) * 255.0;
    if (!(scaled >= 0.0)) return 0;  // negative and NaN
    if (scaled >= 256.0) return 255;
    const uint32_t a = static_cast<uint32_t>(scaled);
    return a > 255 ? 255 : a;
}

uint32_t Colour_AlphaToByteRounded(float alpha) {
    double scaled = static_cast<double>(alpha) * 255.0;
    if (!(scaled >= 0.0)) scaled = 0.0;
    if (scaled > 255.0) scaled = 255.0;
    // An alpha of 0.5 scales to 127.5 and gives 128 here, where the truncating versions give 127.
    return static_cast<uint32_t>(std::lround(scaled));
}

void GR_Draw_SetCornerIdMode(bool on) {
    g_draw.CornerIdMode = on;
}
bool GR_Draw_CornerIdMode() {
    return g_draw.CornerIdMode;
}

const uint32_t* GR_Draw_QuadColours(int32_t colour, float alpha) {
    if ((static_cast<uint32_t>(colour) & 0xFFFFFFu) == 0xFFFFFFu) {
        // White is rebuilt only when alpha moves by more than 0.0001, about 0.03 of a byte step. A
        // NaN alpha fails this test and reuses the cached words.
        if (std::fabs(static_cast<double>(alpha) - static_cast<double>(g_draw.cachedAlpha)) > 0.0001) {
            g_draw.cachedAlpha = alpha;
            const uint32_t w = (Colour_AlphaToByteTruncated(alpha) << 24) | 0xFFFFFFu;
            for (uint32_t& p : g_draw.plain) p = w;
            CornerCodes(w, g_draw.corner);
        }
        return g_draw.CornerIdMode ? g_draw.corner : g_draw.plain;
    }
    const uint32_t c = (Colour_AlphaToByteTruncated(alpha) << 24) | (static_cast<uint32_t>(colour) & 0xFFFFFFu);
    if (g_draw.CornerIdMode) {
        CornerCodes(c, g_draw.other);
    } else {
        for (uint32_t& p : g_draw.other) p = c;
    }
    return g_draw.other;
}

void GR_Draw_SetDepth(float depth) {
    if (depth < -16000.0f) depth = -16000.0f;
    if (depth > 16000.0f) depth = 16000.0f;
    g_draw.depth = depth;
}
float GR_Draw_GetDepth() {
    return g_draw.depth;
}

void GR_Draw_SetCullingOff(bool off) {
    g_draw.cullingOff = off;
}
bool GR_Draw_CullingOff() {
    return g_draw.cullingOff;
}

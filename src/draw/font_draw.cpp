// The line drawers of CFontCV: glyph quads into the vertex batch (fonts on a texture) or sprite frames
// (sprite fonts), with kerning, corner colours and the distance-field bracket.
#include <cmath>

#include "draw/draw_colour.h"
#include "draw/font.h"
#include "draw/font_freetype.h"
#include "gfx/draw_state.h"
#include "gfx/texture_draw.h"
#include "gfx/texture_groups.h"
#include "gfx/texture_table.h"
#include "gfx/vertex_batch.h"

namespace {

// Opens the distance-field bracket for a font that draws as one and closes it on every way out.
class SDFBracket {
public:
    // The flag is copied at construction, so the destructor closes exactly what was opened even if
    // the font's sdfEnabled changes in between.
    explicit SDFBracket(const CFontCV& font) : m_on(font.sdfEnabled) {
        if (m_on) Font_BeginSDF(font);
    }
    ~SDFBracket() {
        if (m_on) Font_EndSDF();
    }
    // A copy would carry the same flag and end the bracket a second time, so copying is ruled out.
    SDFBracket(const SDFBracket&) = delete;
    SDFBracket& operator=(const SDFBracket&) = delete;

private:
    bool m_on;
};

// The four corner words of a one-colour quad: TL, TR, BR, BL.
void CornerColours(int32_t colour, float alpha, uint32_t out[4]) {
    // The colour's low 24 bits are kept as they are and the alpha byte goes on top; whatever the
    // caller left in the colour's high byte is dropped.
    const uint32_t word = (static_cast<uint32_t>(colour) & 0xFFFFFFu) | (Colour_AlphaToByteTruncated(alpha) << 24);
    for (int i = 0; i < 4; ++i) out[i] = word;
    // In this mode each corner's number replaces bits 0 and 16 of its word, at the cost of one
    // step in two colour channels. White, 0xFFFFFF, becomes 0xFEFFFE at TL, 0xFEFFFF at TR,
    // 0xFFFFFE at BR and 0xFFFFFF at BL, below an unchanged alpha byte.
    if (GR_Draw_CornerIdMode()) {
        const uint32_t ids[4] = {0u, 1u, 0x10000u, 0x10001u};
        for (int i = 0; i < 4; ++i) out[i] = (out[i] & ~0x10001u) | ids[i];
    }
}

struct GlyphTexture {
    GRTexture* gpu = nullptr;
    float texelWidth = 0.0f, texelHeight = 0.0f;
};

// Fills `out` only when the font has a texture index, a record for it and a GPU texture in that
// record. On false `out` keeps its nulls and zeros, and the callers draw nothing.
bool FontTexture(const CFontCV& font, GlyphTexture* out) {
    const int index = font.TextureIndex();
    if (index < 0) return false;
    TextureRecord* r = GR_Texture_GetLoaded(index);
    if (r == nullptr || r->gpu == nullptr) return false;
    out->gpu = r->gpu;
    out->texelWidth = r->texelWidth;
    out->texelHeight = r->texelHeight;
    return true;
}

struct Corner {
    float x, y;
};

// The glyph's texture rectangle in texture units: left, top, right, bottom.
void GlyphUVs(const CFontCV& font, const FontGlyph& g, const GlyphTexture& t, float uv[4]) {
    float l, tp, r, b;
    if (font.entry != nullptr) {
        // Glyph positions are relative to the page entry, so its place on the page is added. The
        // rectangle takes a border of one texel round the glyph, then the pad. With entry x 100,
        // glyph x 10, width 8 and pad 0.5 it runs from 108.5 to 119.5: 11 texels, the same span
        // DrawGlyphRun gives the quad at scale 1.
        const float ex = font.entry->x, ey = font.entry->y, pad = font.pad;
        l = ex + g.x - 1 - pad;
        r = ex + g.x - 1 + g.w + 2 + pad;
        tp = ey + g.y - 1 - pad;
        b = ey + g.y - 1 + g.h + 2 + pad;
    } else {
        l = static_cast<float>(g.x - 1);
        r = static_cast<float>(g.x - 1 + g.w + 2);
        tp = static_cast<float>(g.y - 1);
        b = static_cast<float>(g.y - 1 + g.h + 2);
    }
    // Up to here the values are in texels; the texture's texel size turns them into texture units.
    uv[0] = l * t.texelWidth;
    uv[1] = tp * t.texelHeight;
    uv[2] = r * t.texelWidth;
    uv[3] = b * t.texelHeight;
}

// The glyph's two triangles (TL, TR, BR; BR, BL, TL) as one quad of the batch's quad path, which
// draws its four corners through the shared index buffer; false when the batch has no room.
bool AddQuad(const GlyphTexture& t, const Corner c[4], const float uv[4], const uint32_t colours[4]) {
    VertexTextured* v = VertexBatch_AllocQuads(t.gpu, 1);
    if (v == nullptr) return false;
    const float z = GR_Draw_GetDepth();
    // Both tables follow the corner order TL, TR, BR, BL, which `c` and `colours` must share; a
    // different order in one of them would twist the glyph or its colours.
    const float us[4] = {uv[0], uv[2], uv[2], uv[0]};
    const float vs[4] = {uv[1], uv[1], uv[3], uv[3]};
    for (int k = 0; k < 4; ++k) v[k] = VertexTextured{us[k], vs[k], colours[k], c[k].x, c[k].y, z};
    return true;
}

// Draws one glyph with four corner colours through the general texture calls instead of AddQuad.
// The rectangle has the same one-texel border as in GlyphUVs but leaves out the pad and, for a
// page entry, the entry's own position. The angle is passed on unchanged, and the caller gives it
// in radians.
bool DrawGlyphGeneral(const CFontCV& font, const FontGlyph& g, float x, float y, float xs, float ys, float angle,
                      const int32_t c[4], float alpha) {
    const float l = static_cast<float>(g.x - 1), t = static_cast<float>(g.y - 1);
    const float w = static_cast<float>(g.w + 2), h = static_cast<float>(g.h + 2);
    if (font.entry != nullptr) {
        return GR_TPE_DrawGeneral(font.entry, l, t, w, h, x, y, xs, ys, angle, c[0], c[1], c[2], c[3], alpha);
    }
    return GR_Texture_DrawGeneral(font.ownTexture, l, t, w, h, x, y, xs, ys, angle, c[0], c[1], c[2], c[3], alpha);
}

// Colour fractions of a glyph spanning [sum, sum + advance] of a line of width w; a line of no width
// takes the first colours.
float Fraction(float value, int width) {
    return width != 0 ? value / static_cast<float>(width) : 0.0f;
}

void MergedColours(const int32_t in[4], float fL, float fR, int32_t out[4]) {
    out[0] = static_cast<int32_t>(Colour_Merge(in[0], in[1], fL));
    out[1] = static_cast<int32_t>(Colour_Merge(in[0], in[1], fR));
    out[2] = static_cast<int32_t>(Colour_Merge(in[3], in[2], fR));
    out[3] = static_cast<int32_t>(Colour_Merge(in[3], in[2], fL));
}

// False also when no sprite services are installed; the drawers then leave without drawing.
bool SpriteOf(const CFontCV& font, FontSpriteInfo* info) {
    const FontSpriteServices& s = Font_SpriteServices();
    return s.describe != nullptr && s.describe(font.sprite, info);
}

}  // namespace

void CFontCV::DrawLine(float x, float y, const uint32_t* text, int32_t colour, float alpha) {
    DrawGlyphRun(x, y - static_cast<float>(ascenderOffset) * yScale, text, colour, alpha, 0.0f, 0.0f);
}

void CFontCV::DrawLineSpaced(float x, float y, const uint32_t* text, int32_t colour, float alpha,
                             float characterSpacing, float wordSpacing) {
    // With lineHeight 20, ascender 15, ascenderOffset 2 and yScale 1 the glyph tops start 3 below
    // y.
    DrawGlyphRun(x, y + static_cast<float>(lineHeight - ascender - ascenderOffset) * yScale, text, colour, alpha,
                 characterSpacing, wordSpacing);
}

// The pen starts at (x, y), the glyphs' top. After every character, also one the font lacks, the pen
// moves by characterSpacing, and after a space by wordSpacing too (sprite fonts take the character
// spacing only); a character the font lacks ends the kerning pair.
void CFontCV::DrawGlyphRun(float x, float y, const uint32_t* text, int32_t colour, float alpha,
                           float characterSpacing, float wordSpacing) {
    if (text == nullptr) return;
    if (sprite >= 0) {
        FontSpriteInfo info;
        if (!SpriteOf(*this, &info)) return;
        const FontSpriteServices& s = Font_SpriteServices();
        // The scaled sprite origin is added once, before the loop, for drawExt. The drawers that
        // call drawGeneral pass the pen without it.
        float px = x + static_cast<float>(info.xOrigin) * xScale, py = y + static_cast<float>(info.yOrigin) * yScale;
        for (const uint32_t* c = text; *c != 0; ++c) {
            const FontGlyph* g = GetGlyph(*c);
            // In a sprite font a character without a glyph draws nothing and leaves the pen where
            // it is.
            if (g == nullptr) continue;
            // A space draws no frame but still advances the pen below. For the others g->w is the
            // frame number, not a width.
            if (g->codePoint != 32 && s.drawExt != nullptr) {
                s.drawExt(sprite, g->w, px + static_cast<float>(g->offset) * xScale, py, xScale, yScale, 0.0f, colour,
                          alpha);
            }
            px += static_cast<float>(g->shift) * xScale + characterSpacing;
        }
        return;
    }
    GlyphTexture texture;
    // Leaving here comes before the bracket is opened, so a font without a usable texture does not
    // touch the distance-field state.
    if (!FontTexture(*this, &texture)) return;
    uint32_t colours[4];
    CornerColours(colour, alpha, colours);
    SDFBracket bracket(*this);
    // A distance-field glyph is moved left and up by the spread so that its body, not its margin,
    // lies at the pen. The quad's size takes no extra from t, so w and h must already include the
    // margin.
    const float t = sdfEnabled ? static_cast<float>(sdfSpread) : 0.0f;
    const FontGlyph* previous = nullptr;
    for (const uint32_t* c = text; *c != 0; ++c) {
        const FontGlyph* g = GetGlyph(*c);
        if (g != nullptr) {
            // The pair is stored with the second glyph and looked up by the first, so the pen has
            // to be corrected before this glyph's quad is placed. `previous` is null at the start
            // of the line and after a character the font lacks.
            if (previous != nullptr && g->kerningCount > 0) {
                if (const FontKerningPair* k = FindKerning(previous->codePoint, g))
                    x += static_cast<float>(k->amount) * xScale;
            }
            if (g->w * g->h > 0) {
                // With the pen at 100, offset 1, no spread, scale 1, pad 0.5 and width 8, left is
                // 99.5 and right 110.5.
                const float left = (static_cast<float>(g->offset) - t) * xScale + x - 1.0f - pad;
                const float right = left + 2.0f * pad + static_cast<float>(g->w + 2) * xScale;
                const float top = y - 1.0f - t - pad;
                const float bottom = top + 2.0f * pad + static_cast<float>(g->h + 2) * yScale;
                const Corner corners[4] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
                float uv[4];
                GlyphUVs(*this, *g, texture, uv);
                // A batch without room ends the whole line, as the pen is only a local; the
                // bracket still closes on the way out.
                if (!AddQuad(texture, corners, uv, colours)) return;
            }
            x += static_cast<float>(g->shift) * xScale;
        }
        // The spacings are added as given, not multiplied by xScale. A space of shift 5 at scale
        // 1, with spacings 2 and 4, moves the pen by 11.
        x += characterSpacing;
        if (*c == 32) x += wordSpacing;
        previous = g;
    }
}

void CFontCV::DrawLineColour(float x, float y, const uint32_t* text, int32_t c1, int32_t c2, int32_t c3, int32_t c4,
                             float alpha) {
    if (text == nullptr) return;
    // The colours are spread over the whole line, so its width is needed before the first glyph is
    // drawn.
    const int width = TextWidth(text, 0.0f);
    y -= static_cast<float>(ascenderOffset) * yScale;
    const int32_t in[4] = {c1, c2, c3, c4};
    // Advance of the glyphs passed so far, kept apart from x because the colour fractions count
    // from the start of the line.
    float sum = 0.0f;
    if (sprite >= 0) {
        FontSpriteInfo info;
        if (!SpriteOf(*this, &info)) return;
        const FontSpriteServices& s = Font_SpriteServices();
        for (const uint32_t* c = text; *c != 0; ++c) {
            const FontGlyph* g = GetGlyph(*c);
            if (g == nullptr) continue;
            const float advance = static_cast<float>(g->shift) * xScale;
            if (g->codePoint != 32 && s.drawGeneral != nullptr) {
                int32_t m[4];
                MergedColours(in, Fraction(sum, width), Fraction(advance + sum, width), m);
                s.drawGeneral(sprite, g->w, 0.0f, 0.0f, static_cast<float>(info.width), static_cast<float>(info.height),
                              x + static_cast<float>(g->offset) * xScale, y, xScale, yScale, 0.0f, m[0], m[1], m[2],
                              m[3], alpha);
            }
            x += advance;
            sum += advance;
        }
        return;
    }
    SDFBracket bracket(*this);
    const float t = sdfEnabled ? static_cast<float>(sdfSpread) : 0.0f;
    const FontGlyph* previous = nullptr;
    for (const uint32_t* c = text; *c != 0; ++c) {
        const FontGlyph* g = GetGlyph(*c);
        // A missing character leaves `previous` alone, so the glyphs on either side of it can
        // still kern as a pair; DrawGlyphRun breaks the pair there.
        if (g == nullptr) continue;
        if (previous != nullptr && g->kerningCount > 0) {
            if (const FontKerningPair* k = FindKerning(previous->codePoint, g)) x += static_cast<float>(k->amount) * xScale;
        }
        const float advance = static_cast<float>(g->shift) * xScale;
        if (g->w * g->h > 0) {
            int32_t m[4];
            MergedColours(in, Fraction(sum, width), Fraction(advance + sum, width), m);
            // The result is ignored, so a glyph that fails to draw does not stop the rest of the
            // line.
            DrawGlyphGeneral(*this, *g, (static_cast<float>(g->offset) - t) * xScale + x - 1.0f, y - 1.0f - t, xScale,
                             yScale, 0.0f, m, alpha);
        }
        x += advance;
        // Only shifts are summed; kerning moves the pen but not the colour fractions.
        sum += advance;
        previous = g;
    }
}

namespace {

struct Rotation {
    float c = 1.0f, s = 0.0f;
    explicit Rotation(float degrees) {
        // Angles under a thousandth of a degree keep the exact identity, so unrotated text gets no
        // rounding from sine and cosine.
        if (std::fabs(degrees) >= 0.001f) {
            const float a = degrees * 0.017453292f;
            c = std::cos(a);
            s = std::sin(a);
        }
    }
    // Turns an offset of the unrotated line into screen axes, where y grows downwards, so positive
    // angles run counter-clockwise. At 90 degrees (1, 0) becomes (0, -1): the line runs up the
    // screen.
    Corner R(float dx, float dy) const { return {dx * c + dy * s, -dx * s + dy * c}; }
};

Corner Plus(Corner a, Corner b) {
    return {a.x + b.x, a.y + b.y};
}

}  // namespace

void CFontCV::DrawLineTransformed(float x, float y, const uint32_t* text, float xs, float ys, float angle,
                                  int32_t colour, float alpha) {
    if (text == nullptr) return;
    const Rotation rot(angle);
    uint32_t colours[4];
    CornerColours(colour, alpha, colours);
    const float lift = static_cast<float>(ascenderOffset) * ys;
    // This is the offset (0, -lift) turned by the angle, so the ascender shift follows the text's
    // own upward direction. At 90 degrees a lift of 4 moves the pen 4 to the left.
    Corner pen{x - lift * rot.s, y - lift * rot.c};
    if (sprite >= 0) {
        FontSpriteInfo info;
        if (!SpriteOf(*this, &info)) return;
        const FontSpriteServices& s = Font_SpriteServices();
        // The origin is turned with the text, since the pen already moves along rotated axes.
        pen = Plus(pen, rot.R(static_cast<float>(info.xOrigin) * xs, static_cast<float>(info.yOrigin) * ys));
        for (const uint32_t* c = text; *c != 0; ++c) {
            const FontGlyph* g = GetGlyph(*c);
            if (g == nullptr) continue;
            if (g->codePoint != 32 && s.drawExt != nullptr) {
                const Corner at = Plus(pen, rot.R(static_cast<float>(g->offset) * xs, 0.0f));
                s.drawExt(sprite, g->w, at.x, at.y, xs, ys, angle, colour, alpha);
            }
            pen = Plus(pen, rot.R(static_cast<float>(g->shift) * xs, 0.0f));
        }
        return;
    }
    GlyphTexture texture;
    if (!FontTexture(*this, &texture)) return;
    SDFBracket bracket(*this);
    // Spread plus the one-texel border: how far the quad starts before the glyph, left and up,
    // before scaling.
    const float o = (sdfEnabled ? static_cast<float>(sdfSpread) : 0.0f) + 1.0f;
    const FontGlyph* previous = nullptr;
    for (const uint32_t* c = text; *c != 0; ++c) {
        const FontGlyph* g = GetGlyph(*c);
        if (g == nullptr) continue;
        if (previous != nullptr && g->kerningCount > 0) {
            if (const FontKerningPair* k = FindKerning(previous->codePoint, g)) {
                pen = Plus(pen, rot.R(static_cast<float>(k->amount) * xs, 0.0f));
            }
        }
        if (g->w * g->h > 0) {
            // The other corners are reached from this one along the turned edges. Here xs and ys
            // stand in place of the font's own xScale and yScale: a glyph 8 wide at xs 2 gives a
            // top edge of 20, border included.
            const Corner tl = Plus(pen, rot.R((static_cast<float>(g->offset) - o) * xs, -o * ys));
            const Corner tr = Plus(tl, rot.R(static_cast<float>(g->w + 2) * xs, 0.0f));
            const Corner br = Plus(tr, rot.R(0.0f, static_cast<float>(g->h + 2) * ys));
            const Corner bl = Plus(tl, rot.R(0.0f, static_cast<float>(g->h + 2) * ys));
            const Corner corners[4] = {{tl.x - pad, tl.y - pad}, {tr.x + pad, tr.y - pad}, {br.x + pad, br.y + pad},
                                       {bl.x - pad, bl.y + pad}};
            float uv[4];
            GlyphUVs(*this, *g, texture, uv);
            if (!AddQuad(texture, corners, uv, colours)) return;
        }
        pen = Plus(pen, rot.R(static_cast<float>(g->shift) * xs, 0.0f));
        previous = g;
    }
}

void CFontCV::DrawLineTransformedColour(float x, float y, const uint32_t* text, float xs, float ys, float angle,
                                        int32_t c1, int32_t c2, int32_t c3, int32_t c4, float alpha) {
    if (text == nullptr) return;
    const int width = TextWidth(text, 0.0f);
    const Rotation rot(angle);
    const int32_t in[4] = {c1, c2, c3, c4};
    const float lift = static_cast<float>(ascenderOffset) * ys;
    Corner pen{x - lift * rot.s, y - lift * rot.c};
    float sum = 0.0f;
    const bool spriteFont = sprite >= 0;
    FontSpriteInfo info;
    // For a font on a texture `info` keeps its defaults, and only the sprite branch in the loop
    // reads it.
    if (spriteFont && !SpriteOf(*this, &info)) return;
    // Only the index is checked, as DrawGlyphGeneral passes the entry or texture index on and
    // needs no GlyphTexture.
    if (!spriteFont && TextureIndex() < 0) return;
    SDFBracket bracket(*this);
    const float o = (!spriteFont && sdfEnabled ? static_cast<float>(sdfSpread) : 0.0f) + 1.0f;
    const FontSpriteServices& s = Font_SpriteServices();
    const FontGlyph* previous = nullptr;
    for (const uint32_t* c = text; *c != 0; ++c) {
        const FontGlyph* g = GetGlyph(*c);
        if (g == nullptr) continue;
        if (!spriteFont && previous != nullptr && g->kerningCount > 0) {
            if (const FontKerningPair* k = FindKerning(previous->codePoint, g)) {
                pen = Plus(pen, rot.R(static_cast<float>(k->amount) * xs, 0.0f));
            }
        }
        // This advance serves the colour fractions only and uses the font's own xScale. The pen
        // moves by xs further down, so stretching the text by xs leaves each glyph's share of the
        // gradient as it was.
        const float advance = static_cast<float>(g->shift) * xScale;
        int32_t m[4];
        MergedColours(in, Fraction(sum, width), Fraction(advance + sum, width), m);
        if (spriteFont) {
            if (g->codePoint != 32 && s.drawGeneral != nullptr) {
                const Corner at = Plus(pen, rot.R(static_cast<float>(g->offset) * xs, 0.0f));
                s.drawGeneral(sprite, g->w, 0.0f, 0.0f, static_cast<float>(info.width), static_cast<float>(info.height),
                              at.x, at.y, xs, ys, angle, m[0], m[1], m[2], m[3], alpha);
            }
        } else if (g->w * g->h > 0) {
            const Corner at = Plus(pen, rot.R((static_cast<float>(g->offset) - o) * xs, -o * ys));
            // DrawGlyphGeneral gets the angle in radians, while the sprite service above gets it
            // in degrees as it came in.
            DrawGlyphGeneral(*this, *g, at.x, at.y, xs, ys, angle * 0.017453292f, m, alpha);
        }
        // The advance is turned like every other offset, so the pen stays on the slanted baseline
        // and rounding to whole pixels never enters.
        pen = Plus(pen, rot.R(static_cast<float>(g->shift) * xs, 0.0f));
        sum += advance;
        previous = g;
    }
}

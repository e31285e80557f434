/*
 * Gives scripts their text drawing, text measuring, font and alignment state, and font queries.
 * The F_ functions take script arguments by position and pass them to the GR_Text routines or to a
 * font looked up by index, writing into the result value where there is an answer. The table near
 * the end ties script names to these functions, and Text_Builtins hands it out for registration.
 * The file holds no changing state of its own: the current font and alignment live behind the
 * GR_Text calls. A font function that finds no font leaves the result as it came, in most cases
 * after raising a script error.
 */
#include "draw/text_builtins.h"

#include <string>

#include "core/runtime/argument_coercion.h"
#include "core/runtime/builtin_registry.h"
#include "core/base/console.h"
#include "core/runtime/object_base.h"
#include "core/runtime/result_arrays.h"
#include "core/runtime/rvalue.h"
#include "core/runtime/script_error.h"
#include "draw/font.h"
#include "draw/font_services.h"
#include "draw/text.h"
#include "gfx/texture_groups.h"
#include "gfx/texture_table.h"
#include "platform/text/utf8_text.h"

namespace {

// ------------------------------------------------------------------ text drawing

const char* Text(RValue* args, int i) {
    // Arg_GetString may give null, which becomes an empty text here, so the callers can pass the
    // pointer on or build a std::string from it without a test of their own.
    const char* text = Arg_GetString(args, i);
    return text != nullptr ? text : "";
}

void F_DrawText(RValue&, CInstance*, CInstance*, int, RValue* a) {
    // The plain form fixes at -1 the two integers that F_DrawTextExt takes from arguments 3 and 4.
    // The other plain and Ext pairs below differ in the same way.
    GR_Text_Draw(Arg_GetFloat(a, 0), Arg_GetFloat(a, 1), Text(a, 2), -1, -1);
}
void F_DrawTextExt(RValue&, CInstance*, CInstance*, int, RValue* a) {
    GR_Text_Draw(Arg_GetFloat(a, 0), Arg_GetFloat(a, 1), Text(a, 2), Arg_GetInt32(a, 3), Arg_GetInt32(a, 4));
}
void F_DrawTextColour(RValue&, CInstance*, CInstance*, int, RValue* a) {
    // Arguments 3 to 6 are the four colour integers and 7 is the closing float. The argument count
    // is not looked at, so the 8 in the table has to cover index 7.
    GR_Text_DrawColour(Arg_GetFloat(a, 0), Arg_GetFloat(a, 1), Text(a, 2), -1, -1, Arg_GetInt32(a, 3),
                       Arg_GetInt32(a, 4), Arg_GetInt32(a, 5), Arg_GetInt32(a, 6), Arg_GetFloat(a, 7));
}
void F_DrawTextExtColour(RValue&, CInstance*, CInstance*, int, RValue* a) {
    // The two extra integers at 3 and 4 push everything behind them up by two against
    // F_DrawTextColour: the colours sit at 5 to 8 and the closing float at 9.
    GR_Text_DrawColour(Arg_GetFloat(a, 0), Arg_GetFloat(a, 1), Text(a, 2), Arg_GetInt32(a, 3), Arg_GetInt32(a, 4),
                       Arg_GetInt32(a, 5), Arg_GetInt32(a, 6), Arg_GetInt32(a, 7), Arg_GetInt32(a, 8),
                       Arg_GetFloat(a, 9));
}
void F_DrawTextTransformed(RValue&, CInstance*, CInstance*, int, RValue* a) {
    // The three transform values are read as floats from 3 to 5; in the Ext form they start at 5.
    GR_Text_DrawTransformed(Arg_GetFloat(a, 0), Arg_GetFloat(a, 1), Text(a, 2), -1, -1, Arg_GetFloat(a, 3),
                            Arg_GetFloat(a, 4), Arg_GetFloat(a, 5));
}
void F_DrawTextExtTransformed(RValue&, CInstance*, CInstance*, int, RValue* a) {
    GR_Text_DrawTransformed(Arg_GetFloat(a, 0), Arg_GetFloat(a, 1), Text(a, 2), Arg_GetInt32(a, 3),
                            Arg_GetInt32(a, 4), Arg_GetFloat(a, 5), Arg_GetFloat(a, 6), Arg_GetFloat(a, 7));
}
void F_DrawTextTransformedColour(RValue&, CInstance*, CInstance*, int, RValue* a) {
    // The transform floats come before the colours: 3 to 5, then colours at 6 to 9 and the last
    // float at 10. The Ext form below shifts each of these by two, ending at 12.
    GR_Text_DrawTransformedColour(Arg_GetFloat(a, 0), Arg_GetFloat(a, 1), Text(a, 2), -1, -1, Arg_GetFloat(a, 3),
                                  Arg_GetFloat(a, 4), Arg_GetFloat(a, 5), Arg_GetInt32(a, 6), Arg_GetInt32(a, 7),
                                  Arg_GetInt32(a, 8), Arg_GetInt32(a, 9), Arg_GetFloat(a, 10));
}
void F_DrawTextExtTransformedColour(RValue&, CInstance*, CInstance*, int, RValue* a) {
    GR_Text_DrawTransformedColour(Arg_GetFloat(a, 0), Arg_GetFloat(a, 1), Text(a, 2), Arg_GetInt32(a, 3),
                                  Arg_GetInt32(a, 4), Arg_GetFloat(a, 5), Arg_GetFloat(a, 6), Arg_GetFloat(a, 7),
                                  Arg_GetInt32(a, 8), Arg_GetInt32(a, 9), Arg_GetInt32(a, 10), Arg_GetInt32(a, 11),
                                  Arg_GetFloat(a, 12));
}
void F_StringWidth(RValue& result, CInstance*, CInstance*, int, RValue* a) {
    // Measures a local copy of the text, which stays alive until the function returns. The Ext
    // form hands on the argument's own pointer instead.
    const std::string text = Text(a, 0);
    RValue_FromReal(result, GR_Text_Width(text.c_str(), -1, -1));
}
void F_StringWidthExt(RValue& result, CInstance*, CInstance*, int, RValue* a) {
    RValue_FromReal(result, GR_Text_Width(Text(a, 0), Arg_GetInt32(a, 1), Arg_GetInt32(a, 2)));
}
void F_StringHeight(RValue& result, CInstance*, CInstance*, int, RValue* a) {
    const std::string text = Text(a, 0);
    RValue_FromReal(result, GR_Text_Height(text.c_str(), -1, -1));
}
void F_StringHeightExt(RValue& result, CInstance*, CInstance*, int, RValue* a) {
    RValue_FromReal(result, GR_Text_Height(Text(a, 0), Arg_GetInt32(a, 1), Arg_GetInt32(a, 2)));
}
void F_DrawSetFont(RValue&, CInstance*, CInstance*, int, RValue* a) {
    GR_Text_SetFont(Arg_GetInt32(a, 0));
}
void F_DrawGetFont(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_FromReal(result, GR_Text_GetFont());
}
void F_DrawSetHalign(RValue&, CInstance*, CInstance*, int, RValue* a) {
    GR_Text_SetHalign(Arg_GetInt32(a, 0));
}
void F_DrawGetHalign(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_FromReal(result, GR_Text_GetHalign());
}
void F_DrawSetValign(RValue&, CInstance*, CInstance*, int, RValue* a) {
    GR_Text_SetValign(Arg_GetInt32(a, 0));
}
void F_DrawGetValign(RValue& result, CInstance*, CInstance*, int, RValue*) {
    RValue_FromReal(result, GR_Text_GetValign());
}

// ------------------------------------------------------------------ font queries

constexpr const char* kNoFontTexture = "trying to get texture from non-existing font";

// The page entry position glyph positions are relative to (0, 0 without an entry).
void EntryOffset(const CFontCV& font, float* ex, float* ey) {
    *ex = font.entry != nullptr ? font.entry->x : 0.0f;
    *ey = font.entry != nullptr ? font.entry->y : 0.0f;
}

// Looks up the font whose index is in argument 0. After raising, it still returns null, so each
// caller has to test the pointer and leave before touching the font. The message goes through
// "%s", so a percent sign in it would not be read as a format.
CFontCV* FontOrRaise(RValue* a, const char* message) {
    CFontCV* font = Font_Get(Arg_GetInt32(a, 0));
    if (font == nullptr) Error_Raise("%s", message);
    return font;
}

void NewPlainStruct(RValue& value) {
    // The struct has to exist in the value before it can be made a plain object. Callers use
    // value.object directly afterwards.
    RValue_FromNewStruct(value);
    JS_MakePlainObject(&value);
}

void F_FontCacheGlyph(RValue& result, CInstance*, CInstance*, int, RValue* a) {
    CFontCV* font = FontOrRaise(a, kNoFontTexture);
    if (font == nullptr) return;
    // The script's integer is taken as an unsigned code point, so -1 asks for 4294967295. When the
    // font has no such glyph the function returns without an error and without writing the result.
    const FontGlyph* glyph = font->GetGlyph(static_cast<uint32_t>(Arg_GetInt32(a, 1)));
    if (glyph == nullptr) return;
    float ex, ey;
    EntryOffset(*font, &ex, &ey);
    NewPlainStruct(result);
    // Glyph positions count from the page entry, so its corner is added to get a position on the
    // texture page: a glyph at x 10 in an entry at x 100 is reported as 110.
    QPObjectBase::SetNamedReal(result.object, "x", glyph->x + ex, 0);
    QPObjectBase::SetNamedReal(result.object, "y", glyph->y + ey, 0);
}

void F_FontEnableSdf(RValue&, CInstance*, CInstance*, int, RValue* a) {
    CFontCV* font = FontOrRaise(a, "font_enable_sdf() - font not found");
    if (font == nullptr) return;
    // Only FreeType fonts can switch the distance field on or off. Any other font raises an error,
    // and the return keeps EnableSDF from being reached.
    if (!font->IsFreeType()) {
        Error_Raise("font_enable_sdf() - SDF rendering can only be enabled for freetype fonts");
        return;
    }
    font->EnableSDF(Arg_GetBool(a, 1));
}

void F_FontGetUvs(RValue& result, CInstance*, CInstance*, int, RValue* a) {
    CFontCV* font = FontOrRaise(a, kNoFontTexture);
    if (font == nullptr) return;
    const TexturePageEntry* e = font->entry;
    const TextureRecord* r = e != nullptr ? GR_Texture_GetLoaded(e->texture) : nullptr;
    // Without an entry, a loaded texture or a positive size, the answer is the full 0, 0, 1, 1
    // range. The size test also protects the two divisions below.
    if (r == nullptr || r->width <= 0 || r->height <= 0) {
        Array_FromReals(result, {0.0, 0.0, 1.0, 1.0});
        return;
    }
    const float iw = 1.0f / static_cast<float>(r->width), ih = 1.0f / static_cast<float>(r->height);
    // The result is left, top, right, bottom as fractions of the texture. With a 1024 by 512
    // texture and an entry at 256, 128 cropped to 512 by 256, this gives 0.25, 0.25, 0.75, 0.75.
    Array_FromReals(result, {e->x * iw, e->y * ih, (e->x + e->crop_width) * iw, (e->y + e->crop_height) * ih});
}

void F_FontGetInfo(RValue& result, CInstance*, CInstance*, int, RValue* a) {
    // Uses Font_Get directly instead of FontOrRaise: an unknown font is no error here, and the
    // result simply stays as it came. Scripts can therefore use this call to test whether a font
    // exists.
    CFontCV* font = Font_Get(Arg_GetInt32(a, 0));
    if (font == nullptr) return;
    float ex, ey;
    EntryOffset(*font, &ex, &ey);
    NewPlainStruct(result);
    QPObjectBase* out = result.object;
    QPObjectBase::SetNamedReal(out, "ascenderOffset", font->ascenderOffset, 0);
    QPObjectBase::SetNamedReal(out, "ascender", font->ascender, 0);
    QPObjectBase::SetNamedReal(out, "size", font->size, 0);
    QPObjectBase::SetNamedReal(out, "spriteIndex", font->sprite, 0);
    QPObjectBase::SetNamedReal(out, "texture", font->TextureIndex(), 0);
    QPObjectBase::SetNamedString(out, "name", font->name.c_str(), 0);
    QPObjectBase::SetNamedBool(out, "bold", font->bold, 0);
    QPObjectBase::SetNamedBool(out, "italic", font->italic, 0);
    RValue glyphs;
    NewPlainStruct(glyphs);
    // Called before the loop so that the walk over font->glyphs finds the metrics loaded, and not
    // just those of glyphs used so far.
    font->LoadAllGlyphMetrics();
    for (const FontGlyph* g : font->glyphs) {
        RValue entry;
        NewPlainStruct(entry);
        QPObjectBase* e = entry.object;
        // A sprite font's glyph entry gets a single member, "char", filled from the w field. Other
        // fonts store the code point there and add position, size, shift and offset, so scripts
        // must not expect those members for sprite fonts.
        if (font->sprite >= 0) {
            QPObjectBase::SetNamedReal(e, "char", g->w, 0);
        } else {
            QPObjectBase::SetNamedReal(e, "char", g->codePoint, 0);
            QPObjectBase::SetNamedReal(e, "x", g->x + ex, 0);
            QPObjectBase::SetNamedReal(e, "y", g->y + ey, 0);
            QPObjectBase::SetNamedReal(e, "w", g->w, 0);
            QPObjectBase::SetNamedReal(e, "h", g->h, 0);
            QPObjectBase::SetNamedReal(e, "shift", g->shift, 0);
            QPObjectBase::SetNamedReal(e, "offset", g->offset, 0);
            // "kerning" is written only when there are pairs, so its absence means none. The pairs
            // are laid flat, preceding character first: (65, -1) and (86, -2) become [65, -1, 86,
            // -2], twice kerningCount long.
            if (g->kerningCount > 0) {
                std::vector<double> pairs;
                for (int k = 0; k < g->kerningCount; ++k) {
                    pairs.push_back(g->Pairs()[k].preceding);
                    pairs.push_back(g->Pairs()[k].amount);
                }
                RValue kerning;
                Array_FromReals(kerning, static_cast<int32_t>(pairs.size()), pairs.data());
                QPObjectBase::SetNamedValue(e, "kerning", kerning, 0);
                // The local value is released by hand only after it has been stored, as are entry
                // and glyphs below. It must still be live when it is handed over.
                RValue_Release(kerning);
            }
        }
        // Entries are keyed by the character itself as UTF-8 text, not by its number: code point
        // 65 is found under "A". This holds for sprite fonts too, although their "char" member
        // carries something else.
        QPObjectBase::SetNamedValue(glyphs.object, UTF8_Encode(g->codePoint).c_str(), entry, 0);
        RValue_Release(entry);
    }
    QPObjectBase::SetNamedValue(out, "glyphs", glyphs, 0);
    RValue_Release(glyphs);
}

void F_FontGetSdfEnabled(RValue& result, CInstance*, CInstance*, int, RValue* a) {
    CFontCV* font = FontOrRaise(a, "font_get_sdf_enabled() - font not found");
    // Answers real 1.0 or 0.0, not a bool value as font_get_info does for "bold" and "italic".
    if (font != nullptr) RValue_FromReal(result, font->IsSDFEnabled() ? 1.0 : 0.0);
}

void F_FontGetSdfSpread(RValue& result, CInstance*, CInstance*, int, RValue* a) {
    CFontCV* font = FontOrRaise(a, "font_get_sdf_spread() - font not found");
    // Reading the spread has no FreeType test; only changing it in F_FontSdfSpread has one.
    if (font != nullptr) RValue_FromReal(result, font->GetSDFSpread());
}

// The font's page entry as the texture built-ins take it: entries the engine registered (a font
// with its own texture gets one covering it), so the value never needs telling apart from an index.
void F_FontGetTexture(RValue& result, CInstance*, CInstance*, int, RValue* a) {
    CFontCV* font = FontOrRaise(a, kNoFontTexture);
    if (font == nullptr) return;
    const TexturePageEntry* entry = font->GetTexture();
    // A font without an entry answers the number -1, so a script gets either a pointer value or a
    // real. The const is cast away just to fit the value; nothing here writes through the pointer.
    if (entry != nullptr) {
        RValue_FromPointer(result, const_cast<TexturePageEntry*>(entry));
    } else {
        RValue_FromReal(result, -1.0);
    }
}

void F_FontSdfSpread(RValue&, CInstance*, CInstance*, int, RValue* a) {
    CFontCV* font = FontOrRaise(a, "font_sdf_spread() - font not found");
    if (font == nullptr) return;
    if (!font->IsFreeType()) {
        Error_Raise("font_sdf_spread() - SDF spread value can only be changed for freetype fonts");
        return;
    }
    const int32_t spread = Arg_GetInt32(a, 1);
    // Both ends are accepted: 2 and 32 pass, 1 and 33 do not. A value out of range only prints to
    // the console and keeps the old spread, whereas a font of the wrong type raises an error
    // above.
    if (spread < 2 || spread > 32) {
        DebugConsole().Output("font_sdf_spread() - specified spread value %d out of range (must be between %d and %d)\n",
                              spread, 2, 32);
        return;
    }
    font->SetSDFSpread(spread);
}

// The number in each row must exceed the highest argument index its function reads, because the
// functions ignore the count they are given: 13 covers index 12 in F_DrawTextExtTransformedColour.
// Both spellings, colour and color, point to the same function, so a change to one row of such a
// pair belongs in the other too.
const BuiltinListEntry kBuiltins[] = {
    {"draw_text", F_DrawText, 3},
    {"draw_text_ext", F_DrawTextExt, 5},
    {"draw_text_colour", F_DrawTextColour, 8},
    {"draw_text_color", F_DrawTextColour, 8},
    {"draw_text_ext_colour", F_DrawTextExtColour, 10},
    {"draw_text_ext_color", F_DrawTextExtColour, 10},
    {"draw_text_transformed", F_DrawTextTransformed, 6},
    {"draw_text_ext_transformed", F_DrawTextExtTransformed, 8},
    {"draw_text_transformed_colour", F_DrawTextTransformedColour, 11},
    {"draw_text_transformed_color", F_DrawTextTransformedColour, 11},
    {"draw_text_ext_transformed_colour", F_DrawTextExtTransformedColour, 13},
    {"draw_text_ext_transformed_color", F_DrawTextExtTransformedColour, 13},
    {"string_width", F_StringWidth, 1},
    {"string_width_ext", F_StringWidthExt, 3},
    {"string_height", F_StringHeight, 1},
    {"string_height_ext", F_StringHeightExt, 3},
    {"draw_set_font", F_DrawSetFont, 1},
    {"draw_get_font", F_DrawGetFont, 0},
    {"draw_set_halign", F_DrawSetHalign, 1},
    {"draw_get_halign", F_DrawGetHalign, 0},
    {"draw_set_valign", F_DrawSetValign, 1},
    {"draw_get_valign", F_DrawGetValign, 0},
    {"font_cache_glyph", F_FontCacheGlyph, 2},
    {"font_enable_sdf", F_FontEnableSdf, 2},
    {"font_get_uvs", F_FontGetUvs, 2},
    {"font_get_info", F_FontGetInfo, 1},
    {"font_get_sdf_enabled", F_FontGetSdfEnabled, 1},
    {"font_get_sdf_spread", F_FontGetSdfSpread, 1},
    {"font_get_texture", F_FontGetTexture, 1},
    {"font_sdf_spread", F_FontSdfSpread, 2},
};

}  // namespace

// The array is static, so the caller must not free it and may keep the pointer. count is written
// without a test and must not be null.
const BuiltinListEntry* Text_Builtins(int* count) {
    *count = static_cast<int>(std::size(kBuiltins));
    return kBuiltins;
}

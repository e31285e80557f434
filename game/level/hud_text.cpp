#include "game/level/hud_text.h"

#include "game/common/game_text.h"

namespace game {

namespace {

const GameText kZero("0");
const GameText kOpen("[");
const GameText kClose("]");

// `v` with leading zeros up to `width` characters (a repeat count of 0 or below gives nothing).
std::string Padded(CInstance* self, const Value& v, double width) {
    const std::string digits = Hud_String(self, v);
    const double fill = width - static_cast<double>(digits.size());
    return Call(self, "string_repeat", {kZero, fill}).Text() + digits;
}

}  // namespace

std::string Hud_String(CInstance* self, const Value& v) { return Call(self, "string", {v}).Text(); }

std::string Hud_EightDigits(CInstance* self, const Value& v) { return Padded(self, v, 8); }

std::string Hud_Bracketed(CInstance* self, const Value& v) {
    return std::string(kOpen.Text()) + Padded(self, v, 2) + kClose.Text();
}

void Hud_Text(CInstance* self, double x, double y, const Value& text) {
    Call(self, "draw_text_transformed", {x, y, text, 1.2, 1.2, Get(self, "image_angle")});
}

void Hud_TextColour(CInstance* self, double x, double y, const Value& text, int32_t c1, int32_t c2, int32_t c3,
                    int32_t c4, double alpha) {
    Call(self, "draw_text_transformed_colour",
         {x, y, text, 1.2, 1.2, Get(self, "image_angle"), c1, c2, c3, c4, alpha});
}

void Hud_Pulse(CInstance* self, const char* counter, const char* step, double bound) {
    Set(self, counter, GetReal(self, counter) + GetReal(self, step));
    if (GreaterEq(GetReal(self, counter), bound) || LessEq(GetReal(self, counter), 0))
        Set(self, step, -GetReal(self, step));
}

}  // namespace game

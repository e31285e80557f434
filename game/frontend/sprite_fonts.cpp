/*
 * Builds three sprite fonts when the obj_bitmap_font instance is created and keeps them in that
 * instance, where SpriteFont_Select finds them by variable name for drawing code. The rest
 * animates two menu decorations. The logo's alarm flips a wobbling flag, and its Draw event
 * advances the wobble and clears the flag after one swing; the moon moves by a fixed amount each
 * step and jumps back.
 */
#include "game/frontend/sprite_fonts.h"

#include <cmath>

#include "game/common/game_objects.h"
#include "game/common/game_text.h"
#include "game_assets.h"

namespace game {

namespace {
// Each font's characters in the order of its sprite's frames.
const GameText kMap1("!@#$%&*()_+~`-={}|[]\\':;\",./<>? 1234567890ABCDEFGHIJKLMNOPQRSTUVWXYZ");
// None of the three maps holds lowercase letters, so text for these fonts has to be in capitals.
const GameText kMap2(" !@#$%&()-=+[]/?;:.,><'\"1234567890ABCDEFGHIJKLMNOPQRSTUVWXYZ");
const GameText kMap3(" 1234567890ABCDEFGHIJKLMNOPQRSTUVWXYZ!@?=:[]-+.,");
constexpr int32_t kFontSprite1 = assets::sprite::spr_font_big;
constexpr int32_t kFontSprite2 = assets::sprite::spr_font_medium;
constexpr int32_t kFontSprite3 = assets::sprite::spr_font_small;
constexpr double kTwoPi = 6.283185307179586;
}  // namespace

void SpriteFont_Select(CInstance* self, const char* fontVariable) {
    CInstance* holder = FirstOf(self, kObjBitmapFont);
    if (holder == nullptr) return;
    Call(self, "draw_set_font", {Get(holder, fontVariable)});
}

GAME_EVENT(cvx_Object_obj_bitmap_font_Create_0) {
    Set(self, "map_string_1", kMap1);
    Set(self, "map_string_2", kMap2);
    Set(self, "map_string_3", kMap3);
    // Needs the map strings set above; false turns proportional spacing off and 0 adds no gap.
    Set(self, "bitmap_font_1", Call(self, "font_add_sprite_ext", {kFontSprite1, Get(self, "map_string_1"), false, 0}));
    Set(self, "bitmap_font_2", Call(self, "font_add_sprite_ext", {kFontSprite2, Get(self, "map_string_2"), false, 0}));
    Set(self, "bitmap_font_3", Call(self, "font_add_sprite_ext", {kFontSprite3, Get(self, "map_string_3"), false, 0}));
}

// obj_logo_menu: the menu logo that now and then wobbles sideways.
GAME_EVENT(cvx_Object_obj_logo_menu_Create_0) {
    Call(self, "randomize");
    Call(self, "alarm_set", {0, 1});
    Set(self, "wobbling", false);
    Set(self, "wobble", 0);
    Set(self, "wobble_length", 0.8);
    Set(self, "wobble_speed", 0.5);
    Set(self, "wobble_intensity", 2);
}

GAME_EVENT(cvx_Object_obj_logo_menu_Alarm_0) {
    Set(self, "wobbling", !GetBool(self, "wobbling"));
    Call(self, "alarm_set", {0, Call(self, "irandom_range", {60, 180})});
}

GAME_EVENT(cvx_Object_obj_logo_menu_Draw_0) {
    if (GetBool(self, "wobbling")) Set(self, "wobble", GetReal(self, "wobble") + GetReal(self, "wobble_speed"));
    // round(0.8) is 1, so a wobble is one full turn: at 0.5 a draw, 6.0 is still under 6.28 and
    // the 13th draw's 6.5 ends it. Resetting before the sine puts the logo back at its own x in
    // that same draw.
    if (Greater(GetReal(self, "wobble"), std::round(GetReal(self, "wobble_length")) * kTwoPi)) {
        Set(self, "wobbling", false);
        Set(self, "wobble", 0);
    }
    const double dx = std::sin(GetReal(self, "wobble")) * GetReal(self, "wobble_intensity");
    Call(self, "draw_sprite", {Get(self, "sprite_index"), Get(self, "image_index"), GetReal(self, "x") + dx,
                               Get(self, "y")});
}

// obj_moon_menu: drifts down and left across the menu and starts over.
GAME_EVENT(cvx_Object_obj_moon_menu_Step_0) {
    Set(self, "x", GetReal(self, "x") - 0.4);
    Set(self, "y", GetReal(self, "y") + 0.3);
    // From y 96 at 0.3 a step this takes about 1347 steps, while x falls from 640 to about 101.
    if (Greater(GetReal(self, "y"), 500)) {
        Set(self, "x", 640);
        Set(self, "y", 96);
    }
}

}  // namespace game

// The story screens and the credits. obj_cutscene_begin (the opening story) and obj_cutscene_end
// (the ending) type their lines one character every second step under a black veil that clears,
// hold each line, and fade to black between pages; a skip darkens the screen and leaves at the next
// dark moment. obj_credits scrolls a picture and the credits up from below the room and returns to
// the boot room once they have passed.
#include <algorithm>

#include "game/common/game_text.h"
#include "game_assets.h"
#include "game/frontend/frontend_common.h"
#include "game/frontend/sprite_fonts.h"

namespace game {

namespace {

const GameText kOpening[] = {
    GameText("Year 2089. The lunar colony of Vasko Base hums under a silent, black sky.."),
    GameText("Thousands of workers build the first city on the Moon..."),
    GameText("Then, without warning, the Kravn fleet lands on the Moon...."),
    GameText("..."),
    GameText("ATTENTION ALL CREWS.."),
    GameText("Hostile forces in every dome.."),
    GameText("Evacuate now. This is not a drill. Move!"),
    GameText("..."),
    GameText("Grumbling, a construction worker puts his helmet on."),
    GameText("Whatever it takes, I'm getting out of here alive, he thinks. Go!"),
    GameText("Blaster in hand, he heads for the last escape module left at the far side dock....")
};
// One page only: the first three lines take 299, 247 and 341 steps, 887 together, so the last one
// starts typing just before the fade sets in after 900.
const GameText kEnding[] = {
    GameText("The escape module breaks free of the Moon's pull."),
    GameText("Behind it, a base burns"),
    GameText("Somewhere out there, the ones who sent the fleet are waiting for him.."),
    GameText("KRAVN CORP")
};
// Drawn with bitmap_font_2, so its characters must come from that font's map, kMap2 in
// sprite_fonts.cpp.
const GameText kCreditsText(
    "VASK AND LAMMI STUDIO PRESENTS\n"
    "\n"
    "\n"
    "CAST\n"
    "\n"
    "PROGRAMMING AND ENGINE - ORREN VASK\n"
    "\n"
    "GAME DESIGN AND DIRECTION - ORREN VASK\n"
    "\n"
    "ART, SPRITES AND ANIMATION - IDA SORVAL\n"
    "\n"
    "LEVEL DESIGN AND BOSSES - MIKO RANTA\n"
    "\n"
    "MUSIC AND SOUND EFFECTS - TEO LAMMI\n"
    "\n"
    "STORY AND TEXTS - IDA SORVAL\n"
    "\n"
    "MENUS AND FRONT END - PIRA HOLM\n"
    "\n"
    "PRODUCTION AND SUPPORT - ANSSI KOIVU\n"
    "\n"
    "\n"
    "CONTRIBUTOR\n"
    "\n"
    "LUMI ARVONEN (EXTRA LEVEL ART)\n"
    "\n"
    "\n"
    "TESTERS\n"
    "\n"
    "KAI NUMMIO\n"
    "\n"
    "ELSA TORNQVIST\n"
    "\n"
    "JUHO PAASI\n"
    "\n"
    "RIIKKA LEHTO\n"
    "\n"
    "SAMU KARVONEN\n"
    "\n"
    "\n"
    "VEERA AALTO\n"
    "\n"
    "NIKO HEINO\n"
    "\n"
    "MARJA SUOMI\n"
    "\n"
    "TOPI KANERVA\n"
    "\n"
    "AINO LAAKSO\n"
    "\n"
    "\n"
    "\n"
    "\"THE MOON IS A HARSH PLACE TO WORK,\n"
    "BUT THE VIEW IS WORTH EVERY SHIFT.\"\n"
    "- AN OLD LUNAR CONSTRUCTION SAYING");
const GameText kEmpty("");

constexpr int32_t kSpriteVeil = assets::sprite::spr_black;
constexpr int32_t kSpriteBackdrop2 = assets::sprite::spr_story_1;
constexpr int32_t kSpriteBackdrop3 = assets::sprite::spr_story_2;
constexpr int32_t kSpriteCreditsPicture = assets::sprite::spr_credits_picture;
constexpr int32_t kStoryFont = assets::font::fnt_balloon;
constexpr int32_t kBootRoom = assets::room::rm_intro;
constexpr int32_t kMenuRoom = assets::room::rm_menu;
constexpr int32_t kCreditsRoom = assets::room::rm_credits;
constexpr int32_t kStageRoom = assets::room::rm_secret;

template <size_t N>
void StoryCreate(CInstance* self, const GameText (&lines)[N]) {
    Set(self, "str", kEmpty);
    Set(self, "print", kEmpty);
    Set(self, "letter", 0);
    Set(self, "next", 0);
    Set(self, "alpha_var", 1);
    Set(self, "fadeout", false);
    Set(self, "screen_timer", 0);
    Set(self, "intro_jump", false);
    Set(self, "strings", Call(self, "array_create", {static_cast<double>(N), kEmpty}));
    for (size_t i = 0; i < N; ++i) SetElement(self, "strings", static_cast<int32_t>(i), lines[i]);
}

// Steps 1 to 6 of a story screen: the veil, the typing, the line advance and the page timer.
void StoryType(CInstance* self, bool opening) {
    const double alpha = GetReal(self, "alpha_var");
    // The veil moves 0.005 a step, so 150 steps between 0.25 and 1. It stops at 0.25 when
    // clearing, which leaves the picture dimmed, and std::min lands it on exactly 1, the value
    // DarkMoment tests for.
    Set(self, "alpha_var", GetBool(self, "fadeout") ? std::min(alpha + 0.005, 1.0) : std::max(alpha - 0.005, 0.25));
    Set(self, "letter", GetReal(self, "letter") + 0.5);
    Set(self, "print", Call(self, "string_copy", {Get(self, "str"), 1, Get(self, "letter")}));
    const double pageEnd = opening ? 980 : 900;
    // The opening stops advancing once its page timer reaches 980, which holds next on the page's
    // last line for the Step event's comparisons; the ending goes on advancing through its fade.
    if (!opening || Less(GetReal(self, "screen_timer"), 980)) {
        const double length = CallReal(self, "string_length", {Get(self, "str")});
        const double lines = CallReal(self, "array_length_1d", {Get(self, "strings")});
        // At half a letter a step, the extra 100 letters hold the finished line for about 200
        // steps. The test on next keeps the index inside strings once the last line is reached.
        if (Greater(GetReal(self, "letter"), length + 100) && Less(GetReal(self, "next"), lines - 1)) {
            Set(self, "letter", 0);
            Set(self, "next", GetReal(self, "next") + 1);
        }
    }
    Set(self, "str", GetElement(self, "strings", static_cast<int32_t>(GetReal(self, "next"))));
    if (Greater(GetReal(self, "screen_timer"), pageEnd)) {
        Set(self, "fadeout", true);
    } else {
        Set(self, "screen_timer", GetReal(self, "screen_timer") + 1);
    }
}

bool DarkMoment(CInstance* self) { return GetBool(self, "fadeout") && Equal(GetReal(self, "alpha_var"), 1); }

// Step 8: a skip press darkens the screen for good.
void StorySkip(CInstance* self) {
    if (!GetBool(self, "intro_jump") &&
        (KeyPressed(self, kKeyZ) || KeyPressed(self, kKeyEnter) || KeyPressed(self, kKeySpace) ||
         PadPressed(self, kPadFace1) || PadPressed(self, kPadFace3))) {
        Set(self, "intro_jump", true);
    }
    // Repeated each step, and called last in both Step events, so after a skip it overrides a
    // fadeout that the opening has just cleared.
    if (GetBool(self, "intro_jump")) Set(self, "fadeout", true);
}

void StoryDraw(CInstance* self, double textX) {
    Call(self, "draw_set_colour", {kColourWhite});
    Call(self, "draw_set_halign", {0});
    Call(self, "draw_set_valign", {0});
    Call(self, "draw_set_font", {kStoryFont});
    Call(self, "draw_text", {textX, 300, Get(self, "print")});
    // Drawn after the text, so the veil darkens the text too; 640 and 360 are scale factors for
    // the sprite, not a size in pixels.
    Call(self, "draw_sprite_ext", {kSpriteVeil, 0, 0, 0, 640, 360, 0, kColourWhite, Get(self, "alpha_var")});
}

}  // namespace

GAME_EVENT(cvx_Object_obj_cutscene_begin_Create_0) { StoryCreate(self, kOpening); }

GAME_EVENT(cvx_Object_obj_cutscene_begin_Step_0) {
    StoryType(self, true);
    if (DarkMoment(self)) {
        // Without this reset StoryType would find the timer still past the page end and start the
        // fade again at once.
        Set(self, "screen_timer", 0);
        const double next = GetReal(self, "next");
        if (Equal(next, 2)) {
            Set(self, "sprite_index", kSpriteBackdrop2);
        } else if (Equal(next, 6)) {
            Set(self, "sprite_index", kSpriteBackdrop3);
        } else if (Equal(next, 10) || GetBool(self, "intro_jump")) {
            Call(self, "room_goto", {kMenuRoom});
        } else {
            Set(self, "fadeout", false);
        }
    }
    StorySkip(self);
}

GAME_EVENT(cvx_Object_obj_cutscene_begin_Draw_64) { StoryDraw(self, 60); }

GAME_EVENT(cvx_Object_obj_cutscene_end_Create_0) { StoryCreate(self, kEnding); }

GAME_EVENT(cvx_Object_obj_cutscene_end_Step_0) {
    StoryType(self, false);
    if (DarkMoment(self)) {
        const bool lostLife = GetGlobal("lost_lifes").Bool();
        // The credits need both a score of at most 500000 and a lost life: 500000 with a lost life
        // goes there, while 500001, or 500000 without a lost life, goes to kStageRoom.
        Call(self, "room_goto", {LessEq(GetReal(self, "score"), 500000) && lostLife ? kCreditsRoom : kStageRoom});
    }
    StorySkip(self);
}

GAME_EVENT(cvx_Object_obj_cutscene_end_Draw_64) { StoryDraw(self, 110); }

GAME_EVENT(cvx_Object_obj_credits_Create_0) {
    Set(self, "text", kCreditsText);
    Set(self, "x", GetReal(self, "room_width") / 2);
    Set(self, "y", GetReal(self, "room_height") + 40);
    Set(self, "height", Call(self, "string_height", {Get(self, "text")}));
    Set(self, "timer", 300);
}

GAME_EVENT(cvx_Object_obj_credits_Step_0) {
    Set(self, "y", GetReal(self, "y") - 0.5);
    // The text is drawn 100 below y, so by this measure its lower end is still about 100 pixels
    // down the room here. The 300 timer steps keep scrolling for about 150 more, which carries it
    // out of the top.
    if (LessEq(GetReal(self, "y"), -GetReal(self, "height"))) {
        Set(self, "timer", GetReal(self, "timer") - 1);
        if (LessEq(GetReal(self, "timer"), 0)) {
            Call(self, "instance_destroy");
            Call(self, "room_goto", {kBootRoom});
        }
    }
}

GAME_EVENT(cvx_Object_obj_credits_Draw_0) {
    SpriteFont_Select(self, "bitmap_font_2");
    // Alignment 1 centres each line on x, which Create put in the middle of the room.
    Call(self, "draw_set_halign", {1});
    Call(self, "draw_sprite", {kSpriteCreditsPicture, Get(self, "image_index"), Get(self, "x"), Get(self, "y")});
    Call(self, "draw_text", {Get(self, "x"), GetReal(self, "y") + 100, Get(self, "text")});
}

}  // namespace game

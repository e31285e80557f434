// obj_menu's drawing: the page the menu's flags select with the highlighted entry pulsing (or shown
// as chosen during a transition), the volume bars, the gamepad picture with the mapped button
// marked, the footer, the cursor arrow beside the highlighted entry, and the scanlines and the
// full-screen setting every frame.
#include <string>

#include "game/common/game_text.h"
#include "game_assets.h"
#include "game/frontend/frontend_common.h"
#include "game/frontend/sprite_fonts.h"

namespace game {

namespace {

// Draws the menu from the state the Step event left and changes none of its page flags or cursor
// values. DrawPage picks one of three pages from opt_menu_active and opt_control_active, draws its
// rows through Entry and returns the row of the highlight. The Draw event then uses that row to
// place the arrow, so text and arrow share the same 20-pixel row spacing. Volumes, difficulty and
// button labels are read from the globals on each draw, so a changed option shows without being
// passed on.
const GameText kStartGame("START GAME");
const GameText kOptions("OPTIONS");
const GameText kTopScores("TOP SCORES");
const GameText kCredits("CREDITS");
const GameText kQuitGame("QUIT GAME");
const GameText kFullscreenOn("FULL SCREEN: ON");
const GameText kFullscreenOff("FULL SCREEN: OFF");
const GameText kScanlinesOn("SCANLINES: ON");
const GameText kScanlinesOff("SCANLINES: OFF");
const GameText kMusic("MUSIC: ");
const GameText kSfx("SFX: ");
const GameText kControllers("CONTROLLERS");
const GameText kEasy("DIFFICULTY: EASY");
const GameText kNormal("DIFFICULTY: NORMAL");
const GameText kHard("DIFFICULTY: HARD");
const GameText kBack("BACK");
const GameText kFire("FIRE: '");
const GameText kJump("JUMP: '");
const GameText kGrenade("GRENADE: '");
const GameText kPause("PAUSE: '");
const GameText kQuote("'");
const GameText kGameBy("A GAME BY ");
const GameText kAuthor("ORREN VASK");
const GameText kComposer("MUSIC: T. LAMMI");
const GameText kA("A");
const GameText kB("B");
const GameText kX("X");
const GameText kY("Y");
const GameText kStart("START");
const GameText kSelect("SELECT");

constexpr int32_t kObjMoonGround = assets::object::obj_menu_moon_ground;
constexpr int32_t kSpriteBar = assets::sprite::spr_menu_bar;
constexpr int32_t kSpriteGamepad = assets::sprite::spr_menu_gamepad;
constexpr int32_t kSpriteIndicator = assets::sprite::spr_menu_indicator;
constexpr int32_t kSpriteScanlines = assets::sprite::spr_scanlines;
constexpr double kEntryX = 270;

// Row 0 lies at 180 and row 6 at 300. The volume bars at 225 and 245 sit 5 pixels below the tops
// of rows 2 and 3, so they must move along with any change here.
double RowY(int row) { return 180 + 20 * row; }

// Chosen is used on the main page alone, while activate_menu marks a transition.
enum class Style { Plain, Pulse, Chosen };

void Entry(CInstance* self, double y, const Value& text, Style style) {
    const Value angle = Get(self, "image_angle");
    if (style == Style::Plain) {
        Call(self, "draw_text_transformed", {kEntryX, y, text, 1.5, 1.5, angle});
    } else if (style == Style::Pulse) {
        // The four colours run clockwise from the top left corner, so the text shades from blue at
        // the top to cyan at the bottom.
        Call(self, "draw_text_transformed_color", {kEntryX, y, text, 1.5, 1.5, angle, kColourBlue, kColourBlue,
                                                   kColourCyan, kColourCyan, Frontend_PulseAlpha(self)});
    } else {
        Call(self, "draw_text_transformed_color",
             {kEntryX, y, text, 1.5, 1.5, angle, kColourGreen, kColourLime, kColourGreen, kColourLime, 1});
    }
}

// Lit segments up to the volume's tenth count, dark after it.
void VolumeBar(CInstance* self, const char* countVariable, double volume, double y) {
    Set(self, countVariable, volume * 10);
    for (Set(self, "i", 1); Less(GetReal(self, "i"), 11); Set(self, "i", GetReal(self, "i") + 1)) {
        const double i = GetReal(self, "i");
        const int frame = LessEq(i, GetReal(self, countVariable)) ? 0 : 1;
        Call(self, "draw_sprite", {kSpriteBar, frame, 335 + 12 * i, y});
    }
}

// Where a label's button lies on the pad picture; false for a label the row has no place for.
bool ButtonSpot(int row, const Value& label, double* x, double* y) {
    // Points at the file's label constants, which live as long as the static tables below.
    struct Spot {
        const GameText* label;
        double x, y;
    };
    static const Spot kFaces[] = {{&kA, 463, 194}, {&kB, 469, 188}, {&kX, 457, 188}, {&kY, 463, 182}};
    static const Spot kMenus[] = {{&kStart, 447, 187}, {&kSelect, 434, 187}};
    const auto find = [&](const Spot* spots, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            if (Same(label, Value(*spots[i].label))) {
                *x = spots[i].x;
                *y = spots[i].y;
                return true;
            }
        }
        return false;
    };
    // Row 3 is PAUSE and looks only among START and SELECT; the action rows look only among the
    // four face buttons. So X gives 457, 188 on row 0 but false on row 3. x and y are written only
    // on a match, so the caller has to test the result first.
    return row == 3 ? find(kMenus, std::size(kMenus)) : find(kFaces, std::size(kFaces));
}

// The head already ends in the opening quote, so "FIRE: '" and the label A become FIRE: 'A'.
Value Joined(const GameText& head, const Value& label) {
    return Value(std::string(head.Text()) + label.Text() + kQuote.Text());
}

// Draws the page; answers the arrow's row, or -1 when no page is drawn.
int DrawPage(CInstance* self) {
    // cur_menu_item, not pre_menu_item, so the confirmed entry stays highlighted during a
    // transition although the cursor has already been reset.
    const double item = GetReal(self, "cur_menu_item");
    const bool options = GetBool(self, "opt_menu_active");
    const bool controls = GetBool(self, "opt_control_active");
    const auto highlighted = [&](int k) { return Equal(item, k); };
    if (!options && !controls && GreaterEq(item, 0) && LessEq(item, 4)) {
        const GameText* entries[] = {&kStartGame, &kOptions, &kTopScores, &kCredits, &kQuitGame};
        const Style chosen = GetBool(self, "activate_menu") ? Style::Chosen : Style::Pulse;
        int row = -1;
        for (int k = 0; k < 5; ++k) {
            Entry(self, RowY(k), *entries[k], highlighted(k) ? chosen : Style::Plain);
            if (highlighted(k)) row = k;
        }
        return row;
    }
    if (options && !controls && GreaterEq(item, 0) && LessEq(item, 6)) {
        const double skill = GlobalReal("player_skill");
        // A value other than 1, 2 or 3 leaves a null entry. The loop skips its text but keeps its
        // place, so BACK remains row 6.
        const GameText* difficulty = Equal(skill, 1) ? &kEasy : Equal(skill, 2) ? &kNormal : Equal(skill, 3) ? &kHard : nullptr;
        const GameText* entries[] = {GlobalBool("fullscreen") ? &kFullscreenOn : &kFullscreenOff,
                                     GlobalBool("scanlines") ? &kScanlinesOn : &kScanlinesOff,
                                     &kMusic, &kSfx, &kControllers, difficulty, &kBack};
        int row = -1;
        for (int k = 0; k < 7; ++k) {
            if (entries[k] != nullptr) Entry(self, RowY(k), *entries[k], highlighted(k) ? Style::Pulse : Style::Plain);
            if (highlighted(k)) {
                row = k;
                // Plain rows are drawn with the current draw alpha, so it is set to full for the
                // rows after the highlighted one.
                Call(self, "draw_set_alpha", {1});
            }
            if (k == 2) VolumeBar(self, "mus_count_tmp", GlobalReal("music_volume"), 225);
            if (k == 3) VolumeBar(self, "sfx_count_tmp", GlobalReal("sfx_volume"), 245);
        }
        return row;
    }
    if (controls && GreaterEq(item, 0) && LessEq(item, 4)) {
        Call(self, "draw_sprite", {kSpriteGamepad, 0, 440, 200});
        // In the order of the rows, since k indexes the labels, the heads and the highlight alike.
        const Value labels[] = {GetGlobal("joypad_button_1"), GetGlobal("joypad_button_2"),
                                GetGlobal("joypad_button_3"), GetGlobal("joypad_button_start")};
        for (int k = 0; k < 4; ++k) {
            double x = 0, y = 0;
            if (highlighted(k) && ButtonSpot(k, labels[k], &x, &y)) Call(self, "draw_sprite", {kSpriteIndicator, 0, x, y});
        }
        const GameText* heads[] = {&kFire, &kJump, &kGrenade, &kPause};
        int row = -1;
        for (int k = 0; k < 5; ++k) {
            // BACK is item 4 on this page but is drawn on row 6, at the same height as on the
            // options page. The drawn row is what gets returned, so the arrow lands beside it.
            const int drawnRow = k == 4 ? 6 : k;
            const Value text = k == 4 ? Value(kBack) : Joined(*heads[k], labels[k]);
            Entry(self, RowY(drawnRow), text, highlighted(k) ? Style::Pulse : Style::Plain);
            if (highlighted(k)) {
                row = drawnRow;
                Call(self, "draw_set_alpha", {1});
            }
        }
        return row;
    }
    return -1;
}

}  // namespace

GAME_EVENT(cvx_Object_obj_menu_Draw_0) {
    SpriteFont_Select(self, "bitmap_font_2");
    Call(self, "draw_set_halign", {0});
    Frontend_Pulse(self);
    SetOn(Value(kObjMoonGround), "y", 110);
    const int row = DrawPage(self);
    // With no page drawn the arrow keeps its last position.
    if (row >= 0) {
        const Value arrow = Get(self, "option_arrow");
        // Shifts the arrow left by up to 10 pixels as time goes from 0 to 25: at 0 it is at x 240,
        // at 10 it is at 236, at 25 it is at 230.
        SetOn(arrow, "x", 240 - Lerp(0, 10, GetReal(self, "time") / 25));
        // Stays 7 pixels above RowY, so row 3 gives 233 beside text at 240. Row 0 gives the 173
        // used when the arrow is created.
        SetOn(arrow, "y", 173 + 20 * row);
    }
    SpriteFont_Select(self, "bitmap_font_1");
    Call(self, "draw_set_halign", {0});
    Call(self, "draw_text", {20, 330, kGameBy});
    Call(self, "draw_text", {20, 340, kAuthor});
    Call(self, "draw_text", {505, 340, kComposer});
}

// This is the Draw GUI End event, which comes after the room and the other GUI drawing, so the
// scanlines cover them all. The window mode is set from the global on each pass, which is why
// switching the option only has to change that global.
GAME_EVENT(cvx_Object_obj_menu_Draw_75) {
    if (GlobalBool("scanlines")) Call(self, "draw_sprite", {kSpriteScanlines, 0, 0, 0});
    Call(self, "window_set_fullscreen", {GlobalBool("fullscreen")});
}

}  // namespace game

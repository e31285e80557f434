// obj_balloon: the speech balloon over the player's head. It follows the player, types its line
// a character every four drawn frames, wrapped to the balloon's width, and goes after 150 steps.
#include <string>
#include <unordered_set>

#include "game/common/game_colours.h"
#include "game/player/player_internal.h"

namespace game {

using namespace player;

namespace {

// The balloon's font and the width its text is wrapped to.
constexpr int32_t kBalloonFont = assets::font::fnt_balloon;
constexpr double kTextWidth = 77;
// Steps the balloon stays up.
constexpr double kLifetime = 150;

// Lines the draw has wrapped, as they came out, with the width (the font is always the balloon's).
// Wrapping a wrapped line again changes nothing, so a line found here is drawn as it stands instead
// of being measured a character at a time in every drawn frame. Emptied when it fills.
constexpr size_t kWrappedLinesKept = 256;
std::unordered_set<std::string>& WrappedLines() {
    static std::unordered_set<std::string> lines;
    return lines;
}
std::string WrappedKey(const std::string& text, double width) {
    std::string key(reinterpret_cast<const char*>(&width), sizeof width);
    return key += text;
}

}  // namespace

GAME_EVENT(cvx_Object_obj_balloon_Create_0) {
    Set(self, "text_current", 0);
    Set(self, "text_width", kTextWidth);
    Set(self, "char_current", 1);
    Set(self, "char_speed", 0.25);
    Set(self, "text_x", GetReal(self, "x") - 5);
    Set(self, "text_y", GetReal(self, "y") - 20);
    Set(self, "dialog_timer", kLifetime);
    Set(self, "depth", -1);
}

GAME_EVENT(cvx_Object_obj_balloon_Step_0) {
    Set(self, "player", Call(self, "instance_find", {assets::object::obj_player, 0}));
    const Value player = Get(self, "player");
    if (Found(player)) {
        Set(self, "x", GetOn(player, "x").Real() + 10);
        Set(self, "y", GetOn(player, "y").Real() - 34);
    }
    Set(self, "text_x", GetReal(self, "x") - 5);
    const bool shortLine = Equal(GetReal(self, "sprite_index"), assets::sprite::spr_balloon_alert);
    Set(self, "text_y", GetReal(self, "y") - (shortLine ? 20 : 33));
    if (Greater(GetReal(self, "dialog_timer"), 0)) {
        Add(self, "dialog_timer", -1);
    } else {
        Call(self, "instance_destroy");
    }
}

GAME_EVENT(cvx_Object_obj_balloon_Draw_0) {
    Call(self, "draw_self");
    Call(self, "draw_set_font", {kBalloonFont});
    Call(self, "draw_set_halign", {0});
    Call(self, "draw_set_valign", {0});
    Call(self, "draw_set_colour", {kColourBlack});
    const auto line = static_cast<int32_t>(GetReal(self, "text_current"));
    if (Less(GetReal(self, "char_current"), CallReal(self, "string_length", {GetElement(self, "text", line)}))) {
        Add(self, "char_current", GetReal(self, "char_speed"));
    }
    const Value current = GetElement(self, "text", line);
    const double width = GetReal(self, "text_width");
    if (!current.IsString() || WrappedLines().count(WrappedKey(current.Text(), width)) == 0) {
        const std::string wrapped = scp_player_balloon(self, current.Text(), width);
        SetElement(self, "text", line, wrapped);
        if (WrappedLines().size() >= kWrappedLinesKept) WrappedLines().clear();
        WrappedLines().insert(WrappedKey(wrapped, width));
    }
    const Value shown = Call(self, "string_copy", {GetElement(self, "text", line), 1, Get(self, "char_current")});
    Call(self, "draw_text", {Get(self, "text_x"), Get(self, "text_y"), shown});
}

}  // namespace game

// obj_leaderboard (object 96), the top-score screen over the main menu: asks the leaderboard
// extension for ranks 1 to 10 of the game's board, fills its table from the reply, and shows the
// headings, the ranked rows and a blinking BACK until Z, Enter or pad face button 1 closes it.
#include <string>

#include "game/common/game_text.h"
#include "game/frontend/frontend_common.h"
#include "game/frontend/sprite_fonts.h"
#include "game/level/settings_scripts.h"

namespace game {

namespace {

const GameText kScoreGet("score_get:");
const GameText kId("id");
const GameText kEntries("entries");
const GameText kDefault("default");
const GameText kName("name");
const GameText kScore("score");
const GameText kRank("rank");
const GameText kEmpty("");
const GameText kHiScores("HI SCORES");
const GameText kHeading(" RANK NAME          SCORE");
const GameText kBack("BACK");
const GameText kSpace(" ");

constexpr int32_t kRows = 10;
constexpr int32_t kDsMap = 1;
constexpr int32_t kDsList = 2;

bool IsNumber(const Value& value) {
    return value.Kind() == VALUE_REAL || value.Kind() == VALUE_INT32 || value.Kind() == VALUE_INT64 ||
           value.Kind() == VALUE_BOOL;
}

// A field of a row as the table keeps it: a name is text, a score and a rank are numbers; anything
// else (missing, or of the other kind) leaves the row's default, so the row is not drawn.
Value Field(CInstance* self, const Value& entry, const GameText& key, bool text) {
    const Value value = Call(self, "ds_map_find_value", {entry, key});
    if (text) return value.IsString() ? value : Value(kEmpty);
    return IsNumber(value) ? value : Value(0);
}

// Fills the table from a decoded reply. Each row is checked before it is read: a reply that the
// server or a damaged store got wrong leaves rows out rather than ending the game.
void ReadRows(CInstance* self, const Value& map) {
    if (!CallBool(self, "ds_map_is_list", {map, kEntries})) return;
    const Value list = Call(self, "ds_map_find_value", {map, kEntries});
    if (!IsNumber(list) || !CallBool(self, "ds_exists", {list, kDsList})) return;
    const double size = CallReal(self, "ds_list_size", {list});
    for (int32_t k = 0; k < static_cast<int32_t>(size); ++k) {
        const Value entry = Call(self, "ds_list_find_value", {list, k});
        if (!IsNumber(entry) || !CallBool(self, "ds_list_is_map", {list, k}) ||
            !CallBool(self, "ds_exists", {entry, kDsMap}))
            continue;
        SetElement(self, "steam_name", k, Field(self, entry, kName, true));
        SetElement(self, "steam_score", k, Field(self, entry, kScore, false));
        SetElement(self, "steam_rank", k, Field(self, entry, kRank, false));
    }
}

std::string Spaced(CInstance* self, const Value& value) {
    return std::string(kSpace.Text()) + Call(self, "string", {value}).Text();
}

}  // namespace

GAME_EVENT(cvx_Object_obj_leaderboard_Create_0) {
    Set(self, "xpos", 210);
    Set(self, "ypos", 80);
    Set(self, "time", 0);
    Set(self, "increase", 1);
    Set(self, "score_get", Call(self, "steam_download_scores", {Leaderboard_Name(), 1, 10}));
    Call(self, "show_debug_message", {kScoreGet});
    Call(self, "show_debug_message", {Get(self, "score_get")});
    Set(self, "can_draw", false);
    Set(self, "steam_name", Call(self, "array_create", {kRows, kEmpty}));
    Set(self, "steam_score", Call(self, "array_create", {kRows, 0}));
    Set(self, "steam_rank", Call(self, "array_create", {kRows, 0}));
    Call(self, "alarm_set", {0, 1});
}

GAME_EVENT(cvx_Object_obj_leaderboard_Alarm_0) {
    Call(self, "steam_update");
    Call(self, "alarm_set", {0, Get(self, "room_speed")});
}

GAME_EVENT(cvx_Object_obj_leaderboard_Step_0) {
    Set(self, "back", KeyPressed(self, kKeyZ) || KeyPressed(self, kKeyEnter) || PadPressed(self, kPadFace1));
    if (GetBool(self, "back")) Call(self, "instance_destroy");
}

GAME_EVENT(cvx_Object_obj_leaderboard_Other_69) {
    const Value asyncLoad = Get(self, "async_load");
    const Value id = Call(self, "ds_map_find_value", {asyncLoad, kId});
    Call(self, "show_debug_message", {id});
    if (id.IsUndefined() || !Same(id, Get(self, "score_get"))) return;
    const Value entries = Call(self, "ds_map_find_value", {asyncLoad, kEntries});
    if (!entries.IsString()) return;
    const Value map = Call(self, "json_decode", {entries});
    if (Less(map.Real(), 0)) return;
    if (CallBool(self, "ds_map_exists", {map, kDefault})) {
        Call(self, "ds_map_destroy", {map});
        return;
    }
    ReadRows(self, map);
    Call(self, "ds_map_destroy", {map});
    Set(self, "can_draw", true);
}

GAME_EVENT(cvx_Object_obj_leaderboard_Draw_0) {
    Call(self, "draw_self");
    SpriteFont_Select(self, "bitmap_font_2");
    Call(self, "draw_set_halign", {0});
    Call(self, "draw_text", {300, 50, kHiScores});
    const double xpos = GetReal(self, "xpos");
    Call(self, "draw_text", {xpos, 90, kHeading});
    const Value angle = Get(self, "image_angle");
    if (GetBool(self, "can_draw")) {
        for (Set(self, "i", 0); Less(GetReal(self, "i"), kRows); Set(self, "i", GetReal(self, "i") + 1)) {
            const int32_t i = static_cast<int32_t>(GetReal(self, "i"));
            if (!Greater(GetElement(self, "steam_rank", i).Real(), 0)) continue;
            const double y = GetReal(self, "ypos") + 20 + 10 * i;
            const auto row = [&](int32_t align, double x, const std::string& text) {
                Call(self, "draw_set_halign", {align});
                Call(self, "draw_text_transformed_colour",
                     {x, y, text, 1, 1, angle, kColourLime, kColourLime, kColourTeal, kColourTeal, 1});
            };
            row(2, xpos + 38, Spaced(self, GetElement(self, "steam_rank", i)));
            row(0, xpos + 42,
                std::string(kSpace.Text()) + Call(self, "string_upper", {GetElement(self, "steam_name", i)}).Text());
            row(2, xpos + 200, Spaced(self, GetElement(self, "steam_score", i)));
        }
    }
    Frontend_Pulse(self);
    Call(self, "draw_set_alpha", {Frontend_PulseAlpha(self)});
    Call(self, "draw_set_halign", {0});
    Call(self, "draw_text_transformed", {xpos, 238, kBack, 1.5, 1.5, angle});
    Call(self, "draw_set_alpha", {1});
}

}  // namespace game

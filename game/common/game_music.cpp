/*
 * Loads the music's audio group and starts songs from it once they can play. Music_LoadGroup
 * leaves its outcome in two globals, music_loading and music_unavailable, and Music_Unavailable
 * answers from the second. Music_Start asks Music_Ready first, which checks the group the song
 * itself belongs to.
 */
#include "game/common/game_music.h"

#include "game/common/game_text.h"

namespace game {

namespace {

constexpr int32_t kMusicGroup = 1;
const GameText kMissing(
    "The music file audiogroup1.dat is missing or unreadable beside the game's data file: playing without music");

}  // namespace

void Music_LoadGroup(CInstance* self) {
    // A group already loaded or loading refuses a second load; only a group still unloaded after the
    // call has failed.
    const bool started = CallBool(self, "audio_group_load", {kMusicGroup});
    if (started || GlobalBool("music_loading") || CallBool(self, "audio_group_is_loaded", {kMusicGroup})) {
        SetGlobal("music_loading", true);
    } else if (!GlobalBool("music_unavailable")) {
        // The flag is also the guard of this branch, so later failed calls stay silent.
        SetGlobal("music_unavailable", true);
        Call(self, "show_debug_message", {kMissing});
    }
    Call(self, "audio_group_set_gain", {kMusicGroup, GetGlobal("music_volume"), 0});
}

bool Music_Unavailable() { return GlobalBool("music_unavailable"); }

bool Music_Ready(CInstance* self, const Value& song) {
    return CallBool(self, "audio_group_is_loaded", {Call(self, "audio_sound_get_audio_group", {song})});
}

bool Music_Start(CInstance* self, const Value& song) {
    if (!Music_Ready(self, song)) return false;
    return CallReal(self, "audio_play_sound", {song, 10, true}) >= 0;
}

}  // namespace game

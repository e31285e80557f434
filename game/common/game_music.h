// The songs live in the music audio group, which the boot loads in the background. A song asked for
// before its group has loaded is tried again on a later step rather than counted as playing; when
// the group's file cannot be loaded at all the boot says so once and the game plays without music.
#pragma once

#include "game/common/game_runtime.h"

namespace game {

// Asks for the music's audio group to load (at the stored music volume). When it neither loads nor
// is loading afterwards its file is missing or unreadable: the log says so once for the run, and
// Music_Unavailable answers true from then on.
void Music_LoadGroup(CInstance* self);
// Whether the music's group can never load this run.
bool Music_Unavailable();
// Whether `song` can start now: its audio group is loaded.
bool Music_Ready(CInstance* self, const Value& song);
// Plays `song` looped at priority 10 when its group is loaded; true when a voice started.
bool Music_Start(CInstance* self, const Value& song);

}  // namespace game

// What the boot room does at start-up, for the boot room's controller and for a run that starts in
// a play room without it.
#pragma once

#include "game/common/game_runtime.h"

namespace game {

// The settings globals from the settings file "vosk.ini" (created with the defaults when missing),
// the stored pad labels turned into button codes.
void Boot_ReadSettings(CInstance* self);
// Loads the music and sound-effect audio groups at the stored volumes.
void Boot_LoadAudioGroups(CInstance* self);
// Makes the holder of the sprite fonts unless one exists (it is persistent).
void Boot_EnsureFontHolder(CInstance* self);

// A run whose first room is a level or the escape stage (a data file built with that room first, to
// play it straight away) never passed the boot room and the main menu. The room's controller, its
// first instance, calls this in its Create: when the boot values are missing (no pad codes), it
// gives what the boot room and a new game from the menu would have given: the settings, the
// start-up values (normal difficulty), the new-game values (its lives) with the level of the room,
// the audio groups and the sprite-font holder. A run that came through the boot room is left as it is.
void Boot_StartInPlayRoom(CInstance* self);

}  // namespace game

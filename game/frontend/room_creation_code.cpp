// The rooms' creation code.
#include "game/common/game_runtime.h"
#include "game/frontend/boot.h"

namespace game {

// The boot room makes the holder of the sprite fonts unless one exists: it is persistent, so the
// game coming back to the boot room finds the one it made before.
GAME_EVENT(cvx_Room_rm_intro_Create) { Boot_EnsureFontHolder(self); }

}  // namespace game

// The rooms' creation code.
#include "game/common/game_objects.h"
#include "game/common/game_runtime.h"

namespace game {

// The boot room makes the holder of the sprite fonts unless one exists: it is persistent, so the
// game coming back to the boot room finds the one it made before.
GAME_EVENT(cvx_Room_rm_intro_Create) {
    if (!CallBool(self, "instance_exists", {kObjBitmapFont}))
        Call(self, "instance_create_depth", {0, 0, 0, kObjBitmapFont});
}

}  // namespace game

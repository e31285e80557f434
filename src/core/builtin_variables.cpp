#include "core/builtin_variables.h"

// The per-instance list is registered by core/variable_builtin_instance.cpp and the game-wide list by
// core/variable_builtin.cpp. The platform-services list (system and OS values) and the multiplayer
// list (rollback sessions) belong to those subsystems, which are not built yet: these are their
// entry points, placed where their code will go, and register nothing until then.
void BuiltinVars_RegisterPlatformServiceVariables() {}
void BuiltinVars_RegisterMultiplayerVariables() {}

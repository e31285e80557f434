// The script side of rollback games: the "Multiplayer.." built-ins and the six rollback variables.
#pragma once

// Registers the twenty rollback built-ins, in the group's fixed order.
void Rollback_RegisterFunctions();
// Registers rollback_current_frame, rollback_confirmed_frame, rollback_event_id,
// rollback_event_param, rollback_game_running and rollback_api_server: getters only, none can be set.
// The runner installs it as the last list of built-in variables.
void Rollback_RegisterVariables();

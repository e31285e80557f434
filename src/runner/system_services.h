// What the runner installs at start-up for the system built-ins (system/system_hooks.h) and the
// asset lookup (system/asset_lookup.h): event dispatch, the game speed clock, instances and rooms,
// the game data header and the remote debugger, all of which live above the system folder.
#pragma once

void Runner_InstallSystemServices();

// Entry points of the networking subsystem that the runner calls. Not built yet; placed where its
// code will go and empty until it arrives.
#pragma once

void Network_FreeAllSockets();
// Built-in groups "Networking.." and "Multiplayer..".
void Network_RegisterFunctions();
void Rollback_RegisterFunctions();

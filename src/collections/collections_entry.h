// Entry points of the maths and data-structure subsystem that the runner calls. Not built yet;
// each routine is placed where its code will go and does nothing until it arrives.
#pragma once

// Built-in groups "Math.." and "DS..".
void Math_RegisterFunctions();
void DataStructures_RegisterFunctions();
// Shutdown; release-mode flag (cvx_release_mode).
void DataStructures_FreeAll();
void DataStructures_SetReleaseMode(bool release);

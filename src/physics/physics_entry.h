// Entry points of the physics subsystem that the runner calls. Not built yet; placed where its code
// will go and empty until it arrives.
#pragma once

// Built-in group "Physics..".
void Physics_RegisterFunctions();

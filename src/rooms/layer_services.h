// What the instance record needs from the rooms subsystem.
//
// Layers are not built yet; this is their entry point, placed where their code will go.
#pragma once

// Rooms work: the depth drawing uses for objects that are not instances. 0 until layers exist.
float Layer_DefaultDepth();

// What the built-in variables need from the audio system.
//
// The audio system is not built yet; this is its entry point, placed where its code will go.
#pragma once

class QPObjectBase;

// Audio work: the main audio bus struct; null until the audio system exists.
QPObjectBase* AudioBus_Main();

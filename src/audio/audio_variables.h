// What the built-in variables need from the audio system.
#pragma once

class QPObjectBase;

// The main audio bus ("audio_bus_main"); null while audio is off.
QPObjectBase* AudioBus_Main();

// Recording from a capture device.
//
// Not built yet: this is its entry point, placed where its code will go.
#pragma once

// Capture work: the names of the capture devices, each ending in a zero byte, the list ending in a
// second zero byte. Until capture exists there are none: an empty list.
const char* Mixer_CaptureDeviceList();

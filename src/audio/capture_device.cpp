#include "audio/capture_device.h"

const char* Mixer_CaptureDeviceList() {
    return "\0";
}

#include "system/video_services.h"

void Video_Update() {
    // Video work: decode and queue frames.
}

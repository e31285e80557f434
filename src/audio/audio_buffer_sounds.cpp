#include "audio/audio_buffer_sounds.h"

int32_t Audio_CreateBufferSound(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t) {
    return -1;
}

int32_t Audio_FreeBufferSound(int32_t) {
    return 0;
}

int32_t Audio_CreatePlayQueue(int32_t, int32_t, int32_t) {
    return -1;
}

int32_t Audio_QueueBufferSound(int32_t, int32_t, int32_t, int32_t) {
    return -1;
}

int32_t Audio_FreePlayQueue(int32_t) {
    return 0;
}

void Audio_ReturnQueueBuffers(CNoise*, int32_t, int32_t) {}

int32_t Audio_GetRecorderCount() {
    return 0;
}

int32_t Audio_GetRecorderInfo(int32_t) {
    return -1;
}

int32_t Audio_StartRecording(int32_t) {
    return -1;
}

int32_t Audio_StopRecording(int32_t) {
    return -1;
}

void Audio_DeliverRecordings() {}

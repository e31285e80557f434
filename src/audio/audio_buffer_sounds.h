// Buffer sounds, play queues and recording: sounds made at run time from script buffers, queues of
// buffers played back to back, and the capture devices' recorders.
//
// A buffer sound (id 100000 + slot) plays a byte range of a script buffer in place: while it lives
// the script buffer can be neither deleted nor resized. A play queue (id 200000 + slot) plays buffer
// sounds back to back on one voice and hands each played one back in a playback event (kind 74);
// a recorder delivers what its capture device recorded in a recording event (kind 73) that owns a
// new buffer. Every operation runs on the main thread.
#pragma once

#include <cstdint>

class CNoise;

// Buffer-sound work: a new buffer sound's id, or -1.
int32_t Audio_CreateBufferSound(int32_t buffer, int32_t format, int32_t rate, int32_t offset, int32_t length,
                                int32_t channels);
// Buffer-sound work: 1 when freed, else 0.
int32_t Audio_FreeBufferSound(int32_t id);
// Queue work: a new play queue's id, or -1.
int32_t Audio_CreatePlayQueue(int32_t format, int32_t rate, int32_t channels);
// Queue work: the voice playing the queue after the buffer joined it, or -1.
int32_t Audio_QueueBufferSound(int32_t queue, int32_t buffer, int32_t offset, int32_t length);
// Queue work: 1 when freed, else 0.
int32_t Audio_FreePlayQueue(int32_t queue);
// Queue work: hands a queue voice's processed buffers back (shutdown 1 when the voice is released).
void Audio_ReturnQueueBuffers(CNoise* voice, int32_t queue, int32_t shutdown);
// Recording work: the number of capture devices, a ds_map describing one (or -1), a recorder id
// (or -1) and its stop (0, or -1 for no such recorder).
int32_t Audio_GetRecorderCount();
int32_t Audio_GetRecorderInfo(int32_t device);
int32_t Audio_StartRecording(int32_t device);
int32_t Audio_StopRecording(int32_t recorder);
// Recording work: the tick's delivery of captured data.
void Audio_DeliverRecordings();
// Audio shutdown: every recorder stops and closes, the device list empties, and every buffer sound
// is freed, giving its script buffer back.
void Audio_ShutdownBufferSounds();

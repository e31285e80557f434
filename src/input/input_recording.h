// Input recording and playback, two independent mechanisms that both run inside IO_StartStep.
//
// The switch stream (-record <file>, -playback <file>): the whole step state, one fixed record of
// 5,146 bytes per step, little-endian, no header. -playback wins over -record.
//
// The script recorder (InputRecorder): selected devices and the keyboard recorded into a memory
// buffer together with the random generator's state, saved zlib-compressed into the save area and
// replayed from such a file. Its messages go to the error console.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "input/io_input.h"

// ---- the switch stream ----

constexpr size_t kInputFrameRecordSize = 5146;

// The step state as one record, and a record read back over the step state. A record read back is
// made sound first: every flag becomes 0 or 1, the text's last slot is 0 and its length is the
// count of slots before the first 0; the mouse (device 0) takes the recorded latched position.
void InputRecord_Write(const InputState& state, uint8_t out[kInputFrameRecordSize]);
void InputRecord_Read(const uint8_t in[kInputFrameRecordSize], InputState& state);

// Opens the -playback file ("rb") when playback is set, else the -record file ("w+b") when record
// is set; unbuffered. A file that cannot be opened logs a line and leaves the switch off.
void InputSwitch_Open(const std::string& path, bool record, bool playback);
void InputSwitch_Close();
bool InputSwitch_Playing();
bool InputSwitch_Recording();
// Reads the next whole record over the step state; false at the end of the file (a last record cut
// short counts as the end: it is not applied).
bool InputSwitch_ReadFrame(InputState& state);
// Appends the step state as one record and flushes.
void InputSwitch_WriteFrame(const InputState& state);

// ---- the script recorder ----

constexpr int32_t kInputRecordingVersion = 20817;
// Flag bits of a recording.
constexpr int32_t kRecordDevice0 = 1;
constexpr int32_t kRecordAllDevices = 2;
constexpr int32_t kRecordKeyboard = 4;

struct InputRecorder {
    bool recording = false;
    bool playing = false;
    int32_t recordBuffer = -1;
    int32_t playBuffer = -1;
    int32_t flags = 0;
    int32_t framesRecorded = 0;
    int32_t frameCountPosition = 0;
    int32_t framesPlayed = 0;
    int32_t playSize = 0;
    // Where the frames of the play buffer start and the flags they were recorded with.
    int32_t playDataStart = 0;
    int32_t playPosition = 0;
    int32_t playFlags = 0;
    int32_t playFrames = 0;
    bool hasLabel = false;
    std::string label;
    int32_t reserved = 0;
};

InputRecorder& InputRecorder_Get();
// The bytes one frame takes with these flags.
int32_t InputRecorder_FrameSize(int32_t flags);

void InputRecorder_StartRecording(int32_t flags);
void InputRecorder_Save(const char* name);
// Reads, decompresses and checks a recording; false (with the reason logged) when it cannot be
// played. The random generator is restored only from a recording that passed every check.
bool InputRecorder_Load(const char* name);
// Parses a decompressed recording held in memory into the recorder (the part of Load after the
// file is read): false with the reason logged when the data is not a playable recording. The play
// buffer is made only on success; the bytes are copied.
bool InputRecorder_LoadFromMemory(const uint8_t* data, size_t size);
// The part of Load after the file is read: the compressed bytes (a block of the memory manager,
// which this takes over) inflated and parsed; the name only labels the messages.
bool InputRecorder_LoadCompressed(uint8_t* data, size_t size, const char* name);
void InputRecorder_StartPlayback();
void InputRecorder_RecordFrame();
void InputRecorder_PlaybackFrame();
// Drops both buffers and every flag (run end).
void InputRecorder_Reset();

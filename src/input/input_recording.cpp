/*
 * Stores input and plays it back in two independent ways. The switch stream copies the step state
 * to or from one open file, a fixed-size record per step, and the file handle plus a playback flag
 * decide the direction. The script recorder writes a header and selected values into a growing
 * buffer, which Save patches, compresses and stores; Load reverses this, restores the random state
 * and leaves a play buffer that PlaybackFrame consumes step by step. In both ways recording and
 * playing exclude each other.
 */
#include "input/input_recording.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "collections/collections_entry.h"
#include "collections/random.h"
#include "core/base/console.h"
#include "core/base/little_endian.h"
#include "core/base/memory_manager.h"
#include "files/async_request.h"
#include "files/buffer.h"
#include "files/buffer_table.h"
#include "files/load_save.h"

namespace {

constexpr int32_t kAsyncSystemEvent = 75;

// ---------------------------------------------------------------- the switch stream

FILE* g_switchFile = nullptr;
bool g_switchPlayback = false;
bool g_switchAtEnd = false;

void PutI32(uint8_t*& out, int32_t value) {
    PutLittleEndian<int32_t>(out, value);
    out += 4;
}

int32_t GetI32(const uint8_t*& in) {
    const int32_t value = GetLittleEndian<int32_t>(in);
    in += 4;
    return value;
}

void PutFlags(uint8_t*& out, const uint8_t* flags, int count) {
    std::memcpy(out, flags, static_cast<size_t>(count));
    out += count;
}

void GetFlags(const uint8_t*& in, uint8_t* flags, int count) {
    for (int i = 0; i < count; ++i) flags[i] = in[i] != 0 ? 1 : 0;
    in += count;
}

}  // namespace

// The order of these lines is the file format, and it has no version field: InputRecord_Read must
// take the same fields in the same order, and the sizes must add up to kInputFrameRecordSize.
// Values are grouped by field, not by device, so lastButton of all devices comes before the first
// button value. The override flags and the positions of devices 1 and up are not in the record.
void InputRecord_Write(const InputState& s, uint8_t out[kInputFrameRecordSize]) {
    uint8_t* p = out;
    PutI32(p, s.lastChar);
    for (uint32_t slot : s.text) PutI32(p, static_cast<int32_t>(slot));
    PutI32(p, s.lastKey);
    PutI32(p, s.key);
    PutFlags(p, s.keyHeld, kInputKeys);
    PutFlags(p, s.keyReleased, kInputKeys);
    PutFlags(p, s.keyPressed, kInputKeys);
    for (const InputDeviceState& d : s.devices) PutI32(p, d.lastButton);
    for (const InputDeviceState& d : s.devices) PutI32(p, d.button);
    for (const InputDeviceState& d : s.devices) PutFlags(p, d.held, kMouseButtons);
    for (const InputDeviceState& d : s.devices) PutFlags(p, d.released, kMouseButtons);
    for (const InputDeviceState& d : s.devices) PutFlags(p, d.pressed, kMouseButtons);
    for (const InputDeviceState& d : s.devices) *p++ = d.wheelUp != 0 ? 1 : 0;
    for (const InputDeviceState& d : s.devices) *p++ = d.wheelDown != 0 ? 1 : 0;
    PutI32(p, s.cursorScreenX);
    PutI32(p, s.cursorScreenY);
    PutI32(p, s.lastMouseX);
    PutI32(p, s.lastMouseY);
}

void InputRecord_Read(const uint8_t in[kInputFrameRecordSize], InputState& s) {
    const uint8_t* p = in;
    s.lastChar = GetI32(p);
    for (uint32_t& slot : s.text) slot = static_cast<uint32_t>(GetI32(p));
    // The recorded last slot is overwritten so the text ends even when the data does not. Slots
    // holding 65, 66, 0, 67 give a length of 2.
    s.text[kKeyboardStringMax] = 0;
    s.textLength = 0;
    while (s.textLength < kKeyboardStringMax && s.text[s.textLength] != 0) ++s.textLength;
    s.lastKey = GetI32(p);
    s.key = GetI32(p);
    GetFlags(p, s.keyHeld, kInputKeys);
    GetFlags(p, s.keyReleased, kInputKeys);
    GetFlags(p, s.keyPressed, kInputKeys);
    for (InputDeviceState& d : s.devices) d.lastButton = GetI32(p);
    for (InputDeviceState& d : s.devices) d.button = GetI32(p);
    for (InputDeviceState& d : s.devices) GetFlags(p, d.held, kMouseButtons);
    for (InputDeviceState& d : s.devices) GetFlags(p, d.released, kMouseButtons);
    for (InputDeviceState& d : s.devices) GetFlags(p, d.pressed, kMouseButtons);
    for (InputDeviceState& d : s.devices) GetFlags(p, &d.wheelUp, 1);
    for (InputDeviceState& d : s.devices) GetFlags(p, &d.wheelDown, 1);
    s.cursorScreenX = GetI32(p);
    s.cursorScreenY = GetI32(p);
    s.lastMouseX = GetI32(p);
    s.lastMouseY = GetI32(p);
    // The mouse's own position is the last latched one: the mouse events of the replayed step see
    // the mouse where it was recorded.
    s.devices[0].x = s.lastMouseX;
    s.devices[0].y = s.lastMouseY;
}

void InputSwitch_Open(const std::string& path, bool record, bool playback) {
    // A stream still open is closed first, even when neither flag is set and no new one follows.
    // With both flags set the file is opened for reading and nothing is recorded; "w+b" empties an
    // existing record file.
    InputSwitch_Close();
    if (!record && !playback) return;
    g_switchPlayback = playback;
    g_switchFile = std::fopen(path.c_str(), playback ? "rb" : "w+b");
    if (g_switchFile == nullptr) {
        ErrorConsole().Output("Unable to open input %s file %s\n", playback ? "playback" : "record", path.c_str());
        g_switchPlayback = false;
        return;
    }
    // setvbuf has to come before the first read or write on the stream.
    std::setvbuf(g_switchFile, nullptr, _IONBF, 0);
}

// May be called with no file open. Clearing g_switchAtEnd lets the next playback file be read from
// its start.
void InputSwitch_Close() {
    if (g_switchFile != nullptr) std::fclose(g_switchFile);
    g_switchFile = nullptr;
    g_switchPlayback = false;
    g_switchAtEnd = false;
}

bool InputSwitch_Playing() {
    return g_switchFile != nullptr && g_switchPlayback;
}
bool InputSwitch_Recording() {
    return g_switchFile != nullptr && !g_switchPlayback;
}

bool InputSwitch_ReadFrame(InputState& state) {
    if (!InputSwitch_Playing() || g_switchAtEnd) return false;
    uint8_t record[kInputFrameRecordSize];
    const size_t got = std::fread(record, 1, sizeof record, g_switchFile);
    // No bytes at all is the normal end and stays silent; a partial record is logged with the
    // offset where it began. A file of 6,000 bytes gives one record, then 854 bytes, reported at
    // 6000 - 854 = 5146.
    if (got != sizeof record) {
        if (got != 0) {
            ErrorConsole().Output("Input playback: the last record is cut short (%zu of %zu bytes) at offset %ld\n",
                                  got, sizeof record, std::ftell(g_switchFile) - static_cast<long>(got));
        }
        // Later steps return at once instead of reading and logging again. The file stays open, so
        // InputSwitch_Playing still answers true.
        g_switchAtEnd = true;
        return false;
    }
    InputRecord_Read(record, state);
    return true;
}

void InputSwitch_WriteFrame(const InputState& state) {
    if (!InputSwitch_Recording()) return;
    uint8_t record[kInputFrameRecordSize];
    InputRecord_Write(state, record);
    std::fwrite(record, 1, sizeof record, g_switchFile);
    std::fflush(g_switchFile);
}

// ---------------------------------------------------------------- the script recorder

namespace {

InputRecorder g_recorder;

// Per device: x, y, the last and current button, three flags per button and two for the wheel.
// Both constants must match the loops of InputRecorder_RecordFrame and
// InputRecorder_PlaybackFrame, because the frame size built from them decides whether a whole
// frame is left to replay.
constexpr int32_t kDeviceValues = 4 + 3 * kMouseButtons + 2;
// The last and current key, three flags per key and the three override flags.
constexpr int32_t kKeyboardValues = 2 + 3 * kInputKeys + 3;

// The all-devices bit wins: flags 3 give kInputDevices, flags 1 give 1 and flags 4 give 0.
int RecordedDevices(int32_t flags) {
    if ((flags & kRecordAllDevices) != 0) return kInputDevices;
    if ((flags & kRecordDevice0) != 0) return 1;
    return 0;
}

void WriteI32(IBuffer* buffer, int32_t value) {
    uint8_t bytes[4];
    uint8_t* p = bytes;
    PutI32(p, value);
    buffer->WriteRaw(1, bytes, 4);
}

// -1 means no buffer, while 0 is a usable id. The caller's id is reset, so a second call does
// nothing.
void DeleteBuffer(int32_t& id) {
    if (id >= 0) Buffer_Delete(id);
    id = -1;
}

// Reads int32 values from the play buffer with its end checked.
struct PlayReader {
    const uint8_t* data;
    int32_t size;
    int32_t& position;
    bool Read(int32_t& out) {
        // Subtracting avoids an overflow near the end of the int32 range. With size 10 and
        // position 8 just 2 bytes are left, so the read fails and the position stays at 8.
        if (position < 0 || size - position < 4) return false;
        const uint8_t* p = data + position;
        out = GetI32(p);
        position += 4;
        return true;
    }
};

}  // namespace

InputRecorder& InputRecorder_Get() {
    return g_recorder;
}

// Counts int32 values of four bytes, even for flags. Flags without a device or keyboard bit give
// 0, which playback treats as a recording without data.
int32_t InputRecorder_FrameSize(int32_t flags) {
    int32_t values = RecordedDevices(flags) * kDeviceValues;
    if ((flags & kRecordKeyboard) != 0) values += kKeyboardValues;
    return values * 4;
}

// Refuses while playing, recording or still holding a record buffer, then writes the header:
// version, random seed and index, the random words, the reserved value, the frame count, the flags
// and the label. InputRecorder_LoadFromMemory reads them in this order, so a change here needs one
// there and a new kInputRecordingVersion.
void InputRecorder_StartRecording(int32_t flags) {
    InputRecorder& r = g_recorder;
    if (r.playing) {
        ErrorConsole().Output("Input already playing back, can't record\n");
        return;
    }
    if (r.recording) {
        ErrorConsole().Output("Input already recording, can't record\n");
        return;
    }
    if (r.recordBuffer >= 0) {
        ErrorConsole().Output("Record buffer already set, can't record\n");
        return;
    }
    r.recordBuffer = Buffer_Create(1024, buffer_grow, 1);
    IBuffer* buffer = Buffer_Get(r.recordBuffer);
    if (buffer == nullptr) {
        r.recordBuffer = -1;
        ErrorConsole().Output("Unable to find RecordBuffer, can't record\n");
        return;
    }
    r.recording = true;
    r.flags = flags;
    RandomState random;
    Random_GetState(&random);
    WriteI32(buffer, kInputRecordingVersion);
    WriteI32(buffer, static_cast<int32_t>(random.seed));
    WriteI32(buffer, static_cast<int32_t>(random.index));
    for (uint32_t word : random.words) WriteI32(buffer, static_cast<int32_t>(word));
    WriteI32(buffer, r.reserved);
    // The count is not known yet, so a 0 holds its place and InputRecorder_Save writes the total
    // here. After version, seed, index, 16 words and the reserved value this is byte 80.
    r.frameCountPosition = buffer->Tell();
    WriteI32(buffer, 0);
    WriteI32(buffer, flags);
    if (r.hasLabel) {
        buffer->WriteRaw(1, r.label.c_str(), static_cast<int32_t>(r.label.size() + 1));
    } else {
        // Without a label two bytes still go in, the second being the terminator the loader looks
        // for.
        const char none[2] = {4, 0};
        buffer->WriteRaw(1, none, 2);
    }
    r.framesRecorded = 0;
}

void InputRecorder_RecordFrame() {
    InputRecorder& r = g_recorder;
    IBuffer* buffer = Buffer_Get(r.recordBuffer);
    if (buffer == nullptr) {
        ErrorConsole().Output("Unable to find RecordBuffer, can't record frame\n");
        return;
    }
    ++r.framesRecorded;
    const InputState& s = IO_State();
    const int devices = RecordedDevices(r.flags);
    for (int d = 0; d < devices; ++d) {
        const InputDeviceState& device = s.devices[d];
        WriteI32(buffer, device.x);
        WriteI32(buffer, device.y);
        WriteI32(buffer, device.lastButton);
        WriteI32(buffer, device.button);
        for (int b = 0; b < kMouseButtons; ++b) {
            WriteI32(buffer, device.held[b]);
            WriteI32(buffer, device.released[b]);
            WriteI32(buffer, device.pressed[b]);
        }
        WriteI32(buffer, device.wheelUp);
        WriteI32(buffer, device.wheelDown);
    }
    if ((r.flags & kRecordKeyboard) != 0) {
        WriteI32(buffer, s.lastKey);
        WriteI32(buffer, s.key);
        for (int k = 0; k < kInputKeys; ++k) {
            WriteI32(buffer, s.keyHeld[k]);
            WriteI32(buffer, s.keyReleased[k]);
            WriteI32(buffer, s.keyPressed[k]);
        }
        WriteI32(buffer, s.anyPressedOverride);
        WriteI32(buffer, s.anyReleasedOverride);
        WriteI32(buffer, s.anyHeldOverride);
    }
}

// Stops recording first, so no more frames are added even if a later stage fails. The record
// buffer is deleted after the compressed data has gone to LoadSave_WriteSaveFile, which lets
// InputRecorder_StartRecording accept a new recording.
void InputRecorder_Save(const char* name) {
    InputRecorder& r = g_recorder;
    r.recording = false;
    IBuffer* buffer = Buffer_Get(r.recordBuffer);
    if (buffer == nullptr) {
        ErrorConsole().Output("Unable to find RecordBuffer, can't save recording\n");
        return;
    }
    const int32_t end = buffer->Tell();
    if (r.frameCountPosition >= 0 && r.frameCountPosition + 4 <= buffer->Size()) {
        uint8_t* p = buffer->Data() + r.frameCountPosition;
        PutI32(p, r.framesRecorded);
    }
    buffer->Seek(0, end);
    int32_t length = 0;
    uint8_t* compressed = buffer->Compress(0, end, &length);
    if (compressed == nullptr) {
        ErrorConsole().Output("Unable to Compress buffer\n");
        return;
    }
    LoadSave_WriteSaveFile(name != nullptr ? name : "", compressed, static_cast<size_t>(length));
    MemoryManager_Deallocate(compressed);
    DeleteBuffer(r.recordBuffer);
}

bool InputRecorder_LoadFromMemory(const uint8_t* data, size_t size) {
    InputRecorder& r = g_recorder;
    // Positions and lengths are int32 from here on, so larger data is refused before the cast.
    if ((data == nullptr && size > 0) || size > static_cast<size_t>(INT32_MAX)) {
        ErrorConsole().Output("Input playback: %zu bytes cannot be played\n", size);
        return false;
    }
    const int32_t length = static_cast<int32_t>(size);
    int32_t position = 0;
    PlayReader reader{data, length, position};
    int32_t version = 0;
    if (!reader.Read(version)) {
        ErrorConsole().Output("Input playback: the data ends at offset %d before its header\n", position);
        return false;
    }
    if (version != kInputRecordingVersion) {
        ErrorConsole().Output("Version mismatch in input playback %d to %d \n", version, kInputRecordingVersion);
        return false;
    }
    int32_t seed = 0, index = 0, reserved = 0, frames = 0, flags = 0;
    int32_t words[16] = {};
    bool ok = reader.Read(seed) && reader.Read(index);
    // Once a read fails, ok stays false and the remaining reads are skipped, so the logged offset
    // is where the data ran out.
    for (int32_t& word : words) ok = ok && reader.Read(word);
    ok = ok && reader.Read(reserved) && reader.Read(frames) && reader.Read(flags);
    if (!ok) {
        ErrorConsole().Output("Input playback: the data ends at offset %d inside its header\n", position);
        return false;
    }
    // The label has to end inside the data; with no byte left after the flags the search covers
    // zero bytes and fails too.
    const void* terminator = std::memchr(data + position, 0, static_cast<size_t>(length - position));
    if (terminator == nullptr) {
        ErrorConsole().Output("Input playback: the label at offset %d runs past the end of the data\n", position);
        return false;
    }
    const char* labelText = reinterpret_cast<const char*>(data + position);
    const std::string label(labelText, static_cast<const uint8_t*>(terminator) - (data + position));
    // Steps over the label and its terminator to the first frame: a label of 2 characters at byte
    // 88 puts it at 91.
    position += static_cast<int32_t>(label.size() + 1);

    // Every check passed: the recording replaces what was loaded before.
    uint8_t* copy = static_cast<uint8_t*>(MemoryManager_Allocate(size > 0 ? size : 1, __FILE__, __LINE__, false));
    std::memcpy(copy, data, size);
    const int32_t id = Buffer_CreateFromData(copy, length, true, buffer_fixed, 1);
    if (id < 0) {
        // Without a buffer the copy still belongs to this function; with one, the buffer has taken
        // it.
        MemoryManager_Deallocate(copy);
        ErrorConsole().Output("Input playback: no buffer for the recording\n");
        return false;
    }
    RandomState random;
    for (int i = 0; i < 16; ++i) random.words[i] = static_cast<uint32_t>(words[i]);
    random.index = static_cast<uint32_t>(index);
    random.seed = static_cast<uint32_t>(seed);
    Random_SetState(random);
    // The old buffer goes only now, so a refused recording leaves the one loaded earlier in place.
    DeleteBuffer(r.playBuffer);
    r.playBuffer = id;
    r.playSize = length;
    r.playDataStart = position;
    r.playPosition = position;
    r.playFlags = flags;
    // Kept and logged; InputRecorder_PlaybackFrame finds the end from playSize instead.
    r.playFrames = frames;
    r.framesPlayed = 0;
    r.hasLabel = true;
    // A later recording writes this label into its own header.
    r.label = label;
    ErrorConsole().Output("Found input playback of %d frames \n", frames);
    return true;
}

bool InputRecorder_LoadCompressed(uint8_t* data, size_t size, const char* name) {
    // The file's bytes as a buffer (which takes the block), inflated under the buffers' size limit.
    const int32_t compressedId = size <= static_cast<size_t>(INT32_MAX)
                                     ? Buffer_CreateFromData(data, static_cast<int32_t>(size), true, buffer_fixed, 1)
                                     : -1;
    if (compressedId < 0) {
        // No buffer took the block, so it is freed here: the caller has given it up in either
        // case.
        MemoryManager_Deallocate(data);
        ErrorConsole().Output("Input playback %s: the file cannot be read as a buffer\n", name);
        return false;
    }
    int32_t length = 0;
    uint8_t* inflated = Buffer_Get(compressedId)->Decompress(&length);
    Buffer_Delete(compressedId);
    if (inflated == nullptr) {
        ErrorConsole().Output("Input playback %s: the file does not inflate\n", name);
        return false;
    }
    const bool loaded = InputRecorder_LoadFromMemory(inflated, static_cast<size_t>(length));
    // InputRecorder_LoadFromMemory works on its own copy, so the inflated block is freed whether
    // or not it was accepted.
    MemoryManager_Deallocate(inflated);
    return loaded;
}

bool InputRecorder_Load(const char* name) {
    const char* file = name != nullptr ? name : "";
    size_t size = 0;
    uint8_t* data = LoadSave_ReadSaveFile(file, &size);
    // The save area comes first, so a saved recording hides a bundled one of the same name.
    if (data == nullptr) data = LoadSave_ReadBundleFile(file, &size);
    if (data == nullptr) {
        ErrorConsole().Output("Unable to load file unable to playback input %s\n", file);
        return false;
    }
    return InputRecorder_LoadCompressed(data, size, file);
}

void InputRecorder_StartPlayback() {
    InputRecorder& r = g_recorder;
    if (r.playing) {
        ErrorConsole().Output("Input already playing back\n");
        return;
    }
    if (r.recording) {
        ErrorConsole().Output("Input already recording, can't playback\n");
        return;
    }
    // No play buffer is looked for here; the first InputRecorder_PlaybackFrame does that and stops
    // playback when there is none.
    r.playing = true;
}

// Overwrites the parts of the step state chosen by the recorded flags; other devices, the typed
// text and the last character keep their live values.
void InputRecorder_PlaybackFrame() {
    InputRecorder& r = g_recorder;
    IBuffer* buffer = Buffer_Get(r.playBuffer);
    if (buffer == nullptr) {
        // Nothing was loaded (or the load was refused): playback stops rather than asking every step.
        ErrorConsole().Output("Unable to find PlayBuffer, can't playback frame\n");
        r.playing = false;
        return;
    }
    const int32_t frameSize = InputRecorder_FrameSize(r.playFlags);
    // Only whole frames are replayed; a recording without data ends at once.
    if (frameSize == 0 || r.playSize - r.playPosition < frameSize) {
        ErrorConsole().Output("Ending playback as we have reached the end of the buffer %d\n", r.playSize);
        r.playing = false;
        const int32_t map = DsMap_CreateWith(1, "type", 0.0, "ReplayPlaybackStopped");
        AsyncEvent_Queue(map, kAsyncSystemEvent);
        return;
    }
    ++r.framesPlayed;
    // The reader moves playPosition itself, so the next call starts at the following frame. The
    // size test above guarantees that the reads below find their data.
    PlayReader reader{buffer->Data(), r.playSize, r.playPosition};
    auto next = [&reader] {
        int32_t value = 0;
        reader.Read(value);
        return value;
    };
    auto flag = [&next] { return static_cast<uint8_t>(next() != 0 ? 1 : 0); };
    InputState& s = IO_State();
    const int devices = RecordedDevices(r.playFlags);
    for (int d = 0; d < devices; ++d) {
        InputDeviceState& device = s.devices[d];
        device.x = next();
        device.y = next();
        device.lastButton = next();
        device.button = next();
        for (int b = 0; b < kMouseButtons; ++b) {
            device.held[b] = flag();
            device.released[b] = flag();
            device.pressed[b] = flag();
        }
        device.wheelUp = flag();
        device.wheelDown = flag();
    }
    if ((r.playFlags & kRecordKeyboard) != 0) {
        s.lastKey = next();
        s.key = next();
        for (int k = 0; k < kInputKeys; ++k) {
            s.keyHeld[k] = flag();
            s.keyReleased[k] = flag();
            s.keyPressed[k] = flag();
        }
        s.anyPressedOverride = flag();
        s.anyReleasedOverride = flag();
        s.anyHeldOverride = flag();
    }
}

void InputRecorder_Reset() {
    // Deleted before the assignment, which sets both ids to -1 and would lose the buffers.
    DeleteBuffer(g_recorder.recordBuffer);
    DeleteBuffer(g_recorder.playBuffer);
    g_recorder = InputRecorder{};
}

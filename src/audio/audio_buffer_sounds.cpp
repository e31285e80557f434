/*
 * Turns script buffers into playable sounds, streams them through play queues, and records capture
 * devices into new script buffers. A buffer sound pins its script buffer, because the mixer reads
 * those bytes in place. A play queue makes one buffer sound per queued piece and chains the pieces
 * on a single voice; finished pieces are unqueued, freed and named in an async event. Recording
 * starts from an index into the last device count, after which captured samples are polled and
 * sent out as events. Sound and queue ids are a table slot plus a base, while a recorder id is the
 * bare slot.
 */
#include "audio/audio_buffer_sounds.h"

#include <cstring>
#include <vector>

#include "audio/audio_system.h"
#include "audio/capture_device.h"
#include "audio/mixer_context.h"
#include "audio/output_devices.h"
#include "collections/collections_entry.h"
#include "core/base/console.h"
#include "core/base/memory_manager.h"
#include "core/runtime/script_error.h"
#include "core/runtime/script_string.h"
#include "files/buffer.h"
#include "files/buffer_table.h"

namespace {

constexpr int32_t kAsyncRecordingEvent = 73;
constexpr int32_t kAsyncPlaybackEvent = 74;
constexpr int32_t kRecordRate = 16000;
// Room asked of the capture device, in samples: 32000 at 16000 a second holds two seconds.
constexpr int32_t kRecordBufferSamples = 32000;

// One recorder: a capture device opened by name, delivering 16 kHz mono 16-bit samples.
struct SRecordingInfo {
    // Stays 0 until the device has opened; Audio_DeliverRecordings passes over a recorder without
    // a rate.
    int32_t sampleRate = 0;
    int32_t format = 0;
    // The recorder's own copy of the name, so it outlives a rebuilt device list.
    // Audio_StartRecording finds an existing recorder by it.
    char* deviceName = nullptr;
    // Set once capture has started; only a recorder with this set is polled or can be stopped.
    uint8_t recording = 0;
    ALCdevice_struct* captureDevice = nullptr;
};

// A capture device found by the last count.
struct SRecordingDevice {
    char* name = nullptr;  // owned
};

// The capture devices of the last count, and the recorder table (slot = id).
std::vector<SRecordingDevice> g_devices;
// A removed recorder leaves null in its slot, so the ids of the others stay valid. The next new
// recorder takes the first null slot.
std::vector<SRecordingInfo*> g_recorders;

AudioState& State() {
    return Audio_State();
}

// Tells a queue's voice from other voices, so that Audio_ReturnQueueBuffers raises playback events
// for queues alone.
bool IsQueueId(int32_t id) {
    return id >= kAudioQueueBase && id <= 299999;
}

// Layouts 0 and 2 both carry one channel of data; only 1 is stereo. Every format other than
// buffer_u8 is treated as 16-bit, which holds because the callers refuse anything but buffer_u8
// and buffer_s16.
int32_t MixerFormatOf(int32_t format, int32_t layout) {
    const bool stereo = layout == 1;
    if (format == buffer_u8) return stereo ? AL_FORMAT_STEREO8 : AL_FORMAT_MONO8;
    return stereo ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
}

// The first empty slot of a table, or a new one at its end after growing it by `growth` slots.
int64_t FreeSlot(cOwningArrayDelete<cAudio_Sound>& table, int64_t growth) {
    for (int64_t i = 0; i < table.Length(); ++i)
        if (table.Get(i) == nullptr) return i;
    // With 16 slots all taken and a growth of 16, this returns slot 16 and leaves 17 to 31 for
    // later calls to find in the scan.
    const int64_t slot = table.Length();
    table.SetLength(slot + growth);
    return slot;
}

// Takes a buffer sound's hold on its script buffer back.
void ReleaseScriptBuffer(const cAudio_Sound* sound) {
    // Undoes the two increments at the end of Audio_CreateBufferSound, so it must run exactly once
    // for each sound that was fully made. A creation that failed never took them and must not come
    // here.
    IBuffer* buffer = Buffer_Get(sound->bufferIndex);
    if (buffer == nullptr) return;
    if (buffer->pinCount > 0) --buffer->pinCount;
    if (--buffer->refCount < 0) OutputConsole().Output("Decrementing buffer ref count to less than zero\n");
}

// Frees the buffer sound that holds the mixer buffer; the script buffer it was made from, or -1
// when no buffer sound holds it.
int32_t FreeBufferSoundOf(int32_t mixerBuffer) {
    AudioState& audio = State();
    for (int64_t i = 0; i < audio.bufferSounds.Length(); ++i) {
        const cAudio_Sound* sound = audio.bufferSounds.Get(i);
        if (sound == nullptr || sound->mixerBuffer != mixerBuffer) continue;
        // Copied before the free, which deletes the record that the sound pointer refers to.
        const int32_t index = sound->bufferIndex;
        Audio_FreeBufferSound(kAudioBufferSoundBase + static_cast<int32_t>(i));
        return index;
    }
    return -1;
}

// The buffer id tells the script which of its buffers the queue has finished with; it is -1 when
// no buffer sound held the mixer buffer.
void RaisePlaybackEvent(int32_t queueId, int32_t bufferIndex, int32_t shutdown) {
    const int32_t map = DsMap_CreateWith(3, "queue_id", static_cast<double>(queueId), nullptr, "buffer_id",
                                         static_cast<double>(bufferIndex), nullptr, "queue_shutdown",
                                         static_cast<double>(shutdown), nullptr);
    AsyncEvent_Queue(map, kAsyncPlaybackEvent);
}

// Takes every processed buffer off the source, frees its buffer sound and, for a queue's voice,
// raises the playback event naming it.
void HandBackProcessed(int32_t source, bool raise, int32_t queueId, int32_t shutdown) {
    int32_t processed = 0;
    // The count is read once, so a buffer that finishes during the loop waits for the next call.
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    for (int32_t i = 0; i < processed; ++i) {
        int32_t id = 0;
        // A buffer has to leave the source before its sound is freed, since OpenAL refuses to
        // delete a buffer that is still queued. Buffers come off oldest first, so the events
        // follow the order of queueing.
        alSourceUnqueueBuffers(source, 1, &id);
        if (id == 0) break;
        const int32_t index = FreeBufferSoundOf(id);
        if (raise) RaisePlaybackEvent(queueId, index, shutdown);
    }
}

// The list is empty until Audio_GetRecorderCount has run, so before that no index passes.
bool IsDeviceEntry(int32_t index) {
    return index >= 0 && static_cast<size_t>(index) < g_devices.size() &&
           g_devices[static_cast<size_t>(index)].name != nullptr;
}

void ClearDevices() {
    // The entries have no destructor, so clearing the vector alone would leak the names.
    for (SRecordingDevice& device : g_devices) QP_FREE(device.name);
    g_devices.clear();
}

void DeleteRecorder(size_t slot) {
    SRecordingInfo* r = g_recorders[slot];
    if (r == nullptr) return;
    QP_FREE(r->deviceName);
    delete r->captureDevice;
    delete r;
    g_recorders[slot] = nullptr;
}

}  // namespace

// ---------------------------------------------------------------- buffer sounds

int32_t Audio_CreateBufferSound(int32_t bufferIndex, int32_t format, int32_t rate, int32_t offset, int32_t length,
                                int32_t layout) {
    // Every check on the arguments comes before a slot or mixer buffer is taken, so a refused
    // request leaves nothing to undo.
    AudioState& audio = State();
    if (!Audio_Active() || !audio.initialised) return -1;
    if (format != buffer_u8 && format != buffer_s16) {
        Error_Raise("audio_create_buffer_sound: unsupported format (use buffer_u8,buffer_s16)");
        return -1;
    }
    IBuffer* buffer = Buffer_Get(bufferIndex);
    if (buffer == nullptr) {
        OutputConsole().Output("audio_create_buffer_sound: Invalid buffer id: %d\n", bufferIndex);
        return -1;
    }
    // A grow buffer may have to move its bytes when it gets larger, while the mixer keeps reading
    // the address it was given here.
    if (buffer->Type() == buffer_grow) {
        OutputConsole().Output("audio_create_buffer_sound: unsupported buffer type (buffer_grow)\n");
        return -1;
    }
    const int32_t used = buffer->UsedSize();
    if (used == 0) {
        OutputConsole().Output("audio_create_buffer_sound: not queueing data, buffer %d is empty\n", bufferIndex);
        return -1;
    }
    // The rate is clamped, not refused: 4000 becomes 8000 and 96000 becomes 48000.
    rate = rate < 8000 ? 8000 : rate > 48000 ? 48000 : rate;
    if (layout < 0 || layout > 2) {
        Error_Raise("audio_create_buffer_sound: channels should be audio_mono, audio_stereo, or audio_3d");
        return -1;
    }
    if (offset < 0) offset = 0;
    // A negative length is refused like one that runs past the data; the sum cannot wrap in 64 bits.
    if (length < 0 || static_cast<int64_t>(offset) + length > used) {
        OutputConsole().Output(
            "audio_create_buffer_sound: not enough data in buffer to create sound with offset %d length %d", offset,
            length);
        return -1;
    }
    // Zero means everything from the offset on. With 1000 bytes used and an offset of 200, a
    // length of 0 becomes 800, 800 is accepted as it is and 801 has been refused above.
    if (length == 0) length = used - offset;

    const int64_t slot = FreeSlot(audio.bufferSounds, 16);
    auto* sound = new cAudio_Sound();
    audio.bufferSounds.Set(slot, sound);
    const int32_t id = kAudioBufferSoundBase + static_cast<int32_t>(slot);
    int32_t mixerBuffer = 0;
    alGenBuffers(1, &mixerBuffer);
    if (Audio_CheckALError("Audio_CreateBufferSound(1)") != AL_NO_ERROR || mixerBuffer == 0) {
        // The record does not hold the mixer buffer yet, so removing the record would not delete
        // it. From the assignment below on, the record owns it.
        if (mixerBuffer != 0) alDeleteBuffers(1, &mixerBuffer);
        audio.bufferSounds.RemoveAt(slot);
        return -1;
    }
    sound->mixerBuffer = mixerBuffer;
    alBufferData(mixerBuffer, MixerFormatOf(format, layout), buffer->Data() + offset, length, rate);
    if (Audio_CheckALError("Audio_CreateBufferSound(2)") != AL_NO_ERROR) {
        audio.bufferSounds.RemoveAt(slot);  // the record deletes its mixer buffer
        OutputConsole().Output(
            "audio_create_buffer_sound: can't create buffer from this data - please check the parameters");
        return -1;
    }
    sound->channels = layout == 1 ? 2 : 1;
    const int32_t bytesPerSample = format == buffer_u8 ? 1 : 2;
    // Length in seconds: 176400 bytes of 16-bit stereo at 44100 are 176400 / (2 x 2) / 44100 = 1
    // second.
    sound->length = static_cast<float>(static_cast<double>(length) / (bytesPerSample * sound->channels) / rate);
    sound->sampleRate = rate;
    sound->bufferIndex = bufferIndex;
    // The mixer reads the script buffer's own bytes: it may neither go nor move while the sound lives.
    ++buffer->refCount;
    ++buffer->pinCount;
    return id;
}

int32_t Audio_FreeBufferSound(int32_t id) {
    AudioState& audio = State();
    if (audio.noAudio) return 0;
    const int64_t slot = static_cast<int64_t>(id) - kAudioBufferSoundBase;
    cAudio_Sound* sound = audio.bufferSounds.Get(slot);
    if (sound == nullptr) return 0;
    // Voices are stopped before the script buffer is released, because they may still be reading
    // its bytes. A queue's voice carries the queue's id, not that of a piece, so freeing one piece
    // does not stop the queue.
    for (int32_t i = 0; i < Audio_VoiceCount(); ++i) {
        CNoise* v = Audio_VoiceAt(i);
        if (v->soundId == id) Audio_StopVoice(v, true);
    }
    ReleaseScriptBuffer(sound);
    audio.bufferSounds.RemoveAt(slot);
    return 1;
}

// ---------------------------------------------------------------- play queues

int32_t Audio_CreatePlayQueue(int32_t format, int32_t rate, int32_t layout) {
    AudioState& audio = State();
    if (audio.noAudio) return -1;
    if (layout < 0 || layout > 2) {
        Error_Raise("audio_create_play_queue: channels should be audio_mono, audio_stereo, or audio_3d");
        return -1;
    }
    rate = rate < 1000 ? 1000 : rate > 48000 ? 48000 : rate;
    if (format != buffer_u8 && format != buffer_s16) {
        Error_Raise("audio_create_play_queue: unsupported format (use buffer_u8,buffer_s16)");
        return -1;
    }
    const int64_t slot = FreeSlot(audio.playQueues, 1);
    auto* queue = new cAudio_Sound();
    // A queue has no samples of its own; the data lives in the buffer sounds made for its pieces.
    queue->mixerBuffer = -1;
    queue->channels = 1;
    queue->length = 0.0f;
    queue->sampleRate = rate;
    // Format, rate and layout are fixed here and applied to each piece by Audio_QueueBufferSound,
    // so the pieces of one queue share them.
    queue->queueFormat = format;
    queue->queueChannels = layout;
    queue->isQueue = 1;
    audio.playQueues.Set(slot, queue);
    const int32_t id = kAudioQueueBase + static_cast<int32_t>(slot);
    OutputConsole().Output("create queue %d\n", id);
    return id;
}

int32_t Audio_QueueBufferSound(int32_t queueId, int32_t bufferIndex, int32_t offset, int32_t length) {
    AudioState& audio = State();
    if (!Audio_Active() || !audio.initialised) return -1;
    cAudio_Sound* queue = audio.playQueues.Get(static_cast<int64_t>(queueId) - kAudioQueueBase);
    if (queue == nullptr) {
        OutputConsole().Output("audio_queue_buffer_sound: Invalid queue id: %d\n", queueId);
        return -1;
    }
    // The sound is made before a voice is sought, so bad data does not take up a voice.
    const int32_t sound =
        Audio_CreateBufferSound(bufferIndex, queue->queueFormat, queue->sampleRate, offset, length, queue->queueChannels);
    if (sound == -1) {
        OutputConsole().Output("audio_queue_buffer_sound: Invalid buffer sound id: %d\n", sound);
        return -1;
    }
    // A record the allocator has since given to another sound is no longer the queue's.
    if (queue->queueVoice != nullptr && queue->queueVoice->soundId != queueId) queue->queueVoice = nullptr;
    // The first piece allocates the voice and later pieces join it, until the voice record is
    // given to another sound.
    if (queue->queueVoice == nullptr) {
        const SoundPlayParams request = SoundPlayParams_Plain(queueId, 10.0, false);
        CNoise* v = Audio_AllocVoice(queueId, 10.0f);
        if (v == nullptr) {
            OutputConsole().Output("audio_queue_buffer_sound: Failed to find free voice\n");
            // Also gives back the hold on the script buffer, which would otherwise stay pinned for
            // a piece that never plays.
            Audio_FreeBufferSound(sound);
            return -1;
        }
        Audio_SetUpVoice(v, request);
        queue->queueVoice = v;
    }
    CNoise* v = queue->queueVoice;
    const int32_t mixerBuffer = audio.bufferSounds.Get(sound - kAudioBufferSoundBase)->mixerBuffer;
    alSourceQueueBuffers(v->SourceId(), 1, &mixerBuffer);
    Audio_CheckALError("audio_queue_buffer_sound (queueing buffer)");
    // In OpenAL a looping source counts none of its buffers as processed, so the pieces would
    // never be handed back.
    alSourcei(v->SourceId(), AL_LOOPING, 0);
    return static_cast<int32_t>(v->voiceId);
}

void Audio_ReturnQueueBuffers(CNoise* v, int32_t queueId, int32_t shutdown) {
    if (v == nullptr || v->SourceId() == 0) return;
    // Processed buffers are taken off and freed for any voice with a source; the event is raised
    // only if the voice is playing a queue.
    HandBackProcessed(v->SourceId(), IsQueueId(v->soundId), queueId, shutdown);
}

int32_t Audio_FreePlayQueue(int32_t queueId) {
    AudioState& audio = State();
    if (audio.noAudio) return 0;
    const int64_t slot = static_cast<int64_t>(queueId) - kAudioQueueBase;
    cAudio_Sound* queue = audio.playQueues.Get(slot);
    if (queue == nullptr) return 0;
    CNoise* v = queue->queueVoice;
    // The voice record may have been given to another sound since the last piece was queued.
    // Comparing the sound id keeps this from stopping that other sound.
    if (v != nullptr && v->soundId == queueId && v->SourceId() != 0) {
        // Stopping marks every queued buffer processed: each is handed back as a shutdown.
        alSourceStop(v->SourceId());
        HandBackProcessed(v->SourceId(), true, static_cast<int32_t>(slot), 1);
        // Comes after the hand-back, which still needs the voice's source.
        Audio_StopVoice(v, true);
    }
    audio.playQueues.RemoveAt(slot);
    return 1;
}

// ---------------------------------------------------------------- recording

int32_t Audio_GetRecorderCount() {
    // Rebuilding the list can move devices to other indexes, so an index is good only until the
    // next count. Running recorders are unaffected, as they keep their own device handle and name.
    ClearDevices();
    const char* list = alcGetString(nullptr, ALC_CAPTURE_DEVICE_SPECIFIER);
    // The list is a run of names, each closed by a zero byte, with an empty name at the end. For
    // "Mic" and "Line" the first step moves 4 bytes, the second 5, and the loop then stops with
    // two devices.
    for (const char* name = list; name != nullptr && *name != '\0'; name += std::strlen(name) + 1)
        g_devices.push_back(SRecordingDevice{String_Duplicate(name)});
    return static_cast<int32_t>(g_devices.size());
}

int32_t Audio_GetRecorderInfo(int32_t index) {
    const int32_t count = static_cast<int32_t>(g_devices.size());
    // An index equal to the count gets past this test and is refused by IsDeviceEntry below; the
    // result is -1 either way and only the message differs.
    if (index < 0 || index > count) {
        OutputConsole().Output("audio_get_recorder_info: device %d not available\n", index);
        return -1;
    }
    if (!IsDeviceEntry(index)) {
        OutputConsole().Output("audio_get_recorder_info: device %d no longer attached\n", index);
        return -1;
    }
    // Each call makes a new map. The rate it gives is the one Audio_StartRecording opens the
    // device with.
    return DsMap_CreateWith(5, "name", 0.0, g_devices[static_cast<size_t>(index)].name, "index",
                            static_cast<double>(index), nullptr, "data_format", 4.0, nullptr, "sample_rate",
                            static_cast<double>(kRecordRate), nullptr, "channels", 0.0, nullptr);
}

int32_t Audio_StartRecording(int32_t index) {
    const int32_t count = static_cast<int32_t>(g_devices.size());
    if (index < 0 || index > count) {
        OutputConsole().Output("audio_start_recording: device %d out of range\n", index);
        return -1;
    }
    if (!IsDeviceEntry(index)) {
        OutputConsole().Output("audio_start_recording: device %d not available\n", index);
        return -1;
    }
    const char* name = g_devices[static_cast<size_t>(index)].name;
    SRecordingInfo* recorder = nullptr;
    // Matched by name and not by index, because a recount may have given the device another index
    // since its recorder was made.
    for (SRecordingInfo* r : g_recorders)
        if (r != nullptr && r->deviceName != nullptr && std::strcmp(r->deviceName, name) == 0) recorder = r;
    if (recorder == nullptr) {
        size_t slot = 0;
        while (slot < g_recorders.size() && g_recorders[slot] != nullptr) ++slot;
        if (slot == g_recorders.size()) g_recorders.push_back(nullptr);
        recorder = new SRecordingInfo();
        // Stored in its slot before the device is opened, so that a failed open can be cleaned up
        // through DeleteRecorder, which works by slot.
        g_recorders[slot] = recorder;
        recorder->captureDevice = alcCaptureOpenDevice(name, kRecordRate, AL_FORMAT_MONO16, kRecordBufferSamples);
        Audio_CheckALError("alcCaptureOpenDevice");
        if (recorder->captureDevice == nullptr) {
            DeleteRecorder(slot);
            OutputConsole().Output("audio_start_recording : Unable to open recording device '%s'\n", name);
            return -1;
        }
        recorder->sampleRate = kRecordRate;
        recorder->format = AL_FORMAT_MONO16;
        recorder->deviceName = String_Duplicate(name);
    } else if (recorder->recording != 0) {
        OutputConsole().Output("audio_start_recording: device %d already recording\n", index);
        return -1;
    }
    alcCaptureStart(recorder->captureDevice);
    Audio_CheckALError("alcCaptureStart");
    recorder->recording = 1;
    // The slot is looked up by pointer because a recorder found by name above came without its
    // slot number.
    for (size_t slot = 0; slot < g_recorders.size(); ++slot)
        if (g_recorders[slot] == recorder) return static_cast<int32_t>(slot);
    OutputConsole().Output("audio_start_recording: error finding recording device\n");
    return -1;
}

int32_t Audio_StopRecording(int32_t id) {
    if (id >= 0 && static_cast<size_t>(id) < g_recorders.size()) {
        SRecordingInfo* r = g_recorders[static_cast<size_t>(id)];
        if (r != nullptr && r->recording != 0) {
            // Samples captured since the last delivery are dropped here. The slot becomes free, so
            // a later recorder may receive the same id.
            alcCaptureStop(r->captureDevice);
            alcCaptureCloseDevice(r->captureDevice);
            DeleteRecorder(static_cast<size_t>(id));
            return 0;
        }
    }
    OutputConsole().Output("audio_stop_recording : recorder %d is not currently recording\n", id);
    return -1;
}

void Audio_DeliverRecordings() {
    for (size_t i = 0; i < g_recorders.size(); ++i) {
        SRecordingInfo* r = g_recorders[i];
        if (r == nullptr || r->recording == 0 || r->sampleRate <= 0) continue;
        int32_t n = 0;
        alcGetIntegerv(r->captureDevice, ALC_CAPTURE_SAMPLES, 1, &n);
        // Waits for more than a tenth of a second of sound, so that events do not carry tiny
        // pieces: at 16000, 1600 samples are still held back and 1601 go out as 3202 bytes.
        if (!(static_cast<float>(n) / static_cast<float>(r->sampleRate) > 0.1f)) continue;
        const int32_t bytes = 2 * n;
        const int32_t index = Buffer_Create(bytes, buffer_fast, 0);
        IBuffer* buffer = Buffer_Get(index);
        // Nothing has been read from the device yet, so the samples stay there for the next call.
        if (buffer == nullptr) continue;
        alcCaptureSamples(r->captureDevice, buffer->Data(), n);
        // The samples were written straight into the memory, so the buffer has to be told how much
        // of it is in use.
        buffer->RaiseUsedSize(bytes < buffer->Size() ? bytes : buffer->Size());
        // The channel index is the recorder id that Audio_StartRecording returned, which lets a
        // script tell several recorders apart.
        const int32_t map = DsMap_CreateWith(3, "buffer_id", static_cast<double>(index), nullptr, "channel_index",
                                             static_cast<double>(i), nullptr, "data_len", static_cast<double>(bytes),
                                             nullptr);
        AsyncEvent_QueueWithBuffer(map, kAsyncRecordingEvent, index);
    }
}

void Audio_ShutdownBufferSounds() {
    for (size_t slot = 0; slot < g_recorders.size(); ++slot) {
        SRecordingInfo* r = g_recorders[slot];
        if (r == nullptr) continue;
        if (r->recording != 0) alcCaptureStop(r->captureDevice);
        alcCaptureCloseDevice(r->captureDevice);
        DeleteRecorder(slot);
    }
    g_recorders.clear();
    ClearDevices();
    AudioState& audio = State();
    for (int64_t i = 0; i < audio.bufferSounds.Length(); ++i) {
        const cAudio_Sound* sound = audio.bufferSounds.Get(i);
        // The holds are given back directly, because Audio_FreeBufferSound does nothing when there
        // is no audio. No voice is stopped here.
        if (sound != nullptr) ReleaseScriptBuffer(sound);
        // The loop and the ids both count on a removal emptying its slot without shifting the
        // later ones.
        audio.bufferSounds.RemoveAt(i);
    }
}

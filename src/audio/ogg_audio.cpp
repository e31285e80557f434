/*
 * Plays Ogg Vorbis sounds by decoding them in pieces into two alternating buffers per channel, and
 * can also decode a whole sound into one buffer. The play, stop, seek and loop calls only leave a
 * request in a channel, under the lock of the OggThread that owns it. The thread's Step collects
 * the requests, opens, seeks, refills and closes decoders, and clears the channel's active flag
 * when a sound ends. Update, called regularly, sees that flag and releases the voice; it also
 * prints the decode errors and runs the steps of a record that has no thread.
 */
#include "audio/ogg_audio.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "audio/audio_sync_groups.h"
#include "audio/audio_system.h"
#include "audio/mixer_context.h"
#include "audio/ogg_channel.h"
#include "core/base/console.h"
#include "core/base/memory_manager.h"
#include "core/base/real_convert.h"
#include "core/runtime/script_string.h"
#include "files/load_save.h"
#include "platform/os/os_clock.h"
#include "platform/os/os_thread.h"

// ---------------------------------------------------------------- the decode thread record

struct OggThread {
    ~OggThread();

    // The thread's routine: a step, then one every 16 ms until a step says the thread must end.
    static int64_t Run(Thread* self);
    // Makes the channels of thread k and starts its thread (or falls back to polling).
    bool Start(int32_t k, int32_t threadCount, int32_t channelsPerThread);
    // One step over every channel; false when the thread must end.
    bool Step();
    // Stops the thread (or runs the stop step when polled), then frees the channels.
    void Stop();
    // Appends a message to the error text (at most 255 characters each, 2047 in all).
    void AddError(const char* format, ...) QP_PRINTF_FORMAT(2, 3);
    // Wakes a thread waiting between steps.
    void Wake();

    // Time in microseconds of the last step that Update ran for a polled record.
    int64_t lastPoll = 0;
    char errorText[2048] = {};
    // Guarded by the lock, together with the error text; Update prints the text and clears both.
    bool errorPending = false;
    bool stopRequest = false;
    // True while the channels and the lock exist, so it must be checked before either is used.
    bool started = false;
    bool polled = false;  // no thread of its own: the main thread runs its steps
    // Owned here. Entry j serves voice slot threadIndex + j * threadCount.
    std::vector<SOggChannel*> channels;
    int32_t threadIndex = -1;
    std::vector<uint8_t> snapshot;  // the command of each channel, 16 bytes apart
    // Guards the requests, marks, active flags and error text shared with callers. It is created
    // by the first Start and kept across a Stop.
    Mutex* lock = nullptr;          // "OggMutex"
    Thread thread;
    // The wait between steps runs on the steady clock, so that a test's clock, which moves only
    // when something sleeps, never turns it into a busy loop; Wake cuts it short.
    std::mutex waitMutex;
    std::condition_variable waitSignal;
    // Guarded by waitMutex. It remembers a wake that arrives while a step is running, so the next
    // wait ends at once.
    bool wakeRequested = false;
};

namespace {

// Set when a record falls back to polling; a Shutdown does not clear it.
std::atomic<bool> g_polling{false};
std::atomic<bool> g_forcePolling{false};
constexpr auto kStepPeriod = std::chrono::milliseconds(16);

AudioState& State() {
    return Audio_State();
}

// ---- memory callbacks over a channel's compressed data ----

size_t MemoryRead(void* destination, size_t size, size_t count, void* source) {
    auto* channel = static_cast<SOggChannel*>(source);
    // The position cannot exceed the size, because MemorySeek clamps it, so this subtraction does
    // not wrap.
    const size_t left = channel->memorySize - channel->memoryPosition;
    size_t wanted = size;
    // A product too large for size_t is saturated and then cut to what is left, rather than
    // wrapping to a small count.
    if (count != 0 && size > SIZE_MAX / count) {
        wanted = SIZE_MAX;
    } else {
        wanted = size * count;
    }
    const size_t n = wanted < left ? wanted : left;
    if (n > 0) std::memcpy(destination, channel->memoryData + channel->memoryPosition, n);
    channel->memoryPosition += static_cast<uint32_t>(n);
    return n;
}

// Origins as the C library's fseek takes them.
int MemorySeek(void* source, ogg_int64_t offset, int origin) {
    auto* channel = static_cast<SOggChannel*>(source);
    int64_t base = 0;
    switch (origin) {
        case SEEK_SET:
            base = 0;
            break;
        case SEEK_CUR:
            base = channel->memoryPosition;
            break;
        case SEEK_END:
            base = channel->memorySize;
            break;
        default:
            return -1;
    }
    // Offsets that would leave the 64-bit range, or land before the start, change nothing.
    if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) return -1;
    const int64_t position = base + offset;
    // Seeking past the end still moves to the end but reports failure: with 100 bytes, a seek to
    // 120 leaves the position at 100 and returns -1.
    if (position > static_cast<int64_t>(channel->memorySize)) {
        channel->memoryPosition = channel->memorySize;
        return -1;
    }
    channel->memoryPosition = static_cast<uint32_t>(position);
    return 0;
}

// The compressed bytes belong to the sound, so clearing the decoder must not free them.
int MemoryClose(void*) {
    return 0;
}

long MemoryTell(void* source) {
    return static_cast<long>(static_cast<SOggChannel*>(source)->memoryPosition);
}

// The channel itself is the data source, so while its decoder is open it must keep its address and
// its bytes must stay alive.
const ov_callbacks kMemoryCallbacks = {MemoryRead, MemorySeek, MemoryClose, MemoryTell};

// Expects one or two channels; both users refuse other layouts before they get here.
int32_t FormatOf(const vorbis_info* info) {
    return info->channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
}

// Truncates seconds to whole milliseconds, saturating.
int32_t Milliseconds(float seconds) {
    return Real_ToInt32Saturate(static_cast<double>(seconds) * 1000.0);
}

// Frames from seconds at a rate, rounded down and kept within the 64-bit range.
int64_t FramesOf(double seconds, int32_t rate) {
    return Real_ToInt64Saturate(std::floor(static_cast<double>(rate) * seconds));
}

}  // namespace

// Only processed buffers can be taken off a source, so stop the source first: that marks its whole
// queue as processed.
void Ogg_UnqueueAll(int32_t source) {
    int32_t queued = 0;
    alGetSourcei(source, AL_BUFFERS_QUEUED, &queued);
    int32_t processed = 0;
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    const int32_t n = processed < queued ? processed : queued;
    for (int32_t i = 0; i < n; ++i) alSourceUnqueueBuffers(source, 1, nullptr);
}

void Ogg_AppendError(char* text, size_t size, bool* pending, Mutex& lock, const char* format, va_list args) {
    char line[256];
    std::vsnprintf(line, sizeof line, format, args);
    MutexLock hold(lock);
    // The text stays terminated, so at least one byte remains and a full text simply cuts the new
    // line. Formatting happens before the lock is taken, which keeps the locked part short.
    const size_t used = std::strlen(text);
    std::snprintf(text + used, size - used, "%s", line);
    *pending = true;
}

// ---------------------------------------------------------------- one channel

SOggChannel::~SOggChannel() {
    // A nonzero state means the decoder needs clearing. Code that clears it directly must also set
    // the state to 0, or it would be cleared twice.
    if (state != 0) ov_clear(&decoder);
    // The buffers belong to the mixer, so they are deleted only while it still has a context.
    if (buffersMade && Mixer_GetContext() != nullptr) alDeleteBuffers(2, buffers);
    std::free(block);
}

// The source is borrowed from the audio system, while the buffers and the block are owned. Half i
// belongs to buffers[i], a pairing that Refill and the seek in Step depend on. Call it once per
// channel, since a second call would lose the first block.
void SOggChannel::InitBuffers(int32_t sourceId) {
    source = sourceId;
    Audio_CheckALError("SOggChannel before alGenBuffers");
    alGenBuffers(2, buffers);
    Audio_CheckALError("SOggChannel alGenBuffers");
    buffersMade = true;
    block = static_cast<uint8_t*>(std::calloc(2, kOggHalfBytes));
    if (block == nullptr) std::abort();
    halves[0] = block;
    halves[1] = block + kOggHalfBytes;
}

bool SOggChannel::OpenFile(const char* path) {
    FILE* file = path != nullptr ? std::fopen(path, "rb") : nullptr;
    if (file == nullptr) {
        // Temporary channels used to inspect a sound have no owner, so their errors go unreported
        // here.
        if (owner != nullptr) owner->AddError("Could not open Ogg file %s\n", path != nullptr ? path : "");
        return false;
    }
    const int result = ov_open(file, &decoder, nullptr, 0);
    if (result < 0) {
        // On success the decoder takes over the file and ov_clear closes it; only a failed open
        // leaves it to be closed here.
        std::fclose(file);
        if (owner != nullptr) owner->AddError("ov_open returned %d -> %s\n", result, Ogg_ErrorText(result));
        return false;
    }
    state = 2;
    return true;
}

// Keeps a pointer to the data without copying it. A null pointer or a size of zero or less becomes
// an empty stream, in which the decoder finds no header, so the open fails. The position is reset
// first because opening already reads.
bool SOggChannel::OpenMemory(const uint8_t* data, int32_t size) {
    memoryData = data;
    memorySize = data != nullptr && size > 0 ? static_cast<uint32_t>(size) : 0;
    memoryPosition = 0;
    const int result = ov_open_callbacks(this, &decoder, nullptr, 0, kMemoryCallbacks);
    if (result < 0) {
        if (owner != nullptr)
            owner->AddError("ov_open_callbacks returned %d -> %s\n", result, Ogg_ErrorText(result));
        return false;
    }
    state = 2;
    return true;
}

// Takes an opened decoder to a playing source: it checks the format, applies the offset and loop
// points, fills both halves and queues them. When the format is refused or the first half stays
// empty, it closes the channel and clears active, so that the voice is let go.
void SOggChannel::Start() {
    state = loop ? 4 : 3;
    info = ov_info(&decoder, -1);
    // The mixer plays mono and stereo 16-bit halves; other layouts are refused, not mixed wrongly.
    if (info == nullptr || info->channels < 1 || info->channels > 2 || info->rate <= 0) {
        if (owner != nullptr)
            owner->AddError("Ogg stream of %s has %d channels at %ld Hz: only mono and stereo play\n",
                            Audio_SoundLabel(sound), info != nullptr ? info->channels : 0,
                            info != nullptr ? info->rate : 0L);
        Close();
        MutexLock lock(*owner->lock);
        active = false;
        return;
    }
    // Detaches whatever the source held before, so that it can take a fresh queue.
    alSourcei(source, AL_BUFFER, 0);
    if (const int32_t error = alGetError(); error != AL_NO_ERROR) owner->AddError("AL Error %x detaching buffer", error);
    // Looping is done while decoding. A source that looped by itself would repeat its queue and
    // not hand buffers back as processed.
    alSourcei(source, AL_LOOPING, 0);
    if (const int32_t error = alGetError(); error != AL_NO_ERROR)
        owner->AddError("AL Error %x set looping to false", error);
    // Offsets are in milliseconds. One at or past the end is cut to the length: in a stream of
    // 5000 ms, 7000 becomes 5000 and decoding continues from the very end.
    if (startOffset > 0) {
        const ogg_int64_t totalMs = ov_time_total(&decoder, -1);
        if (startOffset < totalMs) {
            ov_time_seek(&decoder, startOffset);
        } else {
            startOffset = static_cast<int32_t>(totalMs < 0 ? 0 : totalMs);
            ov_raw_seek(&decoder, ov_raw_total(&decoder, -1));
        }
    }
    decodePosition = ov_pcm_tell(&decoder);
    // Must be known before the loop points are set, because the loop end is limited to it.
    total = ov_pcm_total(&decoder, -1);
    {
        MutexLock lock(*owner->lock);
        SetLoopStartSeconds(loopStartSeconds);
        SetLoopEndSeconds(loopEndSeconds);
        loopPointsChanged = false;
    }
    currentHalf = 0;
    if (FillBuffer(buffers[0], loop) <= 0) {
        Close();
        MutexLock lock(*owner->lock);
        active = false;
        return;
    }
    // A short sound can fit in the first half; the second fill then gives nothing and only one
    // buffer is queued.
    const int32_t second = FillBuffer(buffers[1], loop);
    bool pause = false;
    {
        MutexLock lock(*owner->lock);
        alSourceQueueBuffers(source, second > 0 ? 2 : 1, buffers);
        pause = startPaused;
        startPaused = false;
    }
    Mixer_SourcePlayWithMask(source, listenerMask);
    // OpenAL ignores a pause on a source that is not playing, so the source is started first and
    // paused straight after.
    if (pause) alSourcePause(source);
}

// Keeps the start within 0 and one frame before the loop end. At 44100 Hz with the end at frame
// 66150, a start of 2 seconds is 88200 and becomes 66149. Without a known rate nothing changes;
// Start applies the stored seconds again.
void SOggChannel::SetLoopStartSeconds(double seconds) {
    if (info == nullptr || info->rate <= 0) return;
    int64_t s = FramesOf(seconds, static_cast<int32_t>(info->rate));
    if (s < 0) s = 0;
    const int64_t e = EffectiveLoopEnd();
    const int64_t highest = e - 1 > 0 ? e - 1 : 0;
    loopStart = s < highest ? s : highest;
}

// Zero means the end of the stream. Other values are kept at least one frame after the loop start
// and no later than the total: at 44100 Hz with the start at 44100, an end of 0.5 seconds is 22050
// and becomes 44101.
void SOggChannel::SetLoopEndSeconds(double seconds) {
    if (info == nullptr || info->rate <= 0) return;
    int64_t x = FramesOf(seconds, static_cast<int32_t>(info->rate));
    if (x == 0) x = total;
    const int64_t above = loopStart + 1 < total ? loopStart + 1 : total;
    const int64_t end = x > above ? x : above;
    loopEnd = end < total ? end : total;
}

// Decodes up to one half of samples, hands them to the buffer and switches to the other half. Loop
// jumps happen in the middle of a half, so a loop leaves no gap. Returns the bytes decoded, or 0
// when nothing is left or decoding fails. The caller must make sure that nothing still plays the
// half.
int32_t SOggChannel::FillBuffer(int32_t bufferId, bool looping) {
    uint8_t* half = halves[currentHalf];
    const int32_t frameBytes = info->channels * 2;
    int64_t p = 0;
    int64_t first = 0;
    int64_t last = 0;
    {
        MutexLock lock(*owner->lock);
        // Copied once under the lock, so the whole half is filled with one consistent set of loop
        // points.
        p = decodePosition;
        first = loopStart;
        last = EffectiveLoopEnd();
    }
    // Each mark pairs a frame in this half with the stream frame heard there. A half that starts
    // at 1000 in a loop of 200 to 1300 gets {0, 1000} and then {300, 200}.
    OggMarkList list{{0, p}};
    int32_t filled = 0;
    bool emptySinceSeek = false;  // a loop seek that decodes nothing must not loop forever
    for (;;) {
        const bool inRegion = looping && p >= first && p < last;
        int64_t room = kOggHalfBytes - filled;
        if (inRegion) {
            const int64_t frames = room / frameBytes;
            // Cuts the read at the loop end: with 100 stereo frames left in the loop, at most 400
            // bytes are asked for even if the half has more room.
            room = (frames < last - p ? frames : last - p) * frameBytes;
        }
        if (room <= 0) break;
        int bitstream = 0;
        const long n = ov_read(&decoder, reinterpret_cast<char*>(half) + filled, static_cast<int>(room), &bitstream);
        if (n < 0) {
            owner->AddError("ov_read returned %ld -> %s\n", n, Ogg_ErrorText(static_cast<int32_t>(n)));
            // Whatever this half already held is dropped. The result 0 makes the callers treat the
            // sound as finished.
            currentHalf ^= 1;
            return 0;
        }
        if (n == 0) {
            // Data that runs out inside the loop region sends the decoder back to the loop start.
            // Outside the region, or when the jump itself yields nothing, the fill ends.
            if (!inRegion || emptySinceSeek) break;
            const int result = ov_pcm_seek(&decoder, first);
            if (result != 0) {
                owner->AddError("ov_raw_seek returned %d -> %s\n", result, Ogg_ErrorText(result));
                break;
            }
            emptySinceSeek = true;
            p = ov_pcm_tell(&decoder);
            list.push_back({filled / frameBytes, p});
            continue;
        }
        emptySinceSeek = false;
        filled += static_cast<int32_t>(n);
        int64_t next = ov_pcm_tell(&decoder);
        // Jumps only when this read crossed the loop end. A position already past it, after a seek
        // for instance, plays on to the end of the stream.
        if (looping && p < last && next >= last) {
            const int result = ov_pcm_seek(&decoder, first);
            if (result != 0) {
                owner->AddError("ov_pcm_seek returned %d -> %s\n", result, Ogg_ErrorText(result));
                break;
            }
            next = ov_pcm_tell(&decoder);
            list.push_back({filled / frameBytes, next});
        }
        if (filled >= kOggHalfBytes) break;
        p = next;
    }
    // An empty fill adds no marks, which keeps one list per filled buffer, oldest first.
    if (filled > 0) {
        MutexLock lock(*owner->lock);
        alBufferData(bufferId, FormatOf(info), half, filled, static_cast<int32_t>(info->rate));
        decodePosition = ov_pcm_tell(&decoder);
        marks.push_back(std::move(list));
    }
    currentHalf ^= 1;
    return filled;
}

// Swaps played buffers for freshly decoded ones, then checks whether the source has run dry. The
// sound is closed only when decoding has ended and the source has stopped, so the last queued
// samples are still heard.
void SOggChannel::Refill(bool looping) {
    int32_t processed = 0;
    alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
    for (; processed > 0; --processed) {
        int32_t id = 0;
        {
            MutexLock lock(*owner->lock);
            alSourceUnqueueBuffers(source, 1, &id);
            // The oldest marks leave together with their buffer, under one lock, so CopyVoiceMarks
            // cannot match a sample offset with the wrong list.
            if (!marks.empty()) marks.erase(marks.begin());
        }
        if (id == 0) break;
        // The buffer comes back to its own half, which nothing plays any more.
        currentHalf = id == buffers[1] ? 1 : 0;
        if (FillBuffer(id, looping) > 0) {
            MutexLock lock(*owner->lock);
            alSourceQueueBuffers(source, 1, &id);
        } else {
            // State 5 means there is nothing more to decode; the source goes on with what is still
            // queued.
            state = 5;
        }
    }
    int32_t sourceState = AL_INITIAL;
    alGetSourcei(source, AL_SOURCE_STATE, &sourceState);
    if (sourceState != AL_STOPPED) return;
    if (state == 5) {
        Close();
        MutexLock lock(*owner->lock);
        active = false;
        return;
    }
    // The thread fell behind and both halves ran out.
    Mixer_SourcePlayWithMask(source, listenerMask);
}

// Stopping comes first so that the queue can be emptied. The active flag is left alone, because a
// new play also closes the old sound and must not lose its voice; callers that end the sound clear
// it themselves. A closed channel is left untouched.
void SOggChannel::Close() {
    if (state == 0) return;
    if (source > 0) {
        alSourceStop(source);
        if (owner != nullptr) {
            MutexLock lock(*owner->lock);
            Ogg_UnqueueAll(source);
            marks.clear();
        }
    }
    ov_clear(&decoder);
    info = nullptr;
    state = 0;
}

// ---------------------------------------------------------------- the decode thread

int64_t OggThread::Run(Thread* self) {
    auto* t = static_cast<OggThread*>(self->data);
    auto begin = std::chrono::steady_clock::now();
    if (!t->Step()) return 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> wait(t->waitMutex);
            // The period counts from the start of the last step: after 5 ms of work the wait is 11
            // ms, and after more than 16 ms there is none. The predicate also absorbs spurious
            // wakeups.
            t->waitSignal.wait_until(wait, begin + kStepPeriod, [t] { return t->wakeRequested; });
            t->wakeRequested = false;
        }
        begin = std::chrono::steady_clock::now();
        if (!t->Step()) return 0;
    }
}

// A running thread still uses the channels and the lock, so Stop has to come first.
OggThread::~OggThread() {
    for (SOggChannel* channel : channels) delete channel;
    delete lock;
}

bool OggThread::Start(int32_t k, int32_t threadCount, int32_t channelsPerThread) {
    const AudioState& audio = State();
    // The highest slot this record would serve must have a source. With k = 1, 4 threads and 8
    // channels each, that is 1 + 4 * 7 = 29, so at least 30 sources are needed.
    if (channelsPerThread <= 0 || k + threadCount * (channelsPerThread - 1) >= audio.sourceCount ||
        audio.sourceIds == nullptr)
        return false;
    stopRequest = false;
    errorPending = false;
    errorText[0] = '\0';
    threadIndex = k;
    for (int32_t j = 0; j < channelsPerThread; ++j) {
        auto* channel = new SOggChannel();
        const int32_t slot = k + threadCount * j;
        channel->InitBuffers(audio.sourceIds[slot]);
        channel->voiceSlot = slot;
        channel->owner = this;
        channels.push_back(channel);
    }
    snapshot.assign(static_cast<size_t>(channelsPerThread) * 16, 0);
    // Everything the first step touches, the channels, snapshot and lock, must exist before the
    // thread starts below.
    if (lock == nullptr) lock = new Mutex("OggMutex");
    const bool made = !g_forcePolling.load() && thread.Start(Run, this, "OggThread", 2);
    if (!made) {
        DebugConsole().Output("Error %d creating ogg thread, swapping to main thread polling\n", thread.lastError);
        polled = true;
        g_polling.store(true);
    }
    started = true;
    return true;
}

// Collects all requests in one short locked pass, then works channel by channel, taking the lock
// again only for brief updates. Callers therefore do not wait while a file is opened or samples
// are decoded.
bool OggThread::Step() {
    bool stop = false;
    {
        MutexLock hold(*lock);
        for (size_t j = 0; j < channels.size(); ++j) {
            SOggChannel& ch = *channels[j];
            snapshot[j * 16] = ch.command;
            // The request is taken exactly once; one posted after this point waits for the next
            // step.
            ch.command = 0;
            ch.sound = ch.pendingSound;
            ch.voice = ch.pendingVoice;
            ch.seekPosition = Milliseconds(ch.seekSeconds);
            if (ch.loopChanged) {
                ch.loop = ch.loopRequest;
                // Only a playing channel switches between plain and looping. One that has decoded
                // its last data, state 5, is not revived by a late loop request.
                if (ch.state == 3 || ch.state == 4) ch.state = ch.loop ? 4 : 3;
                ch.loopChanged = false;
            }
            // Converting seconds to frames needs an open stream, so for a closed channel the
            // change stays pending.
            if (ch.loopPointsChanged && ch.state != 0) {
                ch.SetLoopStartSeconds(ch.loopStartSeconds);
                ch.SetLoopEndSeconds(ch.loopEndSeconds);
                ch.loopPointsChanged = false;
            }
        }
        stop = stopRequest;
    }
    if (stop) {
        MutexLock hold(*lock);
        // Close takes the same lock inside this one, so Mutex has to allow nested locking by one
        // thread.
        for (SOggChannel* ch : channels) {
            ch->Close();
            ch->active = false;
        }
        return false;
    }
    for (size_t j = 0; j < channels.size(); ++j) {
        SOggChannel& ch = *channels[j];
        const uint8_t c = snapshot[j * 16];
        // States: 0 closed, 1 being opened, 2 opened but not started, 3 playing, 4 playing in a
        // loop, 5 out of data and finishing its queue.
        const int32_t s = ch.state;
        if (s == 1) continue;
        if (s == 2) {
            ch.Start();
            continue;
        }
        if (c == 0 && s == 0) continue;
        const bool play = (c & kOggCommandPlay) != 0;
        if (play || c == kOggCommandStop) {
            // A play replaces the current sound, so the old decoder must be closed before the same
            // channel opens a new one. Only a stop clears active.
            if (s != 0) ch.Close();
            if (c == kOggCommandStop) {
                MutexLock hold(*lock);
                ch.active = false;
            }
        }
        if (play) {
            ch.state = 1;
            ch.loop = (c & kOggCommandLoop) != 0;
            // Without the seek bit the play starts at 0, whatever position an earlier request left
            // in the channel.
            ch.startOffset = (c & kOggCommandSeek) != 0 ? ch.seekPosition : 0;
            bool opened = false;
            // Streamed sounds are read from their file; others are decoded from the compressed
            // bytes in memory.
            if (ch.sound != nullptr && ch.sound->streamed != 0) {
                opened = ch.OpenFile(ch.sound->path);
            } else if (ch.sound != nullptr) {
                opened = ch.OpenMemory(ch.sound->compressedData, ch.sound->compressedSize);
            }
            if (opened) {
                ch.Start();
            } else {
                // Nothing to play: the update lets the voice go.
                ch.state = 0;
                MutexLock hold(*lock);
                ch.active = false;
            }
        } else if ((c & kOggCommandSeek) != 0 && s != 0) {
            int32_t sourceState = AL_INITIAL;
            alGetSourcei(ch.source, AL_SOURCE_STATE, &sourceState);
            const bool paused = sourceState == AL_PAUSED;
            // The halves queued so far belong to the old position. Stopping turns them into
            // processed buffers, which can then be removed along with their marks.
            alSourceStop(ch.source);
            {
                MutexLock hold(*lock);
                Ogg_UnqueueAll(ch.source);
                ch.marks.clear();
            }
            // A position past the end goes to the very end, where nothing is left to play.
            if (ov_time_seek(&ch.decoder, ch.seekPosition) != 0)
                ov_raw_seek(&ch.decoder, ov_raw_total(&ch.decoder, -1));
            // FillBuffer starts its marks and loop checks from this position, so it must be
            // current before the refill.
            ch.decodePosition = ov_pcm_tell(&ch.decoder);
            ch.currentHalf = 0;
            if (ch.FillBuffer(ch.buffers[0], ch.state == 4) > 0) {
                const int32_t second = ch.FillBuffer(ch.buffers[1], ch.state == 4);
                {
                    MutexLock hold(*lock);
                    alSourceQueueBuffers(ch.source, second > 0 ? 2 : 1, ch.buffers);
                }
                Mixer_SourcePlayWithMask(ch.source, ch.listenerMask);
                alSourcef(ch.source, AL_SAMPLE_OFFSET, 0.0f);
                // A seek restarts the source, so one that was paused has to be paused again.
                if (paused) alSourcePause(ch.source);
            } else {
                ch.Close();
                MutexLock hold(*lock);
                ch.active = false;
            }
        }
        if (ch.state != 0) ch.Refill(ch.state == 4);
    }
    return true;
}

// A polled record runs its stop step right here, while a real thread is woken and joined. The
// channels are deleted only after that, when nothing decodes into them any more. A second call
// does nothing.
void OggThread::Stop() {
    if (!started) return;
    {
        MutexLock hold(*lock);
        stopRequest = true;
    }
    if (polled) {
        Step();
    } else {
        Wake();
        thread.Join();
    }
    for (SOggChannel* channel : channels) delete channel;
    channels.clear();
    snapshot.clear();
    started = false;
    polled = false;
}

void OggThread::AddError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Ogg_AppendError(errorText, sizeof errorText, &errorPending, *lock, format, args);
    va_end(args);
}

void OggThread::Wake() {
    {
        std::lock_guard<std::mutex> wait(waitMutex);
        // Set under waitMutex so that the thread cannot miss it between testing the flag and going
        // to sleep.
        wakeRequested = true;
    }
    waitSignal.notify_one();
}

// ---------------------------------------------------------------- the player

COggAudio& Audio_OggPlayer() {
    static COggAudio player;
    return player;
}

void COggAudio::ForcePollingForTest(bool force) {
    g_forcePolling.store(force);
    if (!force) g_polling.store(false);
}

bool COggAudio::Polling() const {
    return g_polling.load();
}

// Rounds the channels down to a multiple of the threads, so each gets the same number: 30 channels
// on 4 threads become 28. Only the records are made here; a thread starts when a voice first needs
// it.
void COggAudio::Init(int32_t threadCount, int32_t channelCount) {
    Shutdown();
    m_threadCount = threadCount > 0 ? threadCount : 1;
    m_channelTotal = channelCount > 0 ? channelCount - channelCount % m_threadCount : 0;
    for (int32_t k = 0; k < m_threadCount; ++k) m_threads.push_back(new OggThread());
}

void COggAudio::Shutdown() {
    Audio_DestroyAllSyncGroups();
    for (OggThread* t : m_threads) {
        // Stop joins the thread, so the record can be deleted without the thread still using it.
        t->Stop();
        delete t;
    }
    m_threads.clear();
    m_threadCount = 0;
    m_channelTotal = 0;
    m_debugSyncGroup = 0;
}

// Slots are dealt out in turn: with 4 threads, slot 9 belongs to thread 1, as its channel 2. With
// start false a record that is not running gives null, so a mere query does not launch a thread.
OggThread* COggAudio::ThreadFor(int32_t slot, bool start) {
    if (slot < 0 || slot >= m_channelTotal || m_threadCount <= 0) return nullptr;
    OggThread* t = m_threads[static_cast<size_t>(slot % m_threadCount)];
    if (!t->started) {
        if (!start || !t->Start(slot % m_threadCount, m_threadCount, m_channelTotal / m_threadCount)) return nullptr;
    }
    return t;
}

SOggChannel* COggAudio::ChannelFor(OggThread* t, int32_t slot) {
    const size_t j = static_cast<size_t>(slot / m_threadCount);
    return t != nullptr && j < t->channels.size() ? t->channels[j] : nullptr;
}

SOggChannel* COggAudio::FindChannel(int32_t slot) {
    return ChannelFor(ThreadFor(slot, false), slot);
}

// Posts a play request and returns the channel's index within its thread, or -1 if the sound has
// no file or the slot no channel. Opening and decoding follow in the next step, so a result of 0
// or more does not mean that the file could be opened.
int32_t COggAudio::PlaySound(cAudio_Sound* sound, CNoise* voice, int32_t) {
    if (sound->streamed != 0 && sound->path == nullptr) {
        DebugConsole().Output("COggAudio::PlaySound- could not find audio file for sound %s\n", Audio_SoundLabel(sound));
        return -1;
    }
    const int32_t slot = voice->sourceIndex;
    OggThread* t = ThreadFor(slot, true);
    SOggChannel* ch = ChannelFor(t, slot);
    // A slot without a channel cannot play Ogg data (the voice allocator never offers one).
    if (ch == nullptr) return -1;
    {
        MutexLock hold(*t->lock);
        const float offset = voice->GetStartOffset();
        // Overwrites any request still waiting, so the latest play wins. All fields change under
        // one lock, and the step sees either the whole request or none of it.
        ch->command = kOggCommandPlay;
        if (offset > 0.0f) ch->command |= kOggCommandSeek;
        if (voice->loop != 0) ch->command |= kOggCommandLoop;
        ch->listenerMask = voice->listenerMask;
        ch->seekSeconds = offset;
        ch->pendingSound = sound;
        ch->pendingVoice = voice;
        ch->loopStartSeconds = voice->loopStart;
        ch->loopEndSeconds = voice->loopEnd;
        // The request already carries the loop state and loop points, so changes left over from
        // the previous sound must not be applied to this one.
        ch->loopPointsChanged = false;
        ch->loopChanged = false;
        ch->startPaused = false;
        // Set before the decoder is opened, or Update could release the voice while the request is
        // still waiting.
        ch->active = true;
    }
    const char* name = Audio_SoundLabel(sound);
    Mixer_SetBufferName(ch->buffers[0], name);
    Mixer_SetBufferName(ch->buffers[1], name);
    t->Wake();
    return slot / m_threadCount;
}

// Runs fn on the slot's channel under the thread's lock, starting the thread if needed. Returns
// false without calling fn when the slot has no channel. Pass wake for requests that should not
// wait for the next regular step.
template <typename Fn>
bool COggAudio::OnChannel(int32_t slot, bool wake, Fn&& fn) {
    OggThread* t = ThreadFor(slot, true);
    SOggChannel* ch = ChannelFor(t, slot);
    if (ch == nullptr) return false;
    {
        MutexLock hold(*t->lock);
        fn(*ch);
    }
    if (wake) t->Wake();
    return true;
}

void COggAudio::StopVoice(int32_t slot) {
    // Replaces the whole command, so a play that has not been taken yet is cancelled too.
    OnChannel(slot, true, [](SOggChannel& ch) { ch.command = kOggCommandStop; });
}

void COggAudio::PauseVoice(int32_t slot) {
    OnChannel(slot, false, [](SOggChannel& ch) {
        int32_t state = AL_INITIAL;
        alGetSourcei(ch.source, AL_SOURCE_STATE, &state);
        // A playing source is paused directly, without going through the decode step.
        if (state == AL_PLAYING) {
            alSourcePause(ch.source);
        } else if (state != AL_PAUSED) {
            // The source has not started: it starts paused. The start reads the flag under the lock.
            ch.startPaused = true;
            if ((ch.command & kOggCommandPlay) != 0) ch.command |= kOggCommandStartPaused;
        }
    });
}

void COggAudio::ResumeVoice(int32_t slot, const CNoise* voice) {
    OnChannel(slot, false, [voice](SOggChannel& ch) {
        int32_t state = AL_INITIAL;
        alGetSourcei(ch.source, AL_SOURCE_STATE, &state);
        if (state == AL_PAUSED) {
            Mixer_SourcePlayWithMask(ch.source, voice->listenerMask);
        } else if (state != AL_PLAYING) {
            // The sound has not started yet, so resuming only withdraws the request to start
            // paused.
            ch.startPaused = false;
            ch.command &= static_cast<uint8_t>(~kOggCommandStartPaused);
        }
    });
}

void COggAudio::SetVoicePosition(int32_t slot, float seconds) {
    OnChannel(slot, true, [seconds](SOggChannel& ch) {
        // Adding the bit keeps a waiting play, which then starts at the new position.
        ch.command |= kOggCommandSeek;
        ch.seekSeconds = seconds;
    });
}

void COggAudio::SetVoiceLoopStart(int32_t slot, double seconds) {
    OnChannel(slot, false, [seconds](SOggChannel& ch) {
        // Only the seconds are stored; the next step turns them into frames and clamps them.
        ch.loopStartSeconds = seconds;
        ch.loopPointsChanged = true;
    });
}

void COggAudio::SetVoiceLoopEnd(int32_t slot, double seconds) {
    OnChannel(slot, false, [seconds](SOggChannel& ch) {
        ch.loopEndSeconds = seconds;
        ch.loopPointsChanged = true;
    });
}

void COggAudio::SetVoiceLoop(int32_t slot, int32_t loop) {
    OnChannel(slot, false, [loop](SOggChannel& ch) {
        ch.loopRequest = loop != 0;
        ch.loopChanged = true;
        // A play still waiting takes the new loop too.
        if ((ch.command & kOggCommandPlay) != 0)
            ch.command = loop != 0 ? ch.command | kOggCommandLoop : ch.command & ~kOggCommandLoop;
    });
}

// Reads marks, sample offset and processed count under one lock, so they describe the same moment
// of the queue. When the slot has no running channel it returns false and leaves the outputs
// untouched.
bool COggAudio::CopyVoiceMarks(int32_t slot, OggPositionMarks* marks, int32_t* sampleOffset, int32_t* processed) {
    OggThread* t = ThreadFor(slot, false);
    SOggChannel* ch = ChannelFor(t, slot);
    if (ch == nullptr) return false;
    MutexLock hold(*t->lock);
    *marks = ch->marks;
    alGetSourcei(ch->source, AL_SAMPLE_OFFSET, sampleOffset);
    alGetSourcei(ch->source, AL_BUFFERS_PROCESSED, processed);
    return true;
}

void COggAudio::Update() {
    const int64_t now = Platform_TimeMicros();
    for (OggThread* t : m_threads) {
        if (!t->started) continue;
        {
            MutexLock hold(*t->lock);
            if (t->errorPending) {
                DebugConsole().Output("Error (thread index %d): %s", t->threadIndex, t->errorText);
                t->errorText[0] = '\0';
                t->errorPending = false;
            }
        }
        // Whole milliseconds are compared: 15999 microseconds count as 15 and wait, 16000 run a
        // step.
        if (t->polled && (now - t->lastPoll) / 1000 > 15) {
            t->lastPoll = now;
            t->Step();
        }
        for (SOggChannel* ch : t->channels) {
            CNoise* v = Audio_VoiceAt(ch->voiceSlot);
            if (v == nullptr || v->active == 0 || v->oggPlayed == 0) continue;
            bool channelActive = false;
            {
                MutexLock hold(*t->lock);
                channelActive = ch->active;
            }
            // The flag is read under the lock, but the voice is released after the lock has been
            // let go.
            if (!channelActive) Audio_ReleaseVoice(v);
        }
    }
    AudioState& audio = State();
    for (int64_t slot = audio.streams.Length() - 1; slot >= 0; --slot) {
        cAudio_Sound* stream = audio.streams.Get(slot);
        // A destroyed stream stays until no active channel refers to it, since the decode step
        // still reads its path. The pending sound counts as well: a play that was just posted has
        // not reached the channel's current sound yet.
        if (stream == nullptr || stream->streamDestroyed == 0) continue;
        bool playing = false;
        for (OggThread* t : m_threads) {
            if (!t->started) continue;
            MutexLock hold(*t->lock);
            for (SOggChannel* ch : t->channels)
                playing |= ch->active && (ch->sound == stream || ch->pendingSound == stream);
        }
        // A sync group's channel keeps the stream until the group lets go.
        if (!playing && !Audio_SyncGroupsUse(stream)) audio.streams.RemoveAt(slot);
    }
    Audio_UpdateSyncGroups();
}

void COggAudio::ReadSoundInfo(cAudio_Sound* sound) {
    if (sound->streamed != 0 && sound->path == nullptr && !Ogg_FindStreamedFile(sound)) {
        char mapped[1024];
        if (LoadSave_MapBundlePath(mapped, sizeof mapped, sound->fileName) != 0) mapped[0] = '\0';
        DebugConsole().Output("can't find file for %s at %s\n", Audio_SoundLabel(sound), mapped);
        return;
    }
    // A temporary channel without owner, source or buffers, used only to open the stream and read
    // its header data.
    SOggChannel temp;
    const bool opened = sound->streamed != 0 ? temp.OpenFile(sound->path)
                                             : temp.OpenMemory(sound->compressedData, sound->compressedSize);
    if (!opened) return;
    const vorbis_info* info = ov_info(&temp.decoder, -1);
    if (info != nullptr) {
        const ogg_int64_t frames = ov_pcm_total(&temp.decoder, -1);
        sound->sampleRate = static_cast<int32_t>(info->rate);
        sound->channels = info->channels;
        sound->totalFrames = frames;
        // An unknown total or rate gives a length of 0; otherwise 88200 frames at 44100 Hz give 2
        // seconds.
        sound->length = frames == OV_EINVAL || info->rate <= 0
                            ? 0.0f
                            : static_cast<float>(static_cast<double>(frames) / static_cast<double>(info->rate));
    }
    ov_clear(&temp.decoder);
    // Tells the destructor that the decoder has already been cleared.
    temp.state = 0;
}

// ---------------------------------------------------------------- whole decode, files, streams

const char* Ogg_ErrorText(int32_t code) {
    switch (code) {
        case OV_FALSE:
            return "The call returned a 'false' status.";
        case OV_HOLE:
            return "There was an interruption in the data (one of: garbage between pages, loss of sync "
                   "followed by recapture, or a corrupt page)";
        case OV_EREAD:
            return "A read from media returned an error.";
        case OV_EFAULT:
            return "Internal logic fault; indicates a bug or heap/stack corruption.";
        case OV_EIMPL:
            return "The bitstream makes use of a feature not implemented in this library version.";
        case OV_EINVAL:
            return "Invalid argument value.";
        case OV_ENOTVORBIS:
            return "Bitstream/page/packet is not Vorbis data.";
        case OV_EBADHEADER:
            return "Invalid Vorbis bitstream header.";
        case OV_EVERSION:
            return "Vorbis version mismatch.";
        case OV_ENOTAUDIO:
            return "Packet data submitted to vorbis_synthesis is not audio data.";
        case OV_EBADPACKET:
            return "Invalid packet submitted to vorbis_synthesis.";
        case OV_EBADLINK:
            return "Invalid stream section supplied to libvorbis/libvorbisfile, or the requested link is "
                   "corrupt.";
        case OV_ENOSEEK:
            return "Bitstream is not seekable.";
        default:
            return "Unknown return/error code.";
    }
}

bool Ogg_FindStreamedFile(cAudio_Sound* sound) {
    // The path found by an earlier call is kept, so the lookup is done once per sound.
    if (sound->path != nullptr) return true;
    if (sound->fileName == nullptr) return false;
    char mapped[1024];
    // A name whose mapped path does not fit is refused, never cut to a different file.
    if (LoadSave_MapBundlePath(mapped, sizeof mapped, sound->fileName) != 0 || mapped[0] == '\0') return false;
    if (!LoadSave_FileExists(mapped)) return false;
    sound->path = String_Duplicate(mapped);
    return true;
}

// Decodes a whole compressed sound into a new mixer buffer and returns its id, or 0 when the data
// is missing, cannot be opened, has an unsupported layout or yields no samples.
int32_t DecompressOgg(cAudio_Sound* sound) {
    if (sound->compressedData == nullptr || sound->compressedSize <= 0) return 0;
    const char* name = Audio_SoundLabel(sound);
    DebugConsole().Output("Decoding ogg %s ...\n", name);
    SOggChannel temp;
    temp.memoryData = sound->compressedData;
    temp.memorySize = static_cast<uint32_t>(sound->compressedSize);
    const int opened = ov_open_callbacks(&temp, &temp.decoder, nullptr, 0, kMemoryCallbacks);
    if (opened < 0) {
        DebugConsole().Output("Error %d opening ogg stream for %s\n", opened, name);
        return 0;
    }
    temp.state = 2;
    const vorbis_info* info = ov_info(&temp.decoder, -1);
    const ogg_int64_t frames = ov_pcm_total(&temp.decoder, -1);
    int32_t id = 0;
    if (info == nullptr || info->channels < 1 || info->channels > 2 || info->rate <= 0) {
        DebugConsole().Output("Ogg stream of %s has %d channels at %ld Hz: only mono and stereo play\n", name,
                              info != nullptr ? info->channels : 0, info != nullptr ? info->rate : 0L);
    } else {
        // The size in 64 bits: a negative total or one no buffer can hold is refused.
        const int64_t frameBytes = info->channels == 1 ? 2 : 4;
        // Dividing the limit instead of multiplying the frames avoids an overflow. Stereo is
        // accepted up to 536870911 frames.
        const int64_t size = frames > 0 && frames <= INT32_MAX / frameBytes ? frames * frameBytes : -1;
        if (size <= 0) {
            DebugConsole().Output("ERROR: failed to allocate buffer of %lld bytes for sound %s\n",
                                  static_cast<long long>(frames) * frameBytes, name);
        } else {
            // The block grows as data arrives, so a header that overstates the length costs nothing.
            int64_t capacity = size < (1 << 20) ? size : (1 << 20);
            auto* samples = static_cast<uint8_t*>(QP_ALLOC(static_cast<size_t>(capacity), false));
            int64_t done = 0;
            while (done < size) {
                if (done == capacity) {
                    // Doubles up to the expected size: a sound of 5 MiB goes through 1, 2, 4 and 5
                    // MiB.
                    capacity = capacity * 2 < size ? capacity * 2 : size;
                    samples = static_cast<uint8_t*>(QP_REALLOC(samples, static_cast<size_t>(capacity)));
                }
                const int64_t want = capacity - done < (1 << 16) ? capacity - done : (1 << 16);
                int bitstream = 0;
                const long n = ov_read(&temp.decoder, reinterpret_cast<char*>(samples) + done, static_cast<int>(want),
                                       &bitstream);
                if (n < 0) DebugConsole().Output("ov_read error: %ld\n", n);
                // An error or an early end stops the loop but keeps what was decoded, so a damaged
                // sound still plays up to that point.
                if (n <= 0) break;
                done += n;
            }
            if (done != size)
                DebugConsole().Output("Ogg unexpected decompressed size: %lld (expected: %lld)\n",
                                      static_cast<long long>(done), static_cast<long long>(size));
            if (done > 0) {
                alGenBuffers(1, &id);
                alBufferData(id, FormatOf(info), samples, static_cast<int32_t>(done), static_cast<int32_t>(info->rate));
                if (Audio_CheckALError("DecompressOgg: alBufferData") != AL_NO_ERROR) {
                    alDeleteBuffers(1, &id);
                    id = 0;
                }
            }
            // On success the buffer takes over the samples, which must then not be freed here. In
            // every other case they are still ours to free.
            if (id != 0) {
                Mixer_SetBufferOwnsData(id);
            } else {
                QP_FREE(samples);
            }
        }
    }
    ov_clear(&temp.decoder);
    temp.state = 0;
    return id;
}

int32_t Audio_CreateStream(const char* name) {
    AudioState& audio = State();
    if (name == nullptr) name = "";
    char path[2048];
    bool found = false;
    // A file in the save area takes precedence over a bundled one of the same name.
    if (LoadSave_SaveFileExists(name)) {
        found = LoadSave_MapSavePath(path, sizeof path, name) == 0 && path[0] != '\0';
    } else if (File_Exists(name)) {
        found = LoadSave_MapBundlePath(path, sizeof path, name) == 0 && path[0] != '\0';
    }
    if (!found) {
        DebugConsole().Output("audio_create_stream : could not file file '%s'\n", name);
        return -1;
    }
    int64_t slot = 0;
    while (slot < audio.streams.Length() && audio.streams.Get(slot) != nullptr) ++slot;
    // The list grows only when it has no empty slot, so the id of a removed stream can be given
    // out again.
    if (slot == audio.streams.Length()) audio.streams.SetLength(slot + 1);
    auto* stream = new cAudio_Sound();
    stream->mixerBuffer = 0;
    stream->channels = 1;
    stream->length = 0.0f;
    stream->streamed = 1;
    stream->compressed = 1;
    stream->fileName = String_Duplicate(path);
    stream->path = String_Duplicate(path);
    audio.streams.Set(slot, stream);
    return kAudioStreamBase + static_cast<int32_t>(slot);
}

// Stops the voices that play the stream but only marks it as destroyed, because a decode step may
// still be reading it; Update removes it later. Returns 1, or -1 when there is no such stream,
// with a message only if the id lies outside the stream range.
int32_t Audio_DestroyStream(int32_t id) {
    AudioState& audio = State();
    const bool isStream = id > 299999 && id < kAudioVoiceBase;
    cAudio_Sound* stream = isStream ? audio.streams.Get(id - kAudioStreamBase) : nullptr;
    if (stream == nullptr) {
        if (!isStream) DebugConsole().Output("audio_destroy_stream : Invalid stream id: %d\n", id);
        return -1;
    }
    for (int32_t i = 0; i < Audio_VoiceCount(); ++i) {
        CNoise* v = Audio_VoiceAt(i);
        if (v->soundId == id) Audio_StopVoice(v, true);
    }
    stream->streamDestroyed = 1;
    return 1;
}

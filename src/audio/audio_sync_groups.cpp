/*
 * Plays groups of Ogg sounds in step by decoding all members of a group on one thread and mixing
 * them into a single output source. The game's calls find a group in the slot table and leave a
 * command, a sound or a stop request under the group's lock. The group's thread takes these at the
 * start of its next pass and refills two buffers by turns. Errors go the other way: the thread
 * stores text and flags, and Audio_UpdateSyncGroups prints them and destroys failed groups. The
 * table itself has no lock, so calls that change it must not overlap others that use it.
 */
#include "audio/audio_sync_groups.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "audio/audio_system.h"
#include "audio/mixer_context.h"
#include "audio/ogg_audio.h"
#include "audio/ogg_channel.h"
#include "audio/ogg_sync_thread.h"
#include "audio/software_mixer.h"
#include "core/base/console.h"

namespace {

constexpr int32_t kMixBlockBytes = 32895;  // two 16 KB halves and room to align them to 128 bytes
constexpr int32_t kMaxLiveGroups = 64;     // each group is a thread
constexpr auto kPassPeriod = std::chrono::milliseconds(16);

// Read once, in Start, so a change affects only groups created afterwards.
std::atomic<bool> g_manual{false};

}  // namespace

namespace {

// The table of groups: slot = group index; used is one past the highest slot ever used.
std::vector<OggSyncThread*> g_groups;
int32_t g_used = 0;

OggSyncThread* Group(int32_t g) {
    if (g < 0 || static_cast<size_t>(g) >= g_groups.size()) return nullptr;
    return g_groups[static_cast<size_t>(g)];
}

// State 0 marks a channel with no open decoder, which makes a second close harmless. info points
// into data that ov_clear frees, so it is dropped along with it.
void CloseChannel(SOggChannel& ch) {
    if (ch.state == 0) return;
    ov_clear(&ch.decoder);
    ch.info = nullptr;
    ch.state = 0;
}

}  // namespace

// Adds in to out while the gain moves linearly from a towards b. With 8 bytes (4 samples), a = 0
// and b = 1, the gains are 0, 0.25, 0.5 and 0.75; b itself is where the caller's next block
// begins, so successive blocks join without a jump. Because it adds, the output half must be
// zeroed before the first channel goes in.
void OggSyncThread::MixInto(int16_t* out, const int16_t* in, int32_t bytes, float a, float b) {
    const int32_t n = bytes / 2;
    for (int32_t i = 0; i < n; ++i) {
        const float g = static_cast<float>(i) / static_cast<float>(n) * (b - a) + a;
        float v = std::trunc(g * static_cast<float>(in[i]) + static_cast<float>(out[i]));
        // Clamped before the cast, since converting a float outside the range of int16_t is
        // undefined: 30000 + 10000 gives 32767.
        v = v < -32767.0f ? -32767.0f : v > 32767.0f ? 32767.0f : v;
        out[i] = static_cast<int16_t>(v);
    }
}

namespace {

void Print(const OggSyncThread* t) {
    DebugConsole().Output("Error (thread index %d): %s", t->index, t->errorText);
}

}  // namespace

// ---------------------------------------------------------------- one group

OggSyncThread::~OggSyncThread() {
    // DestroyGroup has joined the thread, or run Leave for a manual group, before it deletes, so
    // no pass is using the decoders here.
    for (SOggChannel* ch : channels) {
        CloseChannel(*ch);
        delete ch;
    }
    // The source and buffers can be deleted only through a mixer context. The tests for 0 pass
    // over a group whose Start already gave them back.
    if (Mixer_GetContext() != nullptr) {
        if (source != 0) alDeleteSources(1, &source);
        if (buffers[0] != 0) alDeleteBuffers(2, buffers);
    }
    std::free(mixBlock);
    delete lock;
}

// Builds everything a pass needs before the thread starts, because Pass uses the halves, the
// source and the lock without checking them. If the thread cannot start, all of it is released and
// threadStarted is not set, so Live refuses the group although it still fills its slot until it is
// destroyed.
void OggSyncThread::Start(int32_t slot) {
    index = slot;
    // Each group gets an equal whole share of the player's channels: 130 channels over 4 threads
    // give 32. With a capacity of 0, AddSound refuses every sound.
    capacity = Audio_OggPlayer().ThreadCount() > 0
                   ? Audio_OggPlayer().ChannelTotal() / Audio_OggPlayer().ThreadCount()
                   : 0;
    for (int32_t i = 0; i < capacity; ++i) {
        auto* ch = new SOggChannel();
        ch->InitBuffers(-1);
        ch->voiceSlot = -1;
        channels.push_back(ch);
    }
    mixBlock = static_cast<uint8_t*>(std::calloc(1, kMixBlockBytes));
    if (mixBlock == nullptr) std::abort();
    const uintptr_t address = reinterpret_cast<uintptr_t>(mixBlock);
    // Moves up to the next multiple of 128: an address 16 past one moves by 112, and the outer
    // remainder turns a move of 128 into 0. At most 127 bytes are skipped, and with two halves of
    // 16384 that makes the 32895 allocated. mixBlock keeps the unrounded address, which is the one
    // free needs.
    halves[0] = mixBlock + ((128 - address % 128) % 128);
    halves[1] = halves[0] + kOggHalfBytes;
    alGenSources(1, &source);
    // Silent until a start command has queued the first two buffers; Pass then raises the gain to
    // 1.
    alSourcef(source, AL_GAIN, 0.0f);
    alSourcei(source, kMixerDistanceModel, AL_NONE);
    alSourcei(source, kMixerNonPositional, 1);
    alGenBuffers(2, buffers);
    currentHalf = 0;
    snapshot.assign(static_cast<size_t>(capacity) * 16, 0);
    lock = new Mutex("OggMutex");
    // A manual group has no thread: its passes are run by Audio_RunSyncGroupPassesForTest.
    // threadStarted is set all the same so that Live accepts it.
    if (g_manual.load()) {
        manual = true;
        threadStarted = true;
        return;
    }
    if (thread.Start(Run, this, "Ogg Sync Thread", 0)) {
        threadStarted = true;
        return;
    }
    DebugConsole().Output("Error %d creating ogg thread\n", thread.lastError);
    // No pass has run yet, so no decoder is open and the channels can be deleted without closing
    // them.
    for (SOggChannel* ch : channels) delete ch;
    channels.clear();
    alDeleteSources(1, &source);
    alDeleteBuffers(2, buffers);
    source = buffers[0] = buffers[1] = 0;
    std::free(mixBlock);
    mixBlock = nullptr;
    snapshot.clear();
    delete lock;
    lock = nullptr;
}

// The thread's body: a pass, then a sleep until 16 ms after that pass began. Counting from the
// beginning keeps decoding time out of the period: a 5 ms pass is followed by 11 ms of sleep, a 20
// ms pass by none. It returns once Pass reports that the group has left.
int64_t OggSyncThread::Run(Thread* self) {
    auto* t = static_cast<OggSyncThread*>(self->data);
    for (;;) {
        const auto begin = std::chrono::steady_clock::now();
        if (!t->Pass()) return 0;
        std::unique_lock<std::mutex> wait(t->waitMutex);
        // The predicate catches a Wake that came while the pass was running, as the flag is then
        // already set and the wait ends at once. It also ignores spurious wake-ups.
        t->waitSignal.wait_until(wait, begin + kPassPeriod, [t] { return t->wakeRequested; });
        t->wakeRequested = false;
    }
}

void OggSyncThread::Wake() {
    {
        // Setting the flag under waitMutex keeps the thread from testing it, finding it false and
        // falling asleep just as the notification goes by.
        std::lock_guard<std::mutex> wait(waitMutex);
        wakeRequested = true;
    }
    waitSignal.notify_one();
}

void OggSyncThread::AddError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The lock goes along with the buffer because the main thread prints and empties the text
    // under it. The callers here do not hold the lock when they report an error.
    Ogg_AppendError(errorText, sizeof errorText, &errorPending, *lock, format, args);
    va_end(args);
}

int32_t OggSyncThread::OutputState() const {
    int32_t state = AL_INITIAL;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    return state;
}

// Returns 1 for playing, 2 for paused and 0 otherwise. A pending command outranks the source, so a
// group reads as playing right after a start, before its thread has touched the source.
int32_t OggSyncThread::GetState() {
    int32_t c = 0;
    {
        MutexLock hold(*lock);
        c = command;
    }
    switch (c) {
        case 1:
            return 0;
        case 2:
        case 4:
            return 1;
        case 3:
            return 2;
        default: {
            const int32_t state = OutputState();
            return state == AL_PLAYING ? 1 : state == AL_PAUSED ? 2 : 0;
        }
    }
}

// The group's position is that of its furthest member, capped at the longest known length: members
// at 300 and 1200 frames with lengths 400 and 1000 give 1000. A length of INT64_MAX counts as
// unknown and is left out of the cap; with no known length the result is 0.
void OggSyncThread::UpdatePosition() {
    MutexLock hold(*lock);
    int64_t position = 0;
    int64_t length = 0;
    for (int32_t i = 0; i < soundCount && static_cast<size_t>(i) < channels.size(); ++i) {
        const SOggChannel* ch = channels[static_cast<size_t>(i)];
        if (ch->syncPosition > position) position = ch->syncPosition;
        if (ch->syncLength != INT64_MAX && ch->syncLength > length) length = ch->syncLength;
    }
    groupPosition = position < length ? position : length;
}

// Decodes up to one half of 16-bit audio for a channel and mixes it into the group's current half.
// Returns the bytes decoded; 0 means a finished sound or a decode error, and callers then close
// the channel. A looping sound seeks back and goes on filling the same half, so its loop leaves no
// gap.
int32_t OggSyncThread::FillSyncBuffer(SOggChannel& ch) {
    uint8_t* half = ch.halves[ch.currentHalf];
    int32_t filled = 0;
    bool emptySinceSeek = false;  // a loop seek that decodes nothing must not loop forever
    while (filled < kOggHalfBytes) {
        int bitstream = 0;
        // ov_read may return less than was asked for, so reading goes on until the half is full or
        // the data ends.
        const long n = ov_read(&ch.decoder, reinterpret_cast<char*>(half) + filled, kOggHalfBytes - filled, &bitstream);
        if (n < 0) {
            AddError("ov_read returned %ld -> %s\n", n, Ogg_ErrorText(static_cast<int32_t>(n)));
            return 0;
        }
        if (n == 0) {
            if (!ch.loop || emptySinceSeek || ch.syncLength <= 0) break;
            const int64_t position = ov_pcm_tell(&ch.decoder);
            // At the end of the data the decoder stands at its total length, so the remainder,
            // such as 48000 % 48000 = 0, takes it back to the start.
            const int result = ov_pcm_seek(&ch.decoder, position % ch.syncLength);
            if (result != 0) {
                AddError("ov_pcm_seek returned %d -> %s\n", result, Ogg_ErrorText(result));
                break;
            }
            emptySinceSeek = true;
            continue;
        }
        emptySinceSeek = false;
        filled += static_cast<int32_t>(n);
    }
    if (filled == 0) return 0;
    // The gain is sampled once a block and reached gradually from the previous block's, which
    // avoids a click when the volume changes. A channel without a sound fades to 0.
    const float gain = ch.sound != nullptr ? ch.sound->gain.Get() : 0.0f;
    MixInto(reinterpret_cast<int16_t*>(halves[currentHalf]), reinterpret_cast<const int16_t*>(half), filled,
            ch.previousGain, gain);
    ch.previousGain = gain;
    const int32_t frameBytes = (ch.info != nullptr ? ch.info->channels : 1) * 2;
    {
        MutexLock hold(*lock);
        // Counts frames, not bytes: 16384 bytes of stereo are 4096 frames. A looping sound wraps,
        // so 47000 + 4096 in a length of 48000 becomes 3096.
        ch.syncPosition += filled / frameBytes;
        if (ch.loop && ch.syncLength > 0) ch.syncPosition %= ch.syncLength;
    }
    ch.currentHalf ^= 1;
    return filled;
}

// Mixes the next block of each active channel into the current half, which the caller must have
// zeroed, then updates the group's position. The lock is taken only briefly for the shared fields,
// so the game's calls do not wait on decoding.
void OggSyncThread::MixStep() {
    for (int32_t i = 0; i < mixing && static_cast<size_t>(i) < channels.size(); ++i) {
        SOggChannel& ch = *channels[static_cast<size_t>(i)];
        bool active = false;
        int64_t position = 0;
        {
            MutexLock hold(*lock);
            active = ch.active;
            position = ch.syncPosition;
        }
        if (!active || ch.state == 0) continue;
        // Every sound stays on the frame count of the mix.
        if (ov_pcm_tell(&ch.decoder) != position && position <= ch.syncLength) ov_pcm_seek(&ch.decoder, position);
        if (FillSyncBuffer(ch) == 0) {
            ch.state = 5;
            CloseChannel(ch);
            // A finished sound goes inactive but keeps its slot, so the other sounds' slot numbers
            // hold.
            MutexLock hold(*lock);
            ch.active = false;
        }
    }
    UpdatePosition();
}

// One round of the group's work: copy what the game has set, carry out the command, refill the
// buffers that have played. Returns false once the group has left, which ends its thread.
bool OggSyncThread::Pass() {
    bool leave = false;
    int32_t e = 0;
    {
        MutexLock hold(*lock);
        leave = failed || stopRequest;
        e = command;
        // The pass works from its own copy, so a sound added while it is decoding changes nothing
        // until the next pass.
        for (SOggChannel* ch : channels) ch->sound = ch->pendingSound;
    }
    if (leave) {
        Leave();
        return false;
    }
    const int32_t state = OutputState();
    if (e == 2 && state == AL_PLAYING) {
        AddError("OggSyncThread already playing, ignoring new play request\n");
    } else if (e == 2) {
        // The halves lie back to back in one block, so a single call clears both.
        std::memset(halves[0], 0, 2 * kOggHalfBytes);
        // Becomes one past the last channel holding a sound. It is counted only at a start, so a
        // sound added to a playing group is not heard until the group is started again.
        mixing = 0;
        for (size_t i = 0; i < channels.size(); ++i)
            if (channels[i]->sound != nullptr) mixing = static_cast<int32_t>(i) + 1;
        {
            MutexLock hold(*lock);
            for (int32_t i = 0; i < soundCount && static_cast<size_t>(i) < channels.size(); ++i)
                channels[static_cast<size_t>(i)]->syncPosition = 0;
            groupPosition = 0;
        }
        currentHalf = 0;
        for (int32_t i = 0; i < mixing; ++i) {
            SOggChannel& ch = *channels[static_cast<size_t>(i)];
            cAudio_Sound* sound = ch.sound;
            if (sound == nullptr) continue;
            ch.previousGain = sound->gain.Get();
            CloseChannel(ch);
            const bool opened = sound->streamed != 0 ? ch.OpenFile(sound->path)
                                                     : ch.OpenMemory(sound->compressedData, sound->compressedSize);
            if (!opened) {
                // One sound that cannot be opened fails the whole group: the next pass leaves, and
                // Audio_UpdateSyncGroups then destroys it.
                AddError("failed to open stream file!");
                MutexLock hold(*lock);
                failed = true;
                return true;  // the next pass ends the group
            }
            {
                MutexLock hold(*lock);
                ch.active = true;
            }
            ch.loop = loop;
            ch.state = loop ? 4 : 3;
            ch.info = ov_info(&ch.decoder, -1);
            ch.syncLength = ov_pcm_total(&ch.decoder, -1);
            ch.currentHalf = 0;
            // The first channel alone sets the output format and rate. MixInto adds raw samples
            // without converting them, so the other members have to match the first in channel
            // count and sample rate.
            if (i == 0 && ch.info != nullptr) {
                outputFormat = ch.info->channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
                outputRate = ch.info->rate > 0 ? static_cast<int32_t>(ch.info->rate) : 44100;
            }
            if (FillSyncBuffer(ch) == 0) {
                CloseChannel(ch);
                MutexLock hold(*lock);
                ch.active = false;
            }
        }
        UpdatePosition();
        // Both buffers are filled before playback begins, so one is still playing while the other
        // is refilled. At 44100 Hz a stereo buffer of 4096 frames lasts about 93 ms, several
        // passes long.
        alBufferData(buffers[0], outputFormat, halves[0], kOggHalfBytes, outputRate);
        currentHalf = 1;
        MixStep();
        alBufferData(buffers[1], outputFormat, halves[1], kOggHalfBytes, outputRate);
        alSourceQueueBuffers(source, 2, buffers);
        Mixer_SourcePlayWithMask(source, 1);
        alSourcef(source, AL_GAIN, 1.0f);
        // buffers[0] finishes first, so half 0 is the next to be refilled.
        currentHalf = 0;
    } else if (e == 1) {
        alSourceStop(source);
        // The buffers must be off the queue before a later start can fill and queue them again.
        // Setting mixing to 0 keeps the stopped source from being taken for one that ran dry.
        Ogg_UnqueueAll(source);
        mixing = 0;
    } else if (e == 3) {
        if (state == AL_PLAYING) alSourcePause(source);
    } else if (e == 4) {
        if (state == AL_PAUSED) Mixer_SourcePlayWithMask(source, 1);
    }
    // A source that stopped by itself while there are channels to mix has used up both buffers
    // before a pass could refill them.
    const bool ranDry = mixing > 0 && state == AL_STOPPED;
    if (ranDry || state == AL_PLAYING) {
        int32_t processed = 0;
        alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
        for (; processed > 0; --processed) {
            int32_t id = 0;
            alSourceUnqueueBuffers(source, 1, &id);
            if (id == 0) break;
            // Cleared because mixing adds to what is there. When every sound has ended the half
            // stays silent and is still queued, so the source keeps running until a stop command.
            std::memset(halves[currentHalf], 0, kOggHalfBytes);
            MixStep();
            alBufferData(id, outputFormat, halves[currentHalf], kOggHalfBytes, outputRate);
            currentHalf ^= 1;
            alSourceQueueBuffers(source, 1, &id);
        }
        if (ranDry) {
            // Queueing buffers does not restart a stopped source; it has to be played again. The
            // count appears as fails on the debug page.
            Mixer_SourcePlayWithMask(source, 1);
            ++restartCount;
        }
    }
    MutexLock hold(*lock);
    // Cleared only if it is still the command this pass took, so a different one given meanwhile
    // waits for the next pass.
    if (command == e) command = 0;
    return true;
}

void OggSyncThread::Leave() {
    // A manual group can get here twice, from a pass that saw a failure and again from
    // DestroyGroup; the second call does nothing.
    if (ended) return;
    ended = true;
    alSourceStop(source);
    Ogg_UnqueueAll(source);
    MutexLock hold(*lock);
    for (SOggChannel* ch : channels) {
        CloseChannel(*ch);
        ch->active = false;
    }
}

// ---------------------------------------------------------------- the table

namespace {

// Stops the group, prints its last errors and frees its slot. The lock is let go before Join
// because the thread needs it to see stopRequest; holding it would leave each waiting for the
// other. Wake spares the caller the rest of the thread's sleep.
void DestroyGroup(int32_t g) {
    OggSyncThread* t = Group(g);
    if (t == nullptr) return;
    if (t->threadStarted) {
        {
            MutexLock hold(*t->lock);
            t->stopRequest = true;
        }
        if (t->manual) {
            t->Leave();
        } else {
            t->Wake();
            t->thread.Join();
        }
        // This hold ends with the enclosing block, before the delete below destroys the lock.
        MutexLock hold(*t->lock);
        if (t->errorPending) Print(t);
    }
    delete t;
    g_groups[static_cast<size_t>(g)] = nullptr;
    if (g_used < g + 1) g_used = g + 1;
}

// A group that can take commands: one whose thread started.
OggSyncThread* Live(int32_t g) {
    OggSyncThread* t = Group(g);
    return t != nullptr && t->threadStarted ? t : nullptr;
}

// Stores a command for the group's next pass: 1 stops, 2 starts, 3 pauses, 4 resumes, and 0 means
// none is waiting. A start for a group without sounds is dropped and leaves an earlier command in
// place.
void Command(int32_t g, int32_t c) {
    if (!Audio_Active()) return;
    OggSyncThread* t = Live(g);
    if (t == nullptr) return;
    {
        MutexLock hold(*t->lock);
        if (c == 2 && t->soundCount == 0) return;
        t->command = c;
    }
    // The thread takes the command at its next pass, not at once: of several commands given before
    // that pass only the last is carried out, however the threads are scheduled. The group's state
    // reads the pending command until then, so it answers what the command sets from the moment
    // it is given.
}

}  // namespace

int32_t Audio_CreateSyncGroup(bool loop) {
    if (!Audio_Active() || !Audio_State().initialised) return -1;
    const int32_t slot = Audio_OggPlayer().CreateSyncGroup(loop);
    Audio_CheckALError("Audio_CreateSyncGroup");
    return slot;
}

// Puts the new group in the lowest free slot, so the index of a destroyed group is used again.
// Returns -1 at the limit. The slot is returned even when the group's thread could not start, and
// commands to it are then ignored.
int32_t COggAudio::CreateSyncGroup(bool loop) {
    int32_t live = 0;
    for (const OggSyncThread* t : g_groups) live += t != nullptr ? 1 : 0;
    if (live >= kMaxLiveGroups) {
        DebugConsole().Output("audio_create_sync_group: at most %d sync groups can exist at once\n", kMaxLiveGroups);
        return -1;
    }
    auto* t = new OggSyncThread();
    t->loop = loop;
    int32_t slot = 0;
    while (slot < g_used && g_groups[static_cast<size_t>(slot)] != nullptr) ++slot;
    // The table grows by eight only when each slot it has is taken: the ninth group makes it 16
    // long.
    if (slot == g_used && static_cast<size_t>(slot) >= g_groups.size()) g_groups.resize(g_groups.size() + 8, nullptr);
    g_groups[static_cast<size_t>(slot)] = t;
    if (g_used < slot + 1) g_used = slot + 1;
    t->Start(slot);
    return slot;
}

void Audio_DestroySyncGroup(int32_t group) {
    if (Audio_Active()) Audio_OggPlayer().DestroySyncGroup(group);
}

void COggAudio::DestroySyncGroup(int32_t group) {
    DestroyGroup(group);
}

// Returns the sound's slot within the group, -1 when the sound is refused or the group is full,
// and 0 when the group is not live. Only Ogg sounds whose audio group is loaded are accepted.
int32_t Audio_PlayInSyncGroup(int32_t group, int32_t soundId) {
    if (!Audio_Active() || !Audio_State().initialised) return -1;
    cAudio_Sound* sound = Audio_GetSound(soundId);
    if (sound == nullptr) {
        DebugConsole().Output("Error: no sound exists for soundid %d\n", soundId);
        return -1;
    }
    if (!sound->OggPlayed()) {
        DebugConsole().Output("Error: cannot play uncompressed sounds in a sync group\n");
        return -1;
    }
    if (!Audio_State().groups.IsLoaded(sound->audioGroup)) {
        DebugConsole().Output("%s: Audio Group %d is not loaded\n", Audio_SoundLabel(sound), sound->audioGroup);
        return -1;
    }
    // A streamed sound's path may not be known yet. The lookup fills it in on the sound, and the
    // test after it catches a file that was not found.
    if (sound->streamed != 0 && sound->path == nullptr) Ogg_FindStreamedFile(sound);
    if (sound->streamed != 0 && sound->path == nullptr) {
        DebugConsole().Output("COggAudio::PlaySound- could not find audio file for sound %s\n", Audio_SoundLabel(sound));
        return -1;
    }
    OggSyncThread* t = Live(group);
    return t != nullptr ? t->AddSound(sound) : 0;
}

// Takes the next slot under the lock, leaving the decoder alone: only the group's thread opens it,
// when a start command is carried out.
int32_t OggSyncThread::AddSound(cAudio_Sound* sound) {
    MutexLock hold(*lock);
    if (soundCount >= capacity) {
        DebugConsole().Output("Too many sounds added to sync group, not adding this one.\n");
        return -1;
    }
    const int32_t slot = soundCount++;
    SOggChannel* ch = channels[static_cast<size_t>(slot)];
    ch->active = true;
    ch->listenerMask = 1;
    ch->seekPosition = 0;
    ch->command = 1;
    ch->pendingSound = sound;
    return slot;
}

void Audio_StartSyncGroup(int32_t group) {
    Audio_OggPlayer().StartSyncGroup(group);
}

void COggAudio::StartSyncGroup(int32_t group) {
    Command(group, 2);
}

void Audio_StopSyncGroup(int32_t group) {
    Command(group, 1);
}

void Audio_PauseSyncGroup(int32_t group) {
    Command(group, 3);
}

void Audio_ResumeSyncGroup(int32_t group) {
    Command(group, 4);
}

bool Audio_IsSyncGroupPlaying(int32_t group) {
    OggSyncThread* t = Audio_Active() ? Live(group) : nullptr;
    return t != nullptr && t->GetState() == 1;
}

bool Audio_IsSyncGroupPaused(int32_t group) {
    OggSyncThread* t = Audio_Active() ? Live(group) : nullptr;
    return t != nullptr && t->GetState() == 2;
}

float Audio_GetSyncGroupTrackPos(int32_t group) {
    return Audio_Active() ? Audio_OggPlayer().GetSyncGroupPosition(group) : -1.0f;
}

// Gives the position in seconds: the group's frame count plus the source's play offset, divided by
// the first sound's rate. 88200 + 2205 frames at 44100 Hz give 2.05. Returns -1 when the group is
// not live.
float COggAudio::GetSyncGroupPosition(int32_t group) {
    OggSyncThread* t = Live(group);
    if (t == nullptr) return -1.0f;
    int32_t rate = 44100;
    int64_t position = 0;
    cAudio_Sound* first = nullptr;
    {
        MutexLock hold(*t->lock);
        position = t->groupPosition;
        if (!t->channels.empty()) first = t->channels[0]->pendingSound;
    }
    if (first != nullptr) {
        // The rate is read after the lock is released, so the group's thread need not wait for it.
        // If it stays unknown, 44100 is used.
        if (first->sampleRate == 0) Audio_OggPlayer().ReadSoundInfo(first);
        if (first->sampleRate > 0) rate = first->sampleRate;
    }
    int32_t offset = 0;
    alGetSourcei(t->source, AL_SAMPLE_OFFSET, &offset);
    return static_cast<float>(static_cast<double>(position + offset) / rate);
}

void Audio_SetSyncGroupDebug(int32_t group) {
    Audio_SetDebugFlags(group == -1 ? 0 : 32);
    Audio_OggPlayer().SetDebugSyncGroup(group);
}

void Audio_UpdateSyncGroups() {
    for (int32_t g = 0; g < static_cast<int32_t>(g_groups.size()); ++g) {
        OggSyncThread* t = Live(g);
        if (t == nullptr) continue;
        bool failed = false;
        {
            MutexLock hold(*t->lock);
            if (t->errorPending) {
                Print(t);
                t->errorText[0] = '\0';
                t->errorPending = false;
            }
            failed = t->failed;
        }
        // Done after the hold has ended, since DestroyGroup takes the same lock and then deletes
        // it.
        if (failed) DestroyGroup(g);
    }
}

// Joins the threads one after another and empties the table, so the next group created gets index
// 0.
void Audio_DestroyAllSyncGroups() {
    for (int32_t g = 0; g < static_cast<int32_t>(g_groups.size()); ++g) DestroyGroup(g);
    g_groups.clear();
    g_used = 0;
}

bool Audio_SyncGroupsUse(const cAudio_Sound* sound) {
    for (OggSyncThread* t : g_groups) {
        // A group whose thread could not start has no lock and no channels left, so it uses
        // nothing.
        if (t == nullptr || t->lock == nullptr) continue;
        MutexLock hold(*t->lock);
        // Both pointers count: until its next pass the thread may still be decoding the old sound
        // while a new one is pending.
        for (const SOggChannel* ch : t->channels)
            if (ch->sound == sound || ch->pendingSound == sound) return true;
    }
    return false;
}

void Audio_SetSyncGroupsManualForTest(bool manual) {
    g_manual.store(manual);
}

void Audio_RunSyncGroupPassesForTest() {
    for (OggSyncThread* t : g_groups)
        if (t != nullptr && t->manual && !t->ended) t->Pass();
}

bool Audio_ViewSyncGroupForTest(int32_t group, SyncGroupView* out) {
    OggSyncThread* t = Live(group);
    if (t == nullptr) return false;
    // Everything is copied under one hold, so the counts and positions belong to the same moment.
    MutexLock hold(*t->lock);
    out->outputFormat = t->outputFormat;
    out->outputRate = t->outputRate;
    out->soundCount = t->soundCount;
    out->restartCount = t->restartCount;
    out->positions.clear();
    out->active.clear();
    for (int32_t i = 0; i < t->soundCount; ++i) {
        out->positions.push_back(t->channels[static_cast<size_t>(i)]->syncPosition);
        out->active.push_back(t->channels[static_cast<size_t>(i)]->active);
    }
    return true;
}

// ---------------------------------------------------------------- debug page

void COggAudio::DrawSyncGroupDebug() {
    MixerDebugCanvas* canvas = Mixer_DebugCanvas();
    if (canvas == nullptr) return;
    constexpr uint32_t kOutline = 0xFF000000;
    const float h = canvas->LineHeight();
    char text[512];
    OggSyncThread* t = Live(m_debugSyncGroup);
    if (t == nullptr) {
        std::snprintf(text, sizeof text, "Audio Sync Count %d", g_used);
        canvas->DrawTextOutlined(10.0f, 100.0f, kOutline, 0xFFFFFFFF, text);
        return;
    }
    // Shared values are copied first and drawn after the lock is released, so drawing does not
    // hold up the mix.
    int32_t soundCount = 0;
    int64_t position = 0;
    std::vector<int64_t> lengths;
    std::vector<cAudio_Sound*> sounds;
    {
        MutexLock hold(*t->lock);
        soundCount = t->soundCount;
        position = t->groupPosition;
        for (int32_t i = 0; i < soundCount; ++i) {
            lengths.push_back(t->channels[static_cast<size_t>(i)]->syncLength);
            sounds.push_back(t->channels[static_cast<size_t>(i)]->pendingSound);
        }
    }
    std::snprintf(text, sizeof text, "Audio Sync Count %d Debug %d, %d channels, %d fails", g_used, m_debugSyncGroup,
                  soundCount, t->restartCount.load());
    canvas->DrawTextOutlined(10.0f, 100.0f, kOutline, 0xFFFFFFFF, text);
    int32_t queued = 0;
    alGetSourcei(t->source, AL_BUFFERS_QUEUED, &queued);
    int32_t offset = 0;
    alGetSourcei(t->source, AL_SAMPLE_OFFSET, &offset);
    const int32_t outputChannels = t->outputFormat == AL_FORMAT_MONO16 ? 1 : 2;
    const float barY = 100.0f + 2.0f * h;
    for (int32_t i = 0; i < queued; ++i) canvas->DrawRect(10.0f + 105.0f * static_cast<float>(i), barY, 100.0f, h, 0xFFFFFFFF);
    // Marks the play position on the bars, each 100 wide for 16384 bytes: 2048 stereo frames are
    // 8192 bytes, which puts the mark at 50.
    if (queued > 0)
        canvas->DrawRect(10.0f + static_cast<float>(offset) * 100.0f * 2.0f * static_cast<float>(outputChannels) / 16384.0f,
                         barY, 1.0f, h, 0xFF0000FF);
    std::snprintf(text, sizeof text, "%d buffers queued", queued);
    canvas->DrawTextOutlined(10.0f, barY, kOutline, 0xFFFFFFFF, text);
    const int32_t state = t->OutputState();
    for (int32_t i = 0; i < soundCount; ++i) {
        const cAudio_Sound* sound = sounds[static_cast<size_t>(i)];
        const bool known = state == AL_PLAYING || state == AL_PAUSED || state == AL_STOPPED;
        const long long frames = known && sound != nullptr ? static_cast<long long>(sound->totalFrames) : 0;
        const int64_t length = lengths[static_cast<size_t>(i)];
        // Shows where a looping member stands in its own length: group position 500 in a length of
        // 300 is 200. A zero or unknown length shows the position unchanged, which also avoids
        // dividing by 0.
        const long long within = length > 0 && length != INT64_MAX ? position % length : position;
        std::snprintf(text, sizeof text, "Channel %d : %s : %lld bytes %d channels %d hz synclen %lld (%lld)", i,
                      sound != nullptr ? Audio_SoundLabel(sound) : "NULL", frames,
                      sound != nullptr ? sound->channels : 1, sound != nullptr && sound->sampleRate > 0 ? sound->sampleRate : 44100,
                      static_cast<long long>(length), within);
        // This colour stays for a source that has not played yet. Paused and stopped have their
        // own, and while playing the colour tells a channel with gain above 0.01 from a quieter
        // one.
        uint32_t colour = 0xFF00FFFF;
        if (state == AL_PAUSED) {
            colour = 0xFFFF0000;
        } else if (state == AL_STOPPED) {
            colour = 0xFFFF00FF;
        } else if (state != AL_INITIAL) {
            colour = sound != nullptr && sound->gain.Get() > 0.01f ? 0xFF00FF00 : 0xFF0000FF;
        }
        canvas->DrawTextOutlined(10.0f, 100.0f + (4.0f + static_cast<float>(i)) * h, kOutline, colour, text);
    }
}

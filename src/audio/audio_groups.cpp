/*
 * Loads and unloads groups of sounds, each from a file of its own, while the game runs. Load reads
 * and checks the file and binds it to the sounds, then a thread prepares their data; Update later
 * marks the group loaded and queues the event. Unload only stops the voices, and Update releases
 * the buffers and the image once the group is silent. A group thus moves from unloaded through
 * loading, loaded and unloading back to unloaded, and the last step of each direction happens in
 * Update. Group 0 counts as loaded throughout.
 */
#include "audio/audio_groups.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "audio/audio_system.h"
#include "audio/audio_voices.h"
#include "audio/mixer_context.h"
#include "collections/collections_entry.h"
#include "core/base/console.h"
#include "core/base/memory_manager.h"
#include "core/runtime/script_string.h"
#include "files/files_entry.h"
#include "files/load_save.h"
#include "platform/os/os_thread.h"

namespace {

constexpr int32_t kAsyncSaveLoadEvent = 72;
// Indexed by a group's state, so the order must match the values of the state constants.
const char* const kStateNames[] = {"Unloaded", "Loading...", "Loaded", "Unloading..."};

// Atomic because AdvanceProgress reads it on the load thread.
std::atomic<AudioGroupProgressHook> g_progressHook{nullptr};
AudioGroupLoadHold g_loadHold = nullptr;

void LogState(const AudioGroup& group) {
    DebugConsole().Output("Audio group %d -> %s\n", group.index, kStateNames[group.state]);
}

// When set, Load prepares the sounds before it returns instead of starting a thread.
bool g_loadInline = false;

// The load thread's routine: the body of a load for its group.
int64_t AudioGroup_LoadThread(Thread* self) {
    const auto* group = static_cast<const AudioGroup*>(self->data);
    Audio_LoadGroupSounds(group->index);
    return 0;
}

// Reads the bytes one by one, lowest first, so the address needs no alignment: 10 01 00 00 in hex
// gives 272.
uint32_t ReadU32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
           static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

}  // namespace

// ---------------------------------------------------------------- the group record

AudioGroup::~AudioGroup() {
    // The load must end before the image and the thread object go.
    if (loadThread != nullptr) loadThread->Join();
    delete loadThread;
    QP_FREE(image);
    QP_FREE(name);
}

void AudioGroup::SetName(const char* text) {
    QP_FREE(name);
    name = text != nullptr ? String_Duplicate(text) : nullptr;
}

// Runs once per prepared sound, on the thread that loads. The division drops fractions: with three
// sounds the steps are 33, 66 and 100.
void AudioGroup::AdvanceProgress() {
    ++loaded;
    const int32_t now = soundCount > 0 ? loaded * 100 / soundCount : 100;
    if (loadThread != nullptr) {
        // Pairs with the lock in Percent, which may be called while the load runs. The hook below
        // is called after the lock is released.
        MutexLock lock(*loadThread->lock);
        percent = now;
    } else {
        percent = now;
    }
    if (AudioGroupProgressHook hook = g_progressHook.load()) hook(index, now);
}

int32_t AudioGroup::Percent() {
    if (loadThread == nullptr) return percent;
    MutexLock lock(*loadThread->lock);
    return percent;
}

void AudioGroup_SetProgressHook(AudioGroupProgressHook hook) {
    g_progressHook.store(hook);
}

void AudioGroup_SetLoadHold(AudioGroupLoadHold hold) { g_loadHold = hold; }

// ---------------------------------------------------------------- the table

void AudioGroupManager::Create(int32_t count) {
    Clear();
    // A group's index is its position in the table, which GetGroup relies on.
    for (int32_t i = 0; i < count; ++i) m_groups.push_back(new AudioGroup(i));
}

void AudioGroupManager::Clear() {
    // Every load ends before any record goes: a running load still reads the table.
    for (AudioGroup* group : m_groups)
        if (group->loadThread != nullptr) group->loadThread->Join();
    for (AudioGroup* group : m_groups) delete group;
    m_groups.clear();
}

AudioGroup* AudioGroupManager::GetGroup(int32_t g) const {
    return g >= 0 && g < Count() ? m_groups[static_cast<size_t>(g)] : nullptr;
}

// Counts the sounds of each group first, then lists them, so each list is reserved once at its
// final size. The counts add to what the records hold, so it expects fresh groups from Create.
// Sounds naming a group outside the table are left out.
void AudioGroupManager::AssignSounds() {
    if (Count() == 0) return;
    const AudioState& audio = Audio_State();
    for (int64_t i = 0; i < audio.sounds.Length(); ++i) {
        const cAudio_Sound* sound = audio.sounds.Get(i);
        if (AudioGroup* group = sound != nullptr ? GetGroup(sound->audioGroup) : nullptr) ++group->soundCount;
    }
    for (int64_t i = 0; i < audio.sounds.Length(); ++i) {
        cAudio_Sound* sound = audio.sounds.Get(i);
        AudioGroup* group = sound != nullptr ? GetGroup(sound->audioGroup) : nullptr;
        if (group == nullptr) continue;
        if (group->sounds.empty()) group->sounds.reserve(static_cast<size_t>(group->soundCount));
        if (group->listed < group->soundCount) {
            group->sounds.push_back(sound);
            ++group->listed;
        }
    }
}

// Returns false and leaves the group as it was for group 0, an unknown or empty group, one that is
// not unloaded, or a file that is missing or malformed. True means the load has begun; the group
// counts as loaded only after Update has seen it finish.
bool AudioGroupManager::Load(int32_t g) {
    if (g < 1) return false;
    AudioGroup* group = GetGroup(g);
    if (group == nullptr || group->soundCount <= 0 || group->state != kAudioGroupUnloaded) return false;
    char fileName[128];
    std::snprintf(fileName, sizeof fileName, "audiogroup%d.dat", g);
    size_t size = 0;
    uint8_t* image = LoadSave_ReadBundleFile(fileName, &size);
    if (image == nullptr) {
        DebugConsole().Output("Failed to load %s\n", fileName);
        return false;
    }
    uint32_t chunkSize = 0;
    if (!AudioGroup_CheckFile(image, size, &chunkSize)) {
        DebugConsole().Output("Format error loading %s\n", fileName);
        QP_FREE(image);
        return false;
    }
    // From here the group owns the image, and the sounds' data lies inside it until the unload.
    group->image = image;
    group->imageSize = size;
    group->state = kAudioGroupLoading;
    LogState(*group);
    group->loaded = 0;
    group->percent = 0;
    // The payload starts after 16 bytes: 8 of container header, 4 of tag and 4 of chunk size.
    // Binding comes before any sound is prepared.
    Audio_BindGroupFile(image + 16, chunkSize, image, size, g);
    // Created even for an inline load, since Update passes over a loading group that has no thread
    // object. Later loads reuse it.
    if (group->loadThread == nullptr) group->loadThread = new Thread();
    group->threadStarted =
        !g_loadInline && group->loadThread->Start(AudioGroup_LoadThread, group, "Audio group load thread", 1);
    // Also covers a thread that failed to start. The state stays at loading, so the event still
    // comes from Update.
    if (!group->threadStarted) Audio_LoadGroupSounds(g);
    return true;
}

// Accepts only a loaded group, so a load in progress cannot be cut short here.
bool AudioGroupManager::Unload(int32_t g) {
    if (g < 1) return false;
    AudioGroup* group = GetGroup(g);
    if (group == nullptr || group->state != kAudioGroupLoaded) return false;
    group->state = kAudioGroupUnloading;
    LogState(*group);
    Audio_GroupStopAll(g);
    return true;
}

bool AudioGroupManager::IsLoaded(int32_t g) const {
    if (g == 0) return true;
    const AudioGroup* group = GetGroup(g);
    return group != nullptr && group->state == kAudioGroupLoaded;
}

double AudioGroupManager::GetLoadProgress(int32_t g) const {
    if (g == 0) return 100.0;
    AudioGroup* group = GetGroup(g);
    if (group == nullptr) return 0.0;
    if (group->state == kAudioGroupLoaded) return 100.0;
    // May already say 100 while IsLoaded is still false, until Update changes the state.
    if (group->state == kAudioGroupLoading && group->loadThread != nullptr) return group->Percent();
    return 0.0;
}

// The text belongs to the group and lasts until its name is set again or the table is cleared.
const char* AudioGroupManager::GetName(int32_t g) const {
    const AudioGroup* group = GetGroup(g);
    return group != nullptr && group->name != nullptr ? group->name : "<undefined>";
}

void AudioGroupManager::Update() {
    for (int32_t g = 1; g < Count(); ++g) {
        AudioGroup* group = m_groups[static_cast<size_t>(g)];
        if (group->state == kAudioGroupUnloading) {
            // Active voices may still need data from the image, so the release waits and is tried
            // again at the next Update.
            if (!Audio_GroupIsSilent(g)) continue;
            for (cAudio_Sound* sound : group->sounds) {
                if (sound->mixerBuffer > 0 && alIsBuffer(sound->mixerBuffer)) alDeleteBuffers(1, &sound->mixerBuffer);
                sound->mixerBuffer = -1;
                // The data lay in the image that goes now.
                sound->data = nullptr;
                sound->compressedData = nullptr;
                sound->compressedSize = 0;
            }
            QP_FREE(group->image);
            group->image = nullptr;
            group->imageSize = 0;
            group->state = kAudioGroupUnloaded;
            LogState(*group);
        } else if (group->state == kAudioGroupLoading) {
            if (group->loadThread == nullptr || group->loadThread->running.load()) continue;
            // A hold leaves the finished group in the loading state; it is asked again at the next
            // Update.
            if (g_loadHold != nullptr && g_loadHold(g)) continue;
            group->state = kAudioGroupLoaded;
            LogState(*group);
            // Joins only a thread that really started; an inline load has none to wait for.
            if (group->threadStarted) group->loadThread->Join();
            const int32_t map = DsMap_CreateWith(2, "type", 0.0, "audiogroup_load", "group_id",
                                                 static_cast<double>(g), static_cast<const char*>(nullptr));
            AsyncEvent_Queue(map, kAsyncSaveLoadEvent);
        }
    }
    // Includes group 0, which the loop above skips.
    for (AudioGroup* group : m_groups) group->gain.Update();
}

void AudioGroup_SetLoadInline(bool inline_) { g_loadInline = inline_; }

bool AudioGroup_CheckFile(const uint8_t* image, size_t size, uint32_t* chunkSize) {
    // A container header, then the "AUDO" chunk, whose size must fit in the file.
    *chunkSize = size >= 16 ? ReadU32(image + 12) : 0;
    // The size test comes first, so the tag is not read from a short file and size - 16 cannot
    // wrap. A file of 1016 bytes allows a chunk of at most 1000.
    return size >= 16 && *chunkSize != 0 && std::memcmp(image + 8, "AUDO", 4) == 0 && *chunkSize <= size - 16;
}

// ---------------------------------------------------------------- group operations

float Audio_GroupGetGain(int32_t g) {
    // An unknown group yields 1.0, which changes nothing when multiplied in.
    const AudioGroup* group = Audio_State().groups.GetGroup(g);
    return group != nullptr ? group->GetGain() : 1.0f;
}

void Audio_GroupSetGain(int32_t g, float gain, int32_t milliseconds) {
    AudioGroup* group = Audio_State().groups.GetGroup(g);
    if (group == nullptr) return;
    // A negative or NaN gain becomes 0, and a negative time becomes 0.
    group->gain.Set(gain >= 0.0f ? gain : 0.0f, milliseconds > 0 ? milliseconds : 0);
}

void Audio_GroupStopAll(int32_t g) {
    for (int32_t i = 0; i < Audio_VoiceCount(); ++i) {
        CNoise* v = Audio_VoiceAt(i);
        const cAudio_Sound* sound = Audio_GetSound(v->soundId);
        if (v->active != 0 && sound != nullptr && sound->audioGroup == g) Audio_StopVoice(v, false);
    }
}

// Returns indexes into the sound table in ascending order, not pointers; an unknown group gives an
// empty list.
std::vector<int32_t> Audio_GroupGetAssets(int32_t g) {
    std::vector<int32_t> assets;
    const AudioState& audio = Audio_State();
    if (audio.groups.GetGroup(g) == nullptr) return assets;
    for (int64_t i = 0; i < audio.sounds.Length(); ++i) {
        const cAudio_Sound* sound = audio.sounds.Get(i);
        if (sound != nullptr && sound->audioGroup == g) assets.push_back(static_cast<int32_t>(i));
    }
    return assets;
}

// Applies the same test as Audio_GroupStopAll, so an unload waits for just the kind of voice it
// told to stop.
bool Audio_GroupIsSilent(int32_t g) {
    for (int32_t i = 0; i < Audio_VoiceCount(); ++i) {
        const CNoise* v = Audio_VoiceAt(i);
        const cAudio_Sound* sound = Audio_GetSound(v->soundId);
        if (v->active != 0 && sound != nullptr && sound->audioGroup == g) return false;
    }
    return true;
}

// Called on the load thread, or directly by Load. Progress ends at 100 as long as the table holds
// the sounds that AssignSounds counted.
void Audio_LoadGroupSounds(int32_t g) {
    AudioState& audio = Audio_State();
    AudioGroup* group = audio.groups.GetGroup(g);
    if (group == nullptr) return;
    for (int64_t i = 0; i < audio.sounds.Length(); ++i) {
        cAudio_Sound* sound = audio.sounds.Get(i);
        if (sound == nullptr || sound->audioGroup != g) continue;
        Audio_LoadSoundData(sound, g);
        group->AdvanceProgress();
    }
}

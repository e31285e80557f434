// Audio groups. Group 0, the default group, keeps its sounds' data in the game data file and is
// always loaded. Every other group n keeps its data in "audiogroup<n>.dat" beside the game (a
// container header, then one "AUDO" chunk) and is loaded on its own thread at the game's request,
// reporting progress and, once the tick sees the load finished, an "audiogroup_load" async event.
// An unload waits until no voice of the group sounds. Each group has a gain ramp that scales every
// voice of its sounds.
//
// The main thread owns the table and every state change; a load thread writes only its group's
// sounds, its loaded count and (under the group's "TermMutex") its percent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/timed_gain.h"

class cAudio_Sound;
struct Thread;

enum AudioGroupState : int32_t {
    kAudioGroupUnloaded = 0,
    kAudioGroupLoading = 1,
    kAudioGroupLoaded = 2,
    kAudioGroupUnloading = 3,
};

class AudioGroup {
public:
    explicit AudioGroup(int32_t indexIn) : index(indexIn) {}
    // Joins a load thread still running before anything it uses goes.
    ~AudioGroup();
    AudioGroup(const AudioGroup&) = delete;
    AudioGroup& operator=(const AudioGroup&) = delete;

    // Keeps a copy of the text (null stays null).
    void SetName(const char* text);
    float GetGain() const { return gain.Get(); }
    // One more sound prepared: the loaded count and the percent move on.
    void AdvanceProgress();
    // The percent, read under the load thread's lock.
    int32_t Percent();

    int32_t state = kAudioGroupUnloaded;
    int32_t index;
    int32_t soundCount = 0;
    int32_t listed = 0;
    int32_t loaded = 0;
    int32_t percent = 0;
    bool threadStarted = false;
    uint8_t* image = nullptr;  // the whole group file while the group is loaded
    size_t imageSize = 0;
    char* name = nullptr;
    Thread* loadThread = nullptr;  // made by the first load, kept for later ones; its "TermMutex"
                                   // guards the percent
    std::vector<cAudio_Sound*> sounds;
    TimedGain gain{1.0f};
};

class AudioGroupManager {
public:
    // Makes count records; nothing when count is 0.
    void Create(int32_t count);
    // Deletes every record (audio shutdown), each after its load thread has ended.
    void Clear();
    int32_t Count() const { return static_cast<int32_t>(m_groups.size()); }
    // Null when g is negative or not below the count.
    AudioGroup* GetGroup(int32_t g) const;
    // Builds each group's list of its sounds from the sound-asset table (once, before any data is
    // prepared).
    void AssignSounds();

    // Starts loading group g (g >= 1, unloaded, with sounds); false when refused or the file is
    // missing or malformed.
    bool Load(int32_t g);
    // Starts unloading a loaded group g >= 1: its voices stop gently; the data goes once they are
    // silent.
    bool Unload(int32_t g);
    // g is 0, or group g exists and is loaded.
    bool IsLoaded(int32_t g) const;
    double GetLoadProgress(int32_t g) const;
    // "<undefined>" for no group.
    const char* GetName(int32_t g) const;
    // The tick's first step: finished loads and silent unloads change state, then every gain moves.
    void Update();

private:
    std::vector<AudioGroup*> m_groups;
};

// Group loads made inline, on the caller's thread, rather than on a load thread (process-wide; off
// by default): the group still turns loaded at the next tick, but that tick no longer hangs on how
// fast a thread ran. The test entry's runs, which must play the same every time, load this way.
void AudioGroup_SetLoadInline(bool inline_);

// The header of a group file image: the "AUDO" tag at offset 8 and a chunk size that is not 0 and
// fits in the file; false for anything else. The size goes to chunkSize.
bool AudioGroup_CheckFile(const uint8_t* image, size_t size, uint32_t* chunkSize);

// The group built-ins' operations.
float Audio_GroupGetGain(int32_t g);
void Audio_GroupSetGain(int32_t g, float gain, int32_t milliseconds);
void Audio_GroupStopAll(int32_t g);
std::vector<int32_t> Audio_GroupGetAssets(int32_t g);
// No active voice plays a sound of group g.
bool Audio_GroupIsSilent(int32_t g);
// The body of a load: every sound of group g made playable in table order, the progress advancing
// after each.
void Audio_LoadGroupSounds(int32_t g);

// Tests: called with the group and its new percent each time a load advances (on the load thread,
// or on the caller's for a load made inline).
using AudioGroupProgressHook = void (*)(int32_t group, int32_t percent);
void AudioGroup_SetProgressHook(AudioGroupProgressHook hook);
// Tests: while the hold answers true for a group whose sounds are read, the tick leaves the group
// loading (as a load from a slow disk would stay), main thread only; null: no hold.
using AudioGroupLoadHold = bool (*)(int32_t group);
void AudioGroup_SetLoadHold(AudioGroupLoadHold hold);

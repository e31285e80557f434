// Audio groups: the "AGRP" table of group names. Group 0 is the default group, whose sounds' data
// lies in the game data file; group n keeps its data in "audiogroup<n>.dat" beside the game.
//
// Only the table is built here. Loading and unloading group files, their sound lists, progress and
// gains arrive with the group built-ins.
#pragma once

#include <cstdint>
#include <vector>

#include "audio/timed_gain.h"

class cAudio_Sound;

class AudioGroup {
public:
    explicit AudioGroup(int32_t indexIn) : index(indexIn) {}
    ~AudioGroup();
    AudioGroup(const AudioGroup&) = delete;
    AudioGroup& operator=(const AudioGroup&) = delete;

    // Keeps a copy of the text (null stays null).
    void SetName(const char* text);

    int32_t state = 0;  // 0 unloaded, 1 loading, 2 loaded, 3 unloading
    int32_t index;
    char* name = nullptr;
    TimedGain gain{1.0f};
};

class AudioGroupManager {
public:
    // Makes count records; nothing when count is 0.
    void Create(int32_t count);
    // Deletes every record (audio shutdown).
    void Clear();
    int32_t Count() const { return static_cast<int32_t>(m_groups.size()); }
    // Null when g is negative or not below the count.
    AudioGroup* GetGroup(int32_t g) const;
    // Builds each group's list of its sounds from the sound-asset table. The lists serve the loads
    // of group files, which are not built yet: until then this does nothing.
    void AssignSounds();

private:
    std::vector<AudioGroup*> m_groups;
};

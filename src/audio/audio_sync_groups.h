// Ogg sync groups: several Ogg-played sounds decoded in step and mixed into one 16-bit output that
// the group queues on a mixer source of its own. Each group has a thread ("Ogg Sync Thread") that
// runs a pass every 16 ms: it carries out the last command (start, stop, pause, resume), decodes one
// 16 KB chunk of every sound into the mix half the output has played, and keeps both halves
// queued. The group's "OggMutex" guards its command, its sounds and their positions and its error
// text, which the main thread's update prints. At most 64 groups live at once.
#pragma once

#include <cstdint>
#include <vector>

class cAudio_Sound;

// The new group's index (also when its thread could not start: the group then stays silent), or -1
// while audio is off or 64 groups live.
int32_t Audio_CreateSyncGroup(bool loop);
void Audio_DestroySyncGroup(int32_t group);
// The sound's slot in the group, -1 when refused, 0 when no group has the index.
int32_t Audio_PlayInSyncGroup(int32_t group, int32_t sound);
void Audio_StartSyncGroup(int32_t group);
void Audio_StopSyncGroup(int32_t group);
void Audio_PauseSyncGroup(int32_t group);
void Audio_ResumeSyncGroup(int32_t group);
bool Audio_IsSyncGroupPlaying(int32_t group);
bool Audio_IsSyncGroupPaused(int32_t group);
// The group's track position in seconds, -1 for no group.
float Audio_GetSyncGroupTrackPos(int32_t group);
// The debug overlay shows the group (flag word 32), or nothing for -1 (flag word 0).
void Audio_SetSyncGroupDebug(int32_t group);
// The Ogg player's update: prints each group's pending error text and destroys the groups whose
// sounds failed to open.
void Audio_UpdateSyncGroups();
// Audio shutdown and channel-count change: every group ends and goes.
void Audio_DestroyAllSyncGroups();
// Whether a group channel holds the sound (a stream stays alive while one does).
bool Audio_SyncGroupsUse(const cAudio_Sound* sound);

// Tests: groups made while set start no thread; Audio_RunSyncGroupPassesForTest runs one pass of
// each such group on the calling thread.
void Audio_SetSyncGroupsManualForTest(bool manual);
void Audio_RunSyncGroupPassesForTest();
// Tests: what a group's passes have made of it; false for no group.
struct SyncGroupView {
    int32_t outputFormat = 0;
    int32_t outputRate = 0;
    int32_t soundCount = 0;
    int32_t restartCount = 0;
    std::vector<int64_t> positions;  // per added sound: frames decoded
    std::vector<bool> active;
};
bool Audio_ViewSyncGroupForTest(int32_t group, SyncGroupView* out);


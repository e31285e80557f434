// Ogg sync groups: several Ogg sounds decoded in step and mixed into one output.
//
// Not built yet: these are their entry points, placed where their code will go. Until they arrive
// no sync group is made, so every group index names nothing.
#pragma once

#include <cstdint>

// Sync-group work: the new group's index, or -1 while none can be made.
int32_t Audio_CreateSyncGroup(bool loop);
void Audio_DestroySyncGroup(int32_t group);
// Sync-group work: the sound's slot in the group, -1 when refused, 0 when no group has the index.
int32_t Audio_PlayInSyncGroup(int32_t group, int32_t sound);
void Audio_StartSyncGroup(int32_t group);
void Audio_StopSyncGroup(int32_t group);
void Audio_PauseSyncGroup(int32_t group);
void Audio_ResumeSyncGroup(int32_t group);
bool Audio_IsSyncGroupPlaying(int32_t group);
bool Audio_IsSyncGroupPaused(int32_t group);
// Sync-group work: the group's track position in seconds, -1 for no group.
float Audio_GetSyncGroupTrackPos(int32_t group);
// The debug overlay shows the group (flag word 32), or nothing for -1 (flag word 0).
void Audio_SetSyncGroupDebug(int32_t group);
// Sync-group work: the tick's report and reaping of the groups.
void Audio_UpdateSyncGroups();

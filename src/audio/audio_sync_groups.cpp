#include "audio/audio_sync_groups.h"

#include "audio/audio_system.h"

int32_t Audio_CreateSyncGroup(bool) {
    return -1;
}

void Audio_DestroySyncGroup(int32_t) {}

int32_t Audio_PlayInSyncGroup(int32_t, int32_t) {
    return 0;  // the answer for a group index that names no group
}

void Audio_StartSyncGroup(int32_t) {}
void Audio_StopSyncGroup(int32_t) {}
void Audio_PauseSyncGroup(int32_t) {}
void Audio_ResumeSyncGroup(int32_t) {}

bool Audio_IsSyncGroupPlaying(int32_t) {
    return false;
}

bool Audio_IsSyncGroupPaused(int32_t) {
    return false;
}

float Audio_GetSyncGroupTrackPos(int32_t) {
    return -1.0f;
}

void Audio_SetSyncGroupDebug(int32_t group) {
    Audio_SetDebugFlags(group == -1 ? 0 : 32);
}

void Audio_UpdateSyncGroups() {}

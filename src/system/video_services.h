// Video playback for scripts: one player at a time over the video layer's stream. The player
// thread reports its state changes here; the frame loop's update closes and shuts the player down;
// `video_draw` copies the newest converted frame into a surface.
#pragma once

#include <cstdint>

// Engine operations.
// Opens and starts a video: a name the file sandbox finds opens from that file, an http:// or
// https:// URL streams; anything else fails (and frees the player).
void Video_Open(const char* name);
// Called once per frame by the frame loop: applies the volume, closes an ended video and shuts a
// closed one down (posting "video_end").
void Video_Update();
// Copies min(width × height × 4, the frame's bytes) of the newest frame into destination; false
// without a player.
bool Video_CopyFrame(uint8_t* destination, int32_t width, int32_t height);
// 0 while a player exists that has not finished, else -1.
int32_t Video_IsClosed();
int32_t Video_GetFrameWidth();
int32_t Video_GetFrameHeight();

// The built-ins' work.
void Video_Close();
void Video_Pause();
void Video_Resume();
void Video_SeekTo(double milliseconds);
void Video_EnableLoop(bool loop);
bool Video_IsLooping();
void Video_SetVolume(double volume);
double Video_GetVolume();
double Video_GetDuration();
double Video_GetPosition();
int32_t Video_GetStatus();
// video_draw: [status, surface, -1], or [-1, -1, -1].
void Video_Draw(double out[3]);

// Frames larger than this many pixels are skipped (a setting; 8192 × 8192 by default).
int64_t& Video_MaxFramePixels();
// How many times the sound gain was applied (for tests of the volume's once-only rule).
int32_t Video_VolumeApplications();
// Ends any player and frees the draw surface and buffer (process end and tests).
void Video_ShutdownAll();

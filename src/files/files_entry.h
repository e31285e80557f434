// Entry points of the files and buffers subsystem that the runner's start-up, registration and
// shutdown call. Apart from the temporary directory they are not built yet; each routine is placed
// where its code will go and does nothing until it arrives.
#pragma once

#include <string>

// The temporary directory: TempDirectory_Init (start-up) takes $TMPDIR, else /tmp; the path ends
// with a separator ("" before the first start-up).
void TempDirectory_Init();
const std::string& TempDirectory_Path();
// Start-up: the high-score table cleared.
void HighScore_Clear();
// Shutdown: the high-score file, the file built-ins' open files, buffers.
void HighScore_Free();
void FileHandles_CloseAll();
void Buffer_FreeAll();
void Buffer_SetReleaseMode(bool release);

// Built-in groups: "HighScore..", "File..", "Buffers.." (two), and the platform group of "Tamber..".
void HighScore_RegisterFunctions();
void File_RegisterFunctions();
void Buffer_RegisterFunctions();
void BufferVertex_RegisterFunctions();
void PlatformMisc_RegisterFunctions();

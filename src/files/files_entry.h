// Entry points of the files and buffers subsystem that the runner's start-up, registration and
// shutdown call. Not built yet; each routine is placed where its code will go and does nothing until
// it arrives.
#pragma once

// Start-up: the temporary directory, the high-score table cleared.
void TempDirectory_Init();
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

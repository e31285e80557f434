#include "files/files_entry.h"

void TempDirectory_Init() {}
void HighScore_Clear() {}
void HighScore_Free() {}
void FileHandles_CloseAll() {}
void Buffer_FreeAll() {}
void Buffer_SetReleaseMode(bool) {}

void HighScore_RegisterFunctions() {}
void File_RegisterFunctions() {}
void Buffer_RegisterFunctions() {}
void BufferVertex_RegisterFunctions() {}
void PlatformMisc_RegisterFunctions() {}

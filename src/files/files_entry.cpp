#include "files/files_entry.h"

#include "files/ini_builtins.h"
#include "files/load_save.h"

void TempDirectory_Init() {
    File_InitTempDirectory();
}
void HighScore_Clear() {}
void HighScore_Free() {}
// The INI file a game left open is dropped unwritten; the binary and text file tables come with
// the file built-ins.
void FileHandles_CloseAll() {
    Ini_FreeCurrent();
}

void HighScore_RegisterFunctions() {}
void BufferVertex_RegisterFunctions() {}


#include "files/files_entry.h"

#include "files/file_handles.h"
#include "files/high_score.h"
#include "files/ini_builtins.h"
#include "files/load_save.h"

void TempDirectory_Init() {
    File_InitTempDirectory();
}
// The table lives in files/high_score.cpp (HighScore_Clear, called at start-up, with it): the
// "HighScore.." step of the registration reads the file (the built-ins over the table are in the
// Interaction group) and shutdown writes it back when a score was added.
void HighScore_Free() {
    HighScore_Save();
}
void HighScore_RegisterFunctions() {
    HighScore_Load();
}

// The INI file and the text files a game left open are dropped unwritten; binary files open for
// writing are written back.
void FileHandles_CloseAll() {
    Ini_FreeCurrent();
    FileTables_Release();
}


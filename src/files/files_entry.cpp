#include "files/files_entry.h"

#include <cstdlib>

namespace {

std::string g_tempDirectory;

}  // namespace

void TempDirectory_Init() {
    // The process's temporary directory ($TMPDIR, else /tmp), with a trailing separator.
    const char* tmp = std::getenv("TMPDIR");
    g_tempDirectory = tmp != nullptr && tmp[0] != '\0' ? tmp : "/tmp";
    if (g_tempDirectory.back() != '/') g_tempDirectory.push_back('/');
}

const std::string& TempDirectory_Path() {
    return g_tempDirectory;
}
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

#include "files/files_entry.h"

#include <cstdlib>

#include "platform/os/os_thread.h"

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

// Async request work: the request list that delivers queued events.
HTTP_REQ_CONTEXT* AsyncEvent_Queue(int32_t, int32_t) { return nullptr; }
void AsyncEvent_QueueWithBuffer(int32_t, int32_t, int32_t) {}
int32_t& AsyncRequest_NextId() {
    static int32_t next = 0;
    return next;
}

// Buffer work: the buffer table and the buffer object.
int32_t Buffer_Create(int32_t, int32_t, int32_t) { return -1; }
IBuffer* Buffer_Get(int32_t) { return nullptr; }
int32_t Buffer_CopyMemoryIn(int32_t, const void*, int32_t, int32_t, int32_t, int32_t, bool, bool, bool) { return -1; }
int32_t Buffer_UsedSize(IBuffer*) { return 0; }
int32_t Buffer_Tell(IBuffer*) { return 0; }
uint8_t* Buffer_Data(IBuffer*) { return nullptr; }
Mutex& Buffer_FrameMutex() {
    static Mutex mutex("g_pBufferMutex");
    return mutex;
}

// Entry points of the files and buffers subsystem that the runner's start-up, registration and
// shutdown call. Apart from the temporary directory they are not built yet; each routine is placed
// where its code will go and does nothing until it arrives.
#pragma once

#include <cstdint>
#include <string>

class IBuffer;
class Mutex;
struct HTTP_REQ_CONTEXT;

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

// ---- async events ----
// Queues an async event of that kind carrying the map (the map becomes async_load while it is
// delivered and is destroyed afterwards); the request list is not built yet, so nothing is queued.
HTTP_REQ_CONTEXT* AsyncEvent_Queue(int32_t map, int32_t kind);
// The same with a buffer, destroyed with the map after delivery.
void AsyncEvent_QueueWithBuffer(int32_t map, int32_t kind, int32_t buffer);
// The counter every new asynchronous request takes its id from.
int32_t& AsyncRequest_NextId();

// ---- buffers (not built yet: no buffer exists) ----
// A new buffer's index, -1 while buffers do not exist.
int32_t Buffer_Create(int32_t size, int32_t type, int32_t alignment);
// The buffer at an index, or null.
IBuffer* Buffer_Get(int32_t index);
// Copies count bytes of the source (from sourceOffset, sourceLength bytes long) into the buffer at
// destinationOffset; the offset after the copied bytes, or -1.
int32_t Buffer_CopyMemoryIn(int32_t buffer, const void* source, int32_t sourceLength, int32_t sourceOffset,
                            int32_t count, int32_t destinationOffset, bool grow, bool wrapDestination,
                            bool wrapSource);
// What the native-extension interface reads of a buffer: its used size, position and data.
int32_t Buffer_UsedSize(IBuffer* buffer);
int32_t Buffer_Tell(IBuffer* buffer);
uint8_t* Buffer_Data(IBuffer* buffer);
// "g_pBufferMutex": the frame lock that the extension interface's buffer routines take.
Mutex& Buffer_FrameMutex();

// The buffer table: scripts and the engine name buffers by an integer index into one table. The
// first reservation makes it 32 slots long and a reservation that finds no empty slot doubles it.
// Slots live in blocks that never move once made, so a lookup without a lock (an extension thread
// between frames, say) never reads a slot array that growth has freed.
//
// Also here: the frame lock "g_pBufferMutex" and the asynchronous save and load of buffers, singly
// or in named groups, whose results arrive as save-and-load async events (subtype 72).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/async_request.h"
#include "files/buffer.h"

class Mutex;

constexpr int32_t BUFFER_TABLE_FIRST_LENGTH = 32;
constexpr int32_t ASYNC_EVENT_SAVE_LOAD = 72;

// Reserves the lowest empty slot (under "Buffer_Alloc"), growing the table when none is empty; the
// slot holds a reservation marker until its creator stores a buffer. -1 when the table is full.
int32_t Buffer_ReserveSlot();
// Empties a reserved (or occupied) slot without destroying anything.
void Buffer_ReleaseSlot(int32_t index);
// A new buffer of a type 0 to 4 in a new slot; -1 for any other type (no slot is kept).
int32_t Buffer_Create(int32_t size, int32_t type, int32_t alignment);
// A buffer of the data in a new slot: a fast buffer copies the bytes (its position then at their
// end); other types are made over the block itself with the owns flag. The used size is the count.
int32_t Buffer_CreateFromData(uint8_t* data, int32_t count, bool owns, int32_t type, int32_t alignment);
// The buffer at an index, or null (outside the table, empty or reserved slot).
IBuffer* Buffer_Get(int32_t index);
// Destroys the buffer at an index (if any) and empties the slot.
void Buffer_Delete(int32_t index);
// Destroys every buffer and empties every slot (shutdown); the table keeps its length.
void Buffer_DeleteAll();
// IBuffer::WriteRaw(1, ...) and IBuffer::Write on a table buffer; -1 and the script error
// "Illegal Buffer Index %d" for a bad index.
int32_t Buffer_WriteRaw(int32_t index, const void* bytes, int32_t count);
int32_t Buffer_WriteValue(int32_t index, int32_t code, const RValue& value);
// Occupied slots; the highest occupied index (-1 when none) and the table length through the outputs.
int32_t Buffer_CountInUse(int32_t* highestIndex, int32_t* tableLength);
int32_t Buffer_TableLength();

// Buffer_CopyMemoryIn on a table buffer (the native-extension interface's write service).
int32_t Buffer_CopyMemoryIn(int32_t index, const void* source, int32_t sourceLength, int32_t sourceOffset,
                            int32_t count, int32_t targetOffset, bool mayGrow, bool targetWraps, bool sourceWraps);
// What the native-extension interface reads of a buffer.
int32_t Buffer_UsedSize(IBuffer* buffer);
int32_t Buffer_Tell(IBuffer* buffer);
uint8_t* Buffer_Data(IBuffer* buffer);

// "g_pBufferMutex": the frame lock. The main loop holds it around each frame's game step; the native
// extension interface's buffer services take it, so an extension thread touches buffers only
// between frames.
Mutex& Buffer_FrameMutex();

// The release-mode switch (cvx_release_mode), kept for the vertex built-ins' choice of routines.
bool Buffer_ReleaseMode();

// ---- asynchronous saves and loads ----

// One file of an async request (lists are newest first).
struct AsyncFileEntry {
    int32_t buffer = -1;        // loads: the buffer the file goes into
    std::string name;
    std::vector<uint8_t> data;  // saves: the bytes taken when the save was asked for
    int32_t count = 0;
    int32_t offset = 0;
};

// The group options scripts set with buffer_async_group_option.
struct AsyncGroupOptions {
    std::string subtitle, ps4TitleId, ps4Fingerprint, ps5TitleId, ps5Fingerprint, slotTitle;
    bool showDialog = false;
    int32_t savePadIndex = 0, saveSlotSize = 0, vitaOutOfSpaceMessage = 0, psCreateBackup = 0;
    int32_t accountIndex = -1;
    bool ps5NoSpaceDialog = false, ps5RetrySaveWhenNoSpace = false;
};

struct AsyncSaveLoadState {
    bool groupOpen = false;
    std::string groupName;
    std::vector<AsyncFileEntry> pendingSaves;  // newest first
    std::vector<AsyncFileEntry> pendingLoads;
    AsyncGroupOptions options;
};
AsyncSaveLoadState& AsyncSaveLoad_State();

// The request of an async save or load (a list of files, made by AsyncSaveLoad_Submit). Its poll
// does the file work the first time the pass sees it; its result builder releases the loads' holds
// on their buffers and makes the map {"id", "status", "error"} of a save-and-load event.
struct ASYNC_SAVE_LOAD_REQ_CONTEXT final : HTTP_REQ_CONTEXT {
    ASYNC_SAVE_LOAD_REQ_CONTEXT(std::vector<AsyncFileEntry> list, const std::string& group, bool save, bool grouped);

    std::vector<AsyncFileEntry> files;
    std::string groupName;
    bool isSave;
    int32_t status = 1;  // 0 once any file failed
    int32_t error = 0;
    bool isGroup;
};

// Makes the request record of a list (the lists are emptied first). A load of more than one file is
// refused with "Do not mix buffer loads from bundle and savedata in one group." when one of its files
// lies in the game directory; the loads' buffers are then released again. The request id, or -1.
int32_t AsyncSaveLoad_Submit(bool isSave, std::vector<AsyncFileEntry> files, const std::string& groupName,
                             bool isGroup);
// Sets an option; the built-in's answer (1 for the stored text and flag options, else 0).
int32_t AsyncSaveLoad_SetOption(const char* name, const RValue* args, int32_t i);
// Shutdown: the open group, the pending lists and the options are dropped.
void AsyncSaveLoad_Reset();

/*
 * Hands out integer indices for buffers and runs the deferred file work that saves and loads them.
 * A creator reserves a slot under the allocation lock, builds the buffer outside it and then
 * stores the pointer, while lookups and deletes take no lock and rely on atomics. For files,
 * AsyncSaveLoad_Submit wraps a list in a request, the request's poll reads or writes the files
 * once, and its result builder drops the load holds and fills the event map. Pending lists and
 * options live in g_async, which has no lock of its own.
 */
#include "files/buffer_table.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cctype>
#include <cstring>
#include <utility>

#include "collections/collections_entry.h"
#include "core/runtime/argument_coercion.h"
#include "core/base/console.h"
#include "core/base/memory_manager.h"
#include "core/runtime/script_error.h"
#include "files/async_request.h"
#include "files/load_save.h"
#include "platform/os/os_thread.h"

namespace {

// ---------------------------------------------------------------- the table

// Block 0 holds slots 0 to 31; block k (k >= 1) holds 32 << (k - 1) slots from index 32 << (k - 1).
// A block is made once and kept for the run, so slot addresses never change.
constexpr int32_t kBlockCount = 27;
using Slot = std::atomic<IBuffer*>;
// A block pointer stays null until Grow makes the block. Code may follow one only for an index
// below g_length, which is raised after the block is stored.
std::atomic<Slot*> g_blocks[kBlockCount] = {};
std::atomic<int32_t> g_length{0};
bool g_releaseMode = true;

// Where the search for an empty slot starts: no slot below it is empty. The low half is that index,
// the high half counts the slots emptied, so a reservation that raises the index past the slot it
// took does so only when no slot was emptied since it read the start (a slot emptied meanwhile
// lowers the index instead, whatever it was).
std::atomic<uint64_t> g_searchFrom{0};

uint64_t SearchWord(uint32_t from, uint32_t emptied) { return (uint64_t(emptied) << 32) | from; }

// Notes an emptied slot: the search starts at it or below.
void NoteEmptied(int32_t index) {
    uint64_t word = g_searchFrom.load(std::memory_order_relaxed);
    // A failed exchange reloads word, so the minimum and the count are worked out afresh each time
    // round. With index 9 and count 4, emptying slot 3 gives 3 and 5; emptying slot 12 gives 9 and
    // 5.
    while (!g_searchFrom.compare_exchange_weak(
        word, SearchWord(std::min(uint32_t(word), uint32_t(index)), uint32_t(word >> 32) + 1),
        std::memory_order_acq_rel, std::memory_order_relaxed)) {
    }
}

// The reservation marker: a non-null pointer that is never a buffer.
IBuffer* Reserved() {
    // The address of a static is unique and lasts for the run, so it can't equal that of a live
    // buffer. It must never be dereferenced or deleted as one.
    static char marker;
    return reinterpret_cast<IBuffer*>(&marker);
}

// Serialises reservations and growth only; storing a buffer, looking one up and emptying a slot
// all go without it.
Mutex& AllocLock() {
    static Mutex mutex("Buffer_Alloc");
    return mutex;
}

// Dividing by 32 and taking the bit width gives the block: index 100 gives 3, whose width is 2, so
// block 2. That block starts at 64, which puts the index at offset 36.
int32_t BlockOf(int32_t index) {
    return index < BUFFER_TABLE_FIRST_LENGTH ? 0 : std::bit_width(static_cast<uint32_t>(index) / BUFFER_TABLE_FIRST_LENGTH);
}
int32_t BlockStart(int32_t block) {
    return block == 0 ? 0 : BUFFER_TABLE_FIRST_LENGTH << (block - 1);
}
int32_t BlockLength(int32_t block) {
    return block == 0 ? BUFFER_TABLE_FIRST_LENGTH : BUFFER_TABLE_FIRST_LENGTH << (block - 1);
}

// The slot of an index below the table length.
Slot& SlotAt(int32_t index) {
    const int32_t block = BlockOf(index);
    // The acquire pairs with the release store in Grow, so a reader that sees the block also sees
    // its slots set to null.
    return g_blocks[block].load(std::memory_order_acquire)[index - BlockStart(block)];
}

// Makes the next block; false when the table cannot grow.
bool Grow() {
    // A relaxed read is enough because Grow is the only writer of the length and its caller holds
    // AllocLock.
    const int32_t length = g_length.load(std::memory_order_relaxed);
    // The current length is also the first index of the next block: length 32 gives block 1,
    // length 64 gives block 2.
    const int32_t block = length == 0 ? 0 : BlockOf(length);
    if (block >= kBlockCount) return false;
    if (g_blocks[block].load(std::memory_order_relaxed) == nullptr) {
        const int32_t count = BlockLength(block);
        Slot* slots = new Slot[static_cast<size_t>(count)];
        for (int32_t i = 0; i < count; ++i) slots[i].store(nullptr, std::memory_order_relaxed);
        g_blocks[block].store(slots, std::memory_order_release);
    }
    // The length goes up last, since lock-free readers take any index below it as having a block.
    // From length 32 it becomes 32 + 32 = 64.
    g_length.store(BlockStart(block) + BlockLength(block), std::memory_order_release);
    return true;
}

IBuffer* MakeBuffer(int32_t size, int32_t type, int32_t alignment) {
    if (type == buffer_fast) return new Buffer_Fast(size, type, alignment);
    return new Buffer_Standard(size, type, alignment);
}

}  // namespace

int32_t Buffer_ReserveSlot() {
    MutexLock lock(AllocLock());
    const int32_t length = g_length.load(std::memory_order_relaxed);
    uint64_t start = g_searchFrom.load(std::memory_order_acquire);
    // Raises the search start past the slot just taken, with a single try. If the word has changed
    // since it was read, a slot was emptied meanwhile and the lower start must stand; the cost is
    // only a longer scan next time.
    const auto taken = [&start](int32_t index) {
        g_searchFrom.compare_exchange_strong(start, SearchWord(uint32_t(index) + 1, uint32_t(start >> 32)),
                                             std::memory_order_acq_rel, std::memory_order_relaxed);
        return index;
    };
    for (int32_t index = std::min(int32_t(uint32_t(start)), length); index < length; ++index) {
        Slot& slot = SlotAt(index);
        if (slot.load(std::memory_order_relaxed) == nullptr) {
            // The marker makes the slot count as taken once the lock is dropped, while Buffer_Get
            // still reports it as null.
            slot.store(Reserved(), std::memory_order_release);
            return taken(index);
        }
    }
    if (!Grow()) return -1;
    // The old length is the first slot of the block just made, hence the lowest empty one the scan
    // could have found.
    SlotAt(length).store(Reserved(), std::memory_order_release);
    return taken(length);
}

void Buffer_ReleaseSlot(int32_t index) {
    if (index < 0 || index >= g_length.load(std::memory_order_acquire)) return;
    // The slot must be emptied before it is noted. The other way round, a reservation could read
    // the new word, pass the still occupied slot and raise the start beyond it, leaving an empty
    // slot that later searches skip.
    SlotAt(index).store(nullptr, std::memory_order_release);
    NoteEmptied(index);
}

int32_t Buffer_Create(int32_t size, int32_t type, int32_t alignment) {
    // The type is checked before a slot is reserved, so a refusal has nothing to give back.
    if (type < buffer_fixed || type > buffer_vbuffer) return -1;
    const int32_t index = Buffer_ReserveSlot();
    if (index < 0) return -1;
    SlotAt(index).store(MakeBuffer(size, type, alignment), std::memory_order_release);
    return index;
}

int32_t Buffer_CreateFromData(uint8_t* data, int32_t count, bool owns, int32_t type, int32_t alignment) {
    // Each -1 return comes before the data is touched, so the block still belongs to the caller
    // even when owns is true.
    if (type < buffer_fixed || type > buffer_vbuffer || count < 0) return -1;
    const int32_t index = Buffer_ReserveSlot();
    if (index < 0) return -1;
    IBuffer* buffer;
    if (type == buffer_fast) {
        buffer = new Buffer_Fast(count, type, alignment);
        buffer->WriteRaw(1, data, count);
        // The fast buffer holds its own copy by now, so an owned block is freed here. It must
        // therefore come from the allocator that QP_FREE serves.
        if (owns && data != nullptr) QP_FREE(data);
    } else {
        buffer = new Buffer_Standard(data, count, type, alignment, owns);
    }
    buffer->RaiseUsedSize(count);
    // Stored last, so another thread that looks up the index finds either null or a buffer whose
    // used size is already set.
    SlotAt(index).store(buffer, std::memory_order_release);
    return index;
}

// The pointer carries no hold: it is good only until the buffer is deleted, so callers must keep a
// delete from running while they use it.
IBuffer* Buffer_Get(int32_t index) {
    if (index < 0 || index >= g_length.load(std::memory_order_acquire)) return nullptr;
    IBuffer* buffer = SlotAt(index).load(std::memory_order_acquire);
    return buffer == Reserved() ? nullptr : buffer;
}

void Buffer_Delete(int32_t index) {
    if (index < 0 || index >= g_length.load(std::memory_order_acquire)) return;
    // The exchange hands the pointer to one caller only, so two deletes of the same index can't
    // both destroy the buffer. refCount is not consulted here; holds are for callers to check.
    IBuffer* buffer = SlotAt(index).exchange(nullptr, std::memory_order_acq_rel);
    if (buffer != nullptr) NoteEmptied(index);
    // A reserved slot is emptied and noted like any other, but the marker is not a heap object and
    // must not reach delete.
    if (buffer != nullptr && buffer != Reserved()) delete buffer;
}

void Buffer_DeleteAll() {
    const int32_t length = g_length.load(std::memory_order_acquire);
    for (int32_t index = 0; index < length; ++index) Buffer_Delete(index);
}

int32_t Buffer_WriteRaw(int32_t index, const void* bytes, int32_t count) {
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) {
        Error_Raise("Illegal Buffer Index %d", index);
        return -1;
    }
    return buffer->WriteRaw(1, bytes, count);
}

int32_t Buffer_WriteValue(int32_t index, int32_t code, const RValue& value) {
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) {
        Error_Raise("Illegal Buffer Index %d", index);
        return -1;
    }
    return buffer->Write(code, value);
}

int32_t Buffer_CountInUse(int32_t* highestIndex, int32_t* tableLength) {
    const int32_t length = g_length.load(std::memory_order_acquire);
    int32_t count = 0;
    int32_t highest = -1;
    // Reserved slots are not counted, because Buffer_Get gives null for them. Buffers at 0 and 5
    // in a new table give a count of 2, highest 5 and length 32. Without a lock, the result is no
    // snapshot if other threads create or delete.
    for (int32_t index = 0; index < length; ++index) {
        if (Buffer_Get(index) != nullptr) {
            ++count;
            highest = index;
        }
    }
    if (highestIndex != nullptr) *highestIndex = highest;
    if (tableLength != nullptr) *tableLength = length;
    return count;
}

int32_t Buffer_TableLength() {
    return g_length.load(std::memory_order_acquire);
}

int32_t Buffer_CopyMemoryIn(int32_t index, const void* source, int32_t sourceLength, int32_t sourceOffset,
                            int32_t count, int32_t targetOffset, bool mayGrow, bool targetWraps, bool sourceWraps) {
    // The index is not checked here; a bad one reaches the pointer overload as a null buffer, and
    // no script error is raised at this level.
    return Buffer_CopyMemoryIn(Buffer_Get(index), source, sourceLength, sourceOffset, count, targetOffset, mayGrow,
                               targetWraps, sourceWraps);
}

// This and the next two accept the null that Buffer_Get gives for a bad index. A result of 0
// therefore doesn't tell a missing buffer from an empty one.
int32_t Buffer_UsedSize(IBuffer* buffer) {
    return buffer != nullptr ? buffer->UsedSize() : 0;
}
int32_t Buffer_Tell(IBuffer* buffer) {
    return buffer != nullptr ? buffer->Tell() : 0;
}
uint8_t* Buffer_Data(IBuffer* buffer) {
    return buffer != nullptr ? buffer->Data() : nullptr;
}

Mutex& Buffer_FrameMutex() {
    static Mutex mutex("g_pBufferMutex");
    return mutex;
}

bool Buffer_ReleaseMode() {
    return g_releaseMode;
}

// Keeps the switch for the vertex built-ins; the byte-buffer built-ins have one routine each.
void Buffer_SetReleaseMode(bool release) {
    g_releaseMode = release;
}

// ---------------------------------------------------------------- asynchronous saves and loads

namespace {

AsyncSaveLoadState g_async;

// A name that already names a place: a drive followed by a colon and a separator, a leading
// separator (extended-length paths included).
bool IsAbsoluteName(const std::string& name) {
    if (!name.empty() && (name[0] == '/' || name[0] == '\\')) return true;
    // The separator is required: "C:/a" is absolute, while "C:a" is not and gets the directory put
    // before it. The cast is needed because isalpha is undefined for negative char values.
    return name.size() >= 3 && std::isalpha(static_cast<unsigned char>(name[0])) && name[1] == ':' &&
           (name[2] == '\\' || name[2] == '/');
}

std::string EntryPath(const std::string& directory, const std::string& name) {
    if (IsAbsoluteName(name) || directory.empty()) return name;
    return directory + "/" + name;
}

// The whole file from the save area, else from the game directory; null when in neither.
uint8_t* ReadEitherPlace(const std::string& name, size_t* size) {
    // The save area wins when both places have the name. If the file exists there but its read
    // gives null, the game directory is not tried.
    if (LoadSave_SaveFileExists(name.c_str())) return LoadSave_ReadSaveFile(name.c_str(), size);
    if (File_Exists(name.c_str())) return LoadSave_ReadBundleFile(name.c_str(), size);
    return nullptr;
}

// The file work, all at once on the main thread the first time the pass sees the record.
void AsyncSaveLoadPoll(HTTP_REQ_CONTEXT* base) {
    auto* request = static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(base);
    // Without this guard, a later poll of the same record would write the files again or load them
    // over newer buffer contents.
    if (request->state == kAsyncFinished) return;  // the work is done once
    if (request->isSave) {
        const std::string directory = LoadSave_MapSavePath(request->groupName);
        for (AsyncFileEntry& entry : request->files) {
            const std::string path = EntryPath(directory, entry.name);
            // One failed file turns the status of the whole request to 0, but the remaining files
            // are still written.
            if (!LoadSave_WriteSaveFile(path.c_str(), entry.data.data(), entry.data.size())) request->status = 0;
        }
    } else {
        for (AsyncFileEntry& entry : request->files) {
            size_t size = 0;
            // With group "slot1" and name "a.buf", "slot1/a.buf" is tried in both places first,
            // then plain "a.buf" in both.
            uint8_t* data = ReadEitherPlace(EntryPath(request->groupName, entry.name), &size);
            if (data == nullptr) data = ReadEitherPlace(entry.name, &size);
            if (data == nullptr) {
                request->status = 0;
                continue;
            }
            // The buffer is looked up again by index, not kept as a pointer since the submit, so
            // one deleted meanwhile shows up as null. The size test keeps the narrowing to int32_t
            // exact.
            if (IBuffer* buffer = Buffer_Get(entry.buffer); buffer != nullptr && size <= size_t(INT32_MAX)) {
                Buffer_CopyMemoryIn(buffer, data, static_cast<int32_t>(size), 0, entry.count, entry.offset, true,
                                    false, false);
            }
            QP_FREE(data);
        }
    }
    request->state = kAsyncFinished;
}

// Gives back the hold a pending load has on its buffer.
void ReleaseLoadHold(const AsyncFileEntry& entry) {
    if (entry.buffer < 0 || entry.buffer >= Buffer_TableLength()) {
        DebugConsole().Output("Attempting to dec buffer ref count on buffer with invalid index %d\n", entry.buffer);
        return;
    }
    IBuffer* buffer = Buffer_Get(entry.buffer);
    if (buffer == nullptr) {
        DebugConsole().Output("Attempting to dec buffer ref count on buffer that doesn't exist index: %d\n",
                              entry.buffer);
        return;
    }
    // Clamped at 0 after an unmatched release, so that the next hold counts from 1 and not from a
    // negative number.
    if (--buffer->refCount < 0) {
        DebugConsole().Output("Buffer ref count went below zero on buffer index: %d\n", entry.buffer);
        buffer->refCount = 0;
    }
}

int32_t AsyncSaveLoadResult(HTTP_REQ_CONTEXT* base, void*, int32_t* outMap) {
    auto* request = static_cast<ASYNC_SAVE_LOAD_REQ_CONTEXT*>(base);
    if (!request->isSave) {
        // Holds are dropped here, not in the poll, so they last until the result is built. Entries
        // whose file failed to load are released too.
        for (const AsyncFileEntry& entry : request->files) ReleaseLoadHold(entry);
    }
    constexpr const char* kNoText = nullptr;
    *outMap = DsMap_CreateWith(3, "id", double(request->id), kNoText, "status", double(request->status), kNoText,
                               "error", double(request->error), kNoText);
    return ASYNC_EVENT_SAVE_LOAD;
}

}  // namespace

ASYNC_SAVE_LOAD_REQ_CONTEXT::ASYNC_SAVE_LOAD_REQ_CONTEXT(std::vector<AsyncFileEntry> list, const std::string& group,
                                                         bool save, bool grouped)
    : HTTP_REQ_CONTEXT(nullptr, 0, &AsyncSaveLoadResult, nullptr, nullptr, false),
      files(std::move(list)),
      groupName(group),
      isSave(save),
      isGroup(grouped) {
    // Set in the body because poll is a member of the base, which an initialiser list here can't
    // name.
    poll = &AsyncSaveLoadPoll;
}

AsyncSaveLoadState& AsyncSaveLoad_State() {
    return g_async;
}

int32_t AsyncSaveLoad_Submit(bool isSave, std::vector<AsyncFileEntry> files, const std::string& groupName,
                             bool isGroup) {
    // Both lists are emptied even if the load is refused below. The files parameter is a separate
    // vector, so clearing them can't touch it.
    g_async.pendingSaves.clear();
    g_async.pendingLoads.clear();
    if (!isSave) {
        // A flag, not a tally: the loop stops at the first hit, so three files with two in the
        // game directory are logged as numFiles 3, numBundleFiles 1. A single-file load skips the
        // check and stays 0.
        int32_t bundleFiles = 0;
        if (files.size() > 1) {
            for (const AsyncFileEntry& entry : files) {
                DebugConsole().Output("LOAD: checking file %s\n", entry.name.c_str());
                if (File_Exists(entry.name.c_str())) {
                    bundleFiles = 1;
                    break;
                }
            }
        }
        DebugConsole().Output("LOAD: numFiles %d, numBundleFiles %d\n", static_cast<int>(files.size()), bundleFiles);
        if (bundleFiles != 0) {
            // No request is made, so the buffers are free to delete again.
            for (const AsyncFileEntry& entry : files) ReleaseLoadHold(entry);
            Error_Raise("Do not mix buffer loads from bundle and savedata in one group.");
            return -1;
        }
    }
    auto* request = new ASYNC_SAVE_LOAD_REQ_CONTEXT(std::move(files), groupName, isSave, isGroup);
    return request->id;
}

int32_t AsyncSaveLoad_SetOption(const char* name, const RValue* args, int32_t i) {
    AsyncGroupOptions& options = g_async.options;
    // A null name is turned into an empty view, since a string_view can't be built from a null
    // pointer; it then falls through to the unknown-option message.
    const std::string_view option = name != nullptr ? name : "";
    // The six text options share this and answer 1, as showdialog does. The integer options and
    // the two ps5 flags answer 0, a difference scripts can see.
    auto text = [&](std::string& field) {
        field = Arg_GetString(args, i);
        return 1;
    };
    if (option == "subtitle") return text(options.subtitle);
    if (option == "ps4_titleid") return text(options.ps4TitleId);
    if (option == "ps4_fingerprint") return text(options.ps4Fingerprint);
    if (option == "ps5_titleid") return text(options.ps5TitleId);
    if (option == "ps5_fingerprint") return text(options.ps5Fingerprint);
    if (option == "slottitle") return text(options.slotTitle);
    if (option == "showdialog") {
        options.showDialog = Arg_GetBool(args, i);
        return 1;
    }
    if (option == "temprloc") {
        // Only a folder inside the save area widens the save mapping.
        const std::string path = LoadSave_FullPath(Arg_GetString(args, i));
        // The test is made on the full path, not on the text the script gave. An accepted folder
        // goes into the sandbox list and not into g_async, so AsyncSaveLoad_Reset does not take it
        // out again.
        if (!path.empty() && LoadSave_IsInSaveArea(path)) {
            FileSandbox_AddEntry(FileSandbox_SaveList(), path, kFileSandboxDirectory);
        } else {
            DebugConsole().Output("temprloc '%s' lies outside the save area; ignored\n", path.c_str());
        }
        return 0;
    }
    // Picks the field to write by name; null means the option is not an integer one and the checks
    // go on.
    int32_t* integer = option == "savepadindex"         ? &options.savePadIndex
                       : option == "saveslotsize"       ? &options.saveSlotSize
                       : option == "vita_outofspace_msg" ? &options.vitaOutOfSpaceMessage
                       : option == "ps_create_backup"   ? &options.psCreateBackup
                       : option == "accountindex"       ? &options.accountIndex
                                                        : nullptr;
    if (integer != nullptr) {
        *integer = Arg_GetInt32(args, i);
        return 0;
    }
    if (option == "ps5_nospace_dialog") {
        options.ps5NoSpaceDialog = Arg_GetInt32(args, i) != 0;
        return 0;
    }
    if (option == "ps5_retrysavewhennospace") {
        options.ps5RetrySaveWhenNoSpace = Arg_GetInt32(args, i) != 0;
        return 0;
    }
    DebugConsole().Output("unknown option %s passed to F_BUFFER_Async_Group_Option\n", name != nullptr ? name : "");
    return 0;
}

void AsyncSaveLoad_Reset() {
    // Assigning a fresh state restores the declared defaults, such as accountIndex -1. Requests
    // already submitted own their file lists and are not affected.
    g_async = AsyncSaveLoadState{};
}

/*
 * Saves the game's state to a script's buffer or a save-area file, and restores it in two steps.
 * Both kinds of save run WriteStream, which fixes the order of the sections. A load is first
 * queued, from a file or a buffer, and takes effect when Game_ApplyQueuedLoad reads the sections
 * back in that same order. The queue holds one load at a time, and the parts of the engine that
 * own rooms, cameras and keys are reached through the callbacks in g_world.
 */
#include "files/game_load_services.h"

#include <string>
#include <string_view>
#include <vector>

#include "core/runtime/builtin_globals.h"
#include "core/base/console.h"
#include "core/runtime/room_request.h"
#include "core/runtime/script_string.h"
#include "core/runtime/variables.h"
#include "files/buffer.h"
#include "files/buffer_table.h"
#include "files/buffered_file.h"
#include "files/load_save.h"

namespace {

// Each callback may be null and is tested before its call. A missing save callback leaves its
// section out, while a missing section loader makes the load stop at that section.
GameSaveWorld g_world;

// A fileBuffer of 0 or more also means this queue owns the buffer and must delete it; a script's
// buffer is only referred to by index.
struct LoadQueue {
    int32_t buffer = -1;      // the buffer the next frame loads, -1 none
    int32_t fileBuffer = -1;  // the same index when a file load made it, else -1
    std::string pendingName;
    bool hasPendingName = false;
};

LoadQueue& Queue() {
    static LoadQueue queue;
    return queue;
}

void DebuggerOutput(const char* text) {
    if (g_world.debuggerOutput != nullptr) g_world.debuggerOutput(text);
}

// Forwards to the target buffer and notes a write that did not fit: outside a wrap buffer every
// value written moves the cursor forward, so a cursor that stays put means the value was refused.
class CheckedWrites final : public ValueBuffer {
public:
    // In a wrap buffer the cursor may jump back to the start after a good write, so the position
    // test would count false losses there and is switched off.
    explicit CheckedWrites(IBuffer& target) : m_target(target), m_wraps(target.Type() == buffer_wrap) {}
    void Write(BufferValueType type, const void* value) override {
        const int64_t before = m_target.Position();
        m_target.Write(type, value);
        if (!m_wraps && m_target.Position() <= before) ++m_lost;
    }
    bool Read(BufferValueType type, void* out) override { return m_target.Read(type, out); }
    int64_t Position() const override { return m_target.Position(); }
    int64_t Remaining() const override { return m_target.Remaining(); }
    int32_t Lost() const { return m_lost; }
    // Lets a writer that needs the IBuffer itself bypass the counting; such a writer reports its
    // own losses, which go in through AddLost.
    IBuffer& Target() { return m_target; }
    void AddLost(int32_t n) { m_lost += n; }

private:
    IBuffer& m_target;
    bool m_wraps;
    int32_t m_lost = 0;
};

void PutS32(ValueBuffer& b, int32_t v) { b.Write(BUFFER_S32, &v); }
void PutFlag(ValueBuffer& b, bool v) { PutS32(b, v ? 1 : 0); }
// A missing caption is written as an empty text rather than left out, so the fields after it keep
// their place in the stream.
void PutCaption(ValueBuffer& b, const ScriptString* caption) {
    b.Write(BUFFER_TEXT, caption != nullptr && caption->text != nullptr ? caption->text : "");
}

// The order here must match Game_ReadStateHeader and the chain in Game_ApplyQueuedLoad: no section
// is labelled, so each loader starts wherever the one before it left the cursor.
void WriteStream(CheckedWrites& buffer) {
    Game_WriteStateHeader(buffer);
    Globals_SaveToBuffer(buffer);
    if (g_world.saveCameras != nullptr) g_world.saveCameras(buffer);
    if (g_world.saveRooms != nullptr) g_world.saveRooms(buffer);
    if (g_world.saveVirtualKeys != nullptr) buffer.AddLost(g_world.saveVirtualKeys(buffer.Target()));
    DebuggerOutput("Save game");
}

// A new caption record holding the text; the old one is released.
void SetCaption(ScriptString*& caption, const std::string& text) {
    RValue value;
    RValue_FromText(value, text.c_str());
    ScriptString* old = caption;
    caption = value.str;  // the value's reference becomes the caption's
    if (old != nullptr) ScriptString_Release(old);
}

// A null text becomes an empty one; whether the header is valid is decided by the reader's ok
// flag, not by this result.
std::string ReadText(ValueBufferReader& r) {
    const char* text = r.Text();
    return text != nullptr ? std::string(text) : std::string();
}

// Deletes a file load's buffer however the load ends.
struct FileBufferRelease {
    int32_t index;
    ~FileBufferRelease() {
        if (index >= 0) Buffer_Delete(index);
    }
};

}  // namespace

void Game_SetSaveWorld(const GameSaveWorld& world) { g_world = world; }

// Writes 18 fields, the tag first, and Game_ReadStateHeader must read the same 18 in the same
// order and types. Where a callback is missing a neutral value takes its place: game id 0, room
// -1, frame count 0, draw events on.
void Game_WriteStateHeader(ValueBuffer& buffer) {
    const BuiltinGameGlobals& globals = BuiltinVars_Globals();
    PutS32(buffer, kSavedGameTag);
    // The id is stored as signed and cast back to unsigned on reading, so a large one survives:
    // 4000000000 is written as -294967296 and comes back as 4000000000.
    PutS32(buffer, g_world.gameId != nullptr ? int32_t(g_world.gameId()) : 0);
    PutS32(buffer, g_world.currentRoom != nullptr ? g_world.currentRoom() : -1);
    PutS32(buffer, Run_RoomRequest());
    PutS32(buffer, globals.transitionKind);
    PutS32(buffer, globals.score);
    PutFlag(buffer, globals.showScore);
    PutFlag(buffer, globals.showScoreSetByGame);
    PutCaption(buffer, globals.captionScore);
    PutS32(buffer, globals.lives);
    PutFlag(buffer, globals.showLives);
    PutCaption(buffer, globals.captionLives);
    const double health = globals.health;
    buffer.Write(BUFFER_F64, &health);
    PutFlag(buffer, globals.showHealth);
    PutCaption(buffer, globals.captionHealth);
    PutS32(buffer, globals.cursorSprite);
    PutS32(buffer, g_world.frameCounter != nullptr ? int32_t(g_world.frameCounter()) : 0);
    PutFlag(buffer, g_world.drawEventsEnabled != nullptr ? g_world.drawEventsEnabled() : true);
}

bool Game_ReadStateHeader(ValueBuffer& buffer, int32_t* room) {
    ValueBufferReader r{buffer};
    // A wrong tag is refused without a message, unlike a header that has the right tag but ends
    // early.
    if (r.S32() != kSavedGameTag || !r.ok) return false;
    // Every field is read before any is stored, so a header cut short changes nothing.
    const int32_t gameId = r.S32();
    const int32_t savedRoom = r.S32();
    const int32_t request = r.S32();
    const int32_t transitionKind = r.S32();
    const int32_t score = r.S32();
    const bool showScore = r.Bool();
    const bool showScoreSet = r.Bool();
    const std::string captionScore = ReadText(r);
    const int32_t lives = r.S32();
    const bool showLives = r.Bool();
    const std::string captionLives = ReadText(r);
    const double health = r.Read<double>(BUFFER_F64);
    const bool showHealth = r.Bool();
    const std::string captionHealth = ReadText(r);
    const int32_t cursor = r.S32();
    const int32_t frames = r.S32();
    const bool drawEvents = r.Bool();
    // One test after the last read stands for all of them, so it depends on ok staying false once
    // a read has failed.
    if (!r.ok) {
        ErrorConsole().Output("Game load: the saved game's header is cut short at offset %lld\n",
                              static_cast<long long>(buffer.Position()));
        return false;
    }

    BuiltinGameGlobals& globals = BuiltinVars_Globals();
    if (g_world.setGameId != nullptr) g_world.setGameId(uint32_t(gameId));
    Run_RoomRequest() = request;
    globals.transitionKind = transitionKind;
    globals.score = score;
    globals.showScore = showScore;
    globals.showScoreSetByGame = showScoreSet;
    SetCaption(globals.captionScore, captionScore);
    globals.lives = lives;
    globals.showLives = showLives;
    SetCaption(globals.captionLives, captionLives);
    globals.health = health;
    globals.showHealth = showHealth;
    SetCaption(globals.captionHealth, captionHealth);
    globals.cursorSprite = cursor;
    if (g_world.setFrameCounter != nullptr) g_world.setFrameCounter(frames);
    if (g_world.setDrawEventsEnabled != nullptr) g_world.setDrawEventsEnabled(drawEvents);
    // The saved room is only handed to the caller, which passes it to the room loader; the pending
    // room request, by contrast, has already been restored above.
    if (room != nullptr) *room = savedRoom;
    return true;
}

// Writes from the buffer's present cursor. True means that the buffer exists, not that everything
// fitted: values that were refused are only counted and reported on the console.
bool Game_SaveToBuffer(int32_t index) {
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) return false;
    CheckedWrites writes(*buffer);
    WriteStream(writes);
    if (writes.Lost() > 0) {
        ErrorConsole().Output("game_save_buffer: buffer %d is too small for the saved game; %d values were not written\n",
                              index, writes.Lost());
    }
    return true;
}

bool Game_SaveToFile(const char* fileName) {
    const int32_t index = Buffer_Create(kSavedGameFileBufferSize, buffer_grow, 1);
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) {
        ErrorConsole().Output("game_save: no buffer for the saved game\n");
        return false;
    }
    CheckedWrites writes(*buffer);
    WriteStream(writes);
    // Unlike a save to a script's buffer, one lost value fails the whole save here, and no file is
    // written, so an incomplete stream never reaches the save area.
    bool saved = writes.Lost() == 0;
    if (!saved) ErrorConsole().Output("game_save: the saved game did not fit its buffer\n");
    // Tell gives the number of bytes written, since the cursor of this new buffer has only moved
    // through the stream; the buffer's storage may be larger. A null name is caught here rather
    // than at the top, so that it still passes the delete below.
    if (saved && (fileName == nullptr || !LoadSave_WriteSaveFile(fileName, buffer->Data(), size_t(buffer->Tell())))) {
        ErrorConsole().Output("game_save: could not write %s\n", fileName != nullptr ? fileName : "<null>");
        saved = false;
    }
    Buffer_Delete(index);
    return saved;
}

// Reads the whole file now and leaves its bytes in a new buffer for Game_ApplyQueuedLoad. Failures
// give a console warning and leave the queue as it was.
void Game_QueueLoadFromFile(const char* fileName) {
    LoadQueue& queue = Queue();
    if (fileName == nullptr) {
        DebugConsole().Output("WARNING: Game load failed, null filename passed\n");
        return;
    }
    std::string path;
    // The save area comes first, so a saved file hides one of the same name in the game directory.
    // When neither has it the path stays empty and the open is skipped.
    if (LoadSave_SaveFileExists(fileName)) {
        path = LoadSave_MapSavePath(std::string_view(fileName));
    } else if (File_Exists(fileName)) {
        path = LoadSave_MapBundlePath(std::string_view(fileName));
    }
    BufferedFile* file = path.empty() ? nullptr : BufferedFile_Open(path.c_str(), "rb");
    if (file == nullptr) {
        DebugConsole().Output("WARNING: Game load failed, %s not found\n", fileName);
        return;
    }
    // Seeking to the end gives the length, and the second seek returns to the start for the read.
    // A negative result is treated as length 0.
    const int32_t length = BufferedFile_Seek(file, 0, 2);
    BufferedFile_Seek(file, 0, 0);
    std::vector<uint8_t> bytes(size_t(length > 0 ? length : 0));
    const size_t read = bytes.empty() ? 0 : BufferedFile_Read(bytes.data(), 1, bytes.size(), file);
    BufferedFile_Close(file);
    // Keeps only the bytes that were really read, so a short read does not leave zeros at the end
    // of the saved game.
    bytes.resize(read);

    // A file load already waiting wins over a new one. A waiting script buffer does not: with
    // buffer 3 queued, a file read into buffer 7 replaces it and only 7 is loaded.
    if (queue.fileBuffer >= 0) {
        DebugConsole().Output("WARNING: Load game being ignored due to load game already queued\n");
        return;
    }
    // An empty file still asks for one byte, so the size requested is never 0.
    const int32_t index = Buffer_Create(int32_t(bytes.size() > 0 ? bytes.size() : 1), buffer_grow, 1);
    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) {
        DebugConsole().Output("WARNING: No buffer available for %d\n", index);
        return;
    }
    buffer->WriteBlock(bytes.data(), int32_t(bytes.size()), 1);
    // Writing the block moved the cursor, and the stream has to be read from its first byte.
    buffer->Seek(0, 0);
    queue.buffer = index;
    // Marks the buffer as owned by the queue, so it is deleted after the load or by
    // Game_ClearQueuedLoad.
    queue.fileBuffer = index;
    DebuggerOutput("Load game");
}

// Remembers the index only, so the buffer has to live until the load is applied, and what it holds
// at that moment is what gets loaded. A later call replaces an earlier one, but a queued file load
// is not displaced.
bool Game_QueueLoadFromBuffer(int32_t index) {
    LoadQueue& queue = Queue();
    if (queue.fileBuffer >= 0) {
        DebugConsole().Output("WARNING: Load game being ignored due to load game already queued\n");
        return false;
    }
    if (Buffer_Get(index) == nullptr) {
        DebugConsole().Output("WARNING: No buffer available for %d\n", index);
        return false;
    }
    queue.buffer = index;
    DebuggerOutput("Load game");
    return true;
}

// Runs the queued load, if there is one. False covers an empty queue, a deleted buffer, a bad
// header and a load that stopped part-way.
bool Game_ApplyQueuedLoad() {
    LoadQueue& queue = Queue();
    if (queue.buffer < 0) return false;
    const int32_t index = queue.buffer;
    // Must take the index before the lines below reset it. Its destructor then frees a file's
    // buffer on every return path.
    FileBufferRelease release{queue.fileBuffer};
    // The queue is emptied before any loader runs, so a failed load is not tried again and a load
    // queued meanwhile is not wiped out afterwards.
    queue.buffer = -1;
    queue.fileBuffer = -1;

    IBuffer* buffer = Buffer_Get(index);
    if (buffer == nullptr) {
        ErrorConsole().Output("Game load: buffer %d was deleted before the load\n", index);
        return false;
    }
    if (buffer->Tell() != 0) buffer->Seek(0, 0);

    int32_t room = -1;
    if (!Game_ReadStateHeader(*buffer, &room)) return false;  // not a saved game: nothing changed
    const char* stopped = nullptr;
    // The first section that fails ends the chain, because the cursor is then no longer at a known
    // section start. Nothing is rolled back: if the rooms fail, the header, globals and cameras
    // already loaded stay in force.
    if (!Globals_LoadFromBuffer(*buffer)) {
        stopped = "global variables";
    } else if (g_world.loadCameras == nullptr || !g_world.loadCameras(*buffer)) {
        stopped = "cameras";
    } else if (g_world.loadRooms == nullptr || !g_world.loadRooms(*buffer, room)) {
        stopped = "rooms";
    } else if (g_world.loadVirtualKeys == nullptr || !g_world.loadVirtualKeys(*buffer)) {
        stopped = "virtual keys";
    }
    if (stopped != nullptr) {
        ErrorConsole().Output("Game load stopped part-way: the %s at offset %d could not be read\n", stopped,
                              buffer->Tell());
        return false;
    }
    return true;
}

int32_t Game_QueuedLoadBuffer() { return Queue().buffer; }
bool Game_QueuedLoadIsFile() { return Queue().fileBuffer >= 0; }

// Drops the waiting load without applying it. A buffer made from a file is deleted, while a
// script's buffer is just forgotten and stays with the script.
void Game_ClearQueuedLoad() {
    LoadQueue& queue = Queue();
    if (queue.fileBuffer >= 0) Buffer_Delete(queue.fileBuffer);
    queue.buffer = -1;
    queue.fileBuffer = -1;
}

// The pointer leads into the queue's own string, so it is good only until the pending name is next
// set.
const char* Game_PendingLoadFileName() {
    const LoadQueue& queue = Queue();
    return queue.hasPendingName ? queue.pendingName.c_str() : nullptr;
}

void Game_SetPendingLoadFileName(const char* fileName) {
    LoadQueue& queue = Queue();
    // The flag keeps "no name" apart from an empty name: null clears the pending name, while ""
    // counts as one that is set.
    queue.hasPendingName = fileName != nullptr;
    queue.pendingName = fileName != nullptr ? fileName : "";
}

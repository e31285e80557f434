// Saving and loading the whole running game.
//
// A saved game is one stream of typed buffer values written at a buffer's cursor (so a buffer with
// an alignment above 1 gets padding): the game-level header (format tag 852, game id, room, pending
// room request, transition kind, score, lives and health with their flags and captions, cursor,
// frame counter, draw-events flag), the global variables, the cameras, the room table with every
// stored room and its instances, and the virtual keys. A file save is exactly that stream.
//
// Loading never happens at once: a load only queues a buffer, and the frame applies it at its start
// (Game_ApplyQueuedLoad), before input is polled. A load that stops part-way leaves the game as far
// as it got and says so on the error console.
//
// The parts of the stream whose owners sit above this layer (the room index, game id, frame
// counter, draw-events flag, cameras, rooms and virtual keys) are reached through the record the
// runner installs at start-up (Game_SetSaveWorld); without it they are left out of a save and a
// load stops before them.
#pragma once

#include <cstdint>

#include "core/runtime/rvalue.h"

class IBuffer;

constexpr int32_t kSavedGameTag = 852;
// The first size of the buffer a file save writes into (it grows as needed).
constexpr int32_t kSavedGameFileBufferSize = 131072;

struct GameSaveWorld {
    uint32_t (*gameId)() = nullptr;
    void (*setGameId)(uint32_t id) = nullptr;
    int32_t (*currentRoom)() = nullptr;
    int64_t (*frameCounter)() = nullptr;
    void (*setFrameCounter)(int64_t frames) = nullptr;
    bool (*drawEventsEnabled)() = nullptr;
    void (*setDrawEventsEnabled)(bool enabled) = nullptr;
    void (*saveCameras)(ValueBuffer& buffer) = nullptr;
    bool (*loadCameras)(ValueBuffer& buffer) = nullptr;
    // Fields 21 to 24: room count, next instance id, next tile id, then per room index a present
    // flag and the stored room's state.
    void (*saveRooms)(ValueBuffer& buffer) = nullptr;
    // Reads fields 21 to 24 and rebuilds the rooms and instances; `room` becomes the current room.
    bool (*loadRooms)(ValueBuffer& buffer, int32_t room) = nullptr;
    // The virtual keys: saving answers how many values the buffer refused.
    int32_t (*saveVirtualKeys)(IBuffer& buffer) = nullptr;
    bool (*loadVirtualKeys)(IBuffer& buffer) = nullptr;
    // Queues a line for the remote debugger's output (nothing while none is attached).
    void (*debuggerOutput)(const char* text) = nullptr;
};
void Game_SetSaveWorld(const GameSaveWorld& world);

// Writes the stream at the buffer's cursor; false when the index names no buffer. A buffer that
// cannot hold the whole stream (a fixed buffer too small) keeps what fitted, and the error console
// says the save did not fit.
bool Game_SaveToBuffer(int32_t buffer);
// The stream written whole as a file of the save area (through a temporary grow buffer of
// alignment 1, so the file holds no padding). False, with a console line, when the file could not
// be written.
bool Game_SaveToFile(const char* fileName);
// Queues the saved game in a file (save area first, then the game directory) for the next frame.
// A null name, a missing file or a load already queued from a file print a warning and queue
// nothing. Also the room request -300.
void Game_QueueLoadFromFile(const char* fileName);
// Queues a script's buffer (which stays the script's); true when queued. Ignored while a file load
// is queued.
bool Game_QueueLoadFromBuffer(int32_t buffer);
// Applies the queued load, if any; true when every part was read. A file load's buffer is deleted.
bool Game_ApplyQueuedLoad();
// The queued buffer index (-1: none) and whether it came from a file (tests and diagnostics).
int32_t Game_QueuedLoadBuffer();
bool Game_QueuedLoadIsFile();
// Empties the queue, deleting a file load's buffer (game end).
void Game_ClearQueuedLoad();

// The file name the room request -300 loads (null: none set).
const char* Game_PendingLoadFileName();
void Game_SetPendingLoadFileName(const char* fileName);

// The parts of the stream: fields 1 to 18, and the virtual-key block's tag and count check.
void Game_WriteStateHeader(ValueBuffer& buffer);
// False (nothing changed) when the tag is not 852 or the header is cut short; otherwise the header's
// fields are stored and *room is the saved current room.
bool Game_ReadStateHeader(ValueBuffer& buffer, int32_t* room);

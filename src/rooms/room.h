// Rooms: the room record, the ROOM chunk, the room table with its names and the room order, and the
// running copy of a room made from its definition; the room's two instance lists (active and
// deactivated) with the deferred moves between them and the purge of destroyed instances.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "rooms/layer_data.h"
#include "rooms/layers.h"

class CInstance;
class CPhysicsWorld;
class CRoomLayer;
class GameDataImage;
class ValueBuffer;
struct CCode;
struct DataChunk;
struct GameDataHeader;

constexpr int32_t kRoomBackgroundCount = 8;
constexpr int32_t kRoomViewCount = 8;

struct RoomBackground {
    bool visible = false;
    bool foreground = false;
    int32_t index = -1;
    float x = 0.0f, y = 0.0f;
    bool tileHorizontal = true, tileVertical = true;
    float hspeed = 0.0f, vspeed = 0.0f;
    float xscale = 1.0f, yscale = 1.0f;
    uint32_t blend = 0xFFFFFF;
    float alpha = 1.0f;
};

struct RoomView {
    bool enabled = false;
    float viewX = 0.0f, viewY = 0.0f, viewWidth = 640.0f, viewHeight = 480.0f;
    int32_t portX = 0, portY = 0, portWidth = 640, portHeight = 480;
    float angle = 0.0f;
    int32_t borderX = 32, borderY = 32;
    int32_t hspeed = -1, vspeed = -1;
    int32_t object = -1;
    int32_t surfaceId = -1;
    int32_t cameraId = -1;
};

struct RoomTile {
    float x = 0.0f, y = 0.0f;
    int32_t background = -1;
    int32_t sourceLeft = 0, sourceTop = 0, width = 0, height = 0;
    float depth = 0.0f;
    int32_t id = 0;
    float xscale = 1.0f, yscale = 1.0f;
    uint32_t blend = 0xFFFFFF;
    float alpha = 1.0f;
    bool visible = true;
};

// A placed instance as the room data stores it. The code fields hold the file's code indices; the
// positions are those of the code objects made from them when the room was loaded (-1 none).
struct RoomInstanceRecord {
    int32_t x = 0, y = 0;
    int32_t object = -1;
    int32_t id = 0;
    int32_t creationCode = -1;
    float xscale = 1.0f, yscale = 1.0f;
    float imageSpeed = 1.0f;
    int32_t imageIndex = 0;
    uint32_t colour = 0xFFFFFFFF;  // low 24 bits blend, top byte alpha x 255
    float angle = 0.0f;
    int32_t preCreateCode = -1;
    int32_t creationCodePosition = -1;
    int32_t preCreateCodePosition = -1;
};

struct RoomTileRecord {
    int32_t x = 0, y = 0;
    int32_t background = -1;
    int32_t sourceLeft = 0, sourceTop = 0, width = 0, height = 0;
    int32_t depth = 0;
    int32_t id = 0;
    float xscale = 1.0f, yscale = 1.0f;
    uint32_t colour = 0xFFFFFFFF;
};

// A room's stored data: the placed instances and tiles. A loaded room shares its definition's data;
// a duplicated room owns a copy.
struct RoomData {
    int32_t speed = 30;
    uint32_t layerListOffset = 0;     // 0: none
    uint32_t sequenceListOffset = 0;  // 0: none
    std::vector<RoomInstanceRecord> instances;
    std::vector<RoomTileRecord> tiles;
};

// One of the room's instance lists, linked through the instances' next-active and previous-active links.
struct RoomInstanceList {
    CInstance* first = nullptr;
    CInstance* last = nullptr;
    int32_t count = 0;

    void Append(CInstance* instance);
    void Unlink(CInstance* instance);
    bool Contains(const CInstance* instance) const;
};

class CRoom {
public:
    CRoom();
    ~CRoom();
    CRoom(const CRoom&) = delete;
    CRoom& operator=(const CRoom&) = delete;

    void Reset();
    void InitEmptyData();
    int32_t AddInstanceRecord(int32_t x, int32_t y, int32_t object);
    static void CopyFrom(CRoom* destination, const CRoom* source, bool clear, bool createInstances);

    // Instance lists.
    CInstance* AddInstance(float x, float y, int32_t object);
    CInstance* CreateInstanceAtDepth(float x, float y, int32_t depth, int32_t object);
    CInstance* CreateInstanceOnLayer(float x, float y, CRoomLayer* layer, int32_t object);
    void AdoptInstance(CInstance* instance);
    void RemoveInstance(CInstance* instance, bool unroot);
    void RemoveInstanceKeepObject(CInstance* instance);
    void UnlinkInstance(CInstance* instance);
    // Takes the instance off whatever layer it is on (only its flag and layer id when that layer is gone).
    void RemoveInstanceFromLayer(CInstance* instance);
    void RemoveAllActive();
    void RemoveAllDeactivated();
    void RemoveManagedInstances();
    void RemoveDeadInstances(bool includeNextFrame);
    void ApplyDeactivation();
    // Performs Clean Up on every persistent instance of the active list (game end).
    void CleanUpPersistent();
    void ScrollBackgrounds();
    void Clear();
    void FreeStoredInstanceRecords();

    void AddEffectLayerId(int32_t id);
    void RemoveEffectLayerId(int32_t id);
    void ClearEffectLayerIds();

    // The room's part of a saved game, through the buffer's typed writes: settings, backgrounds,
    // views, tiles, layers, then the active and the deactivated instances. A room with a physics
    // world cannot be saved ("ERROR: game_save unavailable for rooms using physics"). Loading reads
    // the same back, making the instances from their records; with addToWorld they also enter the
    // instance-id table and their layers. False when the record is cut short or malformed.
    void SaveToBuffer(ValueBuffer& buffer);
    bool LoadFromBuffer(ValueBuffer& buffer, bool addToWorld);
    void AddSequenceElementId(int32_t id);
    void RemoveSequenceElementId(int32_t id);

    // Fields, in order.
    int32_t lastTileSlot = -1;
    CRoom* self = this;
    std::string caption;
    bool hasCaption = false;
    int32_t speed = 30, width = 640, height = 480;
    bool persistent = false;
    uint32_t colour = 0xC0C0C0;
    bool showColour = true;
    RoomBackground backgrounds[kRoomBackgroundCount];
    bool viewsEnabled = false, viewShowColour = false, clearDisplayBuffer = false;
    RoomView views[kRoomViewCount];
    std::string creationCodeName;
    int32_t creationCodeIndex = -1;  // the file's code index, -1 none
    CCode* creationCode = nullptr;
    bool physicsEnabled = false;
    int32_t gravityX = 0, gravityY = 0;
    float pixelsToMetres = 0.1f;
    RoomInstanceList active;
    RoomInstanceList deactivated;
    std::vector<int32_t> newInstanceIds;
    std::shared_ptr<RoomData> data;
    CPhysicsWorld* physicsWorld = nullptr;
    std::vector<RoomTile> tiles;
    std::string name;
    bool ownsData = false;
    std::vector<int32_t> sequenceElementIds;
    std::vector<int32_t> effectLayerIds;
    RoomLayerState layers;

private:
    void TakeOutInstance(CInstance* instance);
    CInstance* CreatePlaced(float x, float y, int32_t depth, int32_t object, CRoomLayer* layer);
};

// A room record parsed from the ROOM chunk, before it is applied to a CRoom.
struct RoomRecord {
    std::string name;
    bool hasCaption = false;
    std::string caption;
    int32_t width = 0, height = 0, speed = 0;
    bool persistent = false;
    uint32_t colour = 0;
    bool showColour = false;
    int32_t creationCode = -1;
    uint32_t flags = 0;
    bool physics = false;
    float gravityX = 0.0f, gravityY = 0.0f, pixelsToMetres = 0.0f;
    uint32_t layerListOffset = 0, sequenceListOffset = 0;
    std::vector<LayerDataRecord> layers;
    std::vector<int32_t> sequences;  // the sequence list: indices of the sequences the room places
    struct Background {
        bool visible, foreground;
        int32_t index, x, y;
        bool tileH, tileV;
        int32_t hspeed, vspeed;
        bool stretch;
    };
    struct View {
        bool enabled;
        int32_t x, y, w, h, portX, portY, portW, portH, borderX, borderY, hspeed, vspeed, object;
    };
    std::vector<Background> backgrounds;
    std::vector<View> views;
    std::vector<RoomInstanceRecord> instances;
    std::vector<RoomTileRecord> tiles;
};

// ---- the room table

void Room_Init();
// Reads the ROOM chunk: every record with its background, view, instance and tile lists, each
// size, offset, count and text bounds-checked before anything is applied. On malformed input
// returns false with *error naming the chunk and the offset, and the table is left as it was.
bool Room_LoadChunk(const GameDataImage& image, const DataChunk& chunk, const GameDataHeader& header,
                    std::string* error);
// Parses the whole ROOM chunk without applying anything: *count is the chunk's room count, and each
// used index comes with its record, in index order. False with *error naming the chunk and offset.
bool Room_ParseChunk(const GameDataImage& image, const DataChunk& chunk, uint8_t bytecodeVersion,
                     std::vector<std::pair<uint32_t, RoomRecord>>* rooms, uint32_t* count, std::string* error);
// Applies one parsed record to a room (the record is the room's data from now on).
void CRoom_LoadFromRecord(CRoom* room, const RoomRecord& record, const GameDataHeader& header);
void Room_SetOrder(const std::vector<uint32_t>& order);
// The header's last instance id and last tile id: new instance and tile ids are made above them.
// Room_Init puts back the values used without a header.
constexpr int32_t kRoomDefaultLastInstanceId = 100000;
constexpr int32_t kRoomDefaultLastTileId = 10000000;
void Room_SetLastInstanceId(int32_t id);
void Room_SetLastTileId(int32_t id);
int32_t Room_LastInstanceId();
int32_t Room_LastTileId();
// Hands out the next instance id (last instance id + 1).
int32_t Room_NextInstanceId();
int32_t Room_Count();
int32_t Room_CountExisting();
CRoom* Room_Get(int32_t index);
bool Room_Exists(int32_t index);
const char* Room_GetName(int32_t index);
int32_t Room_FindByName(const char* text);
int32_t Room_First();
int32_t Room_Last();
int32_t Room_Next(int32_t room);
int32_t Room_Previous(int32_t room);
int32_t Room_Add();
int32_t Room_Duplicate(int32_t index);
bool Room_Assign(int32_t index, int32_t source);
void Room_Free();
const std::vector<int32_t>& Room_Order();

// The running room (null between rooms and before the first), read inline: every event dispatch asks.
namespace room_detail {
extern CRoom* g_current;  // set only by Room_SetCurrent
}
inline CRoom* Room_Current() { return room_detail::g_current; }
void Room_SetCurrent(CRoom* room);
// The index of the current room in the room table (-1 before the first room and after the run-time
// rooms are freed); room transitions set it as they enter a room.
int32_t Room_CurrentIndex();
void Room_SetCurrentIndex(int32_t index);
// Called with the new current room (null: none) each time it changes; the runner installs it so the
// game window follows the running room. Null removes it.
using RoomCurrentHook = void (*)(CRoom* room);
void Room_SetCurrentHook(RoomCurrentHook hook);
// Whether the game header marks the newer data (major version 2 and later): the layer system and
// cameras. Set by Room_LoadChunk from the header.
bool Room_GameFormat2();
void Room_SetGameFormat2(bool format2);

// ---- dead instances

// Instances marked destroyed since the last purge, and instances whose destruction rollback defers.
int32_t& Room_DeadCount();
int32_t& Room_RemovalPendingCount();
// The managed-object guard: while above 0, managed instances may not be created.
int32_t& ManagedGuard_Count();
std::string& ManagedGuard_Reason();
// The rollback frame up to which destruction is final, and the current rollback frame (plain values
// that rollback multiplayer sets; without it every destruction is final at once).
int64_t& Rollback_FinalFrame();
int64_t& Rollback_CurrentFrame();
// The current rollback frame by value: the frame number stored into managed instances destroyed
// now, and the frame a saved rollback state records.
int64_t Rollback_GetCurrentFrame();

/*
 * Keeps the table of rooms and turns the room chunk of the game data into CRoom objects. Loading
 * has two stages: ParseRoom reads bytes into RoomRecord values, then CRoom_LoadFromRecord builds a
 * room from each record and leaves its instances and tiles as records in the room's RoomData.
 * CRoom::CopyFrom derives one room from another, and Room_Duplicate and Room_Assign are built on
 * it. The table, the play order, the id counters and the current index sit in one static state,
 * while the current room pointer is a separate global that Room_SetCurrent writes.
 */
#include "rooms/room.h"

#include <cmath>
#include <cstring>

#include "core/runtime/gc.h"
#include "core/runtime/instance.h"
#include "core/base/real_convert.h"
#include "draw/draw_services.h"
#include "core/runtime/code_entries.h"
#include "core/runtime/instance_id_map.h"
#include "physics/physics_services.h"
#include "rooms/layer_services.h"
#include "rooms/room_world.h"
#include "datafile/game_data_container.h"
#include "datafile/game_data_records.h"

namespace {

// rooms and names run in parallel, indexed by room index, so they must grow and shrink together. A
// null room marks an index that has no room.
struct RoomTableState {
    std::vector<CRoom*> rooms;
    std::vector<std::string> names;
    // Room indexes in play order, which is independent of the table: rooms added at run time are
    // not entered here.
    std::vector<int32_t> order;
    // The last id handed out, not the next free one; Room_NextInstanceId increments before it
    // returns.
    int32_t lastInstanceId = kRoomDefaultLastInstanceId;
    int32_t lastTileId = kRoomDefaultLastTileId;
    int32_t currentIndex = -1;
    RoomCurrentHook currentHook = nullptr;
    bool format2 = true;
    int32_t gameSpeed = 60;
};

// The state is built on the first call, so it doesn't depend on the initialisation order of
// globals in other files.
RoomTableState& State() {
    static RoomTableState state;
    return state;
}

// Leaves the play order, the current index and the current room pointer alone; Room_Init and
// Room_Free clear the order themselves.
void FreeRooms() {
    RoomTableState& state = State();
    for (CRoom*& room : state.rooms) {
        delete room;
        room = nullptr;
    }
    state.rooms.clear();
    state.names.clear();
}

RoomTile TileFromRecord(const RoomTileRecord& r) {
    RoomTile tile;
    tile.x = float(r.x);
    tile.y = float(r.y);
    tile.background = r.background;
    tile.sourceLeft = r.sourceLeft;
    tile.sourceTop = r.sourceTop;
    tile.width = r.width;
    tile.height = r.height;
    tile.depth = float(r.depth);
    tile.id = r.id;
    tile.xscale = r.xscale;
    tile.yscale = r.yscale;
    // The record packs two values in one word: the low 24 bits are the blend and the top byte is
    // the alpha. 0x80FFFFFF gives blend 0xFFFFFF and alpha 128 / 255, about 0.5.
    tile.blend = r.colour & 0xFFFFFF;
    tile.alpha = float(r.colour >> 24) / 255.0f;
    tile.visible = true;
    return tile;
}

}  // namespace

// ---------------------------------------------------------------- CRoom

CRoom::CRoom() { Reset(); }

CRoom::~CRoom() {
    // Instances still listed are left to their owners (the collector or the id table); the room only
    // forgets them.
    if (physicsWorld != nullptr) PhysicsWorld_Destroy(physicsWorld);
    physicsWorld = nullptr;
    if (creationCode != nullptr) Code_Free(creationCode);
    creationCode = nullptr;
    Room_FreeLayers(this);
}

// The constructor runs this too, so the pointers tested below must already be null by their member
// initialisers. The name, ownsData, creationCodeName, the gravity values and pixelsToMetres are
// not touched and keep what they held.
void CRoom::Reset() {
    hasCaption = false;
    caption.clear();
    width = 640;
    height = 480;
    speed = 30;
    persistent = false;
    colour = 12632256;
    showColour = true;
    creationCodeIndex = -1;
    if (creationCode != nullptr) Code_Free(creationCode);
    creationCode = nullptr;
    // Physics off: no world, whatever the room had.
    physicsEnabled = false;
    if (physicsWorld != nullptr) PhysicsWorld_Destroy(physicsWorld);
    physicsWorld = nullptr;
    for (RoomBackground& background : backgrounds) background = RoomBackground{};
    viewsEnabled = viewShowColour = clearDisplayBuffer = false;
    for (RoomView& view : views) view = RoomView{};
    // Drops just this room's share; another room holding the same RoomData keeps it alive.
    data.reset();
    RemoveAllActive();
    RemoveAllDeactivated();
    tiles.clear();
    lastTileSlot = -1;
    Room_FreeLayers(this);
    effectLayerIds.clear();
    // Since the constructor calls Reset, creating a room reaches this call as well, even for a
    // room that is never entered.
    RoomWorld_RebuildCollisionTree(true);
}

// Setting ownsData makes a later CopyFrom into this room clone the source's records rather than
// share them.
void CRoom::InitEmptyData() {
    data = std::make_shared<RoomData>();
    data->speed = 30;
    ownsData = true;
}

// The instance is added as a record, not as a live instance, and takes its id from the counter
// shared by all rooms. A room without data gets an empty RoomData first.
int32_t CRoom::AddInstanceRecord(int32_t x, int32_t y, int32_t object) {
    if (data == nullptr) InitEmptyData();
    RoomInstanceRecord record;
    record.x = x;
    record.y = y;
    record.object = object;
    record.id = Room_NextInstanceId();
    record.colour = 0xFFFFFFFF;
    data->instances.push_back(record);
    return record.id;
}

// The destination's name is not copied, so callers set it themselves. With clear false the
// destination is expected to be fresh, as both callers here pass a newly made room.
void CRoom::CopyFrom(CRoom* destination, const CRoom* source, bool clear, bool createInstances) {
    if (clear) destination->Reset();
    destination->hasCaption = source->hasCaption;
    destination->caption = source->caption;
    destination->width = source->width;
    destination->height = source->height;
    destination->speed = source->speed;
    destination->persistent = source->persistent;
    destination->colour = source->colour;
    destination->showColour = source->showColour;
    destination->creationCodeName = source->creationCodeName;
    destination->creationCodeIndex = source->creationCodeIndex;
    if (destination->creationCode != nullptr) Code_Free(destination->creationCode);
    // A new code object is made from the index instead of copying the pointer, because each room
    // frees its own in Reset and in the destructor. A negative index means no creation code.
    destination->creationCode = source->creationCodeIndex >= 0 && Code_GameHasCode()
                                    ? Code_NewForIndex(source->creationCodeIndex)
                                    : nullptr;
    destination->physicsEnabled = source->physicsEnabled;
    destination->gravityX = source->gravityX;
    destination->gravityY = source->gravityY;
    destination->pixelsToMetres = source->pixelsToMetres;
    for (int32_t i = 0; i < kRoomBackgroundCount; ++i) destination->backgrounds[i] = source->backgrounds[i];
    destination->viewsEnabled = source->viewsEnabled;
    destination->viewShowColour = source->viewShowColour;
    destination->clearDisplayBuffer = source->clearDisplayBuffer;
    for (int32_t i = 0; i < kRoomViewCount; ++i) {
        destination->views[i] = source->views[i];
        if (Room_GameFormat2()) {
            // The assignment above copied the source's camera id; it is replaced with that of a
            // copy so that the two rooms don't move one camera between them. A view without a
            // camera stays at -1.
            destination->views[i].cameraId =
                source->views[i].cameraId >= 0 ? Camera_Copy(source->views[i].cameraId) : -1;
        }
    }
    if (source->physicsWorld != nullptr) {
        if (destination->physicsWorld != nullptr) PhysicsWorld_Destroy(destination->physicsWorld);
        destination->physicsWorld = PhysicsWorld_CopyConstruct(source->physicsWorld);
    }
    Room_CopyLayers(destination, source);
    // An owning room gets a private clone, so records added to it later don't appear in the
    // source. Otherwise both rooms point at one RoomData, and a record added through either is
    // seen by both.
    if (destination->ownsData) {
        destination->data = source->data != nullptr ? std::make_shared<RoomData>(*source->data) : nullptr;
    } else {
        destination->data = source->data;
    }
    // There are three outcomes. With createInstances and data, live tiles are built from the
    // records; without them, a sharing destination copies the source's live tiles; an owning
    // destination gets no live tiles, just the records, which is the path Room_Duplicate takes.
    if (createInstances && source->data != nullptr) {
        for (const RoomTileRecord& record : source->data->tiles) destination->tiles.push_back(TileFromRecord(record));
        // The slot is the index of the last tile: three tiles give 2, and an empty list gives -1,
        // the value Reset uses.
        destination->lastTileSlot = int32_t(destination->tiles.size()) - 1;
    } else if (!destination->ownsData) {
        destination->tiles = source->tiles;
        destination->lastTileSlot = source->lastTileSlot;
    }
    RoomWorld_CopyInstances(destination, source, createInstances && source->data != nullptr);
}

// ---------------------------------------------------------------- ROOM chunk

namespace {

// A list: a count and that many record offsets. Offset 0 is an empty list.
bool ReadList(DataChunkReader& r, uint32_t offset, const char* what, uint32_t limit, std::vector<uint32_t>* out) {
    out->clear();
    if (offset == 0) return true;
    if (!r.Seek(offset, what)) return false;
    // Remembered before the count is read, so that an error names the place of the count and not
    // the bytes after it.
    const uint32_t countAt = r.Position();
    const uint32_t count = r.U32(what);
    // The count comes from the file, so it is checked before resize allocates memory for it.
    if (!r.CheckCount(count, 4, what, countAt)) return false;
    // The limit protects the fixed arrays in CRoom: CRoom_LoadFromRecord uses the position in the
    // background and view lists directly as an array index.
    if (count > limit) {
        r.Fail(std::string(what) + " of " + std::to_string(count) + " entries (at most " + std::to_string(limit) +
               ") at " + r.Where(countAt));
        return false;
    }
    out->resize(count);
    for (uint32_t& entry : *out) entry = r.U32(what);
    return r.Ok();
}

// Reads the records of a list (see ReadList): seeks to each and lets read(record) fill it, then
// appends it to *out.
template <typename Record, typename ReadRecord>
bool ReadRecords(DataChunkReader& r, uint32_t offset, const char* listWhat, uint32_t limit,
                 const char* recordWhat, std::vector<Record>* out, ReadRecord read) {
    std::vector<uint32_t> entries;
    if (!ReadList(r, offset, listWhat, limit, &entries)) return false;
    // The offsets were all read beforehand because each seek moves the reader away from the list.
    // A failed seek leaves the earlier records in *out, so on false the caller must discard it.
    for (uint32_t entry : entries) {
        if (!r.Seek(entry, recordWhat)) return false;
        Record record{};
        read(record);
        out->push_back(record);
    }
    return true;
}

// Reads the fixed fields in file order and just notes the list offsets; the lists are followed at
// the end, since following one moves the reader. The order of the reads is the file layout, so a
// field can't be moved or dropped without shifting those after it.
bool ParseRoom(DataChunkReader& r, uint32_t offset, uint8_t version, RoomRecord* out) {
    if (!r.Seek(offset, "room record")) return false;
    bool present = false;
    out->name = std::string(r.String("room name", true, &present));
    out->caption = std::string(r.String("room caption", true, &out->hasCaption));
    out->width = r.I32("room width");
    out->height = r.I32("room height");
    out->speed = r.I32("room speed");
    out->persistent = r.U32("room persistent") != 0;
    out->colour = r.U32("room colour");
    out->showColour = r.U32("room draw colour") != 0;
    out->creationCode = r.I32("room creation code");
    out->flags = r.U32("room flags");
    const uint32_t backgroundList = r.U32("room background list");
    const uint32_t viewList = r.U32("room view list");
    const uint32_t instanceList = r.U32("room instance list");
    const uint32_t tileList = r.U32("room tile list");
    if (version >= 6) {
        out->physics = r.U32("room physics") != 0;
        r.Skip(16, "room reserved");
        out->gravityX = r.F32("room gravity x");
        out->gravityY = r.F32("room gravity y");
        out->pixelsToMetres = r.F32("room pixels to metres");
    }
    // The upper half of the flags is a level that tells which lists the record has. 0x20001 gives
    // level 2, layers alone; 0x30001 gives level 3, layers and sequences.
    const uint32_t level = out->flags >> 16;
    if (level >= 2) {
        // The seek is absolute, so it lands right whether or not the physics block was read.
        // Fourteen 4-byte fields, the physics flag, 16 reserved bytes and three floats make 56 + 4
        // + 16 + 12 = 88.
        if (!r.Seek(offset + 88, "room layer list")) return false;
        out->layerListOffset = r.U32("room layer list");
        if (level >= 3) out->sequenceListOffset = r.U32("room sequence list");
        if (r.Ok()) {
            const uint32_t resume = r.Position();
            if (!RoomLayers_Parse(r, out->layerListOffset, out->name, &out->layers)) return false;
            if (out->sequenceListOffset != 0 && r.Seek(out->sequenceListOffset, "room sequence list")) {
                const uint32_t at = r.Position();
                const int32_t count = r.I32("room sequence count");
                // The count is tested as signed before the cast, so zero or a negative value means
                // no sequences and is not an error; cast first, -1 would become 4294967295.
                if (r.Ok() && count > 0 && r.CheckCount(uint32_t(count), 4, "room sequence count", at)) {
                    out->sequences.resize(size_t(count));
                    for (int32_t& index : out->sequences) index = r.I32("room sequence index");
                }
                if (!r.Ok()) return false;
            }
            r.Seek(resume, "room record");
        }
    }
    if (!r.Ok()) return false;

    const auto readBackground = [&](RoomRecord::Background& b) {
        b.visible = r.U32("background visible") != 0;
        b.foreground = r.U32("background foreground") != 0;
        b.index = r.I32("background index");
        b.x = r.I32("background x");
        b.y = r.I32("background y");
        b.tileH = r.U32("background tile x") != 0;
        b.tileV = r.U32("background tile y") != 0;
        b.hspeed = r.I32("background hspeed");
        b.vspeed = r.I32("background vspeed");
        b.stretch = r.U32("background stretch") != 0;
    };
    const auto readView = [&](RoomRecord::View& v) {
        v.enabled = r.U32("view enabled") != 0;
        v.x = r.I32("view x");
        v.y = r.I32("view y");
        v.w = r.I32("view width");
        v.h = r.I32("view height");
        v.portX = r.I32("view port x");
        v.portY = r.I32("view port y");
        v.portW = r.I32("view port width");
        v.portH = r.I32("view port height");
        v.borderX = r.I32("view border x");
        v.borderY = r.I32("view border y");
        v.hspeed = r.I32("view hspeed");
        v.vspeed = r.I32("view vspeed");
        v.object = r.I32("view object");
    };
    const auto readInstance = [&](RoomInstanceRecord& i) {
        i.x = r.I32("instance x");
        i.y = r.I32("instance y");
        i.object = r.I32("instance object");
        i.id = r.I32("instance id");
        i.creationCode = r.I32("instance creation code");
        i.xscale = r.F32("instance x scale");
        i.yscale = r.F32("instance y scale");
        i.imageSpeed = r.F32("instance image speed");
        i.imageIndex = r.I32("instance image index");
        i.colour = r.U32("instance colour");
        i.angle = r.F32("instance angle");
        i.preCreateCode = r.I32("instance pre-create code");
    };
    const auto readTile = [&](RoomTileRecord& t) {
        t.x = r.I32("tile x");
        t.y = r.I32("tile y");
        t.background = r.I32("tile background");
        t.sourceLeft = r.I32("tile source left");
        t.sourceTop = r.I32("tile source top");
        t.width = r.I32("tile width");
        t.height = r.I32("tile height");
        t.depth = r.I32("tile depth");
        t.id = r.I32("tile id");
        t.xscale = r.F32("tile x scale");
        t.yscale = r.F32("tile y scale");
        t.colour = r.U32("tile colour");
    };
    // The lists are read in turn and the first failure stops the rest. The closing Ok is needed
    // because the lambdas don't check their own reads, so a last record cut short would otherwise
    // pass.
    return ReadRecords(r, backgroundList, "room background list", kRoomBackgroundCount, "room background",
                       &out->backgrounds, readBackground) &&
           ReadRecords(r, viewList, "room view list", kRoomViewCount, "room view", &out->views, readView) &&
           ReadRecords(r, instanceList, "room instance list", UINT32_MAX, "room instance", &out->instances,
                       readInstance) &&
           ReadRecords(r, tileList, "room tile list", UINT32_MAX, "room tile", &out->tiles, readTile) &&
           r.Ok();
}

// Truncation toward zero of a file float; values outside int32 (and NaN) give the smallest integer,
// as the processor's conversion does.
int32_t TruncateToInt(float value) {
    // Written as a negated range so that NaN, which fails both comparisons, also takes this
    // branch; casting such values would be undefined. As a float the lower bound rounds to
    // -2147483648, so that exact value comes here too and still gives INT32_MIN.
    if (!(value > -2147483649.0f && value < 2147483648.0f)) return INT32_MIN;
    return int32_t(value);
}

}  // namespace

// Reset comes first because it would wipe everything set below. No live instances or tiles are
// made here: the records are stored in the room's data for later use. The parsed record itself is
// not changed.
void CRoom_LoadFromRecord(CRoom* room, const RoomRecord& record, const GameDataHeader& header) {
    room->Reset();
    auto data = std::make_shared<RoomData>();
    data->speed = record.speed;
    data->layerListOffset = record.layerListOffset;
    data->sequenceListOffset = record.sequenceListOffset;
    room->name = record.name;
    room->hasCaption = record.hasCaption;
    room->caption = record.caption;
    room->width = record.width;
    room->height = record.height;
    room->speed = record.speed;
    room->persistent = record.persistent;
    room->colour = record.colour;
    room->showColour = record.showColour;
    room->creationCodeIndex = record.creationCode;
    if (Code_GameHasCode()) {
        room->creationCodeName.clear();
        room->creationCode = record.creationCode >= 0 ? Code_NewForIndex(record.creationCode) : nullptr;
    }
    room->viewsEnabled = (record.flags & 1) != 0;
    room->viewShowColour = (record.flags & 2) != 0;
    // This bit has the opposite sense to the two above: set means don't clear. Flags of 5 enable
    // views, leave viewShowColour off and turn clearing off.
    room->clearDisplayBuffer = (record.flags & 4) == 0;
    if (header.bytecodeVersion >= 6) {
        room->physicsEnabled = record.physics;
        // Gravity loses its fraction here, before it reaches the physics world: 9.8 becomes 9 and
        // -9.8 becomes -9.
        room->gravityX = TruncateToInt(record.gravityX);
        room->gravityY = TruncateToInt(record.gravityY);
        room->pixelsToMetres = record.pixelsToMetres;
        if (room->physicsEnabled) {
            // In format 2 the speed belongs to the whole game, so the world steps at the header's
            // rate; in the older format each room has its own speed.
            const int rate = header.gameFormat2 ? int(header.gameSpeed) : room->speed;
            room->physicsWorld = PhysicsWorld_Create(room->pixelsToMetres, rate);
            if (room->physicsWorld != nullptr) {
                PhysicsWorld_SetGravity(room->physicsWorld, float(room->gravityX), float(room->gravityY));
            }
        }
    }
    for (size_t i = 0; i < record.backgrounds.size(); ++i) {
        const RoomRecord::Background& b = record.backgrounds[i];
        RoomBackground& out = room->backgrounds[i];
        out.visible = b.visible;
        out.foreground = b.foreground;
        out.index = b.index;
        out.x = float(b.x);
        out.y = float(b.y);
        out.tileHorizontal = b.tileH;
        out.tileVertical = b.tileV;
        out.hspeed = float(b.hspeed);
        out.vspeed = float(b.vspeed);
        int32_t w = 0, h = 0;
        // Stretching needs a background with a known, positive size, which also avoids dividing by
        // zero; without one the scales stay as Reset left them. A 320 pixel wide background in a
        // 640 pixel wide room gets xscale 2.
        if (b.stretch && Background_GetSize(b.index, &w, &h) && w > 0 && h > 0) {
            out.xscale = float(room->width) / float(w);
            out.yscale = float(room->height) / float(h);
        }
    }
    for (size_t i = 0; i < record.views.size(); ++i) {
        const RoomRecord::View& v = record.views[i];
        RoomView& out = room->views[i];
        out.enabled = v.enabled;
        out.viewX = float(v.x);
        out.viewY = float(v.y);
        out.viewWidth = float(v.w);
        out.viewHeight = float(v.h);
        out.portX = v.portX;
        out.portY = v.portY;
        out.portWidth = v.portW;
        out.portHeight = v.portH;
        out.angle = 0.0f;
        out.borderX = v.borderX;
        out.borderY = v.borderY;
        out.hspeed = v.hspeed;
        out.vspeed = v.vspeed;
        out.object = v.object;
        // The view fields are filled in both formats, but a camera is made from them in format 2
        // only.
        if (header.gameFormat2) {
            out.cameraId = Camera_CreateFromView(out.viewX, out.viewY, out.viewWidth, out.viewHeight, v.borderX,
                                                 v.borderY, v.hspeed, v.vspeed, v.object);
        }
    }
    data->instances = record.instances;
    // The code positions are written to the room's own copy of the instances, one pair for each
    // record.
    for (RoomInstanceRecord& instance : data->instances) {
        instance.creationCodePosition = Code_AddForIndex(instance.creationCode);
        instance.preCreateCodePosition = Code_AddForIndex(instance.preCreateCode);
    }
    data->tiles = record.tiles;
    // The data is attached before layers and sequences are built, so those calls receive a room
    // that already has its records. The local pointer is empty after the move.
    room->data = std::move(data);
    const uint32_t level = record.flags >> 16;
    if (level > 1) Room_BuildLayers(room, record.layers);
    if (level > 2) Sequence_LoadRoomList(room, record.sequences);
}

// Parses without touching the room table. Each record is paired with its index because zero
// offsets are skipped: offsets {a, 0, b} give records for 0 and 2 while *count is 3.
bool Room_ParseChunk(const GameDataImage& image, const DataChunk& chunk, uint8_t bytecodeVersion,
                     std::vector<std::pair<uint32_t, RoomRecord>>* rooms, uint32_t* count, std::string* error) {
    DataChunkReader r(image, chunk);
    *count = r.U32("room count");
    rooms->clear();
    std::vector<uint32_t> offsets;
    if (r.CheckCount(*count, 4, "room count", chunk.payloadOffset)) {
        offsets.resize(*count);
        for (uint32_t& offset : offsets) offset = r.U32("room offset");
    }
    for (uint32_t i = 0; i < offsets.size() && r.Ok(); ++i) {
        if (offsets[i] == 0) continue;
        RoomRecord record;
        if (ParseRoom(r, offsets[i], bytecodeVersion, &record)) rooms->emplace_back(i, std::move(record));
    }
    // A read error anywhere discards the rooms parsed so far, so the caller gets the complete set
    // or nothing.
    if (!r.Ok()) {
        rooms->clear();
        if (error != nullptr) *error = r.Error();
        return false;
    }
    return true;
}

bool Room_LoadChunk(const GameDataImage& image, const DataChunk& chunk, const GameDataHeader& header,
                    std::string* error) {
    std::vector<std::pair<uint32_t, RoomRecord>> parsed;
    uint32_t count = 0;
    // Parsing comes before any change to the table, so a chunk that fails to parse leaves the
    // earlier rooms in place.
    if (!Room_ParseChunk(image, chunk, header.bytecodeVersion, &parsed, &count, error)) return false;
    RoomTableState& state = State();
    state.format2 = header.gameFormat2;
    state.gameSpeed = Real_ToInt32Trunc(header.gameSpeed);
    for (CRoom* room : state.rooms) delete room;
    // The table takes the file's full count, with null for indexes that had no record, so that a
    // room keeps the index the play order refers to.
    state.rooms.assign(count, nullptr);
    state.names.assign(count, std::string());
    for (const auto& [index, record] : parsed) {
        auto* room = new CRoom();
        CRoom_LoadFromRecord(room, record, header);
        state.rooms[index] = room;
        state.names[index] = record.name;
    }
    // Called after the loop, when the cameras made for the views of all loaded rooms exist.
    CameraList_MarkRoomData();
    return true;
}

// ---------------------------------------------------------------- the table

void Room_Init() {
    FreeRooms();
    // Needed on its own because FreeRooms leaves the order alone, and old indexes would point into
    // an empty table.
    State().order.clear();
    // The header of the file being read sets both; these are the values without one.
    State().lastInstanceId = kRoomDefaultLastInstanceId;
    State().lastTileId = kRoomDefaultLastTileId;
    GUI_ResetDefaults();
}

// Replaces the whole order. Entries are not checked against the table, so an index from Room_First
// or Room_Next can still have no room behind it.
void Room_SetOrder(const std::vector<uint32_t>& order) {
    State().order.assign(order.begin(), order.end());
}

const std::vector<int32_t>& Room_Order() { return State().order; }
void Room_SetLastInstanceId(int32_t id) { State().lastInstanceId = id; }
void Room_SetLastTileId(int32_t id) { State().lastTileId = id; }
int32_t Room_LastTileId() { return State().lastTileId; }
int32_t Room_LastInstanceId() { return State().lastInstanceId; }
// With 100500 stored, this returns 100501 and stores it, so setting the last id also fixes where
// new ids begin.
int32_t Room_NextInstanceId() { return ++State().lastInstanceId; }
// Counts slots, including empty ones, because it serves as the upper bound for indexes;
// Room_CountExisting leaves the empty ones out.
int32_t Room_Count() { return int32_t(State().rooms.size()); }

int32_t Room_CountExisting() {
    int32_t count = 0;
    for (CRoom* room : State().rooms) count += room != nullptr ? 1 : 0;
    return count;
}

// Null covers both an index out of range and an empty slot, so callers need one test for the two.
CRoom* Room_Get(int32_t index) {
    if (index < 0 || index >= Room_Count()) return nullptr;
    return State().rooms[size_t(index)];
}

bool Room_Exists(int32_t index) { return Room_Get(index) != nullptr; }

// The pointer refers to the string in the table and can go stale when a room is added or the table
// is reloaded, so it should be copied if kept.
const char* Room_GetName(int32_t index) {
    if (!Room_Exists(index)) return "<undefined>";
    return State().names[size_t(index)].c_str();
}

int32_t Room_FindByName(const char* text) {
    if (text == nullptr) return -1;
    for (int32_t i = 0; i < Room_Count(); ++i) {
        // The null test matters because an empty slot has an empty name and would otherwise match
        // a search for one. When names repeat, the lowest index wins.
        if (State().rooms[size_t(i)] != nullptr && State().names[size_t(i)] == text) return i;
    }
    return -1;
}

int32_t Room_First() { return State().order.empty() ? -1 : State().order.front(); }
int32_t Room_Last() { return State().order.empty() ? -1 : State().order.back(); }

int32_t Room_Next(int32_t room) {
    const std::vector<int32_t>& order = State().order;
    if (order.size() < 2) return -1;
    // The walk starts at the last entry but one, as the final entry has no successor. For order
    // {4, 7, 2}, the room after 7 is 2, and 2 gives -1. Going backwards, a repeated room resolves
    // to its latest place with a successor: in {1, 2, 1, 3}, 1 gives 3.
    for (size_t i = order.size() - 1; i-- > 0;) {
        if (order[i] == room) return order[i + 1];
    }
    return -1;
}

int32_t Room_Previous(int32_t room) {
    const std::vector<int32_t>& order = State().order;
    if (order.size() < 2) return -1;
    // Starts at 1 because the first entry has no predecessor. This search runs forwards, so a
    // repeated room resolves to its earliest place after the first entry: in {1, 2, 1, 3}, 1 gives
    // 2.
    for (size_t i = 1; i < order.size(); ++i) {
        if (order[i] == room) return order[i - 1];
    }
    return -1;
}

// The new room goes to the end, and empty slots are not reused. With five slots in the table the
// index is 5 and the name "__newroom5".
int32_t Room_Add() {
    RoomTableState& state = State();
    const int32_t index = Room_Count();
    auto* room = new CRoom();
    room->InitEmptyData();
    room->name = "__newroom" + std::to_string(index);
    state.rooms.push_back(room);
    state.names.push_back(room->name);
    return index;
}

int32_t Room_Duplicate(int32_t index) {
    CRoom* source = Room_Get(index);
    if (source == nullptr) return -1;
    RoomTableState& state = State();
    const int32_t added = Room_Count();
    auto* room = new CRoom();
    room->name = "__newroom" + std::to_string(added);
    // Must be set before CopyFrom, which reads it to choose between cloning the records and
    // sharing them.
    room->ownsData = true;
    state.rooms.push_back(room);
    state.names.push_back(room->name);
    CRoom::CopyFrom(room, source, false, false);
    return added;
}

// Replaces the room at index with a copy of source but keeps the old name. Pointers to the
// previous CRoom are invalid afterwards, while the index stays good.
bool Room_Assign(int32_t index, int32_t source) {
    CRoom* from = Room_Get(source);
    if (!Room_Exists(index) || from == nullptr) return false;
    auto* room = new CRoom();
    room->name = State().names[size_t(index)];
    CRoom::CopyFrom(room, from, false, true);
    // Deleted after the copy is complete, so that assigning a room to itself still reads a living
    // source.
    delete State().rooms[size_t(index)];
    State().rooms[size_t(index)] = room;
    return true;
}

void Room_Free() {
    // Comes first, while the rooms of the table still exist; the current pointer is cleared last,
    // which also tells the hook that no room is left.
    RoomWorld_FreeRunningRooms();
    FreeRooms();
    State().order.clear();
    Room_SetCurrent(nullptr);
}

namespace room_detail {
CRoom* g_current = nullptr;
}
// The pointer is stored before the hook runs, so a hook that asks for the current room sees the
// new one. The hook must accept null, which Room_Free passes. The current index is not changed
// here and has to be set separately.
void Room_SetCurrent(CRoom* room) {
    room_detail::g_current = room;
    if (State().currentHook != nullptr) State().currentHook(room);
}
int32_t Room_CurrentIndex() { return State().currentIndex; }
void Room_SetCurrentIndex(int32_t index) { State().currentIndex = index; }
// Installing a hook doesn't call it; it first hears of a room at the next Room_SetCurrent. Null
// turns the notice off.
void Room_SetCurrentHook(RoomCurrentHook hook) { State().currentHook = hook; }
bool Room_GameFormat2() { return State().format2; }
void Room_SetGameFormat2(bool format2) { State().format2 = format2; }

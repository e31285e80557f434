// Object definitions: the templates instances are made from, their event tables (completed once at
// load with inherited handlers and collision handlers that reach the other object's descendants),
// the object table keyed by object index, and the per-object lists of live instances.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/chain_hash.h"
#include "core/base/robin_hood_map.h"

class CInstance;
class CObjectDef;
class GameDataImage;
struct CCode;
struct DataChunk;
class DataChunkReader;

// Flags of CObjectDef::flags.
enum : uint32_t {
    OBJECT_FLAG_SOLID = 0x1,
    OBJECT_FLAG_VISIBLE = 0x2,
    OBJECT_FLAG_PERSISTENT = 0x4,
    OBJECT_FLAG_COLLISION_EVENTS = 0x8,    // takes part in collision events
    OBJECT_FLAG_COLLISION_ENABLED = 0x10,  // instances go into the collision tree
    OBJECT_FLAG_KEEP_IN_TREE = 0x20,       // instances stay in the collision tree
    OBJECT_FLAG_COLLISIONS_EXPANDED = 0x40,
    OBJECT_FLAG_MANAGED = 0x80,
};
constexpr uint32_t OBJECT_FLAGS_DEFAULT = OBJECT_FLAG_VISIBLE | OBJECT_FLAG_COLLISION_ENABLED;

// A number that moves whenever an object's event map changes or an object is added to or taken from
// the table, so answers read from the event maps can be kept until it moves.
uint64_t Object_EventsGeneration();

// Object indices 0 .. kObjectIndexLimit - 1 name objects; 100000 and above are instance ids.
constexpr int32_t kObjectIndexLimit = 100000;

// The key of an event: (type << 32) | subtype, both as 32-bit values.
inline uint64_t EventKey(int32_t type, int32_t subtype) {
    return (uint64_t(uint32_t(type)) << 32) | uint64_t(uint32_t(subtype));
}
inline int32_t EventKey_Type(uint64_t key) { return int32_t(uint32_t(key >> 32)); }
inline int32_t EventKey_Subtype(uint64_t key) { return int32_t(uint32_t(key)); }

// One event handler. Inherited and expanded entries share the defining object's CEvent.
class CEvent {
public:
    CEvent(int32_t ownerIndex, int32_t codeIndexIn) : owner(ownerIndex), codeIndex(codeIndexIn) {}
    ~CEvent();
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    // Builds the code object from the code index when the game has code loaded.
    void Bind();
    // Runs the handler with argument_relative false; returns what the run returned.
    bool Execute(CInstance* self, CInstance* other);

    CCode* code = nullptr;
    int32_t owner;
    int32_t codeIndex;  // the first action's code index, -1 none
};

using CEventMap = EventMapOf<CEvent>;

struct InstanceList;

// A doubly linked list of instances (first, last, count); nodes are the list's own. Each node is
// also on a short chain of its instance's nodes (CInstance::objectListNodes, one node for each list
// the instance is in, newest first), so that removing an instance finds its node without walking
// the list: destroying k of an object's n instances costs k, not k times n.
struct InstanceListNode {
    InstanceListNode* previous = nullptr;
    InstanceListNode* next = nullptr;
    CInstance* instance = nullptr;
    InstanceList* list = nullptr;
    InstanceListNode* nextOfInstance = nullptr;
};
struct InstanceList {
    InstanceList() = default;
    InstanceList(const InstanceList&) = delete;
    InstanceList& operator=(const InstanceList&) = delete;

    InstanceListNode* first = nullptr;
    InstanceListNode* last = nullptr;
    int32_t count = 0;

    void PushFront(CInstance* instance);
    // Removes the newest node holding the instance (the first in the list's order); false when none
    // does.
    bool Remove(CInstance* instance);
    void Clear();
};

// Takes the instance out of every instance list that holds it.
void InstanceList_LeaveAll(CInstance* instance);

class CObjectDef {
public:
    explicit CObjectDef(int32_t index);
    ~CObjectDef();
    CObjectDef(const CObjectDef&) = delete;
    CObjectDef& operator=(const CObjectDef&) = delete;

    // Back to the defaults: no name, flags 0x12, sprite -1, depth 0, no parent, mask -1, empty maps
    // and instance lists (the maps are cleared, not replaced).
    void Reset();

    void SetName(const char* text);  // null or empty: no name

    // The handler of (type, subtype), inherited ones included; null when none. The Step and Draw
    // handlers that the frame's passes dispatch on every instance, and the Pre-Create, Create and
    // Destroy handlers every birth and death dispatches, come from a small array, the rest from the
    // map.
    CEvent* FindEvent(int32_t type, int32_t subtype) const {
        const int32_t slot = FrameEventSlot(type, subtype);
        if (slot >= 0) return m_frameEvents[slot];
        return MayHaveEventOfType(type) ? events.Get(EventKey(type, subtype), nullptr) : nullptr;
    }
    // False only when the map holds no handler of the type: most objects have no Clean Up or
    // Collision handler, and the events that miss (a target's side of a collision, every destroy's
    // Clean Up) are answered without the map's lookup.
    bool MayHaveEventOfType(int32_t type) const {
        return uint32_t(type) >= 32u || ((m_eventTypes >> type) & 1u) != 0;
    }
    // As FindEvent, but null when the entry belongs to another object.
    CEvent* FindOwnEvent(int32_t type, int32_t subtype) const;
    bool HasEvent(int32_t type, int32_t subtype) const { return FindEvent(type, subtype) != nullptr; }
    // True when some ancestor (through parent indices in the table) has the index.
    bool InheritsFrom(int32_t index) const;
    // Adds every ancestor's entry whose key this map lacks; the nearest ancestor wins.
    void InheritEvents();
    // Removes every entry whose owner is another object.
    void RemoveInheritedEvents();
    // Adds collision entries for the descendants of the objects this one collides with.
    void ExpandCollisionEvents();
    void AddCollisionEventToDescendants(CEvent* event, CObjectDef* other);

    void LinkInstance(CInstance* instance);
    void UnlinkInstance(CInstance* instance);
    void MarkInCollisionTree();

    // Adds a handler owned by this object (load and tests); replaces an entry with the same key.
    CEvent* AddEvent(int32_t type, int32_t subtype, int32_t codeIndex);

    // Fields, in order.
    char* name = nullptr;
    CObjectDef* parent = nullptr;
    IntPtrMapOf<CObjectDef> children{4};
    CEventMap events{8};
    std::vector<float> physicsPoints;  // x, y pairs
    bool usesPhysics = false;
    bool sensor = false;
    bool awake = false;
    bool kinematic = false;
    int32_t shape = 0;
    int32_t collisionGroup = 0;
    float density = 0.0f;
    float restitution = 0.0f;
    float linearDamping = 0.0f;
    float angularDamping = 0.0f;
    float friction = 0.0f;
    int32_t pointCount = 0;
    InstanceList ownInstances;
    InstanceList instancesWithDescendants;
    uint32_t flags = OBJECT_FLAGS_DEFAULT;
    int32_t spriteIndex = -1;
    int32_t depth = 0;
    int32_t parentIndex = -1;
    int32_t maskIndex = -1;
    int32_t objectIndex;

    // Drops every event of the map and frees the ones this object defines (shutdown).
    void FreeEvents();
    // Reads the frame events' array and the types present again from the map: every change of
    // `events` ends with it.
    void RefreshFrameEvents();

    // The array's slot of a Step (3: begin, normal, end) or Draw (8: normal and 64 to 77) event, and
    // of the Create (0), Destroy (1) and Pre-Create (14) events (subtype 0); -1 for every other event.
    static constexpr int32_t kFrameEventSlots = 21;
    static int32_t FrameEventSlot(int32_t type, int32_t subtype) {
        if (type == 3) return uint32_t(subtype) < 3u ? subtype : -1;
        if (type == 8) {
            if (subtype == 0) return 3;
            return uint32_t(subtype - 64) < 14u ? 4 + (subtype - 64) : -1;
        }
        if (subtype != 0) return -1;
        if (type == 0 || type == 1) return 18 + type;
        return type == 14 ? 20 : -1;
    }

private:
    // The handlers by FrameEventSlot, as the map holds them.
    CEvent* m_frameEvents[kFrameEventSlots] = {};
    // Bit t set when the map may hold a handler of type t (0 to 31): read again from the map with
    // the frame handlers, and set wherever an entry goes in without that (the collision expansion).
    uint32_t m_eventTypes = 0;
    // The CEvents this object defines (owned); the map holds them and borrowed inherited ones.
    std::vector<CEvent*> m_ownedEvents;
    void FreeOwnedEvents();
};

// ---- the object table

void Object_Init();
// One object record of the OBJT chunk as parsed, before anything is applied. The name points into
// the image.
struct ObjectChunkEvent {
    int32_t type;
    int32_t subtype;
    int32_t codeIndex;
};
struct ObjectChunkRecord {
    int32_t index = 0;
    std::string_view name;
    bool hasName = false;
    int32_t sprite = -1;
    uint32_t spriteMarker = 0;
    bool visible = false, managed = false, solid = false, persistent = false;
    int32_t depth = 0, parent = -1, mask = -1;
    bool usesPhysics = false, sensor = false, awake = false, kinematic = false;
    int32_t shape = 0, group = 0, pointCount = 0;
    float density = 0, restitution = 0, linearDamping = 0, angularDamping = 0, friction = 0;
    std::vector<float> points;
    std::vector<ObjectChunkEvent> events;
};
// Reads one event record at an absolute offset of the reader's chunk: its subtype and the code index
// of its first action (the action record's field at offset 32). False with the reader's error set
// when the record or its action lies outside the chunk. Timelines' moments use the same records.
bool Object_ReadEventRecord(DataChunkReader& r, uint32_t record, int32_t* subtype, int32_t* codeIndex);
// Parses the whole OBJT chunk (every record, physics block and event table, checked, and parent
// chains that loop refused) without applying anything: *count is the chunk's object count, and the
// records of the used indices come in index order. False with *error naming the chunk and offset.
bool Object_ParseChunk(const GameDataImage& image, const DataChunk& chunk, uint8_t formatVersion,
                       std::vector<ObjectChunkRecord>* records, uint32_t* count, std::string* error);
// Reads the OBJT chunk: every record, its physics block (by format version) and event table, each
// size, offset, count and text bounds-checked before anything is applied. On malformed input returns
// false with *error naming the chunk and the offset, and the table is left as it was. Then links
// parents, inherits and expands events, and makes the internal object.
bool Object_LoadChunk(const GameDataImage& image, const DataChunk& chunk, uint8_t formatVersion,
                      std::string* error);
void Object_LinkAll();
void Object_Prepare();
int32_t Object_Add();
bool Object_Delete(int32_t index);
bool Object_Exists(int32_t index);
CObjectDef* Object_Lookup(int32_t index);
const char* Object_GetName(int32_t index);
int32_t Object_FindByName(const char* text);
void Object_ClearAllInstanceLists();
// Frees every definition and empties the table.
void Object_FreeAll();
// The shutdown's form: empties the table and frees every definition's events, but keeps the
// definitions, out of the table, for the instances the collector frees later (they unlink from
// them as they go) until Object_FreeRetired.
void Object_RetireAll();
// Frees the definitions out of the table, once no instance is left to point at them (after the
// shutdown's final collection; Object_Init and Object_FreeAll do it too).
void Object_FreeRetired();
int32_t Object_Count();
int32_t Object_InternalIndex();
// The runner's internal placeholder object, whose index is the number of the game's objects: the
// internal object once a game is loaded, else the next free index. Instances a rollback load makes
// start on it until their own object is applied.
int32_t InternalPlaceholderObject();
bool Object_SomeObjectManaged();
// When the instance's object or an ancestor keeps its instances in the collision tree or takes part
// in collisions, marks the object to keep its instances in the tree (the parent walk is bounded by
// the table size, so a parent cycle ends).
void Object_MarkForTree(CInstance* instance);
// Bits 31 of sprite fields whose bits 28 to 30 were clear, ORed together (shown by the overlay).
uint32_t Object_SpriteMarkerWord();
// The table itself, for walks in bucket order.
ChainHash<CObjectDef>& Object_Table();

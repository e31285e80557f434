#include "objects/object_def.h"

#include <chrono>
#include <cstring>

#include "core/base/console.h"
#include "core/runtime/instance.h"
#include "core/base/memory_manager.h"
#include "objects/event_code_services.h"
#include "objects/event_dispatch.h"
#include "datafile/game_data_container.h"

namespace {

constexpr int32_t kTableBuckets = 512;

struct ObjectTableState {
    ChainHash<CObjectDef> table{kTableBuckets};
    int32_t count = 0;
    int32_t internalIndex = -1;
    bool someManaged = false;
    uint32_t spriteMarker = 0;
    // Definitions deleted by script while instances (live, deactivated or kept in a stored room)
    // may still point at them, and at shutdown the whole table (Object_RetireAll): out of the table,
    // freed with the table or once no instance can point at them any more (Object_FreeRetired).
    std::vector<CObjectDef*> retired;
};

ObjectTableState& State() {
    static ObjectTableState state;
    return state;
}

char* CopyText(const char* text) {
    if (text == nullptr || text[0] == '\0') return nullptr;
    const size_t length = std::strlen(text);
    auto* copy = static_cast<char*>(QP_ALLOC(length + 1, false));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, text, length + 1);
    return copy;
}

void DeleteTable() {
    ChainHash<CObjectDef>& table = State().table;
    while (ChainHash<CObjectDef>::Node* node = table.First()) {
        CObjectDef* def = node->value;
        table.DeleteNode(node);
        delete def;
    }
    Object_FreeRetired();
}

// What the table's contents set: an empty table has none of it.
void ResetTableCounts() {
    State().count = 0;
    State().internalIndex = -1;
    State().someManaged = false;
}

std::string InternalName(int32_t index) { return "__QPInternalObject__" + std::to_string(index); }

// The number of parent steps a walk may take: more than there are definitions means a loop. The
// retired ones count: an instance freed after the table unlinks from them.
int32_t WalkLimit() { return State().table.Count() + static_cast<int32_t>(State().retired.size()) + 1; }

}  // namespace

// ---------------------------------------------------------------- CEvent

CEvent::~CEvent() {
    if (code != nullptr) Code_Free(code);
}

void CEvent::Bind() {
    if (Code_GameHasCode() && codeIndex >= 0) code = Code_NewForIndex(codeIndex);
}

bool CEvent::Execute(CInstance* self, CInstance* other) {
    if (EventRunHook hook = Event_RunHook()) return hook(this, self, other);
    return Code_RunEvent(self, other, code);
}

bool Event_ExecuteSlow(CEvent* event, CInstance* self, CInstance* other) { return event->Execute(self, other); }

// ---------------------------------------------------------------- InstanceList

namespace {

// Nodes of lists left are kept for the next lists joined: every instance joins two or more lists
// when made and leaves them when purged, so a game that makes and purges hundreds a frame reuses
// the nodes it has just let go, still in cache, instead of asking the allocator each time. Each
// thread keeps its own (the collector's free thread may delete an instance that never left its
// lists), up to a bound; builds whose allocator is direct (the sanitized ones) keep none, so every
// node is its own block there.
struct SpareNodes {
    static constexpr int32_t kMost = 4096;
    InstanceListNode* first = nullptr;  // chained through `next`
    int32_t count = 0;
    ~SpareNodes() {
        while (first != nullptr) {
            InstanceListNode* node = first;
            first = node->next;
            delete node;
        }
    }
};
thread_local SpareNodes t_spareNodes;

InstanceListNode* TakeNode() {
    SpareNodes& spare = t_spareNodes;
    InstanceListNode* node = spare.first;
    if (node == nullptr) return new InstanceListNode;
    spare.first = node->next;
    // The next spare node, cold when the nodes are taken one creation after another: fetched now, its
    // link is in the cache at the next take.
    if (spare.first != nullptr) __builtin_prefetch(spare.first);
    --spare.count;
    *node = InstanceListNode{};
    return node;
}

void GiveNode(InstanceListNode* node) {
    SpareNodes& spare = t_spareNodes;
    if (spare.count >= SpareNodes::kMost || MemoryManager_IsDirect()) {
        delete node;
        return;
    }
    node->next = spare.first;
    spare.first = node;
    ++spare.count;
}

// Takes the node out of its list and its instance's chain, and gives it back.
void UnlinkNode(InstanceListNode* node, InstanceListNode** link) {
    *link = node->nextOfInstance;
    InstanceList* list = node->list;
    if (node->previous != nullptr) {
        node->previous->next = node->next;
    } else {
        list->first = node->next;
    }
    if (node->next != nullptr) {
        node->next->previous = node->previous;
    } else {
        list->last = node->previous;
    }
    --list->count;
    GiveNode(node);
}

}  // namespace

void InstanceList::PushFront(CInstance* instance) {
    InstanceListNode* node = TakeNode();
    node->instance = instance;
    node->list = this;
    node->next = first;
    if (first != nullptr) {
        first->previous = node;
    } else {
        last = node;
    }
    first = node;
    ++count;
    node->nextOfInstance = instance->objectListNodes;
    instance->objectListNodes = node;
}

bool InstanceList::Remove(CInstance* instance) {
    for (InstanceListNode** link = &instance->objectListNodes; *link != nullptr; link = &(*link)->nextOfInstance) {
        if ((*link)->list != this) continue;
        UnlinkNode(*link, link);
        return true;
    }
    return false;
}

void InstanceList::Clear() {
    while (first != nullptr) {
        InstanceListNode* node = first;
        InstanceListNode** link = &node->instance->objectListNodes;
        while (*link != node) link = &(*link)->nextOfInstance;
        UnlinkNode(node, link);
    }
}

void InstanceList_LeaveAll(CInstance* instance) {
    while (instance->objectListNodes != nullptr) UnlinkNode(instance->objectListNodes, &instance->objectListNodes);
}

// ---------------------------------------------------------------- CObjectDef

CObjectDef::CObjectDef(int32_t index) : objectIndex(index) { Reset(); }

CObjectDef::~CObjectDef() {
    ownInstances.Clear();
    instancesWithDescendants.Clear();
    QP_FREE(name);
    name = nullptr;
    events.Clear();
    RefreshFrameEvents();
    FreeOwnedEvents();
}

void CObjectDef::FreeEvents() {
    events.Clear();
    RefreshFrameEvents();
    FreeOwnedEvents();
}

void CObjectDef::FreeOwnedEvents() {
    for (CEvent* event : m_ownedEvents) delete event;
    m_ownedEvents.clear();
}

void CObjectDef::Reset() {
    QP_FREE(name);
    name = nullptr;
    flags = OBJECT_FLAGS_DEFAULT;
    spriteIndex = -1;
    depth = 0;
    parentIndex = -1;
    maskIndex = -1;
    parent = nullptr;
    children.Clear();
    events.Clear();
    RefreshFrameEvents();
    FreeOwnedEvents();
    ownInstances.Clear();
    instancesWithDescendants.Clear();
}

void CObjectDef::SetName(const char* text) {
    QP_FREE(name);
    name = CopyText(text);
}

namespace {
uint64_t g_eventsGeneration = 1;
}  // namespace

uint64_t Object_EventsGeneration() { return g_eventsGeneration; }

// Every change of an event map ends here (the frame handlers are read again), so the generation moves
// with it.
void CObjectDef::RefreshFrameEvents() {
    ++g_eventsGeneration;
    for (int32_t subtype = 0; subtype < 3; ++subtype)
        m_frameEvents[FrameEventSlot(3, subtype)] = events.Get(EventKey(3, subtype), nullptr);
    m_frameEvents[FrameEventSlot(8, 0)] = events.Get(EventKey(8, 0), nullptr);
    for (int32_t subtype = 64; subtype < 78; ++subtype)
        m_frameEvents[FrameEventSlot(8, subtype)] = events.Get(EventKey(8, subtype), nullptr);
    for (int32_t type : {0, 1, 14}) m_frameEvents[FrameEventSlot(type, 0)] = events.Get(EventKey(type, 0), nullptr);
    uint32_t types = 0;
    for (const auto& entry : events) {
        const uint32_t type = uint32_t(EventKey_Type(entry.key));
        if (type < 32u) types |= 1u << type;
    }
    m_eventTypes = types;
}

CEvent* CObjectDef::FindOwnEvent(int32_t type, int32_t subtype) const {
    CEvent* event = FindEvent(type, subtype);
    return event != nullptr && event->owner == objectIndex ? event : nullptr;
}

bool CObjectDef::InheritsFrom(int32_t index) const {
    // Most objects have no parent: the answer without the walk's limit (the collision searches ask
    // for every candidate of another object).
    if (parentIndex == -1) return false;
    int32_t steps = WalkLimit();
    for (int32_t p = parentIndex; p != -1 && steps-- > 0;) {
        const CObjectDef* ancestor = Object_Lookup(p);
        if (ancestor == nullptr) return false;
        if (p == index) return true;
        p = ancestor->parentIndex;
    }
    return false;
}

void CObjectDef::InheritEvents() {
    int32_t steps = WalkLimit();
    for (int32_t p = parentIndex; p != -1 && steps-- > 0;) {
        const CObjectDef* ancestor = Object_Lookup(p);
        if (ancestor == nullptr || ancestor == this) break;
        for (const auto& entry : ancestor->events) {
            if (events.Find(entry.key) == nullptr) events.Insert(entry.key, entry.value);
        }
        p = ancestor->parentIndex;
    }
    RefreshFrameEvents();
}

void CObjectDef::RemoveInheritedEvents() {
    // Removal shifts later entries back, so collect the keys first.
    std::vector<uint64_t> keys;
    for (const auto& entry : events) {
        if (entry.value->owner != objectIndex) keys.push_back(entry.key);
    }
    for (uint64_t key : keys) events.Remove(key);
    RefreshFrameEvents();
}

void CObjectDef::AddCollisionEventToDescendants(CEvent* event, CObjectDef* other) {
    // Depth-first over the other object's subtree; a child that already has its own entry keeps it
    // and its subtree is left alone. An explicit stack keeps deep hierarchies off the native stack.
    std::vector<CObjectDef*> stack{other};
    int32_t budget = WalkLimit() * 2;
    while (!stack.empty() && budget-- > 0) {
        CObjectDef* node = stack.back();
        stack.pop_back();
        // Children in map order: push in reverse so the first child is handled first.
        std::vector<CObjectDef*> kids;
        for (const auto& entry : node->children) kids.push_back(entry.value);
        for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
            CObjectDef* child = *it;
            const uint64_t key = EventKey(4, child->objectIndex);
            if (events.Find(key) != nullptr) continue;
            events.Insert(key, event);
            m_eventTypes |= 1u << 4;
            ++g_eventsGeneration;
            stack.push_back(child);
        }
    }
}

void CObjectDef::ExpandCollisionEvents() {
    // Parents are expanded first: gather the unexpanded chain and work from the top down.
    std::vector<CObjectDef*> chain;
    int32_t steps = WalkLimit();
    for (CObjectDef* def = this; def != nullptr && (def->flags & OBJECT_FLAG_COLLISIONS_EXPANDED) == 0 && steps-- > 0;
         def = def->parent) {
        chain.push_back(def);
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        CObjectDef* def = *it;
        std::vector<std::pair<CEvent*, CObjectDef*>> pairs;
        pairs.reserve(256);
        for (const auto& entry : def->events) {
            if (EventKey_Type(entry.key) != 4) continue;
            CObjectDef* other = Object_Lookup(EventKey_Subtype(entry.key));
            if (other != nullptr && other->children.Count() > 0) pairs.emplace_back(entry.value, other);
        }
        for (const auto& [event, other] : pairs) def->AddCollisionEventToDescendants(event, other);
        if (def->parent != nullptr) {
            for (const auto& entry : def->parent->events) {
                if (EventKey_Type(entry.key) != 4) continue;
                if (!Object_Exists(EventKey_Subtype(entry.key))) continue;
                if (def->events.Find(entry.key) == nullptr) {
                    def->events.Insert(entry.key, entry.value);
                    def->m_eventTypes |= 1u << 4;
                }
            }
            ++g_eventsGeneration;
        }
        def->flags |= OBJECT_FLAG_COLLISIONS_EXPANDED;
    }
}

// The walk's limit is at least one step, so the object's own list is always joined or left; it is
// counted only where there are ancestors to walk (most objects have none).
void CObjectDef::LinkInstance(CInstance* instance) {
    ownInstances.PushFront(instance);
    instancesWithDescendants.PushFront(instance);
    if (parent == nullptr) return;
    int32_t steps = WalkLimit() - 1;
    for (CObjectDef* def = parent; def != nullptr && steps-- > 0; def = def->parent) {
        def->instancesWithDescendants.PushFront(instance);
    }
}

void CObjectDef::UnlinkInstance(CInstance* instance) {
    ownInstances.Remove(instance);
    instancesWithDescendants.Remove(instance);
    if (parent == nullptr) return;
    int32_t steps = WalkLimit() - 1;
    for (CObjectDef* def = parent; def != nullptr && steps-- > 0; def = def->parent) {
        def->instancesWithDescendants.Remove(instance);
    }
}

void CObjectDef::MarkInCollisionTree() {
    std::vector<CObjectDef*> stack{this};
    while (!stack.empty()) {
        CObjectDef* def = stack.back();
        stack.pop_back();
        if ((def->flags & (OBJECT_FLAG_KEEP_IN_TREE | OBJECT_FLAG_COLLISION_EVENTS)) != 0) continue;
        def->flags |= OBJECT_FLAG_KEEP_IN_TREE;
        for (const auto& entry : def->children) stack.push_back(entry.value);
    }
}

CEvent* CObjectDef::AddEvent(int32_t type, int32_t subtype, int32_t codeIndex) {
    auto* event = new CEvent(objectIndex, codeIndex);
    event->Bind();
    m_ownedEvents.push_back(event);
    events.Insert(EventKey(type, subtype), event);
    RefreshFrameEvents();
    return event;
}

// ---------------------------------------------------------------- the table

ChainHash<CObjectDef>& Object_Table() { return State().table; }

void Object_Init() {
    DeleteTable();
    ResetTableCounts();
    // The header of the file being read sets the mask; all bits without one.
    ObjectLists_SetFeatureMask(~0ull);
}

void Object_FreeAll() {
    DeleteTable();
    ResetTableCounts();
}

void Object_RetireAll() {
    // The events go now (their code goes with the game's code); the definitions themselves are kept
    // until the final collection has freed the instances that still point at them.
    ObjectTableState& state = State();
    ChainHash<CObjectDef>& table = state.table;
    while (ChainHash<CObjectDef>::Node* node = table.First()) {
        CObjectDef* def = node->value;
        table.DeleteNode(node);
        state.retired.push_back(def);
    }
    for (CObjectDef* def : state.retired) def->FreeEvents();
    ResetTableCounts();
}

void Object_FreeRetired() {
    for (CObjectDef* def : State().retired) delete def;
    State().retired.clear();
}

int32_t Object_Count() { return State().count; }
int32_t Object_InternalIndex() { return State().internalIndex; }
int32_t InternalPlaceholderObject() {
    return State().internalIndex >= 0 ? State().internalIndex : State().count;
}
bool Object_SomeObjectManaged() { return State().someManaged; }
uint32_t Object_SpriteMarkerWord() { return State().spriteMarker; }

void Object_MarkForTree(CInstance* instance) {
    CObjectDef* def = instance->object;
    if (def == nullptr) return;
    int32_t steps = Object_Count() + 1;
    for (CObjectDef* at = def; at != nullptr && steps-- > 0; at = at->parent) {
        if ((at->flags & (OBJECT_FLAG_KEEP_IN_TREE | OBJECT_FLAG_COLLISION_EVENTS)) != 0) {
            def->flags |= OBJECT_FLAG_KEEP_IN_TREE;
            return;
        }
    }
}

bool Object_Exists(int32_t index) { return State().table.Find(index) != nullptr; }
CObjectDef* Object_Lookup(int32_t index) { return State().table.Find(index); }

const char* Object_GetName(int32_t index) {
    CObjectDef* def = Object_Lookup(index);
    return def != nullptr ? def->name : "<undefined>";
}

int32_t Object_FindByName(const char* text) {
    if (text == nullptr) return -1;
    ChainHash<CObjectDef>& table = State().table;
    for (auto* node = table.First(); node != nullptr; node = table.Next(node)) {
        const char* name = node->value->name;
        if (name != nullptr && std::strcmp(name, text) == 0) return node->value->objectIndex;
    }
    return -1;
}

void Object_ClearAllInstanceLists() {
    ChainHash<CObjectDef>& table = State().table;
    for (auto* node = table.First(); node != nullptr; node = table.Next(node)) {
        node->value->ownInstances.Clear();
        node->value->instancesWithDescendants.Clear();
    }
}

static void InsertDefinition(CObjectDef* def) {
    ChainHash<CObjectDef>& table = State().table;
    if (CObjectDef* old = table.Find(def->objectIndex)) {
        table.Delete(def->objectIndex);
        delete old;
    }
    table.Insert(def->objectIndex, def);
    ++g_eventsGeneration;
}

int32_t Object_Add() {
    const int32_t index = State().count;
    auto* def = new CObjectDef(index);
    def->SetName(InternalName(index).c_str());
    InsertDefinition(def);
    ++State().count;
    return index;
}

bool Object_Delete(int32_t index) {
    ChainHash<CObjectDef>& table = State().table;
    CObjectDef* def = table.Find(index);
    if (def == nullptr) return true;
    table.Delete(index);
    ++g_eventsGeneration;
    // No other definition keeps a pointer into the freed one: its parent and children forget it, and
    // entries other maps inherited from it (which share its handlers) are removed.
    if (def->parent != nullptr) def->parent->children.Remove(index);
    for (const auto& entry : def->children) entry.value->parent = nullptr;
    for (auto* node = table.First(); node != nullptr; node = table.Next(node)) {
        std::vector<uint64_t> keys;
        for (const auto& entry : node->value->events) {
            if (entry.value->owner == index) keys.push_back(entry.key);
        }
        for (uint64_t key : keys) node->value->events.Remove(key);
        if (!keys.empty()) node->value->RefreshFrameEvents();
    }
    def->parent = nullptr;
    def->children.Clear();
    // Instances keep their pointer to the definition (an instance in a stored room is on no list of
    // it), so it is kept until the table itself is freed.
    State().retired.push_back(def);
    return true;
}

void Object_Prepare() { DebugConsole().Output("Preparing %d objects:\n", State().count); }

void Object_LinkAll() {
    ChainHash<CObjectDef>& table = State().table;
    for (auto* node = table.First(); node != nullptr; node = table.Next(node)) {
        CObjectDef* def = node->value;
        if (def->parentIndex < 0 || def->parentIndex >= kObjectIndexLimit) continue;
        CObjectDef* parent = table.Find(def->parentIndex);
        if (parent == nullptr) continue;
        def->parent = parent;
        parent->children.Insert(def->objectIndex, def);
    }
    const auto start = std::chrono::steady_clock::now();
    for (auto* node = table.First(); node != nullptr; node = table.Next(node)) {
        if (node->value->parentIndex >= 0) node->value->InheritEvents();
    }
    for (auto* node = table.First(); node != nullptr; node = table.Next(node)) node->value->ExpandCollisionEvents();
    const long micros = long(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
    DebugConsole().Output("Collision Event time(microsecs)=%ld\n", micros);
}

// ---------------------------------------------------------------- OBJT chunk

bool Object_ReadEventRecord(DataChunkReader& r, uint32_t record, int32_t* subtype, int32_t* codeIndex) {
    if (!r.Seek(record, "event record")) return false;
    *subtype = r.I32("event subtype");
    r.Skip(4, "event action count");
    const uint32_t action = r.U32("event action offset");
    if (!r.Ok()) return false;
    if (action > UINT32_MAX - 32 || !r.Seek(action + 32, "event action code index")) {
        if (r.Ok()) r.Fail("event action offset out of range at " + r.Where(record + 8));
        return false;
    }
    *codeIndex = r.I32("event action code index");
    return r.Ok();
}

namespace {

bool ParseRecord(DataChunkReader& r, uint32_t offset, uint8_t version, ObjectChunkRecord* out) {
    if (!r.Seek(offset, "object record")) return false;
    out->name = r.String("object name", true, &out->hasName);
    const uint32_t sprite = r.U32("object sprite");
    if ((sprite & 0x70000000u) == 0) {
        out->spriteMarker = sprite & 0x80000000u;
        out->sprite = int32_t(sprite & 0x7FFFFFFFu);
    } else {
        out->sprite = int32_t(sprite);
    }
    out->visible = r.U32("object visible") != 0;
    out->managed = r.U32("object managed") != 0;
    out->solid = r.U32("object solid") != 0;
    out->depth = r.I32("object depth");
    out->persistent = r.U32("object persistent") != 0;
    out->parent = r.I32("object parent");
    out->mask = r.I32("object mask");
    if (version >= 6) {
        out->usesPhysics = r.U32("object uses physics") != 0;
        out->sensor = r.U32("object sensor") != 0;
        out->shape = r.I32("object shape");
        out->density = r.F32("object density");
        out->restitution = r.F32("object restitution");
        out->group = r.I32("object collision group");
        out->linearDamping = r.F32("object linear damping");
        out->angularDamping = r.F32("object angular damping");
        const uint32_t countAt = r.Position();
        const uint32_t points = r.U32("object point count");
        if (version >= 9) {
            out->friction = r.F32("object friction");
            out->awake = r.U32("object awake") != 0;
            out->kinematic = r.U32("object kinematic") != 0;
        } else {
            out->friction = 0.2f;
            out->awake = true;
            out->kinematic = false;
        }
        if (!r.CheckCount(points, 8, "object point count", countAt)) return false;
        out->pointCount = int32_t(points);
        out->points.resize(size_t(points) * 2);
        for (float& value : out->points) value = r.F32("object point");
    }
    // Event table.
    const uint32_t typesAt = r.Position();
    const uint32_t types = r.U32("event type count");
    if (!r.CheckCount(types, 4, "event type count", typesAt)) return false;
    std::vector<uint32_t> lists(types);
    for (uint32_t& list : lists) list = r.U32("event list offset");
    for (uint32_t t = 0; t < types && r.Ok(); ++t) {
        if (!r.Seek(lists[t], "event list")) return false;
        const uint32_t countAt = r.Position();
        const uint32_t count = r.U32("event count");
        if (!r.CheckCount(count, 4, "event count", countAt)) return false;
        std::vector<uint32_t> records(count);
        for (uint32_t& record : records) record = r.U32("event record offset");
        for (uint32_t record : records) {
            int32_t subtype = 0, code = -1;
            if (!Object_ReadEventRecord(r, record, &subtype, &code)) return false;
            out->events.push_back({int32_t(t), subtype, code});
        }
    }
    return r.Ok();
}

// Parent chains that loop would send every walk round forever: refuse them.
bool FindParentLoop(const std::vector<ObjectChunkRecord>& objects, int32_t total, std::string* which) {
    std::vector<int32_t> parentOf(size_t(total), -1);
    std::vector<bool> present(size_t(total), false);
    for (const ObjectChunkRecord& o : objects) {
        present[size_t(o.index)] = true;
        parentOf[size_t(o.index)] = o.parent;
    }
    std::vector<uint8_t> state(size_t(total), 0);  // 0 unseen, 1 on the current walk, 2 done
    for (const ObjectChunkRecord& o : objects) {
        std::vector<int32_t> walk;
        int32_t at = o.index;
        while (at >= 0 && at < total && present[size_t(at)] && state[size_t(at)] == 0) {
            state[size_t(at)] = 1;
            walk.push_back(at);
            at = parentOf[size_t(at)];
        }
        if (at >= 0 && at < total && present[size_t(at)] && state[size_t(at)] == 1) {
            *which = std::to_string(at);
            return true;
        }
        for (int32_t i : walk) state[size_t(i)] = 2;
    }
    return false;
}

}  // namespace

bool Object_ParseChunk(const GameDataImage& image, const DataChunk& chunk, uint8_t formatVersion,
                       std::vector<ObjectChunkRecord>* records, uint32_t* count, std::string* error) {
    DataChunkReader r(image, chunk);
    *count = r.U32("object count");
    records->clear();
    if (!r.CheckCount(*count, 4, "object count", chunk.payloadOffset)) {
        if (error != nullptr) *error = r.Error();
        return false;
    }
    if (*count >= uint32_t(kObjectIndexLimit)) {
        r.Fail("object count " + std::to_string(*count) + " too large at " + r.Where(chunk.payloadOffset));
    }
    std::vector<uint32_t> offsets(r.Ok() ? *count : 0);
    for (uint32_t& offset : offsets) offset = r.U32("object offset");
    for (uint32_t i = 0; i < offsets.size() && r.Ok(); ++i) {
        if (offsets[i] == 0) continue;
        ObjectChunkRecord object;
        object.index = int32_t(i);
        if (ParseRecord(r, offsets[i], formatVersion, &object)) records->push_back(std::move(object));
    }
    std::string loop;
    if (r.Ok() && FindParentLoop(*records, int32_t(*count), &loop)) {
        r.Fail("object " + loop + ": its parent chain leads back to itself");
    }
    if (!r.Ok()) {
        records->clear();
        if (error != nullptr) *error = r.Error();
        return false;
    }
    return true;
}

bool Object_LoadChunk(const GameDataImage& image, const DataChunk& chunk, uint8_t formatVersion, std::string* error) {
    std::vector<ObjectChunkRecord> parsed;
    uint32_t count = 0;
    if (!Object_ParseChunk(image, chunk, formatVersion, &parsed, &count, error)) return false;

    ObjectTableState& state = State();
    state.count = int32_t(count);
    for (const ObjectChunkRecord& p : parsed) {
        auto* def = new CObjectDef(p.index);
        state.spriteMarker |= p.spriteMarker;
        def->spriteIndex = p.sprite;
        if (p.visible) def->flags |= OBJECT_FLAG_VISIBLE; else def->flags &= ~OBJECT_FLAG_VISIBLE;
        if (p.solid) def->flags |= OBJECT_FLAG_SOLID;
        def->depth = p.depth;
        if (p.persistent) def->flags |= OBJECT_FLAG_PERSISTENT;
        def->parentIndex = p.parent;
        def->maskIndex = p.mask;
        if (p.managed) {
            def->flags |= OBJECT_FLAG_MANAGED;
            state.someManaged = true;
        }
        def->usesPhysics = p.usesPhysics;
        def->sensor = p.sensor;
        def->shape = p.shape;
        def->density = p.density;
        def->restitution = p.restitution;
        def->collisionGroup = p.group;
        def->linearDamping = p.linearDamping;
        def->angularDamping = p.angularDamping;
        def->pointCount = p.pointCount;
        def->friction = p.friction;
        def->awake = p.awake;
        def->kinematic = p.kinematic;
        def->physicsPoints = p.points;
        for (const ObjectChunkEvent& e : p.events) def->AddEvent(e.type, e.subtype, e.codeIndex);
        if (p.hasName) def->SetName(std::string(p.name).c_str());
        InsertDefinition(def);
    }
    Object_LinkAll();
    const int32_t internal = int32_t(count);
    auto* def = new CObjectDef(internal);
    def->SetName(InternalName(internal).c_str());
    InsertDefinition(def);
    state.internalIndex = internal;
    state.count = internal + 1;
    return true;
}

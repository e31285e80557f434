/*
 * Keeps a room's layers as a linked list by rising depth, each with its own linked list of
 * elements, and three maps beside them that lead from a layer id, an element id or an instance id
 * to the record. Records come from shared pools, and one freed while a walk is open is queued
 * until the outermost walk ends. A room is filled by copying or by runtime creation, then
 * prepared, which ties elements to live instances, particle systems and sequence instances; later
 * it is unprepared and freed. Lists, maps, the two lookup caches and the marks on an instance
 * describe the same state, so a change to one has to be carried to the others.
 */
#include "rooms/layers.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/base/console.h"
#include "core/runtime/instance.h"
#include "draw/particle_services.h"
#include "core/runtime/instance_id_map.h"
#include "rooms/instance_change_lists.h"
#include "rooms/layer_scripts.h"
#include "rooms/layer_services.h"
#include "rooms/room_variables.h"
#include "rooms/rooms_entry.h"
#include "rooms/room.h"
#include "rooms/room_world.h"
#include "sequences/sequence_services.h"

namespace {

// Size the three maps of a room are set up with on first use. Before that a map reports a capacity
// of 0, which code here tests before a lookup unless EnsureMaps has run.
constexpr int32_t kMapCapacity = 128;
// Tiles per block when Layer_PrepareElement cuts an old tilemap's flat tile list into blocks.
constexpr size_t kLegacyTileBlock = 32;

// A free list of records of one kind, grown by batches that double; the last record returned is the
// next one taken. Records go back to the memory manager only when the pools are freed.
template <typename T>
class ElementPool {
public:
    // Allocates nothing: the first batch is made by the first Take.
    explicit ElementPool(int32_t firstBatch) : m_batch(firstBatch) {}
    // Hands a record out in the state it was returned in. Element records are therefore cleared by
    // Fresh after the take, while layer records were already cleared by Reset on their way in.
    T* Take() {
        if (m_free.empty()) {
            m_blocks.push_back(std::make_unique<T[]>(size_t(m_batch)));
            T* block = m_blocks.back().get();
            // Pushed from last to first, so the batch's first record lies on top and the batch is
            // handed out in address order.
            for (int32_t i = m_batch - 1; i >= 0; --i) m_free.push_back(&block[i]);
            // A pool that starts at 32 grows by 32, 64 and 128 records, 224 in total after the
            // third batch.
            m_batch *= 2;
        }
        T* record = m_free.back();
        m_free.pop_back();
        return record;
    }
    // Neither clears the record nor looks whether it is already free: the caller frees what the
    // record owns first and returns it once, or two later takes would share it.
    void Return(T* record) { m_free.push_back(record); }

private:
    int32_t m_batch;
    // Owns the records. The arrays stay where they are when this vector grows, so pointers to
    // records remain valid for as long as the pool lives.
    std::vector<std::unique_ptr<T[]>> m_blocks;
    std::vector<T*> m_free;
};

// One pool for each record type. Destroying this frees the records that are still linked into
// rooms too, since the blocks own them, so rooms must have let go of theirs before.
struct Pools {
    ElementPool<CRoomLayer> layers{32};
    ElementPool<LayerElementBackground> backgrounds{32};
    ElementPool<LayerElementInstance> instances{256};
    ElementPool<LayerElementOldTilemap> oldTilemaps{32};
    ElementPool<LayerElementSprite> sprites{64};
    ElementPool<LayerElementTilemap> tilemaps{32};
    ElementPool<LayerElementParticles> particles{32};
    ElementPool<LayerElementTile> tiles{1024};
    ElementPool<LayerElementSequence> sequences{32};
};

// State shared by all rooms: ids are counted here and not per room, so layers or elements made at
// run time in two rooms get different ids.
struct LayerManager {
    std::unique_ptr<Pools> pools;
    // Last id given to a runtime layer. The next one is one above the larger of this and
    // dataMaxId.
    int32_t lastLayerId = 0;
    int32_t dataMaxId = 0;
    int32_t nextElementId = 0;
    // Room index that Layer_GetTargetRoom resolves; -1 stands for the current room.
    int32_t targetRoom = -1;
    uint32_t tileMask = 0x7FFFFFFF;
    // Number of walks open at the moment, which may be nested. Above 0, unlinked records keep
    // their old links and freed records wait in the two lists below.
    int32_t walkDepth = 0;
    std::vector<LayerElement*> deferredElements;
    std::vector<CRoomLayer*> deferredLayers;
};

// The manager is a local static, built on the first call, so it exists even when another static
// object's constructor is the first to ask for it.
LayerManager& Manager() {
    static LayerManager manager;
    return manager;
}

// Makes the pools on demand, which covers a record taken before Layer_InitPools was called or
// after Layer_FreePools.
Pools& ThePools() {
    if (Manager().pools == nullptr) Layer_InitPools();
    return *Manager().pools;
}

// Resets a record to its kind's defaults, keeping its type.
template <typename T>
T* Fresh(T* record, int32_t type) {
    *record = T{};
    // The assignment above wiped the type along with the rest. It also drops pointers without
    // freeing them, so whatever the record owned must be gone before this call.
    record->type = type;
    return record;
}

// Sets up the maps that are not yet in use and leaves the others alone, so it can be called before
// every insert. A room needs it again after Room_FreeLayers, which puts empty maps back.
void EnsureMaps(CRoom* room) {
    RoomLayerState& s = room->layers;
    if (s.layerMap.Capacity() == 0) s.layerMap.Init(kMapCapacity);
    if (s.elementMap.Capacity() == 0) s.elementMap.Init(kMapCapacity);
    if (s.instanceMap.Capacity() == 0) s.instanceMap.Init(kMapCapacity);
}

// Joins the two neighbours, or moves the list's end where there is no neighbour. The layer map and
// cache are left alone, because Layer_SetDepth unlinks a layer merely to link it elsewhere under
// the same id.
void UnlinkLayer(CRoom* room, CRoomLayer* layer) {
    RoomLayerState& s = room->layers;
    (layer->previous != nullptr ? layer->previous->next : s.first) = layer->next;
    (layer->next != nullptr ? layer->next->previous : s.last) = layer->previous;
    // A walk holding this layer steps on through its old links.
    if (Manager().walkDepth == 0) layer->next = layer->previous = nullptr;
    --s.count;
}

// Links the layer right before `before` (at the end when null).
void LinkLayerBefore(CRoom* room, CRoomLayer* layer, CRoomLayer* before) {
    RoomLayerState& s = room->layers;
    layer->next = before;
    // Read before the lines below overwrite before->previous. When `before` is the first layer
    // this is null, and the new layer becomes the room's first.
    layer->previous = before != nullptr ? before->previous : s.last;
    (layer->previous != nullptr ? layer->previous->next : s.first) = layer;
    (before != nullptr ? before->previous : s.last) = layer;
    ++s.count;
}

// Touches the list and the count and nothing else: element->layer and the maps are the caller's to
// update. The layer passed must be the one that holds the element, since its ends and its count
// are changed.
void UnlinkElement(CRoomLayer* layer, LayerElement* element) {
    (element->previous != nullptr ? element->previous->next : layer->firstElement) = element->next;
    (element->next != nullptr ? element->next->previous : layer->lastElement) = element->previous;
    // A walk holding this element steps on through its old links.
    if (Manager().walkDepth == 0) element->next = element->previous = nullptr;
    --layer->elementCount;
}

// Null for `after` means the front of the list. Passing layer->lastElement appends; on an empty
// layer that is null too, and both readings give the same result. The element's layer field is not
// set here.
void LinkElementAfter(CRoomLayer* layer, LayerElement* element, LayerElement* after) {
    element->previous = after;
    element->next = after != nullptr ? after->next : layer->firstElement;
    (element->next != nullptr ? element->next->previous : layer->lastElement) = element;
    (after != nullptr ? after->next : layer->firstElement) = element;
    ++layer->elementCount;
}

// An instance element that is not bound yet counts neither as active nor as deactivated, so it is
// treated like a tile or a sprite where the order of elements is decided.
bool ActiveInstanceElement(const LayerElement* element) {
    if (element->type != kElementInstance) return false;
    const CInstance* instance = static_cast<const LayerElementInstance*>(element)->instance;
    return instance != nullptr && (instance->flags & INSTANCE_FLAG_DEACTIVATED) == 0;
}

bool DeactivatedInstanceElement(const LayerElement* element) {
    if (element->type != kElementInstance) return false;
    const CInstance* instance = static_cast<const LayerElementInstance*>(element)->instance;
    return instance != nullptr && (instance->flags & INSTANCE_FLAG_DEACTIVATED) != 0;
}

// Binds an element to its instance, which keeps the record for the way off its layer.
void BindInstance(LayerElementInstance* element, CInstance* instance) {
    element->instance = instance;
    // Layer_ReleaseElement and Layer_UnprepareElement do not clear this pointer, so it may name a
    // record that has moved on. KeptElement tests it before it is used.
    instance->layerElement = element;
}

// The element the instance keeps, when it is what the plain lookups would give: the record is
// still bound to this instance (a record back in its pool, waiting for a walk to end or bound to
// another instance is not) and linked into a layer of the instance's layer id, so that Layer_Find
// of that id gives its layer and the room's instance map gives the record itself. Only the room
// being played binds instances, so the layer is the room's. Null otherwise: the lookups decide.
LayerElementInstance* KeptElement(CRoom* room, const CInstance* instance) {
    LayerElementInstance* kept = instance->layerElement;
    if (kept == nullptr || kept->instance != instance || kept->released || kept->layer == nullptr ||
        kept->layer->id != instance->layer || kept->instanceId != instance->id) {
        return nullptr;
    }
#ifndef NDEBUG
    // The sanitized build checks the claim against the lookups it spares.
    const RoomLayerState& s = room->layers;
    // The maps are read directly here and not through Layer_Find, which would fill the layer cache
    // as a side effect of the check.
    if (s.layerMap.Capacity() == 0 || s.layerMap.Get(instance->layer, nullptr) != kept->layer ||
        s.instanceMap.Capacity() == 0 || s.instanceMap.Get(instance->id, nullptr) != kept) {
        std::fprintf(stderr, "layers: instance %d keeps an element the room's maps do not give\n", instance->id);
        std::abort();
    }
#else
    (void)room;
#endif
    return kept;
}

// Returns a layer to its pool: frees what it owns (its name unless it lies in the game data).
void FreeLayerRecord(CRoomLayer* layer) {
    LayerManager& manager = Manager();
    if (manager.walkDepth > 0) {
        // The contents stay as they are, so the walk can still read the links of the layer it
        // stands on.
        layer->released = true;
        manager.deferredLayers.push_back(layer);
        return;
    }
    // Reset comes before the return, because Take hands a layer out without clearing it.
    layer->Reset();
    ThePools().layers.Return(layer);
}

// Returns an element record to its pool: frees what it owns.
void ReturnElementRecord(LayerElement* element);

// Copies the settings of a layer for a room copy, its id included. The list links, the elements
// and the managed flag are not copied; Room_CopyLayers links the layer and fills it.
void SetLayerFromSource(CRoomLayer* to, const CRoomLayer* from) {
    to->id = from->id;
    to->depth = from->depth;
    to->xOffset = from->xOffset;
    to->yOffset = from->yOffset;
    to->hspeed = from->hspeed;
    to->vspeed = from->vspeed;
    to->visible = from->visible;
    Layer_SetBeginScript(to, from->beginScript);
    Layer_SetEndScript(to, from->endScript);
    Layer_SetEffect(to, from->effect);
    Layer_PrepareScriptInstance(to);
    to->effectEnabled = from->effectEnabled;
    to->effectEnabledThisFrame = from->effectEnabledThisFrame;
    to->shader = from->shader;
    // The copy gets an object of its own, since Reset deletes effectInfo and a shared pointer
    // would be deleted twice.
    if (from->effectInfo != nullptr) to->effectInfo = new LayerEffectInfo(*from->effectInfo);
    // A name the source owns is freed with the source, so its text is duplicated. Any other name
    // is shared by pointer, as no layer frees it.
    if (from->ownedName != nullptr) {
        to->SetOwnedName(from->ownedName);
    } else {
        to->name = from->name;
    }
}

// A copy of one element (same id and name) for a room copy; null for a background without properties.
LayerElement* CopyElement(const LayerElement* from) {
    LayerElement* to = nullptr;
    switch (from->type) {
        case kElementBackground: {
            const auto* source = static_cast<const LayerElementBackground*>(from);
            // Tested before a record is taken from the pool, so there is nothing to give back on
            // this way out.
            if (source->properties == nullptr) return nullptr;
            auto* copy = static_cast<LayerElementBackground*>(Layer_NewElement(kElementBackground));
            // Duplicated because ReturnElementRecord deletes the properties along with their
            // element.
            copy->properties = new BackgroundProperties(*source->properties);
            to = copy;
            break;
        }
        case kElementInstance: {
            auto* copy = static_cast<LayerElementInstance*>(Layer_NewElement(kElementInstance));
            // The id is enough: Layer_PrepareElement looks the instance up by it and binds the
            // element then.
            copy->instanceId = static_cast<const LayerElementInstance*>(from)->instanceId;
            to = copy;
            break;
        }
        case kElementOldTilemap: {
            auto* copy = static_cast<LayerElementOldTilemap*>(Layer_NewElement(kElementOldTilemap));
            const auto* source = static_cast<const LayerElementOldTilemap*>(from);
            copy->tiles = source->tiles;
            copy->blocks = source->blocks;
            to = copy;
            break;
        }
        case kElementSprite: {
            auto* copy = static_cast<LayerElementSprite*>(Layer_NewElement(kElementSprite));
            const auto* source = static_cast<const LayerElementSprite*>(from);
            *copy = *source;
            // The copy's playback starts from the source's image index at normal speed, not from
            // the point the source had reached.
            copy->sequenceHead = source->imageIndex;
            copy->speedScale = 1.0f;
            to = copy;
            break;
        }
        case kElementTilemap: {
            auto* copy = static_cast<LayerElementTilemap*>(Layer_NewElement(kElementTilemap));
            const auto* source = static_cast<const LayerElementTilemap*>(from);
            copy->tileSet = source->tileSet;
            copy->x = source->x;
            copy->y = source->y;
            copy->width = source->width;
            copy->height = source->height;
            copy->animationTime = source->animationTime;
            copy->mask = source->mask;
            // Both factors are widened before the multiplication, so the product is not limited to
            // 32 bits.
            const size_t count = size_t(source->width) * size_t(source->height);
            if (source->cells != nullptr && count > 0) {
                // The copy owns its cells even when the source only borrows them, so writing to
                // one map leaves the other unchanged. A source without cells leaves the copy
                // without them too, and SetCell makes them at the first write.
                copy->cells = new uint32_t[count];
                std::memcpy(copy->cells, source->cells, count * sizeof(uint32_t));
                copy->cellsOwned = true;
            }
            to = copy;
            break;
        }
        case kElementParticles:
            to = Layer_NewElement(kElementParticles);
            *static_cast<LayerElementParticles*>(to) = *static_cast<const LayerElementParticles*>(from);
            break;
        case kElementTile:
            to = Layer_NewElement(kElementTile);
            *static_cast<LayerElementTile*>(to) = *static_cast<const LayerElementTile*>(from);
            break;
        case kElementSequence: {
            to = Layer_NewElement(kElementSequence);
            *static_cast<LayerElementSequence*>(to) = *static_cast<const LayerElementSequence*>(from);
            static_cast<LayerElementSequence*>(to)->changedMask = 0;
            break;
        }
        default:
            return nullptr;
    }
    to->type = from->type;
    to->id = from->id;
    to->name = from->name;
    // Whole-record assignments in the switch also brought over the source's prepared flag, layer
    // and links. Left in place, they would make Layer_PrepareElement skip the copy and tie it into
    // the source's list.
    to->prepared = false;
    to->layer = nullptr;
    to->next = to->previous = nullptr;
    return to;
}

// Moves every element of `from` into the managed layer `into`, keeping the element order rules.
void MergeInto(CRoom* room, CRoomLayer* from, CRoomLayer* into) {
    // The elements are grouped while the old links still stand. With A for active, T for other and
    // D for deactivated, a target A1 T1 D1 that receives A2 A3 T2 D2 ends as A2 A3 A1 T2 T1 D2 D1.
    std::vector<LayerElement*> active, others, deactivated;
    for (LayerElement* e = from->firstElement; e != nullptr; e = e->next) {
        (ActiveInstanceElement(e) ? active : DeactivatedInstanceElement(e) ? deactivated : others).push_back(e);
    }
    for (LayerElement* e = from->firstElement; e != nullptr;) {
        LayerElement* next = e->next;
        e->next = e->previous = nullptr;
        e->layer = into;
        if (e->type == kElementInstance) {
            // The instance's layer id has to follow its element: Layer_Find is asked with it, and
            // KeptElement compares it with the id of the element's layer.
            if (CInstance* instance = static_cast<LayerElementInstance*>(e)->instance) instance->layer = into->id;
        }
        e = next;
    }
    // The source must be empty before it is freed, since its former elements now belong to the
    // target.
    from->firstElement = from->lastElement = nullptr;
    from->elementCount = 0;
    // Active instances to the front, in their order.
    LayerElement* after = nullptr;
    for (LayerElement* e : active) {
        LinkElementAfter(into, e, after);
        after = e;
    }
    // The others after the target's own active-instance elements.
    LayerElement* lastActive = nullptr;
    for (LayerElement* e = into->firstElement; e != nullptr && ActiveInstanceElement(e); e = e->next) lastActive = e;
    for (LayerElement* e : others) {
        LinkElementAfter(into, e, lastActive);
        lastActive = e;
    }
    // Deactivated ones before the target's first deactivated-instance element, or at the end.
    LayerElement* firstDeactivated = nullptr;
    for (LayerElement* e = into->firstElement; e != nullptr; e = e->next) {
        if (DeactivatedInstanceElement(e) && std::find(deactivated.begin(), deactivated.end(), e) == deactivated.end()) {
            firstDeactivated = e;
            break;
        }
    }
    for (LayerElement* e : deactivated) {
        // The predecessor is read again on each turn. After D2 has gone in before D1 it is D2
        // itself, so D3 lands between them and the moved elements keep their order.
        LinkElementAfter(into, e, firstDeactivated != nullptr ? firstDeactivated->previous : into->lastElement);
    }
    // The element and instance maps need no change: the records kept their addresses and ids. Only
    // the layer that held them goes.
    UnlinkLayer(room, from);
    room->layers.layerMap.Remove(from->id);
    if (room->layers.layerCache == from) room->layers.layerCache = nullptr;
    FreeLayerRecord(from);
}

}  // namespace

// ---------------------------------------------------------------- records

CRoomLayer::CRoomLayer() {
    // These starting values hold nothing to release, so Reset can treat a layer whose scripts and
    // effect were never set like one that had them.
    RValue_FromReal(beginScript, -1.0);
    RValue_FromReal(endScript, -1.0);
    RValue_InitUndefined(effect);
}

// Stores a copy of the text, so the caller keeps its own. Null or empty text leaves the layer
// without a name, and Layer_FindByName passes it over. The text must not be the layer's current
// owned name, which is freed before it is read.
void CRoomLayer::SetOwnedName(const char* text) {
    delete[] ownedName;
    ownedName = nullptr;
    name = nullptr;
    if (text == nullptr || text[0] == '\0') return;
    const size_t length = std::strlen(text);
    ownedName = new char[length + 1];
    std::memcpy(ownedName, text, length + 1);
    name = ownedName;
}

// The final assignment overwrites the pointers and values, so what they hold is let go first.
// Elements are not looked at: they must have been released or moved to another layer before.
void CRoomLayer::Reset() {
    delete[] ownedName;
    delete effectInfo;
    Layer_DetachGCProxy(this);
    RValue_ReleaseIfCounted(beginScript);
    RValue_ReleaseIfCounted(endScript);
    RValue_ReleaseIfCounted(effect);
    *this = CRoomLayer{};
}

// Reads through bytes with memcpy, so the cells need not lie at an address divisible by 4. Nothing
// is checked: cells must be present and cx and cy inside the map. In a map 10 wide, cell (3, 2) is
// number 23, at byte 92.
uint32_t LayerElementTilemap::Cell(int32_t cx, int32_t cy) const {
    uint32_t word;
    std::memcpy(&word, reinterpret_cast<const uint8_t*>(cells) + (size_t(cy) * size_t(width) + size_t(cx)) * 4, 4);
    return word;
}

// Cells the map does not own are copied at the first write, so the borrowed data stays unchanged
// and later writes go straight to the copy. The position must lie inside the map.
void LayerElementTilemap::SetCell(int32_t cx, int32_t cy, uint32_t word) {
    const size_t count = size_t(width) * size_t(height);
    if (!cellsOwned) {
        // A map without cells starts empty: every cell 0 but the one written.
        auto* owned = cells != nullptr ? new uint32_t[count] : new uint32_t[count]();
        if (cells != nullptr) std::memcpy(owned, cells, count * sizeof(uint32_t));
        // The old pointer is dropped without a delete, because the map did not own what it pointed
        // to.
        cells = owned;
        cellsOwned = true;
    }
    cells[size_t(cy) * size_t(width) + size_t(cx)] = word;
}

// ---------------------------------------------------------------- pools, ids and the manager

void Layer_InitPools() {
    LayerManager& manager = Manager();
    // Runs on every call, even when the pools exist already and the rest is skipped.
    Layer_FreeScriptInstance();
    if (manager.pools != nullptr) return;
    manager.pools = std::make_unique<Pools>();
    // Set once: later rooms keep a mask a script changed.
    manager.tileMask = 0x7FFFFFFF;
}

uint32_t Layer_GetTileMask() {
    return Manager().tileMask;
}

void Layer_SetTileMask(uint32_t mask) {
    Manager().tileMask = mask;
}

// Starts the id counters again: the next element gets id 0 and the next runtime layer id 1. Pools,
// tile mask and open walks are untouched. Rooms that still hold layers or elements could then meet
// the same ids a second time.
void Layer_ResetManager() {
    LayerManager& manager = Manager();
    manager.lastLayerId = 0;
    manager.dataMaxId = 0;
    manager.nextElementId = 0;
    manager.targetRoom = -1;
}

void Layer_ClearPendingDepthLists() {
    LayerMoveList().clear();
    Layer_ClearDepthChanges();
}

void Layer_FreePools() {
    // Records a walk still holds go back first (a walk cut short by an error never ended).
    if (Manager().walkDepth > 0) {
        // Set to 1 so that a single Layer_EndWalk brings the count to 0, however many nested walks
        // were cut short. Without this the queued records would not be returned before the pools
        // go.
        Manager().walkDepth = 1;
        Layer_EndWalk();
    }
    Manager().pools.reset();
}

CRoomLayer* Layer_NewRecord() { return ThePools().layers.Take(); }
// For a layer that is in no room's list or map, since nothing is unlinked or removed here. An open
// walk still delays the return.
void Layer_ReleaseUnlinked(CRoomLayer* layer) { FreeLayerRecord(layer); }
int32_t Layer_LastId() { return Manager().lastLayerId; }
int32_t Layer_NextElementId() { return Manager().nextElementId; }
void Layer_SetDataMaxId(int32_t id) { Manager().dataMaxId = id; }
int32_t Layer_DataMaxId() { return Manager().dataMaxId; }

// Gives a cleared record of the wanted kind, or null for an unknown type. It belongs to no room
// until Layer_AddElement, or Layer_InsertElement after its id has been set, links it.
LayerElement* Layer_NewElement(int32_t type) {
    Pools& pools = ThePools();
    switch (type) {
        case kElementBackground: return Fresh(pools.backgrounds.Take(), type);
        case kElementInstance: return Fresh(pools.instances.Take(), type);
        case kElementOldTilemap: return Fresh(pools.oldTilemaps.Take(), type);
        case kElementSprite: return Fresh(pools.sprites.Take(), type);
        case kElementTilemap: return Fresh(pools.tilemaps.Take(), type);
        case kElementParticles: return Fresh(pools.particles.Take(), type);
        case kElementTile: return Fresh(pools.tiles.Take(), type);
        case kElementSequence: return Fresh(pools.sequences.Take(), type);
        default: return nullptr;
    }
}

// Expects an element that has already left its layer and the maps. During a walk the record keeps
// its contents and links, and its pool cannot hand it out again under the walk.
void Layer_FreeElementRecord(LayerElement* element) {
    LayerManager& manager = Manager();
    if (manager.walkDepth > 0) {
        element->released = true;
        manager.deferredElements.push_back(element);
        return;
    }
    ReturnElementRecord(element);
}

// Needs a matching Layer_EndWalk. Until the outermost one, removed records stay readable, so a
// loop can go on from an element that was removed while it was being handled.
void Layer_BeginWalk() {
    ++Manager().walkDepth;
}

void Layer_EndWalk() {
    LayerManager& manager = Manager();
    // An end without an open walk does nothing, and an inner end merely lowers the count: from 2
    // to 1 returns here, from 1 to 0 goes on to free the queued records.
    if (manager.walkDepth == 0 || --manager.walkDepth > 0) return;
    std::vector<LayerElement*> elements;
    // Swapped into a local list first, so a record queued while this one is worked through cannot
    // disturb the loop.
    elements.swap(manager.deferredElements);
    for (LayerElement* element : elements) ReturnElementRecord(element);
    std::vector<CRoomLayer*> layers;
    layers.swap(manager.deferredLayers);
    // With the count at 0 this now takes the direct way: reset and back to the pool.
    for (CRoomLayer* layer : layers) FreeLayerRecord(layer);
}

namespace {
// The type decides which pool gets the record, so it must still be the one Layer_NewElement gave
// it. Owned memory is deleted before Fresh, which then clears the stale pointers.
void ReturnElementRecord(LayerElement* element) {
    Pools& pools = ThePools();
    switch (element->type) {
        case kElementBackground: {
            auto* e = static_cast<LayerElementBackground*>(element);
            delete e->properties;
            pools.backgrounds.Return(Fresh(e, kElementBackground));
            break;
        }
        case kElementInstance:
            pools.instances.Return(Fresh(static_cast<LayerElementInstance*>(element), kElementInstance));
            break;
        case kElementOldTilemap:
            pools.oldTilemaps.Return(Fresh(static_cast<LayerElementOldTilemap*>(element), kElementOldTilemap));
            break;
        case kElementSprite:
            pools.sprites.Return(Fresh(static_cast<LayerElementSprite*>(element), kElementSprite));
            break;
        case kElementTilemap: {
            auto* e = static_cast<LayerElementTilemap*>(element);
            // Borrowed cells belong to someone else and are left alone.
            if (e->cellsOwned) delete[] e->cells;
            pools.tilemaps.Return(Fresh(e, kElementTilemap));
            break;
        }
        case kElementParticles:
            pools.particles.Return(Fresh(static_cast<LayerElementParticles*>(element), kElementParticles));
            break;
        case kElementTile:
            pools.tiles.Return(Fresh(static_cast<LayerElementTile*>(element), kElementTile));
            break;
        case kElementSequence:
            pools.sequences.Return(Fresh(static_cast<LayerElementSequence*>(element), kElementSequence));
            break;
        default:
            break;
    }
}

}  // namespace

LayerElement* Layer_NewParticleElement() { return Layer_NewElement(kElementParticles); }
LayerElement* Layer_NewSequenceElement() { return Layer_NewElement(kElementSequence); }

// Falls back to the current room when no target is set, and also when the target index no longer
// names a room.
CRoom* Layer_GetTargetRoom() {
    const int32_t target = Manager().targetRoom;
    if (target != -1) {
        if (CRoom* room = Room_Get(target)) return room;
    }
    return Room_Current();
}

void Layer_SetTargetRoom(int32_t roomIndex) { Manager().targetRoom = roomIndex; }
int32_t Layer_TargetRoomIndex() { return Manager().targetRoom; }

// ---------------------------------------------------------------- layers

void Layer_LinkByDepth(CRoom* room, CRoomLayer* layer) {
    EnsureMaps(room);
    CRoomLayer* before = room->layers.first;
    while (before != nullptr && before->depth <= layer->depth) before = before->next;
    // The loop passes layers of equal depth, so a new layer goes behind them. With depths 0, 100,
    // 100, 200, a new layer at 100 is linked right before the one at 200.
    LinkLayerBefore(room, layer, before);
    room->layers.layerMap.Insert(layer->id, layer);
    room->layers.layerCache = nullptr;  // the id may have named another record
}

// With a null room the layer gets an id and a depth but is linked nowhere, and the caller has to
// link or release it.
static CRoomLayer* NewRuntimeLayer(CRoom* room, int32_t depth) {
    LayerManager& manager = Manager();
    CRoomLayer* layer = ThePools().layers.Take();
    // Above both counters, so ids up to dataMaxId are not given out again. With a last id of 0 and
    // a data maximum of 12, the next two layers get 13 and 14.
    layer->id = std::max(manager.lastLayerId, manager.dataMaxId) + 1;
    manager.lastLayerId = layer->id;
    layer->depth = depth;
    if (room != nullptr) Layer_LinkByDepth(room, layer);
    return layer;
}

CRoomLayer* Layer_Create(CRoom* room, int32_t depth, const char* name) {
    CRoomLayer* layer = NewRuntimeLayer(room, depth);
    layer->SetOwnedName(name);
    return layer;
}

// Managed layers are the ones the code creates and removes by itself: they go when their last
// element is taken off, and two that reach the same depth can be merged. No name is given to them.
CRoomLayer* Layer_CreateManaged(CRoom* room, int32_t depth) {
    CRoomLayer* layer = NewRuntimeLayer(room, depth);
    layer->managed = true;
    return layer;
}

CRoomLayer* Layer_Find(CRoom* room, int32_t id) {
    if (room == nullptr) return nullptr;
    // Instances made on one layer ask for it many times in a row.
    RoomLayerState& s = room->layers;
    // The cache is trusted without asking the map, so code that removes a layer or puts another
    // record under an id must clear it. Layer_LinkByDepth, Layer_Destroy and MergeInto do.
    if (s.layerCache != nullptr && s.layerCache->id == id) {
#ifndef NDEBUG
        // The sanitized build checks the kept answer against the map's.
        if (s.layerMap.Capacity() == 0 || s.layerMap.Get(id, nullptr) != s.layerCache) {
            std::fprintf(stderr, "layers: the kept layer %d is not the map's\n", id);
            std::abort();
        }
#endif
        return s.layerCache;
    }
    if (s.layerMap.Capacity() == 0) return nullptr;
    CRoomLayer* layer = s.layerMap.Get(id, nullptr);
    if (layer != nullptr) s.layerCache = layer;
    return layer;
}

CRoomLayer* Layer_FindByName(CRoom* room, const char* name) {
    if (room == nullptr || name == nullptr) return nullptr;
    // Names whose first bytes are ASCII and differ other than in letter case are passed over without
    // the full comparison: most of a room's layers, for every instance made by layer name. A first
    // byte outside ASCII always goes to the comparison.
    const auto first = static_cast<unsigned char>(name[0]);
    for (CRoomLayer* layer = room->layers.first; layer != nullptr; layer = layer->next) {
        if (layer->name == nullptr) continue;
        const auto at = static_cast<unsigned char>(layer->name[0]);
        // ASCII capitals and small letters differ in the bit 0x20: 'A' is 0x41 and 'a' 0x61, and
        // both give 0x61. Some other pairs, such as '@' and the backquote, agree as well, and the
        // full comparison below tells them apart.
        if ((at | first) < 0x80 && (at | 0x20) != (first | 0x20)) continue;
        // Among layers of the same name the one with the lowest depth wins, because it comes first
        // in the list.
        if (strcasecmp(layer->name, name) == 0) return layer;
    }
    return nullptr;
}

void Layer_Destroy(CRoom* room, int32_t id) {
    CRoomLayer* layer = Layer_Find(room, id);
    // An event that runs during the release below may ask for this layer's destruction again,
    // directly or by taking the last element off a managed layer. The flag turns that inner call
    // away, so the layer is unlinked and freed once.
    if (layer == nullptr || layer->beingDestroyed) return;
    layer->beingDestroyed = true;
    // Destroy events run while elements are released and may release others of this layer: the
    // first element is read again after each release.
    while (LayerElement* element = layer->firstElement) Layer_ReleaseElement(room, layer, element, true);
    // Done after the elements are gone: until here, events can still find the layer by its id.
    UnlinkLayer(room, layer);
    room->layers.layerMap.Remove(layer->id);
    if (room->layers.layerCache == layer) room->layers.layerCache = nullptr;
    FreeLayerRecord(layer);
}

// Moves the layer to its new place in the depth order. With mayMerge set, a managed layer may be
// merged into another managed one of the same depth; its record is then freed, so the caller must
// not use the layer pointer afterwards.
void Layer_SetDepth(CRoom* room, CRoomLayer* layer, int32_t depth, bool mayMerge) {
    if (room == nullptr || layer == nullptr || layer->depth == depth) return;
    const int32_t old = layer->depth;
    layer->depth = depth;
    const bool merging = layer->managed && mayMerge;
    if (depth < old) {
        CRoomLayer* at = layer->previous;
        // Searches towards the front, past layers of equal depth, so a layer whose depth falls
        // lands before its equals. In 0, 100, 200, 300 the last one, moved to 100, stops at 0 and
        // is linked before the old 100.
        for (; at != nullptr; at = at->previous) {
            if (merging && at->managed && at->depth == depth) {
                MergeInto(room, layer, at);
                return;
            }
            if (at->depth < depth) break;
        }
        // The neighbour in front is already the right one, so the new depth value is all that
        // changes.
        if (at != nullptr && layer->previous == at) return;
        UnlinkLayer(room, layer);
        // The target is read after the unlink, so `first` cannot be the layer that is being moved.
        LinkLayerBefore(room, layer, at != nullptr ? at->next : room->layers.first);
    } else {
        CRoomLayer* at = layer->next;
        // The mirror of the search above: a layer whose depth rises lands behind its equals. In 0,
        // 100, 200, 300 the first one, moved to 200, is linked before 300. Without a deeper layer
        // it goes to the end.
        for (; at != nullptr; at = at->next) {
            if (merging && at->managed && at->depth == depth) {
                MergeInto(room, layer, at);
                return;
            }
            if (at->depth > depth) break;
        }
        if (at != nullptr && layer->next == at) return;
        UnlinkLayer(room, layer);
        LinkLayerBefore(room, layer, at);
    }
}

// ---------------------------------------------------------------- elements

void Layer_InsertElement(CRoom* room, CRoomLayer* layer, LayerElement* element, bool toEnd) {
    // The element's id, and for an instance element its instance id, must be set before this call,
    // because they become the map keys.
    if (room == nullptr || layer == nullptr || element == nullptr) return;
    if (toEnd) {
        LinkElementAfter(layer, element, layer->lastElement);
    } else if (element->type == kElementInstance) {
        // Instance elements go to the front whether they are bound or not. Deactivated ones are
        // the case for toEnd.
        LinkElementAfter(layer, element, nullptr);
    } else {
        // Other elements follow the run of active instances at the front. In A1 A2 T1, a new tile
        // goes between A2 and T1; without active instances it becomes the first element.
        LayerElement* after = nullptr;
        for (LayerElement* e = layer->firstElement; e != nullptr && ActiveInstanceElement(e); e = e->next) after = e;
        LinkElementAfter(layer, element, after);
    }
    element->layer = layer;
    EnsureMaps(room);
    room->layers.elementMap.Insert(element->id, element);
    if (element->type == kElementInstance) {
        auto* e = static_cast<LayerElementInstance*>(element);
        room->layers.instanceMap.Insert(e->instanceId, e);
    }
}

// Assigns the next id, links the element and prepares it on request. The returned id is a local
// copy, since the record may be gone by then. On -1 nothing was linked and the element stays with
// the caller.
int32_t Layer_AddElement(CRoom* room, CRoomLayer* layer, LayerElement* element, bool prepareNow) {
    if (room == nullptr || layer == nullptr || element == nullptr) return -1;
    const int32_t id = element->id = Manager().nextElementId++;
    Layer_InsertElement(room, layer, element, false);
    // Preparing a sequence element runs its sequence's create event, which may remove the element.
    if (prepareNow) Layer_PrepareElement(room, layer, element);
    return id;
}

// With useManagedLayer only a managed layer of the exact depth will do, and one is made if there
// is none. Without it the first layer of that depth is taken, and if none exists the result is -1
// and the element still belongs to the caller.
int32_t Layer_AddElementAtDepth(CRoom* room, int32_t depth, LayerElement* element, bool prepareNow,
                                bool useManagedLayer) {
    if (room == nullptr || element == nullptr) return -1;
    CRoomLayer* target = nullptr;
    CRoomLayer* at = room->layers.first;
    for (; at != nullptr && at->depth <= depth; at = at->next) {
        if (at->depth == depth && (!useManagedLayer || at->managed)) {
            target = at;
            break;
        }
    }
    if (target == nullptr) {
        if (!useManagedLayer) return -1;
        target = Layer_CreateManaged(room, depth);
    }
    return Layer_AddElement(room, target, element, prepareNow);
}

void Layer_UnlinkElement(CRoomLayer* layer, LayerElement* element) {
    if (layer != nullptr && element != nullptr) UnlinkElement(layer, element);
}

// Keeps the last element found, since the same one is often asked for several times in a row. A
// miss is not kept. The owner is written for a found and for an unknown id, but not when the room
// is null.
LayerElement* Layer_FindElement(CRoom* room, int32_t id, CRoomLayer** owner) {
    if (room == nullptr) return nullptr;
    RoomLayerState& s = room->layers;
    LayerElement* element = s.elementCache;
    if (element == nullptr || element->id != id) {
        element = s.elementMap.Capacity() != 0 ? s.elementMap.Get(id, nullptr) : nullptr;
        if (element != nullptr) s.elementCache = element;
    }
    if (owner != nullptr) *owner = element != nullptr ? element->layer : nullptr;
    return element;
}

void Layer_RemoveElement(CRoom* room, int32_t id, bool destroyEmptyManagedLayer, bool destroyInstance) {
    // Starts as null because Layer_FindElement leaves it alone when the room is null.
    CRoomLayer* layer = nullptr;
    LayerElement* element = Layer_FindElement(room, id, &layer);
    if (element == nullptr || layer == nullptr) return;
    Layer_ReleaseElement(room, layer, element, destroyInstance);
    if (destroyEmptyManagedLayer && layer->managed && layer->elementCount == 0) Layer_Destroy(room, layer->id);
}

// The order matters: first out of the maps and cache so that lookups fail, then unprepared, then
// the instance is destroyed if wanted, and last unlinked and freed. The layer itself stays, even
// when it is now empty.
void Layer_ReleaseElement(CRoom* room, CRoomLayer* layer, LayerElement* element, bool destroyInstance) {
    if (room == nullptr || layer == nullptr || element == nullptr) return;
    RoomLayerState& s = room->layers;
    // The entry goes only if it names this very record; another element registered under the same
    // id keeps its entry.
    if (s.elementMap.Capacity() != 0 && s.elementMap.Get(element->id, nullptr) == element) s.elementMap.Remove(element->id);
    if (s.elementCache == element) s.elementCache = nullptr;
    Layer_UnprepareElement(room, element);
    if (element->type == kElementInstance) {
        auto* e = static_cast<LayerElementInstance*>(element);
        if (s.instanceMap.Capacity() != 0 && s.instanceMap.Get(e->instanceId, nullptr) == e) s.instanceMap.Remove(e->instanceId);
        // A prepared element has already lost its instance in Layer_UnprepareElement. This covers
        // one that is bound without being marked prepared.
        if (e->instance != nullptr) {
            e->instance->flags &= ~INSTANCE_FLAG_ON_LAYER;
            e->instance->layer = -1;
            e->instance = nullptr;
        }
        // By now the instance is marked as being on no layer, so a call to RemoveInstanceFromLayer
        // during its destruction returns at once and does not touch this element.
        if (destroyInstance && e->instanceId >= 0) RoomWorld_DestroyInstance(e->instanceId);
    }
    // A Destroy event may have released the element's neighbours, never the element itself: it left
    // the maps above, so nothing finds it any more.
    UnlinkElement(layer, element);
    Layer_FreeElementRecord(element);
}

// Ties an element to what it stands for in the running room. The prepared flag makes repeated
// calls harmless, and cases that fail return without setting it, so a later call tries again.
void Layer_PrepareElement(CRoom* room, CRoomLayer* layer, LayerElement* element) {
    if (room == nullptr || layer == nullptr || element == nullptr || element->prepared) return;
    switch (element->type) {
        case kElementInstance: {
            auto* e = static_cast<LayerElementInstance*>(element);
            CInstance* instance = e->instanceId >= 0 ? Instance_FindById(e->instanceId) : nullptr;
            // The element stays in the instance map without an instance. When that instance is
            // placed, Layer_AddInstanceElement finds the element there and binds it.
            if (instance == nullptr) return;  // waits for its instance
            if ((instance->flags & INSTANCE_FLAG_ON_LAYER) != 0) {
                // The element that holds it elsewhere goes back to the pool.
                if (CRoomLayer* other = Layer_Find(room, instance->layer)) {
                    for (LayerElement* at = other->firstElement; at != nullptr; at = at->next) {
                        if (at == element || at->type != kElementInstance ||
                            static_cast<LayerElementInstance*>(at)->instance != instance)
                            continue;
                        UnlinkElement(other, at);
                        room->layers.elementMap.Remove(at->id);
                        if (room->layers.elementCache == at) room->layers.elementCache = nullptr;
                        Layer_FreeElementRecord(at);
                        // The loop has to stop here, since the record just freed must not be read
                        // for its next link.
                        break;
                    }
                }
            }
            BindInstance(e, instance);
            instance->flags |= INSTANCE_FLAG_ON_LAYER;
            instance->layer = layer->id;
            EnsureMaps(room);
            room->layers.instanceMap.Insert(e->instanceId, e);
            break;
        }
        case kElementParticles: {
            auto* e = static_cast<LayerElementParticles*>(element);
            // A system that exists already is kept, so preparing the element again does not make a
            // second one.
            if (e->assetIndex != -1 && e->systemId == -1) e->systemId = ParticleSystem_CreateForElement(e->assetIndex, e->id);
            break;
        }
        case kElementSequence: {
            auto* e = static_cast<LayerElementSequence*>(element);
            const int32_t made = SequenceInstance_CreateForElement(e->sequenceIndex, e->headPosition, e->speedScale);
            if (made < 0) {
                DebugConsole().Output("Couldn't create new sequence instance for layer element\n");
                return;
            }
            e->instanceId = made;
            room->AddSequenceElementId(e->id);
            // The event runs last, with the element complete: it may use the element or even remove
            // it, so nothing touches the element after it.
            element->prepared = true;
            SequenceInstance_RunCreateEvent(made);
            return;
        }
        case kElementOldTilemap: {
            auto* e = static_cast<LayerElementOldTilemap*>(element);
            // Rebuilt from the flat tile list. Without the clear, blocks left from before would
            // hold the same tiles twice.
            e->blocks.clear();
            for (size_t i = 0; i < e->tiles.size(); i += kLegacyTileBlock) {
                // The last block may be short: with 70 tiles the starts are 0, 32 and 64, and the
                // last end is min(70, 96) = 70, which gives blocks of 32, 32 and 6.
                const size_t end = std::min(e->tiles.size(), i + kLegacyTileBlock);
                e->blocks.emplace_back(e->tiles.begin() + long(i), e->tiles.begin() + long(end));
            }
            break;
        }
        // These kinds have nothing to bind and are just marked as prepared.
        case kElementBackground:
        case kElementSprite:
        case kElementTilemap:
        case kElementTile:
            break;
        default:
            return;
    }
    element->prepared = true;
}

// Undoes Layer_PrepareElement and leaves the element linked and in the maps, so it can be prepared
// again.
void Layer_UnprepareElement(CRoom* room, LayerElement* element) {
    if (element == nullptr || !element->prepared) return;
    switch (element->type) {
        case kElementInstance: {
            auto* e = static_cast<LayerElementInstance*>(element);
            // Looked up by id and not through the element's pointer, so an instance destroyed in
            // the meantime is simply not found.
            if (CInstance* instance = e->instanceId >= 0 ? Instance_FindById(e->instanceId) : nullptr) {
                instance->flags &= ~INSTANCE_FLAG_ON_LAYER;
                instance->layer = -1;
            }
            e->instance = nullptr;
            break;
        }
        case kElementOldTilemap:
            static_cast<LayerElementOldTilemap*>(element)->blocks.clear();
            break;
        case kElementSequence: {
            auto* e = static_cast<LayerElementSequence*>(element);
            if (room != nullptr) room->RemoveSequenceElementId(e->id);
            SequenceInstance_CleanUpAndDestroy(e->instanceId);
            break;
        }
        // Particle elements come here too and keep their systemId, which is why the next prepare
        // does not create another system.
        default:
            break;
    }
    element->prepared = false;
}

// Keeps the cells both sizes share and sets the rest to 0. From 4 by 3 to 2 by 5, 3 rows of 2
// cells are kept and the other 4 of the 10 are 0. Sizes below 1 become 1.
bool Tilemap_Resize(LayerElementTilemap* tilemap, int32_t width, int32_t height) {
    if (tilemap == nullptr) return false;
    if (width < 2) width = 1;
    if (height < 2) height = 1;
    if (width == tilemap->width && height == tilemap->height) return true;
    // Multiplied in 64 bits: 70000 by 70000 is 4.9 billion, more than 32 bits can hold. Too large
    // a map is refused before anything changes.
    const uint64_t count = uint64_t(width) * uint64_t(height);
    if (count > uint64_t(kTilemapMaxCells)) return false;
    auto* cells = new uint32_t[size_t(count)]();
    const int32_t rows = std::min(height, tilemap->height);
    const int32_t columns = std::min(width, tilemap->width);
    if (tilemap->cells != nullptr) {
        for (int32_t y = 0; y < rows; ++y) {
            // Cell still works with the old width, while the target index uses the new one, so the
            // size fields must not change before the copy is done.
            for (int32_t x = 0; x < columns; ++x) cells[size_t(y) * size_t(width) + size_t(x)] = tilemap->Cell(x, y);
        }
    }
    if (tilemap->cellsOwned) delete[] tilemap->cells;
    tilemap->cells = cells;
    tilemap->cellsOwned = true;
    tilemap->width = width;
    tilemap->height = height;
    return true;
}

// ---------------------------------------------------------------- instances on layers

void Layer_PlaceInstance(CRoom* room, CInstance* instance) {
    // An instance whose layer id names a layer of the room goes there. Otherwise its depth
    // decides, and a managed layer of that depth is found or made.
    if (!Room_GameFormat2() || room == nullptr || instance == nullptr) return;
    if ((instance->flags & INSTANCE_FLAG_ON_LAYER) != 0) return;
    CRoomLayer* layer = instance->layer != -1 ? Layer_Find(room, instance->layer) : nullptr;
    if (layer == nullptr) {
        // The cast cuts towards zero: 99.7 gives 99 and -0.5 gives 0.
        const int32_t depth = static_cast<int32_t>(instance->depth);
        CRoomLayer* at = room->layers.first;
        for (; at != nullptr && at->depth <= depth; at = at->next) {
            // A layer of the right depth that is not managed is passed over; instances reach such
            // layers by id alone.
            if (at->depth == depth && at->managed) {
                layer = at;
                break;
            }
        }
        if (layer == nullptr) layer = Layer_CreateManaged(room, depth);
    }
    Layer_AddInstanceElement(room, layer, instance);
}

void Layer_AddInstanceElement(CRoom* room, CRoomLayer* layer, CInstance* instance) {
    if (room == nullptr || layer == nullptr || instance == nullptr) return;
    if ((instance->flags & INSTANCE_FLAG_ON_LAYER) != 0) return;
    EnsureMaps(room);
    // The instance map may already hold an element that came with the room's layers and was
    // waiting for this instance. It is then bound in place and no second one is made.
    LayerElementInstance* element = room->layers.instanceMap.Get(instance->id, nullptr);
    if (element != nullptr && element->instance != nullptr) {
        DebugConsole().Output("Attempting to add instance %d multiple times to a layer\n", instance->id);
        return;
    }
    const bool reused = element != nullptr;
    if (!reused) {
        element = static_cast<LayerElementInstance*>(Layer_NewElement(kElementInstance));
        element->id = Manager().nextElementId++;
        element->instanceId = instance->id;
    }
    BindInstance(element, instance);
    instance->flags |= INSTANCE_FLAG_ON_LAYER;
    instance->layer = layer->id;
    // The layer's depth replaces the one the instance had.
    instance->depth = float(layer->depth);
    element->prepared = true;
    const bool deactivated = (instance->flags & INSTANCE_FLAG_IN_DEACTIVATED_LIST) != 0;
    if (!reused) {
        // A deactivated instance goes to the end, an active one to the front.
        Layer_InsertElement(room, layer, element, deactivated);
    } else if (deactivated && element->layer != nullptr) {
        // A reused element is already linked and in the maps. An active instance keeps the place
        // its element had; a deactivated one moves to the end.
        UnlinkElement(element->layer, element);
        LinkElementAfter(element->layer, element, element->layer->lastElement);
    }
}

namespace {

// Takes the instance's element (found on layer) out of the room's maps and the layer, back to its
// pool; a managed layer left empty goes.
void TakeInstanceOff(CRoom* room, CRoomLayer* layer, LayerElementInstance* element, CInstance* instance) {
    RoomLayerState& s = room->layers;
    // The ids are read while the record still holds them: freeing it below may reset it at once.
    s.elementMap.Remove(element->id);
    s.instanceMap.Remove(element->instanceId);
    if (s.elementCache == element) s.elementCache = nullptr;
    UnlinkElement(layer, element);
    Layer_FreeElementRecord(element);
    // Cleared because the record may soon serve another instance.
    instance->layerElement = nullptr;
    instance->flags &= ~INSTANCE_FLAG_ON_LAYER;
    instance->layer = -1;
    // The layer may be gone after this, so callers must not use it once this function has
    // returned.
    if (layer->managed && layer->elementCount == 0) Layer_Destroy(room, layer->id);
}

}  // namespace

// Does nothing for an instance that is on no layer, and prints a message without changing anything
// when its element lies on a different layer from the one given.
void Layer_RemoveInstance(CRoom* room, CRoomLayer* layer, CInstance* instance) {
    if (room == nullptr || layer == nullptr || instance == nullptr) return;
    if ((instance->flags & INSTANCE_FLAG_ON_LAYER) == 0 || room->layers.instanceMap.Capacity() == 0) return;
    LayerElementInstance* element = room->layers.instanceMap.Get(instance->id, nullptr);
    if (element == nullptr || element->layer == nullptr) return;
    if (element->layer != layer) {
        DebugConsole().Output("Layer system integrity compromised, instance %d not on layer %d\n", instance->id,
                              layer->id);
        return;
    }
    TakeInstanceOff(room, layer, element, instance);
}

void CRoom::RemoveInstanceFromLayer(CInstance* instance) {
    if (instance == nullptr || (instance->flags & INSTANCE_FLAG_ON_LAYER) == 0) return;
    // The element the instance keeps is what Layer_Find and Layer_RemoveInstance's lookup would give.
    if (LayerElementInstance* kept = KeptElement(this, instance)) {
        TakeInstanceOff(this, kept->layer, kept, instance);
        return;
    }
    if (CRoomLayer* layer = Layer_Find(this, instance->layer)) {
        Layer_RemoveInstance(this, layer, instance);
        return;
    }
    // The id names no layer of this room, so just the marks are cleared. With the flag left set,
    // Layer_PlaceInstance would refuse to place the instance again.
    instance->flags &= ~INSTANCE_FLAG_ON_LAYER;
    instance->layer = -1;
}

namespace {

// The move of an instance element to the managed layer of its new depth, as taking the instance
// off its layer and placing it again would make it (the element leaves its layer, which goes if it
// was managed and is left empty, and a fresh element with the next id joins the target layer where
// a new one would), but on the same record, which keeps its entry in the instance map: no map
// removal and insertion for the instance, no record back to the pool and out again. Only outside
// walks over the layers (a walk holding the element steps on through its old links); false, with
// nothing done, where the plain path must run (its checks and messages are its own).
bool MoveInstanceElement(CRoom* room, CRoomLayer* from, CInstance* instance, LayerElementInstance* kept) {
    RoomLayerState& s = room->layers;
    if (Manager().walkDepth != 0 || !Room_GameFormat2() || s.instanceMap.Capacity() == 0) return false;
    LayerElementInstance* element = kept != nullptr ? kept : s.instanceMap.Get(instance->id, nullptr);
    if (element == nullptr || element->layer != from || element->instance != instance ||
        element->instanceId != instance->id) {
        return false;
    }
    // Off the old layer, as Layer_RemoveInstance takes it.
    s.elementMap.Remove(element->id);
    if (s.elementCache == element) s.elementCache = nullptr;
    UnlinkElement(from, element);
    // Already off its old layer at this point, so destroying that layer below cannot release this
    // record with it.
    element->layer = nullptr;
    instance->flags &= ~INSTANCE_FLAG_ON_LAYER;
    instance->layer = -1;
    if (from->managed && from->elementCount == 0) Layer_Destroy(room, from->id);
    // Onto the managed layer of the depth, as Layer_PlaceInstance finds or makes it.
    const int32_t depth = static_cast<int32_t>(instance->depth);
    // Searched after the old layer may have been destroyed, so the result cannot be a layer that
    // is about to go.
    CRoomLayer* target = nullptr;
    for (CRoomLayer* at = room->layers.first; at != nullptr && at->depth <= depth; at = at->next) {
        if (at->depth == depth && at->managed) {
            target = at;
            break;
        }
    }
    if (target == nullptr) target = Layer_CreateManaged(room, depth);
    // The record starts again as a new element's, as Layer_AddInstanceElement makes it.
    *element = LayerElementInstance{};
    element->type = kElementInstance;
    // The element counts as new, so an element id kept from before the move no longer finds it.
    element->id = Manager().nextElementId++;
    element->instanceId = instance->id;
    BindInstance(element, instance);
    instance->flags |= INSTANCE_FLAG_ON_LAYER;
    instance->layer = target->id;
    instance->depth = float(target->depth);
    element->prepared = true;
    // Linked as Layer_InsertElement links it; the instance map's entry already names the record.
    if ((instance->flags & INSTANCE_FLAG_IN_DEACTIVATED_LIST) != 0) {
        LinkElementAfter(target, element, target->lastElement);
    } else {
        LinkElementAfter(target, element, nullptr);
    }
    element->layer = target;
    s.elementMap.Insert(element->id, element);
    return true;
}

}  // namespace

// Brings the element in line with a depth changed on the instance: the whole layer moves, or the
// element moves to another layer. A change smaller than a whole step, such as 100.6 on layer 100,
// gives the same integer depth and leaves both as they are.
void Layer_UpdateInstanceDepth(CRoom* room, CInstance* instance) {
    if (room == nullptr || instance == nullptr || (instance->flags & INSTANCE_FLAG_ON_LAYER) == 0) return;
    // The element the instance keeps gives the layer Layer_Find would, and the record the move looks up.
    LayerElementInstance* kept = KeptElement(room, instance);
    CRoomLayer* layer = kept != nullptr ? kept->layer : Layer_Find(room, instance->layer);
    if (layer == nullptr) return;
    const int32_t depth = static_cast<int32_t>(instance->depth);
    if (depth == layer->depth) return;
    // An instance alone on its managed layer can take the layer with it when the step is below 20.
    // From 100 to 105 the layer is simply moved, and no layer is made or destroyed.
    if (std::fabs(instance->depth - float(layer->depth)) < 20.0f && layer->managed && layer->elementCount == 1) {
        const LayerElement* only = layer->firstElement;
        if (only->type == kElementInstance && static_cast<const LayerElementInstance*>(only)->instance == instance) {
            // May merge the layer into another one and free it. MergeInto has then set the
            // instance's layer id, and neither the layer nor the element is used here afterwards.
            Layer_SetDepth(room, layer, depth, true);
        }
        return;
    }
    if (MoveInstanceElement(room, layer, instance, kept)) return;
    room->RemoveInstanceFromLayer(instance);
    // With -1, Layer_PlaceInstance goes by the depth and does not look for the old layer.
    instance->layer = -1;
    Layer_PlaceInstance(room, instance);
}

// Moves the element within its own layer after the instance was activated or deactivated: to the
// end when deactivated, to the front when active. A reactivated instance therefore does not return
// to its former place.
void Layer_UpdateInstanceActivation(CRoom* room, CInstance* instance) {
    if (!Room_GameFormat2() || room == nullptr || instance == nullptr) return;
    if ((instance->flags & INSTANCE_FLAG_ON_LAYER) == 0 || room->layers.instanceMap.Capacity() == 0) return;
    LayerElementInstance* element = room->layers.instanceMap.Get(instance->id, nullptr);
    if (element == nullptr || element->layer == nullptr) return;
    CRoomLayer* layer = element->layer;
    UnlinkElement(layer, element);
    if ((instance->flags & INSTANCE_FLAG_DEACTIVATED) != 0) {
        LinkElementAfter(layer, element, layer->lastElement);
    } else {
        LinkElementAfter(layer, element, nullptr);
    }
}

// Answers from the map without needing the instance itself, so an element still waiting for its
// instance also gives its layer. The result is -1 when there is none.
int32_t Layer_GetInstanceLayerId(CRoom* room, int32_t instanceId) {
    if (room == nullptr || room->layers.instanceMap.Capacity() == 0) return -1;
    const LayerElementInstance* element = room->layers.instanceMap.Get(instanceId, nullptr);
    return element != nullptr && element->layer != nullptr ? element->layer->id : -1;
}

// ---------------------------------------------------------------- rooms

void Room_PrepareLayers(CRoom* room) {
    // Works in three passes: elements already on layers are prepared, then instances that are
    // still on no layer are placed, and finally the elements of deactivated instances are moved
    // behind the others.
    if (room == nullptr || !Room_GameFormat2()) return;
    for (CRoomLayer* layer = room->layers.first; layer != nullptr; layer = layer->next) {
        for (LayerElement* e = layer->firstElement; e != nullptr;) {
            // Read beforehand, since preparing a sequence element may remove it.
            LayerElement* next = e->next;
            Layer_PrepareElement(room, layer, e);
            e = next;
        }
    }
    ChainHash<CInstance>& table = InstanceIdMap();
    // Gathered first and placed after the map has been walked, so that nothing placing does can
    // disturb the iteration.
    std::vector<CInstance*> unplaced;
    for (auto* node = table.First(); node != nullptr; node = table.Next(node)) {
        if ((node->value->flags & INSTANCE_FLAG_ON_LAYER) == 0) unplaced.push_back(node->value);
    }
    for (CInstance* instance : unplaced) Layer_PlaceInstance(room, instance);
    for (CRoomLayer* layer = room->layers.first; layer != nullptr; layer = layer->next) {
        // Deactivated instances' elements go to the end, visited from the last so their order holds.
        std::vector<LayerElement*> moving;
        for (LayerElement* e = layer->lastElement; e != nullptr; e = e->previous) {
            if (DeactivatedInstanceElement(e)) moving.push_back(e);
        }
        for (LayerElement* e : moving) {
            UnlinkElement(layer, e);
            LinkElementAfter(layer, e, layer->lastElement);
        }
    }
}

// Cuts the ties to instances and sequences but keeps layers, elements and maps, so the room can be
// prepared again.
void Room_UnprepareLayers(CRoom* room) {
    if (room == nullptr) return;
    for (CRoomLayer* layer = room->layers.first; layer != nullptr; layer = layer->next) {
        for (LayerElement* e = layer->firstElement; e != nullptr; e = e->next) Layer_UnprepareElement(room, e);
    }
    Layer_FreeScriptInstance();
}

// Releases elements without destroying their instances, which are merely marked as being on no
// layer.
void Room_FreeLayers(CRoom* room) {
    if (room == nullptr) return;
    RoomLayerState& s = room->layers;
    while (CRoomLayer* layer = s.first) {
        while (LayerElement* element = layer->firstElement) Layer_ReleaseElement(room, layer, element, false);
        UnlinkLayer(room, layer);
        FreeLayerRecord(layer);
    }
    // Fresh maps have a capacity of 0, which tells EnsureMaps to set them up again if the room is
    // used once more.
    s.layerMap = IntPtrMapOf<CRoomLayer>();
    s.elementMap = IntPtrMapOf<LayerElement>();
    s.instanceMap = IntPtrMapOf<LayerElementInstance>();
    s.elementCache = nullptr;
    s.layerCache = nullptr;
}

// The destination is emptied first, so the source must be a different room. Layers and elements
// keep their source ids, so the id counters do not move.
void Room_CopyLayers(CRoom* destination, const CRoom* source) {
    if (destination == nullptr || source == nullptr) return;
    Room_FreeLayers(destination);
    EnsureMaps(destination);
    destination->ClearEffectLayerIds();
    for (const CRoomLayer* from = source->layers.first; from != nullptr; from = from->next) {
        CRoomLayer* layer = ThePools().layers.Take();
        // Sets the id and name that the lines below depend on for the effect list, the element
        // names and the layer map.
        SetLayerFromSource(layer, from);
        if (RValue_Kind(layer->effect) == VALUE_OBJECT) destination->AddEffectLayerId(layer->id);
        // Elements in list order, each inserted as a new element would be.
        for (const LayerElement* e = from->firstElement; e != nullptr; e = e->next) {
            if (LayerElement* copy = CopyElement(e)) {
                // Elements named after an owned layer name take the copy's name.
                if (from->ownedName != nullptr && copy->name == from->ownedName) copy->name = layer->name;
                // No copied instance element is bound yet, so none counts as active and each
                // insert lands at the front: a source list A, B, C becomes C, B, A.
                Layer_InsertElement(destination, layer, copy, false);
            }
        }
        // Appended without a search by depth, since the source list is already in order. The
        // elements could go in before this, because inserting them needs the room's maps and not
        // its layer list.
        LinkLayerBefore(destination, layer, nullptr);
        destination->layers.layerMap.Insert(layer->id, layer);
        destination->layers.layerCache = nullptr;
    }
}

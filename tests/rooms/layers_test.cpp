// Layers and layer elements: ids, depth order, managed layers of instances, element order, tilemap
// resizing and destroying a layer with its instances.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/base/console.h"
#include "objects/objects_test_support.h"
#include "core/runtime/rvalue.h"
#include "rooms/layer_data.h"
#include "rooms/layer_operations.h"
#include "rooms/layers.h"
#include "rooms/room.h"
#include "rooms/room_variables.h"
#include "rooms/rooms_entry.h"

namespace {

class Layers : public InstanceFixture {
protected:
    void SetUp() override {
        InstanceFixture::SetUp();
        m_format2 = Room_GameFormat2();
        Room_SetGameFormat2(true);
        Layer_ResetManager();
        Layer_InitPools();
        Console_SetCapture(&Capture);
        Console_EnableDebugConsole(true);
        s_console.clear();
        Define(2);
        Link();
    }
    void TearDown() override {
        Console_SetCapture(nullptr);
        Console_EnableDebugConsole(false);
        Room_FreeLayers(room);
        Room_SetGameFormat2(m_format2);
        InstanceFixture::TearDown();
    }
    static void Capture(const char* text) { s_console += text; }

    std::vector<int32_t> Order() const {
        std::vector<int32_t> ids;
        for (CRoomLayer* l = room->layers.first; l != nullptr; l = l->next) ids.push_back(l->id);
        return ids;
    }
    static std::vector<int32_t> Elements(const CRoomLayer* layer) {
        std::vector<int32_t> ids;
        for (LayerElement* e = layer->firstElement; e != nullptr; e = e->next) ids.push_back(e->id);
        return ids;
    }
    CInstance* Create(double depth) {
        CInstance* made = Instance_FindById(RefId(Call("instance_create_depth", nullptr, {Num(0), Num(0), Num(depth), Num(0)})));
        if (made != nullptr) m_made.push_back(made);
        return made;
    }
    CRoomLayer* LayerOf(const CInstance* instance) { return Layer_Find(room, instance->layer); }

    static inline std::string s_console;
    bool m_format2 = true;
};

TEST_F(Layers, NewLayersFollowEqualDepthsAndMovedLayersKeepTheDepthOrder) {
    Layer_SetDataMaxId(9);
    CRoomLayer* a = Layer_Create(room, 10, "a");
    CRoomLayer* b = Layer_Create(room, 10, "b");
    CRoomLayer* c = Layer_Create(room, 20, "c");
    CRoomLayer* d = Layer_Create(room, 5, nullptr);
    EXPECT_EQ(a->id, 10);  // after the highest id of the room data
    EXPECT_EQ(Order(), (std::vector<int32_t>{d->id, a->id, b->id, c->id}));
    struct Case {
        CRoomLayer* layer;
        int32_t depth;
        std::vector<int32_t> order;
    };
    const Case cases[] = {
        {c, 10, {d->id, c->id, a->id, b->id}},  // to a smaller depth: before the layers already there
        {d, 10, {c->id, a->id, b->id, d->id}},  // to a greater depth: after them
        {c, 30, {a->id, b->id, d->id, c->id}},
        {a, -1, {a->id, b->id, d->id, c->id}},  // already in place
    };
    for (const Case& k : cases) {
        Layer_SetDepth(room, k.layer, k.depth, true);
        EXPECT_EQ(Order(), k.order) << k.layer->name << " to " << k.depth;
    }
    EXPECT_EQ(Layer_FindByName(room, "B"), b);
    EXPECT_EQ(Layer_FindByName(room, "missing"), nullptr);
}

// A layer found by id is not found any more once it leaves the room, however it leaves; a room whose
// layers are copied afresh gives the new records under the same ids.
TEST_F(Layers, FindingByIdForgetsLayersThatLeft) {
    CRoomLayer* doomed = Layer_Create(room, 10, "doomed");
    const int32_t doomedId = doomed->id;
    ASSERT_EQ(Layer_Find(room, doomedId), doomed);
    Layer_Destroy(room, doomedId);
    EXPECT_EQ(Layer_Find(room, doomedId), nullptr);
    CRoomLayer* reused = Layer_Create(room, 10, "reused");  // the pool gives the record back
    EXPECT_EQ(Layer_Find(room, doomedId), nullptr);
    EXPECT_EQ(Layer_Find(room, reused->id), reused);

    CInstance* merged = Create(200);
    CInstance* kept = Create(205);
    const int32_t mergedLayer = merged->layer;
    ASSERT_EQ(LayerOf(merged)->id, mergedLayer);
    ASSERT_TRUE(Set(merged, "depth", 205));  // its lone managed layer merges into the one at 205
    UpdateActiveLists();
    EXPECT_EQ(Layer_Find(room, mergedLayer), nullptr);
    EXPECT_EQ(LayerOf(merged), LayerOf(kept));

    // Copies keep the ids: the record one room freed is taken by the next copy, id and all.
    CRoom source, copy, other;
    const int32_t onlyId = Layer_Create(&source, 3, "only")->id;
    Room_CopyLayers(&copy, &source);
    ASSERT_NE(Layer_Find(&copy, onlyId), nullptr);
    Room_FreeLayers(&copy);
    Room_CopyLayers(&other, &source);
    EXPECT_EQ(Layer_Find(&copy, onlyId), nullptr);
    EXPECT_EQ(Layer_Find(&other, onlyId), other.layers.first);
    Room_FreeLayers(&other);
    Room_FreeLayers(&source);
}

TEST_F(Layers, NamesMatchWithoutCaseAndTheFirstInDepthOrderWins) {
    CRoomLayer* bullets = Layer_Create(room, 10, "bullets");
    CRoomLayer* field = Layer_Create(room, 20, "Battlefield");
    CRoomLayer* battle = Layer_Create(room, 30, "battle");
    Layer_Create(room, 40, nullptr);
    CRoomLayer* again = Layer_Create(room, 50, "BATTLE");
    const struct {
        const char* name;
        CRoomLayer* found;
    } cases[] = {
        {"BATTLEFIELD", field},  // the first letter differs in case only
        {"bATTLE", battle},      // after two layers of the same first letter; the later equal name loses
        {"Bullets", bullets},
        {"b", nullptr},          // a prefix of several names
        {"battles", nullptr},
        {"attle", nullptr},
        {"", nullptr},
    };
    for (const auto& k : cases) EXPECT_EQ(Layer_FindByName(room, k.name), k.found) << k.name;
    EXPECT_NE(again, battle);
}

TEST_F(Layers, InstancesLandOnTheManagedLayerOfTheirDepthAndMoveWithIt) {
    CRoomLayer* named = Layer_Create(room, 100, "named");
    CInstance* a = Create(100.7);
    ASSERT_NE(a, nullptr);
    CRoomLayer* managed = LayerOf(a);
    ASSERT_NE(managed, nullptr);
    const int32_t managedId = managed->id;
    EXPECT_NE(managed, named);
    EXPECT_TRUE(managed->managed);
    EXPECT_EQ(managed->depth, 100);
    EXPECT_EQ(a->depth, 100.0f);
    CInstance* b = Create(110);
    CRoomLayer* at110 = LayerOf(b);
    const int32_t at110Id = at110->id;  // records go back to the pool and are reused

    // 100 -> 110: the sole instance's managed layer moves and merges into the one at 110.
    ASSERT_TRUE(Set(a, "depth", 110));
    UpdateActiveLists();
    EXPECT_EQ(LayerOf(a), at110);
    EXPECT_EQ(at110->elementCount, 2);
    EXPECT_EQ(Layer_Find(room, managedId), nullptr);
    // 110 -> 130: too far to move the layer; the instance goes to a new managed layer at 130.
    ASSERT_TRUE(Set(b, "depth", 130));
    UpdateActiveLists();
    EXPECT_EQ(LayerOf(b)->depth, 130);
    EXPECT_EQ(at110->elementCount, 1);
    ASSERT_TRUE(Set(a, "depth", 400));
    UpdateActiveLists();
    EXPECT_EQ(Layer_Find(room, at110Id), nullptr) << "an emptied managed layer is destroyed";
}

// A depth change that takes an instance to another managed layer leaves it there as a new element:
// the next element id, at the head of the target (at its end when deactivated), found by the new id
// and by the instance, the old id forgotten. Inside a walk over the layers the same holds.
TEST_F(Layers, ADepthMoveGivesTheInstanceANewElementAtTheHeadOfItsNewLayer) {
    CInstance* resident = Create(300);
    CRoomLayer* target = LayerOf(resident);
    CInstance* sleeper = Create(300);
    sleeper->Deactivate();
    UpdateActiveLists();
    for (const bool inWalk : {false, true}) {
        SCOPED_TRACE(inWalk ? "inside a walk" : "outside walks");
        CInstance* mover = Create(50);
        CInstance* stayer = Create(50);  // keeps the source layer alive
        CRoomLayer* source = LayerOf(mover);
        const int32_t oldId = room->layers.instanceMap.Get(mover->id, nullptr)->id;
        const int32_t expectedId = Layer_NextElementId();
        if (inWalk) Layer_BeginWalk();
        ASSERT_TRUE(Set(mover, "depth", 300));
        UpdateActiveLists();
        if (inWalk) Layer_EndWalk();
        ASSERT_EQ(LayerOf(mover), target);
        EXPECT_EQ(mover->depth, 300.0f);
        const LayerElementInstance* element = room->layers.instanceMap.Get(mover->id, nullptr);
        ASSERT_NE(element, nullptr);
        EXPECT_EQ(element->id, expectedId);
        EXPECT_EQ(element->instance, mover);
        EXPECT_EQ(element->layer, target);
        EXPECT_EQ(Elements(target).front(), expectedId);
        EXPECT_EQ(Elements(target).back(), room->layers.instanceMap.Get(sleeper->id, nullptr)->id);
        CRoomLayer* owner = nullptr;
        EXPECT_EQ(Layer_FindElement(room, expectedId, &owner), element);
        EXPECT_EQ(owner, target);
        EXPECT_EQ(Layer_FindElement(room, oldId, nullptr), nullptr);
        const std::vector<int32_t> left = Elements(source);  // the last round's stayer is there too
        EXPECT_EQ(left.front(), room->layers.instanceMap.Get(stayer->id, nullptr)->id);
        EXPECT_EQ(std::count(left.begin(), left.end(), oldId), 0);
        EXPECT_EQ(Layer_GetInstanceLayerId(room, mover->id), target->id);
    }
    // A deactivated instance's element joins the end of its new layer; the emptied layer goes.
    CInstance* lone = Create(700);
    const int32_t loneLayer = LayerOf(lone)->id;
    lone->Deactivate();
    UpdateActiveLists();
    ASSERT_TRUE(Set(lone, "depth", 300));
    UpdateActiveLists();
    EXPECT_EQ(Elements(target).back(), room->layers.instanceMap.Get(lone->id, nullptr)->id);
    EXPECT_EQ(Layer_Find(room, loneLayer), nullptr);
}

// However an instance's element came to be where it is (made, moved by a depth change or a merge,
// moved between layers, re-homed by preparing a waiting element, unbound and bound again, its record
// given to another instance), taking the instance off its layer removes exactly that element: out of
// both maps and its layer, a managed layer left empty destroyed, the other instances' elements kept.
// Each path runs outside walks and inside one (records released then wait for the walk's end).
TEST_F(Layers, TakingAnInstanceOffRemovesTheElementEveryPathLeftItIn) {
    CRoomLayer* named = Layer_Create(room, 40, "named");
    CInstance* bystander = Create(300);
    const int32_t bystanderElement = room->layers.instanceMap.Get(bystander->id, nullptr)->id;
    struct Path {
        const char* name;
        void (*run)(CRoom* room, CRoomLayer* named, CInstance* x, CInstance* y);
    };
    const Path paths[] = {
        {"made", [](CRoom*, CRoomLayer*, CInstance*, CInstance*) {}},
        {"depth move to another managed layer",
         [](CRoom*, CRoomLayer*, CInstance* x, CInstance*) {
             ASSERT_TRUE(Set(x, "depth", 300));
             UpdateActiveLists();
         }},
        {"depth move merging its layer into another",
         [](CRoom*, CRoomLayer*, CInstance* x, CInstance*) {
             ASSERT_TRUE(Set(x, "depth", 510));
             UpdateActiveLists();
         }},
        {"moved to a named layer",
         [](CRoom* room, CRoomLayer* named, CInstance* x, CInstance*) {
             Layer_MoveElement(room, room->layers.instanceMap.Get(x->id, nullptr), named);
         }},
        {"re-homed by a waiting element prepared on another layer",
         [](CRoom* room, CRoomLayer* named, CInstance* x, CInstance*) {
             auto* waiting = static_cast<LayerElementInstance*>(Layer_NewElement(kElementInstance));
             waiting->instanceId = x->id;
             Layer_AddElement(room, named, waiting, true);
             ASSERT_EQ(x->layer, named->id);
         }},
        {"unbound and bound again",
         [](CRoom* room, CRoomLayer*, CInstance* x, CInstance*) {
             LayerElementInstance* element = room->layers.instanceMap.Get(x->id, nullptr);
             CRoomLayer* layer = element->layer;
             Layer_UnprepareElement(room, element);
             ASSERT_EQ(x->flags & INSTANCE_FLAG_ON_LAYER, 0u);
             Layer_PrepareElement(room, layer, element);
         }},
        {"its record released and taken by another instance, the instance placed again",
         [](CRoom* room, CRoomLayer*, CInstance* x, CInstance* y) {
             room->RemoveInstanceFromLayer(y);
             Layer_RemoveElement(room, room->layers.instanceMap.Get(x->id, nullptr)->id, false, false);
             Layer_PlaceInstance(room, y);  // outside walks, on x's old record
             Layer_PlaceInstance(room, x);
         }},
    };
    for (const bool inWalk : {false, true}) {
        for (const Path& path : paths) {
            SCOPED_TRACE(std::string(path.name) + (inWalk ? ", inside a walk" : ""));
            CInstance* x = Create(500);
            CInstance* y = Create(510);
            ASSERT_TRUE(x != nullptr && y != nullptr);
            if (inWalk) Layer_BeginWalk();
            path.run(room, named, x, y);
            CRoomLayer* layer = LayerOf(x);
            ASSERT_NE(layer, nullptr);
            const LayerElementInstance* element = room->layers.instanceMap.Get(x->id, nullptr);
            ASSERT_NE(element, nullptr);
            ASSERT_EQ(element->layer, layer);
            const int32_t layerId = layer->id, elementId = element->id;
            const int32_t othersThere = layer->elementCount - 1;
            room->RemoveInstanceFromLayer(x);
            if (inWalk) Layer_EndWalk();
            EXPECT_EQ(x->flags & INSTANCE_FLAG_ON_LAYER, 0u);
            EXPECT_EQ(x->layer, -1);
            EXPECT_EQ(room->layers.instanceMap.Get(x->id, nullptr), nullptr);
            EXPECT_EQ(Layer_FindElement(room, elementId, nullptr), nullptr);
            if (CRoomLayer* still = Layer_Find(room, layerId)) {
                EXPECT_EQ(still->elementCount, othersThere);
                const std::vector<int32_t> left = Elements(still);
                EXPECT_EQ(std::count(left.begin(), left.end(), elementId), 0);
            } else {
                EXPECT_EQ(othersThere, 0) << "only an emptied managed layer goes";
            }
            EXPECT_EQ(room->layers.instanceMap.Get(bystander->id, nullptr)->id, bystanderElement);
            // The other instance's element is still the one its maps and its layer give.
            const LayerElementInstance* other = room->layers.instanceMap.Get(y->id, nullptr);
            ASSERT_NE(other, nullptr);
            EXPECT_EQ(other->instance, y);
            EXPECT_EQ(other->layer, LayerOf(y));
            room->RemoveInstanceFromLayer(y);
            EXPECT_EQ(room->layers.instanceMap.Get(y->id, nullptr), nullptr);
            EXPECT_EQ(y->flags & INSTANCE_FLAG_ON_LAYER, 0u);
        }
    }
}

// An element unbound while its instance could not be found by id (as a kept room's instances leave
// the id table) leaves the instance flagged on its layer; the record then goes back to its pool and
// is taken by the next instance placed. Taking the first instance off its layer finds no element of
// its own and leaves the other instance's element where it is.
TEST_F(Layers, AnElementRecordTakenByAnotherInstanceIsNotTheFirstOnesAnyMore) {
    CInstance* x = Create(600);
    LayerElementInstance* record = room->layers.instanceMap.Get(x->id, nullptr);
    ASSERT_NE(record, nullptr);
    const int32_t xLayer = x->layer;
    InstanceIdMap_Remove(x);
    Layer_UnprepareElement(room, record);
    ASSERT_NE(x->flags & INSTANCE_FLAG_ON_LAYER, 0u);
    Layer_RemoveElement(room, record->id, false, false);
    CInstance* y = Create(600);
    ASSERT_EQ(room->layers.instanceMap.Get(y->id, nullptr), record) << "the pool gives the record back first";
    ASSERT_EQ(y->layer, xLayer);
    room->RemoveInstanceFromLayer(x);
    EXPECT_EQ(room->layers.instanceMap.Get(y->id, nullptr), record);
    EXPECT_EQ(record->instance, y);
    EXPECT_EQ(Elements(LayerOf(y)), std::vector<int32_t>{record->id});
    InstanceIdMap().Insert(x->id, x);
}

TEST_F(Layers, AddingAnInstanceTwiceChangesNothingAndIsReported) {
    CRoomLayer* layer = Layer_Create(room, 0, "main");
    CInstance* a = Create(50);
    CRoomLayer* before = LayerOf(a);
    Layer_AddInstanceElement(room, layer, a);
    EXPECT_EQ(LayerOf(a), before);
    // An element in the instance map already holding an instance.
    a->flags &= ~INSTANCE_FLAG_ON_LAYER;
    Layer_AddInstanceElement(room, layer, a);
    EXPECT_NE(s_console.find("Attempting to add instance " + std::to_string(a->id) + " multiple times to a layer"),
              std::string::npos);
    a->flags |= INSTANCE_FLAG_ON_LAYER;
}

TEST_F(Layers, ElementsKeepActiveInstancesFirstOthersNextDeactivatedLast) {
    CRoomLayer* layer = Layer_Create(room, 0, "main");
    std::vector<CInstance*> made;
    for (int i = 0; i < 3; ++i) {
        made.push_back(room->CreateInstanceOnLayer(0, 0, layer, 0));
        m_made.push_back(made.back());
    }
    made[2]->Deactivate();
    UpdateActiveLists();
    const int32_t first = Layer_AddElement(room, layer, Layer_NewElement(kElementSprite), false);
    std::vector<int32_t> order = Elements(layer);
    ASSERT_EQ(order.size(), 4u);
    EXPECT_EQ(order[2], first);
    EXPECT_EQ(room->layers.instanceMap.Get(made[2]->id, nullptr)->id, order[3]);
    const int32_t second = Layer_AddElement(room, layer, Layer_NewElement(kElementSprite), false);
    order = Elements(layer);
    EXPECT_EQ(order[2], second);
    EXPECT_EQ(order[3], first);
    CRoomLayer* owner = nullptr;
    EXPECT_EQ(Layer_FindElement(room, first, &owner)->id, first);
    EXPECT_EQ(owner, layer);
    Layer_RemoveElement(room, first, true, false);
    EXPECT_EQ(Layer_FindElement(room, first, nullptr), nullptr);
}

TEST_F(Layers, TilemapWithoutCellsGetsEmptyCellsOnItsFirstWrite) {
    auto* map = static_cast<LayerElementTilemap*>(Layer_NewElement(kElementTilemap));
    map->width = 3;
    map->height = 2;
    map->SetCell(1, 1, 9);
    ASSERT_NE(map->cells, nullptr);
    const std::vector<uint32_t> cells(map->cells, map->cells + 6);
    EXPECT_EQ(cells, (std::vector<uint32_t>{0, 0, 0, 0, 9, 0}));
    Layer_FreeElementRecord(map);
}

TEST_F(Layers, TilemapsResizeKeepingCellsAtTheirCoordinates) {
    auto* map = static_cast<LayerElementTilemap*>(Layer_NewElement(kElementTilemap));
    ASSERT_TRUE(Tilemap_Resize(map, 3, 2));
    for (int32_t y = 0; y < 2; ++y) {
        for (int32_t x = 0; x < 3; ++x) map->SetCell(x, y, uint32_t(10 * y + x + 1));
    }
    struct Case {
        int32_t w, h;
        std::vector<uint32_t> cells;
    };
    const Case cases[] = {
        {4, 3, {1, 2, 3, 0, 11, 12, 13, 0, 0, 0, 0, 0}},  // grown: added cells are empty
        {2, 2, {1, 2, 11, 12}},                           // shrunk: cells outside go
        {0, -5, {1}},                                     // sizes below 1 become 1
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Tilemap_Resize(map, c.w, c.h));
        std::vector<uint32_t> cells;
        for (int32_t y = 0; y < map->height; ++y) {
            for (int32_t x = 0; x < map->width; ++x) cells.push_back(map->Cell(x, y));
        }
        EXPECT_EQ(cells, c.cells) << c.w << " x " << c.h;
    }
    EXPECT_FALSE(Tilemap_Resize(map, 1 << 20, 1 << 20));
    EXPECT_EQ(map->width * map->height, 1);
    Layer_FreeElementRecord(map);
}

TEST_F(Layers, DestroyingALayerDestroysItsInstancesOnceEvenWhenAnEventDestroysItAgain) {
    Def(0)->AddEvent(EVENT_DESTROY, 0, 70);
    CRoomLayer* layer = Layer_Create(room, 0, "doomed");
    const int32_t id = layer->id;
    for (int i = 0; i < 2; ++i) m_made.push_back(room->CreateInstanceOnLayer(0, 0, layer, 0));
    static int32_t s_layer;
    static CRoom* s_room;
    s_layer = id;
    s_room = room;
    s_onRun = [](CEvent*, CInstance*, CInstance*) { Layer_Destroy(s_room, s_layer); };
    s_runs.clear();
    Layer_Destroy(room, id);
    EXPECT_EQ(s_runs.size(), 2u);
    EXPECT_EQ(Layer_Find(room, id), nullptr);
    for (CInstance* made : m_made) {
        EXPECT_NE(made->flags & INSTANCE_FLAG_DESTROYED, 0u);
        EXPECT_EQ(made->flags & INSTANCE_FLAG_ON_LAYER, 0u);
    }
}

TEST_F(Layers, ARoomCopyKeepsIdsAndTheRunningRoomBindsWaitingInstanceElements) {
    CRoom source;
    CRoomLayer* layer = Layer_Create(&source, 7, "inst");
    auto* waiting = static_cast<LayerElementInstance*>(Layer_NewElement(kElementInstance));
    waiting->instanceId = 123456;
    const int32_t elementId = Layer_AddElement(&source, layer, waiting, false);
    Room_CopyLayers(room, &source);
    ASSERT_EQ(Order(), std::vector<int32_t>{layer->id});
    EXPECT_EQ(Layer_GetInstanceLayerId(room, 123456), layer->id);
    auto* instance = new CInstance(0, 0, 123456, 0, true);
    InstanceIdMap().Insert(instance->id, instance);
    room->active.Append(instance);
    m_made.push_back(instance);
    Room_PrepareLayers(room);
    EXPECT_EQ(instance->layer, layer->id);
    EXPECT_EQ(room->layers.instanceMap.Get(123456, nullptr)->id, elementId);
    Room_UnprepareLayers(room);
    EXPECT_EQ(instance->flags & INSTANCE_FLAG_ON_LAYER, 0u);
    Room_FreeLayers(&source);
}

TEST_F(Layers, SavedLayersReadBackWithTheirElementsAndACutRecordIsRefused) {
    CRoomLayer* named = Layer_Create(room, 30, "Scenery");
    named->xOffset = 2.5f;
    named->visible = false;
    auto* back = static_cast<LayerElementBackground*>(Layer_NewElement(kElementBackground));
    back->properties = new BackgroundProperties();
    back->properties->spriteIndex = 4;
    back->properties->blend = 0x102030;
    back->properties->alpha = 0.5f;
    Layer_AddElement(room, named, back, false);
    auto* map = static_cast<LayerElementTilemap*>(Layer_NewElement(kElementTilemap));
    ASSERT_TRUE(Tilemap_Resize(map, 2, 2));
    map->tileSet = 1;
    for (int32_t i = 0; i < 4; ++i) map->SetCell(i % 2, i / 2, uint32_t(i + 7));
    Layer_AddElement(room, named, map, false);
    auto* sprite = static_cast<LayerElementSprite*>(Layer_NewElement(kElementSprite));
    sprite->spriteIndex = 3;
    sprite->imageIndex = 5;  // not saved
    sprite->blend = int32_t(0xFF00FF00u);
    sprite->x = 12;
    Layer_AddElement(room, named, sprite, false);
    auto* tile = static_cast<LayerElementTile*>(Layer_NewElement(kElementTile));
    tile->spriteIndex = 6;
    tile->sourceLeft = 16;
    Layer_AddElement(room, named, tile, false);
    Layer_Create(room, 40, nullptr);

    ByteValueBuffer saved;
    ASSERT_EQ(Room_LayerCount(room), 2);
    for (int32_t i = 0; i < 2; ++i) Layer_SaveToBuffer(room, i, saved);
    CRoom copy;
    saved.Seek(0);
    ASSERT_TRUE(Layer_LoadFromBuffer(&copy, saved));
    ASSERT_TRUE(Layer_LoadFromBuffer(&copy, saved));
    EXPECT_EQ(saved.Remaining(), 0);
    CRoomLayer* loaded = Layer_Find(&copy, named->id);
    ASSERT_NE(loaded, nullptr);
    EXPECT_STREQ(loaded->name, "Scenery");
    EXPECT_EQ(loaded->depth, 30);
    EXPECT_EQ(loaded->xOffset, 2.5f);
    EXPECT_FALSE(loaded->visible);
    std::vector<int32_t> kinds;
    for (LayerElement* e = loaded->firstElement; e != nullptr; e = e->next) {
        kinds.push_back(e->type);
        if (e->type == kElementBackground) {
            const BackgroundProperties* p = static_cast<LayerElementBackground*>(e)->properties;
            EXPECT_EQ(p->spriteIndex, 4);
            EXPECT_EQ(p->blend, 0x102030);
            EXPECT_EQ(p->alpha, 0.5f);
        } else if (e->type == kElementTilemap) {
            auto* m = static_cast<LayerElementTilemap*>(e);
            EXPECT_EQ(m->tileSet, 1);
            ASSERT_EQ(m->width * m->height, 4);
            EXPECT_EQ(m->Cell(1, 1), 10u);
        } else if (e->type == kElementSprite) {
            auto* s = static_cast<LayerElementSprite*>(e);
            EXPECT_EQ(s->spriteIndex, 3);
            EXPECT_EQ(s->imageIndex, 0.0f);
            EXPECT_EQ(uint32_t(s->blend), 0xFF00FF00u);
            EXPECT_EQ(s->x, 12.0f);
        } else if (e->type == kElementTile) {
            EXPECT_EQ(static_cast<LayerElementTile*>(e)->sourceLeft, 16);
        }
    }
    std::sort(kinds.begin(), kinds.end());
    EXPECT_EQ(kinds, (std::vector<int32_t>{kElementBackground, kElementSprite, kElementTilemap, kElementTile}));
    // The layer without a name comes back with an empty one.
    ASSERT_NE(copy.layers.first->next, nullptr);
    EXPECT_STREQ(copy.layers.first->next->name != nullptr ? copy.layers.first->next->name : "", "");
    Room_FreeLayers(&copy);
    for (size_t size = 0; size + 1 < saved.Size(); size += 5) {
        ByteValueBuffer cut(saved.Data(), size);
        CRoom partial;
        EXPECT_FALSE(Layer_LoadFromBuffer(&partial, cut) && Layer_LoadFromBuffer(&partial, cut)) << size;
        Room_FreeLayers(&partial);
    }
}

// The depth-change list keeps each instance once, in the order of its first listing, through many
// adds, removals and clears (the membership table grows, wraps and shifts entries back on removal).
TEST(DepthChangeList, KeepsEachInstanceOnceInOrderThroughAddsRemovalsAndClears) {
    // Only the addresses are listed and compared; nothing reads the records.
    alignas(CInstance) static unsigned char records[300][sizeof(CInstance)];
    auto at = [](size_t i) { return reinterpret_cast<CInstance*>(records[i]); };
    Layer_ClearDepthChanges();
    std::vector<CInstance*> model;
    std::mt19937 random(7);
    for (int step = 0; step < 6000; ++step) {
        CInstance* instance = at(random() % 300);
        const uint32_t action = random() % 100;
        if (action < 60) {
            Layer_AddDepthChange(instance);
            if (std::find(model.begin(), model.end(), instance) == model.end()) model.push_back(instance);
        } else if (action < 99) {
            Layer_RemoveDepthChange(instance);
            std::erase(model, instance);
        } else {
            Layer_ClearDepthChanges();
            model.clear();
        }
        ASSERT_EQ(Layer_DepthChangeCount(), int32_t(model.size())) << "step " << step;
        for (size_t i = 0; i < model.size(); ++i) ASSERT_EQ(Layer_DepthChanges()[i], model[i]) << "step " << step;
    }
    Layer_ClearDepthChanges();
}

// After a busy frame the membership table stays large, and a quiet frame's few instances are cleared
// one by one: each must be forgotten, so that listing it again lists it (a slot left behind would
// refuse it as listed already).
TEST(DepthChangeList, AQuietFrameAfterABusyOneIsForgottenWhole) {
    alignas(CInstance) static unsigned char records[400][sizeof(CInstance)];
    auto at = [](size_t i) { return reinterpret_cast<CInstance*>(records[i]); };
    Layer_ClearDepthChanges();
    for (size_t i = 0; i < 400; ++i) Layer_AddDepthChange(at(i));
    ASSERT_EQ(Layer_DepthChangeCount(), 400);
    Layer_ClearDepthChanges();
    for (int frame = 0; frame < 3; ++frame) {
        for (size_t i = 0; i < 40; i += 3) Layer_AddDepthChange(at(i));
        ASSERT_EQ(Layer_DepthChangeCount(), 14) << frame;
        Layer_ClearDepthChanges();
        ASSERT_EQ(Layer_DepthChangeCount(), 0) << frame;
    }
    for (size_t i = 0; i < 400; ++i) Layer_AddDepthChange(at(i));
    EXPECT_EQ(Layer_DepthChangeCount(), 400);
    Layer_ClearDepthChanges();
}

}  // namespace

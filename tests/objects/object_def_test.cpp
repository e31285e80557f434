/*
 * Definitions written as plain records are turned into an OBJT chunk, loaded into the object
 * table, and compared with what the records asked for. A test first fills the record table and the
 * code names, then calls Load, and from there works on CObjectDef pointers taken from the table.
 * Those pointers share state with each other: inherited handlers are the ancestor's own event
 * objects, and an instance sits in the lists of its object and its object's ancestors. Several
 * tests therefore change or delete one definition and watch the others. The malformed cases patch
 * single words of a good chunk and expect a refusal that leaves the table alone.
 */
#include "objects/object_def.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/base/memory_manager.h"
#include "core/runtime/instance.h"
#include "support/game_data_fixture.h"
#include "object_room_records.h"

using gamedata::AssetTable;
using gamedata::CodeNameTable;
using gamedata::ObjectEventRecord;
using gamedata::ObjectRecord;

namespace {

// The members hold the source side of a load: records, code names and the built bytes. They live
// for one test, so a second Load in the same test writes the same records again, while the object
// table itself is global and is set up and freed around the test.
class ObjectLoadTest : public testing::Test {
protected:
    void SetUp() override { Object_Init(); }
    void TearDown() override { Object_FreeAll(); }

    // Without an index the record table picks one. The tests rely on these counting up from 0 in
    // the order of adding, so obj_7 of ten objects ends up at 7. The assertion inside a helper
    // returns from the helper alone; the calling test goes on.
    void Add(const std::string& name, ObjectRecord record, std::optional<uint32_t> index = std::nullopt) {
        std::string error;
        ASSERT_TRUE(objects.Add(name, std::move(record), index, &error)) << error;
    }
    // The code is given by name and must be in the code table by the time of writing, or the write
    // fails. An empty name is allowed and loads as code index -1.
    static ObjectEventRecord Event(int32_t type, int32_t subtype, const std::string& code) {
        ObjectEventRecord event;
        event.type = type;
        event.subtype = subtype;
        event.code = code;
        return event;
    }
    // The subtype 0 is a placeholder. The other object is named here, and after the load the
    // handler is found under type 4 with that object's index as the subtype.
    static ObjectEventRecord Collision(const std::string& other, const std::string& code) {
        ObjectEventRecord event = Event(4, 0, code);
        event.collisionWith = other;
        return event;
    }
    // Writes the objects into a file and loads its OBJT chunk with the format version.
    bool Load(uint8_t version = gamedata::kBytecodeVersion, std::string* error = nullptr) {
        // Receives messages when the caller passes no error string, so a test that expects success
        // can call Load() bare.
        std::string message;
        EXPECT_TRUE(objects.Resolve(&message)) << message;
        gamedata::GameDataBuilder builder;
        EXPECT_TRUE(gamedata::WriteObjects(builder, objects, code, &message, version)) << message;
        // A false result can come from here as well as from the loader. The expectations above
        // only report a failure and let the function continue.
        if (!file.Build(builder)) return false;
        return Object_LoadChunk(file.image, *file.Find("OBJT"), version, error != nullptr ? error : &message);
    }
    // The name must have been added before, because the optional is dereferenced unchecked.
    int32_t Index(const char* name) { return int32_t(*objects.IndexOf(name)); }

    AssetTable<ObjectRecord> objects{"object"};
    // The order of adding decides the code index: the first name is 0, the next 1, and so on.
    // Tests that compare codeIndex depend on it.
    CodeNameTable code;
    BuiltGameData file;
};

TEST_F(ObjectLoadTest, RecordsRoundTripWithHolesAndTheInternalObject) {
    code.Add("cvx_Object_obj_a_Create_0");
    code.Add("cvx_Object_obj_a_Step_0");
    ObjectRecord a;
    a.sprite = 4;
    a.visible = false;
    a.solid = true;
    a.depth = -20;
    a.persistent = true;
    a.mask = 7;
    a.usesPhysics = true;
    a.shape = 0;
    a.density = 2.5f;
    a.restitution = 0.25f;
    a.collisionGroup = -3;
    a.linearDamping = 0.5f;
    a.angularDamping = 0.75f;
    a.friction = 0.4f;
    a.awake = false;
    a.kinematic = true;
    // A flat run of x, y pairs, so these four numbers are two points and pointCount is expected to
    // be 2.
    a.points = {1, 2, 16, 0};
    a.events = {Event(0, 0, "cvx_Object_obj_a_Create_0"), Event(3, 0, "cvx_Object_obj_a_Step_0"), Event(7, 10, "")};
    Add("obj_a", a, 0);
    ObjectRecord b;
    b.managed = true;
    Add("obj_b", b, 2);  // index 1 stays free
    ASSERT_TRUE(Load());

    // Three slots for indices 0 to 2, the hole included, plus the internal object that the load
    // appends at the end, which is why it sits at 3.
    EXPECT_EQ(Object_Count(), 4);
    EXPECT_EQ(Object_InternalIndex(), 3);
    EXPECT_STREQ(Object_GetName(3), "__QPInternalObject__3");
    // The hole counts towards Object_Count but has no definition, and its name reads as a fixed
    // text instead of a null pointer.
    EXPECT_FALSE(Object_Exists(1));
    EXPECT_STREQ(Object_GetName(1), "<undefined>");
    EXPECT_TRUE(Object_SomeObjectManaged());

    CObjectDef* def = Object_Lookup(0);
    ASSERT_NE(def, nullptr);
    EXPECT_STREQ(def->name, "obj_a");
    EXPECT_EQ(def->spriteIndex, 4);
    // The whole word is compared, so an unexpected flag fails as well as a missing one. Solid and
    // persistent come from the record. The two collision flags are set although no field of the
    // record asks for them.
    EXPECT_EQ(def->flags, OBJECT_FLAG_SOLID | OBJECT_FLAG_PERSISTENT | OBJECT_FLAG_COLLISION_ENABLED |
                              OBJECT_FLAG_COLLISIONS_EXPANDED);
    EXPECT_EQ(def->depth, -20);
    EXPECT_EQ(def->maskIndex, 7);
    EXPECT_TRUE(def->usesPhysics);
    EXPECT_EQ(def->shape, 0);
    EXPECT_FLOAT_EQ(def->density, 2.5f);
    EXPECT_FLOAT_EQ(def->restitution, 0.25f);
    EXPECT_EQ(def->collisionGroup, -3);
    EXPECT_FLOAT_EQ(def->friction, 0.4f);
    EXPECT_FALSE(def->awake);
    EXPECT_TRUE(def->kinematic);
    EXPECT_EQ(def->pointCount, 2);
    EXPECT_EQ(def->physicsPoints, (std::vector<float>{1, 2, 16, 0}));
    // Events keep the code-table index of their compiled function (-1 without code).
    ASSERT_NE(def->FindEvent(0, 0), nullptr);
    EXPECT_EQ(def->FindEvent(0, 0)->codeIndex, 0);
    EXPECT_EQ(def->FindEvent(3, 0)->codeIndex, 1);
    EXPECT_EQ(def->FindEvent(7, 10)->codeIndex, -1);
    // Type 3 has a handler, but for subtype 0. Both halves of the key have to match.
    EXPECT_EQ(def->FindEvent(3, 1), nullptr);
    EXPECT_EQ(def->FindEvent(0, 0)->owner, 0);

    CObjectDef* managed = Object_Lookup(2);
    // Masked, because the load sets other flags on the definition too, as the exact comparison for
    // obj_a shows.
    EXPECT_EQ(managed->flags & OBJECT_FLAG_MANAGED, OBJECT_FLAG_MANAGED);
    EXPECT_EQ(managed->events.Count(), 0);  // an object without events
}

TEST_F(ObjectLoadTest, OlderFormatsFillThePhysicsDefaults) {
    // The record carries values that differ from the defaults, so a field that an older format
    // leaves out shows up as changed after the load.
    ObjectRecord a;
    a.usesPhysics = true;
    a.friction = 0.9f;
    a.awake = false;
    a.kinematic = true;
    a.points = {3, 4};
    a.events = {Event(3, 2, "")};
    Add("obj_a", a);
    code.Add("unused");

    struct Case {
        uint8_t version;
        bool physics;
        float friction;
        bool awake;
        int32_t points;
    };
    // Version 9 brings back what was written. Version 8 keeps physics and the point, but friction
    // 0.9 becomes 0.2, awake turns true and kinematic false. Version 5 has no physics at all, so
    // everything reads as zero or false.
    for (Case c : {Case{9, true, 0.9f, false, 1}, Case{8, true, 0.2f, true, 1}, Case{5, false, 0.0f, false, 0}}) {
        SCOPED_TRACE(int(c.version));
        // The cases share one test, so the table is set up again for each and obj_a is found at
        // index 0 every time.
        Object_Init();
        ASSERT_TRUE(Load(c.version));
        CObjectDef* def = Object_Lookup(0);
        EXPECT_EQ(def->usesPhysics, c.physics);
        EXPECT_FLOAT_EQ(def->friction, c.friction);
        EXPECT_EQ(def->awake, c.awake);
        EXPECT_EQ(def->kinematic, c.version >= 9);
        EXPECT_EQ(def->pointCount, c.points);
        EXPECT_TRUE(def->HasEvent(3, 2));  // the event table is found after either layout
    }
}

TEST_F(ObjectLoadTest, SpriteFieldDropsBit31OnlyWhenBits28To30AreClear) {
    ObjectRecord a;
    // Bit 31 is set and bits 28 to 30 are clear, so the load drops the top bit and leaves 3.
    a.sprite = int32_t(0x80000003u);
    Add("obj_a", a);
    ObjectRecord b;
    // As a word this is 0xFFFFFFFF. Bits 28 to 30 are set, so the value is left whole and still
    // means no sprite; dropping bit 31 would give 0x7FFFFFFF.
    b.sprite = -1;
    Add("obj_b", b);
    ASSERT_TRUE(Load());
    EXPECT_EQ(Object_Lookup(0)->spriteIndex, 3);
    EXPECT_EQ(Object_Lookup(1)->spriteIndex, -1);
    // The dropped bit is not lost: after the load it can be read from this separate word.
    EXPECT_EQ(Object_SpriteMarkerWord() & 0x80000000u, 0x80000000u);
}

TEST_F(ObjectLoadTest, NamesAndAddedObjects) {
    // These take indices 0 to 9, which puts the internal object at 10 and the first object added
    // at run time at 11.
    for (int i = 0; i < 10; ++i) Add("obj_" + std::to_string(i), ObjectRecord{});
    ASSERT_TRUE(Load());
    EXPECT_EQ(Object_FindByName("obj_7"), 7);
    // Lookup by name is case-sensitive and answers -1 when nothing matches.
    EXPECT_EQ(Object_FindByName("OBJ_7"), -1);
    EXPECT_EQ(Object_FindByName("__QPInternalObject__10"), 10);
    EXPECT_EQ(Object_Add(), 11);
    EXPECT_EQ(Object_Add(), 12);
    // Objects added at run time share the internal object's name prefix, followed by their own
    // index.
    EXPECT_STREQ(Object_GetName(12), "__QPInternalObject__12");
    EXPECT_TRUE(Object_Delete(12));
    EXPECT_FALSE(Object_Exists(12));
    EXPECT_TRUE(Object_Delete(12));  // no entry: still true
}

TEST_F(ObjectLoadTest, InheritedEventsKeepTheirOwnerAndOwnHandlersWin) {
    code.Add("grand_step");
    code.Add("grand_draw");
    code.Add("parent_step");
    code.Add("child_draw");
    ObjectRecord grand;
    // Three generations with two event types: the parent overrides the step and the child
    // overrides the draw. Each lookup below thus has a nearer and a farther candidate, and taking
    // the wrong one is visible.
    grand.events = {Event(3, 0, "grand_step"), Event(8, 0, "grand_draw")};
    Add("grand", grand);
    ObjectRecord parent;
    parent.parent = "grand";
    parent.events = {Event(3, 0, "parent_step")};
    Add("parent", parent);
    ObjectRecord child;
    child.parent = "parent";
    child.events = {Event(8, 0, "child_draw")};
    Add("child", child);
    ASSERT_TRUE(Load());
    CObjectDef* c = Object_Lookup(Index("child"));
    CObjectDef* p = Object_Lookup(Index("parent"));
    CObjectDef* g = Object_Lookup(Index("grand"));
    // Nearest ancestor wins; the handler is the ancestor's very CEvent.
    EXPECT_EQ(c->FindEvent(3, 0), p->FindEvent(3, 0));
    // Inheriting does not rewrite the owner. The child's step handler still names the parent as
    // the object that defined it.
    EXPECT_EQ(c->FindEvent(3, 0)->owner, p->objectIndex);
    // The own lookup ignores what was inherited, so a handler found by FindEvent can be missing
    // here.
    EXPECT_EQ(c->FindOwnEvent(3, 0), nullptr);
    // child_draw was the fourth code name added, hence 3; grand_draw would be 1.
    EXPECT_EQ(c->FindEvent(8, 0)->codeIndex, 3);
    EXPECT_EQ(c->FindOwnEvent(8, 0), c->FindEvent(8, 0));
    EXPECT_EQ(p->FindEvent(8, 0), g->FindEvent(8, 0));
    EXPECT_EQ(c->parent, p);
    // Children are keyed by their object index, not by position.
    EXPECT_EQ(p->children.Get(c->objectIndex), c);
    EXPECT_TRUE(c->InheritsFrom(g->objectIndex));
    EXPECT_FALSE(g->InheritsFrom(c->objectIndex));

    c->RemoveInheritedEvents();
    // Of the two handlers the child answered with, the step came from the parent and goes; its own
    // draw stays.
    EXPECT_EQ(c->events.Count(), 1);
    EXPECT_TRUE(c->HasEvent(8, 0));
    c->InheritEvents();
    EXPECT_EQ(c->FindEvent(3, 0), p->FindEvent(3, 0));
}

// The Step, Draw, Create, Destroy and Pre-Create handlers come from a small array kept beside the
// map, and the other types are looked up only where the object has a handler of the type: for every
// key around the array's edges and of the other types, through added, inherited, removed and deleted
// handlers, the answer is the map's.
TEST_F(ObjectLoadTest, HandlersAnswerAsTheMapThroughEveryChange) {
    code.Add("parent_code");
    ObjectRecord parent;
    // Subtypes on both sides of 63/64 and 77/78 are given to parent and child, along with types
    // outside Step and Draw, so that inheritance crosses the borders between the ways a handler is
    // looked up.
    parent.events = {Event(3, 2, "parent_code"), Event(8, 64, "parent_code"), Event(8, 77, "parent_code"),
                     Event(8, 78, "parent_code"), Event(3, 3, "parent_code"), Event(4, 5, "parent_code"),
                     Event(12, 0, "parent_code"), Event(0, 0, "parent_code")};
    Add("parent", parent);
    ObjectRecord child;
    child.parent = "parent";
    child.events = {Event(3, 0, "parent_code"), Event(8, 0, "parent_code"), Event(8, 63, "parent_code"),
                    Event(1, 0, "parent_code")};
    Add("child", child);
    ASSERT_TRUE(Load());
    CObjectDef* p = Object_Lookup(Index("parent"));
    CObjectDef* c = Object_Lookup(Index("child"));
    // The list also holds keys without a handler, such as negative subtypes, a negative type and
    // types 32 and 40. For those both the lookup and the map have to answer null.
    const std::vector<std::pair<int32_t, int32_t>> keys = {
        {3, -1}, {3, 0},  {3, 1},  {3, 2}, {3, 3}, {8, -1}, {8, 0},  {8, 1},  {8, 63}, {8, 64},
        {8, 65}, {8, 72}, {8, 76}, {8, 77}, {8, 78}, {2, 0}, {7, 64}, {4, 0}, {4, 5},  {-5, 0},
        {1, 0},  {12, 0}, {14, 0}, {0, 0}, {31, 1}, {32, 0}, {40, 0}, {4, 9}, {0, 1}, {1, 1}, {14, 1},
        {13, 0}, {15, 0}};
    auto check = [&](const char* stage) {
        for (CObjectDef* def : {p, c}) {
            for (const auto& [type, subtype] : keys) {
                // Pointers are compared, so the lookup must return the very event object in the
                // map, not merely one with equal contents.
                EXPECT_EQ(def->FindEvent(type, subtype), def->events.Get(EventKey(type, subtype), nullptr))
                    << stage << ": object " << def->objectIndex << " event " << type << "," << subtype;
            }
        }
    };
    check("loaded");
    EXPECT_NE(c->FindEvent(3, 2), nullptr);  // inherited
    EXPECT_NE(c->FindEvent(8, 77), nullptr);
    c->AddEvent(3, 1, 0);
    p->AddEvent(8, 72, 0);
    p->AddEvent(4, 9, 0);
    p->AddEvent(14, 0, 0);
    p->AddEvent(1, 1, 0);
    p->AddEvent(31, 1, 0);  // the types' last bit, and a type past them
    p->AddEvent(40, 0, 0);
    check("added");
    // Inherited handlers are taken off before inheriting again. The child then picks up what was
    // added to the parent after the load, such as (8, 72), which is checked further down.
    c->RemoveInheritedEvents();
    check("inherited removed");
    EXPECT_EQ(c->FindEvent(3, 2), nullptr);
    c->InheritEvents();
    check("inherited again");
    EXPECT_NE(c->FindEvent(8, 72), nullptr);
    Object_Delete(p->objectIndex);
    // The comparison is spelled out for the child here because check would also read p, which has
    // just been deleted.
    for (const auto& [type, subtype] : keys)
        EXPECT_EQ(c->FindEvent(type, subtype), c->events.Get(EventKey(type, subtype), nullptr)) << type << "," << subtype;
    // An inherited handler goes with the parent that owned it, while (8, 63) is the child's own
    // and survives. Reset then removes the child's own handlers too.
    EXPECT_EQ(c->FindEvent(8, 77), nullptr);
    EXPECT_NE(c->FindEvent(8, 63), nullptr);
    c->Reset();
    EXPECT_EQ(c->FindEvent(3, 0), nullptr);
    EXPECT_EQ(c->FindEvent(8, 0), nullptr);
}

TEST_F(ObjectLoadTest, CollisionHandlersReachTheOtherObjectsDescendants) {
    for (const char* name : {"a_with_b", "a_with_d"}) code.Add(name);
    Add("obj_b", ObjectRecord{});
    ObjectRecord c;
    c.parent = "obj_b";
    Add("obj_c", c);
    ObjectRecord d;
    d.parent = "obj_b";
    Add("obj_d", d);
    ObjectRecord e;
    e.parent = "obj_d";
    Add("obj_e", e);
    ObjectRecord a;
    // obj_d descends from obj_b, so both handlers could apply to obj_d and to its child obj_e. The
    // nearer one has to win.
    a.events = {Collision("obj_b", "a_with_b"), Collision("obj_d", "a_with_d")};
    Add("obj_a", a);
    ObjectRecord a2;
    a2.parent = "obj_a";
    Add("obj_a_child", a2);
    ASSERT_TRUE(Load());

    CObjectDef* objA = Object_Lookup(Index("obj_a"));
    CEvent* withB = objA->FindEvent(4, Index("obj_b"));
    CEvent* withD = objA->FindEvent(4, Index("obj_d"));
    ASSERT_NE(withB, nullptr);
    ASSERT_NE(withD, nullptr);
    // obj_c has only obj_b above it and gets that handler. obj_e reaches obj_d before obj_b and
    // gets the handler for obj_d, although neither subtype was written in the records.
    EXPECT_EQ(objA->FindEvent(4, Index("obj_c")), withB);
    EXPECT_EQ(objA->FindEvent(4, Index("obj_e")), withD);
    // The child of A gets A's expansion through its parent.
    CObjectDef* child = Object_Lookup(Index("obj_a_child"));
    EXPECT_EQ(child->FindEvent(4, Index("obj_c")), withB);
    EXPECT_EQ(child->FindEvent(4, Index("obj_e")), withD);
    EXPECT_NE(child->flags & OBJECT_FLAG_COLLISIONS_EXPANDED, 0u);
}

TEST_F(ObjectLoadTest, InstanceListsFollowTheParentChain) {
    Add("grand", ObjectRecord{});
    ObjectRecord parent;
    parent.parent = "grand";
    Add("parent", parent);
    ObjectRecord child;
    child.parent = "parent";
    Add("child", child);
    ASSERT_TRUE(Load());
    CObjectDef* c = Object_Lookup(Index("child"));
    CObjectDef* g = Object_Lookup(Index("grand"));
    CObjectDef* p = Object_Lookup(Index("parent"));
    // Made unlinked, then linked by hand, oldest first.
    std::vector<CInstance*> made;
    for (int32_t i = 0; i < 4; ++i) {
        made.push_back(new CInstance(0.0f, 0.0f, 100001 + i, Index("child"), false));
        c->LinkInstance(made.back());
    }
    // Besides collecting ids this checks the list itself: the last node ends the chain, and the
    // stored count equals the number of nodes walked.
    auto ids = [](const InstanceList& list) {
        std::vector<int32_t> out;
        for (InstanceListNode* node = list.first; node != nullptr; node = node->next) out.push_back(node->instance->id);
        if (list.last != nullptr) EXPECT_EQ(list.last->next, nullptr);
        EXPECT_EQ(int32_t(out.size()), list.count);
        return out;
    };
    EXPECT_EQ(ids(c->ownInstances), (std::vector<int32_t>{100004, 100003, 100002, 100001}));  // pushed at the front
    // One link call on the child's definition also enters the instance in the ancestors' lists.
    // The own list of grand stays empty because no instance is exactly of that object.
    EXPECT_EQ(g->instancesWithDescendants.count, 4);
    EXPECT_EQ(g->ownInstances.count, 0);
    // Unlinking from the middle, the front and the back keeps the order of the rest in every list.
    c->UnlinkInstance(made[2]);
    // The order was 100004, 100003, 100002, 100001. The unlink before this took 100003 from the
    // middle; this one takes the front and the next one the back, leaving 100002.
    c->UnlinkInstance(made[3]);
    c->UnlinkInstance(made[0]);
    for (const InstanceList* list : {&c->ownInstances, &c->instancesWithDescendants, &p->instancesWithDescendants,
                                     &g->instancesWithDescendants}) {
        EXPECT_EQ(ids(*list), (std::vector<int32_t>{100002}));
        // With one node left, first and last must be the same node. A stale last pointer would
        // show here.
        EXPECT_EQ(list->last, list->first);
    }
    EXPECT_EQ(made[0]->objectListNodes, nullptr);
    // Unlinking what is not linked changes nothing; linking again puts it at the front.
    c->UnlinkInstance(made[0]);
    c->LinkInstance(made[0]);
    EXPECT_EQ(ids(g->instancesWithDescendants), (std::vector<int32_t>{100001, 100002}));
    // An instance that dies leaves every list, also those of an object it was changed away from.
    made[1]->ChangeObject(Index("grand"));
    // The instance was linked as a child and then changed to grand. Deleting it must leave no node
    // behind in the lists of child and parent, or they would point at freed memory.
    delete made[1];
    EXPECT_EQ(ids(p->instancesWithDescendants), (std::vector<int32_t>{100001}));
    EXPECT_EQ(ids(c->ownInstances), (std::vector<int32_t>{100001}));
    Object_ClearAllInstanceLists();
    EXPECT_EQ(c->ownInstances.count, 0);
    EXPECT_EQ(g->instancesWithDescendants.first, nullptr);
    // Clearing the lists must also empty each instance's own chain of nodes, since the deletes
    // that follow unlink through it.
    EXPECT_EQ(made[0]->objectListNodes, nullptr);
    for (CInstance* instance : {made[0], made[2], made[3]}) delete instance;

    // The mark is set on the grandparent and read on the grandchild, so it has to travel down
    // through the children.
    g->MarkInCollisionTree();
    EXPECT_NE(c->flags & OBJECT_FLAG_KEEP_IN_TREE, 0u);
}

// Nodes of lists left are reused by the lists joined next (with the pooled allocator): after a long
// run of links and unlinks in random order every list still holds its instances newest first, as a
// plain model of it says, and each instance's chain holds one node per list it is in.
TEST_F(ObjectLoadTest, ReusedListNodesKeepEveryListInOrder) {
    Add("parent", ObjectRecord{});
    ObjectRecord child;
    child.parent = "parent";
    Add("child", child);
    ASSERT_TRUE(Load());
    CObjectDef* c = Object_Lookup(Index("child"));
    CObjectDef* p = Object_Lookup(Index("parent"));
    // The allocator mode is shared by the whole process. It is remembered here and put back at the
    // end, after the nodes have been exercised with the pooled allocator.
    const bool direct = MemoryManager_IsDirect();
    MemoryManager_SetDirect(false);
    std::vector<CInstance*> made;
    for (int32_t i = 0; i < 40; ++i) made.push_back(new CInstance(0.0f, 0.0f, 100001 + i, Index("child"), false));
    std::vector<int32_t> model;  // ids, newest first
    auto ids = [](const InstanceList& list) {
        std::vector<int32_t> out;
        for (InstanceListNode* node = list.first; node != nullptr; node = node->next) out.push_back(node->instance->id);
        return out;
    };
    // A fixed seed makes the sequence the same on every run, so a failing step number can be
    // reproduced. The unsigned arithmetic wraps by definition.
    uint32_t random = 99;
    for (int step = 0; step < 3000; ++step) {
        random = random * 1103515245u + 12345u;
        // The upper bits are used because the low bits of this kind of generator repeat after
        // short periods.
        CInstance* instance = made[(random >> 16) % made.size()];
        auto at = std::find(model.begin(), model.end(), instance->id);
        // The model decides the action: an instance that is in gets unlinked, one that is out gets
        // linked. Neither call is ever made twice in a row for the same instance.
        if (at != model.end()) {
            c->UnlinkInstance(instance);
            model.erase(at);
        } else {
            c->LinkInstance(instance);
            model.insert(model.begin(), instance->id);
        }
        // Walking the lists is the slow part, so they are compared on every fiftieth step, 60
        // times in all.
        if (step % 50 != 0) continue;
        for (const InstanceList* list : {&c->ownInstances, &c->instancesWithDescendants, &p->instancesWithDescendants}) {
            ASSERT_EQ(ids(*list), model) << step;
            ASSERT_EQ(list->count, int32_t(model.size()));
        }
    }
    for (CInstance* instance : made) {
        int32_t nodes = 0;
        for (InstanceListNode* node = instance->objectListNodes; node != nullptr; node = node->nextOfInstance) ++nodes;
        // An id is in the model once or not at all, so the chain must have 3 nodes or 0: the
        // child's own list, the child's list with descendants and the parent's.
        EXPECT_EQ(nodes, std::count(model.begin(), model.end(), instance->id) * 3) << instance->id;
        delete instance;
    }
    EXPECT_EQ(c->ownInstances.count, 0);
    EXPECT_EQ(p->instancesWithDescendants.first, nullptr);
    MemoryManager_SetDirect(direct);
}

// At shutdown the table goes before the final collection, which frees the instances nothing placed
// in a room any more: each unlinks from its definition (and its ancestors' lists) as it goes.
TEST_F(ObjectLoadTest, InstancesFreedAfterTheTableUnlinkFromDefinitionsStillThere) {
    Add("parent", ObjectRecord{});
    ObjectRecord child;
    child.parent = "parent";
    Add("child", child);
    ASSERT_TRUE(Load());
    // The last argument is true here, so the constructor links the instance itself, unlike the
    // tests above that pass false and link by hand.
    auto* late = new CInstance(0.0f, 0.0f, 100001, Index("child"), true);
    ASSERT_EQ(late->object, Object_Lookup(Index("child")));
    EXPECT_EQ(late->object->ownInstances.count, 1);
    // Taken before the table is retired, because afterwards a lookup by index no longer finds the
    // definition.
    CObjectDef* parent = Object_Lookup(Index("parent"));
    EXPECT_EQ(parent->instancesWithDescendants.count, 1);
    // Retiring empties the table but keeps the definitions in memory. The late delete below still
    // writes to their lists, so Object_FreeRetired has to come after it.
    Object_RetireAll();
    EXPECT_FALSE(Object_Exists(Index("child")));
    EXPECT_EQ(Object_Count(), 0);
    delete late;  // as the collector frees it
    EXPECT_EQ(parent->instancesWithDescendants.count, 0);
    Object_FreeRetired();
}

TEST_F(ObjectLoadTest, DeletingAParentLeavesNoHandlerOfItsBehind) {
    code.Add("parent_step");
    ObjectRecord parent;
    parent.events = {Event(3, 0, "parent_step")};
    Add("parent", parent);
    ObjectRecord child;
    child.parent = "parent";
    Add("child", child);
    ASSERT_TRUE(Load());
    ASSERT_TRUE(Object_Lookup(1)->HasEvent(3, 0));
    // The child's step handler is the parent's own event object. If it stayed in the child's map
    // it would dangle once the parent is gone.
    Object_Delete(0);
    EXPECT_FALSE(Object_Lookup(1)->HasEvent(3, 0));
    EXPECT_EQ(Object_Lookup(1)->parent, nullptr);
}

TEST_F(ObjectLoadTest, BuilderRefusesUnknownNames) {
    ObjectRecord a;
    a.events = {Event(3, 0, "cvx_missing")};
    Add("obj_a", a);
    std::string error;
    // Resolving succeeds although the event's code name is unknown; it is the write that looks the
    // name up and fails.
    ASSERT_TRUE(objects.Resolve(&error));
    gamedata::GameDataBuilder builder;
    EXPECT_FALSE(gamedata::WriteObjects(builder, objects, code, &error));
    EXPECT_NE(error.find("cvx_missing"), std::string::npos) << error;
}

// Malformed chunks: every one ends the load with a message naming the chunk, and the table keeps
// what it had.
TEST_F(ObjectLoadTest, MalformedChunksAreRefusedWithTheChunkAndOffset) {
    code.Add("step");
    ObjectRecord a;
    a.points = {1, 2};
    a.events = {Event(3, 0, "step")};
    Add("obj_a", a);
    ObjectRecord b;
    b.parent = "obj_a";
    Add("obj_b", b);
    ASSERT_TRUE(Load());
    // A copy of the intact bytes, from which each case starts, so that one case's damage does not
    // carry over to the next.
    const std::vector<uint8_t> good = file.bytes;
    const DataChunk objt = *file.Find("OBJT");
    const uint32_t p = objt.payloadOffset;
    // The payload begins with the object count, followed by one offset per object: the first at p
    // + 4, the second at p + 8.
    const uint32_t recordA = file.GetU32(p + 4);
    const uint32_t recordB = file.GetU32(p + 8);
    // The extra 8 bytes are obj_a's single point, two floats of four bytes. With another number of
    // points the event table would start elsewhere.
    const uint32_t eventTable = recordA + 84 + 8;
    // Skips the count word and then three offsets to reach the list for type 3. The word after
    // that list's own count is the offset of its first event.
    const uint32_t stepList = file.GetU32(eventTable + 4 + 3 * 4);
    const uint32_t stepRecord = file.GetU32(stepList + 4);

    // Each case overwrites one 32-bit word at the given offset. Values near 0xFFFFFFF0 matter
    // because adding a size to them in 32 bits wraps to a small number that would pass a simple
    // bounds test. For the parent cases, writing 1 into obj_a gives the loop a, b, a, and writing
    // 1 into obj_b makes it its own parent.
    const CorruptWordCase cases[] = {
        {"object count beyond the chunk", p, 0x40000000, "object count"},
        {"record offset outside the chunk", p + 4, uint32_t(file.bytes.size() + 16), "object record"},
        {"record offset past the end of the image", p + 4, 0xFFFFFFF0, "object record"},
        {"name offset outside the image", recordA, 0xFFFFFF00, "object name"},
        {"point count beyond the chunk", recordA + 68, 0x10000000, "point count"},
        {"event type count beyond the chunk", eventTable, 0x7FFFFFFF, "event type count"},
        {"event list offset outside the chunk", eventTable + 4, 8, "event list"},
        {"event count beyond the chunk", stepList, 0x20000000, "event count"},
        {"event record offset outside the chunk", stepList + 4, 0x7FFFFFFF, "event record"},
        {"action offset near the top of the range", stepRecord + 8, 0xFFFFFFF0, "action"},
        {"action offset outside the chunk", stepRecord + 8, 4, "action"},
        {"parent chain that loops", recordA + 28, 1, "parent chain"},
        {"object parenting itself", recordB + 28, 1, "parent chain"},
    };
    for (const CorruptWordCase& c : cases) {
        SCOPED_TRACE(c.what);
        Object_FreeAll();
        // One object is put in the table first, so an unchanged table can be told from an emptied
        // one.
        const int32_t marker = Object_Add();
        file.CorruptFrom(good, c.offset, c.value);
        std::string error;
        EXPECT_FALSE(Object_LoadChunk(file.image, objt, gamedata::kBytecodeVersion, &error));
        ExpectChunkOffsetError(error, "OBJT", c.expect);
        EXPECT_EQ(Object_Count(), 1);  // the table is as it was
        EXPECT_TRUE(Object_Exists(marker));
    }
    // A chunk cut short inside a record.
    Object_FreeAll();
    DataChunk cut = objt;
    file.bytes = good;
    file.Rebind();
    // The chunk now ends 40 bytes into obj_a's record, while the count and the offset before it
    // are still intact. The reader has to notice the end while reading fields.
    cut.size = recordA + 40 - p;
    std::string error;
    EXPECT_FALSE(Object_LoadChunk(file.image, cut, gamedata::kBytecodeVersion, &error));
    EXPECT_NE(error.find("OBJT"), std::string::npos) << error;
}

}  // namespace

/*
 * Exercises the lifetime of runtime objects: instances and their starting values, reuse of freed
 * instance records, weak references, the container that roots objects, and method objects. The
 * tests share one fixture, which records what they allocate in m_objects and frees it in TearDown
 * from the newest entry to the oldest, before it resets the prototypes, the object model and the
 * pools. A test that frees a recorded object itself, or hands it to the id map, must first call
 * Forget, or the object would be freed twice. The pass counter, the memory mode, the id map and
 * the global container are shared between tests, so the fixture or the test itself puts them back.
 */
#include "core/runtime/object_model.h"
#include "core/runtime/instance.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/base/memory_manager.h"
#include "core/runtime/gc.h"
#include "core/runtime/object_container.h"
#include "core/runtime/script_method.h"
#include "core/runtime/script_ref.h"
#include "core/runtime/script_string.h"
#include "core/runtime/variable_names.h"
#include "core/runtime/weak_ref.h"
#include "objects/instance_id_map.h"
#include "objects/instance_services.h"
#include "value_test_support.h"

namespace {

// No collector runs here: the fixture frees what the tests made.
class InstanceTest : public testing::Test {
protected:
    // Order matters: objects go first, then the prototypes they point to, then the object model
    // and the pools that stand behind them all. The walk is from the back, so whatever sits at the
    // front of m_objects outlives the rest.
    void TearDown() override {
        for (auto it = m_objects.rbegin(); it != m_objects.rend(); ++it) QPObjectBase::FreeNow(*it, false);
        if (QPObjectBase* proto = Instance_PrototypeIfMade()) QPObjectBase::FreeNow(proto, false);
        Instance_ResetPrototype();
        ObjectModel_Reset();
        if (m_methodPrototype != nullptr) QPObjectBase::FreeNow(m_methodPrototype, false);
        Method_ResetPrototype();
        ObjectPool_FreeAll();
        InstancePassCounter_Reset();
    }
    // Asks for the prototype only once NewInstance has run; a test that made no instance gets null
    // here, and TearDown skips the free.
    QPObjectBase* Instance_PrototypeIfMade() { return m_madeInstance ? Instance_Prototype() : nullptr; }
    CInstance* NewInstance(float x = 0, float y = 0, int32_t id = 100000, int32_t object = 0) {
        auto* instance = new CInstance(x, y, id, object, false);
        m_madeInstance = true;
        m_objects.push_back(instance);
        return instance;
    }
    QPObjectBase* NewStruct() {
        QPObjectBase* s = QPObjectBase::Allocate(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
        m_objects.push_back(s);
        return s;
    }
    // A weak reference and its "ref" accessor, both freed with the fixture.
    CWeakRef* NewWeakRef() {
        auto* weakRef = new CWeakRef();
        RValue* ref = QPObjectBase::FindSlotByName(weakRef, "ref");
        // The accessor goes on the list before the weak reference, so the backward walk in
        // TearDown frees the weak reference first and its accessor after it.
        if (ref != nullptr && RValue_Kind(*ref) == VALUE_OBJECT) m_objects.push_back(ref->object);
        m_objects.push_back(weakRef);
        return weakRef;
    }
    // Takes the object off the teardown list without freeing it. A pointer that was never listed
    // changes nothing.
    void Forget(QPObjectBase* object) { std::erase(m_objects, object); }
    // Reads "ref" as a script would: ReadSlot gives the accessor's value, while FindSlotByName
    // gives the slot that holds the accessor itself. The pointer is used unchecked, so the object
    // must have the property.
    RValue ReadRef(CWeakRef* weakRef) {
        RValue* value = weakRef->ReadSlot(Variable_SlotIdForName("ref"));
        return *value;
    }
    // Freed from the back. Tests insert containers near the front so that these are still there
    // while the objects they hold are freed.
    std::vector<QPObjectBase*> m_objects;
    bool m_madeInstance = false;
    // Set by the tests that make method objects, from the method's own prototype field. It stays
    // null in the others, and TearDown then has none to free.
    QPObjectBase* m_methodPrototype = nullptr;
};

TEST_F(InstanceTest, NewInstanceHasItsConstructionDefaults) {
    // Two passes before the construction make the expected stamp 2, so the check can tell a stamp
    // taken from the counter from a field that is merely zero. TearDown resets the counter, which
    // keeps the number independent of other tests.
    InstancePassCounter_Advance();
    InstancePassCounter_Advance();
    CInstance* in = NewInstance(10, 20, 100123, 3);
    EXPECT_EQ(in->objectKind, OBJECT_KIND_INSTANCE);
    EXPECT_EQ(in->eventStamp, 2);
    EXPECT_EQ(in->id, 100123);
    EXPECT_EQ(in->objectIndex, 3);
    for (float v : {in->x, in->xstart, in->xprevious}) EXPECT_EQ(v, 10.0f);
    for (float v : {in->y, in->ystart, in->yprevious}) EXPECT_EQ(v, 20.0f);
    for (float v : {in->imageXScale, in->imageYScale, in->imageAlpha, in->imageSpeed, in->sequenceSpeedScale})
        EXPECT_EQ(v, 1.0f);
    for (float v : {in->imageIndex, in->imageAngle, in->direction, in->speed, in->friction, in->gravity, in->hspeed,
                    in->vspeed, in->sequenceFramePosition, in->previousSequenceFramePosition})
        EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(in->imageBlend, 0xFFFFFFu);
    EXPECT_EQ(in->gravityDirection, 270.0f);
    for (int i = 0; i < INSTANCE_ALARM_COUNT; ++i) EXPECT_EQ(in->alarms[i], -1) << i;
    EXPECT_EQ(in->rollbackDestroyFrame, -1);
    EXPECT_EQ(in->layer, -1);
    EXPECT_EQ(in->mouseOverState, INSTANCE_MOUSE_OUTSIDE);
    EXPECT_EQ(in->cachedFrameCount, -1.0f);
    EXPECT_EQ(in->collisionPassStamp, -1);
    EXPECT_EQ(in->pathTimeline, nullptr);
    EXPECT_EQ(in->physicsObject, nullptr);
    EXPECT_EQ(in->nextActive, nullptr);
    // A link that is on no list points to itself in both directions, so its neighbours can be
    // followed without a null test.
    EXPECT_EQ(in->treeUpdateLink.next, &in->treeUpdateLink);
    EXPECT_EQ(in->gatheringLink.previous, &in->gatheringLink);
    EXPECT_EQ(in->treeSecondLink.owner, nullptr);
    // Drawn by its sequence, and its box still to be computed; nothing else.
    EXPECT_EQ(in->flags, INSTANCE_FLAG_DRAWN_BY_SEQUENCE | INSTANCE_FLAG_BBOX_DIRTY);
    EXPECT_TRUE(in->IsAlive());
    ASSERT_NE(in->prototype, nullptr);
    EXPECT_STREQ(in->prototype->classText, "[[Instance]]");
    // Every instance shares the one prototype.
    EXPECT_EQ(NewInstance()->prototype, in->prototype);
}

TEST_F(InstanceTest, AliveTestLooksAtDestroyedDeactivatedAndRemovalPending) {
    CInstance* in = NewInstance();
    // Each case adds one flag to those set by the constructor, so the answer can depend on that
    // flag alone. An instance that is being destroyed, or waits for activation, still counts as
    // alive; one that waits for removal doesn't.
    const uint32_t base = in->flags;
    struct Case {
        uint32_t extra;
        bool alive;
    } cases[] = {
        {INSTANCE_FLAG_DESTROYED, false},      {INSTANCE_FLAG_DEACTIVATED, false},
        {INSTANCE_FLAG_REMOVAL_PENDING, false}, {INSTANCE_FLAG_CREATED, true},
        {INSTANCE_FLAG_DESTROYING, true},       {INSTANCE_FLAG_ACTIVATION_PENDING, true},
    };
    for (const Case& c : cases) {
        in->flags = base | c.extra;
        EXPECT_EQ(in->IsAlive(), c.alive) << std::hex << c.extra;
    }
}

TEST_F(InstanceTest, AlarmsOutsideZeroToElevenReadMinusOne) {
    CInstance* in = NewInstance();
    // Each alarm gets ten times its index, so a read from the wrong place shows: alarm 11 must
    // give 110. Indices 12 and -1 lie just outside the array on either side.
    for (int i = 0; i < INSTANCE_ALARM_COUNT; ++i) in->alarms[i] = i * 10;
    EXPECT_EQ(in->GetAlarm(0), 0);
    EXPECT_EQ(in->GetAlarm(11), 110);
    EXPECT_EQ(in->GetAlarm(12), -1);
    EXPECT_EQ(in->GetAlarm(-1), -1);
}

TEST_F(InstanceTest, PathAndTimelineRecordIsMadeByTheFirstWrite) {
    CInstance* in = NewInstance();
    // Reading without a record gives the default values and makes none, as HasPathTimeline
    // confirms after the two reads.
    EXPECT_EQ(in->PathTimeline().pathIndex, -1);
    EXPECT_EQ(in->PathTimeline().timelineSpeed, 1.0f);
    EXPECT_FALSE(in->HasPathTimeline());
    in->PathTimelineForWrite().pathSpeed = 4.0f;
    ASSERT_TRUE(in->HasPathTimeline());
    // Only pathSpeed was written, so the other fields must hold the same defaults that the reads
    // without a record gave.
    const CInstancePathTimeline& record = in->PathTimeline();
    EXPECT_EQ(record.pathSpeed, 4.0f);
    EXPECT_EQ(record.pathIndex, -1);
    EXPECT_EQ(record.timelineIndex, -1);
    EXPECT_EQ(record.timelineSpeed, 1.0f);
    EXPECT_EQ(record.pathPosition, 0.0f);
    EXPECT_EQ(record.pathEndAction, 0);
    // A second request for writing returns the existing record; a new one would lose the speed of
    // 4 and leave earlier references dangling.
    EXPECT_EQ(&in->PathTimelineForWrite(), &record);
}

TEST_F(InstanceTest, WithoutSpritesImageNumberIsZeroAndTheIndexIsKept) {
    CInstance* in = NewInstance();
    // A fractional index shows that nothing is rounded or wrapped when there are no frames to
    // scale by. The cached frame count stays at -1, its starting value.
    in->imageIndex = 3.5f;
    EXPECT_EQ(in->GetImageNumber(), 0.0f);
    EXPECT_EQ(in->RescaleImageIndex(), 3.5f);
    EXPECT_EQ(in->cachedFrameCount, -1.0f);
    in->depth = -25.0f;
    EXPECT_EQ(CInstance::DrawDepth(in), -25.0f);
}

TEST_F(InstanceTest, InstancesAreFreedByTheCollectorPathsAndByTheIdMap) {
    CInstance* a = NewInstance();
    a->PathTimelineForWrite().pathSpeed = 1;
    RValue_FromText(*QPObjectBase::SlotByName(a, "name"), "kept until freed");
    Forget(a);
    // The object leaves the teardown list first, because this call ends its life.
    QPObjectBase::FreeNow(a, false);  // deletes it with its record and properties

    CInstance* b = NewInstance();
    Forget(b);
    // The deferred path puts values to release on a list instead of releasing them at once. The
    // instance has one such value, the text in "name", hence the count of 1; the flush releases
    // it, and the list's own storage is freed last.
    DeferredReleaseList list;
    RValue_FromText(*QPObjectBase::SlotByName(b, "name"), "deferred");
    b->FreeDeferred(false, &list);
    EXPECT_EQ(list.valueCount, 1);
    DeferredReleaseList_Flush(&list);
    DeferredReleaseList_Free(&list);

    // 100001 and 100513 are 512 apart, so their low nine bits are equal and the lookup must
    // compare whole ids to tell them apart. Each instance is forgotten because
    // InstanceIdMap_DestroyAll will free it.
    for (int32_t id : {100001, 100513, 100002}) {
        CInstance* in = NewInstance(0, 0, id);
        Forget(in);
        ASSERT_TRUE(InstanceIdMap().Insert(id, in));
    }
    ASSERT_NE(Instance_FindById(100513), nullptr);
    EXPECT_EQ(Instance_FindById(100513)->id, 100513);
    EXPECT_EQ(Instance_FindById(-5), nullptr);
    InstanceIdMap_DestroyAll();
    EXPECT_EQ(InstanceIdMap().Count(), 0);
    EXPECT_EQ(Instance_FindById(100001), nullptr);
}

// ---------------------------------------------------------------- record reuse

// While the memory manager pools, a freed instance's record is kept for the next instance: the
// newest first, taken by another thread than the one that freed it, a new instance's in every field
// (nothing of its last life: variables, path record, flags, links, position; a small map emptied by
// the collector's kind of free comes along with no entry), and never kept while the manager is direct.
TEST_F(InstanceTest, FreedRecordsServeTheNextInstancesAsNewOnesWhileTheManagerPools) {
    // The mode is saved for the end of the test, and kept records are dropped first, so the only
    // records the later instances can take are those freed below.
    const bool direct = MemoryManager_IsDirect();
    Instance_FreeKeptRecords();
    MemoryManager_Init();  // started, as in a game: while not direct, the manager pools
    MemoryManager_SetDirect(false);
    // Made while no record was kept, so it shows what a new instance looks like. The reused ones
    // get the same constructor arguments and are compared with it.
    CInstance* fresh = NewInstance(7, 8, 100700, 2);
    CInstance* a = NewInstance(1, 2, 100701, 1);
    CInstance* b = NewInstance(3, 4, 100702, 1);
    // Gives both instances values that differ from the defaults in many fields, plus a property
    // and a path record, so that anything carried over into the next life is noticed.
    for (CInstance* in : {a, b}) {
        in->PathTimelineForWrite().pathSpeed = 3;
        RValue_FromText(*QPObjectBase::SlotByName(in, "name"), "from the last life");
        in->flags |= INSTANCE_FLAG_DESTROYED | INSTANCE_FLAG_ON_LAYER;
        in->alarms[5] = 9;
        in->depth = -40;
        in->layer = 6;
        in->imageAngle = 90;
        in->hspeed = 2;
        in->rootNext = fresh;
        in->collisionTreeSerial = 5;
        Forget(in);
    }
    const int32_t keptBefore = Instance_KeptRecordCount();
    QPObjectBase::FreeNow(a, true);  // as the collector frees: the emptied small map stays with the record
    // The join makes the order certain: b is freed after a and is therefore the newest kept record
    // when the next instance is made.
    std::thread([b] { QPObjectBase::FreeNow(b, false); }).join();
    EXPECT_EQ(Instance_KeptRecordCount(), keptBefore + 2);

    CInstance* first = NewInstance(7, 8, 100700, 2);
    CInstance* second = NewInstance(7, 8, 100700, 2);
    // Last freed, first served: b's record comes back before a's. Only addresses are compared,
    // since the objects a and b pointed to are gone.
    EXPECT_EQ(first, static_cast<void*>(b));
    EXPECT_EQ(second, static_cast<void*>(a));
    // The second argument of FreeNow made the difference: b was freed with false and comes back
    // without a map, a with true and brings its emptied map along.
    EXPECT_EQ(first->propertyMap, nullptr);
    ASSERT_NE(second->propertyMap, nullptr);
    EXPECT_EQ(second->propertyMap->Count(), 0);
    for (CInstance* in : {first, second}) {
        EXPECT_EQ(in->flags, fresh->flags);
        EXPECT_EQ(QPObjectBase::FindSlotByName(in, "name"), nullptr);
        // The first property written must be the only entry, whether the map is made now or came
        // with the record.
        RValue_FromReal(*QPObjectBase::SlotByName(in, "next"), 4);
        EXPECT_EQ(in->propertyMap->Count(), 1);
        EXPECT_FALSE(in->HasPathTimeline());
        for (int i = 0; i < INSTANCE_ALARM_COUNT; ++i) EXPECT_EQ(in->alarms[i], -1) << i;
        EXPECT_EQ(in->depth, fresh->depth);
        EXPECT_EQ(in->layer, -1);
        EXPECT_EQ(in->imageAngle, 0.0f);
        EXPECT_EQ(in->hspeed, 0.0f);
        EXPECT_EQ(in->x, 7.0f);
        EXPECT_EQ(in->ystart, 8.0f);
        EXPECT_EQ(in->id, 100700);
        EXPECT_EQ(in->nextActive, nullptr);
        EXPECT_FALSE(in->rootListed);
        EXPECT_EQ(in->rootNext, nullptr);
        EXPECT_EQ(in->collisionTreeLeaf, nullptr);
        EXPECT_EQ(in->collisionTreeSerial, 0u);
        EXPECT_EQ(in->objectListNodes, nullptr);
        EXPECT_EQ(in->treeUpdateLink.next, &in->treeUpdateLink);
        EXPECT_EQ(in->prototype, fresh->prototype);
        EXPECT_EQ(in->objectKind, OBJECT_KIND_INSTANCE);
        EXPECT_GE(in->slotIndex, 0);
    }

    // Direct: a freed record goes back to the manager.
    MemoryManager_SetDirect(true);
    // The count must not move when a record is freed in direct mode. The other reused instance
    // stays on the teardown list.
    const int32_t keptDirect = Instance_KeptRecordCount();
    Forget(first);
    QPObjectBase::FreeNow(first, false);
    EXPECT_EQ(Instance_KeptRecordCount(), keptDirect);
    // The earlier mode is restored for the tests that follow, and the kept records are then
    // released.
    MemoryManager_SetDirect(direct);
    Instance_FreeKeptRecords();
    EXPECT_EQ(Instance_KeptRecordCount(), 0);
}

// ---------------------------------------------------------------- weak references

TEST_F(InstanceTest, WeakReferenceReadsItsTargetThroughRefUntilTheTargetIsFreed) {
    // Collects the errors raised from here on, so that the refused indexed read below can be
    // checked by its text.
    RaisedErrors errors;
    CWeakRef* weakRef = NewWeakRef();
    EXPECT_EQ(weakRef->objectKind, OBJECT_KIND_WEAK_REF);
    EXPECT_STREQ(weakRef->classText, "WeakRef");
    EXPECT_EQ(RValue_Kind(ReadRef(weakRef)), VALUE_UNDEFINED);

    QPObjectBase* target = NewStruct();
    weakRef->SetTarget(target);
    // SetTarget also enters the reference in the target's own array; that is how the target can
    // find and clear it when it is freed.
    ASSERT_EQ(target->weakRefCount, 1);
    RValue read = ReadRef(weakRef);
    ASSERT_EQ(RValue_Kind(read), VALUE_OBJECT);
    EXPECT_EQ(read.object, target);

    // Reading "ref" with an index is refused.
    RValue* slot = QPObjectBase::FindSlotByName(weakRef, "ref");
    // The slot itself holds an accessor object, so the indexed read can be made directly on it.
    ASSERT_TRUE(Object_IsAccessor(*slot));
    RValue indexed;
    RValue_InitUndefined(indexed);
    Accessor_Get(slot->object, weakRef, 2, indexed);
    ASSERT_EQ(errors.texts().size(), 1u);
    EXPECT_EQ(errors.texts()[0], "trying to index a property which is not an array");

    Forget(target);
    QPObjectBase::FreeNow(target, false);
    EXPECT_EQ(weakRef->target, nullptr);
    EXPECT_EQ(RValue_Kind(ReadRef(weakRef)), VALUE_UNDEFINED);
}

TEST_F(InstanceTest, DroppingAnInstanceClearsEveryWeakReferenceToIt) {
    CInstance* in = NewInstance();
    CWeakRef* first = NewWeakRef();
    CWeakRef* second = NewWeakRef();
    first->SetTarget(in);
    second->SetTarget(in);
    ASSERT_EQ(in->weakRefCount, 2);
    // Clears the references without freeing the instance, which stays on the teardown list and is
    // freed there.
    in->DropWeakRefs();
    EXPECT_EQ(first->target, nullptr);
    EXPECT_EQ(second->target, nullptr);
    EXPECT_EQ(in->weakRefCount, 0);
    EXPECT_EQ(RValue_Kind(ReadRef(first)), VALUE_UNDEFINED);
}

TEST_F(InstanceTest, FreedWeakReferenceLeavesItsTargetsArray) {
    QPObjectBase* target = NewStruct();
    // The target's array starts as 0, 1, 2. Freeing reference 0 moves 2 into its place and gives
    // 2, 1: removal doesn't keep the order, so an index into the array isn't stable.
    CWeakRef* refs[3] = {NewWeakRef(), NewWeakRef(), NewWeakRef()};
    for (CWeakRef* r : refs) r->SetTarget(target);
    Forget(refs[0]);
    QPObjectBase::FreeNow(refs[0], false);
    // The last entry moved into the freed one's place.
    ASSERT_EQ(target->weakRefCount, 2);
    EXPECT_EQ(target->weakRefs[0], refs[2]);
    EXPECT_EQ(target->weakRefs[1], refs[1]);
    // Pointing a reference elsewhere leaves the old target's array too.
    QPObjectBase* other = NewStruct();
    // Leaves one entry in the old array and makes the first in the new one; a reference is listed
    // by one target at a time.
    refs[1]->SetTarget(other);
    EXPECT_EQ(target->weakRefCount, 1);
    EXPECT_EQ(other->weakRefCount, 1);
}

// ---------------------------------------------------------------- object container

TEST_F(InstanceTest, ContainerHoldsEachObjectOnceAndShrinksWhenMostlyEmpty) {
    auto* container = new GCObjectContainer();
    // At the front, so it is freed after the structs it holds.
    m_objects.insert(m_objects.begin(), container);
    EXPECT_EQ(container->objectKind, OBJECT_KIND_CONTAINER);
    EXPECT_EQ(container->contained->Capacity(), 8);
    std::vector<QPObjectBase*> objects;
    for (int i = 0; i < 40; ++i) objects.push_back(NewStruct());
    for (QPObjectBase* o : objects) container->Add(o);
    container->Add(objects[0]);
    EXPECT_EQ(container->Count(), 40);
    EXPECT_TRUE(container->Contains(objects[39]));
    // A capacity of 64 would have room for forty entries, yet the map stands at 128: it grows well
    // before it is full.
    int32_t grown = container->contained->Capacity();
    EXPECT_EQ(grown, 128);

    // Below a quarter load the map shrinks to the power of two above max(7, count * 5/3 - 1).
    struct Step {
        int32_t keep;
        int32_t capacity;
    } steps[] = {{20, 64}, {10, 32}, {8, 32}, {3, 8}, {0, 8}};
    int32_t count = 40;
    // At 128 the quarter is 32: with 31 left, 31 * 5/3 - 1 is 50, so the map goes to 64. There the
    // quarter is 16, and 15 gives 24, so 32. Eight is not below a quarter of 32, so the third step
    // changes nothing. On the way to 3, seven gives 10 and a capacity of 16, then three falls
    // under the minimum of 7 and gives 8, where it stays.
    for (const Step& s : steps) {
        while (count > s.keep) container->Remove(objects[--count]);
        EXPECT_EQ(container->Count(), s.keep);
        EXPECT_EQ(container->contained->Capacity(), s.capacity) << "after shrinking to " << s.keep;
        if (s.keep > 0) {
            EXPECT_TRUE(container->Contains(objects[s.keep - 1]));
        }
    }
    container->Remove(objects[0]);  // not there: nothing happens
    EXPECT_EQ(container->Count(), 0);
}

TEST_F(InstanceTest, GlobalContainerIsStoredInTheGlobalObjectAndRootsObjects) {
    QPObjectBase* global = NewStruct();
    GCObjectContainer* container = ObjectContainer_CreateGlobal(global);
    // Second on the list, after the global object whose slot refers to it, so the container is
    // freed before that object but after the instance.
    m_objects.insert(m_objects.begin() + 1, container);
    EXPECT_EQ(ObjectContainer_Global(), container);
    RValue* slot = QPObjectBase::FindSlotByName(global, "ObjectContainer");
    ASSERT_NE(slot, nullptr);
    ASSERT_EQ(RValue_Kind(*slot), VALUE_OBJECT);
    EXPECT_EQ(slot->object, container);

    CInstance* in = NewInstance();
    ObjectContainer_AddRoot(in);
    EXPECT_TRUE(container->Contains(in));
    ObjectContainer_RemoveRoot(in);
    EXPECT_FALSE(container->Contains(in));
    // Only ends its role as global container; the object is still on the teardown list and is
    // freed there.
    ObjectContainer_ResetGlobal();
    EXPECT_EQ(ObjectContainer_Global(), nullptr);
    ObjectContainer_AddRoot(in);  // no global container: nothing to do
}

// The global container keeps its instances on a list through their records: taking one out at the
// head, in the middle and at the tail leaves the others held, adding one twice holds it once, and a
// container that stops being global (reset or replaced) keeps them in its map as any container would.
TEST_F(InstanceTest, GlobalContainerListsItsInstancesAndKeepsThemWhenItStopsBeingGlobal) {
    QPObjectBase* global = NewStruct();
    std::vector<CInstance*> in;
    for (int i = 0; i < 5; ++i) in.push_back(NewInstance(0, 0, 100200 + i));
    GCObjectContainer* container = ObjectContainer_CreateGlobal(global);
    m_objects.insert(m_objects.begin() + 1, container);
    QPObjectBase* plain = NewStruct();
    ObjectContainer_AddRoot(plain);
    for (CInstance* i : in) ObjectContainer_AddRoot(i);
    ObjectContainer_AddRoot(in[2]);
    // Five instances and one struct; the instance added twice counts once. Count covers both the
    // list and the map, while contained holds the struct alone.
    EXPECT_EQ(container->Count(), 6);
    EXPECT_EQ(container->contained->Count(), 1);  // the struct; the instances are listed
    // Takes out the head, the middle and the tail, which leaves 1 and 3 linked to each other.
    for (int gone : {0, 2, 4}) ObjectContainer_RemoveRoot(in[gone]);
    EXPECT_EQ(container->Count(), 3);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(container->Contains(in[i]), i == 1 || i == 3) << i;
    // From 1, 3: adding 4 gives 1, 3, 4, removing the head gives 3, 4, and adding 0 gives 3, 4, 0.
    // New entries go to the tail, also when the instance was listed before.
    ObjectContainer_AddRoot(in[4]);
    ObjectContainer_RemoveRoot(in[1]);
    ObjectContainer_AddRoot(in[0]);
    // The list in rooting order: 3, 4, 0.
    EXPECT_EQ(in[3]->rootPrevious, nullptr);
    EXPECT_EQ(in[3]->rootNext, in[4]);
    EXPECT_EQ(in[4]->rootNext, in[0]);
    EXPECT_EQ(in[0]->rootPrevious, in[4]);
    EXPECT_EQ(in[0]->rootNext, nullptr);

    // Replacing the global container moves the three listed instances into the old one's map,
    // beside the struct, hence 4. They are not carried over to the new container.
    GCObjectContainer* next = ObjectContainer_CreateGlobal(global);
    m_objects.insert(m_objects.begin() + 2, next);
    EXPECT_EQ(container->Count(), 4);
    for (int i : {0, 3, 4}) {
        EXPECT_FALSE(in[i]->rootListed);
        EXPECT_NE(container->contained->Find(in[i]), nullptr);
        EXPECT_TRUE(container->Contains(in[i]));
        EXPECT_FALSE(next->Contains(in[i]));
    }
    // This instance was in neither container, so it becomes the first on the new one's list. The
    // reset then moves it to that container's map, and the count stays 1.
    ObjectContainer_AddRoot(in[1]);
    EXPECT_TRUE(in[1]->rootListed);
    EXPECT_EQ(next->Count(), 1);
    ObjectContainer_ResetGlobal();
    EXPECT_FALSE(in[1]->rootListed);
    EXPECT_TRUE(next->Contains(in[1]));
    EXPECT_EQ(next->Count(), 1);
}

// ---------------------------------------------------------------- method objects

TEST_F(InstanceTest, NewMethodIsAnUnboundMethodObjectWithTheSharedPrototype) {
    RValue a;
    RValue_FromNewMethod(a);
    RValue b;
    RValue_FromNewMethod(b);
    m_objects.push_back(a.object);
    m_objects.push_back(b.object);
    ASSERT_EQ(RValue_Kind(a), VALUE_OBJECT);
    auto* method = static_cast<CScriptRef*>(a.object);
    // Kept for TearDown, which frees the shared prototype after both methods.
    m_methodPrototype = method->prototype;
    EXPECT_EQ(method->objectKind, OBJECT_KIND_METHOD);
    EXPECT_EQ(RValue_Kind(method->boundSelf), VALUE_UNSET);
    EXPECT_EQ(RValue_Kind(method->scope), VALUE_UNSET);
    EXPECT_EQ(method->compiledFn, nullptr);
    EXPECT_EQ(method->statics, nullptr);
    EXPECT_EQ(method->name, nullptr);
    ASSERT_NE(method->prototype, nullptr);
    EXPECT_STREQ(method->prototype->classText, "[[Method]]");
    EXPECT_EQ(method->prototype->prototype, nullptr);
    EXPECT_EQ(b.object->prototype, method->prototype);
    EXPECT_STREQ(RValue_KindName(a), "method");

    // Calls of a method value go through the method call; other values are left alone.
    RValue result;
    RValue_FromReal(result, 7);
    // Zero says that the value was a method and the call was taken, even though this one has no
    // function to run. One says that it wasn't a method, and the result keeps the 7 it had.
    EXPECT_EQ(Method_InvokeWithSelfIfMethod(nullptr, result, a, 0, nullptr), 0);
    RValue number;
    RValue_FromReal(number, 1);
    EXPECT_EQ(Method_InvokeWithSelfIfMethod(nullptr, result, number, 0, nullptr), 1);
    EXPECT_EQ(result.real, 7.0);
}

TEST_F(InstanceTest, MethodBoundToAnObjectIsFreedWithoutTouchingIt) {
    RValue m;
    RValue_FromNewMethod(m);
    // Not put on the teardown list, because the test frees it itself.
    auto* method = static_cast<CScriptRef*>(m.object);
    m_methodPrototype = method->prototype;
    QPObjectBase* self = NewStruct();
    RValue_FromObject(method->boundSelf, self);
    // Serves as a witness: its target turns null when the method is freed, while the bound struct
    // must still be readable afterwards.
    CWeakRef* weakRef = NewWeakRef();
    weakRef->SetTarget(method);
    QPObjectBase::FreeNow(method, false);
    EXPECT_EQ(weakRef->target, nullptr);
    EXPECT_EQ(self->objectKind, OBJECT_KIND_STRUCT);
}

}  // namespace

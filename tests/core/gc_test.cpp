#include "core/runtime/gc.h"
#include "core/runtime/gc_profile.h"
#include "core/runtime/gc_sweep.h"
#include "core/runtime/object_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime/instance.h"
#include "core/runtime/kept_objects.h"
#include "core/base/memory_manager.h"
#include "core/runtime/object_base.h"
#include "core/runtime/object_container.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_ref.h"
#include "core/runtime/script_string.h"
#include "core/runtime/variable_names.h"
#include "core/runtime/variable_state.h"
#include "core/runtime/weak_ref.h"
#include "platform/os/os_clock.h"
#include "runner/command_line.h"
#include "support/gc_test_support.h"

namespace {

struct DisposeLog {
    int calls = 0;
    QPObjectBase* resurrectInto = nullptr;  // when set, a dispose call stores self there
};
DisposeLog g_disposeLog;

// The body of the dispose methods below, called through the method path with the object as self.
RValue& CountingDispose(QPObjectBase* self, QPObjectBase*, RValue& result, int, RValue**) {
    ++g_disposeLog.calls;
    if (g_disposeLog.resurrectInto != nullptr)
        QPObjectBase::SetNamedObject(g_disposeLog.resurrectInto, "kept", self, 0);
    return result;
}

CScriptRef* NewDisposeMethod() {
    auto* method = new CScriptRef(0, VALUE_UNSET);
    method->compiledFn = CountingDispose;
    return method;
}

class GCTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        // Start from an empty heap: whatever earlier tests left unrooted goes now.
        GcTest_StartCollector();
        g_disposeLog = DisposeLog{};

        GC_SetMultithreadRequested(Threaded());
        if (Threaded()) GC_StartThread();
        m_strings = ScriptString_LiveRecords();
        m_global = NewStruct();
        GcTest_InstallGlobal(m_global);
    }

    void TearDown() override {
        Platform_SetClockSource(nullptr);
        ObjectBase_SetDisposeEnabled(false);
        GcTest_CollectAllExpectEmpty();
        EXPECT_EQ(ScriptString_LiveRecords(), m_strings);
        GC_StopThread();
        EXPECT_FALSE(GC_ThreadRunning());
        GcTest_RestoreDefaults();
    }

    bool Threaded() const { return GetParam(); }

    static QPObjectBase* NewStruct() {
        return QPObjectBase::Allocate(STRUCT_DEFAULT_SLOT_COUNT, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    }

    // A rooted weak reference that tells whether the target is still alive.
    CWeakRef* Watch(QPObjectBase* target) { return GcTest_Watch(target); }

    // A zero marking budget read from a ticking clock: a marking pass spans several calls.
    // (The clock outlives the test: the free thread reads the clock too.)
    static void UseTickingClockWithNoBudget() {
        static GcTest_TickingClock clock;
        Platform_SetClockSource(&clock);
        GC_SetTargetFrameTime(0);
    }

    // Hangs a chain of new structs, linked through "next", under the global object; answers its
    // last link.
    QPObjectBase* HangChain(int length) {
        QPObjectBase* chain = m_global;
        for (int i = 0; i < length; ++i) {
            QPObjectBase* link = NewStruct();
            QPObjectBase::SetNamedObject(chain, "next", link, 0);
            chain = link;
        }
        return chain;
    }

    // Runs the marking pass under way to its end; false when it did not end within 1000 calls.
    static bool FinishMarking() {
        for (int calls = 0; GC_IsMarking(); ++calls) {
            if (calls == 1000) return false;
            GC_Collect(-1);
        }
        return true;
    }

    void CollectAndVerify(int generation) {
        GC_Collect(generation);
        EXPECT_FALSE(GC_IsMarking());
        EXPECT_STREQ(GC_VerifyHeap(), "");
    }

    void CollectAllAndVerify() {
        GC_CollectAll();
        EXPECT_STREQ(GC_VerifyHeap(), "");
    }

    static void StoreArray(QPObjectBase* holder, const char* name, RefDynamicArrayOfRValue* array) {
        RValue value;
        value.kind = VALUE_ARRAY;
        value.flags = 0;
        value.array = array;
        QPObjectBase::SetNamedValue(holder, name, value, 0);
        array->DecRef();  // the slot holds the one reference
    }

    // Element `index` of `array` holds `element` (a counted reference, stored as the array's own).
    static void StoreElement(RefDynamicArrayOfRValue* array, int32_t index, RefDynamicArrayOfRValue* element) {
        RValue value;
        value.kind = VALUE_ARRAY;
        value.flags = 0;
        value.array = element;
        CurrentOwnerStack_Push(array);
        RValue_Assign(*array->ElementAt(index), value);
        CurrentOwnerStack_Pop(1);
    }

    QPObjectBase* m_global = nullptr;
    int64_t m_strings = 0;
};

INSTANTIATE_TEST_SUITE_P(Sweep, GCTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("FreeThread") : std::string("Immediate");
                         });

TEST_P(GCTest, ReachableObjectsSurviveAndUnreachableOnesAreFreedOnce) {
    // Rooted through the container: a -> b -> c; through the global object: d; the owner stack: e.
    QPObjectBase* a = NewStruct();
    QPObjectBase* b = NewStruct();
    QPObjectBase* c = NewStruct();
    QPObjectBase* d = NewStruct();
    QPObjectBase* e = NewStruct();
    QPObjectBase::SetNamedObject(a, "next", b, 0);
    QPObjectBase::SetNamedObject(b, "next", c, 0);
    GC_AddRoot(a);
    QPObjectBase::SetNamedObject(m_global, "d", d, 0);
    CurrentOwnerStack_Push(e);
    // Garbage: a lone struct, a cycle, and a struct holding a string.
    QPObjectBase* lone = NewStruct();
    QPObjectBase* f = NewStruct();
    QPObjectBase* g = NewStruct();
    QPObjectBase::SetNamedObject(f, "other", g, 0);
    QPObjectBase::SetNamedObject(g, "other", f, 0);
    QPObjectBase* texty = NewStruct();
    QPObjectBase::SetNamedString(texty, "name", "held by garbage", 0);

    std::vector<CWeakRef*> alive = {Watch(a), Watch(b), Watch(c), Watch(d), Watch(e)};
    std::vector<CWeakRef*> dead = {Watch(lone), Watch(f), Watch(g), Watch(texty)};
    int pooled = ObjectPool_Count(OBJECT_KIND_STRUCT);

    CollectAndVerify(0);
    CollectAllAndVerify();  // lets the free thread's batch finish and flush
    for (CWeakRef* w : alive) EXPECT_NE(w->target, nullptr);
    for (CWeakRef* w : dead) EXPECT_EQ(w->target, nullptr);
    EXPECT_EQ(ObjectPool_Count(OBJECT_KIND_STRUCT), pooled + 4);
    EXPECT_EQ(ScriptString_LiveRecords(), m_strings);

    // Nothing is freed twice: another pass frees nothing more.
    CollectAndVerify(0);
    CollectAllAndVerify();
    EXPECT_EQ(ObjectPool_Count(OBJECT_KIND_STRUCT), pooled + 4);
    CurrentOwnerStack_Pop(1);
}

// A dead struct's free gives back each value cell of its map once and releases what the cells held,
// whatever the map holds: no map, plain values only, a text and an array among them, and a map
// grown past its first entries. The structs go to their pool with their maps emptied.
TEST_P(GCTest, DeadStructsGiveBackEveryCellWhateverTheirMapsHold) {
    const int64_t cells = CellPool_HandedOut();
    const char* names[] = {"p0", "p1", "p2", "p3", "p4", "p5", "p6", "p7", "p8", "p9", "p10", "p11"};
    std::vector<QPObjectBase*> dead;
    dead.push_back(NewStruct());
    for (int count : {3, 3, 12}) {
        QPObjectBase* s = NewStruct();
        for (int i = 0; i < count; ++i) QPObjectBase::SetNamedReal(s, names[i], i, 0);
        dead.push_back(s);
    }
    QPObjectBase::SetNamedString(dead[2], "p1", "held by a dead struct", 0);
    StoreArray(dead[2], "p2", Array_New());
    QPObjectBase::SetNamedString(dead[3], "p7", "held by a grown map", 0);
    QPObjectBase::SetNamedObject(dead[3], "p8", dead[1], 0);
    // What the free leaves to the next use of a pooled object: a class text and a prototype.
    dead[1]->classText = "Thing";
    dead[1]->prototype = dead[0];
    GC_WriteBarrier(dead[1], dead[0]);
    // Each map keeps its first four properties in cells of its own: only the grown map's other
    // eight come from the cell pool.
    EXPECT_EQ(CellPool_HandedOut(), cells + 8);
    // Counted once they are made: making them may have taken structs an earlier test left pooled.
    const int pooled = ObjectPool_Count(OBJECT_KIND_STRUCT);

    CollectAllAndVerify();
    EXPECT_EQ(CellPool_HandedOut(), cells);
    EXPECT_EQ(ObjectPool_Count(OBJECT_KIND_STRUCT), pooled + 4);
    EXPECT_EQ(ScriptString_LiveRecords(), m_strings);
    // Taken again, none of them holds a property, a class text, a prototype or a pool link of its
    // last life.
    std::vector<QPObjectBase*> again;
    for (size_t i = 0; i < dead.size(); ++i) again.push_back(NewStruct());
    for (QPObjectBase* s : again) {
        for (const char* name : names) EXPECT_EQ(QPObjectBase::FindSlotByName(s, name), nullptr) << name;
        EXPECT_EQ(s->classText, nullptr);
        EXPECT_EQ(s->prototype, nullptr);
        EXPECT_EQ(s->weakRefs, nullptr);
        EXPECT_EQ(s->weakRefCount, 0);
    }
    EXPECT_NE(std::find(again.begin(), again.end(), dead[1]), again.end());
}

// A struct's first four properties live in cells of its map's own and the rest in cells of the
// cell pool; a removed property's own cell goes to the next one added. The collector finds the
// children through either kind of cell, whether or not the struct has pool cells too, and a dead
// struct's free releases what either kind holds and gives back only the pool's.
TEST_P(GCTest, StructsKeepChildrenThroughTheirOwnCellsAndPoolCells) {
    auto remove = [](QPObjectBase* s, const char* name) {
        const int32_t id = Variable_FindSlotId(name);
        RValue* cell = s->propertyMap->Find(id)->value;
        RValue_Release(*cell);
        RValue_InitUndefined(*cell);
        s->propertyMap->Remove(id);
        ObjectBase_GiveBackCell(s, cell);
    };
    const int64_t cells = CellPool_HandedOut();
    const char* names[] = {"c0", "c1", "c2", "c3", "c4", "c5"};
    QPObjectBase* wide = NewStruct();
    std::vector<QPObjectBase*> children;
    for (const char* name : names) {
        children.push_back(NewStruct());
        QPObjectBase::SetNamedObject(wide, name, children.back(), 0);
    }
    EXPECT_EQ(CellPool_HandedOut(), cells + 2);
    remove(wide, "c1");
    QPObjectBase* late = NewStruct();
    QPObjectBase::SetNamedObject(wide, "c6", late, 0);
    EXPECT_EQ(CellPool_HandedOut(), cells + 2);  // c6 took c1's own cell
    QPObjectBase* small = NewStruct();
    QPObjectBase* smallChild = NewStruct();
    QPObjectBase::SetNamedObject(small, "c0", smallChild, 0);
    QPObjectBase::SetNamedString(small, "c1", "held in an own cell", 0);
    QPObjectBase::SetNamedString(wide, "c7", "held in a pool cell", 0);
    GC_AddRoot(wide);
    GC_AddRoot(small);
    std::vector<CWeakRef*> alive = {Watch(children[0]), Watch(children[2]), Watch(children[3]), Watch(children[4]),
                                    Watch(children[5]), Watch(late),        Watch(smallChild)};
    CWeakRef* removed = Watch(children[1]);

    CollectAllAndVerify();
    for (size_t i = 0; i < alive.size(); ++i) EXPECT_NE(alive[i]->target, nullptr) << i;
    EXPECT_EQ(removed->target, nullptr);
    EXPECT_STREQ(RValue_TextOrEmpty(*QPObjectBase::FindSlotByName(small, "c1")), "held in an own cell");

    GC_RemoveRoot(wide);
    GC_RemoveRoot(small);
    CollectAllAndVerify();
    for (size_t i = 0; i < alive.size(); ++i) EXPECT_EQ(alive[i]->target, nullptr) << i;
    EXPECT_EQ(CellPool_HandedOut(), cells);
    EXPECT_EQ(ScriptString_LiveRecords(), m_strings);
}

// An object kept whole for reuse comes back emptied (its string released, its slots unset) and
// only when it is as new: anything a new object lacks, or a full set, leaves it to the free. Kept
// objects are referred to by nothing, so no pass may see one: a collection frees them first, and the
// heap checks sound and empty at the end.
TEST_P(GCTest, ObjectsKeptWholeComeBackEmptiedAndNoPassSeesThem) {
    auto dense = [](int32_t count) { return QPObjectBase::Allocate(count, VALUE_UNSET, OBJECT_KIND_STRUCT, true); };
    KeptObjects_FreeAll();  // whatever earlier tests' scripts left
    QPObjectBase* kept = dense(3);
    RValue_FromText(kept->denseSlots[0], "kept");
    RValue_FromReal(kept->denseSlots[1], 4);
    ASSERT_TRUE(KeptObjects_Keep(kept));
    EXPECT_EQ(ScriptString_LiveRecords(), m_strings);
    EXPECT_EQ(KeptObjects_Take(2), nullptr);
    ASSERT_EQ(KeptObjects_Take(3), kept);
    EXPECT_EQ(KeptObjects_Take(3), nullptr);
    EXPECT_EQ(kept->slotCount, 3);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(kept->denseSlots[i].kind, uint32_t(VALUE_UNSET)) << i;

    QPObjectBase* prototype = NewStruct();
    const struct {
        const char* what;
        QPObjectBase* (*make)(QPObjectBase* prototype);
    } refused[] = {
        {"no slots", [](QPObjectBase*) { return QPObjectBase::Allocate(0, VALUE_UNSET, OBJECT_KIND_STRUCT, true); }},
        {"17 slots", [](QPObjectBase*) { return QPObjectBase::Allocate(17, VALUE_UNSET, OBJECT_KIND_STRUCT, true); }},
        {"no dense slots", [](QPObjectBase*) { return QPObjectBase::Allocate(2, VALUE_UNSET, OBJECT_KIND_STRUCT, false); }},
        {"a named slot",
         [](QPObjectBase*) {
             QPObjectBase* o = QPObjectBase::Allocate(2, VALUE_UNSET, OBJECT_KIND_STRUCT, true);
             QPObjectBase::SetNamedReal(o, "[[Enclosing]]", 1, 0);
             return o;
         }},
        {"a prototype",
         [](QPObjectBase* p) {
             QPObjectBase* o = QPObjectBase::Allocate(2, VALUE_UNSET, OBJECT_KIND_STRUCT, true);
             o->prototype = p;
             return o;
         }},
        {"a weak reference",
         [](QPObjectBase*) {
             QPObjectBase* o = QPObjectBase::Allocate(2, VALUE_UNSET, OBJECT_KIND_STRUCT, true);
             GcTest_Watch(o);
             return o;
         }},
    };
    for (const auto& c : refused) {
        QPObjectBase* o = c.make(prototype);
        EXPECT_FALSE(KeptObjects_Keep(o)) << c.what;
        GC_ForgetObject(o);
        QPObjectBase::FreeNow(o, false);
    }
    // Eight of a size at most.
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(KeptObjects_Keep(dense(2))) << i;
    QPObjectBase* ninth = dense(2);
    EXPECT_FALSE(KeptObjects_Keep(ninth));
    QPObjectBase::FreeNow(ninth, false);

    ASSERT_TRUE(KeptObjects_Keep(kept));
    const int32_t live = GC_SlotTable().liveCount;
    GC_Collect(0);
    EXPECT_EQ(KeptObjects_Take(3), nullptr);
    EXPECT_EQ(KeptObjects_Take(2), nullptr);
    EXPECT_LE(GC_SlotTable().liveCount, live - 9);
    EXPECT_STREQ(GC_VerifyHeap(), "");
}

TEST_P(GCTest, ArraysKeepTheirElementsAndReleaseStringsWhenFreed) {
    QPObjectBase* holder = NewStruct();
    GC_AddRoot(holder);
    QPObjectBase* inKept = NewStruct();
    QPObjectBase* inDropped = NewStruct();

    RefDynamicArrayOfRValue* kept = Array_New();
    StoreArray(holder, "kept", kept);
    ASSERT_TRUE(kept->SetLength(2));
    CurrentOwnerStack_Push(kept);
    RValue_FromObject(*kept->ElementAt(0), inKept);
    CurrentOwnerStack_Pop(1);
    RValue_FromText(*kept->ElementAt(1), "kept text");

    RefDynamicArrayOfRValue* dropped = Array_New();
    StoreArray(holder, "dropped", dropped);
    ASSERT_TRUE(dropped->SetLength(3));
    CurrentOwnerStack_Push(dropped);
    RValue_FromObject(*dropped->ElementAt(0), inDropped);
    CurrentOwnerStack_Pop(1);
    RValue_FromText(*dropped->ElementAt(1), "dropped text");
    RefDynamicArrayOfRValue* nested = Array_New();
    dropped->ElementAt(2)->kind = VALUE_ARRAY;
    dropped->ElementAt(2)->array = nested;
    GC_WriteBarrier(dropped, nested);

    CWeakRef* watchKept = Watch(inKept);
    CWeakRef* watchDropped = Watch(inDropped);
    CWeakRef* watchNested = Watch(nested);
    int64_t strings = ScriptString_LiveRecords();
    QPObjectBase::SetNamedReal(holder, "dropped", 0, 0);

    CollectAndVerify(0);
    CollectAllAndVerify();
    EXPECT_NE(watchKept->target, nullptr);
    EXPECT_EQ(watchDropped->target, nullptr);
    EXPECT_EQ(watchNested->target, nullptr);
    EXPECT_EQ(ScriptString_LiveRecords(), strings - 1);
    EXPECT_EQ(kept->Length(), 2);
}

// Dead arrays that hold each other, and a dead struct holding one, go in one pass whatever their
// slot order: the inner array is made first, so it sits before its holders.
// A full collection frees them at once; a young pass sweeps them unread and the arrays go over
// later driver calls.
TEST_P(GCTest, DeadArraysHoldingDeadArraysAreFreedInAnyOrder) {
    for (bool full : {true, false}) {
        SCOPED_TRACE(full ? "full collection" : "young pass");
        RefDynamicArrayOfRValue* inner = Array_New();
        RefDynamicArrayOfRValue* outer = Array_New();
        ASSERT_TRUE(outer->SetLength(2));
        RValue innerValue;
        innerValue.array = inner;
        innerValue.flags = 0;
        innerValue.kind = VALUE_ARRAY;
        CurrentOwnerStack_Push(outer);
        RValue_Assign(*outer->ElementAt(0), innerValue);
        RValue_Assign(*outer->ElementAt(1), innerValue);
        CurrentOwnerStack_Pop(1);
        QPObjectBase* holder = NewStruct();
        StoreArray(holder, "inner", inner);
        inner->IncRef();
        QPObjectBase::SetNamedString(holder, "text", "held by a dead struct", 0);
        CWeakRef* watchInner = Watch(inner);
        CWeakRef* watchOuter = Watch(outer);

        if (full) {
            CollectAllAndVerify();
        } else {
            CollectAndVerify(0);
            for (int i = 0; i < 4; ++i) GC_Collect(-1);
        }
        EXPECT_EQ(watchInner->target, nullptr);
        EXPECT_EQ(watchOuter->target, nullptr);
    }
    CollectAllAndVerify();
    EXPECT_EQ(ScriptString_LiveRecords(), m_strings);
}

// A full collection of many dead arrays (enough that the free thread deletes a share of them)
// whose dead holders count them: every count of a live array held by the dead is given back, every
// string released, and no array is deleted while a dead struct still holds its count. In the second
// round a few arrays hold properties, which the sweep's emptying leaves: the drain must free those
// the general way (their maps and texts) while it gives the others back outright.
TEST_P(GCTest, AFullCollectionFreesManyDeadArraysAfterEveryHolderAndGivesBackTheirCounts) {
    RefDynamicArrayOfRValue* live = Array_New();
    StoreArray(m_global, "live", live);
    const int32_t liveCount = live->refCount;
    for (bool someWithProperties : {false, true}) {
        SCOPED_TRACE(someWithProperties ? "some arrays with properties" : "plain arrays");
        std::vector<CWeakRef*> watches;
        for (int i = 0; i < 12000; ++i) {
            RefDynamicArrayOfRValue* array = Array_New();
            ASSERT_TRUE(array->SetLength(3));
            RValue_FromText(*array->ElementAt(0), "held by a dead array");
            StoreElement(array, 1, live);
            RValue_FromReal(*array->ElementAt(2), i);
            // Every other array is held (and counted) by a dead struct as well; the struct may be
            // swept after the array or before it.
            if (i % 2 == 0) {
                QPObjectBase* s = NewStruct();
                RValue value;
                value.kind = VALUE_ARRAY;
                value.flags = 0;
                value.array = array;
                QPObjectBase::SetNamedValue(s, "held", value, 0);
                QPObjectBase::SetNamedString(s, "text", "held by a dead struct", 0);
            }
            if (someWithProperties && i % 1001 == 7)
                QPObjectBase::SetNamedString(array, "note", "a property of a dead array", 0);
            if (i % 1000 == 0) watches.push_back(Watch(array));
        }
        EXPECT_EQ(live->refCount, liveCount + 12000);
        CollectAllAndVerify();
        for (CWeakRef* w : watches) EXPECT_EQ(w->target, nullptr);
        EXPECT_EQ(live->refCount, liveCount);
        EXPECT_EQ(ScriptString_LiveRecords(), m_strings);
    }
}

TEST_P(GCTest, InstancesLiveWhileRootedAndClearTheirWeakReferences) {
    auto* instance = new CInstance(1.0f, 2.0f, 100001, 0, false);
    QPObjectBase::SetNamedString(instance, "label", "an instance's text", 0);
    GC_AddRoot(instance);
    CWeakRef* watch = Watch(instance);
    CollectAndVerify(0);
    CollectAllAndVerify();
    ASSERT_EQ(watch->target, instance);

    GC_RemoveRoot(instance);
    CollectAndVerify(0);
    CollectAllAndVerify();
    EXPECT_EQ(watch->target, nullptr);
}

// Rooted instances are held through the root container's list: the ones unrooted at its head, middle
// and tail are freed, the others live, through collections of every generation (threaded: freed on
// the free thread). While the manager pools, the freed records serve the next instances, which are
// new in every way the collector sees.
TEST_P(GCTest, RootedInstancesLiveAndUnrootedOnesAreFreedWhereverTheyStood) {
    const bool direct = MemoryManager_IsDirect();
    MemoryManager_Init();  // started, as in a game: while not direct, the manager pools
    MemoryManager_SetDirect(false);
    std::vector<CInstance*> in;
    std::vector<CWeakRef*> watch;
    for (int i = 0; i < 7; ++i) {
        in.push_back(new CInstance(float(i), 0.0f, 100100 + i, 0, false));
        QPObjectBase::SetNamedString(in.back(), "label", "an instance's text", 0);
        GC_AddRoot(in.back());
        watch.push_back(Watch(in.back()));
    }
    for (int gone : {0, 3, 6}) GC_RemoveRoot(in[gone]);
    CollectAndVerify(0);
    CollectAllAndVerify();
    for (int i = 0; i < 7; ++i) EXPECT_EQ(watch[i]->target != nullptr, i % 3 != 0) << i;

    for (int i = 0; i < 3; ++i) {
        auto* next = new CInstance(0.0f, 0.0f, 100200 + i, 0, false);
        EXPECT_FALSE(next->rootListed);
        // A freed record's emptied small map may come along: without an entry.
        if (next->propertyMap != nullptr) EXPECT_EQ(next->propertyMap->Count(), 0);
        EXPECT_EQ(QPObjectBase::FindSlotByName(next, "label"), nullptr);
        GC_AddRoot(next);
        in.push_back(next);
        watch.push_back(Watch(next));
    }
    CollectAllAndVerify();
    for (size_t i = 7; i < in.size(); ++i) EXPECT_EQ(watch[i]->target, in[i]) << i;
    for (size_t i = 1; i < in.size(); ++i)
        if (i % 3 != 0 || i >= 7) GC_RemoveRoot(in[i]);
    CollectAllAndVerify();
    for (CWeakRef* w : watch) EXPECT_EQ(w->target, nullptr);
    MemoryManager_SetDirect(direct);
    Instance_FreeKeptRecords();
}

// A young object whose only way in is a rooted instance survives a pass of every generation, whether
// the instance is as young as it (marked through the root container) or older (traced from the
// remembered set first, so the container finds it marked); what an unrooted instance held goes.
TEST_P(GCTest, YoungObjectsHeldOnlyByRootedInstancesSurviveEveryPass) {
    Global_SetObject(nullptr);  // only the container and the remembered sets lead anywhere
    GC_SetAllocationGeneration(4);
    auto* old = new CInstance(0.0f, 0.0f, 100300, 0, false);
    GC_SetAllocationGeneration(0);
    auto* young = new CInstance(1.0f, 0.0f, 100301, 0, false);
    auto* unrooted = new CInstance(2.0f, 0.0f, 100302, 0, false);
    std::vector<CWeakRef*> held;
    for (CInstance* instance : {old, young, unrooted}) {
        GC_AddRoot(instance);
        QPObjectBase* child = NewStruct();
        QPObjectBase::SetNamedString(child, "text", "held by an instance", 0);
        QPObjectBase::SetNamedObject(instance, "child", child, 0);
        held.push_back(Watch(child));
    }
    GC_RemoveRoot(unrooted);
    for (int generation = 0; generation <= 3; ++generation) {
        CollectAndVerify(generation);
        EXPECT_NE(held[0]->target, nullptr) << "generation " << generation;
        EXPECT_NE(held[1]->target, nullptr) << "generation " << generation;
        EXPECT_EQ(held[2]->target, nullptr) << "generation " << generation;
    }
    GC_RemoveRoot(old);
    GC_RemoveRoot(young);
    Global_SetObject(m_global);
    CollectAllAndVerify();
    for (CWeakRef* w : held) EXPECT_EQ(w->target, nullptr);
}

// More rooted instances than a driver call marks at once: the rest go through the gray list and the
// pass ends over later calls, keeping what every one of them holds.
TEST_P(GCTest, RootedInstancesBeyondACallsShareAreMarkedThroughTheGrayList) {
    constexpr int kInstances = 8400;  // a call at the smallest budget marks 8,192 at once
    std::vector<CInstance*> instances;
    std::vector<CWeakRef*> held;
    for (int i = 0; i < kInstances; ++i) {
        auto* instance = new CInstance(0.0f, 0.0f, 100400 + i, 0, false);
        GC_AddRoot(instance);
        instances.push_back(instance);
        if (i % 100 == 0 || i >= kInstances - 8) {
            QPObjectBase* child = NewStruct();
            QPObjectBase::SetNamedObject(instance, "child", child, 0);
            held.push_back(Watch(child));
        }
    }
    UseTickingClockWithNoBudget();
    GC_SetNextGeneration(0);
    GC_Collect(-1);
    EXPECT_TRUE(GC_IsMarking());
    EXPECT_TRUE(FinishMarking());
    while (GC_PassUnderWay()) GC_Collect(-1);
    EXPECT_STREQ(GC_VerifyHeap(), "");
    for (size_t i = 0; i < held.size(); ++i) EXPECT_NE(held[i]->target, nullptr) << i;
    for (CInstance* instance : instances) GC_RemoveRoot(instance);
    GC_SetTargetFrameTime(100);
    CollectAllAndVerify();
    for (CWeakRef* w : held) EXPECT_EQ(w->target, nullptr);
}

// Shutdown deletes instances directly: they must leave the root container, the remembered sets and
// their weak references behind them in order.
TEST_P(GCTest, AnInstanceDeletedOutsideTheCollectorLeavesNothingDangling) {
    auto* instance = new CInstance(0.0f, 0.0f, 100002, 0, false);
    GC_AddRoot(instance);
    CWeakRef* watch = Watch(instance);
    GC_SetAllocationGeneration(4);
    QPObjectBase* old = NewStruct();
    GC_AddRoot(old);
    GC_SetAllocationGeneration(0);
    QPObjectBase::SetNamedObject(old, "instance", instance, 0);
    QPObjectBase::SetNamedReal(old, "instance", 0, 0);
    // The container keeps its instances on a list through their records, so whether it still holds
    // the deleted one is read from its count, not by asking with the freed pointer.
    const int32_t rooted = ObjectContainer_Global()->Count();
    delete instance;
    EXPECT_EQ(watch->target, nullptr);
    EXPECT_EQ(ObjectContainer_Global()->Count(), rooted - 1);
    EXPECT_STREQ(GC_VerifyHeap(), "");
    CollectAndVerify(0);
}

TEST_P(GCTest, RememberedSetKeepsAYoungObjectThatOnlyAnOldOneHolds) {
    GC_SetAllocationGeneration(4);
    QPObjectBase* old = NewStruct();
    GC_AddRoot(old);
    GC_SetAllocationGeneration(0);
    QPObjectBase* young = NewStruct();
    QPObjectBase::SetNamedObject(old, "young", young, 0);
    CWeakRef* watch = Watch(young);
    // Without the global object and the container only the remembered sets lead to it.
    Global_SetObject(nullptr);
    for (int generation = 0; generation <= 3; ++generation) {
        CollectAndVerify(generation);
        ASSERT_EQ(watch->target, young) << "generation " << generation;
    }
    // Once the old object lets it go, a full collection frees it.
    Global_SetObject(m_global);
    QPObjectBase::SetNamedReal(old, "young", 0, 0);
    CollectAllAndVerify();
    EXPECT_EQ(watch->target, nullptr);
}

// Plain structs are swept without the main thread reading them; what they hold is still released
// on the main thread: strings in their maps, and a string in a dense slot given after they were
// made (as error objects get one), which sends the object back to the main thread to be freed. A
// struct stored into an old object is still swept unread: the old holder is what the remembered
// set takes, and the holder is swept the full way.
TEST_P(GCTest, PlainStructsSweptUnreadStillReleaseWhatTheyHold) {
    GC_SetAllocationGeneration(4);
    QPObjectBase* old = NewStruct();
    GC_AddRoot(old);
    GC_SetAllocationGeneration(0);
    int64_t strings = ScriptString_LiveRecords();

    QPObjectBase* mapped = NewStruct();
    QPObjectBase::SetNamedString(mapped, "s", "in the map", 0);
    QPObjectBase* dense = NewStruct();
    dense->denseSlots = static_cast<RValue*>(QP_ALLOC(sizeof(RValue), true));
    dense->denseCapacity = 1;
    dense->slotCount = 1;
    RValue_FromText(dense->denseSlots[0], "in a dense slot");
    QPObjectBase* held = NewStruct();
    QPObjectBase::SetNamedString(held, "s", "held", 0);
    EXPECT_TRUE(GCSlotTable_SweptUnread(old->slotIndex));
    QPObjectBase::SetNamedObject(old, "young", held, 0);
    EXPECT_TRUE(GCSlotTable_SweptUnread(mapped->slotIndex));
    EXPECT_TRUE(GCSlotTable_SweptUnread(dense->slotIndex));
    EXPECT_TRUE(GCSlotTable_SweptUnread(held->slotIndex));
    EXPECT_FALSE(GCSlotTable_SweptUnread(old->slotIndex));
    EXPECT_STREQ(GC_VerifyHeap(), "");
    EXPECT_EQ(ScriptString_LiveRecords(), strings + 3);
    CWeakRef* watchMapped = Watch(mapped);
    CWeakRef* watchDense = Watch(dense);
    CWeakRef* watchHeld = Watch(held);

    CollectAndVerify(0);
    EXPECT_EQ(watchMapped->target, nullptr);
    EXPECT_EQ(watchDense->target, nullptr);
    EXPECT_EQ(watchHeld->target, held);
    QPObjectBase::SetNamedReal(old, "young", 0, 0);
    CollectAllAndVerify();
    EXPECT_EQ(watchHeld->target, nullptr);
    EXPECT_EQ(ScriptString_LiveRecords(), strings);
    // Arrays are swept unread too; other kinds (methods, weak references) are not.
    RefDynamicArrayOfRValue* array = Array_New();
    EXPECT_TRUE(GCSlotTable_SweptUnread(array->slotIndex));
    EXPECT_STREQ(GC_VerifyHeap(), "");
}

TEST_P(GCTest, WriteBarrierKeepsAnObjectStoredIntoAMarkedHolderDuringAPass) {
    UseTickingClockWithNoBudget();
    // A long chain under the global object so that marking takes several calls.
    // (Longer than the marking quota can grow to over the earlier tests.)
    HangChain(5000);
    QPObjectBase* late = NewStruct();  // inside the window, reachable from nothing yet
    QPObjectBase* unreached = NewStruct();
    CWeakRef* watchLate = Watch(late);
    CWeakRef* watchUnreached = Watch(unreached);

    GC_Collect(-1);
    ASSERT_TRUE(GC_IsMarking());
    ASSERT_EQ(m_global->markStamp, static_cast<uint32_t>(GC_CycleNumber()));  // the holder is marked
    ASSERT_NE(late->markStamp, static_cast<uint32_t>(GC_CycleNumber()));
    ASSERT_EQ(late->objectFlags & OBJECT_FLAG_GRAY, 0);
    QPObjectBase::SetNamedObject(m_global, "late", late, 0);
    // The barrier queued it: the holder was marked before the store.
    EXPECT_NE(late->objectFlags & OBJECT_FLAG_GRAY, 0);

    // An object made during the pass survives its sweep, though nothing refers to it.
    QPObjectBase* born = NewStruct();
    CWeakRef* watchBorn = Watch(born);

    EXPECT_TRUE(FinishMarking());
    EXPECT_STREQ(GC_VerifyHeap(), "");
    // The pass that began before the store has ended: only the barrier can have kept the stored object,
    // while the object in the same window that nothing refers to is gone.
    EXPECT_EQ(watchLate->target, late);
    EXPECT_EQ(watchUnreached->target, nullptr);
    EXPECT_EQ(watchBorn->target, born);
    GC_SetTargetFrameTime(100);
    CollectAllAndVerify();
    EXPECT_EQ(watchLate->target, late);
    EXPECT_EQ(watchBorn->target, nullptr);  // the next pass finds it dead
}

TEST_P(GCTest, AStoreThroughTheOwnerStackPassesTheBarrierDuringAPass) {
    UseTickingClockWithNoBudget();
    HangChain(5000);
    QPObjectBase* late = NewStruct();
    CWeakRef* watchLate = Watch(late);
    GC_Collect(-1);
    ASSERT_TRUE(GC_IsMarking());
    ASSERT_EQ(m_global->markStamp, static_cast<uint32_t>(GC_CycleNumber()));
    ASSERT_EQ(late->objectFlags & OBJECT_FLAG_GRAY, 0);
    // Compiled code's store: the holder on the owner stack, then a plain assignment into its slot.
    // (The value is built by hand so that only the assignment can pass the barrier.)
    RValue* slot = QPObjectBase::SlotByName(m_global, "late");
    RValue value;
    value.object = late;
    value.flags = 0;
    value.kind = VALUE_OBJECT;
    CurrentOwnerStack_Push(m_global);
    RValue_Assign(*slot, value);
    CurrentOwnerStack_Pop(1);
    EXPECT_NE(late->objectFlags & OBJECT_FLAG_GRAY, 0);
    EXPECT_TRUE(FinishMarking());
    EXPECT_STREQ(GC_VerifyHeap(), "");
    EXPECT_EQ(watchLate->target, late);
    GC_SetTargetFrameTime(100);
}

TEST_P(GCTest, ObjectsMadeDuringAPassAreKeptWithoutBeingTraced) {
    UseTickingClockWithNoBudget();
    QPObjectBase* tail = HangChain(5000);
    QPObjectBase* older = NewStruct();  // made before the pass, held only by a new object below
    CWeakRef* watchOlder = Watch(older);
    GC_Collect(-1);
    ASSERT_TRUE(GC_IsMarking());
    ASSERT_NE(tail->markStamp, static_cast<uint32_t>(GC_CycleNumber()));
    const uint32_t cycle = static_cast<uint32_t>(GC_CycleNumber());
    // A chain of new objects under the end of the chain that marking has not reached yet (so the
    // pass reaches them), the older object stored into the last one: the barrier queues what goes
    // into an object made during the pass.
    std::vector<QPObjectBase*> born;
    QPObjectBase* holder = tail;
    for (int i = 0; i < 1000; ++i) {
        QPObjectBase* link = NewStruct();
        QPObjectBase::SetNamedObject(holder, "born", link, 0);
        born.push_back(link);
        holder = link;
    }
    QPObjectBase::SetNamedObject(holder, "older", older, 0);
    CWeakRef* watchLast = Watch(holder);
    EXPECT_TRUE(FinishMarking());
    // None of the new objects was marked: they were black from the start.
    for (QPObjectBase* link : born) ASSERT_NE(link->markStamp, cycle);
    EXPECT_EQ(older->markStamp, cycle);
    while (GC_PassUnderWay()) GC_Collect(-1);
    EXPECT_STREQ(GC_VerifyHeap(), "");
    EXPECT_EQ(watchLast->target, holder);
    EXPECT_EQ(watchOlder->target, older);
    GC_SetTargetFrameTime(100);
    CollectAllAndVerify();
    EXPECT_EQ(watchOlder->target, older);  // still held through the chain
}

QPObjectBase* g_roomRoot = nullptr;
bool g_roomIsCurrent = false;
QPObjectBase* RoomRoot() { return g_roomRoot; }
bool RoomIsCurrent() { return g_roomIsCurrent; }

TEST_P(GCTest, RoomRootsLiveOnlyWhileARoomIsCurrent) {
    ASSERT_TRUE(GC_AddRoomRootSource(&RoomRoot));
    ASSERT_TRUE(GC_AddRoomRootSource(&RoomRoot));  // one entry, whatever the number of adds
    // Hangs a new object holding another one on the room root; watches both.
    auto hang = [this](CWeakRef** root, CWeakRef** held) {
        g_roomRoot = NewStruct();
        QPObjectBase* inner = NewStruct();
        QPObjectBase::SetNamedObject(g_roomRoot, "held", inner, 0);
        *root = Watch(g_roomRoot);
        *held = Watch(inner);
    };
    CWeakRef* root = nullptr;
    CWeakRef* held = nullptr;

    // Without the room query no room root is pushed.
    hang(&root, &held);
    CollectAllAndVerify();
    EXPECT_EQ(root->target, nullptr);
    EXPECT_EQ(held->target, nullptr);

    // With it, the source's object and what it holds live while a room is current.
    GC_SetRoomCurrentQuery(&RoomIsCurrent);
    g_roomIsCurrent = true;
    hang(&root, &held);
    CollectAndVerify(0);
    CollectAllAndVerify();
    EXPECT_EQ(root->target, g_roomRoot);
    EXPECT_NE(held->target, nullptr);
    g_roomIsCurrent = false;
    CollectAllAndVerify();
    EXPECT_EQ(root->target, nullptr);
    EXPECT_EQ(held->target, nullptr);

    GC_RemoveRoomRootSource(&RoomRoot);
    GC_SetRoomCurrentQuery(nullptr);
    g_roomRoot = nullptr;
}

TEST_P(GCTest, DisposeRunsOncePerDeathAndCanKeepTheObject) {
    ObjectBase_SetDisposeEnabled(true);
    QPObjectBase* disposable = NewStruct();
    QPObjectBase::SetNamedObject(disposable, "@@Dispose@@", NewDisposeMethod(), 0);
    CWeakRef* watch = Watch(disposable);
    QPObjectBase* keeper = NewStruct();
    GC_AddRoot(keeper);
    g_disposeLog.resurrectInto = keeper;

    // The pass that calls the method frees nothing; the method stored self, so the next one keeps it.
    CollectAndVerify(0);
    EXPECT_EQ(g_disposeLog.calls, 1);
    CollectAndVerify(0);
    EXPECT_EQ(g_disposeLog.calls, 1);
    EXPECT_EQ(watch->target, disposable);

    // Unreachable again: a second death, a second call, then freed without another call.
    g_disposeLog.resurrectInto = nullptr;
    QPObjectBase::SetNamedReal(keeper, "kept", 0, 0);
    CollectAndVerify(0);
    EXPECT_EQ(g_disposeLog.calls, 2);
    EXPECT_EQ(watch->target, disposable);
    CollectAndVerify(0);
    CollectAllAndVerify();
    EXPECT_EQ(g_disposeLog.calls, 2);
    EXPECT_EQ(watch->target, nullptr);
}

TEST_P(GCTest, StructDisposeMethodRunsInTheDisposePassNotDuringTheSweep) {
    ObjectBase_SetDisposeEnabled(true);
    QPObjectBase* s = NewStruct();
    QPObjectBase::SetNamedObject(s, "dispose", NewDisposeMethod(), 0);
    QPObjectBase* keeper = NewStruct();
    GC_AddRoot(keeper);
    g_disposeLog.resurrectInto = keeper;
    CWeakRef* watch = Watch(s);
    CollectAndVerify(0);
    EXPECT_EQ(g_disposeLog.calls, 1);
    CollectAndVerify(0);
    CollectAllAndVerify();
    // Storing self kept a live object, not a freed one.
    EXPECT_EQ(watch->target, s);
    EXPECT_STREQ(GC_VerifyHeap(), "");
    EXPECT_EQ(g_disposeLog.calls, 1);
}

TEST_P(GCTest, GenerationTwoPassPromotesSurvivorsAndCompactsSlots) {
    std::vector<QPObjectBase*> kept;
    for (int i = 0; i < 300; ++i) {
        QPObjectBase* s = NewStruct();
        if (i % 3 == 0) {
            QPObjectBase::SetNamedObject(m_global, ("k" + std::to_string(i)).c_str(), s, 0);
            kept.push_back(s);
        }
    }
    CollectAndVerify(2);
    for (QPObjectBase* s : kept) EXPECT_EQ(s->generation, 1);
    // Every survivor was young: they now sit side by side, with no hole between them.
    const GCSlotTable& table = GC_SlotTable();
    int32_t lowest = table.capacity;
    int32_t highest = -1;
    for (int32_t i = 0; i < table.capacity; ++i) {
        if (table.objects[i] == nullptr) continue;
        lowest = std::min(lowest, i);
        highest = std::max(highest, i);
    }
    EXPECT_EQ(highest - lowest + 1, table.liveCount);
    CollectAndVerify(2);
    EXPECT_EQ(GC_LastCollectedGeneration(), 2);
}

// A holder rooted through the container: what hangs from it survives until it is dropped.
QPObjectBase* NewRootedHolder() {
    QPObjectBase* holder = QPObjectBase::Allocate(STRUCT_DEFAULT_SLOT_COUNT, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    GC_AddRoot(holder);
    return holder;
}

// A full collection keeps what is held and promotes it to generation 1; the steps after marking
// keep pace with the objects made since the previous driver call, so the slices that follow start
// from the pace of a quiet frame.
void SettleIntoGenerationOne() { GC_CollectAll(); }

// Runs the pass under way to its end one driver call at a time, checking the heap after every
// call; `between` runs between the calls with the phase the pass is at.
template <typename Between>
int DriveSlices(Between between) {
    int calls = 0;
    while (GC_PassUnderWay() && calls < 100000) {
        EXPECT_STREQ(GC_VerifyHeap(), "") << "after call " << calls << ", phase " << static_cast<int>(GC_Phase());
        between(GC_Phase());
        GC_Collect(-1);
        ++calls;
    }
    EXPECT_FALSE(GC_PassUnderWay());
    EXPECT_STREQ(GC_VerifyHeap(), "");
    return calls;
}

// The remembered sets take the older holder, not what was stored into it: a pass of any generation
// below the holder's traces what the holder holds at that time. An object stored and then
// overwritten is freed by the next such pass, and a holder found holding nothing younger leaves
// the sets of the generations the pass collected. Struct properties and array elements alike.
TEST_P(GCTest, APassBelowAnOldHolderFreesWhatTheHolderNoLongerHolds) {
    GC_SetAllocationGeneration(4);
    QPObjectBase* oldStruct = NewStruct();
    RefDynamicArrayOfRValue* oldArray = Array_New();
    oldArray->SetLength(1);
    GC_AddRoot(oldStruct);
    GC_AddRoot(oldArray);
    GC_SetAllocationGeneration(0);
    auto storeObject = [](QPObjectBase* holder, QPObjectBase* stored) {
        if (holder->objectKind != OBJECT_KIND_ARRAY) {
            QPObjectBase::SetNamedObject(holder, "held", stored, 0);
            return;
        }
        // The store compiled code makes: through the array's element path, the array as owner.
        RValue arrayValue;
        arrayValue.kind = VALUE_ARRAY;
        arrayValue.flags = 0;
        arrayValue.array = static_cast<RefDynamicArrayOfRValue*>(holder);
        RValue value;
        RValue_InitUndefined(value);
        if (stored != nullptr) {
            value.kind = VALUE_OBJECT;
            value.object = stored;
        }
        Array_SetGrow(arrayValue, value, nullptr, 0);
    };
    auto remembered = [](int32_t k, QPObjectBase* object) {
        const ObjectPtrMap* set = GC_Generation(k).remembered;
        const ObjectPtrMap::Entry* entry = set != nullptr ? set->Find(object) : nullptr;
        return entry != nullptr && entry->value != nullptr;
    };
    for (QPObjectBase* holder : {oldStruct, static_cast<QPObjectBase*>(oldArray)}) {
        for (int32_t generation = 0; generation <= 3; ++generation) {
            SCOPED_TRACE(testing::Message() << "holder kind " << holder->objectKind << ", generation " << generation);
            QPObjectBase* first = NewStruct();
            CWeakRef* watchFirst = Watch(first);
            storeObject(holder, first);
            CollectAndVerify(generation);
            ASSERT_EQ(watchFirst->target, first);
            QPObjectBase* second = NewStruct();
            CWeakRef* watchSecond = Watch(second);
            storeObject(holder, second);
            CollectAndVerify(generation);
            EXPECT_EQ(watchFirst->target, nullptr);
            ASSERT_EQ(watchSecond->target, second);
            storeObject(holder, nullptr);
            CollectAndVerify(generation);
            EXPECT_EQ(watchSecond->target, nullptr);
            for (int32_t k = 0; k <= generation; ++k) EXPECT_FALSE(remembered(k, holder)) << "set " << k;
        }
    }
}

// A holder that a pass traced and let go while marking takes its place in the sets again at the
// next store of a younger object, and the pass under way keeps what was stored: here an object
// the pass has not reached yet, moved into the holder from the end of a long chain.
TEST_P(GCTest, AHolderLetGoDuringMarkingIsRememberedAgainByTheNextStore) {
    GC_SetAllocationGeneration(4);
    QPObjectBase* old = NewStruct();
    GC_AddRoot(old);
    GC_SetAllocationGeneration(0);
    QPObjectBase::SetNamedObject(old, "held", NewStruct(), 0);
    QPObjectBase::SetNamedReal(old, "held", 0, 0);
    ASSERT_NE(GC_Generation(0).remembered->Find(old), nullptr);
    QPObjectBase* tail = m_global;
    for (int i = 0; i < 5000; ++i) {
        QPObjectBase* link = NewStruct();
        QPObjectBase::SetNamedObject(tail, "next", link, 0);
        tail = link;
    }
    QPObjectBase* late = NewStruct();
    QPObjectBase::SetNamedObject(tail, "late", late, 0);
    CWeakRef* watchLate = Watch(late);
    UseTickingClockWithNoBudget();
    GC_SetNextGeneration(0);
    GC_Collect(-1);
    ASSERT_TRUE(GC_IsMarking());
    // The remembered holders are the first gray entries: this one was traced and let go.
    ASSERT_EQ(GC_Generation(0).remembered->Find(old), nullptr);
    ASSERT_NE(late->markStamp, static_cast<uint32_t>(GC_CycleNumber()));
    QPObjectBase::SetNamedObject(old, "held", late, 0);
    QPObjectBase::SetNamedReal(tail, "late", 0, 0);
    EXPECT_NE(GC_Generation(0).remembered->Find(old), nullptr);
    EXPECT_TRUE(FinishMarking());
    DriveSlices([](GCPhase) {});
    EXPECT_EQ(watchLate->target, late);
    GC_SetTargetFrameTime(100);
    CollectAndVerify(0);
    EXPECT_EQ(watchLate->target, late);
}

TEST_P(GCTest, SweepSpansCallsWhileWeakReferencesToTheDeadReadAsGone) {
    HangChain(200);
    QPObjectBase* holder = NewRootedHolder();
    std::vector<CWeakRef*> dead;
    for (int i = 0; i < 6000; ++i) {
        QPObjectBase* s = NewStruct();
        QPObjectBase::SetNamedString(s, "text", "held by the dead", 0);
        QPObjectBase::SetNamedObject(holder, ("s" + std::to_string(i)).c_str(), s, 0);
        if (i % 500 == 0) dead.push_back(Watch(s));
    }
    SettleIntoGenerationOne();
    GC_RemoveRoot(holder);
    UseTickingClockWithNoBudget();
    std::vector<CWeakRef*> born;
    int sweepCalls = 0;
    GC_SetNextGeneration(1);
    GC_Collect(-1);
    DriveSlices([&](GCPhase phase) {
        // Marking is over: no script may see a dead object through a weak reference any more.
        if (phase != GCPhase::Marking)
            for (CWeakRef* w : dead) ASSERT_EQ(w->target, nullptr);
        if (phase == GCPhase::Sweeping) {
            ++sweepCalls;
            // Objects made between slices live, wherever the sweep stands.
            QPObjectBase* fresh = NewStruct();
            QPObjectBase::SetNamedObject(m_global, ("born" + std::to_string(sweepCalls)).c_str(), fresh, 0);
            born.push_back(Watch(fresh));
        }
    });
    EXPECT_GT(sweepCalls, 1);
    CollectAllAndVerify();
    for (CWeakRef* w : born) EXPECT_NE(w->target, nullptr);
}

TEST_P(GCTest, PromotionSpansCallsAndStoresDuringItAreRememberedForTheNewGenerations) {
    GC_SetAllocationGeneration(4);
    QPObjectBase* old = NewStruct();
    GC_AddRoot(old);
    GC_SetAllocationGeneration(0);
    QPObjectBase* holder = NewRootedHolder();
    std::vector<QPObjectBase*> kept;
    for (int i = 0; i < 3000; ++i) {
        QPObjectBase* s = NewStruct();
        QPObjectBase::SetNamedObject(holder, ("s" + std::to_string(i)).c_str(), s, 0);
        if (i % 2 == 0) {  // the others leave holes to compact
            QPObjectBase::SetNamedObject(m_global, ("k" + std::to_string(i)).c_str(), s, 0);
            kept.push_back(s);
        }
    }
    SettleIntoGenerationOne();
    GC_RemoveRoot(holder);
    UseTickingClockWithNoBudget();
    QPObjectBase* late = kept.back();  // made last, so the compaction walk reaches it last
    CWeakRef* watchLate = nullptr;
    int promotingCalls = 0;
    GC_SetNextGeneration(3);
    GC_Collect(-1);
    DriveSlices([&](GCPhase phase) {
        if (phase != GCPhase::Promoting) return;
        ++promotingCalls;
        int32_t start = 0;
        int32_t end = 0;
        GC_WindowBounds(&start, &end);
        // Between slices objects stay where they are while the game makes and stores new ones, and a
        // new object keeps out of the range the compaction walk has still to move objects into.
        std::vector<int32_t> slots;
        for (QPObjectBase* s : kept) slots.push_back(s->slotIndex);
        QPObjectBase* made = NewStruct();
        QPObjectBase::SetNamedObject(old, "made", made, 0);
        EXPECT_TRUE(made->slotIndex < start || made->slotIndex >= end) << made->slotIndex;
        for (size_t k = 0; k < kept.size(); ++k) ASSERT_EQ(kept[k]->slotIndex, slots[k]);
        if (watchLate == nullptr && late->slotIndex >= start) {
            // Not walked yet, so still in generation 1, but promoted once the walk passes it: only the
            // old object holds it from now on.
            ASSERT_EQ(late->generation, 1);
            QPObjectBase::SetNamedObject(old, "late", late, 0);
            QPObjectBase::SetNamedReal(m_global, ("k" + std::to_string(2998)).c_str(), 0, 0);
            watchLate = Watch(late);
        }
    });
    EXPECT_GT(promotingCalls, 1);
    ASSERT_NE(watchLate, nullptr);
    // Every survivor was promoted and moved down: no hole is left between them.
    int32_t lowest = INT32_MAX;
    int32_t highest = -1;
    for (QPObjectBase* s : kept) {
        EXPECT_EQ(s->generation, 2);
        lowest = std::min(lowest, s->slotIndex);
        highest = std::max(highest, s->slotIndex);
    }
    for (int32_t i = lowest; i <= highest; ++i) ASSERT_NE(GC_SlotTable().objects[i], nullptr) << i;
    // The old object is outside every pass below: the remembered set of generation 2 keeps it.
    CollectAndVerify(2);
    CollectAndVerify(1);
    EXPECT_EQ(watchLate->target, late);
}

TEST_P(GCTest, DisposeCallsSpanCallsAndThatPassFreesNothing) {
    QPObjectBase* holder = NewRootedHolder();
    for (int i = 0; i < 300; ++i) {
        QPObjectBase* s = NewStruct();
        QPObjectBase::SetNamedObject(s, "@@Dispose@@", NewDisposeMethod(), 0);
        QPObjectBase::SetNamedObject(holder, ("d" + std::to_string(i)).c_str(), s, 0);
        // and one without a method
        QPObjectBase::SetNamedObject(holder, ("p" + std::to_string(i)).c_str(), NewStruct(), 0);
    }
    SettleIntoGenerationOne();
    GC_RemoveRoot(holder);
    ObjectBase_SetDisposeEnabled(true);
    UseTickingClockWithNoBudget();
    const int32_t live = GC_SlotTable().liveCount;
    int disposingCalls = 0;
    GC_SetNextGeneration(1);
    GC_Collect(-1);
    DriveSlices([&](GCPhase phase) {
        EXPECT_NE(phase, GCPhase::Sweeping);
        if (phase == GCPhase::Disposing) ++disposingCalls;
    });
    EXPECT_GT(disposingCalls, 1);
    EXPECT_EQ(g_disposeLog.calls, 300);
    EXPECT_EQ(GC_SlotTable().liveCount, live);
    // The next pass frees them all, without calling any method again.
    CollectAllAndVerify();
    EXPECT_EQ(g_disposeLog.calls, 300);
    EXPECT_LE(GC_SlotTable().liveCount, live - 900);
}

// Dead arrays sit in slots before the objects that hold them, hold each other in cycles, and their
// holders are swept in later calls (and batches) than they are: whatever the order, each count is
// released while its array is still there, and every array and string goes.
TEST_P(GCTest, DeadArraysOutlastEveryDeadHolderOverTheSlicesOfASweep) {
    QPObjectBase* holder = NewRootedHolder();
    const int64_t strings = ScriptString_LiveRecords();
    std::vector<CWeakRef*> watches;
    for (int i = 0; i < 2000; ++i) {
        RefDynamicArrayOfRValue* inner = Array_New();
        RefDynamicArrayOfRValue* outer = Array_New();
        ASSERT_TRUE(inner->SetLength(2));
        ASSERT_TRUE(outer->SetLength(1));
        RValue_FromText(*inner->ElementAt(1), "held by a dead array");
        StoreElement(outer, 0, inner);
        StoreElement(inner, 0, outer);
        QPObjectBase* s = NewStruct();
        StoreArray(s, "inner", inner);
        QPObjectBase::SetNamedObject(holder, ("s" + std::to_string(i)).c_str(), s, 0);
        if (i % 200 == 0) {
            watches.push_back(Watch(inner));
            watches.push_back(Watch(outer));
        }
    }
    SettleIntoGenerationOne();
    GC_RemoveRoot(holder);
    UseTickingClockWithNoBudget();
    int sweepCalls = 0;
    GC_SetNextGeneration(1);
    GC_Collect(-1);
    DriveSlices([&](GCPhase phase) { sweepCalls += phase == GCPhase::Sweeping ? 1 : 0; });
    EXPECT_GT(sweepCalls, 1);
    CollectAllAndVerify();
    for (CWeakRef* w : watches) EXPECT_EQ(w->target, nullptr);
    EXPECT_EQ(ScriptString_LiveRecords(), strings);
}

// A young pass leaves its generation's slot range around what survived it and what was made while
// it ran, not around every slot the generation ever used: the next pass's window (which the sweep
// walks and new objects must stay out of) follows the young objects alive, not their history.
TEST_P(GCTest, AYoungPassShrinksItsSlotRangeToWhatSurvives) {
    SettleIntoGenerationOne();
    for (int i = 0; i < 3000; ++i) NewStruct();
    QPObjectBase* kept = NewStruct();
    QPObjectBase::SetNamedObject(m_global, "kept", kept, 0);
    ASSERT_GE(GC_Generation(0).slotHigh - GC_Generation(0).slotLow, 3000);
    UseTickingClockWithNoBudget();
    GC_SetNextGeneration(0);
    GC_Collect(-1);
    std::vector<QPObjectBase*> madeDuring;
    DriveSlices([&](GCPhase) {
        if (madeDuring.size() == 20) return;
        madeDuring.push_back(NewStruct());
        QPObjectBase::SetNamedObject(m_global, ("during" + std::to_string(madeDuring.size())).c_str(), madeDuring.back(), 0);
    });
    ASSERT_EQ(GC_LastCollectedGeneration(), 0);
    const GCGeneration& young = GC_Generation(0);
    for (const QPObjectBase* o : madeDuring) {
        EXPECT_GE(o->slotIndex, young.slotLow);
        EXPECT_LE(o->slotIndex, young.slotHigh);
    }
    EXPECT_GE(kept->slotIndex, young.slotLow);
    EXPECT_LE(kept->slotIndex, young.slotHigh);
    EXPECT_LT(young.slotHigh - young.slotLow, 100);

    // The next pass's window is that range.
    GC_SetNextGeneration(0);
    GC_SetCallProfiling(true);
    GC_Collect(-1);
    GC_SetCallProfiling(false);
    EXPECT_TRUE(GC_LastCallProfile().newPass);
    EXPECT_EQ(GC_LastCallProfile().window, young.slotHigh - young.slotLow + 1);
    DriveSlices([](GCPhase) {});
}

// A steady churn: every frame a chain of new structs replaces the last one in an old array, and each
// young pass spans several calls. The objects made while a pass is under way take the holes that
// the young region's sweeps left, inside the pass's window where there are some, and the pass keeps
// them; so the young region stays where it is, the window stays a few frames' objects wide and the
// slot table keeps its size (before, they went above the window, the region crept up the table pass
// after pass and the table grew by half each time the region wrapped around its end).
TEST_P(GCTest, SteadyChurnKeepsTheYoungRegionInPlace) {
    constexpr int kEntries = 500;
    GC_SetAllocationGeneration(4);
    RefDynamicArrayOfRValue* old = Array_New();
    ASSERT_TRUE(old->SetLength(kEntries));
    GC_AddRoot(old);
    GC_SetAllocationGeneration(0);
    CollectAllAndVerify();
    const int32_t liveBefore = GC_SlotTable().liveCount;
    UseTickingClockWithNoBudget();
    int madeInWindow = 0;
    int32_t widest = 0;
    int32_t capacityAfterWarmUp = 0;
    const int32_t passesBefore = GC_FrameNumber();
    for (int f = 0; f < 300; ++f) {
        CurrentOwnerStack_Push(old);
        QPObjectBase* previous = nullptr;
        for (int i = 0; i < kEntries; ++i) {
            QPObjectBase* entry = NewStruct();
            if (previous != nullptr) QPObjectBase::SetNamedObject(entry, "next", previous, 0);
            previous = entry;
            int32_t start = 0;
            int32_t end = 0;
            GC_WindowBounds(&start, &end);
            if (GC_PassUnderWay() && entry->slotIndex >= start && entry->slotIndex < end) ++madeInWindow;
            RValue value;
            value.kind = VALUE_OBJECT;
            value.flags = 0;
            value.object = entry;
            RValue_Assign(*old->ElementAt(i), value);
        }
        CurrentOwnerStack_Pop(1);
        GC_Collect(-1);
        ASSERT_STREQ(GC_VerifyHeap(), "") << "frame " << f << ", phase " << static_cast<int>(GC_Phase());
        if (f == 20) capacityAfterWarmUp = GC_SlotTable().capacity;
        if (f >= 20) widest = std::max(widest, GC_Generation(0).slotHigh - GC_Generation(0).slotLow + 1);
    }
    // Marking keeps a pace of half a unit an object made, so a pass spans about six frames here and
    // the young range holds about eleven frames' objects; a region that drifts up the table instead
    // spans hundreds.
    EXPECT_GT(GC_FrameNumber() - passesBefore, 40);
    EXPECT_GT(madeInWindow, 0);
    EXPECT_LE(widest, 12 * kEntries);
    EXPECT_EQ(GC_SlotTable().capacity, capacityAfterWarmUp);
    EXPECT_LT(GC_SlotTable().liveCount, liveBefore + 8 * kEntries);
    GC_SetTargetFrameTime(100);
    CollectAllAndVerify();
}

TEST_P(GCTest, CollectRequestCollectsGenerationsUpToThreeInOneCall) {
    UseTickingClockWithNoBudget();
    HangChain(400);
    GC_RequestCollect();
    GC_Collect(-1);
    EXPECT_FALSE(GC_IsMarking());
    EXPECT_EQ(GC_LastCollectedGeneration(), 3);
    GCStats stats = GC_GetStats();
    EXPECT_EQ(stats.generationCollected, 3);
    EXPECT_GE(stats.objectsTouched, 400);
    EXPECT_EQ(stats.numGenerations, 5);
    EXPECT_STREQ(GC_VerifyHeap(), "");
}

// The driver keeps to generation 0 while young passes free what is made: objects stored into an
// old holder and overwritten the next frame never start a pass over the older generations. Once the
// live objects grow by half (and by a few thousand), the promotion tests run again.
TEST_P(GCTest, YoungPassesAreChosenWhileTheHeapKeepsItsSize) {
    HangChain(2000);
    GC_SetAllocationGeneration(4);
    RefDynamicArrayOfRValue* old = Array_New();
    ASSERT_TRUE(old->SetLength(300));
    GC_AddRoot(old);
    GC_SetAllocationGeneration(0);
    CollectAllAndVerify();
    const int32_t liveBefore = GC_SlotTable().liveCount;
    // Each call's work set by the quotas, not by how much of its time budget a loaded machine leaves.
    UseTickingClockWithNoBudget();
    auto frame = [&] {
        const int32_t passes = GC_FrameNumber();
        GC_Collect(-1);
        return GC_FrameNumber() > passes;
    };
    int youngPasses = 0;
    for (int f = 0; f < 60; ++f) {
        CurrentOwnerStack_Push(old);
        for (int i = 0; i < 300; ++i) {
            RValue value;
            value.kind = VALUE_OBJECT;
            value.flags = 0;
            value.object = NewStruct();
            RValue_Assign(*old->ElementAt(i), value);
        }
        CurrentOwnerStack_Pop(1);
        if (frame()) {
            ++youngPasses;
            ASSERT_EQ(GC_LastCollectedGeneration(), 0) << "frame " << f;
        }
    }
    EXPECT_GT(youngPasses, 10);
    EXPECT_LT(GC_SlotTable().liveCount, liveBefore + 1000);
    EXPECT_STREQ(GC_VerifyHeap(), "");

    // Live objects that keep coming: an older generation is chosen before long.
    bool older = false;
    for (int f = 0; f < 60 && !older; ++f) {
        QPObjectBase* head = NewStruct();
        QPObjectBase::SetNamedObject(m_global, ("kept" + std::to_string(f)).c_str(), head, 0);
        for (int i = 0; i < 200; ++i) QPObjectBase::SetNamedObject(head, ("k" + std::to_string(i)).c_str(), NewStruct(), 0);
        if (frame()) older = GC_NextGeneration() > 0 || GC_LastCollectedGeneration() > 0;
    }
    EXPECT_TRUE(older);
    EXPECT_STREQ(GC_VerifyHeap(), "");
    GC_SetTargetFrameTime(100);
}

// A room of instances that stay: the young passes would mark every one of them each frame, so the
// driver promotes them, after which a young pass marks what was made since. Every pass keeps what a
// rooted instance holds, an instance rooted or a struct stored after the promotion included, and the
// instances unrooted after it are freed by the next pass of an older generation, not by the young
// passes before it.
TEST_P(GCTest, SurvivorsOfYoungPassesArePromotedAndYoungPassesThenMarkOnlyTheNew) {
    constexpr int kInstances = 1200;
    std::vector<CInstance*> room;
    std::vector<CWeakRef*> held;
    auto addInstance = [&] {
        auto* instance = new CInstance(0.0f, 0.0f, 100600 + static_cast<int32_t>(room.size()), 0, false);
        GC_AddRoot(instance);
        QPObjectBase* child = NewStruct();
        QPObjectBase::SetNamedObject(instance, "child", child, 0);
        room.push_back(instance);
        held.push_back(Watch(child));
    };
    for (int i = 0; i < kInstances; ++i) addInstance();
    GC_SetTargetFrameTime(1000000);  // every call runs its pass to the end
    auto frame = [&](int f) {
        for (int i = 0; i < 50; ++i) NewStruct();  // the frame's garbage
        addInstance();
        GC_Collect(-1);
        ASSERT_FALSE(GC_PassUnderWay());
        ASSERT_STREQ(GC_VerifyHeap(), "") << "frame " << f;
        for (size_t i = 0; i < room.size(); ++i)
            if (room[i] != nullptr) ASSERT_NE(held[i]->target, nullptr) << "frame " << f << ", instance " << i;
    };
    int promotedAt = -1;
    for (int f = 0; f < 10 && promotedAt < 0; ++f) {
        frame(f);
        if (GC_LastCollectedGeneration() >= 2) promotedAt = f;
    }
    ASSERT_GE(promotedAt, 0) << "no pass promoted the room";
    EXPECT_GE(room.front()->generation, 1);
    // A young pass starts its walk of the list at the first instance still in generation 0; that
    // instance leaves the list, and the young ones rooted behind it must still be walked.
    for (int f = 50; f < 60 && !(f >= 52 && GC_LastCollectedGeneration() == 0); ++f) frame(f);
    ASSERT_EQ(GC_LastCollectedGeneration(), 0);
    size_t atMark = 0;
    while (atMark < room.size() && room[atMark]->generation > 0) ++atMark;
    ASSERT_LT(atMark, room.size());
    GC_RemoveRoot(room[atMark]);
    room[atMark] = nullptr;

    // Young passes now mark the frames' new instances and children, not the room; a struct stored
    // into a promoted instance lives through them.
    QPObjectBase* stored = NewStruct();
    QPObjectBase::SetNamedObject(room[1], "later", stored, 0);  // an instance that stays rooted
    CWeakRef* storedWatch = Watch(stored);
    int youngPasses = 0;
    for (int f = 0; f < 8; ++f) {
        frame(100 + f);
        if (GC_LastCollectedGeneration() != 0) continue;
        ++youngPasses;
        EXPECT_LT(GC_GetStats().objectsTouched, 200) << "frame " << f;
        EXPECT_NE(storedWatch->target, nullptr);
    }
    EXPECT_GT(youngPasses, 0);

    // Unrooted after the promotion: dead in an older generation, freed (their weak references
    // cleared) by the first pass that collects it, not by the young passes before it.
    std::vector<CWeakRef*> gone;
    int32_t deadGeneration = 0;
    for (int i = 0; i < kInstances; i += 2) {
        deadGeneration = std::max<int32_t>(deadGeneration, room[i]->generation);
        GC_RemoveRoot(room[i]);
        gone.push_back(held[i]);
        room[i] = nullptr;
    }
    ASSERT_GE(deadGeneration, 1);
    bool collected = false;
    for (int f = 0; f < 1000 && !collected; ++f) {
        frame(200 + f);
        collected = GC_LastCollectedGeneration() >= deadGeneration;
        if (GC_LastCollectedGeneration() == 0)
            for (CWeakRef* w : gone) ASSERT_NE(w->target, nullptr) << "freed by a young pass";
    }
    ASSERT_TRUE(collected);
    for (CWeakRef* w : gone) EXPECT_EQ(w->target, nullptr);
    EXPECT_NE(storedWatch->target, nullptr);

    for (CInstance* instance : room)
        if (instance != nullptr) GC_RemoveRoot(instance);
    GC_SetTargetFrameTime(100);
    CollectAllAndVerify();
    for (CWeakRef* w : held) EXPECT_EQ(w->target, nullptr);
}

// Objects that live a few frames each are promoted by the young passes' survivor rule and die in an
// older generation: the passes that promote free them again, so the heap keeps its size.
TEST_P(GCTest, ObjectsThatDieAfterTheirPromotionDoNotPileUp) {
    constexpr int kFrames = 12;  // each frame's objects live this many frames
    constexpr int kPerFrame = 200;
    GC_SetAllocationGeneration(4);
    RefDynamicArrayOfRValue* ring = Array_New();
    ASSERT_TRUE(ring->SetLength(kFrames * kPerFrame));
    GC_AddRoot(ring);
    GC_SetAllocationGeneration(0);
    CollectAllAndVerify();
    const int32_t liveBefore = GC_SlotTable().liveCount;
    GC_SetTargetFrameTime(1000000);
    int32_t most = 0;
    int promotions = 0;
    for (int f = 0; f < 600; ++f) {
        CurrentOwnerStack_Push(ring);
        for (int i = 0; i < kPerFrame; ++i) {
            RValue value;
            value.kind = VALUE_OBJECT;
            value.flags = 0;
            value.object = NewStruct();
            RValue_Assign(*ring->ElementAt((f % kFrames) * kPerFrame + i), value);
        }
        CurrentOwnerStack_Pop(1);
        GC_Collect(-1);
        if (GC_LastCollectedGeneration() >= 2) ++promotions;
        if (f >= kFrames) most = std::max(most, GC_SlotTable().liveCount - liveBefore);
    }
    EXPECT_STREQ(GC_VerifyHeap(), "");
    EXPECT_GT(promotions, 0);
    // The live ring, what the frame since the last pass made, and the promoted dead awaiting the
    // next promoting pass.
    EXPECT_LT(most, 3 * kFrames * kPerFrame);
    GC_RemoveRoot(ring);
    GC_SetTargetFrameTime(100);
    CollectAllAndVerify();
}

TEST_P(GCTest, ObjectsAliveAcrossAGenerationResetCanStillBeFreed) {
    QPObjectBase* s = NewStruct();
    CWeakRef* watch = Watch(s);
    CurrentOwnerStack_Push(s);
    GC_ResetGenerations();
    EXPECT_STREQ(GC_VerifyHeap(), "");
    CurrentOwnerStack_Pop(1);
    CollectAllAndVerify();
    EXPECT_EQ(watch->target, nullptr);
}

TEST_P(GCTest, DisabledCollectorAndHeadlessRunFreeNothing) {
    QPObjectBase* garbage = NewStruct();
    CWeakRef* watch = Watch(garbage);
    GC_Enable(false);
    GC_Collect(-1);
    EXPECT_EQ(watch->target, garbage);
    EXPECT_EQ(GC_GetStats().objectsTouched, 0);
    GC_Enable(true);
    Runner_Settings().headless = true;
    CollectAllAndVerify();
    Runner_Settings().headless = false;
    EXPECT_EQ(watch->target, garbage);
    CollectAllAndVerify();
    EXPECT_EQ(watch->target, nullptr);
}

TEST_P(GCTest, SlotTableGrowsAndHandsOutEveryIndexOnce) {
    std::vector<QPObjectBase*> many;
    for (int i = 0; i < 1000; ++i) {
        many.push_back(NewStruct());
        QPObjectBase::SetNamedObject(m_global, ("m" + std::to_string(i)).c_str(), many.back(), 0);
    }
    EXPECT_GE(GC_SlotTable().capacity, 1000);
    EXPECT_STREQ(GC_VerifyHeap(), "");
    for (int i = 0; i < 1000; i += 2) QPObjectBase::SetNamedReal(m_global, ("m" + std::to_string(i)).c_str(), 0, 0);
    CollectAndVerify(0);
    CollectAllAndVerify();
    // Freed indices are reused.
    int32_t capacity = GC_SlotTable().capacity;
    for (int i = 0; i < 400; ++i) QPObjectBase::SetNamedObject(m_global, ("n" + std::to_string(i)).c_str(), NewStruct(), 0);
    EXPECT_EQ(GC_SlotTable().capacity, capacity);
    EXPECT_STREQ(GC_VerifyHeap(), "");
}

// The verifier itself: it must see the faults it exists for.
TEST_P(GCTest, VerifierReportsAMissingBarrierAndADanglingReference) {
    GC_SetAllocationGeneration(4);
    QPObjectBase* old = NewStruct();
    GC_AddRoot(old);
    GC_SetAllocationGeneration(0);
    QPObjectBase* young = NewStruct();
    RValue* slot = QPObjectBase::SlotByName(old, "young");
    slot->kind = VALUE_OBJECT;
    slot->object = young;  // stored without the barrier
    EXPECT_NE(std::string(GC_VerifyHeap()).find("not remembered"), std::string::npos);
    GC_WriteBarrier(old, young);
    EXPECT_STREQ(GC_VerifyHeap(), "");

    QPObjectBase::FreeNow(young, false);  // freed behind the collector's back
    EXPECT_NE(std::string(GC_VerifyHeap()).find("not in the slot table"), std::string::npos);
    slot->kind = VALUE_UNDEFINED;
    slot->object = nullptr;
}

// The same graph, freed once by the immediate sweep and once through the free thread.
TEST(GCFreeThread, FreesTheSameObjectsAsTheImmediateSweep) {
    auto run = [](bool threaded) {
        GcTest_EmptyHeap();
        GC_SetMultithreadRequested(threaded);
        if (threaded) GC_StartThread();
        QPObjectBase* global = QPObjectBase::Allocate(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
        GcTest_InstallGlobal(global);
        int64_t strings = ScriptString_LiveRecords();

        // A fixed pseudo-random graph of structs and arrays; every tenth object is a root.
        uint32_t seed = 12345;
        auto next = [&seed]() { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFF; };
        std::vector<QPObjectBase*> objects;
        std::vector<CWeakRef*> watches;
        for (int i = 0; i < 600; ++i) {
            QPObjectBase* o;
            if (next() % 4 == 0) {
                RefDynamicArrayOfRValue* array = Array_New();
                array->SetLength(2);
                RValue_FromText(*array->ElementAt(1), "element");
                o = array;
            } else {
                o = QPObjectBase::Allocate(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
                QPObjectBase::SetNamedString(o, "s", "text", 0);
            }
            objects.push_back(o);
            watches.push_back(GcTest_Watch(o));
        }
        for (size_t i = 0; i < objects.size(); ++i) {
            QPObjectBase* from = objects[i];
            QPObjectBase* to = objects[next() % objects.size()];
            if (from->objectKind == OBJECT_KIND_ARRAY) {
                CurrentOwnerStack_Push(from);
                RValue_FromObject(*static_cast<RefDynamicArrayOfRValue*>(from)->ElementAt(0), to);
                CurrentOwnerStack_Pop(1);
            } else {
                QPObjectBase::SetNamedObject(from, "to", to, 0);
            }
            if (i % 10 == 0) GC_AddRoot(from);
        }
        int pooled = ObjectPool_Count(OBJECT_KIND_STRUCT);
        GC_Collect(0);
        EXPECT_STREQ(GC_VerifyHeap(), "");
        GC_CollectAll();
        EXPECT_STREQ(GC_VerifyHeap(), "");
        std::vector<bool> freed;
        for (CWeakRef* w : watches) freed.push_back(w->target == nullptr);
        struct Outcome {
            std::vector<bool> freed;
            int pooledDelta;
            int32_t live;
            int64_t stringsHeld;
            int32_t batches;
        } outcome{freed, ObjectPool_Count(OBJECT_KIND_STRUCT) - pooled, GC_SlotTable().liveCount,
                  ScriptString_LiveRecords() - strings, GC_BatchesCompleted()};
        Global_SetObject(nullptr);
        ObjectContainer_ResetGlobal();
        GC_CollectAll();
        EXPECT_EQ(GC_SlotTable().liveCount, 0);
        GC_StopThread();
        GC_SetMultithreadRequested(true);
        ObjectPool_FreeAll();
        return outcome;
    };
    int32_t batchesBefore = GC_BatchesCompleted();
    auto immediate = run(false);
    EXPECT_EQ(GC_BatchesCompleted(), batchesBefore);  // nothing went through the thread
    auto threaded = run(true);
    EXPECT_GT(threaded.batches, batchesBefore);
    EXPECT_EQ(immediate.freed, threaded.freed);
    EXPECT_EQ(immediate.pooledDelta, threaded.pooledDelta);
    EXPECT_EQ(immediate.live, threaded.live);
    EXPECT_EQ(immediate.stringsHeld, threaded.stringsHeld);
    int freedCount = 0;
    for (bool f : immediate.freed) freedCount += f ? 1 : 0;
    EXPECT_GT(freedCount, 0);
    EXPECT_LT(freedCount, 600);
}

// The values freed objects hand back (here a text a struct) wait on a release queue that each
// driver call takes a slice of.
class GCReleaseQueue : public ::testing::Test {
protected:
    void SetUp() override {
        GcTest_StartCollector();
        m_strings = ScriptString_LiveRecords();
        GcTest_InstallGlobal(QPObjectBase::Allocate(STRUCT_DEFAULT_SLOT_COUNT, VALUE_UNSET, OBJECT_KIND_STRUCT, false));
    }
    void TearDown() override {
        GC_SetCallProfiling(false);
        GcTest_CollectAllExpectEmpty();
        EXPECT_EQ(GC_ValuesAwaitingRelease(), 0);
        EXPECT_EQ(ScriptString_LiveRecords(), m_strings);
        GC_StopThread();
        GcTest_RestoreDefaults();
    }
    // `count` unrooted structs, each holding a text of its own.
    static void MakeGarbage(int count) {
        for (int i = 0; i < count; ++i) {
            QPObjectBase* s = QPObjectBase::Allocate(STRUCT_DEFAULT_SLOT_COUNT, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
            QPObjectBase::SetNamedReal(s, "x", i, 0);
            QPObjectBase::SetNamedString(s, "name", "a text of its own", 0);
        }
    }
    // One driver call, the heap verified after it; returns the values the call released.
    static int32_t CollectAndVerify() {
        GC_Collect(-1);
        EXPECT_STREQ(GC_VerifyHeap(), "");
        return GC_LastCallProfile().valuesReleased;
    }
    int64_t m_strings = 0;
};

// A backlog of 20,000 values (one batch, freed on the main thread as a free thread that fell behind
// hands it back) is released over several calls, none taking more than half, until all are gone.
// Before, the call after the batch released all of them at once.
TEST_F(GCReleaseQueue, ABacklogIsReleasedInSlicesAndDrainsCompletely) {
    constexpr int kObjects = 20000;
    GC_SetMultithreadRequested(true);  // batches, freed here: no free thread is running
    GC_SetCallProfiling(true);
    MakeGarbage(kObjects);
    int32_t most = 0;
    int64_t total = 0;
    int calls = 0;
    for (; calls < 100; ++calls) {
        const int32_t released = CollectAndVerify();
        most = std::max(most, released);
        total += released;
        if (ScriptString_LiveRecords() == m_strings) break;
    }
    EXPECT_LT(calls, 100);
    EXPECT_EQ(total, kObjects);
    EXPECT_LE(most, kObjects / 2);
    EXPECT_EQ(ScriptString_LiveRecords(), m_strings);
}

// Steady churn, its batches freed here so that each call hands back one frame's values: the queue
// stays within a few frames' values (a slice that did not keep pace with what arrives would let it
// grow frame after frame) and drains once the churn stops.
TEST_F(GCReleaseQueue, SteadyChurnKeepsTheQueueBounded) {
    constexpr int kPerFrame = 1500;
    GC_SetMultithreadRequested(true);
    int32_t longest = 0;
    for (int f = 0; f < 200; ++f) {
        MakeGarbage(kPerFrame);
        CollectAndVerify();
        longest = std::max(longest, GC_ValuesAwaitingRelease());
    }
    EXPECT_LE(longest, 8 * kPerFrame);
    for (int calls = 0; calls < 100 && ScriptString_LiveRecords() != m_strings; ++calls) CollectAndVerify();
    EXPECT_EQ(ScriptString_LiveRecords(), m_strings);
    EXPECT_EQ(GC_ValuesAwaitingRelease(), 0);
}

// Dead arrays of texts go in a batch of their own, freed on this thread (no free thread runs): the
// texts queued from an array live in its element block, so the block outlasts their release, over
// the calls that take slices of the queue as over a forced call that releases it all.
TEST_F(GCReleaseQueue, DeadArraysOutlastTheTextsQueuedFromTheirBlocks) {
    GC_SetMultithreadRequested(true);
    for (bool forced : {false, true}) {
        SCOPED_TRACE(forced ? "forced call" : "driver calls");
        for (int i = 0; i < 64; ++i) {
            RefDynamicArrayOfRValue* array = Array_New();
            ASSERT_TRUE(array->SetLength(2));
            RValue_FromText(*array->ElementAt(0), "a piece");
            RValue_FromText(*array->ElementAt(1), "another piece");
        }
        if (forced) {
            GC_Collect(0);
            EXPECT_STREQ(GC_VerifyHeap(), "");
            EXPECT_EQ(GC_ValuesAwaitingRelease(), 0);
        }
        for (int calls = 0; calls < 100 && ScriptString_LiveRecords() != m_strings; ++calls) CollectAndVerify();
        EXPECT_EQ(ScriptString_LiveRecords(), m_strings);
    }
}

// The free thread takes up every batch on its own, with no driver call to wait for it: the first
// one after it started (it sleeps until woken), the next one straight after (it is looking for
// batches), and one after a quiet stretch long enough for it to go back to sleep.
TEST_F(GCReleaseQueue, TheFreeThreadTakesUpEachBatchOnItsOwn) {
    GC_SetMultithreadRequested(true);
    GC_StartThread();
    ASSERT_TRUE(GC_ThreadRunning());
    auto handOverAndWait = [] {
        const int32_t before = GC_BatchesSubmitted();
        for (int calls = 0; calls < 100 && GC_BatchesSubmitted() == before; ++calls) {
            MakeGarbage(200);
            CollectAndVerify();
        }
        if (GC_BatchesSubmitted() == before) return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (GC_BatchesCompleted() < GC_BatchesSubmitted() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return GC_BatchesCompleted() == GC_BatchesSubmitted();
    };
    EXPECT_TRUE(handOverAndWait()) << "first batch";
    EXPECT_TRUE(handOverAndWait()) << "batch straight after";
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_TRUE(handOverAndWait()) << "batch after a quiet stretch";
}

TEST(GCOwnerStack, PopsNeverBelowEmpty) {
    QPObjectBase* a = reinterpret_cast<QPObjectBase*>(0x1000);
    CurrentOwnerStack_Push(a);
    CurrentOwnerStack_Push(a);
    CurrentOwnerStack_Pop(5);
    EXPECT_EQ(CurrentOwnerStack_Depth(), 0);
    EXPECT_EQ(CurrentOwnerStack_Top(), nullptr);
}

}  // namespace

// The collector sees values held by a grid through the grid's proxy.
#include <gtest/gtest.h>

#include <functional>

#include "collections/ds_grid.h"
#include "collections/ds_list.h"
#include "collections/ds_map.h"
#include "collections/ds_queues.h"
#include "core/runtime/gc.h"
#include "core/runtime/object_base.h"
#include "core/runtime/script_array.h"
#include "core/runtime/script_string.h"
#include "core/runtime/weak_ref.h"
#include "support/gc_test_support.h"

namespace {

class GridProxyCollection : public ::testing::Test {
protected:
    void SetUp() override {
        GcTest_StartCollector();
        m_global = QPObjectBase::Allocate(STRUCT_DEFAULT_SLOT_COUNT, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
        GcTest_InstallGlobal(m_global);
    }
    void TearDown() override {
        GcTest_CollectAllExpectEmpty();
        GcTest_RestoreDefaults();
    }

    CWeakRef* Watch(QPObjectBase* target) { return GcTest_Watch(target); }

    QPObjectBase* m_global = nullptr;
};

TEST_F(GridProxyCollection, AStructHeldOnlyByAGridLivesUntilTheGridIsDestroyed) {
    int32_t id = DsGrid_Create(2, 2);
    CDS_Grid* grid = DsGrid_Find(id);
    RValue value;
    RValue_FromNewStruct(value);
    QPObjectBase* held = value.object;
    CWeakRef* watch = Watch(held);
    grid->ApplyCell(id, DS_GRID_SET, 1, 1, value);
    RValue_Release(value);
    ASSERT_NE(grid->proxy, nullptr);

    GC_CollectAll();
    EXPECT_STREQ(GC_VerifyHeap(), "");
    EXPECT_EQ(watch->target, held);

    DsGrid_Destroy(id);  // detaches the proxy: the struct and the proxy are garbage now
    GC_CollectAll();
    EXPECT_STREQ(GC_VerifyHeap(), "");
    EXPECT_EQ(watch->target, nullptr);
    GC_RemoveRoot(watch);
}

// Every other kind: a struct held only as a value (and, for a map, an array held only as a key; for
// a priority queue, one held only as a priority) lives while its container does.
struct HeldCase {
    const char* name;
    // Stores the two values in a new container; returns a function that destroys it.
    std::function<void()> (*store)(const RValue& a, const RValue& b);
};

std::function<void()> InMap(const RValue& a, const RValue& b) {
    int32_t id = DsMap_Create();
    DsMap_Find(id)->Set(b, a);
    return [id] { DsMap_DestroyAt(id); };
}
std::function<void()> InList(const RValue& a, const RValue& b) {
    int32_t id = DsList_Create();
    DsList_Find(id)->Add(a);
    DsList_Find(id)->SetAt(3, b);
    return [id] { DsList_DestroyAt(id); };
}
std::function<void()> InStack(const RValue& a, const RValue& b) {
    int32_t id = DsStack_Pool().Reserve();
    auto* stack = DsStack_Pool().slots[id] = new CDS_Stack();
    stack->Push(a);
    stack->Push(b);
    return [id] { DsStack_DestroyAt(id); };
}
std::function<void()> InQueue(const RValue& a, const RValue& b) {
    int32_t id = DsQueue_Pool().Reserve();
    auto* queue = DsQueue_Pool().slots[id] = new CDS_Queue();
    RValue out;
    RValue_InitUndefined(out);
    for (int i = 0; i < 20; ++i) queue->Enqueue(out);
    queue->Enqueue(a);
    queue->Enqueue(b);
    for (int i = 0; i < 20; ++i) queue->Dequeue(out);  // the values move to the front
    return [id] { DsQueue_DestroyAt(id); };
}
std::function<void()> InPriority(const RValue& a, const RValue& b) {
    int32_t id = DsPriority_Pool().Reserve();
    auto* queue = DsPriority_Pool().slots[id] = new CDS_Priority();
    queue->Add(a, b);
    return [id] { DsPriority_DestroyAt(id); };
}

TEST_F(GridProxyCollection, ValuesHeldOnlyByEachKindLiveUntilItIsDestroyed) {
    const HeldCase cases[] = {
        {"map", InMap}, {"list", InList}, {"stack", InStack}, {"queue", InQueue}, {"priority", InPriority},
    };
    for (const HeldCase& c : cases) {
        RValue a;
        RValue_FromNewStruct(a);
        RValue b;
        RValue_InitUndefined(b);
        RValue_ArrayForWrite(b, 0);
        CWeakRef* watchA = Watch(a.object);
        CWeakRef* watchB = Watch(b.array);
        std::function<void()> destroy = c.store(a, b);
        RValue_Release(a);
        RValue_Release(b);

        GC_CollectAll();
        EXPECT_STREQ(GC_VerifyHeap(), "") << c.name;
        EXPECT_NE(watchA->target, nullptr) << c.name;
        EXPECT_NE(watchB->target, nullptr) << c.name;

        destroy();
        GC_CollectAll();
        EXPECT_EQ(watchA->target, nullptr) << c.name;
        EXPECT_EQ(watchB->target, nullptr) << c.name;
        GC_RemoveRoot(watchA);
        GC_RemoveRoot(watchB);
    }
}

}  // namespace

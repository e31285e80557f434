// The collector sees values held by a grid through the grid's proxy.
#include <gtest/gtest.h>

#include "collections/ds_grid.h"
#include "core/gc.h"
#include "core/instance.h"
#include "core/object_base.h"
#include "core/object_container.h"
#include "core/object_model.h"
#include "core/script_ref.h"
#include "core/script_string.h"
#include "core/variable_state.h"
#include "core/weak_ref.h"

namespace {

class GridProxyCollection : public ::testing::Test {
protected:
    void SetUp() override {
        Method_ResetPrototype();
        Instance_ResetPrototype();
        ObjectModel_Reset();
        Global_SetObject(nullptr);
        ObjectContainer_ResetGlobal();
        GC_SetMultithreadRequested(false);
        GC_CollectAll();
        GC_ResetGenerations();
        GC_SetAllocationGeneration(0);
        GC_SetTargetFrameTime(100);
        GC_Enable(true);
        m_global = QPObjectBase::Allocate(STRUCT_DEFAULT_SLOT_COUNT, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
        Global_SetObject(m_global);
        ObjectContainer_CreateGlobal(m_global);
    }
    void TearDown() override {
        Method_ResetPrototype();
        Instance_ResetPrototype();
        ObjectModel_Reset();
        Global_SetObject(nullptr);
        ObjectContainer_ResetGlobal();
        GC_CollectAll();
        EXPECT_STREQ(GC_VerifyHeap(), "");
        EXPECT_EQ(GC_SlotTable().liveCount, 0);
        GC_SetMultithreadRequested(true);
        GC_ResetGenerations();
        ObjectPool_FreeAll();
    }

    CWeakRef* Watch(QPObjectBase* target) {
        auto* weak = new CWeakRef();
        weak->SetTarget(target);
        GC_AddRoot(weak);
        return weak;
    }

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

}  // namespace

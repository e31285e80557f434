// The collector sees values held by a grid through the grid's proxy.
#include <gtest/gtest.h>

#include "collections/ds_grid.h"
#include "core/gc.h"
#include "core/object_base.h"
#include "core/script_string.h"
#include "core/weak_ref.h"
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

}  // namespace

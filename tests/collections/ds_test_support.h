// The data-structure built-ins registered once, with every grid destroyed around each test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collections/ds_grid.h"
#include "collections/ds_pools.h"
#include "builtin_call_support.h"

class DsFixture : public BuiltinFixture {
protected:
    void SetUp() override {
        BuiltinFixture::SetUp();
        static bool registered = false;
        if (!registered) {
            DataStructures_RegisterFunctions();
            registered = true;
        }
        DsGrid_SelectAccessors(true);
        DsPrecision_Set(1e-08);
        DestroyAllGrids();
    }
    void TearDown() override {
        DestroyAllGrids();
        BuiltinFixture::TearDown();
    }

    static void DestroyAllGrids() {
        DsPool<CDS_Grid>& pool = DsGrid_Pool();
        for (int32_t id = 0; id < pool.slotCount; ++id) DsGrid_Destroy(id);
    }
};

// The data-structure built-ins registered once, with every container destroyed around each test.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "collections/ds_grid.h"
#include "collections/ds_pools.h"
#include "builtin_call_support.h"

inline RValue Int32(int32_t v) {
    RValue r;
    RValue_FromInt32(r, v);
    return r;
}
inline RValue Int64(int64_t v) {
    RValue r;
    RValue_FromInt64(r, v);
    return r;
}
inline RValue Bool(bool v) {
    RValue r;
    RValue_FromBool(r, v ? 1 : 0);
    return r;
}
inline RValue Undefined() {
    RValue r;
    RValue_InitUndefined(r);
    return r;
}
// Builds a value of any kind with a zero payload, so a kind that holds a pointer carries null.
inline RValue OfKind(uint32_t kind) {
    RValue r;
    r.bits = 0;
    r.flags = 0;
    r.kind = kind;
    return r;
}

class DsFixture : public BuiltinFixture {
protected:
    // Registration happens once per process, while the accessors, the precision and the containers
    // are reset before each test, so a test that changes them cannot affect the next.
    void SetUp() override {
        BuiltinFixture::SetUp();
        static bool registered = false;
        if (!registered) {
            DataStructures_RegisterFunctions();
            registered = true;
        }
        DsGrid_SelectAccessors(true);
        DsPrecision_Set(1e-08);
        DataStructures_FreeAll();
    }
    void TearDown() override {
        DataStructures_FreeAll();
        BuiltinFixture::TearDown();
    }

    // Walks every slot index up to the pool's slot count, whether or not a grid is there, and
    // leaves the other container kinds alone.
    static void DestroyAllGrids() {
        DsPool<CDS_Grid>& pool = DsGrid_Pool();
        for (int32_t id = 0; id < pool.slotCount; ++id) DsGrid_Destroy(id);
    }
};

// Collector set-up and tear-down shared by the tests that run real collections: each test starts
// from an empty heap with a fresh global object and ends by checking that nothing is left alive.
#pragma once

#include <gtest/gtest.h>

#include "core/runtime/builtin_registry.h"
#include "core/runtime/gc.h"
#include "core/runtime/instance.h"
#include "core/runtime/object_base.h"
#include "core/runtime/object_container.h"
#include "core/runtime/object_model.h"
#include "core/runtime/script_ref.h"
#include "core/runtime/variable_state.h"
#include "support/gc_roots.h"
#include "core/runtime/weak_ref.h"

// Drops the roots and frees whatever earlier tests left unrooted, on the calling thread.
inline void GcTest_EmptyHeap() {
    GcTest_DropRoots();
    GC_SetMultithreadRequested(false);
    GC_CollectAll();
    GC_ResetGenerations();
}

// An empty heap with new objects in generation 0 and the collector on, paced by a 100us frame.
inline void GcTest_StartCollector() {
    GcTest_EmptyHeap();
    GC_SetAllocationGeneration(0);
    GC_SetTargetFrameTime(100);
    GC_Enable(true);
}

// Makes an object the global object and the root of the global container.
inline void GcTest_InstallGlobal(QPObjectBase* global) {
    Global_SetObject(global);
    ObjectContainer_CreateGlobal(global);
}

// The collector started on the calling thread alone, with a new global object installed; the
// global, which keeps whatever a test hangs on it alive.
inline QPObjectBase* GcTest_StartWithGlobal() {
    GcTest_StartCollector();
    GC_SetMultithreadRequested(false);
    QPObjectBase* global = QPObjectBase::Allocate(STRUCT_DEFAULT_SLOT_COUNT, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    GcTest_InstallGlobal(global);
    return global;
}

// Drops the roots, collects everything and checks the heap is sound and empty.
inline void GcTest_CollectAllExpectEmpty() {
    GcTest_DropRoots();
    GC_CollectAll();
    EXPECT_STREQ(GC_VerifyHeap(), "");
    EXPECT_EQ(GC_SlotTable().liveCount, 0);
}

// Puts back the collector's defaults and releases the pooled objects.
inline void GcTest_RestoreDefaults() {
    GC_SetMultithreadRequested(true);
    GC_SetAwaitFreeThread(false);
    GC_ResetGenerations();
    ObjectPool_FreeAll();
}

// A rooted weak reference that tells whether the target is still alive.
inline CWeakRef* GcTest_Watch(QPObjectBase* target) {
    auto* weak = new CWeakRef();
    weak->SetTarget(target);
    GC_AddRoot(weak);
    return weak;
}

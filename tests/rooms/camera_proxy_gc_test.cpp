// The collector sees a method stored as a camera's script through the camera's proxy: the method
// lives while the camera does and goes once the camera is destroyed.
#include <gtest/gtest.h>

#include "core/runtime/gc.h"
#include "core/runtime/object_base.h"
#include "core/runtime/weak_ref.h"
#include "rooms/cameras.h"
#include "support/gc_test_support.h"

namespace {

TEST(CameraProxyCollection, AMethodScriptLivesWhileItsCameraDoes) {
    GcTest_StartCollector();
    GcTest_InstallGlobal(QPObjectBase::Allocate(STRUCT_DEFAULT_SLOT_COUNT, VALUE_UNSET, OBJECT_KIND_STRUCT, false));
    Camera_List().Clear();
    CViewCamera* camera = Camera_List().Create();
    RValue method;
    RValue_FromNewMethod(method);
    QPObjectBase* held = method.object;
    CWeakRef* watch = GcTest_Watch(held);
    camera->SetEndScript(method);
    RValue_Release(method);
    ASSERT_NE(camera->proxy, nullptr);

    GC_CollectAll();
    EXPECT_STREQ(GC_VerifyHeap(), "");
    EXPECT_EQ(watch->target, held);

    Camera_List().Destroy(camera->GetId());
    GC_CollectAll();
    EXPECT_STREQ(GC_VerifyHeap(), "");
    EXPECT_EQ(watch->target, nullptr);
    GC_RemoveRoot(watch);
    Camera_List().Clear();
    GcTest_CollectAllExpectEmpty();
    GcTest_RestoreDefaults();
}

}  // namespace

/*
 * Walks each kind of instance target with the iterator and compares the visited pointers, in
 * order, with an expected list. One helper turns a Begin, Current, Next loop into a vector, so a
 * single comparison covers both membership and order. The tests change state the iterator reads,
 * such as the global object, the current room and the pending change lists, and put it back by
 * hand.
 */
#include "objects/instance_iterator.h"

#include <gtest/gtest.h>

#include "core/runtime/variable_state.h"
#include "objects_test_support.h"

namespace {

class InstanceIteratorTest : public ObjectsFixture {
protected:
    std::vector<QPObjectBase*> Walk(int32_t target, QPObjectBase* self = nullptr, QPObjectBase* other = nullptr,
                                    bool includeDeactivated = false) {
        std::vector<QPObjectBase*> seen;
        InstanceIterator it;
        for (it.Begin(target, self, other, includeDeactivated); it.Current() != nullptr; it.Next()) {
            seen.push_back(it.Current());
            // Leaves the loop at the 101st entry, so a walk that never ends fails its comparison
            // instead of hanging.
            if (seen.size() > 100) break;
        }
        return seen;
    }
    using List = std::vector<QPObjectBase*>;
};

TEST_F(InstanceIteratorTest, SingleTargetsAndTheWholeRoom) {
    Define(1);
    Link();
    CInstance* a = Make(0);
    CInstance* b = Make(0);
    EXPECT_EQ(Walk(TARGET_SELF, a, b), List{a});
    EXPECT_EQ(Walk(TARGET_OTHER, a, b), List{b});
    EXPECT_EQ(Walk(b->id), List{b});
    EXPECT_TRUE(Walk(999999).empty());
    QPObjectBase* global = QPObjectBase::Allocate(0, VALUE_UNSET, OBJECT_KIND_STRUCT, false);
    QPObjectBase* previous = Global_Object();
    Global_SetObject(global);
    EXPECT_EQ(Walk(TARGET_GLOBAL), List{global});
    // The previous global object goes back before the struct is freed, so no freed pointer stays
    // behind as the global.
    Global_SetObject(previous);
    QPObjectBase::FreeNow(global, false);
    b->flags |= INSTANCE_FLAG_DESTROYED;  // no filtering: callers test the alive state
    EXPECT_EQ(Walk(TARGET_ALL), (List{a, b}));
    Room_SetCurrent(nullptr);
    EXPECT_TRUE(Walk(TARGET_ALL).empty());
    Room_SetCurrent(room);
}

TEST_F(InstanceIteratorTest, ObjectTargetWalksItsFourStages) {
    Define(3);
    SetParent(1, 0);
    Link();
    CInstance* parent = Make(0);
    CInstance* child = Make(1);
    CInstance* unrelated = Make(2);
    // Stage 0: the object's list with descendants (newest first).
    EXPECT_EQ(Walk(0), (List{child, parent}));
    EXPECT_EQ(Walk(1), List{child});
    EXPECT_TRUE(Walk(42).empty());

    // Stage 1: an instance waiting to join another object's lists.
    ObjectChangeList().push_back(unrelated);
    // Only the pointer changes; the instance is still filed under object 2, so the walk for object
    // 0 can reach it only through the change list.
    unrelated->object = Def(1);
    EXPECT_EQ(Walk(0), (List{child, parent, unrelated}));
    ObjectChangeList().clear();
    unrelated->object = Def(2);

    // Stage 2 and 3: deactivated instances, activated this step or (when asked) still deactivated.
    CInstance* sleeping = Make(1);
    CInstance* waking = Make(0);
    for (CInstance* instance : {sleeping, waking}) {
        instance->flags |= INSTANCE_FLAG_DEACTIVATED;
        ActivationChangeList().push_back(instance);
    }
    UpdateActiveLists();
    waking->flags &= ~INSTANCE_FLAG_DEACTIVATED;
    ActivationChangeList().push_back(waking);
    EXPECT_EQ(Walk(0), (List{child, parent, waking}));
    // waking is reached twice, once as activated this step and once among the deactivated; the
    // iterator does not remove duplicates.
    EXPECT_EQ(Walk(0, nullptr, nullptr, true), (List{child, parent, waking, sleeping, waking}));
    EXPECT_EQ(Walk(2, nullptr, nullptr, true), List{unrelated});
    ActivationChangeList().clear();
}

}  // namespace
